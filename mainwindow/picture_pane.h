// The picture beside the list: the selected question's picture, scaled,
// with its stored path below; and the mark of the list's 图片 column for a
// picture whose file is not there.
#pragma once

#include <QStyledItemDelegate>

#include <QWidget>

#include <functional>

class PicturePreview;
class QLabel;

class PicturePane : public QWidget {
    Q_OBJECT

public:
    explicit PicturePane(QWidget* parent = nullptr);

    // Shows the picture a question stores (`storedPath` as the bank keeps
    // it, "unit\123.bmp"); an empty path shows that there is none.
    void showStoredPicture(const QString& storedPath);

    // The bank's folder, which stored paths are read in.
    void setFolder(const QString& folder);

    PicturePreview* preview;
    QLabel* pathLabel;  // the stored path

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Shows the 图片 cell in red with a warning icon when `missing` says that
// the row's picture file is not there.
class MissingPictureDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    MissingPictureDelegate(std::function<bool(int row)> missing, QObject* parent);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    std::function<bool(int row)> missing_;
};

// The banks of the open bank's folder beside the list: unit, number of
// questions, last saved, with a filter box. A click (or Enter) asks for a
// switch; rows of the list dropped on a bank ask for a copy or a move. The
// pane follows the folder (banks added, removed or saved by others) and
// lists it on a worker thread, only while it is shown and never before its
// first paint, so that a folder of a thousand banks costs the start nothing.
#pragma once

#include "bank/bank_library.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <memory>
#include <vector>

class QFileSystemWatcher;
class QLineEdit;
class QSortFilterProxyModel;
class QThread;

// The listed banks, one row each.
class LibraryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Unit, Questions, Saved, ColumnCount };
    static constexpr int PathRole = Qt::UserRole + 1;  // the bank's path
    static constexpr int SortRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setBanks(std::vector<LibraryBank> banks);
    const std::vector<LibraryBank>& banks() const { return banks_; }
    // The bank shown as the open one (bold, with a mark).
    void setOpenBank(const QString& path);
    const QString& openPath() const { return openPath_; }
    // The open bank's font: the view's, in bold.
    void setOpenFont(const QFont& font);
    int rowOfPath(const QString& path) const;

    // The unit as the pane shows it: the file name without ".tiku".
    static QString unitOf(const LibraryBank& bank);
    // The count cell: the number, or the bank's state.
    static QString stateOf(const LibraryBank& bank);

private:
    std::vector<LibraryBank> banks_;
    QString openPath_;
    QFont openFont_;
};

// The pane's list: a drop target for rows dragged from the question list.
class LibraryView : public QTreeView {
    Q_OBJECT

public:
    explicit LibraryView(QWidget* parent);
    // What a drag of the question list carries: this process and the bank.
    static const QString kMimeType;

signals:
    void questionsDropped(const QModelIndex& index, const QPoint& globalPos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts(const QMimeData* data) const;
};

class BankPane : public QWidget {
    Q_OBJECT

public:
    explicit BankPane(QWidget* parent = nullptr);
    ~BankPane() override;

    // The folder listed and watched, and the bank marked as open.
    void setFolder(const QString& folder);
    const QString& folder() const { return folder_; }
    void setOpenBank(const QString& path);
    // Lists the folder again (after `delayMs`, once the pane is shown and
    // painted; a listing asked for while one runs runs once more after it).
    void refresh(int delayMs = 0);
    const std::vector<LibraryBank>& banks() const { return model_->banks(); }
    // The bank at a row of the view (which the filter may hide some of).
    const LibraryBank* bankAt(const QModelIndex& viewIndex) const;
    QModelIndex viewIndexOf(const QString& path) const;

    // Whether `folder` holds more than one bank file: a directory read that
    // stops at the second, opening none.
    static bool HoldsSeveralBanks(const QString& folder);

    QSize sizeHint() const override;

    QLineEdit* filterEdit;
    LibraryView* view;

signals:
    void bankChosen(const QString& path);
    void questionsDropped(const QString& path, const QPoint& globalPos);
    void listed();  // a listing was shown

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startListing();
    // Watches the listed bank files, so that one written in place is listed again.
    void watchBankFiles();
    void listingDone();
    void choose(const QModelIndex& viewIndex);

    QString folder_;
    LibraryModel* model_;
    QSortFilterProxyModel* filter_;
    QFileSystemWatcher* watcher_ = nullptr;  // made with the first folder
    QTimer refreshTimer_;
    QThread* worker_ = nullptr;
    std::shared_ptr<std::vector<LibraryBank>> result_;
    QString listedFolder_;   // the folder the running listing reads
    bool wanted_ = false;    // a listing is due
    bool again_ = false;     // asked for while one runs
    bool painted_ = false;   // the view has been painted once
};

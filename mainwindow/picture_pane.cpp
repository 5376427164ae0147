/*
 * Shows a stored picture scaled to the pane, and marks list cells whose picture is missing. The
 * label gets the stored path unchanged, while the preview gets the file name derived from it.
 * Existence is checked in the preview's folder, so setFolder has to come before showStoredPicture;
 * setting the folder alone repeats no check. The delegate works apart from the pane and relies on
 * its callback.
 */
#include "mainwindow/picture_pane.h"

#include "entry/picture_preview.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

PicturePane::PicturePane(QWidget* parent) : QWidget(parent) {
    preview = new PicturePreview(this);
    // The view takes whatever room the pane has; the picture is scaled into it.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pathLabel = new QLabel(this);
    pathLabel->setWordWrap(true);
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(preview, 1);
    layout->addWidget(pathLabel);
    setMinimumWidth(160);
    showStoredPicture(QString());
}

void PicturePane::setFolder(const QString& folder) { preview->setFolder(folder); }

void PicturePane::showStoredPicture(const QString& storedPath) {
    pathLabel->setText(storedPath);
    const QString file = PictureFileOnDisk(storedPath);
    // An empty file name means that no picture is stored; that is not a missing file and goes on
    // to showFile.
    if (!file.isEmpty() && !QFileInfo::exists(PictureFileIn(preview->folder(), storedPath))) {
        preview->showFile(QString());
        preview->setText(QStringLiteral("图片文件不存在"));
        return;
    }
    preview->showFile(file);
}

void PicturePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Scaled anew to the pane's new size.
    if (preview->hasPicture()) preview->showFile(preview->path());
}

MissingPictureDelegate::MissingPictureDelegate(std::function<bool(int row)> missing, QObject* parent)
    : QStyledItemDelegate(parent), missing_(std::move(missing)) {}

void MissingPictureDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base class fills the option from the model first; set earlier, the colours and icon
    // could be overwritten.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!missing_(index.row())) return;
    option->palette.setColor(QPalette::Text, Qt::red);
    // Selected rows are drawn with this colour, so the mark stays red there too.
    option->palette.setColor(QPalette::HighlightedText, Qt::red);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    option->decorationSize = QSize(12, 12);
}

#include "entry/picture_preview.h"

#include "platform/dialogs.h"
#include "platform/filesystem.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>

QString PictureFileOnDisk(const QString& storedPath) {
    return platform::ToQString(platform::StoredPathToNative(platform::ToU16(storedPath)));
}

PicturePreview::PicturePreview(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    // White like the page of a browser, which the view stands in for.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void PicturePreview::showFile(const QString& path) {
    path_ = path;
    hasPicture_ = false;
    clear();
    if (path.isEmpty()) {
        setText(QStringLiteral("没有图片"));
        return;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        setText(QStringLiteral("无法显示图片：%1").arg(path));
        return;
    }
    // Scale down into the view; a smaller picture keeps its own size.
    const QSize box = contentsRect().size();
    QImage shown = image;
    if (image.width() > box.width() || image.height() > box.height())
        shown = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(QPixmap::fromImage(shown));
    hasPicture_ = true;
}

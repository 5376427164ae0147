#include "entry/picture_preview.h"

#include "platform/dialogs.h"
#include "platform/filesystem.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

QString PictureFileOnDisk(const QString& storedPath) {
    return platform::ToQString(platform::StoredPathToNative(platform::ToU16(storedPath)));
}

QString PictureFileIn(const QString& folder, const QString& storedPath) {
    const QString relative = PictureFileOnDisk(storedPath);
    if (folder.isEmpty() || relative.isEmpty()) return relative;
    return folder + QLatin1Char('/') + relative;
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
    // Read as every picture is: inside the bank's folder, only a regular file, never waiting on a pipe, bounded; then
    // decoded from memory.
    std::string bytes;
    std::string error;
    const platform::ReadStatus read = platform::ReadPictureFile(platform::ToU16(folder_), platform::ToU16(path), bytes, &error);
    if (read == platform::ReadStatus::Outside) {
        setText(QStringLiteral("图片在题库文件夹之外，不显示：%1").arg(path));
        return;
    }
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = read == platform::ReadStatus::Ok ? reader.read() : QImage();
    if (image.isNull()) {
        setText(read == platform::ReadStatus::Ok
                    ? QStringLiteral("无法显示图片：%1").arg(path)
                    : QStringLiteral("无法显示图片：%1（%2）").arg(path, QString::fromStdString(error)));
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

#include "import/picture_file.h"

#include "platform/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <cstdint>

namespace {

// QImage's BMP writer keeps the source's pixel format (an indexed PNG would
// become a 1- or 4-bit BMP) and writes transparent pixels black: draw the
// picture on white in 32-bit RGB, which it writes as 24-bit.
QImage OpaqueOnWhite(const QImage& picture) {
    if (picture.format() == QImage::Format_RGB32) return picture;
    QImage source = picture;
    source.setDevicePixelRatio(1.0);
    QImage out(source.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, source);
    painter.end();
    return out;
}

}  // namespace

bool WriteNewBmp(const QImage& picture, const QString& folder, QString& name, QString& diskPath) {
    const QImage opaque = OpaqueOnWhite(picture);
    for (std::uint32_t number = platform::TickCount();; ++number) {
        name = QString::number(number) + QStringLiteral(".bmp");
        diskPath = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        QFile file(diskPath);
        // NewOnly: the file is created here or not at all, never replaced.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            QImageWriter writer(&file, QByteArrayLiteral("bmp"));
            bool ok = writer.write(opaque) && file.flush();
            file.close();
            ok = ok && file.error() == QFileDevice::NoError;
            if (!ok) file.remove();
            return ok;
        }
        const QFileInfo taken(diskPath);
        if (!taken.exists() && !taken.isSymLink()) return false;  // the folder refuses
    }
}

#include "import/picture_file.h"

#include "platform/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <cstdint>
#include <utility>

namespace {

// QImage's BMP writer keeps the source's pixel format (an indexed PNG would
// become a 1- or 4-bit BMP) and writes transparent pixels black: the picture
// is put on white in 32-bit RGB, which it writes as 24-bit. In place where
// `picture` is not shared: a clipboard's picture of a full screen is 8 MB,
// whose first touch alone costs more than the conversion.
QImage OpaqueOnWhite(QImage picture) {
    // (A shared picture is converted into new memory at once: converting it
    // in place would copy it first.)
    const auto convert = [&picture](QImage::Format format) {
        if (picture.isDetached())
            picture.convertTo(format);
        else
            picture = picture.convertToFormat(format);
    };
    if (!picture.hasAlphaChannel()) {  // nothing shows through: only the format changes
        convert(QImage::Format_RGB32);
        return picture;
    }
    // Premultiplied, a pixel on white is its own colour plus the white that
    // its transparency lets through, (255 - alpha) in each channel: Qt's
    // conversion and one pass, where painting the picture over a white image
    // takes three (the fill, the conversion that drawing makes, the blend).
    convert(QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(1.0);
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Premultiplied channels are at most their alpha (Qt's decoders
            // and conversions make them so), so no sum passes 255.
            const quint32 white = 255u - (line[x] >> 24);
            line[x] = (line[x] + white * 0x010101u) | 0xFF000000u;
        }
    }
    picture.reinterpretAsFormat(QImage::Format_RGB32);
    return picture;
}

}  // namespace

bool WriteNewBmp(QImage picture, const QString& folder, QString& name, QString& diskPath) {
    const QImage opaque = OpaqueOnWhite(std::move(picture));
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

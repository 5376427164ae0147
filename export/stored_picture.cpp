#include "export/stored_picture.h"

#include "platform/filesystem.h"

#include <QDir>

namespace exporting {

QString StoredPictureFile(const QString& bankFolder, std::u16string_view storedPath) {
    const QString relative = QString::fromStdU16String(platform::StoredPathToNative(storedPath));
    return QDir(bankFolder.isEmpty() ? QStringLiteral(".") : bankFolder).filePath(relative);
}

QImage LoadStoredPicture(const QString& bankFolder, std::u16string_view storedPath) {
    if (storedPath.empty()) return {};
    return QImage(StoredPictureFile(bankFolder, storedPath));
}

}  // namespace exporting

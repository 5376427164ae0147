// The picture a question refers to: its stored path ("unit\123.bmp") is
// relative to the folder of the bank file.
#pragma once

#include <QImage>
#include <QString>

#include <string_view>

namespace exporting {

// The file a stored picture path names, inside `bankFolder`.
QString StoredPictureFile(const QString& bankFolder, std::u16string_view storedPath);

// The picture, or a null image when the file can't be read as one.
QImage LoadStoredPicture(const QString& bankFolder, std::u16string_view storedPath);

}  // namespace exporting

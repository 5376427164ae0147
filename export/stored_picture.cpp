/*
 * Resolves a stored path to a file inside the bank's folder, looks that file up in a map, and on
 * its first use reads the bytes and decodes them from memory.
 */
#include "export/stored_picture.h"

#include <QBuffer>
#include <QImageReader>

namespace exporting {
namespace {

std::u16string Folder(const QString& bankFolder) { return bankFolder.toStdU16String(); }

}  // namespace

QImage DecodePicture(const std::string& bytes) {
    // Wraps `bytes` without copying, so they must stay alive and unchanged until the read below is
    // done.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();  // a copy of its own: `bytes` may go
}

PictureFiles::Picture& PictureFiles::get(std::u16string_view storedPath) {
    std::u16string file;
    const platform::ReadStatus where =
        storedPath.empty() ? platform::ReadStatus::Failed
                           : platform::ResolveInsideFolder(Folder(bankFolder_), platform::StoredPathToNative(storedPath),
                                                           file);
    // Unresolved paths share one slot, reset here, so a reference to it shows the latest such
    // failure.
    if (where != platform::ReadStatus::Ok) {
        unreadable_ = Picture{};
        unreadable_.status = where;
        return unreadable_;
    }
    // The entry goes in before the read, so a failed read is remembered and not tried again.
    auto [it, isNew] = byFile_.try_emplace(file);
    Picture& picture = it->second;
    if (!isNew) return picture;
    std::string bytes;
    picture.status = platform::ReadWholeFile(file, bytes, platform::kMaxPictureFileSize);
    if (picture.status == platform::ReadStatus::Ok) {
        // The size already counts this entry: if the second of three files fails to read, the keys
        // are 1 and 3, unique but with gaps.
        picture.key = static_cast<int>(byFile_.size());
        picture.image = DecodePicture(bytes);
    }
    return picture;
}

}  // namespace exporting

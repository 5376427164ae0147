// The picture a question refers to: its stored path ("unit\123.bmp") is
// relative to the folder of the bank file. Every picture is read as
// platform::ReadStoredPicture reads it (only inside that folder, only a
// regular file, never blocking, at most kMaxPictureFileSize bytes) and
// decoded from memory.
#pragma once

#include "platform/filesystem.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <map>
#include <string>
#include <string_view>

namespace exporting {

// The picture in `bytes`, or a null image when they are no picture Qt reads.
QImage DecodePicture(const std::string& bytes);

// The pictures of one export, each file read and decoded once however many
// questions use it and however their paths write it ("u\1.bmp",
// "u\.\1.bmp"): an export of 3000 questions that share one large picture
// reads it once. What an export makes of a picture (the PNG it writes, the
// copy it prints) is kept with it, so that that too is made once.
class PictureFiles {
public:
    struct Picture {
        platform::ReadStatus status = platform::ReadStatus::Failed;
        int key = -1;       // the same for every use of one file; -1 when not read
        QImage image;       // null when the file is no picture
        QByteArray made;    // what an export made of it (Moodle XML: the PNG in base64), kept for the next use
        QVariant drawn;     // what the paper draws: one copy at print resolution
        QSizeF size;        // the size the paper gives it
        bool prepared = false;  // `made`, or `drawn` and `size`, are set (`image` is then let go)
    };

    explicit PictureFiles(QString bankFolder) : bankFolder_(std::move(bankFolder)) {}

    // The picture `storedPath` names: read at its first use; an unreadable
    // one (missing, outside, not a file) is returned with its status.
    Picture& get(std::u16string_view storedPath);

private:
    QString bankFolder_;
    std::map<std::u16string, Picture> byFile_;
    Picture unreadable_;
};

}  // namespace exporting

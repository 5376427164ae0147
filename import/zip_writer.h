// A zip file built in memory with libzip (opened as the Word reader opens
// it): the entries are added as bytes, then the whole file is taken.
#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

class ZipWriter {
public:
    // `compress`: deflated; else stored (pictures, which deflate gains little on).
    void add(std::string name, QByteArray bytes, bool compress = true);

    // The zip file, or nullopt with `error` set (libzip missing, or its message).
    std::optional<QByteArray> finish(std::string& error) const;

private:
    struct Entry {
        std::string name;
        QByteArray bytes;
        bool compress = true;
    };
    std::vector<Entry> entries_;
};

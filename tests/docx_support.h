// Word documents made in the tests: a zip file written with libzip, its
// entries given as bytes, or as a run of one byte made while it is written
// (so that a huge entry costs no memory).
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_support {

struct ZipEntry {
    std::string name;
    std::string bytes;
    std::size_t repeatCount = 0;  // when not 0: the entry is this many copies of bytes[0]
    const char* password = nullptr;  // AES-256 encryption of the entry
};

namespace detail {

struct Repeat {
    char byte;
    std::size_t left;
    std::size_t size;
};

inline zip_int64_t RepeatSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* r = static_cast<Repeat*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: r->left = r->size; return 0;
    case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(len, r->left);
        std::memset(data, r->byte, n);
        r->left -= n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE;
        st->size = r->size;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 0;
    case ZIP_SOURCE_FREE: delete r; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

}  // namespace detail

// The bytes of a zip file holding `entries`, deflated.
inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
    char path[] = "/tmp/tiku-zip-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) std::abort();
    close(fd);
    int error = 0;
    zip_t* zip = zip_open(path, ZIP_TRUNCATE, &error);
    if (!zip) std::abort();
    for (const ZipEntry& e : entries) {
        zip_source_t* source =
            e.repeatCount > 0
                ? zip_source_function(zip, detail::RepeatSource, new detail::Repeat{e.bytes[0], 0, e.repeatCount})
                : zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) std::abort();
        if (e.password && zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, e.password))
            std::abort();
    }
    if (zip_close(zip) != 0) std::abort();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

inline const char* kWordNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";

// word/document.xml around the given body XML.
inline std::string DocumentXml(const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") +
           kWordNamespaces + "><w:body>" + body + "</w:body></w:document>";
}

// A paragraph of one run of text.
inline std::string Paragraph(const std::string& text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// A paragraph holding only an inline picture of relationship `id`.
inline std::string PictureParagraph(const std::string& id) {
    return "<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" +
           id + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// word/_rels/document.xml.rels naming one picture per id.
inline std::string Relationships(const std::vector<std::pair<std::string, std::string>>& idAndTarget) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target] : idAndTarget)
        xml += "<Relationship Id=\"" + id +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" +
               target + "\"/>";
    return xml + "</Relationships>";
}

}  // namespace testing_support

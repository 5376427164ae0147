// What a chosen file is by its first bytes, so that a picture, an archive
// or a program is refused with its kind named rather than read as text.
// No Qt here.
#pragma once

#include <string>
#include <string_view>

enum class FileKind {
    Text,       // none of the kinds below: read as text
    Pdf,
    Zip,        // a Word document (.docx) is one; any other zip archive is refused
    OldOffice,  // Word 97-2003, WPS, Excel 97-2003 (.doc .wps .xls): OLE compound file
    Picture,
    Archive,
    Program,
    Media,
};

struct DetectedKind {
    FileKind kind = FileKind::Text;
    std::u16string_view name;    // "图片文件（PNG）", for the author
    std::string_view english;    // "a picture (PNG)", for tiku's messages
};

DetectedKind DetectFileKind(std::string_view bytes);

// Why a file of `kind` is not imported, in a teacher's words, with the
// file's name: "“x.png”是一个图片文件（PNG），不是题目文本……"; and for tiku.
std::u16string RefusedKindText(const DetectedKind& kind, std::u16string_view file);
std::string RefusedKindTextEnglish(const DetectedKind& kind);

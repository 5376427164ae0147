// Reads a Word document (.docx) as lines of text for the importer, with the
// pictures that stand among them. A .docx is a zip file (read with libzip,
// opened at the first document);
// its text is word/document.xml (read with QXmlStreamReader).
//
// What is taken: each paragraph is a line, and a line break inside a
// paragraph (w:br, w:cr) starts a new line; a tab is a tab. A table is read
// row by row, each cell's paragraphs in order, each one a line. Text of
// tracked deletions, field codes, text boxes, equations, footnotes, headers
// and footers is not taken, nor are the numbers of automatic lists, which
// Word draws but does not store in the text. A picture (an inline or
// floating w:drawing, or a VML w:pict) that is stored in the document is
// noted with the line it stands on; a linked one is not.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Memory bounds: entries whose uncompressed size is larger are refused,
// whatever their header claims, as they are read.
inline constexpr std::size_t kMaxDocumentXmlBytes = 64u << 20;
inline constexpr std::size_t kMaxPictureBytes = 32u << 20;
inline constexpr std::size_t kMaxAllPicturesBytes = 128u << 20;

struct DocxPicture {
    std::int64_t line = 0;  // the text line (from 1) it stands on
    std::string entry;      // its name in the zip file ("word/media/image1.png")
    QByteArray bytes;       // the picture file; empty when it could not be read
};

enum class DocxError {
    None,
    NotZip,         // not a zip file at all
    Encrypted,      // protected by a password (an encrypted Word file, or encrypted zip entries)
    NotDocument,    // a zip file without word/document.xml
    TooLarge,       // word/document.xml is larger than kMaxDocumentXmlBytes
    Damaged,        // the zip file or its XML is damaged
    NoZipLibrary,   // libzip, which reads zip files, could not be loaded
};

// Text the document shows in red or highlighted: where no other answer is
// given, an option marked so is the answer. Offsets are UTF-16 code units
// within the line, which does not count its LF.
struct DocxMark {
    std::int64_t line = 0;  // the text line (from 1)
    std::size_t begin = 0;
    std::size_t end = 0;    // one past the last marked code unit
};

struct DocxContent {
    DocxError error = DocxError::None;
    std::u16string text;               // the lines, each ended by LF
    std::vector<DocxPicture> pictures;  // in document order
    std::vector<DocxMark> marks;        // in document order
    std::vector<std::int64_t> formulaLines;  // lines holding a formula written out as linear text
};

DocxContent ReadDocx(std::string_view fileBytes);

// Reads a Word document (.docx) as lines of text for the importer, with the
// pictures that stand among them. A .docx is a zip file (read with libzip,
// opened at the first document); its text is word/document.xml (read with
// QXmlStreamReader, bounded: elements, depth, attributes and namespace
// declarations). Elements are told by their namespace, not their prefix, so
// that documents saved by WPS and LibreOffice read like Word's.
//
// What is taken: each paragraph is a line, and a line break inside a
// paragraph (w:br, w:cr) starts a new line; a tab is a tab. The labels of
// automatic numbering (word/numbering.xml, also through a paragraph style)
// are written before the paragraph's text as Word shows them. A table is
// read row by row: a row whose cells hold a line each is one line, its
// cells apart by tabs; other rows give each cell's paragraphs in order,
// each one a line. A small table of unlabelled options under a question
// gets the labels A．, B．…, one option a line. A formula (m:oMath) is
// written as linear text (x^2, a/b, √(x)) and its line noted; superscript
// and subscript runs are written after ^ and _ (x^2, H_2O) and noted.
// Text in red or highlighted is noted as a mark. Text of tracked
// deletions, field codes, text boxes, footnotes, headers and footers is
// not taken. A picture (an inline or floating w:drawing, or a
// VML w:pict) is noted with the line it stands on; a linked one is noted
// as external, without its bytes.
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
    bool external = false;  // linked from outside the document: `entry` is its target, never read
};

// The bounds of the XML reader: a document past one is refused as damaged.
inline constexpr std::int64_t kMaxXmlElements = 2'000'000;  // per document
inline constexpr int kMaxXmlDepth = 256;
inline constexpr int kMaxXmlAttributes = 128;   // per element, namespace declarations included
inline constexpr int kMaxXmlNamespaces = 1024;  // declarations in scope at once
// Lists (w:abstractNum, w:num) and styles a document defines, each kept
// while the text is read: a Word document has tens, a long one hundreds.
inline constexpr int kMaxDefinitions = 20'000;

enum class XmlLimit { None, Elements, Depth, Attributes, Namespaces, Definitions };

enum class DocxError {
    None,
    Empty,          // a file of 0 bytes
    NotZip,         // not a zip file at all
    OldWord,        // an old binary Word file (.doc) under another name
    Encrypted,      // protected by a password (an encrypted Word file, or encrypted zip entries)
    NotDocument,    // a zip file without word/document.xml
    TooLarge,       // word/document.xml is larger than kMaxDocumentXmlBytes
    Damaged,        // the zip file or its XML is damaged (xmlLimit: past which bound)
    NoZipLibrary,   // libzip, which reads zip files, could not be loaded
    // Set by the import for a .doc or .wps file:
    NoConverter,       // LibreOffice (soffice), which converts it, is not installed
    ConversionFailed,  // LibreOffice did not convert it (in time)
};

// Text the document shows in red or highlighted: where no other answer is
// given, an option marked so is the answer. Offsets are UTF-16 code units
// within the line, which does not count its LF.
struct DocxMark {
    std::int64_t line = 0;  // the text line (from 1)
    std::size_t begin = 0;
    std::size_t end = 0;    // one past the last marked code unit
};

// Raised or lowered text (superscript, subscript) written after "^" or "_":
// "x" and raised "2" as "x^2". `shown` is the text as the author saw it
// ("²", or "上标ab" where no character has a raised form).
struct DocxStandIn {
    std::int64_t line = 0;  // the text line (from 1)
    std::u16string shown;
    std::u16string standIn;  // "^2"
};

struct DocxContent {
    DocxError error = DocxError::None;
    XmlLimit xmlLimit = XmlLimit::None;  // Damaged: the bound the XML went past
    std::u16string text;               // the lines, each ended by LF
    std::vector<DocxPicture> pictures;  // in document order
    std::vector<DocxMark> marks;        // in document order
    std::vector<std::int64_t> formulaLines;  // lines holding a formula written out as linear text
    std::vector<DocxStandIn> standIns;       // in document order
    // A printed paper in several versions (parts titled "…（A 卷）"): only
    // the first is read; the letters of those left out.
    std::u16string leftOutVersions;
};

DocxContent ReadDocx(std::string_view fileBytes);

// The bound an XML part went past, for messages: "more than 256 levels of
// nested elements" and its Chinese form.
std::string XmlLimitText(XmlLimit limit);
std::u16string XmlLimitTextZh(XmlLimit limit);

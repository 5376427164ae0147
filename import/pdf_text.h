// The text of a PDF paper rebuilt from its positioned words: columns found
// by their white gutter, lines rebuilt from the word boxes in reading order
// (wide gaps become tabs), what repeats at the same place on every page
// (headers, footers, page numbers) dropped, and of a paper printed in
// versions only the first version's questions and key kept, never its
// answer sheet. No Qt and no PDF library here: the words come from the
// reader (pdf_reader.h), or from a test.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A rectangle on a page, in points, from its top-left corner (y grows down).
struct PdfBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PdfWord {
    PdfBox box;
    std::u16string text;
    bool spaceAfter = false;  // the PDF puts a blank after it
};

struct PdfPage {
    double width = 0, height = 0;
    std::vector<PdfWord> words;
    std::vector<PdfBox> pictures;  // where the page draws an image
};

struct PdfLine {
    std::u16string text;
    std::int32_t page = 0;  // from 0
    PdfBox box;
};

struct PdfText {
    std::vector<PdfLine> lines;  // in reading order; line k of the text is lines[k - 1]
    // For each picture kept, the line it sits beside (from 1): the last line
    // above it in its column, else the first line after it.
    std::vector<std::int64_t> pictureLines;
    std::vector<std::int32_t> pagesWithoutText;  // pages (from 0) with pictures but no text
    // A paper in versions: the label of the version read, then those of the
    // versions left out ("ABC"); empty when there is one.
    std::u16string versions;
    std::int64_t furniture = 0;    // header, footer and page-number lines dropped
};

// Rebuilds the text of `pages`. Never fails: any boxes give some lines.
PdfText RebuildPdfText(std::span<const PdfPage> pages);

// The lines as one text, "\n" between them.
std::u16string JoinedText(const PdfText& text);

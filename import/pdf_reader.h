// Reads a PDF's positioned text with poppler, page by page, for the
// rebuild in pdf_text.h. Pictures are not read: only where there are some.
#pragma once

#include "import/import_review.h"
#include "import/pdf_text.h"

#include <cstdint>
#include <string_view>
#include <vector>

enum class PdfError {
    None,
    Damaged,  // not a PDF poppler can open
    Locked,   // protected by a password
    NoText,   // no page holds text: a scan
    Empty,    // no pages
};

struct PdfContent {
    PdfError error = PdfError::None;
    bool cancelled = false;  // stopped through the ReviewControl
    std::vector<PdfPage> pages;
};

// The largest PDF an import reads.
inline constexpr std::uint64_t kMaxPdfFileSize = 128u << 20;

// The words of every page; `control` may stop it between pages.
PdfContent ReadPdf(std::string_view bytes, ReviewControl* control = nullptr);

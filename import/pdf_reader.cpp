#include "import/pdf_reader.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>

namespace {

// poppler reports what it finds odd in a file on standard error; the
// import says what matters itself.
void Quiet(const std::string&, void*) {}

std::u16string ToU16(const poppler::ustring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (const auto c : text) out += static_cast<char16_t>(c);
    return out;
}

}  // namespace

bool LooksLikePdf(std::string_view bytes) {
    return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

PdfContent ReadPdf(std::string_view bytes, ReviewControl* control) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(Quiet, nullptr); });
    PdfContent content;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        content.error = PdfError::Damaged;
        return content;
    }
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document) {
        content.error = PdfError::Damaged;
        return content;
    }
    if (document->is_locked()) {
        content.error = PdfError::Locked;
        return content;
    }
    const int count = document->pages();
    if (count <= 0) {
        content.error = PdfError::Empty;
        return content;
    }
    bool anyText = false;
    content.pages.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (control && control->cancel.load(std::memory_order_relaxed)) {
            content.cancelled = true;
            return content;
        }
        PdfPage& page = content.pages.emplace_back();
        const std::unique_ptr<poppler::page> source(document->create_page(i));
        if (!source) continue;
        const poppler::rectf rect = source->page_rect();
        page.width = rect.width();
        page.height = rect.height();
        for (const poppler::text_box& box : source->text_list()) {
            const poppler::rectf b = box.bbox();
            page.words.push_back({{b.left(), b.top(), b.right(), b.bottom()}, ToU16(box.text()), box.has_space_after()});
        }
        anyText = anyText || !page.words.empty();
    }
    if (!anyText) content.error = PdfError::NoText;
    return content;
}

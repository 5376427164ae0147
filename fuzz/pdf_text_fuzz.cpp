// The PDF text rebuild on any positioned words: pages, words and pictures
// decoded from the bytes (odd boxes, NaN and infinite corners among them).
// No crash; every line holds text and no line break; every picture line is
// a line of the text; pages without text are pages of the input.
#include "import/pdf_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::int16_t int16() { return static_cast<std::int16_t>(byte() | byte() << 8); }
    // A coordinate in quarter points, or now and then one no page has.
    double coordinate(bool odd) {
        const std::int16_t v = int16();
        if (!odd) return v / 4.0;
        switch (v & 7) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return 1e300;
        default: return v * 1e6;
        }
    }
    PdfBox box(bool odd) { return {coordinate(odd), coordinate(odd), coordinate(odd), coordinate(odd)}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    std::vector<PdfPage> pages;
    while (in.more()) {
        const std::uint8_t tag = in.byte();
        const int kind = (tag & 0x7F) % 5;  // the high bit: a blank after the word
        if (pages.empty() || kind == 0) {
            PdfPage page;
            page.width = in.byte() * 8.0;
            page.height = in.byte() * 8.0;
            pages.push_back(page);
            continue;
        }
        PdfPage& page = pages.back();
        const bool odd = kind == 4;
        if (kind == 3) {
            page.pictures.push_back(in.box(odd));
            continue;
        }
        PdfWord word;
        word.box = in.box(odd);
        word.spaceAfter = tag & 0x80;
        const std::size_t length = in.byte() % 24;
        for (std::size_t k = 0; k < length && in.more(); ++k) {
            // Mostly Chinese, digits, punctuation and blanks; sometimes any unit.
            const std::uint8_t c = in.byte();
            static constexpr char16_t kCommon[] = u"0123456789ABCD.．、（）：; \t\u3000题号答案卷卡参考第页共一二对错解析";
            word.text += c < 0xE0 ? kCommon[c % (std::size(kCommon) - 1)] : static_cast<char16_t>(in.int16());
        }
        page.words.push_back(std::move(word));
    }
    const PdfText text = RebuildPdfText(pages);
    for (const PdfLine& line : text.lines) {
        if (line.text.empty() || line.text.find(u'\n') != std::u16string::npos) std::abort();
        if (line.page < 0 || static_cast<std::size_t>(line.page) >= pages.size()) std::abort();
    }
    for (const std::int64_t line : text.pictureLines)
        if (line < 1 || line > static_cast<std::int64_t>(text.lines.size())) std::abort();
    for (const std::int32_t page : text.pagesWithoutText)
        if (page < 0 || static_cast<std::size_t>(page) >= pages.size()) std::abort();
    const std::u16string joined = JoinedText(text);
    if (text.lines.empty() != joined.empty()) std::abort();
    return 0;
}

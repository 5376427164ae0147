/*
 * Turns the bytes of a PDF into words with boxes and picture boxes, page by page, as input for the
 * text rebuild. ReadPdf sets up poppler once per process, opens the document over the caller's
 * memory and draws each page into a fresh WordsAndImages device. That device collects text through
 * its base class and picture boxes through the image callbacks, both in the coordinates of the
 * drawn page. Poppler must be set up before a document is opened, and the caller's bytes must
 * outlive the call.
 */
#include "import/pdf_reader.h"

// poppler's own classes (libpoppler-private-dev): one pass over a page's
// content gives its words, as pdftotext reads them, and where it draws images.
#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

// poppler reports what it finds odd in a file on standard error; the
// import says what matters itself.
void Quiet(ErrorCategory, Goffset, const char*) {}

// Poppler's parameters and error callback are global to the process, so call_once lets concurrent
// imports set them just once. A GlobalParams that already exists is kept.
void StartPoppler() {
    static std::once_flag started;
    std::call_once(started, [] {
        if (!globalParams) globalParams = std::make_unique<GlobalParams>();
        setErrorCallback(Quiet);
    });
}

std::u16string FromUtf8(const GooString& text) {
    std::u16string out;
    const std::string& s = text.toStr();
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; 0 marks a byte that can't start one. Such a
        // byte, or a sequence cut off by the end, becomes one U+FFFD, and decoding resumes at the
        // next byte.
        const int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > s.size()) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // The mask strips the length bits of the lead byte. For E4 B8 AD, E4 & 0x0F gives 4, and
        // adding six bits from each following byte gives 0x138, then 0x4E2D ("中").
        char32_t cp = length == 1 ? c : c & (0x7F >> length);
        for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Past U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into
            // D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += cp <= 0xFFFF ? static_cast<char16_t>(cp) : u'\uFFFD';
        }
    }
    return out;
}

// The text device of pdftotext that also notes where images are drawn.
class WordsAndImages : public TextOutputDev {
public:
    WordsAndImages() : TextOutputDev(nullptr, false, 0, false, false) {}

    std::vector<PdfBox> images;

    // TextOutputDev answers false here, and poppler then skips images; without this override the
    // draw callbacks below would not see them.
    bool needNonText() override { return true; }

    // Each image callback notes the box, then still calls the base, which reads past the data of
    // an inline image so that parsing goes on behind it.
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert, bool interpolate,
                       bool inlineImg) override {
        note(state);
        TextOutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
    }
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                   bool interpolate, const int* maskColors, bool inlineImg) override {
        note(state);
        TextOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
    }
    void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                         bool interpolate, Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert,
                         bool maskInterpolate) override {
        note(state);
        TextOutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth,
                                       maskHeight, maskInvert, maskInterpolate);
    }
    void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                             int maskHeight, GfxImageColorMap* maskColorMap, bool maskInterpolate) override {
        note(state);
        TextOutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth,
                                           maskHeight, maskColorMap, maskInterpolate);
    }

private:
    // An image fills the unit square of the current transform.
    void note(GfxState* state) {
        // Starts inside out so that the first corner sets all four sides. All corners are needed
        // because the transform may flip or rotate the square.
        PdfBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
            double x = 0, y = 0;
            state->transform(u, v, &x, &y);
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x);
            box.y1 = std::max(box.y1, y);
        }
        // Dots and rules drawn as images are no pictures.
        if (box.x1 - box.x0 >= 8 && box.y1 - box.y0 >= 8) images.push_back(box);
    }
};

// Has the signature poppler wants for its abort callback, hence the void pointer. Without a
// control nothing is ever cancelled.
bool Cancelled(void* control) {
    return control && static_cast<ReviewControl*>(control)->cancel.load(std::memory_order_relaxed);
}

}  // namespace

PdfContent ReadPdf(std::string_view bytes, ReviewControl* control) {
    StartPoppler();
    PdfContent content;
    // The stream reads the caller's bytes in place.
    PDFDoc document(new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull)));
    if (!document.isOk()) {
        content.error = document.getErrorCode() == errEncrypted ? PdfError::Locked : PdfError::Damaged;
        return content;
    }
    const int count = document.getNumPages();
    if (count <= 0) {
        content.error = PdfError::Empty;
        return content;
    }
    bool anyText = false;
    // The page count comes from the file, so the cap bounds the memory reserved up front; the
    // vector still grows past it.
    content.pages.reserve(static_cast<std::size_t>(std::min(count, 100000)));
    for (int number = 1; number <= count; ++number) {
        if (Cancelled(control)) {
            content.cancelled = true;
            return content;
        }
        // Added before anything can fail, so pages[number - 1] stays page `number`; a page that
        // can't be read remains as an entry without words.
        PdfPage& page = content.pages.emplace_back();
        if (!document.getPage(number)) continue;
        WordsAndImages device;
        if (!device.isOk()) continue;
        // The crop box is given unrotated, while the page is drawn turned. A 595 by 842 page
        // rotated by 90 is therefore 842 wide and 595 high.
        const bool turned = document.getPageRotate(number) % 180 != 0;
        page.width = turned ? document.getPageCropHeight(number) : document.getPageCropWidth(number);
        page.height = turned ? document.getPageCropWidth(number) : document.getPageCropHeight(number);
        // At 72 dpi one device unit is one point, so word and picture boxes share the unit of the
        // page size.
        document.displayPage(&device, number, 72, 72, 0, false, true, false, Cancelled, control);
        page.pictures = std::move(device.images);
        const std::unique_ptr<TextWordList> words = device.makeWordList();
        if (!words) continue;
        const int n = words->getLength();
        page.words.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const TextWord* word = words->get(i);
            // getText returns a new string that the caller owns, while the word itself belongs to
            // the list.
            const std::unique_ptr<GooString> text(word->getText());
            PdfWord& w = page.words.emplace_back();
            word->getBBox(&w.box.x0, &w.box.y0, &w.box.x1, &w.box.y1);
            w.text = text ? FromUtf8(*text) : std::u16string();
            w.spaceAfter = word->getSpaceAfter();
        }
        anyText = anyText || !page.words.empty();
    }
    // One word on any page is enough to avoid this error. The pages are returned even with it,
    // pictures included.
    if (!anyText) content.error = PdfError::NoText;
    return content;
}

// The Word reader on any bytes, and the review of what it read: no crash,
// nothing past a buffer, and every picture on a line of the text.
#include "import/docx_reader.h"
#include "import/import_review.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DocxContent content = ReadDocx(std::string_view(reinterpret_cast<const char*>(data), size));
    if (content.error != DocxError::None && (!content.text.empty() || !content.pictures.empty())) std::abort();
    const auto lines = static_cast<std::int64_t>(std::count(content.text.begin(), content.text.end(), u'\n'));
    std::vector<std::int64_t> pictureLines;
    for (const DocxPicture& p : content.pictures) {
        if (p.line < 1 || p.line > lines + 1 || static_cast<std::size_t>(p.bytes.size()) > kMaxPictureBytes)
            std::abort();
        pictureLines.push_back(p.line);
    }
    const ImportReview review = ReviewGbkText(GbkTextOf(content.text), true, pictureLines);
    if (review.questionOfPicture.size() != pictureLines.size()) std::abort();
    return 0;
}

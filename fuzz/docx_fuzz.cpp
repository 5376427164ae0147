// The Word reader on any bytes, and the review of what it read: no crash,
// nothing past a buffer, the XML within its bounds, every picture, mark,
// formula and superscript stand-in on a line of the text; then the whole
// import's review, which decodes the pictures within their bounds.
#include "import/docx_reader.h"
#include "import/file_import.h"
#include "import/import_review.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DocxContent content = ReadDocx(bytes);
    if (content.error != DocxError::None && (!content.text.empty() || !content.pictures.empty())) std::abort();
    if (content.xmlLimit != XmlLimit::None && content.error != DocxError::Damaged) std::abort();
    const auto lines = static_cast<std::int64_t>(std::count(content.text.begin(), content.text.end(), u'\n'));
    std::vector<std::int64_t> pictureLines;
    for (const DocxPicture& p : content.pictures) {
        if (p.line < 1 || p.line > lines + 1 || static_cast<std::size_t>(p.bytes.size()) > kMaxPictureBytes)
            std::abort();
        if (p.external && !p.bytes.isEmpty()) std::abort();
        if (!p.external) pictureLines.push_back(p.line);
    }
    std::vector<std::size_t> lineLengths;
    for (std::size_t start = 0; start < content.text.size();) {
        const std::size_t lf = content.text.find(u'\n', start);
        const std::size_t end = lf == std::u16string::npos ? content.text.size() : lf;
        lineLengths.push_back(end - start);
        start = end + 1;
    }
    for (const DocxMark& m : content.marks)
        if (m.line < 1 || m.line > static_cast<std::int64_t>(lineLengths.size()) || m.begin >= m.end ||
            m.end > lineLengths[static_cast<std::size_t>(m.line - 1)])
            std::abort();
    for (std::int64_t line : content.formulaLines)
        if (line < 1 || line > lines + 1) std::abort();
    for (const DocxStandIn& s : content.standIns)
        if (s.line < 1 || s.line > lines + 1 || s.shown.empty() || s.standIn.size() < 2 ||
            (s.standIn[0] != u'^' && s.standIn[0] != u'_'))
            std::abort();
    for (char16_t v : content.leftOutVersions)
        if (v < u'A' || v > u'Z') std::abort();
    std::vector<TextMark> marks;
    for (const DocxMark& m : content.marks) marks.push_back({m.line, m.begin, m.end});
    for (const ImportLayout layout : {ImportLayout::EndLine, ImportLayout::Paper}) {
        const ImportReview review =
            ReviewGbkText(GbkTextOf(content.text), true,
                          {.layout = layout, .pictures = pictureLines, .marks = marks,
                           .formulaLines = content.formulaLines});
        if (review.questionOfPicture.size() != pictureLines.size()) std::abort();
    }

    // The import's own review, pictures decoded; never an old binary
    // document, which it would hand to LibreOffice.
    if (content.error == DocxError::OldWord) return 0;
    const PreparedImport prepared = PrepareImportOf(u"fuzz.docx", std::string(bytes), EncodingChoice::Auto, true);
    for (const QuestionPicture& p : prepared.pictures)
        if (p.question < 1 || p.question > prepared.review.count() ||
            (!p.image.isNull() && (p.image.width() > kMaxPictureSide || p.image.height() > kMaxPictureSide)))
            std::abort();
    return 0;
}

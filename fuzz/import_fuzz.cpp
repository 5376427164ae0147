// The importer on any bytes, with and without the first-line drop: no
// crash, nothing past the buffer, and a bank that reads back as written.
// Then the review in each layout: records as a bank holds them, warnings
// within their bound, each layout's cheap bound on its questions holds, and
// the paper layout reads lines from their bytes as it reads them decoded.
#include "import/import_review.h"
#include "import/paper_layout.h"
#include "import/text_import.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void CheckRecords(const TK_RECORD* records, std::int32_t count, std::int32_t maxAnswer) {
    if (count < 0 || count > kMaxImportQuestions || records[0].answer != count) std::abort();
    for (std::int32_t i = 1; i <= count; ++i) {
        const TK_RECORD& r = records[i];
        if (r.id != i || r.answer < 1 || r.answer > maxAnswer) std::abort();
        if (!std::memchr(r.content, '\0', sizeof r.content)) std::abort();
        if (!std::memchr(r.explanation, '\0', sizeof r.explanation)) std::abort();
    }
    static const TK_RECORD zero{};
    if (std::memcmp(&records[count + 1], &zero, sizeof zero) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // As many records as the input can fill, no more: a write past them is caught.
    const std::size_t needed = ImportRecordsNeeded(bytes);
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[needed]);
    for (bool dropFirstLine : {true, false}) {
        const ImportReport report = ImportQuestions(bytes, dropFirstLine, records.get());
        CheckRecords(records.get(), report.count, 4);
        // An Auto review reads the second layout only when its bound could
        // beat the first: the bounds must hold on any text.
        const GbkText text = ToGbkText(bytes, EncodingChoice::Auto);
        const LayoutResult paper = ReadPaperLayout(text, dropFirstLine, records.get());
        if (paper.report.count + paper.report.leftOut > PaperQuestionBound(text.bytes)) std::abort();
        // Lines read from their bytes read as the decoded ones do.
        if (ImportRecordsNeeded(text.bytes) > needed) std::abort();
        std::unique_ptr<TK_RECORD[]> decoded(new TK_RECORD[needed]);
        ReadPaperLinesFromBytes(false);
        const LayoutResult slow = ReadPaperLayout(text, dropFirstLine, decoded.get());
        ReadPaperLinesFromBytes(true);
        if (slow.report.count != paper.report.count || slow.warnings.size() != paper.warnings.size() ||
            slow.sources != paper.sources ||
            std::memcmp(records.get(), decoded.get(), kRecordSize * static_cast<std::size_t>(paper.report.count + 2)) != 0)
            std::abort();
        if (ImportGbkText(text.bytes, dropFirstLine, records.get()).count > EndLineBound(text.bytes)) std::abort();
        for (ImportLayout layout : {ImportLayout::Auto, ImportLayout::Paper}) {
            const ImportReview review = ReviewTextFile(bytes, EncodingChoice::Auto, dropFirstLine, layout);
            CheckRecords(review.records.get(), review.count(), 6);
            if (review.lines.size() != static_cast<std::size_t>(review.count()) ||
                review.sources.size() != review.lines.size() || review.warnings.size() > kMaxListedWarnings + 1)
                std::abort();
            for (std::size_t k = 1; k < review.lines.size(); ++k)
                if (review.lines[k].first <= review.lines[k - 1].end) std::abort();
        }
    }
    return 0;
}

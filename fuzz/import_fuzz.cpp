// The importer on any bytes, with and without the first-line drop: no
// crash, nothing past the buffer, and a bank that reads back as written.
#include "import/text_import.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool dropFirstLine : {true, false}) {
        const ImportReport report = ImportQuestions(bytes, dropFirstLine, records.get());
        if (report.count < 0 || report.count > kMaxImportQuestions || records[0].answer != report.count) std::abort();
        for (std::int32_t i = 1; i <= report.count; ++i) {
            const TK_RECORD& r = records[i];
            if (r.id != i || r.answer < 1 || r.answer > 4) std::abort();
            if (!std::memchr(r.content, '\0', sizeof r.content)) std::abort();
        }
        static const TK_RECORD zero{};
        if (std::memcmp(&records[report.count + 1], &zero, sizeof zero) != 0) std::abort();
    }
    return 0;
}

// LoadBankFile and the conversion of every field, on any bytes up to a full
// bank: never more questions than whole records, never past the array, and
// a damaged file read to its end never ends in the all-zero trailing record.
// Saved again from the question list, a field read whole (no NUL) is cut
// before a character, never inside one, and every other field is kept.
#include "bank/answer_codes.h"
#include "bank/bank_file.h"
#include "bank/question_list.h"
#include "platform/text_codec.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/tiku-fuzz-bank-" + std::to_string(getpid()) + ".tiku";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    static std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(platform::NameFromNative(path), records.get());
    if (loaded.count < 0 || loaded.count > kMaxBankQuestions || records[0].answer != loaded.count) std::abort();
    const std::size_t whole = size / kRecordSize;
    if (loaded.count > 0 && static_cast<std::size_t>(loaded.count) + 1 > whole) std::abort();
    if (loaded.status == LoadStatus::Damaged && loaded.count > 0 &&
        static_cast<std::size_t>(loaded.count) + 1 == whole && IsAllZeroRecord(&records[loaded.count]))
        std::abort();
    for (std::int32_t i = 1; i <= loaded.count; ++i) {
        const BankRow row = RowOfRecord(records[i]);
        (void)AnswerTextOf(row.answer);
    }

    // The save's records as it makes them; the write itself fails (no such
    // folder), which costs nothing.
    QuestionList list;
    LoadBankQuestions(platform::NameFromNative(path), list);
    std::int32_t index = -1;
    const auto sameField = [](const char* read, const char* saved, std::size_t size) {
        const std::string_view was = FieldBytes(read, size);
        const std::size_t kept = was.size() < size ? was.size() : platform::GbkPrefixLength(was, size - 1);
        return std::memcmp(saved, was.data(), kept) == 0 && FieldBytes(saved, size).size() == kept;
    };
    SaveStoredQuestions(u"/nonexistent-tiku-fuzz/x.tiku", loaded.unitDir, list.all(), [&](std::string_view bytes) {
        ++index;
        if (index < 1 || index > loaded.count) return;
        TK_RECORD saved;
        std::memcpy(&saved, bytes.data(), sizeof saved);
        const TK_RECORD& read = records[index];
        if (!sameField(read.unit, saved.unit, sizeof saved.unit) ||
            !sameField(read.content, saved.content, sizeof saved.content) ||
            !sameField(read.picture, saved.picture, sizeof saved.picture) ||
            !sameField(read.explanation, saved.explanation, sizeof saved.explanation))
            std::abort();
    });
    return 0;
}

// SaveBankFile of fuzzed rows, read back with LoadBankFile: the file is
// (n + 2) records, and every row comes back with its id, its answer and its
// texts as GBK holds them; a text comes back shorter only when SaveBankFile
// said it cut it (the rows' units are cut without a word), and then as a
// prefix of what was written.
#include "bank/bank_file.h"
#include "platform/text_codec.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes what the rows are made of from the fuzzer's bytes; zeros once they run out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(byte()) << (8 * k);
        return static_cast<std::int32_t>(v);
    }
    // Up to 2047 units: an ASCII unit from its byte, any other unit
    // (surrogates and characters GBK lacks included) from a byte of 0x80 or
    // more and the two bytes of the unit, low first.
    std::u16string text() {
        const std::size_t length = byte() | (byte() & 7u) << 8;
        std::u16string t;
        for (std::size_t k = 0; k < length && p_ < end_; ++k) {
            const std::uint8_t b = byte();
            if (b < 0x80) {
                t.push_back(b);
            } else {
                const std::uint8_t low = byte();
                t.push_back(static_cast<char16_t>(low | byte() << 8));
            }
        }
        return t;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// The text a field holds once `text` is written as GBK and read back whole:
// up to a NUL it may hold.
std::u16string AsStored(std::u16string_view text) {
    std::string gbk = platform::ToGbk(text);
    gbk.resize(std::min(gbk.size(), gbk.find('\0')));
    return platform::FromGbk(gbk);
}

void Expect(std::u16string_view got, std::u16string_view written, bool mayBeCut) {
    const std::u16string stored = AsStored(written);
    if (mayBeCut ? !stored.starts_with(got) : got != stored) std::abort();
}

// A folder of its own for the bank, removed at exit. Never destroyed: the
// exit handler that removes it runs after static objects are gone.
const std::string& Folder() {
    static const std::string* const folder = [] {
        auto* made = new std::string((std::filesystem::temp_directory_path() / "tiku-fuzz-save-XXXXXX").string());
        if (!mkdtemp(made->data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return made;
    }();
    return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::u16string unitDir = in.text();
    std::vector<BankRow> rows(in.byte() % 8);
    for (BankRow& row : rows) {
        row.id = in.int32();
        row.answer = in.int32();
        row.unit = in.text();
        row.content = in.text();
        row.explanation = in.text();
        row.picture = in.text();
    }

    const std::u16string path = platform::NameFromNative(Folder() + "/b.tiku");
    const SaveResult saved = SaveBankFile(path, unitDir, rows);
    if (!saved.ok) std::abort();
    if (std::filesystem::file_size(Folder() + "/b.tiku") != (rows.size() + 2) * kRecordSize) std::abort();

    static std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(path, records.get());
    if (loaded.status != LoadStatus::Ok || loaded.count != static_cast<std::int32_t>(rows.size())) std::abort();
    Expect(loaded.unitDir, unitDir, true);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const BankRow& row = rows[k];
        const BankRow got = RowOfRecord(records[k + 1]);
        const bool cut = std::find(saved.cutIds.begin(), saved.cutIds.end(), row.id) != saved.cutIds.end();
        if (got.id != row.id || got.answer != row.answer) std::abort();
        Expect(got.unit, row.unit, true);
        Expect(got.content, row.content, cut);
        Expect(got.explanation, row.explanation, cut);
        Expect(got.picture, row.picture, cut);
    }
    return 0;
}

// The checks of `tiku check` on any bytes, up to a full bank: no crash, every
// problem names the file or a record a load reads, and a bank found sound is
// exactly its header, its questions and the trailing record.
#include "bank/bank_file.h"
#include "cli/tiku_commands.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> problems = cli::BankProblems(bytes);
    for (const std::string& p : problems) {
        if (p.starts_with("file: ")) continue;
        if (!p.starts_with("record ")) std::abort();
        char* end = nullptr;
        const unsigned long index = std::strtoul(p.c_str() + 7, &end, 10);
        if (end == p.c_str() + 7 || *end != ':' || index > BANK_CAPACITY) std::abort();
    }
    if (problems.empty()) {
        if (size < kRecordSize) std::abort();
        std::int32_t n;
        std::memcpy(&n, data + offsetof(TK_RECORD, answer), sizeof n);
        if (n < 0 || size != (static_cast<std::size_t>(n) + 2) * kRecordSize) std::abort();
    }
    return 0;
}

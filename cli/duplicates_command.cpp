// `tiku check --duplicates`: the questions of a bank that are the same as,
// or similar to, an earlier one.
#include "cli/tiku_commands.h"

#include "bank/bank_file.h"
#include "import/duplicates.h"

#include <cstdio>
#include <memory>

namespace cli {

// Loads the bank, compares the question texts and returns one line per pair found, such as "record
// 12 (id 40): same as record 3 (id 7)".
std::vector<std::string> BankDuplicates(std::u16string_view bankPath) {
    std::vector<std::string> lines;
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]());
    const LoadResult loaded = LoadBankFile(bankPath, records.get());
    std::vector<std::u16string> contents;
    contents.reserve(static_cast<std::size_t>(loaded.count));
    for (std::int32_t i = 1; i <= loaded.count; ++i) contents.push_back(FieldText(records[i].content));

    // The questions in records start at 1 and contents at 0, so index 0 is records[1] and is shown
    // as "record 1".
    auto record = [&](std::size_t index) {
        return "record " + std::to_string(index + 1) + " (id " + std::to_string(records[index + 1].id) + ")";
    };
    for (const DuplicatePair& pair : FindDuplicates(contents)) {
        std::string line = record(pair.later) + ": ";
        if (pair.match.kind == DuplicateKind::Same) {
            line += "same as " + record(pair.match.index);
        } else {
            // A Jaccard value lies between 0 and 1, so with two decimals it takes four characters
            // and the terminator.
            char similarity[16];
            std::snprintf(similarity, sizeof similarity, "%.2f", pair.match.similarity);
            line += "similar to " + record(pair.match.index) + ", 3-gram Jaccard " + similarity;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace cli

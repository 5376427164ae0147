// The plain-text importer: GBK text of single-choice questions in, bank
// records out. No windows here; the import dialog and the command line share it.
#pragma once

#include "bank/bank_file.h"

#include <cstdint>
#include <string_view>
#include <vector>

// One import holds the header, at most this many questions, and the trailer.
inline constexpr std::int32_t kMaxImportQuestions = BANK_CAPACITY - 2;

struct ImportReport {
    std::int32_t count = 0;                // questions stored in records[1 .. count]
    std::int32_t leftOut = 0;              // complete questions past kMaxImportQuestions, not stored
    std::vector<std::int32_t> cutNumbers;  // question numbers whose text was cut to fit `content`
    bool convertedFromUtf8 = false;        // the file was UTF-8 and was converted to GBK first
};

// Turns the bytes of a text file into bank records. `records` has room for
// BANK_CAPACITY records; the function zero-fills them, stores the questions
// in records[1 .. count], the count in records[0].answer, and leaves
// records[count + 1] all zero, ready for WriteBankRecords.
ImportReport ImportQuestions(std::string_view fileBytes, bool dropFirstLine, TK_RECORD* records);

// The questions of an open bank as the editor holds them: each field as the
// GBK bytes the file stores, so that what the author did not change is
// written back byte for byte, and a list of thousands of questions costs
// little memory. Text is converted only where it is shown or changed.
#pragma once

#include "bank/bank_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text capacities of the record's fields in GBK bytes, without the NUL.
inline constexpr std::size_t kUnitCapacity = sizeof(TK_RECORD::unit) - 1;
inline constexpr std::size_t kContentCapacity = sizeof(TK_RECORD::content) - 1;
inline constexpr std::size_t kPictureCapacity = sizeof(TK_RECORD::picture) - 1;
inline constexpr std::size_t kExplanationCapacity = sizeof(TK_RECORD::explanation) - 1;

struct StoredQuestion {
    std::int32_t id = 0;
    std::int32_t answer = 1;
    std::string unit;         // GBK, at most kUnitCapacity bytes
    std::string content;      // GBK, at most kContentCapacity bytes
    std::string picture;      // GBK, at most kPictureCapacity bytes
    std::string explanation;  // GBK, at most kExplanationCapacity bytes
    // Set when text given to this question had to be cut to fit its field
    // (the unit cell aside: it is cut quietly, as a folder name), or held
    // characters GBK can't store, which became "?".
    bool cut = false;
    bool lossy = false;
};

StoredQuestion StoredQuestionOf(const TK_RECORD& record);
BankRow RowOf(const StoredQuestion& question);

// The GBK form of `text` cut at a character boundary to `capacity` bytes;
// `cut` and `lossy` (when given) are set when some of it did not fit, or
// when a character had no GBK form and became "?".
std::string EncodeField(std::u16string_view text, std::size_t capacity, bool* cut = nullptr,
                        bool* lossy = nullptr);

// A question made from texts: every field encoded and cut to its capacity,
// with `cut` and `lossy` telling what happened to content, explanation and
// picture.
StoredQuestion StoredQuestionOf(const BankRow& row);

class QuestionList {
public:
    std::size_t size() const { return questions_.size(); }
    bool empty() const { return questions_.empty(); }
    const StoredQuestion& at(std::size_t row) const { return questions_[row]; }
    std::span<const StoredQuestion> all() const { return questions_; }

    // Drops every question and starts the ids again from 0.
    void clear();
    void reserve(std::size_t n) { questions_.reserve(n); }

    // A question read from the bank file; its id counts for the next one.
    void append(StoredQuestion question);
    // Puts a question at `row` (at the end when past it).
    void insert(std::size_t row, StoredQuestion question);
    StoredQuestion take(std::size_t row);
    void replace(std::size_t row, StoredQuestion question);

    // Hands out the next id: one more than the highest id read or handed
    // out so far. None when that would pass the largest id a record holds.
    std::optional<std::int32_t> takeNextId();
    std::int32_t lastId() const { return lastId_; }

    // Room for one more question in a bank that can still be read back.
    bool full() const { return questions_.size() >= static_cast<std::size_t>(kMaxBankQuestions); }

    // Row of the question with that id, or -1.
    std::ptrdiff_t rowOfId(std::int32_t id) const;

private:
    std::vector<StoredQuestion> questions_;
    std::int32_t lastId_ = 0;
};

// Reads a bank file into `questions` (replacing what it held), a few
// records at a time, as LoadBankFile reads it. `eachRecord` (if given) sees
// the records as they were read, while they are in cache: the header, then
// each question record taken, in the file's order from its start. What
// follows the last one taken (the trailing record, a damaged rest) is not
// read; a file with no question taken shows nothing.
LoadResult LoadBankQuestions(std::u16string_view fileName, QuestionList& questions,
                             const std::function<void(std::string_view record)>& eachRecord = {});

// The image of a bank file of `questions` (header, records, trailer) as
// SaveStoredQuestions writes it; `result` gets the cut and lossy ids.
std::unique_ptr<TK_RECORD[]> StoredQuestionsImage(std::u16string_view unitDir, std::span<const StoredQuestion> questions,
                                                  SaveResult& result,
                                                  const std::function<void(std::string_view record)>& eachRecord = {});

// Writes a whole bank file from stored questions: header (unit folder name,
// count), the questions' bytes as they are, and the trailing record. The
// result names the ids of questions marked cut or lossy. `eachRecord` (if
// given) sees each record of the file as it is made, in the file's order,
// header and trailing record included, while its bytes are still in cache
// (to digest them in the same pass); it runs before the write, so what it
// saw is what was written only when the result is ok.
SaveResult SaveStoredQuestions(std::u16string_view fileName, std::u16string_view unitDir,
                               std::span<const StoredQuestion> questions,
                               const std::function<void(std::string_view record)>& eachRecord = {});

// The bank file: a header record, one record per question, and an all-zero
// trailing record, each a fixed 2252-byte TK_RECORD. Integers are signed
// 32-bit little-endian; texts are GBK, ended by a NUL inside their field.
#pragma once

#include "platform/filesystem.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TK_RECORD {
    std::int32_t id;           // question id; 0 in the header
    char unit[30];             // unit text; the unit folder name in the header
    char content[1002];        // question text
    std::int32_t answer;       // answer code; the question count in the header
    char picture[200];         // picture path, "unit\name.bmp"
    char explanation[1000];    // explanation text
    std::int32_t reserved[3];  // always 0
};

static_assert(std::endian::native == std::endian::little, "records are stored little-endian");
static_assert(sizeof(TK_RECORD) == 2252);
static_assert(offsetof(TK_RECORD, id) == 0);
static_assert(offsetof(TK_RECORD, unit) == 4);
static_assert(offsetof(TK_RECORD, content) == 34);
static_assert(offsetof(TK_RECORD, answer) == 1036);
static_assert(offsetof(TK_RECORD, picture) == 1040);
static_assert(offsetof(TK_RECORD, explanation) == 1240);
static_assert(offsetof(TK_RECORD, reserved) == 2240);

// Records in the array a bank is read into: the header and at most 2999 questions.
inline constexpr int BANK_CAPACITY = 3000;
inline constexpr int kMaxBankQuestions = BANK_CAPACITY - 1;
inline constexpr std::size_t kRecordSize = sizeof(TK_RECORD);

// The largest bank file that is read: the header, 3000 records (at most
// 2999 questions and the trailing record) and 64 KiB to spare for whatever
// follows them. A larger file is refused unread, as too large.
inline constexpr std::uint64_t kMaxBankFileSize = (1 + BANK_CAPACITY) * kRecordSize + 64 * 1024;

// Which records of a bank file are read as questions, from the count its
// header states and its size.
struct BankExtent {
    std::int32_t questions = 0;     // records 1 .. questions, at most kMaxBankQuestions
    bool damaged = false;           // the count is out of range, or the file holds fewer records
    // The count could not be used and records[questions] is the file's last
    // whole record: when it is all zero it is the trailing record, not a question.
    bool lastMayBeTrailer = false;
};
BankExtent BankExtentOf(std::int32_t headerCount, std::uint64_t fileSize);

// True when the kRecordSize bytes at `record` are all 0.
bool IsAllZeroRecord(const void* record);

// One question as the list holds it.
struct BankRow {
    std::int32_t id = 0;
    std::u16string unit;
    std::u16string content;
    std::int32_t answer = 1;
    std::u16string explanation;
    std::u16string picture;
};

// The bytes of a field up to its first NUL (the whole field when it has none).
std::string_view FieldBytes(const char* field, std::size_t size);
template <std::size_t N>
std::string_view FieldBytes(const char (&field)[N]) {
    return FieldBytes(field, N);
}

// Text of a field: its bytes up to the first NUL (or the whole field when
// it has none), converted from GBK.
std::u16string FieldText(const char* field, std::size_t size);
template <std::size_t N>
std::u16string FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}

// Writes `text` as GBK into a field of `size` bytes, NUL-terminated and
// zero-padded. Text that doesn't fit is cut at a character boundary; returns
// true when it was cut. `lossy` (if given) tells whether a character GBK
// can't hold was written as "?".
bool PutFieldText(char* field, std::size_t size, std::u16string_view text, bool* lossy = nullptr);
template <std::size_t N>
bool PutFieldText(char (&field)[N], std::u16string_view text, bool* lossy = nullptr) {
    return PutFieldText(field, N, text, lossy);
}

BankRow RowOfRecord(const TK_RECORD& record);

struct SaveResult {
    bool ok = false;
    std::string error;                    // why the write failed
    std::vector<std::int32_t> cutIds;     // ids of rows whose content, explanation or picture was cut
    std::vector<std::int32_t> lossyIds;   // ids of rows whose content, explanation or picture held
                                          // characters GBK can't hold, written as "?"
};

// Writes a whole bank file: header (unit folder name, row count), the rows
// in order, and the trailing record; (n + 2) x 2252 bytes in one write. The
// old file stays intact when the write fails.
SaveResult SaveBankFile(std::u16string_view fileName, std::u16string_view unitDir,
                        std::span<const BankRow> rows);

// The image of a bank file of `questions` questions with its header (unit
// folder name, count) and all-zero trailing record in place; the question
// records between them are left for the caller to write whole.
std::unique_ptr<TK_RECORD[]> NewBankImage(std::u16string_view unitDir, std::size_t questions);

// Writes records[0 .. count + 1] (header, `count` questions, trailer) as a
// bank file, with the same care as SaveBankFile. records[count + 1] must be
// the all-zero trailing record.
bool WriteBankRecords(std::u16string_view fileName, const TK_RECORD* records, std::int32_t count,
                      std::string* error = nullptr);

enum class LoadStatus {
    Ok,          // every question the header counts was read
    CannotOpen,  // nothing was read
    Damaged,     // header count out of range, or fewer records than it says
};

struct LoadResult {
    LoadStatus status = LoadStatus::CannotOpen;
    std::int32_t count = 0;        // question records read into records[1 .. count]
    std::int32_t headerCount = 0;  // the count the header states
    std::u16string unitDir;        // the header's unit folder name
    // Ok, or why the file was not read: it can't be opened (Failed), is not
    // a regular file (a pipe, socket or device), or is larger than kMaxBankFileSize.
    platform::ReadStatus readStatus = platform::ReadStatus::Failed;
    std::string error;             // why the file can't be opened, as platform::InputFile says
    std::int64_t savedSeconds = 0; // when the file was last modified, seconds since 1970 (UTC)
};

// Reads a bank file into `records` (BANK_CAPACITY records): the header into
// records[0] and the questions into records[1 .. count]. records[0].answer
// ends up as the number of questions actually read. A damaged file gives the
// complete question records it holds, at most 2999, less a last one that is
// all zero (the trailing record). Only a regular file of at most
// kMaxBankFileSize bytes is read; opening never blocks.
LoadResult LoadBankFile(std::u16string_view fileName, TK_RECORD* records);

// Reads a bank file as LoadBankFile does, the header into `header` and the
// question records through `buffer`, as many at a time as it holds, each
// batch handed to `questions` in file order: a bank can be read without an
// array of BANK_CAPACITY records. Without `questions`, only the last record
// is read, for the count.
LoadResult ReadBankFile(std::u16string_view fileName, TK_RECORD& header, std::span<TK_RECORD> buffer,
                        const std::function<void(std::span<const TK_RECORD>)>& questions);
// The same through a buffer of its own, 64 records at a time.
LoadResult ReadBankFile(std::u16string_view fileName, TK_RECORD& header,
                        const std::function<void(std::span<const TK_RECORD>)>& questions);

// What LoadBankFile would give for the file (status, count, unit folder,
// error, when it was saved), from its size and its header and last records: whether a bank
// opens, and how many questions it holds, without reading them.
LoadResult ProbeBankFile(std::u16string_view fileName);

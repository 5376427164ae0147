#include "bank/bank_file.h"

#include "bank/answer_codes.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

std::string_view FieldBytes(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size};
}

std::u16string FieldText(const char* field, std::size_t size) { return platform::FromGbk(FieldBytes(field, size)); }

bool PutFieldText(char* field, std::size_t size, std::u16string_view text, bool* lossy) {
    bool cut = false;
    const std::size_t length = platform::EncodeGbkBounded(text, field, size - 1, &cut, lossy);
    std::memset(field + length, 0, size - length);
    return cut;
}

BankRow RowOfRecord(const TK_RECORD& record) {
    BankRow row;
    row.id = record.id;
    row.unit = FieldText(record.unit);
    row.content = FieldText(record.content);
    row.answer = record.answer;
    row.explanation = FieldText(record.explanation);
    row.picture = FieldText(record.picture);
    return row;
}

bool WriteBankRecords(std::u16string_view fileName, const TK_RECORD* records, std::int32_t count,
                      std::string* error) {
    const std::size_t bytes = (static_cast<std::size_t>(count) + 2) * kRecordSize;
    return platform::WriteFileAtomically(fileName, records, bytes, error);
}

std::unique_ptr<TK_RECORD[]> NewBankImage(std::u16string_view unitDir, std::size_t questions) {
    // Not zeroed in one go: every byte of every question record is written
    // by the caller (fields are padded with zeros), so zeroing 6.7 MB first
    // would only be overwritten.
    std::unique_ptr<TK_RECORD[]> image(new TK_RECORD[questions + 2]);
    std::memset(&image[0], 0, kRecordSize);
    std::memset(&image[questions + 1], 0, kRecordSize);  // the trailing record
    // The header's unit is cut quietly where it is too long; it is a folder name.
    PutFieldText(image[0].unit, unitDir);
    image[0].answer = static_cast<std::int32_t>(questions);
    return image;
}

SaveResult SaveBankFile(std::u16string_view fileName, std::u16string_view unitDir,
                        std::span<const BankRow> rows) {
    SaveResult result;
    const std::int32_t n = static_cast<std::int32_t>(rows.size());
    std::unique_ptr<TK_RECORD[]> image = NewBankImage(unitDir, rows.size());

    for (std::int32_t k = 0; k < n; ++k) {
        const BankRow& row = rows[static_cast<std::size_t>(k)];
        TK_RECORD& r = image[static_cast<std::size_t>(k) + 1];
        r.id = row.id;
        PutFieldText(r.unit, row.unit);  // a new row's unit is the bank file name, often too long
        bool lossy[3] = {false, false, false};
        bool cut = PutFieldText(r.content, row.content, &lossy[0]);
        r.answer = row.answer;
        cut |= PutFieldText(r.explanation, row.explanation, &lossy[1]);
        cut |= PutFieldText(r.picture, row.picture, &lossy[2]);
        r.reserved[0] = r.reserved[1] = r.reserved[2] = 0;
        if (cut) result.cutIds.push_back(row.id);
        if (lossy[0] || lossy[1] || lossy[2]) result.lossyIds.push_back(row.id);
    }

    result.ok = WriteBankRecords(fileName, image.get(), n, &result.error);
    return result;
}

BankExtent BankExtentOf(std::int32_t headerCount, std::uint64_t fileSize) {
    BankExtent extent;
    const std::uint64_t whole = fileSize / kRecordSize;
    const std::uint64_t present = whole > 0 ? whole - 1 : 0;  // whole records after the header
    if (headerCount >= 0 && static_cast<std::uint64_t>(headerCount) <= present &&
        headerCount <= kMaxBankQuestions) {
        extent.questions = headerCount;
        return extent;
    }
    // The count is out of range, or counts records that aren't there: take
    // the complete records there are, at most 2999. When that reaches the
    // file's end, its last record may be the trailing record.
    extent.damaged = true;
    extent.questions = static_cast<std::int32_t>(std::min<std::uint64_t>(present, kMaxBankQuestions));
    extent.lastMayBeTrailer = present <= kMaxBankQuestions;
    return extent;
}

bool IsAllZeroRecord(const void* record) {
    const char* p = static_cast<const char*>(record);
    return std::all_of(p, p + kRecordSize, [](char c) { return c == 0; });
}

LoadResult ReadBankFile(std::u16string_view fileName, TK_RECORD& header, std::span<TK_RECORD> buffer,
                        const std::function<void(std::span<const TK_RECORD>)>& questions) {
    LoadResult result;
    header.answer = 0;

    platform::InputFile file;
    result.readStatus = file.open(fileName, kMaxBankFileSize);
    if (result.readStatus != platform::ReadStatus::Ok) {
        result.error = file.error();
        return result;
    }
    const std::uint64_t fileSize = file.size();
    result.savedSeconds = file.modifiedSeconds();

    std::memset(&header, 0, kRecordSize);
    const std::size_t headerBytes = file.readAt(&header, kRecordSize, 0);
    result.unitDir = FieldText(header.unit);
    result.headerCount = headerBytes == kRecordSize ? header.answer : 0;
    result.status = LoadStatus::Ok;

    if (fileSize == 0) {
        header.answer = 0;
        return result;
    }
    if (headerBytes < kRecordSize) {
        header.answer = 0;
        result.status = LoadStatus::Damaged;
        return result;
    }

    const BankExtent extent = BankExtentOf(header.answer, fileSize);
    if (extent.damaged) result.status = LoadStatus::Damaged;
    std::int32_t count = 0;
    std::int32_t next = 0;  // records read so far
    // With nothing to hand the records to, only the last one is read: it
    // may be the trailing record, which is no question.
    if (!questions && extent.questions > 0) count = next = extent.questions - 1;
    while (next < extent.questions) {
        const std::size_t n = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(extent.questions - next));
        const std::size_t wanted = n * kRecordSize;
        const std::size_t got =
            file.readAt(buffer.data(), wanted, (static_cast<std::uint64_t>(next) + 1) * kRecordSize);
        std::size_t whole = got / kRecordSize;
        next += static_cast<std::int32_t>(n);
        const bool last = got < wanted || next == extent.questions;
        if (got < wanted) {  // the file shrank or a read failed: keep the whole records
            result.status = LoadStatus::Damaged;
        } else if (last && extent.lastMayBeTrailer && whole > 0 && IsAllZeroRecord(&buffer[whole - 1])) {
            --whole;
        }
        count += static_cast<std::int32_t>(whole);
        if (whole > 0 && questions) questions(buffer.first(whole));
        if (last) break;
    }

    header.answer = count;
    result.count = count;
    return result;
}

LoadResult LoadBankFile(std::u16string_view fileName, TK_RECORD* records) {
    // One read straight into the array.
    return ReadBankFile(fileName, records[0], std::span<TK_RECORD>(records + 1, BANK_CAPACITY - 1),
                        [](std::span<const TK_RECORD>) {});
}

LoadResult ReadBankFile(std::u16string_view fileName, TK_RECORD& header,
                        const std::function<void(std::span<const TK_RECORD>)>& questions) {
    constexpr std::size_t kBatch = 64;
    std::unique_ptr<TK_RECORD[]> buffer(new TK_RECORD[kBatch]);
    return ReadBankFile(fileName, header, std::span<TK_RECORD>(buffer.get(), kBatch), questions);
}

LoadResult ProbeBankFile(std::u16string_view fileName) {
    TK_RECORD header;
    TK_RECORD last;
    return ReadBankFile(fileName, header, std::span<TK_RECORD>(&last, 1), nullptr);
}

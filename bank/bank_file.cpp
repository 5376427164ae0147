#include "bank/bank_file.h"

#include "bank/answer_codes.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

std::u16string FieldText(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
    return platform::FromGbk(std::string_view(field, length));
}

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

SaveResult SaveBankFile(std::u16string_view fileName, std::u16string_view unitDir,
                        std::span<const BankRow> rows) {
    SaveResult result;
    const std::int32_t n = static_cast<std::int32_t>(rows.size());
    // Not zeroed in one go: every byte of every question record is written
    // below (fields are padded with zeros), so zeroing 6.7 MB first would
    // only be overwritten.
    std::unique_ptr<TK_RECORD[]> image(new TK_RECORD[static_cast<std::size_t>(n) + 2]);
    std::memset(&image[0], 0, kRecordSize);
    std::memset(&image[static_cast<std::size_t>(n) + 1], 0, kRecordSize);  // the trailing record

    // The header's unit is cut quietly where it is too long; it is a folder name.
    PutFieldText(image[0].unit, unitDir);
    image[0].answer = n;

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

namespace {

bool IsAllZero(const TK_RECORD& r) {
    const char* p = reinterpret_cast<const char*>(&r);
    return std::all_of(p, p + sizeof r, [](char c) { return c == 0; });
}

// Reads up to `size` bytes at `offset`; returns the number read.
std::size_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, static_cast<char*>(buffer) + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

LoadResult LoadBankFile(std::u16string_view fileName, TK_RECORD* records) {
    LoadResult result;
    records[0].answer = 0;

    const std::string native = platform::NativePath(fileName);
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        result.error = std::strerror(errno);
        close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        close(fd);
        return result;
    }
    const std::size_t fileSize = static_cast<std::size_t>(st.st_size);

    std::memset(&records[0], 0, kRecordSize);
    const std::size_t headerBytes = ReadAt(fd, &records[0], kRecordSize, 0);
    result.unitDir = FieldText(records[0].unit);
    result.headerCount = headerBytes == kRecordSize ? records[0].answer : 0;
    result.status = LoadStatus::Ok;

    if (fileSize == 0) {
        records[0].answer = 0;
        close(fd);
        return result;
    }
    if (headerBytes < kRecordSize) {
        records[0].answer = 0;
        result.status = LoadStatus::Damaged;
        close(fd);
        return result;
    }

    const std::int32_t n = records[0].answer;
    const std::size_t present = std::min<std::size_t>(fileSize / kRecordSize - 1, kMaxBankQuestions);
    std::int32_t count;
    bool stripTrailer = false;
    if (n >= 0 && n <= kMaxBankQuestions) {
        count = static_cast<std::size_t>(n) <= present ? n : static_cast<std::int32_t>(present);
        if (count < n) result.status = LoadStatus::Damaged;
    } else {
        // The count can't be trusted: take the complete records there are,
        // less the trailing record when it is the file's last.
        count = static_cast<std::int32_t>(present);
        stripTrailer = present == fileSize / kRecordSize - 1;
        result.status = LoadStatus::Damaged;
    }

    const std::size_t wanted = static_cast<std::size_t>(count) * kRecordSize;
    const std::size_t got = ReadAt(fd, &records[1], wanted, static_cast<off_t>(kRecordSize));
    close(fd);
    if (got < wanted) {  // the file shrank or a read failed: keep the whole records
        count = static_cast<std::int32_t>(got / kRecordSize);
        result.status = LoadStatus::Damaged;
    }
    if (stripTrailer && count > 0 && IsAllZero(records[count])) --count;

    records[0].answer = count;
    result.count = count;
    return result;
}

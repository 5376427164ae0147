/*
 * Swaps a bank file for new content and digests bank bytes, both as they are written and when a
 * file is read. ReplaceBank runs the checks that can refuse the write, then the backup, then one
 * of three write paths chosen by what the content holds, and notes the new file's identity and
 * digest after success. BankDigest folds each piece's length into its hash, so the same bytes cut
 * elsewhere give another digest. The write paths and DigestFileFrom therefore feed it kRecordSize
 * at a time, with only the last piece allowed to be shorter.
 */
#include "bank/bank_writer.h"

#include "platform/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint64_t kMultiplier = 0x9E37'79B9'7F4A'7C15ull;

// A multiplication carries bits upwards only, so the high half is folded into the low one before
// and after it.
std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8'FEB8'6659'FD93ull;
    h ^= h >> 32;
    return h;
}

std::int64_t MtimeNsOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Each call starts from the hash the last one left, so the order of pieces counts. A piece of 70
// bytes takes two rounds of 32 through the lanes, then 6 single bytes.
void BankDigest::add(std::string_view piece) {
    // Four lanes of 8 bytes, folded at the end of the piece: fast enough to
    // go with the write of each record.
    std::uint64_t lanes[4] = {hash_, hash_ ^ kMultiplier, hash_ + 1, hash_ - kMultiplier};
    const char* p = piece.data();
    std::size_t left = piece.size();
    while (left >= 32) {
        for (std::uint64_t& lane : lanes) {
            std::uint64_t word;
            // The piece may start at any address, so the word is copied out rather than read
            // through a cast pointer.
            std::memcpy(&word, p, 8);
            lane = (lane ^ word) * kMultiplier;
            lane ^= lane >> 29;
            p += 8;
        }
        left -= 32;
    }
    // Each lane gets its own offset and factor: under a plain XOR, equal lanes would cancel out
    // and swapped ones would go unnoticed.
    std::uint64_t h = Mix(lanes[0]) ^ Mix(lanes[1] + 1) * 3 ^ Mix(lanes[2] + 2) * 5 ^ Mix(lanes[3] + 3) * 7;
    while (left > 0) {
        h = (h ^ static_cast<unsigned char>(*p++)) * kMultiplier;
        --left;
    }
    hash_ = Mix(h ^ piece.size());
    total_ += static_cast<std::int64_t>(piece.size());
}

std::string BankDigest::text() const {
    char text[48];
    // At most 16 hex digits, a colon and 20 characters of total: 37 and the NUL, within the 48.
    std::snprintf(text, sizeof text, "%llx:%lld", static_cast<unsigned long long>(hash_),
                  static_cast<long long>(total_));
    return text;
}

// To match a digest taken from the start, `digest` must already hold the pieces before `offset`,
// and `offset` must be a multiple of kRecordSize.
bool DigestFileFrom(std::u16string_view path, std::uint64_t offset, std::uint64_t size, BankDigest& digest) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = open(platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const std::uint64_t left = size > offset ? size - offset : 0;
    // Whole records, rounded up: three records and one byte left give room for four, and nothing
    // left still gives one.
    const std::size_t bufferSize =
        std::clamp<std::uint64_t>((left + kRecordSize - 1) / kRecordSize, 1, 116) * kRecordSize;
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    std::uint64_t at = offset;
    for (bool end = false; !end;) {
        std::size_t filled = 0;
        // pread may return less than asked; digesting a half-filled buffer would shift the piece
        // boundaries.
        while (filled < bufferSize) {
            const ssize_t n = pread(fd, buffer.get() + filled, bufferSize - filled, static_cast<off_t>(at + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                end = true;
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        for (std::size_t piece = 0; piece < filled; piece += kRecordSize)
            digest.add(std::string_view(buffer.get() + piece, std::min(kRecordSize, filled - piece)));
        at += filled;
    }
    close(fd);
    return true;
}

ReplaceResult ReplaceBank(std::u16string_view path, const BankContent& content, const ReplacePolicy& policy) {
    ReplaceResult result;
    const std::string native = platform::NativePath(path);

    // Who has it open: a running editor would save its own list over this
    // one, or lose what this writes.
    if (!policy.evenIfOpenElsewhere) {
        result.holders = OtherHolders(path);
        if (!result.holders.empty()) {
            result.status = ReplaceStatus::OpenElsewhere;
            return result;
        }
    }
    struct stat st;
    // lstat sees the link itself, where stat would follow it. A path that does not exist yet
    // passes.
    if (policy.refuseLink && lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        result.status = ReplaceStatus::IsLink;
        result.error = "cannot write " + native + ": it is a symbolic link, which is never written through";
        return result;
    }

    std::u16string madeBackup;
    if (policy.backUp) {
        const BackupResult backup =
            BackUpBank(path, policy.now ? policy.now : std::time(nullptr), policy.known, policy.backupWay);
        if (!backup.ok) {
            if (policy.backupRequired) {
                result.status = ReplaceStatus::BackupFailed;
                result.error = backup.error;
                return result;
            }
            result.backupError = backup.error;
        }
        madeBackup = backup.made;
        result.backup = backup.made;
        result.keptAs = backup.keptAs;
    }

    BankDigest digest;
    const auto digestRecord = [&](std::string_view record) { digest.add(record); };
    bool ok = false;
    if (content.rawBytes) {
        for (std::size_t at = 0; at < content.bytes.size(); at += kRecordSize)
            digest.add(content.bytes.substr(at, kRecordSize));
        ok = platform::WriteFileAtomically(path, content.bytes.data(), content.bytes.size(), &result.error);
    } else if (content.records) {
        // Header, questions and trailer: a count of 3 digests records 0 to 4.
        for (std::int32_t k = 0; k <= content.count + 1; ++k)
            digest.add(std::string_view(reinterpret_cast<const char*>(&content.records[k]), kRecordSize));
        ok = WriteBankRecords(path, content.records, content.count, &result.error);
    } else {
        SaveResult saved = SaveStoredQuestions(path, content.unitDir, content.questions, digestRecord);
        ok = saved.ok;
        result.error = std::move(saved.error);
        result.cutIds = std::move(saved.cutIds);
        result.lossyIds = std::move(saved.lossyIds);
    }

    if (!ok) {
        // The bank was not replaced: a backup made as a link shares its file
        // with the bank, which anything writing into it in place would change
        // with it; the bank is still there to be backed up next time.
        struct stat link, bank;
        // The same device and inode mean one file under two names, so unlink drops just the
        // backup's name. A backup with an inode of its own stays.
        if (!madeBackup.empty() && lstat(platform::NativePath(madeBackup).c_str(), &link) == 0 &&
            stat(native.c_str(), &bank) == 0 && link.st_dev == bank.st_dev && link.st_ino == bank.st_ino)
            unlink(platform::NativePath(madeBackup).c_str());
        result.backup.clear();
        result.status = ReplaceStatus::Failed;
        return result;
    }
    result.error.clear();
    // Must come after the write, to describe the new file. If stat fails, `written` keeps its
    // defaults and the status is still Written.
    if (stat(native.c_str(), &st) == 0)
        result.written = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                          static_cast<std::int64_t>(st.st_size), MtimeNsOf(st), digest.text()};
    result.status = ReplaceStatus::Written;
    return result;
}

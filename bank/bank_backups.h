// Backups of a bank file, kept beside it in `.tiku-backups/NAME/` (NAME is
// the bank's file name). Before a save replaces a bank, the bank as it was
// is copied there under a name that holds the local date and time, such as
// "2024-05-01_14-03-22.tiku" ("…_2.tiku" for the second in that second).
// After each new backup the folder is pruned: the newest 20 stay, and so
// does the newest of each of the last 30 days. Files there that don't carry
// a backup name are never touched. `.tiku-backups` and NAME must be real
// folders: one that is a symbolic link gets nothing and loses nothing.
#pragma once

#include "bank/bank_lock.h"

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A moment on the local wall clock, as seconds since 1970-01-01 00:00:00
// of that clock (no time zone), with a sequence number for backups made in
// the same second (1 for the first).
struct BackupStamp {
    std::int64_t seconds = 0;
    int sequence = 1;
    auto operator<=>(const BackupStamp&) const = default;
};

inline constexpr int kBackupsKeptLatest = 20;
inline constexpr int kBackupDaysKept = 30;

// The stamp of `t` on the local clock.
BackupStamp LocalStamp(std::time_t t);

// The file name of a backup made at `stamp` ("2024-05-01_14-03-22.tiku").
std::string BackupFileName(const BackupStamp& stamp);

// The stamp a backup file name holds; false when it isn't a backup's name.
bool ParseBackupFileName(std::string_view name, BackupStamp& stamp);

// Which of `stamps` the pruning keeps at `now` (same order as `stamps`):
// the newest kBackupsKeptLatest, and the newest of each day from now's day
// back kBackupDaysKept - 1 days.
std::vector<bool> BackupsKept(std::span<const BackupStamp> stamps, const BackupStamp& now);

// The folder that holds the backups of `bankPath`.
std::u16string BackupFolderOf(std::u16string_view bankPath);

// A file whose bytes the caller knows without reading them (it wrote them):
// its identity on disk and a digest of its bytes (equal digests: equal bytes).
struct KnownBankFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string digest;
};

struct BackupResult {
    bool ok = false;      // false: it failed (no backup was made where one was due)
    std::u16string made;  // the new backup's path; empty when none was needed
    std::string error;    // why it failed
    bool damaged = false;      // a restore: the backup is damaged (restored only when forced)
    std::int32_t readable = 0;  // a damaged backup: the questions that can be read from it
    // No backup was needed and the bank's digest was known: the newest
    // backup, which holds those bytes, with that digest.
    KnownBankFile keptAs;
    // A restore: another running editor has the bank open (`holders`), so
    // nothing was restored.
    bool openElsewhere = false;
    std::vector<LockHolder> holders;
};


// Keeps the bank as it is now before it is replaced: puts `bankPath` into
// its backup folder, then prunes the folder. Nothing is needed when the bank
// doesn't exist yet, isn't a regular file, or holds the same bytes as the
// newest backup. `now` is the time the backup is stamped with.
// Files in `known` spare reading the bank and the newest backup for the
// comparison.
enum class BackupWay {
    Copy,
    // A hard link of the bank, for a caller that renames a new file over the
    // bank right after (and removes the backup again when that fails): the
    // old file lives on as the backup without a copy, and nothing writes
    // into it. Where the folder takes no link (another file system), a copy.
    LinkBeforeRename,
};
BackupResult BackUpBank(std::u16string_view bankPath, std::time_t now = std::time(nullptr),
                        std::span<const KnownBankFile> known = {}, BackupWay way = BackupWay::Copy);

// The backup folder of `bankPath` opened as a real folder (made when
// `create`), never through a link: a descriptor the caller closes, or -1.
int OpenBackupFolder(std::u16string_view bankPath, bool create, std::string* error = nullptr);
// Writes `size` bytes as `name` in the folder `folderFd` through a
// temporary file renamed over it, with permission bits `mode`: a link of
// that name is replaced, never written through.
bool WriteFileInFolder(int folderFd, const std::string& name, const void* data, std::size_t size, unsigned mode,
                       std::string* error = nullptr);

struct BackupEntry {
    std::string name;         // file name without ".tiku": what `tiku restore` takes
    std::u16string path;
    BackupStamp stamp;
    std::int32_t questions = -1;  // questions it holds; -1 when it can't be read
    bool damaged = false;         // it can't be read whole (or at all): listed with "?"
};

// The backups of `bankPath`, newest first: the entries with a backup's name
// in the real backup folder (never through a link). Only regular files are
// looked into; anything else of such a name is listed as damaged, unread.
std::vector<BackupEntry> ListBackups(std::u16string_view bankPath);

// The local date and time of a stamp for people: "2024-05-01 14:03:22",
// with " (2)" for the second backup of that second.
std::string StampText(const BackupStamp& stamp);

// Brings back the backup named `name` (as ListBackups gives it, with or
// without ".tiku"). The current bank becomes a backup first (`made`); when
// that fails, nothing is restored. Only a regular file of the real backup
// folder is restored, never a link. A damaged backup (`damaged`, with the
// questions it has) is restored only with `force`.
// A bank another running editor has open is not restored unless
// `evenIfOpenElsewhere`.
BackupResult RestoreBackup(std::u16string_view bankPath, std::string_view name,
                           std::time_t now = std::time(nullptr), bool force = false,
                           bool evenIfOpenElsewhere = false);

#include "bank/bank_backups.h"

#include "bank/bank_file.h"
#include "bank/bank_writer.h"
#include "bank/question_list.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::string_view kExtension = ".tiku";

std::int64_t DayOf(std::int64_t seconds) {
    return seconds >= 0 ? seconds / kSecondsPerDay : (seconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Opens (and with `create`, first makes) one real folder `name` inside the
// folder `parentFd`: a symbolic link there, or anything else that is no
// folder, is refused, so that backups never go to, or are pruned in, a
// folder elsewhere that a link leads to. -1 when it can't be opened.
int OpenRealFolder(int parentFd, const std::string& name, bool create, const std::string& shown, std::string* error) {
    if (create && mkdirat(parentFd, name.c_str(), 0777) != 0 && errno != EEXIST) {
        if (error) *error = ErrnoText("cannot create the folder " + shown);
        return -1;
    }
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && error) {
        *error = errno == ELOOP || errno == ENOTDIR
                     ? shown + " is not a folder (a symbolic link or a file): no backup is kept there"
                     : ErrnoText("cannot open the folder " + shown);
    }
    return fd;
}

// The backup folder of a bank, open as a real folder inside the bank's
// folder, never through a link; closed with the object.
class BackupFolder {
public:
    BackupFolder(std::u16string_view bankPath, bool create, std::string* error = nullptr) {
        const std::string native = platform::NativePath(BackupFolderOf(bankPath));
        const std::size_t nameSlash = native.rfind('/');
        const std::size_t topSlash = native.rfind('/', nameSlash - 1);
        const std::string bankFolder = topSlash == std::string::npos ? "." : native.substr(0, topSlash + 1);
        const std::string top = native.substr(topSlash == std::string::npos ? 0 : topSlash + 1,
                                              nameSlash - (topSlash == std::string::npos ? 0 : topSlash + 1));
        const int base = open(bankFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (base < 0) {
            if (error) *error = ErrnoText("cannot open the folder " + bankFolder);
            return;
        }
        const int topFd = OpenRealFolder(base, top, create, native.substr(0, nameSlash), error);
        close(base);
        if (topFd < 0) return;
        fd_ = OpenRealFolder(topFd, native.substr(nameSlash + 1), create, native, error);
        close(topFd);
    }
    ~BackupFolder() {
        if (fd_ >= 0) close(fd_);
    }
    BackupFolder(const BackupFolder&) = delete;
    BackupFolder& operator=(const BackupFolder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Whether `name` is a regular file there (a link is not).
    bool isRegularFile(const std::string& name) const {
        struct stat st;
        return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }

private:
    int fd_ = -1;
};

// Writes `size` bytes as `name` in the folder `folderFd`: a temporary file
// made there (never through a link) is filled, given `mode`, flushed and
// renamed over the name, so that a link of that name is replaced, never
// followed, and a failure leaves the old file as it was.
bool WriteInFolder(int folderFd, const std::string& name, const void* data, std::size_t size, mode_t mode,
                   std::string* error) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = "." + name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        if (error) *error = ErrnoText("cannot create a file for " + name);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ok && fchmod(fd, mode & 07777) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && renameat(folderFd, temp.c_str(), folderFd, name.c_str()) == 0;
    if (!ok) {
        if (error) *error = ErrnoText("cannot write " + name);
        unlinkat(folderFd, temp.c_str(), 0);
    }
    return ok;
}

struct FoundBackup {
    std::string fileName;
    BackupStamp stamp;
    bool regular = true;  // a regular file: anything else of that name is never read nor removed
};

// The entries with a backup's name of a folder, in no particular order;
// with `onlyFiles`, only the regular files (a link or folder of that name
// is none).
std::vector<FoundBackup> FindBackups(const BackupFolder& folder, bool onlyFiles = true) {
    std::vector<FoundBackup> found;
    if (!folder.isOpen()) return found;
    const int fd = dup(folder.fd());
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0) close(fd);
        return found;
    }
    while (dirent* e = readdir(dir)) {
        BackupStamp stamp;
        if (!ParseBackupFileName(e->d_name, stamp)) continue;
        const bool regular = folder.isRegularFile(e->d_name);
        if (regular || !onlyFiles) found.push_back({e->d_name, stamp, regular});
    }
    closedir(dir);
    return found;
}

// Seconds since 1970-01-01 00:00:00 of a date and time on a clock without
// a time zone.
std::int64_t CivilSeconds(int y, int mo, int d, int h, int mi, int s) {
    using namespace std::chrono;
    const sys_days date{year_month_day{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}}};
    return date.time_since_epoch().count() * kSecondsPerDay + h * 3600 + mi * 60 + s;
}

// "2024-05-01" `between` "14" `timeSep` "03" `timeSep` "22".
std::string FormatStamp(const BackupStamp& stamp, char between, char timeSep) {
    using namespace std::chrono;
    const std::int64_t dayNumber = DayOf(stamp.seconds);
    const std::int64_t inDay = stamp.seconds - dayNumber * kSecondsPerDay;
    const year_month_day date{sys_days{days{dayNumber}}};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d%c%02d%c%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), between,
                  static_cast<int>(inDay / 3600), timeSep, static_cast<int>(inDay / 60 % 60), timeSep,
                  static_cast<int>(inDay % 60));
    return text;
}

}  // namespace

BackupStamp LocalStamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    // A leap second counts as the one before it, so that every stamp has a name.
    return {CivilSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         std::min(local.tm_sec, 59)),
            1};
}

std::string BackupFileName(const BackupStamp& stamp) {
    std::string name = FormatStamp(stamp, '_', '-');
    if (stamp.sequence > 1) name += "_" + std::to_string(stamp.sequence);
    return name + std::string(kExtension);
}

std::string StampText(const BackupStamp& stamp) {
    std::string text = FormatStamp(stamp, ' ', ':');
    if (stamp.sequence > 1) text += " (" + std::to_string(stamp.sequence) + ")";
    return text;
}

bool ParseBackupFileName(std::string_view name, BackupStamp& stamp) {
    // "YYYY-MM-DD_hh-mm-ss" then "_N" or nothing, then ".tiku"; the name must
    // be exactly the one BackupFileName gives for what it holds.
    constexpr std::size_t kStampLength = 19;
    if (name.size() < kStampLength + kExtension.size() || !name.ends_with(kExtension)) return false;
    auto number = [&](std::size_t at, std::size_t length, int& value) {
        const char* first = name.data() + at;
        auto [end, ec] = std::from_chars(first, first + length, value);
        return ec == std::errc() && end == first + length;
    };
    int y, mo, d, h, mi, s;
    if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
        !number(17, 2, s))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    int sequence = 1;
    const std::size_t rest = name.size() - kExtension.size() - kStampLength;
    if (rest > 0 && (name[kStampLength] != '_' || !number(kStampLength + 1, rest - 1, sequence) || sequence < 2))
        return false;
    const BackupStamp parsed{CivilSeconds(y, mo, d, h, mi, s), sequence};
    if (BackupFileName(parsed) != name) return false;  // 02-31, leading zeros in the sequence, …
    stamp = parsed;
    return true;
}

std::vector<bool> BackupsKept(std::span<const BackupStamp> stamps, const BackupStamp& now) {
    std::vector<std::size_t> newestFirst(stamps.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) newestFirst[i] = i;
    std::sort(newestFirst.begin(), newestFirst.end(), [&](std::size_t a, std::size_t b) { return stamps[b] < stamps[a]; });

    std::vector<bool> kept(stamps.size(), false);
    std::set<std::int64_t> daysKept;
    const std::int64_t today = DayOf(now.seconds);
    for (std::size_t rank = 0; rank < newestFirst.size(); ++rank) {
        const std::size_t i = newestFirst[rank];
        const std::int64_t day = DayOf(stamps[i].seconds);
        const bool dayWanted = today - day >= 0 && today - day < kBackupDaysKept && !daysKept.contains(day);
        if (rank < static_cast<std::size_t>(kBackupsKeptLatest) || dayWanted) {
            kept[i] = true;
            daysKept.insert(day);
        }
    }
    return kept;
}

std::u16string BackupFolderOf(std::u16string_view bankPath) {
    const std::size_t slash = bankPath.rfind(u'/');
    const std::u16string_view folder = slash == std::u16string_view::npos ? u"" : bankPath.substr(0, slash + 1);
    const std::u16string_view name = slash == std::u16string_view::npos ? bankPath : bankPath.substr(slash + 1);
    return std::u16string(folder) + u".tiku-backups/" + std::u16string(name);
}

namespace {

std::int64_t MtimeNsOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The digest `known` gives for the file `st` describes, or nullptr.
const std::string* KnownDigest(std::span<const KnownBankFile> known, const struct stat& st) {
    for (const KnownBankFile& k : known)
        if (!k.digest.empty() && k.device == static_cast<std::uint64_t>(st.st_dev) &&
            k.inode == static_cast<std::uint64_t>(st.st_ino) && k.size == static_cast<std::int64_t>(st.st_size) &&
            k.mtimeNs == MtimeNsOf(st))
            return &k.digest;
    return nullptr;
}

}  // namespace

BackupResult BackUpBank(std::u16string_view bankPath, std::time_t now, std::span<const KnownBankFile> known,
                        BackupWay way) {
    BackupResult result;
    const std::string bank = platform::NativePath(bankPath);
    struct stat st;
    if (stat(bank.c_str(), &st) != 0) {
        if (errno == ENOENT) {  // a new bank: nothing to keep
            result.ok = true;
            return result;
        }
        result.error = ErrnoText("cannot look at " + bank);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {  // the save itself will say what is wrong
        result.ok = true;
        return result;
    }
    // The bank's bytes, read only when needed (a comparison or a copy).
    std::string bytes;
    bool read = false;
    const auto readBank = [&] {
        if (!read) read = platform::ReadWholeFile(bankPath, bytes, kMaxBankFileSize, &result.error) ==
                          platform::ReadStatus::Ok;
        return read;
    };

    const std::u16string folder = BackupFolderOf(bankPath);
    const std::string nativeFolder = platform::NativePath(folder);
    const BackupFolder backups(bankPath, true, &result.error);
    if (!backups.isOpen()) return result;

    std::vector<FoundBackup> found = FindBackups(backups);
    const auto newest = std::max_element(found.begin(), found.end(),
                                         [](const FoundBackup& a, const FoundBackup& b) { return a.stamp < b.stamp; });
    struct stat last;
    if (newest != found.end() && fstatat(backups.fd(), newest->fileName.c_str(), &last, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(last.st_mode)) {
        // The same file (a link made before a save that then failed), the
        // same known bytes, or the same bytes read: kept already.
        const std::string* bankDigest = KnownDigest(known, st);
        const std::string* lastDigest = KnownDigest(known, last);
        bool same = false;
        if (last.st_dev == st.st_dev && last.st_ino == st.st_ino) {
            same = true;
        } else if (last.st_size != st.st_size) {
            same = false;
        } else if (bankDigest && lastDigest) {
            same = *bankDigest == *lastDigest;
        } else {
            if (!readBank()) return result;
            std::string lastBytes;
            same = platform::ReadWholeFile(platform::NameFromNative(nativeFolder + "/" + newest->fileName), lastBytes,
                                           kMaxBankFileSize, nullptr, platform::Links::Refuse) ==
                       platform::ReadStatus::Ok &&
                   lastBytes == bytes;
        }
        if (same) {
            result.ok = true;
            if (bankDigest)
                result.keptAs = {static_cast<std::uint64_t>(last.st_dev), static_cast<std::uint64_t>(last.st_ino),
                                 static_cast<std::int64_t>(last.st_size), MtimeNsOf(last), *bankDigest};
            return result;
        }
    }

    BackupStamp stamp = LocalStamp(now);
    std::set<std::string> taken;
    for (const FoundBackup& f : found) taken.insert(f.fileName);
    // A name that anything holds (a link too, which the write would follow) is taken.
    struct stat there;
    while (taken.contains(BackupFileName(stamp)) ||
           fstatat(backups.fd(), BackupFileName(stamp).c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        ++stamp.sequence;
    const std::string fileName = BackupFileName(stamp);
    const std::u16string path = folder + u"/" + platform::NameFromNative(fileName);
    // A link of the bank where the folder takes one and it gives the very
    // file looked at above, a regular file; otherwise a copy.
    bool linked = way == BackupWay::LinkBeforeRename &&
                  linkat(AT_FDCWD, bank.c_str(), backups.fd(), fileName.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (linked) {
        struct stat made;
        if (fstatat(backups.fd(), fileName.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(made.st_mode) ||
            made.st_dev != st.st_dev || made.st_ino != st.st_ino) {
            unlinkat(backups.fd(), fileName.c_str(), 0);
            linked = false;
        }
    }
    if (!linked) {
        // A copy, in the real folder, as private as the bank is.
        if (!readBank()) return result;
        if (!WriteInFolder(backups.fd(), fileName, bytes.data(), bytes.size(), st.st_mode, &result.error))
            return result;
    }
    result.ok = true;
    result.made = path;

    found.push_back({fileName, stamp});
    std::vector<BackupStamp> stamps;
    for (const FoundBackup& f : found) stamps.push_back(f.stamp);
    const std::vector<bool> kept = BackupsKept(stamps, LocalStamp(now));
    // Only regular files of the real folder are removed; a leftover is harmless.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!kept[i] && backups.isRegularFile(found[i].fileName)) unlinkat(backups.fd(), found[i].fileName.c_str(), 0);
    return result;
}

int OpenBackupFolder(std::u16string_view bankPath, bool create, std::string* error) {
    BackupFolder folder(bankPath, create, error);
    return folder.isOpen() ? dup(folder.fd()) : -1;
}

bool WriteFileInFolder(int folderFd, const std::string& name, const void* data, std::size_t size, unsigned mode,
                       std::string* error) {
    return WriteInFolder(folderFd, name, data, size, static_cast<mode_t>(mode), error);
}

std::vector<BackupEntry> ListBackups(std::u16string_view bankPath) {
    const std::u16string folder = BackupFolderOf(bankPath);
    std::vector<BackupEntry> entries;
    const BackupFolder backups(bankPath, false);
    for (const FoundBackup& f : FindBackups(backups, false)) {
        BackupEntry entry;
        entry.name = f.fileName.substr(0, f.fileName.size() - kExtension.size());
        entry.path = folder + u"/" + platform::NameFromNative(f.fileName);
        entry.stamp = f.stamp;
        // Only a regular file is looked into; a link or folder is listed unread.
        const LoadResult loaded = f.regular ? ProbeBankFile(entry.path) : LoadResult{};
        if (loaded.status != LoadStatus::CannotOpen) entry.questions = loaded.count;
        entry.damaged = loaded.status != LoadStatus::Ok;
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const BackupEntry& a, const BackupEntry& b) { return b.stamp < a.stamp; });
    return entries;
}

BackupResult RestoreBackup(std::u16string_view bankPath, std::string_view name, std::time_t now, bool force,
                           bool evenIfOpenElsewhere) {
    BackupResult result;
    std::string fileName(name);
    if (!fileName.ends_with(kExtension)) fileName += kExtension;
    BackupStamp stamp;
    // Only a backup's own name, so that the name can't lead out of the folder.
    if (!ParseBackupFileName(fileName, stamp)) {
        result.error = "\"" + std::string(name) + "\" is not the name of a backup";
        return result;
    }
    // Only a regular file of the real backup folder: a link there could
    // bring any file the author can read into the bank.
    const BackupFolder backups(bankPath, false, &result.error);
    if (!backups.isOpen()) return result;
    const std::u16string path = BackupFolderOf(bankPath) + u"/" + platform::NameFromNative(fileName);
    if (!backups.isRegularFile(fileName)) {
        struct stat st;
        result.error = fstatat(backups.fd(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                           ? ErrnoText("cannot read " + fileName)
                           : fileName + " is not a regular file (a symbolic link?): it is not restored";
        return result;
    }
    std::string bytes;
    if (platform::ReadWholeFile(path, bytes, kMaxBankFileSize, &result.error, platform::Links::Refuse) !=
        platform::ReadStatus::Ok)
        return result;
    const LoadResult probed = ProbeBankFile(path);
    if (probed.status != LoadStatus::Ok) {
        result.damaged = true;
        result.readable = probed.status == LoadStatus::CannotOpen ? 0 : probed.count;
        if (!force) {
            result.error = fileName + " is damaged: only " + std::to_string(result.readable) +
                           " questions can be read from it";
            return result;
        }
    }
    // Read before the current bank is backed up: that prunes, and could take this one.
    // A damaged backup is written as the bank of the questions it gives,
    // with a header that counts them: the bank reads whole afterwards.
    QuestionList readable;
    std::u16string unitDir;
    if (result.damaged) {
        const LoadResult loaded = LoadBankQuestions(path, readable);
        unitDir = loaded.unitDir;
    }
    ReplacePolicy policy;
    policy.evenIfOpenElsewhere = evenIfOpenElsewhere;
    policy.backupWay = BackupWay::LinkBeforeRename;
    policy.now = now;
    const ReplaceResult replaced = ReplaceBank(
        bankPath, result.damaged ? BankContent::Of(unitDir, readable.all()) : BankContent::OfBytes(bytes), policy);
    result.ok = replaced.ok();
    result.made = replaced.backup;
    result.holders = replaced.holders;
    result.openElsewhere = replaced.status == ReplaceStatus::OpenElsewhere;
    if (replaced.status == ReplaceStatus::BackupFailed)
        result.error = "the current bank could not be backed up, so nothing was restored: " + replaced.error;
    else if (!replaced.ok())
        result.error = replaced.error;
    if (result.damaged && result.ok) result.readable = static_cast<std::int32_t>(readable.size());
    return result;
}

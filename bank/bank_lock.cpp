/*
 * Keeps a small text file beside a bank that names the processes holding it open. Adding and
 * releasing go the same way: lock the folder, read and parse the file, drop holders that are gone,
 * and put a new file in its place by rename. FolderGuard is held across the read and the write, so
 * that two processes don't each write back a list lacking the other. A count per lock file within
 * the process decides when its lines may go, so every Added needs its own ReleaseLockHolder.
 * OtherHolders only reads and takes no guard.
 */
#include "bank/bank_lock.h"

#include "platform/filesystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

namespace {

// A lock of a few holders is a few hundred bytes; anything larger is no lock.
constexpr std::size_t kMaxLockFileSize = 16 * 1024;
// The longest user or host line accepted, in bytes.
constexpr std::size_t kMaxLockLine = 256;

std::string NowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string HostName() {
    // The array is zeroed and its last byte held back, so the name ends in a null even when
    // gethostname cuts it.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

std::string UserName() {
    // The passwd entry belongs to the library, so the name is copied out at once. An empty user is
    // acceptable in a lock; ParseLockText insists only on the host.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

bool PlainLine(std::string_view line) {
    if (line.size() > kMaxLockLine) return false;
    // Unsigned, because UTF-8 bytes from 0x80 up could be negative as plain char and would be
    // refused as control characters.
    for (const unsigned char c : line)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Does no bounds check: at + n must lie within `text`, which TimeText ensures by testing the
// length first.
bool Digits(std::string_view text, std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// "2024-05-01T08:30:00", with or without a zone ("Z", "+08:00").
bool TimeText(std::string_view text) {
    // 19 characters is the bare time, 20 adds "Z", 25 adds a zone such as "+08:00".
    if (text.size() < 19 || text.size() > 25) return false;
    if (!Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' || !Digits(text, 8, 2) ||
        text[10] != 'T' || !Digits(text, 11, 2) || text[13] != ':' || !Digits(text, 14, 2) || text[16] != ':' ||
        !Digits(text, 17, 2))
        return false;
    for (const char c : text.substr(19))
        if (c != 'Z' && c != '+' && c != '-' && c != ':' && (c < '0' || c > '9')) return false;
    return true;
}

// Where a lock file's lines are changed one process at a time: the bank's
// folder, locked with flock while the file is read and replaced.
class FolderGuard {
public:
    explicit FolderGuard(const std::string& lockNative) {
        const std::size_t slash = lockNative.rfind('/');
        // The slash is kept so that a lock in the root gives "/" and not an empty name.
        const std::string folder = slash == std::string::npos ? "." : lockNative.substr(0, slash + 1);
        // O_CLOEXEC matters for the lock too: a started program that inherited the descriptor
        // would keep the flock after this process closes its own.
        fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderGuard() {
        if (fd_ >= 0) close(fd_);  // closing lets go of the flock
    }
    // A copy would close the same descriptor a second time.
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    int fd_ = -1;
};

// Replaces the lock file with `text` through a file renamed over it: a link
// of that name is replaced, never followed. No holder left: removed.
bool WriteLock(const std::string& native, const std::string& text) {
    // A file that is already gone counts as removed.
    if (text.empty()) return unlink(native.c_str()) == 0 || errno == ENOENT;
    const std::string temp = native + ".tmp-" + std::to_string(getpid());
    // A file left under this name by an earlier process with the same number would make O_EXCL
    // fail.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as a failure, so a cut list is not renamed over the lock.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (written && rename(temp.c_str(), native.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

// How often this process holds each lock file (two windows on one bank, a
// copy into the bank the editor has open): its lines go with the last.
std::mutex countsMutex;
// Both users of the map take countsMutex before calling this.
std::map<std::string, int>& Counts() {
    static std::map<std::string, int> counts;
    return counts;
}

// One key for every spelling of a lock's path.
std::string CountKey(const std::string& native) {
    const std::size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // Only the folder is resolved: the lock file may not exist yet, and realpath would fail on it.
    // The result is allocated with malloc, hence std::free.
    char* real = realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
    if (!real) return native;
    std::string key = std::string(real) + "/" + name;
    std::free(real);
    return key;
}

}  // namespace

// "a/b.tiku" gives "a/.b.tiku.lock", and a bare "b.tiku" gives "./.b.tiku.lock".
std::u16string LockPathOf(std::u16string_view bankPath) {
    const std::size_t slash = bankPath.rfind(u'/');
    const std::u16string folder = slash == std::u16string_view::npos ? u"." : std::u16string(bankPath.substr(0, slash));
    const std::u16string_view name = slash == std::u16string_view::npos ? bankPath : bankPath.substr(slash + 1);
    return folder + u"/." + std::u16string(name) + u".lock";
}

LockHolder SelfHolder() { return {UserName(), HostName(), static_cast<std::int64_t>(getpid()), NowText()}; }

// The number alone isn't enough, since a process on another host sharing the folder may have the
// same one. User and time don't count.
bool IsSelf(const LockHolder& holder) { return holder.pid == getpid() && holder.host == HostName(); }

std::string LockText(const std::vector<LockHolder>& holders) {
    std::string text;
    // ParseLockText relies on this order of lines and on the final line break. No holders gives an
    // empty text, which WriteLock takes as removal.
    for (const LockHolder& h : holders)
        text += h.user + "\n" + h.host + "\n" + std::to_string(h.pid) + "\n" + h.since + "\n";
    return text;
}

bool ParseLockText(std::string_view text, std::vector<LockHolder>& holders) {
    holders.clear();
    // Refuses a file cut off in its last line, and ensures that the search for '\n' below always
    // finds one.
    if (text.empty() || text.back() != '\n') return false;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < lines.size(); i += 4) {
        LockHolder h;
        const std::string_view pid = lines[i + 2];
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
        // One bad block rejects the whole file, so callers never get part of a list. The `end`
        // test refuses trailing characters, as in "42x".
        if (!PlainLine(lines[i]) || !PlainLine(lines[i + 1]) || lines[i + 1].empty() || ec != std::errc() ||
            end != pid.data() + pid.size() || pid.size() > 10 || number <= 0 || !TimeText(lines[i + 3])) {
            holders.clear();
            return false;
        }
        h.user = lines[i];
        h.host = lines[i + 1];
        h.pid = number;
        h.since = lines[i + 3];
        holders.push_back(std::move(h));
    }
    return true;
}

LockFileState ReadLockFile(std::u16string_view lockPath, std::vector<LockHolder>& holders) {
    holders.clear();
    const std::string native = platform::NativePath(lockPath);
    struct stat st;
    // lstat looks at the link itself, so a link that leads nowhere is Unknown, not None.
    if (lstat(native.c_str(), &st) != 0) return errno == ENOENT ? LockFileState::None : LockFileState::Unknown;
    // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a pipe.
    const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LockFileState::Unknown;
    std::string text;
    // Asked again of the open descriptor, because the name may have been replaced since the lstat.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxLockFileSize) {
        text.resize(kMaxLockFileSize + 1);
        std::size_t filled = 0;
        for (;;) {
            const ssize_t n = read(fd, text.data() + filled, text.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
            if (filled == text.size()) break;
        }
        text.resize(filled);
    }
    close(fd);
    // A file that was refused or couldn't be read leaves `text` empty, which doesn't parse and so
    // ends as Unknown.
    return ParseLockText(text, holders) ? LockFileState::Holders : LockFileState::Unknown;
}

bool HolderGone(const LockHolder& holder) {
    // Signal 0 sends nothing and only asks whether the process exists. Numbers of zero or less are
    // caught before kill, which would take them for process groups.
    if (holder.host != HostName()) return false;  // can't be told from here
    // EPERM: it runs, as someone else.
    return holder.pid <= 0 || (kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH);
}

std::vector<LockHolder> OtherHolders(std::u16string_view bankPath) {
    std::vector<LockHolder> holders;
    const LockFileState state = ReadLockFile(LockPathOf(bankPath), holders);
    if (state == LockFileState::Unknown) return {LockHolder{}};
    std::vector<LockHolder> others;
    for (LockHolder& h : holders)
        if (!IsSelf(h) && !HolderGone(h)) others.push_back(std::move(h));
    return others;
}

LockChange AddLockHolder(std::u16string_view bankPath, bool evenIfHeld, std::vector<LockHolder>* others) {
    const std::u16string lockPath = LockPathOf(bankPath);
    const std::string native = platform::NativePath(lockPath);
    // Taken before the read and held to the end of the function, so the list can't go stale under
    // another guarded writer.
    const FolderGuard guard(native);
    std::vector<LockHolder> holders;
    const LockFileState state = ReadLockFile(lockPath, holders);
    std::vector<LockHolder> kept;
    std::vector<LockHolder> live;
    for (LockHolder& h : holders) {
        if (IsSelf(h)) continue;  // written again below
        if (HolderGone(h)) continue;
        live.push_back(h);
        kept.push_back(std::move(h));
    }
    // The unnamed holder goes into `live` only: it has to block and be reported, but must not be
    // written to the file.
    if (state == LockFileState::Unknown) live.push_back(LockHolder{});
    // Filled before the refusal, so the caller can name the holders either way.
    if (others) *others = live;
    if (!live.empty() && !evenIfHeld) return LockChange::HeldByOther;
    kept.push_back(SelfHolder());
    // Leaves before counting, so a NotPossible needs no release.
    if (!WriteLock(native, LockText(kept))) return LockChange::NotPossible;
    const std::lock_guard<std::mutex> counted(countsMutex);
    ++Counts()[CountKey(native)];
    return LockChange::Added;
}

void ReleaseLockHolder(std::u16string_view bankPath) {
    const std::u16string lockPath = LockPathOf(bankPath);
    const std::string native = platform::NativePath(lockPath);
    {
        // The block ends, and countsMutex with it, before the folder is locked. AddLockHolder
        // takes the folder first and the mutex second; holding the mutex while waiting for the
        // folder could leave two threads waiting for each other.
        const std::lock_guard<std::mutex> counted(countsMutex);
        const auto it = Counts().find(CountKey(native));
        // With a count of 2 this leaves 1 and the file stays untouched; with 1 it reaches 0 and
        // the lines come out below.
        if (it != Counts().end() && --it->second > 0) return;
        if (it != Counts().end()) Counts().erase(it);
    }
    const FolderGuard guard(native);
    std::vector<LockHolder> holders;
    // A file that is no lock is not ours to remove.
    if (ReadLockFile(lockPath, holders) != LockFileState::Holders) return;
    std::vector<LockHolder> kept;
    bool mine = false;
    for (LockHolder& h : holders) {
        if (IsSelf(h)) {
            mine = true;
        } else if (!HolderGone(h)) {
            kept.push_back(std::move(h));
        }
    }
    // If `kept` is empty the text is empty too, and WriteLock removes the file.
    if (mine) WriteLock(native, LockText(kept));
}

std::string DescribeHolders(const std::vector<LockHolder>& holders) {
    std::string text;
    for (const LockHolder& h : holders) {
        if (!text.empty()) text += "；";
        // An empty host marks the unnamed holder; ParseLockText refuses empty hosts, so no holder
        // read from a file looks like this.
        if (h.host.empty()) {
            text += "另一个题库编辑器";
            continue;
        }
        // "2024-05-01T08:30:00" gives "2024-05-01" and "08:30". substr throws when `since` is
        // shorter than 11, which TimeText rules out for parsed holders.
        text += h.user + "（电脑 " + h.host + "，进程 " + std::to_string(h.pid) + "），自 " +
                h.since.substr(0, 10) + " " + h.since.substr(11, 5) + " 起";
    }
    return text;
}

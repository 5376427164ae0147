#include "platform/filesystem.h"

#include "platform/text_codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// A name as it appears in an error text: as the author would see it.
std::string Shown(std::string_view native) { return ToUtf8(DisplayName(NameFromNative(native))); }

void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Follows symbolic links so that a save replaces the file a link points to,
// not the link. Relative link targets are taken relative to the link's
// folder. False (errno ELOOP) for links that never end in anything else.
bool ResolveLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return false;
        target[n] = '\0';
        if (target[0] == '/') {
            path = target;
        } else {
            std::size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    errno = ELOOP;
    return false;
}

mode_t DefaultFileMode() {
    // The mode a plain fopen would give a new file: 0666 less the umask.
    // umask can only be read by setting it, so set it back at once.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporary files of a save: ".NAME.tiku-tmp-PID-XXXXXX" beside the
// target. Hidden, so that they don't clutter the folder; NAME is cut (never
// inside a UTF-8 character) so that the whole stays within a file name's
// 255 bytes; PID tells whether the process that made one is still there.
constexpr std::string_view kTempMark = ".tiku-tmp-";
constexpr std::size_t kTempRandom = 6;  // mkstemp's XXXXXX

std::string TempPrefix(std::string_view base) {
    // "." + NAME + mark + up to 10 digits of a pid + "-" + XXXXXX
    const std::size_t room = NAME_MAX - (1 + kTempMark.size() + 10 + 1 + kTempRandom);
    std::size_t cut = std::min(base.size(), room);
    if (cut < base.size())
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return "." + std::string(base.substr(0, cut)) + std::string(kTempMark);
}

// The pid in the rest of a temporary file's name after its prefix
// ("PID-XXXXXX"), or -1 when it isn't one of ours.
pid_t TempOwner(std::string_view rest) {
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() != dash + 1 + kTempRandom) return -1;
    long long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return -1;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : -1;
}

// Removes the temporary files of the same target that a process left behind
// when it was killed during a save: those whose process is gone, and those of
// this process (which saves one file at a time, so an older one of its own
// was left by a failure, or by a dead process whose pid this one now has).
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int dirFd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        const std::string_view name(e->d_name);
        if (!name.starts_with(prefix)) continue;
        const pid_t owner = TempOwner(name.substr(prefix.size()));
        if (owner < 0) continue;
        if (owner != getpid() && !(kill(owner, 0) != 0 && errno == ESRCH)) continue;
        struct stat st;
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dirFd, e->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

std::string NativePath(std::u16string_view path) { return ToUtf8KeepingBytes(path); }

std::u16string NameFromNative(std::string_view bytes) { return FromUtf8KeepingBytes(bytes); }

std::u16string DisplayName(std::u16string_view path) {
    if (!HasKeptBytes(path)) return std::u16string(path);
    std::u16string shown;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(u'/', start);
        const std::u16string_view part = path.substr(start, slash == std::u16string_view::npos ? slash : slash - start);
        if (HasKeptBytes(part)) {
            const std::string bytes = NativePath(part);
            shown += FirstInvalidGbkByte(bytes) == std::string::npos ? FromGbk(bytes) : FromUtf8(bytes);
        } else {
            shown += part;
        }
        if (slash == std::u16string_view::npos) return shown;
        shown += u'/';
        start = slash + 1;
    }
}

std::u16string StoredPathToNative(std::u16string_view storedPath) {
    if (storedPath.starts_with(u'\\')) storedPath.remove_prefix(1);
    std::u16string p(storedPath);
    for (char16_t& c : p)
        if (c == u'\\') c = u'/';
    return p;
}

bool StaysInsideWorkingDirectory(std::u16string_view path) {
    // A stored path uses "\\", and a leading one would become "/" on disk.
    if (!path.empty() && (path.front() == u'/' || path.front() == u'\\')) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of(u"/\\", start), path.size());
        if (path.substr(start, end - start) == u"..") return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::u16string> ListBankFiles(std::u16string_view folder) {
    std::vector<std::u16string> names;
    DIR* dir = opendir(NativePath(folder).c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        if (EndsWith(name, ".tiku")) names.push_back(NameFromNative(name));
    }
    closedir(dir);
    return names;
}

bool MakeFolder(std::u16string_view path) {
    if (path.empty()) return false;
    return mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool FileExists(std::u16string_view path) {
    if (path.empty()) return false;
    struct stat st;
    return stat(NativePath(path).c_str(), &st) == 0;
}

namespace {

// Root may write anything: the mode says what the owner meant.
bool MarkedReadOnly(std::u16string_view path, bool folder) {
    if (path.empty()) return false;
    const std::string native = NativePath(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode) != folder) return false;
    return (st.st_mode & S_IWUSR) == 0 || access(native.c_str(), W_OK) != 0;
}

}  // namespace

bool IsReadOnlyFile(std::u16string_view path) { return MarkedReadOnly(path, false); }
bool IsReadOnlyFolder(std::u16string_view path) { return MarkedReadOnly(path, true); }

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

ReadStatus InputFile::open(std::u16string_view path, std::uint64_t maxSize, Links links) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    size_ = 0;
    modified_ = 0;
    const std::string native = NativePath(path);
    auto refuse = [this](ReadStatus status, const char* text) {
        error_ = text ? text : std::strerror(errno);
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return status;
    };
    // A socket can't be opened at all (ENXIO), and opening some devices does
    // something: look first. O_NONBLOCK keeps the open of a pipe that appears
    // in between from waiting for a writer; fstat then has the last word.
    struct stat st;
    const bool follow = links == Links::Follow;
    if (!follow && lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return refuse(ReadStatus::Failed, kSymbolicLinkText);
    }
    if (stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return refuse(ReadStatus::NotRegularFile, kNotRegularFileText);
    fd_ = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
    if (fd_ < 0) return refuse(ReadStatus::Failed, nullptr);
    if (fstat(fd_, &st) != 0) return refuse(ReadStatus::Failed, nullptr);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return refuse(ReadStatus::Failed, nullptr);
    }
    if (!S_ISREG(st.st_mode)) return refuse(ReadStatus::NotRegularFile, kNotRegularFileText);
    size_ = static_cast<std::uint64_t>(st.st_size);
    modified_ = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    if (size_ > maxSize) return refuse(ReadStatus::TooLarge, kTooLargeText);
    // Reads of a regular file don't block; take the flag back all the same
    // (O_NONBLOCK is the only status flag the open set).
    fcntl(fd_, F_SETFL, 0);
    error_.clear();
    return ReadStatus::Ok;
}

std::size_t InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd_, static_cast<char*>(buffer) + done, size - done,
                                static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = std::strerror(errno);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

ReadStatus ReadWholeFile(std::u16string_view path, std::string& out, std::uint64_t maxSize, std::string* error,
                         Links links) {
    out.clear();
    InputFile file;
    ReadStatus status = file.open(path, maxSize, links);
    if (status == ReadStatus::Ok) {
        // Read straight into the result, one byte more than the file's size
        // (the file may have grown since) and never more than one byte past
        // the limit: a read that fills that byte says the file is too large.
        std::uint64_t room = std::min(file.size(), maxSize) + 1;
        std::size_t used = 0;
        for (;;) {
            out.resize(static_cast<std::size_t>(room));
            used += file.readAt(out.data() + used, out.size() - used, used);
            if (used < out.size()) {
                out.resize(used);
                if (!file.error().empty()) status = ReadStatus::Failed;
                break;
            }
            if (used > maxSize) {
                status = ReadStatus::TooLarge;
                break;
            }
            room = std::min(room * 2, maxSize + 1);
        }
    }
    if (status == ReadStatus::Ok) return status;
    std::string().swap(out);
    if (error) *error = status == ReadStatus::TooLarge ? kTooLargeText : file.error();
    return status;
}

ReadStatus ResolveInsideFolder(std::u16string_view folder, std::u16string_view relative, std::u16string& resolved,
                               std::string* error) {
    resolved.clear();
    auto outside = [&] {
        if (error) *error = kOutsideText;
        return ReadStatus::Outside;
    };
    // As written: relative, and no ".." below the folder's own level.
    if (relative.starts_with(u'/')) return outside();
    int depth = 0;
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t end = std::min(relative.find(u'/', start), relative.size());
        const std::u16string_view part = relative.substr(start, end - start);
        if (part == u"..") {
            if (--depth < 0) return outside();
        } else if (!part.empty() && part != u".") {
            ++depth;
        }
        start = end + 1;
    }
    // A NUL would cut the name short where the system reads it.
    if (relative.find(u'\0') != std::u16string_view::npos) {
        errno = EINVAL;
        SetError(error, "cannot look at a name with a NUL byte");
        return ReadStatus::Failed;
    }
    // As the links lead: the real path must lie in the folder's real path.
    const std::string base = folder.empty() ? std::string(".") : NativePath(folder);
    char* realFolder = realpath(base.c_str(), nullptr);
    if (!realFolder) {
        SetError(error, "cannot look at " + Shown(base));
        return ReadStatus::Failed;
    }
    const std::string root(realFolder);
    std::free(realFolder);
    const std::string native = base + "/" + NativePath(relative);
    char* real = realpath(native.c_str(), nullptr);
    if (!real) {
        SetError(error, "cannot look at " + Shown(native));
        return ReadStatus::Failed;
    }
    const std::string target(real);
    std::free(real);
    const std::string prefix = root == "/" ? root : root + "/";
    if (target != root && !target.starts_with(prefix)) return outside();
    resolved = NameFromNative(target);
    return ReadStatus::Ok;
}

ReadStatus ReadPictureFile(std::u16string_view folder, std::u16string_view relative, std::string& out,
                           std::string* error, std::u16string* resolved) {
    out.clear();
    std::u16string real;
    ReadStatus status = ResolveInsideFolder(folder, relative, real, error);
    if (status == ReadStatus::Ok) status = ReadWholeFile(real, out, kMaxPictureFileSize, error);
    if (resolved) *resolved = status == ReadStatus::Ok ? real : std::u16string();
    return status;
}

ReadStatus ReadStoredPicture(std::u16string_view bankFolder, std::u16string_view storedPath, std::string& out,
                             std::string* error, std::u16string* resolved) {
    return ReadPictureFile(bankFolder, StoredPathToNative(storedPath), out, error, resolved);
}

bool WriteFileAtomically(std::u16string_view path, const void* data, std::size_t size, std::string* error) {
    if (path.empty()) {
        errno = ENOENT;
        SetError(error, "no file name");
        return false;
    }
    std::string target = NativePath(path);
    if (!ResolveLinks(target)) {
        SetError(error, "cannot write " + Shown(target));
        return false;
    }
    struct stat old;
    const bool existed = lstat(target.c_str(), &old) == 0;
    if (!existed && errno != ENOENT) {
        SetError(error, "cannot write " + Shown(target));
        return false;
    }
    if (existed && !S_ISREG(old.st_mode)) {
        // Renaming over a pipe or a device would replace it with a file.
        if (S_ISDIR(old.st_mode)) {
            errno = EISDIR;
            SetError(error, "cannot write " + Shown(target));
        } else if (error) {
            *error = "cannot write " + Shown(target) + ": not a regular file (a pipe, socket or device)";
        }
        return false;
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string prefix = TempPrefix(std::string_view(target).substr(folder.size()));
    RemoveStaleTemporaries(folder, prefix);
    std::string temp = folder + prefix + std::to_string(getpid()) + "-" + std::string(kTempRandom, 'X');
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        SetError(error, "cannot create a file beside " + Shown(target));
        return false;
    }
    auto fail = [&](const std::string& what) {
        int saved = errno;
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        errno = saved;
        SetError(error, what);
        return false;
    };

    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write " + Shown(temp));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (fchmod(fd, existed ? (old.st_mode & 07777) : DefaultFileMode()) != 0)
        return fail("cannot set the permissions of " + Shown(temp));
    if (fsync(fd) != 0) return fail("cannot flush " + Shown(temp));
    int closing = fd;
    fd = -1;
    if (close(closing) != 0) return fail("cannot close " + Shown(temp));
    if (rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace " + Shown(target));
    return true;
}

}  // namespace platform

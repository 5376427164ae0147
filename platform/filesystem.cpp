#include "platform/filesystem.h"

#include "platform/text_codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Follows symbolic links so that a save replaces the file a link points to,
// not the link. Relative link targets are taken relative to the link's folder.
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return path;
        target[n] = '\0';
        if (target[0] == '/') {
            path = target;
        } else {
            std::size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    return path;
}

mode_t DefaultFileMode() {
    // The mode a plain fopen would give a new file: 0666 less the umask.
    // umask can only be read by setting it, so set it back at once.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string NativePath(std::u16string_view path) { return ToUtf8(path); }

std::u16string StoredPathToNative(std::u16string_view storedPath) {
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
        if (EndsWith(name, ".tiku")) names.push_back(FromUtf8(name));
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

bool ReadWholeFile(std::u16string_view path, std::string& out, std::string* error) {
    out.clear();
    const std::string native = NativePath(path);
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open " + native);
        return false;
    }
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        SetError(error, "cannot read " + native);
        close(fd);
        return false;
    }
    // Read straight into the result: one byte more than the file's size lets
    // the first read past its end say that nothing follows.
    out.resize(known && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{1} << 16);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        const ssize_t n = read(fd, out.data() + used, out.size() - used);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, "cannot read " + native);
            close(fd);
            out.clear();
            return false;
        }
        used += static_cast<std::size_t>(n);
    }
    close(fd);
    out.resize(used);
    return true;
}

bool WriteFileAtomically(std::u16string_view path, const void* data, std::size_t size,
                         std::string* error) {
    if (path.empty()) {
        errno = ENOENT;
        SetError(error, "no file name");
        return false;
    }
    const std::string target = ResolveLinks(NativePath(path));
    struct stat old;
    const bool existed = stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        SetError(error, "cannot write " + target);
        return false;
    }

    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        SetError(error, "cannot create a file beside " + target);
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
            return fail("cannot write " + temp);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (fchmod(fd, existed ? (old.st_mode & 07777) : DefaultFileMode()) != 0)
        return fail("cannot set the permissions of " + temp);
    if (fsync(fd) != 0) return fail("cannot flush " + temp);
    int closing = fd;
    fd = -1;
    if (close(closing) != 0) return fail("cannot close " + temp);
    if (rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace " + target);
    return true;
}

}  // namespace platform

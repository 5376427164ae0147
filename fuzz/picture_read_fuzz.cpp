// The picture reads on any stored path: the resolution against the bank's
// folder and the bounded read. A fixed folder tree holds a picture inside,
// a named pipe, links that lead out and a file outside; whatever the path,
// the read never waits, never returns the outside file, and returns only
// what lies inside the folder; an absolute path or one that climbs above
// the folder is Outside without a look at the disk.
#include "platform/filesystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr char kInside[] = "inside picture";
constexpr char kSecret[] = "outside secret";

struct Tree {
    std::string base;  // removed again at exit (links are removed, not followed)
    std::string root;  // real path of the bank's folder
    Tree() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/tiku-picture-fuzz-XXXXXX";
        base = fs::canonical(mkdtemp(pattern)).string();
        root = base + "/bank";
        fs::create_directories(root + "/u");
        fs::create_directories(base + "/secret");
        std::ofstream(root + "/u/1.bmp") << kInside;
        std::ofstream(base + "/secret/s.bmp") << kSecret;
        mkfifo((root + "/u/fifo.bmp").c_str(), 0644);
        fs::create_symlink(base + "/secret/s.bmp", root + "/u/out.bmp");
        fs::create_symlink("../../secret/s.bmp", root + "/u/up.bmp");
        fs::create_symlink("1.bmp", root + "/u/in.bmp");
        fs::create_symlink("loop", root + "/u/loop");
        fs::create_directory_symlink(base + "/secret", root + "/away");
        fs::create_directory_symlink("/dev", root + "/dev");
    }
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
};

// True when the path as written leaves the folder: absolute, or a ".."
// below the folder's own level.
bool LeavesAsWritten(const std::u16string& native) {
    if (native.starts_with(u'/')) return true;
    int depth = 0;
    for (std::size_t start = 0; start <= native.size();) {
        const std::size_t end = std::min(native.find(u'/', start), native.size());
        const std::u16string part = native.substr(start, end - start);
        if (part == u"..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != u".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Tree tree;
    const std::u16string stored =
        platform::NameFromNative(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string out, error;
    std::u16string resolved;
    const platform::ReadStatus status =
        platform::ReadStoredPicture(platform::NameFromNative(tree.root), stored, out, &error, &resolved);
    if (LeavesAsWritten(platform::StoredPathToNative(stored)) && status != platform::ReadStatus::Outside) std::abort();
    if (out.find(kSecret) != std::string::npos) std::abort();
    if (status == platform::ReadStatus::Ok) {
        if (out != kInside) std::abort();
        if (!platform::NativePath(resolved).starts_with(tree.root + "/")) std::abort();
    } else {
        if (!out.empty() || !resolved.empty() || error.empty()) std::abort();
    }
    return 0;
}

#include "cli/picture_check.h"

#include "bank/bank_file.h"
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace cli {
namespace {

// A stored path ("unit\1001.bmp") or a unit folder name as a path on disk,
// relative to the folder `base` ("" or ending in "/").
std::string OnDisk(const std::string& base, std::u16string_view stored) {
    const std::string path = platform::NativePath(platform::StoredPathToNative(stored));
    return path.starts_with('/') ? path : base + path;
}

bool IsBmpName(std::string_view name) {
    if (name.size() <= 4) return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".bmp";
}

constexpr char kShelfName[] = "未使用";

// `name`, or `stem_2.bmp`, `_3`, … when that is taken in the folder `folderFd`.
std::string FreeName(int folderFd, const std::string& name) {
    const std::size_t dot = name.rfind('.');
    struct stat st;
    std::string free = name;
    for (int k = 2; fstatat(folderFd, free.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++k)
        free = name.substr(0, dot) + "_" + std::to_string(k) + name.substr(dot);
    return free;
}

}  // namespace

bool AskOnTerminal(const std::string& question, CommandOutput& output) {
    output.FlushOut();  // through sendOut when there is one, which notes a failed write
    std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    output.out.clear();
    output.err.clear();
    std::fputs(question.c_str(), stderr);
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) return false;
    std::string answer(line);
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

std::size_t CheckPictures(std::u16string_view bankPath, const PictureFixOptions& options, CommandOutput& output,
                          const AskFunction& ask) {
    auto records = std::unique_ptr<TK_RECORD[]>(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(bankPath, records.get());
    if (loaded.status == LoadStatus::CannotOpen) return 0;  // the structural check has said so
    const std::string bank = platform::NativePath(bankPath);
    const std::string base = bank.substr(0, bank.rfind('/') + 1);  // "" when the bank has no folder part
    const std::u16string folder = platform::NameFromNative(base);

    std::size_t problems = 0;
    std::set<std::pair<dev_t, ino_t>> used;  // the files pictures name, however the path is written
    for (std::int32_t i = 1; i <= loaded.count; ++i) {
        const std::u16string picture = FieldText(records[i].picture);
        if (picture.empty()) continue;
        const std::string path = OnDisk(base, picture);
        // Looked at as every picture is read: inside the bank's folder, a
        // regular file within the size bound, opened without blocking.
        std::u16string real;
        platform::ReadStatus status =
            platform::ResolveInsideFolder(folder, platform::StoredPathToNative(picture), real);
        platform::InputFile file;
        if (status == platform::ReadStatus::Ok) status = file.open(real, platform::kMaxPictureFileSize);
        struct stat st;
        if (status == platform::ReadStatus::Ok && stat(platform::NativePath(real).c_str(), &st) == 0) {
            used.emplace(st.st_dev, st.st_ino);
            continue;
        }
        output.out += "record " + std::to_string(i) + ": picture: " + path;
        switch (status) {
            case platform::ReadStatus::Outside: output.out += " is outside the bank's folder: not read\n"; break;
            case platform::ReadStatus::NotRegularFile: output.out += " is not a regular file\n"; break;
            case platform::ReadStatus::TooLarge: output.out += " is too large for a picture\n"; break;
            default: output.out += " is missing\n"; break;
        }
        ++problems;
    }
    if (loaded.unitDir.empty()) return problems;

    // The unit folder too must lie inside the bank's folder: a header unit
    // "..\x" or "/x" names someone else's folder, never looked through.
    std::u16string realUnit;
    const std::string unitFolder = OnDisk(base, loaded.unitDir);
    const platform::ReadStatus unitStatus =
        platform::ResolveInsideFolder(folder, platform::StoredPathToNative(loaded.unitDir), realUnit);
    if (unitStatus == platform::ReadStatus::Outside) {
        output.out += "unit folder: " + unitFolder + " is outside the bank's folder: not looked through\n";
        return problems + 1;
    }
    if (unitStatus != platform::ReadStatus::Ok) return problems;  // no unit folder yet: nothing unused
    const std::string unitReal = platform::NativePath(realUnit);
    const int unitFd = open(unitReal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (unitFd < 0) return problems;
    std::vector<std::string> unused;
    if (DIR* dir = opendir(unitReal.c_str())) {
        while (dirent* e = readdir(dir)) {
            struct stat st;
            // Only regular files: a link is never taken for the file it names.
            if (IsBmpName(e->d_name) && fstatat(unitFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode) && !used.contains({st.st_dev, st.st_ino}))
                unused.push_back(e->d_name);
        }
        closedir(dir);
    }
    std::sort(unused.begin(), unused.end());
    for (const std::string& name : unused)
        output.out += "unit folder: " + unitFolder + "/" + name + " is used by no question\n";
    auto done = [&](std::size_t left) {
        close(unitFd);
        return left;
    };
    if (!options.fix || unused.empty()) return done(problems + unused.size());

    const std::string shelf = unitFolder + "/" + kShelfName;
    const std::string question = "Move " + std::to_string(unused.size()) + " unused picture" +
                                 (unused.size() == 1 ? "" : "s") + " into " + shelf + "/? [y/N] ";
    if (!options.yes && !ask(question, output)) {
        output.err += "tiku: no picture was moved\n";
        return done(problems + unused.size());
    }
    // 未使用 is made or opened as a real folder of the unit folder: a link
    // there is refused, so that no picture leaves for where it points.
    if (mkdirat(unitFd, kShelfName, 0777) != 0 && errno != EEXIST) {
        output.err += "tiku: cannot create " + shelf + ": " + std::strerror(errno) + "; no picture was moved\n";
        return done(problems + unused.size());
    }
    const int shelfFd = openat(unitFd, kShelfName, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (shelfFd < 0) {
        output.err += "tiku: " + shelf + " is not a folder (" +
                      (errno == ELOOP || errno == ENOTDIR ? std::string("a symbolic link or a file")
                                                         : std::string(std::strerror(errno))) +
                      "); no picture was moved\n";
        return done(problems + unused.size());
    }
    for (const std::string& name : unused) {
        const std::string from = unitFolder + "/" + name;
        const std::string to = FreeName(shelfFd, name);
        if (renameat(unitFd, name.c_str(), shelfFd, to.c_str()) == 0) {
            output.out += "moved " + from + " to " + shelf + "/" + to + "\n";
        } else {
            output.err += "tiku: cannot move " + from + ": " + std::strerror(errno) + "\n";
            ++problems;
        }
    }
    close(shelfFd);
    return done(problems);
}

}  // namespace cli

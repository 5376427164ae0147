#include "cli/picture_check.h"

#include "bank/bank_file.h"
#include "platform/filesystem.h"

#include <dirent.h>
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

// `folder/name`, or `folder/stem_2.bmp`, `_3`, … when that is taken.
std::string FreePlace(const std::string& folder, const std::string& name) {
    const std::size_t dot = name.rfind('.');
    struct stat st;
    std::string path = folder + "/" + name;
    for (int k = 2; lstat(path.c_str(), &st) == 0; ++k)
        path = folder + "/" + name.substr(0, dot) + "_" + std::to_string(k) + name.substr(dot);
    return path;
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

    std::size_t problems = 0;
    std::set<std::pair<dev_t, ino_t>> used;  // the files pictures name, however the path is written
    for (std::int32_t i = 1; i <= loaded.count; ++i) {
        const std::u16string picture = FieldText(records[i].picture);
        if (picture.empty()) continue;
        const std::string path = OnDisk(base, picture);
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            used.emplace(st.st_dev, st.st_ino);
        } else {
            output.out += "record " + std::to_string(i) + ": picture: " + path + " is missing\n";
            ++problems;
        }
    }
    if (loaded.unitDir.empty()) return problems;

    const std::string unitFolder = OnDisk(base, loaded.unitDir);
    std::vector<std::string> unused;
    if (DIR* dir = opendir(unitFolder.c_str())) {
        while (dirent* e = readdir(dir)) {
            struct stat st;
            const std::string path = unitFolder + "/" + e->d_name;
            if (IsBmpName(e->d_name) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                !used.contains({st.st_dev, st.st_ino}))
                unused.push_back(e->d_name);
        }
        closedir(dir);
    }
    std::sort(unused.begin(), unused.end());
    for (const std::string& name : unused)
        output.out += "unit folder: " + unitFolder + "/" + name + " is used by no question\n";
    if (!options.fix || unused.empty()) return problems + unused.size();

    const std::string shelf = unitFolder + "/未使用";
    const std::string question = "Move " + std::to_string(unused.size()) + " unused picture" +
                                 (unused.size() == 1 ? "" : "s") + " into " + shelf + "/? [y/N] ";
    if (!options.yes && !ask(question, output)) {
        output.err += "tiku: no picture was moved\n";
        return problems + unused.size();
    }
    if (mkdir(shelf.c_str(), 0777) != 0 && errno != EEXIST) {
        output.err += "tiku: cannot create " + shelf + ": " + std::strerror(errno) + "; no picture was moved\n";
        return problems + unused.size();
    }
    for (const std::string& name : unused) {
        const std::string from = unitFolder + "/" + name;
        const std::string to = FreePlace(shelf, name);
        if (std::rename(from.c_str(), to.c_str()) == 0) {
            output.out += "moved " + from + " to " + to + "\n";
        } else {
            output.err += "tiku: cannot move " + from + ": " + std::strerror(errno) + "\n";
            ++problems;
        }
    }
    return problems;
}

}  // namespace cli

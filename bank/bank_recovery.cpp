/*
 * Keeps a bank's unsaved questions in recovery files inside its backup folder, and lists, reads,
 * takes over and removes them. The file name says who wrote it: OwnRecoveryName builds it from
 * host, process number and start time, and ParseName takes it apart so that ListRecoveryFiles can
 * tell whether the writer still runs. The header's content field says which bank it is of:
 * WriteRecoveryFile stamps it and ReadRecoveryFile compares it. Listing, writing, renaming and
 * removing work relative to a folder descriptor from OpenBackupFolder, which has to be closed on
 * every way out.
 */
#include "bank/bank_recovery.h"

#include "bank/bank_backups.h"
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace {

// This name carries no host or process, so ParseName accepts it with those fields untouched, and
// an empty host is never counted as live.
constexpr std::string_view kLegacyName = "recovery.tiku";
constexpr std::string_view kPrefix = "recovery-";
constexpr std::string_view kExtension = ".tiku";
// Written into the header's (otherwise unused) content field: which bank
// the list is of.
constexpr std::string_view kMark = "tiku-recovery-of:";

// A host name as a file name holds it.
std::string HostPart() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    std::string host = name;
    // Dashes must go because ParseName splits at them: "lab-pc" becomes "lab_pc".
    for (char& c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) c = '_';
    return host.empty() ? std::string("localhost") : host;
}

// When a process started, in clock ticks since boot; 0 when it doesn't run.
std::int64_t ProcessStart(std::int64_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!file || !std::getline(file, line)) return 0;
    // The program's name stands in parentheses and may itself hold blanks or ')', so counting
    // fields starts after the last one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // Fields after the name: state is the 3rd, the start time the 22nd.
    for (int n = 3; n <= 22 && rest >> field; ++n)
        if (n == 22) return std::atoll(field.c_str());
    return 0;
}

// Takes the last part of the path only, so the mark doesn't depend on how the folder was spelled.
std::string BankNameOf(std::u16string_view bankPath) {
    const std::size_t slash = bankPath.rfind(u'/');
    return platform::NativePath(slash == std::u16string_view::npos ? bankPath : bankPath.substr(slash + 1));
}

// Splits from the right. "recovery-lab_pc-42-9000.tiku" has the body "lab_pc-42-9000", with dashes
// at 9 and 6: start time 9000, process 42, host "lab_pc".
bool ParseName(const std::string& name, RecoveryFile& file) {
    if (name == kLegacyName) return true;
    if (!name.starts_with(kPrefix) || !name.ends_with(kExtension)) return false;
    // The prefix ends in '-' and the extension begins with '.', so they can't overlap and this
    // length can't wrap below zero.
    const std::string body = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kExtension.size());
    const std::size_t startDash = body.rfind('-');
    // The test for 0 also keeps startDash - 1 from wrapping around in the next search.
    if (startDash == std::string::npos || startDash == 0) return false;
    const std::size_t pidDash = body.rfind('-', startDash - 1);
    if (pidDash == std::string::npos || pidDash == 0) return false;
    // The whole text has to be a number above zero: "", "42x" and "0" are all refused.
    const auto number = [](std::string_view text, std::int64_t& value) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc() && end == text.data() + text.size() && value > 0;
    };
    if (!number(std::string_view(body).substr(pidDash + 1, startDash - pidDash - 1), file.pid) ||
        !number(std::string_view(body).substr(startDash + 1), file.started))
        return false;
    file.host = body.substr(0, pidDash);
    return true;
}

}  // namespace

std::string OwnRecoveryName() {
    // Worked out once, so every write of this process goes to the same name.
    static const std::string name = std::string(kPrefix) + HostPart() + "-" + std::to_string(getpid()) + "-" +
                                    std::to_string(ProcessStart(getpid())) + std::string(kExtension);
    return name;
}

std::vector<RecoveryFile> ListRecoveryFiles(std::u16string_view bankPath) {
    std::vector<RecoveryFile> files;
    const int folder = OpenBackupFolder(bankPath, false);
    if (folder < 0) return files;
    // On success the stream owns the descriptor and closedir closes it; only on failure is it
    // closed by hand.
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return files;
    }
    const std::u16string base = BackupFolderOf(bankPath) + u"/";
    const std::string own = OwnRecoveryName();
    // In the form file names use, or a host with replaced characters would never match its own
    // files.
    const std::string host = HostPart();
    while (dirent* e = readdir(dir)) {
        RecoveryFile file;
        file.name = e->d_name;
        if (!ParseName(file.name, file)) continue;
        struct stat st;
        // The link itself is looked at, so a link with a fitting name is left out.
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        file.path = base + platform::NameFromNative(file.name);
        file.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        // `live` below compares start times as well as numbers: when a later process has been
        // given the same number, its start time differs and the old file counts as abandoned.
        file.mine = file.name == own;
        // Another host's editor can't be looked at from here: it counts as running.
        file.live = !file.host.empty() && (file.host != host || ProcessStart(file.pid) == file.started);
        files.push_back(std::move(file));
    }
    closedir(dir);
    // Newest first.
    std::sort(files.begin(), files.end(),
              [](const RecoveryFile& a, const RecoveryFile& b) { return a.mtimeNs > b.mtimeNs; });
    return files;
}

bool WriteRecoveryFile(std::u16string_view bankPath, std::u16string_view unitDir,
                       std::span<const StoredQuestion> questions, std::string* error) {
    const int folder = OpenBackupFolder(bankPath, true, error);
    if (folder < 0) return false;
    SaveResult ignored;
    const std::unique_ptr<TK_RECORD[]> image = StoredQuestionsImage(unitDir, questions, ignored);
    const std::string mark = std::string(kMark) + BankNameOf(bankPath);
    // Goes into the finished image, after StoredQuestionsImage has filled the header. At most one
    // byte less than the field is copied, so its last byte is left alone.
    std::memcpy(image[0].content, mark.data(), std::min(mark.size(), sizeof image[0].content - 1));
    // The image is two records longer than the list, the header at index 0 being one of them: 3
    // questions make 5 records.
    const std::size_t bytes = (questions.size() + 2) * kRecordSize;
    // Unsaved work is private: only its author reads it.
    const bool ok = WriteFileInFolder(folder, OwnRecoveryName(), image.get(), bytes, 0600, error);
    close(folder);
    return ok;
}

LoadResult ReadRecoveryFile(std::u16string_view bankPath, const RecoveryFile& file, QuestionList& list,
                            const QuestionList& current, bool& belongs) {
    // Set first, so that a return for a file that can't be opened leaves it false.
    belongs = false;
    const LoadResult loaded = LoadBankQuestions(file.path, list);
    std::string marked;
    TK_RECORD header{};
    // The header is read once more here just for the mark. If that fails, `marked` stays empty and
    // the file is judged by its questions, like one without a mark.
    const int fd = open(platform::NativePath(file.path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        if (pread(fd, &header, kRecordSize, 0) == static_cast<ssize_t>(kRecordSize))
            marked = std::string(FieldBytes(header.content));
        close(fd);
    }
    if (loaded.status == LoadStatus::CannotOpen) return loaded;
    // A mark settles the matter alone: a file marked for another name doesn't belong, even if it
    // shares question ids.
    if (marked.starts_with(kMark)) {
        belongs = marked.substr(kMark.size()) == BankNameOf(bankPath);
        return loaded;
    }
    // An older editor's file names no bank: it is this bank's when it
    // shares a question with it (or the bank holds none).
    if (current.empty()) {
        belongs = true;
        return loaded;
    }
    std::unordered_set<std::int32_t> ids;
    // Collecting the ids first saves going through the whole bank for each recovered question; one
    // shared id is enough.
    for (const StoredQuestion& q : current.all()) ids.insert(q.id);
    for (const StoredQuestion& q : list.all())
        if (ids.contains(q.id)) {
            belongs = true;
            break;
        }
    return loaded;
}

void RemoveRecoveryFile(std::u16string_view bankPath, const std::string& name) {
    RecoveryFile parsed;
    // Anything not named like a recovery file is left alone, so other files of the backup folder
    // aren't removed by mistake.
    if (!ParseName(name, parsed)) return;
    const int folder = OpenBackupFolder(bankPath, false);
    if (folder < 0) return;
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        unlinkat(folder, name.c_str(), 0);
    close(folder);
}

bool AdoptRecoveryFile(std::u16string_view bankPath, const std::string& name) {
    const std::string own = OwnRecoveryName();
    // Already under this process's name: nothing to rename, and the folder isn't looked at.
    if (name == own) return true;
    const int folder = OpenBackupFolder(bankPath, false);
    if (folder < 0) return false;
    struct stat st;
    // The rename runs only if the name is a regular file. It replaces a file this process has
    // already written, and the next WriteRecoveryFile then writes to the adopted name.
    const bool ok = fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                    renameat(folder, name.c_str(), folder, own.c_str()) == 0;
    close(folder);
    return ok;
}

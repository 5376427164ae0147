// Replacing a bank: who has it open (the lock's holders), the backup, the
// write and its digest; recovery files per editor; nothing written through
// a link; backups as private as their bank.
#include "bank/bank_backups.h"
#include "bank/bank_lock.h"
#include "bank/bank_recovery.h"
#include "bank/bank_writer.h"
#include "bank/question_list.h"
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

std::vector<StoredQuestion> Questions(std::initializer_list<const char*> contents, std::int32_t firstId = 1) {
    std::vector<StoredQuestion> list;
    for (const char* c : contents) {
        StoredQuestion q;
        q.id = firstId++;
        q.unit = "u";
        q.content = c;
        list.push_back(q);
    }
    return list;
}

void WriteBank(const char* path, std::initializer_list<const char*> contents) {
    const std::vector<StoredQuestion> list = Questions(contents);
    ASSERT_TRUE(SaveStoredQuestions(platform::NameFromNative(path), u"u", list).ok);
}

std::int32_t CountOf(const char* path) {
    QuestionList list;
    const LoadResult loaded = LoadBankQuestions(platform::NameFromNative(path), list);
    return loaded.status == LoadStatus::Ok ? static_cast<std::int32_t>(list.size()) : -1;
}

// A lock naming an editor on this host: pid 1 runs, 99999999 never does.
void WriteLock(const char* bank, std::int64_t pid) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    WriteBytes(std::string(".") + bank + ".lock",
               LockText({LockHolder{"someone", host, pid, "2024-05-01T08:30:00"}}));
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Another editor, as a process of its own: it takes its place in the lock
// of `bank`, says so through a pipe, and runs until `quit` is closed; it
// ends without giving its place back, as a crash does.
struct OtherEditor {
    pid_t pid = -1;
    int quit = -1;
    explicit OtherEditor(const char* bank) {
        int ready[2], hold[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(hold), 0);
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(hold[1]);
            const bool added = AddLockHolder(platform::NameFromNative(bank), true, nullptr) == LockChange::Added;
            char c = added ? '1' : '0';
            (void)!write(ready[1], &c, 1);
            (void)!read(hold[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, '1');
        close(ready[0]);
        quit = hold[1];
    }
    void end() {
        if (quit < 0) return;
        close(quit);
        quit = -1;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    ~OtherEditor() { end(); }
};

}  // namespace

// A opens, B opens anyway and quits: C is still told about A. The lock
// names every live holder; A gone, nobody.
TEST(BankLockTest, EveryLiveHolderStaysNamedUntilItQuits) {
    ScopedWorkDir dir;
    WriteBank("b.tiku", {"一"});
    OtherEditor a("b.tiku");
    std::vector<LockHolder> others;
    ASSERT_EQ(AddLockHolder(u"b.tiku", false, &others), LockChange::HeldByOther);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].pid, a.pid);
    // B: 仍然打开, then quits.
    ASSERT_EQ(AddLockHolder(u"b.tiku", true, nullptr), LockChange::Added);
    ReleaseLockHolder(u"b.tiku");
    // C.
    others = OtherHolders(u"b.tiku");
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].pid, a.pid);
    EXPECT_EQ(AddLockHolder(u"b.tiku", false, nullptr), LockChange::HeldByOther);
    // A crashes: its lines name a process that is gone.
    a.end();
    EXPECT_TRUE(OtherHolders(u"b.tiku").empty());
    ASSERT_EQ(AddLockHolder(u"b.tiku", false, nullptr), LockChange::Added);
    ReleaseLockHolder(u"b.tiku");
    EXPECT_FALSE(std::filesystem::exists(".b.tiku.lock"));
}

// Only a lock this program wrote is shown: anything else counts as held
// by an unnamed editor, and its text is never read out.
TEST(BankLockTest, OnlyALockThatParsesNamesAnyone) {
    ScopedWorkDir dir;
    WriteBytes("secret.txt", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/usr/sbin:/bin/sh\nbin\nsys\n");
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"a lock", "李老师\nhost\n42\n2024-05-01T08:30:00\n", true},
        {"two holders", "a\nh\n1\n2024-05-01T08:30:00\nb\nh\n2\n2024-05-01T09:30:00+08:00\n", true},
        {"password lines", ReadBytes("secret.txt"), false},
        {"no process", "a\nh\nx\n2024-05-01T08:30:00\n", false},
        {"no time", "a\nh\n42\nyesterday\n", false},
        {"cut short", "a\nh\n42\n2024-05-01T08:30:00", false},
        {"a control character", "a\x1b[2J\nh\n42\n2024-05-01T08:30:00\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LockHolder> holders;
        EXPECT_EQ(ParseLockText(c.text, holders), c.parses);
        WriteBytes(".b.tiku.lock", c.text);
        EXPECT_EQ(ReadLockFile(u".b.tiku.lock", holders),
                  c.parses ? LockFileState::Holders : LockFileState::Unknown);
    }
    std::filesystem::remove(".b.tiku.lock");
    std::filesystem::create_symlink("secret.txt", ".b.tiku.lock");
    std::vector<LockHolder> holders;
    EXPECT_EQ(ReadLockFile(u".b.tiku.lock", holders), LockFileState::Unknown);
    const std::vector<LockHolder> others = OtherHolders(u"b.tiku");
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(others[0].user.empty());
    EXPECT_EQ(DescribeHolders(others), "另一个题库编辑器");
}

// Every writer's refusal: another editor has the bank open. Forced, the
// bank is written and the old one kept as a backup.
TEST(ReplaceBankTest, ABankOpenElsewhereIsWrittenOnlyWhenForced) {
    ScopedWorkDir dir;
    WriteBank("b.tiku", {"一", "二"});
    const std::string before = ReadBytes("b.tiku");
    WriteLock("b.tiku", 1);
    const std::vector<StoredQuestion> list = Questions({"新"});
    ReplacePolicy policy;
    ReplaceResult result = ReplaceBank(u"b.tiku", BankContent::Of(u"u", list), policy);
    EXPECT_EQ(result.status, ReplaceStatus::OpenElsewhere);
    ASSERT_EQ(result.holders.size(), 1u);
    EXPECT_EQ(result.holders[0].user, "someone");
    EXPECT_EQ(result.holders[0].since, "2024-05-01T08:30:00");
    EXPECT_EQ(ReadBytes("b.tiku"), before);
    EXPECT_FALSE(std::filesystem::exists(".tiku-backups"));

    policy.evenIfOpenElsewhere = true;
    result = ReplaceBank(u"b.tiku", BankContent::Of(u"u", list), policy);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(CountOf("b.tiku"), 1);
    ASSERT_FALSE(result.backup.empty());
    EXPECT_EQ(ReadBytes(platform::NativePath(result.backup)), before);
    // The digest is the file's, as a reader digests it.
    BankDigest read;
    ASSERT_TRUE(DigestFileFrom(u"b.tiku", 0, std::filesystem::file_size("b.tiku"), read));
    EXPECT_EQ(read.text(), result.written.digest);
}

// A backup keeps its bank's permissions, by link or by copy, and so does
// the bank a restore writes.
TEST(ReplaceBankTest, BackupsAreAsPrivateAsTheirBank) {
    ScopedWorkDir dir;
    WriteBank("b.tiku", {"一"});
    chmod("b.tiku", 0600);
    for (BackupWay way : {BackupWay::Copy, BackupWay::LinkBeforeRename}) {
        SCOPED_TRACE(static_cast<int>(way));
        WriteBank("b.tiku", {way == BackupWay::Copy ? "二" : "三"});
        chmod("b.tiku", 0600);
        const BackupResult backup = BackUpBank(u"b.tiku", std::time(nullptr), {}, way);
        ASSERT_TRUE(backup.ok) << backup.error;
        ASSERT_FALSE(backup.made.empty());
        EXPECT_EQ(ModeOf(platform::NativePath(backup.made)), 0600u);
        if (way == BackupWay::LinkBeforeRename) std::filesystem::remove(platform::NativePath(backup.made));
    }
    const std::vector<BackupEntry> backups = ListBackups(u"b.tiku");
    ASSERT_FALSE(backups.empty());
    const BackupResult restored = RestoreBackup(u"b.tiku", backups.front().name, std::time(nullptr) + 5);
    ASSERT_TRUE(restored.ok) << restored.error;
    EXPECT_EQ(ModeOf("b.tiku"), 0600u);
    EXPECT_EQ(ModeOf(platform::NativePath(restored.made)), 0600u);
}

// The import's output never written through a link: the file it leads to
// keeps what it held, and nothing is copied out of it into a backup.
TEST(ReplaceBankTest, APathThatIsALinkIsRefusedWhenThePolicySaysSo) {
    ScopedWorkDir dir;
    WriteBytes("private.txt", "notes");
    chmod("private.txt", 0600);
    std::filesystem::create_symlink("private.txt", "题.docx.tiku");
    std::unique_ptr<TK_RECORD[]> image = NewBankImage(u"u", 0);
    ReplacePolicy policy;
    policy.refuseLink = true;
    const ReplaceResult result = ReplaceBank(u"题.docx.tiku", BankContent::OfRecords(image.get(), 0), policy);
    EXPECT_EQ(result.status, ReplaceStatus::IsLink);
    EXPECT_EQ(ReadBytes("private.txt"), "notes");
    EXPECT_TRUE(std::filesystem::is_symlink("题.docx.tiku"));
    EXPECT_FALSE(std::filesystem::exists(".tiku-backups"));
}

// Each editor its own recovery file; one whose editor is gone is listed as
// such, one of a running editor as live.
TEST(RecoveryFileTest, EachEditorHasItsOwnAndTheGoneOnesAreTold) {
    ScopedWorkDir dir;
    WriteBank("b.tiku", {"一", "二"});
    const std::vector<StoredQuestion> mine = Questions({"一"});
    ASSERT_TRUE(WriteRecoveryFile(u"b.tiku", u"u", mine));
    EXPECT_EQ(ModeOf(".tiku-backups/b.tiku/" + OwnRecoveryName()), 0600u);
    // Another editor's file, written as it writes it, under its own name.
    const std::string own = ReadBytes(".tiku-backups/b.tiku/" + OwnRecoveryName());
    std::string host = OwnRecoveryName().substr(std::string("recovery-").size());
    host = host.substr(0, host.rfind('-'));
    host = host.substr(0, host.rfind('-'));
    std::ifstream stat1("/proc/1/stat");
    std::string line;
    std::getline(stat1, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 22; ++n) rest >> field;
    WriteBytes(".tiku-backups/b.tiku/recovery-" + std::string(host) + "-1-" + field + ".tiku", own);
    WriteBytes(".tiku-backups/b.tiku/recovery-" + std::string(host) + "-99999999-5.tiku", own);
    const std::vector<RecoveryFile> files = ListRecoveryFiles(u"b.tiku");
    ASSERT_EQ(files.size(), 3u);
    int live = 0, gone = 0, ours = 0;
    for (const RecoveryFile& f : files) {
        ours += f.mine;
        live += f.live && !f.mine;
        gone += !f.live;
    }
    EXPECT_EQ(ours, 1);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(gone, 1);
}

// A recovery file belongs to the bank its header names: one copied from
// another bank is not this bank's.
TEST(RecoveryFileTest, ACopyFromAnotherBankDoesNotBelong) {
    ScopedWorkDir dir;
    WriteBank("a.tiku", {"一"});
    WriteBank("b.tiku", {"一"});
    ASSERT_TRUE(WriteRecoveryFile(u"a.tiku", u"u", Questions({"一", "新"})));
    std::filesystem::create_directories(".tiku-backups/b.tiku");
    std::filesystem::copy_file(".tiku-backups/a.tiku/" + OwnRecoveryName(),
                               ".tiku-backups/b.tiku/" + OwnRecoveryName());
    QuestionList current;
    LoadBankQuestions(u"b.tiku", current);
    for (const char* bank : {"a.tiku", "b.tiku"}) {
        SCOPED_TRACE(bank);
        const std::vector<RecoveryFile> files = ListRecoveryFiles(platform::NameFromNative(bank));
        ASSERT_EQ(files.size(), 1u);
        QuestionList list;
        bool belongs = false;
        ReadRecoveryFile(platform::NameFromNative(bank), files[0], list, current, belongs);
        EXPECT_EQ(belongs, std::string(bank) == "a.tiku");
        EXPECT_EQ(list.size(), 2u);
    }
}

// The recovery file never follows a link: not its own name, not the
// backup folder, not the bank's folder in it.
TEST(RecoveryFileTest, NothingIsWrittenThroughALink) {
    const char* shapes[] = {"the file", "the bank's folder", ".tiku-backups"};
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        ScopedWorkDir dir;
        WriteBank("b.tiku", {"一"});
        std::filesystem::create_directories("elsewhere");
        WriteBytes("elsewhere/notes.txt", "private");
        const std::string s = shape;
        if (s == "the file") {
            std::filesystem::create_directories(".tiku-backups/b.tiku");
            std::filesystem::create_symlink("../../elsewhere/notes.txt", ".tiku-backups/b.tiku/" + OwnRecoveryName());
        } else if (s == "the bank's folder") {
            std::filesystem::create_directories(".tiku-backups");
            std::filesystem::create_symlink("../elsewhere", ".tiku-backups/b.tiku");
        } else {
            std::filesystem::create_symlink("elsewhere", ".tiku-backups");
        }
        const bool written = WriteRecoveryFile(u"b.tiku", u"u", Questions({"改"}));
        EXPECT_EQ(ReadBytes("elsewhere/notes.txt"), "private");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("elsewhere"), {}), 1);
        if (s == "the file") {
            // The link itself is replaced by the file; what it led to is untouched.
            EXPECT_TRUE(written);
            EXPECT_FALSE(std::filesystem::is_symlink(".tiku-backups/b.tiku/" + OwnRecoveryName()));
        } else {
            EXPECT_FALSE(written);
        }
    }
}

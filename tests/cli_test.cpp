// tiku, the command-line companion, run as a process on small bank and text
// files built byte by byte.
#include "docx_support.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Runs the tiku binary as a child process on small files and checks what it leaves: exit status,
// stdout, stderr and the files on disk. Record, Header and kTrailer build bank images byte by
// byte, a test writes them into its ScopedWorkDir, Tiku runs one command there, and the result is
// compared with another image or with exact text. Paths in the tests are relative, so the
// ScopedWorkDir has to exist before the first file is written or tiku is started. Bank text goes
// through the program's own GBK codec, while the record offsets are spelled out here and serve as
// an independent statement of the format.
extern char** environ;

using testing_support::ReadBytes;
using testing_support::RunningAsRoot;
using testing_support::ScopedWorkDir;
using testing_support::Utf16;
using testing_support::WriteBytes;

namespace {

// What one run of tiku gave. The default status of -1 stays when the process could not be started
// or ended by a signal, so a comparison with any real exit status then fails. peakKb comes from
// ru_maxrss, which Linux counts in KiB.
struct TikuRun {
    int status = -1;  // exit status; -1 when tiku did not exit normally or was stopped
    std::string out;
    std::string err;
    long peakKb = 0;  // tiku's peak resident memory
};

// Runs tiku with `args`, capturing stdout and stderr through files in a
// folder of their own, so the working directory holds only what tiku wrote.
// `stdoutTo` sends stdout elsewhere instead; stdin reads `input`. A tiku
// that runs for more than 30 s (one that blocks on a pipe, say) is stopped.
TikuRun Tiku(const std::vector<std::string>& args, const std::string& stdoutTo = "", const std::string& input = "") {
    TikuRun run;
    std::string capture = (std::filesystem::temp_directory_path() / "tiku-cli-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why capture is a mutable
    // string and not a constant. From here on it holds the real folder name.
    if (!mkdtemp(capture.data())) {
        ADD_FAILURE() << "no folder for the output";
        return run;
    }
    // With stdoutTo set, run.out stays empty; such a test looks at the status and stderr instead.
    const std::string outPath = stdoutTo.empty() ? capture + "/stdout" : stdoutTo;
    const std::string errPath = capture + "/stderr";
    const std::string inPath = capture + "/stdin";
    // Written even when input is empty: a question asked by tiku then meets end of file at once,
    // instead of waiting on the terminal the tests were started from.
    WriteBytes(inPath, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The three opens happen in the child, onto descriptors 0, 1 and 2, so the test process keeps
    // its own stdin, stdout and stderr.
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    std::string program = TIKU_BINARY;
    argv.push_back(program.data());
    // argv needs writable char pointers, and args is const. The copies are complete before the
    // first pointer is taken, so no later growth of the vector can move the strings, and they
    // outlive the spawn. The closing nullptr is what ends the list.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid;
    // posix_spawn returns an error number, 0 for success, and does not use errno. Passing environ
    // hands the child the environment as it is now, which PrintsThePaperWithoutADisplay relies on
    // when it unsets variables first.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        rusage usage{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // With WNOHANG, wait4 gives 0 while the child still runs and its pid once it has ended. It
        // is used rather than waitpid because it also fills in the resource usage of this one
        // child, from which peakKb is taken.
        while (wait4(pid, &status, WNOHANG, &usage) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "tiku was stopped after 30 s";
                kill(pid, SIGKILL);
                // The second wait blocks until the killed process is gone, so no zombie is left. A
                // status that reports a signal fails WIFEXITED below, and run.status keeps its -1.
                wait4(pid, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.peakKb = usage.ru_maxrss;
        // Only a capture file is read back. A device given as stdoutTo, such as /dev/full, yields
        // zeros without end when read.
        if (stdoutTo.empty()) run.out = ReadBytes(outPath);
        run.err = ReadBytes(errPath);
    } else {
        ADD_FAILURE() << "cannot start " << program;
    }
    // The error_code overload keeps a failed clean-up from throwing out of the helper and hiding
    // the result of the run.
    std::error_code ec;
    std::filesystem::remove_all(capture, ec);
    return run;
}

// Bank texts are GBK: one byte for an ASCII character, two for a Chinese one. Field sizes and
// offsets therefore count bytes, not characters.
std::string Gbk(std::u16string_view text) { return platform::ToGbk(text); }

// Overwrites four bytes at `at` with v, lowest byte first, whatever the byte order of the machine:
// 3000 (0xBB8) becomes B8 0B 00 00 and -1 becomes FF FF FF FF. The cast to unsigned gives negative
// values a well-defined shift. The four bytes must already exist, as the string is not grown.
void PutInt(std::string& bytes, std::size_t at, std::int32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
}

// One 2252-byte record, each field at its offset.
std::string Record(std::int32_t id, const std::string& unit, const std::string& content, std::int32_t answer,
                   const std::string& picture, const std::string& explanation) {
    // The fields are id at 0, unit at 4 (30 bytes), content at 34 (1002), answer at 1036, picture
    // at 1040 (200), explanation at 1240 (1000) and three reserved integers at 2240, 2244 and
    // 2248: 2252 bytes together. Starting from zeros ends every shorter text with a NUL and leaves
    // the reserved integers 0.
    std::string r(2252, '\0');
    PutInt(r, 0, id);
    // Each replace puts in as many bytes as it takes out, so the record keeps its length. A text
    // that fills its field exactly has no NUL, which some tests want; a longer one would spill
    // into the next field, so callers must keep within the sizes.
    r.replace(4, unit.size(), unit);
    r.replace(34, content.size(), content);
    PutInt(r, 1036, answer);
    r.replace(1040, picture.size(), picture);
    r.replace(1240, explanation.size(), explanation);
    return r;
}

// The header has the layout of a question: the bank's unit sits in the unit field and the question
// count in the answer field at byte 1036. Tests that falsify the count therefore write to At(0,
// 1036).
std::string Header(const std::string& unit, std::int32_t count) { return Record(0, unit, "", count, "", ""); }
// The all-zero record that closes a bank. With the header it makes a bank of n questions (n + 2) x
// 2252 bytes long, 9008 for the two questions of CleanBank.
const std::string kTrailer(2252, '\0');

// Offset of a field of record `index` in a file.
std::size_t At(std::size_t index, std::size_t field) { return index * 2252 + field; }

// Compares file images by size and first differing byte, to keep failures short.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
    // The sizes are equal by now, so the end of `actual` bounds both strings.
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
    const std::size_t at = static_cast<std::size_t>(diff.first - actual.begin());
    // The byte is also given as record and offset to lead straight to the field: byte 5540 is
    // record 2, offset 1036, the answer of the second question.
    return testing::AssertionFailure() << "first difference at byte " << at << " (record " << at / 2252
                                       << ", offset " << at % 2252 << ")";
}

// Names of the direct children, hidden ones included, so an unexpected .tiku-backups or a leftover
// temporary file shows up in a comparison. The set removes the arbitrary order in which a folder
// is listed. A folder that is not there throws.
std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The picture CleanBank's first question shows, in the working directory.
void PutCleanBanksPicture() {
    // The folder is the part before the backslash in the picture field of CleanBank's question 1.
    // Without the file, check reports that picture as missing.
    std::filesystem::create_directory("第一单元");
    WriteBytes("第一单元/1.bmp", "BM");
}

// A sound bank of two questions.
std::string CleanBank() {
    // Question 1 is multiple choice with two lines of content, a picture and an explanation;
    // question 2 has answer code 6, true/false, and neither. Export and check tests depend on this
    // difference, so a change here reaches many expectations.
    return Header(Gbk(u"第一单元"), 2) +
           Record(1, Gbk(u"第一单元"), Gbk(u"题一\r\n第二行"), 2, Gbk(u"第一单元\\1.bmp"), Gbk(u"解析")) +
           Record(2, "u", Gbk(u"题二"), 6, "", "") + kTrailer;
}

}  // namespace

// ---- dump ------------------------------------------------------------------

// What the backups of `bank` hold (.tiku-backups/BANK/), in name order.
std::vector<std::string> BackupContents(const std::string& bank) {
    std::vector<std::string> names;
    // With the error code, a bank that has no backup folder gives an empty list instead of an
    // exception, so tests can assert that nothing was backed up.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(".tiku-backups") / bank, ec))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> contents;
    for (const std::string& name : names) contents.push_back(ReadBytes(name));
    return contents;
}

// The records carry awkward values that must be shown as stored: ids out of order and below zero,
// an empty unit, and answer code 9, which has no letter and so prints an empty answer beside
// answer_code 9. Code 6 prints as 对.
TEST(CliDumpTest, PrintsTheBankAsTheEditorListsIt) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", Header(Gbk(u"第一单元"), 3) +
                             Record(7, Gbk(u"第一单元"), Gbk(u"题一\r\n第二行"), 2, Gbk(u"第一单元\\1.bmp"),
                                    Gbk(u"解析")) +
                             Record(3, "u", "", 9, "", "ab\xFF") + Record(-2, "", Gbk(u"判断"), 6, "", "") + kTrailer);
    const TikuRun run = Tiku({"dump", "b.tiku"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");

    using Json = nlohmann::ordered_json;
    // The last argument turns exceptions off: output that is not JSON gives a discarded value, and
    // the assertion below can then show what tiku printed.
    const Json parsed = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << run.out;
    auto question = [](int id, const char* unit, const char* content, const char* answer, int code,
                       const char* picture, const char* explanation) {
        return Json{{"id", id},         {"unit", unit},       {"content", content},        {"answer", answer},
                    {"answer_code", code}, {"picture", picture}, {"explanation", explanation}};
    };
    // ordered_json compares keys in order too. An undecodable byte comes out as U+FFFD.
    const Json expected = {
        {"unit", "第一单元"},
        {"count", 3},
        {"questions",
         {question(7, "第一单元", "题一\r\n第二行", "B", 2, "第一单元\\1.bmp", "解析"),
          question(3, "u", "", "", 9, "", "ab\uFFFD"), question(-2, "", "判断", "对", 6, "", "")}}};
    EXPECT_EQ(parsed, expected);
}

// Exit 3 marks output made from a damaged bank, and stdout must still be complete JSON. The
// printed count is the number of questions read, not the header's claim: a header of 5 before two
// records and a trailer gives 2, so the zero record does not turn into a third question.
TEST(CliDumpTest, DamagedBankGivesWhatCouldBeReadAndExit3) {
    const std::string q1 = Record(1, "", "a", 1, "", "");
    const std::string q2 = Record(2, "", "b", 2, "", "");
    const struct {
        const char* name;
        std::string bytes;
        int count;
    } cases[] = {
        {"count above the records", Header("u", 3) + q1, 1},
        {"count above the records, then the trailer", Header("u", 5) + q1 + q2 + kTrailer, 2},
        {"negative count", Header("u", -1) + q1 + kTrailer, 1},
        {"count past 2999", Header("u", 5000) + q1 + q2 + kTrailer, 2},
        {"shorter than a header", std::string(100, 'x'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        WriteBytes("d.tiku", c.bytes);
        const TikuRun run = Tiku({"dump", "d.tiku"});
        EXPECT_EQ(run.status, 3);
        const auto parsed = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << run.out;
        EXPECT_EQ(parsed["count"], c.count);
        EXPECT_EQ(parsed["questions"].size(), static_cast<std::size_t>(c.count));
        EXPECT_NE(run.err.find("d.tiku is damaged"), std::string::npos) << run.err;
    }
}

namespace {

// Bank files that can't be read, each with what tiku says about it: missing,
// a folder, a pipe nobody writes to, a socket, links to /dev/zero and
// /dev/null, and a file larger than any bank.
std::vector<std::pair<std::string, std::string>> UnreadableBanks() {
    // Makes its files in the current folder, so the caller must have a ScopedWorkDir in place
    // first.
    std::filesystem::create_directory("folder.tiku");
    std::vector<std::pair<std::string, std::string>> banks = {{"missing.tiku", "No such file"},
                                                               {"folder.tiku", "Is a directory"}};
    for (const std::string& name : testing_support::MakeNonRegularFiles())
        banks.emplace_back(name, "not a regular file");
    WriteBytes("big.tiku", CleanBank());
    // The file begins as a sound bank and is stretched with zeros to 100,000,000 bytes, so its
    // size is the only reason to refuse it.
    std::filesystem::resize_file("big.tiku", 100'000'000);
    banks.emplace_back("big.tiku", "too large");
    return banks;
}

}  // namespace

// The message has to name both the file and the reason. An implementation that simply opened the
// pipe for reading would wait for a writer, and the time limit in Tiku would end the run and fail
// the test.
TEST(CliDumpTest, FileThatCannotBeOpenedExits1) {
    ScopedWorkDir dir;
    for (const auto& [name, why] : UnreadableBanks()) {
        const TikuRun run = Tiku({"dump", name});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot open " + name + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    }
}

// ---- import ----------------------------------------------------------------

namespace {

// A GBK import file with CR LF line ends: a title line, two questions, and
// trailing text that no end line closes.
std::string ImportFile() {
    std::string text;
    // The blank line inside question 1 is there to be dropped, and the doubled ； after D to show
    // that such a line still closes a question. 末尾文字 belongs to no question and must not appear in
    // the bank.
    for (const char16_t* line : {u"单选题示例", u"题一第一行", u"", u"题一第二行", u"正确答案：B；", u"题二",
                                 u"正确答案：D；；", u"末尾文字"})
        text += Gbk(line) + "\r\n";
    return text;
}

// Each kept line is stored with its LF and then CR LF.
std::string Stored(std::initializer_list<const char16_t*> lines) {
    // Blank lines have to be left out by the caller, since the import does not store them:
    // question 1 of ImportFile has three lines before its end line, and two are stored.
    std::string content;
    for (const char16_t* line : lines) content += Gbk(line) + "\n\r\n";
    return content;
}

}  // namespace

// By default the first line of the text is taken as a title and dropped; --keep-first-line makes
// it the start of question 1. Ids are given from 1 on, the letters B and D become codes 2 and 4,
// and a text import leaves the units empty.
TEST(CliImportTest, WritesTheBankAsTheImportDialogDoes) {
    const struct {
        std::vector<std::string> options;
        std::string firstContent;
    } cases[] = {
        {{}, Stored({u"题一第一行", u"题一第二行"})},
        {{"--keep-first-line"}, Stored({u"单选题示例", u"题一第一行", u"题一第二行"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "first line dropped" : "first line kept");
        ScopedWorkDir dir;
        WriteBytes("题库.txt", ImportFile());
        // These bytes are no bank at all, yet they must reach the backup folder unchanged: the old
        // file is kept without being understood.
        WriteBytes("题库.txt.tiku", "old bank");  // replaced
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("题库.txt");
        const TikuRun run = Tiku(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "题库.txt.tiku\t2\n");
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(SameBytes(ReadBytes("题库.txt.tiku"), Header("", 2) + Record(1, "", c.firstContent, 2, "", "") +
                                                  Record(2, "", Stored({u"题二"}), 4, "", "") + kTrailer));
        // The bank it replaced is kept among the backups, as a save keeps it.
        EXPECT_EQ(BackupContents("题库.txt.tiku"), std::vector<std::string>{"old bank"});
    }
}

// Both imports lose something, so each exits 0 but says on stderr what was lost.
TEST(CliImportTest, TellsWhatTheImportDialogWould) {
    const std::string endLine = Gbk(u"正确答案：A；") + "\r\n";
    std::string longQuestion = "title\r\n";
    // 8 x 153 is 1224 bytes, more than the 1002 bytes of the content field, so question 1 must be
    // cut.
    for (int k = 0; k < 8; ++k) longQuestion += std::string(150, 'x') + "\r\n";  // 8 x 153 bytes stored
    longQuestion += endLine;
    std::string tooMany = "title\r\n";
    // Each end line closes a question even with nothing before it, so this text holds 3000 empty
    // questions, of which 2998 fit.
    for (int k = 0; k < 3000; ++k) tooMany += endLine;
    const struct {
        const char* name;
        std::string text;
        int count;
        const char* told;
    } cases[] = {
        {"text cut to fit", longQuestion, 1, "tiku: texts too long for the bank file were cut in questions 1\n"},
        {"questions left out", tooMany, 2998, "tiku: a bank holds at most 2998 questions; 2 more were left out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        WriteBytes("t.txt", c.text);
        const TikuRun run = Tiku({"import", "t.txt"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "t.txt.tiku\t" + std::to_string(c.count) + "\n");
        EXPECT_EQ(run.err, c.told);
        const std::string bank = ReadBytes("t.txt.tiku");
        // 2998 questions with header and trailer make exactly 3000 records; the cut question makes
        // 3.
        ASSERT_EQ(bank.size(), (c.count + 2u) * 2252);
        // The last byte of the content field, 34 + 1001 = 1035. It must stay NUL, which leaves
        // 1001 bytes for the text itself.
        EXPECT_EQ(bank[At(1, 34) + 1001], '\0');
        EXPECT_EQ(bank.substr(At(c.count + 1, 0)), kTrailer);
    }
}

TEST(CliImportTest, UnreadableTextExits1AndWritesNothing) {
    ScopedWorkDir dir;
    std::vector<std::pair<std::string, std::string>> texts = {{"missing.txt", "No such file"}};
    for (const std::string& name : testing_support::MakeNonRegularFiles(".txt"))
        texts.emplace_back(name, "not a regular file");
    WriteBytes("big.txt", ImportFile());
    std::filesystem::resize_file("big.txt", 100'000'000);
    texts.emplace_back("big.txt", "too large");
    // Taken after the inputs exist, so the comparison at the end shows just what tiku added or
    // removed.
    const std::set<std::string> before = Entries(".");
    for (const auto& [name, why] : texts) {
        const TikuRun run = Tiku({"import", name});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot open " + name + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    }
    EXPECT_EQ(Entries("."), before);
}

// An import without questions fails with exit 1, so that a script notices, but still writes a
// valid empty bank of header and trailer and reports a count of 0.
TEST(CliImportTest, SaysSoWhenItFindsNoQuestion) {
    // Texts in which the byte rules find no end line.
    for (const std::string& text : {std::string("title\nquestion\n"), std::string("title\nq\nanswer: B\n")}) {
        ScopedWorkDir dir;
        WriteBytes("t.txt", text);
        const TikuRun run = Tiku({"import", "t.txt"});
        EXPECT_EQ(run.status, 1);  // no plain success
        EXPECT_EQ(run.out, "t.txt.tiku\t0\n");
        // rfind from position 0 finds the text at the very start or not at all. The message may
        // continue after it, for instance with a hint at another layout.
        EXPECT_EQ(run.err.rfind("tiku: no question was found in t.txt", 0), 0u) << run.err;
        EXPECT_EQ(ReadBytes("t.txt.tiku"), Header("", 0) + kTrailer);  // written all the same
    }
}

// Neither the folder nor the one around it may hold anything new afterwards: no temporary file,
// and no backup folder, which Entries would list too.
TEST(CliImportTest, UnwritableBankExits1AndLeavesNothingHalfWritten) {
    ScopedWorkDir dir;
    WriteBytes("a.txt", ImportFile());
    std::filesystem::create_directory("a.txt.tiku");  // the bank's name is taken by a folder
    const TikuRun run = Tiku({"import", "a.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
    EXPECT_EQ(Entries("."), (std::set<std::string>{"a.txt", "a.txt.tiku"}));
    EXPECT_TRUE(Entries("a.txt.tiku").empty());
}

TEST(CliImportTest, BankInReadOnlyFolderExits1) {
    if (RunningAsRoot()) GTEST_SKIP() << "root can write into a read-only folder";
    ScopedWorkDir dir;
    std::filesystem::create_directory("ro");
    WriteBytes("ro/a.txt", ImportFile());
    // Read and execute without write: a.txt can be opened, but no file can be created beside it.
    std::filesystem::permissions("ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const TikuRun run = Tiku({"import", "ro/a.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err, "");
    EXPECT_EQ(Entries("ro"), std::set<std::string>{"a.txt"});
}

// The same text in seven forms must give byte-identical banks. For the UTF-16 file without a BOM
// the option names no byte order, so the big-endian order has to be found from the text.
TEST(CliImportTest, EveryEncodingGivesTheBankOfItsGbkTwin) {
    const std::u16string text = u"单选题\r\n题一主\r\n正确答案：B；\r\n题二\r\n正确答案：D；\r\n";
    const std::string bank = Header("", 2) + Record(1, "", Stored({u"题一主"}), 2, "", "") +
                             Record(2, "", Stored({u"题二"}), 4, "", "") + kTrailer;
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> options;
    } files[] = {
        {"GBK", Gbk(text), {}},
        {"UTF-8", platform::ToUtf8(text), {}},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + platform::ToUtf8(text), {}},
        {"UTF-16 LE with BOM", Utf16(text, false, true), {}},
        {"UTF-16 BE with BOM", Utf16(text, true, true), {}},
        {"UTF-16 BE, named", Utf16(text, true, false), {"--encoding", "utf-16"}},
        {"UTF-8, named", platform::ToUtf8(text), {"--encoding=utf-8"}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ScopedWorkDir dir;
        WriteBytes("a.txt", f.bytes);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), f.options.begin(), f.options.end());
        args.push_back("a.txt");
        const TikuRun run = Tiku(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(SameBytes(ReadBytes("a.txt.tiku"), bank));
    }

    // GBK that is valid UTF-8 too: 小山, and an end line closed by 一.
    ScopedWorkDir dir;
    // Each pair of high bytes also forms a two-byte UTF-8 sequence. Left to choose, tiku takes the
    // file for UTF-8 and finds no end line; with the encoding named, the same bytes give one
    // question.
    WriteBytes("a.txt", "T\n\xD0\xA1\xC9\xBD\nAnswer is:B\xD2\xBB\n");
    EXPECT_EQ(Tiku({"import", "a.txt"}).out, "a.txt.tiku\t0\n");
    EXPECT_EQ(Tiku({"import", "--encoding", "gbk", "a.txt"}).out, "a.txt.tiku\t1\n");
}

TEST(CliImportTest, DryRunPrintsTheReviewAndWritesNothing) {
    ScopedWorkDir dir;
    // Question 1, an answer line without its "；", then text no end line closes.
    WriteBytes("a.txt", Gbk(u"标题\r\n第一题\r\n正确答案：A；\r\n第二题\r\n正确答案：B\r\n末尾\r\n"));
    const TikuRun text = Tiku({"import", "--dry-run", "a.txt"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    // The part before the first warning is compared exactly; the warnings follow with longer
    // wording and are matched by their beginnings.
    EXPECT_EQ(text.out.substr(0, text.out.find("\nwarning\t")),
              "encoding: GBK\nquestions: 1\nwarnings: 2\nquestion 1\tlines 2-3\tanswer A\t第一题");
    EXPECT_NE(text.out.find("warning\tline 5\t这一行像是答案行"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("warning\tlines 4-6\t第4–6行的文字后面没有结尾行"), std::string::npos) << text.out;

    const TikuRun json = Tiku({"import", "--dry-run", "--json", "--keep-first-line", "a.txt"});
    EXPECT_EQ(json.status, 0);
    const auto parsed = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << json.out;
    EXPECT_EQ(parsed["encoding"], "GBK");
    ASSERT_EQ(parsed["questions"].size(), 1u);
    EXPECT_EQ(parsed["questions"][0]["content"], "标题\n\r\n第一题\n\r\n");
    EXPECT_EQ(parsed["questions"][0]["first_line"], 1);
    std::vector<std::string> kinds;
    for (const auto& w : parsed["warnings"]) kinds.push_back(w["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"unclosed_text", "looks_like_end_line"}));
    // Checked after both dry runs: neither the text nor the JSON form may leave a bank behind.
    EXPECT_EQ(Entries("."), std::set<std::string>{"a.txt"});
}

// The file can be read in two ways. As a paper it holds one question, with its number removed and
// its explanation split off; by end lines it holds none, since 答案：B is not an end line. Without an
// option, and with auto, the paper layout must be chosen.
TEST(CliImportTest, LayoutIsTakenOrAskedForAndShown) {
    ScopedWorkDir dir;
    // A paper: a title, a numbered question, its options, answer line and explanation.
    WriteBytes("p.txt", Gbk(u"练习\r\n1. 甲\r\nA. 一 B. 二\r\n答案：B\r\n解析：因为乙。\r\n"));
    const TikuRun text = Tiku({"import", "--dry-run", "p.txt"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("question 1\tlines 2-5\tanswer B from answer_line\t甲 A. 一 B. 二\n"
                            "\texplanation\t因为乙。\n"),
              std::string::npos)
        << text.out;
    EXPECT_TRUE(text.out.ends_with("layout: paper\n")) << text.out;

    const struct {
        std::vector<std::string> layout;
        const char* taken;
        std::size_t count;
    } asked[] = {{{}, "paper", 1}, {{"--layout", "end-line"}, "end-line", 0}, {{"--layout=paper"}, "paper", 1},
                 {{"--layout", "auto"}, "paper", 1}};
    for (const auto& a : asked) {
        std::vector<std::string> args = {"import", "--dry-run", "--json"};
        args.insert(args.end(), a.layout.begin(), a.layout.end());
        args.push_back("p.txt");
        const TikuRun json = Tiku(args);
        EXPECT_EQ(json.status, 0);
        const auto parsed = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << json.out;
        EXPECT_EQ(parsed["layout"], a.taken);
        ASSERT_EQ(parsed["questions"].size(), a.count);
        // The end-line layout finds no question, so there is no element 0 to look at.
        if (a.count == 0) continue;
        // Lines read in the paper layout are joined with a plain CR LF, unlike the LF and CR LF
        // that Stored writes for the end-line layout.
        EXPECT_EQ(parsed["questions"][0]["content"], "甲\r\nA. 一 B. 二\r\n");
        EXPECT_EQ(parsed["questions"][0]["answer_from"], "answer_line");
        EXPECT_EQ(parsed["questions"][0]["explanation"], "因为乙。");
    }

    const TikuRun written = Tiku({"import", "--layout", "paper", "p.txt"});
    EXPECT_EQ(written.out, "p.txt.tiku\t1\n");
    // Runs on the same text and replaces the bank just written with an empty one. The layout asked
    // for is obeyed, and tiku only mentions the other one on stderr.
    const TikuRun none = Tiku({"import", "--layout", "end-line", "p.txt"});
    EXPECT_EQ(none.out, "p.txt.tiku\t0\n");
    EXPECT_NE(none.err.find("no question was found"), std::string::npos) << none.err;
    // The setting that reads the file is named.
    EXPECT_NE(none.err.find("; --layout paper reads 1 question\n"), std::string::npos) << none.err;
    EXPECT_EQ(none.status, 1);
}

// Paragraphs are treated as the lines of a text file: the first is dropped as the title and
// 正确答案：C； closes the question with code 3. Unlike a text import, a Word import sets the header's
// unit, to the file name without its extension.
TEST(CliImportTest, WordDocumentsImportAndBrokenOnesWriteNothing) {
    ScopedWorkDir dir;
    using namespace testing_support;
    WriteBytes("卷.docx", MakeZip({{"word/document.xml", DocumentXml(Paragraph("标题") + Paragraph("第一题") +
                                                                     Paragraph("正确答案：C；"))}}));
    const TikuRun run = Tiku({"import", "卷.docx"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "卷.docx.tiku\t1\n");
    EXPECT_TRUE(SameBytes(ReadBytes("卷.docx.tiku"),
                          Header(Gbk(u"卷"), 1) + Record(1, "", Stored({u"第一题"}), 3, "", "") + kTrailer));
    EXPECT_FALSE(std::filesystem::exists("卷"));  // no picture: no unit folder

    WriteBytes("坏.docx", "not a zip");
    const TikuRun broken = Tiku({"import", "坏.docx"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "tiku: 坏.docx is not a Word document (.docx), or it is damaged\n");
    // A failed import must leave neither a bank nor a unit folder for pictures.
    EXPECT_FALSE(std::filesystem::exists("坏.docx.tiku"));
    EXPECT_FALSE(std::filesystem::exists("坏"));
}

// ---- rewrite ---------------------------------------------------------------

TEST(CliRewriteTest, WritesTheRowsAsTheEditorSavesThem) {
    ScopedWorkDir dir;
    // The input ends in 13 stray bytes where the trailer should be. The three records the header
    // counts are there in full, so this is no damage: the exit status is 0, and the output gets a
    // proper trailer.
    std::string in = Header(Gbk(u"单元"), 3) + Record(5, Gbk(u"单元"), Gbk(u"题"), 2, "p", "e") +
                     Record(9, "", "x", 9, "", "") + Record(1, "", "y", -3, "", "") + "trailing junk";
    PutInt(in, At(1, 2240), 77);  // reserved integers are written as 0
    WriteBytes("in.tiku", in);
    const TikuRun run = Tiku({"rewrite", "in.tiku", "out.tiku"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Same order, ids, units and texts; answers outside 1..6 become 1.
    EXPECT_TRUE(SameBytes(ReadBytes("out.tiku"), Header(Gbk(u"单元"), 3) + Record(5, Gbk(u"单元"), Gbk(u"题"), 2, "p", "e") +
                                         Record(9, "", "x", 1, "", "") + Record(1, "", "y", 1, "", "") + kTrailer));
    // The input is a source and must come through byte for byte, reserved integer and stray bytes
    // included.
    EXPECT_TRUE(SameBytes(ReadBytes("in.tiku"), in));
}

// The backup belongs to the file being replaced. in.tiku is only read, so it has none.
TEST(CliRewriteTest, AnExistingOutputIsBackedUpFirst) {
    ScopedWorkDir dir;
    WriteBytes("in.tiku", CleanBank());
    WriteBytes("out.tiku", "an earlier bank");
    const TikuRun run = Tiku({"rewrite", "in.tiku", "out.tiku"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(BackupContents("out.tiku"), std::vector<std::string>{"an earlier bank"});
    EXPECT_TRUE(BackupContents("in.tiku").empty());
}

TEST(CliRewriteTest, ReportsCutTexts) {
    ScopedWorkDir dir;
    // Fields filled to their last byte have no NUL; they are read whole and
    // cut to fit with their NUL when written.
    WriteBytes("in.tiku", Header("u", 1) + Record(4, std::string(30, 'u'), std::string(1002, 'x'), 3, "", "") + kTrailer);
    const TikuRun run = Tiku({"rewrite", "in.tiku", "out.tiku"});
    EXPECT_EQ(run.status, 0);
    // The question is named by its id, 4, although it is record 1: rewrite keeps the ids, so that
    // is how the user knows it.
    EXPECT_NE(run.err.find("cut in the questions with ids 4\n"), std::string::npos) << run.err;
    EXPECT_TRUE(SameBytes(ReadBytes("out.tiku"),
              Header("u", 1) + Record(4, std::string(29, 'u'), std::string(1001, 'x'), 3, "", "") + kTrailer));
}

// The output is a sound bank of the questions that could be read: a header claiming 4 before one
// record becomes a header of 1, one record and a trailer. Exit 3 still tells the caller that the
// input was not whole.
TEST(CliRewriteTest, DamagedInputIsWrittenAsReadWithExit3) {
    const std::string q1 = Record(1, "", "a", 1, "", ""), q2 = Record(2, "", "b", 2, "", "");
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"records missing", Header("u", 4) + q1, Header("u", 1) + q1 + kTrailer},
        // The trailing record is not saved as a question with id 0.
        {"records missing, then the trailer", Header("u", 5) + q1 + q2 + kTrailer, Header("u", 2) + q1 + q2 + kTrailer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        WriteBytes("in.tiku", c.in);
        const TikuRun run = Tiku({"rewrite", "in.tiku", "out.tiku"});
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find("in.tiku is damaged"), std::string::npos) << run.err;
        EXPECT_TRUE(SameBytes(ReadBytes("out.tiku"), c.out));
    }
}

TEST(CliRewriteTest, OnlyARegularFileOrNothingIsReplaced) {
    ScopedWorkDir dir;
    WriteBytes("in.tiku", CleanBank());
    // Targets that exist but are not regular files: a pipe, a socket, a link to the pipe and a
    // link to itself, which cannot be resolved at all. Writing to the pipe would block, and
    // renaming a finished file over any of them would destroy the node.
    ASSERT_EQ(mkfifo("fifo.tiku", 0644), 0);
    ASSERT_TRUE(testing_support::MakeSocketFile("socket.tiku"));
    std::filesystem::create_symlink("fifo.tiku", "to-fifo.tiku");
    std::filesystem::create_symlink("loop.tiku", "loop.tiku");
    std::vector<std::string> targets = {"fifo.tiku", "socket.tiku", "to-fifo.tiku", "loop.tiku"};
    // Making a device node needs privileges, so this target joins the list only where mknod
    // succeeds.
    if (mknod("device.tiku", S_IFCHR | 0666, makedev(1, 3)) == 0) targets.push_back("device.tiku");
    // Each entry's name and kind, links not followed.
    auto kinds = [] {
        std::map<std::string, mode_t> entries;
        for (const std::string& name : Entries(".")) {
            struct stat st;
            // lstat describes a link itself, where stat would follow it and fail on the loop. A
            // node replaced by a regular file, or a link replaced by its target, changes its kind
            // here.
            lstat(name.c_str(), &st);
            entries[name] = st.st_mode & S_IFMT;
        }
        return entries;
    };
    const auto before = kinds();
    for (const std::string& out : targets) {
        const TikuRun run = Tiku({"rewrite", "in.tiku", out});
        EXPECT_EQ(run.status, 1) << out;
        EXPECT_NE(run.err.find("the bank was not written"), std::string::npos) << run.err;
    }
    EXPECT_EQ(kinds(), before);  // every node as it was, and nothing beside them
}

// Covers a missing input and an output in a folder that does not exist. Missing folders are not
// created for the output, and no empty bank or backup folder appears either.
TEST(CliRewriteTest, FailuresExit1AndWriteNothing) {
    ScopedWorkDir dir;
    WriteBytes("in.tiku", CleanBank());
    for (const auto& [in, out] : {std::pair{"missing.tiku", "out.tiku"}, std::pair{"in.tiku", "no/such/out.tiku"}}) {
        const TikuRun run = Tiku({"rewrite", in, out});
        EXPECT_EQ(run.status, 1) << in << " -> " << out;
        EXPECT_NE(run.err, "");
    }
    EXPECT_EQ(Entries("."), std::set<std::string>{"in.tiku"});
}

// ---- check -----------------------------------------------------------------

TEST(CliCheckTest, SoundBanksPass) {
    // Check is silent on a sound bank: exit 0 with nothing on either stream. The empty bank is
    // just header and trailer, so a count of 0 is within the rules.
    ScopedWorkDir dir;
    WriteBytes("clean.tiku", CleanBank());
    PutCleanBanksPicture();
    WriteBytes("empty.tiku", Header(Gbk(u"空"), 0) + kTrailer);
    for (const char* name : {"clean.tiku", "empty.tiku"}) {
        const TikuRun run = Tiku({"check", name});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, "") << name;
    }
}

TEST(CliCheckTest, ListsEveryProblem) {
    // Applies one change to a fresh CleanBank, so that each case differs from a sound bank in that
    // change alone. Records are numbered from the header as 0, which makes record 3 the trailer.
    auto with = [](auto change) {
        std::string bytes = CleanBank();
        change(bytes);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string lines;
    } cases[] = {
        {"bytes past the trailer", CleanBank() + "xyz",
         "file: size: 9011 bytes, but a bank of 2 questions is (2 + 2) x 2252 = 9008 bytes\n"},
        {"shorter than a header", std::string(100, '\0'),
         "file: size: 100 bytes, shorter than the 2252-byte header record\n"},
        {"negative count", with([](std::string& b) { PutInt(b, At(0, 1036), -1); }),
         "record 0: answer: the question count -1 is outside 0..2999\n"},
        {"count past 2999, torn record",
         with([](std::string& b) {
             // Two faults of different kinds. The extra byte makes the size 9009, no multiple of
             // 2252, and that line replaces the comparison with the size a bank of that count
             // would have.
             PutInt(b, At(0, 1036), 3000);
             b += "x";
         }),
         "record 0: answer: the question count 3000 is outside 0..2999\n"
         "file: size: 9009 bytes, not a whole number of 2252-byte records\n"},
        {"fewer records than the count",
         Header("u", 3) + Record(1, "", "a", 1, "", ""),
         "file: size: 4504 bytes, but a bank of 3 questions is (3 + 2) x 2252 = 11260 bytes\n"
         "record 0: answer: the header counts 3 questions, but the file holds only 1 whole record after the header\n"},
        {"fewer records than the count, then the trailer",
         Header("u", 5) + Record(1, "", "a", 1, "", "") + Record(2, "", "b", 1, "", "") + kTrailer,
         "file: size: 9008 bytes, but a bank of 5 questions is (5 + 2) x 2252 = 15764 bytes\n"
         "record 0: answer: the header counts 5 questions, but the file holds only 3 whole records after the header\n"},
        {"ids below 1 and repeated",
         Header("", 3) + Record(4, "", "", 1, "", "") + Record(0, "", "", 1, "", "") + Record(4, "", "", 1, "", "") +
             kTrailer,
         "record 2: id: 0 is below 1\n"
         "record 3: id: 4 repeats the id of record 1\n"},
        {"answer codes",
         with([](std::string& b) {
             PutInt(b, At(1, 1036), 0);
             PutInt(b, At(2, 1036), 7);
         }),
         "record 1: answer: code 0 is outside 1..6\n"
         "record 2: answer: code 7 is outside 1..6\n"},
        {"fields without their NUL",
         with([](std::string& b) {
             // Each field is filled to its last byte, 30 for the unit and 1000 for the
             // explanation, so no room is left for a NUL. The neighbouring fields stay as they
             // were.
             b.replace(At(0, 4), 30, std::string(30, 'u'));
             b.replace(At(2, 1240), 1000, std::string(1000, 'e'));
         }),
         "record 0: unit: no NUL byte in its 30 bytes\n"
         "record 2: explanation: no NUL byte in its 1000 bytes\n"},
        {"bytes that are not GBK",
         with([](std::string& b) {
             // The literal is split because c is a hex digit and would otherwise be read as part
             // of the \xFF escape.
             b.replace(At(1, 34), 4, "ab\xFF" "c");
             // The lead byte 0x81 is followed by the NUL of the field, so its pair is incomplete.
             // The name is then still looked up as a picture, shown with U+FFFD for the byte that
             // can't be decoded.
             b.replace(At(2, 1040), 3, "\x80z\x81");  // € is GBK; a lead byte at the end is not
         }),
         "record 1: content: byte 2 is not GBK text\n"
         "record 2: picture: byte 2 is not GBK text\n"
         "record 2: picture: €z\uFFFD is missing\n"},
        {"reserved integers",
         with([](std::string& b) {
             PutInt(b, At(0, 2240), 1);
             // Byte 2248 is the third reserved integer, (2248 - 2240) / 4 = 2, hence reserved[2]
             // in the report.
             PutInt(b, At(2, 2248), -5);
         }),
         "record 0: reserved[0]: 1 is not 0\n"
         "record 2: reserved[2]: -5 is not 0\n"},
        {"trailing record", with([](std::string& b) { PutInt(b, At(3, 1036), 2); }),
         "record 3: answer: the trailing record is not all zero (byte 1036)\n"},
        {"several at once",
         with([](std::string& b) {
             // The changes are made out of order on purpose: the report goes by record, and within
             // record 2 the id comes before the answer and the answer before the unit. The unit
             // filled with 0xFF breaks two rules and gets two lines.
             PutInt(b, At(2, 0), 1);
             PutInt(b, At(2, 1036), 9);
             b.replace(At(2, 4), 30, std::string(30, '\xFF'));
             PutInt(b, At(1, 2244), 3);
             // The last byte of the trailer, so a scan that stopped early would miss it.
             b[At(3, 2251)] = 1;
         }),
         "record 1: reserved[1]: 3 is not 0\n"
         "record 2: id: 1 repeats the id of record 1\n"
         "record 2: answer: code 9 is outside 1..6\n"
         "record 2: unit: no NUL byte in its 30 bytes\n"
         "record 2: unit: byte 0 is not GBK text\n"
         "record 3: reserved[2]: the trailing record is not all zero (byte 2251)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        WriteBytes("b.tiku", c.bytes);
        // Made for every case so that the picture of CleanBank's question 1 adds no line of its
        // own.
        PutCleanBanksPicture();
        const TikuRun run = Tiku({"check", "b.tiku"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.lines);
        EXPECT_EQ(run.err, "");
    }
}

TEST(CliCheckTest, DuplicatesAreListedWhenAskedFor) {
    ScopedWorkDir dir;
    // 40 characters hold 38 groups of three; the ! added to question 9 makes a 39th. 38 / 39 is
    // 0.974, the 0.97 in the report. Questions 1 and 7 differ only in their leading number and the
    // width of the question mark, which count as the same.
    const std::string longText = "下列关于中华人民共和国宪法的说法中，哪一项是正确的？请仔细阅读每一个选项后作答。";
    WriteBytes("b.tiku", Header("", 4) + Record(1, "", Gbk(u"1. 水的沸点是多少？"), 1, "", "") +
                             Record(5, "", Gbk(platform::FromUtf8(longText)), 2, "", "") +
                             Record(7, "", Gbk(u"（3）水的沸点是多少?"), 3, "", "") +
                             Record(9, "", Gbk(platform::FromUtf8(longText + "!")), 4, "", "") + kTrailer);
    // Duplicates are not a fault of the file: without the option the same bank passes.
    EXPECT_EQ(Tiku({"check", "b.tiku"}).status, 0);
    const TikuRun run = Tiku({"check", "--duplicates", "b.tiku"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "record 3 (id 7): same as record 1 (id 1)\n"
                       "record 4 (id 9): similar to record 2 (id 5), 3-gram Jaccard 0.97\n");
}

// Check keeps exit 1 for problems found in a bank, so a file it cannot read gives 2, where dump
// gives 1.
TEST(CliCheckTest, UnreadableFileExits2) {
    ScopedWorkDir dir;
    for (const auto& [name, why] : UnreadableBanks()) {
        if (name == "big.tiku") continue;  // checked, not refused
        const TikuRun run = Tiku({"check", name});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot open " + name + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    }
}

// ---- export ----------------------------------------------------------------

TEST(CliExportTest, WritesTheFormatAndNamesWhatWasLeftOut) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", CleanBank());  // question 1 has a picture, question 2 is true/false
    TikuRun run = Tiku({"export", "--format", "csv", "b.tiku", "out.csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "out.csv\t2\n");
    // The CSV starts with a UTF-8 BOM, and the content, which spans two lines, is quoted. The
    // comparison stops after the answer, so it fixes the column order and the quoting but not the
    // rest of the row.
    EXPECT_EQ(ReadBytes("out.csv").rfind("\xEF\xBB\xBFid,单元,内容,答案,解析,图片\r\n1,第一单元,\"题一\r\n第二行\",B,", 0), 0u);

    // Both questions are unfit for this format, so the file holds none, yet the run counts as a
    // success with one line on stderr for each question left out.
    run = Tiku({"export", "--format", "aiken", "b.tiku", "out.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "out.txt\t0\n");
    EXPECT_EQ(run.err,
              "tiku: question id 1 was left out: this format carries no pictures\n"
              "tiku: question id 2 was left out: Aiken has no true/false questions\n");

    run = Tiku({"export", "--format", "gift", "missing.tiku", "out.gift"});
    EXPECT_EQ(run.status, 1);
    run = Tiku({"export", "--format", "gift", "b.tiku", "no-folder/out.gift"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no-folder/out.gift was not written"), std::string::npos) << run.err;
}

// A file marked read-only is replaced only with --force.
TEST(CliExportTest, AReadOnlyOutputIsReplacedOnlyWithForce) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", CleanBank());
    const struct {
        std::vector<std::string> args;  // the output is the last
    } cases[] = {
        {{"export", "--format", "csv", "b.tiku", "out.csv"}},
        {{"paper", "--title", "T", "--from", "b.tiku", "out.pdf"}},
    };
    for (const auto& c : cases) {
        const std::string out = c.args.back();
        SCOPED_TRACE(out);
        WriteBytes(out, "old");
        // In a writable folder a file without write permission can still be replaced by another,
        // so the refusal has to come from tiku looking at the file's mode, not from a failing
        // write.
        std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
        std::vector<std::string> args = c.args;
        TikuRun run = Tiku(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tiku: " + out + " is read-only: not replaced (--force replaces it)\n");
        EXPECT_EQ(ReadBytes(out), "old");
        // Options stand after the command name, hence the place just behind element 0.
        args.insert(args.begin() + 1, "--force");
        run = Tiku(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(ReadBytes(out), "old");
    }
}

// The paper needs no display: tiku chooses Qt's offscreen platform itself.
TEST(CliExportTest, PrintsThePaperWithoutADisplay) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", CleanBank());
    // Clears the three variables that could point Qt to a display and puts them back when the test
    // ends, also after a failed check. Variables that were not set are not recorded and so stay
    // unset.
    struct Unset {
        std::vector<std::pair<std::string, std::string>> saved;
        Unset() {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                if (const char* value = std::getenv(name)) {
                    // The value is copied before unsetenv, as the pointer from getenv need not
                    // stay valid after it.
                    saved.push_back({name, value});
                    unsetenv(name);
                }
        }
        ~Unset() {
            for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
        }
    } unset;
    // The picture file is not put in place here, so question 1 is printed with a warning. Aiken
    // leaves such a question out; the PDF keeps it and the exit status stays 0.
    const TikuRun run =
        Tiku({"export", "--format", "pdf", "--title", "期末", "--versions", "2", "--seed", "9", "--key", "b.tiku",
              "paper.pdf"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "paper.pdf\t2\tseed 9\n");
    EXPECT_EQ(run.err, "tiku: question id 1 is printed without its picture: the file can't be read\n");
    EXPECT_EQ(ReadBytes("paper.pdf").rfind("%PDF-", 0), 0u);
}

// ---- pictures ----------------------------------------------------------------

namespace {

// sub/b.tiku, unit 单元: question 1 and 3 show 1.bmp, question 2 a 2.bmp
// that isn't there; 9.BMP lies in the unit folder unused, beside a text
// file and a picture already put aside in 未使用/.
void WritePictureBank() {
    std::filesystem::create_directories("sub/单元/未使用");
    // The picture of question 3 takes a detour through .. and back, so it must be resolved before
    // it is compared: 1.bmp then counts as used by both questions.
    WriteBytes("sub/b.tiku", Header(Gbk(u"单元"), 3) + Record(1, "", "", 1, Gbk(u"单元\\1.bmp"), "") +
                                 Record(2, "", "", 1, Gbk(u"单元\\2.bmp"), "") +
                                 Record(3, "", "", 1, Gbk(u"单元\\..\\单元\\1.bmp"), "") + kTrailer);
    // Each file holds its own name as contents, so a test can tell where a file found under
    // another name came from.
    for (const char* name : {"1.bmp", "9.BMP", "notes.txt", "未使用/9.BMP"}) WriteBytes(std::string("sub/单元/") + name, name);
}

// What check says of this bank in each of these tests. notes.txt is no picture and 未使用 is already
// the place for unused ones, so neither is listed, while 9.BMP is recognised despite its capital
// extension.
const std::string kPictureProblems =
    "record 2: picture: sub/单元/2.bmp is missing\n"
    "unit folder: sub/单元/9.BMP is used by no question\n";

}  // namespace

TEST(CliPictureTest, ReportsMissingAndUnusedPicturesAndMovesNothing) {
    ScopedWorkDir dir;
    WritePictureBank();
    // A yes waits on stdin, but plain check asks nothing: stderr stays empty and the unit folder
    // is unchanged.
    const TikuRun run = Tiku({"check", "sub/b.tiku"}, "", "y\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kPictureProblems);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Entries("sub/单元"), (std::set<std::string>{"1.bmp", "9.BMP", "notes.txt", "未使用"}));
}

TEST(CliPictureTest, FixPicturesMovesUnusedOnesAsideOnlyWhenTold) {
    // 未使用/9.BMP exists already, so the picture moved there gets the name 9_2.BMP instead of
    // replacing it.
    const std::string moved = "moved sub/单元/9.BMP to sub/单元/未使用/9_2.BMP\n";
    const std::string question = "Move 1 unused picture into sub/单元/未使用/? [y/N] ";
    const struct {
        std::vector<std::string> args;
        std::string answer;
        bool moves;
        std::string err;
    } cases[] = {
        {{"check", "--fix-pictures", "sub/b.tiku"}, "n\n", false, question + "tiku: no picture was moved\n"},
        {{"check", "--fix-pictures", "sub/b.tiku"}, "", false, question + "tiku: no picture was moved\n"},
        {{"check", "--fix-pictures", "sub/b.tiku"}, "Yes\n", true, question},
        {{"check", "--fix-pictures", "--yes", "sub/b.tiku"}, "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " answered " + c.answer);
        ScopedWorkDir dir;
        WritePictureBank();
        const TikuRun run = Tiku(c.args, "", c.answer);
        EXPECT_EQ(run.status, 1);  // the missing picture is still missing
        EXPECT_EQ(run.out, kPictureProblems + (c.moves ? moved : ""));
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(std::filesystem::exists("sub/单元/9.BMP"), !c.moves);
        // The picture put aside earlier must survive the move with its own contents.
        EXPECT_EQ(ReadBytes("sub/单元/未使用/9.BMP"), "未使用/9.BMP");
        if (c.moves) {
            EXPECT_EQ(ReadBytes("sub/单元/未使用/9_2.BMP"), "9.BMP");
        }
    }
}

// ---- backups -----------------------------------------------------------------

// A header unit that leads out of the bank's folder names someone else's
// folder: check never looks through it and --fix-pictures moves nothing
// there; a 未使用 that is a link gets no picture; a picture outside, or a
// pipe, is reported, never read.
TEST(CliPictureTest, FixPicturesNeverTouchesAFolderOutsideTheBanksOrBehindALink) {
    const struct {
        const char* name;
        std::string unit;  // the header's unit folder; "" is the one made below
        const char* out;   // what check says of the unit folder
    } cases[] = {
        {"unit climbs out", "..\\victim", "unit folder: bank/../victim is outside the bank's folder: not looked through\n"},
        {"absolute unit", "/ABS", "is outside the bank's folder: not looked through\n"},
        {"unit is a link out", "linked", "unit folder: bank/linked is outside the bank's folder: not looked through\n"},
        {"未使用 is a link", "u", "unit folder: bank/u/9.bmp is used by no question\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        std::filesystem::create_directories("bank/u");
        std::filesystem::create_directories("victim");
        std::filesystem::create_directories("shelf");
        const std::string victim = std::filesystem::absolute("victim").string();
        std::filesystem::create_directory_symlink(victim, "bank/linked");
        // A move through this link would put the picture into shelf, outside the bank's folder.
        // shelf must therefore be empty at the end.
        std::filesystem::create_directory_symlink(std::filesystem::absolute("shelf"), "bank/u/未使用");
        WriteBytes("victim/1.bmp", "theirs");
        WriteBytes("bank/u/9.bmp", "unused");
        // Nobody writes to this pipe, so a check that opened it to read a picture would hang until
        // the time limit.
        ASSERT_EQ(mkfifo("bank/u/fifo.bmp", 0644), 0);
        // An absolute unit must fit the header's 29 bytes: a folder of its own in /tmp.
        const std::string absolute = "/tmp/tiku-abs-" + std::to_string(getpid());
        std::filesystem::create_directories(absolute);
        WriteBytes(absolute + "/2.bmp", "theirs too");
        const std::string unit = c.unit == "/ABS" ? absolute : c.unit;
        // Three pictures for three rules: a path that climbs out, the pipe inside the unit folder,
        // and an absolute path. The last must fit the 200 bytes of the picture field, or Record
        // would write it into the explanation.
        WriteBytes("bank/b.tiku", Header(unit, 3) + Record(1, "", "", 1, "..\\victim\\1.bmp", "") +
                                      Record(2, "", "", 1, "u\\fifo.bmp", "") +
                                      Record(3, "", "", 1, victim + "/1.bmp", "") + kTrailer);
        const TikuRun run = Tiku({"check", "--fix-pictures", "--yes", "bank/b.tiku"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("record 1: picture: bank/../victim/1.bmp is outside the bank's folder: not read\n"),
                  std::string::npos) << run.out;
        EXPECT_NE(run.out.find("record 2: picture: bank/u/fifo.bmp is not a regular file\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("record 3: picture: " + victim + "/1.bmp is outside the bank's folder: not read\n"),
                  std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("moved"), std::string::npos) << run.out;
        EXPECT_EQ(ReadBytes("victim/1.bmp"), "theirs");
        EXPECT_FALSE(std::filesystem::exists("victim/未使用"));
        EXPECT_TRUE(std::filesystem::is_empty("shelf"));
        EXPECT_EQ(ReadBytes("bank/u/9.bmp"), "unused");
        EXPECT_EQ(ReadBytes(absolute + "/2.bmp"), "theirs too");
        // This folder lies outside the ScopedWorkDir, so it has to be removed by hand.
        std::filesystem::remove_all(absolute);
    }
}

TEST(CliBackupTest, ListsBackupsNewestFirstAndRestoresOne) {
    ScopedWorkDir dir;
    const std::string older = Header("u", 1) + Record(1, "", "a", 1, "", "") + kTrailer;
    const std::string newer = Header("u", 0) + kTrailer;
    std::filesystem::create_directories(".tiku-backups/b.tiku");
    WriteBytes(".tiku-backups/b.tiku/2024-05-01_10-00-01.tiku", "damaged");  // no bank
    WriteBytes(".tiku-backups/b.tiku/2024-05-01_10-00-00.tiku", older);
    // A second backup within the same second gets _2, and it counts as newer than the one without
    // a suffix. notes.tiku has no time for a name, so it is neither listed nor restored.
    WriteBytes(".tiku-backups/b.tiku/2024-05-01_10-00-00_2.tiku", newer);
    WriteBytes(".tiku-backups/b.tiku/notes.tiku", newer);
    WriteBytes("b.tiku", "current");

    TikuRun run = Tiku({"backups", "b.tiku"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "2024-05-01_10-00-01\t?\n2024-05-01_10-00-00_2\t0\n2024-05-01_10-00-00\t1\n");

    run = Tiku({"restore", "b.tiku", "2024-05-01_10-00-00"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes("b.tiku"), older);
    const std::size_t kept = run.out.find("kept in .tiku-backups/b.tiku/");
    ASSERT_NE(kept, std::string::npos) << run.out;
    // The message ends with the path of the backup made of the replaced bank. "kept in " is 8
    // characters, and the 9th left off is the closing line end. Restoring thus loses nothing:
    // "current" can be found there.
    EXPECT_EQ(ReadBytes(run.out.substr(kept + 8, run.out.size() - kept - 9)), "current");

    // A path that leads out of the backup folder, a damaged backup and a name that is no time.
    // After each refusal the bank restored before must be untouched.
    for (const char* wrong : {"../../b.tiku", "2024-05-01_10-00-01", "notes"}) {
        run = Tiku({"restore", "b.tiku", wrong});
        EXPECT_EQ(run.status, 1) << wrong;
        EXPECT_NE(run.err.find("was not restored"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes("b.tiku"), older);
    }

    // Having no backups is a normal state: the exit status is 0, stdout stays empty for scripts,
    // and the remark goes to stderr.
    run = Tiku({"backups", "none.tiku"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no backups"), std::string::npos);
}

// A damaged backup is listed with "?" and restored only with --force; a
// backup that is a link is never restored, forced or not.
TEST(CliBackupTest, DamagedBackupsNeedForceAndLinksAreNeverRestored) {
    ScopedWorkDir dir;
    const std::string whole = Header("u", 2) + Record(1, "", "a", 1, "", "") + Record(2, "", "b", 1, "", "") + kTrailer;
    // 4504 bytes whose header still counts 2 questions, so the damage shows only when the count is
    // held against the size.
    const std::string damaged = whole.substr(0, 2 * 2252);  // the header and one of two questions
    std::filesystem::create_directories(".tiku-backups/b.tiku");
    WriteBytes(".tiku-backups/b.tiku/2024-05-01_10-00-00.tiku", damaged);
    WriteBytes("private", "secret");
    std::filesystem::create_symlink(std::filesystem::absolute("private"), ".tiku-backups/b.tiku/2024-05-01_11-00-00.tiku");
    const std::string current = Header("u", 0) + kTrailer;
    WriteBytes("b.tiku", current);

    TikuRun run = Tiku({"backups", "b.tiku"});
    EXPECT_EQ(run.out, "2024-05-01_11-00-00\t?\n2024-05-01_10-00-00\t?\n");

    // The cases share one b.tiku and run in order. The first three must leave it as it was; only
    // the last one changes it, so a new refusal belongs before it.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string errPart;
        std::string bank;
    } cases[] = {
        {{"restore", "b.tiku", "2024-05-01_11-00-00"}, 1, "not a regular file", current},
        {{"restore", "--force", "b.tiku", "2024-05-01_11-00-00"}, 1, "not a regular file", current},
        {{"restore", "b.tiku", "2024-05-01_10-00-00"}, 1, "restore --force brings it back", current},
        // Written as a whole bank of the question it gave, not with its damaged header.
        {{"restore", "--force", "b.tiku", "2024-05-01_10-00-00"}, 0, "warning: 2024-05-01_10-00-00 is damaged",
         Header("u", 1) + damaged.substr(2252, 2252) + kTrailer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        run = Tiku(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes("b.tiku"), c.bank);
    }
    EXPECT_EQ(ReadBytes("private"), "secret");
    // --force does not stand in for the name of a backup: leaving the name out is still wrong
    // usage.
    EXPECT_EQ(Tiku({"restore", "--force", "b.tiku"}).status, 2);
    // The forced restore left a whole bank, so dump gives 0 and not the 3 of a damaged one.
    EXPECT_EQ(Tiku({"dump", "b.tiku"}).status, 0);
}

// Every command that writes a bank refuses one an editor has open, names
// who and since when, and exits 4; --force writes it and keeps the old one
// among its backups. A crashed editor's recovery file stays either way.
TEST(CliWriterTest, ABankOpenInAnEditorIsWrittenOnlyWithForce) {
    ScopedWorkDir dir;
    char host[256] = {};
    // One byte less than the buffer is offered, because gethostname need not end a shortened name
    // with a NUL; the zeroed last byte then does.
    gethostname(host, sizeof host - 1);
    // Four lines: user, host, process number and time. With this machine's own name and a process
    // that runs, the lock cannot be taken for one left by a crash.
    const std::string lock = "李老师\n" + std::string(host) + "\n1\n2024-05-01T08:30:00\n";  // process 1 runs
    const std::string old = Header("u", 1) + Record(1, "", "old", 1, "", "") + kTrailer;
    const std::string other = Header("u", 2) + Record(1, "", "x", 1, "", "") + Record(2, "", "y", 2, "", "") + kTrailer;
    WriteBytes("x.tiku", other);
    WriteBytes("y.tiku", other);
    WriteBytes("a.txt", "标题\nQ\n正确答案：A；\n");
    const struct {
        std::vector<std::string> args;
        std::string bank;
    } cases[] = {
        {{"import", "a.txt"}, "a.txt.tiku"},
        {{"rewrite", "x.tiku", "b.tiku"}, "b.tiku"},
        {{"merge", "x.tiku", "y.tiku", "-o", "b.tiku"}, "b.tiku"},
        {{"restore", "b.tiku", "2024-05-01_10-00-00"}, "b.tiku"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Every round starts from the same state: the old bank, a live lock, and a backup folder
        // holding one restorable backup. Removing .tiku-backups first keeps the copies of earlier
        // rounds out of the count below.
        WriteBytes(c.bank, old);
        WriteBytes("." + c.bank + ".lock", lock);
        std::filesystem::remove_all(".tiku-backups");
        std::filesystem::create_directories(".tiku-backups/" + c.bank);
        WriteBytes(".tiku-backups/" + c.bank + "/2024-05-01_10-00-00.tiku", other);
        // The process number is above those Linux hands out, so the editor that wrote this file
        // counts as gone. The file may be someone's only copy of unsaved work, hence the check
        // that it survives.
        const std::string crashed = ".tiku-backups/" + c.bank + "/recovery-" + host + "-99999999-5.tiku";
        WriteBytes(crashed, other);

        TikuRun run = Tiku(c.args);
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find("李老师"), std::string::npos) << run.err;
        // The time is shown with a space for the T and without its seconds.
        EXPECT_NE(run.err.find("2024-05-01 08:30"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(c.bank), old);

        std::vector<std::string> forced = c.args;
        forced.insert(forced.begin() + 1, "--force");
        run = Tiku(forced);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(ReadBytes(c.bank), old);
        int keptOld = 0;
        for (const auto& e : std::filesystem::directory_iterator(".tiku-backups/" + c.bank))
            keptOld += ReadBytes(e.path()) == old;
        // Exactly one copy: the forced write made it, and the refused attempt before it made none.
        EXPECT_EQ(keptOld, 1);
        EXPECT_EQ(ReadBytes(crashed), other);
        // The lock belongs to the editor still running, so a forced write leaves it in place.
        EXPECT_EQ(ReadBytes("." + c.bank + ".lock"), lock);
    }
}

TEST(CliCheckTest, AFileOfAnySizeIsCheckedInFlatMemory) {
    ScopedWorkDir dir;
    // 1 GiB of zeros after a header whose count can't be trusted: every
    // record would be a question. Only the 2999 a load reads are checked.
    WriteBytes("huge.tiku", Header("u", -1));
    // The added bytes read as zeros, and on most file systems they take no disk space.
    std::filesystem::resize_file("huge.tiku", 1ull << 30);
    const TikuRun run = Tiku({"check", "huge.tiku"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    // The size is told in the first line alone; thousands of lines about single records follow it.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              "file: size: 1073741824 bytes, more than the 6823788 bytes a bank file is read up to; the editor "
              "refuses it as too large (only the records a bank can hold are checked)\n");
    // A record of zeros has answer code 0, so each one checked gives such a line. Record 2999 is
    // the last to have one, which shows where the check stops.
    EXPECT_NE(run.out.find("\nrecord 2999: answer: code 0 is outside 1..6\n"), std::string::npos);
    EXPECT_EQ(run.out.find("record 3000:"), std::string::npos);
    // 100 MiB, about a tenth of the file, so the test fails if the file is loaded whole.
    EXPECT_LT(run.peakKb, 100 * 1024) << "KiB";
}

// ---- the command line ------------------------------------------------------

TEST(CliUsageTest, WrongUsagePrintsUsageAndExits2) {
    // None of the named files exist, so exit 2 instead of 1 also shows that the command line is
    // judged before any file is opened. Several entries use an option with a command or format it
    // does not belong to, such as --title with csv, or without the one it needs, such as --json
    // without --dry-run.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"frobnicate", "b.tiku"},
        {"dump"},
        {"dump", "a.tiku", "b.tiku"},
        {"dump", "--keep-first-line", "a.tiku"},
        {"import", "--bogus", "a.txt"},
        {"import", "--keep-first-line"},
        {"import", "--encoding", "latin-1", "a.txt"},
        {"import", "--json", "a.txt"},
        {"import", "a.txt", "--encoding"},
        {"dump", "--duplicates", "a.tiku"},
        {"rewrite", "in.tiku"},
        {"check"},
        {"check", "--yes", "b.tiku"},
        {"backups"},
        {"restore", "b.tiku"},
        {"--version", "x"},
        {"export", "b.tiku", "out.csv"},
        {"export", "--format", "rtf", "b.tiku", "out.rtf"},
        {"export", "--format", "csv", "--title", "T", "b.tiku", "out.csv"},
        {"export", "--format", "pdf", "--versions", "5", "b.tiku", "out.pdf"},
        {"export", "--format", "pdf", "--seed", "-1", "b.tiku", "out.pdf"},
        {"export", "--format", "pdf", "b.tiku"},
        {"export", "--format"},
        {"import", "--layout", "word", "a.txt"},
        {"import", "a.txt", "--layout"},
    };
    ScopedWorkDir dir;
    for (const auto& args : wrong) {
        const TikuRun run = Tiku(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Usage: tiku"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(Entries(".").empty());
}

TEST(CliUsageTest, DoubleDashEndsOptions) {
    ScopedWorkDir dir;
    WriteBytes("-b.tiku", CleanBank());
    PutCleanBanksPicture();
    // Without the -- the file name would be read as an option because of its leading dash.
    const TikuRun run = Tiku({"check", "--", "-b.tiku"});
    EXPECT_EQ(run.status, 0) << run.err;
}

// Writing to /dev/full fails as on a full disk. Output is often buffered, so the failure may
// appear only at the final flush; tiku must notice it there too and not exit 0 after losing its
// output.
TEST(CliUsageTest, OutputThatCannotBeWrittenIsAFailure) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScopedWorkDir dir;
    WriteBytes("b.tiku", CleanBank());
    const TikuRun run = Tiku({"dump", "b.tiku"}, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
}

TEST(CliUsageTest, HelpAndVersion) {
    TikuRun run = Tiku({"--help"});
    EXPECT_EQ(run.status, 0);
    // Asked for, the usage goes to stdout with exit 0; after a mistake, the same text goes to
    // stderr with exit 2.
    EXPECT_EQ(run.out.rfind("Usage: tiku", 0), 0u) << run.out;
    for (const char* command : {"dump", "import", "rewrite", "check", "export", "backups", "restore"})
        EXPECT_NE(run.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    EXPECT_EQ(run.err, "");

    run = Tiku({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("tiku ") + TIKU_VERSION + "\n");
}

// ---- names that are not UTF-8 ------------------------------------------------

TEST(CliNamesTest, NamesFromTheCommandLineAreTheFilesRealBytes) {
    ScopedWorkDir dir;
    // These bytes are not valid UTF-8, so a name decoded and encoded again would point to another
    // file or to none.
    const std::string gbk = Gbk(u"题库");  // a name unpacked from an archive made on Windows
    WriteBytes(gbk + ".tiku", CleanBank());
    WriteBytes(gbk + ".txt", ImportFile());
    PutCleanBanksPicture();

    TikuRun run = Tiku({"dump", gbk + ".tiku"});
    EXPECT_EQ(run.status, 0) << run.err;
    run = Tiku({"check", gbk + ".tiku"});
    EXPECT_EQ(run.status, 0) << run.err;
    run = Tiku({"rewrite", gbk + ".tiku", gbk + "2.tiku"});
    EXPECT_EQ(run.status, 0) << run.err;
    // CleanBank breaks no rule, so rewriting it changes nothing. That makes the comparison a
    // round-trip test of reading and writing.
    EXPECT_EQ(ReadBytes(gbk + "2.tiku"), CleanBank());
    run = Tiku({"import", gbk + ".txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "题库.txt.tiku\t2\n");  // shown decoded, written under the real bytes
    EXPECT_TRUE(std::filesystem::exists(gbk + ".txt.tiku"));
    // The two inputs, the rewritten bank, the imported bank and the folder. A bank written under a
    // decoded name, or a backup folder, would make it more.
    EXPECT_EQ(Entries(".").size(), 5u);  // and the picture's folder

    run = Tiku({"dump", gbk + "3.tiku"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot open 题库3.tiku: "), std::string::npos) << run.err;
}

// 组卷 on the command line: N drawn from one bank, all of another, in the
// order given, a question never twice; what is wrong is said.
TEST(CliPaperTest, APaperFromSeveralBanks) {
    ScopedWorkDir dir;
    std::string one = Header(Gbk(u"一"), 12);
    // Twelve four-option questions with the codes 2, 3, 4 and 1 in turn. The second question of
    // b.tiku repeats number 1 of these with （ ） added, to show that copies are recognised across
    // banks.
    for (int i = 1; i <= 12; ++i)
        one += Record(i, "", Gbk(u"一单元第") + std::to_string(i) +
                                 Gbk(u"题\r\nA. 甲\r\nB. 乙\r\nC. 丙\r\nD. 丁"),
                      1 + i % 4, "", "");
    WriteBytes("a.tiku", one + kTrailer);
    WriteBytes("b.tiku", Header(Gbk(u"二"), 2) + Record(1, "", Gbk(u"二单元判断。"), 6, "", "") +
                             Record(2, "", Gbk(u"一单元第1题（ ）\r\nA. 甲\r\nB. 乙\r\nC. 丙\r\nD. 丁"), 2, "", "") +
                             kTrailer);
    const TikuRun run = Tiku({"paper", "--title", "单元测验", "--marks", "4,1", "--versions", "2", "--seed", "3",
                              "--key", "--answer-sheet", "--from", "a.tiku:5", "--from", "b.tiku", "--from", "a.tiku:20",
                              "paper.pdf"});
    EXPECT_EQ(run.status, 0) << run.err;
    // a.tiku gives 5, b.tiku its 1 or 2 (its copy of a.tiku's first question
    // only when that was not drawn), then a.tiku the rest: 13 in all.
    EXPECT_EQ(run.out, "paper.pdf\t13\tseed 3\n");
    // 7 is 12 - 5: seed 3 puts question 1 among the first five, so b.tiku gives just its
    // true/false question and a.tiku its remaining seven. Had question 1 not been drawn, the sum
    // would be 5 + 2 + 6, still 13, but this line would say 6. A change to the drawing can
    // therefore alter it.
    EXPECT_EQ(run.err, "tiku: a.tiku gave 7 questions of the 20 asked (it holds no more that are not already on the paper)\n");
    std::string text;
    // The text is taken from the PDF with pdftotext, which must be installed: if it is not, the
    // shell ends with an error and the pclose check fails.
    if (FILE* pipe = popen("pdftotext paper.pdf -", "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0);
    }
    auto count = [&](const std::string& what) {
        int n = 0;
        // The search goes on after the whole match, so occurrences do not overlap.
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    };
    // 12 questions at 4 marks make 48, the one true/false question at 1 mark makes 1. Four
    // headings are two versions times paper and answer sheet.
    EXPECT_EQ(count("一、单项选择题（每小题4分，共48分）"), 4) << "each version, paper and answer sheet";
    EXPECT_EQ(count("二、判断题（每小题1分，共1分）"), 4);
    EXPECT_EQ(count("单元测验（B 卷）参考答案"), 1);
    // Twice means once in each version. The line end after 题 keeps the copy from b.tiku, which
    // goes on with （ ）, out of the count.
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(count("一单元第" + std::to_string(i) + "题\n"), 2) << i;

    // No bank at all, a draw of 0 questions, a mark that is no number, an output that is not a
    // PDF, and no output.
    const std::vector<std::vector<std::string>> wrong = {
        {"paper", "paper.pdf"},
        {"paper", "--from", "a.tiku:0", "paper.pdf"},
        {"paper", "--marks", "3,x", "--from", "a.tiku", "paper.pdf"},
        {"paper", "--from", "a.tiku", "paper.txt"},
        {"paper", "--from", "a.tiku"},
    };
    for (const auto& args : wrong) {
        const TikuRun bad = Tiku(args);
        EXPECT_EQ(bad.status, 2) << testing::PrintToString(args) << bad.err;
    }
    // The first bank could be read, but one missing bank is enough to stop the whole paper before
    // the PDF is written.
    const TikuRun missing = Tiku({"paper", "--from", "a.tiku", "--from", "none.tiku", "out.pdf"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("tiku: cannot open none.tiku", 0), 0u) << missing.err;
    EXPECT_FALSE(std::filesystem::exists("out.pdf"));
}

// ---- banks side by side ----------------------------------------------------

namespace {

const std::string kLongText = "下列关于中华人民共和国宪法的说法中，哪一项是正确的？请仔细阅读每一个选项后作答。";

// a.tiku (unit 甲) and other/b.tiku (unit 乙): b's id 1 is a's id 3 once
// normalised, b's id 3 is similar to a's id 8, b's id 2 is new; both banks
// have a picture named 1.bmp, with different bytes.
void WriteBanksToMerge() {
    std::filesystem::create_directories("甲");
    std::filesystem::create_directories("other/乙");
    WriteBytes("甲/1.bmp", "BM-a");
    WriteBytes("other/乙/1.bmp", "BM-b");
    WriteBytes("a.tiku", Header(Gbk(u"甲"), 2) + Record(3, "", Gbk(u"1. 水的沸点是多少？"), 1, "", "") +
                             Record(8, "", Gbk(platform::FromUtf8(kLongText)), 2, Gbk(u"甲\\1.bmp"), "") + kTrailer);
    WriteBytes("other/b.tiku", Header(Gbk(u"乙"), 3) + Record(1, "", Gbk(u"（3）水的沸点是多少?"), 3, "", "") +
                                   Record(2, "", Gbk(u"新题"), 4, Gbk(u"乙\\1.bmp"), "") +
                                   Record(3, "", Gbk(platform::FromUtf8(kLongText + "!")), 2, "", "") + kTrailer);
}

// The ids and pictures of a bank, as tiku dump gives them.
std::vector<std::pair<int, std::string>> IdsAndPictures(const std::string& bank) {
    // Reads the bank back through tiku itself, so merge tests using this depend on dump too. The
    // status check also proves the merged bank undamaged, since dump gives 3 for a damaged one.
    // Rows come in file order.
    const TikuRun dump = Tiku({"dump", bank});
    EXPECT_EQ(dump.status, 0) << dump.err;
    std::vector<std::pair<int, std::string>> rows;
    const nlohmann::json dumped = nlohmann::json::parse(dump.out);
    for (const auto& q : dumped["questions"])
        rows.emplace_back(q["id"].get<int>(), q["picture"].get<std::string>());
    return rows;
}

}  // namespace

TEST(CliMergeTest, FirstBankKeepsItsIdsTheOthersFollowAndPicturesAreCopied) {
    ScopedWorkDir dir;
    WriteBanksToMerge();
    std::filesystem::create_directory("out");
    const TikuRun run = Tiku({"merge", "a.tiku", "other/b.tiku", "-o", "out/合并.tiku"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "out/合并.tiku: 5 questions\n");
    using Rows = std::vector<std::pair<int, std::string>>;
    // The first bank keeps 3 and 8; the three questions of the second continue at 9, 10 and 11.
    // Pictures go into a folder named after the output, and the second 1.bmp, whose bytes differ,
    // becomes 1_2.bmp with its question pointing to the new name.
    EXPECT_EQ(IdsAndPictures("out/合并.tiku"),
              (Rows{{3, ""}, {8, "合并\\1.bmp"}, {9, ""}, {10, "合并\\1_2.bmp"}, {11, ""}}));
    EXPECT_EQ(ReadBytes("out/合并/1.bmp"), "BM-a");
    EXPECT_EQ(ReadBytes("out/合并/1_2.bmp"), "BM-b");
    EXPECT_EQ(ReadBytes("甲/1.bmp"), "BM-a");

    // Writes over the first result. Two of b's questions are left out, so the new one takes id 9,
    // not 10: ids are given only to questions that stay.
    const TikuRun skip = Tiku({"merge", "--skip-duplicates", "a.tiku", "other/b.tiku", "-o", "out/合并.tiku"});
    EXPECT_EQ(skip.status, 0) << skip.err;
    EXPECT_EQ(skip.out, "left out other/b.tiku id 1: same as a.tiku id 3\n"
                        "left out other/b.tiku id 3: similar to a.tiku id 8, 3-gram Jaccard 0.97\n"
                        "out/合并.tiku: 3 questions, 2 left out\n");
    // The pictures there already are used again; the merge before is kept as a backup.
    EXPECT_EQ(IdsAndPictures("out/合并.tiku"), (Rows{{3, ""}, {8, "合并\\1.bmp"}, {9, "合并\\1_2.bmp"}}));
    EXPECT_FALSE(std::filesystem::exists("out/合并/1_3.bmp"));
    // One backup for two merges: the first found no file to replace.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("out/.tiku-backups/合并.tiku"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(CliMergeTest, WrongUsageAndUnreadableBanksWriteNothing) {
    ScopedWorkDir dir;
    WriteBanksToMerge();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"merge", "a.tiku", "other/b.tiku"}, 2, "merge needs -o OUT.tiku"},
        {{"merge", "a.tiku", "-o", "m.tiku"}, 2, "two or more bank files"},
        {{"merge", "a.tiku", "other/b.tiku", "-o"}, 2, "-o needs"},
        {{"merge", "--same", "a.tiku", "other/b.tiku", "-o", "m.tiku"}, 2, "unknown option --same"},
        {{"merge", "a.tiku", "missing.tiku", "-o", "m.tiku"}, 1, "cannot open missing.tiku"},
    };
    // The status separates wrong usage, 2, from a bank that cannot be opened, 1. Neither may
    // create the output.
    for (const Case& c : cases) {
        const TikuRun run = Tiku(c.args);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists("m.tiku"));
    }

    // A damaged bank: what could be read is merged, and the damage is named.
    WriteBytes("cut.tiku", ReadBytes("other/b.tiku").substr(0, 2252 * 2 + 7));
    const TikuRun damaged = Tiku({"merge", "a.tiku", "cut.tiku", "-o", "m.tiku"});
    EXPECT_EQ(damaged.status, 3);
    EXPECT_EQ(damaged.out, "m.tiku: 3 questions\n");
    EXPECT_NE(damaged.err.find("cut.tiku is damaged"), std::string::npos) << damaged.err;
}

TEST(CliCheckTest, DuplicatesAcrossBanksNameBankAndId) {
    ScopedWorkDir dir;
    WriteBytes("a.tiku", Header("", 2) + Record(3, "", Gbk(u"1. 水的沸点是多少？"), 1, "", "") +
                             Record(8, "", Gbk(platform::FromUtf8(kLongText)), 2, "", "") + kTrailer);
    WriteBytes("b.tiku", Header("", 2) + Record(1, "", Gbk(u"新题"), 3, "", "") +
                             Record(2, "", Gbk(u"（3）水的沸点是多少?"), 3, "", "") + kTrailer);
    const TikuRun run = Tiku({"check", "--duplicates", "a.tiku", "b.tiku"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "== a.tiku\n== b.tiku\n== duplicates\nb.tiku id 2: same as a.tiku id 3\n");
    // The order of the arguments decides which question is called the repeat: the one in the later
    // bank is named first and held against the earlier one.
    EXPECT_EQ(Tiku({"check", "--duplicates", "b.tiku", "a.tiku"}).out,
              "== b.tiku\n== a.tiku\n== duplicates\na.tiku id 3: same as b.tiku id 2\n");
    // One bank gives what it always gave; several need --duplicates.
    EXPECT_EQ(Tiku({"check", "--duplicates", "b.tiku"}).status, 0);
    EXPECT_EQ(Tiku({"check", "a.tiku", "b.tiku"}).status, 2);
    const TikuRun missing = Tiku({"check", "--duplicates", "a.tiku", "missing.tiku"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot open missing.tiku"), std::string::npos);
}

TEST(CliDiffTest, ListsAddedRemovedAndChangedQuestionsById) {
    ScopedWorkDir dir;
    WriteBytes("old.tiku", Header(Gbk(u"单元"), 3) + Record(1, "u", Gbk(u"一"), 1, "", "") +
                               Record(2, "u", Gbk(u"旧题"), 2, "", Gbk(u"旧解析")) +
                               Record(3, "u", Gbk(u"三"), 1, "", "") + kTrailer);
    WriteBytes("new.tiku", Header(Gbk(u"单元"), 3) + Record(1, "u", Gbk(u"一"), 1, "", "") +
                               Record(2, "u", Gbk(u"新题\r\n第二行"), 6, Gbk(u"单元\\2.bmp"), Gbk(u"旧解析")) +
                               Record(4, "u", Gbk(u"四"), 5, "", "") + kTrailer);
    // As with the usual diff tool, 0 means equal and 1 different; 2 stands for wrong usage or an
    // unreadable file and 3 for a damaged bank. Questions are matched by id, and a changed one
    // lists just the fields that differ, so the unchanged explanation of id 2 does not appear.
    const TikuRun run = Tiku({"diff", "old.tiku", "new.tiku"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "changed id 2:\n"
                       "  content: \"旧题\" → \"新题\\r\\n第二行\"\n"
                       "  answer: B → 对\n"
                       "  picture: \"\" → \"单元\\\\2.bmp\"\n"
                       "removed id 3: \"三\"\n"
                       "added id 4: \"四\"\n");
    EXPECT_EQ(run.err, "");

    const TikuRun same = Tiku({"diff", "old.tiku", "old.tiku"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "");

    // A damaged bank: what could be read is compared, and the damage is named.
    WriteBytes("cut.tiku", ReadBytes("old.tiku").substr(0, 2252 * 3));
    const TikuRun damaged = Tiku({"diff", "old.tiku", "cut.tiku"});
    EXPECT_EQ(damaged.status, 3);
    EXPECT_EQ(damaged.out, "removed id 3: \"三\"\n");
    EXPECT_NE(damaged.err.find("cut.tiku is damaged"), std::string::npos) << damaged.err;

    const TikuRun missing = Tiku({"diff", "old.tiku", "missing.tiku"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot open missing.tiku"), std::string::npos);
    EXPECT_EQ(Tiku({"diff", "old.tiku"}).status, 2);
}

TEST(CliDumpTest, ServesAsGitTextconvForReadableDiffs) {
    if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    ScopedWorkDir dir;
    WriteBytes("b.tiku", CleanBank());
    // Ties the bank files to the diff driver named tiku, whose textconv command is set below. Git
    // runs that command with a file name added and compares its output instead of the binary
    // bytes.
    WriteBytes(".gitattributes", "*.tiku diff=tiku\n");
    // The settings of the machine and the user are kept out, so a signing key or a diff option of
    // theirs cannot change the result; name and address are given because a commit needs them.
    const std::string git = "GIT_CONFIG_NOSYSTEM=1 HOME=. git -c user.name=t -c user.email=t@t ";
    ASSERT_EQ(std::system((git + "init -q . && " + git + "config diff.tiku.textconv '" TIKU_BINARY " dump' && " + git +
                           "add -A && " + git + "commit -qm one").c_str()),
              0);
    std::string changed = CleanBank();
    const std::string two = Gbk(u"题二");
    // Both texts are 4 bytes of GBK, so the record keeps its length and every later field its
    // offset.
    changed.replace(changed.find(two), two.size(), Gbk(u"题三"));
    WriteBytes("b.tiku", changed);
    // git diff exits 0 even when it finds differences, so a nonzero status here means that git or
    // the textconv command failed.
    ASSERT_EQ(std::system((git + "diff > diff.txt").c_str()), 0);
    const std::string diff = ReadBytes("diff.txt");
    EXPECT_NE(diff.find("-      \"content\": \"题二\",\n+      \"content\": \"题三\","), std::string::npos) << diff;
}

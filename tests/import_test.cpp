/*
 * Feeds byte strings to the question import and compares the resulting bank records byte for byte
 * with what the line rules demand. Import prepares a buffer filled with a known pattern, calls
 * ImportQuestions and returns records and report together as an Imported. The last tests go
 * through ImportTextFile in a scoped work directory and look at the bank file it writes, or at its
 * absence after a failed read. Record 0 is the header, questions follow from 1, and a zeroed
 * record closes the bank; many checks rest on that layout.
 */
#include "platform/filesystem.h"
#include "selection/text_import.h"
#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

// GBK bytes used by the fixtures.
const std::string kSemi = "\xA3\xBB";  // ；
// This character and the next two end in 0xBB like ；, so a line that ends in one of them closes a
// question.
const std::string kBu = "\xB2\xBB";    // 不
const std::string kYi = "\xD2\xBB";    // 一
const std::string kZhi = "\xD6\xBB";   // 只
// Put in the answer's place, it makes byte 10 the first half of a character, 0xB6, which is no
// letter from A to D.
const std::string kDui = "\xB6\xD4";   // 对
// Contains no 0xBB, so it can fill long lines without closing them.
const std::string kZhong = "\xD6\xD0"; // 中

// An end line whose byte 10 is `letter`.
std::string End(const std::string& letter) { return "Answer is:" + letter + kSemi + "\n"; }

std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// Owns a full-size bank on the heap together with the report on it. The record indexes are the
// question numbers, with the header at 0.
struct Imported {
    std::unique_ptr<TK_RECORD[]> records{new TK_RECORD[BANK_CAPACITY]};
    ImportReport report;

    // Stops at the first zero byte, so it relies on the import ending the text within the field.
    std::string content(int k) const { return std::string(records[k].content); }
    // Header, questions and trailing record as one block, so that two imports can be compared
    // including the fields no test names.
    std::string bytes() const {
        return std::string(reinterpret_cast<const char*>(records.get()),
                           static_cast<std::size_t>(report.count + 2) * kRecordSize);
    }
};

Imported Import(const std::string& file, bool dropFirstLine) {
    Imported i;
    // The same pattern later shows whether a record beyond the trailing one was written.
    std::memset(static_cast<void*>(i.records.get()), 0x5A, BANK_CAPACITY * kRecordSize);  // no stale zeros
    i.report = ImportQuestions(file, dropFirstLine, i.records.get());
    return i;
}

bool AllZero(const void* p, std::size_t size) {
    const char* c = static_cast<const char*>(p);
    for (std::size_t k = 0; k < size; ++k)
        if (c[k] != 0) return false;
    return true;
}

// The eight-line file of the import dialog's description.
const std::string kEightLines = "Title line\nQuestion one, part 1\n\nQuestion one, part 2\n" + End("B") +
                                "Question two\n" + "Answer is:d" + kSemi + kSemi + "\nTrailing text\n";

}  // namespace

struct LineCase {
    const char* name;
    std::string file;
    bool dropFirstLine;
    // Question k is entry k - 1, since the header takes record 0. Answers are stored as A = 1 to D
    // = 4, and anything else counts as 1.
    std::vector<std::pair<std::string, std::int32_t>> questions;  // content bytes, answer code
};

TEST(ImportTest, LineRules) {
    const std::string x199(199, 'x'), x51(51, 'x');
    // A piece holds up to 199 bytes, its LF included, and is stored with CR LF after it, so "Q\n"
    // becomes "Q\n\r\n". In the case with 197 x, the ； fills bytes 197 and 198 and ends the first
    // piece, but no LF follows, so nothing closes. In the case of short end lines, each one comes
    // after an end line with C: an answer left over from that earlier line would show as 3 where 1
    // is expected.
    const LineCase cases[] = {
        {"eight-line example", kEightLines, true,
         {{"Question one, part 1\n\r\nQuestion one, part 2\n\r\n", 2}, {"Question two\n\r\n", 1}}},
        {"no end line", "Title\nQ1\nQ2\n", true, {}},
        {"last end line without LF is text", "T\nQ1\n" + End("B") + "Q2\nAnswer is:C" + kSemi, true,
         {{"Q1\n\r\n", 2}}},
        {"blank line kept, empty lines dropped", "T\nQ\n   \n\n\n" + End("A"), true, {{"Q\n\r\n   \n\r\n", 1}}},
        {"first line kept when not dropped", "Title\n" + End("C"), false, {{"Title\n\r\n", 3}}},
        {"line ending in bu closes", "T\nfirst\nends in " + kBu + "\nsecond\n" + End("C"), true,
         {{"first\n\r\n", 1}, {"second\n\r\n", 3}}},
        {"line ending in yi closes", "T\nfirst\n" + kYi + "\nsecond\n" + End("C"), true,
         {{"first\n\r\n", 1}, {"second\n\r\n", 3}}},
        {"line ending in zhi closes", "T\nfirst\nQuestion: " + kZhi + "\nsecond\n" + End("D"), true,
         {{"first\n\r\n", 1}, {"second\n\r\n", 4}}},
        // A 0xBB that is the line's first byte doesn't end it; on its own it
        // is no GBK character and is stored as "?".
        {"0xBB first on a line is not an end line", "T\n\xBB\n" + End("B"), true, {{"?\n\r\n", 2}}},
        // 笔画€最少 from a GB18030 editor: its € (A2 E3) is one character GBK lacks.
        {"a pair GBK lacks is one ?", "T\n\xB1\xCA\xBB\xAD\xA2\xE3\xD7\xEE\xC9\xD9\n" + End("A"), true,
         {{"\xB1\xCA\xBB\xAD?\xD7\xEE\xC9\xD9\n\r\n", 1}}},
        {"byte 10: only capitals A to D count",
         "T\n" + End("b") + End("7") + End(kDui) + End("D") + End("A") +
             // the sample's way: 正确答案：B；
             "\xD5\xFD\xC8\xB7\xB4\xF0\xB0\xB8\xA3\xBA" "B" + kSemi + "\n",
         true, {{"", 1}, {"", 1}, {"", 1}, {"", 4}, {"", 1}, {"", 2}}},
        {"end lines in a row, end line first", End("A") + End("B") + "Q\n" + End("C"), false,
         {{"", 1}, {"", 2}, {"Q\n\r\n", 3}}},
        {"250-byte line arrives as 199 and 51 + LF", std::string(250, 'x') + "\n" + End("B"), false,
         {{x199 + "\r\n" + x51 + "\n\r\n", 2}}},
        {"only a last piece can be an end line",
         std::string(197, 'x') + kSemi + std::string(51, 'y') + "\n" + End("C"), false,
         {{std::string(197, 'x') + kSemi + "\r\n" + std::string(51, 'y') + "\n\r\n", 3}}},
        {"long first line: only its first piece dropped", std::string(250, 'T') + "\nQ\n" + End("A"), true,
         {{std::string(51, 'T') + "\n\r\nQ\n\r\n", 1}}},
        {"NUL makes a line ordinary, counted up to the NUL",
         "T\n" + std::string("ab\0cd", 5) + kSemi + "\n" + End("B"), true, {{"ab\r\n", 2}}},
        {"CR LF read as LF, a lone CR stays", "T\r\na\rb\r\n\r\nAnswer is:B" + kSemi + "\r\n", true,
         {{"a\rb\n\r\n", 2}}},
        {"end line under eleven bytes gives 1", "T\n" + End("C") + "Q\nx" + kSemi + "\n" + End("C") +
                                                    "1234567" + kSemi + "\n" + End("C") + "12345678" + kSemi + "\n",
         true, {{"", 3}, {"Q\n\r\n", 1}, {"", 3}, {"", 1}, {"", 3}, {"", 1}}},
        {"empty file", "", true, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Imported got = Import(c.file, c.dropFirstLine);
        const std::int32_t n = static_cast<std::int32_t>(c.questions.size());
        // Stops here on a wrong count, because the loop below indexes both the records and the
        // expected list.
        ASSERT_EQ(got.report.count, n);
        // The header keeps the number of questions in its answer field.
        EXPECT_EQ(got.records[0].answer, n);
        for (std::int32_t k = 1; k <= n; ++k) {
            SCOPED_TRACE(k);
            const TK_RECORD& r = got.records[k];
            EXPECT_EQ(r.id, k);
            EXPECT_EQ(got.content(k), c.questions[k - 1].first);
            EXPECT_EQ(r.answer, c.questions[k - 1].second);
            // The buffer held 0x5A before the import, so these zeros were written by it.
            EXPECT_TRUE(AllZero(r.unit, sizeof r.unit));
            EXPECT_TRUE(AllZero(r.picture, sizeof r.picture));
            EXPECT_TRUE(AllZero(r.explanation, sizeof r.explanation));
            EXPECT_TRUE(AllZero(r.reserved, sizeof r.reserved));
        }
        EXPECT_TRUE(AllZero(&got.records[n + 1], kRecordSize)) << "trailing record";
        EXPECT_EQ(got.report.leftOut, 0);
        EXPECT_TRUE(got.report.cutNumbers.empty());
    }
}

TEST(ImportTest, CrLfFileGivesTheBankOfItsLfTwin) {
    // The 230-byte line is longer than one piece. A CR that was removed only after splitting could
    // shift pieces or remain in the text, and the twins would differ.
    const std::string lf = "Title\nfirst " + kZhong + "\n\n   \n" + std::string(230, 'y') + "\n" + End("B") +
                           "second\n" + End("D") + "rest\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (bool drop : {true, false}) {
        const Imported a = Import(lf, drop), b = Import(crlf, drop);
        // Rules out that both banks are equal merely because both are empty.
        EXPECT_EQ(a.report.count, 2);
        EXPECT_EQ(a.bytes(), b.bytes());
    }
}

TEST(ImportTest, Utf8FileGivesTheBankOfItsGbkTwin) {
    // 标题 / 中文题目主 / 正确答案：B； / 第二题 / 正确答案：C；
    // In UTF-8, 主 ends in 0xBB and ； does not: read as bytes, this file
    // would close its questions in the wrong places.
    const std::string utf8 = "标题\n中文题目主\n正确答案：B；\n第二题\n正确答案：C；\n";
    const std::string gbk =
        "\xB1\xEA\xCC\xE2\n"
        "\xD6\xD0\xCE\xC4\xCC\xE2\xC4\xBF\xD6\xF7\n"
        "\xD5\xFD\xC8\xB7\xB4\xF0\xB0\xB8\xA3\xBA" "B\xA3\xBB\n"
        "\xB5\xDA\xB6\xFE\xCC\xE2\n"
        "\xD5\xFD\xC8\xB7\xB4\xF0\xB0\xB8\xA3\xBA" "C\xA3\xBB\n";

    const Imported fromGbk = Import(gbk, true);
    EXPECT_FALSE(fromGbk.report.convertedFromUtf8);
    ASSERT_EQ(fromGbk.report.count, 2);
    EXPECT_EQ(fromGbk.content(1), "\xD6\xD0\xCE\xC4\xCC\xE2\xC4\xBF\xD6\xF7\n\r\n");  // byte for byte
    EXPECT_EQ(fromGbk.records[1].answer, 2);
    EXPECT_EQ(fromGbk.records[2].answer, 3);

    // The letter after 正确答案： is byte 10 in GBK but byte 15 in UTF-8, where the five characters
    // take three bytes each. Equal banks therefore need the conversion before the lines are read,
    // and a BOM must not change the result.
    for (const std::string& file : {utf8, "\xEF\xBB\xBF" + utf8}) {
        const Imported fromUtf8 = Import(file, true);
        EXPECT_TRUE(fromUtf8.report.convertedFromUtf8);
        EXPECT_EQ(fromUtf8.bytes(), fromGbk.bytes());
    }
}

TEST(ImportTest, StoresAtMost2998QuestionsAndCountsTheRest) {
    const std::string question = "Q\n" + End("B");
    // The limit itself, one more, and several more: 3005 - 2998 = 7 left out.
    const struct { int inFile; std::int32_t stored; std::int32_t leftOut; } cases[] = {
        {2998, 2998, 0}, {2999, 2998, 1}, {3005, 2998, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inFile);
        const Imported got = Import(Repeat(question, c.inFile), false);
        EXPECT_EQ(got.report.count, c.stored);
        EXPECT_EQ(got.report.leftOut, c.leftOut);
        EXPECT_EQ(got.records[0].answer, c.stored);
        EXPECT_EQ(got.records[c.stored].id, c.stored);
        EXPECT_EQ(got.records[c.stored].answer, 2);
        // Even a full bank needs its closing record, here at index 2999.
        EXPECT_TRUE(AllZero(&got.records[c.stored + 1], kRecordSize)) << "trailing record";
    }
}

TEST(ImportTest, LongQuestionTextIsCutAtACharacterBoundary) {
    // 1132 bytes of text in which byte 1000 starts a double-byte character:
    // the longest whole-character prefix that fits is 1000 bytes.
    const std::string longText = "x" + Repeat(kZhong, 49) + "\n" + Repeat(Repeat(kZhong, 50) + "\n", 10);
    // The text as it would be stored without a limit: each LF becomes LF CR LF, since the lines
    // are too short to be split.
    std::string longContent;
    for (char c : longText) longContent += c == '\n' ? std::string("\n\r\n") : std::string(1, c);
    // The first line gives 99 + 3 bytes and the other ten 100 + 3 each: 102 + 1030 = 1132.
    ASSERT_EQ(longContent.size(), 1132u);
    // Exactly 1001 bytes: fits.
    const std::string fitting = std::string(198, 'y') + "\n" + Repeat(std::string(197, 'y') + "\n", 4);

    const Imported got =
        Import("short\n" + End("A") + longText + End("B") + longText + End("C") + fitting + End("D"), false);
    ASSERT_EQ(got.report.count, 4);
    // The numbers are question numbers counted from 1. Questions 1 and 4 fit and must not appear.
    EXPECT_EQ(got.report.cutNumbers, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(got.content(2), longContent.substr(0, 1000));
    EXPECT_EQ(got.content(3), longContent.substr(0, 1000));
    // 198 + 3 for the first line and 4 * (197 + 3) for the rest make 1001, the most that is kept.
    EXPECT_EQ(got.content(4).size(), 1001u);
    EXPECT_EQ(got.records[4].answer, 4);
}

TEST(ImportTest, ImportTextFileWritesTheBankBesideTheTextFile) {
    ScopedWorkDir dir;
    WriteBytes("a.txt", kEightLines);
    // Longer than the new bank, so an overwrite that didn't shorten the file would leave old bytes
    // behind and fail the size check.
    WriteBytes("a.txt.tiku", std::string(50000, 'z'));  // replaced
    const TextImportResult result = ImportTextFile(u"a.txt", true);
    ASSERT_EQ(result.status, ImportStatus::Ok) << result.error;
    EXPECT_EQ(result.bankFile, u"a.txt.tiku");

    const std::string bank = ReadBytes("a.txt.tiku");
    // Four records of 2252 bytes: header, two questions and the trailing one.
    ASSERT_EQ(bank.size(), 9008u);
    // Header: question count 2, every other byte 0 (so its unit is empty).
    std::string header(2252, '\0');
    // The count is a little-endian number, so a small one shows in its first byte alone.
    header[1036] = 2;
    EXPECT_EQ(bank.substr(0, 2252), header);
    // The text starts 34 bytes into the record. Each part takes 20 + 3 bytes, 46 together, and the
    // four zeros after them show that nothing follows.
    EXPECT_EQ(bank.substr(2252 + 34, 50), std::string("Question one, part 1\n\r\nQuestion one, part 2\n\r\n") +
                                              std::string(4, '\0'));
    EXPECT_EQ(bank.substr(4 * 2252 - 2252), std::string(2252, '\0'));
}

TEST(ImportTest, MissingTextFileWritesNothing) {
    ScopedWorkDir dir;
    const TextImportResult result = ImportTextFile(u"missing.txt", true);
    EXPECT_EQ(result.status, ImportStatus::CannotRead);
    EXPECT_FALSE(result.error.empty());
    // A failed read must not leave an empty bank that looks like a finished import.
    EXPECT_FALSE(std::filesystem::exists("missing.txt.tiku"));
}

TEST(ImportTest, HostileFilesStayInBounds) {
    // One 10 MB line closed at its very end: a single question, cut to its field.
    const std::string huge = std::string(10 * 1024 * 1024, 'x') + kSemi + "\n";
    Imported big = Import(huge, false);
    ASSERT_EQ(big.report.count, 1);
    // The text is single-byte, so the cut never falls inside a character and uses the full 1001
    // bytes.
    EXPECT_EQ(big.content(1).size(), 1001u);
    EXPECT_EQ(big.report.cutNumbers, std::vector<std::int32_t>{1});

    // Binary garbage: whatever it makes, nothing past the trailing record is touched.
    std::string garbage(1 << 20, '\0');
    // A fixed start value gives the same garbage in each run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (char& c : garbage) {
        state = state * 1103515245u + 12345u;
        // Takes the high byte, because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(state >> 24);
    }
    for (bool drop : {true, false}) {
        Imported g = Import(garbage, drop);
        // Must hold before the next lines use the count as an index.
        ASSERT_LE(g.report.count, kMaxImportQuestions);
        EXPECT_TRUE(AllZero(&g.records[g.report.count + 1], kRecordSize));
        // With a full bank this index would lie past the end of the array, so there is nothing to
        // look at.
        if (g.report.count + 2 < BANK_CAPACITY) {
            EXPECT_EQ(g.records[g.report.count + 2].id, 0x5A5A5A5A);
        }
    }
}

TEST(ImportTest, OnlyARegularTextFileWithinTheLimitIsRead) {
    ScopedWorkDir dir;
    struct Case {
        std::string name;
        platform::ReadStatus status;
        std::string error;
    };
    std::vector<Case> cases;
    for (const std::string& name : testing_support::MakeNonRegularFiles(".txt"))
        cases.push_back({name, platform::ReadStatus::NotRegularFile, platform::kNotRegularFileText});
    // An endless text is refused too, before anything is read.
    WriteBytes("big.txt", kEightLines);
    // One byte over the limit. The file grows by zero bytes, so its size is the only reason to
    // refuse it.
    std::filesystem::resize_file("big.txt", kMaxImportFileSize + 1);
    cases.push_back({"big.txt", platform::ReadStatus::TooLarge, "文件太大"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = platform::NameFromNative(c.name);
        // The timed call comes first and its result is ignored. Should it not finish, the
        // assertion ends the test before the second, untimed call is made.
        ASSERT_TRUE(testing_support::FinishesWithin(5, [&] { ImportTextFile(path, true); }));
        const TextImportResult result = ImportTextFile(path, true);
        EXPECT_EQ(result.status, ImportStatus::CannotRead);
        EXPECT_EQ(result.readStatus, c.status);
        EXPECT_EQ(result.error, c.error);
        // A refused file must not leave a bank beside it.
        EXPECT_FALSE(std::filesystem::exists(c.name + ".tiku"));
    }

    // A text of exactly the limit is imported.
    std::filesystem::resize_file("big.txt", kMaxImportFileSize);
    const TextImportResult result = ImportTextFile(u"big.txt", true);
    EXPECT_EQ(result.status, ImportStatus::Ok) << result.error;
    // The zero bytes that pad the file contain no LF and follow the last end line, so they add no
    // question to the two of the example.
    EXPECT_EQ(result.report.count, 2);
}

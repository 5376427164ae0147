/*
 * Checks loading and saving of bank files against byte images built here by hand, so a mistake
 * made the same way in both directions still shows. Record and Header lay out the images;
 * WriteBytes puts them on disk for loading, or ReadBytes fetches what a save wrote for comparison.
 * Load returns the array LoadBankFile fills, with the header in slot 0 and question n in slot n.
 * File names are relative and recur between tests, so each test that touches files makes its
 * ScopedWorkDir before anything else.
 */
#include "bank/answer_codes.h"
#include "bank/bank_file.h"
#include "bank/question_list.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

// Builds one 2252-byte record byte by byte, at the documented offsets.
std::string Record(std::int32_t id, const std::string& unit, const std::string& content, std::int32_t answer,
                   const std::string& picture, const std::string& explanation) {
    // Starts as all NULs, so a short field is already padded. A field that fills its room gets no
    // terminator, which some tests below need.
    std::string r(2252, '\0');
    // Little-endian. The cast to unsigned comes before the shifts so negative values give their
    // two's complement bytes: -4 is stored as FC FF FF FF.
    auto putInt = [&](std::size_t at, std::int32_t v) {
        for (int k = 0; k < 4; ++k) r[at + k] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
    };
    putInt(0, id);
    // Lengths are not checked here. Callers keep the unit within 30 bytes, the content within 1002
    // and the picture within 200, or the text runs into the next field.
    r.replace(4, unit.size(), unit);
    r.replace(34, content.size(), content);
    putInt(1036, answer);
    r.replace(1040, picture.size(), picture);
    r.replace(1240, explanation.size(), explanation);
    return r;
}

// A header has the shape of a question: id 0, the bank's unit in the unit field, and the number of
// questions at offset 1036, where a question has its answer.
std::string Header(const std::string& unit, std::int32_t count) { return Record(0, unit, "", count, "", ""); }

struct Loaded {
    // On the heap because of its size: index 2999 is used below, so it has at least 3000 records
    // of 2252 bytes, about 6.7 MB.
    std::unique_ptr<TK_RECORD[]> records{new TK_RECORD[BANK_CAPACITY]};
    LoadResult result;
};

Loaded Load(const std::u16string& name) {
    Loaded l;
    l.result = LoadBankFile(name, l.records.get());
    return l;
}

}  // namespace

TEST(AnswerCodesTest, MapBothWays) {
    const struct { std::u16string text; std::int32_t code; } known[] = {
        {u"A", 1}, {u"B", 2}, {u"C", 3}, {u"D", 4}, {u"错", 5}, {u"对", 6}};
    for (const auto& k : known) {
        EXPECT_EQ(AnswerCodeOf(k.text), k.code);
        EXPECT_EQ(AnswerTextOf(k.code), k.text);
    }
    // The match is exact, with no trimming or case folding, and text that isn't one of the six
    // falls back to 1, the code of A. The other direction has no such fallback: an unknown code
    // gives empty text.
    for (std::u16string other : {u"a", u" A", u"A ", u"", u"AB", u"E"}) EXPECT_EQ(AnswerCodeOf(other), 1);
    for (std::int32_t code : {0, -1, 7, 1000}) EXPECT_EQ(AnswerTextOf(code), u"");
}

TEST(BankFileTest, EmptyBankIsHeaderAndTrailer) {
    ScopedWorkDir dir;
    ASSERT_TRUE(SaveBankFile(u"空.tiku", u"第一单元", {}).ok);
    EXPECT_EQ(ReadBytes("空.tiku"), Header(platform::ToGbk(u"第一单元"), 0) + std::string(2252, '\0'));
}

TEST(BankFileTest, WritesEveryFieldAtItsOffset) {
    ScopedWorkDir dir;
    // Ids are neither sorted nor positive, and answer 9 has no text of its own; all must be stored
    // as given. A row lists explanation before picture, while the record has the picture first, so
    // "x" and "p" change places in the expected bytes.
    const std::vector<BankRow> rows = {
        {7, u"单元一", u"题一\r\n第二行", 2, u"解析一", u"单元一\\123.bmp"},
        {3, u"u", u"", 9, u"", u""},
        {-4, u"", u"三", 6, u"x", u"p"},
    };
    ASSERT_TRUE(SaveBankFile(u"b.tiku", u"单元一", rows).ok);
    const std::string bytes = ReadBytes("b.tiku");
    // Five records of 2252 bytes: the header, three questions and the trailer.
    ASSERT_EQ(bytes.size(), 11260u);
    const std::string expected =
        Header(platform::ToGbk(u"单元一"), 3) +
        Record(7, platform::ToGbk(u"单元一"), platform::ToGbk(u"题一\r\n第二行"), 2,
               platform::ToGbk(u"单元一\\123.bmp"), platform::ToGbk(u"解析一")) +
        Record(3, "u", "", 9, "", "") + Record(-4, "", platform::ToGbk(u"三"), 6, "p", "x") + std::string(2252, '\0');
    // Comparing whole images covers the padding too: a stray byte after a short text fails here.
    EXPECT_EQ(bytes, expected);
}

TEST(BankFileTest, ReadsWhatItWrites) {
    ScopedWorkDir dir;
    const std::vector<BankRow> rows = {{10, u"甲", u"内容 ☆", 5, u"解析", u"甲\\1.bmp"},
                                       {2, u"乙", u"二", 1, u"", u""}};
    ASSERT_TRUE(SaveBankFile(u"r.tiku", u"甲", rows).ok);
    Loaded l = Load(u"r.tiku");
    ASSERT_EQ(l.result.status, LoadStatus::Ok);
    EXPECT_EQ(l.result.count, 2);
    EXPECT_EQ(l.result.unitDir, u"甲");
    // After a load, the header's answer field in slot 0 still holds the count.
    EXPECT_EQ(l.records[0].answer, 2);
    for (int i = 0; i < 2; ++i) {
        const BankRow got = RowOfRecord(l.records[i + 1]);
        EXPECT_EQ(got.id, rows[i].id);
        EXPECT_EQ(got.unit, rows[i].unit);
        EXPECT_EQ(got.content, rows[i].content);
        EXPECT_EQ(got.answer, rows[i].answer);
        EXPECT_EQ(got.explanation, rows[i].explanation);
        EXPECT_EQ(got.picture, rows[i].picture);
    }
}

TEST(BankFileTest, WhateverFollowsTheQuestionsIsIgnored) {
    ScopedWorkDir dir;
    const std::string q = Record(5, "u", "q", 3, "", "");
    WriteBytes("a.tiku", Header("u", 1) + q + std::string(2252, '\0'));
    // One whole non-zero record and a torn one follow the question. The header's count of 1 is
    // met, so neither makes the bank Damaged.
    WriteBytes("b.tiku", Header("u", 1) + q + std::string(2252, '\x7F') + "tail garbage");
    WriteBytes("c.tiku", Header("u", 1) + q);  // no trailing record at all
    for (auto name : {u"a.tiku", u"b.tiku", u"c.tiku"}) {
        Loaded l = Load(name);
        EXPECT_EQ(l.result.status, LoadStatus::Ok);
        ASSERT_EQ(l.result.count, 1);
        // Loading keeps the raw bytes; decoding happens later, in FieldText and RowOfRecord.
        EXPECT_EQ(std::memcmp(&l.records[1], q.data(), 2252), 0);
    }
}

TEST(BankFileTest, FieldWithoutNulIsReadWhole) {
    ScopedWorkDir dir;
    // Content starts right after the 30 unit bytes, so a reader looking for a NUL would run on and
    // return thirty u's and a "c".
    std::string q = Record(1, std::string(30, 'u'), "c", 1, "", "");
    WriteBytes("n.tiku", Header(std::string(30, 'h'), 1) + q);
    Loaded l = Load(u"n.tiku");
    EXPECT_EQ(l.result.unitDir, std::u16string(30, u'h'));
    EXPECT_EQ(FieldText(l.records[1].unit), std::u16string(30, u'u'));
    EXPECT_EQ(FieldText(l.records[1].content), u"c");
}

TEST(BankFileTest, BytesThatAreNotGbkReadAsReplacementCharacters) {
    ScopedWorkDir dir;
    // 笔画€最少 from a GB18030 editor: its € (A2 E3) is one unmapped pair.
    const std::string gb18030 = platform::ToGbk(u"笔画") + "\xA2\xE3" + platform::ToGbk(u"最少");
    // The literal is split because b is a hex digit and would otherwise join the \xFF escape. FF
    // can't start a GBK character, and B2 is a lead byte with nothing after it; each becomes one
    // U+FFFD.
    WriteBytes("x.tiku", Header("u", 1) + Record(1, "\xFF", "a\xFF" "b\xB2", 1, "", gb18030));
    Loaded l = Load(u"x.tiku");
    ASSERT_EQ(l.result.count, 1);
    EXPECT_EQ(FieldText(l.records[1].unit), u"\uFFFD");
    EXPECT_EQ(FieldText(l.records[1].content), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(FieldText(l.records[1].explanation), u"笔画\uFFFD最少");
}

TEST(BankFileTest, EmptyHeaderUnitAndZeroByteFile) {
    ScopedWorkDir dir;
    // No bytes at all counts as an empty bank and is Ok, whereas a header cut off partway, as in
    // the next test, is Damaged.
    WriteBytes("zero.tiku", "");
    Loaded zero = Load(u"zero.tiku");
    EXPECT_EQ(zero.result.status, LoadStatus::Ok);
    EXPECT_EQ(zero.result.count, 0);
    EXPECT_EQ(zero.result.unitDir, u"");

    WriteBytes("e.tiku", Header("", 0) + std::string(2252, '\0'));
    Loaded e = Load(u"e.tiku");
    EXPECT_EQ(e.result.status, LoadStatus::Ok);
    EXPECT_EQ(e.result.unitDir, u"");
}

TEST(BankFileTest, DamagedHeadersNeverReadPastTheArray) {
    ScopedWorkDir dir;
    const std::string q1 = Record(1, "", "one", 1, "", "");
    const std::string q2 = Record(2, "", "two", 2, "", "");
    const std::string zero(2252, '\0');
    // When the header's count can't be met, the count comes from the whole records after the
    // header, less an all-zero one at the end. "negative" has three such records, the last zero,
    // giving 2; "truncated" has one whole record and 1000 bytes, giving 1. A zero record between
    // questions still counts, hence 3.
    const struct {
        const char* name;
        std::string bytes;
        std::int32_t expectedCount;
    } cases[] = {
        {"negative", Header("u", -1) + q1 + q2 + zero, 2},
        {"3000", Header("u", 3000) + q1 + q2 + zero, 2},
        {"max", Header("u", 2147483647) + q1 + q2, 2},
        // A count above the records there are: the all-zero trailing record
        // at the file's end is no question, whatever follows it short of a record.
        {"short", Header("u", 5) + q1 + q2 + zero, 2},
        {"short, a torn record after the trailer", Header("u", 5) + q1 + q2 + zero + "xx", 2},
        {"short, a zero record between questions", Header("u", 5) + q1 + zero + q2, 3},
        {"negative, no trailer", Header("u", -1) + q1 + q2, 2},
        {"truncated", Header("u", 2) + q1 + q2.substr(0, 1000), 1},
        {"header cut", Header("u", 2).substr(0, 100), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("d.tiku", c.bytes);
        Loaded l = Load(u"d.tiku");
        EXPECT_EQ(l.result.status, LoadStatus::Damaged);
        EXPECT_EQ(l.result.count, c.expectedCount);
        // The corrected count also replaces the bad one in slot 0, so a loop bounded by that field
        // stays within the records read.
        EXPECT_EQ(l.records[0].answer, c.expectedCount);
        // The probe, which keeps no records, finds the same.
        const LoadResult probed = ProbeBankFile(u"d.tiku");
        EXPECT_EQ(probed.status, LoadStatus::Damaged);
        EXPECT_EQ(probed.count, c.expectedCount);
        // "header cut" yields no questions, so slot 1 has nothing to compare.
        if (c.expectedCount >= 1) {
            EXPECT_EQ(FieldText(l.records[1].content), u"one");
        }
    }
}

TEST(BankFileTest, AFullHeaderOf2999QuestionsIsRead) {
    ScopedWorkDir dir;
    std::vector<BankRow> rows(kMaxBankQuestions);
    for (int i = 0; i < kMaxBankQuestions; ++i) rows[i] = {i + 1, u"u", u"q", 1, u"", u""};
    ASSERT_TRUE(SaveBankFile(u"full.tiku", u"u", rows).ok);
    Loaded l = Load(u"full.tiku");
    EXPECT_EQ(l.result.status, LoadStatus::Ok);
    EXPECT_EQ(l.result.count, 2999);
    // The last question sits in slot 2999, since slot 0 is taken by the header.
    EXPECT_EQ(l.records[2999].id, 2999);
}

TEST(BankFileTest, UnreadableFilesReportFailure) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("folder.tiku");
    for (auto name : {u"missing.tiku", u"folder.tiku", u""}) {
        Loaded l = Load(name);
        // Load has already cleared this field, so it is set to 77 again to show that a failed open
        // itself resets the count, leaving no earlier bank's count behind.
        l.records[0].answer = 77;
        l.result = LoadBankFile(name, l.records.get());
        EXPECT_EQ(l.result.status, LoadStatus::CannotOpen);
        EXPECT_EQ(l.records[0].answer, 0);
        EXPECT_EQ(ProbeBankFile(name).status, LoadStatus::CannotOpen);
    }
}

TEST(BankFileTest, LongTextIsCutAtACharacterBoundary) {
    ScopedWorkDir dir;
    // 1001 bytes of room: 500 Chinese characters (1000 bytes) fit, the 501st doesn't.
    const std::u16string longContent(501, u'题');
    // The unit field has 30 bytes and a save keeps the last for a NUL, so 29 is the longest unit
    // that survives whole: 1 + 14 × 2.
    const std::u16string unit29 = u"a" + std::u16string(14, u'单');  // exactly 29 bytes
    const std::vector<BankRow> rows = {
        {1, unit29, longContent, 1, std::u16string(1000, u'x'), u""},
        {2, std::u16string(40, u'u'), u"short", 1, u"", u""},  // a long unit is cut without a word
    };
    SaveResult saved = SaveBankFile(u"l.tiku", u"u", rows);
    ASSERT_TRUE(saved.ok);
    // Question 1 loses both content and explanation yet is listed once; question 2 loses only part
    // of its unit and is not listed.
    EXPECT_EQ(saved.cutIds, std::vector<std::int32_t>{1});
    Loaded l = Load(u"l.tiku");
    EXPECT_EQ(FieldText(l.records[1].content), std::u16string(500, u'题'));
    EXPECT_EQ(FieldText(l.records[1].explanation), std::u16string(999, u'x'));
    EXPECT_EQ(FieldText(l.records[1].unit), unit29);
    EXPECT_EQ(l.records[1].unit[29], '\0');
    EXPECT_EQ(FieldText(l.records[2].unit), std::u16string(29, u'u'));
    // Nothing spilled into the next field.
    EXPECT_EQ(l.records[1].answer, 1);
}

TEST(BankFileTest, FieldsReadWholeAreCutBeforeACharacterWhenSaved) {
    // A field read without its NUL is one byte longer than a save writes:
    // the cut falls before the character that doesn't fit, never inside it.
    ScopedWorkDir dir;
    const std::string dan = platform::ToGbk(u"单");
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Room is 29 bytes for the unit and 1001 for the content. Fifteen two-byte characters take 30,
    // so 14 stay (28 bytes) and byte 29 becomes NUL. With a leading "a" the 14 characters end
    // exactly at 29, and only the final "b" goes.
    const struct {
        std::string unit;         // 30 bytes, no NUL
        std::string savedUnit;
        std::string content;      // 1002 bytes, no NUL
        std::string savedContent;
    } cases[] = {
        {times(dan, 15), times(dan, 14), times(dan, 501), times(dan, 500)},
        {"a" + times(dan, 14) + "b", "a" + times(dan, 14), "a" + times(dan, 500) + "b", "a" + times(dan, 500)},
        {std::string(30, 'u'), std::string(29, 'u'), std::string(1002, 'c'), std::string(1001, 'c')},
    };
    for (const auto& c : cases) {
        // Guards the table: one byte fewer would leave a NUL in the field and the case would no
        // longer test a full one.
        ASSERT_EQ(c.unit.size(), 30u);
        ASSERT_EQ(c.content.size(), 1002u);
        WriteBytes("full.tiku", Header("u", 1) + Record(1, c.unit, c.content, 2, "", "") + std::string(2252, '\0'));
        QuestionList list;
        ASSERT_EQ(LoadBankQuestions(u"full.tiku", list).status, LoadStatus::Ok);
        ASSERT_TRUE(SaveStoredQuestions(u"saved.tiku", u"u", list.all()).ok);
        const std::string saved = ReadBytes("saved.tiku");
        ASSERT_EQ(saved.size(), 3u * 2252);
        const std::string record = saved.substr(2252, 2252);
        // The rest of the field must be NULs, so half of a dropped character left behind would
        // show.
        EXPECT_EQ(record.substr(4, 30), c.savedUnit + std::string(30 - c.savedUnit.size(), '\0'));
        EXPECT_EQ(record.substr(34, 1002), c.savedContent + std::string(1002 - c.savedContent.size(), '\0'));
        EXPECT_EQ(record[1036], 2);  // the answer after the content is untouched
    }
}

TEST(BankFileTest, DiskFullDuringASaveKeepsTheOldFile) {
    // A 64 KiB filesystem of its own: mounting needs root, so elsewhere skip.
    ScopedWorkDir dir;
    std::filesystem::create_directory("small");
    if (!testing_support::RunningAsRoot() || std::system("mount -t tmpfs -o size=64k tmpfs small 2>/dev/null") != 0)
        GTEST_SKIP() << "cannot mount a small filesystem here";
    // Declared after dir, so it is destroyed first: the filesystem is unmounted before the working
    // directory goes, also when an ASSERT returns early.
    struct Unmount {
        ~Unmount() { EXPECT_EQ(std::system("umount small"), 0); }
    } unmount;
    std::vector<BankRow> few(3, BankRow{1, u"u", u"q", 1, u"", u""});
    ASSERT_TRUE(SaveBankFile(u"small/b.tiku", u"u", few).ok);
    const std::string before = ReadBytes("small/b.tiku");
    std::vector<BankRow> many(100, BankRow{1, u"u", u"q", 1, u"", u""});  // 230 KB: does not fit
    const SaveResult saved = SaveBankFile(u"small/b.tiku", u"u", many);
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("No space"), std::string::npos) << saved.error;
    EXPECT_EQ(ReadBytes("small/b.tiku"), before);
    // The bank is the sole entry, so the failed save left no partial file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("small"), {}), 1);
}

TEST(BankFileTest, FailedSaveKeepsTheOldFile) {
    ScopedWorkDir dir;
    const std::string old = Header("u", 0) + std::string(2252, '\0');
    WriteBytes("keep.tiku", old);
    std::filesystem::create_directory("ro");
    WriteBytes("ro/keep.tiku", old);
    chmod("ro", 0555);
    // Root ignores the folder's 0555 mode, so the save would succeed there and prove nothing.
    if (!testing_support::RunningAsRoot()) {
        EXPECT_FALSE(SaveBankFile(u"ro/keep.tiku", u"u", {}).ok);
        EXPECT_EQ(ReadBytes("ro/keep.tiku"), old);
    }
    // A save doesn't create a missing folder; it fails.
    EXPECT_FALSE(SaveBankFile(u"nofolder/keep.tiku", u"u", {}).ok);
    EXPECT_EQ(ReadBytes("keep.tiku"), old);
}

TEST(BankFileTest, FilesThatAreNotRegularAreRefusedWithoutBlocking) {
    ScopedWorkDir dir;
    for (const std::string& name : testing_support::MakeNonRegularFiles()) {
        SCOPED_TRACE(name);
        const std::u16string path = platform::NameFromNative(name);
        // Tried under a time limit first: an open that waits, as on a FIFO without a writer, would
        // otherwise hang the direct call below.
        ASSERT_TRUE(testing_support::FinishesWithin(5, [&] { Load(path); }));
        Loaded l;
        l.records[0].answer = 77;
        l.result = LoadBankFile(path, l.records.get());
        EXPECT_EQ(l.result.status, LoadStatus::CannotOpen);
        EXPECT_EQ(l.result.readStatus, platform::ReadStatus::NotRegularFile);
        EXPECT_EQ(l.result.error, platform::kNotRegularFileText);
        EXPECT_EQ(l.records[0].answer, 0);
    }
}

TEST(BankFileTest, AFileLargerThanAnyBankIsRefusedUnread) {
    ScopedWorkDir dir;
    const std::string sound = Header("u", 1) + Record(1, "", "q", 1, "", "") + std::string(2252, '\0');
    // The limit itself is still accepted; one byte more is refused.
    for (std::uint64_t size : {kMaxBankFileSize, kMaxBankFileSize + 1}) {
        SCOPED_TRACE(size);
        WriteBytes("big.tiku", sound);
        // The sound bank stays at the front, so at the limit its one question is read and the long
        // run of zeros after it is ignored.
        std::filesystem::resize_file("big.tiku", size);  // zeros, without using the disk
        Loaded l = Load(u"big.tiku");
        if (size <= kMaxBankFileSize) {
            EXPECT_EQ(l.result.status, LoadStatus::Ok);
            EXPECT_EQ(l.result.count, 1);
        } else {
            EXPECT_EQ(l.result.status, LoadStatus::CannotOpen);
            EXPECT_EQ(l.result.readStatus, platform::ReadStatus::TooLarge);
            EXPECT_EQ(l.result.error, "文件太大");
            EXPECT_EQ(l.records[0].answer, 0);
        }
    }
}

TEST(BankFileTest, ABankWithAGbkNameIsListedOpenedAndSavedInPlace) {
    ScopedWorkDir dir;
    // The name on disk is GBK bytes, not UTF-8. Loading and saving take the name as ListBankFiles
    // returned it; DisplayName's text is compared only as what a user sees.
    const std::string gbkName = platform::ToGbk(u"第一单元") + ".tiku";
    WriteBytes(gbkName, Header("u", 1) + Record(4, "", "q", 2, "", "") + std::string(2252, '\0'));
    const std::vector<std::u16string> names = platform::ListBankFiles();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(platform::DisplayName(names[0]), u"第一单元.tiku");
    Loaded l = Load(names[0]);
    ASSERT_EQ(l.result.status, LoadStatus::Ok);
    EXPECT_EQ(l.result.count, 1);
    ASSERT_TRUE(SaveBankFile(names[0], u"u", {}).ok);
    EXPECT_EQ(ReadBytes(gbkName), Header("u", 0) + std::string(2252, '\0'));
    // Still one entry: the save replaced the GBK-named file and did not add a second one under a
    // UTF-8 name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

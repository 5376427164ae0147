// A folder's banks side by side: listing them from their headers, finding a
// text in every bank, and copying questions into another bank.
#include "bank/bank_backups.h"
#include "bank/bank_copy.h"
#include "bank/bank_library.h"
#include "bank/question_list.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

// ASSERT_TRUE leaves only this helper, so a failed save is recorded but the calling test still
// runs on. The helper has to return void for the macro to compile.
void Save(const std::u16string& path, const std::u16string& unit, const std::vector<BankRow>& rows) {
    ASSERT_TRUE(SaveBankFile(path, unit, rows).ok);
}

BankRow Row(std::int32_t id, std::u16string content, std::u16string picture = u"", std::u16string explanation = u"") {
    return {id, u"u", std::move(content), 2, std::move(explanation), std::move(picture)};
}

// Copies the questions out, so the result outlives the local list.
std::vector<StoredQuestion> Questions(const std::u16string& path) {
    QuestionList list;
    LoadBankQuestions(path, list);
    return {list.all().begin(), list.all().end()};
}

TEST(LibraryListTest, ListsEachBankFromItsHeaderSortedByName) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("lib");
    // b is saved before a, so the sorted result can't come from the order of creation.
    Save(u"lib/b.tiku", u"第二单元", {Row(1, u"一"), Row(2, u"二"), Row(5, u"三")});
    Save(u"lib/a.tiku", u"a", {});
    std::string damaged = ReadBytes("lib/b.tiku");
    // 2252 * 2 + 100 is 4604 bytes: one record's room for the header, one whole question, and the
    // first 100 bytes of the next.
    damaged.resize(2252 * 2 + 100);  // the header counts 3, one whole question is there
    WriteBytes("lib/c.tiku", damaged);
    std::filesystem::create_directory("lib/d.tiku");  // a folder of that name is no bank
    WriteBytes("lib/notes.txt", "x");
    // Set back a day, so savedSeconds can only match if it comes from the file's modification time
    // and not from the time of listing.
    std::filesystem::last_write_time("lib/b.tiku", std::filesystem::file_time_type::clock::now() -
                                                       std::chrono::hours(24));

    const std::vector<LibraryBank> banks = ListLibrary(u"lib");
    // a, b and the damaged c. A bank that can't be read whole stays in the list with its status.
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_EQ(banks[0].name, u"a.tiku");
    EXPECT_EQ(banks[0].questions, 0);
    EXPECT_EQ(banks[0].status, LoadStatus::Ok);
    EXPECT_EQ(banks[1].path, u"lib/b.tiku");
    EXPECT_EQ(banks[1].unitDir, u"第二单元");
    EXPECT_EQ(banks[1].questions, 3);
    const std::int64_t now = std::time(nullptr);
    // Two minutes of tolerance absorb a slow run and the rounding between the file clock and whole
    // seconds.
    EXPECT_NEAR(static_cast<double>(banks[1].savedSeconds), static_cast<double>(now - 24 * 3600), 120);
    EXPECT_NEAR(static_cast<double>(banks[0].savedSeconds), static_cast<double>(now), 120);
    EXPECT_EQ(banks[2].status, LoadStatus::Damaged);
    // For a damaged bank the count is what can be read, 1, not the 3 its header claims.
    EXPECT_EQ(banks[2].questions, 1);
}

TEST(LibraryFindTest, FindsInIdContentAndExplanationBankByBankAsTheFindBar) {
    ScopedWorkDir dir;
    Save(u"a.tiku", u"a", {Row(1, u"甲乙\r\nDNA 复制"), Row(2, u"丙", u"", u"解析里有 dna"), Row(13, u"丁")});
    Save(u"b.tiku", u"b", {Row(7, u"ｄｎａ 全角"), Row(8, u"Ｄｎａ 全角大写"), Row(9, u"ΑΒΓ 希腊")});
    WriteBytes("c.tiku", std::string(100, 'x'));  // shorter than its header

    struct Case {
        std::u16string text;
        std::vector<std::pair<std::u16string, std::int32_t>> found;  // bank, id
    } cases[] = {
        {u"dna", {{u"a.tiku", 1}, {u"a.tiku", 2}}},  // case folded; full-width stays apart
        {u"ＤＮＡ", {{u"b.tiku", 7}, {u"b.tiku", 8}}},
        {u"αβγ", {{u"b.tiku", 9}}},
        {u"3", {{u"a.tiku", 13}}},  // the id as the list shows it
        {u"复制", {{u"a.tiku", 1}}},
        {u"解析里", {{u"a.tiku", 2}}},
        {u"全角", {{u"b.tiku", 7}, {u"b.tiku", 8}}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> banks;
        std::vector<std::pair<std::u16string, std::int32_t>> found;
        // An empty folder name searches the current directory, and the paths then come back
        // without a prefix.
        FindInLibrary(u"", c.text, [&](const BankFinds& finds) {
            banks.push_back(finds.path);
            for (const FoundQuestion& q : finds.found) found.emplace_back(finds.path, q.id);
            return true;
        });
        // The callback runs once for every bank, also when nothing was found there, when the bank
        // is damaged and when the text is empty.
        EXPECT_EQ(banks, (std::vector<std::u16string>{u"a.tiku", u"b.tiku", u"c.tiku"}));
        EXPECT_EQ(found, c.found) << platform::ToUtf8(c.text);
    }

    std::vector<BankFinds> all;
    FindInLibrary(u".", u"dna", [&](const BankFinds& finds) {
        all.push_back(finds);
        return false;  // stops after the first bank
    });
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].found.size(), 2u);
    const FoundQuestion& first = all[0].found[0];
    EXPECT_EQ(first.field, FoundIn::Content);
    // Carriage return and line feed each become one space, so the line keeps its length and
    // position still indexes it.
    EXPECT_EQ(first.line, u"甲乙  DNA 复制");
    EXPECT_EQ(first.line.substr(first.position, first.length), u"DNA");
    EXPECT_EQ(all[0].found[1].field, FoundIn::Explanation);
    // Counted in the explanation: four characters and a space precede "dna". The line is still the
    // content, here one character long, so this position must not be used to cut it.
    EXPECT_EQ(all[0].found[1].position, 5u);
    EXPECT_EQ(all[0].found[1].line, u"丙");

    std::vector<LoadStatus> statuses;
    // The damaged first bank does not end the search: the missing second one is reported too.
    FindInBanks(std::vector<std::u16string>{u"c.tiku", u"missing.tiku"}, u"x", [&](const BankFinds& finds) {
        statuses.push_back(finds.status);
        return true;
    });
    EXPECT_EQ(statuses, (std::vector<LoadStatus>{LoadStatus::Damaged, LoadStatus::CannotOpen}));
}

TEST(CopyToBankTest, NewIdsPicturesNeverOverwrittenAndABackup) {
    ScopedWorkDir dir;
    std::filesystem::create_directories("src/单元甲");
    std::filesystem::create_directories("dst/乙");
    WriteBytes("src/单元甲/1.bmp", "BM-source-one");
    WriteBytes("src/单元甲/2.bmp", "BM-same");
    WriteBytes("dst/乙/1.bmp", "BM-theirs");  // another picture of that name: kept
    WriteBytes("dst/乙/2.bmp", "BM-same");    // the same picture: used as it is
    Save(u"src/a.tiku", u"单元甲",
         {Row(3, u"一", u"单元甲\\1.bmp"), Row(4, u"二", u"单元甲\\2.bmp"), Row(5, u"三", u"单元甲\\none.bmp")});
    Save(u"dst/乙.tiku", u"乙", {Row(1, u"旧一"), Row(40, u"旧二")});

    const std::vector<StoredQuestion> source = Questions(u"src/a.tiku");
    const CopyResult copied = CopyQuestionsToBank(u"src/a.tiku", source, u"dst/乙.tiku");
    ASSERT_TRUE(copied.ok) << copied.message;
    // Numbering goes on from the target's highest id, 40. The gap between 1 and 40 is not filled,
    // and the source ids 3 to 5 are dropped.
    EXPECT_EQ(copied.newIds, (std::vector<std::int32_t>{41, 42, 43}));
    // Named by the new id, 43, not by the source's 5.
    EXPECT_EQ(copied.pictureNotCopied, (std::vector<std::int32_t>{43}));
    EXPECT_FALSE(copied.backup.empty());
    EXPECT_EQ(ListBackups(u"dst/乙.tiku").size(), 1u);

    const std::vector<StoredQuestion> target = Questions(u"dst/乙.tiku");
    ASSERT_EQ(target.size(), 5u);
    EXPECT_EQ(platform::FromGbk(target[2].content), u"一");
    EXPECT_EQ(platform::FromGbk(target[2].unit), u"乙.tiku");  // a new row's unit cell
    // 1.bmp is taken by a picture with other bytes, so the copy gets a suffix and the row points
    // to the new name.
    EXPECT_EQ(platform::FromGbk(target[2].picture), u"乙\\1_2.bmp");
    EXPECT_EQ(platform::FromGbk(target[3].picture), u"乙\\2.bmp");
    EXPECT_EQ(platform::FromGbk(target[4].picture), u"单元甲\\none.bmp");  // kept, reported
    EXPECT_EQ(ReadBytes("dst/乙/1.bmp"), "BM-theirs");
    EXPECT_EQ(ReadBytes("dst/乙/1_2.bmp"), "BM-source-one");
    EXPECT_EQ(Questions(u"src/a.tiku").size(), 3u);  // the source is not touched
}

TEST(CopyToBankTest, AFullTargetRefusesNamingHowManyFit) {
    ScopedWorkDir dir;
    std::vector<BankRow> rows;
    // Fills all places but one, with ids from 1 up, so the last free id is kMaxBankQuestions
    // itself.
    for (int id = 1; id <= kMaxBankQuestions - 1; ++id) rows.push_back(Row(id, u"题"));
    Save(u"full.tiku", u"full", rows);
    Save(u"a.tiku", u"a", {Row(1, u"一"), Row(2, u"二")});
    const std::string before = ReadBytes("full.tiku");

    const std::vector<StoredQuestion> two = Questions(u"a.tiku");
    // Two questions for one place: nothing is copied, not even the one that would fit.
    const CopyResult refused = CopyQuestionsToBank(u"a.tiku", two, u"full.tiku");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.room, 1);
    EXPECT_NE(refused.message.find("只能再放 1 道"), std::string::npos) << refused.message;
    EXPECT_EQ(ReadBytes("full.tiku"), before);
    // The refusal comes before the backup step, so no backup folder is left behind.
    EXPECT_FALSE(std::filesystem::exists(".tiku-backups"));

    // The span only views the vector, which has to live until the call returns.
    const CopyResult one = CopyQuestionsToBank(u"a.tiku", std::span(two).first(1), u"full.tiku");
    ASSERT_TRUE(one.ok) << one.message;
    EXPECT_EQ(one.newIds, (std::vector<std::int32_t>{kMaxBankQuestions}));
    EXPECT_EQ(ProbeBankFile(u"full.tiku").count, kMaxBankQuestions);

    // A target that can't be read whole is not written over.
    WriteBytes("cut.tiku", before.substr(0, 2252 * 3));
    // The file holds three records' worth of bytes, while its header still counts
    // kMaxBankQuestions - 1 questions. The copy is refused although there seems to be plenty of
    // room.
    const CopyResult damaged = CopyQuestionsToBank(u"a.tiku", two, u"cut.tiku");
    EXPECT_FALSE(damaged.ok);
    EXPECT_NE(damaged.message.find("已损坏"), std::string::npos);
    EXPECT_EQ(ReadBytes("cut.tiku"), before.substr(0, 2252 * 3));
}

}  // namespace

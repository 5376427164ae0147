// Marks on questions imported with warnings: kept beside the bank, shown in
// the main window's list, filtered, and gone when edited or cleared.
#include "bank/bank_file.h"
#include "document/question_model.h"
#include "import/warning_marks.h"
#include "mainwindow/Unit1.h"
#include "platform/dialogs.h"
#include "platform/text_codec.h"
#include "selection/Unit2.h"

#include "list_support.h"
#include "modal.h"
#include "test_support.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

#include <filesystem>
#include <memory>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

// A mark stores a fingerprint of the question's GBK bytes, so the expected value is computed from
// that encoding, not from the UTF-16 literal.
std::uint64_t Print(const char16_t* content) { return ContentFingerprint(platform::ToGbk(content)); }

}  // namespace

TEST(WarningMarksFileTest, ReadBackAsWrittenAndEmptyRemovesTheFile) {
    ScopedWorkDir dir;
    // Ids with a gap, one mark with two texts and one with a single text: the file has to keep
    // which texts belong to which id.
    const WarningMarks marks = {{2, {Print(u"题2"), {u"与第1题相同。", u"第 3 段：看不清"}}}, {7, {Print(u"七"), {u"x"}}}};
    ASSERT_TRUE(WriteWarningMarks(u"b.tiku", marks));
    const WarningMarks read = ReadWarningMarks(u"b.tiku");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.at(2).content, marks.at(2).content);
    EXPECT_EQ(read.at(2).texts, marks.at(2).texts);
    EXPECT_EQ(read.at(7).texts, std::vector<std::u16string>{u"x"});

    // An empty map is a valid thing to write. The call still reports success, the file goes, and
    // reading the absent file gives an empty map, not a failure.
    ASSERT_TRUE(WriteWarningMarks(u"b.tiku", {}));
    EXPECT_FALSE(std::filesystem::exists("b.tiku.warnings"));
    EXPECT_TRUE(ReadWarningMarks(u"b.tiku").empty());
}

TEST(WarningMarksFileTest, BadLinesAreSkippedAndOtherFilesGiveNoMarks) {
    ScopedWorkDir dir;
    // Fields are id, fingerprint and text, parted by tabs. "zz" is no hexadecimal number, "x" is
    // no id and "short" has no tabs, so only id 4 is left, with "1f" read as 0x1F (31).
    WriteBytes("b.tiku.warnings", "tiku-warnings 1\n3\tzz\tbad print\nx\t1\tbad id\n4\t1f\tgood\nshort\n");
    const WarningMarks read = ReadWarningMarks(u"b.tiku");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.at(4).content, 0x1Fu);
    // The line that was good above gives nothing here: without the "tiku-warnings 1" line the
    // whole file is refused.
    WriteBytes("b.tiku.warnings", "4\t1f\tno first line\n");
    EXPECT_TRUE(ReadWarningMarks(u"b.tiku").empty());
}

// The marks file is replaced, never written through a link in its place,
// and a link is not read.
TEST(WarningMarksFileTest, ALinkInItsPlaceIsReplacedNotFollowed) {
    ScopedWorkDir dir;
    WriteBytes("elsewhere", "tiku-warnings 1\n1\t0\tplanted\n");
    std::filesystem::create_symlink("elsewhere", "b.tiku.warnings");
    EXPECT_TRUE(ReadWarningMarks(u"b.tiku").empty());
    ASSERT_TRUE(WriteWarningMarks(u"b.tiku", {{5, {1, {u"mine"}}}}));
    EXPECT_FALSE(std::filesystem::is_symlink("b.tiku.warnings"));
    // The bytes of the link's target are compared, since a write through the link would have
    // changed them while the read below still succeeded.
    EXPECT_EQ(ReadBytes("elsewhere"), "tiku-warnings 1\n1\t0\tplanted\n");
    EXPECT_EQ(ReadWarningMarks(u"b.tiku").at(5).texts, std::vector<std::u16string>{u"mine"});
}

namespace {

// The main window with b.tiku (ids 1, 2, 3) open, and marks for 2 and 3 of
// which only 2's content is the one imported.
class MarkedListTest : public ::testing::Test {
protected:
    // The bank and its marks must be on disk before FormCreate loads them. FormCreate without a
    // path shows the bank selection as a modal dialog, so the click that answers it is arranged
    // before the call.
    MarkedListTest() {
        std::vector<BankRow> rows;
        // The id is taken from the size before the push, which gives 1, 2, 3 for rows 0, 1, 2.
        for (const char16_t* c : {u"题1", u"题2", u"题3"})
            rows.push_back({static_cast<std::int32_t>(rows.size() + 1), u"u", c, 2, u"", u""});
        EXPECT_TRUE(SaveBankFile(u"b.tiku", u"u", rows).ok);
        // The bank holds "题3" while mark 3 has the fingerprint of another text, so that mark is
        // stale from the start.
        EXPECT_TRUE(WriteWarningMarks(u"b.tiku", {{2, {Print(u"题2"), {u"与第1题相同。"}}},
                                                  {3, {Print(u"题3 as imported"), {u"changed since"}}}}));
        form = std::make_unique<TForm1>();
        testing_support::WhenModalShown([](QDialog* d) { qobject_cast<TForm2*>(d)->Button1->click(); });
        form->FormCreate();
    }

    std::vector<bool> Hidden() const {
        std::vector<bool> hidden;
        for (int row = 0; row < form->questionCount(); ++row) hidden.push_back(form->lv1->isRowHidden(row, {}));
        return hidden;
    }

    // Members are destroyed in reverse order: the form goes first, while the recorder and the
    // working directory still exist. The form is a pointer because the files have to be written
    // before it is built.
    ScopedWorkDir dir;
    platform::DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;
};

}  // namespace

TEST_F(MarkedListTest, OnlyTheImportedQuestionIsMarkedAndTheFilterShowsIt) {
    ASSERT_EQ(form->questionCount(), 3);
    // Row 1 is id 2. Row 2 has an entry in the marks file too, but its fingerprint doesn't match,
    // so it shows no mark.
    EXPECT_EQ((std::vector<bool>{form->hasWarningMark(0), form->hasWarningMark(1), form->hasWarningMark(2)}),
              (std::vector<bool>{false, true, false}));
    EXPECT_EQ(form->warningsOf(1), QStringList{QStringLiteral("与第1题相同。")});
    auto* filter = form->findChild<QAction*>(QStringLiteral("warningFilterAction"));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->text(), QStringLiteral("只看有警告的题"));
    ASSERT_TRUE(filter->isEnabled());
    filter->setChecked(true);
    EXPECT_EQ(Hidden(), (std::vector<bool>{true, false, true}));
    filter->setChecked(false);
    EXPECT_EQ(Hidden(), (std::vector<bool>{false, false, false}));
}

TEST_F(MarkedListTest, AnEditedQuestionLosesItsMark) {
    auto* filter = form->findChild<QAction*>(QStringLiteral("warningFilterAction"));
    filter->setChecked(true);
    // Changing the text changes its fingerprint. This happens with the filter on: if it stayed on
    // with no marks left, all three rows would be hidden.
    form->ChangeQuestion(1, testing_support::Question(QStringLiteral("题2，改过"), 3));
    EXPECT_FALSE(form->hasWarningMark(1));
    // No mark is left: the file goes, and the filter with it.
    EXPECT_FALSE(std::filesystem::exists("b.tiku.warnings"));
    EXPECT_FALSE(filter->isChecked());
    EXPECT_FALSE(filter->isEnabled());
    EXPECT_EQ(Hidden(), (std::vector<bool>{false, false, false}));
}

TEST_F(MarkedListTest, ClearingTheSelectedMarksKeepsThemClearedWhenOpenedAgain) {
    auto* clear = form->findChild<QAction*>(QStringLiteral("clearWarningMarksAction"));
    ASSERT_NE(clear, nullptr);
    form->lv1->selectionModel()->select(form->questionModel->index(0, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    clear->trigger();  // an unmarked row: nothing changes
    EXPECT_TRUE(form->hasWarningMark(1));
    // Row 1 is the marked one, so the same command now has something to clear.
    form->goToRow(1);
    clear->trigger();
    EXPECT_FALSE(form->hasWarningMark(1));
    // The marks are read from disk again, because a mark cleared only in memory would return the
    // next time the bank is opened.
    EXPECT_TRUE(ReadWarningMarks(u"b.tiku").empty());
}

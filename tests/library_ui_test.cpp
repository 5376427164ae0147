// The windows over a folder's banks: finding a text in every bank, and
// merging banks.
#include "bank/bank_file.h"
#include "bank/question_list.h"
#include "bank/bank_backups.h"
#include "document/bank_lock.h"
#include "document/question_model.h"
#include "library_ui/find_all_window.h"
#include "library_ui/merge_banks_dialog.h"
#include "mainwindow/Unit1.h"
#include "mainwindow/find_bar.h"
#include "platform/dialogs.h"
#include "platform/text_codec.h"
#include "modal.h"
#include "test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using platform::Answer;
using platform::DialogRecorder;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;
using testing_support::WriteBytes;

namespace {

void Save(const std::string& path, const std::u16string& unit, const std::vector<BankRow>& rows) {
    ASSERT_TRUE(SaveBankFile(platform::FromUtf8(path), unit, rows).ok);
}

BankRow Row(std::int32_t id, std::u16string content, std::u16string picture = u"", std::u16string explanation = u"") {
    return {id, u"u", std::move(content), 2, std::move(explanation), std::move(picture)};
}

// The tests write banks by relative name and give the windows this path; both reach the same
// folder because the work dir is the current one.
QString Here(const ScopedWorkDir& dir) { return QString::fromStdString(dir.path().string()); }

// Searches and waits until the search is over.
void SearchFor(FindAllWindow& window, const QString& text) {
    // Connected before the search starts, so that no finish can slip by unrecorded.
    QSignalSpy done(&window, &FindAllWindow::searchFinished);
    window.edit->setText(text);
    window.startSearch();
    // wait() counts only signals that arrive after it is called, so this relies on searchFinished
    // being delivered through the event loop. On a timeout the assertion leaves this helper only,
    // not the test.
    ASSERT_TRUE(done.wait(10000));
}

// A result as the list shows it: bank, id and the text marked as the match.
struct Shown {
    QString bank;
    int id;
    // Empty when neither the id nor the content holds the match, as for a text found in the
    // explanation.
    QString marked;
    bool operator==(const Shown&) const = default;
};
// Lets gtest print a readable result when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.bank.toStdString() << " " << s.id << " [" << s.marked.toStdString() << "]";
}

std::vector<Shown> Results(const FindAllWindow& window) {
    std::vector<Shown> shown;
    const QAbstractItemModel& m = *window.model;
    for (int row = 0; row < m.rowCount(); ++row) {
        QString marked;
        // Either cell may carry the mark. If both did, the content's would win, since it is read
        // last.
        for (int column : {FoundQuestionsModel::Id, FoundQuestionsModel::Content}) {
            const QModelIndex cell = m.index(row, column);
            // The role packs the span into a QPoint: x is the start and y the length, both counted
            // in the text the cell displays.
            const QVariant span = cell.data(FoundQuestionsModel::MatchRole);
            if (span.isValid())
                marked = cell.data().toString().mid(span.toPoint().x(), span.toPoint().y());
        }
        shown.push_back({m.index(row, 0).data().toString(), m.index(row, 1).data().toInt(), marked});
    }
    return shown;
}

}  // namespace

TEST(FindAllWindowTest, FillsBankByBankWithTheMatchMarkedAndNamesBanksItCouldNotRead) {
    ScopedWorkDir dir;
    Save("a.tiku", u"a", {Row(1, u"甲乙\r\nDNA 复制"), Row(2, u"丙", u"", u"解析里有 dna"), Row(13, u"丁")});
    // Sixty characters ahead of the match force the model to shorten the line, so the mark has to
    // be moved along with the cut.
    Save("b.tiku", u"b", {Row(7, std::u16string(60, u'长') + u"dna 在后面")});
    Save("c.tiku", u"c", {Row(1, u"dna 残存"), Row(2, u"二"), Row(3, u"三")});
    std::string damaged = ReadBytes("c.tiku");
    damaged.resize(kRecordSize * 2 + 100);  // the header counts 3; one whole question is there
    WriteBytes("c.tiku", damaged);
    // A link to nowhere is still listed as a bank but can't be opened, which gives the second kind
    // of problem.
    std::filesystem::create_symlink("nowhere.tiku", "d.tiku");

    FindAllWindow window;
    window.setFolder(Here(dir));
    // c.tiku lost its questions 2 and 3 to the cut, so "3" finds only id 13 in a.tiku. The status
    // for no match counts all 4 banks, including the one that could not be opened.
    struct Case {
        QString text;
        std::vector<Shown> shown;
        QString status;
    } cases[] = {
        {QStringLiteral("dna"),
         {{"a.tiku", 1, "DNA"}, {"a.tiku", 2, ""}, {"b.tiku", 7, "dna"}, {"c.tiku", 1, "dna"}},
         QStringLiteral("找到 4 道题，在 3 个题库中")},
        {QStringLiteral("3"), {{"a.tiku", 13, "3"}}, QStringLiteral("找到 1 道题，在 1 个题库中")},
        {QStringLiteral("无此文字"), {}, QStringLiteral("没有找到，查找了 4 个题库")},
    };
    for (const Case& c : cases) {
        SearchFor(window, c.text);
        EXPECT_EQ(Results(window), c.shown) << c.text.toStdString();
        EXPECT_EQ(window.status->text(), c.status);
        // The problems depend on the banks and not on the text, so both are named for every
        // search, also for one that finds nothing.
        EXPECT_TRUE(window.problems->text().contains(QStringLiteral("已损坏，只查找了能读出的部分：c.tiku")));
        EXPECT_TRUE(window.problems->text().contains(QStringLiteral("无法打开，没有查找：d.tiku")));
    }
    // A match far into a long content: the line starts shortly before it.
    SearchFor(window, QStringLiteral("在后面"));
    EXPECT_TRUE(window.model->index(0, FoundQuestionsModel::Content).data().toString().startsWith(QStringLiteral("…")));
    SearchFor(window, QStringLiteral("dna"));
    // Row 1 is question 2 of a.tiku. Its match lies in the explanation, so the content has nothing
    // to mark and a suffix tells where the text was found.
    EXPECT_TRUE(window.model->index(1, FoundQuestionsModel::Content).data().toString().endsWith(QStringLiteral("（在解析中）")));

    // Edits not saved are not searched: the status says so.
    window.openBankUnsaved = [] { return true; };
    SearchFor(window, QStringLiteral("丁"));
    EXPECT_EQ(window.status->text(), QStringLiteral("找到 1 道题，在 1 个题库中（当前题库未保存的修改不在结果中）"));
}

TEST(FindAllWindowTest, ListsAtMostItsLimitCountsTheRestAndAsksForALongerText) {
    ScopedWorkDir dir;
    // 902 characters with the match at 300: too long to be shown whole, and the match lies far
    // from both ends.
    const std::u16string longText = std::u16string(300, u'前') + u"题甲" + std::u16string(600, u'后');
    Save("a.tiku", u"a", {Row(1, u"题甲"), Row(2, longText)});
    Save("b.tiku", u"b", {Row(1, u"题乙"), Row(2, u"题乙")});
    Save("c.tiku", u"c", {Row(1, u"题丙"), Row(2, u"题甲")});

    FindAllWindow window;
    window.setFolder(Here(dir));
    // A small limit lets six questions overflow the list: "题" finds 6, lists 3 and counts the
    // other 3. "题甲" finds exactly 3, which still fits, so its status has no note about a limit.
    window.setRowLimit(3);
    const struct {
        QString text;
        int listed;
        QString status;
    } cases[] = {
        {QStringLiteral("题"), 3,
         QStringLiteral("找到 6 道题，在 3 个题库中；只列出前 3 道，还有 3 道没有列出，请输入更多文字缩小查找范围")},
        {QStringLiteral("题甲"), 3, QStringLiteral("找到 3 道题，在 2 个题库中")},  // narrowed: all listed
        {QStringLiteral("题乙"), 2, QStringLiteral("找到 2 道题，在 1 个题库中")},
    };
    // The same window is used again, so each search must also clear the rows and counts of the one
    // before.
    for (const auto& c : cases) {
        SearchFor(window, c.text);
        EXPECT_EQ(window.model->rowCount(), c.listed) << c.text.toStdString();
        EXPECT_EQ(window.status->text(), c.status);
    }
    // A row holds only what it shows of a long content, the match in it.
    SearchFor(window, QStringLiteral("题甲"));
    const QString shown = window.model->index(1, FoundQuestionsModel::Content).data().toString();
    // Question 2 of a.tiku, cut down from 902 characters.
    EXPECT_LE(shown.size(), 230);
    const QPoint match = window.model->index(1, FoundQuestionsModel::Content).data(FoundQuestionsModel::MatchRole).toPoint();
    // The span is relative to the shortened text, not to the stored content, where the match
    // starts at 300.
    EXPECT_EQ(shown.mid(match.x(), match.y()), QStringLiteral("题甲"));
}

TEST(FindAllWindowTest, ANewSearchOrClosingStopsTheOneRunning) {
    ScopedWorkDir dir;
    // 40 banks of 100 questions, in which only id 50 holds "乙". Results of the two searches can
    // therefore be told apart by id and by mark.
    for (int b = 0; b < 40; ++b) {
        std::vector<BankRow> rows;
        for (int id = 1; id <= 100; ++id) rows.push_back(Row(id, id == 50 ? u"乙 在这里" : u"甲 题目"));
        Save("bank" + std::to_string(100 + b) + ".tiku", u"u", rows);
    }
    FindAllWindow window;
    window.setFolder(Here(dir));

    // The first bank read of "甲" starts a search for "乙" in its place, at
    // once: on a loaded machine the whole first search may be queued by then.
    QSignalSpy done(&window, &FindAllWindow::searchFinished);
    // Declared ahead of the connect call because the lambda captures it by reference to disconnect
    // itself.
    QMetaObject::Connection restart;
    restart = QObject::connect(&window, &FindAllWindow::bankSearched, &window, [&] {
        // Must come first: the second search also emits bankSearched, and a handler still
        // connected would start yet another search for each of its banks.
        QObject::disconnect(restart);
        window.edit->setText(QStringLiteral("乙"));
        window.startSearch();
    }, Qt::DirectConnection);
    window.edit->setText(QStringLiteral("甲"));
    window.startSearch();
    ASSERT_TRUE(done.wait(10000));
    QTest::qWait(50);  // nothing of the first search arrives later
    // The search that was replaced must not announce an end of its own; only the second one
    // finishes.
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(window.searching());
    const std::vector<Shown> shown = Results(window);
    ASSERT_EQ(shown.size(), 40u);
    // The bank is compared with itself, so this checks the id and the mark only. The count of 40
    // above covers the banks.
    for (const Shown& s : shown) EXPECT_EQ(s, (Shown{s.bank, 50, QStringLiteral("乙")}));
    EXPECT_EQ(window.status->text(), QStringLiteral("找到 40 道题，在 40 个题库中"));

    // Closing the window stops a search at once; nothing is added afterwards.
    window.show();
    window.edit->setText(QStringLiteral("甲"));
    window.startSearch();
    window.close();
    EXPECT_FALSE(window.searching());
    // Taken right after closing; the wait below then gives late results from the worker a chance
    // to show up as extra rows.
    const int rows = window.model->rowCount();
    QTest::qWait(50);
    EXPECT_EQ(window.model->rowCount(), rows);
    EXPECT_LT(rows, 4000);
}

TEST(FindAllWindowTest, OpeningAResultSwitchesBankAndSelectsTheQuestionUnlessTheAuthorBacksOut) {
    ScopedWorkDir dir;
    Save("a.tiku", u"a", {Row(1, u"一"), Row(2, u"二")});
    Save("b.tiku", u"b", {Row(6, u"六"), Row(7, u"细胞 dna"), Row(8, u"八")});
    // Stands in for the message boxes and answers them from the queue set below, so the save offer
    // doesn't block the test.
    DialogRecorder dialogs;
    TForm1 form;
    form.FormCreate(QStringLiteral("a.tiku"));
    ASSERT_EQ(form.document->bankFile(), QStringLiteral("a.tiku"));
    // Leaves one of the two questions. The bank on disk still has both, and the document now has
    // something to lose when the bank is switched.
    form.document->deleteQuestion(1);  // an edit not saved

    // The menu entry takes the find bar's text and searches at once.
    form.findBar->edit->setText(QStringLiteral("dna"));
    QAction* findAll = nullptr;
    // The action is found by its label, so a change of the menu text has to be made here as well.
    for (QAction* action : form.findChildren<QAction*>())
        if (action->text() == QStringLiteral("在所有题库中查找…")) findAll = action;
    ASSERT_NE(findAll, nullptr);
    EXPECT_EQ(findAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    findAll->trigger();
    auto* window = form.findChild<FindAllWindow*>();
    ASSERT_NE(window, nullptr);
    // The search may already be over when trigger() returns. Waiting then would time out, since
    // the spy sees only later signals.
    if (window->searching()) {
        QSignalSpy done(window, &FindAllWindow::searchFinished);
        ASSERT_TRUE(done.wait(10000));
    }
    ASSERT_EQ(Results(*window), (std::vector<Shown>{{"b.tiku", 7, "dna"}}));
    EXPECT_TRUE(window->status->text().endsWith(QStringLiteral("（当前题库未保存的修改不在结果中）")));

    // Opens the result as a user would, by the keyboard on the current row.
    auto openFirst = [&] {
        window->results->setCurrentIndex(window->model->index(0, 0));
        QTest::keyClick(window->results, Qt::Key_Return);
    };
    dialogs.setNextAnswer(Answer::Cancel);  // the save offer: 取消
    openFirst();
    EXPECT_EQ(form.document->bankFile(), QStringLiteral("a.tiku"));
    // The one question left shows that cancelling kept the unsaved deletion as well as the bank.
    EXPECT_EQ(form.questionCount(), 1);

    dialogs.setNextAnswer(Answer::No);  // drops the edit
    openFirst();
    EXPECT_EQ(form.document->bankFile(), QStringLiteral("b.tiku"));
    // Guards the cell lookup below: without a selected row there would be no text to compare.
    ASSERT_GE(form.currentRow(), 0);
    // Id 7 is the second question of b.tiku, so simply landing on the first row would not pass.
    EXPECT_EQ(form.cellText(form.currentRow(), 0), QStringLiteral("7"));
}

// ---- merging -----------------------------------------------------------------

namespace {

// Checks the banks named, in the list's order; everything else unchecked.
void CheckOnly(MergeBanksDialog& dialog, const QStringList& names) {
    // The order of names doesn't matter; banks are merged in the order of the list. An item's text
    // begins with the file name, and a full-width space ends it, so section 0 is the name alone.
    for (int row = 0; row < dialog.banks->count(); ++row) {
        QListWidgetItem* item = dialog.banks->item(row);
        const bool on = names.contains(item->text().section(QStringLiteral("　"), 0, 0));
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<StoredQuestion> Questions(const std::string& path) {
    QuestionList list;
    LoadBankQuestions(platform::FromUtf8(path), list);
    return {list.all().begin(), list.all().end()};
}

}  // namespace

TEST(MergeBanksDialogTest, MergesInTheOrderShownWithAndWithoutSkippingDuplicates) {
    // b.tiku goes first and keeps ids 1 and 2. The questions of a.tiku follow with the next free
    // ids: 3 and 5 become 3 and 4, or, when its first is skipped as a duplicate, 5 becomes 3.
    struct Case {
        bool skip;
        std::vector<std::pair<std::int32_t, std::u16string>> out;  // id, content
        QString report;
    } cases[] = {
        {false,
         {{1, u"光合作用的场所是叶绿体"}, {2, u"新题 DNA"}, {3, u"光合作用的场所是叶绿体"}, {4, u"细胞膜的成分"}},
         QStringLiteral("已合并 4 道题到“合并.tiku”。")},
        {true,
         {{1, u"光合作用的场所是叶绿体"}, {2, u"新题 DNA"}, {3, u"细胞膜的成分"}},
         QStringLiteral("已合并 3 道题到“合并.tiku”，跳过 1 道重复题。")},
    };
    for (const Case& c : cases) {
        ScopedWorkDir dir;
        std::filesystem::create_directories("a");
        std::filesystem::create_directories("b");
        WriteBytes("a/p.bmp", "BM-a");
        WriteBytes("b/q.bmp", "BM-b");
        Save("a.tiku", u"a", {Row(3, u"光合作用的场所是叶绿体", u"a\\p.bmp"), Row(5, u"细胞膜的成分")});
        Save("b.tiku", u"b", {Row(1, u"光合作用的场所是叶绿体"), Row(2, u"新题 DNA", u"b\\q.bmp")});
        // Left unchecked, to show that a bank in the folder is not merged just for being there.
        Save("z.tiku", u"z", {Row(1, u"不勾选")});

        DialogRecorder dialogs;
        MergeBanksDialog dialog(Here(dir));
        QString opened;
        dialog.openBank = [&](const QString& path) { opened = path; };
        ASSERT_EQ(dialog.banks->count(), 3);
        CheckOnly(dialog, {QStringLiteral("a.tiku"), QStringLiteral("b.tiku")});
        // Row 1 is b.tiku in the list sorted by name; the button moves it above a.tiku.
        dialog.banks->setCurrentRow(1);
        dialog.upButton->click();  // b first: it keeps its ids
        dialog.skipDuplicates->setChecked(c.skip);
        EXPECT_EQ(dialog.outputName->text(), QStringLiteral("合并.tiku"));

        bool reviewed = false;
        if (c.skip) {
            // Has to be set up before merge(), which doesn't return while the review dialog is
            // open. The handler checks the dialog and then presses its button to let the merge go
            // on.
            WhenModalShown([&](QDialog* d) {
                auto* review = qobject_cast<MergeReviewDialog*>(d);
                ASSERT_NE(review, nullptr);
                ASSERT_EQ(review->list->topLevelItemCount(), 1);
                QTreeWidgetItem* item = review->list->topLevelItem(0);
                // The duplicate is the later one in merge order, so a.tiku's question is listed,
                // and the line below it names the one it repeats in b.tiku.
                EXPECT_EQ(item->text(MergeReviewDialog::Bank), QStringLiteral("a.tiku"));
                EXPECT_EQ(item->text(MergeReviewDialog::Id), QStringLiteral("3"));
                EXPECT_EQ(item->child(0)->text(MergeReviewDialog::Content),
                          QStringLiteral("与“b.tiku”第1题相同：光合作用的场所是叶绿体"));
                reviewed = true;
                review->mergeButton->click();
            });
        }
        dialogs.setNextAnswer(true);  // open the new bank
        dialog.merge();
        EXPECT_EQ(reviewed, c.skip);
        // One box in all: the report and the offer to open the new bank share it.
        ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(dialogs.texts()[0].startsWith(c.report)) << dialogs.texts()[0].toStdString();
        EXPECT_EQ(opened, dialog.outputPath());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);

        const std::vector<StoredQuestion> out = Questions("合并.tiku");
        ASSERT_EQ(out.size(), c.out.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].id, c.out[i].first);
            EXPECT_EQ(platform::FromGbk(out[i].content), c.out[i].second);
        }
        // Question 2 is b.tiku's in both cases. Its picture is copied to the folder named after
        // the output, and the row is changed to match.
        EXPECT_EQ(platform::FromGbk(out[1].picture), u"合并\\q.bmp");
        EXPECT_EQ(ReadBytes("合并/q.bmp"), "BM-b");
        EXPECT_EQ(std::filesystem::exists("合并/p.bmp"), !c.skip);  // its question was skipped
    }
}

TEST(MergeBanksDialogTest, RefusesWithoutWritingAndSaysWhy) {
    ScopedWorkDir dir;
    std::vector<BankRow> many;
    // Two banks of 1500 make 3000, one more than a bank can hold, while each is valid on its own.
    for (int id = 1; id <= 1500; ++id) many.push_back(Row(id, u"题目 " + platform::FromUtf8(std::to_string(id))));
    Save("big1.tiku", u"big1", many);
    Save("big2.tiku", u"big2", many);
    Save("a.tiku", u"a", {Row(1, u"一")});
    Save("b.tiku", u"b", {Row(1, u"二")});
    Save("c.tiku", u"c", {Row(1, u"一"), Row(2, u"二"), Row(3, u"三")});
    std::string damaged = ReadBytes("c.tiku");
    damaged.resize(kRecordSize * 2 + 100);
    WriteBytes("c.tiku", damaged);
    Save("open.tiku", u"open", {Row(1, u"开着")});
    // Held until the test ends, so the last case meets a locked output. Taking it in this same
    // process is enough for the refusal.
    BankLock lock;  // an editor has it open
    ASSERT_EQ(lock.acquire(QStringLiteral("open.tiku")), BankLock::Result::Taken);

    // The output "a" is refused as "a.tiku", so the extension is added before the name is compared
    // with the checked banks. "b.tiku" already has it and doesn't get a second one.
    struct Case {
        QStringList checked;
        QString output;
        QString says;
    } cases[] = {
        {{"big1.tiku", "big2.tiku"}, "out", "合并后共有 3000 道题，一个题库最多 2999 道。"},
        {{"a.tiku", "b.tiku"}, "a", "“a.tiku”是要合并的题库之一"},
        {{"a.tiku", "b.tiku"}, "b.tiku", "“b.tiku”是要合并的题库之一"},
        {{"a.tiku", "c.tiku"}, "out", "题库“c.tiku”已损坏"},
        {{"a.tiku"}, "out", "请至少勾选两个题库。"},
        {{"a.tiku", "b.tiku"}, "", "请填写合并后的题库文件名。"},
        {{"a.tiku", "b.tiku"}, "x/y", "不能含有“/”"},
        {{"a.tiku", "b.tiku"}, "open", "“open.tiku”正在由"},
    };
    // Kept as bytes, so that even a rewrite with equal questions but other bytes would show.
    const std::string a = ReadBytes("a.tiku");
    const std::string b = ReadBytes("b.tiku");
    for (const Case& c : cases) {
        DialogRecorder dialogs;
        MergeBanksDialog dialog(Here(dir));
        CheckOnly(dialog, c.checked);
        dialog.outputName->setText(c.output);
        dialog.merge();
        // Exactly one message for each refusal: the first reason found ends the merge, with no
        // report or further question after it.
        ASSERT_EQ(dialogs.texts().size(), 1) << c.says.toStdString();
        EXPECT_TRUE(dialogs.texts()[0].contains(c.says)) << dialogs.texts()[0].toStdString();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(std::filesystem::exists("out.tiku"));
        EXPECT_EQ(ReadBytes("a.tiku"), a);
        EXPECT_EQ(ReadBytes("b.tiku"), b);
    }
}

TEST(MergeBanksDialogTest, AnExistingOutputIsReplacedOnlyWhenTheAuthorSaysSoAfterABackup) {
    ScopedWorkDir dir;
    Save("a.tiku", u"a", {Row(1, u"一")});
    Save("b.tiku", u"b", {Row(1, u"二")});
    Save("old.tiku", u"old", {Row(9, u"旧的")});
    const std::string old = ReadBytes("old.tiku");
    // The refusal has to come first: it leaves old.tiku with its one question and no backup, and
    // the second pass starts from that state.
    for (bool yes : {false, true}) {
        DialogRecorder dialogs;
        dialogs.setNextAnswer(yes);   // 覆盖?
        // Used only when the merge goes through, for the offer to open the new bank. After a
        // refusal it stays in the queue, which ends with this pass.
        dialogs.setNextAnswer(false);  // not opened
        MergeBanksDialog dialog(Here(dir));
        CheckOnly(dialog, {QStringLiteral("a.tiku"), QStringLiteral("b.tiku")});
        dialog.outputName->setText(QStringLiteral("old"));
        dialog.merge();
        ASSERT_FALSE(dialogs.texts().isEmpty());
        // The name was typed as "old"; the question names the file that would really be replaced.
        EXPECT_EQ(dialogs.texts()[0], QStringLiteral("“old.tiku”已存在。是否覆盖？（原来的文件先备份）"));
        // Replaced, not added to: the two merged questions are there and the old id 9 is gone.
        EXPECT_EQ(Questions("old.tiku").size(), yes ? 2u : 1u);
        EXPECT_EQ(ListBackups(u"old.tiku").size(), yes ? 1u : 0u);
    }
}

// The bank pane beside the list: the folder's banks listed and followed, a
// click switching banks; the selected rows copied and moved to another bank
// (by the menu's command and by a drop on the pane), and what refuses them.
#include "bank/bank_file.h"
#include "bank/question_list.h"
#include "platform/text_codec.h"
#include "document/bank_lock.h"
#include "mainwindow/Unit1.h"
#include "mainwindow/bank_pane.h"
#include "platform/dialogs.h"
#include "list_support.h"
#include "test_support.h"

#include <QDockWidget>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include <unistd.h>

#include <filesystem>

using platform::Answer;
using platform::DialogRecorder;
using testing_support::Column;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

std::vector<BankRow> Rows(std::initializer_list<std::int32_t> ids, const std::u16string& text = u"题") {
    std::vector<BankRow> rows;
    for (std::int32_t id : ids) rows.push_back({id, u"u", text + platform::FromUtf8(std::to_string(id)), 1, u"", u""});
    return rows;
}

void WriteBank(const std::string& file, const std::u16string& unit, const std::vector<BankRow>& rows) {
    ASSERT_TRUE(SaveBankFile(platform::FromUtf8(file), unit, rows).ok);
}

// The pane's rows as "unit count", top to bottom (sorted by unit).
QStringList Listed(const BankPane& pane) {
    QStringList rows;
    const QAbstractItemModel* model = pane.view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, LibraryModel::Unit).data().toString() + " " +
                    model->index(r, LibraryModel::Questions).data().toString();
    return rows;
}

bool WaitForListed(const BankPane& pane, const QStringList& expected) {
    return QTest::qWaitFor([&] { return Listed(pane) == expected; }, 5000);
}

// Selects the rows at `rows` of the question list.
void SelectRows(TForm1& form, std::initializer_list<int> rows) {
    form.lv1->selectionModel()->clearSelection();
    for (int row : rows)
        form.lv1->selectionModel()->select(form.questionModel->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

std::vector<BankRow> RowsOnDisk(const std::string& file) {
    QuestionList questions;
    LoadBankQuestions(platform::FromUtf8(file), questions);
    std::vector<BankRow> rows;
    for (const StoredQuestion& q : questions.all()) rows.push_back(RowOf(q));
    return rows;
}

std::vector<std::int32_t> IdsOnDisk(const std::string& file) {
    std::vector<std::int32_t> ids;
    for (const BankRow& row : RowsOnDisk(file)) ids.push_back(row.id);
    return ids;
}

// A drag entering `view` at `at` and dropped there, as Qt delivers them;
// false when the view refused the drag.
bool DropOn(QTreeView& view, const QPoint& at, const QMimeData& data) {
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    return drop.isAccepted();
}

}  // namespace

// ---- The pane -----------------------------------------------------------------

TEST(BankPaneTest, ShownByDefaultWhenTheFolderHoldsSeveralBanksUnlessTheAuthorChose) {
    struct Case {
        int banks;
        QVariant remembered;  // the author's own choice, if any
        bool shown;
    };
    const Case cases[] = {{1, {}, false}, {2, {}, true}, {2, false, false}, {1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banks);
        ScopedWorkDir dir;
        DialogRecorder dialogs;
        QSettings().clear();
        if (c.remembered.isValid()) QSettings().setValue("mainWindow/bankPane", c.remembered);
        for (int b = 0; b < c.banks; ++b) WriteBank("b" + std::to_string(b) + ".tiku", u"u", Rows({1}));
        TForm1 form(nullptr, TForm1::Frame::AfterSelection);
        form.FormCreate(QStringLiteral("b0.tiku"));
        form.restoreWindowSettings();
        form.show();
        EXPECT_EQ(form.bankDock->isVisible(), c.shown);
        EXPECT_EQ(form.clientArea->size(), QSize(577, 595));
        EXPECT_EQ(form.lv1->geometry(), QRect(0, 0, 577, 523));
        // The author's own choice is kept.
        form.bankDock->toggleViewAction()->trigger();
        EXPECT_EQ(QSettings().value("mainWindow/bankPane").toBool(), !c.shown);
    }
    QSettings().clear();
}

TEST(BankPaneTest, ListsTheFolderAndFollowsItWithoutARestart) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    WriteBank("第一单元.tiku", u"第一单元", Rows({1, 2}));
    WriteBank("第二单元.tiku", u"第二单元", Rows({1, 2, 3}));
    WriteBytes("坏的.tiku", std::string(100, 'x'));  // shorter than a header
    std::filesystem::create_directory("目录.tiku");  // a folder is no bank
    TForm1 form;
    form.FormCreate(QStringLiteral("第一单元.tiku"));
    form.show();
    BankPane& pane = *form.bankPane;
    ASSERT_TRUE(form.bankDock->isVisible());
    ASSERT_TRUE(WaitForListed(pane, {"坏的 0（已损坏）", "第一单元 2", "第二单元 3"})) << Listed(pane).join('|').toStdString();

    // The open bank is marked.
    const QModelIndex open = pane.viewIndexOf(form.document->bankPath());
    ASSERT_TRUE(open.isValid());
    EXPECT_TRUE(open.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(pane.viewIndexOf(QDir(form.document->folder()).filePath("第二单元.tiku")).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(pane.view->currentIndex().row(), open.row());

    // Added, saved by another (more questions), removed: the pane follows.
    WriteBank("第三单元.tiku", u"第三单元", Rows({1}));
    EXPECT_TRUE(WaitForListed(pane, {"坏的 0（已损坏）", "第一单元 2", "第三单元 1", "第二单元 3"}));
    WriteBank("第二单元.tiku", u"第二单元", Rows({1, 2, 3, 4, 5}));
    EXPECT_TRUE(WaitForListed(pane, {"坏的 0（已损坏）", "第一单元 2", "第三单元 1", "第二单元 5"}));
    std::filesystem::remove("坏的.tiku");
    EXPECT_TRUE(WaitForListed(pane, {"第一单元 2", "第三单元 1", "第二单元 5"}));
    // Rewritten in place by another program: no entry of the folder changes.
    WriteBank("new.tmp", u"第二单元", Rows({1, 2, 3, 4, 5, 6}));
    {
        const std::string bytes = ReadBytes("new.tmp");
        std::filesystem::remove("new.tmp");
        std::fstream inPlace("第二单元.tiku", std::ios::in | std::ios::out | std::ios::binary);
        inPlace.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(WaitForListed(pane, {"第一单元 2", "第三单元 1", "第二单元 6"})) << Listed(pane).join('|').toStdString();
    // The open bank's own save too.
    form.AddQuestion(testing_support::Question("新题"));
    form.saveClick();
    EXPECT_TRUE(WaitForListed(pane, {"第一单元 3", "第三单元 1", "第二单元 6"}));
    EXPECT_EQ(pane.view->currentIndex().row(), pane.viewIndexOf(form.document->bankPath()).row());

    // The filter box keeps the units that hold its text.
    pane.filterEdit->setText("三");
    EXPECT_EQ(Listed(pane), QStringList({"第三单元 1"}));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(BankPaneTest, AClickSwitchesAndADamagedOrUnreadableBankSaysWhy) {
    struct Case {
        const char* bank;
        Answer answer;      // to the question a damaged bank asks
        bool switched;
        const char* shown;  // the start of the message, if any
        bool byEnter = false;
    };
    const Case cases[] = {
        {"好的", Answer::Yes, true, nullptr},
        {"好的", Answer::Yes, true, nullptr, true},
        {"无法读取", Answer::Yes, false, "题库“无法读取”无法读取："},
        {"损坏", Answer::No, false, "题库“损坏”已损坏，只能读出 2 道题。"},
        {"损坏", Answer::Yes, true, "题库“损坏”已损坏，只能读出 2 道题。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        ScopedWorkDir dir;
        DialogRecorder dialogs;
        WriteBank("开着的.tiku", u"u", Rows({1}));
        WriteBank("好的.tiku", u"u", Rows({1, 2, 3}));
        std::filesystem::create_symlink("/dev/zero", "无法读取.tiku");  // no regular file
        WriteBank("损坏.tiku", u"u", Rows({1, 2, 3}));
        std::string damaged = ReadBytes("损坏.tiku");
        damaged.resize(damaged.size() - 3000);  // the last record and part of the third gone
        WriteBytes("损坏.tiku", damaged);
        TForm1 form;
        form.FormCreate(QStringLiteral("开着的.tiku"));
        form.show();
        BankPane& pane = *form.bankPane;
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.view->model()->rowCount() == 4; }, 5000));
        dialogs.setNextAnswer(c.answer);
        const QModelIndex row = pane.viewIndexOf(QDir(form.document->folder()).filePath(QString(c.bank) + ".tiku"));
        ASSERT_TRUE(row.isValid());
        if (c.byEnter) {
            pane.view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
            QApplication::setActiveWindow(&form);
            pane.view->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane.view->hasFocus(); }, 2000));
            QTest::keyClick(pane.view, Qt::Key_Return);
        } else {
            QTest::mouseClick(pane.view->viewport(), Qt::LeftButton, {}, pane.view->visualRect(row).center());
        }

        EXPECT_EQ(form.document->bankFile(), c.switched ? QString(c.bank) + ".tiku" : QString("开着的.tiku"));
        if (c.shown) {
            ASSERT_FALSE(dialogs.texts().isEmpty());
            EXPECT_TRUE(dialogs.texts().first().startsWith(c.shown)) << dialogs.texts().first().toStdString();
        } else {
            EXPECT_TRUE(dialogs.shown().empty());
        }
        // The mark and the current row follow the open bank.
        EXPECT_EQ(pane.view->currentIndex().row(), pane.viewIndexOf(form.document->bankPath()).row());
        EXPECT_TRUE(pane.viewIndexOf(form.document->bankPath()).data(Qt::FontRole).value<QFont>().bold());
    }
}

// ---- Copy and move ----------------------------------------------------------------

// A press on one of several selected rows keeps them all (a drag may
// follow); let go without a drag, that row alone is selected.
TEST(QuestionListViewTest, APressKeepsSeveralSelectedRowsForADrag) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    WriteBank("b.tiku", u"u", Rows({1, 2, 3, 4}));
    TForm1 form;
    form.FormCreate(QStringLiteral("b.tiku"));
    form.show();
    SelectRows(form, {0, 1, 2});
    QWidget* rows = form.lv1->viewport();
    const QPoint second = form.lv1->visualRect(form.questionModel->index(1, 2)).center();
    QTest::mousePress(rows, Qt::LeftButton, {}, second);
    EXPECT_EQ(form.lv1->selectionModel()->selectedRows().size(), 3);
    QTest::mouseRelease(rows, Qt::LeftButton, {}, second);
    ASSERT_EQ(form.lv1->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(form.selIndex, 1);
    EXPECT_EQ(form.curId, "2");
    // Shift extends the selection.
    QTest::mouseClick(rows, Qt::LeftButton, Qt::ShiftModifier,
                      form.lv1->visualRect(form.questionModel->index(3, 2)).center());
    EXPECT_EQ(form.lv1->selectionModel()->selectedRows().size(), 3);
}

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The source: three questions, the last with a picture.
        std::filesystem::create_directory("源");
        WriteBytes("源/p.bmp", "source picture");
        std::vector<BankRow> rows = Rows({1, 2, 3}, u"源题");
        rows[2].picture = u"源\\p.bmp";
        WriteBank("源.tiku", u"源", rows);
        // The target: ids 1 and 7, and a different picture of the same name.
        std::filesystem::create_directory("目标");
        WriteBytes("目标/p.bmp", "target picture");
        WriteBank("目标.tiku", u"目标", Rows({1, 7}, u"目标题"));
        form.FormCreate(QStringLiteral("源.tiku"));
        form.show();
        target = QDir(form.document->folder()).filePath("目标.tiku");
    }

    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
    QString target;
};

TEST_F(CopyTest, CopyGivesNewIdsAndCopiesPicturesWithoutOverwriting) {
    form.AddQuestion(testing_support::Question("没保存的题"));  // copied as the list holds it
    SelectRows(form, {2, 3});
    form.chooseTargetBank = [&](bool move) {
        EXPECT_FALSE(move);
        return target;
    };
    form.copyToAction->trigger();

    EXPECT_EQ(IdsOnDisk("目标.tiku"), (std::vector<std::int32_t>{1, 7, 8, 9}));
    const std::vector<BankRow> copied = RowsOnDisk("目标.tiku");
    EXPECT_EQ(copied[2].content, u"源题3");
    EXPECT_EQ(copied[2].picture, u"目标\\p_2.bmp");
    EXPECT_EQ(copied[3].content, u"没保存的题");
    EXPECT_EQ(ReadBytes("目标/p.bmp"), "target picture");
    EXPECT_EQ(ReadBytes("目标/p_2.bmp"), "source picture");
    // The source is as it was: its list, its unsaved edit, its file.
    EXPECT_EQ(form.questionCount(), 4);
    EXPECT_EQ(form.undoStack->count(), 1);
    EXPECT_EQ(IdsOnDisk("源.tiku"), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(form.statusBar()->currentMessage(), "已复制 2 道题到“目标”，新题号 8–9。");
    EXPECT_TRUE(dialogs.shown().empty());
    // The pane's row for the target shows its new count.
    EXPECT_TRUE(WaitForListed(*form.bankPane, {"源 3", "目标 4"})) << Listed(*form.bankPane).join('|').toStdString();
}

// Dropped on the target in the pane, "移动到": copied there, deleted here as
// one undo step.
TEST_F(CopyTest, AMoveByDropIsOneUndoStep) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.bankPane->view->model()->rowCount() == 2; }, 5000));
    SelectRows(form, {0, 2});
    QString askedFor;
    form.dropChoice = [&](const QString& unit, const QPoint&) {
        askedFor = unit;
        return TForm1::DropChoice::Move;
    };
    QMimeData rows;
    rows.setData(LibraryView::kMimeType, QByteArray::number(static_cast<qint64>(::getpid())) + "\n2");
    const QPoint at = form.bankPane->view->visualRect(form.bankPane->viewIndexOf(target)).center();
    EXPECT_TRUE(DropOn(*form.bankPane->view, at, rows));

    EXPECT_EQ(askedFor, "目标");
    EXPECT_EQ(IdsOnDisk("目标.tiku"), (std::vector<std::int32_t>{1, 7, 8, 9}));
    EXPECT_EQ(Column(form, 0), QStringList({"2"}));
    EXPECT_EQ(form.statusBar()->currentMessage(), "已移动 2 道题到“目标”，新题号 8–9。");
    EXPECT_TRUE(form.undoStack->undoText().contains("“目标”中的题目保留")) << form.undoStack->undoText().toStdString();
    form.undoAction->trigger();
    EXPECT_EQ(Column(form, 0), QStringList({"1", "2", "3"}));
    // The undo says what it did: the copies stay in the target.
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("目标题库中的题目没有删除"))
        << form.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(IdsOnDisk("目标.tiku"), (std::vector<std::int32_t>{1, 7, 8, 9}));
    EXPECT_TRUE(form.undoStack->isClean());
    form.redoAction->trigger();
    EXPECT_EQ(Column(form, 0), QStringList({"2"}));

    // Rows of another process's list are not taken.
    rows.setData(LibraryView::kMimeType, QByteArray::number(static_cast<qint64>(::getpid()) + 1) + "\n1");
    askedFor.clear();
    EXPECT_FALSE(DropOn(*form.bankPane->view, at, rows));
    EXPECT_TRUE(askedFor.isEmpty());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(CopyTest, AFullOrLockedTargetIsRefusedAndNothingChanges) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* message;  // the start of what is shown
    };
    std::vector<BankRow> full = Rows({});
    for (int id = 1; id <= 2999; ++id) full.push_back({id, u"u", u"题", 1, u"", u""});
    const Case cases[] = {
        {"full", [&] { WriteBank("目标.tiku", u"目标", full); },
         "题库“目标”最多存 2999 道题，只能再放 0 道，选中了 2 道。"},
        {"locked",
         [&] {
             // Another editor of this host that still runs: this test's parent.
             const LockOwner me = BankLock::self();
             WriteBytes(".目标.tiku.lock", "王老师\n" + me.host.toStdString() + "\n" + std::to_string(getppid()) +
                                               "\n2026-12-01T08:00:00\n");
         },
         "题库“目标”正由 王老师（电脑 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::string before = ReadBytes("目标.tiku");
        dialogs.clear();
        SelectRows(form, {0, 1});
        for (bool move : {false, true}) {
            EXPECT_FALSE(form.copySelectedTo(target, move));
            ASSERT_EQ(dialogs.texts().size(), move ? 2 : 1);
            EXPECT_TRUE(dialogs.texts().last().startsWith(QString::fromUtf8(c.message)))
                << dialogs.texts().last().toStdString();
        }
        EXPECT_EQ(ReadBytes("目标.tiku"), before);
        EXPECT_FALSE(std::filesystem::exists("目标/p_2.bmp"));
        EXPECT_EQ(form.questionCount(), 3);
        EXPECT_EQ(form.undoStack->count(), 0);
    }
    // The other editor's lock is left as it was.
    EXPECT_NE(ReadBytes(".目标.tiku.lock").find("王老师"), std::string::npos);
}

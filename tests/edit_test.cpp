// Changing a question, undo and redo of the list, and the find bar, through
// the main window's own handlers and keys, offscreen; and the bytes that
// adding, deleting and saving write with all of this in place.
#include "bank/bank_file.h"
#include "entry/Formtianjia.h"
#include "entry/picture_preview.h"
#include "mainwindow/Unit1.h"
#include "mainwindow/find_bar.h"
#include "platform/dialogs.h"
#include "platform/text_codec.h"
#include "selection/Unit2.h"

#include "modal.h"
#include "list_support.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include "document/question_model.h"
#include <QUndoStack>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using platform::DialogRecorder;
using testing_support::Column;
using testing_support::Question;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;

namespace {

// Rows with ids, content and explanation; answer B, unit "u".
std::vector<BankRow> Rows(std::initializer_list<std::int32_t> ids) {
    std::vector<BankRow> rows;
    for (std::int32_t id : ids) {
        const std::u16string n = platform::FromUtf8(std::to_string(id));
        rows.push_back({id, u"u", u"题" + n, 2, u"解析" + n, u""});
    }
    return rows;
}

QStringList RowCells(const TForm1& form, int row) {
    QStringList cells;
    for (int c = 0; c < 6; ++c) cells << form.questionModel->text(row, c);
    return cells;
}

// The form with b.tiku (unit folder "u") opened as start-up opens it.
class EditTest : public ::testing::Test {
protected:
    void open(const std::vector<BankRow>& rows) {
        ASSERT_TRUE(SaveBankFile(u"b.tiku", u"u", rows).ok);
        form = std::make_unique<TForm1>();
        WhenModalShown([](QDialog* d) { qobject_cast<TForm2*>(d)->Button1->click(); });
        form->FormCreate();
        ASSERT_EQ(form->document->bankFile(), "b.tiku");
    }

    // Shows the window and makes it the active one, so that its keys work.
    void activate() {
        form->show();
        form->activateWindow();
        // Offscreen, a modal dialog hidden a moment ago can stay the active
        // window, and QWindow::isActive counts a dialog as its owner's: wait
        // for the form itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form.get(); }));
    }

    // Runs `action` on the next modal dialog, which must be the entry
    // dialog; closes it if the action left it open.
    void onEntryDialog(std::function<void(TTianjia&)> action) {
        ran = false;
        WhenModalShown([this, action](QDialog* shown) {
            ran = true;
            if (auto* dialog = qobject_cast<TTianjia*>(shown))
                action(*dialog);
            else
                ADD_FAILURE() << "the modal dialog shown is not the entry dialog";
            if (shown->isVisible()) shown->close();
        });
    }

    // Runs `act`, which must open no dialog; one that opens anyway (inside
    // `act`, as a modal run) is closed, so that the test fails instead of waiting.
    void expectNoDialog(const std::function<void()>& act) {
        QTimer guard;
        guard.setInterval(20);
        bool opened = false;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget* shown = QApplication::activeModalWidget()) {
                opened = true;
                shown->close();
            }
        });
        guard.start();
        act();
        guard.stop();
        EXPECT_FALSE(opened) << "a dialog opened";
    }

    QPoint rowCentre(int row) const {
        return form->lv1->visualRect(form->questionModel->index(row, 0)).center();
    }

    // What a mouse gives for a double click: QTest::mouseDClick alone sends
    // no press before it.
    void doubleClick(QPoint at) {
        QWidget* viewport = form->lv1->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }

    void undo() { form->undoAction->trigger(); }
    void redo() { form->redoAction->trigger(); }

    ScopedWorkDir dir;
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;
    bool ran = false;
};

// ---- Changing a question ---------------------------------------------------

TEST_F(EditTest, DoubleClickChangesTheRowInPlaceAndTheChangeIsSaved) {
    std::vector<BankRow> rows = Rows({7, 3, 9});
    rows[1].answer = 5;
    rows[1].picture = u"u\\1.bmp";
    open(rows);
    activate();

    onEntryDialog([&](TTianjia& d) {
        EXPECT_EQ(d.windowTitle(), "修改");
        EXPECT_TRUE(form->entryOpen);
        EXPECT_EQ(Tianjia, &d);
        EXPECT_EQ(d.mmo_ti->toPlainText(), "题3");
        EXPECT_TRUE(d.rb6->isChecked());  // 错
        EXPECT_EQ(d.mmojiexi->toPlainText(), "解析3");
        EXPECT_EQ(d.edtTupian_Edit->text(), "u\\1.bmp");
        EXPECT_EQ(d.wb1->path(), "u/1.bmp");
        d.mmo_ti->setPlainText("改过的题");
        d.rb3->click();
        d.mmojiexi->setPlainText("新解析");
        d.edtTupian_Edit->setText("u\\2.bmp");
        d.btnsave->click();
    });
    doubleClick(rowCentre(1));
    ASSERT_TRUE(ran);
    EXPECT_FALSE(form->entryOpen);
    EXPECT_EQ(Column(*form, 0), QStringList({"7", "3", "9"}));
    EXPECT_EQ(RowCells(*form, 1), QStringList({"3", "u", "改过的题", "C", "新解析", "u\\2.bmp"}));
    EXPECT_EQ(RowCells(*form, 0), QStringList({"7", "u", "题7", "B", "解析7", ""}));
    EXPECT_EQ(form->selIndex, 1);
    EXPECT_EQ(form->curId, "3");
    form->saveClick();

    DialogRecorder reopened;
    TForm1 again;
    WhenModalShown([](QDialog* d) { qobject_cast<TForm2*>(d)->Button1->click(); });
    again.FormCreate();
    EXPECT_EQ(RowCells(again, 1), QStringList({"3", "u", "改过的题", "C", "新解析", "u\\2.bmp"}));
    EXPECT_EQ(again.questionModel->rowCount(), 3);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(EditTest, EnterOpensTheCurrentRowAndASingleClickOnlySelects) {
    open(Rows({1, 2, 3}));
    activate();
    form->lv1->setFocus();

    expectNoDialog([&] { QTest::mouseClick(form->lv1->viewport(), Qt::LeftButton, {}, rowCentre(2)); });
    EXPECT_EQ(form->selIndex, 2);
    EXPECT_EQ(form->curId, "3");

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        activate();  // again after the dialog before
        form->lv1->setFocus();
        onEntryDialog([](TTianjia& d) {
            EXPECT_EQ(d.windowTitle(), "修改");
            EXPECT_EQ(d.mmo_ti->toPlainText(), "题3");
        });
        QTest::keyClick(form->lv1, key);
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(Column(*form, 2), QStringList({"题1", "题2", "题3"}));
}

TEST_F(EditTest, CancelAndTheCloseBoxChangeNothing) {
    open(Rows({1, 2}));
    const QStringList before = RowCells(*form, 0);
    for (bool closeBox : {false, true}) {
        onEntryDialog([closeBox](TTianjia& d) {
            d.mmo_ti->setPlainText("不要了");
            d.rb4->click();
            if (closeBox)
                d.close();
            else
                d.btnxiugai->click();
        });
        form->EditQuestion(0);
        ASSERT_TRUE(ran);
        EXPECT_EQ(RowCells(*form, 0), before);
        EXPECT_EQ(form->questionModel->rowCount(), 2);
        EXPECT_EQ(form->undoStack->count(), 0);
    }
}

// The dialog checks the button a save would store: the six answer texts map
// to their buttons, anything else to "A". Saved untouched, the cell stays as
// it is (a cell the bank stores as "A" too) and nothing is recorded.
TEST_F(EditTest, TheAnswerCellChoosesTheButton) {
    open(Rows({1}));
    struct Case {
        std::int32_t code;  // as the bank holds it
        const char* cell;   // as the list shows it
        QRadioButton* TTianjia::*button;
    };
    const Case cases[] = {{1, "A", &TTianjia::rb1}, {2, "B", &TTianjia::rb2}, {3, "C", &TTianjia::rb3},
                          {4, "D", &TTianjia::rb4}, {6, "对", &TTianjia::rb5}, {5, "错", &TTianjia::rb6},
                          {0, "", &TTianjia::rb1},  {9, "", &TTianjia::rb1},  {-1, "", &TTianjia::rb1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        StoredQuestion stored = form->questionModel->question(0);
        stored.answer = c.code;
        form->questionModel->replaceQuestion(0, stored);
        onEntryDialog([&](TTianjia& d) {
            EXPECT_TRUE((d.*c.button)->isChecked());
            d.btnsave->click();
        });
        form->EditQuestion(0);
        ASSERT_TRUE(ran);
        EXPECT_EQ(form->questionModel->text(0, 3), QString::fromUtf8(c.cell));
        EXPECT_EQ(form->undoStack->count(), 0);
    }
    onEntryDialog([](TTianjia& d) {
        d.rb2->click();
        d.btnsave->click();
    });
    form->EditQuestion(0);
    EXPECT_EQ(form->questionModel->text(0, 3), "B");
    EXPECT_EQ(form->undoStack->count(), 1);
}

// Every line break the bank holds shows as one. A field the author leaves
// alone keeps its stored text exactly (and the status line counts its stored
// bytes), and an unchanged question records nothing: the bank is written
// back byte for byte.
TEST_F(EditTest, UnchangedFieldsKeepTheirStoredText) {
    struct Case {
        std::u16string stored;
        QString shown;
        int bytes;
    };
    const Case cases[] = {
        {u"x\n\r\ny\n\r\n", "x\ny\n", 8},  // as an import writes it
        {u"x\r\ny", "x\ny", 4},
        {u"x\ny", "x\ny", 3},
        {u"x\r\n\r\ny", "x\n\ny", 6},
        {u"a\rb", "a\nb", 3},  // a lone CR: the memo gives back what differs from it
    };
    std::vector<BankRow> rows = Rows({1, 2, 3, 4, 5});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        rows[i].content = cases[i].stored;
        rows[i].explanation = cases[i].stored;
    }
    open(rows);
    const std::string before = ReadBytes("b.tiku");
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        onEntryDialog([&](TTianjia& d) {
            EXPECT_EQ(d.mmo_ti->toPlainText(), cases[row].shown);
            EXPECT_EQ(d.mmojiexi->toPlainText(), cases[row].shown);
            const QString status = d.lblStatus->text();
            EXPECT_TRUE(status.contains(QStringLiteral("题内容：%1/1001").arg(cases[row].bytes))) << status.toStdString();
            EXPECT_TRUE(status.contains(QStringLiteral("解析：%1/999").arg(cases[row].bytes))) << status.toStdString();
            d.btnsave->click();
        });
        form->EditQuestion(row);
        ASSERT_TRUE(ran);
    }
    EXPECT_EQ(form->undoStack->count(), 0);
    form->saveClick();
    EXPECT_TRUE(ReadBytes("b.tiku") == before);
}

// A line break typed or pasted in the dialog is stored as CR LF, like the
// Windows program's edits hold it; a field that was changed is stored so
// throughout.
TEST_F(EditTest, LineBreaksTypedOrPastedAreStoredAsCrLf) {
    std::vector<BankRow> rows = Rows({1});
    rows[0].content = u"x\n\r\ny";
    open(rows);
    onEntryDialog([](TTianjia& d) {
        d.mmo_ti->moveCursor(QTextCursor::End);
        QTest::keyClick(d.mmo_ti, Qt::Key_Return);
        QTest::keyClicks(d.mmo_ti, "z");
        d.mmojiexi->insertPlainText("p\nq\r\nr");  // as a paste inserts it
        d.btnsave->click();
    });
    form->EditQuestion(0);
    ASSERT_TRUE(ran);
    EXPECT_EQ(RowCells(*form, 0)[2], "x\r\ny\r\nz");
    EXPECT_EQ(RowCells(*form, 0)[4], "p\r\nq\r\nr解析1");

    onEntryDialog([](TTianjia& d) {
        QTest::keyClicks(d.mmo_ti, "a");
        QTest::keyClick(d.mmo_ti, Qt::Key_Return);
        QTest::keyClick(d.mmo_ti, Qt::Key_Return);
        QTest::keyClicks(d.mmo_ti, "b");
        d.btnsave->click();
    });
    form->Button1Click();
    ASSERT_TRUE(ran);
    EXPECT_EQ(RowCells(*form, 1)[2], "a\r\n\r\nb");
}

// "修改" edits a stored question: what is copied meanwhile is for pasting,
// and neither changes the question nor writes a picture.
TEST_F(EditTest, CopiesWhileAQuestionIsChangedAreNotCaptured) {
    open(Rows({4, 5}));
    std::filesystem::create_directory("u");
    const QStringList before = RowCells(*form, 1);
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    onEntryDialog([&](TTianjia& d) {
        const QString content = d.mmo_ti->toPlainText();
        QGuiApplication::clipboard()->setText("复制来的解析");
        QGuiApplication::clipboard()->setImage(picture);
        EXPECT_EQ(Tianjia, &d);
        EXPECT_EQ(QApplication::activeModalWidget(), &d) << "no second dialog";
        EXPECT_EQ(d.mmo_ti->toPlainText(), content);
        EXPECT_EQ(d.edtTupian_Edit->text(), before[5]);
        d.btnsave->click();
    });
    form->EditQuestion(1);
    ASSERT_TRUE(ran);
    EXPECT_EQ(RowCells(*form, 1), before);
    EXPECT_TRUE(std::filesystem::is_empty("u"));
    EXPECT_EQ(form->undoStack->count(), 0);
}

// ---- Undo and redo ---------------------------------------------------------

TEST_F(EditTest, UndoOfADeletionPutsTheRowBackInItsPlaceWithItsId) {
    open(Rows({1, 2, 3, 4}));
    const QStringList deleted = RowCells(*form, 1);
    form->lv1->setCurrentIndex(form->questionModel->index(1, 0));
    form->dele_buttClick();
    form->dele_buttClick();
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "4"}));

    undo();
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "3", "4"}));
    undo();
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(RowCells(*form, 1), deleted);
    EXPECT_EQ(form->selIndex, 1);
    EXPECT_EQ(form->curId, "2");
    EXPECT_EQ(form->lv1->currentIndex().row(), 1);

    redo();
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "3", "4"}));
    redo();
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "4"}));
    EXPECT_FALSE(form->redoAction->isEnabled());
    redo();  // nothing left to do again
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "4"}));

    // "删除" still takes the row at selIndex.
    form->dele_buttClick();
    EXPECT_EQ(Column(*form, 0), QStringList({"1"}));
}

TEST_F(EditTest, SeveralSelectedRowsAreDeletedTogetherAndComeBackWithOneUndo) {
    open(Rows({10, 21, 32, 43, 54}));
    form->selectRow(1);
    form->lv1->selectionModel()->select(form->questionModel->index(3, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form->dele_buttClick();
    EXPECT_EQ(Column(*form, 0), QStringList({"10", "32", "54"}));
    EXPECT_EQ(form->selIndex, 1);
    form->undoStack->undo();
    EXPECT_EQ(Column(*form, 0), QStringList({"10", "21", "32", "43", "54"}));
    form->undoStack->redo();
    EXPECT_EQ(Column(*form, 0), QStringList({"10", "32", "54"}));
}

TEST_F(EditTest, IdsOnceHandedOutAreNotHandedOutAgain) {
    open(Rows({1, 2, 3}));
    form->AddQuestion(Question("四"));
    form->AddQuestion(Question("五"));
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "2", "3", "4", "5"}));
    undo();
    undo();
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(form->lastId(), 5);
    form->AddQuestion(Question("新"));
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "2", "3", "6"}));
    EXPECT_EQ(form->curId, "6");
    EXPECT_FALSE(form->redoAction->isEnabled()) << "a new change ends what could be done again";

    // Redo gives the row back its own id.
    undo();
    redo();
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "2", "3", "6"}));
    EXPECT_EQ(Column(*form, 2).last(), "新");
}

TEST_F(EditTest, UndoAndRedoOfAChange) {
    open(Rows({1, 2, 3}));
    const QStringList before = RowCells(*form, 2);
    onEntryDialog([](TTianjia& d) {
        d.mmo_ti->setPlainText("改");
        d.rb5->click();
        d.btnsave->click();
    });
    form->EditQuestion(2);
    ASSERT_TRUE(ran);
    const QStringList after = RowCells(*form, 2);
    EXPECT_EQ(after, QStringList({"3", "u", "改", "对", "解析3", ""}));

    form->lv1->setCurrentIndex(form->questionModel->index(0, 0));
    undo();
    EXPECT_EQ(RowCells(*form, 2), before);
    EXPECT_EQ(form->selIndex, 2);
    EXPECT_EQ(form->curId, "3");
    redo();
    EXPECT_EQ(RowCells(*form, 2), after);

    // A save that changes nothing leaves nothing to take back.
    const int steps = form->undoStack->count();
    onEntryDialog([](TTianjia& d) { d.btnsave->click(); });
    form->EditQuestion(2);
    EXPECT_EQ(form->undoStack->count(), steps);
}

TEST_F(EditTest, TheUndoAndRedoKeys) {
    open(Rows({1, 2, 3}));
    activate();
    form->lv1->setFocus();
    form->dele_buttClick();
    EXPECT_EQ(Column(*form, 0), QStringList({"2", "3"}));
    QTest::keyClick(form->lv1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Column(*form, 0), QStringList({"1", "2", "3"}));
    QTest::keyClick(form->lv1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Column(*form, 0), QStringList({"2", "3"}));
    QTest::keyClick(form->lv1, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(form->lv1, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Column(*form, 0), QStringList({"2", "3"}));
}

// ---- Find ------------------------------------------------------------------

TEST_F(EditTest, FindSelectsMatchingRowsInTurnAndWraps) {
    std::vector<BankRow> rows = Rows({10, 21, 32, 43, 54});
    rows[1].content = u"Photosynthesis 光合作用";
    rows[3].explanation = u"见 PHOTO 一节";
    rows[4].content = u"photon";
    open(rows);
    activate();

    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    FindBar& bar = *form->findBar;
    ASSERT_TRUE(bar.isVisible());
    EXPECT_TRUE(bar.edit->hasFocus());
    EXPECT_EQ(bar.geometry(), QRect(0, 497, 577, 26));

    QTest::keyClicks(bar.edit, "phoTo");
    EXPECT_EQ(form->selIndex, 1);
    EXPECT_EQ(form->curId, "21");
    EXPECT_EQ(form->lv1->currentIndex().row(), 1);
    EXPECT_TRUE(form->lv1->selectionModel()->isRowSelected(1, {}));

    QTest::keyClick(bar.edit, Qt::Key_Return);
    EXPECT_EQ(form->curId, "43");  // in the explanation
    QTest::keyClick(bar.edit, Qt::Key_F3);
    EXPECT_EQ(form->curId, "54");
    EXPECT_TRUE(bar.note->text().isEmpty());
    QTest::keyClick(bar.edit, Qt::Key_Return);
    EXPECT_EQ(form->curId, "21");  // from the top again
    EXPECT_EQ(form->selIndex, 1);
    EXPECT_FALSE(bar.note->text().isEmpty());

    // The id is searched, and typing starts again from the first row.
    bar.edit->setText("3");
    EXPECT_EQ(form->curId, "32");
    EXPECT_EQ(form->selIndex, 2);
    bar.edit->setText("光合");
    EXPECT_EQ(form->curId, "21");

    // No match: the bar says so and the selection stays.
    bar.edit->setText("没有这道题");
    EXPECT_EQ(bar.note->text(), "没有找到");
    EXPECT_EQ(form->selIndex, 1);
    EXPECT_EQ(form->curId, "21");

    QTest::keyClick(bar.edit, Qt::Key_Escape);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_TRUE(form->lv1->hasFocus());

    // F3 from the list opens the bar again and goes on with its text.
    bar.edit->setText("photo");
    form->lv1->setCurrentIndex(form->questionModel->index(1, 0));
    QTest::keyClick(form->lv1, Qt::Key_F3);
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(form->curId, "43");

    // "删除" then takes the row found.
    form->dele_buttClick();
    EXPECT_EQ(Column(*form, 0), QStringList({"10", "21", "32", "54"}));
}

TEST(FindRowTest, MatchesIdContentAndExplanationOnly) {
    QuestionList questions;
    questions.append(StoredQuestionOf(BankRow{1, u"unit", u"Alpha", 1, u"beta", u"pic.bmp"}));
    questions.append(StoredQuestionOf(BankRow{22, u"unit", u"全角ＡＢＣ", 2, u"", u""}));
    QuestionModel list;
    list.reset(std::move(questions));
    struct Case {
        const char* text;
        int start;
        int row;
    };
    const Case cases[] = {
        {"ALPHA", 0, 0}, {"Beta", 0, 0},  {"22", 0, 1},  {"2", 0, 1},     {"2", 1, 1}, {"alpha", 1, 0},
        {"unit", 0, -1}, {"pic", 0, -1},  {"ａｂｃ", 0, 1}, {"", 0, -1}, {"x", 0, -1},  {"1", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FindRow(list, QString::fromUtf8(c.text), c.start), c.row);
    }
    QuestionModel empty;
    EXPECT_EQ(FindRow(empty, "a", 0), -1);
}

// ---- The bytes written -----------------------------------------------------

// Adding, deleting and saving write what SaveBankFile writes for the rows
// expected, also when each step has been taken back and done again.
TEST_F(EditTest, AddDeleteSaveWritesTheExpectedBytes) {
    for (bool roundTrips : {false, true}) {
        SCOPED_TRACE(roundTrips ? "with undo and redo" : "plain");
        open(Rows({5, 8, 2}));
        const auto step = [&](const std::function<void()>& act) {
            act();
            if (roundTrips) {
                undo();
                redo();
            }
        };
        step([&] { form->AddQuestion(Question("新一", 4)); });  // id 9
        form->lv1->setCurrentIndex(form->questionModel->index(1, 0));  // as a click would
        step([&] { form->dele_buttClick(); });  // id 8
        step([&] {
            STR_TK q = Question("新二", 6);
            q.explanation = "因为";
            q.picture = "b.tiku\\1.bmp";
            form->AddQuestion(q);  // id 10
        });
        step([&] { form->dele_buttClick(); });  // id 2, now at selIndex 1
        form->saveClick();
        EXPECT_TRUE(dialogs.shown().empty());

        std::vector<BankRow> expected = Rows({5});
        expected.push_back({9, u"b.tiku", u"新一", 4, u"", u""});
        expected.push_back({10, u"b.tiku", u"新二", 6, u"因为", u"b.tiku\\1.bmp"});
        ASSERT_TRUE(SaveBankFile(u"expected.tiku", u"u", expected).ok);
        EXPECT_TRUE(ReadBytes("b.tiku") == ReadBytes("expected.tiku"));
        std::filesystem::remove("expected.tiku");  // the next start lists only b.tiku
        form.reset();
    }
}

}  // namespace

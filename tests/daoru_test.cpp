/*
 * Drives the import dialog from choosing a text, Word or PDF file to the `.tiku` bank written
 * beside it, and checks labels, messages and bytes on disk at each stage. A hook stands in for the
 * file dialog and a recorder answers and logs the message boxes, so answers have to be queued
 * before the click that asks for them. Choosing a file reads it for review, the review window may
 * correct what was read, and the start button writes the result. Expected bank sizes follow one
 * rule: the number of questions plus two, times 2252 bytes.
 */
#include "bank/bank_file.h"
#include "docx_support.h"
#include "import/file_import.h"
#include "import/text_import.h"
#include "import/warning_marks.h"
#include "modal.h"
#include "platform/dialogs.h"
#include "platform/text_codec.h"
#include "selection/Daoru.h"
#include "selection/Unit2.h"
#include "selection/import_review_window.h"
#include "test_support.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QPlainTextEdit>
#include <QTreeView>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

// Completion text, compared word for word. It comes last after a successful import, so finding it
// anywhere else means a failed import claimed success.
const QString kDone = QStringLiteral("已经完成导入，批量导入不能保证正确性，请谨慎检查！");
// Names the bank by file name without its folder, so it matches only tests whose source is
// `a.txt`.
const QString kReplace = QStringLiteral("题库“a.txt.tiku”已经存在，是否替换？");

// Title line, then two questions (answers B and A), in GBK.
const std::string kTwoQuestions =
    "Title\r\nQuestion one\r\n\r\nAnswer is:B\xA3\xBB\r\nQuestion two\r\nAnswer is:A\xA3\xBB\r\n";

// Shared setup: a work directory, a message recorder and one visible dialog. A test that needs a
// second import builds its own TFormDaoru, because a successful import closes this one.
class DaoruTest : public ::testing::Test {
protected:
    // The dialog must be shown first: isVisible() on a child widget is false while its window is
    // hidden, which would make the visibility checks meaningless.
    DaoruTest() : dialog(nullptr) { dialog.show();
    }

    // Confirms `path` in the file dialog, as the author would.
    void Choose(const QString& path) {
        // Captures the path by value because the hook stays installed after Choose returns and can
        // be called by later clicks.
        dialog.runOpenDialog = [path] { return path; };
        dialog.BitBtn1Click();
    }

    // Resolves against the current directory at the time of the call. Tests choose relative names,
    // yet the dialog reports absolute ones, so expected paths go through here.
    QString Absolute(const char* name) const {
        return QString::fromStdString((std::filesystem::current_path() / name).string());
    }

    // Declaration order matters: members are destroyed in reverse, so the dialog goes before the
    // recorder and the work directory it uses.
    ScopedWorkDir dir;
    platform::DialogRecorder dialogs;
    TFormDaoru dialog;
};

}  // namespace

TEST_F(DaoruTest, StartsWithBothBoxesTickedAndTheEndTextHidden) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("导入题库"));
    EXPECT_TRUE(dialog.chk1->isChecked());
    EXPECT_TRUE(dialog.chk2->isChecked());
    EXPECT_FALSE(dialog.lbl1->isVisible());
    EXPECT_FALSE(dialog.edtEndTx->isVisible());
    EXPECT_TRUE(dialog.lbl3->isVisible());
    EXPECT_FALSE(dialog.fileChosen);
}

TEST_F(DaoruTest, FileDialogConfirmSetsTheChoiceAndCancelKeepsIt) {
    // This hook result stands for a cancelled file dialog.
    dialog.runOpenDialog = [] { return QString(); };
    dialog.BitBtn1Click();
    EXPECT_FALSE(dialog.fileChosen);
    EXPECT_EQ(dialog.lbl2->text(), QStringLiteral("选择文本题库"));

    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    EXPECT_TRUE(dialog.fileChosen);
    EXPECT_EQ(dialog.lbl2->text(), Absolute("a.txt"));

    // Cancelling a second time must not drop the earlier choice, so the flag and the path label
    // keep their values.
    dialog.runOpenDialog = [] { return QString(); };
    dialog.BitBtn1Click();
    EXPECT_TRUE(dialog.fileChosen);
    EXPECT_EQ(dialog.lbl2->text(), Absolute("a.txt"));
}

// The checks run in order: a missing file is reported first, and only with a file chosen does the
// single-choice box matter. Either refusal leaves the dialog open and writes nothing.
TEST_F(DaoruTest, StartChecksForAFileAndSingleChoice) {
    dialog.btn1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("没有题库")});

    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    dialog.chk2->setChecked(false);
    // The recorder keeps adding to its log, so the first message has to be cleared for the exact
    // comparison below.
    dialogs.clear();
    dialog.btn1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("仅支持单选题")});

    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));
    EXPECT_TRUE(dialog.writtenBank.isEmpty());
}

TEST_F(DaoruTest, ImportWritesTheBankBesideTheTextFileAndCloses) {
    WriteBytes("a.txt", kTwoQuestions);
    // 6773 bytes, not a multiple of 2252, so this content cannot be mistaken for the new 9008-byte
    // bank and the backup can be recognised byte for byte.
    WriteBytes("a.txt.tiku", std::string(3 * 2252 + 17, 'z'));
    Choose(QStringLiteral("a.txt"));
    dialogs.setNextAnswer(true);  // replace the bank that is there
    dialog.btn1Click();

    // The order is part of the check: the question comes before anything is replaced, the
    // completion after the bank is written.
    EXPECT_EQ(dialogs.texts(), QStringList({kReplace, kDone}));
    EXPECT_EQ(dialog.writtenBank, Absolute("a.txt") + QStringLiteral(".tiku"));
    // The bank it replaced is kept among the backups first.
    const std::filesystem::path backups = std::filesystem::path(".tiku-backups") / "a.txt.tiku";
    ASSERT_TRUE(std::filesystem::is_directory(backups));
    const auto backup = *std::filesystem::directory_iterator(backups);
    EXPECT_EQ(ReadBytes(backup.path()), std::string(3 * 2252 + 17, 'z'));
    EXPECT_TRUE(dialog.bankWritten);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // LoadBankFile gets a bare pointer without a length, so the buffer has to hold the full
    // capacity whatever the file contains. It is on the heap because that many records would be
    // large for the stack.
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(u"a.txt.tiku", records.get());
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    // Two questions give 2 + 2 = 4 records, 9008 bytes.
    EXPECT_EQ(ReadBytes("a.txt.tiku").size(), 4u * 2252);
    EXPECT_EQ(loaded.unitDir, u"");
    // Questions start at index 1. The title is gone because its box is ticked, the blank source
    // line leaves no trace, and a kept line is followed by `\n\r\n`.
    EXPECT_EQ(FieldText(records[1].content), u"Question one\n\r\n");
    // Answers are stored as 1 for A up to 4 for D, so B reads back as 2.
    EXPECT_EQ(records[1].answer, 2);
    EXPECT_EQ(records[2].answer, 1);
}

// An earlier import, edited since, is replaced only on Yes; No leaves it as
// it is and the dialog open.
TEST_F(DaoruTest, AnExistingBankIsReplacedOnlyWhenTheAuthorSaysSo) {
    WriteBytes("a.txt", kTwoQuestions);
    // The tail after three records' worth of zero bytes makes any rewrite or truncation visible in
    // the byte comparison.
    const std::string edited = std::string(3 * 2252, '\0') + "edited";
    WriteBytes("a.txt.tiku", edited);
    Choose(QStringLiteral("a.txt"));
    dialogs.setNextAnswer(false);
    dialog.btn1Click();

    // Exactly one message: after No there is neither an error nor a completion text.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, platform::DialogKind::Question);
    EXPECT_EQ(dialogs.shown()[0].text, kReplace);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("是否替换？"));
    EXPECT_EQ(ReadBytes("a.txt.tiku"), edited);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.bankWritten);
    EXPECT_TRUE(dialog.writtenBank.isEmpty());
}

// The bank's name a link: nothing is written through it. A bank another
// running editor has open: replaced only when the author says so again,
// the old one kept as a backup.
TEST_F(DaoruTest, ALinkIsNeverWrittenThroughAndABankOpenElsewhereOnlyWhenAsked) {
    WriteBytes("a.txt", kTwoQuestions);
    WriteBytes("private.txt", "notes");
    // The target is relative and so resolves in the link's own folder. Writing through the link
    // would overwrite `private.txt`.
    std::filesystem::create_symlink("private.txt", "a.txt.tiku");
    Choose(QStringLiteral("a.txt"));
    dialog.btn1Click();
    // The link is refused outright: no replace question is asked, and no backup folder appears.
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("链接"))) << dialogs.texts()[0].toStdString();
    EXPECT_EQ(ReadBytes("private.txt"), "notes");
    EXPECT_FALSE(std::filesystem::exists(".tiku-backups"));
    EXPECT_FALSE(dialog.bankWritten);

    // Removes the link itself, not its target, to free the name for an ordinary bank.
    std::filesystem::remove("a.txt.tiku");
    const std::string old = std::string(2 * 2252, '\0');  // a bank of no question
    WriteBytes("a.txt.tiku", old);
    char host[256] = {};
    // One byte less than the array is offered, so the last zero stays in place even if a long host
    // name is cut without a terminator.
    gethostname(host, sizeof host - 1);
    // The lines hold a user name, a host, a process number and a time. This machine's own host
    // name with a running process makes the lock look held, and the second question must show the
    // name from the first line.
    WriteBytes(".a.txt.tiku.lock", "李老师\n" + std::string(host) + "\n1\n2024-05-01T08:30:00\n");  // process 1 runs
    // The refusal has to run first: it must leave the old bytes in place, and the accepting pass
    // then replaces them.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        dialogs.clear();
        // Answers are used in the order queued: this one goes to the replace question, the next to
        // the one about the bank being open elsewhere.
        dialogs.setNextAnswer(true);  // 替换
        dialogs.setNextAnswer(yes);   // 仍然替换
        dialog.btn1Click();
        // At least two rather than exactly two, because an accepted replacement goes on to report
        // its completion.
        ASSERT_GE(dialogs.texts().size(), 2);
        EXPECT_EQ(dialogs.texts()[0], kReplace);
        EXPECT_TRUE(dialogs.texts()[1].contains(QStringLiteral("李老师"))) << dialogs.texts()[1].toStdString();
        EXPECT_EQ(dialog.bankWritten, yes);
        if (!yes) {
            EXPECT_EQ(dialogs.texts().size(), 2);
            EXPECT_EQ(ReadBytes("a.txt.tiku"), old);
        }
    }
    EXPECT_EQ(ProbeBankFile(u"a.txt.tiku").count, 2);
    int kept = 0;
    // Each comparison adds 0 or 1. A total of 1 shows that the accepted run kept the old bank, and
    // that the refused run did not leave a second copy.
    for (const auto& e : std::filesystem::directory_iterator(".tiku-backups/a.txt.tiku")) kept += ReadBytes(e.path()) == old;
    EXPECT_EQ(kept, 1);
}

TEST_F(DaoruTest, FirstLineIsKeptWhenItsBoxIsUnticked) {
    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    dialog.chk1->setChecked(false);
    dialog.btn1Click();
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    ASSERT_EQ(LoadBankFile(u"a.txt.tiku", records.get()).status, LoadStatus::Ok);
    // With the box unticked the title is treated as ordinary text and becomes the first line of
    // question 1.
    EXPECT_EQ(FieldText(records[1].content), u"Title\n\r\nQuestion one\n\r\n");
}

TEST_F(DaoruTest, ReadOnlyTextFileImports) {
    WriteBytes("a.txt", kTwoQuestions);
    // Importing only needs to read the source; opening it for writing would fail here.
    ASSERT_EQ(chmod("a.txt", 0444), 0);
    Choose(QStringLiteral("a.txt"));
    dialog.btn1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{kDone});
    EXPECT_EQ(ReadBytes("a.txt.tiku").size(), 4u * 2252);
}

TEST_F(DaoruTest, UnreadableTextFileIsNamedAndNothingIsWritten) {
    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    std::filesystem::remove("a.txt");  // gone between the choice and "开始"
    dialog.btn1Click();

    // The dialog read the file when it was chosen, but the start must still notice that it has
    // gone. It reports the path instead of writing from what it read earlier.
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(Absolute("a.txt")));
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.bankWritten);
    EXPECT_TRUE(dialog.writtenBank.isEmpty());
}

TEST_F(DaoruTest, UnwritableBankShowsErrorOnlyAndStaysOpen) {
    WriteBytes("a.txt", kTwoQuestions);
    // A folder cannot be replaced like a bank, so the import has to stop with an error and ask no
    // replace question.
    std::filesystem::create_directory("a.txt.tiku");  // the bank's name is taken by a folder
    Choose(QStringLiteral("a.txt"));
    dialog.btn1Click();

    ASSERT_EQ(dialogs.texts().size(), 1);  // "错误" and why
    EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("错误："))) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(std::filesystem::is_directory("a.txt.tiku"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.bankWritten);
    EXPECT_TRUE(dialog.writtenBank.isEmpty());
}

TEST_F(DaoruTest, ReadOnlyFolderShowsErrorOnly) {
    // Permission bits do not stop root, so the write would succeed and the test would fail for the
    // wrong reason.
    if (testing_support::RunningAsRoot()) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::create_directory("ro");
    WriteBytes("ro/a.txt", kTwoQuestions);
    // Write permission is taken away only after the source is inside, since creating `a.txt` needs
    // it too.
    ASSERT_EQ(chmod("ro", 0555), 0);
    Choose(QStringLiteral("ro/a.txt"));
    dialog.btn1Click();

    ASSERT_EQ(dialogs.texts().size(), 1);  // "错误" and why
    EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("错误："))) << dialogs.texts()[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists("ro/a.txt.tiku"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.writtenBank.isEmpty());
}

TEST_F(DaoruTest, TellsWhatWasLeftOutOrCutBeforeTheCompletion) {
    // Question 1 too long for its field, then 2999 more: 3000 in all.
    std::string file = "Title\n" + std::string(150, 'x') + "\n";
    // With the 150 characters above, this makes 150 + 6 × 190 = 1290 characters before line
    // separators, enough to overflow the content field.
    for (int i = 0; i < 6; ++i) file += std::string(190, 'y') + "\n";
    file += "Answer is:C\xA3\xBB\n";
    for (int i = 0; i < 2999; ++i) file += "Q\nAnswer is:B\xA3\xBB\n";
    WriteBytes("a.txt", file);
    Choose(QStringLiteral("a.txt"));
    dialog.btn1Click();  // at once, or as soon as the review is done
    // A file this large may still be read when the click returns. The macro keeps the event loop
    // running until the postponed start has written the bank.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.bankWritten, 120000);

    const QStringList shown = dialogs.texts();
    // Questions left out and questions cut share one report, followed by the completion text.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("2道题没有导入"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("第1题"))) << shown[0].toStdString();
    EXPECT_EQ(shown[1], kDone);
    // 2998 of the 3000 questions fit; with the two extra records that makes 3000.
    EXPECT_EQ(ReadBytes("a.txt.tiku").size(), 3000u * 2252);
}

// The selection dialog ends only after an import that wrote its bank.
TEST(SelectionImportTest, ClosesOnlyAfterAWrittenBank) {
    ScopedWorkDir dir;
    platform::DialogRecorder dialogs;
    WriteBytes("a.txt", kTwoQuestions);
    const QString path = QString::fromStdString((std::filesystem::current_path() / "a.txt").string());

    // The second argument is the folder the selection dialog works in.
    TForm2 form2(nullptr, QString::fromStdString(std::filesystem::current_path().string()));
    form2.show();

    // A file chosen, then the import dialog closed without "开始".
    testing_support::WhenModalShown([path](QDialog* d) {
        // This callback is registered before buttonDaoruClick(), which does not return until the
        // modal dialog closes.
        auto* daoru = qobject_cast<TFormDaoru*>(d);
        ASSERT_NE(daoru, nullptr);
        daoru->runOpenDialog = [path] { return path; };
        daoru->BitBtn1Click();
        // Ends the modal loop. In the second run below no such call is needed, because a
        // successful start closes the dialog itself.
        daoru->reject();
    });
    form2.buttonDaoruClick();
    EXPECT_TRUE(form2.isVisible());
    EXPECT_FALSE(form2.chosen);
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));

    // The same, with "开始".
    testing_support::WhenModalShown([path](QDialog* d) {
        auto* daoru = qobject_cast<TFormDaoru*>(d);
        ASSERT_NE(daoru, nullptr);
        EXPECT_FALSE(daoru->fileChosen);  // a fresh dialog
        daoru->runOpenDialog = [path] { return path; };
        daoru->BitBtn1Click();
        daoru->btn1Click();
    });
    form2.buttonDaoruClick();
    EXPECT_FALSE(form2.isVisible());
    // Must hold before the `->` accesses below, which have nothing to point to when no bank was
    // chosen.
    ASSERT_TRUE(form2.chosen);
    EXPECT_EQ(form2.chosen->bankFile, path + QStringLiteral(".tiku"));
    EXPECT_TRUE(form2.chosen->read);
    // One message over both runs: closing the import dialog without starting says nothing.
    EXPECT_EQ(dialogs.texts(), QStringList{kDone});
}

// ---- the review ------------------------------------------------------------

namespace {

// 正确答案：X； in GBK, with its LF.
std::string GbkEnd(char letter) {
    // The letter is joined as a separate string. Written directly after `\xBA` in the literal, a
    // letter from A to D would be read as part of the hex escape.
    return "\xD5\xFD\xC8\xB7\xB4\xF0\xB0\xB8\xA3\xBA" + std::string(1, letter) + "\xA3\xBB\r\n";
}

// A title, four questions (the second ends early in 不, so that its rest
// makes the third; the fourth is the same as the first), and text after
// the last end line.
const std::string kWithWarnings = "Title\r\n1. Question one\r\n" + GbkEnd('B') + "Question two starts\r\n" +
                                  "and ends in \xB2\xBB\r\n" + "rest of two\r\n" + GbkEnd('C') +
                                  "2. Question one\r\n" + GbkEnd('D') + "tail\r\n";

// The texts of a column: the top-level rows, each followed by its children
// indented by "  ".
QStringList ColumnTexts(QTreeView* list, int column) {
    const QAbstractItemModel* model = list->model();
    QStringList texts;
    for (int i = 0; i < model->rowCount(); ++i) {
        // Children are looked up under column 0, where Qt item models conventionally attach them.
        // Asking another column for its rows would normally give none.
        const QModelIndex row = model->index(i, 0);
        texts << model->index(i, column).data().toString();
        for (int c = 0; c < model->rowCount(row); ++c)
            texts << QStringLiteral("  ") + model->index(c, column, row).data().toString();
    }
    return texts;
}

}  // namespace

TEST_F(DaoruTest, FileDialogListsTextFilesAndWordDocumentsTogetherFirst) {
    const QStringList filters = dialog.dlgOpen1->nameFilters();
    // Whether old Word formats can be read is asked at run time, so the test holds with and
    // without that support. With it, the combined filter gains two patterns and the list one more
    // entry.
    const bool oldWord = CanReadOldWordDocuments();
    ASSERT_EQ(filters.size(), oldWord ? 5 : 4);
    EXPECT_TRUE(filters[0].endsWith(oldWord ? QStringLiteral("(*.txt *.docx *.pdf *.doc *.wps)")
                                            : QStringLiteral("(*.txt *.docx *.pdf)")))
        << filters[0].toStdString();
    EXPECT_EQ(filters.mid(1, 3), (QStringList{QStringLiteral("*.txt"), QStringLiteral("*.docx"), QStringLiteral("*.pdf")}));
    EXPECT_EQ(dialog.dlgOpen1->selectedNameFilter(), filters[0]);
}

TEST_F(DaoruTest, ReviewStandsRightOfTheDesignedControlsWithoutMovingThem) {
    WriteBytes("a.txt", kWithWarnings);
    Choose(QStringLiteral("a.txt"));
    EXPECT_EQ(dialog.size(), QSize(472, 243));
    const QList<QWidget*> designed = {dialog.BitBtn1, dialog.chk1, dialog.chk2, dialog.lbl1,
                                      dialog.edtEndTx, dialog.btn1, dialog.lbl3};
    // Six places for seven widgets: the loop runs over this list, so `lbl3` is checked below for
    // overlap but not for its exact position.
    const QList<QRect> places = {{33, 32, 81, 25}, {24, 80, 97, 25},  {24, 111, 113, 17}, {24, 144, 72, 13},
                                 {102, 141, 81, 21}, {33, 195, 81, 33}};
    for (int i = 0; i < places.size(); ++i) EXPECT_EQ(designed[i]->geometry(), places[i]) << i;
    for (QWidget* w : QList<QWidget*>{dialog.lblEncoding, dialog.lblEncodingChoice, dialog.cbbEncoding,
                                      dialog.lblCount, dialog.lblWarnings, dialog.btnReview}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(dialog.rect().contains(w->geometry()));
        for (QWidget* d : designed) EXPECT_FALSE(w->geometry().intersects(d->geometry())) << d->metaObject()->className();
        // The path label is treated as a strip as wide as the dialog, because its text grows with
        // the path and would run under anything placed beside it.
        EXPECT_FALSE(w->geometry().intersects(QRect(dialog.lbl2->x(), dialog.lbl2->y(), 472, dialog.lbl2->height())));
    }
}

TEST_F(DaoruTest, ChoosingAFileShowsWhatItWillGive) {
    // In the first row the bytes of the closing mark are not valid UTF-8, so GBK is reported; the
    // plain ASCII row is reported as GBK too. The UTF-16 row passes its length, 24, because the
    // constructor without one would stop at the first zero byte.
    const struct {
        const char* name;
        std::string bytes;
        QString encoding;
        QString count;
        QString warnings;
    } files[] = {
        {"two questions", kTwoQuestions, QStringLiteral("编码：GBK"), QStringLiteral("题目：2道"),
         QStringLiteral("警告：0条")},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" "T\nQ\n\xE6\xAD\xA3\xE7\xA1\xAE\xE7\xAD\x94\xE6\xA1\x88\xEF\xBC\x9A" "A\xEF\xBC\x9B\n",
         QStringLiteral("编码：UTF-8（带BOM）"), QStringLiteral("题目：1道"), QStringLiteral("警告：0条")},
        {"warnings of several kinds", kWithWarnings, QStringLiteral("编码：GBK"), QStringLiteral("题目：4道"),
         QStringLiteral("警告：3条")},
        {"no question", "Title\r\nQuestion\r\n", QStringLiteral("编码：GBK"),
         QStringLiteral("题目：0道——没有找到题目。请检查文件，或换一种编码。"), QStringLiteral("警告：2条")},
        // UTF-16 without a byte-order mark reads as GBK: the encoding that reads it is named.
        {"no question, but in another encoding", std::string("T\0\n\0Q\0\n\0\x63\x6B\x6E\x78\x54\x7B\x48\x68\x1A\xFF" "A\0\x1B\xFF\n\0", 24),
         QStringLiteral("编码：GBK"), QStringLiteral("题目：0道——没有找到题目。把编码换成“UTF-16 LE”可以读出1道题。"),
         QStringLiteral("警告：5条")},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        WriteBytes("a.txt", f.bytes);
        // The same name is chosen again with new content, so each pass also shows that choosing
        // reads the file afresh.
        Choose(QStringLiteral("a.txt"));
        EXPECT_EQ(dialog.lblEncoding->text(), f.encoding);
        EXPECT_EQ(dialog.lblCount->text(), f.count);
        EXPECT_EQ(dialog.lblWarnings->text(), f.warnings);
        // Stays enabled with no question found, since the warnings are then what the author needs
        // to see.
        EXPECT_TRUE(dialog.btnReview->isEnabled());
    }
    // Choosing only looks: no messages, and no bank yet.
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));
}

TEST_F(DaoruTest, ReviewWindowListsQuestionsWithTheirWarnings) {
    WriteBytes("a.txt", kWithWarnings);
    Choose(QStringLiteral("a.txt"));
    QStringList numbers, lines, contents, answers;
    // The columns are copied inside the callback, while the window is still up; click() returns
    // only after it has closed.
    testing_support::WhenModalShown([&](QDialog* d) {
        if (auto* window = qobject_cast<ImportReviewWindow*>(d)) {
            numbers = ColumnTexts(window->list, ImportReviewWindow::Number);
            lines = ColumnTexts(window->list, ImportReviewWindow::Lines);
            contents = ColumnTexts(window->list, ImportReviewWindow::Content);
            answers = ColumnTexts(window->list, ImportReviewWindow::Answer);
        }
        // Outside the type check on purpose: an unexpected dialog is closed too, so the modal loop
        // ends and the comparisons below fail instead of hanging.
        d->reject();
    });
    dialog.btnReview->click();

    const QString indent = QStringLiteral("  ");
    // Seven rows for four questions: a warning about a question is a child row without a number,
    // and the last row, also unnumbered, is the text after the last end line. Two children and
    // that row make the three warnings counted in the dialog.
    EXPECT_EQ(numbers, (QStringList{"1", "2", indent, "3", "4", indent, ""}));
    EXPECT_EQ(lines, (QStringList{"2–3", "4–5", indent + "5", "6–7", "8–9", indent + "8–9", "10"}));
    // The line ending in 不 carries no answer letter, so question 2 shows A, and the C meant for it
    // goes to question 3.
    EXPECT_EQ(answers, (QStringList{"B", "A", indent, "C", "D", indent, ""}));
    ASSERT_EQ(contents.size(), 7);
    EXPECT_EQ(contents[0], QStringLiteral("1. Question one"));
    EXPECT_TRUE(contents[2].contains(QStringLiteral("以“不”结尾"))) << contents[2].toStdString();
    EXPECT_TRUE(contents[5].contains(QStringLiteral("与第1题相同"))) << contents[5].toStdString();
    EXPECT_TRUE(contents[6].contains(QStringLiteral("没有结尾行"))) << contents[6].toStdString();
}

TEST_F(DaoruTest, StartWritesTheSameBytesWithAndWithoutTheReviewOpened) {
    WriteBytes("a.txt", kWithWarnings);
    // The reference bank is made without the dialog, by calling the importer directly with the
    // first line dropped, as the ticked box does.
    ASSERT_EQ(ImportTextFile(u"a.txt", true).status, ImportStatus::Ok);
    const std::string before = ReadBytes("a.txt.tiku");
    // Removed here and after each pass so that no replace question comes up and the log holds two
    // completion texts only.
    std::filesystem::remove("a.txt.tiku");

    for (bool look : {false, true}) {
        SCOPED_TRACE(look);
        TFormDaoru d(nullptr);
        d.runOpenDialog = [] { return QStringLiteral("a.txt"); };
        d.BitBtn1Click();
        if (look) {
            // Opening and closing the review without a change must not affect the output.
            testing_support::WhenModalShown([](QDialog* w) { w->reject(); });
            d.btnReviewClick();
        }
        d.btn1Click();
        EXPECT_EQ(ReadBytes("a.txt.tiku"), before);
        std::filesystem::remove("a.txt.tiku");
    }
    EXPECT_EQ(dialogs.texts(), (QStringList{kDone, kDone}));
}

TEST_F(DaoruTest, EncodingChosenByTheAuthorDecidesWhatIsImported) {
    // GBK 小山 and an end line closed by 一: also valid UTF-8.
    WriteBytes("a.txt", "T\n\xD0\xA1\xC9\xBD\nAnswer is:B\xD2\xBB\n");
    Choose(QStringLiteral("a.txt"));
    EXPECT_EQ(dialog.lblEncoding->text(), QStringLiteral("编码：UTF-8"));
    // Only the start is compared, because advice follows the count when no question was found.
    EXPECT_TRUE(dialog.lblCount->text().startsWith(QStringLiteral("题目：0道")));

    // Changing the box reads the file again. As GBK the last line ends in 一, bytes D2 BB; the
    // final 0xBB makes it an end line just as ； would, which gives one question with answer B.
    dialog.cbbEncoding->setCurrentText(QStringLiteral("GBK"));
    EXPECT_EQ(dialog.lblEncoding->text(), QStringLiteral("编码：GBK"));
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("题目：1道"));
    dialog.btn1Click();
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    ASSERT_EQ(LoadBankFile(u"a.txt.tiku", records.get()).count, 1);
    EXPECT_EQ(FieldText(records[1].content), u"小山\n\r\n");
}

TEST_F(DaoruTest, FileChangedAfterItWasChosenIsShownAgainAndNotWritten) {
    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    WriteBytes("a.txt", kWithWarnings);
    // The start compares the file with what was shown. As they differ, it refreshes the labels and
    // writes nothing, so the author never imports questions that were not on display.
    dialog.btn1Click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("改变")));
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("题目：4道"));

    dialog.btn1Click();  // now what was shown
    EXPECT_EQ(dialogs.texts().last(), kDone);
    // Four questions from the new content plus two records; the old content would have given four
    // records in all.
    EXPECT_EQ(ReadBytes("a.txt.tiku").size(), 6u * 2252);
}

TEST_F(DaoruTest, WordDocumentImportsWithItsPictureAndABrokenOneWritesNothing) {
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    // The buffer writes straight into `png`, which supplies the picture's bytes for the archive
    // without a temporary file.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    using namespace testing_support;
    // The picture paragraph refers to `p1`, and the relationships part maps that to the media
    // file. All three parts have to agree for the picture to be found.
    WriteBytes("卷.docx",
               MakeZip({{"word/document.xml", DocumentXml(Paragraph("卷一") + Paragraph("题目") + PictureParagraph("p1") +
                                                          Paragraph("正确答案：B；"))},
                        {"word/_rels/document.xml.rels", Relationships({{"p1", "media/p.png"}})},
                        {"word/media/p.png", png.toStdString()}}));
    Choose(QStringLiteral("卷.docx"));
    EXPECT_EQ(dialog.lblEncoding->text(), QStringLiteral("Word 文档"));
    // A Word document brings its own encoding, so there is nothing for the author to choose.
    EXPECT_FALSE(dialog.cbbEncoding->isEnabled());
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("题目：1道"));
    dialog.btn1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{kDone});
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(u"卷.docx.tiku", records.get());
    ASSERT_EQ(loaded.count, 1);
    // A document with pictures gets a folder named after it without the extension, and the bank
    // records that name.
    EXPECT_EQ(loaded.unitDir, u"卷");
    // The first two characters of the picture field are skipped to get the file name. Loading it
    // at 2 × 2 pixels proves that the picture was unpacked into that folder.
    EXPECT_EQ(QImage(QString::fromStdU16String(u"卷/" + FieldText(records[1].picture).substr(2))).size(), QSize(2, 2));

    TFormDaoru second(nullptr);
    // A readable archive without `word/document.xml`, so the refusal comes from the content and
    // not from a damaged zip.
    WriteBytes("坏.docx", MakeZip({{"notes.txt", "not a document"}}));
    second.runOpenDialog = [] { return QStringLiteral("坏.docx"); };
    second.BitBtn1Click();
    EXPECT_TRUE(second.lblCount->text().contains(QStringLiteral("不是Word文档")));
    EXPECT_FALSE(second.btnReview->isEnabled());
    dialogs.clear();
    second.btn1Click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("坏.docx")));
    EXPECT_FALSE(std::filesystem::exists("坏.docx.tiku"));
    // Neither the bank nor the picture folder may be left behind by a failed import.
    EXPECT_FALSE(std::filesystem::exists("坏"));
}

TEST_F(DaoruTest, LayoutChosenByTheAuthorDecidesWhatIsImported) {
    // A paper: numbered question, options, answer line, explanation.
    WriteBytes("a.txt", platform::ToGbk(u"练习\r\n1. 甲\r\nA. 一 B. 二\r\n答案：B\r\n解析：因为乙。\r\n"));
    Choose(QStringLiteral("a.txt"));
    // The box is untouched so far, so this layout was detected from the text.
    EXPECT_EQ(dialog.lblLayout->text(), QStringLiteral("格式：试卷格式"));
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("题目：1道"));
    dialog.cbbLayout->setCurrentText(QStringLiteral("“；”结尾"));
    EXPECT_EQ(dialog.lblLayout->text(), QStringLiteral("格式：“；”结尾"));
    // No line of the paper ends in ；, so under this layout no question is ever closed.
    EXPECT_TRUE(dialog.lblCount->text().startsWith(QStringLiteral("题目：0道")));
    dialog.cbbLayout->setCurrentText(QStringLiteral("试卷格式"));
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("题目：1道"));

    QStringList sources, contents;
    testing_support::WhenModalShown([&](QDialog* d) {
        if (auto* window = qobject_cast<ImportReviewWindow*>(d)) {
            sources = ColumnTexts(window->list, ImportReviewWindow::Source);
            contents = ColumnTexts(window->list, ImportReviewWindow::Content);
        }
        d->reject();
    });
    dialog.btnReview->click();
    // The child row here holds the explanation, not a warning, and so has no answer source of its
    // own.
    EXPECT_EQ(sources, (QStringList{QStringLiteral("答案行"), QStringLiteral("  ")}));
    // The list shows the question without its number and with line breaks as spaces.
    EXPECT_EQ(contents, (QStringList{QStringLiteral("甲 A. 一 B. 二"), QStringLiteral("  解析：因为乙。")}));

    dialog.btn1Click();
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    ASSERT_EQ(LoadBankFile(u"a.txt.tiku", records.get()).count, 1);
    EXPECT_EQ(records[1].answer, 2);
    // The label 解析： is dropped on storing, though the review still shows it.
    EXPECT_EQ(FieldText(records[1].explanation), u"因为乙。");
}

TEST_F(DaoruTest, ALongReviewShowsItsProgressAndCanBeCancelled) {
    // Some 8 MB: numbered questions, then a very long explanation.
    std::string file = "T\n";
    // The literal is split before `A` because a hex escape takes in every hex digit that follows;
    // unsplit, `\xBA` and `A` would merge.
    for (int i = 1; i <= 3000; ++i) file += std::to_string(i) + ". Q" + std::to_string(i) + "\n\xB4\xF0\xB0\xB8\xA3\xBA" "A\n";
    for (int i = 0; i < 400000; ++i) file += "explanation text\n";
    WriteBytes("a.txt", file);
    // Set before choosing: with no time to wait, Choose returns while the reading is still going
    // on, which the checks below depend on.
    dialog.syncWaitMs = 0;
    const QList<QWidget*> designed = {dialog.BitBtn1, dialog.chk1, dialog.chk2, dialog.btn1, dialog.lbl3};
    Choose(QStringLiteral("a.txt"));
    ASSERT_TRUE(dialog.reviewRunning());
    EXPECT_TRUE(dialog.barReview->isVisible());
    EXPECT_TRUE(dialog.btnCancelReview->isVisible());
    EXPECT_TRUE(dialog.btn1->isEnabled());
    // The casts give the braced list one element type; the compiler cannot deduce a common one
    // from different widget classes.
    for (QWidget* w : {static_cast<QWidget*>(dialog.barReview), static_cast<QWidget*>(dialog.btnCancelReview),
                       static_cast<QWidget*>(dialog.cbbLayout), static_cast<QWidget*>(dialog.lblLayout)}) {
        EXPECT_TRUE(dialog.rect().contains(w->geometry()));
        for (QWidget* d : designed) EXPECT_FALSE(w->geometry().intersects(d->geometry()));
    }
    dialog.btn1Click();  // still reading: it will start when the reading is done
    // Pressing start early is remembered rather than refused, and the button is disabled so that
    // it cannot be queued twice.
    EXPECT_TRUE(dialog.startPending());
    EXPECT_FALSE(dialog.btn1->isEnabled());
    EXPECT_TRUE(dialog.lblCount->text().contains(QStringLiteral("读完后开始导入"))) << dialog.lblCount->text().toStdString();
    EXPECT_TRUE(dialogs.texts().isEmpty());

    dialog.btnCancelReview->click();  // the start goes with the reading
    EXPECT_FALSE(dialog.startPending());
    // Cancelling is only a request; the reading stops a little later, so the test waits for it
    // before checking the labels.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.reviewRunning(), 10000);
    EXPECT_TRUE(dialog.lblCount->text().startsWith(QStringLiteral("已取消读取"))) << dialog.lblCount->text().toStdString();
    EXPECT_FALSE(dialog.barReview->isVisible());
    EXPECT_TRUE(dialog.btn1->isEnabled());
    // After a cancelled reading there is nothing complete to import, so the start explains this
    // and writes no bank.
    dialog.btn1Click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("已取消"))) << dialogs.texts()[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));

    // Another layout reads the file again, to the end this time; 开始
    // pressed meanwhile writes what it gives.
    dialog.cbbLayout->setCurrentText(QStringLiteral("试卷格式"));
    // The layout change just above started a new reading. Clearing the log now removes the refusal
    // message from the cancelled attempt.
    dialogs.clear();
    dialog.btn1Click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.bankWritten, 120000);
    EXPECT_FALSE(dialog.reviewRunning());
    EXPECT_FALSE(dialog.btnCancelReview->isVisible());
    // Only the last message is compared, since a report on the questions that did not fit comes
    // before it.
    EXPECT_EQ(dialogs.texts().last(), kDone);
    // The file holds 3000 questions, but the count shows what the bank can take: 2998, which with
    // two more records gives the 3000 below.
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("题目：2998道"));
    EXPECT_EQ(ReadBytes("a.txt.tiku").size(), 3000u * 2252);
}

// ---- corrections in the review -------------------------------------------

TEST_F(DaoruTest, ReviewCorrectionsAreShownAtOnceAndStartWritesThem) {
    WriteBytes("a.txt", kWithWarnings);
    Choose(QStringLiteral("a.txt"));
    QStringList numbers, answers, contents, summaries;
    testing_support::WhenModalShown([&](QDialog* d) {
        auto* window = qobject_cast<ImportReviewWindow*>(d);
        ASSERT_NE(window, nullptr);
        // Widgets are found by object name, so renaming one in the window makes the assertion
        // below fail before any null pointer is used.
        auto* list = window->findChild<QTreeView*>(QStringLiteral("reviewList"));
        auto* summary = window->findChild<QLabel*>(QStringLiteral("summary"));
        auto* answer = window->findChild<QComboBox*>(QStringLiteral("answerBox"));
        auto* leaveOut = window->findChild<QPushButton*>(QStringLiteral("leaveOutButton"));
        auto* join = window->findChild<QPushButton*>(QStringLiteral("joinButton"));
        auto* content = window->findChild<QPlainTextEdit*>(QStringLiteral("contentEdit"));
        ASSERT_TRUE(list && summary && answer && leaveOut && join && content);
        summaries << summary->text();

        // The rest of the second question, read as the third, goes back to it.
        window->selectQuestion(3);
        // Joining moves question 3 into the one before it and selects that one. The count drops
        // from 4 to 3, and the warning about the line ending in 不 goes too, so 3 warnings become
        // 2.
        EXPECT_TRUE(join->isEnabled());
        join->click();
        EXPECT_EQ(window->currentQuestion(), 2);
        summaries << summary->text();
        // The first gets answer D and new text; the repeat is left out.
        window->selectQuestion(1);
        // Nothing stands before the first question, so it cannot be joined to anything.
        EXPECT_FALSE(join->isEnabled());
        answer->setCurrentText(QStringLiteral("D"));
        content->setPlainText(QStringLiteral("改过的题目\n第二行"));
        // Question numbers stay as they were read: after the join three questions remain, yet 4
        // still means the repeat with answer D.
        window->selectQuestion(4);
        leaveOut->click();
        summaries << summary->text();
        numbers = ColumnTexts(list, ImportReviewWindow::Number);
        answers = ColumnTexts(list, ImportReviewWindow::Answer);
        contents = ColumnTexts(list, ImportReviewWindow::Content);
        d->reject();
    });
    dialog.btnReview->click();

    EXPECT_EQ(summaries, (QStringList{QStringLiteral("编码：GBK　格式：“；”结尾　题目：4道　警告：3条"),
                                      QStringLiteral("编码：GBK　格式：“；”结尾　题目：3道　警告：2条"),
                                      QStringLiteral("编码：GBK　格式：“；”结尾　题目：2道（1道不导入）　警告：1条")}));
    const QString indent = QStringLiteral("  ");
    // A question left out keeps its row and its warning child but loses its number. Its warning no
    // longer counts, which leaves only the text after the last end line.
    EXPECT_EQ(numbers, (QStringList{"1", "2", QStringLiteral("不导入"), indent, ""}));
    // The joined question takes C from its second half, where the real end line was, instead of
    // the A shown before.
    EXPECT_EQ(answers, (QStringList{"D", "C", "D", indent, ""}));
    ASSERT_EQ(contents.size(), 5);
    EXPECT_EQ(contents[0], QStringLiteral("改过的题目 第二行"));
    EXPECT_EQ(contents[1], QStringLiteral("Question two starts and ends in 不 rest of two"));
    // The dialog counts what the review leaves.
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("题目：2道（1道不导入）"));
    EXPECT_EQ(dialog.lblWarnings->text(), QStringLiteral("警告：1条"));

    dialog.btn1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{kDone});
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    ASSERT_EQ(LoadBankFile(u"a.txt.tiku", records.get()).count, 2);
    // Edited text is stored with `\r\n` between lines and nothing after the last, whereas lines
    // taken from the file, as in the next question, are each followed by `\n\r\n`.
    EXPECT_EQ(FieldText(records[1].content), u"改过的题目\r\n第二行");
    EXPECT_EQ(records[1].answer, 4);
    EXPECT_EQ(FieldText(records[2].content), u"Question two starts\n\r\nand ends in 不\n\r\nrest of two\n\r\n");
    EXPECT_EQ(records[2].answer, 3);
    // Ids count the questions that are written, so joining and leaving out make no gaps.
    EXPECT_EQ(records[2].id, 2);
    EXPECT_EQ(ReadBytes("a.txt.tiku").size(), 4u * 2252);
    // No question was written with a warning: nothing to mark.
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku.warnings"));
}

TEST_F(DaoruTest, LeavingEveryQuestionOutWritesNothing) {
    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    // The corrections exist once a file has been read; setting them directly has the same effect
    // as the review window's buttons.
    ASSERT_NE(dialog.edits(), nullptr);
    ASSERT_TRUE(dialog.edits()->setLeftOut(1, true));
    ASSERT_TRUE(dialog.edits()->setLeftOut(2, true));
    // With both questions left out a bank would hold no question, so the start gives a message and
    // creates no file.
    dialog.btn1Click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("不导入"))) << dialogs.texts()[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));
    EXPECT_FALSE(dialog.bankWritten);
}

// The questions written with warnings are marked beside the bank, by id and
// content; a later import of the same name without any takes the marks away.
TEST_F(DaoruTest, QuestionsWrittenWithWarningsAreMarkedBesideTheBank) {
    WriteBytes("a.txt", kWithWarnings);
    Choose(QStringLiteral("a.txt"));
    dialog.btn1Click();
    ASSERT_TRUE(dialog.bankWritten);
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    ASSERT_EQ(LoadBankFile(u"a.txt.tiku", records.get()).count, 4);
    const WarningMarks marks = ReadWarningMarks(u"a.txt.tiku");
    // Three warnings but two marks: the text after the last end line belongs to no question, so
    // there is no id to mark.
    ASSERT_EQ(marks.size(), 2u);
    for (std::int32_t id : {2, 4}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(marks.count(id));
        // The mark carries a fingerprint of the raw content bytes, which ties it to the question's
        // text as well as its id.
        EXPECT_EQ(marks.at(id).content, ContentFingerprint(FieldBytes(records[id].content)));
    }
    EXPECT_EQ(marks.at(4).texts, std::vector<std::u16string>{u"与第1题相同。"});

    TFormDaoru again(nullptr);
    WriteBytes("a.txt", kTwoQuestions);
    again.runOpenDialog = [] { return QStringLiteral("a.txt"); };
    again.BitBtn1Click();
    // The second import finds the first bank in place, so the replace question needs an answer.
    dialogs.setNextAnswer(true);
    again.btn1Click();
    ASSERT_TRUE(again.bankWritten);
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku.warnings"));
}

// Another encoding, layout or first-line choice reads the file again: the
// corrections made in the review go only when the author says so.
TEST_F(DaoruTest, ReadingAgainGivesUpCorrectionsOnlyWhenTheAuthorSaysSo) {
    WriteBytes("a.txt", kWithWarnings);
    Choose(QStringLiteral("a.txt"));
    ASSERT_TRUE(dialog.edits()->setLeftOut(4, true));
    // Queued before the box changes, because the question is asked inside setCurrentText().
    dialogs.setNextAnswer(false);
    dialog.cbbLayout->setCurrentText(QStringLiteral("试卷格式"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, platform::DialogKind::Question);
    // Refusing puts the box back, so it keeps showing the layout the questions were really read
    // with, and the correction survives: 4 − 1 = 3.
    EXPECT_EQ(dialog.cbbLayout->currentText(), QStringLiteral("自动"));
    EXPECT_EQ(dialog.edits()->count(), 3);

    dialogs.setNextAnswer(true);
    dialog.chk1->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.reviewRunning(), 60000);
    EXPECT_FALSE(dialog.chk1->isChecked());
    EXPECT_FALSE(dialog.edits()->any());
    // Back to four questions: the new reading discarded the correction, and the title now kept is
    // part of question 1 rather than a question of its own.
    EXPECT_EQ(dialog.edits()->count(), 4);
}

TEST_F(DaoruTest, PdfPaperIsImported) {
    {
        // The inner block ends the painter first and then the writer, so the PDF is complete on
        // disk before it is chosen.
        QPdfWriter writer(QStringLiteral("卷.pdf"));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        const QStringList lines = {QStringLiteral("期中练习"), QStringLiteral("1. 中国的首都是哪里？"),
                                   QStringLiteral("A. 上海　B. 北京　C. 广州　D. 南京"), QStringLiteral("答案：B"),
                                   QStringLiteral("2. 水的沸点是多少摄氏度？"),
                                   QStringLiteral("A. 90　B. 95　C. 100　D. 105"), QStringLiteral("答案：C")};
        for (int k = 0; k < lines.size(); ++k) painter.drawText(60, 80 + 20 * k, lines[k]);
    }
    Choose(QStringLiteral("卷.pdf"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.reviewRunning(), 60000);
    EXPECT_EQ(dialog.lblEncoding->text(), QStringLiteral("PDF 文档"));
    EXPECT_FALSE(dialog.cbbEncoding->isEnabled());
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("题目：2道"));
    dialog.btn1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{kDone});
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    ASSERT_EQ(LoadBankFile(u"卷.pdf.tiku", records.get()).count, 2);
    EXPECT_EQ(records[1].answer, 2);
    EXPECT_EQ(records[2].answer, 3);
}

TEST_F(DaoruTest, PictureUnderATextNameIsRefusedWithItsKind) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The format is given explicitly because Qt would otherwise guess it from the suffix, and
    // `.txt` names no image format.
    ASSERT_TRUE(image.save(QStringLiteral("a.txt"), "PNG"));
    Choose(QStringLiteral("a.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.reviewRunning(), 60000);
    EXPECT_TRUE(dialog.lblCount->text().contains(QStringLiteral("图片文件（PNG）"))) << dialog.lblCount->text().toStdString();
    // The kind of file is already named when it is chosen; starting anyway has to be refused
    // without creating a bank.
    dialog.btn1Click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("不是题目文本"))) << dialogs.texts()[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));
    EXPECT_FALSE(dialog.bankWritten);
}

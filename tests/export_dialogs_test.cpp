// The print and export dialogs, driven as an author would: fields set, the
// button pressed, the file checked.
#include "export_dialogs/export_dialogs.h"
#include "platform/dialogs.h"
#include "modal.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;

namespace {

// Runs the export and print dialogs for real and checks the files they write and the messages they
// show. Each test sets up a DialogTestDir, registers a lambda with WhenModalShown and only then
// calls RunExportDialog or RunPrintDialog, because the lambda has to be waiting when the modal
// dialog appears. The lambda fills in widgets found by name and presses OK, while a DialogRecorder
// collects messages and supplies answers to questions. The three rows here are the shared bank: a
// choice question with answer 4 (D), a true/false one, and one without options.
std::vector<BankRow> Rows() {
    return {
        {1, u"第一单元", u"哪个最大？\r\nA. 1\r\nB. 2\r\nC. 3\r\nD. 4", 4, u"", u""},
        {2, u"第一单元", u"水是湿的。", 6, u"", u""},
        {3, u"第一单元", u"简述题", 1, u"", u""},
    };
}

// Finds a widget anywhere below the dialog by its object name and type. Both must match what the
// dialog sets, so renaming a widget there means changing the name here; the failure message says
// which name was not found.
template <typename T>
T* Child(QDialog* dialog, const char* name) {
    T* child = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// The button is found by its standard role, so its label doesn't matter. click() runs the dialog's
// handler before it returns, which lets a test look at the dialog or the file on the next line.
void Press(QDialog* dialog) { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }

// A work folder, and the dialogs' remembered settings cleared before and after.
struct DialogTestDir : ScopedWorkDir {
    // Clearing first covers an earlier run that ended before its destructor. Without it a dialog
    // would open with another test's format, title or seed.
    DialogTestDir() { QSettings().clear(); }
    ~DialogTestDir() { QSettings().clear(); }
};

}  // namespace

// Only the first two rows are passed as selected. Question 3 has no options, so it would show up
// among the left-out ones if the whole bank were exported.
TEST(ExportDialogTest, WritesTheSelectedRowsAndNamesWhatWasLeftOut) {
    DialogTestDir dir;
    platform::DialogRecorder recorder;
    const std::vector<BankRow> rows = Rows();
    bool stayedOpen = false;
    WhenModalShown([&](QDialog* dialog) {
        Child<QComboBox>(dialog, "format")->setCurrentIndex(2);  // Aiken
        Child<QRadioButton>(dialog, "selectedRows")->setChecked(true);
        // The dialog can propose a path of its own, so the field is emptied to reach the case
        // without a file.
        Child<QLineEdit>(dialog, "path")->clear();
        Press(dialog);  // no file yet: told so, the dialog stays
        stayedOpen = dialog->isVisible();
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("aiken.txt"));
        Press(dialog);
    });
    exporting::RunExportDialog(nullptr, rows, std::span(rows).subspan(0, 2), QStringLiteral("."));

    EXPECT_TRUE(stayedOpen);
    // Answer code 4 is written as D, and the CR LF breaks of the question come out as LF.
    EXPECT_EQ(ReadBytes("aiken.txt"), "哪个最大？\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: D\n\n");
    // Both messages, in order. The two selected questions are accounted for as one written and one
    // left out, and the relative path is shown as an absolute one.
    EXPECT_EQ(recorder.texts(), QStringList({QStringLiteral("请先填写导出文件的位置。"),
                                             QStringLiteral("已导出 1 道题。\n以下 1 道题没有导出：\n"
                                                            "Aiken 格式没有判断题：id 2\n已保存到：") +
                                                 QDir::toNativeSeparators(QDir::current().absoluteFilePath(
                                                     QStringLiteral("aiken.txt")))}));
}

TEST(ExportDialogTest, FileThatCannotBeWrittenIsReported) {
    DialogTestDir dir;
    platform::DialogRecorder recorder;
    const std::vector<BankRow> rows = Rows();
    WhenModalShown([&](QDialog* dialog) {
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("no-folder/out.xml"));
        Press(dialog);
        // Closes a dialog that is still open after the error; otherwise RunExportDialog would not
        // return.
        dialog->reject();
    });
    exporting::RunExportDialog(nullptr, rows, {}, QStringLiteral("."));
    ASSERT_EQ(recorder.shown().size(), 1u);
    EXPECT_EQ(recorder.shown()[0].kind, platform::DialogKind::Error);
    EXPECT_TRUE(recorder.shown()[0].text.startsWith(QStringLiteral("“no-folder/out.xml”无法写入")));
}

TEST(PrintDialogTest, WritesThePaperAsSetUp) {
    DialogTestDir dir;
    platform::DialogRecorder recorder;
    const std::vector<BankRow> rows = Rows();
    WhenModalShown([&](QDialog* dialog) {
        Child<QLineEdit>(dialog, "title")->setText(QStringLiteral("月考"));
        // Two versions give the A and B papers looked for in the text below.
        Child<QSpinBox>(dialog, "versions")->setValue(2);
        // Question order comes from the seed, so a fixed one gives the same paper on each run.
        Child<QSpinBox>(dialog, "seed")->setValue(3);
        Child<QComboBox>(dialog, "key")->setCurrentIndex(1);  // at the end
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("月考.pdf"));
        Press(dialog);
    });
    exporting::RunPrintDialog(nullptr, rows, {}, QStringLiteral("."));

    EXPECT_EQ(recorder.texts(), QStringList({QStringLiteral("已保存到：") + QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("月考.pdf")))}));
    QProcess pdftotext;
    // The "-" sends the text to standard output, where the test reads it.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("月考.pdf"), QStringLiteral("-")});
    // Also fails when pdftotext can't be started, for instance because it isn't installed.
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("月考（A 卷）"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("月考（B 卷）")));
    // Each version carries its own key, so the heading appears twice.
    EXPECT_EQ(text.count(QStringLiteral("参考答案")), 2);
}

// A file that is there is replaced only when the author says so; the
// dialogs open with the settings of the last file written; a paper whose
// name ends in .docx is a Word document.
TEST(ExportDialogTest, AnExistingFileIsReplacedOnlyWhenAgreedAndSettingsAreKept) {
    DialogTestDir dir;
    const std::vector<BankRow> rows = Rows();
    // Written once for both passes: No comes first and must leave "old" in place for Yes to
    // replace.
    testing_support::WriteBytes("题.csv", "old");
    for (const platform::Answer answer : {platform::Answer::No, platform::Answer::Yes}) {
        platform::DialogRecorder recorder;
        // Set before the dialog runs, since the question comes up inside Press.
        recorder.setNextAnswer(answer);
        WhenModalShown([&](QDialog* dialog) {
            Child<QComboBox>(dialog, "format")->setCurrentIndex(3);  // CSV
            Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("题.csv"));
            Press(dialog);
            // After No the dialog may still be open and has to be closed by hand; after Yes it has
            // normally closed itself.
            if (dialog->isVisible()) dialog->reject();
        });
        exporting::RunExportDialog(nullptr, rows, {}, QStringLiteral("."), QStringLiteral("第一单元"));
        ASSERT_FALSE(recorder.shown().empty());
        EXPECT_EQ(recorder.shown()[0].text, QStringLiteral("“题.csv”已经存在。要替换它吗？"));
        // One check for both answers: after No the bytes are still "old" and both sides are true,
        // after Yes both are false.
        EXPECT_EQ(ReadBytes("题.csv") == "old", answer == platform::Answer::No);
    }
    // The next export starts with CSV and its name.
    WhenModalShown([&](QDialog* dialog) {
        EXPECT_EQ(Child<QComboBox>(dialog, "format")->currentIndex(), 3);
        // The name comes from the unit passed to RunExportDialog, not from the 题.csv typed before,
        // and the ending follows the remembered format.
        EXPECT_TRUE(Child<QLineEdit>(dialog, "path")->text().endsWith(QStringLiteral("第一单元.csv")));
        dialog->reject();
    });
    exporting::RunExportDialog(nullptr, rows, {}, QStringLiteral("."), QStringLiteral("第一单元"));
}

TEST(ExportDialogTest, AReadOnlyFileIsReplacedOnlyWhenTheAuthorSaysSoKnowingItIsReadOnly) {
    DialogTestDir dir;
    const std::vector<BankRow> rows = Rows();
    for (const platform::Answer answer : {platform::Answer::No, platform::Answer::Yes}) {
        // Made anew in each pass, because the last line of the loop removes it.
        testing_support::WriteBytes("题.csv", "old");
        // Replaces the whole mode, so nobody keeps write permission.
        std::filesystem::permissions("题.csv", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
        platform::DialogRecorder recorder;
        recorder.setNextAnswer(answer);
        WhenModalShown([&](QDialog* dialog) {
            Child<QComboBox>(dialog, "format")->setCurrentIndex(3);  // CSV
            Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("题.csv"));
            Press(dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        exporting::RunExportDialog(nullptr, rows, {}, QStringLiteral("."), QStringLiteral("第一单元"));
        ASSERT_FALSE(recorder.shown().empty());  // then, on Yes, what was exported
        // The question has to mention that the file is read-only; the plain question about
        // replacing it is not enough.
        EXPECT_TRUE(recorder.shown()[0].text.contains(QStringLiteral("只读"))) << recorder.shown()[0].text.toStdString();
        EXPECT_EQ(ReadBytes("题.csv") == "old", answer == platform::Answer::No);
        // After No the read-only file is still there and would stop the next pass from writing its
        // own.
        std::filesystem::remove("题.csv");
    }
}

TEST(PrintDialogTest, RemembersItsSettingsAndWritesWordPapers) {
    DialogTestDir dir;
    const std::vector<BankRow> rows = Rows();
    platform::DialogRecorder recorder;
    WhenModalShown([&](QDialog* dialog) {
        Child<QLineEdit>(dialog, "title")->setText(QStringLiteral("周测"));
        Child<QSpinBox>(dialog, "versions")->setValue(3);
        Child<QSpinBox>(dialog, "seed")->setValue(42);
        Child<QCheckBox>(dialog, "explanations")->setChecked(true);
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("周测.docx"));
        Press(dialog);
    });
    exporting::RunPrintDialog(nullptr, rows, {}, QStringLiteral("."));
    // A .docx file is a ZIP archive, and those start with "PK".
    EXPECT_TRUE(ReadBytes("周测.docx").starts_with("PK"));
    // The second run passes the same arguments, so these values can only come from the stored
    // settings.
    WhenModalShown([&](QDialog* dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "title")->text(), QStringLiteral("周测"));
        EXPECT_EQ(Child<QSpinBox>(dialog, "versions")->value(), 3);
        EXPECT_EQ(Child<QSpinBox>(dialog, "seed")->value(), 42);
        EXPECT_TRUE(Child<QCheckBox>(dialog, "explanations")->isChecked());
        dialog->reject();
    });
    exporting::RunPrintDialog(nullptr, rows, {}, QStringLiteral("."));
}

// 组卷 in the dialog: this bank's questions and another bank's, marks, an
// answer sheet; a bank that can't be opened is named and not added.
TEST(PrintDialogTest, APaperFromTwoBanksWithMarksAndAnAnswerSheet) {
    DialogTestDir dir;
    platform::DialogRecorder recorder;
    const std::vector<BankRow> rows = Rows();
    std::filesystem::create_directory("other");
    // The ids repeat those of Rows, and the shared question is id 3 here but id 2 there. It can
    // therefore only be recognised by what it says, not by its id.
    const std::vector<BankRow> others = {
        {1, u"第二单元", u"第二单元的题？\r\nA. 甲\r\nB. 乙\r\nC. 丙\r\nD. 丁", 2, u"", u""},
        {2, u"第二单元", u"第二单元判断。", 5, u"", u""},
        {3, u"第二单元", u"水是湿的。", 6, u"", u""},  // the same as this bank's question 2: printed once
    };
    ASSERT_TRUE(SaveBankFile(u"other/二.tiku", u"第二单元", others).ok);
    WhenModalShown([&](QDialog* dialog) {
        Child<QLineEdit>(dialog, "title")->setText(QStringLiteral("单元测验"));
        Child<QSpinBox>(dialog, "choiceMarks")->setValue(5);
        Child<QSpinBox>(dialog, "trueFalseMarks")->setValue(1);
        Child<QSpinBox>(dialog, "totalMarks")->setValue(20);
        Child<QCheckBox>(dialog, "answerSheet")->setChecked(true);
        // The missing bank goes first, to show that the dialog carries on and still takes the next
        // one.
        Child<QLineEdit>(dialog, "bankPath")->setText(QStringLiteral("missing.tiku"));
        Child<QPushButton>(dialog, "addBank")->click();
        Child<QLineEdit>(dialog, "bankPath")->setText(QStringLiteral("other/二.tiku"));
        Child<QPushButton>(dialog, "addBank")->click();
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("测验.pdf"));
        Press(dialog);
    });
    exporting::RunPrintDialog(nullptr, rows, {}, QStringLiteral("."));

    // One message for the missing bank and one for the saved paper; adding the second bank shows
    // none.
    ASSERT_EQ(recorder.shown().size(), 2u) << recorder.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(recorder.shown()[0].kind, platform::DialogKind::Error);
    EXPECT_TRUE(recorder.shown()[0].text.startsWith(QStringLiteral("题库“missing.tiku”无法打开，没有添加。")));
    EXPECT_TRUE(recorder.shown()[1].text.startsWith(QStringLiteral("已保存到：")));
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("测验.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // The total printed is the 20 set in the dialog, while the two sections come to 15 + 2 = 17.
    EXPECT_TRUE(text.contains(QStringLiteral("满分：20分"))) << text.toStdString();
    // Three choice questions at 5 marks: ids 1 and 3 of this bank, the latter even without
    // options, and id 1 of the other.
    EXPECT_TRUE(text.contains(QStringLiteral("一、单项选择题（每小题5分，共15分）")));
    // Two at 1 mark, since the question found in both banks counts once.
    EXPECT_TRUE(text.contains(QStringLiteral("二、判断题（每小题1分，共2分）")));
    EXPECT_TRUE(text.contains(QStringLiteral("第二单元的题？")));
    EXPECT_EQ(text.count(QStringLiteral("水是湿的。")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("单元测验答题卡")));
}

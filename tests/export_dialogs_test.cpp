// The print and export dialogs, driven as an author would: fields set, the
// button pressed, the file checked.
#include "export_dialogs/export_dialogs.h"
#include "platform/dialogs.h"
#include "modal.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;

namespace {

std::vector<BankRow> Rows() {
    return {
        {1, u"第一单元", u"哪个最大？\r\nA. 1\r\nB. 2\r\nC. 3\r\nD. 4", 4, u"", u""},
        {2, u"第一单元", u"水是湿的。", 6, u"", u""},
        {3, u"第一单元", u"简述题", 1, u"", u""},
    };
}

template <typename T>
T* Child(QDialog* dialog, const char* name) {
    T* child = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

void Press(QDialog* dialog) { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }

}  // namespace

TEST(ExportDialogTest, WritesTheSelectedRowsAndNamesWhatWasLeftOut) {
    ScopedWorkDir dir;
    platform::DialogRecorder recorder;
    const std::vector<BankRow> rows = Rows();
    bool stayedOpen = false;
    WhenModalShown([&](QDialog* dialog) {
        Child<QComboBox>(dialog, "format")->setCurrentIndex(2);  // Aiken
        Child<QRadioButton>(dialog, "selectedRows")->setChecked(true);
        Child<QLineEdit>(dialog, "path")->clear();
        Press(dialog);  // no file yet: told so, the dialog stays
        stayedOpen = dialog->isVisible();
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("aiken.txt"));
        Press(dialog);
    });
    exporting::RunExportDialog(nullptr, rows, std::span(rows).subspan(0, 2), QStringLiteral("."));

    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(ReadBytes("aiken.txt"), "哪个最大？\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: D\n\n");
    EXPECT_EQ(recorder.texts(), QStringList({QStringLiteral("请先填写导出文件的位置。"),
                                             QStringLiteral("已导出 1 道题。\n以下 1 道题没有导出：\n"
                                                            "Aiken 格式没有判断题：id 2")}));
}

TEST(ExportDialogTest, FileThatCannotBeWrittenIsReported) {
    ScopedWorkDir dir;
    platform::DialogRecorder recorder;
    const std::vector<BankRow> rows = Rows();
    WhenModalShown([&](QDialog* dialog) {
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("no-folder/out.xml"));
        Press(dialog);
        dialog->reject();
    });
    exporting::RunExportDialog(nullptr, rows, {}, QStringLiteral("."));
    ASSERT_EQ(recorder.shown().size(), 1u);
    EXPECT_EQ(recorder.shown()[0].kind, platform::DialogKind::Error);
    EXPECT_TRUE(recorder.shown()[0].text.startsWith(QStringLiteral("“no-folder/out.xml”无法写入")));
}

TEST(PrintDialogTest, WritesThePaperAsSetUp) {
    ScopedWorkDir dir;
    platform::DialogRecorder recorder;
    const std::vector<BankRow> rows = Rows();
    WhenModalShown([&](QDialog* dialog) {
        Child<QLineEdit>(dialog, "title")->setText(QStringLiteral("月考"));
        Child<QSpinBox>(dialog, "versions")->setValue(2);
        Child<QSpinBox>(dialog, "seed")->setValue(3);
        Child<QComboBox>(dialog, "key")->setCurrentIndex(1);  // at the end
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("月考.pdf"));
        Press(dialog);
    });
    exporting::RunPrintDialog(nullptr, rows, {}, QStringLiteral("."));

    EXPECT_TRUE(recorder.shown().empty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("月考.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("月考（A 卷）"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("月考（B 卷）")));
    EXPECT_EQ(text.count(QStringLiteral("参考答案")), 2);
}

// 组卷 in the dialog: this bank's questions and another bank's, marks, an
// answer sheet; a bank that can't be opened is named and not added.
TEST(PrintDialogTest, APaperFromTwoBanksWithMarksAndAnAnswerSheet) {
    ScopedWorkDir dir;
    platform::DialogRecorder recorder;
    const std::vector<BankRow> rows = Rows();
    std::filesystem::create_directory("other");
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
        Child<QLineEdit>(dialog, "bankPath")->setText(QStringLiteral("missing.tiku"));
        Child<QPushButton>(dialog, "addBank")->click();
        Child<QLineEdit>(dialog, "bankPath")->setText(QStringLiteral("other/二.tiku"));
        Child<QPushButton>(dialog, "addBank")->click();
        Child<QLineEdit>(dialog, "path")->setText(QStringLiteral("测验.pdf"));
        Press(dialog);
    });
    exporting::RunPrintDialog(nullptr, rows, {}, QStringLiteral("."));

    ASSERT_EQ(recorder.shown().size(), 1u) << recorder.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(recorder.shown()[0].kind, platform::DialogKind::Error);
    EXPECT_TRUE(recorder.shown()[0].text.startsWith(QStringLiteral("题库“missing.tiku”无法打开，没有添加。")));
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("测验.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("满分：20分"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("一、单项选择题（每小题5分，共15分）")));
    EXPECT_TRUE(text.contains(QStringLiteral("二、判断题（每小题1分，共2分）")));
    EXPECT_TRUE(text.contains(QStringLiteral("第二单元的题？")));
    EXPECT_EQ(text.count(QStringLiteral("水是湿的。")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("单元测验答题卡")));
}

#include "bank/bank_file.h"
#include "mainwindow/Unit1.h"
#include "modal.h"
#include "platform/dialogs.h"
#include "selection/Daoru.h"
#include "selection/Unit2.h"
#include "test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

const QString kDone = QStringLiteral("已经完成导入，批量导入不能保证正确性，请谨慎检查！");
const QString kReplace = QStringLiteral("题库“a.txt.tiku”已经存在，是否替换？");

// Title line, then two questions (answers B and A), in GBK.
const std::string kTwoQuestions =
    "Title\r\nQuestion one\r\n\r\nAnswer is:B\xA3\xBB\r\nQuestion two\r\nAnswer is:A\xA3\xBB\r\n";

class DaoruTest : public ::testing::Test {
protected:
    DaoruTest() : dialog(nullptr) {
        dialog.mainForm = &main;
        main.bankFile = QStringLiteral("before.tiku");
        dialog.show();
    }

    // Confirms `path` in the file dialog, as the author would.
    void Choose(const QString& path) {
        dialog.runOpenDialog = [path] { return path; };
        dialog.BitBtn1Click();
    }

    QString Absolute(const char* name) const {
        return QString::fromStdString((std::filesystem::current_path() / name).string());
    }

    ScopedWorkDir dir;
    platform::DialogRecorder dialogs;
    TForm1 main;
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
    dialog.runOpenDialog = [] { return QString(); };
    dialog.BitBtn1Click();
    EXPECT_FALSE(dialog.fileChosen);
    EXPECT_EQ(dialog.lbl2->text(), QStringLiteral("选择文本题库"));

    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    EXPECT_TRUE(dialog.fileChosen);
    EXPECT_EQ(dialog.lbl2->text(), Absolute("a.txt"));

    dialog.runOpenDialog = [] { return QString(); };
    dialog.BitBtn1Click();
    EXPECT_TRUE(dialog.fileChosen);
    EXPECT_EQ(dialog.lbl2->text(), Absolute("a.txt"));
}

TEST_F(DaoruTest, StartChecksForAFileAndSingleChoice) {
    dialog.btn1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("没有题库")});

    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    dialog.chk2->setChecked(false);
    dialogs.clear();
    dialog.btn1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("仅支持单选题")});

    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));
    EXPECT_EQ(main.bankFile, QStringLiteral("before.tiku"));
}

TEST_F(DaoruTest, ImportWritesTheBankBesideTheTextFileAndCloses) {
    WriteBytes("a.txt", kTwoQuestions);
    WriteBytes("a.txt.tiku", std::string(3 * 2252 + 17, 'z'));
    Choose(QStringLiteral("a.txt"));
    dialogs.setNextAnswer(true);  // replace the bank that is there
    dialog.btn1Click();

    EXPECT_EQ(dialogs.texts(), QStringList({kReplace, kDone}));
    EXPECT_EQ(main.bankFile, Absolute("a.txt") + QStringLiteral(".tiku"));
    EXPECT_TRUE(dialog.bankWritten);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(u"a.txt.tiku", records.get());
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_EQ(ReadBytes("a.txt.tiku").size(), 4u * 2252);
    EXPECT_EQ(loaded.unitDir, u"");
    EXPECT_EQ(FieldText(records[1].content), u"Question one\n\r\n");
    EXPECT_EQ(records[1].answer, 2);
    EXPECT_EQ(records[2].answer, 1);
}

// An earlier import, edited since, is replaced only on Yes; No leaves it as
// it is and the dialog open.
TEST_F(DaoruTest, AnExistingBankIsReplacedOnlyWhenTheAuthorSaysSo) {
    WriteBytes("a.txt", kTwoQuestions);
    const std::string edited = std::string(3 * 2252, '\0') + "edited";
    WriteBytes("a.txt.tiku", edited);
    Choose(QStringLiteral("a.txt"));
    dialogs.setNextAnswer(false);
    dialog.btn1Click();

    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, platform::DialogKind::Question);
    EXPECT_EQ(dialogs.shown()[0].text, kReplace);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("是否替换？"));
    EXPECT_EQ(ReadBytes("a.txt.tiku"), edited);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.bankWritten);
    EXPECT_EQ(main.bankFile, QStringLiteral("before.tiku"));
}

TEST_F(DaoruTest, FirstLineIsKeptWhenItsBoxIsUnticked) {
    WriteBytes("a.txt", kTwoQuestions);
    Choose(QStringLiteral("a.txt"));
    dialog.chk1->setChecked(false);
    dialog.btn1Click();
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    ASSERT_EQ(LoadBankFile(u"a.txt.tiku", records.get()).status, LoadStatus::Ok);
    EXPECT_EQ(FieldText(records[1].content), u"Title\n\r\nQuestion one\n\r\n");
}

TEST_F(DaoruTest, ReadOnlyTextFileImports) {
    WriteBytes("a.txt", kTwoQuestions);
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

    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(Absolute("a.txt")));
    EXPECT_FALSE(std::filesystem::exists("a.txt.tiku"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.bankWritten);
    EXPECT_EQ(main.bankFile, QStringLiteral("before.tiku"));
}

TEST_F(DaoruTest, UnwritableBankShowsErrorOnlyAndStaysOpen) {
    WriteBytes("a.txt", kTwoQuestions);
    std::filesystem::create_directory("a.txt.tiku");  // the bank's name is taken by a folder
    Choose(QStringLiteral("a.txt"));
    dialog.btn1Click();

    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("错误")});
    EXPECT_TRUE(std::filesystem::is_directory("a.txt.tiku"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.bankWritten);
    EXPECT_EQ(main.bankFile, QStringLiteral("before.tiku"));
}

TEST_F(DaoruTest, ReadOnlyFolderShowsErrorOnly) {
    if (testing_support::RunningAsRoot()) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::create_directory("ro");
    WriteBytes("ro/a.txt", kTwoQuestions);
    ASSERT_EQ(chmod("ro", 0555), 0);
    Choose(QStringLiteral("ro/a.txt"));
    dialog.btn1Click();

    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("错误")});
    EXPECT_FALSE(std::filesystem::exists("ro/a.txt.tiku"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(main.bankFile, QStringLiteral("before.tiku"));
}

TEST_F(DaoruTest, TellsWhatWasLeftOutOrCutBeforeTheCompletion) {
    // Question 1 too long for its field, then 2999 more: 3000 in all.
    std::string file = "Title\n" + std::string(150, 'x') + "\n";
    for (int i = 0; i < 6; ++i) file += std::string(190, 'y') + "\n";
    file += "Answer is:C\xA3\xBB\n";
    for (int i = 0; i < 2999; ++i) file += "Q\nAnswer is:B\xA3\xBB\n";
    WriteBytes("a.txt", file);
    Choose(QStringLiteral("a.txt"));
    dialog.btn1Click();

    const QStringList shown = dialogs.texts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("2道题没有导入"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("第1题"))) << shown[0].toStdString();
    EXPECT_EQ(shown[1], kDone);
    EXPECT_EQ(ReadBytes("a.txt.tiku").size(), 3000u * 2252);
}

// The selection dialog ends only after an import that wrote its bank.
TEST(SelectionImportTest, ClosesOnlyAfterAWrittenBank) {
    ScopedWorkDir dir;
    platform::DialogRecorder dialogs;
    WriteBytes("a.txt", kTwoQuestions);
    const QString path = QString::fromStdString((std::filesystem::current_path() / "a.txt").string());

    TForm1 main;
    main.bankFile = QStringLiteral("before.tiku");
    main.loadBank = false;
    TForm2 form2(&main);
    form2.show();

    // A file chosen, then the import dialog closed without "开始".
    testing_support::WhenModalShown([path](QDialog* d) {
        auto* daoru = qobject_cast<TFormDaoru*>(d);
        ASSERT_NE(daoru, nullptr);
        daoru->runOpenDialog = [path] { return path; };
        daoru->BitBtn1Click();
        daoru->reject();
    });
    form2.buttonDaoruClick();
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ(main.bankFile, QStringLiteral("before.tiku"));
    EXPECT_FALSE(main.loadBank);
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
    EXPECT_EQ(main.bankFile, path + QStringLiteral(".tiku"));
    EXPECT_TRUE(main.loadBank);
    EXPECT_EQ(dialogs.texts(), QStringList{kDone});
}

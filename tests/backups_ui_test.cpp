// The editor's backups: the one a save makes, its failure shown once, and
// the dialog that brings a backup back.
#include "backups_ui/restore_backup_dialog.h"
#include "bank/bank_backups.h"
#include "bank/bank_file.h"
#include "mainwindow/Unit1.h"
#include "modal.h"
#include "platform/dialogs.h"
#include "selection/Unit2.h"
#include "bank_support.h"
#include "test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>

using platform::DialogRecorder;
using testing_support::BankImage;
using testing_support::ReadBytes;
using testing_support::ReadOnlyFolder;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;
using testing_support::WriteBytes;

namespace {

// Relative, so it resolves against the current directory: a test must have entered its
// ScopedWorkDir before this path is used.
const std::filesystem::path kFolder = ".tiku-backups/b.tiku";

// Returns contents, not names, in the unspecified order of directory_iterator; with more than one
// backup, compare the size or sort first. The exists check matters because the iterator throws on
// a missing folder, while no folder here simply means no backups.
std::vector<std::string> Backups() {
    std::vector<std::string> contents;
    if (!std::filesystem::exists(kFolder)) return contents;
    for (const auto& e : std::filesystem::directory_iterator(kFolder)) contents.push_back(ReadBytes(e.path()));
    return contents;
}

// The handler has to be registered before FormCreate, which shows the selection dialog modally and
// does not return until something closes it.
void OpenBank(TForm1& form) {
    WhenModalShown([](QDialog* d) { qobject_cast<TForm2*>(d)->Button1->click(); });
    form.FormCreate();
}

}  // namespace

// The backup must hold the bytes from before the save, not the edited list. Sizes are counted in
// records: a bank of n questions takes n + 2, so two questions less the deleted one give 3.
TEST(SaveBackupTest, ASaveKeepsTheBankAsItWas) {
    ScopedWorkDir dir;
    const std::string before = BankImage(2);
    WriteBytes("b.tiku", before);
    DialogRecorder dialogs;
    TForm1 form;
    OpenBank(form);
    form.dele_buttClick();
    form.saveClick();
    EXPECT_EQ(Backups(), std::vector<std::string>{before});
    EXPECT_EQ(ReadBytes("b.tiku").size(), 3 * kRecordSize);
    EXPECT_TRUE(dialogs.shown().empty());
}

// Both saves run against the same unwritable backup folder. The bank shrinking from 3 records to 2
// proves that the second save also wrote, and the single text counted over both proves that the
// failure is not repeated.
TEST(SaveBackupTest, ABackupThatCanNotBeWrittenIsShownOnceAndTheSavesGoOn) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", BankImage(2));
    ReadOnlyFolder readOnly(".tiku-backups");
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
    DialogRecorder dialogs;
    TForm1 form;
    OpenBank(form);
    form.dele_buttClick();
    form.saveClick();
    EXPECT_EQ(ReadBytes("b.tiku").size(), 3 * kRecordSize);
    form.dele_buttClick();
    form.saveClick();
    EXPECT_EQ(ReadBytes("b.tiku").size(), 2 * kRecordSize);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("题库“b.tiku”保存前没能备份"))) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral(".tiku-backups/b.tiku")));
}

TEST(RestoreDialogTest, ListsTheBackupsAndRestoresTheChosenOne) {
    ScopedWorkDir dir;
    // An hour apart, so the two backups get different stamps and their order in the list is known.
    const std::time_t t1 = 1714550000, t2 = t1 + 3600;
    const std::string v1 = BankImage(3), v2 = BankImage(1), current = BankImage(0);
    WriteBytes("b.tiku", v1);
    ASSERT_TRUE(BackUpBank(u"b.tiku", t1).ok);
    WriteBytes("b.tiku", v2);
    ASSERT_TRUE(BackUpBank(u"b.tiku", t2).ok);
    // This state has no backup yet, so the restore itself must make one before replacing it.
    WriteBytes("b.tiku", current);

    DialogRecorder dialogs;
    QStringList rows;
    // Runs inside the modal loop of RunRestoreBackupDialog below, so the locals it captures by
    // reference are still alive.
    WhenModalShown([&](QDialog* d) {
        auto* dialog = qobject_cast<RestoreBackupDialog*>(d);
        for (int i = 0; i < dialog->lvBackups->topLevelItemCount(); ++i)
            rows << dialog->lvBackups->topLevelItem(i)->text(0) + " " + dialog->lvBackups->topLevelItem(i)->text(1);
        // Row 1 is the older backup, as the newest comes first; picking it shows that the
        // selection counts and not merely the top row.
        dialog->lvBackups->setCurrentItem(dialog->lvBackups->topLevelItem(1));
        dialog->btnRestore->click();  // answered No: nothing happens, the dialog stays
        dialogs.setNextAnswer(true);
        dialog->btnRestore->click();
    });
    EXPECT_TRUE(RunRestoreBackupDialog(nullptr, QStringLiteral("b.tiku")));

    const QString time1 = QString::fromStdString(StampText(LocalStamp(t1)));
    const QString time2 = QString::fromStdString(StampText(LocalStamp(t2)));
    EXPECT_EQ(rows, QStringList({time2 + " 1", time1 + " 3"}));
    // The same question twice: one for the click answered No, one for the click answered Yes.
    EXPECT_EQ(dialogs.texts(), QStringList({"用 " + time1 + " 的备份替换题库“b.tiku”吗？",
                                            "用 " + time1 + " 的备份替换题库“b.tiku”吗？"}));
    EXPECT_EQ(ReadBytes("b.tiku"), v1);
    // Two made above plus the one made by the restore.
    EXPECT_EQ(Backups().size(), 3u);  // the bank as it was became one
}

TEST(RestoreDialogTest, CancelOrNoBackupsChangeNothing) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", "current");
    DialogRecorder dialogs;
    // Starts as true so that the check below fails if the handler never runs.
    bool restoreEnabled = true;
    WhenModalShown([&](QDialog* d) {
        auto* dialog = qobject_cast<RestoreBackupDialog*>(d);
        restoreEnabled = dialog->btnRestore->isEnabled();
        EXPECT_TRUE(dialog->lblInfo->text().contains(QStringLiteral("还没有备份")));
        dialog->reject();
    });
    EXPECT_FALSE(RunRestoreBackupDialog(nullptr, QStringLiteral("b.tiku")));
    EXPECT_FALSE(restoreEnabled);

    ASSERT_TRUE(BackUpBank(u"b.tiku").ok);
    // Differs from the backup, so an unwanted restore would show in the bytes.
    WriteBytes("b.tiku", "changed");
    WhenModalShown([](QDialog* d) { d->reject(); });
    EXPECT_FALSE(RunRestoreBackupDialog(nullptr, QStringLiteral("b.tiku")));
    EXPECT_EQ(ReadBytes("b.tiku"), "changed");
    EXPECT_TRUE(dialogs.shown().empty());
}

// A damaged backup shows "?" and is restored only after a question that
// says so; answered No, the bank stays as it is.
TEST(RestoreDialogTest, ADamagedBackupIsRestoredOnlyAfterAWarning) {
    ScopedWorkDir dir;
    // Three questions take 5 records; keeping 2 leaves the leading record and the first question,
    // hence the one readable question expected below.
    const std::string damaged = BankImage(3).substr(0, 2 * kRecordSize);
    std::filesystem::create_directories(kFolder);
    const std::time_t t = 1714550000;
    // Written directly, but under the name a real backup would have, so that the dialog lists it.
    WriteBytes(kFolder / BackupFileName(LocalStamp(t)), damaged);
    const std::string current = BankImage(1);
    WriteBytes("b.tiku", current);

    // No comes first because Yes replaces the bank that the No round compares with.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        DialogRecorder dialogs;
        QString count;
        WhenModalShown([&](QDialog* d) {
            auto* dialog = qobject_cast<RestoreBackupDialog*>(d);
            count = dialog->lvBackups->topLevelItem(0)->text(1);
            dialogs.setNextAnswer(yes);
            dialog->btnRestore->click();
            // After No the dialog stays open, and without this the modal call would not return.
            if (!yes) dialog->reject();
        });
        EXPECT_EQ(RunRestoreBackupDialog(nullptr, QStringLiteral("b.tiku")), yes);
        EXPECT_EQ(count, QStringLiteral("?"));
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("已损坏，只能读出 1 道题"))) << dialogs.texts()[0].toStdString();
        if (!yes) {
            EXPECT_EQ(ReadBytes("b.tiku"), current);
            continue;
        }
        // The question it gave, in a bank that reads whole.
        const LoadResult restored = ProbeBankFile(u"b.tiku");
        EXPECT_EQ(restored.status, LoadStatus::Ok);
        EXPECT_EQ(restored.count, 1);
        // Skips the leading record to compare the first question alone; the whole files differ,
        // since the restored bank reads as Ok and the backup does not.
        EXPECT_EQ(ReadBytes("b.tiku").substr(kRecordSize, kRecordSize), damaged.substr(kRecordSize, kRecordSize));
    }
}

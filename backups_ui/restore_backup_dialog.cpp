/*
 * Shows a bank's backups, puts the chosen one in the bank's place, and reports a backup that
 * failed before a save. The constructor reads the backups once and stores in each row what a
 * restore needs later: the name, the damage flag and the readable count. restoreChosen works from
 * the current row alone; only a successful RestoreBackup sets restored_ and closes the dialog as
 * accepted, while a refusal or failure leaves it open.
 */
#include "backups_ui/restore_backup_dialog.h"

#include "bank/bank_backups.h"
#include "platform/dialogs.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

using platform::ToQString;
using platform::ToU16;

namespace {

// A path without a slash comes back whole; "/a/b.tiku" gives "b.tiku".
QString FileNameOf(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// Qt::UserRole itself holds the backup's name, so these two start one above it.
constexpr int kDamagedRole = Qt::UserRole + 1;   // the backup can't be read whole
constexpr int kReadableRole = Qt::UserRole + 2;  // the questions that can be read from it

}  // namespace

void ReportBackupFailure(QWidget* parent, const QString& bankPath, const QString& error) {
    // Shared by all banks: after a failure for one, a failure for another is silent too.
    static bool failureShown = false;  // once a session: every save would fail alike
    if (failureShown) return;
    failureShown = true;
    platform::ShowMessage(parent, QStringLiteral("题库“%1”保存前没能备份（%2）。\n"
                                                 "题库照常保存。请检查文件夹“%3”能否写入；本次不再提示。")
                                      .arg(FileNameOf(bankPath), error,
                                           ToQString(BackupFolderOf(ToU16(bankPath)))));
}

RestoreBackupDialog::RestoreBackupDialog(QWidget* parent, const QString& bankPath)
    : QDialog(parent), bankPath_(bankPath) {
    setWindowTitle(QStringLiteral("恢复备份"));
    setFont(platform::TahomaFont(11));
    resize(420, 360);

    lblInfo = new QLabel(this);
    lvBackups = new QTreeWidget(this);
    lvBackups->setRootIsDecorated(false);
    lvBackups->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvBackups->setHeaderLabels({QStringLiteral("备份时间"), QStringLiteral("题数")});
    lvBackups->setColumnWidth(0, 220);
    lvBackups->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);

    auto* buttons = new QDialogButtonBox(this);
    btnRestore = buttons->addButton(QStringLiteral("恢复"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInfo);
    layout->addWidget(lvBackups);
    layout->addWidget(buttons);

    const std::vector<BackupEntry> backups = ListBackups(ToU16(bankPath));
    for (const BackupEntry& b : backups) {
        // An unreadable backup (-1) is marked damaged as well, so it is tested first: -1 shows
        // 无法读取, a damaged one with 12 questions "?", a whole one "12".
        auto* row = new QTreeWidgetItem(lvBackups, {QString::fromStdString(StampText(b.stamp)),
                                                    b.questions < 0 ? QStringLiteral("无法读取")
                                                    : b.damaged     ? QStringLiteral("?")
                                                                    : QString::number(b.questions)});
        // The name RestoreBackup takes; the time shown in the row is formatted differently and
        // would not be accepted.
        row->setData(0, Qt::UserRole, QString::fromStdString(b.name));
        row->setData(0, kDamagedRole, b.damaged);
        // Turns the -1 of an unreadable backup into 0, the number the warning then shows.
        row->setData(0, kReadableRole, std::max(b.questions, 0));
        if (b.damaged) row->setToolTip(1, QStringLiteral("备份已损坏"));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (backups.empty()) {
        lblInfo->setText(QStringLiteral("题库“%1”还没有备份：每次保存前会自动备份。").arg(FileNameOf(bankPath)));
        btnRestore->setEnabled(false);
    } else {
        lblInfo->setText(QStringLiteral("题库“%1”的备份，最新的在最上面。恢复时，现在的题库会先备份。")
                             .arg(FileNameOf(bankPath)));
        // ListBackups sorts newest first, so row 0 makes the latest backup the default choice.
        lvBackups->setCurrentItem(lvBackups->topLevelItem(0));
    }

    // Not connected to accept: the dialog must stay open until the restore has succeeded.
    connect(buttons, &QDialogButtonBox::accepted, this, &RestoreBackupDialog::restoreChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lvBackups, &QTreeWidget::itemDoubleClicked, this, &RestoreBackupDialog::restoreChosen);
}

void RestoreBackupDialog::restoreChosen() {
    const QTreeWidgetItem* chosen = lvBackups->currentItem();
    if (!chosen) return;
    // A damaged backup is restored only when the author, warned, says so.
    const bool damaged = chosen->data(0, kDamagedRole).toBool();
    // The file name is filled in last: chained arg calls search the text built so far, so a "%2"
    // in the name would otherwise take the next value.
    const QString question =
        damaged ? QStringLiteral("%1 的备份已损坏，只能读出 %2 道题。恢复后题库只有这些题（现在的题库会先备份）。\n"
                                 "仍然用它替换题库“%3”吗？")
                      .arg(chosen->text(0))
                      .arg(chosen->data(0, kReadableRole).toInt())
                      .arg(FileNameOf(bankPath_))
                : QStringLiteral("用 %1 的备份替换题库“%2”吗？").arg(chosen->text(0), FileNameOf(bankPath_));
    if (!platform::AskYesNo(this, question, QStringLiteral("恢复备份"))) return;
    // `damaged` is passed as force, so a backup listed as whole but found damaged now is refused
    // instead of restored without the warning.
    const BackupResult result = RestoreBackup(ToU16(bankPath_), chosen->data(0, Qt::UserRole).toString().toStdString(),
                                              std::time(nullptr), damaged);
    // Tested before ok, so that the message can name who holds the bank.
    if (result.openElsewhere) {
        platform::ShowMessage(this, QStringLiteral("题库“%1”正由 %2 打开，恢复的题目会被那边下次保存覆盖。没有恢复，"
                                                   "请等那边关闭它后再试。")
                                        .arg(FileNameOf(bankPath_),
                                             QString::fromStdString(DescribeHolders(result.holders))));
        return;
    }
    if (!result.ok) {
        platform::ShowMessage(this, QStringLiteral("没有恢复，题库没有改动（%1）。")
                                        .arg(QString::fromStdString(result.error)));
        return;
    }
    restored_ = true;
    accept();
}

bool RunRestoreBackupDialog(QWidget* parent, const QString& bankPath) {
    RestoreBackupDialog dialog(parent, bankPath);
    dialog.exec();
    return dialog.restored();
}

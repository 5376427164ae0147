// The editor's side of the bank backups: the backup made before each save,
// and the dialog that lists the backups of a bank and brings one back.
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// Tells the author that the backup of `bankPath` before a save failed
// (`error` says why). It doesn't stop the save; only the first such failure
// of the session is shown.
void ReportBackupFailure(QWidget* parent, const QString& bankPath, const QString& error);

// Lists the backups of a bank, newest first, with their time and question
// count; "恢复" brings the chosen one back after asking.
class RestoreBackupDialog : public QDialog {
    Q_OBJECT

public:
    RestoreBackupDialog(QWidget* parent, const QString& bankPath);

    QLabel* lblInfo;
    QTreeWidget* lvBackups;
    QPushButton* btnRestore;

    // Whether a backup was brought back.
    bool restored() const { return restored_; }

private:
    void restoreChosen();

    QString bankPath_;
    bool restored_ = false;
};

// Shows the dialog; true when a backup replaced the bank, which the caller
// then reads again.
bool RunRestoreBackupDialog(QWidget* parent, const QString& bankPath);

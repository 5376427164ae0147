// Switching banks without a restart, and the bank named on the command line.
#include "mainwindow/Unit1.h"

#include "platform/dialogs.h"
#include "selection/Unit2.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QUndoStack>

using platform::ToU16;

// Asks only when the undo stack is not clean. FormCloseQuery then runs as it would for closing the
// window, and what it leaves in canGo is the answer: false means the caller must give up its
// change of bank.
bool TForm1::offerToSaveChanges() {
    if (undoStack->isClean()) return true;
    bool canGo = true;
    FormCloseQuery(canGo);
    return canGo;
}

void TForm1::chooseFolderAndSwitch(BankChoice how) {
    if (how == BankChoice::Open) {
        // A bank file is picked at once; its folder is the bank's folder.
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开题库"), document->folder(),
                                                          QStringLiteral("题库 (*.tiku)"));
        // An empty path means the file dialog was cancelled, and the open bank stays as it is.
        if (!path.isEmpty()) switchToBankFile(path);
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择题库所在的文件夹"),
                                                             document->folder());
    if (!folder.isEmpty()) switchBank(folder, how);
}

// Splits the path into folder and file name: "/banks/a.tiku" becomes folder "/banks" and file
// "a.tiku". The save offer comes first, so backing out leaves the document untouched.
bool TForm1::switchToBankFile(const QString& path) {
    if (!offerToSaveChanges()) return false;
    const QFileInfo file(path);
    return switchTo(BankSelection{file.absolutePath(), file.fileName(), QString(), true});
}

bool TForm1::switchBank(const QString& folder, BankChoice how) {
    if (!offerToSaveChanges()) return false;
    const QFileInfo entry(folder);
    // For a folder, the execute permission is the right to enter it; a folder that exists but
    // can't be entered is refused here, before any dialog is built on it.
    if (!entry.isDir() || !entry.isExecutable()) {
        platform::ShowMessage(this, QStringLiteral("无法打开文件夹“%1”。请选择另一个文件夹。").arg(folder));
        return false;
    }

    TForm2 selection(this, entry.absoluteFilePath());
    selection.quitEndsProgram = false;
    if (how == BankChoice::Import) {
        selection.buttonDaoruClick();  // accepts the selection when the import wrote its bank
    } else {
        // The focus is set before exec, which returns only once the dialog has closed.
        if (how == BankChoice::NewUnit) selection.edt1->setFocus();
        selection.exec();
    }
    // Both branches are judged here. A QDialog that nobody accepted has the result Rejected, so an
    // import that accepted nothing ends like a cancelled selection.
    if (selection.result() != QDialog::Accepted || !selection.chosen) return false;
    return switchTo(*selection.chosen);
}

// The order matters: the bank is claimed before the document points at it, and the rows are
// reloaded only after the document has its new selection and read-only state.
bool TForm1::switchTo(const BankSelection& chosen) {
    bool readOnly = false;
    if (!claimBank(chosen, readOnly)) return false;  // the open bank stays
    document->select(chosen);
    document->setReadOnly(readOnly);
    reopenBank();
    return true;
}

// Also used after a backup was restored, when the bank's path stays the same. selIndex is zeroed
// again after loading, so bankOpened starts from 0 whatever the calls in between left there.
void TForm1::reopenBank() {
    selIndex = 0;
    curId.clear();
    loadRows();
    offerSaveElsewhereIfFolderReadOnly();
    selIndex = 0;
    bankOpened();
}

// Unlike switchTo, this makes no save offer and loads no rows: it only points the document at the
// bank. False means that nothing was selected.
bool TForm1::openNamedBank(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo file(path);
    // Read once before anything changes: a name that can't be opened must
    // never become an empty bank under that name.
    const LoadResult loaded = ProbeBankFile(ToU16(file.absoluteFilePath()));
    const QFileInfo folder(file.absolutePath());
    // When both conditions hold, the message gives the error of the file, not of the folder.
    if (loaded.status == LoadStatus::CannotOpen || !folder.isExecutable()) {
        const QString why = loaded.status == LoadStatus::CannotOpen ? QString::fromLocal8Bit(loaded.error)
                                                                      : QStringLiteral("无法进入它所在的文件夹");
        platform::ShowMessage(this, QStringLiteral("无法打开题库“%1”：%2。请在下面选择或新建一个题库。").arg(path, why));
        return false;
    }
    const BankSelection chosen{file.absolutePath(), file.fileName(), QString(), true};
    bool readOnly = false;
    if (!claimBank(chosen, readOnly)) return false;  // 取消: the selection follows
    document->select(chosen);
    document->setReadOnly(readOnly);
    return true;
}

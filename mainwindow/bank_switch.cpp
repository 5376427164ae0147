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

bool TForm1::offerToSaveChanges() {
    if (undoStack->isClean()) return true;
    bool canGo = true;
    FormCloseQuery(canGo);
    return canGo;
}

void TForm1::chooseFolderAndSwitch(BankChoice how) {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择题库所在的文件夹"),
                                                             QDir::currentPath());
    if (!folder.isEmpty()) switchBank(folder, how);
}

bool TForm1::switchBank(const QString& folder, BankChoice how) {
    if (!offerToSaveChanges()) return false;
    // The selection writes its choice into the window as it goes; backing
    // out puts everything back.
    const QString previousFolder = QDir::currentPath();
    const QString previousBank = bankFile;
    const QString previousUnit = unitDir;
    const bool previousLoad = loadBank;
    if (!QDir::setCurrent(folder)) {
        platform::ShowMessage(this, QStringLiteral("无法打开文件夹“%1”。请选择另一个文件夹。").arg(folder));
        return false;
    }

    TForm2 selection(this);
    selection.quitEndsProgram = false;
    Form2 = &selection;
    if (how == BankChoice::Import) {
        selection.buttonDaoruClick();  // accepts the selection when the import wrote its bank
    } else {
        if (how == BankChoice::NewUnit) selection.edt1->setFocus();
        selection.exec();
    }
    Form2 = nullptr;
    if (selection.result() != QDialog::Accepted) {
        bankFile = previousBank;
        unitDir = previousUnit;
        loadBank = previousLoad;
        QDir::setCurrent(previousFolder);
        return false;
    }
    reopenBank();
    return true;
}

void TForm1::reopenBank() {
    clearList();  // and the ids start again from the file's
    unreadableBank_.clear();
    selIndex = 0;
    curId.clear();
    if (loadBank) loadRows();
    selIndex = 0;
    bankOpened();
}

bool TForm1::openNamedBank(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo file(path);
    // Read once before anything changes: a name that can't be opened must
    // never become an empty bank under that name.
    const LoadResult loaded = ProbeBankFile(ToU16(file.absoluteFilePath()));
    if (loaded.status == LoadStatus::CannotOpen || !QDir::setCurrent(file.absolutePath())) {
        const QString why = loaded.status == LoadStatus::CannotOpen ? QString::fromLocal8Bit(loaded.error)
                                                                      : QStringLiteral("无法进入它所在的文件夹");
        platform::ShowMessage(this, QStringLiteral("无法打开题库“%1”：%2。请在下面选择或新建一个题库。").arg(path, why));
        return false;
    }
    bankFile = file.fileName();
    return true;
}

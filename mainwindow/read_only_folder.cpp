// A bank whose folder is read-only can be read but not saved there: it is
// opened read-only, and the author is told at once, not at the first save.
#include "mainwindow/Unit1.h"

#include "document/bank_document.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"

#include <QDir>

void TForm1::offerSaveElsewhereIfFolderReadOnly() {
    if (document->isReadOnly()) return;  // opened read-only already; the title says so
    const QString folder = document->folder().isEmpty() ? QStringLiteral(".") : document->folder();
    if (!platform::IsReadOnlyFolder(folder.toStdU16String())) return;
    document->setReadOnly(true);
    refreshTitle();
    const QString text = QStringLiteral("题库“%1”所在的文件夹“%2”是只读的，改动不能保存到这里，已按只读打开。\n"
                                        "是否现在另存为…到别的文件夹？之后的改动会保存到新文件中。")
                             .arg(document->bankFile(), QDir::toNativeSeparators(QDir(folder).absolutePath()));
    if (platform::AskYesNo(this, text, QStringLiteral("只读"))) saveElsewhere();
}

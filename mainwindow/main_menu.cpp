// The menu bar above the client area: 文件, 编辑, 视图, 帮助.
#include "mainwindow/Unit1.h"

#include "backups_ui/restore_backup_dialog.h"
#include "bank/answer_codes.h"
#include "export_dialogs/export_dialogs.h"
#include "library_ui/find_all_window.h"
#include "library_ui/merge_banks_dialog.h"
#include "mainwindow/find_bar.h"
#include "document/question_model.h"
#include "platform/dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QTreeView>
#include <QUndoStack>

#include <limits>

using platform::ToU16;

namespace {

// Whether `path` names the bank the window has open.
bool IsOpenBank(const TForm1& form, const QString& path) {
    // With no bank open there is nothing to match.
    const QString open = form.document->bankPath();
    if (open.isEmpty()) return false;
    const QFileInfo a(path), b(open);
    // Canonical paths see through symbolic links, so a link to the open bank counts as that bank.
    // They are empty for a file that does not exist; comparing them then would make two different
    // missing files equal, hence the absolute paths.
    return a.canonicalFilePath().isEmpty() ? a.absoluteFilePath() == b.absoluteFilePath()
                                           : a.canonicalFilePath() == b.canonicalFilePath();
}

// 编辑 > 在所有题库中查找…: one window, kept while the main window lives.
void ShowFindAll(TForm1& form) {
    // The window is looked up among the form's children, so no member has to hold it. The
    // callbacks are set once, when it is created; later calls only show it again and restart the
    // search.
    auto* window = form.findChild<FindAllWindow*>();
    if (!window) {
        window = new FindAllWindow(&form);
        // A result opens its bank (after the save offer; backing out changes
        // nothing) and selects its question.
        window->openResult = [&form](const QString& path, std::int32_t id) {
            // A result in the open bank skips the switch, and with it the save offer and the
            // reload, so unsaved changes and the undo history stay. For another bank, goToId must
            // wait until the switch has loaded its rows.
            if (!IsOpenBank(form, path) && !form.switchToBankFile(path)) return;
            form.raise();
            form.activateWindow();
            form.goToId(id);
        };
        // A callback rather than a value: the window outlives many edits and saves, and has to get
        // the present state at each call.
        window->openBankUnsaved = [&form] { return form.document->isModified(); };
        // The open bank's folder, also after a switch to another folder.
        window->folderOf = [&form] { return form.document->folder(); };
    }
    // An empty find bar leaves the text of the window's previous search in place.
    if (const QString text = form.findBar->edit->text(); !text.isEmpty()) window->edit->setText(text);
    window->show();
    window->raise();
    window->activateWindow();
    window->edit->setFocus();
    window->edit->selectAll();
    window->startSearch();
}

// 文件 > 合并题库…: the new bank may be opened in place of the open one.
void RunMergeBanks(TForm1& form) {
    MergeBanksDialog dialog(form.document->folder(), &form);
    // A value taken once, before exec blocks in the modal dialog.
    dialog.setOpenBankUnsaved(form.document->isModified());
    dialog.openBank = [&form](const QString& path) { form.switchToBankFile(path); };
    dialog.exec();
}

}  // namespace

// Runs after the docks, the find bar, the undo stack and the undo, redo, copy and move actions
// have been made, since it uses them all. saveAction and goToIdAction are created here and are not
// set before.
void TForm1::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    connect(file->addAction(QStringLiteral("打开题库…")), &QAction::triggered, this,
            [this] { chooseFolderAndSwitch(BankChoice::Open); });
    connect(file->addAction(QStringLiteral("新建单元…")), &QAction::triggered, this,
            [this] { chooseFolderAndSwitch(BankChoice::NewUnit); });
    connect(file->addAction(QStringLiteral("导入题库…")), &QAction::triggered, this,
            [this] { chooseFolderAndSwitch(BankChoice::Import); });
    file->addAction(QStringLiteral("合并题库…"), this, [this] { RunMergeBanks(*this); });
    file->addSeparator();
    saveAction = file->addAction(QStringLiteral("保存"), QKeySequence::Save, this, &TForm1::saveClick);
    file->addSeparator();
    file->addAction(QStringLiteral("打印试卷…"), QKeySequence::Print, this, [this] {
        // Both lists, the whole bank and the selected rows, are gathered at the click, so they
        // include changes not yet saved.
        exporting::RunPrintDialog(this, bankRows(false), bankRows(true), document->folder());
    });
    file->addAction(QStringLiteral("导出…"), this, [this] {
        exporting::RunExportDialog(this, bankRows(false), bankRows(true), document->folder(), document->unitDir());
    });
    file->addAction(QStringLiteral("恢复备份…"), this, [this] {
        // The restored bank replaces the list: changes not saved are offered first.
        if (document->bankFile().isEmpty() || !offerToSaveChanges()) return;
        // The list is reloaded only when the dialog reports a restore; otherwise the rows on
        // screen stay.
        if (RunRestoreBackupDialog(this, document->bankPath())) reopenBank();
    });
    file->addSeparator();
    file->addAction(QStringLiteral("退出"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑"));
    edit->addAction(QStringLiteral("添加"), this, &TForm1::Button1Click);
    // Enter and Delete in the list do these too.
    edit->addAction(QStringLiteral("修改"), this, [this] {
        // A negative row means that the list has no current row, and nothing is edited.
        if (const int row = currentRow(); row >= 0) EditQuestion(row);
    });
    edit->addAction(QStringLiteral("删除"), this, &TForm1::dele_buttClick);
    edit->addAction(copyToAction);
    edit->addAction(moveToAction);
    edit->addSeparator();
    undoAction->setText(QStringLiteral("撤销"));
    redoAction->setText(QStringLiteral("重做"));
    // The stack renames them after each change; the menu keeps its words.
    // (The stack also renames them while the window is torn down: the
    // handlers reach only the actions, never the window.)
    for (QAction* action : {undoAction, redoAction}) {
        // Read after the setText calls above, so each handler keeps its own fixed word and ignores
        // the text the signal brings. Qt runs slots in the order they were connected, so this one
        // must be connected after the stack's own renaming to have the last word. With the action
        // as context, the connection ends when the action does.
        const QString caption = action->text();
        connect(undoStack, action == undoAction ? &QUndoStack::undoTextChanged : &QUndoStack::redoTextChanged, action,
                [action, caption] { action->setText(caption); });
    }
    edit->addAction(undoAction);
    edit->addAction(redoAction);
    edit->addSeparator();
    edit->addAction(QStringLiteral("查找"), QKeySequence::Find, findBar, &FindBar::open);
    edit->addAction(QStringLiteral("在所有题库中查找…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this,
                    [this] { ShowFindAll(*this); });
    goToIdAction = edit->addAction(QStringLiteral("转到题号…"), QKeySequence(Qt::CTRL | Qt::Key_G), this, [this] {
        bool ok = false;
        // Suggests the id of the current row, taken from column 0, or 1 when there is no current
        // row.
        const int current = currentRow() >= 0 ? cellText(currentRow(), 0).toInt() : 1;
        const int id = QInputDialog::getInt(this, QStringLiteral("转到题号"), QStringLiteral("题号："), current, 0,
                                            std::numeric_limits<int>::max(), 1, &ok);
        // Only ok tells a cancelled dialog from an entered number, since getInt returns a value
        // either way.
        if (ok) goToId(id);
    });

    QMenu* view = menuBar()->addMenu(QStringLiteral("视图"));
    // The dock's own action: its check mark follows the dock even when the dock is closed by its
    // own button.
    QAction* picture = pictureDock->toggleViewAction();
    picture->setText(QStringLiteral("图片"));
    view->addAction(picture);
    QAction* banks = bankDock->toggleViewAction();
    banks->setText(QStringLiteral("题库"));
    view->addAction(banks);
    buildWarningMarks(edit, view);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->addAction(QStringLiteral("关于"), this, &TForm1::showAbout);
}

// Serves the menu and the results of the search in all banks. An unknown id gives a message and
// false, and the current row is not changed.
bool TForm1::goToId(std::int32_t id) {
    const int row = rowOfId(id);
    if (row < 0) {
        platform::ShowMessage(this, QStringLiteral("没有题号为 %1 的题目。").arg(id));
        return false;
    }
    goToRow(row);
    return true;
}

// Collects row numbers first and converts the questions afterwards, so both modes share one
// conversion. With selectedOnly and no selection the result is empty.
std::vector<BankRow> TForm1::bankRows(bool selectedOnly) const {
    std::vector<int> which;
    if (selectedOnly) {
        for (const QModelIndex& index : lv1->selectionModel()->selectedRows()) which.push_back(index.row());
        // selectedRows promises no order: rows selected as 5, then 2 must still come out as 2, 5,
        // the order of the list.
        std::sort(which.begin(), which.end());
    } else {
        for (int row = 0; row < questionCount(); ++row) which.push_back(row);
    }
    std::vector<BankRow> rows;
    rows.reserve(which.size());
    for (int row : which) rows.push_back(RowOf(questionModel->question(row)));
    return rows;
}

void TForm1::showAbout() {
    const QString folder = QDir::toNativeSeparators(document->folder());
    // Without a unit folder, the bank's folder is named as the place of the pictures.
    const QString pictures = document->unitDir().isEmpty()
                                 ? folder
                                 : QDir::toNativeSeparators(document->filePath(document->unitDir()));
    // One arg call with all three strings replaces the markers in a single pass. Chained calls
    // would also replace a "%3" that happens to be part of a folder's name.
    platform::ShowMessage(this, QStringLiteral("题库编辑 %1\n\n题库：%2 中的 .tiku 文件\n图片：单元文件夹 %3")
                                    .arg(QStringLiteral(TIKU_VERSION), folder, pictures));
}

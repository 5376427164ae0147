// The menu bar above the client area: 文件, 编辑, 视图, 帮助.
#include "mainwindow/Unit1.h"

#include "backups_ui/restore_backup_dialog.h"
#include "bank/answer_codes.h"
#include "export_dialogs/export_dialogs.h"
#include "mainwindow/find_bar.h"
#include "document/question_model.h"
#include "platform/dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QTreeView>
#include <QUndoStack>

#include <limits>

using platform::ToU16;

void TForm1::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    connect(file->addAction(QStringLiteral("打开题库…")), &QAction::triggered, this,
            [this] { chooseFolderAndSwitch(BankChoice::Open); });
    connect(file->addAction(QStringLiteral("新建单元…")), &QAction::triggered, this,
            [this] { chooseFolderAndSwitch(BankChoice::NewUnit); });
    connect(file->addAction(QStringLiteral("导入题库…")), &QAction::triggered, this,
            [this] { chooseFolderAndSwitch(BankChoice::Import); });
    file->addSeparator();
    saveAction = file->addAction(QStringLiteral("保存"), QKeySequence::Save, this, &TForm1::saveClick);
    file->addSeparator();
    file->addAction(QStringLiteral("打印试卷…"), QKeySequence::Print, this, [this] {
        exporting::RunPrintDialog(this, bankRows(false), bankRows(true), document->folder());
    });
    file->addAction(QStringLiteral("导出…"), this, [this] {
        exporting::RunExportDialog(this, bankRows(false), bankRows(true), document->folder(), document->unitDir());
    });
    file->addAction(QStringLiteral("恢复备份…"), this, [this] {
        // The restored bank replaces the list: changes not saved are offered first.
        if (document->bankFile().isEmpty() || !offerToSaveChanges()) return;
        if (RunRestoreBackupDialog(this, document->bankPath())) reopenBank();
    });
    file->addSeparator();
    file->addAction(QStringLiteral("退出"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑"));
    edit->addAction(QStringLiteral("添加"), this, &TForm1::Button1Click);
    // Enter and Delete in the list do these too.
    edit->addAction(QStringLiteral("修改"), this, [this] {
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
        const QString caption = action->text();
        connect(undoStack, action == undoAction ? &QUndoStack::undoTextChanged : &QUndoStack::redoTextChanged, action,
                [action, caption] { action->setText(caption); });
    }
    edit->addAction(undoAction);
    edit->addAction(redoAction);
    edit->addSeparator();
    edit->addAction(QStringLiteral("查找"), QKeySequence::Find, findBar, &FindBar::open);
    goToIdAction = edit->addAction(QStringLiteral("转到题号…"), QKeySequence(Qt::CTRL | Qt::Key_G), this, [this] {
        bool ok = false;
        const int current = currentRow() >= 0 ? cellText(currentRow(), 0).toInt() : 1;
        const int id = QInputDialog::getInt(this, QStringLiteral("转到题号"), QStringLiteral("题号："), current, 0,
                                            std::numeric_limits<int>::max(), 1, &ok);
        if (ok) goToId(id);
    });

    QMenu* view = menuBar()->addMenu(QStringLiteral("视图"));
    QAction* picture = pictureDock->toggleViewAction();
    picture->setText(QStringLiteral("图片"));
    view->addAction(picture);
    QAction* banks = bankDock->toggleViewAction();
    banks->setText(QStringLiteral("题库"));
    view->addAction(banks);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->addAction(QStringLiteral("关于"), this, &TForm1::showAbout);
}

bool TForm1::goToId(std::int32_t id) {
    const int row = rowOfId(id);
    if (row < 0) {
        platform::ShowMessage(this, QStringLiteral("没有题号为 %1 的题目。").arg(id));
        return false;
    }
    goToRow(row);
    return true;
}

std::vector<BankRow> TForm1::bankRows(bool selectedOnly) const {
    std::vector<int> which;
    if (selectedOnly) {
        for (const QModelIndex& index : lv1->selectionModel()->selectedRows()) which.push_back(index.row());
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
    const QString pictures = document->unitDir().isEmpty()
                                 ? folder
                                 : QDir::toNativeSeparators(document->filePath(document->unitDir()));
    platform::ShowMessage(this, QStringLiteral("题库编辑 %1\n\n题库：%2 中的 .tiku 文件\n图片：单元文件夹 %3")
                                    .arg(QStringLiteral(TIKU_VERSION), folder, pictures));
}

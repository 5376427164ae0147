// The bank pane in the main window, and the selected rows copied or moved
// to another bank of the folder.
#include "mainwindow/Unit1.h"

#include "bank/bank_copy.h"
#include "bank/bank_library.h"
#include "document/bank_lock.h"
#include "document/question_model.h"
#include "mainwindow/bank_pane.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "platform/qt_text.h"

#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>

using platform::ToQString;
using platform::ToU16;

namespace {

const QString kBankPaneKey = QStringLiteral("mainWindow/bankPane");

QString Clean(const QString& path) { return path.isEmpty() ? QString() : QDir::cleanPath(path); }

// Whether two paths name the same bank file, also through a link.
bool SameBank(const QString& a, const QString& b) {
    // Two empty paths are not the same bank: a document without a file matches nothing.
    if (a.isEmpty() || b.isEmpty()) return false;
    if (Clean(a) == Clean(b)) return true;
    // The canonical path is empty for a file that does not exist. Without the test below, two
    // different missing files would both give an empty string and pass for one bank. The
    // comparison of the cleaned text comes first, so equal paths match even when the file is
    // missing.
    const QString real = QFileInfo(a).canonicalFilePath();
    return !real.isEmpty() && real == QFileInfo(b).canonicalFilePath();
}

QString UnitOfPath(const QString& path) {
    return ToQString(platform::DisplayName(UnitNameOfBank(ToU16(QFileInfo(path).fileName()))));
}

// Calls `closed` when the watched dock is closed by its own button.
class CloseWatcher : public QObject {
public:
    // Made a child of the watched object and so deleted with it; that is why buildBankPane can
    // create one and keep no pointer.
    CloseWatcher(QObject* watched, std::function<void()> closed) : QObject(watched), closed_(std::move(closed)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only tells of the close and passes the event on, so the dock still closes. Hiding a
        // widget from code sends no Close event and is not taken for the author's choice.
        if (event->type() == QEvent::Close) closed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> closed_;
};

}  // namespace

void TForm1::buildBankPane() {
    bankPane = new BankPane(this);
    bankDock = new QDockWidget(QStringLiteral("题库"), this);
    bankDock->setObjectName(QStringLiteral("bankPane"));
    bankDock->setFeatures(QDockWidget::DockWidgetClosable);
    bankDock->setAllowedAreas(Qt::LeftDockWidgetArea);
    bankDock->setWidget(bankPane);
    addDockWidget(Qt::LeftDockWidgetArea, bankDock);
    bankDock->hide();  // until a folder of several banks is opened
    // The author's own choice (the menu, the dock's close button) is kept
    // and wins over the rule of the folder.
    const auto remember = [this](bool shown) {
        // 1 is shown and 0 is hidden by choice; a negative value means no choice was made, and
        // only then does bankPaneFollows apply its rule.
        bankPaneChoice_ = shown ? 1 : 0;
        QSettings().setValue(kBankPaneKey, shown);
    };
    // triggered comes from the author's use of the action, not from setVisible in bankPaneFollows.
    // With toggled, the automatic showing would be saved as a choice.
    connect(bankDock->toggleViewAction(), &QAction::triggered, this, remember);
    new CloseWatcher(bankDock, [remember] { remember(false); });

    connect(bankPane, &BankPane::bankChosen, this, &TForm1::bankPaneChose);
    connect(bankPane, &BankPane::questionsDropped, this, &TForm1::questionsDroppedOn);
}

void TForm1::bankPaneFollows() {
    if (!bankPane) return;
    const QString folder = document->folder();
    bankPane->setFolder(folder);
    // After setFolder, which empties the rows of a folder it leaves. The model keeps the path, so
    // the mark appears once the listing has filled them.
    bankPane->setOpenBank(document->bankPath());
    // Tested against the folder of the last call, so moving between banks of one folder neither
    // reads the directory again nor changes the dock. Showing the dock also starts the listing
    // that was held back while it was hidden.
    if (bankPaneChoice_ < 0 && folder != bankPaneFolder_) bankDock->setVisible(BankPane::HoldsSeveralBanks(folder));
    bankPaneFolder_ = folder;
}

void TForm1::bankPaneChose(const QString& path) {
    if (SameBank(path, document->bankPath())) return;
    const auto& banks = bankPane->banks();
    // The state is that of the last listing. A bank not found in it goes straight to the switch.
    // The iterator leads into the model's vector, which a listing may replace while a dialog is
    // open, so it must not be read after one.
    const auto bank = std::find_if(banks.begin(), banks.end(),
                                   [&](const LibraryBank& b) { return Clean(ToQString(b.path)) == Clean(path); });
    const QString unit = UnitOfPath(path);
    if (bank != banks.end() && bank->status == LoadStatus::CannotOpen) {
        platform::ShowMessage(this, QStringLiteral("题库“%1”无法读取：%2。没有切换到它。")
                                        .arg(unit, QString::fromLocal8Bit(bank->error)));
    } else if (bank != banks.end() && bank->status == LoadStatus::Damaged &&
               !platform::AskYesNo(this,
                                   QStringLiteral("题库“%1”已损坏，只能读出 %2 道题。仍然打开它吗？\n"
                                                  "打开后保存，会以读出的题目替换原文件。")
                                       .arg(unit)
                                       .arg(bank->questions),
                                   QStringLiteral("题库已损坏"))) {
        // stays
    } else {
        switchToBankFile(path);
    }
    // The pane's selection goes back to the open bank, whatever happened.
    bankPane->setOpenBank(document->bankPath());
}

void TForm1::copyOrMoveSelected(bool move) {
    if (lv1->selectionModel()->selectedRows().isEmpty()) {
        platform::ShowMessage(this, QStringLiteral("请先在列表中选中要%1的题目。").arg(move ? QStringLiteral("移动")
                                                                                             : QStringLiteral("复制")));
        return;
    }
    QString target;
    // A chooser that has been set takes the place of the dialog. It may return an empty path,
    // which ends the command without copying.
    if (chooseTargetBank) {
        target = chooseTargetBank(move);
    } else {
        QStringList items;
        QStringList paths;
        // Read afresh on this thread instead of taken from the pane, which lists nothing while it
        // is hidden.
        for (const LibraryBank& bank : ListLibrary(ToU16(document->folder()))) {
            const QString path = ToQString(bank.path);
            if (SameBank(path, document->bankPath())) continue;
            items << QStringLiteral("%1（%2）").arg(LibraryModel::unitOf(bank), bank.status == LoadStatus::Ok
                                                                                 ? QStringLiteral("%1 道题").arg(bank.questions)
                                                                                 : LibraryModel::stateOf(bank));
            // items and paths grow together, so the position of the chosen text is also the
            // position of its path.
            paths << path;
        }
        if (paths.isEmpty()) {
            platform::ShowMessage(this, QStringLiteral("这个文件夹里没有别的题库。请先用“文件 > 新建单元…”建一个。"));
            return;
        }
        bool ok = false;
        const QString chosen = QInputDialog::getItem(this, move ? QStringLiteral("移动到") : QStringLiteral("复制到"),
                                                     QStringLiteral("选中的题目%1到哪个题库？")
                                                         .arg(move ? QStringLiteral("移动") : QStringLiteral("复制")),
                                                     items, 0, false, &ok);
        if (!ok) return;
        // value() gives an empty string for an index of -1, and the test below then copies
        // nothing.
        target = paths.value(items.indexOf(chosen));
    }
    if (!target.isEmpty()) copySelectedTo(target, move);
}

void TForm1::questionsDroppedOn(const QString& targetPath, const QPoint& globalPos) {
    if (SameBank(targetPath, document->bankPath())) return;  // already here
    const QString unit = UnitOfPath(targetPath);
    DropChoice choice = DropChoice::Cancel;
    if (dropChoice) {
        choice = dropChoice(unit, globalPos);
    } else {
        QMenu menu(this);
        QAction* copy = menu.addAction(QStringLiteral("复制到“%1”").arg(unit));
        QAction* moveTo = menu.addAction(QStringLiteral("移动到“%1”").arg(unit));
        menu.addSeparator();
        menu.addAction(QStringLiteral("取消"));
        QAction* picked = menu.exec(globalPos);
        // exec returns null when the menu is dismissed. That and the cancel entry match neither
        // action, so both end as Cancel.
        choice = picked == copy ? DropChoice::Copy : picked == moveTo ? DropChoice::Move : DropChoice::Cancel;
    }
    if (choice != DropChoice::Cancel) copySelectedTo(targetPath, choice == DropChoice::Move);
}

bool TForm1::copySelectedTo(const QString& targetPath, bool move) {
    std::vector<int> rows;
    for (const QModelIndex& index : lv1->selectionModel()->selectedRows()) rows.push_back(index.row());
    // The selection comes in no promised order. Sorted, rows picked as 7, 2, 5 are copied as 2, 5,
    // 7, in the order of the list.
    std::sort(rows.begin(), rows.end());
    const QString unit = UnitOfPath(targetPath);
    // Checked here as well, because a drop comes straight to this method without passing through
    // copyOrMoveSelected.
    if (rows.empty()) {
        platform::ShowMessage(this, QStringLiteral("请先在列表中选中要%1的题目。").arg(move ? QStringLiteral("移动")
                                                                                             : QStringLiteral("复制")));
        return false;
    }
    if (SameBank(targetPath, document->bankPath())) {
        platform::ShowMessage(this, QStringLiteral("题目已经在题库“%1”中。请选择另一个题库。").arg(unit));
        return false;
    }
    // Only a move changes the open bank; copying from a read-only one goes on.
    if (move && document->isReadOnly()) {
        platform::ShowMessage(this, QStringLiteral("这个题库是只读打开的，不能从中移走题目。可以用“复制到…”复制它们。"));
        return false;
    }
    // The target's lock is held while it is written: an editor that has it
    // open would overwrite the copied questions with its next save.
    BankLock lock;
    if (lock.acquire(targetPath) == BankLock::Result::HeldByOther) {
        const LockOwner& owner = lock.owner();
        platform::ShowMessage(this, QStringLiteral("题库“%1”正由 %2 在 %3 打开，写入它会让那边下次保存时丢掉这些题。"
                                                   "没有%4题目。请等那边关闭它后再试。")
                                        .arg(unit, owner.who(), owner.sinceText(),
                                             move ? QStringLiteral("移动") : QStringLiteral("复制")));
        return false;
    }

    // The questions as the list holds them now, saved or not; their
    // pictures are read in the document's folder.
    std::vector<StoredQuestion> questions;
    questions.reserve(rows.size());
    for (int row : rows) questions.push_back(questionModel->question(row));
    // Joined from the document's folder and the bare file name, so a directory carried by bankFile
    // plays no part.
    const QString source = QDir(document->folder()).filePath(QFileInfo(document->bankFile()).fileName());
    const CopyResult copied = CopyQuestionsToBank(ToU16(source), questions, ToU16(targetPath));
    // Released right after the write, before the message boxes below: those wait for the author,
    // and the target would stay locked as long.
    lock.release();
    // Leaves before the deletion, so a failed copy keeps the questions of a move in this bank.
    if (!copied.ok) {
        platform::ShowMessage(this, QString::fromStdString(copied.message));
        return false;
    }

    if (move) {
        // One undo step puts them all back in their places.
        // An undo puts them back here only: the step says so by its name.
        document->deleteQuestions(rows, QStringLiteral("移动 %1 道题到“%2”（撤销只放回本题库，“%2”中的题目保留）")
                                            .arg(rows.size())
                                            .arg(unit));
    }
    // One new number stands alone; for several only the ends are shown, so 41, 42, 43 reads
    // "41–43". front() needs at least one id, and the empty selection was turned away above.
    const QString ids = copied.newIds.size() == 1
                            ? QString::number(copied.newIds.front())
                            : QStringLiteral("%1–%2").arg(copied.newIds.front()).arg(copied.newIds.back());
    // Unit and ids go into one arg call, which fills both places in a single pass: a unit name
    // containing "%4" is not itself replaced. The text stays for 10000 ms, ten seconds.
    statusBar()->showMessage(QStringLiteral("已%1 %2 道题到“%3”，新题号 %4。")
                                 .arg(move ? QStringLiteral("移动") : QStringLiteral("复制"))
                                 .arg(rows.size())
                                 .arg(unit, ids),
                             10000);
    // Pictures left behind do not undo the copy: they are reported by new question number, and the
    // result is still true.
    if (!copied.pictureNotCopied.empty()) {
        QStringList missing;
        for (std::int32_t id : copied.pictureNotCopied) missing << QString::number(id);
        platform::ShowMessage(this, QStringLiteral("题目已%1到“%2”，但以下新题目的图片没能复制，保留了原来的图片路径：%3")
                                        .arg(move ? QStringLiteral("移动") : QStringLiteral("复制"), unit,
                                             missing.join(QStringLiteral("、"))));
    }
    // Asked for at once, so the target's new count does not wait for the watcher's delay. A hidden
    // pane only notes that a listing is due.
    if (bankPane) bankPane->refresh();
    return true;
}

#include "mainwindow/Unit1.h"

#include "backups_ui/restore_backup_dialog.h"
#include "bank/answer_codes.h"
#include "bank/bank_file.h"
#include "entry/clipboard_capture.h"
#include "mainwindow/find_bar.h"
#include "mainwindow/question_list_view.h"
#include "document/question_model.h"
#include "entry/Formtianjia.h"
#include "entry/picture_preview.h"
#include "platform/dialogs.h"
#include "related/Unit3.h"
#include "selection/Unit2.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStatusBar>
#include <QPointer>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>
#include <limits>
#include <vector>

using platform::ToQString;
using platform::ToU16;

namespace {

QPushButton* MakeButton(QWidget* parent, const QString& caption, int x, int y, int w, int h) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(x, y, w, h);
    return button;
}

}  // namespace

TForm1::TForm1(QWidget* owner, Frame frame) : QMainWindow(owner) {
    setWindowTitle(QStringLiteral("添加题库"));
    setFont(platform::TahomaFont(11));
    // The designed client area; the menu bar sits above it, the status bar
    // below, the picture pane beside it (window_frame.cpp).
    clientArea = new QWidget(this);
    setCentralWidget(clientArea);

    document = new BankDocument(QString(), this);
    questionModel = document->model();
    // Its selected rows can be dragged onto a bank of the bank pane.
    lv1 = new QuestionListView(clientArea);
    lv1->setGeometry(0, 0, 577, 523);
    lv1->setRootIsDecorated(false);
    lv1->setItemsExpandable(false);
    // Every row is one line high: the view lays out only the rows it shows.
    lv1->setUniformRowHeights(true);
    // Several rows for 复制到… / 移动到… and a drag (Shift, Ctrl); a click selects one.
    lv1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setModel(questionModel);
    lv1->header()->setMinimumSectionSize(1);
    lv1->header()->setStretchLastSection(false);
    for (int c = 0; c < QuestionModel::ColumnCount; ++c) lv1->setColumnWidth(c, QuestionModel::columnWidth(c));
    lv1->header()->setSectionsClickable(true);
    lv1->setContextMenuPolicy(Qt::CustomContextMenu);

    Button1 = MakeButton(clientArea, QStringLiteral("添加"), 29, 529, 132, 58);
    dele_butt = MakeButton(clientArea, QStringLiteral("删除"), 214, 529, 147, 58);
    save = MakeButton(clientArea, QStringLiteral("保存"), 413, 529, 132, 58);
    setTabOrder(lv1, Button1);
    setTabOrder(Button1, dele_butt);
    setTabOrder(dele_butt, save);

    pm2 = new QMenu(this);
    N3 = pm2->addAction(QStringLiteral("添加关联"));
    N4 = pm2->addAction(QStringLiteral("删除"));
    pm2->addSeparator();
    copyToAction = pm2->addAction(QStringLiteral("复制到…"));
    moveToAction = pm2->addAction(QStringLiteral("移动到…"));
    connect(copyToAction, &QAction::triggered, this, [this] { copyOrMoveSelected(false); });
    connect(moveToAction, &QAction::triggered, this, [this] { copyOrMoveSelected(true); });
    pm1 = new QMenu(this);
    N1 = pm1->addAction(QStringLiteral("删除"));
    N2 = pm1->addAction(QStringLiteral("关联题"));

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(dele_butt, &QPushButton::clicked, this, &TForm1::dele_buttClick);
    connect(save, &QPushButton::clicked, this, &TForm1::saveClick);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(lv1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pm2->popup(lv1->viewport()->mapToGlobal(pos)); });
    connect(lv1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (listEventsBlocked_) return;
                if (previous.isValid()) lv1Changing(previous);
                if (current.isValid()) lv1Change(current);
            });
    connect(lv1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::onSelectionChanged);
    connect(lv1->header(), &QHeaderView::sectionClicked, this, &TForm1::lv1ColumnClick);
    connect(lv1, &QAbstractItemView::pressed, this, [this] { lv1MouseDown(); });

    // What authors expect of an editor: Delete in the list deletes (Ctrl+S
    // is the menu's).
    auto* deleteKey = new QShortcut(QKeySequence::Delete, lv1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &TForm1::dele_buttClick);

    // A double click or Enter on a row changes that question; a single
    // click only selects.
    connect(lv1, &QAbstractItemView::doubleClicked, this, &TForm1::lv1DblClick);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enterKey = new QShortcut(QKeySequence(key), lv1, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enterKey, &QShortcut::activated, this, [this] { lv1DblClick(lv1->currentIndex()); });
    }

    // Ctrl+Z takes back the last addition, deletion or change of the list.
    undoStack = document->undoStack();
    undoAction = undoStack->createUndoAction(this);
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction = undoStack->createRedoAction(this);
    redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    addAction(undoAction);
    addAction(redoAction);

    // Ctrl+F: the find bar over the bottom of the list; F3 finds the next.
    findBar = new FindBar(*questionModel, *lv1, clientArea);
    findBar->setGeometry(0, 497, 577, 26);
    connect(findBar, &FindBar::rowFound, this, [this](int row) { selectRow(row); });
    auto* findNextKey = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(findNextKey, &QShortcut::activated, findBar, &FindBar::findNext);

    // The list follows the document's edits, also their undo and redo.
    connect(document, &BankDocument::questionInserted, this, &TForm1::questionInserted);
    connect(document, &BankDocument::questionAboutToBeRemoved, this, [this] { listEventsBlocked_ = true; });
    connect(document, &BankDocument::questionRemoved, this, &TForm1::questionRemoved);
    connect(document, &BankDocument::rowToShow, this, &TForm1::selectRow);
    // Stored picture paths ("unit\123.bmp") are read, and captured pictures
    // written, in the bank's folder, which 另存为 may change.
    connect(document, &BankDocument::saved, this, [this] {
        pictureExists_.clear();
        refreshPicturePane();
    });
    connect(document, &BankDocument::changedOnDisk, this, &TForm1::bankChangedOnDisk);
    // An undone move puts the questions back here; their copies stay in the
    // other bank, which the author is told.
    connect(document->undoStack(), &QUndoStack::indexChanged, this, [this](int index) {
        const int before = undoIndex_;
        undoIndex_ = index;
        if (index >= before || index >= document->undoStack()->count()) return;
        const QString text = document->undoStack()->command(index)->text();
        if (text.startsWith(QStringLiteral("移动 ")))
            statusBar()->showMessage(QStringLiteral("已撤销“%1”：题目放回了本题库，目标题库中的题目没有删除，"
                                                    "不需要的话请到那里删除。")
                                         .arg(text.section(QStringLiteral("（"), 0, 0)),
                                     20000);
    });
    document->setWatchingDisk(true);
    saveAsPath = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("另存为"), document->folder(),
                                            QStringLiteral("题库 (*.tiku)"));
    };

    clipboardCapture_ = new ClipboardCapture(this);
    // A picture is written only when a question can take it: the open entry
    // dialog, or a new one.
    clipboardCapture_->setPictureGate([this] { return entryOpen || roomForACapturedQuestion(); });
    connect(clipboardCapture_, &ClipboardCapture::pictureCaptured, this, &TForm1::pictureCaptured);
    connect(clipboardCapture_, &ClipboardCapture::textCaptured, this, &TForm1::textCaptured);
    connect(clipboardCapture_, &ClipboardCapture::captureFailed, this, [this](const QString& message) {
        // Nothing else changes: the open dialog, its fields and entryOpen
        // stay as they were, and watching goes on.
        platform::ReportError(entryOpen && entryDialog_ ? static_cast<QWidget*>(entryDialog_) : this, message);
    });

    // Menus (Ctrl+F among them), status bar, picture pane, placement.
    if (frame == Frame::AtOnce) buildWindowFrame();
}

TForm1::~TForm1() {
    // The list and the undo stack outlive this object's members while the
    // window is torn down (the stack reports itself clean as it goes); what
    // they report then must not reach the window around them.
    lv1->model()->disconnect(this);
    lv1->selectionModel()->disconnect(this);
    undoStack->disconnect();
    document->disconnect(this);
    // The picture column's delegate asks this window about missing pictures;
    // the list may still lay itself out while its parents are torn down.
    if (frameBuilt_) {
        lv1->setItemDelegateForColumn(5, nullptr);
        lv1->setItemDelegateForColumn(QuestionModel::Content, nullptr);
    }
}

void TForm1::FormCreate(const QString& bankPath) {
    // This editor is the one the author uses now: it captures.
    active_editor::claim();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) active_editor::claim();
    });
    // 1. Clipboard changes reach the capture from now on; it ignores them
    //    until watchClip is set below.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TForm1::ClipboardChanged);

    // 2, 3. The bank selection; "退出" there ends the process.
    if (!openNamedBank(bankPath)) {
        for (;;) {
            // Released when its modal run ends: nothing uses it afterwards.
            TForm2 selection(this, document->folder());
            selection.exec();
            // Accepted is the only way out other than the end of the process.
            if (!selection.chosen) break;
            bool readOnly = false;
            if (claimBank(*selection.chosen, readOnly)) {
                document->select(*selection.chosen);
                document->setReadOnly(readOnly);
                break;
            }
            // 取消 at "already open": the selection again.
        }
    }
    if (!frameBuilt_) buildWindowFrame();

    // 4, 5. The model starts empty, with no id handed out.
    watchClip = true;

    // 6, 7.
    loadRows();
    offerSaveElsewhereIfFolderReadOnly();

    // 8.
    selIndex = 0;
    bankOpened();
}

void TForm1::loadRows() {
    const OpenResult opened = document->open();
    switch (opened.status) {
        case OpenStatus::NewBank:
            return;
        case OpenStatus::Missing:
            platform::ShowMessage(this, document->bankFile());
            return;
        case OpenStatus::Unreadable:
            platform::ShowMessage(this, QStringLiteral("题库文件“%1”无法读取：%2。\n"
                                                       "这个文件不会被改动：保存时，题目会写入一个新的题库文件。")
                                            .arg(document->bankFile(), opened.error));
            return;
        case OpenStatus::Ok:
        case OpenStatus::Damaged:
            break;
    }
    if (const int n = questionModel->rowCount(); n > 0) lv1Change(questionModel->index(n - 1, 0));
    if (opened.status == OpenStatus::Damaged) {
        platform::ShowMessage(this, QStringLiteral("题库文件“%1”已损坏，只读出了 %2 道题。保存会以读出的题目替换原文件。")
                                        .arg(document->bankFile())
                                        .arg(opened.count));
    }
    offerRecovery();
}

void TForm1::offerRecovery() {
    // Every recovery file left by an editor that is gone, newest first; a
    // running editor's own file is its unsaved work and is never offered.
    const int total = static_cast<int>(document->pendingRecoveries().size());
    for (int k = 1; !document->pendingRecoveries().empty(); ++k) {
        const BankDocument::PendingRecovery& found = document->pendingRecoveries().front();
        const QString which = total > 1 ? QStringLiteral("（共 %1 份，这是第 %2 份）").arg(total).arg(k) : QString();
        const QString text =
            QStringLiteral("题库“%1”有上次没有保存的改动（程序意外退出时留下，写于 %5）%6：新增 %2 道题，修改 %3 道题，删除 %4 道题。\n"
                           "是否恢复这些改动？恢复后它们还没有保存。")
                .arg(document->bankFile())
                .arg(found.diff.added)
                .arg(found.diff.changed)
                .arg(found.diff.deleted)
                .arg(found.savedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")), which);
        if (platform::AskChoice(this, text, QStringLiteral("恢复未保存的改动"), QStringLiteral("恢复"),
                                QStringLiteral("不恢复"), QString()) == platform::Answer::Yes) {
            document->restoreRecovery();
            return;
        }
        document->declineRecovery();
    }
}

bool TForm1::claimBank(const BankSelection& chosen, bool& readOnly) {
    readOnly = false;
    bankShared_ = false;
    const QString path = QDir(chosen.folder).filePath(chosen.bankFile);
    if (document->lockFor(path) != BankLock::Result::HeldByOther) return true;
    const LockOwner& owner = document->lockOwner();
    const QString text = QStringLiteral("题库“%1”已经由 %2 在 %3 打开。\n"
                                        "只读打开：可以查看，不能保存到这个文件。\n"
                                        "仍然打开：两边都可以保存；保存前会检查对方是否已经改动。")
                             .arg(chosen.bankFile, owner.who(), owner.sinceText());
    switch (platform::AskChoice(this, text, QStringLiteral("题库已被打开"), QStringLiteral("只读打开"),
                                QStringLiteral("仍然打开"), QStringLiteral("取消"))) {
        case platform::Answer::Yes:
            readOnly = true;
            bankShared_ = true;
            return true;
        case platform::Answer::No:
            document->forceLockFor(path);
            bankShared_ = true;
            return true;
        case platform::Answer::Cancel:
            break;
    }
    return false;
}

void TForm1::bankChangedOnDisk() {
    const QString name = document->bankFile();
    const QString path = document->bankPath();
    // Only a bank that reads whole is read again: one deleted, damaged or
    // replaced on disk would drop the good list, perhaps its only copy.
    const LoadResult probed = ProbeBankFile(platform::ToU16(path));
    if (probed.status != LoadStatus::Ok) {
        const QFileInfo info(path);
        QString what;
        bool savesThere = true;
        if (!info.exists() && !info.isSymLink()) {
            what = QStringLiteral("题库文件“%1”已在磁盘上被删除。").arg(name);
        } else if (info.isDir()) {
            what = QStringLiteral("题库文件“%1”在磁盘上被换成了一个文件夹。").arg(name);
            savesThere = false;
        } else if (probed.status == LoadStatus::Damaged) {
            what = QStringLiteral("题库文件“%1”在磁盘上已损坏，只能读出 %2 道题。").arg(name).arg(probed.count);
        } else {
            what = QStringLiteral("题库文件“%1”现在无法读取（%2）。").arg(name, QString::fromLocal8Bit(probed.error));
        }
        what += savesThere ? QStringLiteral("这里的题目没有变，按“保存”会把它们写回这个文件。")
                           : QStringLiteral("这里的题目没有变，但这个名字下不能保存，请用“另存为”保存它们。");
        document->keepListAgainstDisk();
        refreshTitle();
        showDiskBar(what);
        return;
    }
    hideDiskBar();
    if (document->isModified()) {
        const platform::Answer answer = platform::AskChoice(
            this,
            QStringLiteral("题库文件“%1”已被别的程序或别人改动。\n"
                           "重新载入：读入它现在的内容，这里没有保存的改动会丢失。\n"
                           "保留我的改动：继续编辑；保存时会再询问是否覆盖。")
                .arg(name),
            QStringLiteral("题库已被改动"), QStringLiteral("重新载入"), QStringLiteral("保留我的改动"), QString());
        if (answer != platform::Answer::Yes) return;
        document->discardRecovery();
    }
    reopenBank();
    statusBar()->showMessage(QStringLiteral("题库文件“%1”已被别的程序改动，已重新载入。").arg(name), 10000);
}

void TForm1::showDiskBar(const QString& text) {
    if (!diskBar_) {
        diskBar_ = new QFrame(clientArea);
        diskBar_->setObjectName(QStringLiteral("diskBar"));
        diskBar_->setFrameShape(QFrame::StyledPanel);
        diskBar_->setAutoFillBackground(true);
        QPalette palette = diskBar_->palette();
        palette.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xc8));
        diskBar_->setPalette(palette);
        diskBarText_ = new QLabel(diskBar_);
        diskBarText_->setObjectName(QStringLiteral("diskBarText"));
        diskBarText_->setWordWrap(true);
        auto* close = new QToolButton(diskBar_);
        close->setObjectName(QStringLiteral("diskBarClose"));
        close->setText(QStringLiteral("×"));
        close->setToolTip(QStringLiteral("关闭提示"));
        connect(close, &QToolButton::clicked, this, &TForm1::hideDiskBar);
        auto* row = new QHBoxLayout(diskBar_);
        row->setContentsMargins(6, 2, 2, 2);
        row->addWidget(diskBarText_, 1);
        row->addWidget(close);
        diskBar_->hide();
    }
    diskBarText_->setText(text);
    if (!diskBarShown_) {
        diskBarShown_ = true;
        lv1->setGeometry(lv1->x(), lv1->y() + kDiskBarHeight, lv1->width(), lv1->height() - kDiskBarHeight);
    }
    diskBar_->setGeometry(0, 0, lv1->width(), kDiskBarHeight);
    diskBar_->show();
    diskBar_->raise();
}

void TForm1::hideDiskBar() {
    if (!diskBarShown_) return;
    diskBarShown_ = false;
    diskBar_->hide();
    lv1->setGeometry(lv1->x(), lv1->y() - kDiskBarHeight, lv1->width(), lv1->height() + kDiskBarHeight);
}
std::int32_t TForm1::lastId() const { return questionModel->questions().lastId(); }

QString TForm1::whyNoQuestionFits() { return document->whyNoQuestionFits(); }

bool TForm1::AddQuestion(const STR_TK& question) {
    if (const QString why = whyNoQuestionFits(); !why.isEmpty()) {
        platform::ShowMessage(this, why);
        return false;
    }
    return document->addQuestion(question);
}

void TForm1::dele_buttClick() {
    // Several rows selected (for copying or moving them): 删除 takes them
    // all, as one undo step. One row: the row last selected, as always.
    const QModelIndexList selected = lv1->selectionModel()->selectedRows();
    if (selected.size() < 2) {
        document->deleteQuestion(selIndex);
        return;
    }
    std::vector<int> rows;
    for (const QModelIndex& index : selected) rows.push_back(index.row());
    selIndex = *std::min_element(rows.begin(), rows.end());
    document->deleteQuestions(std::move(rows), QStringLiteral("删除 %1 道题").arg(selected.size()));
}

void TForm1::ChangeQuestion(int row, const STR_TK& question) { document->changeQuestion(row, question); }

void TForm1::questionInserted(int row) { lv1Change(questionModel->index(row, 0)); }

void TForm1::questionRemoved(int row) {
    lv1->selectionModel()->clearSelection();
    if (row < questionModel->rowCount())
        lv1->selectionModel()->setCurrentIndex(questionModel->index(row, 0), QItemSelectionModel::NoUpdate);
    listEventsBlocked_ = false;
}

void TForm1::selectRow(int row) {
    if (row < 0 || row >= questionModel->rowCount()) return;
    const QModelIndex index = questionModel->index(row, 0);
    lv1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lv1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // A row that was already current and selected is reported by no signal.
    lv1SelectItem(index, true);
    lv1Change(index);
}

bool TForm1::SaveList() {
    const QString before = document->bankFile();
    DocumentSave result = document->save();
    if (result.status == DocumentSave::Status::ReadOnly) {
        // Opened read-only: the list goes to another file, or nowhere.
        if (!platform::AskYesNo(this, QStringLiteral("这个题库是只读打开的，不能保存到“%1”。是否另存为…？")
                                          .arg(document->bankFile()),
                                QStringLiteral("只读")))
            return false;
        return saveElsewhere();
    }
    if (result.status == DocumentSave::Status::ChangedOnDisk) {
        // Someone else saved the bank since it was read: nothing is written
        // before the author says what to do.
        switch (platform::AskChoice(this,
                                    QStringLiteral("题库文件“%1”在打开之后被别的程序或别人改动过。\n"
                                                   "覆盖：用这里的题目替换它，那边的改动会丢失（在备份中还能找到）。\n"
                                                   "另存为…：把这里的题目保存到另一个文件。")
                                        .arg(document->bankFile()),
                                    QStringLiteral("题库已被改动"), QStringLiteral("覆盖"), QStringLiteral("另存为…"),
                                    QStringLiteral("取消"))) {
            case platform::Answer::Yes:
                result = document->save(true);
                break;
            case platform::Answer::No:
                return saveElsewhere();
            case platform::Answer::Cancel:
                return false;
        }
    }
    return reportSave(before, result);
}

bool TForm1::saveElsewhere() {
    QString path = saveAsPath ? saveAsPath() : QString();
    if (path.isEmpty()) return false;
    if (!path.endsWith(QStringLiteral(".tiku"))) path += QStringLiteral(".tiku");
    const QString before = document->bankFile();
    // The bank named is this editor's now: its lock is taken (whoever had it
    // was asked about by the file dialog's replace question).
    document->forceLockFor(path);
    const DocumentSave result = document->saveAs(path);
    if (result.ok()) document->adoptLock();
    refreshTitle();
    return reportSave(before, result);
}

bool TForm1::reportSave(const QString& before, const DocumentSave& result) {
    if (!result.ok()) {
        platform::ShowMessage(this, platform::ErrorText(result.error));
        return false;
    }
    if (!result.backupError.isEmpty()) ReportBackupFailure(this, result.writtenTo, result.backupError);

    const auto idList = [](const std::vector<std::int32_t>& ids) {
        QStringList texts;
        for (std::int32_t id : ids) texts << QString::number(id);
        return texts.join(QStringLiteral("、"));
    };
    QStringList notes;
    if (!result.cutIds.empty())
        notes << QStringLiteral("以下题目的文字超出题库文件的长度，已截短：%1").arg(idList(result.cutIds));
    if (!result.lossyIds.empty())
        notes << QStringLiteral("以下题目中有题库文件（GBK）无法保存的字符，已保存为“?”：%1")
                     .arg(idList(result.lossyIds));
    if (result.elsewhere) {
        notes.prepend(QStringLiteral("题库文件“%1”无法读取，没有改动它；题目已保存到新的题库文件“%2”。")
                          .arg(before, document->bankFile()));
    } else if (!notes.isEmpty()) {
        notes.first().prepend(QStringLiteral("已保存。"));
    }
    if (!notes.isEmpty()) platform::ShowMessage(this, notes.join(QLatin1Char('\n')));
    bankSaved();
    return true;
}

void TForm1::saveClick() { SaveList(); }

void TForm1::FormCloseQuery(bool& canClose) {
    switch (platform::AskYesNoCancel(this, QStringLiteral("文件没有保存，是否保存"), QStringLiteral("是否保存？"))) {
        case platform::Answer::Yes:
            // A failed save keeps the window open, so the list can be saved again.
            canClose = SaveList();
            break;
        case platform::Answer::No:
            // The changes are dropped: so is their recovery file.
            document->discardRecovery();
            canClose = true;
            break;
        case platform::Answer::Cancel:
            canClose = false;
            break;
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose) {
        saveWindowSettings();
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::lv1Change(const QModelIndex& row) {
    if (row.isValid()) curId = questionModel->text(row.row(), QuestionModel::Id);
}

void TForm1::lv1Changing(const QModelIndex& row) {
    if (row.isValid()) curId = questionModel->text(row.row(), QuestionModel::Id);
}

void TForm1::lv1ColumnClick(int column) { curId = QuestionModel::columnTitle(column); }

void TForm1::lv1SelectItem(const QModelIndex& row, bool selected) {
    if (selected && row.isValid()) selIndex = row.row();
}

void TForm1::lv1MouseDown() {}

void TForm1::lv1DblClick(const QModelIndex& row) {
    if (row.isValid()) EditQuestion(row.row());
}

void TForm1::onSelectionChanged() {
    if (listEventsBlocked_) return;
    const QModelIndexList selected = lv1->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    // Of several selected rows, the one clicked last (the current one).
    const QModelIndex current = lv1->currentIndex();
    const QModelIndex row = current.isValid() && lv1->selectionModel()->isRowSelected(current.row(), {})
                                ? current.siblingAtColumn(0)
                                : selected.first();
    lv1SelectItem(row, true);
    lv1Change(row);
}

void TForm1::ClipboardChanged() {
    // "修改" edits a stored question: what is copied meanwhile is for
    // pasting. And of several running editors only the one used last acts.
    if ((entryOpen && entryDialog_ && entryDialog_->editRow >= 0) || !active_editor::capturesHere()) return;
    clipboardCapture_->setUnitFolder(document->folder(), document->unitDir());
    clipboardCapture_->setWatching(watchClip);
    clipboardCapture_->changed();
}

bool TForm1::roomForACapturedQuestion() {
    const QString why = whyNoQuestionFits();
    // Each copy in any program would show the same box again: say it once.
    if (!why.isEmpty() && why != reportedNoRoom_) platform::ShowMessage(this, why);
    reportedNoRoom_ = why;
    return why.isEmpty();
}

void TForm1::pictureCaptured(const QString& name) {
    capturedPictures_ << name;
    if (entryOpen) {
        if (entryDialog_) {
            entryDialog_->picName = name;
            entryDialog_->ShowPicture();
        }
        return;
    }
    runEntryDialog([&name](TTianjia& dialog) {
        dialog.picName = name;
        dialog.ShowPicture();
    });
}

void TForm1::textCaptured(const QString& text) {
    if (entryOpen) {
        if (entryDialog_) entryDialog_->ShowText(text);
        return;
    }
    if (!roomForACapturedQuestion()) return;
    runEntryDialog([&text](TTianjia& dialog) { dialog.ShowText(text); });
}

// ---- The list, for the window around it ------------------------------------

int TForm1::questionCount() const { return questionModel->rowCount(); }

QString TForm1::cellText(int row, int column) const { return questionModel->text(row, column); }

int TForm1::currentRow() const { return lv1->currentIndex().isValid() ? lv1->currentIndex().row() : -1; }

void TForm1::goToRow(int row) { selectRow(row); }

int TForm1::rowOfId(std::int32_t id) const { return static_cast<int>(questionModel->questions().rowOfId(id)); }

void TForm1::clearList() { questionModel->reset(QuestionList{}); }

// ---- The dialogs it opens ----------------------------------------------------

void TForm1::runEntryDialog(const std::function<void(TTianjia&)>& feed) {
    entryOpen = true;
    QPointer<TTianjia> dialog = new TTianjia(this, *document);
    entryDialog_ = dialog;
    dialog->takeQuestion = [this](int editRow, const STR_TK& question) {
        if (editRow >= 0) {
            ChangeQuestion(editRow, question);
            return true;
        }
        return AddQuestion(question);
    };
    connect(dialog, &TTianjia::watchClipboardToggled, this, [this](bool on) { watchClip = on; });
    // Pictures captured before (the one that opened it) and while it is open.
    QStringList captured = capturedPictures_;
    capturedPictures_.clear();
    if (feed) feed(*dialog);
    dialog->exec();
    captured += capturedPictures_;
    capturedPictures_.clear();
    entryOpen = false;
    entryDialog_ = nullptr;
    delete dialog.data();
    removeUnusedCaptures(captured);
}

void TForm1::removeUnusedCaptures(const QStringList& names) {
    // A picture captured for a question that was not added (取消, or
    // replaced by a later copy) is no one's: it goes again, unless some
    // question of the bank names it.
    for (const QString& name : names) {
        const std::string stored = EncodeField(ToU16(document->unitDir() + QLatin1Char('\\') + name), kPictureCapacity);
        bool used = false;
        for (const StoredQuestion& q : document->questions().all()) used = used || q.picture == stored;
        if (!used) QFile::remove(PictureFileIn(document->folder(), document->unitDir() + QLatin1Char('\\') + name));
    }
}

void TForm1::Button1Click() {
    if (const QString why = whyNoQuestionFits(); !why.isEmpty()) {
        platform::ShowMessage(this, why);
        return;
    }
    runEntryDialog(nullptr);
}

void TForm1::EditQuestion(int row) {
    if (row < 0 || row >= questionModel->rowCount()) return;
    STR_TK question;
    question.content = questionModel->text(row, QuestionModel::Content);
    question.answer = AnswerCodeOf(platform::ToU16(questionModel->text(row, QuestionModel::Answer)));
    question.explanation = questionModel->text(row, QuestionModel::Explanation);
    question.picture = questionModel->text(row, QuestionModel::Picture);
    runEntryDialog([row, &question](TTianjia& dialog) { dialog.ShowQuestion(row, question); });
}

void TForm1::N3Click() {
    std::int32_t id = 0;
    // A click on a column title leaves its caption in curId: the question
    // meant is the selected row's.
    const bool found = ParseQuestionId(curId, id) ||
                       (lv1->currentIndex().isValid() &&
                        ParseQuestionId(questionModel->text(lv1->currentIndex().row(), QuestionModel::Id), id));
    if (!found) {
        platform::ReportError(this, QStringLiteral("“%1”不是有效的整数，无法打开关联题。请先选中一道题。").arg(curId));
        return;
    }
    // Released when it closes: nothing is read from it afterwards.
    TForm3 related(this, id);
    related.exec();
}

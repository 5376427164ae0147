#include "mainwindow/Unit1.h"

#include "backups_ui/restore_backup_dialog.h"
#include "bank/answer_codes.h"
#include "entry/clipboard_capture.h"
#include "mainwindow/find_bar.h"
#include "mainwindow/list_commands.h"
#include "mainwindow/single_line_delegate.h"
#include "platform/dialogs.h"
#include "selection/Unit2.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTreeWidget>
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

TForm1::TForm1(QWidget* owner) : QMainWindow(owner) {
    setWindowTitle(QStringLiteral("添加题库"));
    setFont(platform::TahomaFont(11));
    // The designed client area; the menu bar sits above it, the status bar
    // below, the picture pane beside it (window_frame.cpp).
    clientArea = new QWidget(this);
    setCentralWidget(clientArea);

    lv1 = new QTreeWidget(clientArea);
    lv1->setGeometry(0, 0, 577, 523);
    lv1->setRootIsDecorated(false);
    lv1->setUniformRowHeights(true);
    lv1->setItemDelegate(new SingleLineDelegate(lv1));
    lv1->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setHeaderLabels({QStringLiteral("id"), QStringLiteral("单元"), QStringLiteral("内容"),
                          QStringLiteral("答案"), QStringLiteral("解析"), QStringLiteral("图片")});
    const int widths[] = {1, 50, 300, 50, 100, 50};
    lv1->header()->setMinimumSectionSize(1);
    lv1->header()->setStretchLastSection(false);
    for (int c = 0; c < 6; ++c) lv1->setColumnWidth(c, widths[c]);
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
    pm1 = new QMenu(this);
    N1 = pm1->addAction(QStringLiteral("删除"));
    N2 = pm1->addAction(QStringLiteral("关联题"));

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(dele_butt, &QPushButton::clicked, this, &TForm1::dele_buttClick);
    connect(save, &QPushButton::clicked, this, &TForm1::saveClick);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(lv1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pm2->popup(lv1->viewport()->mapToGlobal(pos)); });
    connect(lv1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                if (listEventsBlocked_) return;
                if (previous) lv1Changing(previous);
                if (current) lv1Change(current);
            });
    connect(lv1, &QTreeWidget::itemSelectionChanged, this, &TForm1::onSelectionChanged);
    connect(lv1->header(), &QHeaderView::sectionClicked, this, &TForm1::lv1ColumnClick);
    connect(lv1, &QTreeWidget::itemPressed, this, [this] { lv1MouseDown(); });

    // What authors expect of an editor: Delete in the list deletes (Ctrl+S
    // is the menu's).
    auto* deleteKey = new QShortcut(QKeySequence::Delete, lv1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &TForm1::dele_buttClick);

    // A double click or Enter on a row changes that question; a single
    // click only selects.
    connect(lv1, &QTreeWidget::itemDoubleClicked, this, &TForm1::lv1DblClick);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enterKey = new QShortcut(QKeySequence(key), lv1, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enterKey, &QShortcut::activated, this, [this] { lv1DblClick(lv1->currentItem()); });
    }

    // Ctrl+Z takes back the last addition, deletion or change of the list.
    undoStack = new QUndoStack(this);
    undoAction = undoStack->createUndoAction(this);
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction = undoStack->createRedoAction(this);
    redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    addAction(undoAction);
    addAction(redoAction);

    // Ctrl+F: the find bar over the bottom of the list; F3 finds the next.
    findBar = new FindBar(*lv1, clientArea);
    findBar->setGeometry(0, 497, 577, 26);
    connect(findBar, &FindBar::rowFound, this, [this](int row) { selectRow(row); });
    auto* findNextKey = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(findNextKey, &QShortcut::activated, findBar, &FindBar::findNext);

    clipboardCapture_ = std::make_unique<ClipboardCapture>(*this);

    buildWindowFrame();  // menus (Ctrl+F among them), status bar, picture pane, placement
}

TForm1::~TForm1() {
    // The list outlives this object's members while the window is torn
    // down; what it reports then must not reach the window around it.
    lv1->model()->disconnect(this);
    lv1->selectionModel()->disconnect(this);
}

void TForm1::FormCreate(const QString& bankPath) {
    // 1. Clipboard changes reach the capture from now on; it ignores them
    //    until watchClip is set below.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TForm1::ClipboardChanged);

    // 2, 3. The bank selection; "退出" there ends the process.
    loadBank = true;
    if (!openNamedBank(bankPath)) {
        Form2 = new TForm2(this);
        Form2->exec();
    }

    // 4, 5.
    watchClip = true;
    bank.reset(new TK_RECORD[BANK_CAPACITY]);
    bank[0].answer = 0;

    // 6, 7.
    if (loadBank) loadRows();

    // 8.
    selIndex = 0;
    bankOpened();
}

void TForm1::loadRows() {
    const LoadResult loaded = LoadBankFile(ToU16(bankFile), bank.get());
    if (loaded.status == LoadStatus::CannotOpen) {
        // A bank that is missing shows just its name and is written at the
        // first save. One that is there (a link that leads nowhere included)
        // but can't be read is months of work that an empty list must never
        // replace.
        const QFileInfo entry(bankFile);
        if (bankFile.isEmpty() || (!entry.exists() && !entry.isSymLink())) {
            platform::ShowMessage(this, bankFile);
            return;
        }
        unreadableBank_ = bankFile;
        platform::ShowMessage(this, QStringLiteral("题库文件“%1”无法读取：%2。\n"
                                                   "这个文件不会被改动：保存时，题目会写入一个新的题库文件。")
                                        .arg(bankFile, QString::fromLocal8Bit(loaded.error)));
        return;
    }
    unitDir = ToQString(loaded.unitDir);

    QList<QTreeWidgetItem*> items;
    items.reserve(loaded.count);
    for (std::int32_t i = 1; i <= loaded.count; ++i) {
        const BankRow row = RowOfRecord(bank[i]);
        items.append(new QTreeWidgetItem({QString::number(row.id), ToQString(row.unit), ToQString(row.content),
                                          ToQString(AnswerTextOf(row.answer)), ToQString(row.explanation),
                                          ToQString(row.picture)}));
    }
    // One insertion for the whole bank: much faster than a row at a time.
    lv1->addTopLevelItems(items);
    if (!items.isEmpty()) lv1Change(items.last());

    if (loaded.status == LoadStatus::Damaged) {
        platform::ShowMessage(this, QStringLiteral("题库文件“%1”已损坏，只读出了 %2 道题。保存会以读出的题目替换原文件。")
                                        .arg(bankFile)
                                        .arg(loaded.count));
    }
}

std::int32_t TForm1::highestId() {
    const std::int32_t n = bank ? bank[0].answer : 0;
    for (std::int32_t i = 1; i <= n; ++i)
        if (bank[i].id > lastId) lastId = bank[i].id;
    return lastId;
}

QString TForm1::whyNoQuestionFits() {
    // A file holds its header and at most 2999 questions: a 3000th would be
    // saved, and read back as a damaged bank without it.
    if (lv1->topLevelItemCount() >= kMaxBankQuestions)
        return QStringLiteral("题库已满：一个题库最多%1道题，不能再添加。请删除不用的题，或者新建一个单元。")
            .arg(kMaxBankQuestions);
    if (highestId() == std::numeric_limits<std::int32_t>::max())
        return QStringLiteral("题号已经用完：题库中已有最大的题号%1，不能再添加题目。请新建一个单元。")
            .arg(std::numeric_limits<std::int32_t>::max());
    return {};
}

bool TForm1::AddQuestion(const STR_TK& question) {
    if (const QString why = whyNoQuestionFits(); !why.isEmpty()) {
        platform::ShowMessage(this, why);
        return false;
    }
    ++lastId;
    // An id once handed out is not handed out again, also when the addition
    // is taken back: lastId never goes down.
    undoStack->push(new AddRowCommand(*this, lv1->topLevelItemCount(),
                                      {QString::number(lastId), bankFile, question.content,
                                       ToQString(AnswerTextOf(question.answer)), question.explanation,
                                       question.picture}));
    return true;
}

void TForm1::dele_buttClick() {
    if (selIndex < 0 || selIndex >= lv1->topLevelItemCount()) return;
    undoStack->push(new DeleteRowCommand(*this, selIndex, rowCells(selIndex)));
}

void TForm1::ChangeQuestion(int row, const STR_TK& question) {
    if (row < 0 || row >= lv1->topLevelItemCount()) return;
    const QStringList before = rowCells(row);
    QStringList after = before;
    after[2] = question.content;
    // An answer cell that already means this code (one the bank can't hold
    // reads as "A") stays as it is: an unchanged question records nothing.
    if (AnswerCodeOf(ToU16(before[3])) != question.answer) after[3] = ToQString(AnswerTextOf(question.answer));
    after[4] = question.explanation;
    after[5] = question.picture;
    if (after == before) return;  // nothing to take back
    undoStack->push(new EditRowCommand(*this, row, before, after));
}

void TForm1::insertRow(int row, const QStringList& cells) {
    auto* item = new QTreeWidgetItem(cells);
    lv1->insertTopLevelItem(std::min(row, lv1->topLevelItemCount()), item);
    lv1Change(item);
}

void TForm1::removeRow(int row) {
    if (row < 0 || row >= lv1->topLevelItemCount()) return;
    // The list would move its selection to a neighbour and report it; the
    // row to delete next stays the one at selIndex, so keep the reports out.
    listEventsBlocked_ = true;
    delete lv1->takeTopLevelItem(row);
    lv1->clearSelection();
    if (QTreeWidgetItem* next = lv1->topLevelItem(row)) {
        lv1->setCurrentItem(next);
    }
    listEventsBlocked_ = false;
}

void TForm1::setRowCells(int row, const QStringList& cells) {
    QTreeWidgetItem* item = lv1->topLevelItem(row);
    if (!item) return;
    for (int column = 0; column < cells.size(); ++column) item->setText(column, cells[column]);
}

void TForm1::selectRow(int row) {
    QTreeWidgetItem* item = lv1->topLevelItem(row);
    if (!item) return;
    lv1->setCurrentItem(item);
    lv1->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    // A row that was already current and selected is reported by no signal.
    lv1SelectItem(item, true);
    lv1Change(item);
}

QStringList TForm1::rowCells(int row) const {
    QStringList cells;
    if (const QTreeWidgetItem* item = lv1->topLevelItem(row))
        for (int column = 0; column < 6; ++column) cells << item->text(column);
    return cells;
}

bool TForm1::SaveList() {
    std::vector<BankRow> rows;
    const int count = lv1->topLevelItemCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* item = lv1->topLevelItem(i);
        BankRow row;
        row.id = item->text(0).toInt();  // not a number: 0
        row.unit = ToU16(item->text(1));
        row.content = ToU16(item->text(2));
        row.answer = AnswerCodeOf(ToU16(item->text(3)));
        row.explanation = ToU16(item->text(4));
        row.picture = ToU16(item->text(5));
        rows.push_back(std::move(row));
    }
    // The bank that could not be read at start stays as it is.
    const bool elsewhere = !unreadableBank_.isEmpty() && bankFile == unreadableBank_;
    const QString target = elsewhere ? ClaimFreeBankName(bankFile) : bankFile;
    if (!target.isEmpty() && !elsewhere) BackUpBeforeSave(this, target);
    const SaveResult result =
        target.isEmpty() ? SaveResult{} : SaveBankFile(ToU16(target), ToU16(unitDir), rows);
    if (!result.ok) {
        if (elsewhere && !target.isEmpty()) QFile::remove(target);
        platform::ShowMessage(this, QStringLiteral("错误"));
        return false;
    }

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
    if (elsewhere) {
        notes.prepend(QStringLiteral("题库文件“%1”无法读取，没有改动它；题目已保存到新的题库文件“%2”。")
                          .arg(bankFile, target));
        bankFile = target;
    } else if (!notes.isEmpty()) {
        notes.first().prepend(QStringLiteral("已保存。"));
    }
    if (!notes.isEmpty()) platform::ShowMessage(this, notes.join(QLatin1Char('\n')));
    bankSaved();
    return true;
}

QString TForm1::ClaimFreeBankName(const QString& name) {
    QString stem = name;
    if (stem.endsWith(QStringLiteral(".tiku"))) stem.chop(5);
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = QStringLiteral("%1-%2.tiku").arg(stem).arg(n);
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return candidate;
        const QFileInfo taken(candidate);
        if (!taken.exists() && !taken.isSymLink()) return {};  // the folder refuses
    }
    return {};
}

void TForm1::saveClick() { SaveList(); }

void TForm1::FormCloseQuery(bool& canClose) {
    switch (platform::AskYesNoCancel(this, QStringLiteral("文件没有保存，是否保存"), QStringLiteral("是否保存？"))) {
        case platform::Answer::Yes:
            // A failed save keeps the window open, so the list can be saved again.
            canClose = SaveList();
            break;
        case platform::Answer::No:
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

void TForm1::lv1Change(QTreeWidgetItem* item) {
    if (item) curId = item->text(0);
}

void TForm1::lv1Changing(QTreeWidgetItem* item) {
    if (item) curId = item->text(0);
}

void TForm1::lv1ColumnClick(int column) { curId = lv1->headerItem()->text(column); }

void TForm1::lv1SelectItem(QTreeWidgetItem* item, bool selected) {
    if (selected && item) selIndex = lv1->indexOfTopLevelItem(item);
}

void TForm1::lv1MouseDown() {}

void TForm1::lv1DblClick(QTreeWidgetItem* item) {
    if (item) EditQuestion(lv1->indexOfTopLevelItem(item));
}

void TForm1::onSelectionChanged() {
    if (listEventsBlocked_) return;
    const QList<QTreeWidgetItem*> selected = lv1->selectedItems();
    if (selected.isEmpty()) return;
    lv1SelectItem(selected.first(), true);
    lv1Change(selected.first());
}

// ---- The list, for the window around it ------------------------------------

int TForm1::questionCount() const { return lv1->topLevelItemCount(); }

QString TForm1::cellText(int row, int column) const {
    const QTreeWidgetItem* item = lv1->topLevelItem(row);
    return item ? item->text(column) : QString();
}

int TForm1::currentRow() const { return lv1->indexOfTopLevelItem(lv1->currentItem()); }

void TForm1::goToRow(int row) { selectRow(row); }

int TForm1::rowOfId(std::int32_t id) const {
    const QString text = QString::number(id);
    for (int row = 0; row < lv1->topLevelItemCount(); ++row)
        if (lv1->topLevelItem(row)->text(0) == text) return row;
    return -1;
}

void TForm1::clearList() { lv1->clear(); }

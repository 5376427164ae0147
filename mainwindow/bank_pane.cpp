/*
 * Shows the banks of one folder in a sortable, filterable table and keeps it current. A request to
 * refresh only arms a single-shot timer; when that fires, a worker thread fills a shared result,
 * and its finished signal brings the result back to the pane, which hands it to the model, renews
 * the file watches and restores the current row. The flags for "due", "asked again" and "painted
 * once" decide when a request becomes a listing. View indexes belong to the filter proxy and are
 * mapped to the model's rows before a bank is looked up. Clicks, Enter and drops leave here as
 * signals carrying a path; no bank is switched or written by this code.
 */
#include "mainwindow/bank_pane.h"

#include "platform/filesystem.h"
#include "platform/qt_text.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileSystemWatcher>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QImage>
#include <QSortFilterProxyModel>
#include <QThread>
#include <QVBoxLayout>

#include <dirent.h>
#include <unistd.h>

#include <cstring>

using platform::ToQString;
using platform::ToU16;

namespace {

// Works on the text alone, so links are not resolved: "a//b/../c" becomes "a/c". Both sides of a
// comparison need it, or two spellings of one path would differ.
QString Clean(const QString& path) { return path.isEmpty() ? QString() : QDir::cleanPath(path); }

// A dot before the open bank; the others get the same room, empty.
QImage Mark(bool open) {
    QImage mark(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels; without the fill the unmarked image would show
    // whatever was in memory.
    mark.fill(Qt::transparent);
    if (open) {
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1e, 0x6f, 0xd9));
        painter.drawEllipse(1, 1, 8, 8);
    }
    return mark;
}

}  // namespace

// ---- LibraryModel ------------------------------------------------------------

int LibraryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(banks_.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString LibraryModel::unitOf(const LibraryBank& bank) {
    QString name = ToQString(platform::DisplayName(bank.name));
    // The 5 is the length of ".tiku": "unit3.tiku" becomes "unit3". The test is case-sensitive, so
    // a name ending in ".TIKU" keeps its ending.
    if (name.endsWith(QStringLiteral(".tiku"))) name.chop(5);
    return name;
}

QString LibraryModel::stateOf(const LibraryBank& bank) {
    switch (bank.status) {
        case LoadStatus::Ok:
            return QString::number(bank.questions);
        case LoadStatus::Damaged:
            return QStringLiteral("%1（已损坏）").arg(bank.questions);
        case LoadStatus::CannotOpen:
            break;
    }
    return QStringLiteral("无法读取");
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LibraryBank& bank = banks_[static_cast<std::size_t>(index.row())];
    // openPath_ was cleaned when it was set, so only the bank's side is cleaned here. An empty
    // openPath_ means no bank is open and marks no row.
    const bool open = !openPath_.isEmpty() && Clean(ToQString(bank.path)) == openPath_;
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Unit:
                    return unitOf(bank);
                case Questions:
                    return stateOf(bank);
                case Saved: {
                    // Zero or a negative time leaves the cell blank instead of showing a date
                    // around 1970.
                    if (bank.savedSeconds <= 0) return QString();
                    // This year's without the year: the unit keeps the room.
                    const QDateTime saved = QDateTime::fromSecsSinceEpoch(bank.savedSeconds);
                    // Any other year, a future one included, gets the date and loses the time; the
                    // tooltip gives both.
                    return saved.toString(saved.date().year() == QDate::currentDate().year()
                                              ? QStringLiteral("MM-dd HH:mm")
                                              : QStringLiteral("yyyy-MM-dd"));
                }
            }
            return {};
        // Raw values for the proxy to sort by. As display text "100" would come before "20", and
        // the two date formats would not sort by time. An unreadable bank counts as -1, below a
        // readable one with 0 questions.
        case SortRole:
            switch (index.column()) {
                case Unit:
                    return unitOf(bank);
                case Questions:
                    return bank.status == LoadStatus::CannotOpen ? -1 : bank.questions;
                case Saved:
                    return static_cast<qlonglong>(bank.savedSeconds);
            }
            return {};
        case PathRole:
            return ToQString(bank.path);
        case Qt::FontRole:
            if (open) return openFont_;
            return {};
        case Qt::DecorationRole:
            if (index.column() != Unit) return {};
            {
                // Drawn at first use and then shared by the rows, since a view asks for this role
                // again whenever it paints a cell.
                static const QImage marked = Mark(true);
                static const QImage unmarked = Mark(false);
                return open ? marked : unmarked;
            }
        case Qt::ForegroundRole:
            if (bank.status != LoadStatus::Ok) return QColor(Qt::red);
            return {};
        case Qt::ToolTipRole: {
            QString tip = QDir::toNativeSeparators(ToQString(bank.path));
            if (open) tip += QStringLiteral("\n（正在编辑）");
            if (bank.savedSeconds > 0)
                tip += QStringLiteral("\n保存于 ") + QDateTime::fromSecsSinceEpoch(bank.savedSeconds)
                                                          .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            if (bank.status == LoadStatus::Damaged)
                tip += QStringLiteral("\n已损坏：只能读出 %1 道题").arg(bank.questions);
            if (bank.status == LoadStatus::CannotOpen)
                tip += QStringLiteral("\n无法读取：%1").arg(QString::fromLocal8Bit(bank.error));
            return tip;
        }
        case Qt::TextAlignmentRole:
            if (index.column() == Questions) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
    }
    return {};
}

QVariant LibraryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Unit:
            return QStringLiteral("单元");
        case Questions:
            return QStringLiteral("题数");
        case Saved:
            return QStringLiteral("保存时间");
    }
    return {};
}

void LibraryModel::setBanks(std::vector<LibraryBank> banks) {
    // The reset drops the view's current index and selection. A caller that wants to keep the row
    // must remember its path first and look it up again afterwards, as listingDone does.
    beginResetModel();
    banks_ = std::move(banks);
    endResetModel();
}

void LibraryModel::setOpenFont(const QFont& font) {
    // A full copy of the font, not just its weight: when the view's font changes it has to be set
    // again, which changeEvent sees to.
    openFont_ = font;
    openFont_.setBold(true);
}

void LibraryModel::setOpenBank(const QString& path) {
    openPath_ = Clean(path);
    // The whole table is announced, as both the row that loses the mark and the one that gains it
    // change. With no rows the last index would be for row -1, hence the test.
    if (!banks_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Gives a row of this model, not of the sorted and filtered view; viewIndexOf does that step. The
// first match wins, and -1 means the path is not listed.
int LibraryModel::rowOfPath(const QString& path) const {
    const QString wanted = Clean(path);
    for (std::size_t i = 0; i < banks_.size(); ++i)
        if (Clean(ToQString(banks_[i].path)) == wanted) return static_cast<int>(i);
    return -1;
}

// ---- LibraryView -------------------------------------------------------------

const QString LibraryView::kMimeType = QStringLiteral("application/x-tiku-questions");

LibraryView::LibraryView(QWidget* parent) : QTreeView(parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

// The payload's first line must be this process's id in decimal: "4242" and a newline is accepted
// only in process 4242. An empty or non-numeric first line converts to 0, which is not the id of a
// running editor.
bool LibraryView::accepts(const QMimeData* data) const {
    // Rows of this editor's own list only: another editor's selection is
    // not something this one could copy.
    return data && data->hasFormat(kMimeType) &&
           data->data(kMimeType).split('\n').value(0).toLongLong() == static_cast<qint64>(::getpid());
}

void LibraryView::dragEnterEvent(QDragEnterEvent* event) {
    // Judges the data only, not the position. Refusing here would keep the move events from
    // coming, and the drag may enter over blank space before it reaches a row.
    if (accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LibraryView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (accepts(event->mimeData()) && at.isValid()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void LibraryView::dropEvent(QDropEvent* event) {
    // The row is looked up afresh, not remembered from the last move, because a listing can
    // replace the rows during a drag.
    const QModelIndex at = indexAt(event->position().toPoint());
    if (!accepts(event->mimeData()) || !at.isValid()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The index is the proxy's and holds only until the rows change, so the receiver must turn it
    // into a path at once.
    emit questionsDropped(at, viewport()->mapToGlobal(event->position().toPoint()));
}

// ---- BankPane ----------------------------------------------------------------

BankPane::BankPane(QWidget* parent) : QWidget(parent) {
    filterEdit = new QLineEdit(this);
    filterEdit->setPlaceholderText(QStringLiteral("筛选单元"));
    model_ = new LibraryModel(this);
    filter_ = new QSortFilterProxyModel(this);
    filter_->setSourceModel(model_);
    // The filter looks at the unit name as displayed, while sorting uses SortRole below: the two
    // read different roles of the same model.
    filter_->setFilterKeyColumn(LibraryModel::Unit);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter_->setSortRole(LibraryModel::SortRole);
    view = new LibraryView(this);
    view->setModel(filter_);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    // With equal row heights the view need not measure each row, which matters in a folder of many
    // banks.
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    view->sortByColumn(LibraryModel::Unit, Qt::AscendingOrder);
    view->header()->setStretchLastSection(false);
    // These calls must follow setModel: a resize mode can be given only to a section the header
    // already has.
    view->header()->setSectionResizeMode(LibraryModel::Unit, QHeaderView::Stretch);
    view->header()->setSectionResizeMode(LibraryModel::Questions, QHeaderView::ResizeToContents);
    view->header()->setSectionResizeMode(LibraryModel::Saved, QHeaderView::ResizeToContents);
    // Two filters, as paint events go to the viewport and key presses to the view itself.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    model_->setOpenFont(view->font());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(filterEdit);
    layout->addWidget(view, 1);
    setMinimumWidth(270);

    // A fixed string, not a pattern: a dot or bracket typed in the box matches only itself,
    // anywhere in the name.
    connect(filterEdit, &QLineEdit::textChanged, filter_, &QSortFilterProxyModel::setFilterFixedString);
    connect(view, &QAbstractItemView::clicked, this, &BankPane::choose);
    connect(view, &LibraryView::questionsDropped, this, [this](const QModelIndex& at, const QPoint& globalPos) {
        // The path is copied out before the signal is sent. The receiver may run a menu, and a
        // listing that ends meanwhile replaces the vector the pointer leads into.
        if (const LibraryBank* bank = bankAt(at)) emit questionsDropped(ToQString(bank->path), globalPos);
    });

    // Changes of the folder come in bursts (a save writes a temporary file
    // and renames it; a copy of many banks): listed once they settle.
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &BankPane::startListing);
    // A bank written in place (not renamed into the folder) changes no entry
    // of the folder: the pane looks again when the author comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refresh();
    });
}

BankPane::~BankPane() {
    // A listing still running reads into its own result; it is waited for.
    if (worker_) {
        // Disconnected first, so that finished can no longer call listingDone, which would delete
        // the same worker. The wait holds up the closing until the listing is through.
        worker_->disconnect(this);
        worker_->wait();
        delete worker_;
    }
}

bool BankPane::HoldsSeveralBanks(const QString& folder) {
    DIR* dir = ::opendir(platform::NativePath(ToU16(folder.isEmpty() ? QStringLiteral(".") : folder)).c_str());
    if (!dir) return false;
    int found = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::size_t n = std::strlen(entry->d_name);
        // The tests run left to right, so only a matching entry raises the count. "a.tiku" has n =
        // 6 and is compared from offset 1; a file named just ".tiku" has n = 5 and is passed over.
        // An entry whose type the file system does not tell counts as a file.
        if (n > 5 && std::strcmp(entry->d_name + n - 5, ".tiku") == 0 && entry->d_type != DT_DIR && ++found > 1)
            break;
    }
    ::closedir(dir);
    return found > 1;
}

QSize BankPane::sizeHint() const {
    // Room for a unit name of a dozen characters beside the count and time.
    return {340, QWidget::sizeHint().height()};
}

void BankPane::setFolder(const QString& folder) {
    const QString cleaned = Clean(folder);
    // The same folder again costs nothing, so this may be called after each change of the
    // document.
    if (cleaned == folder_) return;
    folder_ = cleaned;
    // The old folder's rows go at once; otherwise they could still be clicked while the new folder
    // is being read.
    model_->setBanks({});
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(300); });
        // A bank written in place changes no entry of the folder: its file is watched too.
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { refresh(300); });
    }
    // QFileSystemWatcher complains about an empty list or path, hence the tests. Only the folder
    // is exchanged here; the file watches are replaced when the next listing is shown.
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    if (!folder_.isEmpty()) watcher_->addPath(folder_);
    refresh();
}

void BankPane::setOpenBank(const QString& path) {
    model_->setOpenBank(path);
    // The open bank's row is current, not highlighted: its mark shows it.
    view->selectionModel()->clearSelection();
    // Invalid when the bank is not listed yet or the filter hides it; the current row then stays
    // as it is, and listingDone tries again after the next listing.
    const QModelIndex at = viewIndexOf(path);
    if (at.isValid()) view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
}

// The pointer leads into the model's vector and dies with the next setBanks, so use it before
// control returns to the event loop.
const LibraryBank* BankPane::bankAt(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) return nullptr;
    const int row = filter_->mapToSource(viewIndex).row();
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    return &model_->banks()[static_cast<std::size_t>(row)];
}

QModelIndex BankPane::viewIndexOf(const QString& path) const {
    const int row = model_->rowOfPath(path);
    return row < 0 ? QModelIndex() : filter_->mapFromSource(model_->index(row, 0));
}

void BankPane::refresh(int delayMs) {
    // Set even when nothing starts now: showEvent or the first paint finds the flag and makes up
    // for it.
    wanted_ = true;
    // Hidden, the pane lists nothing; before its first paint it waits for it.
    if (!isVisible() || !painted_) return;
    // A delayed request does not push back a timer already running: changes at 0, 100 and 250 ms
    // give one listing at 300 ms. A request without delay restarts the timer, to fire at the next
    // turn of the event loop.
    if (!refreshTimer_.isActive() || delayMs == 0) refreshTimer_.start(delayMs);
}

void BankPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) model_->setOpenFont(view->font());
}

void BankPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (wanted_ && painted_) refreshTimer_.start(0);
}

bool BankPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view->viewport() && event->type() == QEvent::Paint && !painted_) {
        // After the paint this event belongs to: the window is on screen first.
        painted_ = true;
        if (wanted_) refreshTimer_.start(0);
    }
    if (watched == view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            choose(view->currentIndex());
            // Consumed, so the view does not act on Enter as well. With no current row, choose
            // finds no bank and does nothing.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BankPane::startListing() {
    // One worker at a time. wanted_ stays set here; the run that listingDone starts clears it.
    if (worker_) {
        again_ = true;
        return;
    }
    wanted_ = false;
    if (folder_.isEmpty()) return;
    listedFolder_ = folder_;
    result_ = std::make_shared<std::vector<LibraryBank>>();
    const std::u16string folder = ToU16(folder_);
    // The thread gets its own copy of the folder and a share of the result, and no pointer to the
    // pane, so folder_ may change while it reads.
    worker_ = QThread::create([folder, out = result_] { *out = ListLibrary(folder); });
    connect(worker_, &QThread::finished, this, &BankPane::listingDone);
    worker_->start(QThread::LowPriority);
}

void BankPane::listingDone() {
    // finished is sent from the worker shortly before the thread has really ended; the wait closes
    // that gap before the delete.
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    std::shared_ptr<std::vector<LibraryBank>> result = std::move(result_);
    // A listing of a folder the pane has left since is dropped.
    if (listedFolder_ == folder_) {
        // The row the author moved to stays current; else the open bank's.
        const QModelIndex current = view->currentIndex();
        // Taken as a path before setBanks, whose reset makes the index invalid.
        const QString keep = current.isValid() ? current.data(LibraryModel::PathRole).toString() : model_->openPath();
        model_->setBanks(std::move(*result));
        watchBankFiles();
        QModelIndex at = viewIndexOf(keep);
        if (!at.isValid()) at = viewIndexOf(model_->openPath());
        if (at.isValid()) view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        emit listed();
    }
    // Covers a folder changed during the listing in either order: the timer already fired and set
    // again_, or it has not and only the folders differ. If the folder is now empty, startListing
    // returns without a worker.
    if (again_ || listedFolder_ != folder_) {
        again_ = false;
        refreshTimer_.start(0);
    }
}

void BankPane::watchBankFiles() {
    if (!watcher_) return;
    // Renewed in full after each listing, also because the watcher drops a file that was replaced
    // by a rename.
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    // A few hundred banks at most: a folder of thousands relies on the
    // folder's own changes and on coming back to the window.
    constexpr std::size_t kMostWatched = 500;
    QStringList files;
    for (const LibraryBank& bank : model_->banks()) {
        // The limit counts the files taken, not the rows passed; banks that cannot be opened use
        // up none of it.
        if (files.size() >= static_cast<qsizetype>(kMostWatched)) break;
        if (bank.status != LoadStatus::CannotOpen) files << ToQString(bank.path);
    }
    if (!files.isEmpty()) watcher_->addPaths(files);
}

void BankPane::choose(const QModelIndex& viewIndex) {
    if (const LibraryBank* bank = bankAt(viewIndex)) emit bankChosen(ToQString(bank->path));
}

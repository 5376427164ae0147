/*
 * Searches all banks of a folder for a text and lists the questions found, with the match marked.
 * startSearch ends the search before it, then starts one worker thread that reads the banks and
 * posts a total, one result for each bank and an end message to the window's thread. Only there
 * are the model, the counts and the status text changed. Each search carries a generation number,
 * and stopSearch raises it, so that messages still queued from an earlier search are ignored.
 * Activating a row hands the bank's path and the question's id to the openResult callback.
 */
#include "library_ui/find_all_window.h"

#include "platform/qt_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using platform::ToQString;
using platform::ToU16;

namespace {

// Characters of the content shown before a match that stands far in.
constexpr int kLeadBeforeMatch = 20;
// Characters shown of a content at most.
constexpr int kShownLength = 200;

// Draws a cell's text with the match (MatchRole) in bold on a marker colour.
class MatchDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Cells without a match span are left to the base class. For the others the style draws an
    // empty item, and the text goes over it in three pieces: before the match, the match, and
    // after it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant span = index.data(FoundQuestionsModel::MatchRole);
        if (!span.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // With the text taken out, the style paints just the background, selection and focus;
        // otherwise the text would appear twice, once plain below the marked one.
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        const QPoint match = span.toPoint();
        // Keeps the span inside the text, whatever the model says: for a text of 10 characters, a
        // match at 8 of length 5 becomes 8 and 2.
        const int start = std::clamp(match.x(), 0, static_cast<int>(text.size()));
        const int length = std::clamp(match.y(), 0, static_cast<int>(text.size()) - start);
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget).adjusted(3, 0, -3, 0);
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor ink = opt.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text);
        QFont bold = opt.font;
        bold.setBold(true);

        painter->save();
        // The pieces are drawn at full width without an ellipsis, so a long text has to be cut at
        // the cell's edge here.
        painter->setClipRect(area);
        int x = area.left();
        // Each piece moves x on by its width in its own font, bold being wider, so the calls below
        // must come in reading order.
        auto draw = [&](const QString& piece, const QFont& font, bool marked) {
            if (piece.isEmpty()) return;
            const int width = QFontMetrics(font).horizontalAdvance(piece);
            const QRect box(x, area.top(), width, area.height());
            if (marked) painter->fillRect(box.adjusted(0, 1, 0, -1), QColor(0xFF, 0xE0, 0x66));
            painter->setFont(font);
            // Black on the marker colour in selected rows as well, where the highlight's ink may
            // be too pale to read on yellow.
            painter->setPen(marked ? QColor(Qt::black) : ink);
            painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, piece);
            x += width;
        };
        draw(text.left(start), opt.font, false);
        draw(text.mid(start, length), bold, true);
        draw(text.mid(start + length), opt.font, false);
        painter->restore();
    }
};

QString NameOf(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

// ---- the results ------------------------------------------------------------

int FoundQuestionsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FoundQuestionsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FoundQuestionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    // The tooltip repeats the cell's text, for columns too narrow to show it.
    case Qt::ToolTipRole:
        switch (index.column()) {
        case Bank: return row.bank;
        case Id: return QString::number(row.id);
        case Content: return row.text;
        }
        return {};
    case MatchRole:
        // The span is given only for the column the match was found in. A find in the explanation
        // has none, since its position does not count in the text shown.
        if (index.column() == Content && row.field == FoundIn::Content) return QPoint(row.start, row.length);
        if (index.column() == Id && row.field == FoundIn::Id) return QPoint(row.start, row.length);
        return {};
    // Path and id are answered for every column, so openRow can use whichever cell was activated.
    case PathRole: return row.path;
    case IdRole: return row.id;
    }
    return {};
}

QVariant FoundQuestionsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Bank: return QStringLiteral("题库");
    case Id: return QStringLiteral("题号");
    case Content: return QStringLiteral("内容");
    }
    return {};
}

void FoundQuestionsModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void FoundQuestionsModel::append(const QString& bankPath, const QString& bankName,
                                 const std::vector<FoundQuestion>& found) {
    // Happens when a bank has finds but no rows are left for them. beginInsertRows must not be
    // called with a last row before the first.
    if (found.empty()) return;
    const int first = rowCount();
    // The last row is inclusive: 3 finds added to 10 rows are rows 10 to 12.
    beginInsertRows({}, first, first + static_cast<int>(found.size()) - 1);
    for (const FoundQuestion& f : found) {
        // Only the part shown is copied out of the content.
        const std::u16string_view line = f.line;
        // substr throws when it starts past the end, hence the min; a length past the end is
        // simply cut. The QString is a copy, so the row doesn't depend on the find's own text.
        auto slice = [&](std::size_t from, std::size_t length) {
            const std::u16string_view part = line.substr(std::min(from, line.size()), length);
            return QString(reinterpret_cast<const QChar*>(part.data()), static_cast<qsizetype>(part.size()));
        };
        Row row{bankPath, bankName, f.id, QString(), f.field, 0, 0};
        if (f.field == FoundIn::Content) {
            std::size_t from = 0;
            int start = static_cast<int>(f.position);
            // A match far into a long content: the text starts a little before it.
            if (start > kLeadBeforeMatch * 2) {
                from = f.position - kLeadBeforeMatch;
                start = kLeadBeforeMatch + 1;
            }
            row.start = start;
            row.length = static_cast<int>(f.length);
            // Counts characters of the content, so the ellipsis is taken off again. For a match of
            // 2 characters at 100 this is 21 - 1 + 2 + 200 = 222, which is the lead, the match and
            // 200 characters after it.
            const std::size_t shown =
                static_cast<std::size_t>(row.start - (from > 0 ? 1 : 0) + row.length + kShownLength);
            row.text = from > 0 ? QStringLiteral("…") + slice(from, shown) : slice(0, shown);
        } else {
            // The match is not in this text, so its beginning is shown. For a find by id, the
            // position below counts in the digits of the Id column.
            row.text = slice(0, kShownLength);
            if (f.field == FoundIn::Explanation) row.text += QStringLiteral("　（在解析中）");
            row.start = static_cast<int>(f.position);
            row.length = static_cast<int>(f.length);
        }
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

// ---- the window ---------------------------------------------------------------

FindAllWindow::FindAllWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("在所有题库中查找"));
    setObjectName(QStringLiteral("findAllWindow"));
    resize(760, 480);

    edit = new QLineEdit(this);
    edit->setPlaceholderText(QStringLiteral("要在本文件夹的所有题库中查找的文字"));
    edit->setClearButtonEnabled(true);
    findButton = new QPushButton(QStringLiteral("查找"), this);

    model = new FoundQuestionsModel(this);
    results = new QTreeView(this);
    results->setModel(model);
    results->setRootIsDecorated(false);
    // Lets the view measure one row instead of all of them, which counts with many results; it
    // holds because every row is a single line of text.
    results->setUniformRowHeights(true);
    results->setAllColumnsShowFocus(true);
    results->setSelectionBehavior(QAbstractItemView::SelectRows);
    results->setSelectionMode(QAbstractItemView::SingleSelection);
    results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view doesn't take ownership of a delegate, so it is given the view as its parent.
    results->setItemDelegate(new MatchDelegate(results));
    results->header()->setStretchLastSection(true);
    results->setColumnWidth(FoundQuestionsModel::Bank, 160);
    results->setColumnWidth(FoundQuestionsModel::Id, 60);

    status = new QLabel(this);
    problems = new QLabel(this);
    problems->setWordWrap(true);
    problems->setStyleSheet(QStringLiteral("color: #B03000"));
    problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problems->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("查找："), this));
    top->addWidget(edit, 1);
    top->addWidget(findButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(results, 1);
    layout->addWidget(status);
    layout->addWidget(problems);

    // Typing searches after a short pause; Enter and 查找 at once.
    typingTimer_ = new QTimer(this);
    typingTimer_->setSingleShot(true);
    typingTimer_->setInterval(300);
    connect(typingTimer_, &QTimer::timeout, this, &FindAllWindow::startSearch);
    // Every edit starts the 300 ms anew, so a search begins only once typing pauses. textEdited,
    // unlike textChanged, is silent when code sets the text.
    connect(edit, &QLineEdit::textEdited, typingTimer_, qOverload<>(&QTimer::start));
    connect(edit, &QLineEdit::returnPressed, this, &FindAllWindow::startSearch);
    connect(findButton, &QPushButton::clicked, this, &FindAllWindow::startSearch);
    // Enter on a result and a double-click open it.
    connect(results, &QAbstractItemView::activated, this, &FindAllWindow::openRow);
    // Down in the text box goes on to the results.
    auto* down = new QShortcut(QKeySequence(Qt::Key_Down), edit, nullptr, nullptr, Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, [this] {
        if (model->rowCount() == 0) return;
        // A result chosen earlier stays current; otherwise the first one is taken.
        if (!results->currentIndex().isValid()) results->setCurrentIndex(model->index(0, 0));
        results->setFocus();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Goes through closeEvent, which also ends a running search.
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

// Destroying a std::thread that is still joinable would end the program.
FindAllWindow::~FindAllWindow() { stopSearch(); }

void FindAllWindow::closeEvent(QCloseEvent* event) {
    // A timer still pending would start a search in the closed window.
    typingTimer_->stop();
    stopSearch();
    QWidget::closeEvent(event);
}

// Ends the running search, if there is one, and returns only when its thread is gone. The flag is
// looked at between banks, so the window waits until the bank being read is done. The worker's
// posts are queued and never wait for this thread, so the join can't deadlock. With no search
// running it only raises the generation.
void FindAllWindow::stopSearch() {
    if (search_) search_->stop.store(true);
    if (worker_.joinable()) worker_.join();
    search_.reset();
    // What the stopped search posted and is still queued is dropped.
    ++generation_;
    // Only a search cut short gets this text; the result of a finished one stays on show.
    if (running_) {
        running_ = false;
        status->setText(QStringLiteral("已停止查找。"));
    }
}

// Starts over with the text in the box. The old search has to be stopped before the rows and
// counts are reset and before the generation is read for the new one. An empty text just leaves
// the list empty.
void FindAllWindow::startSearch() {
    // Enter pressed within the pause would otherwise be followed by a second search for the same
    // text.
    typingTimer_->stop();
    stopSearch();
    model->clear();
    banksTotal_ = banksRead_ = banksWithFinds_ = questionsFound_ = 0;
    damaged_.clear();
    unreadable_.clear();
    problems->hide();
    // Asked anew for each search, since the folder may have changed; without the callback the last
    // folder stays.
    if (folderOf) folder_ = folderOf();
    const QString text = edit->text();
    if (text.isEmpty()) {
        status->clear();
        return;
    }

    auto search = std::make_shared<Search>();
    search_ = search;
    running_ = true;
    banksTotal_ = -1;  // not yet known
    // Copied here because generation_ itself belongs to the window's thread; the worker only
    // passes this number back.
    const std::uint64_t generation = generation_;
    const std::u16string folder = ToU16(folder_);
    const std::u16string needle = ToU16(text);
    // The worker touches nothing of the window: it posts each result to the
    // window's thread, where the generation tells whether it is still wanted.
    // The window joins it before it goes, so `this` outlives it. It posts
    // only the finds still to be listed, so that a text found everywhere
    // costs no more than the rows shown, however many banks there are.
    worker_ = std::thread([this, search, folder, needle, generation, rowsLeft = std::max(rowLimit_, 0)]() mutable {
        // Listing the folder is left to the worker too, so that a slow disk doesn't hold up the
        // window.
        const std::vector<std::u16string> paths = LibraryBankPaths(folder);
        const int total = static_cast<int>(paths.size());
        QMetaObject::invokeMethod(this, [this, generation, total] { started(generation, total); }, Qt::QueuedConnection);
        FindInBanks(paths, needle, [&](const BankFinds& finds) {
            if (search->stop.load()) return false;
            const int found = static_cast<int>(finds.found.size());
            // With 5 rows left and 8 finds, 5 are posted for listing along with the full count of
            // 8. Later banks then list none but are still counted.
            const int listed = std::min(found, rowsLeft);
            rowsLeft -= listed;
            // A copy of its own, because the posted call runs after this callback has returned.
            BankFinds shown{finds.path, finds.status, finds.error,
                            std::vector<FoundQuestion>(finds.found.begin(), finds.found.begin() + listed)};
            QMetaObject::invokeMethod(
                this, [this, generation, shown = std::move(shown), found] { bankRead(generation, shown, found); },
                Qt::QueuedConnection);
            // Asked a second time, as the stop may have come while the finds were being copied.
            return !search->stop.load();
        });
        if (!search->stop.load())
            QMetaObject::invokeMethod(this, [this, generation] { finished(generation); }, Qt::QueuedConnection);
    });
    showStatus();
}

void FindAllWindow::started(std::uint64_t generation, int total) {
    // The generation changes in this same thread only, so comparing it needs no lock.
    if (generation != generation_) return;
    banksTotal_ = total;
    showStatus();
}

// Takes in one bank's result. `found` is the full number of finds and may exceed the ones in
// `finds`, which hold just those to be listed.
void FindAllWindow::bankRead(std::uint64_t generation, const BankFinds& finds, int found) {
    if (generation != generation_) return;
    const QString path = ToQString(finds.path);
    const QString name = NameOf(path);
    // Banks that can't be opened count as read too, so that the progress can reach the total.
    ++banksRead_;
    // A damaged bank is named among the problems, yet its finds are counted and listed like any
    // others.
    if (finds.status == LoadStatus::Damaged) damaged_ << name;
    if (finds.status == LoadStatus::CannotOpen) {
        const QString why = QString::fromLocal8Bit(finds.error);
        unreadable_ << (why.isEmpty() ? name : QStringLiteral("%1（%2）").arg(name, why));
    }
    if (found > 0) {
        ++banksWithFinds_;
        questionsFound_ += found;
        model->append(path, name, finds.found);
    }
    showStatus();
    emit bankSearched(banksRead_, banksTotal_);
}

void FindAllWindow::finished(std::uint64_t generation) {
    if (generation != generation_) return;
    if (worker_.joinable()) worker_.join();  // it posted this as its last act
    search_.reset();
    // Has to come before showStatus, which chooses between progress and final result by it.
    running_ = false;
    showStatus();
    emit searchFinished();
}

// Builds both labels anew from the counts and lists, so it can be called after any change to them.
void FindAllWindow::showStatus() {
    QString text;
    if (running_) {
        text = banksTotal_ < 0 ? QStringLiteral("正在查找…")
                               : QStringLiteral("正在查找… 已读 %1/%2 个题库").arg(banksRead_).arg(banksTotal_);
    } else if (questionsFound_ == 0) {
        text = QStringLiteral("没有找到，查找了 %1 个题库").arg(banksRead_);
    } else {
        text = QStringLiteral("找到 %1 道题，在 %2 个题库中").arg(questionsFound_).arg(banksWithFinds_);
    }
    // Finds counted but not listed: 700 found with 500 rows gives 200. bankRead adds the rows
    // before it calls this, so the two numbers belong to the same moment.
    const int unlisted = questionsFound_ - model->rowCount();
    if (unlisted > 0)
        text += QStringLiteral("；只列出前 %1 道，还有 %2 道没有列出，请输入更多文字缩小查找范围")
                    .arg(model->rowCount())
                    .arg(unlisted);
    // The search reads the files: edits not yet saved are not in them.
    if (openBankUnsaved && openBankUnsaved()) text += QStringLiteral("（当前题库未保存的修改不在结果中）");
    status->setText(text);

    QStringList lines;
    if (!damaged_.isEmpty())
        lines << QStringLiteral("已损坏，只查找了能读出的部分：%1").arg(damaged_.join(QStringLiteral("、")));
    if (!unreadable_.isEmpty())
        lines << QStringLiteral("无法打开，没有查找：%1").arg(unreadable_.join(QStringLiteral("、")));
    problems->setText(lines.join(QLatin1Char('\n')));
    problems->setVisible(!lines.isEmpty());
}

void FindAllWindow::openRow(const QModelIndex& index) {
    if (!index.isValid() || !openResult) return;
    // A copy: the main window's answer to it runs dialogs of its own.
    const auto open = openResult;
    // Both values are read from the index before the call begins, so it doesn't matter if the
    // callback leads to the model being reset.
    open(index.data(FoundQuestionsModel::PathRole).toString(),
         index.data(FoundQuestionsModel::IdRole).value<std::int32_t>());
}

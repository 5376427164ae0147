/*
 * Shows a reviewed import as a tree and lets the user correct the chosen question, writing each
 * correction straight into the ReviewEdits that the caller owns. The window and its model share
 * that object: a widget's signal first changes the edits, then the model is told which rows
 * differ, then the summary is rebuilt and edited() is emitted. The model holds no question texts
 * of its own beyond a cache of child rows, so what it reports follows the edits. Joining and
 * splitting also need the joined list as it was before the edit, because the model compares old
 * and new to add or remove rows.
 */
#include "selection/import_review_window.h"

#include "bank/answer_codes.h"
#include "platform/dialogs.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

using platform::ToQString;

namespace {

// 12 and 14 give "12–14"; 12 and 12, or 12 and a last line of 0, give "12". A first line of 0
// means no place is known and leaves the cell empty.
QString LinesText(std::int64_t first, std::int64_t last) {
    if (first == 0) return {};
    if (last > first) return QStringLiteral("%1–%2").arg(first).arg(last);
    return QString::number(first);
}

// Stored text for an edit box: every line break one "\n" (the "；" layout
// stores a line as its LF and then CR LF).
QString EditText(std::u16string_view stored) {
    // The three-character break must be replaced first. If "\r\n" went first, "a\n\r\nb" would
    // become "a\n\nb" and the box would show an empty line that the question doesn't have.
    QString text = QString::fromStdU16String(std::u16string(stored));
    text.replace(QStringLiteral("\n\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

const QColor kWarningColour(0xB0, 0x30, 0x00);
const QColor kExplanationColour(0x30, 0x60, 0x90);

}  // namespace

// The review as a two-level list: at the top the rows of ReviewEdits (a
// question, or several joined) and the warnings of no question at their
// line; below a question its explanation and its warnings as they stand.
// Texts are made when the view asks for them, so that an edit costs the
// rows it changes, not the 3000 of a full import.
class ReviewListModel : public QAbstractItemModel {
    using Column = ImportReviewWindow::Column;
    // Source also serves as the last column in the dataChanged ranges below, and columnCount() and
    // index() count six columns, so a new column has to be added in those places too.
    static constexpr Column Number = ImportReviewWindow::Number, Lines = ImportReviewWindow::Lines,
                            Content = ImportReviewWindow::Content, Answer = ImportReviewWindow::Answer,
                            Picture = ImportReviewWindow::Picture, Source = ImportReviewWindow::Source;

public:
    // The edits are kept by reference and must outlive the model. The picture list is copied and
    // must be in ascending order, because hasPicture() searches it by halves.
    ReviewListModel(ReviewEdits& edits, const std::vector<std::int32_t>& withPicture, bool word, QObject* parent)
        : QAbstractItemModel(parent), edits_(edits), withPicture_(withPicture), word_(word) {
        // The questions and the free warnings in the order the review lists them.
        for (const ReviewRow& row : ReviewRows(edits.review())) {
            // A warning that belongs to a question gets no entry here; it appears below that
            // question through makeChildren().
            if (row.warning && row.question == 0)
                entries_.push_back({0, row.warning});
            else if (!row.warning)
                entries_.push_back({row.question, nullptr});
        }
        rebuildIndex();
        indexDuplicates();
    }

    // A top-level entry: a question (its origin), or a warning of none.
    struct Entry {
        // 0 marks a warning entry, so question numbers must start at 1. The warning is held as a
        // pointer, so the review must not move or drop its warnings while the model lives.
        std::int32_t question = 0;
        const ReviewWarning* warning = nullptr;
    };

    // Gives -1 for a question without a top-level row, such as one joined into another.
    int entryOf(std::int32_t head) const {
        const auto it = entryIndex_.find(head);
        return it == entryIndex_.end() ? -1 : it->second;
    }
    // A top-level index carries the id 0 and a child index carries its question's number. The
    // other methods tell the two levels apart by this id alone.
    QModelIndex indexOfQuestion(std::int32_t head, int column = 0) const {
        const int row = entryOf(head);
        return row < 0 ? QModelIndex() : createIndex(row, column, quintptr(0));
    }
    // A child answers with the question above it, so choosing a warning or an explanation brings
    // up its question for editing. The result is 0 for an invalid index and for a warning of no
    // question.
    std::int32_t questionAt(const QModelIndex& index) const {
        if (!index.isValid()) return 0;
        if (index.internalId() != 0) return static_cast<std::int32_t>(index.internalId());
        return entries_[static_cast<std::size_t>(index.row())].question;
    }

    // After an edit of row `head`: its cells and children anew.
    void questionChanged(std::int32_t head) {
        const int row = entryOf(head);
        if (row < 0) return;
        emit dataChanged(index(row, 0), index(row, Source));
        refreshChildren(head);
    }
    // After an edit that renumbers or joins: every number, the children of
    // the rows that name the questions concerned (a repeat of a question no
    // longer written is no repeat), and the texts of those that name others.
    void rowsChanged(std::int32_t head, const std::vector<std::int32_t>& joinedBefore) {
        // Questions that became part of a row, or rows again.
        const std::vector<std::int32_t> joined = edits_.joinedInto(head);
        // The edit is already made, so the two lists differ by exactly what it changed. If row 4
        // held 5 and 6 and the last was split off, joinedBefore is {5, 6} and joined is {5}: 6
        // gets a row again, and removing 5 does nothing because it has none.
        for (std::int32_t q : joinedBefore)
            if (std::find(joined.begin(), joined.end(), q) == joined.end()) addEntry(q);
        for (std::int32_t q : joined) removeEntry(q);
        // One question left out or joined shifts the numbers of those after it, so the whole top
        // level is announced as changed.
        if (!entries_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(entries_.size()) - 1, Source));
        refreshChildren(head);
        std::vector<std::int32_t> concerned = joinedBefore;
        concerned.insert(concerned.end(), joined.begin(), joined.end());
        concerned.push_back(head);
        // If question 9 is marked as a repeat of 5 and 5 is now left out, the children of 9 must
        // be made anew. Question 9 may itself be part of another row, so rowOf() leads to the head
        // of the row that shows its warnings.
        for (std::int32_t q : concerned)
            if (const auto it = namedBy_.find(q); it != namedBy_.end())
                for (std::int32_t naming : it->second) refreshChildren(edits_.rows()[static_cast<std::size_t>(edits_.rowOf(naming))]);
        // The others keep their rows; their numbers are made anew when shown.
        for (std::int32_t q : withDuplicates_)
            if (q != head) children_.erase(q);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (!parent.isValid()) return static_cast<int>(entries_.size());
        // Children have no children of their own; without this the view would find the same
        // warnings again below each warning.
        if (parent.internalId() != 0) return 0;
        const Entry& e = entries_[static_cast<std::size_t>(parent.row())];
        return e.question == 0 ? 0 : static_cast<int>(childrenOf(e.question).size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 6; }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (row < 0 || column < 0 || column >= 6) return {};
        if (!parent.isValid()) {
            if (row >= static_cast<int>(entries_.size())) return {};
            return createIndex(row, column, quintptr(0));
        }
        const std::int32_t head = questionAt(parent);
        if (parent.internalId() != 0 || head == 0 || row >= static_cast<int>(childrenOf(head).size())) return {};
        // The question's number goes into the index as its id, from which parent() finds the way
        // back without a stored tree node.
        return createIndex(row, column, quintptr(head));
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == 0) return {};
        // The parent's row is looked up at each call and not remembered, since it shifts when
        // entries above it come or go.
        return indexOfQuestion(static_cast<std::int32_t>(child.internalId()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case Number: return QStringLiteral("题号");
        case Lines: return word_ ? QStringLiteral("段") : QStringLiteral("行");
        case Content: return QStringLiteral("题目");
        case Answer: return QStringLiteral("答案");
        case Picture: return QStringLiteral("图片");
        case Source: return QStringLiteral("答案来源");
        }
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (index.internalId() != 0) return childData(index, role);
        const Entry& e = entries_[static_cast<std::size_t>(index.row())];
        if (e.question == 0) return warningData(*e.warning, index.column(), role);
        const std::int32_t head = e.question;
        const bool out = edits_.isLeftOut(head);
        // Colour and strike-out are settled before the roles are narrowed to text. A question that
        // is imported falls through to the empty value and gets the view's usual look.
        if (role == Qt::ForegroundRole && out) return QColor(Qt::gray);
        if (role == Qt::FontRole && out) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        if (role == Qt::ToolTipRole && index.column() != Content) return {};
        switch (index.column()) {
        case Number: return out ? QStringLiteral("不导入") : QString::number(edits_.Number(head));
        case Lines: {
            const QuestionLines lines = edits_.Lines(head);
            return LinesText(lines.first, lines.end);
        }
        case Content: {
            const TK_RECORD r = edits_.Record(head);
            return ToQString(OneLine(FieldText(r.content)));
        }
        case Answer: return ToQString(AnswerTextOf(edits_.Record(head).answer));
        case Picture: return hasPicture(head) ? QStringLiteral("有") : QString();
        case Source: {
            // An answer set by the user hides where the original came from. Otherwise the source
            // is that of the question that gave the answer, which for a joined row need not be the
            // head. Questions count from 1, so giver 3 reads sources[2]; a list too short for it
            // leaves the cell empty.
            if (edits_.answerChosen(head)) return QStringLiteral("已改");
            const std::int32_t giver = edits_.answerGiver(head);
            const auto& sources = edits_.review().sources;
            return static_cast<std::size_t>(giver) <= sources.size()
                       ? ToQString(AnswerSourceName(sources[static_cast<std::size_t>(giver - 1)]))
                       : QString();
        }
        }
        return {};
    }

private:
    // Below a question: its explanation (when it has one), then its warnings.
    struct Children {
        QString explanation;  // empty: no row
        std::vector<ReviewWarning> warnings;
        // The number of child rows: an explanation and two warnings make 3.
        std::size_t size() const { return (explanation.isEmpty() ? 0 : 1) + warnings.size(); }
    };

    // Made on first request and then kept, so the counts and texts the view receives agree with
    // each other. The reference survives additions of other questions to the map, but not the
    // erasure of this one.
    const Children& childrenOf(std::int32_t head) const {
        auto it = children_.find(head);
        if (it == children_.end()) it = children_.emplace(head, makeChildren(head)).first;
        return it->second;
    }
    Children makeChildren(std::int32_t head) const {
        Children c;
        const TK_RECORD r = edits_.Record(head);
        if (r.explanation[0] != '\0') c.explanation = QStringLiteral("解析：") + ToQString(OneLine(FieldText(r.explanation)));
        c.warnings = edits_.Warnings(head);
        return c;
    }
    void refreshChildren(std::int32_t head) {
        const int row = entryOf(head);
        if (row < 0) {
            children_.erase(head);
            return;
        }
        const QModelIndex parent = index(row, 0);
        // The old count must come from the cache: edits_ already holds the new state, and the view
        // has to be told how many rows it is losing.
        const std::size_t before = children_.count(head) ? children_[head].size() : 0;
        Children now = makeChildren(head);
        // With an equal count the rows are changed in place, so indexes the view holds, such as
        // the current one, stay valid while the user types.
        if (now.size() == before) {
            children_[head] = std::move(now);
            if (before > 0) emit dataChanged(index(0, 0, parent), index(static_cast<int>(before) - 1, Source, parent));
            return;
        }
        // A different count replaces the whole block: going from 2 to 3 children removes two rows
        // and then inserts three. The cache changes between each begin and end call, as Qt
        // requires, so rowCount() agrees with what was announced.
        if (before > 0) {
            beginRemoveRows(parent, 0, static_cast<int>(before) - 1);
            children_.erase(head);
            endRemoveRows();
        }
        if (now.size() > 0) {
            beginInsertRows(parent, 0, static_cast<int>(now.size()) - 1);
            children_[head] = std::move(now);
            endInsertRows();
        } else {
            children_[head] = std::move(now);
        }
    }

    QVariant childData(const QModelIndex& index, int role) const {
        const std::int32_t head = static_cast<std::int32_t>(index.internalId());
        const Children& c = childrenOf(head);
        std::size_t row = static_cast<std::size_t>(index.row());
        // The explanation takes row 0 when there is one, which moves the warnings down by one: row
        // 2 is then warnings[1]. Without an explanation row 2 is warnings[2].
        if (!c.explanation.isEmpty()) {
            if (row == 0) {
                if (index.column() != Content) return {};
                if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return c.explanation;
                if (role == Qt::ForegroundRole) return kExplanationColour;
                return {};
            }
            --row;
        }
        if (row >= c.warnings.size()) return {};
        return warningData(c.warnings[row], index.column(), role);
    }
    QVariant warningData(const ReviewWarning& w, int column, int role) const {
        if (column == Lines && role == Qt::DisplayRole) return LinesText(w.line, w.lastLine);
        if (column != Content) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return ToQString(DescribeWarning(w, word_));
        if (role == Qt::ForegroundRole) return kWarningColour;
        return {};
    }

    // A picture of any question joined into the row counts as the row's own.
    bool hasPicture(std::int32_t head) const {
        auto has = [&](std::int32_t q) { return std::binary_search(withPicture_.begin(), withPicture_.end(), q); };
        if (has(head)) return true;
        const std::vector<std::int32_t> joined = edits_.joinedInto(head);
        return std::any_of(joined.begin(), joined.end(), has);
    }

    // An insertion or removal shifts the positions after it, so the map is built anew. This
    // happens before the matching end call, because the view may ask for parents as soon as that
    // call signals it.
    void rebuildIndex() {
        entryIndex_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].question != 0) entryIndex_[entries_[i].question] = static_cast<int>(i);
    }
    // Runs once, as it reads the review itself and not the edits. The comparison with back() drops
    // repeats only where the warnings of one question follow each other.
    void indexDuplicates() {
        for (const ReviewWarning& w : edits_.review().warnings)
            if ((w.kind == WarningKind::Same || w.kind == WarningKind::Similar) && w.question > 0) {
                if (withDuplicates_.empty() || withDuplicates_.back() != w.question) withDuplicates_.push_back(w.question);
                namedBy_[w.other].push_back(w.question);
            }
    }
    void removeEntry(std::int32_t q) {
        const int row = entryOf(q);
        // rowsChanged() also passes questions that were joined earlier and have no row any more.
        if (row < 0) return;
        beginRemoveRows({}, row, row);
        entries_.erase(entries_.begin() + row);
        children_.erase(q);
        rebuildIndex();
        endRemoveRows();
    }
    void addEntry(std::int32_t q) {
        if (entryOf(q) >= 0) return;
        // After the entry of the question before it.
        int row = 0;
        // Goes back to the nearest earlier question that still has a row. When 6 is split from 4
        // while 5 stays joined, 5 is passed over and the new row goes after 4; with no earlier row
        // it starts at the top.
        for (std::int32_t before = q - 1; before >= 1; --before)
            if (const int at = entryOf(before); at >= 0) {
                row = at + 1;
                break;
            }
        while (row < static_cast<int>(entries_.size()) && entries_[static_cast<std::size_t>(row)].question == 0 &&
               entries_[static_cast<std::size_t>(row)].warning->line != 0 &&
               entries_[static_cast<std::size_t>(row)].warning->line < edits_.Lines(q).first)
            ++row;
        beginInsertRows({}, row, row);
        entries_.insert(entries_.begin() + row, Entry{q, nullptr});
        rebuildIndex();
        endInsertRows();
    }

    ReviewEdits& edits_;
    std::vector<std::int32_t> withPicture_;
    bool word_;
    std::vector<Entry> entries_;
    std::unordered_map<std::int32_t, int> entryIndex_;    // question -> its entry
    std::vector<std::int32_t> withDuplicates_;            // questions with a "same as" or "similar to" warning
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> namedBy_;  // question -> those that repeat it
    // Mutable because rowCount() and data() are const and fill it on demand.
    mutable std::unordered_map<std::int32_t, Children> children_;
};

ImportReviewWindow::ImportReviewWindow(ReviewEdits& edits, const std::vector<std::int32_t>& withPicture, bool word,
                                       QWidget* parent)
    : QDialog(parent), edits_(edits), word_(word) {
    setWindowTitle(QStringLiteral("查看导入"));
    resize(820, 620);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));

    model_ = new ReviewListModel(edits, withPicture, word, this);
    list = new QTreeView(this);
    list->setObjectName(QStringLiteral("reviewList"));
    list->setModel(model_);
    // The view measures one row and takes its height for the others, which spares it measuring a
    // long import; question and explanation texts go through OneLine() to fit this.
    list->setUniformRowHeights(true);
    list->setRootIsDecorated(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(Content, QHeaderView::Stretch);
    list->setColumnWidth(Number, 70);
    list->setColumnWidth(Lines, 80);
    list->setColumnWidth(Answer, 40);
    list->setColumnWidth(Picture, 40);
    list->setColumnWidth(Source, 70);
    list->expandAll();

    // The chosen question, to correct.
    contentEdit_ = new QPlainTextEdit(this);
    contentEdit_->setObjectName(QStringLiteral("contentEdit"));
    contentEdit_->setFixedHeight(72);
    explanationEdit_ = new QPlainTextEdit(this);
    explanationEdit_->setObjectName(QStringLiteral("explanationEdit"));
    explanationEdit_->setFixedHeight(48);
    answerBox_ = new QComboBox(this);
    answerBox_->setObjectName(QStringLiteral("answerBox"));
    // Codes 1 to 6 sit at positions 0 to 5, so the handler adds 1 and fillEditor() subtracts 1.
    for (std::int32_t code = 1; code <= 6; ++code) answerBox_->addItem(ToQString(AnswerTextOf(code)));
    leaveOutButton_ = new QPushButton(QStringLiteral("不导入"), this);
    leaveOutButton_->setObjectName(QStringLiteral("leaveOutButton"));
    leaveOutButton_->setCheckable(true);
    leaveOutButton_->setToolTip(QStringLiteral("这道题不导入；再按一次恢复"));
    joinButton_ = new QPushButton(QStringLiteral("并入上一题"), this);
    joinButton_->setObjectName(QStringLiteral("joinButton"));
    joinButton_->setToolTip(QStringLiteral("这道题本是上一题的一部分：把它的文字接在上一题后面"));
    splitButton_ = new QPushButton(QStringLiteral("拆开"), this);
    splitButton_->setObjectName(QStringLiteral("splitButton"));
    splitButton_->setToolTip(QStringLiteral("把最后并入的一题拆出来"));
    // In a dialog Enter would otherwise press one of these buttons and join or drop a question by
    // accident.
    for (QPushButton* b : {leaveOutButton_, joinButton_, splitButton_}) b->setAutoDefault(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    // Closing gives nothing up, since the corrections are already in edits_.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("答案："), this));
    row->addWidget(answerBox_);
    row->addWidget(leaveOutButton_);
    row->addWidget(joinButton_);
    row->addWidget(splitButton_);
    row->addStretch();
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("题目："), contentEdit_);
    form->addRow(QStringLiteral("解析："), explanationEdit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(list, 1);
    layout->addLayout(row);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Must come after setModel(), which gives the view a new selection model.
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, &ImportReviewWindow::currentChanged);
    connect(answerBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_ || current_ == 0 || i < 0) return;
        if (edits_.setAnswer(current_, i + 1)) applied(current_, false);
    });
    connect(leaveOutButton_, &QPushButton::toggled, this, [this](bool out) {
        if (filling_ || current_ == 0) return;
        // Leaving a question out renumbers those after it, hence the update of rows and not of
        // this one alone.
        if (edits_.setLeftOut(current_, out)) applied(current_, true);
    });
    connect(contentEdit_, &QPlainTextEdit::textChanged, this, [this] {
        if (filling_ || current_ == 0) return;
        // Runs at each keystroke. The editor is not refilled afterwards, which would put the
        // cursor back to the start.
        if (edits_.setContent(current_, contentEdit_->toPlainText().toStdU16String())) applied(current_, false);
    });
    connect(explanationEdit_, &QPlainTextEdit::textChanged, this, [this] {
        if (filling_ || current_ == 0) return;
        if (edits_.setExplanation(current_, explanationEdit_->toPlainText().toStdU16String())) applied(current_, false);
    });
    connect(joinButton_, &QPushButton::clicked, this, [this] {
        const std::int32_t head = current_;
        const int row = edits_.rowOf(head);
        if (head == 0 || row <= 0) return;
        const std::int32_t before = edits_.rows()[static_cast<std::size_t>(row - 1)];
        // Taken before the join, because rowsChanged() needs the state the edit is about to
        // replace.
        const std::vector<std::int32_t> joined = edits_.joinedInto(before);
        if (!edits_.joinToPrevious(head)) return;
        // The question goes on in the row before it, which is chosen now.
        model_->rowsChanged(before, joined);
        list->viewport()->update();
        selectQuestion(before);
        showSummary();
        emit edited();
    });
    connect(splitButton_, &QPushButton::clicked, this, [this] {
        const std::int32_t head = current_;
        const std::vector<std::int32_t> joined = edits_.joinedInto(head);
        if (head == 0 || !edits_.splitLast(head)) return;
        model_->rowsChanged(head, joined);
        list->viewport()->update();
        // The question split off is the last of the old list. Its row is new to the view and would
        // start closed, hiding its warnings.
        list->expand(model_->indexOfQuestion(joined.back()));
        // The chosen question is still the same, so currentChanged() would not refill the boxes
        // with the shortened text.
        fillEditor();
        showSummary();
        emit edited();
    });

    showSummary();
    // Sets the empty, disabled state, which remains when the review has no questions to select.
    fillEditor();
    if (!edits_.rows().empty()) selectQuestion(edits_.rows().front());
}

ImportReviewWindow::~ImportReviewWindow() = default;

void ImportReviewWindow::selectQuestion(std::int32_t head) {
    const QModelIndex index = model_->indexOfQuestion(head);
    if (!index.isValid()) return;
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

void ImportReviewWindow::currentChanged() {
    const QModelIndex index = list->selectionModel()->currentIndex();
    const std::int32_t head = model_->questionAt(index);
    // Moving between a question and its own warnings keeps the boxes as they are, cursor included.
    if (head == current_) return;
    current_ = head;
    fillEditor();
}

void ImportReviewWindow::fillEditor() {
    // Setting the widgets fires the same signals as the user does. While this is true the handlers
    // return at once; otherwise filling the boxes would go back into edits_ as corrections.
    filling_ = true;
    const bool any = current_ != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{contentEdit_, explanationEdit_, answerBox_, leaveOutButton_})
        w->setEnabled(any);
    if (any) {
        const TK_RECORD r = edits_.Record(current_);
        contentEdit_->setPlainText(EditText(FieldText(r.content)));
        explanationEdit_->setPlainText(EditText(FieldText(r.explanation)));
        // A code outside 1 to 6 shows no choice at all, and the handler ignores the resulting -1.
        answerBox_->setCurrentIndex(r.answer >= 1 && r.answer <= 6 ? r.answer - 1 : -1);
        leaveOutButton_->setChecked(edits_.isLeftOut(current_));
    } else {
        contentEdit_->clear();
        explanationEdit_->clear();
        answerBox_->setCurrentIndex(-1);
        leaveOutButton_->setChecked(false);
    }
    // The first row has none before it to join, and a row can be split only when something was
    // joined to it.
    joinButton_->setEnabled(any && edits_.rowOf(current_) > 0);
    splitButton_->setEnabled(any && !edits_.joinedInto(current_).empty());
    filling_ = false;
}

void ImportReviewWindow::applied(std::int32_t head, bool rows) {
    if (rows) {
        // Leaving out joins nothing, so the current list serves as the one before and no row is
        // added or removed.
        model_->rowsChanged(head, edits_.joinedInto(head));
        // The model announces the top rows, while warnings below other questions may name numbers
        // that have just shifted; this redraws them as well.
        list->viewport()->update();
    } else {
        model_->questionChanged(head);
    }
    showSummary();
    emit edited();
}

void ImportReviewWindow::showSummary() {
    const ImportReview& review = edits_.review();
    const QString read = word_ ? QStringLiteral("Word 文档")
                               : QStringLiteral("编码：%1").arg(ToQString(EncodingName(review.encoding)));
    // With 40 rows of which 38 are to be written, the text reads 38 and adds 2 as not imported.
    // Joined questions have no row and so are not counted as left out.
    const std::int32_t leftOut = static_cast<std::int32_t>(edits_.rows().size()) - edits_.count();
    QString count = QStringLiteral("题目：%1道").arg(edits_.count());
    if (leftOut > 0) count += QStringLiteral("（%1道不导入）").arg(leftOut);
    summary_->setText(QStringLiteral("%1　格式：%2　%3　警告：%4条")
                          .arg(read, ToQString(LayoutName(review.layout)), count)
                          .arg(edits_.warningCount()));
}

/*
 * Serves the question list to Qt views as a table, one row a question. The list keeps GBK bytes
 * and nothing decoded is cached, so a cell's text is made anew at each request. data() gives a
 * shortened single line for display and the whole text for tooltips and FullTextRole. The methods
 * that change the list also send the notices that keep attached views in step.
 */
#include "document/question_model.h"

#include "bank/answer_codes.h"
#include "platform/qt_text.h"
#include "platform/text_codec.h"

#include <array>

namespace {

struct ColumnInfo {
    const char16_t* title;
    int width;
};

// "id" is one pixel wide: the ids are in the list but practically out of sight.
constexpr std::array<ColumnInfo, QuestionModel::ColumnCount> kColumns = {{
    {u"id", 1},
    {u"单元", 50},
    {u"内容", 300},
    {u"答案", 50},
    {u"解析", 100},
    {u"图片", 50},
}};

QString Decode(std::string_view gbk) {
    return platform::ToQString(platform::FromGbk(gbk));
}

// The default answers for Picture, but would also take Id and Answer, which have no bytes here;
// callers handle those two first.
const std::string& FieldOf(const StoredQuestion& q, int column) {
    switch (column) {
        case QuestionModel::Unit: return q.unit;
        case QuestionModel::Content: return q.content;
        case QuestionModel::Explanation: return q.explanation;
        default: return q.picture;
    }
}

bool IsBreak(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

}  // namespace

QString OneLine(const QString& text, int maxCharacters) {
    QString line;
    line.reserve(std::min<qsizetype>(text.size(), maxCharacters + 1));
    for (const QChar c : text) {
        if (IsBreak(c)) {
            // A run of breaks gives one space, so "a\r\nb" becomes "a b".
            if (!line.endsWith(QLatin1Char(' '))) line += QLatin1Char(' ');
            continue;
        }
        // Tested before the character is added, so a text of exactly the limit stays whole: with a
        // limit of 3, "abc" is kept and "abcd" becomes "abc…".
        if (line.size() == maxCharacters) {
            line += QChar(0x2026);  // …
            break;
        }
        line += c;
    }
    return line;
}

QString QuestionModel::columnTitle(int column) {
    if (column < 0 || column >= ColumnCount) return {};
    return QString::fromUtf16(kColumns[static_cast<std::size_t>(column)].title);
}

int QuestionModel::columnWidth(int column) {
    return column < 0 || column >= ColumnCount ? 0 : kColumns[static_cast<std::size_t>(column)].width;
}

QuestionModel::QuestionModel(QObject* parent) : QAbstractTableModel(parent) {}

int QuestionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(questions_.size());
}

int QuestionModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString QuestionModel::text(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    const StoredQuestion& q = question(row);
    switch (column) {
        case Id: return QString::number(q.id);
        case Answer: return platform::ToQString(AnswerTextOf(q.answer));
        case Unit:
        case Content:
        case Explanation:
        case Picture: return Decode(FieldOf(q, column));
        default: return {};
    }
}

QVariant QuestionModel::data(const QModelIndex& index, int role) const {
    // Past this check the index belongs to this model and its row and column are in range, so
    // question(row) below needs no test of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole: {
            if (column == Id || column == Answer) return text(row, column);
            // Only the start of a long text is decoded: two bytes a character
            // at most, and a few more so that a cut is noticed.
            const std::string& bytes = FieldOf(question(row), column);
            // If the limit were 100, this would ask for up to 204 bytes, or 102 two-byte
            // characters: enough for OneLine to meet a 101st and add the ellipsis.
            const std::size_t prefix = platform::GbkPrefixLength(bytes, 2 * kShownCharacters + 4);
            return OneLine(Decode(std::string_view(bytes).substr(0, prefix)), kShownCharacters);
        }
        case Qt::ToolTipRole:
            if (column == Content || column == Explanation) {
                const QString full = text(row, column);
                return full.isEmpty() ? QVariant() : QVariant(full);
            }
            return {};
        case FullTextRole: return text(row, column);
        default: return {};
    }
}

QVariant QuestionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return columnTitle(section);
}

void QuestionModel::reset(QuestionList questions) {
    beginResetModel();
    questions_ = std::move(questions);
    endResetModel();
}

void QuestionModel::insertQuestion(int row, StoredQuestion question) {
    // Clamped before the insert is announced, so that views hear the place really used: with 3
    // questions, row 7 becomes 3, an append.
    row = std::clamp(row, 0, rowCount());
    beginInsertRows({}, row, row);
    questions_.insert(static_cast<std::size_t>(row), std::move(question));
    endInsertRows();
}

StoredQuestion QuestionModel::removeQuestion(int row) {
    // The row is not clamped here, so the caller must pass one that exists.
    beginRemoveRows({}, row, row);
    StoredQuestion q = questions_.take(static_cast<std::size_t>(row));
    endRemoveRows();
    return q;
}

void QuestionModel::replaceQuestion(int row, StoredQuestion question) {
    questions_.replace(static_cast<std::size_t>(row), std::move(question));
    // The row count stays the same, so announcing the changed cells, the whole row, is enough.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

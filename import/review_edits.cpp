/*
 * Keeps the corrections made to an import's questions apart from the review they were read into. A
 * question is addressed by its number as read, from 1, and never moves: joining sets a flag on it,
 * so a row is a head plus the joined questions right after it. The setters store typed values at
 * the head, and renumber() rebuilds the rows and written numbers after a join, a split or a
 * leaving out. Record, Lines and Warnings work out their results from the review and the edits at
 * each call, and Apply gathers them into a new review.
 */
#include "import/review_edits.h"

#include "platform/text_codec.h"

#include <algorithm>
#include <cstring>

namespace {

// One byte less than the field: PutBytes keeps the last one zero, so longer text is cut and must
// be reported.
constexpr std::size_t kContentBytes = sizeof(TK_RECORD::content) - 1;
constexpr std::size_t kExplanationBytes = sizeof(TK_RECORD::explanation) - 1;

// Warnings about the text of a question: the author who rewrote the text
// has dealt with them.
bool IsTextWarning(WarningKind kind) {
    // Kinds not listed outlive new text: answer warnings go with a chosen answer, ExplanationCut
    // with a typed explanation.
    switch (kind) {
    case WarningKind::LooksLikeEndLine:
    case WarningKind::AccidentalEnd:
    case WarningKind::EmptyQuestion:
    case WarningKind::TextCut:
    case WarningKind::LongLine:
    case WarningKind::NotStorable:
    case WarningKind::Gb18030:
    case WarningKind::NulByte:
    case WarningKind::StandIn:
    case WarningKind::Formula:
    case WarningKind::OptionsWithoutStem:
    case WarningKind::NumberOutOfRun:
    case WarningKind::Same:
    case WarningKind::Similar: return true;
    default: return false;
    }
}

// These two name a second question in `other`, which has to be renumbered, or the warning dropped,
// when that question is joined or left out.
bool IsDuplicateWarning(WarningKind kind) { return kind == WarningKind::Same || kind == WarningKind::Similar; }

// Typed text: each line break (LF, CR LF or CR) as CR LF.
std::u16string WithCrLf(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            // Steps over the LF of a CR LF, so that the pair gives one break: "a\r\nb\rc" becomes
            // "a\r\nb\r\nc".
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += u"\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The GBK form of typed text; `lost` gets the characters GBK can't store.
std::string TypedGbk(std::u16string_view typed, std::u16string& lost) {
    const std::u16string text = WithCrLf(typed);
    std::string gbk = platform::ToGbk(text);
    lost.clear();
    // A character that can't be stored comes out as '?', so without one nothing was lost and the
    // slow search below is skipped.
    if (gbk.find('?') == std::string::npos) return gbk;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A high surrogate is converted together with the unit after it, since half a pair means
        // nothing alone.
        const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00;
        const std::u16string_view c(text.data() + i, pair ? 2 : 1);
        // A '?' that was typed is no loss. Each lost character is listed once, and the list stops
        // growing at 16 units.
        if (c != u"?" && platform::ToGbk(c) == "?" && lost.find(c) == std::u16string::npos && lost.size() < 16)
            lost += c;
        if (pair) ++i;
    }
    return gbk;
}

// Stored text as it would be stored again when typed as shown.
std::string AsTyped(std::string_view gbk) {
    std::u16string lost;
    return TypedGbk(platform::FromGbk(gbk), lost);
}

// Fills the whole field: the prefix is limited to size - 1 bytes and the rest zeroed, so a
// terminator remains and no old bytes stay behind it.
void PutBytes(char* field, std::size_t size, std::string_view bytes) {
    const std::size_t length = platform::GbkPrefixLength(bytes, size - 1);
    std::memcpy(field, bytes.data(), length);
    std::memset(field + length, 0, size - length);
}

}  // namespace

bool IsAnswerWarning(WarningKind kind) { return kind == WarningKind::NoAnswer || kind == WarningKind::AnswerNotAtoD; }

// The lists hold pointers into `review.warnings`, so the review must outlive this object and its
// warnings must not be moved meanwhile.
ReviewEdits::ReviewEdits(const ImportReview& review) : review_(review) {
    const auto n = static_cast<std::size_t>(std::max(review.count(), 0));
    questions_.resize(n);
    warningsOf_.resize(n);
    for (const ReviewWarning& w : review.warnings) {
        // A warning with question 0, or one past the count, belongs to no row: edits don't touch
        // it and Apply passes it on.
        if (w.question > 0 && static_cast<std::size_t>(w.question) <= n)
            warningsOf_[static_cast<std::size_t>(w.question - 1)].push_back(&w);
        else
            free_.push_back(&w);
    }
    renumber();
}

// Must run after each change to `joined` or `leftOut`. With four questions, 2 joined and 3 left
// out, rows_ is {1, 3, 4} and numbers_ is {1, 0, 0, 2}: a left-out question keeps its row but has
// number 0.
void ReviewEdits::renumber() {
    rows_.clear();
    numbers_.assign(questions_.size(), 0);
    std::int32_t number = 0;
    for (std::size_t i = 0; i < questions_.size(); ++i) {
        if (questions_[i].joined) continue;
        rows_.push_back(static_cast<std::int32_t>(i + 1));
        if (!questions_[i].leftOut) numbers_[i] = ++number;
    }
    count_ = number;
}

bool ReviewEdits::isRow(std::int32_t head) const {
    return head >= 1 && static_cast<std::size_t>(head) <= questions_.size() && !at(head).joined;
}

// Walks back from a joined question to its head; the walk ends because joinToPrevious refuses the
// first row, so question 1 is never joined. rows_ is ascending, which the binary search needs.
int ReviewEdits::rowOf(std::int32_t origin) const {
    if (origin < 1 || static_cast<std::size_t>(origin) > questions_.size()) return -1;
    while (at(origin).joined) --origin;
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), origin);
    return static_cast<int>(it - rows_.begin());
}

std::int32_t ReviewEdits::Number(std::int32_t origin) const {
    if (origin < 1 || static_cast<std::size_t>(origin) > questions_.size()) return 0;
    return numbers_[static_cast<std::size_t>(origin - 1)];
}

// A joined question shares the state of its head, whatever it was before.
bool ReviewEdits::isLeftOut(std::int32_t origin) const {
    if (origin < 1 || static_cast<std::size_t>(origin) > questions_.size()) return false;
    while (at(origin).joined) --origin;
    return at(origin).leftOut;
}

std::int32_t ReviewEdits::lastOf(std::int32_t head) const {
    std::int32_t last = head;
    while (static_cast<std::size_t>(last) < questions_.size() && at(last + 1).joined) ++last;
    return last;
}

std::vector<std::int32_t> ReviewEdits::joinedInto(std::int32_t head) const {
    std::vector<std::int32_t> joined;
    if (!isRow(head)) return joined;
    for (std::int32_t q = head + 1; q <= lastOf(head); ++q) joined.push_back(q);
    return joined;
}

// Leaving a question out is no edit here, as its record would stay the same. A head counts as
// edited once another question is joined to it.
bool ReviewEdits::edited(std::int32_t origin) const {
    if (origin < 1 || static_cast<std::size_t>(origin) > questions_.size()) return false;
    const Question& q = at(origin);
    return q.joined || q.answer || q.content || q.explanation || (isRow(origin) && lastOf(origin) != origin);
}

bool ReviewEdits::answerChosen(std::int32_t head) const {
    if (!isRow(head)) return false;
    for (std::int32_t q = head; q <= lastOf(head); ++q)
        if (at(q).answer) return true;
    return false;
}

std::string ReviewEdits::joinedContent(std::int32_t head) const {
    // Typed content stands for the whole row, so nothing of the joined questions is added to it.
    if (at(head).content) return *at(head).content;
    std::string text(FieldBytes(review_.question(head).content));
    const bool endLines = review_.layout == ImportLayout::EndLine;
    for (std::int32_t q = head + 1; q <= lastOf(head); ++q) {
        // The line that closed the question before is text again, as the
        // byte rules store a text line: its bytes, LF, then CR LF.
        if (endLines && static_cast<std::size_t>(q - 1) <= review_.endLines.size())
            text += review_.endLines[static_cast<std::size_t>(q - 2)] + "\n\r\n";
        else if (!text.empty() && text.back() != '\n')
            text += "\r\n";
        // Always the text as read: content typed over a joined question was moved to the head by
        // joinToPrevious.
        text += FieldBytes(review_.question(q).content);
    }
    return text;
}

std::string ReviewEdits::joinedExplanation(std::int32_t head) const {
    if (at(head).explanation) return *at(head).explanation;
    std::string text(FieldBytes(review_.question(head).explanation));
    for (std::int32_t q = head + 1; q <= lastOf(head); ++q) {
        const std::string_view more = FieldBytes(review_.question(q).explanation);
        // An empty explanation adds no line break, so no blank lines appear between the parts.
        if (more.empty()) continue;
        if (!text.empty()) text += "\r\n";
        text += more;
    }
    return text;
}

std::int32_t ReviewEdits::answerGiver(std::int32_t head) const {
    // The last question of the row whose answer was found, else the last.
    const std::int32_t last = lastOf(head);
    // Goes from the end because a joined question's answer usually stands after its last part. In
    // a row of 3 to 5 where 5 has a NoAnswer warning and 4 has none, 4 is taken. Where the review
    // has no source for a question, its answer counts as found unless a warning says otherwise.
    for (std::int32_t q = last; q >= head; --q) {
        bool found = review_.sources.size() < static_cast<std::size_t>(q) ||
                     review_.sources[static_cast<std::size_t>(q - 1)] != AnswerSource::None;
        for (const ReviewWarning* w : warningsOf_[static_cast<std::size_t>(q - 1)])
            if (IsAnswerWarning(w->kind) || w->kind == WarningKind::AccidentalEnd) found = false;
        if (found) return q;
    }
    return last;
}

// A chosen answer goes before those read. joinToPrevious keeps it at the head, and the answer of
// the earlier row wins when both had one.
std::int32_t ReviewEdits::answerOf(std::int32_t head) const {
    for (std::int32_t q = lastOf(head); q >= head; --q)
        if (at(q).answer) return *at(q).answer;
    return review_.question(answerGiver(head)).answer;
}

TK_RECORD ReviewEdits::Record(std::int32_t head) const {
    const TK_RECORD& read = review_.question(head);
    // An unedited question is returned exactly as read, bytes behind the terminators included.
    if (!edited(head)) return read;
    TK_RECORD r;
    // Zeroes the padding and any field not set below, so that no stray memory gets into the
    // record.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.id = read.id;
    std::memcpy(r.unit, read.unit, sizeof r.unit);
    std::memcpy(r.picture, read.picture, sizeof r.picture);
    // Id, unit and picture come from the head alone. A text field neither typed nor joined is
    // copied byte for byte instead of being rebuilt.
    const bool joined = lastOf(head) != head;
    if (at(head).content || joined)
        PutBytes(r.content, sizeof r.content, joinedContent(head));
    else
        std::memcpy(r.content, read.content, sizeof r.content);
    if (at(head).explanation || joined)
        PutBytes(r.explanation, sizeof r.explanation, joinedExplanation(head));
    else
        std::memcpy(r.explanation, read.explanation, sizeof r.explanation);
    r.answer = answerOf(head);
    return r;
}

QuestionLines ReviewEdits::Lines(std::int32_t head) const {
    // Without a line range for each question the result is empty, rather than a range for some
    // rows and not for others.
    if (!isRow(head) || review_.lines.size() < questions_.size()) return {};
    return {review_.lines[static_cast<std::size_t>(head - 1)].first,
            review_.lines[static_cast<std::size_t>(lastOf(head) - 1)].end};
}

std::vector<ReviewWarning> ReviewEdits::Warnings(std::int32_t head) const {
    std::vector<ReviewWarning> shown;
    if (!isRow(head)) return shown;
    const Question& h = at(head);
    const std::int32_t last = lastOf(head);
    const bool joined = last != head;
    // A chosen answer settles the answer warnings of the whole row.
    const bool answered = h.answer.has_value() || [&] {
        for (std::int32_t q = head + 1; q <= last; ++q)
            if (at(q).answer) return true;
        return false;
    }();
    const std::int32_t giver = answerGiver(head);
    const QuestionLines lines = Lines(head);
    for (std::int32_t q = head; q <= last; ++q) {
        for (const ReviewWarning* w : warningsOf_[static_cast<std::size_t>(q - 1)]) {
            // With no answer chosen, just the giver's warnings matter, as its answer is the one
            // written.
            if (IsAnswerWarning(w->kind) && (answered || q != giver)) continue;
            // A closing line inside the row is its text again.
            if (w->kind == WarningKind::AccidentalEnd && q != last) continue;
            if (h.content && IsTextWarning(w->kind)) continue;
            if (h.explanation && w->kind == WarningKind::ExplanationCut) continue;
            // The comparison was made with the single question, so it says nothing about a joined
            // text; and a question with number 0 isn't written, so nothing is left to resemble.
            if (IsDuplicateWarning(w->kind) && (joined || Number(w->other) == 0)) continue;
            if (w->kind == WarningKind::EmptyQuestion && joined) continue;
            ReviewWarning copy = *w;
            // Shown with the numbers to be written, not those read: if question 1 is left out, a
            // warning of question 3 names 2.
            copy.question = Number(head);
            if (IsDuplicateWarning(w->kind)) copy.other = Number(w->other);
            shown.push_back(std::move(copy));
        }
    }
    // What the text as it now stands gives.
    if (h.content || joined) {
        // Measured before PutBytes cuts it, so the full length decides whether a TextCut is due.
        const std::string content = joinedContent(head);
        const std::int64_t first = lines.first, end = lines.end;
        if (h.content && content.empty())
            shown.push_back({.kind = WarningKind::EmptyQuestion, .question = Number(head), .line = end, .lastLine = end});
        if (content.size() > kContentBytes && (h.content || joined))
            shown.push_back({.kind = WarningKind::TextCut, .question = Number(head), .line = first, .lastLine = end});
        if (h.content && !h.contentLost.empty())
            shown.push_back({.kind = WarningKind::NotStorable, .question = Number(head), .line = first,
                             .lastLine = end, .text = h.contentLost});
    }
    // A joined part may have brought its own ExplanationCut, hence the search before one is added.
    if ((h.explanation || joined) && joinedExplanation(head).size() > kExplanationBytes &&
        std::none_of(shown.begin(), shown.end(), [](const ReviewWarning& w) { return w.kind == WarningKind::ExplanationCut; }))
        shown.push_back({.kind = WarningKind::ExplanationCut, .question = Number(head), .line = lines.first,
                         .lastLine = lines.end});
    return shown;
}

// Has to agree with what Warnings gives for each row. For an unedited row the head is its own
// giver, so duplicates are the one thing to filter, and no copies are made.
std::size_t ReviewEdits::warningCount() const {
    std::size_t n = free_.size();
    for (std::int32_t head : rows_) {
        if (at(head).leftOut) continue;
        if (!edited(head)) {
            // Unedited: as read, less duplicates of questions not written.
            for (const ReviewWarning* w : warningsOf_[static_cast<std::size_t>(head - 1)])
                n += !(IsDuplicateWarning(w->kind) && Number(w->other) == 0);
            continue;
        }
        n += Warnings(head).size();
    }
    return n;
}

bool ReviewEdits::setAnswer(std::int32_t head, std::int32_t code) {
    if (!isRow(head) || code < 1 || code > 6) return false;
    // Compared with the chosen answer, not the one read: choosing the code already read is still a
    // change, and it clears the answer warnings.
    if (at(head).answer == code) return true;
    at(head).answer = code;
    ++changes_;
    return true;
}

bool ReviewEdits::setLeftOut(std::int32_t head, bool leftOut) {
    if (!isRow(head)) return false;
    if (at(head).leftOut == leftOut) return true;
    // Typed text and answer stay, so taking the question back in restores them.
    at(head).leftOut = leftOut;
    ++changes_;
    renumber();
    return true;
}

bool ReviewEdits::setContent(std::int32_t head, std::u16string_view text) {
    if (!isRow(head)) return false;
    Question& h = at(head);
    std::u16string lost;
    std::string gbk = TypedGbk(text, lost);
    // Leaving the editor without a change must not turn the text into an edit, which would drop
    // its warnings.
    if (gbk == AsTyped(joinedContent(head))) return true;  // the text as it stands
    h.contentLost = std::move(lost);
    h.content = std::move(gbk);
    ++changes_;
    return true;
}

bool ReviewEdits::setExplanation(std::int32_t head, std::u16string_view text) {
    if (!isRow(head)) return false;
    Question& h = at(head);
    std::u16string lost;
    std::string gbk = TypedGbk(text, lost);
    if (gbk == AsTyped(joinedExplanation(head))) return true;
    h.explanation = std::move(gbk);
    ++changes_;
    return true;
}

bool ReviewEdits::joinToPrevious(std::int32_t head) {
    if (!isRow(head)) return false;
    const int row = rowOf(head);
    if (row <= 0) return false;
    // The row before may be left out; the joined question is then left out with it.
    const std::int32_t before = rows_[static_cast<std::size_t>(row - 1)];
    Question& p = at(before);
    Question& q = at(head);
    // Text typed over either part goes on in the joined text.
    if (p.content || q.content) {
        // Both texts are built before `joined` is set below, while lastOf(before) still ends at
        // the earlier row. If neither side was typed nothing is stored, and joinedContent goes on
        // building from the records.
        std::string joined = joinedContent(before);
        const std::string own = q.content ? *q.content : joinedContent(head);
        if (review_.layout == ImportLayout::EndLine && static_cast<std::size_t>(lastOf(before)) <= review_.endLines.size())
            joined += review_.endLines[static_cast<std::size_t>(lastOf(before) - 1)] + "\n\r\n";
        else if (!joined.empty() && joined.back() != '\n')
            joined += "\r\n";
        p.content = joined + own;
    }
    if (p.explanation || q.explanation) {
        std::string joined = joinedExplanation(before);
        const std::string own = q.explanation ? *q.explanation : joinedExplanation(head);
        if (!joined.empty() && !own.empty()) joined += "\r\n";
        p.explanation = joined + own;
    }
    if (q.answer && !p.answer) p.answer = q.answer;
    // The head now holds what was typed here, so these are cleared: a later split gives the
    // question back as read and not left out.
    q.joined = true;
    q.leftOut = false;
    q.content.reset();
    q.explanation.reset();
    q.answer.reset();
    ++changes_;
    renumber();
    return true;
}

// Undoes one join, from the end: a row of 3 to 5 becomes 3 to 4 and 5.
bool ReviewEdits::splitLast(std::int32_t head) {
    if (!isRow(head)) return false;
    const std::int32_t last = lastOf(head);
    if (last == head) return false;
    at(last).joined = false;
    // Typed text covers the whole row and can't be divided, so both rows return to the text as
    // read. A chosen answer stays with the head.
    at(head).content.reset();
    at(head).explanation.reset();
    at(head).contentLost.clear();
    ++changes_;
    renumber();
    return true;
}

// The written number of the row that holds the question, or 0 if it is left out or out of range.
std::int32_t ReviewEdits::PictureTarget(std::int32_t origin) const {
    if (origin < 1 || static_cast<std::size_t>(origin) > questions_.size()) return 0;
    while (at(origin).joined) --origin;
    return Number(origin);
}

ImportReview ReviewEdits::Apply() const {
    ImportReview out;
    out.encoding = review_.encoding;
    out.layout = review_.layout;
    out.report.leftOut = review_.report.leftOut;
    out.report.convertedFromUtf8 = review_.report.convertedFromUtf8;
    // Record 0 is the header, the questions follow from 1, and a zeroed record closes them, so n +
    // 2 records must fit.
    out.records.reset(new TK_RECORD[BANK_CAPACITY]);
    if (review_.records)
        out.records[0] = review_.records[0];
    else
        std::memset(static_cast<void*>(&out.records[0]), 0, kRecordSize);
    std::int32_t n = 0;
    for (std::int32_t head : rows_) {
        if (at(head).leftOut) continue;
        TK_RECORD& r = out.records[++n];
        r = Record(head);
        // An id equal to the number as read follows the new numbering: question 5 written third
        // gets 3, while an id of 1207 stays.
        if (r.id == head) r.id = n;  // the importers number their questions
        out.lines.push_back(Lines(head));
        // Lines and sources get one entry for each record written, so entry n - 1 belongs to
        // record n.
        const std::int32_t giver = answerGiver(head);
        out.sources.push_back(static_cast<std::size_t>(giver) <= review_.sources.size()
                                  ? review_.sources[static_cast<std::size_t>(giver - 1)]
                                  : AnswerSource::None);
        bool cut = false;
        for (std::int32_t q = head; q <= lastOf(head); ++q)
            cut = cut || std::find(review_.report.cutNumbers.begin(), review_.report.cutNumbers.end(), q) !=
                             review_.report.cutNumbers.end();
        // The cuts noted at reading no longer hold for typed or joined text, so its present length
        // decides.
        if (at(head).content || lastOf(head) != head) cut = joinedContent(head).size() > kContentBytes;
        if (cut) out.report.cutNumbers.push_back(n);
        std::vector<ReviewWarning> warnings = Warnings(head);
        out.warnings.insert(out.warnings.end(), warnings.begin(), warnings.end());
    }
    out.report.count = n;
    out.records[0].answer = n;
    std::memset(static_cast<void*>(&out.records[n + 1]), 0, kRecordSize);
    for (const ReviewWarning* w : free_) out.warnings.push_back(*w);
    // Free warnings were added after those of the rows, so the order is restored at the end.
    SortWarnings(out.warnings);
    // One entry for each picture, in the same order, so a picture of a left-out question keeps its
    // place with 0.
    for (std::int32_t q : review_.questionOfPicture) out.questionOfPicture.push_back(PictureTarget(q));
    return out;
}

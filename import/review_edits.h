// The author's corrections to an import before it is written: a question's
// answer changed, a question left out or taken back, its content or
// explanation rewritten, a question joined to the one before it. The
// reviewed records stay as they were read; the edits lie over them, so that
// each edit costs what it touches and can be taken back. What the list
// shows and what the import writes come from the same place: Record() and
// Apply(). No Qt here.
#pragma once

#include "import/import_review.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Questions are named by their number in the review as read ("origin",
// 1..review.count()); Number() gives the number each will be written as.
// A question joined to the one before is no longer a row of its own: its
// text goes on in the row it joined (its "head").
class ReviewEdits {
public:
    // `review` must outlive the edits and not change under them.
    explicit ReviewEdits(const ImportReview& review);

    const ImportReview& review() const { return review_; }

    // The rows a list shows: every question that is not joined to another,
    // left out or not, in file order (their origins).
    const std::vector<std::int32_t>& rows() const { return rows_; }
    // The row showing question `origin` (its head's), or -1.
    int rowOf(std::int32_t origin) const;

    // Questions written, and their warnings as shown.
    std::int32_t count() const { return count_; }
    std::size_t warningCount() const;

    // The number question `origin` is written as; 0 when it is left out or
    // joined to another.
    std::int32_t Number(std::int32_t origin) const;
    bool isLeftOut(std::int32_t origin) const;
    // The questions joined into row `head`, after it.
    std::vector<std::int32_t> joinedInto(std::int32_t head) const;
    bool edited(std::int32_t origin) const;
    // Whether the author chose the answer of row `head`.
    bool answerChosen(std::int32_t head) const;
    // The question whose answer row `head` takes when the author chose none.
    std::int32_t answerGiver(std::int32_t head) const;

    // The record row `head` writes: its own, or with the joined questions'
    // text after it, and the author's changes. Its id is left as read.
    TK_RECORD Record(std::int32_t head) const;
    // The warnings of row `head` as they stand: those of the questions in
    // it, less what the edits settled, with "the same as question N" told
    // in written numbers (and gone when N is not written).
    std::vector<ReviewWarning> Warnings(std::int32_t head) const;
    // The warnings of no question (text outside questions, a whole-file
    // warning), as read.
    const std::vector<const ReviewWarning*>& freeWarnings() const { return free_; }
    // The file lines of row `head`: its first to the last joined one's end.
    QuestionLines Lines(std::int32_t head) const;

    // The edits. Each returns false and changes nothing when it does not
    // apply (no such row, a code outside 1..6, no row before to join).
    bool setAnswer(std::int32_t head, std::int32_t code);
    bool setLeftOut(std::int32_t head, bool leftOut);
    // Text as typed: a line break becomes CR LF, as a typed field is stored.
    bool setContent(std::int32_t head, std::u16string_view text);
    bool setExplanation(std::int32_t head, std::u16string_view text);
    // Joins row `head` to the row before it; JoinedRow() then names that row.
    bool joinToPrevious(std::int32_t head);
    // Takes the last question joined into `head` out again as a row of its
    // own. The joined text of `head` is made anew from the questions (a
    // content or explanation typed over the joined one is given up).
    bool splitLast(std::int32_t head);

    // Whether anything was changed at all.
    bool any() const { return changes_ > 0; }

    // What the import writes: `review` made into what the list shows
    // (records renumbered 1..count(), lines, sources, warnings and the
    // cut numbers following), and for each picture's question (origins)
    // the number it is written under, 0 for none.
    ImportReview Apply() const;
    std::int32_t PictureTarget(std::int32_t origin) const;

private:
    struct Question {
        bool joined = false;   // goes on in the row before it
        bool leftOut = false;  // only on a head: the whole row
        std::optional<std::int32_t> answer;
        std::optional<std::string> content;      // GBK, as stored
        std::optional<std::string> explanation;  // GBK, as stored
        bool contentCut = false, explanationCut = false;
        std::u16string contentLost;  // characters typed that GBK can't store
    };
    Question& at(std::int32_t origin) { return questions_[static_cast<std::size_t>(origin - 1)]; }
    const Question& at(std::int32_t origin) const { return questions_[static_cast<std::size_t>(origin - 1)]; }
    bool isRow(std::int32_t head) const;
    std::int32_t lastOf(std::int32_t head) const;  // the last question of the row
    std::string joinedContent(std::int32_t head) const;
    std::string joinedExplanation(std::int32_t head) const;
    std::int32_t answerOf(std::int32_t head) const;  // the code written
    void renumber();

    const ImportReview& review_;
    std::vector<Question> questions_;
    std::vector<std::int32_t> rows_;
    std::vector<std::int32_t> numbers_;     // [origin - 1]: written number, 0 none
    std::vector<std::vector<const ReviewWarning*>> warningsOf_;  // [origin - 1]
    std::vector<const ReviewWarning*> free_;
    std::int32_t count_ = 0;
    std::int32_t changes_ = 0;
};

// Where the warnings concern a question's answer (settled by choosing one).
bool IsAnswerWarning(WarningKind kind);

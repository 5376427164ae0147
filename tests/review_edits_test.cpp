/*
 * Lays a user's edits over an import that has been read but not yet written, and checks the
 * outcome. Each test reads text into an ImportReview, builds ReviewEdits on it, and then either
 * asks the edits directly for records, warnings and numbers or calls Apply for a new review to
 * write. Edits name a question by its number as read, counted from 1, while results carry the
 * number it has once others are left out or joined. The review as read stays const, so it serves
 * as the measure for what an edit changed or restored.
 */
#include "import/review_edits.h"

#include "bank/answer_codes.h"
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 正确答案：X； in GBK, with its line break.
std::string GbkEnd(char letter) {
    // The last byte before the line break, BB, is also the second byte of 不 (B2 BB). The line of
    // kFile ending in 不 is taken for an end line like this one, so it is missing from the content
    // of question 2 until question 3 is joined to it.
    return "\xD5\xFD\xC8\xB7\xB4\xF0\xB0\xB8\xA3\xBA" + std::string(1, letter) + "\xA3\xBB\r\n";
}

// A title, then four questions: the second ends early in 不 (its rest and
// answer C make the third), the fourth is the same as the first; then text
// no end line closes.
const std::string kFile = "Title\r\n1. Question one\r\n" + GbkEnd('B') + "Question two starts\r\n" +
                          "and ends in \xB2\xBB\r\n" + "rest of two\r\n" + GbkEnd('C') + "2. Question one\r\n" +
                          GbkEnd('D') + "tail\r\n";

ImportReview Review(const std::string& bytes, ImportLayout layout = ImportLayout::Auto) {
    return ReviewTextFile(bytes, EncodingChoice::Auto, true, layout);
}

// Keeps the order but drops numbers and texts, so comparisons depend on which warnings stand and
// in what sequence.
std::vector<WarningKind> Kinds(const std::vector<ReviewWarning>& warnings) {
    std::vector<WarningKind> kinds;
    for (const ReviewWarning& w : warnings) kinds.push_back(w.kind);
    return kinds;
}

std::string Content(const TK_RECORD& r) { return std::string(FieldBytes(r.content)); }

}  // namespace

TEST(ReviewEditsTest, WithoutEditsTheImportWritesTheRecordsAsRead) {
    const ImportReview review = Review(kFile);
    ASSERT_EQ(review.count(), 4);
    const ReviewEdits edits(review);
    EXPECT_EQ(edits.count(), 4);
    EXPECT_EQ(edits.warningCount(), review.warnings.size());
    EXPECT_FALSE(edits.any());
    const ImportReview written = edits.Apply();
    ASSERT_EQ(written.count(), 4);
    // Six records are the head, the four questions and the closing zeros, so the count in the head
    // is compared too.
    EXPECT_EQ(std::memcmp(written.records.get(), review.records.get(), 6 * kRecordSize), 0);
    EXPECT_EQ(Kinds(written.warnings), Kinds(review.warnings));
}

// Each edit: what is written and which warnings stand after it.
TEST(ReviewEditsTest, EachEditChangesWhatIsWrittenAndTheWarnings) {
    using Edit = bool (*)(ReviewEdits&);
    const struct {
        const char* name;
        // Returns whether the edit went as expected. A plain function pointer is enough because
        // the lambdas capture nothing. The last case returns true when all three edits are
        // refused: question 5 doesn't exist, question 1 has none before it, and 7 is not accepted
        // as an answer.
        Edit edit;
        std::vector<std::string> contents;
        // Answer codes in written order; the letters B, C and D give 2, 3 and 4. Question 2, ended
        // early without a letter, has 1 as read, and joining question 3 to it puts that one's 3 in
        // its place.
        std::vector<std::int32_t> answers;
        // What is left after the edit. Choosing an answer doesn't clear AccidentalEnd, but joining
        // the two halves does; Same goes once either of the two equal questions is left out or
        // rewritten.
        std::vector<WarningKind> warnings;
    } cases[] = {
        {"answer of the broken question chosen", [](ReviewEdits& e) { return e.setAnswer(2, AnswerCodeOf(u"对")); },
         {"1. Question one\n\r\n", "Question two starts\n\r\n", "rest of two\n\r\n", "2. Question one\n\r\n"},
         {2, 6, 3, 4},
         {WarningKind::AccidentalEnd, WarningKind::Same, WarningKind::UnclosedText}},
        {"first left out: the same question is no longer a repeat",
         [](ReviewEdits& e) { return e.setLeftOut(1, true); },
         {"Question two starts\n\r\n", "rest of two\n\r\n", "2. Question one\n\r\n"},
         {1, 3, 4},
         {WarningKind::AccidentalEnd, WarningKind::UnclosedText}},
        {"third joined to the second: the closing line is text again",
         [](ReviewEdits& e) { return e.joinToPrevious(3); },
         {"1. Question one\n\r\n", "Question two starts\n\r\nand ends in \xB2\xBB\n\r\nrest of two\n\r\n",
          "2. Question one\n\r\n"},
         {2, 3, 4},
         {WarningKind::Same, WarningKind::UnclosedText}},
        {"repeat rewritten", [](ReviewEdits& e) { return e.setContent(4, u"新的\n第二行"); },
         {"1. Question one\n\r\n", "Question two starts\n\r\n", "rest of two\n\r\n",
          "\xD0\xC2\xB5\xC4\r\n\xB5\xDA\xB6\xFE\xD0\xD0"},
         {2, 1, 3, 4},
         {WarningKind::AccidentalEnd, WarningKind::UnclosedText}},
        {"no such question", [](ReviewEdits& e) { return !e.setAnswer(5, 2) && !e.joinToPrevious(1) && !e.setAnswer(1, 7); },
         {"1. Question one\n\r\n", "Question two starts\n\r\n", "rest of two\n\r\n", "2. Question one\n\r\n"},
         {2, 1, 3, 4},
         {WarningKind::AccidentalEnd, WarningKind::Same, WarningKind::UnclosedText}},
    };
    const ImportReview review = Review(kFile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh edits for each case over the one shared review, so no case sees the changes of the
        // one before.
        ReviewEdits edits(review);
        ASSERT_TRUE(c.edit(edits));
        EXPECT_EQ(edits.count(), static_cast<std::int32_t>(c.contents.size()));
        const ImportReview written = edits.Apply();
        ASSERT_EQ(written.count(), static_cast<std::int32_t>(c.contents.size()));
        EXPECT_EQ(written.records[0].answer, written.count());
        for (std::int32_t k = 1; k <= written.count(); ++k) {
            EXPECT_EQ(Content(written.records[k]), c.contents[static_cast<std::size_t>(k - 1)]) << k;
            EXPECT_EQ(written.records[k].answer, c.answers[static_cast<std::size_t>(k - 1)]) << k;
            // Ids are given anew without gaps: with the first question left out, question 2 is
            // written as id 1.
            EXPECT_EQ(written.records[k].id, k);
        }
        std::vector<char> zero(kRecordSize, 0);
        // The closing zeros must move up when fewer questions are written; an old record left
        // behind the last one would fail here.
        EXPECT_EQ(std::memcmp(&written.records[written.count() + 1], zero.data(), kRecordSize), 0);
        EXPECT_EQ(Kinds(written.warnings), c.warnings);
        EXPECT_EQ(edits.warningCount(), c.warnings.size());
    }
}

TEST(ReviewEditsTest, LeavingOutRenumbersAndTakingBackRestores) {
    const ImportReview review = Review(kFile);
    ReviewEdits edits(review);
    ASSERT_TRUE(edits.setLeftOut(2, true));
    EXPECT_EQ(edits.count(), 3);
    // Number turns a number as read into the written one: 0 for a question left out, and 3 for
    // question 4 because one before it is gone.
    EXPECT_EQ(edits.Number(2), 0);
    EXPECT_EQ(edits.Number(4), 3);
    // The repeat names question 1, still 1; shown under its new number.
    std::vector<ReviewWarning> fourth = edits.Warnings(4);
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_EQ(fourth[0].question, 3);
    EXPECT_EQ(fourth[0].other, 1);
    EXPECT_EQ(edits.rows().size(), 4u);  // a question left out is still listed

    // Leaving out is only a mark on the question, so taking it back returns the full count and all
    // the warnings.
    ASSERT_TRUE(edits.setLeftOut(2, false));
    EXPECT_EQ(edits.count(), 4);
    EXPECT_EQ(edits.warningCount(), review.warnings.size());
}

TEST(ReviewEditsTest, JoiningIsUndoneBySplittingAndPicturesFollowTheirRow) {
    const ImportReview review = Review(kFile);
    ReviewEdits edits(review);
    ASSERT_TRUE(edits.joinToPrevious(3));
    EXPECT_EQ(edits.rows(), (std::vector<std::int32_t>{1, 2, 4}));
    // A position in rows() counted from 0, not a question number: question 3 is now part of
    // question 2, which stands second.
    EXPECT_EQ(edits.rowOf(3), 1);
    EXPECT_EQ(edits.joinedInto(2), std::vector<std::int32_t>{3});
    // The joined row spans from the first line of question 2 to the end of question 3; lines
    // counts from 0, so they are entries 1 and 2.
    EXPECT_EQ(edits.Lines(2).first, review.lines[1].first);
    EXPECT_EQ(edits.Lines(2).end, review.lines[2].end);
    // A picture found for question 3 goes to the row it was joined into, and question 4 moves up
    // to 3. When that row is left out, the target is 0.
    EXPECT_EQ(edits.PictureTarget(3), 2);
    EXPECT_EQ(edits.PictureTarget(4), 3);
    ASSERT_TRUE(edits.setLeftOut(2, true));
    EXPECT_EQ(edits.PictureTarget(3), 0);
    ASSERT_TRUE(edits.setLeftOut(2, false));

    ASSERT_TRUE(edits.splitLast(2));
    // Question 2 has no joined part left, so a second split is refused.
    EXPECT_FALSE(edits.splitLast(2));
    EXPECT_EQ(edits.rows(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    const ImportReview written = edits.Apply();
    // Starts after the head record and covers the four questions and the closing zeros.
    EXPECT_EQ(std::memcmp(written.records.get() + 1, review.records.get() + 1, 5 * kRecordSize), 0);
}

// Text as the author types it: line breaks as CR LF, what GBK can't store
// named, what the field can't hold cut at a character and said.
TEST(ReviewEditsTest, TypedTextIsStoredAsTheFieldsHoldIt) {
    const ImportReview review = Review(kFile);
    const struct {
        const char* name;
        std::u16string content;
        std::u16string explanation;
        std::string stored;
        // The explanation field holds less than the content: 499 whole two-byte characters make
        // 998 bytes, where the content keeps 500.
        std::size_t explanationBytes;
        std::vector<WarningKind> added;
    } cases[] = {
        {"line breaks", u"a\nb\r\nc\rd", u"x", "a\r\nb\r\nc\r\nd", 1, {}},
        {"a character GBK lacks", u"a😀b", u"", "a?b", 0, {WarningKind::NotStorable}},
        {"too long for the fields", std::u16string(600, u'题'), std::u16string(600, u'解'),
         platform::ToGbk(std::u16string(500, u'题')), 998, {WarningKind::TextCut, WarningKind::ExplanationCut}},
        {"emptied", u"", u"", "", 0, {WarningKind::EmptyQuestion}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReviewEdits edits(review);
        // Text that is too long or can't be stored is still accepted; the warnings, not the return
        // value, tell what was lost.
        ASSERT_TRUE(edits.setContent(1, c.content));
        ASSERT_TRUE(edits.setExplanation(1, c.explanation));
        const TK_RECORD r = edits.Record(1);
        EXPECT_EQ(Content(r), c.stored);
        EXPECT_EQ(FieldBytes(r.explanation).size(), c.explanationBytes);
        EXPECT_EQ(Kinds(edits.Warnings(1)), c.added);
        if (c.added == std::vector<WarningKind>{WarningKind::NotStorable}) {
            EXPECT_EQ(edits.Warnings(1)[0].text, u"😀");
        }
    }
    // Text typed as it stands changes nothing.
    ReviewEdits same(review);
    // Question 1 holds LF CR LF, which typed text would store as CR LF CR LF. Unchanged text must
    // therefore not count as an edit, or the record would differ from what was read.
    ASSERT_TRUE(same.setContent(1, platform::FromGbk(Content(review.question(1)))));
    EXPECT_FALSE(same.any());
}

TEST(ReviewEditsTest, PaperQuestionsJoinWithTheirExplanationsAndTheFoundAnswer) {
    // Question 2 is the rest of question 1, read as its own (its answer found);
    // the first has none.
    const std::string file = platform::ToGbk(
        u"练习\r\n1. 甲的倒数是\r\nA. 子 B. 丑\r\n解析：一\r\n2. 乙\r\nA. 丙 B. 丁\r\n答案：B\r\n解析：二\r\n3. 戊\r\n答案：C\r\n");
    const ImportReview review = Review(file, ImportLayout::Paper);
    ASSERT_EQ(review.count(), 3);
    ReviewEdits edits(review);
    const std::vector<WarningKind> first = Kinds(edits.Warnings(1));
    // Counted rather than compared as a list, so other warnings on question 1 don't matter here.
    EXPECT_EQ(std::count(first.begin(), first.end(), WarningKind::NoAnswer), 1);
    ASSERT_TRUE(edits.joinToPrevious(2));
    const TK_RECORD r = edits.Record(1);
    // The first question's text ends in its line break already.
    EXPECT_EQ(FieldText(r.content), FieldText(review.question(1).content) + FieldText(review.question(2).content));
    EXPECT_TRUE(FieldText(review.question(1).content).ends_with(u"\r\n"));
    // Unlike the contents, the explanations get one line break between them.
    EXPECT_EQ(FieldText(r.explanation), u"一\r\n二");
    // Question 1 has no answer of its own, so the joined row takes B, code 2, from question 2, and
    // the NoAnswer warning goes.
    EXPECT_EQ(r.answer, 2);
    EXPECT_TRUE(edits.Warnings(1).empty());
    EXPECT_EQ(edits.count(), 2);
}

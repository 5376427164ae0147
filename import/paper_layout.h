// The question-document layout: papers as teachers write them. Numbered
// questions ("1." "2、" "（3）" "第4题"), options under them, the answer in
// an answer line ("答案：B"), in the stem's brackets ("（ B ）") or in an
// answer key after the questions, explanations ("解析：" "【解析】"), and
// section headings ("一、单项选择题") that restart the numbering. No Qt here.
#pragma once

#include "bank/bank_file.h"
#include "import/import_review.h"
#include "import/text_encoding.h"
#include "import/text_import.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// What one layout makes of a text: the records it fills and what the
// review shows of them.
struct LayoutResult {
    ImportReport report;
    std::vector<QuestionLines> lines;    // [k - 1] for question k
    std::vector<AnswerSource> sources;   // [k - 1] for question k
    std::vector<std::string> endLines;   // the "；" layout: [k - 1] the line that closed question k
    std::vector<ReviewWarning> warnings;
    // Line ranges (first, last) whose text is stored, ascending.
    std::vector<std::pair<std::int64_t, std::int64_t>> storedLines;
    std::int32_t answered = 0;  // stored questions whose answer the file gives
    std::int64_t unlisted = 0;  // warnings past kMaxListedWarnings
    bool cancelled = false;
};

// Reads GBK text as a question document into records[0 .. count + 1]
// (`records` has room for ImportRecordsNeeded(text.bytes)), as
// ImportGbkText does for the "；" layout (records past them may be written
// over: questions are written in place as they are read). A title line before the first
// question is dropped (a line that is a question is always read); other
// text before it is named in a warning. `marks`: an option marked in red or
// highlighted is the answer of a question that gives none otherwise.
// `control` is polled for cancelling; its permille moves from `from` to `to`.
LayoutResult ReadPaperLayout(const GbkText& text, bool dropFirstLine, TK_RECORD* records,
                             std::span<const TextMark> marks = {}, ReviewControl* control = nullptr,
                             std::int32_t from = 0, std::int32_t to = 1000);

// Most lines are read from their bytes, without decoding them (the
// default); off, every line is decoded. Both read a text alike: tests
// compare them.
void ReadPaperLinesFromBytes(bool on);

// At most how many questions ReadPaperLayout can read from GBK text: its
// questions start only at lines whose first character after blanks is a
// digit, "(" or "第" (in either width). Cheap: one or two characters a line.
std::int64_t PaperQuestionBound(std::string_view gbk);

// What the question-document layout makes of a line inside a question (not
// its first): text of the question, the next question's number label, or a
// line of its own kind that ends the question's text. For writers of such
// documents, who must know which lines would not read back as written.
enum class PaperLineKind {
    Text,
    Label,        // "3." "（3）" "第3题": starts question `number` when it is the next one
    Heading,      // "二、判断题": a section heading (or the key's)
    Answer,       // "答案：B" "答：" or an answer key's heading ("参考答案")
    Explanation,  // "解析：" "【分析】"
    Metadata,     // "难度：" "【考点】"
};
PaperLineKind PaperLineKindOf(std::u16string_view line, std::int32_t* number = nullptr);

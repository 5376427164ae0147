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
#include <utility>
#include <vector>

// What one layout makes of a text: the records it fills and what the
// review shows of them.
struct LayoutResult {
    ImportReport report;
    std::vector<QuestionLines> lines;    // [k - 1] for question k
    std::vector<AnswerSource> sources;   // [k - 1] for question k
    std::vector<ReviewWarning> warnings;
    // Line ranges (first, last) whose text is stored, ascending.
    std::vector<std::pair<std::int64_t, std::int64_t>> storedLines;
    std::int32_t answered = 0;  // stored questions whose answer the file gives
    std::int64_t unlisted = 0;  // warnings past kMaxListedWarnings
    bool cancelled = false;
};

// Reads GBK text as a question document into records[0 .. count + 1], as
// ImportGbkText does for the "；" layout. A title line before the first
// question is dropped (a line that is a question is always read); other
// text before it is named in a warning. `marks`: an option marked in red or
// highlighted is the answer of a question that gives none otherwise.
// `control` is polled for cancelling; its permille moves from `from` to `to`.
LayoutResult ReadPaperLayout(const GbkText& text, bool dropFirstLine, TK_RECORD* records,
                             std::span<const TextMark> marks = {}, ReviewControl* control = nullptr,
                             std::int32_t from = 0, std::int32_t to = 1000);

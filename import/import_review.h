// The import review: what an import file will give, before anything is
// written. It runs the importer's byte rules on the file's GBK text and
// keeps the records they fill, so that writing them afterwards stores
// exactly what was shown, and it notes what the rules dropped, cut or may
// have misread, each with its question and file line. No Qt here.
#pragma once

#include "bank/bank_file.h"
#include "import/text_encoding.h"
#include "import/text_import.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class WarningKind {
    NoQuestions,       // the file gives no question at all
    UnclosedText,      // text no end line closes (lines line .. lastLine): no question
    AnswerNotAtoD,     // an end line whose byte 10 is not A-D: answer A is stored
    LooksLikeEndLine,  // a text line that reads like an answer line but doesn't end the question
    AccidentalEnd,     // a line closed by 不, 一, 只 … in the middle of a sentence
    EmptyQuestion,     // a question without text (two end lines in a row)
    TextCut,           // the question's text is longer than the bank's field holds
    LeftOut,           // `count` questions past the bank's capacity, from line `line` on
    LongLine,          // a line longer than 199 bytes, read as several lines
    NotStorable,       // characters GBK can't store, or bytes that don't decode: "?"
    Gb18030,           // GB18030 four-byte characters, which GBK can't store: "?"
    NulByte,           // a NUL byte: the rest of the line is not read
    Same,              // the same question as question `other`
    Similar,           // similar to question `other`
    ExtraPicture,      // a question with more than one picture: only the first is taken
    PictureLeftOut,    // a picture in no question (first line, trailing text)
    PictureUnreadable, // a picture that can't be read: the question gets none
    // The question-document layout:
    NoNumberedQuestions,  // no line starts with a question number
    NoAnswer,          // a question whose answer was found nowhere: answer A is stored
    AnswerNotStorable, // an answer the bank can't hold ("AC", "E"): the question is left out
    OptionsWithoutStem,// a question whose first line is already an option
    NumberOutOfRun,    // a line starting with a number that breaks the run: read as text
    OutsideText,       // text before the first question, or in the answer key, that belongs to none
    KeyWithoutQuestion,// an answer in the answer key for a question number the file does not have
    ExplanationCut,    // the explanation is longer than the bank's field holds
    Formula,           // a formula written out as text: check it
    StandIn,           // characters GBK can't store, written as a readable stand-in
    FirstLineLikeQuestion, // the first line, dropped, reads like a question's text
    MoreWarnings,      // `count` further warnings, not listed
    PictureScaled,     // a picture larger than 4096 pixels on a side: scaled down to fit
    PictureSkipped,    // past the pixels one import converts: the question gets none
    PictureExternal,   // a picture linked from outside the document: not imported
    Converted,         // a .doc or .wps read after LibreOffice converted it
    VersionsLeftOut,   // a paper in several versions (Word or PDF): only the first read; `text` the others' letters
    // PDF papers:
    PdfPicture,        // the question's area holds a picture, which is not read
    PdfPagesWithoutText, // pages with no text (scanned): not read; `text` lists them ("3、5")
    NotChoice,         // `count` questions of section `text` (lines line .. lastLine) without options: left out
    PageFurniture,     // `count` lines of page headers and footers ("第1页（共3页）"), `text` the first: not read
    SharedPassage,     // a reading passage for the questions numbered `other` to `count`, kept with the first
};

// The layouts an import file can be read in.
enum class ImportLayout {
    Auto,     // the one that reads more of the file as questions with an answer; "；" on a tie
    EndLine,  // each question closed by a line ending in "；", the answer letter at its byte 10
    Paper,    // a question document: numbered questions, options, answer lines or an answer key
};

// Where a question's answer came from.
enum class AnswerSource : std::uint8_t {
    EndLine,       // byte 10 of its end line
    AnswerLine,    // a line "答案：B"
    StemBrackets,  // the brackets of its stem "（ B ）"
    AnswerKey,     // the answer key after the questions
    RedOption,     // the option shown in red (Word)
    Conclusion,    // its explanation's "故选：B"
    None,          // nowhere: answer A is stored
    HighlightedOption,  // the option highlighted or shaded (Word)
};

// Text a Word document shows in red or highlighted, by UTF-16 offsets in
// its line (as DocxMark).
struct TextMark {
    std::int64_t line = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool highlighted = false;  // highlighted or shaded rather than red
};

// Lets another thread follow a review and stop it.
struct ReviewControl {
    std::atomic<bool> cancel{false};
    std::atomic<std::int32_t> permille{0};  // how far the review is, 0..1000
};

// The warnings a review lists at most; the rest are counted in one
// MoreWarnings, so that a hostile file costs no more than a full bank.
inline constexpr std::size_t kMaxListedWarnings = 4 * static_cast<std::size_t>(BANK_CAPACITY);

struct ReviewWarning {
    WarningKind kind = WarningKind::NoQuestions;
    std::int32_t question = 0;  // the question it concerns, 0 for none
    std::int64_t line = 0;      // file line (from 1), 0 for none
    std::int64_t lastLine = 0;  // the last line of a range, else equal to line
    std::int32_t other = 0;     // Same, Similar: the earlier question
    std::int64_t count = 0;     // LeftOut, MoreWarnings: how many; LongLine: the pieces; NumberOutOfRun,
                                // AnswerNotStorable, KeyWithoutQuestion: the question number
    double similarity = 0;      // Similar
    std::u16string text = {};   // the characters concerned (NotStorable, StandIn), the byte read as answer,
                                // a picture's name, the answer not stored
};

// The file lines a stored question was made from.
struct QuestionLines {
    std::int64_t first = 0;  // its first text line, or its end line when it has no text
    std::int64_t end = 0;    // its end line
};

struct ImportReview {
    Encoding encoding = Encoding::Gbk;
    ImportLayout layout = ImportLayout::EndLine;  // the layout taken
    bool cancelled = false;  // stopped through its ReviewControl: nothing else is filled
    // The records the import writes: [0 .. count + 1] filled (there are
    // ImportRecordsNeeded of the text, no more).
    std::unique_ptr<TK_RECORD[]> records;
    ImportReport report;
    std::vector<QuestionLines> lines;    // [k - 1] for question k
    std::vector<ReviewWarning> warnings; // ordered by line
    // For each picture line given to the review, the question it belongs to
    // (0: none); a question takes the first picture of its lines.
    std::vector<std::int32_t> questionOfPicture;
    std::vector<AnswerSource> sources;   // [k - 1] for question k
    // The "；" layout: [k - 1] the line that closed question k, GBK without
    // its line break (a question joined to the one before takes it as text).
    std::vector<std::string> endLines;
    // When no question was read: a setting under which the file gives
    // some, and how many (0: none does).
    std::optional<ImportLayout> layoutThatReads;
    std::optional<Encoding> encodingThatReads;
    std::int32_t countThatReads = 0;

    std::int32_t count() const { return report.count; }
    const TK_RECORD& question(std::int32_t number) const { return records[number]; }
};

// What a review is given beside the text.
struct ReviewInput {
    ImportLayout layout = ImportLayout::Auto;
    std::span<const std::int64_t> pictures = {};  // lines on which a Word document holds a picture, in order
    std::span<const TextMark> marks = {};         // red or highlighted text of a Word document
    std::span<const std::int64_t> formulaLines = {};  // lines holding a formula written as text
    ReviewControl* control = nullptr;
};

// Reviews a text whose lines are GBK (as ToGbkText gives them).
ImportReview ReviewGbkText(const GbkText& text, bool dropFirstLine, const ReviewInput& input);
ImportReview ReviewGbkText(const GbkText& text, bool dropFirstLine, std::span<const std::int64_t> pictures = {});

// Reviews the bytes of a text file read in the chosen encoding.
ImportReview ReviewTextFile(std::string_view fileBytes, EncodingChoice choice, bool dropFirstLine,
                            ImportLayout layout = ImportLayout::Auto, ReviewControl* control = nullptr);

// When a review read no question: the setting that would read some
// ("把格式换成“试卷格式”可以读出3道题。"), or empty; and the same for the
// command line ("--layout paper reads 3 questions").
std::u16string EmptyReviewHint(const ImportReview& review);
std::string EmptyReviewHintForCommandLine(const ImportReview& review);

// "“；”结尾", "试卷格式" (Auto: "自动").
std::u16string LayoutName(ImportLayout layout);
// The choice named on tiku's command line: auto, end-line or paper; and back.
std::optional<ImportLayout> LayoutChoiceOf(std::string_view name);
std::string_view LayoutKeyword(ImportLayout layout);
// "答案行", "题干括号", "卷尾答案", "红色选项", "高亮选项", "结尾行", "未找到"; and a short
// name for machine-read output ("answer_line").
std::u16string AnswerSourceName(AnswerSource source);
std::string_view AnswerSourceKeyword(AnswerSource source);

// The review as a list reads it: each question followed by its warnings,
// and warnings of no question at their line among the questions (those of
// no line at the end).
struct ReviewRow {
    std::int32_t question = 0;  // the question of the row, or of the warning
    const ReviewWarning* warning = nullptr;  // null: the question itself
};
std::vector<ReviewRow> ReviewRows(const ImportReview& review);

// Orders warnings by line, warnings of no line last.
void SortWarnings(std::vector<ReviewWarning>& warnings);

// What a warning says, for the author; in a Word document lines are its
// paragraphs ("第 N 段").
std::u16string DescribeWarning(const ReviewWarning& warning, bool wordDocument = false);

// A short name of the kind ("unclosed_text"), for machine-read output.
std::string_view WarningKindName(WarningKind kind);

// A question's content on one line, for lists: line breaks become blanks.
std::u16string OneLine(std::u16string_view text);

// The layouts an import reads: the question-document layout against the
// four sample papers and papers built here, the choice between it and the
// "；" layout, stand-ins for characters GBK lacks, long lines, and Word
// documents made of the samples' paragraphs.
#include "docx_support.h"
#include "import/file_import.h"
#include "import/import_review.h"
#include "import/paper_layout.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

// Text is compared as UTF-8 so that a failing check prints readable characters. It takes a view,
// so literals and the strings FieldText returns can both be passed.
std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

// Binary mode keeps the sample's bytes and line ends as they are, since finding the encoding is
// part of what is tested. A file that can't be opened gives an empty string rather than an error
// here, and shows up as a wrong question count in the test that asked for it.
std::string Fixture(const char* name) {
    std::ifstream in(std::filesystem::path(TIKU_LAYOUT_FIXTURES) / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One question as the bank must store it. The content has its "\r\n" line ends and no number
// label. Answers 1 to 4 are A to D, 5 is wrong (错, ×) and 6 is right (对, √). The defaults stand
// for a question without explanation whose answer came from an answer line, so a row names only
// what differs.
struct Expected {
    std::u16string content;
    std::int32_t answer;
    std::u16string explanation = {};
    AnswerSource source = AnswerSource::AnswerLine;
};

using Seen = std::pair<WarningKind, std::int32_t>;  // kind, question

// One file and all that reading it must give. `file` holds the bytes themselves, not a path.
// `asked` is the layout passed in and `taken` the one the review must report, which differ when
// Auto is asked for. `warnings` left out means that no warning may appear, not that warnings are
// ignored.
struct LayoutCase {
    const char* name;
    std::string file;
    ImportLayout asked;
    ImportLayout taken;
    std::vector<Expected> questions;
    std::vector<Seen> warnings = {};
};

// Compares a whole review with its case. The ASSERT on the count keeps the loop from indexing past
// the expected questions; it leaves only this function, so a caller's loop goes on with its next
// case.
void ExpectReview(const ImportReview& review, const LayoutCase& c) {
    EXPECT_EQ(review.layout, c.taken);
    ASSERT_EQ(review.count(), static_cast<std::int32_t>(c.questions.size()));
    for (std::int32_t k = 1; k <= review.count(); ++k) {
        SCOPED_TRACE(k);
        const Expected& e = c.questions[static_cast<std::size_t>(k - 1)];
        // Questions are counted from 1, as the reader sees them, while the vectors beside them
        // start at 0. Hence `k` for question() and `k - 1` for `questions` and `sources`.
        const TK_RECORD& r = review.question(k);
        EXPECT_EQ(Utf8(FieldText(r.content)), Utf8(e.content));
        EXPECT_EQ(r.answer, e.answer);
        EXPECT_EQ(Utf8(FieldText(r.explanation)), Utf8(e.explanation));
        EXPECT_EQ(review.sources[static_cast<std::size_t>(k - 1)], e.source);
    }
    std::vector<Seen> seen;
    // The full list is compared, in order, so an extra, missing or moved warning fails the case.
    // Question 0 marks a warning that belongs to no imported question, such as one about a
    // question left out. Each warning met here must also have a text to show.
    for (const ReviewWarning& w : review.warnings) {
        seen.emplace_back(w.kind, w.question);
        EXPECT_FALSE(DescribeWarning(w).empty());
    }
    EXPECT_EQ(seen, c.warnings);
}

constexpr auto Auto = ImportLayout::Auto;
constexpr auto Paper = ImportLayout::Paper;
constexpr auto EndLine = ImportLayout::EndLine;
constexpr auto Key = AnswerSource::AnswerKey;
constexpr auto Brackets = AnswerSource::StemBrackets;

// What the four sample papers must give.
std::vector<LayoutCase> SampleCases() {
    return {
        {"numbers and answer lines", Fixture("1-编号与答案行.txt"), Auto, Paper,
         {{u"秦朝统一六国的时间是（　　）\r\nA. 公元前221年    B. 公元前206年    C. 公元前202年    D. 公元前230年\r\n", 1,
           u"公元前221年，秦灭六国，建立秦朝。"},
          {u"“贞观之治”出现在哪位皇帝统治时期？（　　）\r\nA．汉武帝\r\nB．唐太宗\r\nC．唐玄宗\r\nD．宋太祖\r\n", 2,
           u"唐太宗年号贞观，\r\n在位期间政治清明，史称“贞观之治”。"},
          {u"造纸术的改进者是（　　）\r\nA、蔡伦  B、毕昇  C、张衡  D、祖冲之\r\n", 1}}},
        {"answers in the stem's brackets", Fixture("2-题干内答案.txt"), Auto, Paper,
         {{u"长江是我国第（　　）长河。\r\nA、一  B、二  C、三  D、四\r\n", 1, u"", Brackets},
          {u"下列城市中，被称为“春城”的是（　　）\r\nA、北京\r\nB、哈尔滨\r\nC、昆明\r\nD、广州\r\n", 3, u"", Brackets},
          {u"我国面积最大的省级行政区是（　　）\r\n(A) 西藏  (B) 青海  (C) 内蒙古  (D) 新疆\r\n", 4, u"", Brackets}}},
        {"sections and true/false", Fixture("3-大题与判断题.txt"), Auto, Paper,
         {{u"下列动物中，属于鸟类的是（　　）\r\nA. 蝙蝠  B. 企鹅  C. 鲸  D. 蜜蜂\r\n", 2},
          {u"植物进行呼吸作用的主要场所是（　　）\r\nA. 叶绿体  B. 细胞核  C. 线粒体  D. 细胞壁\r\n", 3},
          {u"种子萌发需要适宜的温度。（　　）\r\n", 6, u"", Brackets},
          {u"所有植物都能开花。（　　）\r\n", 5, u"", Brackets},
          {u"青蛙是两栖动物。（　　）\r\n", 6},
          {u"鲸是鱼类。（　　）\r\n", 5}}},
        {"answer key at the end", Fixture("4-卷尾答案.txt"), Auto, Paper,
         {{u"— Would you like some tea? — ______.\r\nA. Yes, please  B. No, I don't  C. Yes, I do  D. Here you are\r\n",
           1, u"", Key},
          {u"She is good ______ playing the piano.\r\nA. in  B. at  C. on  D. for\r\n", 2, u"", Key},
          {u"There ______ a book and two pens on the desk.\r\nA. is  B. are  C. be  D. am\r\n", 1, u"", Key},
          {u"I have ______ finished my homework.\r\nA. yet  B. already  C. still  D. ever\r\n", 2, u"", Key}}},
    };
}

}  // namespace

TEST(LayoutTest, SamplePapersGiveWhatTheirReadmeSays) {
    for (const LayoutCase& c : SampleCases()) {
        SCOPED_TRACE(c.name);
        ExpectReview(ReviewTextFile(c.file, EncodingChoice::Auto, true, c.asked), c);
        // With the first line kept the questions are the same: a first line
        // that is a question or a heading is read either way, a title is
        // named as text outside the questions.
        const ImportReview kept = ReviewTextFile(c.file, EncodingChoice::Auto, false, c.asked);
        // The count is checked first because the next loop uses it to index the expected
        // questions. Only answers are compared here, as the full records were checked with the
        // first line dropped.
        ASSERT_EQ(kept.count(), static_cast<std::int32_t>(c.questions.size()));
        for (std::int32_t k = 1; k <= kept.count(); ++k)
            EXPECT_EQ(kept.question(k).answer, c.questions[static_cast<std::size_t>(k - 1)].answer);
        for (const ReviewWarning& w : kept.warnings) EXPECT_EQ(w.kind, WarningKind::OutsideText);
    }
}

TEST(LayoutTest, PapersBuiltByHand) {
    // Each row is a small paper for one rule. In the first, "1-2 CB" gives question 1 C (3) and
    // question 2 B (2), and the key's second "1." belongs to 丙 because the key repeats the section
    // headings. In the row on broken runs, "3." comes after 1, so it stays text of question 1 with
    // a warning, and the "2." after it still starts question 2.
    const LayoutCase cases[] = {
        {"answer key with ranges, sections and explanations",
         Utf8(u"期末卷\n一、选择题\n1. 甲（　　）\nA. 一 B. 二 C. 三 D. 四\n2. 乙\nA. 一 B. 二 C. 三 D. 四\n"
              u"二、判断题\n1. 丙。（　　）\n2. 丁。（　　）\n答案与解析\n一、选择题\n1-2 CB\n二、判断题\n"
              u"1.√ 解析：因为对。\n补充一行。\n2. 错\n【知识点】植物\n"),
         Auto, Paper,
         {{u"甲（　　）\r\nA. 一 B. 二 C. 三 D. 四\r\n", 3, u"", Key},
          {u"乙\r\nA. 一 B. 二 C. 三 D. 四\r\n", 2, u"", Key},
          {u"丙。（　　）\r\n", 6, u"因为对。\r\n补充一行。", Key},
          {u"丁。（　　）\r\n", 5, u"【知识点】植物", Key}}},
        {"answers the bank can't hold leave their question out",
         Utf8(u"1. 多选\nA. 一 B. 二\n答案：AC\n2. 第五项\n答案：E\n3. 单选\nA. 一 B. 二\n答案：B\n"), Auto, Paper,
         {{u"单选\r\nA. 一 B. 二\r\n", 2}},
         {{WarningKind::AnswerNotStorable, 0}, {WarningKind::AnswerNotStorable, 0}}},
        {"no answer: A with a warning; options without a stem",
         Utf8(u"练习\n1. 没有答案的题\nA. 一 B. 二\n2. A. 一 B. 二\n答案：B\n"), Auto, Paper,
         {{u"没有答案的题\r\nA. 一 B. 二\r\n", 1, u"", AnswerSource::None}, {u"A. 一 B. 二\r\n", 2}},
         {{WarningKind::NoAnswer, 1}, {WarningKind::OptionsWithoutStem, 2}}},
        {"a number that breaks the run is text",
         Utf8(u"练习\n1. 下面的\n3. 不是新题\n答案：A\n2. 第二题\n答案：B\n"), Auto, Paper,
         {{u"下面的\r\n3. 不是新题\r\n", 1}, {u"第二题\r\n", 2}}, {{WarningKind::NumberOutOfRun, 1}}},
        {"labels and answers in full-width and other forms, options on the stem's line; no options and no answer: "
         "left out",
         Utf8(u"练习\n第1题 甲 A．一 B．二 C．三 D．四\n【答案】Ｄ\n２．乙\n参考答案：C\n(3)丙\n答：A。\n4) 丁\n答案 B\n"
              u"5）戊\n答案是一个字\n"),
         Auto, Paper,
         {{u"甲\r\nA．一 B．二 C．三 D．四\r\n", 4}, {u"乙\r\n", 3}, {u"丙\r\n", 1}, {u"丁\r\n", 2}},
         {{WarningKind::NotChoice, 0}}},
        {"explanation markers and metadata at the end of the explanation",
         Utf8(u"练习\n1. 甲\n【考点】地理\n答案：B 解析：第一行\n第二行\n【点睛】记住\n【难度】易\n"), Auto, Paper,
         {{u"甲\r\n", 2, u"第一行\r\n第二行\r\n【点睛】记住\r\n【考点】地理\r\n【难度】易"}}},
        {"a paper with lines ending in “；” is still a paper",
         Utf8(u"练习\n1. 甲\n答案：A\n解析：因为一；\n2. 乙\n答案：B\n解析：因为二；\n3. 丙\n答案：C\n"), Auto, Paper,
         {{u"甲\r\n", 1, u"因为一；"}, {u"乙\r\n", 2, u"因为二；"}, {u"丙\r\n", 3}}},
        {"a “；” file is read as today on a tie",
         Utf8(u"标题\n1. 甲\n正确答案：A；\n2. 乙\n正确答案：B；\n"), Auto, EndLine,
         {{u"1. 甲\n\r\n", 1, u"", AnswerSource::EndLine}, {u"2. 乙\n\r\n", 2, u"", AnswerSource::EndLine}}},
        {"the “；” layout asked for", Utf8(u"练习\n1. 甲\n答案：A\n解析：因为一；\n"), EndLine, EndLine,
         {{u"1. 甲\n\r\n答案：A\n\r\n", 1, u"", AnswerSource::EndLine}},
         {{WarningKind::LooksLikeEndLine, 1}, {WarningKind::AnswerNotAtoD, 1}}},
        {"the paper layout asked for on a file without numbers", Utf8(u"标题\n甲\n正确答案：A；\n"), Paper, Paper, {},
         {{WarningKind::OutsideText, 0}, {WarningKind::NoNumberedQuestions, 0}}},
        {"the dropped first line reads like a question",
         Utf8(u"1. 第一题是什么？\n正确答案：A；\n第二题\n正确答案：B；\n"), Auto, EndLine,
         {{u"", 1, u"", AnswerSource::EndLine}, {u"第二题\n\r\n", 2, u"", AnswerSource::EndLine}},
         {{WarningKind::FirstLineLikeQuestion, 0}, {WarningKind::EmptyQuestion, 1}}},
        {"the next number inside an explanation goes on explaining until its question comes",
         Utf8(u"练习\n1. 甲（　　）\nA. 一 B. 二 C. 三 D. 四\n答案：A\n解析：理由有二：\n2．由于一\n3. 因为二\n"
              u"2. 乙在哪里（　　）\nA. 东 B. 南 C. 西 D. 北\n答案：B\n解析：见下。\n3. 丙\n答案：C\n"),
         Auto, Paper,
         {{u"甲（　　）\r\nA. 一 B. 二 C. 三 D. 四\r\n", 1, u"理由有二：\r\n2．由于一\r\n3. 因为二"},
          {u"乙在哪里（　　）\r\nA. 东 B. 南 C. 西 D. 北\r\n", 2, u"见下。"},
          {u"丙\r\n", 3}}},
        {"numbered lines in an answer key's explanation are no answers",
         Utf8(u"练习\n1. 甲\nA. 一 B. 二\n2. 乙\nA. 一 B. 二\n参考答案\n1. A 解析：理由：\n1. 对于甲，A 对。\n"
              u"2. 对于乙，B 错。\n2. B\n"),
         Auto, Paper,
         {{u"甲\r\nA. 一 B. 二\r\n", 1, u"理由：\r\n1. 对于甲，A 对。\r\n2. 对于乙，B 错。", Key},
          {u"乙\r\nA. 一 B. 二\r\n", 2, u"", Key}}},
        {"questions after an answer key are read, numbered anew or on",
         Utf8(u"一、选择题\n1. 甲\nA. 一 B. 二\n2. 乙\nA. 一 B. 二\n参考答案\n1.A 2.B\n二、判断题\n1. 丙。（　　）\n"
              u"2. 丁。（　　）\n参考答案\n1.√ 2.×\n3. 戊\nA. 一 B. 二\n答案：B\n"),
         Auto, Paper,
         {{u"甲\r\nA. 一 B. 二\r\n", 1, u"", Key},
          {u"乙\r\nA. 一 B. 二\r\n", 2, u"", Key},
          {u"丙。（　　）\r\n", 6, u"", Key},
          {u"丁。（　　）\r\n", 5, u"", Key},
          {u"戊\r\nA. 一 B. 二\r\n", 2}}},
        {"a label followed by a digit starts the next question; a decimal is text",
         Utf8(u"二、判断题\n20. 冰是固体，\n1.5 千克的冰仍是冰。（√）\n21．0 ℃ 时，水会结冰。（ ）\n"
              u"22. 水在 100 ℃ 沸腾。（×）\n参考答案\n21. 错\n"),
         Auto, Paper,
         {{u"冰是固体，\r\n1.5 千克的冰仍是冰。（　　）\r\n", 6, u"", Brackets},
          {u"0 ℃ 时，水会结冰。（ ）\r\n", 5, u"", Key},
          {u"水在 100 ℃ 沸腾。（　　）\r\n", 5, u"", Brackets}}},
        {"an answer key number without its question",
         Utf8(u"练习\n1. 甲\n参考答案\n1.A 2.B\n"), Auto, Paper, {{u"甲\r\n", 1, u"", Key}},
         {{WarningKind::KeyWithoutQuestion, 0}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first line is dropped in each case, which is why most papers open with a title. The
        // layouts differ on a first line that is a question: the paper starting with "1. 多选" still
        // reports that question's answer, while in the "；" layout "1. 第一题是什么？" is gone and
        // question 1 is stored empty, with a warning.
        ExpectReview(ReviewTextFile(c.file, EncodingChoice::Auto, true, c.asked), c);
    }
}

TEST(LayoutTest, RedOptionAnswersAndFormulasAreNamed) {
    const GbkText text = GbkTextOf(u"练习\n1. 甲\nA. 一  B. 二  C. 三\n2. 乙\nA. 一\nB. 二\n答案：A\n");
    // Option B of question 1 is red; so is option B of question 2, which has its answer line.
    const TextMark marks[] = {{3, 8, 12}, {6, 0, 4}};
    const std::int64_t formulas[] = {2, 3, 4};
    const ImportReview review =
        ReviewGbkText(text, true, {.layout = ImportLayout::Auto, .marks = marks, .formulaLines = formulas});
    ASSERT_EQ(review.count(), 2);
    EXPECT_EQ(review.question(1).answer, 2);
    // With no answer line, the red option B decides the answer of question 1. Question 2 has B in
    // red as well, but its answer line says A, and the line wins over the colour.
    EXPECT_EQ(review.sources[0], AnswerSource::RedOption);
    EXPECT_EQ(review.question(2).answer, 1);
    EXPECT_EQ(review.sources[1], AnswerSource::AnswerLine);
    std::vector<Seen> seen;
    for (const ReviewWarning& w : review.warnings) seen.emplace_back(w.kind, w.question);
    EXPECT_EQ(seen, (std::vector<Seen>{{WarningKind::Formula, 1}, {WarningKind::Formula, 2}}));
}

TEST(LayoutTest, CharactersGbkLacksGetReadableStandIns) {
    const GbkText text = GbkTextOf(u"x²³+H₂O−1 ✓✗⋯•😀\n");
    EXPECT_EQ(text.bytes, platform::ToGbk(u"x^23+H_2O－1 √×…·?\n"));
    std::u16string standIns;
    for (const LostCharacter& lost : text.lost)
        if (lost.why == LostCharacter::Why::StandIn) standIns += lost.character + u"=" + lost.standIn + u" ";
    EXPECT_EQ(standIns, u"²=^2 ³=3 ₂=_2 −=－ ✓=√ ✗=× ⋯=… •=· ");

    // In a review: one warning of the stand-ins of a line, one of its "?".
    const ImportReview review = ReviewTextFile(Utf8(u"练习\n1. H₂O是水吗？😀（✓）\n"), EncodingChoice::Auto, true);
    ASSERT_EQ(review.count(), 1);
    EXPECT_EQ(review.question(1).answer, 6);
    EXPECT_EQ(Utf8(FieldText(review.question(1).content)), Utf8(u"H_2O是水吗？?（　　）\r\n"));
    std::vector<WarningKind> kinds;
    for (const ReviewWarning& w : review.warnings) kinds.push_back(w.kind);
    EXPECT_EQ(kinds, (std::vector<WarningKind>{WarningKind::StandIn, WarningKind::NotStorable}));
}

TEST(LayoutTest, LongLinesAreNeverCutInsideACharacter) {
    // 150 中 (300 bytes) behind an ASCII byte: the 199-byte cut would fall
    // inside a character, at odd and at even offsets alike.
    for (const std::string lead : {"", "x"}) {
        SCOPED_TRACE(lead.size());
        // The lead goes through FromGbk only to become UTF-16; it is empty or a single "x". With
        // 300 or 301 bytes, the line is longer than one 199-byte piece and shorter than two.
        const std::u16string line = platform::FromGbk(lead) + std::u16string(150, u'中');
        const std::string endLineFile = platform::ToGbk(u"T\n" + line + u"\n正确答案：A；\n");
        const ImportReview endLine = ReviewTextFile(endLineFile, EncodingChoice::Auto, true, EndLine);
        ASSERT_EQ(endLine.count(), 1);
        const std::u16string stored = FieldText(endLine.question(1).content);
        // Half a character can't be decoded to what it was, so a "?" in the stored text would
        // betray a cut in the wrong place.
        EXPECT_EQ(stored.find(u'?'), std::u16string::npos);
        std::u16string joined = stored;
        // The "；" layout adds line breaks of its own, at the cut and at the line's end. With all
        // of them taken out, the text must be the original line, which shows that the cut neither
        // lost nor doubled a character.
        std::erase(joined, u'\r');
        std::erase(joined, u'\n');
        EXPECT_EQ(joined, line);

        const std::string paperFile = platform::ToGbk(u"T\n1. " + line + u"\n答案：A\n");
        const ImportReview paper = ReviewTextFile(paperFile, EncodingChoice::Auto, true, Paper);
        ASSERT_EQ(paper.count(), 1);
        // The paper layout keeps the long line in one piece: only the "1. " label goes and a
        // single "\r\n" is added, so nothing is stripped before comparing.
        EXPECT_EQ(FieldText(paper.question(1).content), line + u"\r\n");
    }
}

TEST(LayoutTest, WarningsStayBoundedOnAHostileFile) {
    // 200 000 lines that each read like an answer line: one question, and
    // no more warnings than a bank's worth.
    std::string file = "T\n";
    // The literal is split before "B" because a hex escape takes in as many hex digits as follow:
    // "\xBAB" would be read as one escape and not as the byte 0xBA and the letter B.
    for (int i = 0; i < 200000; ++i) file += "\xB4\xF0\xB0\xB8\xA3\xBA" "B\n";  // 答案：B
    const ImportReview review = ReviewTextFile(file, EncodingChoice::Gbk, true, EndLine);
    // The list may run a few entries past its limit, for the closing entry and its like, but must
    // not grow with the file. The last entry stands for the warnings not listed and carries their
    // number, so the reader still learns how many there were.
    ASSERT_LE(review.warnings.size(), kMaxListedWarnings + 3);
    EXPECT_EQ(review.warnings.back().kind, WarningKind::MoreWarnings);
    EXPECT_GT(review.warnings.back().count, 180000);
}

TEST(LayoutTest, ACancelledReviewStopsAndFillsNothing) {
    std::string file = "T\n";
    for (int i = 1; i <= 9000; ++i) file += std::to_string(i) + ". Q\nA. x B. y\n";
    ReviewControl control;
    // Cancelled before the start, so each layout has to notice the flag by itself during its
    // reading. Auto is in the list as well because it has to choose between the two readings
    // first.
    control.cancel = true;
    for (ImportLayout layout : {Auto, EndLine, Paper}) {
        const ImportReview review = ReviewTextFile(file, EncodingChoice::Gbk, true, layout, &control);
        EXPECT_TRUE(review.cancelled);
        // A cancelled review hands out no records at all, not the part read so far. Code that uses
        // a review has to look at `cancelled` before it asks for questions.
        EXPECT_EQ(review.records, nullptr);
    }
    // A new control, since the flag of the first stays set. This run shows that passing a control
    // changes nothing as long as it isn't cancelled.
    ReviewControl running;
    const ImportReview review = ReviewTextFile(file, EncodingChoice::Gbk, true, Paper, &running);
    EXPECT_FALSE(review.cancelled);
    // The 9000 questions have to outnumber what one import may hold, or `leftOut` would have
    // nothing to count. The surplus is counted, not dropped in silence, and the progress still
    // ends at exactly 1000.
    EXPECT_EQ(review.count(), kMaxImportQuestions);
    EXPECT_EQ(review.report.leftOut, 9000 - kMaxImportQuestions);
    EXPECT_EQ(running.permille, 1000);
}

// Word documents made of the samples' lines, one paragraph each, import as
// the text does.
TEST(LayoutTest, WordDocumentsOfTheSamplesImportAsTheirText) {
    using namespace testing_support;
    // The document and whatever the import writes have relative names, so they land in this test's
    // own folder. Each sample overwrites the "卷.docx" of the one before.
    ScopedWorkDir dir;
    for (const LayoutCase& c : SampleCases()) {
        SCOPED_TRACE(c.name);
        const GbkText text = ToGbkText(c.file, EncodingChoice::Auto);
        std::string body;
        std::string line;
        // The samples may be in different encodings, so the text is first brought to GBK and from
        // there to UTF-8 for the document. The added "\n" closes a last line that has no line end;
        // without it that line would never become a paragraph.
        for (const char ch : platform::ToUtf8(platform::FromGbk(text.bytes)) + "\n") {
            // Line ends may be "\r\n", and a "\r" left in the text would become part of the
            // paragraph.
            if (ch == '\r') continue;
            if (ch != '\n') {
                line += ch;
                continue;
            }
            body += Paragraph(line);
            line.clear();
        }
        WriteBytes("卷.docx", MakeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", DocumentXml(body)}}));
        PreparedImport prepared = PrepareImport(u"卷.docx", EncodingChoice::Auto, true);
        ASSERT_TRUE(prepared.readable);
        // The same expectations as for the text file, sources and warnings included, so a
        // difference between the two ways in shows here. Writing comes after this check and must
        // store as many questions as the review showed.
        ExpectReview(prepared.review, c);
        const TextImportResult written = WritePreparedImport(prepared);
        ASSERT_EQ(written.status, ImportStatus::Ok) << written.error;
        EXPECT_EQ(written.report.count, static_cast<std::int32_t>(c.questions.size()));
    }
}

// Bytes that form no character must not upset the reading of the line around them, nor of the
// answer line after it. This matters most for the lead byte at the very end of the stem, which
// must not swallow the line end.
TEST(LayoutTest, BytesThatAreNoCharacterAreStoredAsTheRoundTripGivesThem) {
    // 0xFF, a lead byte before ASCII, a pair GBK lacks, 0x80, a lead byte at
    // the line's end: the paper layout copies bytes as the "；" layout does.
    const std::string stem = "a\xFF" "b\xB1" "c\xA2\xE3" "d\x80" "e\xB1";
    const ImportReview review = ReviewTextFile("T\n1. " + stem + "\n" + platform::ToGbk(u"答案：A") + "\n",
                                               EncodingChoice::Gbk, true, Paper);
    ASSERT_EQ(review.count(), 1);
    // The expected bytes come from the codec itself and aren't written out, so the test ties the
    // paper layout to the round trip and holds whatever that puts in place of a broken byte.
    std::string expected;
    platform::AppendGbkRoundTrip(stem, expected);
    EXPECT_EQ(std::string(review.question(1).content), expected + "\r\n");
    EXPECT_EQ(review.question(1).answer, 1);
}

namespace {

// A paper of lines drawn from the forms the layout knows and from bytes
// that are no character, for the two readings to disagree on if they can.
std::string RandomPaper(std::uint32_t& seed) {
    // Gives a number from 0 to n - 1; n must not be 0. The product wraps at 32 bits, as unsigned
    // arithmetic does, and the upper half is used because the low bits of such a generator repeat
    // after a few steps. The seed is the caller's, so each paper goes on where the last one
    // stopped.
    auto next = [&seed](std::size_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>(seed >> 16) % n;
    };
    // Built once, on the first call, and kept in GBK, because the papers are put together as
    // bytes. Pieces joined that way can form what no text would hold: a single lead byte may pair
    // up with the first byte of the piece after it.
    static const std::vector<std::string> pieces = [] {
        std::vector<std::string> out;
        for (const char16_t* p :
             {u"1.", u"2.", u"3、", u"４．", u"5.", u"(6)", u"（7）", u"第8题", u"9)", u"10．", u"21.0", u"1 .", u"0.",
              u"12345.", u"A.", u"B.", u"Ｃ．", u"D、", u"E:", u"(A)", u"（Ｂ）", u"A．", u"H.", u" ", u"  ", u"\t",
              u"　", u"\r", u"答案：B", u"答案：Ｃ", u"答案: D", u"答案：E", u"答案：AB", u"答案:  A", u"答案 A",
              u"答案：对", u"答案：", u"【答案】B", u"正确答案：A", u"答：C", u"解析：因为", u"【解析】", u"【点睛】",
              u"难度：易", u"【考点】", u"参考答案", u"答案与解析", u"1-3 ABC", u"1.A 2.B", u"1. 对", u"一、选择题",
              u"二、判断题", u"第一部分", u"（ B ）", u"(√)", u"（×）", u"（　　）", u"下列说法正确的是", u"甲乙丙",
              u"。", u"，", u"？", u"啊", u"x", u"≥", u"［", u"[", u"Ａ", u"１"})
            out.push_back(platform::ToGbk(p));
        // The zero byte needs its length given: strlen would return 0 and the piece would be
        // empty. The test on raw[0] picks it out, since no other piece starts with a zero.
        for (const char* raw : {"\x80", "\xFF", "\xB1", "\xA2\xE3", "\xA1", "\xA3", std::string_view("\0", 1).data()})
            out.emplace_back(raw, raw[0] == '\0' ? 1 : std::strlen(raw));
        return out;
    }();
    std::string paper;
    // From 1 to 40 lines of 0 to 5 pieces each, so empty lines turn up as well.
    const std::size_t lines = 1 + next(40);
    for (std::size_t l = 0; l < lines; ++l) {
        const std::size_t parts = next(6);
        for (std::size_t p = 0; p < parts; ++p) paper += pieces[next(pieces.size())];
        paper += '\n';
    }
    return paper;
}

// Reads one text twice, once from the bytes and once decoded, and compares all that comes out.
// ReadPaperLinesFromBytes is a switch that outlives the call, so it is put back to true before the
// first check: an ASSERT that fails leaves this function, and later tests would otherwise run with
// the wrong reading.
void ExpectSameReading(const GbkText& text, bool dropFirstLine) {
    std::unique_ptr<TK_RECORD[]> fromBytes(new TK_RECORD[BANK_CAPACITY]);
    std::unique_ptr<TK_RECORD[]> decoded(new TK_RECORD[BANK_CAPACITY]);
    ReadPaperLinesFromBytes(true);
    const LayoutResult a = ReadPaperLayout(text, dropFirstLine, fromBytes.get());
    ReadPaperLinesFromBytes(false);
    const LayoutResult b = ReadPaperLayout(text, dropFirstLine, decoded.get());
    ReadPaperLinesFromBytes(true);
    ASSERT_EQ(a.report.count, b.report.count);
    // Whole records are compared, two more than there are questions, so bytes behind the end of a
    // field's text count too. The buffers aren't cleared here, so the reader has to write this
    // whole stretch in both runs. The count was checked just before because it sets the length.
    EXPECT_EQ(std::memcmp(fromBytes.get(), decoded.get(), kRecordSize * static_cast<std::size_t>(a.report.count + 2)),
              0);
    EXPECT_EQ(a.report.leftOut, b.report.leftOut);
    EXPECT_EQ(a.report.cutNumbers, b.report.cutNumbers);
    EXPECT_EQ(a.sources, b.sources);
    EXPECT_EQ(a.storedLines, b.storedLines);
    EXPECT_EQ(a.answered, b.answered);
    EXPECT_EQ(a.unlisted, b.unlisted);
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t k = 0; k < a.lines.size(); ++k) {
        EXPECT_EQ(a.lines[k].first, b.lines[k].first);
        EXPECT_EQ(a.lines[k].end, b.lines[k].end);
    }
    ASSERT_EQ(a.warnings.size(), b.warnings.size());
    for (std::size_t k = 0; k < a.warnings.size(); ++k) {
        const ReviewWarning& x = a.warnings[k];
        const ReviewWarning& y = b.warnings[k];
        // std::tie compares six fields in one check, with the line range and the text among them,
        // and not only kind and question as in the tables above.
        EXPECT_EQ(std::tie(x.kind, x.question, x.line, x.lastLine, x.count, x.text),
                  std::tie(y.kind, y.question, y.line, y.lastLine, y.count, y.text));
    }
}

}  // namespace

// Most lines are read from their bytes without being decoded: on the
// samples and on thousands of papers of random lines that reading and the
// decoded one give the same records, warnings and lines.
TEST(LayoutTest, ReadingLinesFromTheirBytesGivesWhatDecodingGives) {
    for (const LayoutCase& c : SampleCases()) {
        SCOPED_TRACE(c.name);
        ExpectSameReading(ToGbkText(c.file, EncodingChoice::Auto), true);
    }
    // The bytes reading knows the full-width forms, the ideographic space
    // and "、" by their lead bytes 0xA1 and 0xA3: no other pair is one.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        if (lead == 0xA1 || lead == 0xA3) continue;
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string c = platform::FromGbk(std::string_view(pair, 2));
            // Pairs that don't decode to a single character are passed over; the loops run over
            // more trail bytes than GBK uses.
            if (c.size() != 1) continue;
            // The ranges are the full-width forms U+FF01 to U+FF5E, the ideographic space U+3000
            // and "、" U+3001. ASCII and the no-break space are ruled out too: a pair that decoded
            // to one of them would mean something to the layout that the bytes reading misses.
            EXPECT_FALSE((c[0] >= 0xFF01 && c[0] <= 0xFF5E) || c[0] == 0x3000 || c[0] == 0x3001 || c[0] < 0x80 || c[0] == 0xA0)
                << std::hex << lead << trail;
        }
    }
    std::uint32_t seed = 7;
    // The fixed seed makes each run draw the same 3000 papers, so a failure can be repeated. The
    // loop stops at the first failure, whose paper is in the trace; it doesn't start at all if a
    // check above has failed.
    for (int i = 0; i < 3000 && !testing::Test::HasFailure(); ++i) {
        GbkText text;
        text.bytes = RandomPaper(seed);
        SCOPED_TRACE(testing::PrintToString(text.bytes));
        // Every second paper keeps its first line, so both settings are compared over many first
        // lines.
        ExpectSameReading(text, i % 2 == 0);
    }
}

namespace {

// Returning all answers at once lets a single comparison check their number, order and values. The
// tests use it with ASSERT before they ask for a question by its number.
std::vector<std::int32_t> AnswersOf(const ImportReview& review) {
    std::vector<std::int32_t> answers;
    for (std::int32_t k = 1; k <= review.count(); ++k) answers.push_back(review.question(k).answer);
    return answers;
}

// An empty result means that there is no warning of this kind; warnings of other kinds aren't seen
// here, so tests that allow none check the list itself as well.
std::vector<std::string> MessagesOf(const ImportReview& review, WarningKind kind) {
    std::vector<std::string> messages;
    for (const ReviewWarning& w : review.warnings)
        if (w.kind == kind) messages.push_back(Utf8(DescribeWarning(w)));
    return messages;
}

std::string ContentOf(const ImportReview& review, std::int32_t k) { return Utf8(FieldText(review.question(k).content)); }

// Three questions of four options each; their answers come from `key`.
std::string ThreeQuestions() {
    // The title is there to be dropped as the first line. The text ends in a line break, so a test
    // can append its key directly and have it start on a line of its own.
    return Utf8(u"练习\n1．甲\nA．一 B．二 C．三 D．四\n2．乙\nA．一 B．二 C．三 D．四\n3．丙\nA．一 B．二 C．三 D．四\n");
}

}  // namespace

TEST(LayoutTest, MoreSamplePapersGiveWhatTheirReadmeSays) {
    const ImportReview grid = ReviewTextFile(Fixture("5-答案表格.txt"), EncodingChoice::Auto, true);
    EXPECT_EQ(AnswersOf(grid), (std::vector<std::int32_t>{1, 2, 2, 3, 2, 2, 4, 1, 3, 2, 1, 2}));
    // The page's footer between questions 6 and 7 is no question's.
    EXPECT_EQ(ContentOf(grid, 6), Utf8(u"元朝设立宣政院管辖（　　）\r\nA．台湾　　B．西藏　　C．新疆　　D．云南\r\n"));
    // One warning covers all such lines: it quotes the first and gives their number.
    EXPECT_EQ(MessagesOf(grid, WarningKind::PageFurniture),
              std::vector<std::string>{"“七年级历史　第1页（共3页）”等1行是页眉页脚或重复的标题，没有导入。"});

    const ImportReview site = ReviewTextFile(Fixture("6-参考答案与试题解析.txt"), EncodingChoice::Auto, true);
    EXPECT_EQ(site.layout, ImportLayout::Paper);
    EXPECT_EQ(AnswersOf(site), (std::vector<std::int32_t>{1, 2, 4, 1, 2, 2, 3, 1}));
    for (std::int32_t k = 1; k <= site.count(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(site.sources[static_cast<std::size_t>(k - 1)], AnswerSource::Conclusion);
        // The repeated title before the repeat is no part of question 8.
        EXPECT_EQ(ContentOf(site, k).find("学年"), std::string::npos);
    }
    // The marker that opens the explanation is taken off, while the later ones, 【解答】 and 【点评】,
    // stay as part of its text.
    EXPECT_EQ(Utf8(FieldText(site.question(4).explanation)),
              Utf8(u"把x=2代入方程计算即可求出a的值．\r\n【解答】解：把x=2代入方程得：4+a=1，\r\n解得：a=﹣3，\r\n故选：A．\r\n"
                   u"【点评】此题考查了一元一次方程的解．"));

    const ImportReview mixed = ReviewTextFile(Fixture("7-选择判断填空简答.txt"), EncodingChoice::Auto, true);
    // Eight choice questions and then five true/false ones. The fill-in and short-answer sections
    // add nothing to this list and appear only in the two messages below, one for each section
    // with the number of its questions.
    EXPECT_EQ(AnswersOf(mixed), (std::vector<std::int32_t>{3, 3, 2, 4, 3, 1, 3, 1, 6, 5, 5, 6, 5}));
    EXPECT_EQ(MessagesOf(mixed, WarningKind::NotChoice),
              (std::vector<std::string>{"三、填空题：3 道题不是选择题，未导入", "四、简答题：2 道题不是选择题，未导入"}));
}

TEST(LayoutTest, StemsThatStartWithADigitAreRead) {
    const struct {
        const char16_t* stem;
    } cases[] = {{u"3 的倒数是（　　）"}, {u"1+1="}, {u"12÷3="}, {u"2x+1=3"}, {u"5 千克等于多少克"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.stem));
        for (const char16_t* mark : {u"．", u"."}) {
            // The stem follows the mark without a blank, so the line looks like a decimal:
            // "1.12÷3=" has to be read as number 1 and the stem "12÷3=". Question 2 gets a further
            // "2" in front of its stem, so "2.212÷3=" must give number 2. Both numbers are the
            // next in their run, unlike the "1.5 千克" inside question 20 in the table further up.
            const std::u16string file = u"练习\n1" + std::u16string(mark) + c.stem + u"\nA．1 B．2 C．3 D．4\n答案：C\n2" +
                                        mark + u"2" + c.stem + u"\nA．1 B．2\n答案：D\n";
            const ImportReview review = ReviewTextFile(Utf8(file), EncodingChoice::Auto, true);
            EXPECT_EQ(review.layout, ImportLayout::Paper);
            // Question 2 offers only A and B, yet its answer D is stored as 4 and no warning is
            // expected: the answer isn't measured against the options present.
            ASSERT_EQ(AnswersOf(review), (std::vector<std::int32_t>{3, 4}));
            EXPECT_EQ(ContentOf(review, 1), Utf8(std::u16string(c.stem) + u"\r\nA．1 B．2 C．3 D．4\r\n"));
            EXPECT_TRUE(review.warnings.empty());
        }
    }
}

TEST(LayoutTest, AnswerKeysInTheirUsualFormsAreRead) {
    const struct {
        const char* name;
        const char16_t* key;
    } cases[] = {
        {"grid, tabs", u"参考答案\n题号\t1\t2\t3\n答案\tC\tA\tB\n"},
        {"grid, blanks", u"参考答案\n题 号  1  2  3\n答 案  C  A  B\n"},
        {"grid, rules, no heading", u"|题号|1|2|3|\n|答案|C|A|B|\n"},
        {"grid in two parts", u"答案\n题号\t1\t2\n答案\tC\tA\n题号\t3\n答案\tB\n"},
        {"numbers in brackets", u"参考答案\n（1）C （2）A （3）B\n"},
        {"no heading", u"1.C 2.A 3.B\n"},
        {"a range without a heading", u"1～3：CAB\n"},
        {"选择题答案", u"选择题答案\n1-3 CAB\n"},
        {"参考答案及评分标准", u"参考答案及评分标准\n1．C 2．A 3．B\n"},
        {"the section's heading with its answers", u"一、选择题：1-3 CAB\n"},
        {"small letters", u"参考答案\n1-3 cab\n"},
    };
    // All the keys say the same, C A B, so a single expectation serves every form: 3, 1, 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportReview review = ReviewTextFile(ThreeQuestions() + Utf8(c.key), EncodingChoice::Auto, true);
        EXPECT_EQ(review.layout, ImportLayout::Paper);
        ASSERT_EQ(AnswersOf(review), (std::vector<std::int32_t>{3, 1, 2}));
        for (const AnswerSource source : review.sources) EXPECT_EQ(source, AnswerSource::AnswerKey);
        // Nothing of the key is swallowed into the last question.
        EXPECT_EQ(ContentOf(review, 3), Utf8(u"丙\r\nA．一 B．二 C．三 D．四\r\n"));
        // The text after << is built only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(review.warnings.empty()) << Utf8(DescribeWarning(review.warnings.front()));
    }
}

// Numbered lines after a key's answers, under a 解析 heading or in an
// 答案与解析 part, explain the questions of those numbers: never new questions.
TEST(LayoutTest, ExplanationsAfterAKeyGoToTheirQuestions) {
    const struct {
        const char* name;
        const char16_t* key;
        std::vector<std::u16string> explanations;
    } cases[] = {
        {"grid, its tally, then 解析", u"参考答案\n题号\t1\t2\t3\n答案\tC\tA\tB\nA 1　B 1　C 1　D 0\n解析\n1. 甲是三。\n3. 丙是二，\n因为如此。\n",
         {u"甲是三。", u"", u"丙是二，\r\n因为如此。"}},
        {"answers, their tally, then 【解析】", u"参考答案\n1.C 2.A 3.B\n答案分布：A 1　B 1　C 1　D 0\n【解析】\n2．乙是一。\n1．【解析】甲是三。\n",
         {u"甲是三。", u"乙是一。", u""}},
        {"答案与解析, answers then explanations", u"答案与解析\n1-3 CAB\n1、甲是三。\n2、乙是一。\n3、丙是二。\n",
         {u"甲是三。", u"乙是一。", u"丙是二。"}},
        {"答案与解析, each answer with its explanation", u"答案与解析\n1．C【解析】甲是三。\n2．A\n3．B\n2．乙是一。\n",
         {u"甲是三。", u"乙是一。", u""}},
        {"试题解析：", u"参考答案\n1-3 CAB\n试题解析：\n3．丙是二。\n", {u"", u"", u"丙是二。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportReview review = ReviewTextFile(ThreeQuestions() + Utf8(c.key), EncodingChoice::Auto, true);
        EXPECT_EQ(review.layout, ImportLayout::Paper);
        ASSERT_EQ(AnswersOf(review), (std::vector<std::int32_t>{3, 1, 2}));
        for (const AnswerSource source : review.sources) EXPECT_EQ(source, AnswerSource::AnswerKey);
        for (std::int32_t k = 1; k <= 3; ++k)
            EXPECT_EQ(Utf8(FieldText(review.question(k).explanation)), Utf8(c.explanations[static_cast<std::size_t>(k - 1)]))
                << k;
        EXPECT_EQ(ContentOf(review, 3), Utf8(u"丙\r\nA．一 B．二 C．三 D．四\r\n"));
        EXPECT_TRUE(review.warnings.empty()) << Utf8(DescribeWarning(review.warnings.front()));
    }
    // Sections numbered anew: the second 1. explains the second section's 1.
    const ImportReview sections = ReviewTextFile(
        Utf8(u"一、选择题\n1．甲\nA．一 B．二\n二、判断题\n1．乙\n参考答案\n一、选择题\n1.B\n二、判断题\n1.对\n解析\n"
             u"一、选择题\n1. 选二。\n二、判断题\n1. 是对的。\n"),
        EncodingChoice::Auto, true);
    // Both sections have a question 1: the first takes B (2), the second 对 (6). The explanations
    // below must follow the same headings, or both would end up with one question.
    ASSERT_EQ(AnswersOf(sections), (std::vector<std::int32_t>{2, 6}));
    EXPECT_EQ(Utf8(FieldText(sections.question(1).explanation)), "选二。");
    EXPECT_EQ(Utf8(FieldText(sections.question(2).explanation)), "是对的。");
    // A number no question has is said, never taken as a question.
    const ImportReview stray =
        ReviewTextFile(ThreeQuestions() + Utf8(u"参考答案\n1-3 CAB\n解析\n4．多出来的一条。\nA．一 B．二\n"),
                       EncodingChoice::Auto, true);
    // The stray "4．" even has options after it, as a real question would, but inside the
    // explanations it must not become a fourth question. The number and its options together give
    // one warning.
    ASSERT_EQ(AnswersOf(stray), (std::vector<std::int32_t>{3, 1, 2}));
    EXPECT_EQ(stray.warnings.size(), 1u);
}

TEST(LayoutTest, SectionsWithoutChoicesAreLeftOutWithOneWarningEach) {
    const std::u16string choice = u"一、选择题\n1．甲\nA．一 B．二\n答案：B\n";
    const struct {
        const char16_t* section;
        const char* message;
    } cases[] = {
        {u"二、填空题（每空2分）\n1．天空是____色的。\n答案：蓝\n2．草是____色的。\n", "二、填空题：2 道题不是选择题，未导入"},
        {u"二、解答题\n1．解方程 x+1=2。\n答：x=1\n2．证明两点之间线段最短。\n", "二、解答题：2 道题不是选择题，未导入"},
        {u"二．计算题：\n1．12÷3=\n2．1.5+1=\n3．7×8=\n", "二．计算题：3 道题不是选择题，未导入"},
        {u"2．说说你的看法。\n答案：美德\n", "第5–6行：1 道题不是选择题，未导入"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ImportReview review = ReviewTextFile(Utf8(choice + c.section), EncodingChoice::Auto, true);
        EXPECT_EQ(AnswersOf(review), std::vector<std::int32_t>{2});
        EXPECT_EQ(MessagesOf(review, WarningKind::NotChoice), std::vector<std::string>{c.message});
        EXPECT_EQ(review.warnings.size(), 1u);
    }
    // A choice question whose answer names no option says so.
    const ImportReview unread =
        ReviewTextFile(Utf8(u"练习\n1．甲\nA．一 B．二\n答案：美德\n"), EncodingChoice::Auto, true);
    // Options make it a choice question, so it is kept with A as a placeholder and a warning that
    // quotes the answer found. The last case above has the same answer but no options, and is left
    // out.
    ASSERT_EQ(unread.count(), 1);
    EXPECT_EQ(MessagesOf(unread, WarningKind::NoAnswer),
              std::vector<std::string>{"答案“美德”不是A–D或对/错，答案存为A。请导入后改正。"});
}

TEST(LayoutTest, SiteExportsTakeAnswersAndExplanationsFromTheirSolutions) {
    // 故选 in the question's own explanation, in its forms.
    const ImportReview own = ReviewTextFile(
        Utf8(u"练习\n1．甲（　　）\nA．一 B．二 C．三 D．四\n【解答】解：因为二，故选B\n2．乙（　　）\n"
             u"A．一 B．二 C．三 D．四\n【分析】看选项。\n【解答】解：\n故选：C．\n"),
        EncodingChoice::Auto, true);
    // The conclusion is found with or without a colon, and also on a line below 【解答】.
    EXPECT_EQ(AnswersOf(own), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(own.sources, (std::vector<AnswerSource>{AnswerSource::Conclusion, AnswerSource::Conclusion}));

    // A part repeating every question gives each its explanation, not a copy;
    // its lines ending in "；" don't make the "；" layout the one taken.
    const ImportReview repeated = ReviewTextFile(
        Utf8(u"练习\n1．甲是什么（　　）\nA．一 B．二\n2．乙是什么（　　）\nA．一 B．二\n参考答案与试题解析\n"
             u"1．甲是什么（　　）\nA．一 B．二\n【分析】看。\n【解答】解：A．一不对，故本选项不符合题意；\n"
             u"B．二对，故本选项符合题意；\n故选：B．\n【点评】好。\n2．乙是什么（　　）\nA．一 B．二\n【解答】解：故选：A．\n"),
        EncodingChoice::Auto, true);
    EXPECT_EQ(repeated.layout, ImportLayout::Paper);
    // Two answers and not four: the repeated stems and options are recognised as the questions
    // already read and only lead to their explanations.
    EXPECT_EQ(AnswersOf(repeated), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(Utf8(FieldText(repeated.question(1).explanation)),
              Utf8(u"看。\r\n【解答】解：A．一不对，故本选项不符合题意；\r\nB．二对，故本选项符合题意；\r\n故选：B．\r\n【点评】好。"));
    // This explanation has a single marker, which opens it and so goes. What is left still has the
    // 故选 that gave the answer.
    EXPECT_EQ(Utf8(FieldText(repeated.question(2).explanation)), Utf8(u"解：故选：A．"));
    EXPECT_TRUE(repeated.warnings.empty());
}

TEST(LayoutTest, PageHeadersAndFootersAreLeftOutWithAWarning) {
    const ImportReview review = ReviewTextFile(
        Utf8(u"期末试卷\n1．甲\nA．一 B．二\n答案：A\n第1页（共2页）\n某某组卷网\n2．乙\nA．一 B．二\n答案：B\n"
             u"某某组卷网\n第 2 页 共 2 页\n"),
        EncodingChoice::Auto, true);
    ASSERT_EQ(AnswersOf(review), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(ContentOf(review, 1), Utf8(u"甲\r\nA．一 B．二\r\n"));
    EXPECT_EQ(ContentOf(review, 2), Utf8(u"乙\r\nA．一 B．二\r\n"));
    // The four lines are the two page numbers, written with and without blanks, and the line
    // 某某组卷网, which stands there twice. The last of them follow question 2's answer, so furniture
    // at the end of the file must be caught too.
    EXPECT_EQ(MessagesOf(review, WarningKind::PageFurniture),
              std::vector<std::string>{"“第1页（共2页）”等4行是页眉页脚或重复的标题，没有导入。"});
}

TEST(LayoutTest, EndLinesClosedByAnotherCharacterAreSaidWhereTheyStand) {
    // 一 ends in 0xBB as "；" does: the byte rule closes the question there.
    const std::string file = platform::ToGbk(u"T\n下列成语用得对的是\nA．表里如一\nB．一心一意\n正确答案：A；\n");
    const ImportReview review = ReviewTextFile(file, EncodingChoice::Gbk, true, EndLine);
    ASSERT_EQ(review.count(), 2);
    const ReviewWarning* closing = nullptr;
    for (const ReviewWarning& w : review.warnings)
        if (w.kind == WarningKind::AccidentalEnd) closing = &w;
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->line, 3);
    // rfind with position 0 finds the text only at the very start, so this checks how the message
    // begins and leaves the rest of its wording open.
    EXPECT_EQ(Utf8(DescribeWarning(*closing)).rfind("这一行以“一”结尾，在“；”格式里它结束了这道题", 0), 0u);
    // "自动" counts that closing against the "；" layout: the paper's one answered question wins.
    const std::string paper = platform::ToGbk(u"T\n1．下列成语用得对的是\nA．表里如一\nB．一心一意\n答案：B\n");
    EXPECT_EQ(ReviewTextFile(paper, EncodingChoice::Gbk, true).layout, ImportLayout::Paper);
}

TEST(LayoutTest, NothingReadSaysWhichSettingWouldRead) {
    // Questions without answers, and nothing for the "；" layout: taken, each flagged.
    const ImportReview unanswered =
        ReviewTextFile(Utf8(u"练习\n1．甲\nA．一 B．二\n2．乙\nA．一 B．二\n"), EncodingChoice::Auto, true);
    EXPECT_EQ(unanswered.layout, ImportLayout::Paper);
    EXPECT_EQ(unanswered.count(), 2);
    std::vector<Seen> seen;
    for (const ReviewWarning& w : unanswered.warnings) seen.emplace_back(w.kind, w.question);
    // The answers are missing, not the questions, so both are imported and each has its own
    // warning to be found by.
    EXPECT_EQ(seen, (std::vector<Seen>{{WarningKind::NoAnswer, 1}, {WarningKind::NoAnswer, 2}}));

    const std::u16string endLine = u"T\n甲\n正确答案：B；\n";
    std::string utf16;  // little-endian without a byte-order mark: read as GBK, it gives nothing
    // The low byte of each character goes first. ASCII characters thus have a zero byte behind
    // them.
    for (const char16_t c : endLine) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const struct {
        const char* name;
        std::string file;
        ImportLayout asked;
        std::string message;
    } cases[] = {
        {"another layout", Utf8(u"练习\n1．甲\nA．一 B．二\n答案：A\n"), EndLine,
         "没有找到题目：没有一行以“；”结尾。把格式换成“试卷格式”可以读出1道题。"},
        {"another encoding", utf16, Auto, "没有找到题目：没有一行以“；”结尾。把编码换成“UTF-16 LE”可以读出1道题。"},
        {"nothing reads", "T\nno question\n", Auto, "没有找到题目：没有一行以“；”结尾。请检查文件内容，或换一种编码再看。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportReview review = ReviewTextFile(c.file, EncodingChoice::Auto, true, c.asked);
        EXPECT_EQ(review.count(), 0);
        EXPECT_EQ(MessagesOf(review, WarningKind::NoQuestions), std::vector<std::string>{c.message});
        // The short hint must be there exactly when the message names a setting that reads
        // something ("可以读出"). In the last case no setting helps, so the hint has to be empty.
        EXPECT_EQ(!EmptyReviewHint(review).empty(), c.message.find("可以读出") != std::string::npos);
    }
}

TEST(LayoutTest, LongLinesOfBracketsAreReadOnceAndCancellingStopsThem) {
    // Every ")" looks back a few characters only: 400 000 of them on a line are read at once.
    const std::string brackets = "1. (" + std::string(400000, ')') + "\nA. x B. y\n";
    const ImportReview review = ReviewTextFile("T\n" + brackets + "\xB4\xF0\xB0\xB8\xA3\xBA" "B\n",
                                               EncodingChoice::Gbk, true, Paper);
    // The unmatched brackets are plain stem text: they neither give an answer nor keep the answer
    // line below from being read.
    ASSERT_EQ(review.count(), 1);
    EXPECT_EQ(review.question(1).answer, 2);
    // A file of a few long lines is stopped too, not only one of many lines.
    ReviewControl control;
    control.cancel = true;
    const ImportReview cancelled =
        ReviewTextFile("T\n" + brackets + brackets + brackets, EncodingChoice::Gbk, true, Paper, &control);
    EXPECT_TRUE(cancelled.cancelled);
}

TEST(LayoutTest, ASharedPassageGoesWithTheFirstQuestionThatFollowsIt) {
    const ImportReview review = ReviewTextFile(
        Utf8(u"练习\n1．甲\nA．一 B．二\n答案：A\n阅读下面的材料，完成2～3题。\n材料：某地有山有水。\n2．山在哪里\n"
             u"A．东 B．西\n答案：B\n3．水在哪里\nA．东 B．西\n答案：A\n"),
        EncodingChoice::Auto, true);
    // The passage comes after question 1's answer line and before the label "2．". It must join
    // neither question 1 nor become a question itself, though its first line holds the numbers
    // 2～3.
    ASSERT_EQ(AnswersOf(review), (std::vector<std::int32_t>{1, 2, 1}));
    EXPECT_EQ(ContentOf(review, 1), Utf8(u"甲\r\nA．一 B．二\r\n"));
    EXPECT_EQ(ContentOf(review, 2),
              Utf8(u"阅读下面的材料，完成2～3题。\r\n材料：某地有山有水。\r\n山在哪里\r\nA．东 B．西\r\n"));
    EXPECT_EQ(ContentOf(review, 3), Utf8(u"水在哪里\r\nA．东 B．西\r\n"));
    ASSERT_EQ(review.warnings.size(), 1u);
    EXPECT_EQ(review.warnings[0].kind, WarningKind::SharedPassage);
    EXPECT_EQ(review.warnings[0].question, 2);
    EXPECT_EQ(review.lines[0].end, 4);
    EXPECT_EQ(review.lines[1].first, 5);  // the passage's lines are the question's
    EXPECT_EQ(Utf8(DescribeWarning(review.warnings[0])),
              "第2–3题共用这段材料：它放在了第2题里，第3题没有它，请导入后核对。");
}

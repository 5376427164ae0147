// What a printed exam paper holds, apart from how it is drawn: the questions
// chosen from one or more banks, their sections, numbers, options (shuffled
// in versions B-D, the answer letter following its option), and each
// version's key. The PDF paper and the Word paper both render this plan, so
// that they hold the same paper for the same banks, options and seed.
// Qt Core only.
#pragma once

#include "bank/bank_file.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace exporting {

inline constexpr int kMaxVersions = 4;

enum class KeyPlacement {
    None,
    AtEnd,     // after the last question, in the same flow of pages
    OwnPages,  // on pages of its own, numbered apart, so they can be kept back
};

struct PaperOptions {
    QString title;  // 考试名称; an empty title prints no title line
    int versions = 1;  // 1..4, labelled A..D
    std::uint32_t seed = 0;
    KeyPlacement key = KeyPlacement::None;
    bool explanations = false;  // in the key
    int choiceMarks = 3;        // 每小题 of 单项选择题
    int trueFalseMarks = 2;     // 每小题 of 判断题
    int totalMarks = 0;         // 满分 printed in the header when above 0
    int minutes = 0;            // 考试时间 printed in the header when above 0
    bool answerSheet = false;   // 答题卡 after each version's questions
    bool shuffleOptions = true;  // versions B-D permute the options they can
};

// One bank a paper draws from, in the order the banks are given.
struct PaperBank {
    std::span<const BankRow> rows;
    QString folder;  // the bank file's folder: its pictures' paths are relative to it
    QString key;     // names the bank (its file's path): one id in one bank is one question
    int count = -1;  // below 0: every question; else this many drawn from the seed
};

// The question order of each version, as indexes into the rows: version A
// keeps the rows' order, B to D are shuffles drawn from `seed` (Mersenne
// Twister mt19937 and a Fisher-Yates shuffle of our own, so the orders are the
// same everywhere), each unlike the versions before it where the count allows.
std::vector<std::vector<int>> VersionOrders(int count, int versions, std::uint32_t seed);

// A question chosen for the paper, before any version orders it.
struct ChosenQuestion {
    int bank = 0;  // index into the banks
    int row = 0;   // index into that bank's rows
};

// The questions of the paper: from each bank in turn, all of its questions or
// `count` of them drawn from the seed (kept in the bank's order); a question
// already chosen (the same id of the same bank, or from another bank the same
// text, spaces and empty answer brackets aside, with the same
// answer) is never chosen twice.
std::vector<ChosenQuestion> ChooseQuestions(std::span<const PaperBank> banks, std::uint32_t seed);

// One question as a version prints it.
struct PlannedQuestion {
    int number = 0;  // 1.. through the whole paper
    ChosenQuestion from;
    std::int32_t id = 0;
    bool trueFalse = false;
    // The stem with line breaks as "\n" (LF, CR LF, LF CR LF and CR are each
    // one); when the options are not found it is the whole content. A
    // true/false stem ends with "（　　）".
    QString stem;
    bool optionsFound = false;
    std::array<QString, 4> options;      // as printed A..D (when found)
    std::array<int, 4> optionFrom{0, 1, 2, 3};  // printed option k is the bank's option optionFrom[k]
    bool locked = false;                 // options point at others ("以上都对", "A和B"): kept in order
    std::int32_t answer = 1;             // as printed: 1..4 for A..D, 5 错, 6 对
    std::int32_t bankAnswer = 1;         // as the bank holds it
    QString explanation;                 // line breaks as in `stem`
    QString picture;                     // stored path, relative to `folder`; empty when none
    QString folder;
};

struct PaperSection {
    QString heading;  // "一、单项选择题（每小题3分，共30分）"
    QString name;     // "单项选择题" or "判断题"
    bool trueFalse = false;
    int marksEach = 0;
    int marksTotal = 0;
    std::vector<PlannedQuestion> questions;
};

struct PaperVersion {
    int index = 0;    // 0..3
    QString label;    // "A".."D"; empty when the paper has one version
    QString heading;  // the title with "（A 卷）", as printed at the top
    std::vector<PaperSection> sections;
    // The key: the answer text of each number ("A", "对"), index number - 1.
    QStringList answers;
    std::array<int, 4> letterCounts{};  // how many choice answers are A, B, C, D
    int trueCount = 0;
    int falseCount = 0;
    QString countsText;  // "A 7　B 8　C 7　D 8　对 5　错 5"
};

struct PaperPlan {
    PaperOptions options;
    QString studentLine;  // "姓名：____　班级：____　学号：____　得分：____"
    QString totalLine;    // "满分：100分　考试时间：90分钟"; empty when neither is given
    int questionCount = 0;
    int totalMarks = 0;   // the sections' marks added up
    std::vector<PaperVersion> versions;
};

// Options that point at other options keep their order: "以上都对",
// "以上都不对", "都正确", "A和B", ...
bool OptionsPointAtOthers(const std::array<QString, 4>& options);

// LF, CR LF, LF CR LF and CR each as one "\n".
QString PaperLineBreaks(QString text);

// The section heading's number: 一、二、...
QString ChineseOrdinal(int n);

// The plan of the paper for the chosen questions.
PaperPlan MakePaperPlan(std::span<const PaperBank> banks, const PaperOptions& options);

// The same for one bank, all of its questions.
PaperPlan MakePaperPlan(std::span<const BankRow> rows, const QString& bankFolder, const PaperOptions& options);

}  // namespace exporting

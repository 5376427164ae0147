// The exam paper's plan (questions from several banks, sections, shuffled
// options, the key) and what the PDF paper prints from it, read back with
// poppler's pdftotext and pdftoppm.
#include "bank/answer_codes.h"
#include "export/paper.h"
#include "export/paper_plan.h"
#include "export/question_options.h"
#include "test_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

using testing_support::ScopedWorkDir;

namespace {

QString ToolOutput(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::u16string U(const QString& text) { return text.toStdU16String(); }

// A choice question whose options are found, answer `answer` (1..4).
BankRow Choice(std::int32_t id, const QString& stem, const QStringList& options, std::int32_t answer) {
    QString content = stem;
    for (int k = 0; k < 4; ++k) content += QStringLiteral("\r\n") + QChar(u'A' + k) + QStringLiteral(". ") + options[k];
    return {id, u"u", U(content), answer, u"", u""};
}

// The questions of a version in printed order.
std::vector<exporting::PlannedQuestion> Questions(const exporting::PaperVersion& version) {
    std::vector<exporting::PlannedQuestion> all;
    for (const exporting::PaperSection& section : version.sections)
        all.insert(all.end(), section.questions.begin(), section.questions.end());
    return all;
}

}  // namespace

// Versions B-D permute the options of every question whose options are
// found, the answer following its option; options that point at others keep
// their order; no letter is the answer of more than a quarter of the
// shuffled questions plus two; the key counts each version's letters.
TEST(PaperPlanTest, ShuffledOptionsKeepTheirAnswersAndBalanceTheLetters) {
    std::vector<BankRow> rows;
    // Forty questions whose answer is A in the bank: unbalanced as they come.
    for (int i = 1; i <= 40; ++i)
        rows.push_back(Choice(i, QStringLiteral("第%1题").arg(i),
                              {QStringLiteral("甲%1").arg(i), QStringLiteral("乙%1").arg(i),
                               QStringLiteral("丙%1").arg(i), QStringLiteral("丁%1").arg(i)},
                              1));
    const struct {
        std::int32_t id;
        QStringList options;
    } locked[] = {
        {41, {QStringLiteral("水"), QStringLiteral("火"), QStringLiteral("土"), QStringLiteral("以上都对")}},
        {42, {QStringLiteral("水"), QStringLiteral("火"), QStringLiteral("A和B"), QStringLiteral("都不是")}},
        {43, {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("都正确")}},
        {44, {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("以上都不对")}},
    };
    for (const auto& l : locked) rows.push_back(Choice(l.id, QStringLiteral("锁定题"), l.options, 4));
    rows.push_back({45, u"u", u"地球绕太阳转。", exporting::kAnswerTrue, u"", u""});
    // Options not found: printed as they are, the answer kept.
    rows.push_back({46, u"u", u"写出 1+1 的结果。", 2, u"", u""});

    exporting::PaperOptions options;
    options.versions = 4;
    options.seed = 99;
    const exporting::PaperPlan plan = exporting::MakePaperPlan(rows, QStringLiteral("."), options);
    ASSERT_EQ(plan.versions.size(), 4u);
    ASSERT_EQ(plan.questionCount, 46);

    auto bankOptions = [&](std::int32_t id) {
        return exporting::MakePaperPlan(std::span<const BankRow>(&rows[static_cast<std::size_t>(id - 1)], 1),
                                        QStringLiteral("."), {})
            .versions[0]
            .sections[0]
            .questions[0]
            .options;
    };
    for (std::size_t v = 0; v < plan.versions.size(); ++v) {
        SCOPED_TRACE(v);
        const exporting::PaperVersion& version = plan.versions[v];
        std::array<int, 4> letters{};
        int shuffled = 0;
        int moved = 0;
        for (const exporting::PlannedQuestion& q : Questions(version)) {
            const BankRow& row = rows[static_cast<std::size_t>(q.id - 1)];
            EXPECT_EQ(version.answers[q.number - 1], QString::fromStdU16String(AnswerTextOf(q.answer)));
            if (!q.optionsFound) {
                EXPECT_EQ(q.answer, row.answer) << q.id;
                continue;
            }
            const std::array<QString, 4> original = bankOptions(q.id);
            // The printed answer is the bank's answer's option.
            EXPECT_EQ(q.options[static_cast<std::size_t>(q.answer - 1)], original[static_cast<std::size_t>(row.answer - 1)])
                << q.id;
            std::array<QString, 4> sorted = q.options;
            std::array<QString, 4> expected = original;
            std::sort(sorted.begin(), sorted.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sorted, expected) << q.id;
            if (q.id > 40) {
                EXPECT_TRUE(q.locked) << q.id;
                EXPECT_EQ(q.options, original) << "a locked question keeps its order: " << q.id;
                continue;
            }
            EXPECT_FALSE(q.locked) << q.id;
            if (v == 0) {
                EXPECT_EQ(q.options, original) << "version A keeps the bank's options";
                continue;
            }
            ++shuffled;
            ++letters[static_cast<std::size_t>(q.answer - 1)];
            moved += q.options != original;
        }
        EXPECT_EQ(version.letterCounts[0] + version.letterCounts[1] + version.letterCounts[2] +
                      version.letterCounts[3],
                  45);
        EXPECT_EQ(version.trueCount, 1);
        EXPECT_TRUE(version.countsText.contains(QStringLiteral("A %1").arg(version.letterCounts[0])));
        if (v == 0) continue;
        EXPECT_EQ(shuffled, 40);
        EXPECT_GT(moved, 30);
        for (int count : letters) EXPECT_LE(count, shuffled / 4 + 2) << testing::PrintToString(letters);
    }
    // The same seed, the same papers.
    const exporting::PaperPlan again = exporting::MakePaperPlan(rows, QStringLiteral("."), options);
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(again.versions[v].answers, plan.versions[v].answers);
}

// Line breaks as stored (LF, CR LF, LF CR LF from imports, CR) are each one.
TEST(PaperPlanTest, EachKindOfLineBreakIsOne) {
    const struct {
        const char16_t* stored;
        const char16_t* printed;
    } cases[] = {
        {u"一\n二", u"一\n二"},
        {u"一\r\n二", u"一\n二"},
        {u"一\n\r\n二", u"一\n二"},
        {u"一\r二", u"一\n二"},
        {u"一\n\r\n\n\r\n二", u"一\n\n二"},  // a blank line stays one blank line
        {u"一\r\n\r\n二", u"一\n\n二"},
    };
    for (const auto& c : cases) {
        const std::vector<BankRow> rows = {{1, u"u", std::u16string(c.stored) + u"\n\r\nA. 甲\n\r\nB. 乙\n\r\nC. 丙\n\r\nD. 丁",
                                            1, std::u16string(c.stored), u""}};
        const exporting::PaperPlan plan = exporting::MakePaperPlan(rows, QStringLiteral("."), {});
        const exporting::PlannedQuestion& q = plan.versions[0].sections[0].questions[0];
        EXPECT_EQ(q.stem, QString::fromUtf16(c.printed));
        EXPECT_EQ(q.explanation, QString::fromUtf16(c.printed));
        EXPECT_TRUE(q.optionsFound);
        EXPECT_EQ(q.options[3], QStringLiteral("丁"));
    }
}

// A paper from several banks: each bank in the order given, all of it or N
// drawn from the seed, no question twice (the same bank given twice, or a
// question copied into another bank), sections across the banks, marks.
TEST(PaperPlanTest, APaperFromSeveralBanks) {
    std::vector<BankRow> unit1;
    std::vector<BankRow> unit2;
    for (int i = 1; i <= 20; ++i)
        unit1.push_back(Choice(i, QStringLiteral("一单元第%1题").arg(i),
                               {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")},
                               1 + i % 4));
    for (int i = 1; i <= 6; ++i)
        unit2.push_back({i, u"u", U(QStringLiteral("二单元判断%1。").arg(i)), i % 2 ? exporting::kAnswerTrue : exporting::kAnswerFalse,
                         u"", u""});
    // A copy of unit 1's third question, with another id, spaces and a bracket.
    unit2.push_back({7, u"u", U(QStringLiteral("一单元第3题（  ）\r\nA. 甲\r\nB. 乙\r\nC. 丙\r\nD. 丁")), 4, u"", u""});
    unit2.push_back(Choice(8, QStringLiteral("二单元选择"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}, 2));

    exporting::PaperOptions options;
    options.seed = 5;
    options.choiceMarks = 4;
    options.trueFalseMarks = 1;
    options.totalMarks = 100;
    options.minutes = 90;
    const exporting::PaperBank banks[] = {
        {unit1, QStringLiteral("one"), QStringLiteral("one/a.tiku"), 10},
        {unit2, QStringLiteral("two"), QStringLiteral("two/b.tiku"), -1},
        {unit1, QStringLiteral("one"), QStringLiteral("one/a.tiku"), -1},  // the rest of unit 1
    };
    const exporting::PaperPlan plan = exporting::MakePaperPlan(banks, options);
    ASSERT_EQ(plan.versions.size(), 1u);
    const exporting::PaperVersion& version = plan.versions[0];
    ASSERT_EQ(version.sections.size(), 2u);
    EXPECT_EQ(version.sections[0].heading, QStringLiteral("一、单项选择题（每小题4分，共84分）"));
    EXPECT_EQ(version.sections[1].heading, QStringLiteral("二、判断题（每小题1分，共6分）"));
    EXPECT_EQ(plan.totalLine, QStringLiteral("满分：100分　　考试时间：90分钟"));
    EXPECT_TRUE(plan.studentLine.contains(QStringLiteral("得分：")));

    const std::vector<exporting::PlannedQuestion> questions = Questions(version);
    std::set<std::pair<int, int>> seen;
    std::vector<int> banksInOrder;
    int thirds = 0;
    for (const exporting::PlannedQuestion& q : questions) {
        const int bank = q.from.bank == 2 ? 0 : q.from.bank;  // bank 2 is unit 1 again
        EXPECT_TRUE(seen.insert({bank, q.id}).second) << "twice: " << bank << " " << q.id;
        if (!q.trueFalse) banksInOrder.push_back(q.from.bank);
        thirds += q.stem.startsWith(QStringLiteral("一单元第3题"));
    }
    EXPECT_EQ(thirds, 1) << "unit 1's third question or unit 2's copy of it, not both";
    // Ten drawn from unit 1, then unit 2's choice questions, then unit 1's others.
    EXPECT_EQ(questions.size(), 27u);
    ASSERT_EQ(banksInOrder.size(), 21u);
    EXPECT_TRUE(std::is_sorted(banksInOrder.begin(), banksInOrder.end()));
    EXPECT_EQ(std::count(banksInOrder.begin(), banksInOrder.end(), 0), 10);
    for (std::size_t n = 0; n < questions.size(); ++n) EXPECT_EQ(questions[n].number, static_cast<int>(n) + 1);
    EXPECT_EQ(questions[0].folder, QStringLiteral("one"));

    // The draw comes from the seed.
    auto drawn = [&](std::uint32_t seed) {
        exporting::PaperOptions o;
        o.seed = seed;
        std::vector<int> ids;
        for (const exporting::ChosenQuestion& c : exporting::ChooseQuestions(std::span(banks, 1), seed))
            ids.push_back(c.row);
        return ids;
    };
    EXPECT_EQ(drawn(5), drawn(5));
    EXPECT_NE(drawn(5), drawn(6));
    EXPECT_EQ(drawn(5).size(), 10u);
}

// Every character GBK holds that a Chinese font may lack or draw empty
// (℃, pinyin with tones, circled numbers, Greek, Cyrillic, box and math
// symbols) leaves ink where pdftotext finds it on the rendered page.
TEST(PaperTest, EveryCharacterLeavesInk) {
    ScopedWorkDir dir;
    const QString characters = QStringLiteral(
        "℃ ǎ ǐ ǒ ǔ ǚ ā é ü ① ② ③ ④ ⑤ ⑥ ⑦ ⑧ ⑨ ⑩ α β γ Ω Σ π Ж я Б ─ │ ┌ ┐ └ ┘ ═ ║ ∑ √ ∞ ≤ ≥ ≠ ± × ÷ ∠ △ ⊥ ∥ ∈ ∵ ∴ "
        "° ‰ § № ☆ ★ ○ ● □ ■ ◇ ◆ → ← ↑ ↓ Ⅰ Ⅱ Ⅻ ⅰ ㈠ ㈡");
    const QStringList words = characters.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<BankRow> rows;
    for (qsizetype i = 0; i < words.size(); i += 12)
        rows.push_back({static_cast<std::int32_t>(rows.size() + 1), u"u",
                        U(QStringLiteral("字符 ") + words.mid(i, 12).join(QStringLiteral("　　"))), 1, u"", u""});
    ASSERT_EQ(exporting::WritePaperPdf(QStringLiteral("chars.pdf"), rows, QStringLiteral("."), {}).status,
              exporting::PaperStatus::Written);
    constexpr int kDpi = 150;
    ToolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-gray"),
                                            QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                            QStringLiteral("chars.pdf"), QStringLiteral("page")});
    const QImage page = QImage(QStringLiteral("page.png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    // pdftotext -bbox: one <word xMin= yMin= xMax= yMax=>TEXT</word> per word, in points.
    const QString boxes = ToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("chars.pdf"),
                                                                   QStringLiteral("-")});
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::map<QString, int> ink;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString text = m.captured(5);
        if (!words.contains(text)) continue;
        const double scale = kDpi / 72.0;
        const QRect box = QRectF(QPointF(m.captured(1).toDouble() * scale, m.captured(2).toDouble() * scale),
                                 QPointF(m.captured(3).toDouble() * scale, m.captured(4).toDouble() * scale))
                              .toAlignedRect()
                              .intersected(page.rect());
        int dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) dark += qGray(page.pixel(x, y)) < 128;
        ink[text] = dark;
    }
    for (const QString& c : words) {
        ASSERT_TRUE(ink.count(c)) << "not in the text layer: " << c.toStdString();
        EXPECT_GE(ink[c], 4) << "no ink: " << c.toStdString();
    }
}

// Short options four to a line, longer ones two, long ones one each; a
// question is never cut by a page end; the answer sheet has a bubble per
// answer; the key shows its letter counts.
TEST(PaperTest, OptionsInColumnsQuestionsWholeAnswerSheet) {
    ScopedWorkDir dir;
    std::vector<BankRow> rows;
    const QString half = QStringLiteral("这是一个中等长度的选项内容文字");  // too long for a quarter
    const QString whole = QStringLiteral("这是一个很长很长的选项，它的长度超过了半行的宽度，所以每个选项独占一行");
    for (int i = 1; i <= 45; ++i) {
        QString stem = QStringLiteral("第%1题").arg(i);
        // Stems of several lines, so that questions meet page ends.
        for (int l = 0; l < i % 4; ++l) stem += QStringLiteral("\n题干第%1行").arg(l + 2);
        const QString option = i % 3 == 0 ? QStringLiteral("短") : i % 3 == 1 ? half : whole;
        rows.push_back(Choice(i, stem, {option + QStringLiteral("甲"), option + QStringLiteral("乙"),
                                        option + QStringLiteral("丙"), option + QStringLiteral("丁")},
                              2));
    }
    rows.push_back({46, u"u", u"判断题一。", exporting::kAnswerFalse, u"", u""});
    exporting::PaperOptions options;
    options.title = QStringLiteral("测验");
    options.answerSheet = true;
    options.key = exporting::KeyPlacement::OwnPages;
    ASSERT_EQ(exporting::WritePaperPdf(QStringLiteral("p.pdf"), rows, QStringLiteral("."), options).status,
              exporting::PaperStatus::Written);
    const QString layout =
        ToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("p.pdf"), QStringLiteral("-")});
    const QStringList pages = layout.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 4);
    const QString key = pages.last();
    const QString sheet = pages[pages.size() - 2];
    EXPECT_TRUE(key.contains(QStringLiteral("测验参考答案")));
    EXPECT_TRUE(key.contains(QRegularExpression(QStringLiteral("答案分布：A\\s*0\\s+B\\s*45\\s+C\\s*0\\s+D\\s*0\\s+对\\s*0\\s+错\\s*1"))))
        << key.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("测验答题卡")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("姓名：")));
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("\\b45\\s+A\\s+B\\s+C\\s+D")))) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("\\b46\\s+对\\s+错"))));

    for (int i = 1; i <= 45; ++i) {
        SCOPED_TRACE(i);
        // The page that holds the question's number also holds its last option.
        const QRegularExpression number(QStringLiteral("(^|\\n)\\s*%1\\. 第%1题").arg(i));
        int on = -1;
        for (int p = 0; p < pages.size(); ++p)
            if (pages[p].contains(number)) on = p;
        ASSERT_GE(on, 0);
        const QString option = i % 3 == 0 ? QStringLiteral("短") : i % 3 == 1 ? half : whole;
        const QStringList lines = pages[on].split(QLatin1Char('\n'));
        const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^\\s*%1\\. 第%1题").arg(i)));
        ASSERT_GE(at, 0);
        const int stemLines = 1 + i % 4;
        // A. and D. on the lines the layout gives them.
        const int optionLines = i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 4;
        ASSERT_LT(at + stemLines + optionLines - 1, lines.size()) << "cut at the page end";
        const QString first = lines[at + stemLines];
        const QString last = lines[at + stemLines + optionLines - 1];
        EXPECT_TRUE(first.contains(QStringLiteral("A. ") + option)) << first.toStdString();
        EXPECT_TRUE(last.contains(QStringLiteral("D. ") + option)) << last.toStdString();
        if (optionLines == 1) {
            EXPECT_TRUE(first.contains(QStringLiteral("C. ") + option));
        }
        if (optionLines == 2) {
            EXPECT_TRUE(first.contains(QStringLiteral("B. ") + option));
        }
    }
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

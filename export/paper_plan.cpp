#include "export/paper_plan.h"

#include "bank/answer_codes.h"
#include "export/question_options.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <utility>

namespace exporting {
namespace {

// A uniformly drawn integer in [0, bound): rejection sampling on the
// generator's 32-bit output, which the standard fixes for mt19937 (the
// standard distributions may differ between libraries).
std::uint32_t Below(std::mt19937& generator, std::uint32_t bound) {
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % bound;
    std::uint64_t r;
    do {
        r = generator();
    } while (r >= limit);
    return static_cast<std::uint32_t>(r % bound);
}

template <typename T>
void Shuffle(std::vector<T>& items, std::mt19937& generator) {
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[Below(generator, static_cast<std::uint32_t>(i))]);
}

QString Q(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Without spaces and line breaks at either end.
QString Trim(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto space = [](QChar c) { return c.isSpace() || c == QChar(0x3000); };
    while (begin < end && space(text[begin])) ++begin;
    while (end > begin && space(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

bool IsLatinOrDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= QChar(0xff10) && c <= QChar(0xff19)) || (c >= QChar(0xff21) && c <= QChar(0xff3a)) ||
           (c >= QChar(0xff41) && c <= QChar(0xff5a));
}

// The option letters A-D an option names on their own ("A和B", "Ａ、Ｂ"), not
// inside a word ("DNA", "维生素A" is allowed: a letter after a Chinese
// character only counts when another letter is named too).
int NamedLetters(const QString& option) {
    int named = 0;
    for (qsizetype i = 0; i < option.size(); ++i) {
        const QChar c = option[i];
        int letter = -1;
        if (c >= u'A' && c <= u'D') letter = c.unicode() - u'A';
        if (c >= QChar(0xff21) && c <= QChar(0xff24)) letter = c.unicode() - 0xff21;
        if (letter < 0) continue;
        if (i > 0 && IsLatinOrDigit(option[i - 1])) continue;
        if (i + 1 < option.size() && IsLatinOrDigit(option[i + 1])) continue;
        named |= 1 << letter;
    }
    return named;
}

// An answer sheet stem that already ends in a bracket for the answer.
bool EndsWithBracket(const QString& stem) {
    static const QStringList endings{QStringLiteral("（　　）"), QStringLiteral("（  ）"), QStringLiteral("（ ）"),
                                     QStringLiteral("（）"), QStringLiteral("( )"), QStringLiteral("()"),
                                     QStringLiteral("(  )")};
    for (const QString& e : endings)
        if (stem.endsWith(e)) return true;
    return false;
}

// A question's text as compared between banks: without spaces, line breaks
// and empty answer brackets, which copies of one question often differ in.
std::u16string Comparable(std::u16string_view content) {
    QString text;
    for (const char16_t c : content)
        if (!QChar(c).isSpace() && c != u'\u3000') text += QChar(c);
    text.remove(QStringLiteral("（）")).remove(QStringLiteral("()"));
    return text.toStdU16String();
}

QString AnswerText(std::int32_t code) { return Q(AnswerTextOf(code)); }

// Permutes the options of the shuffled questions of one version so that no
// answer letter is given to more than a quarter of them (rounded up): each
// question's options are shuffled, and when its answer would land on a letter
// already used a quarter of the time, the answer is swapped onto the least
// used letter (the first of them in a drawn order).
void ShuffleOptions(std::vector<PlannedQuestion*>& questions, std::mt19937& generator) {
    const int shuffled = static_cast<int>(questions.size());
    const int cap = (shuffled + 3) / 4;
    std::array<int, 4> used{};
    for (PlannedQuestion* q : questions) {
        std::vector<int> order{0, 1, 2, 3};
        Shuffle(order, generator);
        const int correct = q->bankAnswer - 1;
        int at = static_cast<int>(std::find(order.begin(), order.end(), correct) - order.begin());
        if (used[static_cast<std::size_t>(at)] >= cap) {
            std::vector<int> letters{0, 1, 2, 3};
            Shuffle(letters, generator);
            int best = letters[0];
            for (int l : letters)
                if (used[static_cast<std::size_t>(l)] < used[static_cast<std::size_t>(best)]) best = l;
            std::swap(order[static_cast<std::size_t>(at)], order[static_cast<std::size_t>(best)]);
            at = best;
        }
        ++used[static_cast<std::size_t>(at)];
        std::array<QString, 4> options;
        for (std::size_t k = 0; k < 4; ++k) {
            q->optionFrom[k] = order[k];
            options[k] = q->options[static_cast<std::size_t>(order[k])];
        }
        q->options = std::move(options);
        q->answer = at + 1;
    }
}

}  // namespace

std::vector<std::vector<int>> VersionOrders(int count, int versions, std::uint32_t seed) {
    std::vector<int> rowOrder(static_cast<std::size_t>(std::max(count, 0)));
    std::iota(rowOrder.begin(), rowOrder.end(), 0);
    std::vector<std::vector<int>> orders{rowOrder};
    std::mt19937 generator(seed);
    for (int v = 1; v < std::clamp(versions, 1, kMaxVersions); ++v) {
        std::vector<int> order;
        // A few draws at most: with two or three questions there are fewer orders than versions.
        for (int attempt = 0; attempt < 16; ++attempt) {
            order = rowOrder;
            Shuffle(order, generator);
            if (std::find(orders.begin(), orders.end(), order) == orders.end()) break;
        }
        orders.push_back(std::move(order));
    }
    return orders;
}

QString PaperLineBreaks(QString text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            out += u'\n';
            // LF CR LF and LF CR: one break.
            if (i + 1 < n && text[i + 1] == u'\r') {
                ++i;
                if (i + 1 < n && text[i + 1] == u'\n') ++i;
            }
        } else if (c == u'\r') {
            out += u'\n';
            if (i + 1 < n && text[i + 1] == u'\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString ChineseOrdinal(int n) {
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    if (n <= 0) return QString::number(n);
    if (n < 10) return digits[n];
    if (n < 20) return QStringLiteral("十") + (n % 10 ? QString(digits[n % 10]) : QString());
    if (n < 100) return QString(digits[n / 10]) + QStringLiteral("十") + (n % 10 ? QString(digits[n % 10]) : QString());
    return QString::number(n);
}

bool OptionsPointAtOthers(const std::array<QString, 4>& options) {
    static const QStringList phrases{
        QStringLiteral("以上"), QStringLiteral("上述"), QStringLiteral("都对"), QStringLiteral("都正确"),
        QStringLiteral("都不对"), QStringLiteral("都不正确"), QStringLiteral("都错"), QStringLiteral("均正确"),
        QStringLiteral("均不正确"), QStringLiteral("均对"), QStringLiteral("均错"), QStringLiteral("全对"),
        QStringLiteral("全错"), QStringLiteral("全部正确"), QStringLiteral("皆对"), QStringLiteral("皆是"),
        QStringLiteral("都是"), QStringLiteral("都不是"), QStringLiteral("均是"), QStringLiteral("均不是"),
        QStringLiteral("all of the above"), QStringLiteral("none of the above")};
    for (const QString& option : options) {
        for (const QString& p : phrases)
            if (option.contains(p, Qt::CaseInsensitive)) return true;
        const int named = NamedLetters(option);
        if (named & (named - 1)) return true;  // two letters or more: "A和B"
        // One letter after a word that points: "同A", "选项B".
        if (named && (option.contains(QStringLiteral("选项")) || option.contains(QStringLiteral("同")))) return true;
    }
    return false;
}

std::vector<ChosenQuestion> ChooseQuestions(std::span<const PaperBank> banks, std::uint32_t seed) {
    std::vector<ChosenQuestion> chosen;
    std::set<std::pair<QString, std::int32_t>> ids;
    // The bank each text was first chosen from: a bank's own questions are
    // all printed, even two alike; another bank's copy of one is not.
    std::map<std::pair<std::u16string, std::int32_t>, QString> texts;
    // Each bank its own generator from the seed, so that the draw from one bank
    // does not change when another bank's count changes.
    for (std::size_t b = 0; b < banks.size(); ++b) {
        const PaperBank& bank = banks[b];
        std::vector<int> free;
        for (std::size_t r = 0; r < bank.rows.size(); ++r) {
            const BankRow& row = bank.rows[r];
            const auto text = texts.find({Comparable(row.content), row.answer});
            if (ids.count({bank.key, row.id}) || (text != texts.end() && text->second != bank.key)) continue;
            free.push_back(static_cast<int>(r));
        }
        if (bank.count >= 0 && bank.count < static_cast<int>(free.size())) {
            std::mt19937 generator(seed ^ (0x9e3779b9u * static_cast<std::uint32_t>(b + 1)));
            Shuffle(free, generator);
            free.resize(static_cast<std::size_t>(bank.count));
            std::sort(free.begin(), free.end());
        }
        for (int r : free) {
            const BankRow& row = bank.rows[static_cast<std::size_t>(r)];
            // A bank may hold one question twice: it is taken once.
            if (!ids.insert({bank.key, row.id}).second) continue;
            texts.try_emplace({Comparable(row.content), row.answer}, bank.key);
            chosen.push_back({static_cast<int>(b), r});
        }
    }
    return chosen;
}

PaperPlan MakePaperPlan(std::span<const PaperBank> banks, const PaperOptions& options) {
    PaperPlan plan;
    plan.options = options;
    plan.options.versions = std::clamp(options.versions, 1, kMaxVersions);
    const QString blank = QStringLiteral("__________");
    plan.studentLine = QStringLiteral("姓名：") + blank + QStringLiteral("　班级：") + blank + QStringLiteral("　学号：") +
                       blank + QStringLiteral("　得分：") + blank;
    QStringList total;
    if (options.totalMarks > 0) total << QStringLiteral("满分：%1分").arg(options.totalMarks);
    if (options.minutes > 0) total << QStringLiteral("考试时间：%1分钟").arg(options.minutes);
    plan.totalLine = total.join(QStringLiteral("　　"));

    // Every chosen question once, as version A prints it; choice questions first.
    const std::vector<ChosenQuestion> chosen = ChooseQuestions(banks, options.seed);
    std::vector<PlannedQuestion> base[2];  // [0] choice, [1] true/false
    for (const ChosenQuestion& c : chosen) {
        const PaperBank& bank = banks[static_cast<std::size_t>(c.bank)];
        const BankRow& row = bank.rows[static_cast<std::size_t>(c.row)];
        PlannedQuestion q;
        q.from = c;
        q.id = row.id;
        q.trueFalse = IsTrueFalse(row.answer);
        q.answer = q.bankAnswer = row.answer;
        const QString content = PaperLineBreaks(Q(row.content));
        q.stem = Trim(content);
        if (!q.trueFalse) {
            const ChoiceParts parts = FindOptions(content.toStdU16String());
            if (parts.status == OptionsStatus::Found && row.answer >= 1 && row.answer <= 4) {
                q.optionsFound = true;
                q.stem = Trim(Q(parts.stem));
                for (std::size_t k = 0; k < 4; ++k) q.options[k] = Trim(Q(parts.options[k]));
                q.locked = OptionsPointAtOthers(q.options);
            }
        } else if (!EndsWithBracket(q.stem)) {
            q.stem += QStringLiteral("（　　）");
        }
        q.explanation = Trim(PaperLineBreaks(Q(row.explanation)));
        q.picture = Q(row.picture);
        q.folder = bank.folder;
        base[q.trueFalse ? 1 : 0].push_back(std::move(q));
    }
    plan.questionCount = static_cast<int>(base[0].size() + base[1].size());

    // Each section has its own order per version, from the seed; the sections'
    // orders differ, so that the true/false questions are not ordered alike.
    std::vector<std::vector<int>> orders[2];
    for (int s = 0; s < 2; ++s)
        orders[s] = VersionOrders(static_cast<int>(base[s].size()), plan.options.versions,
                                  options.seed + static_cast<std::uint32_t>(s) * 0x5bd1e995u);

    std::mt19937 optionGenerator(options.seed ^ 0x2545f491u);
    for (int v = 0; v < plan.options.versions; ++v) {
        PaperVersion version;
        version.index = v;
        if (plan.options.versions > 1) version.label = QString(QChar(u'A' + v));
        version.heading = options.title;
        if (!version.label.isEmpty()) version.heading += QStringLiteral("（") + version.label + QStringLiteral(" 卷）");
        int number = 0;
        int ordinal = 0;
        for (int s = 0; s < 2; ++s) {
            if (base[s].empty()) continue;
            PaperSection section;
            section.trueFalse = s == 1;
            section.name = s == 0 ? QStringLiteral("单项选择题") : QStringLiteral("判断题");
            section.marksEach = std::max(0, s == 0 ? options.choiceMarks : options.trueFalseMarks);
            section.marksTotal = section.marksEach * static_cast<int>(base[s].size());
            section.heading = ChineseOrdinal(++ordinal) + QStringLiteral("、") + section.name +
                              QStringLiteral("（每小题%1分，共%2分）").arg(section.marksEach).arg(section.marksTotal);
            if (v == 0) plan.totalMarks += section.marksTotal;
            for (int index : orders[s][static_cast<std::size_t>(v)])
                section.questions.push_back(base[s][static_cast<std::size_t>(index)]);
            version.sections.push_back(std::move(section));
        }
        if (v > 0 && options.shuffleOptions) {
            std::vector<PlannedQuestion*> shuffled;
            for (PaperSection& section : version.sections)
                for (PlannedQuestion& q : section.questions)
                    if (q.optionsFound && !q.locked) shuffled.push_back(&q);
            ShuffleOptions(shuffled, optionGenerator);
        }
        for (PaperSection& section : version.sections) {
            for (PlannedQuestion& q : section.questions) {
                q.number = ++number;
                version.answers << AnswerText(q.answer);
                if (q.answer >= 1 && q.answer <= 4) ++version.letterCounts[static_cast<std::size_t>(q.answer - 1)];
                if (q.answer == kAnswerTrue) ++version.trueCount;
                if (q.answer == kAnswerFalse) ++version.falseCount;
            }
        }
        QStringList counts;
        for (int l = 0; l < 4; ++l)
            counts << QString(QChar(u'A' + l)) + QLatin1Char(' ') +
                          QString::number(version.letterCounts[static_cast<std::size_t>(l)]);
        if (version.trueCount + version.falseCount > 0)
            counts << QStringLiteral("对 %1").arg(version.trueCount) << QStringLiteral("错 %1").arg(version.falseCount);
        version.countsText = counts.join(QStringLiteral("　"));
        plan.versions.push_back(std::move(version));
    }
    return plan;
}

PaperPlan MakePaperPlan(std::span<const BankRow> rows, const QString& bankFolder, const PaperOptions& options) {
    const PaperBank bank{rows, bankFolder, bankFolder, -1};
    return MakePaperPlan(std::span<const PaperBank>(&bank, 1), options);
}

}  // namespace exporting

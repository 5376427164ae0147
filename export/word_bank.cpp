#include "export/word_bank.h"

#include "bank/answer_codes.h"
#include "export/docx_package.h"
#include "export/question_options.h"
#include "export/stored_picture.h"

#include <optional>
#include <set>

namespace exporting {
namespace {

QString Q(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Full-width ASCII folded, as the import compares labels.
char16_t Fold(char16_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char16_t>(c - 0xFEE0);
    if (c == 0x3000 || c == 0x00A0) return u' ';
    return c;
}

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }
bool Digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The number of a question label at the start of a line ("3." "3、" "3)"
// "(3)" "第3题"), as the import takes a line that starts the next question.
std::optional<int> LabelNumber(const QString& line) {
    std::u16string f;
    for (QChar c : line) f += Fold(c.unicode());
    std::size_t i = 0;
    while (i < f.size() && Blank(f[i])) ++i;
    auto skip = [&] {
        while (i < f.size() && Blank(f[i])) ++i;
    };
    auto digits = [&](int& n) {
        const std::size_t start = i;
        n = 0;
        while (i < f.size() && Digit(f[i]) && i - start < 4) n = n * 10 + (f[i++] - u'0');
        return i > start && !(i < f.size() && Digit(f[i])) && n > 0;
    };
    int n = 0;
    if (i < f.size() && f[i] == u'第') {
        ++i;
        skip();
        if (!digits(n)) return std::nullopt;
        skip();
        return i < f.size() && f[i] == u'题' ? std::optional<int>(n) : std::nullopt;
    }
    if (i < f.size() && f[i] == u'(') {
        ++i;
        skip();
        if (!digits(n)) return std::nullopt;
        skip();
        return i < f.size() && f[i] == u')' ? std::optional<int>(n) : std::nullopt;
    }
    if (!digits(n) || i >= f.size()) return std::nullopt;
    if (f[i] != u'.' && f[i] != u'、' && f[i] != u')') return std::nullopt;
    if (f[i] == u'.' && i + 1 < f.size() && Digit(f[i + 1])) return std::nullopt;
    return n;
}

// True when the line starts an option A ("A." "A、" "A:" "(A)", full-width too).
bool StartsOptionA(const QString& line) {
    const QString t = line.trimmed();
    if (t.isEmpty()) return false;
    const char16_t a = Fold(t[0].unicode());
    if (a == u'(' && t.size() >= 3) return Fold(t[1].unicode()) == u'A' && Fold(t[2].unicode()) == u')';
    if (a != u'A' || t.size() < 2) return false;
    const char16_t mark = Fold(t[1].unicode());
    return mark == u'.' || mark == u'、' || mark == u':';
}

QStringList Lines(std::u16string_view text) {
    return Q(NormalizeLineBreaks(text)).split(QLatin1Char('\n'));
}

}  // namespace

FormattedQuestions WordBank(std::span<const BankRow> rows, const QString& bankFolder, const QString& bankUnit) {
    FormattedQuestions result;
    DocxPackage doc;
    // A title line the import drops ("题库：" keeps a unit like "1.集合" from
    // reading as a question).
    doc.paragraph(bankUnit.isEmpty() ? QStringLiteral("题库") : QStringLiteral("题库：") + bankUnit, true, 32, true);
    PictureFiles pictures(bankFolder);
    int number = 0;  // the label of the question written last
    for (const BankRow& row : rows) {
        if (row.answer < 1 || row.answer > 6) {
            result.leftOut.push_back({row.id, LeftOutReason::InvalidAnswer});
            continue;
        }
        PictureFiles::Picture* picture = nullptr;
        if (!row.picture.empty()) {
            picture = &pictures.get(row.picture);
            if (picture->status == platform::ReadStatus::Outside) {
                result.leftOut.push_back({row.id, LeftOutReason::PictureOutside});
                continue;
            }
            if (picture->image.isNull()) {
                result.leftOut.push_back({row.id, LeftOutReason::PictureUnreadable});
                continue;
            }
        }
        const QStringList content = Lines(row.content);
        const QStringList explanation = row.explanation.empty() ? QStringList() : Lines(row.explanation);

        // A line after the first that reads as the next question's label
        // would start that question: the numbering then restarts after a
        // section line, at a number whose next one no line holds.
        std::set<int> labels;
        for (qsizetype k = 1; k < content.size(); ++k)
            if (const auto n = LabelNumber(content[k])) labels.insert(*n);
        for (const QString& line : explanation)
            if (const auto n = LabelNumber(line)) labels.insert(*n);
        if (labels.count(number + 2)) {
            doc.paragraph(QStringLiteral("一、续"));
            number = 0;
            while (labels.count(number + 2)) ++number;
        }
        ++number;

        // Content lines; the picture follows the stem (before option A).
        qsizetype pictureAt = content.size();
        for (qsizetype k = 1; k < content.size(); ++k)
            if (StartsOptionA(content[k])) {
                pictureAt = k;
                break;
            }
        for (qsizetype k = 0; k < content.size(); ++k) {
            if (k == pictureAt && picture) doc.pictureParagraph(picture->key, picture->image);
            doc.paragraph(k == 0 ? QString::number(number) + QStringLiteral(". ") + content[k] : content[k]);
        }
        if (pictureAt == content.size() && picture) doc.pictureParagraph(picture->key, picture->image);
        doc.paragraph(QStringLiteral("答案：") + Q(AnswerTextOf(row.answer)));
        for (qsizetype k = 0; k < explanation.size(); ++k)
            doc.paragraph(k == 0 ? QStringLiteral("解析：") + explanation[k] : explanation[k]);
        ++result.written;
    }
    std::string error;
    if (std::optional<QByteArray> bytes = doc.finish(error)) {
        result.bytes = std::move(*bytes);
    } else {
        result.error = error;
        result.written = 0;
    }
    return result;
}

}  // namespace exporting

#include "export/word_bank.h"

#include "bank/answer_codes.h"
#include "export/docx_package.h"
#include "export/question_options.h"
#include "export/stored_picture.h"
#include "import/paper_layout.h"

#include <optional>
#include <set>

namespace exporting {
namespace {

QString Q(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Full-width ASCII folded, as the import compares letters.
char16_t Fold(char16_t c) { return c >= 0xFF01 && c <= 0xFF5E ? static_cast<char16_t>(c - 0xFEE0) : c; }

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

        // Lines after the first as the import reads them. One that reads as
        // the next question's label would start that question: the
        // numbering then restarts after a section line, at a number whose
        // next one no line holds. One that reads as a heading, an answer
        // (or, in the content, an explanation or a note) would not come back
        // as written: the question is left out and named.
        std::set<int> labels;
        bool misread = false;
        auto look = [&](const QString& line, bool inContent) {
            std::int32_t n = 0;
            switch (PaperLineKindOf(line.toStdU16String(), &n)) {
                case PaperLineKind::Text: break;
                case PaperLineKind::Label: labels.insert(n); break;
                case PaperLineKind::Heading:
                case PaperLineKind::Answer: misread = true; break;
                case PaperLineKind::Explanation:
                case PaperLineKind::Metadata: misread |= inContent; break;
            }
        };
        for (qsizetype k = 1; k < content.size(); ++k) look(content[k], true);
        for (qsizetype k = 1; k < explanation.size(); ++k) look(explanation[k], false);
        if (misread) {
            result.leftOut.push_back({row.id, LeftOutReason::WordLineLike});
            continue;
        }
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

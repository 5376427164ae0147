/*
 * Turns the rows of a question bank into the bytes of one export format and writes them to a file.
 * A Word document is handed whole to WordBank and CSV takes the rows as they are. For the other
 * three, each row first goes through Prepare, which either finds a reason to leave it out or
 * gathers the parts the format's writer then relies on without checking again. One PictureFiles
 * object serves a whole export, so a picture that many questions share is encoded once, and the
 * prepared rows point into it. The file itself is written last, in one atomic step, from bytes
 * held in memory.
 */
#include "export/formats.h"

#include "bank/answer_codes.h"
#include "export/question_options.h"
#include "export/stored_picture.h"
#include "export/word_bank.h"
#include "platform/filesystem.h"

#include <QBuffer>
#include <QUrl>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>

namespace exporting {
namespace {

QString Q(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Text as HTML: markup characters escaped, line breaks as <br>.
QString Html(std::u16string_view text) {
    // The escaping has to come before the <br> tags are put in, or the tags would be escaped too:
    // "a<b", a line break and "c" become "a&lt;b<br>c".
    return Q(NormalizeLineBreaks(text)).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// Line breaks (and the spaces around them) become one space.
QString OneLine(std::u16string_view text) { return Q(NormalizeLineBreaks(text)).simplified(); }

// What one question becomes in a format: its parts, or why it is left out.
struct Prepared {
    // Empty means the question can be written. The format writers are called only in that case.
    std::optional<LeftOutReason> leftOut;
    ChoiceParts choice;  // for answers A-D
    // Points into the Picture held by the export's PictureFiles, so it must not outlive that
    // object. Null when the question has no picture.
    const QByteArray* png = nullptr;  // Moodle XML only: the picture as base64 PNG, encoded once per export
};

// True when the stem, on its line, is what Aiken reads as an option ("A) x",
// "A. x") or as the answer ("ANSWER: B"): written, it would change the question.
bool ReadsAsAikenLine(const QString& line) {
    const QString text = line.trimmed();
    // Case and spaces before the colon don't matter: "answer : B" is caught as well, while "Answer
    // the question" has no colon after the word and passes.
    if (text.startsWith(QStringLiteral("ANSWER"), Qt::CaseInsensitive) &&
        text.mid(6).trimmed().startsWith(QLatin1Char(':')))
        return true;
    // Any capital letter counts, not just A to D. The mark must be followed by a space or end the
    // line: "B. cells" and "A)" are caught, "A.5 volts" is not.
    return text.size() >= 2 && text[0] >= u'A' && text[0] <= u'Z' &&
           (text[1] == u')' || text[1] == u'.') && (text.size() == 2 || text[2].isSpace());
}

// A picture is embedded at most this many pixels on a side: more than any
// screen shows a question with, and a picture of a few thousand pixels that
// many questions share would otherwise make the file hundreds of megabytes.
constexpr int kMoodlePictureSide = 2048;

// The picture as Moodle XML embeds it (a PNG in base64), made at its first use.
const QByteArray* MoodlePicture(PictureFiles& pictures, std::u16string_view storedPath,
                                std::optional<LeftOutReason>& leftOut) {
    // Held by reference, because the encoded PNG is kept in the Picture for the next question that
    // uses the same file.
    PictureFiles::Picture& picture = pictures.get(storedPath);
    if (picture.status == platform::ReadStatus::Outside) {
        leftOut = LeftOutReason::PictureOutside;
        return nullptr;
    }
    // An image that could not be loaded stays null and skips this block, which leaves `made` empty
    // and ends in PictureUnreadable below.
    if (!picture.prepared && !picture.image.isNull()) {
        QImage& image = picture.image;
        // Scaled to fit with its proportions kept: 4096 x 1024 becomes 2048 x 512. Smaller
        // pictures are not enlarged.
        if (image.width() > kMoodlePictureSide || image.height() > kMoodlePictureSide)
            image = image.scaled(kMoodlePictureSide, kMoodlePictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // When the encoding fails, `made` stays empty, and that emptiness is what reports the
        // failure below.
        if (image.save(&buffer, "PNG")) picture.made = png.toBase64();
        image = QImage();  // only the PNG is needed from now on
        // Set after a failed encoding too, so each later question with this picture gets the same
        // answer without another attempt.
        picture.prepared = true;
    }
    if (picture.made.isEmpty()) {
        leftOut = LeftOutReason::PictureUnreadable;
        return nullptr;
    }
    return &picture.made;
}

// Decides whether a row fits the format. The first test that applies gives the reason, so an Aiken
// true/false question with a picture is reported as TrueFalse, not Picture. The order also carries
// data: the options are searched for inside a condition, and the Aiken test after it needs the
// stem found there.
Prepared Prepare(ExportFormat format, const BankRow& row, PictureFiles& pictures) {
    Prepared p;
    // Comes first because the later tests and the writers count on a valid code: they compare it
    // with an option's index plus one, or add it to the letter A.
    if (row.answer < 1 || row.answer > 6) {
        p.leftOut = LeftOutReason::InvalidAnswer;
    } else if (format == ExportFormat::Aiken && IsTrueFalse(row.answer)) {
        p.leftOut = LeftOutReason::TrueFalse;
    } else if ((format == ExportFormat::Gift || format == ExportFormat::Aiken) && !row.picture.empty()) {
        // FindOptions runs as part of the next condition and fills p.choice. It is skipped for
        // true/false questions, whose p.choice stays empty; their writers use the whole content
        // instead.
        p.leftOut = LeftOutReason::Picture;
    } else if (!IsTrueFalse(row.answer) && (p.choice = FindOptions(row.content)).status != OptionsStatus::Found) {
        p.leftOut = p.choice.status == OptionsStatus::MoreThanFour ? LeftOutReason::MoreThanFourOptions
                                                                   : LeftOutReason::NoOptions;
    } else if (format == ExportFormat::Aiken && ReadsAsAikenLine(OneLine(p.choice.stem))) {
        // The stem is tested after OneLine, in the form AikenQuestion writes it, since a line
        // break in the stored text would otherwise hide or fake a match.
        p.leftOut = LeftOutReason::AikenLineLike;
    } else if (format == ExportFormat::MoodleXml && !row.picture.empty()) {
        // May still set p.leftOut, when the picture lies outside the folder or can't be encoded. A
        // null png alone is no error.
        p.png = MoodlePicture(pictures, row.picture, p.leftOut);
    }
    return p;
}

// A question category under the course's top category; "/" inside a name is
// written twice, as Moodle reads it.
QString CategoryPath(const QString& unit) {
    QString name = OneLine(unit.toStdU16String());
    // Tested after OneLine, so a unit of spaces alone counts as unnamed too; without a name the
    // path would end in a bare slash.
    if (name.isEmpty()) name = QStringLiteral("未分单元");
    // A unit "A/B" gives "$course$/top/A//B", one category and not B nested in A.
    return QStringLiteral("$course$/top/") + name.replace(QLatin1Char('/'), QStringLiteral("//"));
}

// ---- Moodle XML -------------------------------------------------------------

void WriteTextElement(QXmlStreamWriter& xml, const QString& tag, const QString& text,
                      const QString& format = QStringLiteral("html")) {
    xml.writeStartElement(tag);
    // An empty `format` leaves the attribute out, as the category element needs.
    if (!format.isEmpty()) xml.writeAttribute(QStringLiteral("format"), format);
    xml.writeTextElement(QStringLiteral("text"), text);
    xml.writeEndElement();
}

// The picture's file name in the question: the stored name with ".png".
QString PictureName(std::u16string_view storedPath) {
    QString name = Q(storedPath);
    // Stored paths may use either slash. When there is none, lastIndexOf gives -1 and mid(0) keeps
    // the whole name.
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes, and a dot at the very start is kept as part of the name:
    // "pics\a.b.jpg" becomes "a.b.png".
    if (dot > 0) name.truncate(dot);
    return name + QStringLiteral(".png");
}

// Writes one question element. It expects a row that Prepare let through: for a multiple choice
// question p.choice must hold the stem and four options.
void WriteMoodleQuestion(QXmlStreamWriter& xml, const BankRow& row, const Prepared& p) {
    const bool trueFalse = IsTrueFalse(row.answer);
    xml.writeStartElement(QStringLiteral("question"));
    xml.writeAttribute(QStringLiteral("type"), trueFalse ? QStringLiteral("truefalse") : QStringLiteral("multichoice"));

    const std::u16string_view text = trueFalse ? std::u16string_view(row.content) : p.choice.stem;
    QString name = QString::number(row.id) + QLatin1Char(' ') + OneLine(text);
    // Cut to 39 characters plus the ellipsis, so a name is never longer than 40. The id stands
    // first and survives the cut.
    if (name.size() > 40) name = name.left(39) + QChar(0x2026);
    xml.writeStartElement(QStringLiteral("name"));
    xml.writeTextElement(QStringLiteral("text"), name);
    xml.writeEndElement();

    QString html = Html(text);
    const QString pictureName = PictureName(row.picture);
    if (p.png) {
        // The link carries the percent-encoded name while the file element below carries the plain
        // one; Moodle decodes the link to match them. The encoding also keeps quotes and spaces in
        // a name from breaking the src attribute.
        html += QStringLiteral("<br><img src=\"@@PLUGINFILE@@/") +
                QString::fromLatin1(QUrl::toPercentEncoding(pictureName)) + QStringLiteral("\" alt=\"\">");
    }
    xml.writeStartElement(QStringLiteral("questiontext"));
    xml.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
    // The XML writer escapes the HTML once more, so "<br>" stands in the file as "&lt;br&gt;" and
    // the importer gets the markup back as text.
    xml.writeTextElement(QStringLiteral("text"), html);
    if (p.png) {
        xml.writeStartElement(QStringLiteral("file"));
        xml.writeAttribute(QStringLiteral("name"), pictureName);
        xml.writeAttribute(QStringLiteral("path"), QStringLiteral("/"));
        xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        xml.writeCharacters(QString::fromLatin1(*p.png));
        xml.writeEndElement();
    }
    xml.writeEndElement();

    WriteTextElement(xml, QStringLiteral("generalfeedback"), Html(row.explanation));
    xml.writeTextElement(QStringLiteral("defaultgrade"), QStringLiteral("1"));
    xml.writeTextElement(QStringLiteral("penalty"), trueFalse ? QStringLiteral("1") : QStringLiteral("0.3333333"));
    xml.writeTextElement(QStringLiteral("hidden"), QStringLiteral("0"));

    // `fraction` is a percentage of the mark: the right answer earns 100, the others 0. The empty
    // feedback uses the answer's own format.
    auto writeAnswer = [&](bool correct, const QString& answerText, const QString& format) {
        xml.writeStartElement(QStringLiteral("answer"));
        xml.writeAttribute(QStringLiteral("fraction"), correct ? QStringLiteral("100") : QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("format"), format);
        xml.writeTextElement(QStringLiteral("text"), answerText);
        WriteTextElement(xml, QStringLiteral("feedback"), QString(), format);
        xml.writeEndElement();
    };
    if (trueFalse) {
        const QString plain = QStringLiteral("moodle_auto_format");
        // These two words are fixed by the import format and are not text to translate.
        writeAnswer(row.answer == kAnswerTrue, QStringLiteral("true"), plain);
        writeAnswer(row.answer == kAnswerFalse, QStringLiteral("false"), plain);
    } else {
        xml.writeTextElement(QStringLiteral("single"), QStringLiteral("true"));
        // Chinese papers often end with "以上都对": the order is the author's.
        xml.writeTextElement(QStringLiteral("shuffleanswers"), QStringLiteral("0"));
        xml.writeTextElement(QStringLiteral("answernumbering"), QStringLiteral("ABCD"));
        // Answer codes 1 to 4 stand for options 0 to 3: with code 2, k = 1 (option B) gets the
        // fraction 100.
        for (int k = 0; k < 4; ++k)
            writeAnswer(row.answer == k + 1, Html(p.choice.options[static_cast<std::size_t>(k)]),
                        QStringLiteral("html"));
    }
    xml.writeEndElement();
}

// ---- GIFT -------------------------------------------------------------------

// HTML text with GIFT's special characters escaped by a backslash.
QString Gift(std::u16string_view text) {
    // Going through Html first also turns line breaks into <br>, which matters because a blank
    // line ends a question in GIFT. The entities it makes contain none of the characters escaped
    // here.
    QString escaped;
    for (QChar c : Html(text)) {
        // The backslash is in the list itself, so a stored one can't escape what follows it.
        // "x=1:2" becomes "x\=1\:2".
        if (QStringView(u"~=#{}:\\").contains(c)) escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Builds "::id::[html]stem{answers}". The caller adds the blank line that separates it from the
// next question.
QString GiftQuestion(const BankRow& row, const Prepared& p) {
    QString out = QStringLiteral("::") + QString::number(row.id) + QStringLiteral("::[html]");
    // "####" opens the general feedback, which has to come after all the answers and just before
    // the closing brace. Gift escapes each # of the explanation, so the text can't open a second
    // one.
    const QString feedback = row.explanation.empty() ? QString() : QStringLiteral("####") + Gift(row.explanation);
    if (IsTrueFalse(row.answer)) {
        out += Gift(row.content) + QLatin1Char('{') +
               (row.answer == kAnswerTrue ? QStringLiteral("TRUE") : QStringLiteral("FALSE")) + feedback +
               QStringLiteral("}\n");
        return out;
    }
    out += Gift(p.choice.stem) + QStringLiteral("{\n");
    // "=" marks the right option and "~" a wrong one: code 3 gives ~, ~, =, ~.
    for (int k = 0; k < 4; ++k)
        out += (row.answer == k + 1 ? QLatin1Char('=') : QLatin1Char('~')) +
               Gift(p.choice.options[static_cast<std::size_t>(k)]) + QLatin1Char('\n');
    if (!feedback.isEmpty()) out += feedback + QLatin1Char('\n');
    return out + QStringLiteral("}\n");
}

// ---- Aiken ------------------------------------------------------------------

// One line for the stem, one per option, the answer; Aiken has no escaping
// and no feedback.
QString AikenQuestion(const BankRow& row, const Prepared& p) {
    QString out = OneLine(p.choice.stem) + QLatin1Char('\n');
    for (int k = 0; k < 4; ++k)
        out += QChar(u'A' + k) + QStringLiteral(". ") + OneLine(p.choice.options[static_cast<std::size_t>(k)]) +
               QLatin1Char('\n');
    // Code 3 gives 'A' + 3 - 1, the letter C. This holds because Prepare leaves true/false
    // questions out of Aiken. The blank line closes the question.
    return out + QStringLiteral("ANSWER: ") + QChar(u'A' + row.answer - 1) + QStringLiteral("\n\n");
}

// ---- CSV --------------------------------------------------------------------

// One field as RFC 4180 writes it. A text a spreadsheet would take for a
// formula (it starts with = + - @ or a control character) gets a leading
// apostrophe, so that opening a bank from elsewhere runs nothing.
QString CsvField(QString text) {
    // Done before the quoting, so that the apostrophe lands inside the quotes as the cell's first
    // character. It becomes part of the field: "-5" is written as "'-5".
    if (!text.isEmpty() && QStringView(u"=+-@\t\r\n").contains(text.front())) text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\r')) ||
        text.contains(QLatin1Char('\n'))) {
        // Inner quotes are doubled before the outer pair is added, or the outer pair would be
        // doubled as well. The text a,"b" becomes "a,""b""".
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

// Rows don't pass through Prepare here: none is left out, and a picture appears only as its stored
// path.
QByteArray Csv(std::span<const BankRow> rows) {
    QString out = QStringLiteral("id,单元,内容,答案,解析,图片\r\n");
    for (const BankRow& row : rows) {
        // Kept in a variable because the loop below takes the address of each cell.
        const std::u16string answer = AnswerTextOf(row.answer);
        out += QString::number(row.id);
        // A line break is CR LF, as the rows end, however the text stored it.
        for (const std::u16string* cell : {&row.unit, &row.content, &answer, &row.explanation, &row.picture})
            out += QLatin1Char(',') +
                   CsvField(Q(NormalizeLineBreaks(*cell)).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
        out += QStringLiteral("\r\n");
    }
    // The byte order mark lets spreadsheets such as Excel recognise the file as UTF-8; without it
    // the Chinese text may be read in a local code page.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

}  // namespace

std::string_view FormatName(ExportFormat format) {
    switch (format) {
        case ExportFormat::MoodleXml: return "moodle-xml";
        case ExportFormat::Gift: return "gift";
        case ExportFormat::Aiken: return "aiken";
        case ExportFormat::Csv: return "csv";
        case ExportFormat::Docx: return "docx";
    }
    return {};
}

// Looks the name up through FormatName, so each name is spelled in one place. The match is exact,
// and "GIFT" finds nothing. A new format has to be added to this list to be found.
std::optional<ExportFormat> FormatOfName(std::string_view name) {
    for (ExportFormat f :
         {ExportFormat::MoodleXml, ExportFormat::Gift, ExportFormat::Aiken, ExportFormat::Csv, ExportFormat::Docx})
        if (FormatName(f) == name) return f;
    return std::nullopt;
}

QString FormatExtension(ExportFormat format) {
    switch (format) {
        case ExportFormat::MoodleXml: return QStringLiteral(".xml");
        case ExportFormat::Gift: return QStringLiteral(".gift.txt");
        case ExportFormat::Aiken: return QStringLiteral(".aiken.txt");
        case ExportFormat::Csv: return QStringLiteral(".csv");
        case ExportFormat::Docx: return QStringLiteral(".docx");
    }
    return {};
}

QString LeftOutText(LeftOutReason reason) {
    switch (reason) {
        case LeftOutReason::InvalidAnswer: return QStringLiteral("答案不是 A、B、C、D、对、错之一");
        case LeftOutReason::NoOptions: return QStringLiteral("题目内容里找不到 A、B、C、D 四个选项");
        case LeftOutReason::MoreThanFourOptions: return QStringLiteral("题目有四个以上的选项");
        case LeftOutReason::TrueFalse: return QStringLiteral("Aiken 格式没有判断题");
        case LeftOutReason::Picture: return QStringLiteral("这种格式不能带图片");
        case LeftOutReason::PictureUnreadable: return QStringLiteral("图片文件无法读取");
        case LeftOutReason::PictureOutside: return QStringLiteral("图片在题库文件夹之外，没有读取");
        case LeftOutReason::AikenLineLike: return QStringLiteral("题干会被 Aiken 当作选项行或答案行");
        case LeftOutReason::WordLineLike: return QStringLiteral("有一行会在导入 Word 文档时被当作标题、答案或解析");
    }
    return {};
}

FormattedQuestions FormatQuestions(ExportFormat format, std::span<const BankRow> rows, const QString& bankFolder,
                                   const QString& bankUnit) {
    if (format == ExportFormat::Docx) return WordBank(rows, bankFolder, bankUnit);
    FormattedQuestions result;
    if (format == ExportFormat::Csv) {
        result.bytes = Csv(rows);
        // Equal to the number of rows, since CSV leaves none out.
        result.written = static_cast<int>(rows.size());
        return result;
    }

    // Writes straight into result.bytes. For GIFT and Aiken nothing is written through it, and the
    // bytes are set from `text` at the end.
    QXmlStreamWriter xml(&result.bytes);
    QString text;  // GIFT and Aiken
    if (format == ExportFormat::MoodleXml) {
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(2);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("quiz"));
    }
    // Lives for the whole loop: it keeps the encoded pictures between questions, and p.png points
    // into it.
    PictureFiles pictures(bankFolder);
    // One category, the bank's unit, before the first question written.
    bool categoryWritten = false;
    for (const BankRow& row : rows) {
        const Prepared p = Prepare(format, row, pictures);
        if (p.leftOut) {
            result.leftOut.push_back({row.id, *p.leftOut});
            continue;
        }
        // Checked after the left-out test, so when no question can be written there is no category
        // either.
        if (!categoryWritten) {
            categoryWritten = true;
            if (format == ExportFormat::MoodleXml) {
                xml.writeStartElement(QStringLiteral("question"));
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("category"));
                // The empty last argument leaves out the format attribute.
                WriteTextElement(xml, QStringLiteral("category"), CategoryPath(bankUnit), QString());
                xml.writeEndElement();
            } else if (format == ExportFormat::Gift) {
                text += QStringLiteral("$CATEGORY: ") + CategoryPath(bankUnit) + QStringLiteral("\n\n");
            }
        }
        ++result.written;
        switch (format) {
            case ExportFormat::MoodleXml: WriteMoodleQuestion(xml, row, p); break;
            case ExportFormat::Gift: text += GiftQuestion(row, p) + QLatin1Char('\n'); break;
            case ExportFormat::Aiken: text += AikenQuestion(row, p); break;
            // Both formats have returned before the loop; they are listed so that the switch names
            // each value of the enumeration.
            case ExportFormat::Csv:
            case ExportFormat::Docx: break;
        }
    }
    if (format == ExportFormat::MoodleXml) {
        xml.writeEndElement();
        xml.writeEndDocument();
    } else {
        // Must not run for Moodle XML, where it would replace the finished document with the empty
        // `text`.
        result.bytes = text.toUtf8();
    }
    return result;
}

ExportResult ExportQuestions(ExportFormat format, std::span<const BankRow> rows, const QString& bankFolder,
                             const QString& path, const QString& bankUnit) {
    FormattedQuestions formatted = FormatQuestions(format, rows, bankFolder, bankUnit);
    ExportResult result;
    result.written = formatted.written;
    result.leftOut = std::move(formatted.leftOut);
    // Nothing was formatted, so no file is touched, and the count is reset to match. The list of
    // left-out questions is still passed on.
    if (!formatted.error.empty()) {
        result.error = std::move(formatted.error);
        result.written = 0;
        return result;
    }
    // If the write fails, `ok` is false but `written` keeps the number of questions formatted, so
    // a caller has to look at `ok` first.
    result.ok = platform::WriteFileAtomically(path.toStdU16String(), formatted.bytes.constData(),
                                              static_cast<std::size_t>(formatted.bytes.size()), &result.error);
    return result;
}

}  // namespace exporting

/*
 * Turns a finished PaperPlan into the bytes of a Word document in one forward pass. PaperDocx
 * walks the versions and calls one PaperWriter, whose methods append to a single shared
 * DocxPackage, so the order of calls is the order on paper. While questions are written, the
 * writer notes the ids whose pictures could not be used; finish() closes the package and copies
 * those ids into the PaperResult, so it has to come last. WritePaperDocx wraps this with an atomic
 * write and turns a failed write into a Failed status.
 */
#include "export/word_paper.h"

#include "export/docx_package.h"
#include "export/stored_picture.h"
#include "platform/filesystem.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace exporting {
namespace {

// For ASCII element names and values only: fromLatin1 would turn each byte of a UTF-8 Chinese
// string into its own character, so text for the reader uses QStringLiteral.
QString S(const char* text) { return QString::fromLatin1(text); }

// The text width of A4 with the package's margins, in twentieths of a point.
constexpr int kTextWidth = 11906 - 2 * 1304;

// Paragraph properties the paper uses.
struct Para {
    bool keepNext = false;   // on the page of the next paragraph: a question is not split
    bool center = false;
    // bold and halfPoints belong to the runs: startParagraph ignores them, and text() hands them
    // on with each piece.
    bool bold = false;
    // Font size in half points: 32 is 16 pt, 28 is 14 pt.
    int halfPoints = 0;
    bool pageBreakBefore = false;
    // Positions in twentieths of a point, in ascending order.
    std::vector<int> tabs;   // left tab stops
    // Twentieths of a point, so 120 is 6 pt; 0 writes no spacing element.
    int spaceBefore = 0;
};

// Appends the parts of the paper to one document. One instance serves the whole document, so the
// picture caches and the sets of failed ids span the versions.
class PaperWriter {
public:
    explicit PaperWriter(PaperResult& result) : result_(result) {}

    // Leaves the paragraph element open with its properties written; the caller adds runs and then
    // calls endParagraph().
    void startParagraph(const Para& p) {
        QXmlStreamWriter& x = doc_.xml();
        const QString w = S(kWordNs);
        x.writeStartElement(w, S("p"));
        x.writeStartElement(w, S("pPr"));
        // The schema fixes the order of these children: keepNext, keepLines, pageBreakBefore,
        // tabs, spacing, jc. A new property has to go in at its place in that sequence, not simply
        // at the end.
        if (p.keepNext) x.writeEmptyElement(w, S("keepNext"));
        x.writeEmptyElement(w, S("keepLines"));
        if (p.pageBreakBefore) x.writeEmptyElement(w, S("pageBreakBefore"));
        if (!p.tabs.empty()) {
            x.writeStartElement(w, S("tabs"));
            for (int at : p.tabs) {
                x.writeEmptyElement(w, S("tab"));
                // QXmlStreamWriter still takes attributes after writeEmptyElement, until the next
                // element or text is written.
                x.writeAttribute(w, S("val"), S("left"));
                x.writeAttribute(w, S("pos"), QString::number(at));
            }
            x.writeEndElement();
        }
        if (p.spaceBefore > 0) {
            x.writeEmptyElement(w, S("spacing"));
            x.writeAttribute(w, S("before"), QString::number(p.spaceBefore));
        }
        if (p.center) {
            x.writeEmptyElement(w, S("jc"));
            x.writeAttribute(w, S("val"), S("center"));
        }
        x.writeEndElement();
    }
    void endParagraph() { doc_.xml().writeEndElement(); }

    // Text with "\n" as line breaks inside the paragraph.
    void text(const QString& text, const Para& p) {
        // Splitting an empty string gives one empty line, so empty text adds no run at all.
        // "a\n\nb" gives a, break, break, b: the empty middle line survives as the second break.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype k = 0; k < lines.size(); ++k) {
            if (k > 0) {
                doc_.xml().writeStartElement(S(kWordNs), S("r"));
                doc_.xml().writeEmptyElement(S(kWordNs), S("br"));
                doc_.xml().writeEndElement();
            }
            if (!lines[k].isEmpty()) doc_.run(lines[k], p.bold, p.halfPoints);
        }
    }

    void paragraph(const QString& content, const Para& p) {
        startParagraph(p);
        text(content, p);
        endParagraph();
    }

    void pageBreak() {
        QXmlStreamWriter& x = doc_.xml();
        x.writeStartElement(S(kWordNs), S("p"));
        x.writeStartElement(S(kWordNs), S("r"));
        x.writeEmptyElement(S(kWordNs), S("br"));
        x.writeAttribute(S(kWordNs), S("type"), S("page"));
        x.writeEndElement();
        x.writeEndElement();
    }

    // Writes the stem, then the picture, then the options. A true/false question gets no option
    // lines even when options were found.
    void question(const PlannedQuestion& q) {
        const bool hasOptions = q.optionsFound && !q.trueFalse;
        Para p;
        // The question's own paragraphs stay together; the last one lets go.
        const bool pictureFollows = !q.picture.isEmpty();
        // Ties the stem to whatever comes next; picture() and options() carry the chain on, and
        // the last option line ends it.
        p.keepNext = pictureFollows || hasOptions;
        paragraph(QString::number(q.number) + QStringLiteral(". ") + q.stem, p);
        if (pictureFollows) picture(q, hasOptions);
        if (hasOptions) options(q);
    }

    // Adds the question's picture or, when it can't be used, records the question's id and writes
    // nothing, so one bad picture doesn't stop the paper.
    void picture(const PlannedQuestion& q, bool keepNext) {
        // operator[] leaves a null pointer for a folder seen for the first time, which the next
        // line fills. Questions drawn from several banks can have different folders.
        auto& files = pictures_[q.folder];
        if (!files) files = std::make_unique<PictureFiles>(q.folder);
        PictureFiles::Picture& picture = files->get(q.picture.toStdU16String());
        // Tested before the image itself, so a path outside the folder is reported in its own list
        // and not also as unreadable.
        if (picture.status == platform::ReadStatus::Outside) {
            outside_.insert(q.id);
            return;
        }
        if (picture.image.isNull()) {
            unreadable_.insert(q.id);
            return;
        }
        // The size is read before the insertion, so folders get 0, 1, 2… in order of first use,
        // and a known folder keeps its number.
        auto [it, isNew] = folderIndex_.try_emplace(q.folder, static_cast<int>(folderIndex_.size()));
        (void)isNew;
        // The folder's number keeps equal picture keys of two folders apart: key 7 is 7 in folder
        // 0 and 2000007 in folder 2. This holds while keys stay below 1,000,000.
        if (!doc_.pictureParagraph(it->second * 1'000'000 + picture.key, picture.image, 3'600'000, keepNext))
            unreadable_.insert(q.id);
    }

    // Four to a line when each fits a quarter of the line, else two, else one.
    void options(const PlannedQuestion& q) {
        // The labels are part of the measured text, since they take up room in the column too.
        std::array<QString, 4> labelled;
        int widest = 0;
        bool multiLine = false;
        for (int k = 0; k < 4; ++k) {
            labelled[static_cast<std::size_t>(k)] =
                QChar(u'A' + k) + QStringLiteral("．") + q.options[static_cast<std::size_t>(k)];
            // An option with a line break forces one option to a line: the text after the break
            // would start at the left edge, not in its column.
            multiLine |= labelled[static_cast<std::size_t>(k)].contains(QLatin1Char('\n'));
            widest = std::max(widest, Width(labelled[static_cast<std::size_t>(k)]));
        }
        // 9298 / 4 = 2324. The 200 taken off below leaves a gap between neighbours, so four fit
        // when the widest is under 2124 and two when it is under 4448. "A．" with 8 Chinese
        // characters is 110 + 210 + 1680 = 2000, four to a line; with 9 it is 2210, two to a line.
        const int column = kTextWidth / 4;
        const int perLine = multiLine ? 1 : widest < column - 200 ? 4 : widest < 2 * column - 200 ? 2 : 1;
        // perLine is 1, 2 or 4, so it divides the four options evenly and the inner loop stays in
        // range.
        for (int first = 0; first < 4; first += perLine) {
            Para p;
            // False only for the last line of options, which frees the next question to start on
            // another page.
            p.keepNext = first + perLine < 4;
            // Multiplying before dividing keeps the rounding small: four to a line gives stops at
            // 2324, 4649 and 6973, two gives 4649, one gives none.
            for (int k = 1; k < perLine; ++k) p.tabs.push_back(k * kTextWidth / perLine);
            startParagraph(p);
            for (int k = first; k < first + perLine; ++k) {
                if (k > first) doc_.run(QStringLiteral("\t"));
                text(labelled[static_cast<std::size_t>(k)], p);
            }
            endParagraph();
        }
    }

    // A rough width in twips at 10.5 pt: a Chinese character 210, others half.
    static int Width(const QString& text) {
        int width = 0;
        // Counts UTF-16 units, so a character stored as a surrogate pair counts 420. The 110 is a
        // little over half of 210, which makes the estimate lean wide.
        for (QChar c : text) width += c.unicode() < 0x2E80 ? 110 : 210;
        return width;
    }

    // A table of `columns` equal columns; each row's cells are given as text.
    void table(const std::vector<QStringList>& rows, int columns, bool centered) {
        // Column widths come from kTextWidth / columns, rounded down: 2324 for four columns, 929
        // for ten. The grid and the cells must state the same width.
        QXmlStreamWriter& x = doc_.xml();
        const QString w = S(kWordNs);
        x.writeStartElement(w, S("tbl"));
        x.writeStartElement(w, S("tblPr"));
        x.writeEmptyElement(w, S("tblW"));
        x.writeAttribute(w, S("w"), QString::number(kTextWidth));
        x.writeAttribute(w, S("type"), S("dxa"));
        x.writeStartElement(w, S("tblBorders"));
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            x.writeEmptyElement(w, S(side));
            x.writeAttribute(w, S("val"), S("single"));
            // Border widths are in eighths of a point, so 4 is a half-point line.
            x.writeAttribute(w, S("sz"), S("4"));
            x.writeAttribute(w, S("space"), S("0"));
            x.writeAttribute(w, S("color"), S("000000"));
        }
        x.writeEndElement();
        x.writeEmptyElement(w, S("tblLayout"));
        // Fixed layout makes Word keep the given widths instead of fitting columns to their
        // contents.
        x.writeAttribute(w, S("type"), S("fixed"));
        x.writeEndElement();
        x.writeStartElement(w, S("tblGrid"));
        for (int c = 0; c < columns; ++c) {
            x.writeEmptyElement(w, S("gridCol"));
            x.writeAttribute(w, S("w"), QString::number(kTextWidth / columns));
        }
        x.writeEndElement();
        for (const QStringList& row : rows) {
            x.writeStartElement(w, S("tr"));
            x.writeStartElement(w, S("trPr"));
            // Keeps a row from being broken across two pages.
            x.writeEmptyElement(w, S("cantSplit"));
            x.writeEndElement();
            // Runs over the columns, not over the row's cells: a short row is filled up with empty
            // cells, and cells beyond `columns` are not written.
            for (int c = 0; c < columns; ++c) {
                x.writeStartElement(w, S("tc"));
                x.writeStartElement(w, S("tcPr"));
                x.writeEmptyElement(w, S("tcW"));
                x.writeAttribute(w, S("w"), QString::number(kTextWidth / columns));
                x.writeAttribute(w, S("type"), S("dxa"));
                x.writeEndElement();
                Para p;
                p.center = centered;
                paragraph(c < row.size() ? row[c] : QString(), p);  // a cell holds at least one paragraph
                x.writeEndElement();
            }
            x.writeEndElement();
        }
        x.writeEndElement();
        paragraph(QString(), Para{});  // a table is followed by a paragraph
    }

    void header(const PaperPlan& plan, const PaperVersion& version, bool newPage) {
        Para title;
        title.center = true;
        title.bold = true;
        title.halfPoints = 32;
        title.pageBreakBefore = newPage;
        if (!version.heading.isEmpty()) paragraph(version.heading, title);
        Para line;
        line.center = true;
        if (!plan.totalLine.isEmpty()) paragraph(plan.totalLine, line);
        // Set only after the total line is written, so the extra space goes above the student line
        // alone.
        line.spaceBefore = 120;
        paragraph(plan.studentLine, line);
    }

    void version(const PaperPlan& plan, const PaperVersion& v, bool newPage) {
        header(plan, v, newPage);
        for (const PaperSection& section : v.sections) {
            Para heading;
            heading.bold = true;
            // Keeps the section heading from standing alone at the foot of a page.
            heading.keepNext = true;
            heading.spaceBefore = 200;
            paragraph(section.heading, heading);
            for (const PlannedQuestion& q : section.questions) question(q);
        }
    }

    // 答题卡: the student fields, then per number the bubbles, four numbers to a row.
    void answerSheet(const PaperPlan& plan, const PaperVersion& v) {
        Para title;
        title.center = true;
        title.bold = true;
        title.halfPoints = 28;
        // The sheet starts on a new page whatever came before it, so it can be handed out
        // separately.
        title.pageBreakBefore = true;
        paragraph(v.label.isEmpty() ? QStringLiteral("答题卡") : QStringLiteral("答题卡（%1 卷）").arg(v.label), title);
        Para line;
        line.center = true;
        paragraph(plan.studentLine, line);
        std::vector<QStringList> rows;
        for (const PaperSection& section : v.sections)
            for (const PlannedQuestion& q : section.questions) {
                // Opens a new row when there is none yet or the last one is full; the empty test
                // comes first because back() needs a row. Rows run on across sections: 10
                // questions give rows of 4, 4 and 2, and table() pads the last one.
                if (rows.empty() || rows.back().size() == 4) rows.emplace_back();
                rows.back() << QString::number(q.number) + QStringLiteral(".  ") +
                                   (q.trueFalse ? QStringLiteral("［对］ ［错］")
                                                : QStringLiteral("［A］ ［B］ ［C］ ［D］"));
            }
        table(rows, 4, false);
    }

    // The key: numbers and answers in rows of ten, the letter counts, then
    // the explanations.
    void key(const PaperPlan& plan, const PaperVersion& v, bool newPage) {
        Para title;
        title.center = true;
        title.bold = true;
        title.halfPoints = 28;
        title.pageBreakBefore = newPage;
        // Keeps the title with the first row of the grid.
        title.keepNext = true;
        paragraph(v.label.isEmpty() ? QStringLiteral("参考答案") : QStringLiteral("参考答案（%1 卷）").arg(v.label),
                  title);
        std::vector<QStringList> rows;
        // Each step adds a pair of rows, numbers above answers. 23 answers give three pairs, the
        // last with 3 filled cells and 7 empty ones.
        for (qsizetype first = 0; first < v.answers.size(); first += 10) {
            QStringList numbers, answers;
            for (qsizetype k = first; k < std::min(first + 10, v.answers.size()); ++k) {
                // The number comes from the position in v.answers, while the explanations below
                // use q.number. The two agree only while the plan numbers a version's questions 1,
                // 2, 3… in the order of its answers.
                numbers << QString::number(k + 1);
                answers << v.answers[k];
            }
            rows.push_back(numbers);
            rows.push_back(answers);
        }
        table(rows, 10, true);
        paragraph(v.countsText, Para{});
        if (!plan.options.explanations) return;
        Para heading;
        heading.bold = true;
        heading.spaceBefore = 200;
        paragraph(QStringLiteral("解析"), heading);
        for (const PaperSection& section : v.sections)
            for (const PlannedQuestion& q : section.questions)
                if (!q.explanation.isEmpty())
                    paragraph(QString::number(q.number) + QStringLiteral(". ") + q.explanation, Para{});
    }

    // Call once, after the last part is written: it closes the package and reports the pictures
    // that failed.
    QByteArray finish(std::string& error) {
        // The 1 inside each field is only the stored result; Word puts in the real page number and
        // page count when it lays out the document.
        const QString footer = QStringLiteral(
            "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
            "<w:r><w:t xml:space=\"preserve\">第 </w:t></w:r>"
            "<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r></w:fldSimple>"
            "<w:r><w:t xml:space=\"preserve\"> 页 共 </w:t></w:r>"
            "<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t>1</w:t></w:r></w:fldSimple>"
            "<w:r><w:t xml:space=\"preserve\"> 页</w:t></w:r></w:p>");
        std::optional<QByteArray> bytes = doc_.finish(error, footer);
        // The sets give the ids in ascending order and once each, even when a question appears in
        // several versions.
        result_.unreadablePictureIds.assign(unreadable_.begin(), unreadable_.end());
        result_.outsidePictureIds.assign(outside_.begin(), outside_.end());
        // A failed package becomes an empty array, which PaperDocx takes as the sign of failure.
        return bytes ? *bytes : QByteArray();
    }

private:
    // Borrowed from the caller, and filled only by finish().
    PaperResult& result_;
    DocxPackage doc_;
    // One reader per picture folder, kept for the whole document so that later versions use the
    // same one.
    std::map<QString, std::unique_ptr<PictureFiles>> pictures_;
    std::map<QString, int> folderIndex_;
    std::set<std::int32_t> unreadable_, outside_;
};

}  // namespace

// With versions A and B and answer sheets, AtEnd gives A, sheet A, key A, B, sheet B, key B;
// OwnPages gives A, sheet A, B, sheet B, then key A and key B on new pages.
QByteArray PaperDocx(const PaperPlan& plan, PaperResult& result) {
    PaperWriter writer(result);
    bool first = true;
    for (const PaperVersion& v : plan.versions) {
        // No page break before the first version, or the document would open with an empty page.
        writer.version(plan, v, !first);
        first = false;
        if (plan.options.answerSheet) writer.answerSheet(plan, v);
        if (plan.options.key == KeyPlacement::AtEnd) writer.key(plan, v, false);
    }
    if (plan.options.key == KeyPlacement::OwnPages)
        for (const PaperVersion& v : plan.versions) writer.key(plan, v, true);
    std::string error;
    QByteArray bytes = writer.finish(error);
    // Empty bytes decide the status; the fallback text makes sure a failure comes with a message.
    if (bytes.isEmpty()) {
        result.status = PaperStatus::Failed;
        result.error = error.empty() ? std::string("the Word document could not be made") : error;
    } else {
        result.status = PaperStatus::Written;
    }
    return bytes;
}

PaperResult WritePaperDocx(const QString& path, const PaperPlan& plan) {
    PaperResult result;
    const QByteArray bytes = PaperDocx(plan, result);
    // Nothing is written to `path` when the document itself could not be made.
    if (result.status != PaperStatus::Written) return result;
    // PaperDocx has already set Written, so a failed write has to take that back. The lists of
    // failed pictures stay in the result.
    if (!platform::WriteFileAtomically(path.toStdU16String(), bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                       &result.error))
        result.status = PaperStatus::Failed;
    return result;
}

}  // namespace exporting

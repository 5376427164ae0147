// PDF papers: the text rebuilt from positioned words (columns, lines, page
// furniture, versions, keys, pictures), PDFs tiku printed and PDFs drawn
// here read back, scans refused; and files of other kinds refused by their
// first bytes.
#include "bank/answer_codes.h"
#include "cli/tiku_commands.h"
#include "docx_support.h"
#include "export/paper.h"
#include "export/paper_plan.h"
#include "import/file_import.h"
#include "import/pdf_text.h"
#include "test_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using testing_support::ScopedWorkDir;

namespace {

std::u16string U(const QString& text) { return text.toStdU16String(); }
std::string Utf8(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// A word at (x, y) of height h, as wide as its characters: a Chinese one
// h, any other h / 2.
PdfWord W(double x, double y, std::u16string text, bool spaceAfter = false, double h = 12) {
    double width = 0;
    for (char16_t c : text) width += c >= 0x2E80 ? h : h / 2;
    return {{x, y, x + width, y + h}, std::move(text), spaceAfter};
}

std::vector<std::u16string> Texts(const PdfText& text) {
    std::vector<std::u16string> lines;
    for (const PdfLine& line : text.lines) lines.push_back(line.text);
    return lines;
}

std::vector<std::string> Utf8Lines(const PdfText& text) {
    std::vector<std::string> lines;
    for (const PdfLine& line : text.lines) lines.push_back(Utf8(line.text));
    return lines;
}

// Without blanks of any kind: what the paper prints and what comes back may
// differ in them.
std::u16string Squeezed(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u' ' && c != u'\t' && c != u'\u3000' && c != u'\n' && c != u'\r') out += c;
    return out;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// An A3 page in two columns: the title across both comes first, then the
// left column top to bottom, then the right one, though their rows sit at
// nearly the same heights.
TEST(PdfTextTest, TwoColumnsAreReadLeftThenRight) {
    PdfPage page{1191, 842, {}, {}};
    page.words.push_back(W(450, 40, u"期末考试数学试卷（全卷共两栏）"));
    page.words.push_back(W(380, 62, u"说明：本卷满分一百分，考试时间九十分钟，请把答案写在答题卡上。"));
    for (int k = 0; k < 8; ++k) {
        const std::u16string n = std::u16string(1, static_cast<char16_t>(u'1' + k));
        page.words.push_back(W(60, 100 + 20 * k, n + u"．左栏第" + n + u"行的文字写到栏的右边为止"));
        page.words.push_back(W(640, 103 + 20 * k, n + u"．右栏第" + n + u"行"));
    }
    const PdfText text = RebuildPdfText(std::span(&page, 1));
    ASSERT_EQ(text.lines.size(), 18u);
    EXPECT_EQ(text.lines[0].text, u"期末考试数学试卷（全卷共两栏）");
    EXPECT_EQ(text.lines[1].text.substr(0, 3), u"说明：");
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(text.lines[2 + k].text.substr(2, 2), u"左栏") << k;
        EXPECT_EQ(text.lines[10 + k].text.substr(2, 2), u"右栏") << k;
        EXPECT_EQ(text.lines[10 + k].text[0], static_cast<char16_t>(u'1' + k));
    }
}

// Options set in table cells leave white down the middle of a page of short
// stems: that is no gutter, the option row stays one line under its stem.
TEST(PdfTextTest, OptionCellsAreNoColumns) {
    struct Case {
        const char* name;
        std::vector<double> cells;  // x of the options' cells, in rows of this many
    };
    const Case cases[] = {{"four in a row", {84, 197, 311, 424}}, {"two in a row", {84, 311}}};
    for (const Case& c : cases) {
        PdfPage page{595, 842, {}, {}};
        double y = 100;
        for (int q = 1; q <= 6; ++q) {
            page.words.push_back(W(57, y, std::u16string(1, static_cast<char16_t>(u'0' + q)) + u". 1+1=?"));
            y += 15;
            for (int o = 0; o < 4; ++o) {
                const std::size_t column = static_cast<std::size_t>(o) % c.cells.size();
                if (column == 0 && o > 0) y += 15;
                page.words.push_back(W(c.cells[column], y, std::u16string(1, static_cast<char16_t>(u'A' + o)) + u".", true));
                page.words.push_back(W(c.cells[column] + 14, y, std::u16string(1, static_cast<char16_t>(u'1' + o))));
            }
            y += 20;
        }
        const std::vector<std::string> lines = Utf8Lines(RebuildPdfText(std::span(&page, 1)));
        if (c.cells.size() == 4) {
            ASSERT_EQ(lines.size(), 12u) << c.name;
            EXPECT_EQ(lines[0], "1. 1+1=?");
            EXPECT_EQ(lines[1], "A. 1\tB. 2\tC. 3\tD. 4");
            EXPECT_EQ(lines[11], "A. 1\tB. 2\tC. 3\tD. 4");
        } else {
            ASSERT_EQ(lines.size(), 18u) << c.name;
            EXPECT_EQ(lines[1], "A. 1\tB. 2");
            EXPECT_EQ(lines[2], "C. 3\tD. 4");
            EXPECT_EQ(lines[3], "2. 1+1=?");
        }
    }
}

// A key's grid of 题号 and 答案 rows is a table, not two columns.
TEST(PdfTextTest, AKeyGridIsNoColumns) {
    PdfPage page{595, 842, {}, {}};
    const std::u16string letters = u"ABCD对错";
    for (int pair = 0; pair < 4; ++pair) {
        const double y = 100 + 40 * pair;
        page.words.push_back(W(57, y, u"题号"));
        page.words.push_back(W(57, y + 20, u"答案"));
        for (int k = 0; k < 15; ++k) {
            const int number = pair * 15 + k + 1;
            page.words.push_back(W(110 + 30 * k, y, QString::number(number).toStdU16String()));
            page.words.push_back(W(110 + 30 * k, y + 20, letters.substr(static_cast<std::size_t>(number % 6), 1)));
        }
    }
    const PdfText text = RebuildPdfText(std::span(&page, 1));
    ASSERT_EQ(text.lines.size(), 8u);
    EXPECT_EQ(text.lines[0].text.substr(0, 6), u"题号\t1\t2");
    EXPECT_EQ(text.lines[7].text.substr(0, 3), u"答案\t");
    EXPECT_EQ(std::count(text.lines[7].text.begin(), text.lines[7].text.end(), u'\t'), 15);
}

// How the words of one row are joined.
TEST(PdfTextTest, RowsAreJoinedByTheirGaps) {
    struct Case {
        const char* name;
        std::vector<PdfWord> words;
        std::u16string line;
    };
    const Case cases[] = {
        {"touching Chinese words", {W(50, 100, u"水的"), W(74, 100, u"沸点")}, u"水的沸点"},
        {"a blank the PDF names", {W(50, 100, u"1.", true), W(60, 100, u"下列")}, u"1. 下列"},
        {"a gap of half a character", {W(50, 100, u"3×10"), W(80, 100, u"米")}, u"3×10 米"},
        {"a wide gap", {W(50, 100, u"A. 东"), W(150, 100, u"B. 西")}, u"A. 东\tB. 西"},
        {"a raised exponent", {W(50, 100, u"x"), PdfWord{{56, 96, 60, 104}, u"2", false}, W(60, 100, u"+1")},
         u"x2+1"},
        {"a word drawn twice for bold", {W(50, 100, u"注意"), W(50.4, 100, u"注意"), W(74.4, 100, u"：")},
         u"注意："},
        {"control characters", {W(50, 100, u"a\tb\x01"), W(200, 100, u"\u3000")}, u"a b"},
    };
    for (const Case& c : cases) {
        PdfPage page{595, 842, c.words, {}};
        const PdfText text = RebuildPdfText(std::span(&page, 1));
        ASSERT_EQ(text.lines.size(), 1u) << c.name;
        EXPECT_EQ(text.lines[0].text, c.line) << c.name;
    }
}

// A header and a page number at the same place on every page go; on a
// single page only the page number does, the rest may be the paper's. A
// question at the top of each page is no header, though only its numbers
// differ.
TEST(PdfTextTest, HeadersFootersAndPageNumbersAreDropped) {
    std::vector<PdfPage> pages;
    for (int p = 1; p <= 3; ++p) {
        PdfPage page{595, 842, {}, {}};
        const std::u16string n(1, static_cast<char16_t>(u'0' + p));
        page.words.push_back(W(200, 30, u"育才中学期中考试"));
        page.words.push_back(W(57, 60, n + u". 第" + n + u"页的题"));
        page.words.push_back(W(84, 75, u"A. 甲", true));
        page.words.push_back(W(200, 75, u"B. 乙", true));
        page.words.push_back(W(260, 800, u"第 " + n + u" 页（共 3 页）"));
        pages.push_back(page);
    }
    const PdfText three = RebuildPdfText(pages);
    EXPECT_EQ(Texts(three), (std::vector<std::u16string>{u"1. 第1页的题", u"A. 甲\tB. 乙", u"2. 第2页的题",
                                                         u"A. 甲\tB. 乙", u"3. 第3页的题", u"A. 甲\tB. 乙"}));
    EXPECT_EQ(three.furniture, 6);
    const PdfText one = RebuildPdfText(std::span(pages.data(), 1));
    EXPECT_EQ(Texts(one), (std::vector<std::u16string>{u"育才中学期中考试", u"1. 第1页的题", u"A. 甲\tB. 乙"}));
}

// A paper printed in versions: the first version's questions and its key
// are read, the key's grid as one answer a line with the explanations in
// their places, answer sheets and other versions not at all.
TEST(PdfTextTest, OnlyTheFirstVersionAndItsKeyAreRead) {
    const auto page = [](std::vector<std::u16string> lines) {
        PdfPage p{595, 842, {}, {}};
        double y = 100;
        for (const std::u16string& line : lines) {
            double x = 57;
            for (std::size_t at = 0; at <= line.size();) {
                const std::size_t tab = std::min(line.find(u'\t', at), line.size());
                p.words.push_back(W(x, y, line.substr(at, tab - at)));
                x = p.words.back().box.x1 + 40;
                at = tab + 1;
            }
            y += 20;
        }
        return p;
    };
    const std::vector<PdfPage> pages = {
        page({u"期中考试（A 卷）", u"1. 甲题", u"A. 一\tB. 二\tC. 三\tD. 四", u"2. 乙题（　　）"}),
        page({u"期中考试（A 卷）答题卡", u"1\tA\tB\tC\tD"}),
        page({u"2\tA\tB\tC\tD", u"3\t对\t错"}),
        page({u"期中考试（A 卷）参考答案", u"题号\t1\t2", u"答案\tC\t对", u"答案分布：A 0\tB 0\tC 1\tD 0",
              u"2. 对 解析：乙的道理", u"乙的道理的第二行"}),
        page({u"期中考试（B 卷）", u"1. 乙题（　　）", u"2. 甲题"}),
        page({u"期中考试（B 卷）参考答案", u"题号\t1\t2", u"答案\t对\tA"}),
    };
    const PdfText text = RebuildPdfText(pages);
    EXPECT_EQ(Texts(text), (std::vector<std::u16string>{u"期中考试（A 卷）", u"1. 甲题", u"A. 一\tB. 二\tC. 三\tD. 四",
                                                        u"2. 乙题（　　）", u"参考答案", u"1．C", u"2. 对 解析：乙的道理",
                                                        u"乙的道理的第二行"}));
    EXPECT_EQ(text.versions, u"AB");

    // An answer sheet before the questions: the page after it is no sheet.
    const std::vector<PdfPage> sheetFirst = {page({u"答题卡", u"1\tA\tB\tC\tD"}), page({u"1. 甲题", u"A. 一\tB. 二"})};
    EXPECT_EQ(Texts(RebuildPdfText(sheetFirst)), (std::vector<std::u16string>{u"1. 甲题", u"A. 一\tB. 二"}));
}

// A picture belongs with the line above it in its column; a small logo in
// the header belongs to nothing.
TEST(PdfTextTest, PicturesSitBesideTheLineAboveThem) {
    PdfPage page{595, 842, {}, {}};
    page.words = {W(57, 100, u"1. 看图回答"), W(57, 220, u"A. 甲\tB. 乙"), W(57, 240, u"2. 下一题")};
    page.pictures = {{100, 120, 300, 215}, {20, 10, 60, 40}};
    PdfPage blank{595, 842, {}, {{0, 0, 595, 842}}};
    const std::vector<PdfPage> pages = {page, blank};
    const PdfText text = RebuildPdfText(pages);
    EXPECT_EQ(text.pictureLines, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(text.pagesWithoutText, (std::vector<std::int32_t>{1}));
}

// Boxes no PDF should have give lines or nothing, never a fault.
TEST(PdfTextTest, BrokenBoxesAreSurvived) {
    const double nan = std::nan(""), inf = INFINITY;
    PdfPage page{nan, -5, {}, {{nan, 0, 1, 1}, {-inf, -inf, inf, inf}}};
    page.words = {PdfWord{{nan, 0, 10, 10}, u"a", false}, PdfWord{{0, inf, 10, 10}, u"b", false},
                  PdfWord{{30, 20, 10, 10}, u"倒", false}, PdfWord{{0, 0, 0, 0}, u"零", false},
                  PdfWord{{1e300, 1e300, -1e300, -1e300}, u"大", false}, PdfWord{{5, 5, 9, 9}, u"", false}};
    std::vector<PdfPage> pages(3, page);
    pages.push_back(PdfPage{0, 0, {}, {}});
    const PdfText text = RebuildPdfText(pages);
    EXPECT_FALSE(text.lines.empty());
    for (const PdfLine& line : text.lines) EXPECT_FALSE(line.text.empty());
}

namespace {

// A small bank: choice questions with their options, true/false questions,
// explanations on some.
std::vector<BankRow> PaperBank() {
    std::vector<BankRow> rows;
    const char16_t* stems[] = {u"下列哪一项是中国的首都？", u"水的沸点是多少摄氏度？", u"光速约为多少？",
                               u"下列属于可再生能源的是：", u"“床前明月光”的作者是谁？", u"1 KB 等于多少字节？"};
    const char16_t* options[][4] = {{u"上海", u"北京", u"广州", u"南京"}, {u"90", u"95", u"100", u"105"},
                                    {u"3×10^8 米/秒", u"3×10^6 米/秒", u"3×10^5 米/秒", u"340 米/秒"},
                                    {u"煤炭", u"石油", u"天然气", u"太阳能"}, {u"杜甫", u"李白", u"白居易", u"王维"},
                                    {u"1000", u"1024", u"512", u"2048"}};
    const std::int32_t answers[] = {2, 3, 1, 4, 2, 2};
    for (int k = 0; k < 6; ++k) {
        std::u16string content = stems[k];
        for (int o = 0; o < 4; ++o)
            content += u"\r\n" + std::u16string(1, static_cast<char16_t>(u'A' + o)) + u". " + options[k][o];
        rows.push_back({k + 1, u"u", content, answers[k], k == 1 ? u"标准大气压下是100摄氏度。" : u"", u""});
    }
    rows.push_back({7, u"u", u"地球绕太阳转一周约为一年。", 6, u"公转周期约365天。", u""});
    rows.push_back({8, u"u", u"月亮自己会发光。", 5, u"", u""});
    return rows;
}

// The stem and options of a planned question as the bank would hold them,
// for comparing without blanks.
std::u16string PlannedText(const exporting::PlannedQuestion& q) {
    QString text = q.stem;
    if (q.optionsFound)
        for (int o = 0; o < 4; ++o) text += QChar(u'A' + o) + QStringLiteral(".") + q.options[static_cast<std::size_t>(o)];
    return Squeezed(U(text));
}

}  // namespace

// Papers tiku prints come back as the first version's questions with its
// key's answers and explanations; answer sheets, keys and the other
// versions are no questions.
TEST(PdfImportTest, PapersTikuPrintsComeBack) {
    ScopedWorkDir dir;
    const std::vector<BankRow> rows = PaperBank();
    struct Case {
        const char* name;
        int versions;
        bool answerSheet;
        bool explanations;
    };
    std::vector<BankRow> many;
    for (int k = 0; k < 15; ++k)
        for (BankRow row : rows) {
            row.id = static_cast<std::int32_t>(many.size()) + 1;
            row.content = u"第" + QString::number(k + 1).toStdU16String() + u"组：" + row.content;
            many.push_back(row);
        }
    const Case cases[] = {{"one version with key", 1, false, false},
                          {"120 questions over pages, a two-page answer sheet", 1, true, true},
                          {"one version, key with explanations, answer sheet", 1, true, true},
                          {"three versions, answer sheets", 3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exporting::PaperOptions options;
        options.title = QStringLiteral("期中考试");
        options.versions = c.versions;
        options.seed = 7;
        options.key = exporting::KeyPlacement::OwnPages;
        options.explanations = c.explanations;
        options.answerSheet = c.answerSheet;
        const std::vector<BankRow>& bank = std::string_view(c.name).starts_with("120") ? many : rows;
        const QString path = QStringLiteral("paper.pdf");
        ASSERT_EQ(exporting::WritePaperPdf(path, bank, QStringLiteral("."), options).status,
                  exporting::PaperStatus::Written);
        const exporting::PaperPlan plan = exporting::MakePaperPlan(bank, QStringLiteral("."), options);
        std::vector<exporting::PlannedQuestion> planned;
        for (const exporting::PaperSection& s : plan.versions[0].sections)
            planned.insert(planned.end(), s.questions.begin(), s.questions.end());

        const PreparedImport prepared = PrepareImport(U(path), EncodingChoice::Auto, true);
        ASSERT_TRUE(prepared.readable);
        EXPECT_TRUE(prepared.pdf);
        ASSERT_EQ(prepared.review.count(), static_cast<std::int32_t>(planned.size()));
        for (std::int32_t k = 1; k <= prepared.review.count(); ++k) {
            const TK_RECORD& r = prepared.review.question(k);
            const exporting::PlannedQuestion& q = planned[static_cast<std::size_t>(k - 1)];
            EXPECT_EQ(Squeezed(FieldText(r.content)), PlannedText(q)) << k;
            EXPECT_EQ(r.answer, q.answer) << k;
            EXPECT_EQ(Squeezed(FieldText(r.explanation)), c.explanations ? Squeezed(U(q.explanation)) : u"") << k;
        }
        const bool saysOtherVersions =
            std::any_of(prepared.review.warnings.begin(), prepared.review.warnings.end(),
                        [](const ReviewWarning& w) { return w.kind == WarningKind::VersionsLeftOut; });
        EXPECT_EQ(saysOtherVersions, c.versions > 1);
    }
}

namespace {

// Draws an A3 paper in two columns over two pages with a header, page
// numbers and a figure under question 6 (right column, page 1).
void DrawTwoColumnPaper(const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A3));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(exporting::PaperFont());
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const int width = writer.width();
    int number = 1;
    for (int page = 1; page <= 2; ++page) {
        if (page > 1) writer.newPage();
        painter.drawText(QRect(0, 20, width, 20), Qt::AlignHCenter, QStringLiteral("育才中学2024学年第一学期期中考试"));
        painter.drawText(QRect(0, 800, width, 20), Qt::AlignHCenter,
                         QStringLiteral("第 %1 页（共 2 页）").arg(page));
        for (int column = 0; column < 2; ++column) {
            const int x = column == 0 ? 60 : 640;
            int y = 80;
            for (int k = 0; k < 5; ++k, ++number) {
                painter.drawText(x, y, QStringLiteral("%1．第%1题的题干，写得长一些，到栏的右边。").arg(number));
                y += 20;
                painter.drawText(x + 20, y, QStringLiteral("A．甲"));
                painter.drawText(x + 140, y, QStringLiteral("B．乙"));
                painter.drawText(x + 260, y, QStringLiteral("C．丙"));
                painter.drawText(x + 380, y, QStringLiteral("D．丁"));
                y += 20;
                painter.drawText(x, y, QStringLiteral("答案：%1").arg(QChar(u'A' + number % 4)));
                y += 30;
                if (number == 6) {
                    QImage figure(200, 100, QImage::Format_RGB32);
                    figure.fill(Qt::darkGreen);
                    painter.drawImage(QRect(x + 40, y - 10, 200, 100), figure);
                    y += 100;
                }
            }
        }
    }
}

}  // namespace

// A two-column A3 paper drawn by another program (here QPainter): the
// questions in reading order, with their answers, no header or page number
// in them, and the question beside the figure named.
TEST(PdfImportTest, TwoColumnPaperWithFurnitureAndAFigure) {
    ScopedWorkDir dir;
    DrawTwoColumnPaper(QStringLiteral("a3.pdf"));
    const PreparedImport prepared = PrepareImport(u"a3.pdf", EncodingChoice::Auto, false);
    ASSERT_TRUE(prepared.readable);
    ASSERT_EQ(prepared.review.count(), 20);
    for (std::int32_t k = 1; k <= 20; ++k) {
        const std::u16string content = FieldText(prepared.review.question(k).content);
        EXPECT_EQ(content.substr(0, content.find(u'，')), u"第" + QString::number(k).toStdU16String() + u"题的题干")
            << k;
        EXPECT_EQ(content.find(u"育才"), std::u16string::npos) << k;
        EXPECT_EQ(content.find(u"共 2 页"), std::u16string::npos) << k;
        EXPECT_EQ(prepared.review.question(k).answer, 1 + k % 4) << k;
    }
    std::vector<std::int32_t> withFigure;
    for (const ReviewWarning& w : prepared.review.warnings)
        if (w.kind == WarningKind::PdfPicture) withFigure.push_back(w.question);
    EXPECT_EQ(withFigure, (std::vector<std::int32_t>{6}));
    EXPECT_FALSE(DescribeWarning({.kind = WarningKind::PdfPicture}).empty());
}

// A PDF that can't give questions is refused in one sentence that says why.
TEST(PdfImportTest, ScansAndBrokenPdfsAreRefusedSayingWhy) {
    ScopedWorkDir dir;
    {
        QPdfWriter writer(QStringLiteral("scan.pdf"));
        QPainter painter(&writer);
        QImage page(400, 560, QImage::Format_RGB32);
        page.fill(Qt::white);
        painter.drawImage(QRect(0, 0, 4000, 5600), page);
    }
    WriteBytes("broken.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog >>\ntrailer\n");
    WriteBytes("empty-named.txt", "%PDF-1.4\n%%EOF\n");
    struct Case {
        std::u16string file;
        PdfError error;
        std::u16string says;
        std::string english;
    };
    const Case cases[] = {{u"scan.pdf", PdfError::NoText, u"扫描", "scanned"},
                          {u"broken.pdf", PdfError::Damaged, u"损坏", "damaged"},
                          {u"empty-named.txt", PdfError::Damaged, u"损坏", "damaged"}};
    for (const Case& c : cases) {
        const PreparedImport prepared = PrepareImport(c.file, EncodingChoice::Auto, true);
        EXPECT_FALSE(prepared.readable) << Utf8(c.file);
        EXPECT_TRUE(prepared.pdf);
        EXPECT_EQ(prepared.pdfError, c.error) << Utf8(c.file);
        const std::u16string text = FileProblemText(prepared, c.file);
        EXPECT_NE(text.find(c.says), std::u16string::npos) << Utf8(text);
        EXPECT_NE(text.find(c.file), std::u16string::npos);
        EXPECT_NE(FileProblemTextEnglish(prepared).find(c.english), std::string::npos);
    }
}

// A PDF that another program made from a text, when LibreOffice is here.
TEST(PdfImportTest, PdfFromLibreOffice) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    ScopedWorkDir dir;
    WriteBytes("paper.txt",
               "期中考试\n1. 下列哪一项是中国的首都？\nA. 上海  B. 北京  C. 广州  D. 南京\n答案：B\n"
               "2. 水的沸点是多少摄氏度？\nA. 90  B. 95  C. 100  D. 105\n答案：C\n");
    QProcess convert;
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=file://") +
                                QString::fromStdString(std::filesystem::current_path().string()) + QStringLiteral("/profile"),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                            QStringLiteral("paper.txt")});
    ASSERT_TRUE(convert.waitForFinished(180000));
    ASSERT_TRUE(std::filesystem::exists("paper.pdf")) << convert.readAllStandardError().toStdString();
    const PreparedImport prepared = PrepareImport(u"paper.pdf", EncodingChoice::Auto, true);
    ASSERT_TRUE(prepared.readable);
    ASSERT_EQ(prepared.review.count(), 2);
    EXPECT_EQ(prepared.review.question(1).answer, 2);
    EXPECT_EQ(prepared.review.question(2).answer, 3);
}

namespace {

std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

}  // namespace

// A file of a kind tiku doesn't read is refused by its first bytes, whatever
// its name, with its kind named; texts that merely start like one are read.
TEST(FileKindTest, OtherKindsAreRefusedByTheirFirstBytes) {
    using namespace std::string_literals;
    std::string bmp = "BM" + Le32(70) + "\0\0\0\0"s + Le32(54) + Le32(40);
    bmp.resize(70, '\0');
    std::string exe = "MZ" + std::string(58, '\0') + Le32(64) + "PE\0\0"s;
    std::string tar(600, '\0');
    tar.replace(0, 9, "notes.txt");
    tar.replace(257, 5, "ustar");
    struct Case {
        const char* name;
        std::string bytes;
        FileKind kind;
        std::u16string says;
    };
    const Case cases[] = {
        {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, FileKind::Picture, u"图片文件（PNG）"},
        {"JPEG", "\xff\xd8\xff\xe0\0\x10JFIF"s, FileKind::Picture, u"图片文件（JPEG）"},
        {"GIF", "GIF89a\1\0\1\0"s, FileKind::Picture, u"图片文件（GIF）"},
        {"BMP", bmp, FileKind::Picture, u"图片文件（BMP）"},
        {"WebP", "RIFF\x20\0\0\0WEBPVP8 "s, FileKind::Picture, u"WebP"},
        {"zip, not Word", "PK\3\4\x14\0\0\0\0\0"s + std::string(40, 'x'), FileKind::Zip, u"压缩文件（ZIP）"},
        {"RAR", "Rar!\x1a\x07\x01\0"s, FileKind::Archive, u"RAR"},
        {"7z", "7z\xbc\xaf\x27\x1c\0\4"s, FileKind::Archive, u"7z"},
        {"gzip", "\x1f\x8b\x08\0\0\0\0\0"s, FileKind::Archive, u"gzip"},
        {"tar", tar, FileKind::Archive, u"tar"},
        {"ELF", "\x7f" "ELF\2\1\1\0"s, FileKind::Program, u"程序文件"},
        {"Windows program", exe, FileKind::Program, u"程序文件（Windows）"},
        {"old Word under .txt", "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\0\0"s, FileKind::OldOffice, u"另存为"},
        {"MP3", "ID3\4\0\0\0\0\0\0"s, FileKind::Media, u"MP3"},
        {"MP4", "\0\0\0\x18" "ftypmp42"s, FileKind::Media, u"MP4"},
    };
    ScopedWorkDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectFileKind(c.bytes).kind, c.kind);
        const PreparedImport prepared = PrepareImportOf(u"题目.txt", c.bytes, EncodingChoice::Auto, true);
        EXPECT_FALSE(prepared.readable);
        EXPECT_FALSE(prepared.word);
        const std::u16string text = FileProblemText(prepared, u"题目.txt");
        EXPECT_NE(text.find(u"“题目.txt”是一个"), std::u16string::npos) << Utf8(text);
        EXPECT_NE(text.find(c.says), std::u16string::npos) << Utf8(text);
        EXPECT_NE(FileProblemTextEnglish(prepared).find("not a text of questions"), std::string::npos);
    }
    const std::string texts[] = {"BMI指数是什么？\r\n", "MZ老师的题\n", "PK赛第一题\n", "%PDF 是一种格式\n",
                                 "GIF动图\n", "ID卡\n", std::string(1, '\0') + "x"};
    for (const std::string& text : texts) {
        EXPECT_EQ(DetectFileKind(text).kind, FileKind::Text) << text;
        EXPECT_TRUE(PrepareImportOf(u"a.txt", text, EncodingChoice::Auto, false).readable) << text;
    }
}

// A zip file is read as a Word document when it is one, whatever its name;
// any other zip file is refused as an archive.
TEST(FileKindTest, AZipIsReadAsWordOnlyWhenItIsOne) {
    using testing_support::DocumentXml;
    using testing_support::Paragraph;
    const std::string word = testing_support::MakeZip(
        {{"word/document.xml", DocumentXml(Paragraph("标题") + Paragraph("1. 中国的首都是哪里？") +
                                           Paragraph("A. 上海 B. 北京 C. 广州 D. 南京") + Paragraph("答案：B"))}});
    const PreparedImport asText = PrepareImportOf(u"卷.txt", word, EncodingChoice::Auto, true);
    ASSERT_TRUE(asText.readable);
    EXPECT_TRUE(asText.word);
    ASSERT_EQ(asText.review.count(), 1);
    EXPECT_EQ(asText.review.question(1).answer, 2);

    const std::string archive = testing_support::MakeZip({{"notes.txt", "1. 题目"}});
    for (const std::u16string name : {u"a.txt", u"a.zip"}) {
        const PreparedImport prepared = PrepareImportOf(name, archive, EncodingChoice::Auto, true);
        EXPECT_FALSE(prepared.readable);
        EXPECT_EQ(prepared.refused.kind, FileKind::Zip);
        EXPECT_NE(FileProblemText(prepared, name).find(u"压缩文件（ZIP）"), std::u16string::npos);
    }
}

// `tiku import` of a picture fails, names its kind and writes no bank.
TEST(FileKindTest, TikuImportRefusesAPictureAndWritesNothing) {
    ScopedWorkDir dir;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QStringLiteral("题目.txt"), "PNG"));
    cli::CommandOutput output;
    EXPECT_EQ(cli::ImportCommand({.path = u"题目.txt"}, output), cli::kExitFailed);
    EXPECT_NE(output.err.find("题目.txt is a picture (PNG)"), std::string::npos) << output.err;
    EXPECT_FALSE(std::filesystem::exists("题目.txt.tiku"));
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

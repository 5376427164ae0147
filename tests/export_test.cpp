// Questions out of a bank: option finding, the four file formats against
// expected files, and the printed paper read back with poppler's tools.
#include "bank/answer_codes.h"
#include "export/formats.h"
#include "export/paper.h"
#include "export/question_options.h"
#include "test_support.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

using exporting::ExportFormat;
using exporting::LeftOutReason;
using exporting::OptionsStatus;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

const std::filesystem::path kExpected = EXPORT_EXPECTED_DIR;

// A small bank: a choice question full of characters the formats escape, a
// true/false one, one with a picture and its options side by side in
// full-width marks, one without options (and a formula-like start), and one
// in another unit.
std::vector<BankRow> SmallBank() {
    return {
        {1, u"第一单元", u"下列哪项写法正确？{括号} 与 a=b\r\nA. x < y & z\r\nB. ~波浪~\r\nC. #井号\r\nD. 比例 1:2", 2,
         u"选 B：{ } = ~ # : < & 都要转义", u""},
        {2, u"第一单元", u"地球绕太阳转。", 6, u"常识", u""},
        {3, u"第一单元", u"图中是什么颜色？\r\nA．红　B．绿　C．蓝　D．黄", 1, u"", u"第一单元\\1001.bmp"},
        {4, u"第二单元", u"=1+2 等于几？请写出过程。", 3, u"", u""},
        {5, u"第二单元", u"1+1 等于\r\nA、1\r\nB、2\r\nC、3\r\nD、4", 2, u"", u""},
    };
}

// The picture of question 3: a red block on white, as a BMP in the unit folder.
QImage WritePicture() {
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 55; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    std::filesystem::create_directory("第一单元");
    EXPECT_TRUE(image.save(QStringLiteral("第一单元/1001.bmp"), "BMP"));
    return image;
}

QString ToolOutput(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

TEST(OptionFindingTest, FindsStemAndFourOptions) {
    using Options = std::array<std::u16string, 4>;
    const struct {
        const char* name;
        std::u16string content;
        OptionsStatus status;
        std::u16string stem;
        Options options;
    } cases[] = {
        {"one per line", u"哪个最大？\r\nA. 1\r\nB. 2\r\nC. 3\r\nD. 4\r\n", OptionsStatus::Found, u"哪个最大？",
         {u"1", u"2", u"3", u"4"}},
        {"several per line", u"哪个最大？\nA) 一  B) 二\nC: 三   D: 四", OptionsStatus::Found, u"哪个最大？",
         {u"一", u"二", u"三", u"四"}},
        {"full-width marks and spaces", u"首都是？\r\nＡ．北京　Ｂ、上海\r\nC）广州　D：深圳", OptionsStatus::Found,
         u"首都是？", {u"北京", u"上海", u"广州", u"深圳"}},
        {"after the stem, separated by semicolons", u"哪项正确（ ）A. 甲；B. 乙;C. 丙，D. 丁。", OptionsStatus::Found,
         u"哪项正确（ ）", {u"甲", u"乙", u"丙", u"丁。"}},
        {"stem mentions A. in a sentence", u"关于维生素 A. 的说法，B: 不对的是\nA. 甲\nB. 乙\nC. 丙\nD. 丁",
         OptionsStatus::Found, u"关于维生素 A. 的说法，B: 不对的是", {u"甲", u"乙", u"丙", u"丁"}},
        {"an option spans two lines", u"题？\r\nA. 第一行\r\n第二行\r\nB. b\r\nC. c\r\nD. d", OptionsStatus::Found,
         u"题？", {u"第一行\n第二行", u"b", u"c", u"d"}},
        {"a letter inside a word is no option", u"题？\nA. DNA.\nB. RNA:\nC. 维生素C.\nD. 盐", OptionsStatus::Found,
         u"题？", {u"DNA.", u"RNA:", u"维生素C.", u"盐"}},
        {"no options", u"简述光合作用的过程。", OptionsStatus::NotFound, u"", {}},
        {"only three", u"题？\nA. 1\nB. 2\nC. 3", OptionsStatus::NotFound, u"", {}},
        {"out of order", u"题？\nB. 1\nA. 2\nD. 3\nC. 4", OptionsStatus::NotFound, u"", {}},
        {"no stem", u"A. 1\nB. 2\nC. 3\nD. 4", OptionsStatus::NotFound, u"", {}},
        {"an empty option", u"题？\nA. 1\nB.\nC. 3\nD. 4", OptionsStatus::NotFound, u"", {}},
        {"five options", u"题？\nA. 1\nB. 2\nC. 3\nD. 4\nE. 5", OptionsStatus::MoreThanFour, u"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const exporting::ChoiceParts found = exporting::FindOptions(c.content);
        EXPECT_EQ(found.status, c.status);
        if (c.status != OptionsStatus::Found) continue;
        EXPECT_TRUE(found.stem == c.stem);
        EXPECT_TRUE(found.options == c.options);
    }
}

TEST(ExportFormatTest, EachFormatGivesTheExpectedFile) {
    ScopedWorkDir dir;
    WritePicture();
    const std::vector<BankRow> rows = SmallBank();
    using L = LeftOutReason;
    const struct {
        ExportFormat format;
        const char* expected;
        std::vector<std::pair<std::int32_t, LeftOutReason>> leftOut;
    } cases[] = {
        {ExportFormat::MoodleXml, "bank.xml", {{4, L::NoOptions}}},
        {ExportFormat::Gift, "bank.gift.txt", {{3, L::Picture}, {4, L::NoOptions}}},
        {ExportFormat::Aiken, "bank.aiken.txt", {{2, L::TrueFalse}, {3, L::Picture}, {4, L::NoOptions}}},
        {ExportFormat::Csv, "bank.csv", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string path = std::string("out-") + c.expected;
        const exporting::ExportResult result =
            exporting::ExportQuestions(c.format, rows, QStringLiteral("."), QString::fromStdString(path),
                                       QStringLiteral("第一单元"));
        ASSERT_TRUE(result.ok) << result.error;
        std::vector<std::pair<std::int32_t, LeftOutReason>> leftOut;
        for (const exporting::LeftOut& l : result.leftOut) leftOut.push_back({l.id, l.reason});
        EXPECT_EQ(leftOut, c.leftOut);
        EXPECT_EQ(result.written, static_cast<int>(rows.size() - c.leftOut.size()));

        // The PNG's bytes depend on the zlib at hand; the next test checks the picture itself.
        std::string written = ReadBytes(path);
        const std::string base64 = "encoding=\"base64\">";
        if (const std::size_t at = written.find(base64); at != std::string::npos)
            written.replace(at + base64.size(), written.find('<', at) - at - base64.size(), "PNG");
        EXPECT_EQ(written, ReadBytes(kExpected / c.expected))
            << "written to " << (dir.path() / path).string();
    }
}

TEST(ExportFormatTest, MoodleXmlParsesAndHoldsThePicture) {
    ScopedWorkDir dir;
    const QImage picture = WritePicture();
    const exporting::FormattedQuestions formatted =
        exporting::FormatQuestions(ExportFormat::MoodleXml, SmallBank(), QStringLiteral("."));
    QXmlStreamReader xml(formatted.bytes);
    QStringList types;
    QByteArray png;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("question"))
            types << xml.attributes().value(QLatin1String("type")).toString();
        else if (xml.name() == QLatin1String("file"))
            png = QByteArray::fromBase64(xml.readElementText().toLatin1());
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(types, QStringList({"category", "multichoice", "truefalse", "multichoice", "multichoice"}));
    QImage embedded;
    ASSERT_TRUE(embedded.loadFromData(png, "PNG"));
    EXPECT_EQ(embedded.convertToFormat(QImage::Format_RGB32), picture);
}

// LF, CR LF and LF CR LF are one line break each in every format; the
// category is the bank's unit, whatever the questions' unit fields hold.
TEST(ExportFormatTest, LineBreaksOfEveryKindAreOneAndTheCategoryIsTheBanksUnit) {
    ScopedWorkDir dir;
    const std::vector<BankRow> rows = {
        {1, u"示例单元.tiku", u"题干一\n\r\n题干二\r\nA. 甲\nB. 乙\n\r\nC. 丙\rD. 丁", 2, u"解析一\n\r\n解析二", u""},
        {2, u"别的单元", u"对吗\n\r\n对的", 6, u"", u""},
    };
    const struct {
        ExportFormat format;
        std::vector<std::string> present, absent;
    } cases[] = {
        {ExportFormat::Csv, {"题干一\r\n题干二\r\nA. 甲", "解析一\r\n解析二"}, {"\n\r\n", "\r\n\r\n", "\r\r"}},
        {ExportFormat::MoodleXml,
         {"$course$/top/单元甲", "题干一&lt;br&gt;题干二", "解析一&lt;br&gt;解析二", "对吗&lt;br&gt;对的"},
         {"&lt;br&gt;&lt;br&gt;", "示例单元", "别的单元", "\r"}},
        {ExportFormat::Gift, {"$CATEGORY: $course$/top/单元甲\n", "题干一<br>题干二", "解析一<br>解析二"},
         {"<br><br>", "别的单元", "\r"}},
        {ExportFormat::Aiken, {"题干一 题干二\nA. 甲\n"}, {"\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(exporting::FormatName(c.format)));
        const exporting::FormattedQuestions formatted =
            exporting::FormatQuestions(c.format, rows, QStringLiteral("."), QStringLiteral("单元甲"));
        const std::string bytes = formatted.bytes.toStdString();
        for (const std::string& text : c.present) EXPECT_NE(bytes.find(text), std::string::npos) << text << "\n" << bytes;
        for (const std::string& text : c.absent) EXPECT_EQ(bytes.find(text), std::string::npos) << text << "\n" << bytes;
    }
}

TEST(ExportFormatTest, UnreadablePictureAndUnwritableFileAreReported) {
    ScopedWorkDir dir;  // no picture file
    const std::vector<BankRow> rows = SmallBank();
    const exporting::FormattedQuestions formatted =
        exporting::FormatQuestions(ExportFormat::MoodleXml, rows, QStringLiteral("."));
    ASSERT_EQ(formatted.leftOut.size(), 2u);
    EXPECT_EQ(formatted.leftOut[0].id, 3);
    EXPECT_EQ(formatted.leftOut[0].reason, LeftOutReason::PictureUnreadable);

    WriteBytes("old.csv", "old");
    std::filesystem::create_directory("old.csv.d");
    for (const char* target : {"no-folder/out.csv", "old.csv.d"}) {
        const exporting::ExportResult result =
            exporting::ExportQuestions(ExportFormat::Csv, rows, QStringLiteral("."), QString::fromUtf8(target));
        EXPECT_FALSE(result.ok) << target;
        EXPECT_FALSE(result.error.empty());
    }
    EXPECT_EQ(ReadBytes("old.csv"), "old");
}

TEST(PaperVersionTest, OrdersComeFromTheSeed) {
    const auto orders = exporting::VersionOrders(12, 4, 2024);
    ASSERT_EQ(orders.size(), 4u);
    std::vector<int> rowOrder(12);
    std::iota(rowOrder.begin(), rowOrder.end(), 0);
    EXPECT_EQ(orders[0], rowOrder);
    for (std::size_t v = 1; v < orders.size(); ++v) {
        EXPECT_TRUE(std::is_permutation(orders[v].begin(), orders[v].end(), rowOrder.begin()));
        for (std::size_t w = 0; w < v; ++w) EXPECT_NE(orders[v], orders[w]) << v << " " << w;
    }
    EXPECT_EQ(exporting::VersionOrders(12, 4, 2024), orders);
    EXPECT_NE(exporting::VersionOrders(12, 4, 2025)[1], orders[1]);
    // mt19937 and the shuffle are fixed, so this order is the same on every
    // machine (worked out apart from this code, with the generator written out).
    EXPECT_EQ(exporting::VersionOrders(6, 2, 1)[1], std::vector<int>({3, 5, 2, 0, 4, 1}));
    // Two questions have two orders: the versions after that repeat one.
    EXPECT_EQ(exporting::VersionOrders(2, 4, 7).size(), 4u);
}

namespace {

struct WrittenPaper {
    QString text;  // pdftotext
    QString layout;  // pdftotext -layout: the key's grid as printed
    std::vector<std::vector<int>> orders;  // per version, the rows in printed order
    std::vector<QStringList> answers;      // per version, as printed
};

WrittenPaper WriteSmallPaper(const exporting::PaperOptions& options, const std::string& path) {
    const std::vector<BankRow> rows = SmallBank();
    const exporting::PaperResult result =
        exporting::WritePaperPdf(QString::fromStdString(path), rows, QStringLiteral("."), options);
    EXPECT_EQ(result.status, exporting::PaperStatus::Written) << result.error;
    EXPECT_TRUE(result.unreadablePictureIds.empty());
    WrittenPaper paper{ToolOutput(QStringLiteral("pdftotext"), {QString::fromStdString(path), QStringLiteral("-")}),
                       ToolOutput(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-layout"), QString::fromStdString(path), QStringLiteral("-")}),
                       {},
                       {}};
    const exporting::PaperPlan plan = exporting::MakePaperPlan(rows, QStringLiteral("."), options);
    for (const exporting::PaperVersion& version : plan.versions) {
        paper.orders.emplace_back();
        for (const exporting::PaperSection& section : version.sections)
            for (const exporting::PlannedQuestion& q : section.questions) paper.orders.back().push_back(q.from.row);
        paper.answers.push_back(version.answers);
    }
    return paper;
}

// Where each question's first words stand in `text`, in the order given.
std::vector<qsizetype> Positions(const QString& text, const std::vector<int>& order) {
    static const char16_t* starts[] = {u"下列哪项写法正确", u"地球绕太阳转", u"图中是什么颜色", u"=1+2 等于几",
                                       u"1+1 等于"};
    std::vector<qsizetype> at;
    for (int i : order) at.push_back(text.indexOf(QString::fromUtf16(starts[i])));
    return at;
}

// The answers of a key's grid, in the order of their numbers, from
// pdftotext -layout: rows "题号 1 2 3" over rows "答案 B 对 A".
QStringList KeyAnswers(const QString& key) {
    QStringList answers;
    const QStringList lines = key.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QStringList numbers = lines[i].simplified().split(QLatin1Char(' '));
        const QStringList row = lines[i + 1].simplified().split(QLatin1Char(' '));
        if (numbers.value(0) != QStringLiteral("题号") || row.value(0) != QStringLiteral("答案")) continue;
        for (qsizetype c = 1; c < numbers.size(); ++c) {
            EXPECT_EQ(numbers[c].toInt(), answers.size() + 1);
            answers << row.value(c);
        }
    }
    return answers;
}

// pdftotext drops the spaces of the page numbers' narrow gaps.
QString NoSpaces(QString text) { return text.remove(QLatin1Char(' ')); }

}  // namespace

TEST(PaperTest, VersionsHoldTheQuestionsInTheirOrderAndTheKeyFollows) {
    ScopedWorkDir dir;
    WritePicture();
    exporting::PaperOptions options;
    options.title = QStringLiteral("期中考试");
    options.versions = 2;
    options.seed = 11;
    options.key = exporting::KeyPlacement::AtEnd;
    const WrittenPaper paper = WriteSmallPaper(options, "paper.pdf");
    ASSERT_NE(paper.orders[1], paper.orders[0]);

    const QStringList versions = paper.text.split(QStringLiteral("期中考试（B 卷）"));
    ASSERT_EQ(versions.size(), 2) << paper.text.toStdString();
    const QStringList grids = paper.layout.split(QStringLiteral("期中考试（B 卷）"));
    ASSERT_EQ(grids.size(), 2);
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(v);
        const QString& text = versions[v];
        EXPECT_TRUE(text.contains(QStringLiteral("姓名：")));
        EXPECT_TRUE(text.contains(QStringLiteral("一、单项选择题（每小题3分，共12分）")));
        EXPECT_TRUE(text.contains(
            QRegularExpression(QStringLiteral("二、判断题（每小题2分，共2分）\\s+5\\. 地球绕太阳转。（[\\s　]+）"))))
            << text.toStdString();
        EXPECT_TRUE(NoSpaces(text).contains(QStringLiteral("第1页共1页")));
        const qsizetype keyAt = text.indexOf(QStringLiteral("参考答案"));
        ASSERT_GE(keyAt, 0);
        const std::vector<qsizetype> at = Positions(text.left(keyAt), paper.orders[static_cast<std::size_t>(v)]);
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.front() >= 0) << testing::PrintToString(at);
        EXPECT_EQ(KeyAnswers(grids[v]), paper.answers[static_cast<std::size_t>(v)]);
    }
    EXPECT_TRUE(versions[0].startsWith(QStringLiteral("期中考试（A 卷）")));

    // Short options share a line, in columns.
    EXPECT_TRUE(paper.layout.contains(QRegularExpression(QStringLiteral("A\\. 1 +B\\. 2 +C\\. 3 +D\\. 4"))));

    // Every font is embedded.
    const QStringList fonts = ToolOutput(QStringLiteral("pdffonts"), {QStringLiteral("paper.pdf")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& font : fonts)
        EXPECT_TRUE(font.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+$"))))
            << font.toStdString();
}

TEST(PaperTest, KeyOnItsOwnPagesWithExplanations) {
    ScopedWorkDir dir;
    WritePicture();
    exporting::PaperOptions options;
    options.title = QStringLiteral("单元测验");
    options.key = exporting::KeyPlacement::OwnPages;
    options.explanations = true;
    const WrittenPaper paper = WriteSmallPaper(options, "paper.pdf");
    const QStringList pages = paper.text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2) << paper.text.toStdString();
    EXPECT_FALSE(pages[0].contains(QStringLiteral("参考答案")));
    EXPECT_TRUE(pages[1].startsWith(QStringLiteral("单元测验参考答案")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("解析：常识")));
    EXPECT_TRUE(NoSpaces(pages[1]).contains(QStringLiteral("第1页共1页")));
    EXPECT_EQ(KeyAnswers(paper.layout.split(QLatin1Char('\f')).value(1)), paper.answers[0]);
}

// Questions that run over page ends: every line is on exactly one page, in
// the text a search finds as in what is printed.
TEST(PaperTest, LinesAtPageEndsAreWrittenOnce) {
    ScopedWorkDir dir;
    std::vector<BankRow> rows;
    for (int i = 1; i <= 80; ++i)
        rows.push_back({i, u"u", u"第" + QString::number(i).toStdU16String() + u"题\r\nA. 甲\r\nB. 乙\r\nC. 丙\r\nD. 丁",
                        1, u"", u""});
    exporting::PaperOptions options;
    options.title = QStringLiteral("长卷");
    ASSERT_EQ(exporting::WritePaperPdf(QStringLiteral("long.pdf"), rows, QStringLiteral("."), options).status,
              exporting::PaperStatus::Written);
    const QString text = ToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("long.pdf"), QStringLiteral("-")});
    EXPECT_GE(text.count(QLatin1Char('\f')), 4);
    for (const char16_t* line : {u"A. 甲", u"B. 乙", u"C. 丙", u"D. 丁"})
        EXPECT_EQ(text.count(QString::fromUtf16(line)), 80);
    for (int i = 1; i <= 80; ++i) EXPECT_EQ(text.count(QStringLiteral("第%1题\n").arg(i)), 1) << i;
}

TEST(PaperTest, ThePictureIsOnThePage) {
    ScopedWorkDir dir;
    WritePicture();
    exporting::PaperOptions options;
    options.title = QStringLiteral("期中考试");
    WriteSmallPaper(options, "paper.pdf");
    ToolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                     QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("paper.pdf"),
                                     QStringLiteral("page")});
    const QImage page(QStringLiteral("page.png"));
    ASSERT_FALSE(page.isNull());
    // The red block, scaled as printed: some hundreds of pixels at 50 dpi.
    int red = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    EXPECT_GT(red, 200);
}

TEST(PaperTest, CancelledOrFailedWriteLeavesTheOldFile) {
    ScopedWorkDir dir;
    WriteBytes("paper.pdf", "old");
    const std::vector<BankRow> rows = SmallBank();
    const exporting::PaperResult cancelled = exporting::WritePaperPdf(
        QStringLiteral("paper.pdf"), rows, QStringLiteral("."), {}, [](int, int) { return false; });
    EXPECT_EQ(cancelled.status, exporting::PaperStatus::Cancelled);
    // No picture file: the paper is written without it, and says which question lacks it.
    const exporting::PaperResult failed =
        exporting::WritePaperPdf(QStringLiteral("no-folder/paper.pdf"), rows, QStringLiteral("."), {});
    EXPECT_EQ(failed.status, exporting::PaperStatus::Failed);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(failed.unreadablePictureIds, std::vector<std::int32_t>({3}));
    EXPECT_EQ(ReadBytes("paper.pdf"), "old");
}

// ---- hostile pictures and stems ---------------------------------------------

namespace {

// A choice question of unit "u" showing `picture`.
BankRow PictureRow(std::int32_t id, std::u16string picture) {
    return {id, u"u", u"图中是什么？\r\nA. 1\r\nB. 2\r\nC. 3\r\nD. 4", 1, u"", std::move(picture)};
}

}  // namespace

// A picture path that leads out of the bank's folder (absolute, "..", a
// link of the path or of a folder on it) is never read: Moodle XML leaves
// the question out as outside, the paper prints it without the picture and
// names it apart; a named pipe is refused at once instead of hanging.
TEST(ExportPictureTest, PicturesOutsideTheFolderOrThatAreNoFileAreNeverRead) {
    ScopedWorkDir dir;
    std::filesystem::create_directories("bank/u");
    std::filesystem::create_directories("secret");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(QStringLiteral("secret/secret.png"), "PNG"));
    const std::string secret = std::filesystem::absolute("secret/secret.png").string();
    std::filesystem::create_symlink(secret, "bank/u/out.png");
    std::filesystem::create_directory_symlink(std::filesystem::absolute("secret"), "bank/away");
    ASSERT_EQ(mkfifo("bank/u/fifo.bmp", 0644), 0);
    std::u16string absolute = u"\\" + QString::fromStdString(secret).toStdU16String();
    std::replace(absolute.begin(), absolute.end(), u'/', u'\\');

    const struct {
        std::u16string picture;
        LeftOutReason reason;
    } cases[] = {
        {u"..\\secret\\secret.png", LeftOutReason::PictureOutside},
        {absolute, LeftOutReason::PictureOutside},
        {u"u\\out.png", LeftOutReason::PictureOutside},
        {u"away\\secret.png", LeftOutReason::PictureOutside},
        {u"u\\fifo.bmp", LeftOutReason::PictureUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.picture).toStdString());
        const std::vector<BankRow> rows = {PictureRow(7, c.picture)};
        ASSERT_TRUE(testing_support::FinishesWithin(10, [&] {
            exporting::FormatQuestions(ExportFormat::MoodleXml, rows, QStringLiteral("bank"));
        })) << "the export never waits on a pipe";
        const exporting::FormattedQuestions formatted =
            exporting::FormatQuestions(ExportFormat::MoodleXml, rows, QStringLiteral("bank"));
        ASSERT_EQ(formatted.leftOut.size(), 1u);
        EXPECT_EQ(formatted.leftOut[0].reason, c.reason);
        EXPECT_FALSE(formatted.bytes.contains("<file"));

        const exporting::PaperResult paper =
            exporting::WritePaperPdf(QStringLiteral("paper.pdf"), rows, QStringLiteral("bank"), {});
        ASSERT_EQ(paper.status, exporting::PaperStatus::Written) << paper.error;
        const bool outside = c.reason == LeftOutReason::PictureOutside;
        EXPECT_EQ(paper.outsidePictureIds, outside ? std::vector<std::int32_t>{7} : std::vector<std::int32_t>{});
        EXPECT_EQ(paper.unreadablePictureIds, outside ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{7});
        EXPECT_EQ(ToolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("paper.pdf")})
                      .count(QLatin1Char('\n')),
                  2)
            << "only the header lines: no picture in the paper";
    }
}

// One picture used by many questions, however their paths write it, is
// read, decoded and encoded once: Moodle XML embeds the same PNG for each
// (at most 2048 pixels on a side), and the paper holds one image, scaled to
// 300 dpi at its printed size.
TEST(ExportPictureTest, APictureSharedByManyQuestionsIsMadeOnceAndPrintedAtPrintResolution) {
    ScopedWorkDir dir;
    std::filesystem::create_directories("u");
    QImage large(3000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(large.scanLine(y));
        for (int x = 0; x < large.width(); ++x) line[x] = qRgb(x % 256, y % 256, 128);
    }
    ASSERT_TRUE(large.save(QStringLiteral("u/big.bmp"), "BMP"));
    std::vector<BankRow> rows;
    const std::u16string spellings[] = {u"u\\big.bmp", u"\\u\\big.bmp", u"u\\.\\big.bmp", u"u\\..\\u\\big.bmp"};
    for (int id = 1; id <= 10; ++id) rows.push_back(PictureRow(id, spellings[id % 4]));

    const exporting::FormattedQuestions formatted =
        exporting::FormatQuestions(ExportFormat::MoodleXml, rows, QStringLiteral("."));
    EXPECT_TRUE(formatted.leftOut.empty());
    QXmlStreamReader xml(formatted.bytes);
    QStringList pngs;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("file"))
            pngs << xml.readElementText();
    ASSERT_EQ(pngs.size(), 10);
    EXPECT_EQ(pngs.count(pngs[0]), 10);
    QImage embedded;
    ASSERT_TRUE(embedded.loadFromData(QByteArray::fromBase64(pngs[0].toLatin1()), "PNG"));
    EXPECT_EQ(embedded.size(), QSize(2048, 2048)) << "at most 2048 pixels on a side";

    exporting::PaperOptions options;
    options.versions = 2;
    const exporting::PaperResult paper =
        exporting::WritePaperPdf(QStringLiteral("paper.pdf"), rows, QStringLiteral("."), options);
    ASSERT_EQ(paper.status, exporting::PaperStatus::Written) << paper.error;
    // pdfimages -list: two header lines, then one line per use, with the
    // image's width and height (columns 4 and 5) and object number (11).
    QStringList lines = ToolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("paper.pdf")})
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                            .mid(2);
    ASSERT_EQ(lines.size(), 20);
    QSet<QString> objects;
    for (const QString& line : lines) {
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        ASSERT_GE(columns.size(), 12) << line.toStdString();
        objects.insert(columns[10]);
        // 170 mm of text width at 300 dpi is about 2000 dots.
        EXPECT_LE(columns[3].toInt(), 2100) << line.toStdString();
        EXPECT_GE(columns[3].toInt(), 1000) << line.toStdString();
    }
    EXPECT_EQ(objects.size(), 1) << "one image object, drawn 20 times";
}

// A full bank with a large picture in every question is about 3000 pages:
// every page is laid out and printed, none lost past the layout's reach.
TEST(ExportPictureTest, AFullBankWithAPagePictureEachPrintsEveryPage) {
    ScopedWorkDir dir;
    std::filesystem::create_directories("u");
    QImage picture(1200, 1200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(QStringLiteral("u/1.bmp"), "BMP"));
    std::vector<BankRow> rows;
    for (int id = 1; id <= 2999; ++id) rows.push_back(PictureRow(id, u"u\\1.bmp"));
    const exporting::PaperResult paper =
        exporting::WritePaperPdf(QStringLiteral("paper.pdf"), rows, QStringLiteral("."), {});
    ASSERT_EQ(paper.status, exporting::PaperStatus::Written) << paper.error;
    const QString info = ToolOutput(QStringLiteral("pdfinfo"), {QStringLiteral("paper.pdf")});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
    EXPECT_GE(pages.captured(1).toInt(), 2999);
    // The last question, on one of the last two pages (its picture may take the last).
    const QString last = ToolOutput(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-f"), QString::number(pages.captured(1).toInt() - 1),
                                     QStringLiteral("paper.pdf"), QStringLiteral("-")});
    EXPECT_TRUE(last.contains(QStringLiteral("2999. 图中是什么"))) << last.toStdString();
    // And no picture went missing: one image object drawn 2999 times.
    const QStringList images = ToolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("paper.pdf")})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 2 + 2999);
}

// Aiken has no escaping: a stem that Aiken would read as an option line
// ("A) x", "B. x") or as the answer ("ANSWER: D") would change the
// question, so it is left out and named; a stem that merely looks alike stays.
TEST(ExportFormatTest, AnAikenStemThatReadsAsAnOptionOrAnswerLineIsLeftOut) {
    const struct {
        std::u16string stem;
        bool leftOut;
    } cases[] = {
        {u"ANSWER: D 是对的吗？", true},
        {u"answer : b 对吗？", true},
        {u"A) x 是什么？", true},
        {u"  C. x 是什么？", true},
        {u"Z) 最后一项？", true},
        {u"Ax) 不是选项行", false},
        {u"AB. 不是选项行", false},
        {u"ANSWERS 不是答案行", false},
        {u"下列哪个对？A) x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.stem).toStdString());
        const std::vector<BankRow> rows = {
            {1, u"u", c.stem + u"\r\nA. 1\r\nB. 2\r\nC. 3\r\nD. 4", 2, u"", u""}};
        const exporting::FormattedQuestions formatted =
            exporting::FormatQuestions(ExportFormat::Aiken, rows, QStringLiteral("."));
        if (c.leftOut) {
            ASSERT_EQ(formatted.leftOut.size(), 1u);
            EXPECT_EQ(formatted.leftOut[0].reason, LeftOutReason::AikenLineLike);
            EXPECT_TRUE(formatted.bytes.isEmpty());
        } else {
            EXPECT_TRUE(formatted.leftOut.empty());
            EXPECT_EQ(formatted.written, 1);
        }
    }
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

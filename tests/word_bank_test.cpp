// The bank as a Word document: importing the document gives the same
// questions back (content, answer, explanation, picture pixels), and the
// package is sound (every part well-formed XML, content types and
// relationships naming the parts there are).
#include "bank/bank_file.h"
#include "export/formats.h"
#include "export/paper_plan.h"
#include "export/question_options.h"
#include "export/word_paper.h"
#include "import/file_import.h"
#include "test_support.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

// Line breaks of any kind as LF, the import's break after the last line gone.
std::u16string Same(std::u16string_view text) {
    // "a\r\nb\r" becomes "a\nb". Blank lines at the start or in the middle stay, so losing one of
    // those still shows as a difference.
    std::u16string t = exporting::NormalizeLineBreaks(text);
    while (!t.empty() && t.back() == u'\n') t.pop_back();
    return t;
}

// Turns the stored backslashes into slashes and brings every image to one pixel format, so that
// pictures kept in different file formats can be compared. A file that can't be read gives a null
// image, which the caller has to check for.
QImage Pixels(const std::filesystem::path& folder, const std::u16string& stored) {
    std::u16string path = stored;
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    return QImage(QString::fromStdString((folder / std::filesystem::path(path)).string()))
        .convertToFormat(QImage::Format_ARGB32);
}

// The zip file's entries by name.
std::map<std::string, std::string> Entries(const QByteArray& bytes) {
    std::map<std::string, std::string> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which still belongs to the byte array and must
    // outlive the archive. The entries are copied out, so the returned map doesn't depend on it.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr);
    if (!zip) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, i, 0, &st);
        // Sized from the entry's uncompressed length, so one read gets all of it; the check below
        // compares the number of bytes returned with that length.
        std::string data(st.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, i, 0);
        EXPECT_EQ(zip_fread(file, data.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(file);
        entries[st.name] = data;
    }
    // Closes the archive without writing anything and frees the source it took over when it was
    // opened.
    zip_discard(zip);
    return entries;
}

// Every XML part parses; each part is named in [Content_Types].xml (by
// override or extension); every relationship's target is a part; every
// r:embed and r:id in the document is a relationship.
void ExpectSoundPackage(const QByteArray& docx) {
    const std::map<std::string, std::string> entries = Entries(docx);
    ASSERT_TRUE(entries.count("[Content_Types].xml"));
    ASSERT_TRUE(entries.count("word/document.xml"));
    // These are collected over all parts first and compared after the loop, since a part may be
    // named before or after the one that refers to it.
    std::set<std::string> overrides, extensions, relationshipIds, usedIds;
    std::vector<std::string> targets;
    for (const auto& [name, data] : entries) {
        // Pictures and other binary parts aren't parsed; they only take part in the name checks
        // below.
        if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
        QXmlStreamReader xml(QByteArray::fromStdString(data));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("Override"))
                overrides.insert(a.value(QLatin1String("PartName")).toString().toStdString());
            if (xml.name() == QLatin1String("Default"))
                extensions.insert(a.value(QLatin1String("Extension")).toString().toStdString());
            // A target is relative to the folder of the part it belongs to: "media/image1.png" in
            // this file means "word/media/image1.png".
            if (name == "word/_rels/document.xml.rels" && xml.name() == QLatin1String("Relationship")) {
                relationshipIds.insert(a.value(QLatin1String("Id")).toString().toStdString());
                targets.push_back("word/" + a.value(QLatin1String("Target")).toString().toStdString());
            }
            // The package's own relationships start from the root, so their targets already are
            // entry names.
            if (name == "_rels/.rels" && xml.name() == QLatin1String("Relationship"))
                targets.push_back(a.value(QLatin1String("Target")).toString().toStdString());
            // Attributes are recognised by their namespace, not by the prefix "r", which a
            // document may choose freely.
            for (const QXmlStreamAttribute& attribute : a)
                if (name == "word/document.xml" &&
                    attribute.namespaceUri() ==
                        QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships"))
                    usedIds.insert(attribute.value().toString().toStdString());
        }
        // The reader also counts as being at its end after an error, so broken XML leaves the loop
        // quietly and is noticed only here.
        EXPECT_FALSE(xml.hasError()) << name << ": " << xml.errorString().toStdString();
    }
    for (const auto& [name, data] : entries) {
        // "word/media/image1.png" gives "png". A part needs either its own override or a default
        // for that extension.
        const std::string extension = name.substr(name.rfind('.') + 1);
        EXPECT_TRUE(overrides.count("/" + name) || extensions.count(extension)) << name;
    }
    // Part names in the content types begin with a slash and zip entries don't, hence the first
    // character is dropped.
    for (const std::string& part : overrides) EXPECT_TRUE(entries.count(part.substr(1))) << part;
    for (const std::string& target : targets) EXPECT_TRUE(entries.count(target)) << target;
    for (const std::string& id : usedIds) EXPECT_TRUE(relationshipIds.count(id)) << id;
}

// Exports `rows` as a .docx, imports it and checks that the questions are the same.
void ExpectRoundTrip(const std::vector<BankRow>& rows, const std::filesystem::path& bankFolder) {
    // Goes from the rows to Word bytes, through a file and the import to a new bank, and compares
    // that bank with the rows by position. Files are written to the working directory, so the
    // caller needs a ScopedWorkDir.
    const exporting::FormattedQuestions formatted =
        exporting::FormatQuestions(exporting::ExportFormat::Docx, rows, QString::fromStdString(bankFolder.string()),
                                   QStringLiteral("单元"));
    ASSERT_TRUE(formatted.error.empty()) << formatted.error;
    // A question left out would shift those after it, so the export must be complete before
    // positions are compared.
    ASSERT_TRUE(formatted.leftOut.empty());
    ASSERT_EQ(formatted.written, static_cast<int>(rows.size()));
    ExpectSoundPackage(formatted.bytes);
    WriteBytes("back.docx", formatted.bytes.toStdString());

    PreparedImport prepared = PrepareImport(u"back.docx", EncodingChoice::Auto, true, ImportLayout::Paper);
    ASSERT_TRUE(prepared.readable);
    const TextImportResult result = WritePreparedImport(prepared);
    ASSERT_EQ(result.status, ImportStatus::Ok) << result.error;
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    // The import writes its bank beside the document, under the document's name with .tiku added.
    const LoadResult loaded = LoadBankFile(u"back.docx.tiku", records.get());
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    ASSERT_EQ(loaded.count, static_cast<std::int32_t>(rows.size()));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("question " + std::to_string(k + 1));
        // Records count from 1 and rows from 0, so row 0 is compared with records[1].
        const BankRow back = RowOfRecord(records[k + 1]);
        EXPECT_EQ(Same(back.content), Same(rows[k].content));
        EXPECT_EQ(back.answer, rows[k].answer);
        EXPECT_EQ(Same(back.explanation), Same(rows[k].explanation));
        // The path itself may differ, since the import stores its own copy; only whether there is
        // a picture must agree, and then its pixels.
        EXPECT_EQ(back.picture.empty(), rows[k].picture.empty());
        if (!rows[k].picture.empty()) {
            const QImage before = Pixels(bankFolder, rows[k].picture);
            // Two null images compare as equal, so without this a picture unreadable on both sides
            // would pass.
            ASSERT_FALSE(before.isNull());
            // The original lies in the bank's folder, the imported copy in the working directory.
            EXPECT_EQ(Pixels(std::filesystem::current_path(), back.picture), before);
        }
    }
}

std::vector<BankRow> LoadRows(const std::u16string& bank) {
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(bank, records.get());
    EXPECT_EQ(loaded.status, LoadStatus::Ok);
    std::vector<BankRow> rows;
    // The loaded records start at index 1 and run up to and including the count.
    for (std::int32_t i = 1; i <= loaded.count; ++i) rows.push_back(RowOfRecord(records[i]));
    return rows;
}

}  // namespace

TEST(WordBankTest, TheExampleBankComesBackTheSame) {
    const std::filesystem::path examples = EXAMPLES_DIR;
    const std::vector<BankRow> rows = LoadRows((examples / "示例单元.tiku").u16string());
    ASSERT_EQ(rows.size(), 5u);
    // Created before the round trip, so that its document and imported bank don't land in the
    // examples folder.
    ScopedWorkDir dir;
    ExpectRoundTrip(rows, examples);
}

// Every field full (content and explanation near their 1001 and 999 bytes),
// a picture shared by two questions and one of its own, lines that look
// like the next question's number, options inside the stem, tabs and XML's
// markup characters, line breaks of every kind.
TEST(WordBankTest, ABankWithEveryFieldFullComesBackTheSame) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("单元");
    QImage shared(120, 80, QImage::Format_RGB32);
    // The white border and the gradient give most pixels inside a colour of their own, so a
    // shifted, flipped or rescaled picture would not compare equal. The largest values, 218 and
    // 207, fit in a byte.
    shared.fill(Qt::white);
    for (int y = 10; y < 70; ++y)
        for (int x = 10; x < 110; ++x) shared.setPixel(x, y, qRgb(x * 2, y * 3, 90));
    ASSERT_TRUE(shared.save(QStringLiteral("单元/1.bmp"), "BMP"));
    QImage own(33, 17, QImage::Format_ARGB32);
    own.fill(qRgba(10, 200, 30, 255));
    // One pixel off the centre in another colour, or the plain picture would look the same when
    // turned over.
    own.setPixel(3, 4, qRgba(255, 0, 0, 255));
    ASSERT_TRUE(own.save(QStringLiteral("单元/2.png"), "PNG"));

    // Counts two bytes for each UTF-16 unit, the most one takes in GBK, so the result never
    // exceeds the limit. With 1000 it stops at 499 units, at most 998 bytes; with 996 at 497
    // units, at most 994 bytes.
    auto fill = [](std::u16string text, std::size_t gbkBytes) {
        while (text.size() * 2 + 2 < gbkBytes) text += u"测";
        return text;
    };
    // The first two rows name the same picture file and the third has its own. The answers cover
    // both choices (2, 4) and judgements (5, 6), and the last row has neither explanation nor
    // picture.
    const std::vector<BankRow> rows = {
        {1, u"单元", fill(u"第一行\n\r\n2. 这一行像下一题的题号\r\n(3) 这行也像\nA. 甲\tB. 乙\r\nC. <丙> & \"丁\"\rD. ", 1000), 2,
         fill(u"解析第一行\n\r\n2、解析里也像题号\n【点睛】解析里的标记照样保留\n", 996), u"单元\\1.bmp"},
        {2, u"单元", u"题干里有选项样的行\r\nA、不是选项的句子\r\n真正的选项：\r\nA．1 B．2 C．3 D．4", 4,
         u"多行\r\n解析", u"单元\\1.bmp"},
        {3, u"单元", fill(u"判断：", 1000), 6, fill(u"", 996), u"单元\\2.png"},
        {4, u"单元", u"错的判断", 5, u"", u""},
    };
    ExpectRoundTrip(rows, std::filesystem::current_path());
}

TEST(WordBankTest, QuestionsItCannotHoldAreLeftOutAndNamed) {
    ScopedWorkDir dir;
    // Only id 10 can be written. Ids 11 to 14 contain a line that the import would take for an
    // answer, a heading or an explanation, so they would come back as different questions.
    const std::vector<BankRow> rows = {
        {7, u"u", u"无效答案", 9, u"", u""},
        {8, u"u", u"图片不在", 1, u"", u"u\\none.bmp"},
        {9, u"u", u"图片在外面", 1, u"", u"..\\x.bmp"},
        {10, u"u", u"好的", 1, u"", u""},
        {11, u"u", u"题干\r\n答：这行会被读成答案", 1, u"", u""},
        {12, u"u", u"题干\r\n二、这行会被读成标题", 1, u"", u""},
        {13, u"u", u"题干\r\n解析：这行会被读成解析", 1, u"", u""},
        {14, u"u", u"题干", 1, u"第一行\r\n参考答案：1.B", u""},
    };
    const exporting::FormattedQuestions formatted =
        exporting::FormatQuestions(exporting::ExportFormat::Docx, rows, QStringLiteral("."), QStringLiteral("u"));
    ASSERT_TRUE(formatted.error.empty());
    EXPECT_EQ(formatted.written, 1);
    using R = exporting::LeftOutReason;
    // Reduced to id and reason for comparing. The list keeps the order of the rows, and its 7
    // entries with the 1 written make up all 8.
    std::vector<std::pair<std::int32_t, R>> leftOut;
    for (const auto& l : formatted.leftOut) leftOut.push_back({l.id, l.reason});
    EXPECT_EQ(leftOut, (std::vector<std::pair<std::int32_t, R>>{
                           {7, R::InvalidAnswer}, {8, R::PictureUnreadable}, {9, R::PictureOutside},
                           {11, R::WordLineLike}, {12, R::WordLineLike}, {13, R::WordLineLike}, {14, R::WordLineLike}}));
}

// The Word paper of the example bank, two versions with the answer sheet and
// the key: a sound package with its sections, options in tab columns, both
// pictures once each, the key grid and the page footer of fields; opened
// and converted by LibreOffice when it is installed.
TEST(WordPaperTest, ThePaperIsASoundDocumentWithSectionsKeyAndFooter) {
    const std::filesystem::path examples = EXAMPLES_DIR;
    const std::vector<BankRow> rows = LoadRows((examples / "示例单元.tiku").u16string());
    exporting::PaperOptions options;
    options.title = QStringLiteral("期末考试");
    options.versions = 2;
    // A fixed seed makes a failing run repeatable.
    options.seed = 7;
    options.key = exporting::KeyPlacement::OwnPages;
    options.explanations = true;
    options.answerSheet = true;
    const exporting::PaperPlan plan =
        exporting::MakePaperPlan(rows, QString::fromStdString(examples.string()), options);
    exporting::PaperResult result;
    const QByteArray docx = exporting::PaperDocx(plan, result);
    ASSERT_EQ(result.status, exporting::PaperStatus::Written) << result.error;
    // Both pictures of the example bank must be readable, or the check on the media entries below
    // would fail for another reason.
    EXPECT_TRUE(result.unreadablePictureIds.empty());
    ExpectSoundPackage(docx);

    const std::map<std::string, std::string> entries = Entries(docx);
    const std::string& document = entries.at("word/document.xml");
    // The points follow from the bank's 5 questions: 3 choices at 3 points make 9, and 2
    // judgements at 2 points make 4. The search runs over the raw XML, so each text has to stand
    // unbroken in one run.
    for (const char* text : {"期末考试（A 卷）", "期末考试（B 卷）", "一、单项选择题（每小题3分，共9分）",
                             "二、判断题（每小题2分，共4分）", "答题卡（B 卷）", "参考答案（A 卷）", "<w:tab/>",
                             "<w:keepNext/>", "footerReference"})
        EXPECT_NE(document.find(text), std::string::npos) << text;
    // Every version's counts come from the plan itself, so the document is held to what was
    // planned.
    for (const exporting::PaperVersion& v : plan.versions)
        EXPECT_NE(document.find(v.countsText.toStdString()), std::string::npos);
    // Counting a key in a map gives 0 or 1, so the sum is 2 only if both entries are there.
    EXPECT_EQ(entries.count("word/media/image1.png") + entries.count("word/media/image2.png"), 2u);
    EXPECT_EQ(entries.count("word/media/image3.png"), 0u);  // each picture once, however many versions
    const std::string& footer = entries.at("word/footer1.xml");
    // The page numbers are fields, which the word processor fills in when it lays out the pages;
    // the file holds their names, not numbers.
    for (const char* text : {"第 ", " PAGE ", " 页 共 ", " NUMPAGES "})
        EXPECT_NE(footer.find(text), std::string::npos) << text;

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Without LibreOffice the test ends here as passed, on the checks of the package alone.
    if (soffice.isEmpty()) return;
    ScopedWorkDir dir;
    // The converter inherits the working directory, so the plain file name is enough and the PDF
    // is written beside it.
    WriteBytes("paper.docx", docx.toStdString());
    QProcess convert;
    convert.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                            QStringLiteral("paper.docx")});
    // Waits up to 120 seconds. A false result covers both a converter that didn't start and one
    // that didn't finish in time.
    ASSERT_TRUE(convert.waitForFinished(120000));
    EXPECT_TRUE(std::filesystem::exists("paper.pdf"));
}

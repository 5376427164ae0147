#include "docx_support.h"
#include "import/docx_reader.h"
#include "import/file_import.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <QBuffer>
#include <QImage>

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// A 3 x 2 PNG whose top-left pixel is transparent, the rest red.
std::string RedPng() {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.setPixelColor(0, 0, Qt::transparent);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

// A title, a question over three lines with a picture and a soft line
// break, a table row holding a question and its end line, a numbered
// paragraph (of no list the document defines) with a tab, deleted text, an
// equation (written as text) and a text box.
std::string Body() {
    return Paragraph("物理单选题") +                                            // 1, dropped
           Paragraph("1. 下列哪个是") +                                         // 2
           PictureParagraph("rIdPic") +                                         // 3 (empty)
           "<w:p><w:r><w:t>A. 速度</w:t><w:br/><w:t>B. 时间</w:t></w:r></w:p>" +  // 4, 5
           Paragraph("正确答案：A；") +                                         // 6: question 1
           "<w:tbl><w:tr><w:tc>" + Paragraph("2. 表格中的题目") + "</w:tc><w:tc>" +  // 7
           Paragraph("正确答案：C；") + "</w:tc></w:tr></w:tbl>" +              // 8: question 2
           "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
           "<w:r><w:t>第三题</w:t><w:tab/><w:t>内容</w:t></w:r>"
           "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>"
           "<w:r><w:txbxContent><w:p><w:r><w:t>框</w:t></w:r></w:p></w:txbxContent></w:r></w:p>" +  // 9
           "<w:p><w:del><w:r><w:delText>删掉的</w:delText></w:r></w:del>"
           "<w:r><w:t>正确答案：D；</w:t></w:r></w:p>";                        // 10: question 3
}

// A compound file (the old binary Office format) whose directory names the
// stream `stream`, as its name is stored: UTF-16.
std::string CompoundFile(std::string_view stream) {
    std::string bytes = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
    for (char c : stream) bytes += {c, '\0'};
    return bytes + std::string(64, '\0');
}

std::string Document() {
    return MakeZip({{"[Content_Types].xml", "<Types/>"},
                    {"word/document.xml", DocumentXml(Body())},
                    {"word/_rels/document.xml.rels", Relationships({{"rIdPic", "media/image1.png"}})},
                    {"word/media/image1.png", RedPng()}});
}

}  // namespace

TEST(DocxTest, ReadsParagraphsTablesLineBreaksAndPictures) {
    const DocxContent content = ReadDocx(Document());
    ASSERT_EQ(content.error, DocxError::None);
    EXPECT_EQ(content.text,
              u"物理单选题\n1. 下列哪个是\n\nA. 速度\nB. 时间\n正确答案：A；\n2. 表格中的题目\n正确答案：C；\n"
              u"第三题\t内容x\n正确答案：D；\n");
    EXPECT_EQ(content.formulaLines, std::vector<std::int64_t>{9});
    ASSERT_EQ(content.pictures.size(), 1u);
    EXPECT_EQ(content.pictures[0].line, 3);
    EXPECT_EQ(content.pictures[0].entry, "word/media/image1.png");
    EXPECT_EQ(content.pictures[0].bytes.toStdString(), RedPng());
}

TEST(DocxTest, ImportGivesTheQuestionsAndThePictureInTheUnitFolder) {
    ScopedWorkDir dir;
    WriteBytes("物理.docx", Document());
    PreparedImport prepared = PrepareImport(u"物理.docx", EncodingChoice::Auto, true);
    ASSERT_TRUE(prepared.readable);
    ASSERT_EQ(prepared.review.count(), 3);
    EXPECT_TRUE(prepared.review.warnings.empty());
    const TextImportResult result = WritePreparedImport(prepared);
    ASSERT_EQ(result.status, ImportStatus::Ok) << result.error;

    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(u"物理.docx.tiku", records.get());
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.unitDir, u"物理");
    ASSERT_EQ(loaded.count, 3);
    const struct {
        std::u16string content;
        std::int32_t answer;
    } expected[] = {{u"1. 下列哪个是\n\r\nA. 速度\n\r\nB. 时间\n\r\n", 1},
                    {u"2. 表格中的题目\n\r\n", 3},
                    {u"第三题\t内容x\n\r\n", 4}};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(FieldText(records[k].content), expected[k - 1].content);
        EXPECT_EQ(records[k].answer, expected[k - 1].answer);
    }
    EXPECT_EQ(FieldText(records[2].picture), u"");

    // Question 1's picture: "物理\NAME.bmp", a 24-bit BMP on white.
    const std::u16string picture = FieldText(records[1].picture);
    ASSERT_TRUE(picture.starts_with(u"物理\\"));
    const std::string file = platform::ToUtf8(u"物理/" + picture.substr(3));
    const std::string bmp = ReadBytes(file);
    ASSERT_GT(bmp.size(), 30u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(bmp[28], 24);  // bits per pixel
    const QImage written(QString::fromStdString(file));
    EXPECT_EQ(written.size(), QSize(3, 2));
    EXPECT_EQ(written.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(written.pixelColor(1, 0), QColor(Qt::red));

    // Imported again: a new picture beside the first, which stays as it was.
    PreparedImport again = PrepareImport(u"物理.docx", EncodingChoice::Auto, true);
    ASSERT_EQ(WritePreparedImport(again).status, ImportStatus::Ok);
    ASSERT_EQ(LoadBankFile(u"物理.docx.tiku", records.get()).status, LoadStatus::Ok);
    EXPECT_NE(FieldText(records[1].picture), picture);
    EXPECT_EQ(ReadBytes(file), bmp);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("物理"), std::filesystem::directory_iterator()), 2);
}

TEST(DocxTest, DocumentsThatCantBeReadGiveTheReasonAndWriteNothing) {
    const std::string good = Document();
    std::string flipped = MakeZip({{"word/document.xml", DocumentXml(Paragraph(std::string(20000, 'x')) +
                                                                     Paragraph("y正确答案：A；"))}});
    for (std::size_t i = 100; i < 140; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x55);
    const struct {
        const char* name;
        std::string bytes;
        DocxError error;
    } cases[] = {
        {"plain text", "正确答案：A；\n", DocxError::NotZip},
        {"cut short", good.substr(0, good.size() / 2), DocxError::NotZip},
        {"damaged compressed text", flipped, DocxError::Damaged},
        {"password-protected Word file", CompoundFile("EncryptedPackage"), DocxError::Encrypted},
        {"old Word .doc renamed .docx", CompoundFile("WordDocument"), DocxError::OldWord},
        {"empty file", "", DocxError::Empty},
        {"encrypted zip entry",
         MakeZip({{.name = "word/document.xml", .bytes = DocumentXml(Paragraph("a")), .password = "secret"}}),
         DocxError::Encrypted},
        {"a zip that is no document", MakeZip({{"notes.txt", "hello"}}), DocxError::NotDocument},
        {"broken XML", MakeZip({{"word/document.xml", "<w:document><w:body><w:p>"}}), DocxError::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        WriteBytes("卷.docx", c.bytes);
        PreparedImport prepared = PrepareImport(u"卷.docx", EncodingChoice::Auto, true);
        EXPECT_FALSE(prepared.readable);
        EXPECT_EQ(prepared.documentError, c.error);
        EXPECT_EQ(WritePreparedImport(prepared).status, ImportStatus::CannotRead);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
    }
}

namespace {

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Sets the uncompressed size of every entry (local headers and central
// directory) to `size`, as a hostile file may claim.
void ClaimSize(std::string& zip, std::uint32_t size) {
    for (std::size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; at += 4)
        std::memcpy(&zip[at + 22], &size, 4);
    for (std::size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; at += 4)
        std::memcpy(&zip[at + 24], &size, 4);
}

}  // namespace

TEST(DocxTest, ZipBombIsRefusedWithinBoundedMemory) {
    // 160 MB of one byte, deflated to a few hundred kilobytes.
    constexpr std::size_t kBomb = 160u << 20;
    const std::string honest = MakeZip({{.name = "word/document.xml", .bytes = "<", .repeatCount = kBomb}});
    ASSERT_LT(honest.size(), 1u << 20);
    std::string lying = honest;
    ClaimSize(lying, 1000);

    const long before = PeakKilobytes();
    EXPECT_EQ(ReadDocx(honest).error, DocxError::TooLarge);
    const DocxError claimedSmall = ReadDocx(lying).error;
    EXPECT_TRUE(claimedSmall == DocxError::TooLarge || claimedSmall == DocxError::Damaged);
    // Nothing near the 160 MB was ever held: at most the 64 MB cap.
    EXPECT_LT(PeakKilobytes() - before, static_cast<long>((kMaxDocumentXmlBytes + (16u << 20)) / 1024));
}

TEST(DocxTest, WhatCantBeWrittenLeavesNothingBehind) {
    const struct {
        const char* name;
        const char* takenByFile;    // a file where the unit folder would go
        const char* takenByFolder;  // a folder where the bank would go
    } cases[] = {
        {"the unit folder can't be made", "物理", nullptr},
        {"the bank can't be written after the pictures", nullptr, "物理.docx.tiku"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        WriteBytes("物理.docx", Document());
        if (c.takenByFile) WriteBytes(c.takenByFile, "x");
        if (c.takenByFolder) std::filesystem::create_directory(c.takenByFolder);
        PreparedImport prepared = PrepareImport(u"物理.docx", EncodingChoice::Auto, true);
        ASSERT_EQ(prepared.pictures.size(), 1u);
        EXPECT_EQ(WritePreparedImport(prepared).status, ImportStatus::CannotWrite);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2);
        EXPECT_FALSE(std::filesystem::is_directory("物理"));
        // The reviewed records are as they were: no unit, no picture.
        EXPECT_EQ(prepared.review.question(0).unit[0], '\0');
        EXPECT_EQ(prepared.review.question(1).picture[0], '\0');
    }
}

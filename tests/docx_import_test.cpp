/*
 * Builds Word documents in memory as zip archives of hand-written XML and checks what the reader
 * and the import make of them. Small builders nest into one another to form paragraphs, lists,
 * tables and formulas, and the finished bytes go either straight to ReadDocx, which gives text,
 * marks, pictures and an error, or through PrepareImport and WritePreparedImport, after which the
 * bank is loaded back from disk. Tests that touch files first make a ScopedWorkDir, because the
 * names they use are relative to the current folder. The memory tests compare readings of the
 * process's peak, so the first reading has to come before the work it measures.
 */
#include "docx_support.h"
#include "export/paper_plan.h"
#include "export/word_paper.h"
#include "import/docx_reader.h"
#include "import/file_import.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <QBuffer>
#include <QImage>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

using namespace testing_support;

namespace {

// A 3 x 2 PNG whose top-left pixel is transparent, the rest red.
std::string RedPng() {
    // The format needs an alpha channel: the one transparent pixel is there so that the import
    // test can see it come out white, while its neighbour stays red.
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
// break, a table of a question and its end line (a row each), a numbered
// paragraph (of no list the document defines) with a tab, deleted text, an
// equation (written as text) and a text box.
std::string Body() {
    return Paragraph("物理单选题") +                                            // 1, dropped
           Paragraph("1. 下列哪个是") +                                         // 2
           PictureParagraph("rIdPic") +                                         // 3 (empty)
           "<w:p><w:r><w:t>A. 速度</w:t><w:br/><w:t>B. 时间</w:t></w:r></w:p>" +  // 4, 5
           Paragraph("正确答案：A；") +                                         // 6: question 1
           "<w:tbl><w:tr><w:tc>" + Paragraph("2. 表格中的题目") + "</w:tc></w:tr><w:tr><w:tc>" +  // 7
           Paragraph("正确答案：C；") + "</w:tc></w:tr></w:tbl>" +                               // 8: question 2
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
    // Eight signature bytes and 504 zeros make a block of 512 bytes, and the stream name follows
    // it. Each character is written with a zero byte after it, which is UTF-16 only for ASCII
    // names: "WordDocument" becomes 24 bytes. The lengths are given explicitly because a string
    // built from a plain literal would stop at its first zero byte.
    std::string bytes = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
    for (char c : stream) bytes += {c, '\0'};
    return bytes + std::string(64, '\0');
}

// The smallest archive that exercises text and a picture together. The paragraph names the picture
// as rIdPic, the relationships part turns that into media/image1.png, and this is taken relative
// to word/, where the image is stored. There is no numbering part, so the numbered paragraph in
// the body gets no label.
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
    // What is absent matters as much as what is there: the deleted run and the text box leave no
    // text, and the numbered paragraph starts without a label. The empty third line is the
    // picture's paragraph, and x is the equation run into the line that holds it.
    EXPECT_EQ(content.text,
              u"物理单选题\n1. 下列哪个是\n\nA. 速度\nB. 时间\n正确答案：A；\n2. 表格中的题目\n正确答案：C；\n"
              u"第三题\t内容x\n正确答案：D；\n");
    EXPECT_EQ(content.formulaLines, std::vector<std::int64_t>{9});
    ASSERT_EQ(content.pictures.size(), 1u);
    // Lines count from 1, so 3 is the empty line between the stem and option A. This position is
    // what ties the picture to question 1.
    EXPECT_EQ(content.pictures[0].line, 3);
    EXPECT_EQ(content.pictures[0].entry, "word/media/image1.png");
    EXPECT_EQ(content.pictures[0].bytes.toStdString(), RedPng());
}

// Follows one document the whole way: prepared, written as a bank with its unit folder, loaded
// back, and then imported a second time over the first result.
TEST(DocxTest, ImportGivesTheQuestionsAndThePictureInTheUnitFolder) {
    ScopedWorkDir dir;
    WriteBytes("物理.docx", Document());
    PreparedImport prepared = PrepareImport(u"物理.docx", EncodingChoice::Auto, true);
    ASSERT_TRUE(prepared.readable);
    ASSERT_EQ(prepared.review.count(), 3);
    // The one warning: the third question's formula, written out as text.
    ASSERT_EQ(prepared.review.warnings.size(), 1u);
    EXPECT_EQ(prepared.review.warnings[0].kind, WarningKind::Formula);
    EXPECT_EQ(prepared.review.warnings[0].question, 3);
    const TextImportResult result = WritePreparedImport(prepared);
    ASSERT_EQ(result.status, ImportStatus::Ok) << result.error;

    // The loader is handed just a pointer, so the array has room for a full bank, whatever the
    // file holds. Questions are read from index 1 up to the count.
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(u"物理.docx.tiku", records.get());
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.unitDir, u"物理");
    ASSERT_EQ(loaded.count, 3);
    // Answers are stored as the option's number: A is 1, C is 3, D is 4. In this layout each
    // stored line ends in "\n\r\n", while the title, the answer lines and the empty picture line
    // are not part of a question's content.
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
    // The record keeps a backslash between unit and file name, whatever the platform, while the
    // file on disk lies under a forward slash. The 3 skips the two characters of the unit name and
    // the backslash; a unit name of another length would need another number.
    ASSERT_TRUE(picture.starts_with(u"物理\\"));
    const std::string file = platform::ToUtf8(u"物理/" + picture.substr(3));
    const std::string bmp = ReadBytes(file);
    // Makes sure the header is long enough before byte 28 is read below.
    ASSERT_GT(bmp.size(), 30u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(bmp[28], 24);  // bits per pixel
    const QImage written(QString::fromStdString(file));
    EXPECT_EQ(written.size(), QSize(3, 2));
    // The pixel that was transparent in the source has been laid on white, since a 24-bit bitmap
    // has no place for transparency. Its red neighbour shows that the rest of the image was not
    // washed out with it.
    EXPECT_EQ(written.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(written.pixelColor(1, 0), QColor(Qt::red));

    // Imported again: a new picture beside the first, which stays as it was.
    PreparedImport again = PrepareImport(u"物理.docx", EncodingChoice::Auto, true);
    // The second import replaces the bank but must not reuse the first picture's name: a bank
    // loaded earlier, or a copy of it, may still point at that file.
    ASSERT_EQ(WritePreparedImport(again).status, ImportStatus::Ok);
    ASSERT_EQ(LoadBankFile(u"物理.docx.tiku", records.get()).status, LoadStatus::Ok);
    EXPECT_NE(FieldText(records[1].picture), picture);
    EXPECT_EQ(ReadBytes(file), bmp);
    // Two files after two imports, one picture from each. A single file would mean the first was
    // overwritten, a third that something temporary was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("物理"), std::filesystem::directory_iterator()), 2);
}

TEST(DocxTest, DocumentsThatCantBeReadGiveTheReasonAndWriteNothing) {
    const std::string good = Document();
    // The long run of one letter and the answer line would make a readable question if the data
    // were whole, so the refusal can come only from the bytes changed below.
    std::string flipped = MakeZip({{"word/document.xml", DocumentXml(Paragraph(std::string(20000, 'x')) +
                                                                     Paragraph("y正确答案：A；"))}});
    // Changes the forty bytes 100 to 139. XOR with a value other than zero makes each of them
    // differ from what it was. The start of the archive and the directory at its end stay as they
    // were, so the file still opens as a zip and the fault shows when the entry is unpacked:
    // Damaged, not NotZip.
    for (std::size_t i = 100; i < 140; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x55);
    // Each row pairs a file with the one reason a user should be told. Two rows share the compound
    // file format and differ just in the stream name, which is what separates a password-protected
    // document from an old binary one.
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
        // An import that could not be read is still passed to the writer, which has to refuse it
        // by itself and not leave an empty bank behind.
        EXPECT_EQ(WritePreparedImport(prepared).status, ImportStatus::CannotRead);
        // One entry in the folder is the document itself, so neither a bank nor a unit folder nor
        // a temporary file was made.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
    }
}

namespace {

// On Linux ru_maxrss is in kilobytes and is the highest value the process has reached so far; it
// does not fall when memory is freed. A difference of two readings is therefore the growth past
// everything that ran before the first one.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Sets the uncompressed size of every entry (local headers and central
// directory) to `size`, as a hostile file may claim.
void ClaimSize(std::string& zip, std::uint32_t size) {
    // A local header holds the uncompressed size at byte 22 from its signature, a central
    // directory record at byte 24, each as four little-endian bytes. Both are changed so that the
    // two places agree on the false size. The copy goes through memcpy because the fields need not
    // be aligned, and the step of 4 moves past the signature just found.
    for (std::size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; at += 4)
        std::memcpy(&zip[at + 22], &size, 4);
    for (std::size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; at += 4)
        std::memcpy(&zip[at + 24], &size, 4);
}

}  // namespace

// Two archives hold the same oversized entry: one states its real size, the other claims 1000
// bytes. The second shows that the limit has to hold while unpacking, because a check of the
// stated size alone would let it through.
TEST(DocxTest, ZipBombIsRefusedWithinBoundedMemory) {
    // 160 MB of one byte, deflated to a few hundred kilobytes.
    constexpr std::size_t kBomb = 160u << 20;
    // The repeat count lets the helper make 167,772,160 bytes of content from a single character,
    // so the test need not hold that text itself.
    const std::string honest = MakeZip({{.name = "word/document.xml", .bytes = "<", .repeatCount = kBomb}});
    // Confirms that the archive is under 1 MiB. Its own size then has no real part in the memory
    // measured below.
    ASSERT_LT(honest.size(), 1u << 20);
    std::string lying = honest;
    ClaimSize(lying, 1000);

    // Read after both archives are built, so their making is not counted against the reader. The
    // allowance at the end is the cap plus 16 MB: with a cap of 64 MB that is 80 MB, or 81920
    // kilobytes.
    const long before = PeakKilobytes();
    EXPECT_EQ(ReadDocx(honest).error, DocxError::TooLarge);
    // Either answer is right for the false size: the reader may stop at its own cap, or notice
    // first that the data does not match what the entry claims.
    const DocxError claimedSmall = ReadDocx(lying).error;
    EXPECT_TRUE(claimedSmall == DocxError::TooLarge || claimedSmall == DocxError::Damaged);
    // Nothing near the 160 MB was ever held: at most the 64 MB cap.
    EXPECT_LT(PeakKilobytes() - before, static_cast<long>((kMaxDocumentXmlBytes + (16u << 20)) / 1024));
}

// The unit folder's place is taken by a symbolic link that leads out of the bank's folder.
// Preparing the import still works; it is the writing that must refuse, before a picture or the
// bank is made.
TEST(DocxTest, AUnitFolderThatLeadsOutIsRefusedAndNothingIsWrittenThere) {
    ScopedWorkDir dir;
    std::filesystem::create_directories("bank");
    std::filesystem::create_directories("outside/inner");
    WriteBytes("bank/物理.docx", Document());
    // The targets are relative to bank/, where the link stands. The first leads to nothing, the
    // second to a folder inside another one, the third to an existing folder right beside the
    // bank's, so neither a missing target nor a near one may pass.
    for (const char* target : {"../nowhere", "../outside/inner", "../outside"}) {
        SCOPED_TRACE(target);
        // Removes the link of the round before, not the folder it points to, and does nothing in
        // the first round. Without it the next link could not be made, since the name would be
        // taken.
        std::filesystem::remove("bank/物理");
        std::filesystem::create_directory_symlink(target, "bank/物理");
        PreparedImport prepared = PrepareImport(u"bank/物理.docx", EncodingChoice::Auto, true);
        ASSERT_EQ(prepared.pictures.size(), 1u);
        const TextImportResult result = WritePreparedImport(prepared);
        EXPECT_EQ(result.status, ImportStatus::CannotWrite);
        EXPECT_FALSE(result.error.empty());
        // The bank must be missing too: a bank whose records name pictures that were never written
        // would be worse than no bank.
        EXPECT_FALSE(std::filesystem::exists("bank/物理.docx.tiku"));
        EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator("outside"),
                                std::filesystem::recursive_directory_iterator()),
                  1);  // only "inner"
    }
    // The link of the last round still stands, so this import is refused again, this time to check
    // that the message says the folder lies outside the bank's folder.
    PreparedImport prepared = PrepareImport(u"bank/物理.docx", EncodingChoice::Auto, true);
    EXPECT_NE(WritePreparedImport(prepared).error.find("题库文件夹之外"), std::string::npos);
}

TEST(DocxTest, WhatCantBeWrittenLeavesNothingBehind) {
    // The two rows fail at different moments: the first before a picture can be written, the
    // second once the pictures are there and the bank's own name turns out to be taken by a
    // folder.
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
        // Two entries are the document and the obstacle put there above. In the second case this
        // means that the unit folder, made for the pictures before the bank failed, has been taken
        // away again.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2);
        EXPECT_FALSE(std::filesystem::is_directory("物理"));
        // The reviewed records are as they were: no unit, no picture.
        EXPECT_EQ(prepared.review.question(0).unit[0], '\0');
        // Record 0 carries the unit and record 1 the first question. Both are filled in for
        // writing, so a failed write has to leave them unset for the caller still holding this
        // prepared import.
        EXPECT_EQ(prepared.review.question(1).picture[0], '\0');
    }
}

// ---- What only Word has, read as text ---------------------------------------

namespace {

// Makes a complete part around the given content. The namespaces are declared on the root, so the
// fragments made by the helpers below can use their prefixes without declaring them. Content is
// put in as it is: text with & or < would have to be escaped by the caller.
std::string Xml(const char* root, const std::string& inner) {
    return std::string("<?xml version=\"1.0\"?><w:") + root + " " + kWordNamespaces + ">" + inner + "</w:" + root +
           ">";
}

// The form most settings of a list, style or run take: an element with its setting in w:val. The
// value is not escaped, so it must hold no quote.
std::string Val(const char* element, const std::string& value) {
    return std::string("<w:") + element + " w:val=\"" + value + "\"/>";
}

// Levels count from 0 in w:ilvl but from 1 in the label pattern, so "%1." on level 0 shows that
// level's own number and "%2." belongs to level 1. Without a suffix argument no w:suff is written,
// and the expected texts then have a space after the label; "nothing" joins label and text.
std::string Level(int level, const char* format, const char* text, int start = 1, const char* suffix = nullptr) {
    return "<w:lvl w:ilvl=\"" + std::to_string(level) + "\">" + Val("start", std::to_string(start)) +
           Val("numFmt", format) + Val("lvlText", text) + (suffix ? Val("suff", suffix) : "") + "</w:lvl>";
}

// Holds the levels but is not what a paragraph refers to: paragraphs name a list made by List, and
// that list names this id.
std::string Abstract(int id, const std::string& levels) {
    return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + levels + "</w:abstractNum>";
}

// Ties the number a paragraph uses to the abstract list with the levels. Two lists on the same
// abstract list go on with one count, unless the overrides, usually made by RestartAt, say
// otherwise.
std::string List(int numId, int abstractId, const std::string& overrides = "") {
    return "<w:num w:numId=\"" + std::to_string(numId) + "\">" + Val("abstractNumId", std::to_string(abstractId)) +
           overrides + "</w:num>";
}

// Meant for the overrides of List. It makes that list begin again at the given number on one
// level, though it shares its abstract list with others.
std::string RestartAt(int level, int start) {
    return "<w:lvlOverride w:ilvl=\"" + std::to_string(level) + "\">" + Val("startOverride", std::to_string(start)) +
           "</w:lvlOverride>";
}

// The number is given on the paragraph itself; Styled below is the other way, where the paragraph
// names just a style and the list has to be found through it.
std::string Numbered(int numId, int level, const std::string& text) {
    return "<w:p><w:pPr><w:numPr>" + Val("ilvl", std::to_string(level)) + Val("numId", std::to_string(numId)) +
           "</w:numPr></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

std::string Styled(const char* style, const std::string& text) {
    return std::string("<w:p><w:pPr>") + Val("pStyle", style) + "</w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// A run with the given run properties.
std::string StyledRun(const std::string& properties, const std::string& text) {
    // xml:space keeps blanks at the ends of the text, which the cases need: the offsets of marks
    // are counted with them, and options on one line are parted by them.
    return "<w:r><w:rPr>" + properties + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

std::string Cell(const std::string& text) { return "<w:tc>" + Paragraph(text) + "</w:tc>"; }

// A paragraph of nothing but a formula, so that it stands on a text line of its own and its line
// number can be told from its place in the body.
std::string Math(const std::string& inner) { return "<w:p><m:oMath>" + inner + "</m:oMath></w:p>"; }
std::string M(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }
// Formula parts are nested through the second argument: E("f", E("num", M("a")) + E("den",
// M("b"))) is read as a/b. An empty second argument gives an element with no content, as for a
// root without a degree.
std::string E(const char* element, const std::string& inner) {
    return std::string("<m:") + element + ">" + inner + "</m:" + element + ">";
}

// The optional parts are left out of the archive when empty, not stored empty, which is what the
// case of a document without a numbering part depends on.
std::string Word(const std::string& body, const std::string& numbering = "", const std::string& styles = "") {
    std::vector<ZipEntry> entries = {{"word/document.xml", DocumentXml(body)}};
    if (!numbering.empty()) entries.push_back({"word/numbering.xml", Xml("numbering", numbering)});
    if (!styles.empty()) entries.push_back({"word/styles.xml", Xml("styles", styles)});
    return MakeZip(entries);
}

using Marks = std::vector<std::tuple<std::int64_t, std::size_t, std::size_t>>;

Marks MarksOf(const DocxContent& content) {
    Marks marks;
    for (const DocxMark& m : content.marks) marks.emplace_back(m.line, m.begin, m.end);
    return marks;
}

}  // namespace

TEST(DocxTest, NumberingIsWrittenAsWordShowsIt) {
    // Labels come out as plain text before the paragraph, and a plain paragraph in between does
    // not disturb the count: 甲 is 1, 乙 is 2, and 丙 after an unnumbered line is 3. A deeper level
    // begins again once its parent moves on, so the options go A, B and then A under the next
    // heading.
    const struct {
        const char* name;
        std::string body;
        // Lists that share an abstract list share its count. In the case of three lists, a and b
        // are 1 and 2, the second list's override sets c back to 1, and the third list, with no
        // override, goes on with 2.
        std::string numbering;
        // Styles can supply a list in two ways. A paragraph style gives its numId, perhaps through
        // the style it is based on, as Q does from ListNumber. A numbering style is reached from
        // an abstract list by numStyleLink: list 2 leads through Outline to list 1, so both count
        // together and 丙 is 2.
        std::string styles;
        // Edge values show here: letters go from z to aa at 27, while 500 would take twenty
        // letters and is written in digits. A start of 2147483647 is brought down to 32767, and
        // the count goes on from there to 32768.
        std::u16string text;
    } cases[] = {
        {"decimal from 1", Numbered(1, 0, "甲") + Numbered(1, 0, "乙") + Paragraph("答") + Numbered(1, 0, "丙"),
         Abstract(0, Level(0, "decimal", "%1.")) + List(1, 0), "", u"1. 甲\n2. 乙\n答\n3. 丙\n"},
        {"levels restart below, start value, no suffix",
         Numbered(1, 0, "单选") + Numbered(1, 1, "x") + Numbered(1, 1, "y") + Numbered(1, 0, "判断") +
             Numbered(1, 1, "z"),
         Abstract(1, Level(0, "chineseCounting", "%1、", 9, "nothing") + Level(1, "upperLetter", "%2．")) +
             List(1, 1),
         "", u"九、单选\nA． x\nB． y\n十、判断\nA． z\n"},
        {"a second list of the same kind restarts where it says so",
         Numbered(1, 0, "a") + Numbered(1, 0, "b") + Numbered(2, 0, "c") + Numbered(3, 0, "d"),
         Abstract(0, Level(0, "decimal", "（%1）")) + List(1, 0) + List(2, 0, RestartAt(0, 1)) + List(3, 0),
         "", u"（1） a\n（2） b\n（1） c\n（2） d\n"},
        {"formats", Numbered(1, 0, "a") + Numbered(2, 0, "b") + Numbered(3, 0, "c") + Numbered(4, 0, "d"),
         Abstract(0, Level(0, "lowerLetter", "%1)", 27)) + Abstract(1, Level(0, "upperRoman", "%1.", 14)) +
             Abstract(2, Level(0, "decimalEnclosedCircle", "%1", 3)) +
             Abstract(3, Level(0, "chineseCounting", "第%1题", 21)) + List(1, 0) + List(2, 1) + List(3, 2) +
             List(4, 3),
         "", u"aa) a\nXIV. b\n③ c\n第二十一题 d\n"},
        {"through a paragraph style and the style it is based on",
         Styled("Q", "甲") + Styled("Q", "乙") + Styled("Plain", "丙"),
         Abstract(0, Level(0, "decimal", "%1.")) + List(5, 0),
         "<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:pPr><w:numPr>" + Val("numId", "5") +
             "</w:numPr></w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Q\">" +
             Val("basedOn", "ListNumber") + "</w:style><w:style w:type=\"paragraph\" w:styleId=\"Plain\"/>",
         u"1. 甲\n2. 乙\n丙\n"},
        {"a list of a multilevel list style counts with the list the style names",
         Numbered(2, 0, "甲") + Numbered(2, 1, "乙") + Numbered(1, 0, "丙"),
         Abstract(0, Level(0, "decimal", "%1.") + Level(1, "decimal", "%1.%2")) + List(1, 0) +
             "<w:abstractNum w:abstractNumId=\"1\">" + Val("numStyleLink", "Outline") + "</w:abstractNum>" + List(2, 1),
         "<w:style w:type=\"numbering\" w:styleId=\"Outline\"><w:pPr><w:numPr>" + Val("numId", "1") +
             "</w:numPr></w:pPr></w:style>",
         u"1. 甲\n1.1 乙\n2. 丙\n"},
        {"bullets, list 0 and lists the document lacks show no label",
         Numbered(1, 0, "a") + Numbered(0, 0, "b") + Numbered(7, 0, "c"),
         Abstract(0, Level(0, "bullet", "\xEF\x82\xB7")) + List(1, 0), "", u"a\nb\nc\n"},
        {"no numbering part: no labels", Numbered(1, 0, "a"), "", "", u"a\n"},
        {"start values past Word's range, and letters past a few rounds, stay short numbers",
         Numbered(1, 0, "a") + Numbered(1, 0, "b") + Numbered(2, 0, "c"),
         Abstract(0, Level(0, "upperRoman", "%1.", 2147483647)) + Abstract(1, Level(0, "lowerLetter", "%1)", 500)) +
             List(1, 0) + List(2, 1),
         "", u"32767. a\n32768. b\n500) c\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DocxContent content = ReadDocx(Word(c.body, c.numbering, c.styles));
        ASSERT_EQ(content.error, DocxError::None);
        EXPECT_EQ(content.text, c.text);
    }
}

// The formats Chinese documents number their headings and questions with,
// each as Word shows it.
TEST(DocxTest, NumberingFormatsShowTheirOwnCharacters) {
    // The rows pin down details that differ between formats. Zero inside a number is 〇 in one
    // Chinese format (一百〇一) and 零 in another (一千零五); ten is 十 alone but 一十 after a hundred; 12
    // takes th where 22 takes nd. Past the last character of a set, or with an unknown format
    // name, plain digits are shown.
    const struct {
        const char* format;
        int start;
        std::u16string label;
    } cases[] = {
        {"chineseCounting", 1, u"一、"},
        {"chineseCounting", 10, u"十、"},
        {"chineseCounting", 21, u"二十一、"},
        {"chineseCounting", 101, u"一百〇一、"},
        {"chineseCounting", 110, u"一百一十、"},
        {"chineseCountingThousand", 3, u"三、"},
        {"chineseCountingThousand", 1005, u"一千零五、"},
        {"taiwaneseCountingThousand", 2, u"二、"},
        {"taiwaneseCountingThousand", 12, u"十二、"},
        {"taiwaneseCounting", 4, u"四、"},
        {"ideographDigital", 10, u"一〇、"},
        {"ideographDigital", 7, u"七、"},
        {"japaneseCounting", 100, u"百、"},
        {"japaneseCounting", 11, u"十一、"},
        {"chineseLegalSimplified", 11, u"壹拾壹、"},
        {"ideographLegalTraditional", 20, u"貳拾、"},
        {"decimalEnclosedCircle", 5, u"⑤、"},
        {"decimalEnclosedCircleChinese", 21, u"21、"},
        {"decimalFullWidth", 12, u"１２、"},
        {"decimalEnclosedParen", 3, u"⑶、"},
        {"decimalEnclosedFullstop", 2, u"⒉、"},
        {"ideographEnclosedCircle", 4, u"㈣、"},
        {"ideographTraditional", 3, u"丙、"},
        {"ideographZodiac", 12, u"亥、"},
        {"lowerRoman", 4, u"iv、"},
        {"upperLetter", 2, u"B、"},
        {"ordinal", 12, u"12th、"},
        {"ordinal", 22, u"22nd、"},
        {"someFormatWordAddsLater", 7, u"7、"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.start));
        // One paragraph on a list that starts at the wanted number shows that number at once, so
        // large values need no long document. The suffix "nothing" keeps label and text together,
        // which is why the expected text is just the two joined.
        const DocxContent content = ReadDocx(
            Word(Numbered(1, 0, "题"), Abstract(0, Level(0, c.format, "%1、", c.start, "nothing")) + List(1, 0)));
        ASSERT_EQ(content.error, DocxError::None);
        EXPECT_EQ(content.text, c.label + u"题\n");
    }
}

// Raised and lowered runs: written after ^ and _ as a text file's
// superscript characters are, a run that goes on one sharing its mark.
TEST(DocxTest, SuperscriptAndSubscriptRunsAreWrittenWithCaretAndUnderscore) {
    // The two alignments are kept apart from the colour so that one run can combine them, as the
    // last case does with a run both raised and red.
    const std::string sup = Val("vertAlign", "superscript"), sub = Val("vertAlign", "subscript");
    const std::string red = Val("color", "FF0000");
    const struct {
        const char* name;
        std::string paragraph;
        std::u16string text;
        // Pairs of the character as Word shows it and what is written in its place, in reading
        // order. A minus and a 1 raised in two runs are two entries, each with its own caret,
        // though the text has a single one: s^-1. Letters without a raised or lowered form are
        // described in words instead.
        std::vector<std::pair<std::u16string, std::u16string>> standIns;
        // Offsets count in the written text, caret included. In "A．x^2" the caret is at 3, so the
        // red 2 is marked from 4 to 5; a mark worked out before the caret was put in would be one
        // short.
        Marks marks;
    } cases[] = {
        {"a power of ten", StyledRun("", "3×10") + StyledRun(sup, "8") + StyledRun("", "m/s"), u"3×10^8m/s\n",
         {{u"⁸", u"^8"}}, {}},
        {"a formula written in runs", StyledRun("", "H") + StyledRun(sub, "2") + StyledRun("", "O，x") +
             StyledRun(sup, "2") + StyledRun("", "+2x=0"),
         u"H_2O，x^2+2x=0\n", {{u"₂", u"_2"}, {u"²", u"^2"}}, {}},
        {"a run split in two shares one caret", StyledRun("", "s") + StyledRun(sup, "-") + StyledRun(sup, "1"),
         u"s^-1\n", {{u"⁻", u"^-"}, {u"¹", u"^1"}}, {}},
        {"letters without a raised form", StyledRun("", "x") + StyledRun(sub, "AB"), u"x_AB\n",
         {{u"下标AB", u"_AB"}}, {}},
        {"baseline and blank runs are plain", StyledRun(Val("vertAlign", "baseline"), "a") + StyledRun(sup, " ") + "b",
         u"a \n", {}, {}},
        {"a red raised run keeps its mark after the caret", StyledRun("", "A．x") + StyledRun(sup + red, "2"),
         u"A．x^2\n", {{u"²", u"^2"}}, {{1, 4, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DocxContent content = ReadDocx(Word("<w:p>" + c.paragraph + "</w:p>"));
        ASSERT_EQ(content.error, DocxError::None);
        EXPECT_EQ(content.text, c.text);
        std::vector<std::pair<std::u16string, std::u16string>> standIns;
        for (const DocxStandIn& s : content.standIns) {
            EXPECT_EQ(s.line, 1);
            standIns.emplace_back(s.shown, s.standIn);
        }
        EXPECT_EQ(standIns, c.standIns);
        EXPECT_EQ(MarksOf(content), c.marks);
    }

    // Imported: the stand-ins stored, with the warning a text file gets.
    ScopedWorkDir dir;
    WriteBytes("化学.docx",
               Word(Paragraph("1. 下列说法正确的是（　　）") + "<w:p>" + StyledRun("", "A．光速约为3×10") +
                    StyledRun(sup, "8") + StyledRun("", "m/s") + "</w:p><w:p>" + StyledRun("", "B．水的化学式是H") +
                    StyledRun(sub, "2") + StyledRun("", "O") + "</w:p>" + Paragraph("C．甲") + Paragraph("D．乙") +
                    Paragraph("答案：A")));
    const PreparedImport prepared = PrepareImport(u"化学.docx", EncodingChoice::Auto, false);
    ASSERT_TRUE(prepared.readable);
    ASSERT_EQ(prepared.review.count(), 1);
    EXPECT_EQ(FieldText(prepared.review.question(1).content),
              u"下列说法正确的是（　　）\r\nA．光速约为3×10^8m/s\r\nB．水的化学式是H_2O\r\nC．甲\r\nD．乙\r\n");
    std::vector<std::pair<std::int64_t, std::u16string>> warned;
    for (const ReviewWarning& w : prepared.review.warnings) {
        EXPECT_EQ(w.kind, WarningKind::StandIn);
        EXPECT_EQ(w.question, 1);
        warned.emplace_back(w.line, w.text);
    }
    EXPECT_EQ(warned, (std::vector<std::pair<std::int64_t, std::u16string>>{{2, u"⁸→^8"}, {3, u"₂→_2"}}));
}

// A Word table as the layout reads a grid typed in a text file: a line per
// row, its cells apart by tabs; what stands in a cell moves with it.
TEST(DocxTest, TableRowsAreLinesOfTabSeparatedCells) {
    const std::string red = Val("color", "FF0000");
    const DocxContent content = ReadDocx(MakeZip(
        {{"word/document.xml",
          DocumentXml(Paragraph("参考答案") + "<w:tbl><w:tr>" + Cell("题号") + Cell("1") + Cell("2") + "<w:tc/>" +
                      "</w:tr><w:tr>" + Cell("答案") + "<w:tc><w:p>" + StyledRun(red, "B") + "</w:p></w:tc>" +
                      "<w:tc><w:p/></w:tc><w:tc><w:p><m:oMath>" + M("x") + "</m:oMath></w:p></w:tc></w:tr>" +
                      "<w:tr>" + Cell("多行") + "<w:tc>" + Paragraph("甲") + PictureParagraph("rId1") +
                      "</w:tc></w:tr><w:tr>" + Cell("单独") + "</w:tr></w:tbl>" + Paragraph("之后"))},
         {"word/_rels/document.xml.rels", Relationships({{"rId1", "media/p.png"}})},
         {"word/media/p.png", RedPng()}}));
    ASSERT_EQ(content.error, DocxError::None);
    EXPECT_EQ(content.text, u"参考答案\n题号\t1\t2\t\n答案\tB\t\tx\n多行\n甲\n\n单独\n之后\n");
    EXPECT_EQ(MarksOf(content), (Marks{{3, 3, 4}}));
    EXPECT_EQ(content.formulaLines, std::vector<std::int64_t>{3});
    ASSERT_EQ(content.pictures.size(), 1u);
    // The picture sits in the second paragraph of its cell, and its line follows from where that
    // paragraph ended up once the rows were laid out.
    EXPECT_EQ(content.pictures[0].line, 6);
}

// A paper whose answers stand only in a key grid made as a Word table: the
// rows reach the layout as the grid of a text file, which its grid reader
// reads.
TEST(DocxTest, AnswerKeyInAWordTableGivesTheAnswers) {
    // No question carries an answer of its own, so the answers below can have come only from the
    // grid.
    std::string body = Paragraph("一、单项选择题");
    const char* stems[] = {"地球自转的方向是（　　）", "最大的大洋是（　　）", "最长的河流是（　　）"};
    for (int k = 0; k < 3; ++k)
        body += Paragraph(std::to_string(k + 1) + "．" + stems[k]) + Paragraph("A．甲\tB．乙\tC．丙\tD．丁");
    body += Paragraph("参考答案") + "<w:tbl><w:tr>" + Cell("题号") + Cell("1") + Cell("2") + Cell("3") +
            "</w:tr><w:tr>" + Cell("答案") + Cell("B") + Cell("D") + Cell("C") + "</w:tr></w:tbl>";
    // Takes the document's bytes directly, so nothing has to be written to disk; the name still
    // says what kind of file it is.
    const PreparedImport prepared = PrepareImportOf(u"地理.docx", Word(body), EncodingChoice::Auto, false);
    ASSERT_TRUE(prepared.readable);
    ASSERT_EQ(prepared.review.count(), 3);
    const std::int32_t answers[] = {2, 4, 3};
    for (std::int32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(prepared.review.question(k).answer, answers[k - 1]);
        // Sources are indexed from 0 while questions count from 1, hence the subtraction.
        EXPECT_EQ(prepared.review.sources[static_cast<std::size_t>(k - 1)], AnswerSource::AnswerKey);
    }
}

// Options laid out in a table without labels, values that start with a
// digit too: labelled A–D, the one in red or highlighted is the answer.
TEST(DocxTest, UnlabelledOptionTablesGetLabelsAndTheirMarkedAnswer) {
    const std::string red = Val("color", "FF0000"), yellow = Val("highlight", "yellow");
    // Cell offers no place for run properties, so a cell with a coloured or highlighted run is put
    // together here.
    const auto marked = [](const std::string& properties, const std::string& text) {
        return "<w:tc><w:p>" + StyledRun(properties, text) + "</w:p></w:tc>";
    };
    const struct {
        const char* name;
        std::string table;
        std::u16string options;
        // The number of the option, counted across the rows of the table: in two rows of two, the
        // second cell of the second row is 4.
        std::int32_t answer;
        // Red is the usual case and the default, so the rows name a source only where it differs,
        // as the highlighted one does.
        AnswerSource source = AnswerSource::RedOption;
    } cases[] = {
        {"numbers in one row, red", "<w:tr>" + Cell("340") + marked(red, "1500") + Cell("3×10^8") + Cell("0") +
             "</w:tr>", u"A．340\r\nB．1500\r\nC．3×10^8\r\nD．0\r\n", 2},
        {"temperatures in two rows, highlighted", "<w:tr>" + Cell("0℃") + Cell("37℃") + "</w:tr><w:tr>" +
             Cell("100℃") + marked(yellow, "−10℃") + "</w:tr>",
         u"A．0℃\r\nB．37℃\r\nC．100℃\r\nD．－10℃\r\n", 4, AnswerSource::HighlightedOption},
        {"decimals", "<w:tr>" + marked(red, "1.5") + Cell("2.5") + Cell("3.5") + "</w:tr>",
         u"A．1.5\r\nB．2.5\r\nC．3.5\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        // The second question has ordinary options and an answer line. It shows that the table is
        // closed at the right place: options taken too far would swallow this question or change
        // its answer.
        WriteBytes("物理.docx", Word(Paragraph("1. 下列数值中正确的是（　　）") + "<w:tbl>" + c.table + "</w:tbl>" +
                                     Paragraph("2. 第二题（　　）") + Paragraph("A．甲 B．乙 C．丙 D．丁") +
                                     Paragraph("答案：C")));
        const PreparedImport prepared = PrepareImport(u"物理.docx", EncodingChoice::Auto, false);
        ASSERT_TRUE(prepared.readable);
        ASSERT_EQ(prepared.review.count(), 2);
        EXPECT_EQ(FieldText(prepared.review.question(1).content), u"下列数值中正确的是（　　）\r\n" + c.options);
        EXPECT_EQ(prepared.review.question(1).answer, c.answer);
        EXPECT_EQ(prepared.review.sources[0], c.source);
        EXPECT_EQ(prepared.review.question(2).answer, 3);
    }
    // Cells that are numbered items are no options: "1．甲" "2．乙".
    const DocxContent items = ReadDocx(Word(Paragraph("1. 题") + "<w:tbl><w:tr>" + Cell("1．甲") + Cell("2．乙") +
                                            "</w:tr></w:tbl>"));
    // These cells begin with a number, a dot and text, so they are kept as a row with a tab. "1.5"
    // in the table above also begins with a digit and a dot but is a value, and there the labels
    // are added.
    EXPECT_EQ(items.text, u"1. 题\n1．甲\t2．乙\n");
}

TEST(DocxTest, TablesFormulasAndMarksReadAsTheLayoutNeedsThem) {
    const std::string red = Val("color", "FF0000");
    const struct {
        const char* name;
        // Where a table stands decides how it is read. Under an open question its cells become
        // lettered options; before the first question, or after an answer line has closed one, it
        // stays a row of cells with tabs. Cells that already have their letters are not given a
        // second one.
        std::string body;
        // An empty cell leaves an empty line but uses up no letter, so 质量 after it is D. Formulas
        // get brackets only where a part has more than one piece, as in a/b+(x+1)/2. The long one
        // is cut at 4096 characters, and its exponent falls away with the rest.
        std::u16string text;
        std::vector<std::int64_t> formulaLines;
        // Red runs side by side make one mark: 4 to 8 covers B．乙 and 丙. Black, automatic colour,
        // white shading and a former colour kept as a tracked change make none. An option that
        // gets its letter from the table has its mark moved by two, and a shaded paragraph is one
        // mark over its full length, red run included.
        Marks marks;
    } cases[] = {
        {"options in a 2 x 2 table get their labels",
         Paragraph("1. 下列哪个是基本量") + "<w:tbl><w:tr>" + Cell("速度") + Cell("时间") + "</w:tr><w:tr>" +
             Cell("长度") + "<w:tc><w:p/></w:tc></w:tr><w:tr>" + Cell("质量") + "</w:tr></w:tbl>" +
             Paragraph("答案：B"),
         u"1. 下列哪个是基本量\nA．速度\nB．时间\nC．长度\n\nD．质量\n答案：B\n", {}, {}},
        {"labelled options in a table are a row of options",
         Paragraph("1. 题") + "<w:tbl><w:tr>" + Cell("A. 速度") + Cell("B. 时间") + "</w:tr></w:tbl>",
         u"1. 题\nA. 速度\tB. 时间\n", {}, {}},
        {"a table under no question is no option table",
         "<w:tbl><w:tr>" + Cell("姓名") + Cell("班级") + "</w:tr></w:tbl>" + Paragraph("1. 题"),
         u"姓名\t班级\n1. 题\n", {}, {}},
        {"a table after an answer line is no option table",
         Paragraph("1. 题") + Paragraph("正确答案：A；") + "<w:tbl><w:tr>" + Cell("甲") + Cell("乙") + "</w:tr></w:tbl>",
         u"1. 题\n正确答案：A；\n甲\t乙\n", {}, {}},
        {"a red option in a table keeps its mark after the label",
         Paragraph("2. 题") + "<w:tbl><w:tr>" + Cell("甲") + "<w:tc><w:p>" + StyledRun(red, "乙") +
             "</w:p></w:tc></w:tr></w:tbl>",
         u"2. 题\nA．甲\nB．乙\n", {}, {{3, 2, 3}}},
        {"formulas as linear text",
         Math(E("sSup", E("e", M("x")) + E("sup", M("2"))) + M("+1")) +
             Math(E("rad", E("radPr", "<m:degHide m:val=\"1\"/>") + E("deg", "") + E("e", M("x+1")))) +
             Math(E("f", E("num", M("a")) + E("den", M("b"))) + M("+") +
                  E("f", E("num", M("x+1")) + E("den", M("2")))) +
             "<w:p><w:r><w:t>水是</w:t></w:r><m:oMath>" + E("sSub", E("e", M("H")) + E("sub", M("2"))) + M("O") +
             "</m:oMath><w:r><w:t>。</w:t></w:r></w:p>" +
             Math(E("d", E("dPr", "<m:begChr m:val=\"[\"/><m:endChr m:val=\"]\"/>") + E("e", M("a")) +
                              E("e", M("b"))) +
                  E("sSubSup", E("e", M("x")) + E("sub", M("i")) + E("sup", M("n+1")))),
         u"x^2+1\n√(x+1)\na/b+(x+1)/2\n水是H_2O。\n[a|b]x_i^(n+1)\n", {1, 2, 3, 4, 5}, {}},
        {"a formula's text is bounded", Math(E("sSup", E("e", M(std::string(10000, 'x'))) + E("sup", M("2")))),
         std::u16string(4096, u'x') + u"\n", {1}, {}},
        {"red, highlighted and shaded text is marked; other colours are not",
         "<w:p>" + StyledRun("", "A．甲 ") + StyledRun(red, "B．乙") + StyledRun(red, "丙") + StyledRun(Val("color", "000000"), " C．") +
             StyledRun(Val("color", "auto"), "丁") + "</w:p><w:p>" + StyledRun(Val("highlight", "yellow"), "黄") +
             StyledRun(Val("highlight", "none"), "无") + StyledRun("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/>", "底") +
             StyledRun("<w:shd w:val=\"clear\" w:fill=\"FFFFFF\"/>", "白") + StyledRun(Val("color", "C00000"), "深红") + "</w:p>" +
             "<w:p>" + StyledRun("<w:rPrChange><w:rPr>" + red + "</w:rPr></w:rPrChange>", "曾经红") + "</w:p>",
         u"A．甲 B．乙丙 C．丁\n黄无底白深红\n曾经红\n", {}, {{1, 4, 8}, {2, 0, 1}, {2, 2, 3}, {2, 4, 6}}},
        {"a shaded paragraph is marked whole",
         "<w:p><w:pPr><w:shd w:val=\"clear\" w:fill=\"FFFF00\"/></w:pPr>" + StyledRun("", "B．乙") +
             StyledRun(red, "丙") + "</w:p>" + Paragraph("C．丁"),
         u"B．乙丙\nC．丁\n", {}, {{1, 0, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DocxContent content = ReadDocx(Word(c.body));
        ASSERT_EQ(content.error, DocxError::None);
        EXPECT_EQ(content.text, c.text);
        EXPECT_EQ(content.formulaLines, c.formulaLines);
        EXPECT_EQ(MarksOf(content), c.marks);
    }
}

TEST(DocxTest, DocumentsOfOtherProgramsReadByNamespaceNotPrefix) {
    // Another prefix for WordprocessingML, and the default namespace, as
    // other programs may write; tab stops in a paragraph's properties are no tab.
    const std::string main = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    // One body holds two spellings of the same vocabulary: the first paragraph uses the prefix
    // ns0, the second makes the namespace its default and has no prefix. The tab stop among the
    // first paragraph's properties must add no tab character, while the tab in the second one's
    // run must.
    const std::string document =
        "<?xml version=\"1.0\"?><ns0:document xmlns:ns0=\"" + main + "\"><ns0:body>"
        "<ns0:p><ns0:pPr><ns0:tabs><ns0:tab ns0:val=\"left\" ns0:pos=\"420\"/></ns0:tabs><ns0:numPr>"
        "<ns0:ilvl ns0:val=\"0\"/><ns0:numId ns0:val=\"1\"/></ns0:numPr></ns0:pPr>"
        "<ns0:r><ns0:t>题</ns0:t></ns0:r></ns0:p>"
        "<p xmlns=\"" + main + "\"><r><rPr><color val=\"FF0000\"/></rPr><t>红</t><tab/><t>字</t></r></p>"
        "</ns0:body></ns0:document>";
    // The elements are in the right namespace, but a default namespace does not reach attributes,
    // so the ids and values here are in none. The list is then not found, and the first
    // expectation has no label.
    const std::string numbering =
        "<?xml version=\"1.0\"?><numbering xmlns=\"" + main + "\"><abstractNum abstractNumId=\"3\">"
        "<lvl ilvl=\"0\"><start val=\"1\"/><numFmt val=\"decimal\"/><lvlText val=\"%1．\"/></lvl></abstractNum>"
        "<num numId=\"1\"><abstractNumId val=\"3\"/></num></numbering>";
    // Unprefixed attributes are in no namespace: only the prefixed form counts.
    const DocxContent content =
        ReadDocx(MakeZip({{"word/document.xml", document}, {"word/numbering.xml", numbering}}));
    ASSERT_EQ(content.error, DocxError::None);
    EXPECT_EQ(content.text, u"题\n红\t字\n");
    const std::string withPrefix = "<?xml version=\"1.0\"?><x:numbering xmlns:x=\"" + main + "\"><x:abstractNum x:abstractNumId=\"3\">"
        "<x:lvl x:ilvl=\"0\"><x:start x:val=\"1\"/><x:numFmt x:val=\"decimal\"/><x:lvlText x:val=\"%1．\"/></x:lvl>"
        "</x:abstractNum><x:num x:numId=\"1\"><x:abstractNumId x:val=\"3\"/></x:num></x:numbering>";
    // The same document again, with a numbering part that says the same things but has its
    // attributes prefixed. The label that now appears can be due to that alone.
    const DocxContent numbered =
        ReadDocx(MakeZip({{"word/document.xml", document}, {"word/numbering.xml", withPrefix}}));
    ASSERT_EQ(numbered.error, DocxError::None);
    EXPECT_EQ(numbered.text, u"1． 题\n红\t字\n");
}

// ---- Hostile XML ------------------------------------------------------------

TEST(DocxTest, XmlPastItsBoundsIsRefusedAsDamagedWithTheReason) {
    // The loop runs to the limit inclusive, so the element has exactly one attribute too many. The
    // names differ because XML does not allow the same attribute twice.
    std::string attributes = "<w:p";
    for (int i = 0; i <= kMaxXmlAttributes; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    attributes += "/>";
    std::string namespaces;  // nested, each declaring a few
    // Integer division drops less than one element's share, so adding one element brings the total
    // over the limit whatever its value: with a limit of 100, 100 / 8 + 1 is 13 elements and 104
    // declarations. The names repeat at each level, yet all of them are in scope together in the
    // innermost element.
    const int perElement = 8, nested = kMaxXmlNamespaces / perElement + 1;
    for (int i = 0; i < nested; ++i) {
        namespaces += "<w:p";
        for (int k = 0; k < perElement; ++k) namespaces += " xmlns:n" + std::to_string(k) + "=\"u\"";
        namespaces += ">";
    }
    // The elements are closed here and not inside the loop above: they have to stay open inside
    // one another for their declarations to add up.
    for (int i = 0; i < nested; ++i) namespaces += "</w:p>";
    std::string flat;
    // Siblings that close at once, so that the number of elements passes its limit while the depth
    // stays small and cannot be what stops the reader.
    for (std::int64_t i = 0; i <= kMaxXmlElements; ++i) flat += "<a/>";
    // One outer element and as many inside it as the limit allows: exactly one level too many,
    // before the elements of the document around it are counted.
    const std::string deep = std::string("<a>") + [] {
        std::string s;
        for (int i = 0; i < kMaxXmlDepth; ++i) s += "<a>";
        for (int i = 0; i < kMaxXmlDepth; ++i) s += "</a>";
        return s;
    }() + "</a>";
    // Nothing is closed, so the text is also broken XML. The expected answer is the depth limit,
    // which means the reader must stop on the way down and not run to the end to find the missing
    // tags.
    const std::string unclosed = [] {
        std::string s;
        for (int i = 0; i < 100'000; ++i) s += "<a>";
        return s;
    }();
    const struct {
        const char* name;
        // The row with a quoted run of = signs is the counterpart to the refusals: twice as many
        // signs as attributes are allowed stand inside one value, and the document must still be
        // read.
        std::string document;
        // Given for the one row whose body is harmless. A limit passed in the numbering part
        // refuses the document as a whole, not just its labels.
        std::string numbering;
        XmlLimit limit;
    } cases[] = {
        {"an element with too many attributes", DocumentXml(attributes), "", XmlLimit::Attributes},
        {"a quoted = is no attribute",
         DocumentXml("<w:p a=\"" + std::string(kMaxXmlAttributes * 2, '=') + "\"/>" + Paragraph("x")), "",
         XmlLimit::None},
        {"too many namespace declarations in scope", DocumentXml(namespaces), "", XmlLimit::Namespaces},
        {"too many elements", DocumentXml(flat), "", XmlLimit::Elements},
        {"nested too deep", DocumentXml(deep), "", XmlLimit::Depth},
        {"unclosed elements", DocumentXml(unclosed), "", XmlLimit::Depth},
        {"nested too deep inside text that is skipped",
         DocumentXml("<w:p><w:r><w:t>" + deep + "</w:t></w:r></w:p>"), "", XmlLimit::Depth},
        {"nested too deep in the numbering part", DocumentXml(Paragraph("x")), Xml("numbering", deep),
         XmlLimit::Depth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ZipEntry> entries = {{"word/document.xml", c.document}};
        if (!c.numbering.empty()) entries.push_back({"word/numbering.xml", c.numbering});
        const DocxContent content = ReadDocx(MakeZip(entries));
        EXPECT_EQ(content.xmlLimit, c.limit);
        // A passed limit is reported twice, as the general error Damaged and as the limit that was
        // met, so that the message can give the reason.
        EXPECT_EQ(content.error, c.limit == XmlLimit::None ? DocxError::None : DocxError::Damaged);
        if (c.limit != XmlLimit::None) {
            // No part of the text read before the limit is handed on; a caller cannot mistake half
            // a document for a short one.
            EXPECT_TRUE(content.text.empty());
            EXPECT_FALSE(XmlLimitText(c.limit).empty());
            EXPECT_NE(DocumentProblemText(content.error, content.xmlLimit).find("damaged: "), std::string::npos);
        }
    }
}

// Formulas count every character they add, those their properties name
// too, at every level; numbering keeps a bounded number of lists. Each
// hostile shape is answered within a small memory.
TEST(DocxTest, FormulaAndNumberingBoundsCountWhatIsKept) {
    // The counterpart of Val for formula properties, which have their setting in the m: namespace.
    const auto chr = [](const char* element, const std::string& value) {
        return std::string("<m:") + element + " m:val=\"" + value + "\"/>";
    };
    const std::string longSeparator = chr("sepChr", std::string(1000, '|'));
    std::string manyParts;
    // With the separator above, joining these parts word for word would take about 100 million
    // characters. Even one character between each two would pass the 4096 a formula may give.
    for (int i = 0; i < 100'000; ++i) manyParts += "<m:e/>";
    std::string nested = M("x");
    // Built from the inside out, each round wrapping the formula so far. The opening brackets
    // alone are 120 times 5000, or 600,000 characters, so a bound applied just to the outermost
    // level would come too late.
    for (int i = 0; i < 120; ++i)
        nested = E("d", E("dPr", chr("begChr", std::string(5000, '[')) + chr("endChr", "]")) + E("e", nested));
    std::string manyIntegrals;
    for (int i = 0; i < 10'000; ++i)
        manyIntegrals += E("nary", E("naryPr", chr("chr", std::string(100, 'S'))) + E("e", M("x")));

    // Read once for both halves of the test and compared at the very end. The inputs built further
    // down count towards the growth as well, which the allowance of 300 MB has to cover.
    const long before = PeakKilobytes();
    // The first two rows fix the meaning of a short formula exactly: a bracket given as three
    // characters counts as one, and a closing bracket that is not given is ")". The others are too
    // large to write down and are checked for their size.
    const struct {
        const char* name;
        std::string formula;
        std::u16string text;  // empty: only bounded
    } formulas[] = {
        {"a separator of one character", E("d", E("dPr", chr("sepChr", "、") + chr("begChr", "{") + chr("endChr", "}")) +
                                                     E("e", M("a")) + E("e", M("b")) + E("e", M("c"))),
         u"{a、b、c}"},
        {"each character a formula names is one", E("d", E("dPr", chr("begChr", "【【【")) + E("e", M("a"))), u"【a)"},
        {"a long separator between many empty parts", E("d", E("dPr", longSeparator) + manyParts), u""},
        {"nested delimiters with long brackets", nested, u""},
        {"many integrals with long signs", manyIntegrals, u""},
    };
    for (const auto& c : formulas) {
        SCOPED_TRACE(c.name);
        const std::string docx = Word(Math(c.formula));
        const DocxContent content = ReadDocx(docx);
        ASSERT_EQ(content.error, DocxError::None);
        if (!c.text.empty()) {
            EXPECT_EQ(content.text, c.text + u"\n");
        } else {
            // More than the line break at the end: the formula is cut to its bound, not dropped.
            EXPECT_GT(content.text.size(), 1u);
            // The bound of 4096 characters and the line break after the formula.
            EXPECT_LE(content.text.size(), 4096u + 1);
        }
        // The same bytes through the import as well, so that the later steps are also shown to
        // cope with the cut formula.
        const PreparedImport prepared = PrepareImportOf(u"卷.docx", docx, EncodingChoice::Auto, false);
        EXPECT_TRUE(prepared.readable);
    }

    // Ids run from 0 to count - 1 and the definitions are empty, so what is measured is their
    // number and not their content.
    const auto abstracts = [](int count) {
        std::string xml;
        for (int i = 0; i < count; ++i) xml += "<w:abstractNum w:abstractNumId=\"" + std::to_string(i) + "\"/>";
        return xml;
    };
    const auto lists = [](int count) {
        std::string xml;
        for (int i = 0; i < count; ++i) xml += "<w:num w:numId=\"" + std::to_string(i) + "\"/>";
        return xml;
    };
    std::string styles;
    // Runs to the limit inclusive, which makes one style too many.
    for (int i = 0; i <= kMaxDefinitions; ++i)
        styles += "<w:style w:type=\"paragraph\" w:styleId=\"s" + std::to_string(i) + "\"/>";
    // The first row has both kinds at their limit at once and must pass, so abstract lists and
    // lists are not added together. The others go over by a single definition of one kind.
    const struct {
        const char* name;
        std::string numbering;
        std::string styles;
        XmlLimit limit;
    } definitions[] = {
        {"as many lists as are kept", abstracts(kMaxDefinitions) + lists(kMaxDefinitions), "", XmlLimit::None},
        {"one abstract list more", abstracts(kMaxDefinitions + 1), "", XmlLimit::Definitions},
        {"one list more", lists(kMaxDefinitions + 1), "", XmlLimit::Definitions},
        {"one style more", "", styles, XmlLimit::Definitions},
    };
    for (const auto& c : definitions) {
        SCOPED_TRACE(c.name);
        const std::string docx = Word(Paragraph("1. 题"), c.numbering, c.styles);
        const DocxContent content = ReadDocx(docx);
        EXPECT_EQ(content.xmlLimit, c.limit);
        // The row within the limits has no problem to describe; what follows is about refusals.
        if (c.limit == XmlLimit::None) continue;
        EXPECT_EQ(content.error, DocxError::Damaged);
        const PreparedImport prepared = PrepareImportOf(u"卷.docx", docx, EncodingChoice::Auto, false);
        EXPECT_FALSE(prepared.readable);
        EXPECT_EQ(DocumentProblemTextZh(prepared.documentError, prepared.xmlLimit, u"卷.docx"),
                  u"“卷.docx”已经损坏：定义的编号列表或样式超过20000个，没有读取。");
    }
    EXPECT_LT(PeakKilobytes() - before, 300L * 1024);
}

// ---- Pictures and the unit folder ---------------------------------------------

namespace {

// The pixel format matters for the large pictures: at one bit a pixel, 4000 x 4000 takes about 2
// MB in memory, against 64 MB at four bytes a pixel.
std::string Png(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly | QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

// Questions in the "；" layout; question k shows picture ids[k] ("" for none).
std::string PictureDocument(const std::vector<std::string>& ids,
                            const std::vector<std::pair<std::string, std::string>>& relationships,
                            const std::vector<ZipEntry>& media) {
    // Each question is its heading, perhaps a picture, and an answer line, which closes it; the
    // title before them belongs to none. Relationship targets are relative to word/, while the
    // media entries carry their full names in the archive, so "media/a.png" goes with
    // "word/media/a.png".
    std::string body = Paragraph("标题");
    for (std::size_t k = 0; k < ids.size(); ++k) {
        body += Paragraph("第" + std::to_string(k + 1) + "题");
        if (!ids[k].empty()) body += PictureParagraph(ids[k]);
        body += Paragraph("正确答案：A；");
    }
    std::vector<ZipEntry> entries = {{"word/document.xml", DocumentXml(body)},
                                     {"word/_rels/document.xml.rels", Relationships(relationships)}};
    entries.insert(entries.end(), media.begin(), media.end());
    return MakeZip(entries);
}

// Gives bare names, of folders as well as files. A folder that does not exist gives an empty list,
// where the iterator alone would throw. The order is whatever the file system returns, so a
// comparison of several names has to sort them first.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    if (std::filesystem::is_directory(folder))
        for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().filename().string());
    return files;
}

// Keeps order and repeats: four pictures left out are four entries, and the comparison depends on
// that.
std::vector<WarningKind> KindsOf(const PreparedImport& prepared) {
    std::vector<WarningKind> kinds;
    for (const ReviewWarning& w : prepared.review.warnings) kinds.push_back(w.kind);
    return kinds;
}

}  // namespace

TEST(DocxTest, APictureShownByManyQuestionsIsWrittenOnceAndShared) {
    ScopedWorkDir dir;
    // Questions 1 and 4 use the same relationship, and question 2 another one whose target, once
    // its ".." is worked out, is the same entry. Question 3 has none, to show that sharing does
    // not spill over to a neighbour.
    WriteBytes("卷.docx", PictureDocument({"rId1", "rId2", "", "rId1"},
                                          {{"rId1", "media/a.png"}, {"rId2", "media/../media/a.png"}},
                                          {{"word/media/a.png", Png(1500, 1500)}}));
    PreparedImport prepared = PrepareImport(u"卷.docx", EncodingChoice::Auto, true);
    ASSERT_TRUE(prepared.readable);
    // One entry for each question that shows the picture, though there is a single image behind
    // them. The sharing shows when the files are written: one file, named by three records.
    ASSERT_EQ(prepared.pictures.size(), 3u);
    ASSERT_EQ(WritePreparedImport(prepared).status, ImportStatus::Ok);
    EXPECT_EQ(FilesIn("卷").size(), 1u);
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    ASSERT_EQ(LoadBankFile(u"卷.docx.tiku", records.get()).status, LoadStatus::Ok);
    const std::u16string shared = FieldText(records[1].picture);
    EXPECT_FALSE(shared.empty());
    EXPECT_EQ(FieldText(records[2].picture), shared);
    EXPECT_EQ(FieldText(records[3].picture), u"");
    EXPECT_EQ(FieldText(records[4].picture), shared);
}

TEST(DocxTest, PicturesAreBoundedAndNamed) {
    const std::string png = Png(10, 10);
    const struct {
        const char* name;
        std::string document;
        // The exact list, in order and with repeats. A warning more or less fails the case.
        std::vector<WarningKind> warnings;
        std::size_t pictures;
        // Left empty where just the number of pictures matters; the case then ends before anything
        // is written. For the wide picture, 4096 / 5000 of a height of 100 is 81.92, which becomes
        // 81.
        QSize written;  // of the first picture
    } cases[] = {
        {"larger than 4096 on a side: scaled down to fit",
         PictureDocument({"rId1"}, {{"rId1", "media/wide.png"}}, {{"word/media/wide.png", Png(5000, 100)}}),
         {WarningKind::PictureScaled}, 1, QSize(4096, 81)},
        {"linked from outside the document: named, not read",
         [] {
             // The external relationship is put in by hand before the closing tag, since it needs
             // a target mode besides its id and target. The ordinary one stays, so the document
             // has one picture of each kind.
             std::string rels = Relationships({{"rId1", "media/a.png"}});
             rels.insert(rels.find("</Relationships>"),
                         "<Relationship Id=\"rId9\" Type=\"image\" Target=\"file:///etc/x.png\" "
                         "TargetMode=\"External\"/>");
             // Question 1 shows the linked picture and question 2 the embedded one. The single
             // picture expected is therefore question 2's, and the warning belongs to question 1.
             std::string body = Paragraph("标题") + Paragraph("第1题") + PictureParagraph("rId9") +
                                Paragraph("正确答案：A；") + Paragraph("第2题") + PictureParagraph("rId1") +
                                Paragraph("正确答案：B；");
             return MakeZip({{"word/document.xml", DocumentXml(body)},
                             {"word/_rels/document.xml.rels", rels},
                             {"word/media/a.png", Png(10, 10)}});
         }(),
         {WarningKind::PictureExternal}, 1, QSize(10, 10)},
        {"a second picture in a question: named and left out",
         [] {
             // The two pictures differ in size, so the written file tells which one was kept: 10 x
             // 10 is the first.
             const std::string body = Paragraph("标题") + Paragraph("第1题") + PictureParagraph("rId1") +
                                      PictureParagraph("rId2") + Paragraph("正确答案：A；");
             return MakeZip({{"word/document.xml", DocumentXml(body)},
                             {"word/_rels/document.xml.rels",
                              Relationships({{"rId1", "media/a.png"}, {"rId2", "media/b.png"}})},
                             {"word/media/a.png", Png(10, 10)},
                             {"word/media/b.png", Png(20, 20)}});
         }(),
         {WarningKind::ExtraPicture}, 1, QSize(10, 10)},
        {"past the pixels one import converts: the rest left out and named",
         // 16 distinct pictures of 4000 x 4000: 12 fit in 200 megapixels.
         [] {
             std::vector<std::string> ids;
             std::vector<std::pair<std::string, std::string>> rels;
             std::vector<ZipEntry> media;
             // The same bytes are stored under sixteen names, and each name counts as a picture of
             // its own. At 16 megapixels each, twelve make 192 and a thirteenth would make 208,
             // past the 200 allowed, so four are left out.
             const std::string big = Png(4000, 4000, QImage::Format_Mono);
             for (int k = 0; k < 16; ++k) {
                 ids.push_back("rId" + std::to_string(k));
                 rels.push_back({ids.back(), "media/" + std::to_string(k) + ".png"});
                 media.push_back({"word/media/" + std::to_string(k) + ".png", big});
             }
             return PictureDocument(ids, rels, media);
         }(),
         std::vector<WarningKind>(4, WarningKind::PictureSkipped), 12, QSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        WriteBytes("卷.docx", c.document);
        PreparedImport prepared = PrepareImport(u"卷.docx", EncodingChoice::Auto, true);
        ASSERT_TRUE(prepared.readable);
        EXPECT_EQ(KindsOf(prepared), c.warnings);
        for (const ReviewWarning& w : prepared.review.warnings) {
            // A warning about a picture names its question, counted from 1, so that the user knows
            // where to look; 0 would be none.
            EXPECT_GT(w.question, 0);
            EXPECT_FALSE(w.text.empty());  // the picture's name
            EXPECT_NE(DescribeWarning(w).find(w.text), std::u16string::npos);
        }
        EXPECT_EQ(prepared.pictures.size(), c.pictures);
        // An empty size marks the row with the many large pictures. Its limit is already seen in
        // the prepared import, and writing twelve bitmaps of that size would add nothing but time.
        if (c.written.isEmpty()) continue;
        ASSERT_EQ(WritePreparedImport(prepared).status, ImportStatus::Ok);
        const std::vector<std::string> files = FilesIn("卷");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(QImage(QString::fromStdString("卷/" + files[0])).size(), c.written);
    }
}

TEST(DocxTest, TheUnitFolderIsASafeNameBesideTheBankAndMadeOnlyForAPicture) {
    const std::string withPicture =
        PictureDocument({"rId1"}, {{"rId1", "media/a.png"}}, {{"word/media/a.png", Png(3, 3)}});
    // The same helper with one question and no picture, so the two documents differ in nothing
    // else that could decide whether a folder is made.
    const std::string withoutPicture = PictureDocument({""}, {}, {});
    const struct {
        const char* name;
        const char* document;
        std::string bytes;
        // The name the bank stores, made from the document's name without its ending. "...docx"
        // leaves just dots, which would name the parent folder, and becomes 文档. Dots and blanks at
        // the ends are dropped, and a backslash turns into an underscore, since records use it to
        // part unit and file.
        std::u16string unit;
        const char* folder;  // where the pictures go; nullptr: no folder is made
    } cases[] = {
        {"beside the document", "卷.docx", withPicture, u"卷", "卷"},
        {"a document in another folder", "sub/卷.docx", withPicture, u"卷", "sub/卷"},
        {"dots only: not the parent folder", "...docx", withPicture, u"文档", "文档"},
        {"leading and trailing dots and blanks", " ..卷. .docx", withPicture, u"卷", "卷"},
        {"a backslash is no separator", "..\\x.docx", withPicture, u"_x", "_x"},
        {"no picture: no folder", "卷.docx", withoutPicture, u"卷", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        // Made for each case, also where it is not used, so "sub" belongs to the expected content
        // of the work folder throughout.
        std::filesystem::create_directory("sub");
        WriteBytes(c.document, c.bytes);
        const std::u16string path = platform::FromUtf8(c.document);
        PreparedImport prepared = PrepareImport(path, EncodingChoice::Auto, true);
        ASSERT_TRUE(prepared.readable);
        EXPECT_EQ(prepared.unit, c.unit);
        ASSERT_EQ(WritePreparedImport(prepared).status, ImportStatus::Ok);
        std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
        const LoadResult loaded = LoadBankFile(path + u".tiku", records.get());
        ASSERT_EQ(loaded.status, LoadStatus::Ok);
        // The unit is stored even when no picture, and so no folder, goes with it.
        EXPECT_EQ(loaded.unitDir, c.unit);
        // Only the document, its bank and the folder named: nothing above or elsewhere.
        std::vector<std::string> expected = {"sub"};
        // For a document in sub/ neither it nor its bank nor its folder appears at the top, so
        // only "sub" itself is expected there.
        if (!std::string_view(c.document).starts_with("sub/")) expected.push_back(c.document);
        if (!std::string_view(c.document).starts_with("sub/")) expected.push_back(std::string(c.document) + ".tiku");
        if (c.folder && !std::string_view(c.folder).starts_with("sub/")) expected.push_back(c.folder);
        std::vector<std::string> top = FilesIn(".");
        // The file system gives names in no fixed order, so both lists are sorted before they are
        // compared.
        std::sort(top.begin(), top.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(top, expected);
        if (!c.folder) continue;
        const std::u16string stored = FieldText(records[1].picture);
        ASSERT_TRUE(stored.starts_with(c.unit + u"\\"));
        const std::string bankFolder = std::filesystem::path(c.document).parent_path().string();
        // Skips the unit name and the one backslash after it, which leaves the bare file name.
        const std::string file = platform::ToUtf8(stored.substr(c.unit.size() + 1));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(c.folder) / file)) << c.folder;
        // The folder has to lie beside the bank and not in the current folder: for sub/卷.docx it
        // is sub/卷. A document without a folder of its own has an empty parent path, and the unit
        // folder is then expected right in the work folder.
        EXPECT_EQ((bankFolder.empty() ? std::filesystem::path(c.folder)
                                      : std::filesystem::path(bankFolder) / platform::ToUtf8(c.unit)),
                  std::filesystem::path(c.folder));
    }
}

// ---- .doc and .wps through LibreOffice ------------------------------------------

namespace {

// PATH set to `folder` while the object lives.
class ScopedPath {
public:
    // The old value is copied before setenv runs, as the pointer from getenv may no longer hold
    // afterwards. getenv gives null for a variable that is not set, and a string must not be made
    // from null, hence the check. PATH belongs to the whole process, so two such objects have to
    // end in the reverse order of their making.
    explicit ScopedPath(const std::string& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// A stand-in for soffice: checks the arguments it is given as a list and
// writes the converted document, as LibreOffice names it, from `docx`.
void FakeSoffice(const std::filesystem::path& folder, const std::filesystem::path& docx) {
    // The script takes the value after --outdir as the target folder and, once its loop is
    // through, the last argument as the input file. Wrong places for --headless or docx end it
    // with 3, a missing input with 4. It calls cp by its full path because PATH then holds nothing
    // but this folder. For 卷.WPS it writes 卷.docx. The path of docx stands in single quotes and
    // must contain none.
    std::filesystem::create_directories(folder);
    const std::filesystem::path script = folder / "soffice";
    WriteBytes(script,
               "#!/bin/sh\n"
               "out=; prev=; for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; done\n"
               "[ \"$2\" = --headless ] && [ \"$5\" = docx ] || exit 3\n"
               "[ -f \"$prev\" ] || exit 4\n"
               "base=${prev##*/}; exec /bin/cp '" + docx.string() + "' \"$out/${base%.*}.docx\"\n");
    // Without the right to execute, the script would not be found as a program, and each case
    // would look like a machine without LibreOffice.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

}  // namespace

TEST(DocxTest, OldWordAndWpsFilesAreConvertedWhenLibreOfficeIsThere) {
    ScopedWorkDir dir;
    // What the fake converter hands back whatever it is given: one question, no picture. The count
    // of 1 below therefore shows that the converted document was read and not the old bytes.
    WriteBytes("converted.docx", PictureDocument({""}, {}, {}));
    FakeSoffice(dir.path() / "bin", dir.path() / "converted.docx");
    // Used as the whole PATH, it makes a machine on which no converter can be found, even if one
    // is installed where the tests run.
    std::filesystem::create_directory("empty");
    // The same bytes serve for all the names, also .WPS and .docx. The file that begins with a
    // dash is there because a program could take such a name for an option.
    const std::string oldWord = CompoundFile("WordDocument");
    const struct {
        const char* name;
        const char* file;
        bool converter;
        // Without a converter the reason depends on the name: a .doc is reported as lacking a
        // converter, the same bytes named .docx as an old Word file, which tells the user that the
        // ending is wrong.
        DocxError error;
    } cases[] = {
        {".doc with LibreOffice", "-卷.doc", true, DocxError::None},
        {".wps with LibreOffice", "卷.WPS", true, DocxError::None},
        {"an old .doc named .docx, with LibreOffice", "卷.docx", true, DocxError::None},
        {".doc without LibreOffice", "卷.doc", false, DocxError::NoConverter},
        {"an old .doc named .docx, without LibreOffice", "卷.docx", false, DocxError::OldWord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so the PATH is back in place before the next case sets
        // its own.
        ScopedPath path((dir.path() / (c.converter ? "bin" : "empty")).string());
        WriteBytes(c.file, oldWord);
        PreparedImport prepared = PrepareImport(platform::FromUtf8(c.file), EncodingChoice::Auto, true);
        EXPECT_TRUE(prepared.word);
        EXPECT_EQ(prepared.documentError, c.error);
        EXPECT_EQ(prepared.readable, c.error == DocxError::None);
        EXPECT_EQ(prepared.converted, c.error == DocxError::None);
        if (c.error == DocxError::None) {
            EXPECT_EQ(prepared.review.count(), 1);
            EXPECT_EQ(KindsOf(prepared), std::vector<WarningKind>{WarningKind::Converted});
        } else {
            // One sentence that says how to save it as .docx.
            EXPECT_NE(DocumentProblemTextZh(c.error, XmlLimit::None, u"卷").find(u"另存为"), std::u16string::npos);
            EXPECT_NE(DocumentProblemText(c.error, XmlLimit::None).find("save it as"), std::string::npos);
        }
        std::filesystem::remove(c.file);
    }

    // A conversion that takes long stops when the review is cancelled.
    std::filesystem::create_directory(dir.path() / "slow");
    // exec puts sleep in the place of the shell, so that stopping the one process ends the wait
    // and leaves no child running. The full path is needed because PATH will hold just this
    // folder.
    WriteBytes(dir.path() / "slow" / "soffice", "#!/bin/sh\nexec /bin/sleep 60\n");
    std::filesystem::permissions(dir.path() / "slow" / "soffice", std::filesystem::perms::owner_all);
    ScopedPath path((dir.path() / "slow").string());
    WriteBytes("卷.doc", oldWord);
    ReviewControl control;
    // Set before the import begins, so the conversion should be given up as soon as the flag is
    // looked at. The limit of 20 seconds lies well under the script's 60 and leaves room for a
    // slow machine.
    control.cancel = true;
    const auto start = std::chrono::steady_clock::now();
    const PreparedImport cancelled = PrepareImport(u"卷.doc", EncodingChoice::Auto, true, ImportLayout::Auto, &control);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(cancelled.review.cancelled);

    // One that never ends is stopped when its time is up, and the message says so.
    const int limit = ConversionTimeLimit();
    EXPECT_EQ(limit, 120'000);
    EXPECT_NE(DocumentProblemText(DocxError::ConversionTimedOut, XmlLimit::None).find("after 2 minutes"),
              std::string::npos);
    EXPECT_NE(DocumentProblemTextZh(DocxError::ConversionTimedOut, XmlLimit::None, u"卷").find(u"转换了2分钟还没有完成"),
              std::u16string::npos);
    // Far shorter than the 60 seconds the script sleeps, so the time is certain to run out. The
    // old limit is restored right after the call, ahead of the checks, so that later tests do not
    // run with 50 ms.
    SetConversionTimeLimit(50);
    const PreparedImport stopped = PrepareImport(u"卷.doc", EncodingChoice::Auto, true);
    SetConversionTimeLimit(limit);
    EXPECT_FALSE(stopped.readable);
    EXPECT_EQ(stopped.documentError, DocxError::ConversionTimedOut);
}

// ---- Teachers' papers made in Word ------------------------------------------------

namespace {

// What a paper should give for one question. The answer is a code: 1 and up for options from A on,
// 5 for a statement that is wrong, 6 for one that is right. The source tells whether an answer
// line, the brackets of the stem or a marked option supplied it.
struct PaperQuestion {
    std::u16string content;
    std::int32_t answer;
    AnswerSource source;
};

}  // namespace

// Papers of the sample layouts as Word makes them: numbered automatically
// (sections and questions on two levels), options laid out in a table, a
// picture and a formula, an answer given only in red.
TEST(DocxTest, WordPapersReadAsTheirTextDoes) {
    // Sections are level 0, with Chinese numbers, and questions level 1, whose label shows just
    // its own count by "%2.". The second section therefore starts again at question 1.
    const std::string sections =
        Abstract(0, Level(0, "chineseCounting", "%1、") + Level(1, "decimal", "%2.")) + List(1, 0);
    // Put into each case's archive together with the image, though one body refers to it. In the
    // others the image must go unnoticed: a picture counts where it is shown, not because it is
    // stored.
    const std::string rels = Relationships({{"rId1", "media/p.png"}});
    const struct {
        const char* name;
        std::string body;
        std::string numbering;
        std::vector<PaperQuestion> questions;
        std::vector<std::pair<WarningKind, std::int32_t>> warnings;
        std::int32_t pictureOf;  // the question given the picture, 0 for none
    } cases[] = {
        {"automatic numbering, restarting in each section",
         Numbered(1, 0, "选择题（每小题2分，共4分）") + Numbered(1, 1, "下列动物中，属于鸟类的是（　　）") +
             Paragraph("A. 蝙蝠  B. 企鹅  C. 鲸  D. 蜜蜂") + Paragraph("答案：B") +
             Numbered(1, 1, "植物进行呼吸作用的主要场所是（　　）") +
             Paragraph("A. 叶绿体  B. 细胞核  C. 线粒体  D. 细胞壁") + Paragraph("答案：C") +
             Numbered(1, 0, "判断题（正确的打“√”，错误的打“×”）") + Numbered(1, 1, "种子萌发需要适宜的温度。（√）") +
             Numbered(1, 1, "青蛙是两栖动物。（　　）") + Paragraph("答案：错误"),
         sections,
         {{u"下列动物中，属于鸟类的是（　　）\r\nA. 蝙蝠  B. 企鹅  C. 鲸  D. 蜜蜂\r\n", 2, AnswerSource::AnswerLine},
          {u"植物进行呼吸作用的主要场所是（　　）\r\nA. 叶绿体  B. 细胞核  C. 线粒体  D. 细胞壁\r\n", 3,
           AnswerSource::AnswerLine},
          {u"种子萌发需要适宜的温度。（　　）\r\n", 6, AnswerSource::StemBrackets},
          {u"青蛙是两栖动物。（　　）\r\n", 5, AnswerSource::AnswerLine}},
         {},
         0},
        {"options in a table",
         Paragraph("八年级历史期中练习") + Paragraph("1. “贞观之治”出现在哪位皇帝统治时期？（　　）") +
             "<w:tbl><w:tr>" + Cell("汉武帝") + Cell("唐太宗") + "</w:tr><w:tr>" + Cell("唐玄宗") +
             Cell("宋太祖") + "</w:tr></w:tbl>" + Paragraph("【答案】B"),
         "",
         {{u"“贞观之治”出现在哪位皇帝统治时期？（　　）\r\nA．汉武帝\r\nB．唐太宗\r\nC．唐玄宗\r\nD．宋太祖\r\n", 2,
           AnswerSource::AnswerLine}},
         {},
         0},
        {"a picture and a formula; an answer given in red",
         Paragraph("1. 方程") + "<w:p><m:oMath>" + E("sSup", E("e", M("x")) + E("sup", M("2"))) + M("=4") +
             "</m:oMath><w:r><w:t>的正根是（　　）</w:t></w:r></w:p>" + PictureParagraph("rId1") +
             Paragraph("A. -2  B. 2  C. 4  D. 16") + Paragraph("答案：B") + Paragraph("2. 最大的行星是（　　）") +
             "<w:p>" + StyledRun("", "A. 地球  ") + StyledRun(Val("color", "FF0000"), "B. 木星") +
             StyledRun("", "  C. 土星  D. 火星") + "</w:p>" + Paragraph("3. 离太阳最近的行星是（　　）") + "<w:p>" +
             StyledRun("", "A. 金星  B. 地球  ") + StyledRun(Val("highlight", "yellow"), "C. 水星") +
             StyledRun("", "  D. 火星") + "</w:p>",
         "",
         {{u"方程\r\nx^2=4的正根是（　　）\r\nA. -2  B. 2  C. 4  D. 16\r\n", 2, AnswerSource::AnswerLine},
          {u"最大的行星是（　　）\r\nA. 地球  B. 木星  C. 土星  D. 火星\r\n", 2, AnswerSource::RedOption},
          {u"离太阳最近的行星是（　　）\r\nA. 金星  B. 地球  C. 水星  D. 火星\r\n", 3,
           AnswerSource::HighlightedOption}},
         {{WarningKind::Formula, 1}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        std::vector<ZipEntry> entries = {{"word/document.xml", DocumentXml(c.body)},
                                         {"word/_rels/document.xml.rels", rels},
                                         {"word/media/p.png", Png(4, 4)}};
        if (!c.numbering.empty()) entries.push_back({"word/numbering.xml", Xml("numbering", c.numbering)});
        WriteBytes("卷.docx", MakeZip(entries));
        PreparedImport prepared = PrepareImport(u"卷.docx", EncodingChoice::Auto, true);
        ASSERT_TRUE(prepared.readable);
        EXPECT_EQ(prepared.review.layout, ImportLayout::Paper);
        ASSERT_EQ(prepared.review.count(), static_cast<std::int32_t>(c.questions.size()));
        for (std::int32_t k = 1; k <= prepared.review.count(); ++k) {
            SCOPED_TRACE(k);
            const PaperQuestion& q = c.questions[static_cast<std::size_t>(k - 1)];
            // Compared as UTF-8 so that a failure prints readable text; the code units of a UTF-16
            // string would be shown as numbers.
            EXPECT_EQ(platform::ToUtf8(FieldText(prepared.review.question(k).content)), platform::ToUtf8(q.content));
            EXPECT_EQ(prepared.review.question(k).answer, q.answer);
            EXPECT_EQ(prepared.review.sources[static_cast<std::size_t>(k - 1)], q.source);
        }
        std::vector<std::pair<WarningKind, std::int32_t>> seen;
        for (const ReviewWarning& w : prepared.review.warnings) seen.emplace_back(w.kind, w.question);
        EXPECT_EQ(seen, c.warnings);
        // Stops the case here if the number is wrong, since the next step reads the first picture.
        ASSERT_EQ(prepared.pictures.size(), c.pictureOf == 0 ? 0u : 1u);
        if (c.pictureOf != 0) {
            EXPECT_EQ(prepared.pictures[0].question, c.pictureOf);
        }
    }
}

// ---- Papers tiku printed as Word documents ---------------------------------------

namespace {

// Each row opens differently before its first bracket, which is how a later test recognises a
// question wherever it stands in the printed paper. Rows 2 and 4 have no explanation, so one given
// to the wrong question would be seen. The fourth is a statement, answered by 6.
const std::vector<BankRow> kPaperRows = {
    {1, u"u", u"水的化学式是（　　）\r\nA．H2O\r\nB．CO2\r\nC．O2\r\nD．NaCl", 1, u"水由氢和氧组成。", u""},
    {2, u"u", u"最大的行星是（　　）\r\nA．地球\r\nB．木星\r\nC．土星\r\nD．火星", 2, u"", u""},
    {3, u"u", u"中国的首都是（　　）\r\nA．上海\r\nB．广州\r\nC．北京\r\nD．南京", 3, u"北京是首都。", u""},
    {4, u"u", u"地球是圆的。", 6, u"", u""},
};

// The key travels with the document because it belongs to this very print: the tests compare with
// it and not with the answers in the rows.
struct PrintedPaper {
    std::string docx;
    QStringList answers;  // version A's key
};

PrintedPaper PrintPaper(int versions, exporting::KeyPlacement key, bool answerSheet) {
    exporting::PaperOptions options;
    options.title = QStringLiteral("期中练习");
    options.versions = versions;
    // A fixed seed, so that the paper is the same on each run and a failure can be repeated.
    options.seed = 11;
    options.key = key;
    options.explanations = true;
    options.answerSheet = answerSheet;
    const exporting::PaperPlan plan = exporting::MakePaperPlan(kPaperRows, QStringLiteral("."), options);
    exporting::PaperResult result;
    const QByteArray docx = exporting::PaperDocx(plan, result);
    // A check that goes on after failing: the assertion that stops a test needs a function without
    // a return value, and this one returns the paper.
    EXPECT_EQ(result.status, exporting::PaperStatus::Written) << result.error;
    return {docx.toStdString(), plan.versions.front().answers};
}

const struct {
    const char* name;
    int versions;
    exporting::KeyPlacement key;
    bool answerSheet;
    // The letters of the versions after A, in order: two versions leave out B, three leave out B
    // and C, one leaves out nothing.
    std::u16string leftOut;
} kPapers[] = {
    {"one version, key at the end, answer sheet", 1, exporting::KeyPlacement::AtEnd, true, u""},
    {"two versions, keys on their own pages, answer sheets", 2, exporting::KeyPlacement::OwnPages, true, u"B"},
    {"three versions, keys at the end", 3, exporting::KeyPlacement::AtEnd, false, u"BC"},
};

}  // namespace

// A paper tiku printed reads as its first version: no answer sheet, no
// other version, and its key grid with the names of its rows.
TEST(DocxTest, PrintedPapersReadAsTheirFirstVersionAndItsKey) {
    for (const auto& c : kPapers) {
        SCOPED_TRACE(c.name);
        const PrintedPaper paper = PrintPaper(c.versions, c.key, c.answerSheet);
        const DocxContent content = ReadDocx(paper.docx);
        ASSERT_EQ(content.error, DocxError::None);
        const QString text = QString::fromStdU16String(content.text);
        EXPECT_EQ(content.leftOutVersions, c.leftOut);
        // Text that belongs to the answer sheet or to a second version. In the paper without
        // sheets the first ones are absent anyway; there the version heading is what counts.
        for (const char* absent : {"［A］", "［对］", "答题卡", "（B 卷）"}) EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
        // Once, though the question is printed in each version: a second hit would be version B's
        // copy, none would mean that too much was cut away.
        EXPECT_EQ(text.count(QStringLiteral("水的化学式是")), 1);
        // The tab after the 4 shows that the printed grid goes on beyond the last question, and
        // that these cells are kept in the row of numbers and in the row of answers alike, so the
        // columns still match.
        EXPECT_TRUE(text.contains(QStringLiteral("\n题号\t1\t2\t3\t4\t")));
        EXPECT_TRUE(text.contains(QStringLiteral("\n答案\t") + paper.answers.join(QLatin1Char('\t')) + QLatin1Char('\t')));
        EXPECT_TRUE(text.contains(QStringLiteral("\n参考答案\n")));
        // Pictures, marks and formulas stand on lines that are still there.
        const auto lines = std::count(content.text.begin(), content.text.end(), u'\n');
        for (const DocxMark& m : content.marks) EXPECT_LE(m.line, lines);

        // The import names the versions it left out.
        const PreparedImport prepared = PrepareImportOf(u"期中.docx", paper.docx, EncodingChoice::Auto, false);
        std::vector<std::u16string> said;
        for (const ReviewWarning& w : prepared.review.warnings)
            if (w.kind == WarningKind::VersionsLeftOut) said.push_back(DescribeWarning(w));
        if (c.leftOut.empty()) {
            EXPECT_TRUE(said.empty());
        } else {
            std::u16string letters;
            // Joins the letters as the Chinese message does: "BC" becomes B、C, and the sentence
            // ends with B、C卷没有导入。
            for (char16_t v : c.leftOut) letters += (letters.empty() ? u"" : u"、") + std::u16string(1, v);
            EXPECT_EQ(said, std::vector<std::u16string>{u"这份试卷有几个版本，只导入了第一个版本的题目和答案；" + letters +
                                                         u"卷没有导入。"});
        }
    }
}

// The whole import of such a paper: version A's questions with its key's
// answers, the key and explanations no questions. The key grid is read by
// the layout's grid reader.
TEST(DocxTest, PrintedPapersImportWithTheirKeysAnswers) {
    for (const auto& c : kPapers) {
        SCOPED_TRACE(c.name);
        const PrintedPaper paper = PrintPaper(c.versions, c.key, c.answerSheet);
        const PreparedImport prepared = PrepareImportOf(u"期中.docx", paper.docx, EncodingChoice::Auto, false);
        ASSERT_TRUE(prepared.readable);
        ASSERT_EQ(prepared.review.count(), 4);
        for (std::int32_t k = 1; k <= 4; ++k) {
            SCOPED_TRACE(k);
            const QString answer = paper.answers[k - 1];
            // Turns the printed answer into the stored code: 对 is 6, 错 is 5, and a letter is its
            // distance from A plus one, so C gives 3.
            const std::int32_t code = answer == QStringLiteral("对")   ? 6
                                      : answer == QStringLiteral("错") ? 5
                                                                       : answer[0].unicode() - u'A' + 1;
            EXPECT_EQ(prepared.review.question(k).answer, code);
            EXPECT_EQ(prepared.review.sources[static_cast<std::size_t>(k - 1)], AnswerSource::AnswerKey);
            // The explanations printed after the key go back to their questions.
            const std::u16string content = FieldText(prepared.review.question(k).content);
            // Counts the rows whose beginning matches this question. The text up to the first
            // bracket is compared, because the options after it may stand in another order; the
            // statement has no bracket and is compared whole. Exactly one match is required below,
            // since with none the explanation would have gone unchecked.
            std::size_t explained = 0;
            for (const BankRow& row : kPaperRows)
                if (content.starts_with(row.content.substr(0, row.content.find(u'（')))) {
                    EXPECT_EQ(FieldText(prepared.review.question(k).explanation), row.explanation);
                    ++explained;
                }
            EXPECT_EQ(explained, 1u);
        }
        // Nothing of the key, the explanations or the answer sheet is left
        // over: only the title and the name line stand before the questions.
        for (const ReviewWarning& w : prepared.review.warnings)
            if (w.kind == WarningKind::OutsideText) {
                EXPECT_LE(w.lastLine, 2);
            }
    }
}

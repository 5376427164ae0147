/*
 * Builds the starter files in memory and writes them to a folder: a bank with two drawn pictures,
 * a GBK question text and a Word document. WriteExampleFiles is the entry point; it runs the steps
 * in order and stops at the first failure. Canvas turns strokes into BMP bytes, which go into the
 * unit folder and, for the triangle, into the Word package as well. Picture names, relationship
 * ids and answer letters are repeated as literals in several functions, so a change to one has to
 * be carried to the others.
 */
#include "examples/generator/example_files.h"

#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <zip.h>

#include <cstdint>
#include <cstdlib>

namespace examples {
namespace {

// A picture of 24-bit pixels, white to start with, drawn on in a few
// straight strokes.
class Canvas {
public:
    // PictureParagraph holds these sizes converted to EMU as literals, so a new canvas size needs
    // a new cx and cy there.
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;

    Canvas() : pixels_(kWidth * kHeight, 0xFFFFFF) {}

    // Both corners belong to the rectangle: x0 = 16 and x1 = 28 paint 13 columns. An end that lies
    // before its start paints nothing.
    void fill(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) put(x, y, rgb);
    }

    // A line two pixels thick.
    void line(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
        // The longer axis advances one pixel per step, which leaves no gaps in the stroke. From
        // (16, 10) to (80, 60) dx is 64 and dy is 50, so there are 64 steps, and i = 32 gives x =
        // 48 and y = 10 + 50 * 32 / 64 = 35.
        const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        const int steps = dx > dy ? dx : dy;
        for (int i = 0; i <= steps; ++i) {
            // When both ends coincide, steps is 0; the divisor 1 avoids a division by zero, and
            // the single pass paints one dot.
            const int x = x0 + (x1 - x0) * i / (steps ? steps : 1);
            const int y = y0 + (y1 - y0) * i / (steps ? steps : 1);
            fill(x, y, x + 1, y + 1, rgb);
        }
    }

    // An uncompressed 24-bit BMP, rows bottom up, as the editor's own
    // captured pictures are.
    std::string bmp() const {
        // BMP rows are padded to a multiple of 4 bytes. Here 96 * 3 = 288 already is one, so
        // dataSize is 288 * 72 = 20736; a width of 97 would need 291 bytes and get 292.
        constexpr int rowBytes = (kWidth * 3 + 3) / 4 * 4;
        constexpr std::uint32_t dataSize = rowBytes * kHeight;
        std::string out;
        // BMP numbers are little-endian, so the low byte goes out first: u16(24) writes 18 00 in
        // hex.
        const auto u16 = [&out](std::uint32_t v) {
            for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        };
        const auto u32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        };
        out += "BM";
        // The file header takes 14 bytes and the info header 40, so the pixels start at byte 54
        // and the whole file has 54 + 20736 = 20790 bytes.
        u32(54 + dataSize);
        u32(0);
        u32(54);
        u32(40);  // BITMAPINFOHEADER
        u32(kWidth);
        u32(kHeight);
        u16(1);
        u16(24);
        u32(0);  // no compression
        u32(dataSize);
        u32(2835);  // 72 dpi
        u32(2835);
        u32(0);
        u32(0);
        // A positive height in the header means that the bottom row comes first, while pixels_
        // starts with the top row.
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t rgb = pixels_[y * kWidth + x];
                // BMP stores blue, green, red: kBlue, 0x2F5F9E, becomes 9E 5F 2F.
                out.push_back(static_cast<char>(rgb & 0xFF));
                out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
                out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
            }
            out.append(rowBytes - kWidth * 3, '\0');
        }
        return out;
    }

private:
    // Clips silently, so strokes may run over the edge. It also keeps the index within pixels_,
    // since an x of 96 would otherwise land in the next row.
    void put(int x, int y, std::uint32_t rgb) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) pixels_[y * kWidth + x] = rgb;
    }

    // One 0xRRGGBB value per pixel, row by row from the top; (x, y) is at y * kWidth + x.
    std::vector<std::uint32_t> pixels_;
};

constexpr std::uint32_t kInk = 0x202020;
constexpr std::uint32_t kBlue = 0x2F5F9E;

// A right triangle, the right angle at the bottom left.
std::string TrianglePicture() {
    Canvas c;
    c.line(16, 10, 16, 60, kInk);
    c.line(16, 60, 80, 60, kInk);
    c.line(16, 10, 80, 60, kInk);
    c.line(16, 52, 24, 52, kInk);  // the right-angle mark
    c.line(24, 52, 24, 60, kInk);
    return c.bmp();
}

// A bar chart of four groups, the third the tallest.
std::string BarChartPicture() {
    Canvas c;
    c.line(8, 64, 90, 64, kInk);
    c.line(8, 6, 8, 64, kInk);
    const int heights[] = {22, 34, 50, 28};
    // Bars are 13 pixels wide and start 19 apart. The third (i = 2) covers x 54 to 66 and y 13 to
    // 63, so it ends just above the axis drawn at y = 64.
    for (int i = 0; i < 4; ++i) c.fill(16 + i * 19, 63 - heights[i], 28 + i * 19, 63, kBlue);
    return c.bmp();
}

// The stored form of a picture's path, with a backslash after the unit. WriteExampleFiles puts the
// same file on disk with "/" between folder and name.
std::u16string PicturePath(std::u16string_view name) {
    return std::u16string(kUnit) + u"\\" + std::u16string(name);
}

}  // namespace

std::vector<BankRow> ExampleRows() {
    const std::u16string unit(kUnit);
    // The number after each question's text is its answer: 1 to 3 stand for A to C in the choice
    // questions, 6 marks the true statement and 5 the false one. It has to be changed together
    // with the options.
    return {
        {1, unit, u"下列城市中，哪一个是中国的首都？\nA．上海\nB．北京\nC．广州\nD．南京", 2,
         u"北京是中华人民共和国的首都。", u""},
        {2, unit, u"如图，直角三角形中两条直角边的长分别为 3 和 4，则斜边的长为（  ）\nA．5\nB．6\nC．7\nD．12", 1,
         u"由勾股定理，斜边长为 √(3×3 + 4×4) = 5。", PicturePath(u"1001.bmp")},
        {3, unit, u"如图所示的条形统计图中，数量最多的是哪一组？\nA．第一组\nB．第二组\nC．第三组\nD．第四组", 3,
         u"第三组的条形最高。", PicturePath(u"1002.bmp")},
        {4, unit, u"在标准大气压下，水的沸点是 100 ℃。", 6, u"", u""},
        {5, unit, u"地球是太阳系中最大的行星。", 5, u"太阳系中最大的行星是木星。", u""},
    };
}

// The names must match those ExampleRows gives to PicturePath, or a question would point to a
// picture that is never written.
std::vector<ExamplePicture> ExamplePictures() {
    return {{u"1001.bmp", TrianglePicture()}, {u"1002.bmp", BarChartPicture()}};
}

std::string ExampleImportText() {
    // No question line may end in a character whose second GBK byte is
    // 0xBB (不 一 只 ；…): the import would take it for the end line.
    const std::u16string text =
        u"单选题练习（共 4 题）\r\n"
        u"下列哪一种动物属于哺乳动物？\r\n"
        u"A．鲨鱼\r\nB．海豚\r\nC．企鹅\r\nD．青蛙\r\n"
        u"正确答案：B；\r\n"
        u"\r\n"
        u"一年有多少个月？\r\n"
        u"A．10 个\r\nB．11 个\r\nC．12 个\r\nD．13 个\r\n"
        u"正确答案：C；\r\n"
        u"\r\n"
        u"下列汉字中，笔画最少的是哪个？\r\n"
        u"A．人\r\nB．木\r\nC．林\r\nD．森\r\n"
        u"正确答案：A；\r\n"
        u"\r\n"
        u"光在真空中的传播速度约为多少？\r\n"
        u"A．3×10^5 米/秒\r\nB．3×10^6 米/秒\r\nC．3×10^7 米/秒\r\nD．3×10^8 米/秒\r\n"
        u"正确答案：D；\r\n";
    return platform::ToGbk(text);
}

// One letter for each "正确答案" line of ExampleImportText, in the same order; reordering the
// questions there means reordering these.
std::string ExampleImportAnswers() { return "BCAD"; }

// Follows the answer lines in DocumentXml: A for the hypotenuse of 5, B for the 180° of the angle
// sum.
std::string ExampleWordAnswers() { return "AB"; }

namespace {

// The text goes into the XML unescaped, so callers must not pass "&" or "<" as plain characters.
std::string Paragraph(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// An inline picture of 96 x 72 pixels (at 96 dpi, in EMU).
std::string PictureParagraph(const std::string& id) {
    // One pixel at 96 dpi is 9525 EMU: 96 * 9525 = 914400 and 72 * 9525 = 685800. The size appears
    // twice, in wp:extent and in a:ext, and both must agree. The prefixes used here are declared
    // on the root element in DocumentXml.
    return "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
           "<wp:extent cx=\"914400\" cy=\"685800\"/><wp:docPr id=\"1\" name=\"Picture 1\"/>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"triangle.bmp\"/><pic:cNvPicPr/></pic:nvPicPr>"
           "<pic:blipFill><a:blip r:embed=\"" + id + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
           "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"685800\"/></a:xfrm>"
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
           "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

std::string Cell(const std::string& text) { return "<w:tc>" + Paragraph(text) + "</w:tc>"; }

std::string DocumentXml() {
    // The two questions differ in layout on purpose of coverage: the first has its options in
    // table cells, the second has question and options in one paragraph split by w:br.
    // "rIdTriangle" must be the id that WordParts declares for the picture.
    const std::string body =
        Paragraph("几何练习（Word 文档，共 2 题）") +
        Paragraph("如图，直角三角形中两条直角边的长分别为 3 和 4，则斜边的长为（  ）") +
        PictureParagraph("rIdTriangle") +
        "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>"
        "<w:tr>" + Cell("A．5") + Cell("B．6") + "</w:tr><w:tr>" + Cell("C．7") + Cell("D．12") + "</w:tr></w:tbl>" +
        Paragraph("正确答案：A；") +
        "<w:p><w:r><w:t>三角形的内角和是多少度？</w:t><w:br/><w:t>A．90°</w:t><w:br/><w:t>B．180°</w:t>"
        "<w:br/><w:t>C．270°</w:t><w:br/><w:t>D．360°</w:t></w:r></w:p>" +
        Paragraph("正确答案：B；");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
           body + "</w:body></w:document>";
}

// The parts of the document, in the order they are stored.
std::vector<std::pair<std::string, std::string>> WordParts() {
    // The parts refer to each other by name. The package relationships lead to word/document.xml,
    // and that part's own relationships lead to the picture, with a target relative to word/. Each
    // extension in use needs a content type, so another picture format would need its own Default
    // entry.
    const std::string relationships = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"bmp\" ContentType=\"image/bmp\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const std::string packageRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" +
        relationships +
        "\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    const std::string documentRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" +
        relationships +
        "\"><Relationship Id=\"rIdTriangle\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
        "Target=\"media/triangle.bmp\"/></Relationships>";
    return {{"[Content_Types].xml", types},
            {"_rels/.rels", packageRels},
            {"word/document.xml", DocumentXml()},
            {"word/_rels/document.xml.rels", documentRels},
            {"word/media/triangle.bmp", TrianglePicture()}};
}

// Writes the Word document with libzip: entries stored, each with the same
// time, so that the file comes out the same byte for byte every time.
bool WriteWordDocument(const std::u16string& path, std::string& error) {
    const std::string native = platform::NativePath(path);
    int code = 0;
    // ZIP_TRUNCATE drops the contents of an existing file, so a repeated run does not add to the
    // old archive.
    zip_t* zip = zip_open(native.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        error = "cannot create " + native;
        return false;
    }
    // libzip reads these buffers only in zip_close and does not copy them, so parts has to outlive
    // the loop and the close.
    const std::vector<std::pair<std::string, std::string>> parts = WordParts();
    constexpr time_t kTime = 1767225600;  // 2026-01-01
    for (const auto& [name, bytes] : parts) {
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), kTime, 0) != 0) {
            // zip_file_add takes over the source only when it succeeds. After a failed add it must
            // be freed here; after a later failure it belongs to the archive, and zip_discard
            // frees it.
            if (source && index < 0) zip_source_free(source);
            // The message is fetched before zip_discard, because the string belongs to the
            // archive.
            error = std::string("cannot add ") + name + " to " + native + ": " + zip_strerror(zip);
            zip_discard(zip);
            return false;
        }
    }
    // The file is written here, so disk errors show up only now. A failed close leaves the archive
    // open, and it still has to be discarded.
    if (zip_close(zip) != 0) {
        error = "cannot write " + native + ": " + zip_strerror(zip);
        zip_discard(zip);
        return false;
    }
    return true;
}

}  // namespace

// Nothing is rolled back: files written before a failure stay in the folder.
bool WriteExampleFiles(std::u16string_view folder, std::string& error) {
    const std::u16string base = std::u16string(folder) + u"/";
    const std::u16string unitDir = base + std::u16string(kUnit);
    if (!platform::FileExists(unitDir) && !platform::MakeFolder(unitDir)) {
        error = "cannot create the unit folder " + platform::NativePath(unitDir);
        return false;
    }
    for (const ExamplePicture& picture : ExamplePictures()) {
        if (!platform::WriteFileAtomically(unitDir + u"/" + picture.name, picture.bytes.data(),
                                           picture.bytes.size(), &error))
            return false;
    }
    const std::vector<BankRow> rows = ExampleRows();
    const SaveResult saved = SaveBankFile(base + std::u16string(kBankFile), kUnit, rows);
    if (!saved.ok) {
        error = saved.error;
        return false;
    }
    // A save can succeed and still report questions it had to cut. That counts as a failure here,
    // since an example has to be stored whole.
    if (!saved.cutIds.empty()) {
        error = "an example question does not fit its record";
        return false;
    }
    const std::string text = ExampleImportText();
    if (!platform::WriteFileAtomically(base + std::u16string(kImportFile), text.data(), text.size(), &error))
        return false;
    return WriteWordDocument(base + std::u16string(kWordFile), error);
}

}  // namespace examples

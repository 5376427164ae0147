#include "examples/generator/example_files.h"

#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <cstdint>
#include <cstdlib>

namespace examples {
namespace {

// A picture of 24-bit pixels, white to start with, drawn on in a few
// straight strokes.
class Canvas {
public:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;

    Canvas() : pixels_(kWidth * kHeight, 0xFFFFFF) {}

    void fill(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) put(x, y, rgb);
    }

    // A line two pixels thick.
    void line(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
        const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        const int steps = dx > dy ? dx : dy;
        for (int i = 0; i <= steps; ++i) {
            const int x = x0 + (x1 - x0) * i / (steps ? steps : 1);
            const int y = y0 + (y1 - y0) * i / (steps ? steps : 1);
            fill(x, y, x + 1, y + 1, rgb);
        }
    }

    // An uncompressed 24-bit BMP, rows bottom up, as the editor's own
    // captured pictures are.
    std::string bmp() const {
        constexpr int rowBytes = (kWidth * 3 + 3) / 4 * 4;
        constexpr std::uint32_t dataSize = rowBytes * kHeight;
        std::string out;
        const auto u16 = [&out](std::uint32_t v) {
            for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        };
        const auto u32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        };
        out += "BM";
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
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t rgb = pixels_[y * kWidth + x];
                out.push_back(static_cast<char>(rgb & 0xFF));
                out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
                out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
            }
            out.append(rowBytes - kWidth * 3, '\0');
        }
        return out;
    }

private:
    void put(int x, int y, std::uint32_t rgb) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) pixels_[y * kWidth + x] = rgb;
    }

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
    for (int i = 0; i < 4; ++i) c.fill(16 + i * 19, 63 - heights[i], 28 + i * 19, 63, kBlue);
    return c.bmp();
}

std::u16string PicturePath(std::u16string_view name) {
    return std::u16string(kUnit) + u"\\" + std::u16string(name);
}

}  // namespace

std::vector<BankRow> ExampleRows() {
    const std::u16string unit(kUnit);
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

std::string ExampleImportAnswers() { return "BCAD"; }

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
    if (!saved.cutIds.empty()) {
        error = "an example question does not fit its record";
        return false;
    }
    const std::string text = ExampleImportText();
    return platform::WriteFileAtomically(base + std::u16string(kImportFile), text.data(), text.size(), &error);
}

}  // namespace examples

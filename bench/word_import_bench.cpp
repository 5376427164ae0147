// What a Word import costs as the author waits for it: a .docx of up to
// 2998 questions with a picture in every tenth, read, reviewed and written
// (pictures and bank), beside its --dry-run (read and reviewed only). The
// difference is writing: each picture decoded once at review and written
// once.
#include "bench_support.h"

#include "../tests/docx_support.h"
#include "import/file_import.h"
#include "platform/text_codec.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <map>
#include <string>

namespace {

// A 320 x 240 picture of its own for question k: a gradient and a stripe.
std::string Picture(int k) {
    // k shifts the red and green ramps and moves the black bar, so no two pictures of a document
    // are alike: the shift repeats after 256 and the bar after 300, and both together only after
    // 19200, far above 2998.
    QImage image(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = qRgb((x + k) & 0xFF, (y * 2 + k) & 0xFF, (x ^ y) & 0xFF);
    }
    QPainter painter(&image);
    // The bar starts at 299 at most and is 12 wide, so it ends by 311, inside the 320 pixels.
    painter.fillRect(k % 300, 0, 12, 240, Qt::black);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

// The document of `count` questions in the "；" layout, written once per size.
const std::string& Document(int count) {
    // A map doesn't move its strings when others are added, so a reference handed out stays good
    // while further sizes are built.
    static std::map<int, std::string> made;
    if (const auto it = made.find(count); it != made.end()) return it->second;
    using namespace testing_support;
    const char* letters = "ABCD";
    std::string body = Paragraph("第三单元 单选题");
    std::vector<std::pair<std::string, std::string>> relationships;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < count; ++i) {
        body += Paragraph("下列关于中华人民共和国宪法的说法中，哪一项是正确的？请仔细阅读后作答。第" +
                          std::to_string(i + 1) + "题");
        // Indexes 0, 10, 20 and so on get a picture: 10 for 100 questions, 300 for 2998. The id
        // ties the paragraph to the relationship, whose target names the zip entry under word/.
        if (i % 10 == 0) {
            const std::string id = "rId" + std::to_string(i);
            const std::string name = "media/image" + std::to_string(i) + ".png";
            body += PictureParagraph(id);
            relationships.push_back({id, name});
            entries.push_back({"word/" + name, Picture(i)});
        }
        body += Paragraph("A. 宪法是国家的根本大法 B. 宪法只规定公民的权利 C. 宪法可以随时修改 D. 不适用");
        body += Paragraph(std::string("正确答案：") + letters[i % 4] + "；");
    }
    entries.push_back({"word/document.xml", DocumentXml(body)});
    entries.push_back({"word/_rels/document.xml.rels", Relationships(relationships)});
    // A folder for each size, since the file name is the same for all and the import writes its
    // output beside it.
    const std::string folder = bench::ScratchDir() + "/word-" + std::to_string(count);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/卷.docx";
    const std::string bytes = MakeZip(entries);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return made[count] = path;
}

// Times PrepareImport alone; the document is built before the loop and so isn't counted.
void BM_WordDryRun(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::u16string path = platform::FromUtf8(Document(count));
    for (auto _ : state) {
        const PreparedImport prepared = PrepareImport(path, EncodingChoice::Auto, true);
        if (prepared.review.count() != count) state.SkipWithError("wrong count");
    }
    state.SetComplexityN(count);
}

void BM_WordImport(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string& document = Document(count);
    const std::u16string path = platform::FromUtf8(document);
    const std::filesystem::path folder = std::filesystem::path(document).parent_path();
    for (auto _ : state) {
        PreparedImport prepared = PrepareImport(path, EncodingChoice::Auto, true);
        // Rounding up counts the picture at index 0: (2998 + 9) / 10 is 300, for indexes 0 to
        // 2990.
        if (prepared.pictures.size() != static_cast<std::size_t>((count + 9) / 10)) state.SkipWithError("pictures");
        if (WritePreparedImport(prepared).status != ImportStatus::Ok) state.SkipWithError("not written");
        // What the import wrote is removed off the clock, so that the next round writes it anew.
        // The release of prepared comes after timing resumes and is counted, as it is in the dry
        // run.
        state.PauseTiming();
        std::filesystem::remove_all(folder / "卷");
        std::filesystem::remove(folder / "卷.docx.tiku");
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}

}  // namespace

BENCHMARK(BM_WordImport)->Arg(100)->Arg(1000)->Arg(2998)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordDryRun)->Arg(100)->Arg(1000)->Arg(2998)->Complexity()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The pair goes by registered name, size included; if 2998 changes in the lists above, it has
    // to change here too.
    return bench::RunWithPairs(argc, argv,
                               {{"Word import of 2998 questions, a picture in every tenth, beside its dry run",
                                 "BM_WordImport/2998", "BM_WordDryRun/2998", 1.5}});
}

// What an import costs: the importer on a GBK text file of up to 2998
// questions, beside reading that file and converting it with one iconv call.
#include "bench_support.h"

#include "platform/filesystem.h"
#include "platform/text_codec.h"
#include "selection/text_import.h"

#include <iconv.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// A text file as authors write them: GBK, CR LF, a title line, each
// question on two lines closed by "正确答案：X；".
const std::string& TextFile(int count) {
    static std::map<int, std::string> made;
    auto it = made.find(count);
    if (it != made.end()) return it->second;
    std::u16string text = u"第三单元 单选题\r\n";
    const std::u16string letters = u"ABCD";
    for (int i = 0; i < count; ++i) {
        text += u"下列关于中华人民共和国宪法的说法中，哪一项是正确的？请仔细阅读后作答。\r\n";
        text += u"A. 宪法是国家的根本大法 B. 宪法只规定公民的权利 C. 宪法可以随时修改 D. 不适用\r\n";
        text += u"正确答案：";
        text += letters[static_cast<std::size_t>(i % 4)];
        text += u"；\r\n";
    }
    const std::string bytes = platform::ToGbk(text);
    const std::string path = bench::ScratchDir() + "/import-" + std::to_string(count) + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return made[count] = path;
}

void BM_Import(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::u16string path = platform::FromUtf8(TextFile(count));
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    std::string bytes;
    for (auto _ : state) {
        platform::ReadWholeFile(path, bytes, kMaxImportFileSize);
        const ImportReport report = ImportQuestions(bytes, true, records.get());
        if (report.count != count) state.SkipWithError("wrong count");
    }
    state.SetComplexityN(count);
}

void BM_ImportFloor(benchmark::State& state) {
    const std::string& path = TextFile(static_cast<int>(state.range(0)));
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    std::string bytes;
    std::u16string out;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<std::size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        out.resize(bytes.size());
        char* in = bytes.data();
        std::size_t inLeft = bytes.size();
        char* dst = reinterpret_cast<char*>(out.data());
        std::size_t dstLeft = out.size() * 2;
        iconv(cd, &in, &inLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
}

}  // namespace

BENCHMARK(BM_Import)->Arg(100)->Arg(1000)->Arg(2998)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFloor)->Arg(2998)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithPairs(argc, argv,
                               {{"importer, GBK text file of 2998 questions", "BM_Import/2998",
                                 "BM_ImportFloor/2998", 2.0}});
}

// What an import costs: the importer on a GBK text file of up to 2998
// questions, beside reading that file and converting it with one iconv call;
// finding the duplicates among a full bank's questions, beside building the
// index the search uses; the whole import as an author waits for it (read,
// review with duplicates, write the bank) in either layout, beside reading
// the file and writing a bank of that size; and the question-document
// layout's parse beside the "；" layout's parse of the same questions.
#include "bench_support.h"

#include "import/duplicates.h"

#include "import/import_review.h"
#include "import/paper_layout.h"
#include "import/text_import.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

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

// 2999 different questions of about 100 characters built from phrases, with
// an exact repeat (numbered anew) every 100th and a near copy every 50th.
const std::vector<std::u16string>& BankQuestions() {
    static const std::vector<std::u16string> questions = [] {
        const std::u16string subjects[] = {u"中华人民共和国宪法", u"光合作用", u"牛顿第二定律", u"唐朝的科举制度",
                                           u"细胞膜的结构", u"二次函数的图像", u"地球的公转", u"化学反应速率",
                                           u"欧姆定律", u"文艺复兴运动", u"生态系统的稳定性", u"电磁感应现象"};
        const std::u16string asks[] = {u"下列关于", u"有关", u"对于", u"以下对"};
        const std::u16string claims[] = {u"的说法中，哪一项是正确的？", u"的叙述，错误的是哪一项？",
                                         u"的理解，最恰当的是？", u"的描述中，不正确的一项是？"};
        const std::u16string options[] = {u"它只在特定条件下成立", u"它与温度无关", u"它可以用实验验证",
                                          u"它是由多种因素共同决定的", u"它最早由古代学者提出", u"它不适用于宏观现象",
                                          u"它随时间推移而改变", u"它在日常生活中很常见"};
        std::vector<std::u16string> out;
        std::uint32_t state = 2024;
        auto pick = [&state](std::size_t n) {
            state = state * 1103515245u + 12345u;
            return static_cast<std::size_t>(state >> 16) % n;
        };
        for (int i = 0; i < 2999; ++i) {
            if (i % 100 == 99) {
                const std::string number = std::to_string(i + 1);
                std::u16string repeat = u"（";
                repeat.append(number.begin(), number.end());
                repeat += u"）";
                repeat += out[static_cast<std::size_t>(i / 2)];
                out.push_back(std::move(repeat));
                continue;
            }
            std::u16string q = asks[pick(4)] + subjects[pick(12)] + claims[pick(4)];
            for (const char16_t* letter : {u"A. ", u"B. ", u"C. ", u"D. "})
                q += letter + options[pick(8)] + u"，第" + std::u16string(1, static_cast<char16_t>(u'〇' + pick(10))) +
                     u"种情形；";
            if (i % 50 == 49) {
                q = out[static_cast<std::size_t>(i - 7)];
                q[q.size() / 2] = u'某';
            }
            out.push_back(std::move(q));
        }
        return out;
    }();
    return questions;
}

void BM_FindDuplicates(benchmark::State& state) {
    const std::vector<std::u16string>& questions = BankQuestions();
    for (auto _ : state) benchmark::DoNotOptimize(FindDuplicates(questions));
}

// The index alone: every question normalised, its 3-grams ranked and the
// rarest put into the index, which each search then reads.
void BM_FindDuplicatesFloor(benchmark::State& state) {
    const std::vector<std::u16string>& questions = BankQuestions();
    for (auto _ : state) {
        DuplicateIndex index(questions);
        benchmark::DoNotOptimize(index);
    }
}

// The first `count` of BankQuestions in either layout, GBK with CR LF:
// closed by "正确答案：X；", or numbered with an answer line "答案：X" (the
// options inline in each text go onto their own line there).
std::string LayoutText(bool paper, int count) {
    std::u16string text = u"第三单元 单选题\r\n";
    const std::u16string letters = u"ABCD";
    for (int i = 0; i < count; ++i) {
        const std::u16string letter(1, letters[static_cast<std::size_t>(i % 4)]);
        // Each text ends in "；", which would close a question of its own in
        // the "；" layout: it ends in "。" here.
        std::u16string q = BankQuestions()[static_cast<std::size_t>(i)];
        if (q.ends_with(u'；')) q.back() = u'。';
        if (paper) {
            const std::string number = std::to_string(i + 1);
            text += std::u16string(number.begin(), number.end()) + u". " + q + u"\r\n答案：" + letter + u"\r\n";
        } else {
            text += q + u"\r\n正确答案：" + letter + u"；\r\n";
        }
    }
    return platform::ToGbk(text);
}

const std::string& LayoutFile(bool paper, int count) {
    static std::map<std::pair<bool, int>, std::string> made;
    auto it = made.find({paper, count});
    if (it != made.end()) return it->second;
    const std::string bytes = LayoutText(paper, count);
    const std::string path =
        bench::ScratchDir() + (paper ? "/paper-" : "/end-line-") + std::to_string(count) + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return made[{paper, count}] = path;
}

// Read, review in the layout found (both are tried), duplicates, write.
void WholeImport(benchmark::State& state, bool paper) {
    const int count = static_cast<int>(state.range(0));
    const std::u16string path = platform::FromUtf8(LayoutFile(paper, count));
    const std::u16string bank = path + u".tiku";
    std::string bytes;
    for (auto _ : state) {
        platform::ReadWholeFile(path, bytes, kMaxImportFileSize);
        const ImportReview review = ReviewTextFile(bytes, EncodingChoice::Auto, true);
        if (review.count() != count || (review.layout == ImportLayout::Paper) != paper)
            state.SkipWithError("wrong review");
        WriteBankRecords(bank, review.records.get(), review.count());
    }
    state.SetComplexityN(count);
}

void BM_WholeImportEndLine(benchmark::State& state) { WholeImport(state, false); }
void BM_WholeImportPaper(benchmark::State& state) { WholeImport(state, true); }

// Reading the file and writing a bank of as many questions.
void BM_WholeImportFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::u16string path = platform::FromUtf8(LayoutFile(false, count));
    const std::u16string bank = path + u".floor.tiku";
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    std::string bytes;
    platform::ReadWholeFile(path, bytes, kMaxImportFileSize);
    ImportQuestions(bytes, true, records.get());
    for (auto _ : state) {
        platform::ReadWholeFile(path, bytes, kMaxImportFileSize);
        WriteBankRecords(bank, records.get(), count);
    }
}

// The parses alone, on GBK text already read.
void BM_PaperParse(benchmark::State& state) {
    GbkText text;
    text.bytes = LayoutText(true, 2998);
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    for (auto _ : state) {
        const LayoutResult result = ReadPaperLayout(text, true, records.get());
        if (result.report.count != 2998) state.SkipWithError("wrong count");
    }
}

void BM_EndLineParse(benchmark::State& state) {
    const std::string text = LayoutText(false, 2998);
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    for (auto _ : state) {
        const ImportReport report = ImportGbkText(text, true, records.get());
        if (report.count != 2998) state.SkipWithError("wrong count");
    }
}

}  // namespace

BENCHMARK(BM_WholeImportEndLine)->Arg(100)->Arg(1000)->Arg(2998)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeImportPaper)->Arg(100)->Arg(1000)->Arg(2998)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeImportFloor)->Arg(2998)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaperParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndLineParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicatesFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(100)->Arg(1000)->Arg(2998)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFloor)->Arg(2998)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithPairs(argc, argv,
                               {{"importer, GBK text file of 2998 questions", "BM_Import/2998",
                                 "BM_ImportFloor/2998", 2.0},
                                {"duplicates among 2999 questions (same and similar)", "BM_FindDuplicates",
                                 "BM_FindDuplicatesFloor", 10.0},
                                {"whole import of 2998 questions, \"；\" layout (read, review, write)",
                                 "BM_WholeImportEndLine/2998", "BM_WholeImportFloor/2998", 3.0},
                                {"whole import of 2998 questions, paper layout (read, review, write)",
                                 "BM_WholeImportPaper/2998", "BM_WholeImportFloor/2998", 3.0},
                                {"paper layout's parse beside the \"；\" layout's, 2998 questions",
                                 "BM_PaperParse", "BM_EndLineParse", 2.0}});
}

// What the bank file costs: loading with every field converted, and saving
// with its temporary file, flush and rename, each beside its floor.
#include "bench_support.h"

#include "bank/bank_file.h"
#include "bank/bank_writer.h"
#include "bank/question_list.h"
#include "document/bank_document.h"
#include "platform/qt_text.h"
#include "platform/text_codec.h"

#include <fcntl.h>
#include <malloc.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string BankPath(const char* name, int count) {
    return bench::ScratchDir() + "/" + name + "-" + std::to_string(count) + ".tiku";
}

const std::string& Fixture(bool full, int count) { return bench::BankFixture(full, count); }

// The text bytes of every field of a bank file, concatenated: what one
// conversion of the whole bank would have to decode.
std::string TextBytes(const std::string& path) {
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    const LoadResult loaded = LoadBankFile(platform::FromUtf8(path), records.get());
    std::string text;
    for (int i = 1; i <= loaded.count; ++i) {
        const TK_RECORD& r = records[i];
        for (auto [p, n] : {std::pair<const char*, std::size_t>{r.unit, sizeof r.unit}, {r.content, sizeof r.content},
                            {r.explanation, sizeof r.explanation}, {r.picture, sizeof r.picture}})
            text.append(p, strnlen(p, n));
    }
    return text;
}

void BM_Load(benchmark::State& state, bool full) {
    const int count = static_cast<int>(state.range(0));
    const std::u16string path = platform::FromUtf8(Fixture(full, count));
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    for (auto _ : state) {
        bench::LoadWithEveryFieldConverted(path, records.get());
    }
    state.SetComplexityN(count);
}

void BM_LoadFloor(benchmark::State& state, bool full) {
    const int count = static_cast<int>(state.range(0));
    const std::string& path = Fixture(full, count);
    const std::string text = TextBytes(path);
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[static_cast<std::size_t>(count) + 2]);
    std::u16string out(text.size() + 16, u'\0');
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(records.get(), 1, (count + 2) * sizeof(TK_RECORD), f));
        std::fclose(f);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* dst = reinterpret_cast<char*>(out.data());
        std::size_t dstLeft = out.size() * 2;
        iconv(cd, &in, &inLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
}

void BM_Save(benchmark::State& state, bool full) {
    const int count = static_cast<int>(state.range(0));
    const auto rows = full ? bench::FullRows(count) : bench::RealisticRows(count);
    const std::u16string path = platform::FromUtf8(BankPath(full ? "save-full" : "save-real", count));
    for (auto _ : state) {
        if (!SaveBankFile(path, u"第三单元", rows).ok) state.SkipWithError("save failed");
    }
    state.SetComplexityN(count);
}

// Context: a save whose image takes pages never touched before, as the one
// save of an editing session does; the rounds above reuse the pages of the
// round before.
void BM_SaveFresh(benchmark::State& state) {
    const auto rows = bench::RealisticRows(2999);
    const std::u16string path = platform::FromUtf8(BankPath("save-fresh", 2999));
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        if (!SaveBankFile(path, u"第三单元", rows).ok) state.SkipWithError("save failed");
    }
}

// The editor's save: the document checks the file on disk against what it
// read, backs the bank up (nothing new when it holds the same bytes), writes
// it and notes what it wrote.
void BM_DocumentSave(benchmark::State& state) {
    const std::u16string path = platform::FromUtf8(BankPath("document-save", 2999));
    if (!SaveBankFile(path, u"第三单元", bench::RealisticRows(2999)).ok) state.SkipWithError("bank not written");
    BankDocument document;
    document.open(BankSelection{{}, platform::ToQString(path), {}, true});
    for (auto _ : state) {
        if (!document.save().ok()) state.SkipWithError("save failed");
    }
}

// Two lists of 2999 questions that differ in one question, saved in turn,
// so that each save replaces a bank that differs from its newest backup.
std::vector<StoredQuestion> TwoLists(std::vector<StoredQuestion>& other) {
    std::vector<StoredQuestion> list;
    for (const BankRow& row : bench::RealisticRows(2999)) list.push_back(StoredQuestionOf(row));
    other = list;
    other.back().content += "!";
    return list;
}

// The one bank writer: the lock looked at, the bank kept as a backup (a
// hard link, its bytes known by digest), the new file written and digested.
void BM_ReplaceBank(benchmark::State& state) {
    std::vector<StoredQuestion> b;
    const std::vector<StoredQuestion> a = TwoLists(b);
    const std::string native = BankPath("replace", 2999);
    const std::u16string path = platform::FromUtf8(native);
    // The bank there before, as the floor's, and its digest known as an
    // editor knows the bank it read.
    std::vector<KnownBankFile> known;
    {
        ReplacePolicy first;
        first.backUp = false;
        known.push_back(ReplaceBank(path, BankContent::Of(u"第三单元", b), first).written);
    }
    bool second = false;
    for (auto _ : state) {
        ReplacePolicy policy;
        policy.known = known;
        const ReplaceResult result = ReplaceBank(path, BankContent::Of(u"第三单元", second ? b : a), policy);
        if (!result.ok()) state.SkipWithError("save failed");
        known.insert(known.begin(), result.written);
        if (known.size() > 2) known.pop_back();
        second = !second;
    }
}

// Its floor: the same questions saved, and a hard link of the bank made as
// a backup takes one; the old file is freed in the round (as the pruning of
// the oldest backup frees one), so that the disk does not fill.
void BM_ReplaceFloor(benchmark::State& state) {
    std::vector<StoredQuestion> b;
    const std::vector<StoredQuestion> a = TwoLists(b);
    const std::string native = BankPath("replace-floor", 2999);
    const std::u16string path = platform::FromUtf8(native);
    const std::string link = native + ".backup";
    if (!SaveStoredQuestions(path, u"第三单元", a).ok) state.SkipWithError("bank not written");
    bool second = false;
    for (auto _ : state) {
        ::link(native.c_str(), link.c_str());
        if (!SaveStoredQuestions(path, u"第三单元", second ? b : a).ok) state.SkipWithError("save failed");
        std::remove(link.c_str());
        second = !second;
    }
}

void BM_SaveFloor(benchmark::State& state, bool full) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = BankPath(full ? "floor-full" : "floor-real", count);
    std::unique_ptr<TK_RECORD[]> image(new TK_RECORD[static_cast<std::size_t>(count) + 2]());
    for (auto _ : state) {
        std::remove(path.c_str());  // a new file each time, as a save makes
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(image.get(), sizeof(TK_RECORD), static_cast<std::size_t>(count) + 2, f);
        std::fflush(f);
        fsync(fileno(f));
        std::fclose(f);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Load, realistic, false)->Arg(100)->Arg(1000)->Arg(2999)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFloor, realistic, false)->Arg(2999)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, full, true)->Arg(2999)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFloor, full, true)->Arg(2999)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, realistic, false)->Arg(100)->Arg(1000)->Arg(2999)->Complexity()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveFloor, realistic, false)->Arg(2999)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocumentSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceBank)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save, full, true)->Arg(2999)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveFloor, full, true)->Arg(2999)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return bench::RunWithPairs(argc, argv,
                               {
                                   {"LoadBankFile + every field converted (2999, realistic)",
                                    "BM_Load/realistic/2999", "BM_LoadFloor/realistic/2999", 1.5},
                                   {"LoadBankFile + every field converted (2999, every field full)",
                                    "BM_Load/full/2999", "BM_LoadFloor/full/2999", 1.5},
                                   {"SaveBankFile, temp file + flush + rename (2999, realistic)",
                                    "BM_Save/realistic/2999/real_time", "BM_SaveFloor/realistic/2999/real_time", 1.5},
                                   {"SaveBankFile, temp file + flush + rename (2999, every field full)",
                                    "BM_Save/full/2999/real_time", "BM_SaveFloor/full/2999/real_time", 1.5},
                                   {"BankDocument::save: disk check, backup, write (2999, realistic)",
                                    "BM_DocumentSave/real_time", "BM_Save/realistic/2999/real_time", 1.1},
                                   {"ReplaceBank: lock check, backup (hard link), write, digest (2999, realistic)",
                                    "BM_ReplaceBank/real_time", "BM_ReplaceFloor/real_time", 1.1},
                                   {"  context: save in fresh memory as in a session (2999, realistic)",
                                    "BM_SaveFresh/real_time", "BM_SaveFloor/realistic/2999/real_time", 0},
                               });
}

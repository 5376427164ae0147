// A folder of banks: listing it from each bank's header and last record,
// and finding a text in every bank, each beside its floor, for 10 to 1000
// banks.
#include "bench_support.h"

#include "bank/bank_library.h"
#include "platform/text_codec.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A folder of `banks` banks of `questions` realistic questions each; every
// 50th question of a bank names photosynthesis, what the search looks for.
const std::string& Library(int banks, int questions) {
    // Google Benchmark may call a benchmark function several times to settle its iteration count,
    // so each folder is built once per process and then found here. The reference handed out stays
    // valid when later sizes are added, because std::map never moves its elements.
    static std::map<std::pair<int, int>, std::string> made;
    const auto key = std::make_pair(banks, questions);
    if (auto it = made.find(key); it != made.end()) return it->second;
    // Both numbers go into the folder name, so the 20-question banks of the listing and the
    // 200-question banks of the search never share a folder.
    const std::string folder =
        bench::ScratchDir() + "/library-" + std::to_string(banks) + "-" + std::to_string(questions);
    std::filesystem::create_directory(folder);
    std::vector<BankRow> rows = bench::RealisticRows(questions);
    // Rows 0, 50, 100 and 150 of a 200-question bank get the phrase, four in each bank, the number
    // BM_Find checks against.
    for (std::size_t i = 0; i < rows.size(); i += 50) rows[i].content = u"下列关于光合作用的说法中，哪一项是正确的？" + rows[i].content;
    for (int b = 0; b < banks; ++b) {
        const std::string path = folder + "/第" + std::to_string(b + 1) + "单元.tiku";
        // A bank that could not be saved ends the program, as the figures would otherwise come
        // from a smaller folder.
        if (!SaveBankFile(platform::FromUtf8(path), u"第" + platform::FromUtf8(std::to_string(b + 1)) + u"单元", rows).ok)
            std::abort();
    }
    return made[key] = folder;
}

std::vector<std::string> BankPaths(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) paths.push_back(entry.path().string());
    // directory_iterator gives its entries in no set order; sorting fixes the order in which the
    // floor reads the files.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void BM_List(benchmark::State& state) {
    const int banks = static_cast<int>(state.range(0));
    const std::u16string folder = platform::FromUtf8(Library(banks, 20));
    for (auto _ : state) {
        const std::vector<LibraryBank> listed = ListLibrary(folder);
        // A listing that leaves banks out would look fast, so the number listed is checked on each
        // pass.
        if (listed.size() != static_cast<std::size_t>(banks)) state.SkipWithError("banks missing");
        benchmark::DoNotOptimize(listed.data());
    }
    state.SetComplexityN(banks);
}

// The floor: the folder's entries, then each file opened and its header
// and last record read, nothing else.
void BM_ListFloor(benchmark::State& state) {
    const int banks = static_cast<int>(state.range(0));
    const std::string folder = Library(banks, 20);
    TK_RECORD header;
    TK_RECORD last;
    for (auto _ : state) {
        // The folder is read anew on each pass, as a listing has to; the name test below also
        // drops "." and "..".
        DIR* dir = opendir(folder.c_str());
        std::vector<std::string> names;
        while (dirent* e = readdir(dir))
            if (std::strstr(e->d_name, ".tiku")) names.emplace_back(e->d_name);
        closedir(dir);
        for (const std::string& name : names) {
            const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            const off_t size = lseek(fd, 0, SEEK_END);
            benchmark::DoNotOptimize(pread(fd, &header, sizeof header, 0));
            // A bank has one record before its questions and one after them, so the last question
            // starts two records before the end. With 20 questions the file is 22 records long and
            // the offset is 20 records.
            benchmark::DoNotOptimize(pread(fd, &last, sizeof last, size - 2 * static_cast<off_t>(sizeof last)));
            close(fd);
        }
    }
}

void BM_Find(benchmark::State& state) {
    const int banks = static_cast<int>(state.range(0));
    const std::u16string folder = platform::FromUtf8(Library(banks, 200));
    for (auto _ : state) {
        std::size_t found = 0;
        FindInLibrary(folder, u"光合作用", [&](const BankFinds& finds) {
            found += finds.found.size();
            return true;
        });
        // Four finds per bank, 800 for 200 banks. This holds as long as the other realistic rows
        // do not contain the phrase; a change to the step of 50 or to the 200 questions must
        // change the 4 too.
        if (found != static_cast<std::size_t>(banks) * 4) state.SkipWithError("wrong finds");
    }
    state.SetComplexityN(banks);
}

// The floor: each bank file read whole, and the content fields of its
// questions decoded from GBK.
void BM_FindFloor(benchmark::State& state) {
    const int banks = static_cast<int>(state.range(0));
    const std::vector<std::string> paths = BankPaths(Library(banks, 200));
    // Room for one whole bank: the leading record, 200 questions and the closing record. It has to
    // follow the question count passed to Library.
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[202]);
    // GBK decodes to at most one UTF-16 unit per byte, so 1100 units hold any field of up to 1100
    // bytes.
    std::u16string out(1100, u'\0');
    // Opened once outside the loop, so that setting up the converter is not part of the floor.
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    for (auto _ : state) {
        for (const std::string& path : paths) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t got = read(fd, records.get(), 202 * sizeof(TK_RECORD));
            close(fd);
            // Counted from the bytes read: 202 records less the first and the last leave 200
            // questions, at indexes 1 to 200.
            const int count = static_cast<int>(got / static_cast<ssize_t>(sizeof(TK_RECORD))) - 2;
            for (int i = 1; i <= count; ++i) {
                // iconv moves both pointers and lowers both counts as it converts, so all four are
                // set afresh for each question.
                char* in = records[i].content;
                // strnlen stops at the field's end, even when the text fills it and leaves no
                // terminating zero.
                std::size_t inLeft = strnlen(in, sizeof records[i].content);
                char* dst = reinterpret_cast<char*>(out.data());
                std::size_t dstLeft = out.size() * 2;
                iconv(cd, &in, &inLeft, &dst, &dstLeft);
                benchmark::DoNotOptimize(out.data());
            }
        }
    }
    iconv_close(cd);
}

}  // namespace

BENCHMARK(BM_List)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFloor)->Arg(1000)->Unit(benchmark::kMillisecond);
// The size of 200 is there for the pair in main, whose floor runs at that size only.
BENCHMARK(BM_Find)->Arg(10)->Arg(100)->Arg(200)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFloor)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Pairs name their benchmarks as Google Benchmark does, function then "/" and argument, so a
    // changed Arg above must be changed here too.
    return bench::RunWithPairs(argc, argv,
                               {
                                   {"a folder's banks listed, unit, count, last saved (1000 banks)", "BM_List/1000",
                                    "BM_ListFloor/1000", 1.5},
                                   {"find in every bank (200 banks of 200 realistic questions)", "BM_Find/200",
                                    "BM_FindFloor/200", 1.5},
                               });
}

/*
 * Builds bank fixtures on disk and runs the benchmarks with a reporter that judges each figure
 * against its floor. Rows come from one of two generators, are saved once per kind and size, and
 * live in a scratch folder kept for the whole process. During a run the reporter only collects
 * medians and fitted orders; the pair table and growth lines are worked out when it finalizes. A
 * single flag gathers the outcome of the rows and becomes the exit status.
 */
#include "bench_support.h"

#include "platform/text_codec.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace bench {

namespace {

// Appends whole units, then cuts the surplus: a two-character unit asked for 99 grows to 100 and
// loses its last character. `unit` must not be empty unless `length` is 0, or the loop never ends.
std::u16string Repeat(std::u16string_view unit, std::size_t length) {
    std::u16string s;
    while (s.size() < length) s += unit;
    s.resize(length);
    return s;
}

const char* BigOName(benchmark::BigO o) {
    switch (o) {
    case benchmark::o1: return "O(1)";
    case benchmark::oN: return "O(N)";
    case benchmark::oNSquared: return "O(N^2)";
    case benchmark::oNCubed: return "O(N^3)";
    case benchmark::oLogN: return "O(lgN)";
    case benchmark::oNLogN: return "O(NlgN)";
    default: return "other";
    }
}

// "12.345 ms", "51.2 MB": three decimals below 100, one above.
std::string Format(double value, const std::string& unit) {
    char text[64];
    // The unrounded value picks the format, so 99.9996 still gets three decimals and prints as
    // 100.000.
    std::snprintf(text, sizeof text, value < 100 ? "%.3f %s" : "%.1f %s", value, unit.c_str());
    return text;
}

}  // namespace

std::vector<BankRow> RealisticRows(int count) {
    static const std::u16string content =
        u"下列关于中华人民共和国宪法的说法中，哪一项是正确的？A. 宪法是国家的根本大法，具有最高的法律效力；"
        u"B. 宪法只规定公民的权利；C. 宪法可以随时修改；D. 宪法不适用于国家机关。请选择一个最恰当的答案。";
    static const std::u16string explanation =
        u"宪法是国家的根本法，规定国家的根本制度和根本任务，具有最高的法律效力，一切法律都不得同宪法相抵触。";
    // `count` must not be negative: the cast would turn it into an enormous size.
    std::vector<BankRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        BankRow& r = rows[static_cast<std::size_t>(i)];
        r.id = i + 1;
        r.unit = u"第三单元.tiku";
        r.content = content.substr(0, 100);
        // Cycles through 1, 2, 3, 4 as `i` grows.
        r.answer = 1 + i % 4;
        r.explanation = explanation.substr(0, 50);
        r.picture = u"第三单元\\" + std::u16string(u"12345678") + u".bmp";
    }
    return rows;
}

std::vector<BankRow> FullRows(int count) {
    std::vector<BankRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        BankRow& r = rows[static_cast<std::size_t>(i)];
        r.id = i + 1;
        // The single ASCII letter in front makes the byte count odd: 1 + 14 * 2 = 29, at two bytes
        // per Chinese character. The fields below are built the same way.
        r.unit = Repeat(u"单元", 14).insert(0, 1, u'u');              // 29 bytes
        r.content = Repeat(u"题库内容", 500).insert(0, 1, u'c');      // 1001 bytes
        r.answer = 6;
        r.explanation = Repeat(u"解析", 499).insert(0, 1, u'e');      // 999 bytes
        r.picture = Repeat(u"图片", 99).insert(0, 1, u'p');           // 199 bytes
    }
    return rows;
}

void LoadWithEveryFieldConverted(const std::u16string& path, TK_RECORD* records) {
    const LoadResult loaded = LoadBankFile(path, records);
    // Questions start at index 1, so slot 0 is skipped and the last index equals the count.
    for (int i = 1; i <= loaded.count; ++i) {
        BankRow row = RowOfRecord(records[i]);
        // Keeps the compiler from dropping a conversion whose result is otherwise unused.
        benchmark::DoNotOptimize(row);
    }
}

const std::string& ScratchDir() {
    // Removed by its destructor at exit. (A handler given to atexit while the
    // path is being made would run after the path is destroyed.)
    struct Folder {
        std::string path;
        ~Folder() {
            // The error_code overload reports failure without throwing; an exception leaving a
            // destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder{[] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tiku-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the string's own
        // writable buffer.
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }()};
    return folder.path;
}

const std::string& BankFixture(bool full, int count) {
    static std::map<std::pair<bool, int>, std::string> made;
    auto it = made.find({full, count});
    // The reference stays valid as more fixtures are added, since std::map never moves its
    // elements.
    if (it != made.end()) return it->second;
    const std::string path =
        ScratchDir() + "/" + (full ? "full-" : "real-") + std::to_string(count) + ".tiku";
    const auto rows = full ? FullRows(count) : RealisticRows(count);
    if (!SaveBankFile(platform::FromUtf8(path), u"第三单元", rows).ok) std::abort();
    // Recorded only after a successful save, so a path found in the map has a written file behind
    // it.
    return made[{full, count}] = path;
}

void PrintPairHead() {
    std::printf("\n%-68s %12s %12s %8s %6s\n", "figure (median of repetitions)", "measured", "floor", "ratio",
                "target");
}

bool PrintPairRow(const PairRow& row) {
    const bool context = row.target <= 0;
    char target[16] = "     -";
    // One decimal unless the target needs two (1.15x).
    const bool tenths = std::abs(row.target * 10 - std::round(row.target * 10)) < 1e-9;
    // 1.3 * 10 is a whole number within the tolerance and prints as 1.3x; 1.15 * 10 = 11.5 is not,
    // and prints as 1.15x.
    if (!context) std::snprintf(target, sizeof target, tenths ? "%5.1fx" : "%5.2fx", row.target);
    // Also keeps a zero floor out of the division below. A row with a target that did not run
    // counts as missed, so filtering out its benchmark makes the exit status 1.
    if (row.measured < 0 || row.floor <= 0) {
        std::printf("%-68s %12s %12s %8s %s  not run\n", row.label.c_str(), "-", "-", "-", target);
        std::fflush(stdout);
        return context;
    }
    const double ratio = row.measured / row.floor;
    // Compares the unrounded ratio: 1.304 prints as 1.30x yet misses a target of 1.3.
    const bool met = context || ratio <= row.target;
    const std::string m = Format(row.measured, row.unit), f = Format(row.floor, row.unit);
    std::printf("%-68s %12s %12s %7.2fx %s  %s\n", row.label.c_str(), m.c_str(), f.c_str(), ratio, target,
                context ? "context" : met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
            // The adjusted time is in the run's own unit. For 1500 us: 1500 * 1e3 / 1e6 = 1.5 ms.
            const double ms = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
            // The key has no aggregate suffix but keeps arguments and "/real_time", so names in a
            // Pair must be spelled that way.
            medians_[run.run_name.str()] = ms;
            const long long n = std::atoll(run.run_name.args.c_str());
            // A benchmark without arguments parses as 0 and stays out of the growth figures.
            if (n > 0) sizes_[run.run_name.function_name][n] = ms;
        }
        if (run.report_big_o) complexity_[run.run_name.function_name] = BigOName(run.complexity);
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    PrintPairHead();
    for (const Pair& p : pairs_) {
        PairRow row{p.label, -1, -1, p.target};
        auto m = medians_.find(p.measured), f = medians_.find(p.floor);
        // Both medians are needed; with either absent the row keeps its -1 values and prints as
        // not run.
        if (m != medians_.end() && f != medians_.end()) {
            row.measured = m->second;
            row.floor = f->second;
        }
        // The call stands first so that && cannot skip it: after one miss, the later rows must
        // still print.
        allMet_ = PrintPairRow(row) && allMet_;
    }
    // The fitted order alone is fragile with three sizes on a noisy machine
    // (a bank that no longer fits the cache costs a little more per question);
    // the cost per question at each size shows directly whether it grows.
    for (const auto& [name, order] : complexity_) {
        std::printf("growth of %s: best fit %s; per question", name.c_str(), order.c_str());
        const char* sep = " ";
        for (const auto& [n, ms] : sizes_[name]) {
            // Milliseconds to microseconds, then per question: 300 ms at 2999 gives 100.03 us.
            std::printf("%s%.2f us at %lld", sep, ms * 1000.0 / static_cast<double>(n), n);
            sep = ", ";
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

int RunWithPairs(int argc, char** argv, std::vector<Pair> pairs) {
    static char reps[] = "--benchmark_repetitions=7";
    static char onlyAgg[] = "--benchmark_report_aggregates_only=true";
    // Repetitions of all benchmarks in random order: a figure and its floor
    // then share whatever the machine was doing, rather than one of them
    // running in a quiet minute and the other in a busy one.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args;
    args.reserve(static_cast<std::size_t>(argc) + 3);
    args.push_back(argv[0]);
    args.push_back(reps);
    args.push_back(onlyAgg);
    args.push_back(interleave);
    // The caller's flags follow the defaults, so a repetition count given on the command line
    // overrides the 7.
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    // Colours only on a terminal: scripts/bench keeps the output in logs.
    RatioReporter reporter(std::move(pairs), isatty(STDOUT_FILENO) ? RatioReporter::OO_Defaults
                                                                    : RatioReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.allMet() ? 0 : 1;
}

}  // namespace bench

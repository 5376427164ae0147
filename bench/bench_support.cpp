#include "bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace bench {

namespace {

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

}  // namespace

std::vector<BankRow> RealisticRows(int count) {
    static const std::u16string content =
        u"下列关于中华人民共和国宪法的说法中，哪一项是正确的？A. 宪法是国家的根本大法，具有最高的法律效力；"
        u"B. 宪法只规定公民的权利；C. 宪法可以随时修改；D. 宪法不适用于国家机关。请选择一个最恰当的答案。";
    static const std::u16string explanation =
        u"宪法是国家的根本法，规定国家的根本制度和根本任务，具有最高的法律效力，一切法律都不得同宪法相抵触。";
    std::vector<BankRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        BankRow& r = rows[static_cast<std::size_t>(i)];
        r.id = i + 1;
        r.unit = u"第三单元.tiku";
        r.content = content.substr(0, 100);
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
        r.unit = Repeat(u"单元", 14).insert(0, 1, u'u');              // 29 bytes
        r.content = Repeat(u"题库内容", 500).insert(0, 1, u'c');      // 1001 bytes
        r.answer = 6;
        r.explanation = Repeat(u"解析", 499).insert(0, 1, u'e');      // 999 bytes
        r.picture = Repeat(u"图片", 99).insert(0, 1, u'p');           // 199 bytes
    }
    return rows;
}

const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tiku-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(ScratchDir()); });
        return pattern;
    }();
    return dir;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
            medians_[run.run_name.str()] = run.GetAdjustedRealTime() *
                                           benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                           benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        if (run.report_big_o) complexity_[run.run_name.function_name] = BigOName(run.complexity);
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fprintf(out, "\n%-58s %12s %12s %8s %8s\n", "figure (median of repetitions)", "measured ms", "floor ms",
                 "ratio", "target");
    for (const Pair& p : pairs_) {
        auto m = medians_.find(p.measured), f = medians_.find(p.floor);
        if (m == medians_.end() || f == medians_.end()) {
            std::fprintf(out, "%-58s %12s %12s %8s %7.1fx  not run\n", p.label.c_str(), "-", "-", "-", p.target);
            continue;
        }
        const double ratio = m->second / f->second;
        const bool met = ratio <= p.target;
        allMet_ = allMet_ && met;
        std::fprintf(out, "%-58s %12.3f %12.3f %7.2fx %7.1fx  %s\n", p.label.c_str(), m->second, f->second, ratio,
                     p.target, met ? "met" : "MISSED");
    }
    for (const auto& [name, order] : complexity_) std::fprintf(out, "growth of %s: %s\n", name.c_str(), order.c_str());
    std::fflush(out);
}

int RunWithPairs(int argc, char** argv, std::vector<Pair> pairs) {
    static char reps[] = "--benchmark_repetitions=7";
    static char onlyAgg[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args;
    args.reserve(static_cast<std::size_t>(argc) + 2);
    args.push_back(argv[0]);
    args.push_back(reps);
    args.push_back(onlyAgg);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.allMet() ? 0 : 1;
}

}  // namespace bench

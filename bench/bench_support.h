// Shared by the benchmarks: realistic bank fixtures, and a reporter that
// prints each measured figure beside its floor as a ratio.
#pragma once

#include "bank/bank_file.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A bank of `count` questions with Chinese text of the usual size: about
// 100 characters of content and 50 of explanation, a picture path, a unit.
std::vector<BankRow> RealisticRows(int count);

// Every field full to its last byte.
std::vector<BankRow> FullRows(int count);

// What opening a bank costs without windows: LoadBankFile into `records`
// (BANK_CAPACITY of them), then every field converted as the list shows it.
void LoadWithEveryFieldConverted(const std::u16string& path, TK_RECORD* records);

// A scratch folder removed at exit.
const std::string& ScratchDir();

// A bank file of `count` questions in the scratch folder, realistic or with
// every field full, written once per kind and size; its path.
const std::string& BankFixture(bool full, int count);

// A figure and its floor, both benchmark names (without aggregate suffixes),
// with the target ratio (0: a context row, see PairRow).
struct Pair {
    std::string label;
    std::string measured;
    std::string floor;
    double target;
};

// One row of the pair table: medians in milliseconds (or whatever `unit`
// says), their ratio and the target. A negative median means not run; a
// target of 0 marks a row that only gives context (another floor, to show
// where the cost lies) and has no target of its own.
struct PairRow {
    std::string label;
    double measured = -1;
    double floor = -1;
    double target = 0;
    std::string unit = "ms";
};

// Prints the table head, once per table.
void PrintPairHead();

// Prints one row of the table; returns whether its target is met.
bool PrintPairRow(const PairRow& row);

// Console output as usual, then a table of the pairs: median times and
// ratio, and whether the target is met. Returns via `allMet`.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::vector<Pair> pairs, OutputOptions options)
        : ConsoleReporter(options), pairs_(std::move(pairs)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;
    bool allMet() const { return allMet_; }

private:
    std::vector<Pair> pairs_;
    std::map<std::string, double> medians_;  // name -> median real time in ms
    std::map<std::string, std::string> complexity_;                  // function -> fitted order
    std::map<std::string, std::map<long long, double>> sizes_;       // function -> size -> median ms
    bool allMet_ = true;
};

// Runs the registered benchmarks with median aggregates and prints the pair
// table; returns 0 when every target is met.
int RunWithPairs(int argc, char** argv, std::vector<Pair> pairs);

}  // namespace bench

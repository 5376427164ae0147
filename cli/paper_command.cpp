/*
 * Builds a printed test paper from one or more banks and writes it as PDF or Word. The arguments
 * are first parsed into PaperArgs, then every bank is loaded into rows, and only after that is a
 * Qt application set up, a paper plan made from the rows and options, and the plan passed to one
 * of two writers. Usage errors and banks that can't be opened therefore end the command before any
 * output file exists. A damaged bank does not stop it, but is remembered in the exit status.
 */
#include "cli/paper_command.h"

#include "cli/export_command.h"

#include "bank/bank_file.h"
#include "export/paper.h"
#include "export/word_paper.h"
#include "export/paper_plan.h"
#include "platform/text_codec.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

namespace cli {
namespace {

QString QOf(std::string_view utf8) { return QString::fromStdU16String(platform::FromUtf8(utf8)); }

// One --from value. `path` is a view into the command-line argument, so the argument has to
// outlive it.
struct Source {
    std::string_view path;
    int count = -1;  // every question
};

// The views in here point into the caller's arguments and own nothing. The optional members tell
// an option that was not given from one given with an empty or ordinary value; the defaults for
// those are filled in by PaperCommand.
struct PaperArgs {
    std::optional<std::string_view> title;
    int choiceMarks = 3;
    int trueFalseMarks = 2;
    std::optional<int> versions;
    std::optional<std::uint32_t> seed;
    bool key = false;
    bool answerSheet = false;
    bool force = false;
    std::vector<Source> sources;
    std::vector<std::string_view> operands;
};

// "A.tiku:10" takes 10 questions, "A.tiku" all; a path that itself ends in
// ":digits" is written with ":all" after it.
std::optional<Source> SourceOf(std::string_view value) {
    // The last colon is the one that counts, so "a:b.tiku:10" gives the path "a:b.tiku" and 10
    // questions.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return Source{value, -1};
    const std::string_view tail = value.substr(colon + 1);
    if (tail == "all") return Source{value.substr(0, colon), -1};
    // A tail that is not all digits belongs to the path, so "a:b.tiku" and "A.tiku:" are taken
    // whole and mean every question.
    if (tail.empty() || tail.find_first_not_of("0123456789") != std::string_view::npos) return Source{value, -1};
    const std::optional<int> count = NumberOf<int>(tail);
    // A tail of digits is meant as a count, so "A.tiku:0" or a number too large for int is refused
    // and not tried as a file name.
    if (!count || *count < 1) return std::nullopt;
    return Source{value.substr(0, colon), *count};
}

// Empty on success, else what is wrong.
std::string Parse(std::span<const std::string_view> args, PaperArgs& parsed) {
    // ScanArguments calls this for each option and stops at nothing by itself that is named here:
    // the returned text is the error, and an empty one means the option was accepted.
    const auto option = [&parsed](std::string_view a, std::string_view value) -> std::string {
        if (a == "--key") {
            parsed.key = true;
        } else if (a == "--answer-sheet") {
            parsed.answerSheet = true;
        } else if (a == "--force") {
            parsed.force = true;
        } else if (a == "--title") {
            parsed.title = value;
        } else if (a == "--marks") {
            const std::size_t comma = value.find(',');
            const std::optional<int> choice = NumberOf<int>(value.substr(0, comma));
            // A single number serves both kinds: "4" gives 4 and 4, while "3,2" gives 3 and 2. In
            // "3,2,1" the second part is "2,1", which NumberOf refuses because it is not a number
            // to its end.
            const std::optional<int> trueFalse =
                comma == std::string_view::npos ? choice : NumberOf<int>(value.substr(comma + 1));
            if (!choice || !trueFalse || *choice < 0 || *trueFalse < 0 || *choice > 100 || *trueFalse > 100)
                return "--marks takes the marks of a choice and of a true/false question, as 3,2 (0 to 100)";
            parsed.choiceMarks = *choice;
            parsed.trueFalseMarks = *trueFalse;
        } else if (a == "--versions") {
            return ParseVersions(value, parsed.versions);
        } else if (a == "--seed") {
            return ParseSeed(value, parsed.seed);
        } else if (a == "--from") {
            const std::optional<Source> source = SourceOf(value);
            if (!source) return "--from takes BANK.tiku or BANK.tiku:N with N at least 1";
            // --from may be repeated; the order is kept, and the index in `sources` is the bank
            // index used throughout PaperCommand.
            parsed.sources.push_back(*source);
        } else {
            return "unknown option " + std::string(a);
        }
        return {};
    };
    // The list must name the options whose value the lambda reads. One left out of it would be
    // called with an empty value, and its real value would be taken as an operand.
    if (std::string error = ScanArguments(args, {"--title", "--marks", "--versions", "--seed", "--from"}, option,
                                          parsed.operands);
        !error.empty())
        return error;
    if (parsed.sources.empty()) return "paper needs at least one --from BANK.tiku[:N]";
    if (parsed.operands.size() != 1) return "paper takes one output file, OUT.pdf or OUT.docx";
    return {};
}

// Only `text` is lowered, so `end` has to be given in lower case: "Test.PDF" matches ".pdf". The
// cast is needed because std::tolower is undefined for negative char values.
bool EndsWith(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
    return true;
}

}  // namespace

int PaperCommand(std::span<const std::string_view> arguments, CommandOutput& output) {
    PaperArgs args;
    if (const std::string problem = Parse(arguments, args); !problem.empty()) return UsageError(problem, output);
    const std::string_view out = args.operands[0];
    const bool word = EndsWith(out, ".docx");
    if (!word && !EndsWith(out, ".pdf")) return UsageError("the paper is written to OUT.pdf or OUT.docx", output);
    if (RefusesReadOnlyOutput(out, args.force, output)) return kExitFailed;

    // Every bank is read before anything is written.
    std::vector<std::vector<BankRow>> rows(args.sources.size());
    std::vector<exporting::PaperBank> banks;
    int status = kExitOk;
    {
        // One zeroed buffer serves all the banks in turn, and the enclosing block frees it before
        // the paper is laid out. It is on the heap because a full bank of records may be too large
        // for the stack.
        std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]());
        for (std::size_t b = 0; b < args.sources.size(); ++b) {
            const Source& source = args.sources[b];
            // Clears what the bank before left behind, so that no record of it can be taken for
            // one of this bank.
            std::fill(records.get(), records.get() + BANK_CAPACITY, TK_RECORD{});
            const LoadResult loaded = LoadBankFile(platform::FromUtf8(source.path), records.get());
            if (loaded.status == LoadStatus::CannotOpen) {
                output.err += "tiku: cannot open " + std::string(source.path) + ": " + loaded.error + "\n";
                return kExitFailed;
            }
            if (loaded.status == LoadStatus::Damaged) {
                output.err += "tiku: " + std::string(source.path) + " is damaged: only " +
                              std::to_string(loaded.count) + " questions could be read\n";
                status = kExitDamaged;
            }
            // Records are filled from index 1, so the loop runs to `count` inclusive and leaves
            // index 0 alone.
            for (std::int32_t i = 1; i <= loaded.count; ++i) rows[b].push_back(RowOfRecord(records[i]));
            const QFileInfo file(QOf(source.path));
            // Stored picture paths are relative to the folder of the bank file.
            banks.push_back({rows[b], file.path(), file.absoluteFilePath(), source.count});
        }
    }

    // QtGui needs a platform; a command-line run has no use for a display,
    // and an unreachable one would end the program.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's debug, info and warning messages are dropped, so that stderr carries the command's own
    // messages and only critical or fatal ones from Qt.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // QGuiApplication keeps references to argc and argv, which must stay valid as long as it
    // exists; the static variables ensure that.
    static int argc = 1;
    static char name[] = "tiku";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    exporting::PaperOptions options;
    options.title = args.title ? QOf(*args.title) : QStringLiteral("试卷");
    options.versions = args.versions.value_or(1);
    // Without --seed a random one is drawn. It is kept in `options` and printed at the end, so
    // that the user can give it back with --seed.
    options.seed = args.seed ? *args.seed : std::random_device{}();
    options.choiceMarks = args.choiceMarks;
    options.trueFalseMarks = args.trueFalseMarks;
    options.answerSheet = args.answerSheet;
    if (args.key) {
        options.key = exporting::KeyPlacement::OwnPages;
        options.explanations = true;
    }
    const exporting::PaperPlan plan = exporting::MakePaperPlan(banks, options);

    // A bank that gave fewer questions than asked: its questions were fewer,
    // or some were chosen from a bank before it.
    std::vector<int> taken(banks.size());
    // Only the first version is counted, as adding up all of them would count the questions once
    // per version.
    if (!plan.versions.empty())
        for (const exporting::PaperSection& section : plan.versions[0].sections)
            for (const exporting::PlannedQuestion& q : section.questions) ++taken[static_cast<std::size_t>(q.from.bank)];
    // A source without a number has count -1, which is never greater than `taken`, so only an
    // explicit request can fall short: 10 asked and 7 taken gives the notice.
    for (std::size_t b = 0; b < banks.size(); ++b)
        if (args.sources[b].count > taken[b])
            output.err += "tiku: " + std::string(args.sources[b].path) + " gave " + std::to_string(taken[b]) +
                          " questions of the " + std::to_string(args.sources[b].count) +
                          " asked (it holds no more that are not already on the paper)\n";
    // Tested after the loop above, so the user also reads which banks fell short, and before the
    // writers, so that no empty paper is produced.
    if (plan.questionCount == 0) {
        output.err += "tiku: " + std::string(out) + " was not written: the banks hold no questions\n";
        return kExitFailed;
    }

    const exporting::PaperResult result =
        word ? exporting::WritePaperDocx(QOf(out), plan) : exporting::WritePaperPdf(QOf(out), plan);
    if (result.status != exporting::PaperStatus::Written) {
        output.err += "tiku: the paper was not written: " + result.error + "\n";
        return kExitFailed;
    }
    // A picture that can't be printed is only a notice: the paper is already written, and the exit
    // status stays as it was.
    for (std::int32_t id : result.unreadablePictureIds)
        output.err += "tiku: question id " + std::to_string(id) +
                      " is printed without its picture: the file can't be read\n";
    for (std::int32_t id : result.outsidePictureIds)
        output.err += "tiku: question id " + std::to_string(id) +
                      " is printed without its picture: its path leads out of the bank's folder\n";
    output.out += std::string(out) + "\t" + std::to_string(plan.questionCount) + "\tseed " +
                  std::to_string(options.seed) + "\n";
    // By now this is kExitOk, or kExitDamaged if some bank could be read only in part.
    return status;
}

}  // namespace cli

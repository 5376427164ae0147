/*
 * Runs the export of a bank to a file, either as a PDF paper or in one of the formats FormatOfName
 * knows. ExportCommand checks the arguments and the output file first, then loads the bank into
 * rows and hands them to WritePdf or ExportQuestions. Questions left out or printed without their
 * picture are named in output.err without making the run fail. ScanArguments, ParseVersions,
 * ParseSeed and RefusesReadOnlyOutput sit outside the unnamed namespace, so other commands can
 * share them.
 */
#include "cli/export_command.h"

#include "bank/bank_file.h"
#include "export/formats.h"
#include "export/paper.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

namespace cli {
namespace {

// The views point into the caller's arguments and are good only as long as those are. The
// optionals tell an option not given from one given with a value such as seed 0 or an empty title.
struct ExportArgs {
    std::string_view format;
    std::optional<std::string_view> title;
    std::optional<int> versions;
    std::optional<std::uint32_t> seed;
    bool key = false;
    bool force = false;
    std::vector<std::string_view> operands;
};

// Empty on success, else what is wrong.
std::string Parse(std::span<const std::string_view> args, ExportArgs& parsed) {
    // The value is empty for an option that isn't in the list passed to ScanArguments below. A new
    // option with a value has to be added in both places, or its value would end up among the
    // operands.
    const auto option = [&parsed](std::string_view a, std::string_view value) -> std::string {
        if (a == "--key") {
            parsed.key = true;
        } else if (a == "--force") {
            parsed.force = true;
        } else if (a == "--format") {
            parsed.format = value;
        } else if (a == "--title") {
            parsed.title = value;
        } else if (a == "--versions") {
            return ParseVersions(value, parsed.versions);
        } else if (a == "--seed") {
            return ParseSeed(value, parsed.seed);
        } else {
            return "unknown option " + std::string(a);
        }
        return {};
    };
    if (std::string error = ScanArguments(args, {"--format", "--title", "--versions", "--seed"}, option,
                                          parsed.operands);
        !error.empty())
        return error;
    if (parsed.format.empty()) return "export needs --format";
    if (parsed.operands.size() != 2) return "export takes a bank file and an output file";
    return {};
}

// With no default case, a compiler that checks switches can point out a reason added to the enum;
// the empty text at the end is for a value that matches no case.
const char* ReasonInEnglish(exporting::LeftOutReason reason) {
    switch (reason) {
        case exporting::LeftOutReason::InvalidAnswer: return "its answer code is none of 1..6";
        case exporting::LeftOutReason::NoOptions: return "options A-D were not found in its content";
        case exporting::LeftOutReason::MoreThanFourOptions: return "it has more than four options";
        case exporting::LeftOutReason::TrueFalse: return "Aiken has no true/false questions";
        case exporting::LeftOutReason::Picture: return "this format carries no pictures";
        case exporting::LeftOutReason::PictureUnreadable: return "its picture file can't be read";
        case exporting::LeftOutReason::PictureOutside: return "its picture path leads out of the bank's folder";
        case exporting::LeftOutReason::AikenLineLike:
            return "Aiken would read its stem as an option or answer line";
        case exporting::LeftOutReason::WordLineLike:
            return "a line of it would read back from the Word document as a heading, answer or explanation";
    }
    return "";
}

QString QOf(std::string_view utf8) { return QString::fromStdU16String(platform::FromUtf8(utf8)); }

int WritePdf(const ExportArgs& args, const std::vector<BankRow>& rows, const QString& bankFolder,
             const LoadResult& loaded, CommandOutput& output) {
    // QtGui needs a platform; a command-line run has no use for a display,
    // and an unreachable one would end the program.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // stderr is where tiku reports; Qt's notes about the session (no
    // XDG_RUNTIME_DIR, ...) don't belong there.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // QGuiApplication keeps a reference to argc and needs argv for as long as it lives, so both
    // are static.
    static int argc = 1;
    static char name[] = "tiku";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    exporting::PaperOptions options;
    const QString bankName = QOf(args.operands[0]);
    // The first that is there wins: --title, even an empty one, then the bank's unitDir, then the
    // file name without its last suffix, so "unit.3.tiku" gives "unit.3".
    options.title = args.title ? QOf(*args.title)
                    : !loaded.unitDir.empty() ? QString::fromStdU16String(loaded.unitDir)
                                              : QFileInfo(bankName).completeBaseName();
    options.versions = args.versions.value_or(1);
    options.seed = args.seed ? *args.seed : std::random_device{}();
    if (args.key) {
        options.key = exporting::KeyPlacement::OwnPages;
        options.explanations = true;
    }
    const exporting::PaperResult result =
        exporting::WritePaperPdf(QOf(args.operands[1]), rows, bankFolder, options);
    if (result.status != exporting::PaperStatus::Written) {
        output.err += "tiku: the paper was not written: " + result.error + "\n";
        return kExitFailed;
    }
    for (std::int32_t id : result.unreadablePictureIds)
        output.err += "tiku: question id " + std::to_string(id) +
                      " is printed without its picture: the file can't be read\n";
    for (std::int32_t id : result.outsidePictureIds)
        output.err += "tiku: question id " + std::to_string(id) +
                      " is printed without its picture: its path leads out of the bank's folder\n";
    // The seed is part of the line so that a paper whose seed was drawn at random can be asked for
    // again with --seed.
    output.out += std::string(args.operands[1]) + "\t" + std::to_string(rows.size()) + "\tseed " +
                  std::to_string(options.seed) + "\n";
    return kExitOk;
}

}  // namespace

// True means the caller must stop; the message has then been written already. With force the file
// isn't looked at.
bool RefusesReadOnlyOutput(std::string_view out, bool force, CommandOutput& output) {
    if (force || !platform::IsReadOnlyFile(platform::FromUtf8(out))) return false;
    output.err += "tiku: " + std::string(out) + " is read-only: not replaced (--force replaces it)\n";
    return true;
}

// Sorts the arguments into operands and options, in order, and stops at the first error text that
// option returns. For "--title", "--key", "a" the title becomes "--key" and "a" is an operand,
// since a value is taken as it stands.
std::string ScanArguments(std::span<const std::string_view> args, std::initializer_list<std::string_view> withValue,
                          const std::function<std::string(std::string_view, std::string_view)>& option,
                          std::vector<std::string_view>& operands) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // A lone "-" is an operand, and so is everything after "--", which lets a file name begin
        // with a dash.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (std::find(withValue.begin(), withValue.end(), a) != withValue.end()) {
            // Checked before args[++i], which would otherwise read past the end.
            if (i + 1 == args.size()) return std::string(a) + " needs a value";
            if (std::string error = option(a, args[++i]); !error.empty()) return error;
        } else if (std::string error = option(a, {}); !error.empty()) {
            return error;
        }
    }
    return {};
}

std::string ParseVersions(std::string_view value, std::optional<int>& versions) {
    versions = NumberOf<int>(value);
    // The limit tested is kMaxVersions, but the message spells its figure out, so the two must be
    // kept in step.
    if (!versions || *versions < 1 || *versions > exporting::kMaxVersions) return "--versions takes a number from 1 to 4";
    return {};
}

std::string ParseSeed(std::string_view value, std::optional<std::uint32_t>& seed) {
    seed = NumberOf<std::uint32_t>(value);
    if (!seed) return "--seed takes a number from 0 to 4294967295";
    return {};
}

int ExportCommand(std::span<const std::string_view> arguments, CommandOutput& output) {
    ExportArgs args;
    if (const std::string problem = Parse(arguments, args); !problem.empty()) return UsageError(problem, output);
    const bool pdf = args.format == "pdf";
    const std::optional<exporting::ExportFormat> format = exporting::FormatOfName(args.format);
    if (!pdf && !format) return UsageError("unknown format " + std::string(args.format), output);
    // Tests whether the options were given, not their values: --versions 1 is refused for another
    // format too.
    if (!pdf && (args.title || args.versions || args.seed || args.key))
        return UsageError("--title, --versions, --seed and --key are for --format pdf", output);
    if (RefusesReadOnlyOutput(args.operands[1], args.force, output)) return kExitFailed;

    const std::u16string bankPath = platform::FromUtf8(args.operands[0]);
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]());
    const LoadResult loaded = LoadBankFile(bankPath, records.get());
    // Only a file that can't be opened ends the run here; a damaged one goes on with the questions
    // that were read, and the end of this method reports it.
    if (loaded.status == LoadStatus::CannotOpen) {
        output.err += "tiku: cannot open " + std::string(args.operands[0]) + ": " + loaded.error + "\n";
        return kExitFailed;
    }
    std::vector<BankRow> rows;
    for (std::int32_t i = 1; i <= loaded.count; ++i) rows.push_back(RowOfRecord(records[i]));
    // The rows are all that is needed from here on, so the table of BANK_CAPACITY records is freed
    // before the output is built.
    records.reset();
    // Stored picture paths are relative to the folder of the bank file.
    const QString bankFolder = QFileInfo(QOf(args.operands[0])).path();

    int status;
    if (pdf) {
        status = WritePdf(args, rows, bankFolder, loaded, output);
    } else {
        const exporting::ExportResult result =
            exporting::ExportQuestions(*format, rows, bankFolder, QOf(args.operands[1]),
                                       QString::fromStdU16String(loaded.unitDir));
        if (!result.ok) {
            output.err += "tiku: " + std::string(args.operands[1]) + " was not written: " + result.error + "\n";
            return kExitFailed;
        }
        for (const exporting::LeftOut& left : result.leftOut)
            output.err += "tiku: question id " + std::to_string(left.id) + " was left out: " +
                          ReasonInEnglish(left.reason) + "\n";
        output.out += std::string(args.operands[1]) + "\t" + std::to_string(result.written) + "\n";
        status = kExitOk;
    }
    // The output was written, but a script can still tell from the exit code that the bank was
    // damaged. A PDF that failed keeps kExitFailed.
    if (status == kExitOk && loaded.status == LoadStatus::Damaged) {
        output.err += "tiku: " + std::string(args.operands[0]) + " is damaged: only " +
                      std::to_string(loaded.count) + " questions could be read\n";
        return kExitDamaged;
    }
    return status;
}

}  // namespace cli

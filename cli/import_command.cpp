// `tiku import`: a text file or a Word document made into a bank as the
// import dialog does, or with --dry-run only reviewed, as its "查看…" shows.
#include "cli/tiku_commands.h"

#include "platform/filesystem.h"

#include "bank/answer_codes.h"
#include "bank/bank_writer.h"
#include "import/file_import.h"
#include "platform/text_codec.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;

std::string Lines(std::int64_t first, std::int64_t last) {
    return last > first ? "lines " + std::to_string(first) + "-" + std::to_string(last) : "line " + std::to_string(first);
}

// The text of FileProblemTextEnglish is joined straight to the file name, so it has to bring its
// own separator; `fileError` comes without one and gets ": " here.
std::string DocumentProblem(const PreparedImport& prepared) {
    const std::string file = ToUtf8(platform::DisplayName(prepared.path));
    if (const std::string problem = FileProblemTextEnglish(prepared); !problem.empty()) return file + problem;
    return file + ": " + prepared.fileError;
}

// One flag for each question number, so that both reports can look a picture up while they walk
// the questions. Question numbers start at 1, hence the extra element: with 3 questions the vector
// has 4 elements and has[3] is the last question.
std::vector<bool> PictureFlags(const PreparedImport& prepared) {
    std::vector<bool> has(static_cast<std::size_t>(prepared.review.count()) + 1, false);
    // The index is not checked, so `question` must lie between 0 and the review's count. Several
    // pictures of one question just set the same flag again.
    for (const QuestionPicture& p : prepared.pictures) has[static_cast<std::size_t>(p.question)] = true;
    return has;
}

// The review as text: a summary, then each question and its warnings.
std::string ReviewText(const PreparedImport& prepared) {
    const ImportReview& review = prepared.review;
    const std::vector<bool> hasPicture = PictureFlags(prepared);
    // Word and PDF documents are named by their type, as `review.encoding` is only shown for plain
    // text. ReviewJson makes the same choice, so the two have to be changed together.
    std::string text = "encoding: " + (prepared.word  ? std::string("Word document")
                                        : prepared.pdf ? std::string("PDF document")
                                                       : ToUtf8(EncodingName(review.encoding))) +
                       "\nquestions: " + std::to_string(review.count()) +
                       "\nwarnings: " + std::to_string(review.warnings.size()) + "\n";
    // ReviewRows decides the order of questions and warnings; a row with `warning` set is a
    // warning, otherwise it stands for the question it numbers.
    for (const ReviewRow& row : ReviewRows(review)) {
        if (row.warning) {
            const ReviewWarning& w = *row.warning;
            text += std::string(row.question != 0 ? "\t" : "") + "warning\t" +
                    (w.line != 0 ? Lines(w.line, w.lastLine) : std::string("-")) + "\t" +
                    ToUtf8(DescribeWarning(w, prepared.word)) + "\n";
            // A warning row must not go on to the code below: its question may be 0, and the
            // `question - 1` used there as an index would then wrap round to a huge number.
            continue;
        }
        // review.question() takes the number counted from 1, while `lines` and `sources` count
        // from 0: question 3 has its lines at index 2.
        const TK_RECORD& r = review.question(row.question);
        const QuestionLines& lines = review.lines[static_cast<std::size_t>(row.question - 1)];
        // The end line is where every answer of the "；" layout comes from: not repeated.
        const AnswerSource source = review.sources[static_cast<std::size_t>(row.question - 1)];
        text += "question " + std::to_string(row.question) + "\t" + Lines(lines.first, lines.end) +
                "\tanswer " + ToUtf8(AnswerTextOf(r.answer)) +
                (source != AnswerSource::EndLine ? " from " + std::string(AnswerSourceKeyword(source)) : "") +
                (hasPicture[static_cast<std::size_t>(row.question)] ? "\tpicture" : "") + "\t" +
                ToUtf8(OneLine(FieldText(r.content))) + "\n";
        // The explanation gets its own indented row, and an empty field gets none.
        if (r.explanation[0] != '\0') text += "\texplanation\t" + ToUtf8(OneLine(FieldText(r.explanation))) + "\n";
    }
    text += "layout: " + std::string(LayoutKeyword(review.layout)) + "\n";
    return text;
}

// The same review as ReviewText gives, but for programs: texts are not passed through OneLine, the
// numeric answer code stands beside its text, and ordered_json keeps the keys in the order they
// are assigned here.
std::string ReviewJson(const PreparedImport& prepared) {
    const ImportReview& review = prepared.review;
    const std::vector<bool> hasPicture = PictureFlags(prepared);
    nlohmann::ordered_json questions = nlohmann::ordered_json::array();
    // `k` is the question number, so it runs from 1 to the count inclusive. `lines` and `sources`
    // are read at k - 1, but `hasPicture` at k, since PictureFlags leaves room for number 0.
    for (std::int32_t k = 1; k <= review.count(); ++k) {
        const TK_RECORD& r = review.question(k);
        const QuestionLines& lines = review.lines[static_cast<std::size_t>(k - 1)];
        nlohmann::ordered_json q;
        q["number"] = k;
        q["first_line"] = lines.first;
        q["end_line"] = lines.end;
        q["content"] = ToUtf8(FieldText(r.content));
        q["answer"] = ToUtf8(AnswerTextOf(r.answer));
        q["answer_code"] = r.answer;
        q["answer_from"] = std::string(AnswerSourceKeyword(review.sources[static_cast<std::size_t>(k - 1)]));
        q["explanation"] = ToUtf8(FieldText(r.explanation));
        q["picture"] = static_cast<bool>(hasPicture[static_cast<std::size_t>(k)]);
        questions.push_back(std::move(q));
    }
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const ReviewWarning& w : review.warnings) {
        nlohmann::ordered_json j;
        j["kind"] = std::string(WarningKindName(w.kind));
        j["question"] = w.question;
        j["line"] = w.line;
        j["last_line"] = w.lastLine;
        // The keys `other` and `similarity` exist only for these two kinds, so a reader of the
        // JSON has to look at "kind" before asking for them. The same goes for `count` below.
        if (w.kind == WarningKind::Same || w.kind == WarningKind::Similar) {
            j["other"] = w.other;
            j["similarity"] = w.similarity;
        }
        if (w.kind == WarningKind::LeftOut || w.kind == WarningKind::LongLine || w.kind == WarningKind::MoreWarnings)
            j["count"] = w.count;
        j["message"] = ToUtf8(DescribeWarning(w));
        warnings.push_back(std::move(j));
    }
    nlohmann::ordered_json out;
    out["file"] = ToUtf8(prepared.path);
    // The suffix is added to the whole name and does not replace the extension: "unit1.txt" is
    // reported with the bank "unit1.txt.tiku".
    out["bank"] = ToUtf8(prepared.path + u".tiku");
    out["encoding"] = prepared.word  ? std::string("Word document")
                      : prepared.pdf ? std::string("PDF document")
                                     : ToUtf8(EncodingName(review.encoding));
    out["layout"] = std::string(LayoutKeyword(review.layout));
    out["count"] = review.count();
    out["left_out"] = review.report.leftOut;
    out["questions"] = std::move(questions);
    out["warnings"] = std::move(warnings);
    // Two spaces of indentation, with non-ASCII characters written as they are. The `replace`
    // handler puts U+FFFD in place of invalid UTF-8; the default handler would throw out of the
    // command instead.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

// Prepares the import once, then either prints the review or writes the bank from that same
// prepared data. Results go to `out` and problems to `err`, and the return value is the exit
// status of the program.
int ImportCommand(const ImportOptions& options, CommandOutput& output) {
    // The third argument has the opposite sense of the option, hence the negation: it is true
    // unless --keep-first-line was given.
    PreparedImport prepared = PrepareImport(options.path, options.encoding, !options.keepFirstLine, options.layout);
    // A file that could not be read is told apart from one that was read but can't be used, which
    // `readable` reports below. This case also passes on the size limit, which ImportFileLimit
    // picks for the path.
    if (!prepared.fileError.empty()) {
        output.err += NotReadText(prepared.path, prepared.readStatus, prepared.fileError,
                                  "an import reads up to " + std::to_string(ImportFileLimit(prepared.path)) + " bytes");
        return kExitFailed;
    }
    if (!prepared.readable) {
        output.err += "tiku: " + DocumentProblem(prepared) + "\n";
        return kExitFailed;
    }
    // Returning here keeps a dry run from reaching WritePreparedImport. Its status is kExitOk even
    // when the review holds no question, unlike a real import.
    if (options.dryRun) {
        output.out += options.json ? ReviewJson(prepared) : ReviewText(prepared);
        return kExitOk;
    }

    // The bank is replaced as every writer replaces one: not while an editor
    // has it open, never through a link, the old one kept among its backups.
    const TextImportResult imported = WritePreparedImport(prepared, options.force);
    // This has to come before the general test for failure, which would also match it and lose
    // both the list of holders and the separate exit status.
    if (imported.status == ImportStatus::OpenElsewhere) {
        output.err += OpenElsewhereText(imported.bankFile, imported.holders);
        return kExitOpenElsewhere;
    }
    if (imported.status != ImportStatus::Ok) {
        output.err += "tiku: the bank was not written: " + imported.error + "\n";
        return kExitFailed;
    }
    const ImportReport& report = imported.report;
    // The bank's name and its number of questions, separated by a tab. The line is printed for an
    // empty bank too, and the explanation then follows on stderr.
    output.out += ToUtf8(platform::DisplayName(imported.bankFile)) + "\t" + std::to_string(report.count) + "\n";
    // The bank is written all the same, as the import dialog writes it; a
    // text with CR-only line breaks or in an encoding the rules can't read
    // gives no question at all, and that should not pass in silence: it is
    // said, with the setting that would read questions where one does, and
    // the exit status is 1.
    if (report.count == 0)
        output.err += "tiku: no question was found in " + ToUtf8(platform::DisplayName(prepared.path)) +
                      (prepared.review.layout == ImportLayout::Paper
                           ? std::string(" (read as a paper: a question starts with its number, as \"1.\" or "
                                         "\"（1）\", at the start of a line); ")
                           : std::string(" (a question ends with a line whose last character is \"；\"; lines end "
                                         "in LF or CR LF); ")) +
                      ToUtf8(platform::DisplayName(imported.bankFile)) + " holds 0 questions" +
                      (EmptyReviewHintForCommandLine(prepared.review).empty()
                           ? std::string()
                           : "; " + EmptyReviewHintForCommandLine(prepared.review)) +
                      "\n";
    // Questions left out and texts cut are only notices: neither changes the exit status, which
    // depends on `count` alone from here on.
    if (report.leftOut > 0)
        output.err += "tiku: a bank holds at most " + std::to_string(kMaxImportQuestions) + " questions; " +
                      std::to_string(report.leftOut) + " more were left out\n";
    if (!report.cutNumbers.empty())
        output.err +=
            "tiku: texts too long for the bank file were cut in questions " + JoinNumbers(report.cutNumbers) + "\n";
    // An empty bank is no success: a script must not go on as if it were.
    return report.count == 0 ? kExitFailed : kExitOk;
}

// Turns the words after the command into ImportOptions and hands them to ImportCommand. Nothing is
// read or written until the whole line has been accepted, so a usage error has no effect on files.
int ImportMain(std::span<const std::string_view> args, CommandOutput& output) {
    ImportOptions options;
    std::vector<std::string_view> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // The length test makes "-" and an empty word operands, and it must stand before a[0],
        // which an empty word does not have. After "--" this branch takes every word, so a file
        // named "--json" can still be given.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--keep-first-line") {
            options.keepFirstLine = true;
        } else if (a == "--force") {
            options.force = true;
        } else if (a == "--dry-run") {
            options.dryRun = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--encoding" || a.starts_with("--encoding=")) {
            std::string_view name;
            if (a == "--encoding") {
                if (i + 1 == args.size()) return UsageError("--encoding needs auto, gbk, utf-8 or utf-16", output);
                // Advancing `i` consumes the value, so the loop does not see it again as an
                // operand. Whatever follows is taken, even a word that starts with "-".
                name = args[++i];
            } else {
                // For "--encoding=gbk" the first 11 characters are dropped and "gbk" is left. With
                // nothing after the "=" the name is empty, and EncodingChoiceOf decides about it
                // as about any other name.
                name = a.substr(std::string_view("--encoding=").size());
            }
            const std::optional<EncodingChoice> choice = EncodingChoiceOf(name);
            if (!choice) return UsageError("unknown encoding " + std::string(name) + " (auto, gbk, utf-8, utf-16)", output);
            options.encoding = *choice;
        } else if (a == "--layout" || a.starts_with("--layout=")) {
            std::string_view name;
            if (a == "--layout") {
                if (i + 1 == args.size()) return UsageError("--layout needs auto, end-line or paper", output);
                name = args[++i];
            } else {
                name = a.substr(std::string_view("--layout=").size());
            }
            const std::optional<ImportLayout> layout = LayoutChoiceOf(name);
            if (!layout) return UsageError("unknown layout " + std::string(name) + " (auto, end-line, paper)", output);
            options.layout = *layout;
        } else {
            return UsageError("unknown option " + std::string(a), output);
        }
    }
    if (operands.size() != 1) return UsageError("import takes one text file or Word document", output);
    // Checked after the loop and not inside it, so that --json may stand before or after
    // --dry-run.
    if (options.json && !options.dryRun) return UsageError("--json goes with --dry-run", output);
    // An argument's bytes are the file's real name, UTF-8 or not.
    options.path = platform::NameFromNative(operands[0]);
    return ImportCommand(options, output);
}

}  // namespace cli

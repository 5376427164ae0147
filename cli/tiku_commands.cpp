#include "cli/tiku_commands.h"

#include "bank/answer_codes.h"
#include "bank/bank_file.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace cli {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

std::string JoinNumbers(const std::vector<std::int32_t>& numbers) {
    std::string joined;
    for (std::int32_t n : numbers) {
        if (!joined.empty()) joined += ", ";
        joined += std::to_string(n);
    }
    return joined;
}

// "1 question", "2 questions".
std::string CountOf(std::int64_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::unique_ptr<TK_RECORD[]> NewRecordArray() {
    return std::unique_ptr<TK_RECORD[]>(new TK_RECORD[BANK_CAPACITY]());
}

// What is wrong with a bank that LoadBankFile found damaged.
std::string DamageText(std::u16string_view path, const LoadResult& loaded) {
    std::string what = "tiku: " + Utf8(path) + " is damaged: ";
    if (loaded.headerCount < 0 || loaded.headerCount > kMaxBankQuestions) {
        what += "its header counts " + CountOf(loaded.headerCount, "question") + ", outside 0.." +
                std::to_string(kMaxBankQuestions);
    } else if (loaded.headerCount == 0) {
        what += "it is shorter than its " + std::to_string(kRecordSize) + "-byte header record";
    } else {
        what += "its header counts " + CountOf(loaded.headerCount, "question") + " but it holds only " +
                std::to_string(loaded.count);
    }
    return what + "; read " + CountOf(loaded.count, "question") + "\n";
}

// ---- check -----------------------------------------------------------------

struct TextField {
    const char* name;
    std::size_t offset;
    std::size_t size;
};

constexpr TextField kTextFields[] = {
    {"unit", offsetof(TK_RECORD, unit), sizeof(TK_RECORD::unit)},
    {"content", offsetof(TK_RECORD, content), sizeof(TK_RECORD::content)},
    {"picture", offsetof(TK_RECORD, picture), sizeof(TK_RECORD::picture)},
    {"explanation", offsetof(TK_RECORD, explanation), sizeof(TK_RECORD::explanation)},
};

// The name of the field that holds byte `offset` of a record.
std::string FieldAt(std::size_t offset) {
    if (offset < offsetof(TK_RECORD, unit)) return "id";
    for (const TextField& f : kTextFields)
        if (offset >= f.offset && offset < f.offset + f.size) return f.name;
    if (offset < offsetof(TK_RECORD, picture)) return "answer";
    return "reserved[" + std::to_string((offset - offsetof(TK_RECORD, reserved)) / 4) + "]";
}

std::int32_t IntAt(std::string_view record, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, record.data() + offset, sizeof value);  // records are little-endian, as is the host
    return value;
}

// The problems every record can have: text fields without their NUL or
// with bytes that are not GBK, and reserved integers that are not 0.
void CheckFieldsOf(std::string_view record, const std::string& where, std::vector<std::string>& problems) {
    for (const TextField& f : kTextFields) {
        std::string_view field = record.substr(f.offset, f.size);
        const std::size_t nul = field.find('\0');
        if (nul == std::string_view::npos)
            problems.push_back(where + ": " + f.name + ": no NUL byte in its " + std::to_string(f.size) + " bytes");
        const std::size_t bad = platform::FirstInvalidGbkByte(field.substr(0, nul));
        if (bad != std::string_view::npos)
            problems.push_back(where + ": " + f.name + ": byte " + std::to_string(bad) + " is not GBK text");
    }
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int32_t value = IntAt(record, offsetof(TK_RECORD, reserved) + 4 * k);
        if (value != 0)
            problems.push_back(where + ": reserved[" + std::to_string(k) + "]: " + std::to_string(value) +
                               " is not 0");
    }
}

bool IsAllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// ---- usage -----------------------------------------------------------------

int UsageError(const std::string& problem, CommandOutput& output) {
    output.err += "tiku: " + problem + "\n" + UsageText();
    return kExitUsage;
}

// Splits a command's arguments into options and operands; "--" ends the options.
struct ParsedArgs {
    std::vector<std::string_view> options;
    std::vector<std::string_view> operands;
};

ParsedArgs Parse(std::span<const std::string_view> args) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::string_view a : args) {
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            parsed.options.push_back(a);
        } else {
            parsed.operands.push_back(a);
        }
    }
    return parsed;
}

}  // namespace

// ---- dump ------------------------------------------------------------------

int DumpCommand(std::u16string_view bankPath, CommandOutput& output) {
    auto records = NewRecordArray();
    const LoadResult loaded = LoadBankFile(bankPath, records.get());
    if (loaded.status == LoadStatus::CannotOpen) {
        output.err += "tiku: cannot open " + Utf8(bankPath) + ": " + loaded.error + "\n";
        return kExitFailed;
    }

    // ordered_json keeps the keys in the order they are written.
    nlohmann::ordered_json questions = nlohmann::ordered_json::array();
    for (std::int32_t i = 1; i <= loaded.count; ++i) {
        const TK_RECORD& r = records[i];
        nlohmann::ordered_json q;
        q["id"] = r.id;
        q["unit"] = Utf8(FieldText(r.unit));
        q["content"] = Utf8(FieldText(r.content));
        q["answer"] = Utf8(AnswerTextOf(r.answer));
        q["answer_code"] = r.answer;
        q["picture"] = Utf8(FieldText(r.picture));
        q["explanation"] = Utf8(FieldText(r.explanation));
        questions.push_back(std::move(q));
    }
    nlohmann::ordered_json bank;
    bank["unit"] = Utf8(loaded.unitDir);
    bank["count"] = loaded.count;
    bank["questions"] = std::move(questions);
    // ToUtf8 gives well-formed UTF-8; "replace" keeps dump from throwing all the same.
    output.out += bank.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    output.out += '\n';

    if (loaded.status == LoadStatus::Damaged) {
        output.err += DamageText(bankPath, loaded);
        return kExitDamaged;
    }
    return kExitOk;
}

// ---- rewrite ---------------------------------------------------------------

int RewriteCommand(std::u16string_view inPath, std::u16string_view outPath, CommandOutput& output) {
    auto records = NewRecordArray();
    const LoadResult loaded = LoadBankFile(inPath, records.get());
    if (loaded.status == LoadStatus::CannotOpen) {
        output.err += "tiku: cannot open " + Utf8(inPath) + ": " + loaded.error + "\n";
        return kExitFailed;
    }

    // The rows as the editor lists them; an answer cell other than the six
    // answer texts is saved as code 1.
    std::vector<BankRow> rows;
    rows.reserve(static_cast<std::size_t>(loaded.count));
    for (std::int32_t i = 1; i <= loaded.count; ++i) {
        BankRow row = RowOfRecord(records[i]);
        row.answer = AnswerCodeOf(AnswerTextOf(row.answer));
        rows.push_back(std::move(row));
    }
    const SaveResult saved = SaveBankFile(outPath, loaded.unitDir, rows);
    if (!saved.ok) {
        output.err += "tiku: the bank was not written: " + saved.error + "\n";
        return kExitFailed;
    }
    if (!saved.cutIds.empty())
        output.err += "tiku: texts too long for the bank file were cut in the questions with ids " +
                      JoinNumbers(saved.cutIds) + "\n";
    if (loaded.status == LoadStatus::Damaged) {
        output.err += DamageText(inPath, loaded);
        return kExitDamaged;
    }
    return kExitOk;
}

// ---- check -----------------------------------------------------------------

std::vector<std::string> BankProblems(std::string_view bytes) {
    std::vector<std::string> problems;
    const std::size_t size = bytes.size();
    if (size < kRecordSize) {
        problems.push_back("file: size: " + CountOf(static_cast<std::int64_t>(size), "byte") + ", shorter than the " +
                           std::to_string(kRecordSize) + "-byte header record");
        return problems;
    }
    auto record = [&](std::size_t i) { return bytes.substr(i * kRecordSize, kRecordSize); };
    auto where = [](std::size_t i) { return "record " + std::to_string(i); };

    const std::int32_t n = IntAt(record(0), offsetof(TK_RECORD, answer));
    const std::size_t present = size / kRecordSize - 1;  // whole records after the header
    std::size_t questions;
    std::size_t trailer = 0;  // index of the trailing record, 0 when there is none
    if (n >= 0 && n <= kMaxBankQuestions) {
        const std::size_t expected = (static_cast<std::size_t>(n) + 2) * kRecordSize;
        if (size != expected)
            problems.push_back("file: size: " + std::to_string(size) + " bytes, but a bank of " +
                               CountOf(n, "question") + " is (" + std::to_string(n) + " + 2) x " +
                               std::to_string(kRecordSize) + " = " + std::to_string(expected) + " bytes");
        if (present < static_cast<std::size_t>(n))
            problems.push_back("record 0: answer: the header counts " + CountOf(n, "question") +
                               ", but the file holds only " +
                               CountOf(static_cast<std::int64_t>(present), "whole record") + " after the header");
        questions = std::min<std::size_t>(static_cast<std::size_t>(n), present);
        if (present > static_cast<std::size_t>(n)) trailer = static_cast<std::size_t>(n) + 1;
    } else {
        problems.push_back("record 0: answer: the question count " + std::to_string(n) + " is outside 0.." +
                           std::to_string(kMaxBankQuestions));
        if (size % kRecordSize != 0)
            problems.push_back("file: size: " + std::to_string(size) + " bytes, not a whole number of " +
                               std::to_string(kRecordSize) + "-byte records");
        // The count can't be trusted: take every whole record for a question,
        // less a last one that is all zero, the trailing record.
        questions = present;
        if (present > 0 && IsAllZero(record(present))) {
            trailer = present;
            --questions;
        }
    }

    CheckFieldsOf(record(0), where(0), problems);

    std::unordered_map<std::int32_t, std::size_t> firstWithId;
    for (std::size_t i = 1; i <= questions; ++i) {
        const std::string_view r = record(i);
        const std::int32_t id = IntAt(r, offsetof(TK_RECORD, id));
        if (id < 1) problems.push_back(where(i) + ": id: " + std::to_string(id) + " is below 1");
        const auto [it, isNew] = firstWithId.emplace(id, i);
        if (!isNew)
            problems.push_back(where(i) + ": id: " + std::to_string(id) + " repeats the id of record " +
                               std::to_string(it->second));
        const std::int32_t answer = IntAt(r, offsetof(TK_RECORD, answer));
        if (answer < 1 || answer > 6)
            problems.push_back(where(i) + ": answer: code " + std::to_string(answer) + " is outside 1..6");
        CheckFieldsOf(r, where(i), problems);
    }

    if (trailer != 0) {
        const std::string_view t = record(trailer);
        const auto nonZero = std::find_if(t.begin(), t.end(), [](char c) { return c != 0; });
        if (nonZero != t.end()) {
            const std::size_t offset = static_cast<std::size_t>(nonZero - t.begin());
            problems.push_back(where(trailer) + ": " + FieldAt(offset) +
                               ": the trailing record is not all zero (byte " + std::to_string(offset) + ")");
        }
    }
    return problems;
}

int CheckCommand(std::u16string_view bankPath, bool duplicates, CommandOutput& output) {
    std::string bytes;
    std::string error;
    if (!platform::ReadWholeFile(bankPath, bytes, &error)) {
        output.err += "tiku: " + error + "\n";
        return kExitUsage;
    }
    std::vector<std::string> problems = BankProblems(bytes);
    if (duplicates) {
        const std::vector<std::string> repeated = BankDuplicates(bankPath);
        problems.insert(problems.end(), repeated.begin(), repeated.end());
    }
    for (const std::string& p : problems) output.out += p + "\n";
    return problems.empty() ? kExitOk : kExitFailed;
}

// ---- the command line ------------------------------------------------------

std::string UsageText() {
    return "Usage: tiku dump BANK.tiku\n"
           "       tiku import [--keep-first-line] [--encoding auto|gbk|utf-8|utf-16]\n"
           "                   [--dry-run [--json]] FILE.txt|FILE.docx\n"
           "       tiku rewrite IN.tiku OUT.tiku\n"
           "       tiku check [--duplicates] BANK.tiku\n"
           "       tiku --help | --version\n";
}

std::string HelpText() {
    return UsageText() +
           "\n"
           "  dump     print the bank as one JSON object (UTF-8), as the editor lists it.\n"
           "           Exit 0; 1 when the file can't be opened; 3 when it is damaged\n"
           "           (the JSON then holds what could be read).\n"
           "  import   build FILE.tiku from a text file of single-choice questions or a\n"
           "           Word document, as the editor's import does; the first line is\n"
           "           dropped unless --keep-first-line is given. A text file's encoding\n"
           "           is found by its byte-order mark, else strict UTF-8, else GBK, or\n"
           "           named by --encoding. A Word document's pictures go into a unit\n"
           "           folder named after it in the working directory. Prints the\n"
           "           bank's name and its question count. --dry-run writes nothing and\n"
           "           prints the review instead: each question and every warning with\n"
           "           its line (warnings in Chinese, as the editor shows them), as JSON\n"
           "           with --json. Exit 0; 1 when the file can't be read or the bank\n"
           "           can't be written (nothing is then written).\n"
           "  rewrite  read IN as the editor opens it and write OUT as the editor saves it;\n"
           "           answers outside 1..6 become 1 (A). Exit 0; 1 when IN can't be\n"
           "           opened or OUT can't be written; 3 when IN is damaged.\n"
           "  check    list the bank's structural problems, one per line; with\n"
           "           --duplicates also its questions that are the same as an earlier\n"
           "           one once normalised, or similar (3-gram Jaccard 0.9 or more).\n"
           "           Exit 0 when clean; 1 when problems were found; 2 when the file\n"
           "           can't be read.\n"
           "\n"
           "Wrong usage exits with 2.\n";
}

std::string VersionText() { return std::string("tiku ") + TIKU_VERSION + "\n"; }

int RunTiku(std::span<const std::string_view> args, CommandOutput& output) {
    if (args.empty()) return UsageError("no command given", output);
    const std::string_view command = args[0];
    const ParsedArgs parsed = Parse(args.subspan(1));

    if (command == "--help" || command == "-h" || command == "--version") {
        if (args.size() != 1) return UsageError(std::string(command) + " takes no arguments", output);
        output.out += command == "--version" ? VersionText() : HelpText();
        return kExitOk;
    }

    if (command == "import") return ImportMain(args.subspan(1), output);
    bool duplicates = false;
    for (std::string_view option : parsed.options) {
        if (command == "check" && option == "--duplicates")
            duplicates = true;
        else
            return UsageError("unknown option " + std::string(option), output);
    }
    auto operandsWanted = [&](std::size_t wanted) { return parsed.operands.size() == wanted; };
    auto path = [&](std::size_t k) { return FromUtf8(parsed.operands[k]); };

    if (command == "dump") {
        if (!operandsWanted(1)) return UsageError("dump takes one bank file", output);
        return DumpCommand(path(0), output);
    }
    if (command == "rewrite") {
        if (!operandsWanted(2)) return UsageError("rewrite takes two bank files", output);
        return RewriteCommand(path(0), path(1), output);
    }
    if (command == "check") {
        if (!operandsWanted(1)) return UsageError("check takes one bank file", output);
        return CheckCommand(path(0), duplicates, output);
    }
    return UsageError("unknown command " + std::string(command), output);
}

}  // namespace cli

/*
 * Turns one `tiku` command line into a status code plus text gathered in a CommandOutput, results
 * in `out` and complaints in `err`. RunTiku picks the command: export, paper, import and merge
 * receive their arguments untouched, while the others go through Parse and a shared option loop
 * first. Dump and rewrite open the bank through BankDocument, so they see it as the editor does;
 * check reads raw records through CheckBank, which knows the bank only as a size and a read
 * function and so serves a file and a byte string alike. Problems are passed to a callback as they
 * are found, which lets CheckCommand send long listings out in pieces.
 */
#include "cli/tiku_commands.h"

#include "cli/export_command.h"
#include "cli/paper_command.h"

#include "bank/answer_codes.h"
#include "bank/bank_file.h"
#include "cli/backup_commands.h"
#include "cli/picture_check.h"
#include "document/bank_document.h"
#include "platform/qt_text.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace cli {
namespace {

using platform::ReadStatus;
using platform::ToUtf8;

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

std::string Shown(std::u16string_view path) { return ShownName(path); }


// Handed to NotReadText as its `largest` argument, which appears in the message when the status is
// TooLarge.
std::string LargestBankText() {
    return "a bank file is read up to " + std::to_string(kMaxBankFileSize) + " bytes";
}

// "1 question", "2 questions".
std::string CountOf(std::int64_t n, const std::string& noun) {
    // Anything but exactly 1 takes the plural, so 0 gives "0 questions" and a header count of -1
    // gives "-1 questions".
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// ---- check -----------------------------------------------------------------

struct TextField {
    const char* name;
    // Offset and size are in bytes from the start of the record, so the pair can be given straight
    // to substr on the raw bytes.
    std::size_t offset;
    std::size_t size;
};

// CheckFieldsOf reports in the order of this table. The integers id, answer and reserved are not
// in it; FieldAt and the checks deal with them apart.
constexpr TextField kTextFields[] = {
    {"unit", offsetof(TK_RECORD, unit), sizeof(TK_RECORD::unit)},
    {"content", offsetof(TK_RECORD, content), sizeof(TK_RECORD::content)},
    {"picture", offsetof(TK_RECORD, picture), sizeof(TK_RECORD::picture)},
    {"explanation", offsetof(TK_RECORD, explanation), sizeof(TK_RECORD::explanation)},
};

// The name of the field that holds byte `offset` of a record.
std::string FieldAt(std::size_t offset) {
    // The tests in this function run in an order that matters: id is whatever precedes unit, the
    // text fields are then matched by range, and the two integer fields are told apart by what is
    // left.
    if (offset < offsetof(TK_RECORD, unit)) return "id";
    for (const TextField& f : kTextFields)
        if (offset >= f.offset && offset < f.offset + f.size) return f.name;
    // No text field matched, so an offset still below picture can only fall in answer; a later one
    // is counted from the start of reserved.
    if (offset < offsetof(TK_RECORD, picture)) return "answer";
    // Whole division by 4 turns a byte into an integer's index: bytes 0 to 3 of reserved give
    // reserved[0], byte 5 gives reserved[1].
    return "reserved[" + std::to_string((offset - offsetof(TK_RECORD, reserved)) / 4) + "]";
}

// The bytes are copied because a position inside a string need not be aligned for an int32. The
// caller must make sure that four bytes exist at `offset`.
std::int32_t IntAt(std::string_view record, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, record.data() + offset, sizeof value);  // records are little-endian, as is the host
    return value;
}

// The problems every record can have: text fields without their NUL or
// with bytes that are not GBK, and reserved integers that are not 0.
void CheckFieldsOf(std::string_view record, const std::string& where,
                   const std::function<void(std::string)>& report) {
    for (const TextField& f : kTextFields) {
        // The view is cut to the field's own size, so a field without a NUL can't make the search
        // run on into the next one.
        std::string_view field = record.substr(f.offset, f.size);
        const std::size_t nul = field.find('\0');
        if (nul == std::string_view::npos)
            report(where + ": " + f.name + ": no NUL byte in its " + std::to_string(f.size) + " bytes");
        // Text is judged up to its NUL and what follows is ignored. With no NUL, `nul` is npos and
        // substr takes the whole field, so one field can be reported twice: for the missing NUL
        // and for a bad byte. The byte number counts from 0 within the field, not within the
        // record.
        const std::size_t bad = platform::FirstInvalidGbkByte(field.substr(0, nul));
        if (bad != std::string_view::npos)
            report(where + ": " + f.name + ": byte " + std::to_string(bad) + " is not GBK text");
    }
    // Three integers of 4 bytes: k = 2 reads the one that starts 8 bytes into reserved.
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int32_t value = IntAt(record, offsetof(TK_RECORD, reserved) + 4 * k);
        if (value != 0) report(where + ": reserved[" + std::to_string(k) + "]: " + std::to_string(value) + " is not 0");
    }
}

// ---- usage -----------------------------------------------------------------

// Splits a command's arguments into options and operands; "--" ends the options.
struct ParsedArgs {
    // Both lists hold views into the caller's arguments, which must outlive this struct.
    std::vector<std::string_view> options;
    std::vector<std::string_view> operands;
};

ParsedArgs Parse(std::span<const std::string_view> args) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::string_view a : args) {
        // Only the first "--" is swallowed. After it the flag is set, so a second "--" or a name
        // such as "-x.tiku" counts as an operand.
        if (!optionsEnded && a == "--") {
            // Nothing is stored for the marker itself, so operand counts checked later don't
            // include it.
            optionsEnded = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            // The dash must be followed by something: a lone "-" has size 1 and becomes an
            // operand. Options are not validated here, since which ones are allowed depends on the
            // command.
            parsed.options.push_back(a);
        } else {
            parsed.operands.push_back(a);
        }
    }
    return parsed;
}

}  // namespace

// Used for names inside messages. Paths that are opened or written keep their original form and
// don't pass through here.
std::string ShownName(std::u16string_view path) { return ToUtf8(platform::DisplayName(path)); }

// What is wrong with a bank that LoadBankFile found damaged.
std::string DamageText(std::u16string_view path, const LoadResult& loaded) {
    std::string what = "tiku: " + ShownName(path) + " is damaged: ";
    // The order of the cases matters: a count outside the limits is quoted as nonsense before it
    // could be compared with what was read. A damaged bank whose header count is 0 can't be short
    // of questions, so it is described as too short for its header.
    if (loaded.headerCount < 0 || loaded.headerCount > kMaxBankQuestions) {
        what += "its header counts " + CountOf(loaded.headerCount, "question") + ", outside 0.." +
                std::to_string(kMaxBankQuestions);
    } else if (loaded.headerCount == 0) {
        what += "it is shorter than its " + std::to_string(kRecordSize) + "-byte header record";
    } else {
        // With a header count of 10 and 7 records loaded, this yields "its header counts 10
        // questions but it holds only 7; read 7 questions".
        what += "its header counts " + CountOf(loaded.headerCount, "question") + " but it holds only " +
                std::to_string(loaded.count);
    }
    return what + "; read " + CountOf(loaded.count, "question") + "\n";
}

std::string NotReadText(std::u16string_view path, ReadStatus status, const std::string& error,
                        const std::string& largest) {
    // The system's own error text is the default reason; the two statuses below replace it,
    // because for them the file was turned down for its kind or its size.
    std::string why = error;
    if (status == ReadStatus::NotRegularFile) why = "not a regular file (a pipe, socket or device)";
    if (status == ReadStatus::TooLarge) why = "the file is too large (" + largest + ")";
    return "tiku: cannot open " + Shown(path) + ": " + why + "\n";
}

// ---- dump ------------------------------------------------------------------

int DumpCommand(std::u16string_view bankPath, CommandOutput& output) {
    // Read as the editor opens it.
    BankDocument document;
    const OpenResult opened = document.open(BankSelection{{}, platform::ToQString(bankPath), {}, true});
    const LoadResult& loaded = opened.loaded;
    // These two outcomes leave nothing to print, so stdout stays empty. A damaged bank is let
    // through, and its status is dealt with after the JSON has been written.
    if (opened.status == OpenStatus::Missing || opened.status == OpenStatus::Unreadable) {
        output.err += NotReadText(bankPath, loaded.readStatus, loaded.error, LargestBankText());
        return kExitFailed;
    }

    // ordered_json keeps the keys in the order they are written.
    nlohmann::ordered_json questions = nlohmann::ordered_json::array();
    for (const StoredQuestion& stored : document.questions().all()) {
        const BankRow r = RowOf(stored);
        nlohmann::ordered_json q;
        q["id"] = r.id;
        q["unit"] = Utf8(r.unit);
        q["content"] = Utf8(r.content);
        // The answer is given twice, as text for readers and as the stored code for programs, both
        // taken from the same row.
        q["answer"] = Utf8(AnswerTextOf(r.answer));
        q["answer_code"] = r.answer;
        q["picture"] = Utf8(r.picture);
        q["explanation"] = Utf8(r.explanation);
        questions.push_back(std::move(q));
    }
    nlohmann::ordered_json bank;
    bank["unit"] = Utf8(platform::ToU16(document.unitDir()));
    // This is the number of records the load obtained, not the header's claim, which for a damaged
    // bank may be larger.
    bank["count"] = loaded.count;
    bank["questions"] = std::move(questions);
    // ToUtf8 gives well-formed UTF-8; "replace" keeps dump from throwing all the same.
    output.out += bank.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    output.out += '\n';

    // Checked last so that a damaged bank still yields a complete JSON object on stdout, with the
    // explanation on stderr and a status of its own.
    if (opened.status == OpenStatus::Damaged) {
        output.err += DamageText(bankPath, loaded);
        return kExitDamaged;
    }
    return kExitOk;
}

// ---- rewrite ---------------------------------------------------------------

std::string OpenElsewhereText(std::u16string_view path, const std::vector<LockHolder>& holders) {
    std::string who;
    // Several holders are joined with "; " into one sentence. A lock file that can't be read shows
    // up as an empty host and gets a general phrase, as there is no user, process or time to
    // quote.
    for (const LockHolder& h : holders) {
        if (!who.empty()) who += "; ";
        who += h.host.empty() ? std::string("another editor (its lock file can't be read)")
                              : h.user + " on " + h.host + " (process " + std::to_string(h.pid) + ") since " +
                                    h.since.substr(0, 10) + " " + h.since.substr(11, 5);
    }
    return "tiku: " + platform::NativePath(path) + " is open in the editor of " + who +
           ": nothing was written (its next save would undo this); close it there first, or use --force\n";
}

int RewriteCommand(std::u16string_view inPath, std::u16string_view outPath, CommandOutput& output, bool force) {
    // Opened and saved by the editor's own document; an existing OUT is
    // backed up first, as the editor's save backs up the bank it replaces.
    BankDocument document;
    const OpenResult opened = document.open(BankSelection{{}, platform::ToQString(inPath), {}, true});
    // A reference into `opened`, so `opened` has to stay alive until the damage message at the end
    // has been built.
    const LoadResult& loaded = opened.loaded;
    if (opened.status == OpenStatus::Missing || opened.status == OpenStatus::Unreadable) {
        output.err += NotReadText(inPath, loaded.readStatus, loaded.error, LargestBankText());
        return kExitFailed;
    }
    const DocumentSave saved = document.saveAs(platform::ToQString(outPath), force);
    // Tested before the general failure below, because this refusal has its own exit status and a
    // list of holders to name; as a plain failure both would be lost.
    if (saved.status == DocumentSave::Status::OpenElsewhere) {
        output.err += OpenElsewhereText(outPath, saved.holders);
        return kExitOpenElsewhere;
    }
    // From here on a failure means that no bank was produced, so the notes about backup and cut
    // texts are passed over.
    if (!saved.ok()) {
        output.err += "tiku: the bank was not written: " + saved.error.toStdString() + "\n";
        return kExitFailed;
    }
    // A failed backup and cut texts are warnings: OUT has been written by now, so they go to
    // stderr and leave the exit status alone.
    if (!saved.backupError.isEmpty())
        output.err += "tiku: " + Shown(outPath) + " was not backed up first: " + saved.backupError.toStdString() + "\n";
    if (!saved.cutIds.empty())
        output.err += "tiku: texts too long for the bank file were cut in the questions with ids " +
                      JoinNumbers(saved.cutIds) + "\n";
    // IN's damage is reported after the save, since what could be read has been written to OUT.
    // The caller can tell this case from a failed write by the status.
    if (opened.status == OpenStatus::Damaged) {
        output.err += DamageText(inPath, loaded);
        return kExitDamaged;
    }
    return kExitOk;
}

// ---- check -----------------------------------------------------------------

void CheckBank(std::uint64_t size, const BankReader& read, const std::function<void(std::string)>& report) {
    // Without a full header record there is no count to compare with, so this is the only problem
    // reported and nothing is read. It also keeps the subtraction for `present` below from
    // wrapping round.
    if (size < kRecordSize) {
        report("file: size: " + CountOf(static_cast<std::int64_t>(size), "byte") + ", shorter than the " +
               std::to_string(kRecordSize) + "-byte header record");
        return;
    }
    auto where = [](std::uint64_t i) { return "record " + std::to_string(i); };
    // Reads records [first, first + count) into `into`; false (and says so) when they can't be read.
    auto readRecords = [&](std::uint64_t first, std::size_t count, std::string& into) {
        // The buffer is sized first because `read` writes straight into it. Anything short of the
        // full length counts as a failure, so the callers never examine half-filled records.
        into.resize(count * kRecordSize);
        if (read(first * kRecordSize, into.size(), into.data()) == into.size()) return true;
        // The report is made here, so callers just return on false. Problems already reported
        // stand; the rest of the check is given up.
        report("file: " + where(first) + " and those after it could not be read");
        return false;
    };

    std::string header;
    if (!readRecords(0, 1, header)) return;
    // In record 0 the answer field holds the number of questions rather than an answer code, which
    // is why the messages below call it "record 0: answer".
    const std::int32_t n = IntAt(header, offsetof(TK_RECORD, answer));
    // Division drops a partial record at the end: a file as long as 12 and a half records has 11
    // whole ones after the header.
    const std::uint64_t present = size / kRecordSize - 1;  // whole records after the header
    // An oversized file is reported but still checked. The amount read is bounded further down by
    // the extent, not by the file's size.
    if (size > kMaxBankFileSize)
        report("file: size: " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxBankFileSize) +
               " bytes a bank file is read up to; the editor refuses it as too large (only the records a bank can"
               " hold are checked)");
    // The range is tested first because the count is signed: a negative one cast to unsigned would
    // give an enormous expected size.
    if (n >= 0 && n <= kMaxBankQuestions) {
        // The 2 stands for the header and the trailing record: a count of 10 means 12 records in
        // the file.
        const std::uint64_t expected = (static_cast<std::uint64_t>(n) + 2) * kRecordSize;
        if (size != expected)
            report("file: size: " + std::to_string(size) + " bytes, but a bank of " + CountOf(n, "question") +
                   " is (" + std::to_string(n) + " + 2) x " + std::to_string(kRecordSize) + " = " +
                   std::to_string(expected) + " bytes");
        // A truncated file gets this line as well as the size line above. With a count of 10 and 8
        // whole records after the header, both appear; if just the trailing record is missing,
        // only the size line does.
        if (present < static_cast<std::uint64_t>(n))
            report("record 0: answer: the header counts " + CountOf(n, "question") + ", but the file holds only " +
                   CountOf(static_cast<std::int64_t>(present), "whole record") + " after the header");
    } else {
        report("record 0: answer: the question count " + std::to_string(n) + " is outside 0.." +
               std::to_string(kMaxBankQuestions));
        // With an unusable count there is no expected size, so the one thing left to ask of the
        // length is that it divides into whole records.
        if (size % kRecordSize != 0)
            report("file: size: " + std::to_string(size) + " bytes, not a whole number of " +
                   std::to_string(kRecordSize) + "-byte records");
    }
    // The header's text fields and reserved integers must meet the same rules as a question's. Its
    // id is not checked, and its answer was judged above as a count.
    CheckFieldsOf(header, where(0), report);

    // The questions as a load reads them, a few records at a time.
    const BankExtent extent = BankExtentOf(n, size);
    // Record numbers run from 1 to this value inclusive, since record 0 is the header.
    const std::size_t questions = static_cast<std::size_t>(extent.questions);
    // At most 64 records are held in memory at a time, however large the bank is.
    constexpr std::size_t kChunk = 64;
    std::string chunk;
    std::unordered_map<std::int32_t, std::size_t> firstWithId;  // at most 2999 entries
    for (std::size_t first = 1; first <= questions; first += kChunk) {
        // The last chunk is shortened to what remains. For 150 questions the chunks start at 1, 65
        // and 129, and the last holds min(64, 151 - 129) = 22 records.
        const std::size_t count = std::min(kChunk, questions + 1 - first);
        if (!readRecords(first, count, chunk)) return;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = first + k;
            // A view into `chunk`, valid until the next readRecords overwrites that buffer;
            // nothing kept beyond the loop may point into it.
            const std::string_view r = std::string_view(chunk).substr(k * kRecordSize, kRecordSize);
            // When the extent can't tell whether the last record is a question or the trailer, an
            // all-zero one is taken as the trailer. Otherwise it would be reported for id 0 and
            // answer 0. As `i` is the last record, leaving the inner loop ends the outer one too.
            if (i == questions && extent.lastMayBeTrailer && IsAllZeroRecord(r.data())) break;  // the trailing record
            const std::int32_t id = IntAt(r, offsetof(TK_RECORD, id));
            if (id < 1) report(where(i) + ": id: " + std::to_string(id) + " is below 1");
            // emplace leaves an existing entry alone, so later repeats point to the first holder:
            // with the same id in records 2, 4 and 9, both 4 and 9 name record 2. Ids below 1 are
            // entered as well and can also be reported as repeats.
            const auto [it, isNew] = firstWithId.emplace(id, i);
            if (!isNew)
                report(where(i) + ": id: " + std::to_string(id) + " repeats the id of record " +
                       std::to_string(it->second));
            const std::int32_t answer = IntAt(r, offsetof(TK_RECORD, answer));
            // Codes 1 to 6 are the valid answers; 0 and 7 are both reported, with the code as
            // stored.
            if (answer < 1 || answer > 6)
                report(where(i) + ": answer: code " + std::to_string(answer) + " is outside 1..6");
            CheckFieldsOf(r, where(i), report);
        }
    }

    // The trailing record, where the header's count says it is.
    if (!extent.damaged && present > questions) {
        std::string trailer;
        // `present` exceeds `questions`, so a whole record is known to lie at this place and a
        // failed read is a real read error. A damaged extent skips this step, because the
        // trailer's position depends on a count that can be relied on.
        if (!readRecords(questions + 1, 1, trailer)) return;
        // Only the first non-zero byte is reported, so a trailer full of text gives one line
        // instead of one per byte.
        const auto nonZero = std::find_if(trailer.begin(), trailer.end(), [](char c) { return c != 0; });
        if (nonZero != trailer.end()) {
            // The distance from the start of the record is what FieldAt needs to name the field,
            // and it is also the byte number shown.
            const std::size_t offset = static_cast<std::size_t>(nonZero - trailer.begin());
            report(where(questions + 1) + ": " + FieldAt(offset) + ": the trailing record is not all zero (byte " +
                   std::to_string(offset) + ")");
        }
    }
}

std::vector<std::string> BankProblems(std::string_view bytes) {
    // Collects the problems in the order CheckBank finds them; an empty list means that it found
    // none.
    std::vector<std::string> problems;
    CheckBank(
        bytes.size(),
        [bytes](std::uint64_t offset, std::size_t size, char* buffer) {
            // An offset past the end becomes an empty part, as substr would throw there. Near the
            // end the part is shorter than asked.
            const std::string_view part = offset < bytes.size() ? bytes.substr(offset, size) : std::string_view();
            std::memcpy(buffer, part.data(), part.size());
            // The real length is returned, so CheckBank treats a short part just as it treats a
            // short read from a file.
            return part.size();
        },
        [&problems](std::string problem) { problems.push_back(std::move(problem)); });
    return problems;
}

int CheckCommand(std::u16string_view bankPath, const PictureFixOptions& pictures, bool duplicates,
                 CommandOutput& output) {
    // Any size is checked: only the records a bank can hold are read.
    platform::InputFile file;
    // The size bound is lifted so that an oversized bank can be reported on instead of being
    // refused at the door.
    const ReadStatus opened = file.open(bankPath, std::numeric_limits<std::uint64_t>::max());
    // Not being able to read the file gets a different status from finding problems in it, so a
    // script can tell the two apart. The empty `largest` text is enough because no size limit was
    // set above.
    if (opened != ReadStatus::Ok) {
        output.err += NotReadText(bankPath, opened, file.error(), "");
        return kExitUsage;
    }
    bool found = false;
    CheckBank(
        file.size(),
        [&file](std::uint64_t offset, std::size_t size, char* buffer) { return file.readAt(buffer, size, offset); },
        [&](const std::string& problem) {
            // CheckBank returns nothing, so this flag is how the exit status learns that a problem
            // was reported.
            found = true;
            output.out += problem;
            output.out += '\n';
            // Once 4096 bytes have gathered they are sent on, which keeps a badly broken bank from
            // piling up its whole listing in memory. Without a sendOut the text simply stays in
            // `out`.
            if (output.out.size() >= 4096) output.FlushOut();
        });
    // The search for duplicates takes the path and not the open file, and its lines follow the
    // structural ones.
    if (duplicates)
        for (const std::string& repeated : BankDuplicates(bankPath)) {
            found = true;
            output.out += repeated + "\n";
        }
    // Returns the problems that are left, so unused pictures that were moved successfully no
    // longer count against the bank.
    const std::size_t pictureProblems = CheckPictures(bankPath, pictures, output);
    // Success needs both halves: no structural problem or duplicate reported, and no picture
    // problem remaining.
    return !found && pictureProblems == 0 ? kExitOk : kExitFailed;
}

void CommandOutput::FlushOut() {
    // With no sink the text is left in `out` for the caller to deal with. An empty buffer is
    // skipped, so the sink is never called with nothing.
    if (!sendOut || out.empty()) return;
    // The flag is set on failure and not reset here, so one lost piece is remembered even if later
    // ones get through. The buffer is emptied either way, so text is not sent twice.
    if (!sendOut(out)) outLost = true;
    out.clear();
}

// ---- the command line ------------------------------------------------------

std::string JoinNumbers(const std::vector<std::int32_t>& numbers) {
    // The numbers 3, 7 and 12 become "3, 7, 12"; an empty list gives an empty string.
    std::string joined;
    for (std::int32_t n : numbers) {
        if (!joined.empty()) joined += ", ";
        joined += std::to_string(n);
    }
    return joined;
}

int UsageError(const std::string& problem, CommandOutput& output) {
    // The particular complaint comes first and the full usage follows, both on stderr, so stdout
    // holds no help text when a command line is wrong.
    output.err += "tiku: " + problem + "\n" + UsageText();
    return kExitUsage;
}

// Shared by the error path and HelpText, so a new command or option has to be added here to appear
// in both.
std::string UsageText() {
    return "Usage: tiku dump BANK.tiku\n"
           "       tiku import [--force] [--keep-first-line] [--encoding auto|gbk|utf-8|utf-16]\n"
           "                   [--layout auto|end-line|paper] [--dry-run [--json]] FILE.txt|FILE.docx|FILE.pdf\n"
           "                   (FILE.doc and FILE.wps are converted by LibreOffice when it is installed)\n"
           "       tiku rewrite [--force] IN.tiku OUT.tiku\n"
           "       tiku export --format moodle-xml|gift|aiken|csv|docx|pdf [--title T] [--versions N]\n"
           "                   [--seed S] [--key] [--force] BANK.tiku OUT\n"
           "       tiku paper --title T [--marks C,T] [--versions N] [--seed S] [--key]\n"
           "                  [--answer-sheet] [--force] --from BANK.tiku[:N] ... OUT.pdf|OUT.docx\n"
           "       tiku check [--duplicates] [--fix-pictures [--yes]] BANK.tiku\n"
           "       tiku check --duplicates BANK.tiku BANK.tiku...\n"
           "       tiku merge [--skip-duplicates] [--force] BANK.tiku BANK.tiku... -o OUT.tiku\n"
           "       tiku diff OLD.tiku NEW.tiku\n"
           "       tiku backups BANK.tiku\n"
           "       tiku restore [--force] BANK.tiku VERSION\n"
           "       tiku --help | --version\n";
}

// The exit statuses listed here are what scripts go by: changing a return value in one of the
// commands means changing its paragraph as well.
std::string HelpText() {
    return UsageText() +
           "\n"
           "  dump     print the bank as one JSON object (UTF-8), as the editor lists it.\n"
           "           Exit 0; 1 when the file can't be opened (also a pipe or device,\n"
           "           or a file larger than any bank); 3 when it is damaged\n"
           "           (the JSON then holds what could be read).\n"
           "  import   build FILE.tiku from a text file of single-choice questions or a\n"
           "           Word document, as the editor's import does; the first line is\n"
           "           dropped unless --keep-first-line is given. A text file's encoding\n"
           "           is found by its byte-order mark, else strict UTF-8, else GBK, or\n"
           "           named by --encoding. --layout: end-line reads questions closed by\n"
           "           a line ending in \"；\", paper reads numbered questions with answer\n"
           "           lines, answers in the stem's brackets or an answer key; auto (the\n"
           "           default) takes the one that finds more answered questions, end-line\n"
           "           on a tie. A Word document's pictures go into a unit folder named\n"
           "           after it in the working directory. Prints the\n"
           "           bank's name and its question count. --dry-run writes nothing and\n"
           "           prints the review instead: each question and every warning with\n"
           "           its line (warnings in Chinese, as the editor shows them), as JSON\n"
           "           with --json. Says on stderr when it found no question (the bank\n"
           "           is written all the same). Exit 0; 1 when the file can't be read\n"
           "           (also a pipe or device, or a text over 16 MiB) or the bank can't\n"
           "           be written (nothing is then written).\n"
           "  rewrite  read IN as the editor opens it and write OUT as the editor saves it;\n"
           "           answers outside 1..6 become 1 (A). Exit 0; 1 when IN can't be\n"
           "           opened or OUT can't be written (only a regular file or nothing\n"
           "           is replaced); 3 when IN is damaged. An existing OUT is backed\n"
           "           up first, as a save does.\n"
           "  export   write the bank as Moodle XML, GIFT, Aiken or CSV (UTF-8 with a BOM),\n"
           "           as a Word document that tiku import --layout paper reads back\n"
           "           (docx; the category and title are the bank's unit),\n"
           "           or print it as a PDF exam paper: --title (default: the unit),\n"
           "           --versions 1-4 (A keeps the bank's order, B-D are shuffled from\n"
           "           --seed, random when not given), --key adds the answers with their\n"
           "           explanations on pages of their own. Questions a format can't hold\n"
           "           are named on stderr. Prints OUT and the number of questions written\n"
           "           (for pdf also the seed). Exit 0; 1 when BANK can't be opened or OUT\n"
           "           can't be written, or is read-only (--force replaces it); 3 when BANK\n"
           "           is damaged (what could be read is written).\n"
           "  paper    print an exam paper drawn from one or more banks (组卷): from each\n"
           "           --from bank in turn all of its questions, or N drawn from --seed;\n"
           "           a question is never taken twice. Choice questions come first, then\n"
           "           true/false ones, each section with its marks (--marks: a choice and\n"
           "           a true/false question, 3,2 by default). --versions 1-4 as for\n"
           "           export (B-D also shuffle the options, the answers following them),\n"
           "           --key adds each version's key with explanations on pages of their\n"
           "           own, --answer-sheet an answer sheet (答题卡). Prints OUT, the number\n"
           "           of questions and the seed. Exit 0; 1 when a bank can't be opened\n"
           "           or OUT can't be written, or is read-only (--force replaces it);\n"
           "           3 when a bank is damaged.\n"
           "  check    list the bank's structural problems, one per line, as it reads\n"
           "           the file (of a file of any size only the records a bank can hold\n"
           "           are read), then each\n"
           "           question whose picture file is missing (or lies outside the\n"
           "           bank's folder, or is no regular file) and each BMP file in the\n"
           "           unit folder that no question uses. --duplicates also lists the\n"
           "           questions that are the same as an earlier one once normalised,\n"
           "           or similar (3-gram Jaccard 0.9 or more). --fix-pictures asks, then\n"
           "           moves the unused pictures into the unit folder's 未使用/\n"
           "           (nothing is deleted); --yes moves them without asking.\n"
           "           Exit 0 when clean; 1 when problems were found (or are left);\n"
           "           2 when the file can't be read (also a pipe or device).\n"
           "           With --duplicates and several banks, each bank is checked under\n"
           "           a line \"== BANK\", then each question that repeats an earlier one\n"
           "           of any of them is named by bank and id (exit 1 when one does).\n"
           "  merge    write the questions of the banks into OUT, in order: the first\n"
           "           bank's keep their ids, the others' are numbered after them;\n"
           "           pictures are copied into OUT's unit folder (named after OUT),\n"
           "           never over a different file there. --skip-duplicates leaves out\n"
           "           a question of a later bank that is the same as or similar to one\n"
           "           taken, and lists it. An existing OUT is backed up first. Exit 0;\n"
           "           1 when a bank can't be opened, the questions don't fit in one\n"
           "           bank (2999) or OUT can't be written (nothing is written); 3 when\n"
           "           a bank is damaged (what could be read is merged).\n"
           "  diff     list the questions added, removed and changed from OLD to NEW,\n"
           "           by id; for a change each field old → new (UTF-8, texts quoted\n"
           "           as in JSON). Exit 0 when they hold the same questions, 1 when\n"
           "           they differ, 2 when one can't be opened, 3 when one is damaged\n"
           "           (what could be read is compared).\n"
           "  backups  list the backups the editor made before each save, newest first:\n"
           "           VERSION, a tab, its question count (\"?\" when it is damaged).\n"
           "           They are kept in .tiku-backups/ beside the bank. Exit 0.\n"
           "  restore  bring VERSION back as the bank; the bank as it was becomes a\n"
           "           backup first. A damaged backup is restored only with --force\n"
           "           (with a warning: the bank then holds what could be read).\n"
           "           Exit 0; 1 when nothing was restored.\n"
           "\n"
           "import, rewrite, merge and restore write no bank that an editor has open:\n"
           "they say who has it open and since when, and exit with 4; --force writes\n"
           "it all the same (the bank as it was is kept among its backups). A bank\n"
           "path that is a symbolic link is never written through by import.\n"
           "Wrong usage exits with 2.\n";
}

std::string VersionText() { return std::string("tiku ") + TIKU_VERSION + "\n"; }

// `tiku merge A.tiku B.tiku... -o OUT.tiku [--skip-duplicates]`.
int MergeMain(std::span<const std::string_view> args, CommandOutput& output) {
    // The arguments are walked by hand because `-o` takes a value, which Parse has no notion of:
    // it would file the output name among the operands. In `A.tiku -o OUT.tiku B.tiku` the banks
    // are A and B, in that order.
    std::vector<std::u16string> banks;
    std::u16string out;
    bool haveOut = false;
    bool skip = false;
    bool force = false;
    bool optionsEnded = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string_view a = args[k];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "-o") {
            // Asked before the next argument is read, as `-o` in last place would otherwise index
            // past the end.
            if (k + 1 == args.size()) return UsageError("-o needs the output bank file", output);
            if (haveOut) return UsageError("-o is given twice", output);
            // The pre-increment makes the loop skip the value. Whatever follows `-o` is taken as
            // the name, even if it starts with a dash.
            out = platform::NameFromNative(args[++k]);
            haveOut = true;
        } else if (!optionsEnded && a == "--skip-duplicates") {
            skip = true;
        } else if (!optionsEnded && a == "--force") {
            force = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option " + std::string(a), output);
        } else {
            // The order on the command line is kept, and it matters: the first bank's questions
            // keep their ids.
            banks.push_back(platform::NameFromNative(a));
        }
    }
    // Missing arguments are looked for after the whole line has been walked, so an unknown option
    // is complained about first.
    if (!haveOut) return UsageError("merge needs -o OUT.tiku", output);
    if (banks.size() < 2) return UsageError("merge takes two or more bank files", output);
    return MergeCommand(banks, out, skip, output, force);
}

// `tiku check --duplicates` of several banks: each bank checked as one is,
// under its name, then the questions that repeat one another across them.
int CheckBanksCommand(const std::vector<std::string_view>& operands, CommandOutput& output) {
    std::vector<std::u16string> paths;
    for (std::string_view operand : operands) paths.push_back(platform::NameFromNative(operand));
    // Holds the worst status so far. The comparison relies on the numeric order of the codes: 0
    // for clean, 1 for problems, 2 for a bank that can't be read.
    int status = kExitOk;
    for (const std::u16string& path : paths) {
        // The heading is written before the bank is opened, so one that can't be read still has
        // its heading on stdout while the reason goes to stderr.
        output.out += "== " + ShownName(path) + "\n";
        // Duplicates are switched off for the single banks because the pass over all the paths
        // below looks for them. The default picture options mean that nothing is asked or moved. A
        // bank that fails doesn't stop the ones after it.
        const int one = CheckCommand(path, PictureFixOptions{}, false, output);
        status = std::max(status, one);
    }
    const std::vector<std::string> repeated = CrossBankDuplicates(paths);
    if (!repeated.empty()) {
        output.out += "== duplicates\n";
        for (const std::string& line : repeated) output.out += line + "\n";
        // Raises a clean result to 1 but leaves a 2 from an unreadable bank as it is.
        status = std::max(status, kExitFailed);
    }
    return status;
}

int RunTiku(std::span<const std::string_view> args, CommandOutput& output) {
    // Needed before args[0] is touched, as an empty span has no first element.
    if (args.empty()) return UsageError("no command given", output);
    const std::string_view command = args[0];
    // These two commands read their own arguments, including options that take values, so they are
    // handed the raw list without the command name.
    if (command == "export") return ExportCommand(args.subspan(1), output);
    if (command == "paper") return PaperCommand(args.subspan(1), output);
    const ParsedArgs parsed = Parse(args.subspan(1));

    if (command == "--help" || command == "-h" || command == "--version") {
        // The full argument list is counted here rather than `parsed`, so even a bare "--" after
        // the command is refused.
        if (args.size() != 1) return UsageError(std::string(command) + " takes no arguments", output);
        output.out += command == "--version" ? VersionText() : HelpText();
        return kExitOk;
    }

    // Import and merge leave before the option loop below, which would reject options of theirs
    // such as `--layout` or `-o`.
    if (command == "import") return ImportMain(args.subspan(1), output);
    if (command == "merge") return MergeMain(args.subspan(1), output);
    bool duplicates = false;
    bool force = false;
    PictureFixOptions pictures;
    // An option is accepted only together with its command, so `dump --force` is an unknown
    // option. The loop runs before the command name itself is checked: `tiku foo -x` complains
    // about -x, while `tiku foo` complains about foo.
    for (std::string_view option : parsed.options) {
        if (command == "check" && option == "--duplicates")
            duplicates = true;
        else if (command == "check" && option == "--fix-pictures")
            pictures.fix = true;
        else if (command == "check" && option == "--yes")
            pictures.yes = true;
        else if ((command == "restore" || command == "rewrite") && option == "--force")
            force = true;
        else
            return UsageError("unknown option " + std::string(option), output);
    }
    // The count must match exactly; extra operands are refused rather than ignored. This has to
    // hold before `path` is called with an index.
    auto operandsWanted = [&](std::size_t wanted) { return parsed.operands.size() == wanted; };
    // An argument's bytes are the file's real name, UTF-8 or not.
    auto path = [&](std::size_t k) { return platform::NameFromNative(parsed.operands[k]); };

    if (command == "dump") {
        if (!operandsWanted(1)) return UsageError("dump takes one bank file", output);
        return DumpCommand(path(0), output);
    }
    if (command == "rewrite") {
        if (!operandsWanted(2)) return UsageError("rewrite takes two bank files", output);
        return RewriteCommand(path(0), path(1), output, force);
    }
    if (command == "diff") {
        if (!operandsWanted(2)) return UsageError("diff takes two bank files", output);
        return DiffCommand(path(0), path(1), output);
    }
    // Must come before the single-bank form, which would refuse more than one operand. With just
    // one bank, `--duplicates` falls through to the form below.
    if (command == "check" && duplicates && parsed.operands.size() > 1) {
        // Either picture option is refused here, since CheckBanksCommand has no parameter for them
        // and would drop them silently.
        if (pictures.fix || pictures.yes) return UsageError("--fix-pictures takes one bank file", output);
        return CheckBanksCommand(parsed.operands, output);
    }
    if (command == "check") {
        if (!operandsWanted(1)) return UsageError("check takes one bank file (several with --duplicates)", output);
        // `--yes` answers a question that only `--fix-pictures` asks, so alone it is treated as a
        // mistake.
        if (pictures.yes && !pictures.fix) return UsageError("--yes goes with --fix-pictures", output);
        return CheckCommand(path(0), pictures, duplicates, output);
    }
    if (command == "backups") {
        if (!operandsWanted(1)) return UsageError("backups takes one bank file", output);
        return BackupsCommand(path(0), output);
    }
    if (command == "restore") {
        if (!operandsWanted(2)) return UsageError("restore takes a bank file and a version", output);
        // The version is passed on as typed, without the conversion to a file name that the bank's
        // path gets.
        return RestoreCommand(path(0), parsed.operands[1], force, output);
    }
    // Reached when no command matched and no option was given, as an option would already have
    // been refused in the loop above.
    return UsageError("unknown command " + std::string(command), output);
}

}  // namespace cli

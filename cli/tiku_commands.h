// The commands of tiku, the editor's command-line companion. Each command
// takes its arguments and returns its exit status; what it prints is
// collected in a CommandOutput, which main writes to stdout and stderr.
#pragma once

#include "bank/bank_file.h"
#include "bank/bank_lock.h"
#include "platform/filesystem.h"

#include <cstdint>
#include <functional>
#include "import/import_review.h"
#include "import/text_encoding.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct PictureFixOptions;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // a file can't be read or written; check: problems found
inline constexpr int kExitUsage = 2;    // wrong usage; check: the bank can't be read
inline constexpr int kExitDamaged = 3;  // the bank is damaged; what could be read was used
inline constexpr int kExitOpenElsewhere = 4;  // a running editor has the bank open: nothing written (--force writes)

struct CommandOutput {
    std::string out;  // for stdout
    std::string err;  // for stderr
    // When set, takes stdout's text while a command runs, so that a long
    // report is written as it goes instead of held whole; false when it
    // could not be written.
    std::function<bool(std::string_view)> sendOut;
    bool outLost = false;  // sendOut failed

    // Hands what `out` holds to sendOut, when there is one, and empties it.
    void FlushOut();
};

// The line that says why `path` was not read ("tiku: cannot open NAME: why");
// `largest` says how much the reader takes.
std::string NotReadText(std::u16string_view path, platform::ReadStatus status, const std::string& error,
                        const std::string& largest);

// A file name as the author would see it (a GBK name decoded as GBK).
std::string ShownName(std::u16string_view path);

// What is wrong with a bank that LoadBankFile found damaged, one line.
std::string DamageText(std::u16string_view path, const LoadResult& loaded);

// Runs tiku with its arguments (the program name left out).
int RunTiku(std::span<const std::string_view> args, CommandOutput& output);

// `tiku dump`: the bank as one JSON object, as the editor lists it.
int DumpCommand(std::u16string_view bankPath, CommandOutput& output);

struct ImportOptions {
    std::u16string path;  // a text file, or a Word document (.docx)
    bool keepFirstLine = false;
    EncodingChoice encoding = EncodingChoice::Auto;
    ImportLayout layout = ImportLayout::Auto;
    bool dryRun = false;  // print the review instead of writing
    bool json = false;    // the review as JSON
    bool force = false;   // write also while an editor has the bank open
};

// `tiku import`: builds PATH.tiku from a text file or a Word document as
// the import dialog does, or prints its review.
int ImportCommand(const ImportOptions& options, CommandOutput& output);

// `tiku import` with its arguments (the command name left out).
int ImportMain(std::span<const std::string_view> args, CommandOutput& output);

// `tiku rewrite`: reads a bank as the editor opens it and writes it as the
// editor saves the rows it lists.
int RewriteCommand(std::u16string_view inPath, std::u16string_view outPath, CommandOutput& output,
                   bool force = false);

// What a command says when a running editor has the bank it would write
// open: who and since when, and that --force writes it all the same.
std::string OpenElsewhereText(std::u16string_view path, const std::vector<LockHolder>& holders);

// `tiku check`: lists the structural problems of a bank file as it reads it, then its
// missing and unused pictures (cli/picture_check.h), and with `duplicates`
// its questions that repeat earlier ones.
int CheckCommand(std::u16string_view bankPath, const PictureFixOptions& pictures, bool duplicates,
                 CommandOutput& output);

// The questions of a bank that are the same as or similar to an earlier
// one, one line each ("record 5 (id 5): same as record 2 (id 2)").
std::vector<std::string> BankDuplicates(std::u16string_view bankPath);

// The questions of several banks that are the same as or similar to an
// earlier one (of the same bank or an earlier bank), one line each, naming
// bank and id ("B.tiku id 5: same as A.tiku id 2").
std::vector<std::string> CrossBankDuplicates(std::span<const std::u16string> bankPaths);

// `tiku merge`: the banks merged into OUT (import/bank_merge.h).
int MergeCommand(std::span<const std::u16string> banks, std::u16string_view outPath, bool skipDuplicates,
                 CommandOutput& output, bool force = false);

// `tiku diff`: the questions added, removed and changed from OLD to NEW, by id.
int DiffCommand(std::u16string_view oldPath, std::u16string_view newPath, CommandOutput& output);

// Reads up to `size` bytes at `offset` of a bank file into `buffer`;
// returns the number read.
using BankReader = std::function<std::size_t(std::uint64_t offset, std::size_t size, char* buffer)>;

// Checks a bank file of `fileSize` bytes, read through `read` a few records
// at a time, and hands each structural problem to `report` as it is found,
// one line each ("record 3: answer: code 9 is outside 1..6"). Only the
// records a load reads are checked (at most the header, 2999 questions and
// the trailing record), so memory stays flat whatever the file's size.
void CheckBank(std::uint64_t fileSize, const BankReader& read, const std::function<void(std::string)>& report);

// The structural problems of the bytes of a bank file, as CheckBank finds
// them; empty when it is sound.
std::vector<std::string> BankProblems(std::string_view bytes);

// "1, 5, 9"
std::string JoinNumbers(const std::vector<std::int32_t>& numbers);
// Says what was wrong and how tiku is used, on stderr; the usage exit status.
int UsageError(const std::string& problem, CommandOutput& output);

std::string UsageText();
std::string HelpText();
std::string VersionText();

}  // namespace cli

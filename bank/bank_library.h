// A folder's banks side by side: the list of its bank files (unit, question
// count, last saved) read from each file's header and last record alone, and
// finding a text in every bank of the folder, bank by bank. No Qt here.
#pragma once

#include "bank/bank_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One bank file of a folder, as its header and last record tell.
struct LibraryBank {
    std::u16string name;      // the file's name, no folder
    std::u16string path;      // folder and name, as the file is opened
    std::u16string unitDir;   // the header's unit folder name
    std::int32_t questions = 0;           // what LoadBankFile would read
    LoadStatus status = LoadStatus::CannotOpen;
    platform::ReadStatus readStatus = platform::ReadStatus::Failed;
    std::string error;                    // why it can't be opened
    std::int64_t savedSeconds = 0;        // last modified, seconds since 1970 (UTC); 0 when unknown
};

// The ".tiku" files of `folder` ("" or "." is the working directory),
// sorted by name; each is probed (ProbeBankFile), never read whole. Entries
// that are folders are left out; anything else that can't be opened is
// listed with its status.
std::vector<LibraryBank> ListLibrary(std::u16string_view folder);

// `folder` and `name` joined with a slash ("" is the working directory).
std::u16string PathInFolder(std::u16string_view folder, std::u16string_view name);

// ---- finding text ----------------------------------------------------------

// The find bar's rule: a text is found where it stands in a field with
// letters compared without case (Latin, full-width Latin, Greek, Cyrillic,
// Roman numerals); full-width and half-width forms stay different
// characters, as do simplified and traditional ones.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view text);

// Where `foldedNeedle` (FoldCase'd, not empty) first stands in `text`,
// compared without case; npos when it doesn't.
std::size_t FindFolded(std::u16string_view text, std::u16string_view foldedNeedle);

enum class FoundIn { Id, Content, Explanation };

// One question a text was found in.
struct FoundQuestion {
    std::int32_t id = 0;
    std::u16string line;        // the content on one line: each line break a blank
    FoundIn field = FoundIn::Content;
    std::size_t position = 0;   // where the match starts in that field (UTF-16 units;
                                // for the content, in `line`)
    std::size_t length = 0;
};

// What one bank gave.
struct BankFinds {
    std::u16string path;
    LoadStatus status = LoadStatus::CannotOpen;  // Damaged: what could be read was searched
    std::string error;                           // why it can't be opened
    std::vector<FoundQuestion> found;            // in file order
};

// Looks for `text` in the id, content and explanation of every question of
// each bank of `paths`, in turn, as the editor's find bar does, and hands
// each bank's finds to `bank` as soon as that bank is read (banks with no
// find too, so that progress can be shown). `bank` returns false to stop.
// An empty text finds nothing. Each bank is read a few records at a time.
void FindInBanks(std::span<const std::u16string> paths, std::u16string_view text,
                 const std::function<bool(const BankFinds&)>& bank);

// The paths of the ".tiku" files of `folder`, in ListLibrary's order; no
// file is opened.
std::vector<std::u16string> LibraryBankPaths(std::u16string_view folder);

// The same over the banks of a folder (ListLibrary's order).
void FindInLibrary(std::u16string_view folder, std::u16string_view text,
                   const std::function<bool(const BankFinds&)>& bank);

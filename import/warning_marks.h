// Marks on the questions of a bank that came in with import warnings, kept
// beside the bank in "NAME.tiku.warnings" (never in its records), until the
// author edits or clears them. Each mark names the question by its id and
// by a fingerprint of its content as imported, so that a bank replaced by
// other means does not take marks that were not meant for it. No Qt here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct WarningMark {
    std::uint64_t content = 0;          // ContentFingerprint of the question's content
    std::vector<std::u16string> texts;  // what the warnings said
};

// id -> mark.
using WarningMarks = std::map<std::int32_t, WarningMark>;

// A fingerprint of a question's content as stored (GBK bytes up to the NUL).
std::uint64_t ContentFingerprint(std::string_view content);

// Where the marks of the bank at `bankPath` are kept.
std::u16string WarningMarksPath(std::u16string_view bankPath);

// Reads the marks beside the bank: none when there is no file, or it is not
// a regular file, or is too large; lines that don't read are skipped.
WarningMarks ReadWarningMarks(std::u16string_view bankPath);

// Writes the marks beside the bank, replacing the file whole; a symbolic
// link in its place is replaced, never followed. No marks remove the file.
// False (and `error` says why) when it can't be written.
bool WriteWarningMarks(std::u16string_view bankPath, const WarningMarks& marks, std::string* error = nullptr);

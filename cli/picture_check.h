// The picture part of `tiku check`: questions whose picture file is missing,
// and BMP files in the unit folder that no question uses, which
// --fix-pictures moves into the unit folder's 未使用/ (never deleting).
#pragma once

#include "cli/tiku_commands.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

struct PictureFixOptions {
    bool fix = false;  // offer to move the unused pictures
    bool yes = false;  // move them without asking
};

// Asks a yes/no question of whoever runs tiku; true for yes.
using AskFunction = std::function<bool(const std::string& question, CommandOutput& output)>;

// Writes out what has been collected so far, asks on stderr and reads the
// answer from stdin: "y" or "yes" (any case) is yes, anything else no.
bool AskOnTerminal(const std::string& question, CommandOutput& output);

// Adds one line to output.out for each question whose picture is missing
// (with the path looked for) and each unused BMP file of the unit folder.
// Stored picture paths ("unit\1001.bmp") and the unit folder are taken
// relative to the bank's own folder; a bank without a unit folder name has
// no unit folder to look through. Returns the number of problems left.
std::size_t CheckPictures(std::u16string_view bankPath, const PictureFixOptions& options, CommandOutput& output,
                          const AskFunction& ask = AskOnTerminal);

}  // namespace cli

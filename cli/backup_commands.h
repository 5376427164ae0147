// `tiku backups` and `tiku restore`: the backups the editor keeps of a bank
// before each save.
#pragma once

#include "cli/tiku_commands.h"

#include <string_view>

namespace cli {

// Lists the backups of a bank, newest first, one line each: the name
// `restore` takes, a tab, the number of questions it holds ("?" when it
// is damaged or can't be read).
int BackupsCommand(std::u16string_view bankPath, CommandOutput& output);

// Brings the named backup back as the bank; the bank as it was becomes a
// backup first. A damaged backup only with `force`, and with a warning.
int RestoreCommand(std::u16string_view bankPath, std::string_view version, bool force, CommandOutput& output);

}  // namespace cli

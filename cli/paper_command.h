// `tiku paper`: an exam paper drawn from one or more banks (组卷), as PDF.
#pragma once

#include "cli/tiku_commands.h"

#include <span>
#include <string_view>

namespace cli {

// The arguments after "paper":
// --title T [--marks C,T] [--versions N] [--seed S] [--key] [--answer-sheet]
// --from BANK[:N] ... OUT.pdf|OUT.docx
int PaperCommand(std::span<const std::string_view> args, CommandOutput& output);

}  // namespace cli

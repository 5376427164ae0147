// `tiku export`: a bank in the formats learning platforms import, or the
// printed paper as PDF, through the editor's own export code.
#pragma once

#include "cli/tiku_commands.h"

#include <span>
#include <string_view>

namespace cli {

// The arguments after "export":
// --format moodle-xml|gift|aiken|csv|pdf [--title T] [--versions N] [--seed S] [--key] BANK OUT
int ExportCommand(std::span<const std::string_view> args, CommandOutput& output);

}  // namespace cli

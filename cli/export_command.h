// `tiku export`: a bank in the formats learning platforms import, or the
// printed paper as PDF, through the editor's own export code.
#pragma once

#include "cli/tiku_commands.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The arguments after "export":
// --format moodle-xml|gift|aiken|csv|pdf [--title T] [--versions N] [--seed S] [--key] BANK OUT
int ExportCommand(std::span<const std::string_view> args, CommandOutput& output);

// A whole number that is all of `text`, or nothing.
template <typename Number>
std::optional<Number> NumberOf(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The values of --versions and --seed, which export and paper share: empty
// on success, else what is wrong.
std::string ParseVersions(std::string_view value, std::optional<int>& versions);
std::string ParseSeed(std::string_view value, std::optional<std::uint32_t>& seed);

// An output file marked read-only is replaced only with --force: true when
// `out` is refused, with the reason on stderr.
bool RefusesReadOnlyOutput(std::string_view out, bool force, CommandOutput& output);

// Reads the arguments of export and paper: a word not starting with "-",
// "-" itself and everything after "--" are operands; an option named in
// `withValue` takes the next argument as its value. `option` handles each
// option (its value empty when it takes none) and returns what is wrong,
// unknown options included. Empty on success, else what is wrong.
std::string ScanArguments(std::span<const std::string_view> args, std::initializer_list<std::string_view> withValue,
                          const std::function<std::string(std::string_view, std::string_view)>& option,
                          std::vector<std::string_view>& operands);

}  // namespace cli

// tiku: the editor's command-line companion. The commands live in
// tiku_commands; this only hands them the arguments and prints their output.
#include "cli/tiku_commands.h"

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char* argv[]) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    cli::CommandOutput output;
    output.sendOut = [](std::string_view text) {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    };
    int status = cli::RunTiku(args, output);
    output.FlushOut();

    // Output that didn't arrive (a full disk, a closed pipe) must not pass for success.
    if (output.outLost || std::fflush(stdout) != 0) {
        output.err += "tiku: cannot write to standard output\n";
        if (status == cli::kExitOk) status = cli::kExitFailed;
    }
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    return status;
}

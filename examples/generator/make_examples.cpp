// Writes the example bank and import file into a folder (default: the
// working directory). The files committed in examples/ are its output:
//   build/bin/make_examples examples
#include "examples/generator/example_files.h"

#include "platform/text_codec.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    std::string error;
    if (!examples::WriteExampleFiles(platform::FromUtf8(folder), error)) {
        std::fprintf(stderr, "make_examples: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

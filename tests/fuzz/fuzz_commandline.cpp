// The command-line split and quoting: any string splits without fault, and quoted
// arguments split back into exactly themselves, whatever bytes they hold.
//
// Input: arguments separated by NUL bytes; the whole input is also split as a line.

#include "platform/process.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    (void)trellum::platform::splitCommandLine(input);

    std::vector<std::string> arguments = {"/usr/bin/trellum-engine"};
    std::string line = trellum::platform::commandLineProgram(arguments[0]);
    std::size_t begin = 0;
    while (begin <= input.size()) {
        auto end = input.find('\0', begin);
        if (end == std::string::npos)
            end = input.size();
        arguments.push_back(input.substr(begin, end - begin));
        line += " " + trellum::platform::quoteArgument(arguments.back());
        begin = end + 1;
    }
    if (trellum::platform::splitCommandLine(line) != arguments) {
        std::fprintf(stderr, "quoted arguments split into something else\n");
        std::abort();
    }
    return 0;
}

// The command line's arguments outside ASCII, as commandLineArguments reads them. This program declares no code
// page, as Windows 10 before version 1903 treats the program's: its narrow arguments are in the ANSI code page.
#include <cstdio>
#include <string>
#include <vector>

#include "console.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> expected{"J\xc3\xbcrgen.png", "\xe6\x97\xa5\xe6\x9c\xac.png", "a b", ""};
    const std::vector<std::string> arguments = marrowlume::commandLineArguments(argc, argv);
    if (arguments == expected) return 0;
    std::printf("FAIL: arguments");
    for (const std::string& argument : arguments) std::printf(" [%s]", argument.c_str());
    std::printf("\n");
    return 1;
}

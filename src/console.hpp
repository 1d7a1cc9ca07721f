#pragma once
// The console that the program is run from: its command line and its window. One implementation file per
// platform.

#include <cstdio>
#include <string>
#include <vector>

namespace marrowlume {

// The arguments after the program name, as UTF-8, whatever the system's code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes the console show the program's UTF-8 output as such, until the process ends.
void prepareConsole();

// Called after a failure has been printed to `out`: where the console is the program's own (opened for it, as
// on a double-click, and gone with it), asks for Enter before it closes, so the message can be read.
void holdConsoleAfterFailure(std::FILE* out);

}  // namespace marrowlume

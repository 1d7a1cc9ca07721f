// The console on POSIX: arguments arrive as the terminal wrote them, and a terminal outlives the program.
#include "console.hpp"

namespace marrowlume {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareConsole() {}

void holdConsoleAfterFailure(std::FILE*) {}

}  // namespace marrowlume

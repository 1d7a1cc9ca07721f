#include <cstdio>

#include "console.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
    marrowlume::prepareConsole();
    const std::vector<std::string> arguments = marrowlume::commandLineArguments(argc, argv);
    if (auto result = marrowlume::run(arguments, stdout, marrowlume::instanceClaim::claim); !result) {
        std::fprintf(stdout, "%s\n", result.error().message().c_str());
        marrowlume::holdConsoleAfterFailure(stdout);
    }
    std::fflush(stdout);
    return 0;
}

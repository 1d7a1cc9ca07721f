#include <cstdio>
#include <string>

#include "console.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
    marrowlume::prepareConsole();
    const std::vector<std::string> arguments = marrowlume::commandLineArguments(argc, argv);
    if (auto result = marrowlume::run(arguments, stdout, marrowlume::instanceClaim::claim); !result) {
        // Written whole: a message may hold a NUL byte (from a file name, say).
        const std::string& message = result.error().message();
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fputc('\n', stdout);
        marrowlume::holdConsoleAfterFailure(stdout);
    }
    std::fflush(stdout);
    return 0;
}

#include <cstdio>
#include <exception>
#include <string>

#include "console.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
    marrowlume::prepareConsole();
    const std::vector<std::string> arguments = marrowlume::commandLineArguments(argc, argv);
    base::Status result = base::ok();
    try {
        result = marrowlume::run(arguments, stdout, marrowlume::instanceClaim::claim);
    } catch (const std::exception& failure) {
        // Every thread the run started has ended on the way here.
        result = base::fail("run couldn't go on ({})", failure.what());
    }
    if (!result) {
        // Written whole: a message may hold a NUL byte (from a file name, say).
        const std::string& message = result.error().message();
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fputc('\n', stdout);
        marrowlume::holdConsoleAfterFailure(stdout);
    }
    std::fflush(stdout);
    return result ? 0 : result.error().exitStatus();
}

#include <cstdio>

#include "run.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto result = marrowlume::run(arguments, stdout); !result) {
        std::fprintf(stdout, "%s\n", result.error().message().c_str());
    }
    std::fflush(stdout);
    return 0;
}

// Build tool: turns the readable games list into the source of the built-in catalogue.
#include <cstdio>

#include "base/files.hpp"
#include "game/builtin.hpp"

// Reads the list whole, has game::GenerateBuiltins compress it into a C++ definition and writes
// that to the output path. It exits with 2 for wrong arguments and 1 for a failed step. Entries
// are not parsed here, so a malformed one shows only when a Database loads it.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s GAMES_LIST OUTPUT\n", argv[0]);
        return 2;
    }
    auto list = base::readFile(argv[1]);
    if (!list) {
        std::fprintf(stderr, "%s\n", list.error().message().c_str());
        return 1;
    }
    auto source = game::GenerateBuiltins(*list);
    if (!source) {
        std::fprintf(stderr, "%s\n", source.error().message().c_str());
        return 1;
    }
    if (auto written = base::writeFile(argv[2], *source); !written) {
        std::fprintf(stderr, "%s\n", written.error().message().c_str());
        return 1;
    }
    return 0;
}

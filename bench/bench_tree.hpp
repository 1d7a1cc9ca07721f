#pragma once
// The tree of files a benchmark makes: a fresh temporary directory, made on first use and removed when the
// benchmarks have run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchtree {

inline std::filesystem::path& base() {
    static std::filesystem::path path;
    return path;
}

// The directory "marrowlume-<name>-XXXXXX" in the temporary directory, made on the first call.
inline const std::filesystem::path& directory(const char* name) {
    if (base().empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string("marrowlume-") + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        base() = pattern;
    }
    return base();
}

inline void removeTree() {
    if (base().empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(base(), ignored);
    base().clear();
}

// A benchmark program's main: runs the benchmarks, then removes the tree.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeTree();
    return 0;
}

}  // namespace benchtree

// Scanning a large tree: 200 installations holding 1,000,000 files, against find(1) over the same tree.
// The tree is made in a fresh temporary directory and removed when the run ends.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_tree.hpp"
#include "game/builtin.hpp"
#include "game/identity.hpp"
#include "game/installation.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int installationCount = 200;
constexpr int filesPerInstallation = 5000;

// Builds the tree on the first call and returns the same path afterwards. Each benchmark calls it
// before its loop, so the slow creation of 200 * 5000 files stays out of the timings, whichever
// benchmark runs first.
const std::string& treeRoot() {
    static const std::string root = [] {
        const fs::path& base = benchtree::directory("scan-bench");
        static const char* folders[] = {"data", "data/maps", "data/textures/hd", "bin/win64", "sound/music",
                                        "sound/effects/ambient", "localization/en-US", "shaders/cache"};
        for (int i = 0; i < installationCount; ++i) {
            const fs::path game = base / "Games" / ("Installed Game Number " + std::to_string(i));
            for (const char* folder : folders) fs::create_directories(game / folder);
            for (int f = 0; f < filesPerInstallation; ++f) {
                // The 8 must match the number of folders above. Files are dealt out in turn, 625
                // to a folder: number 13 goes to folders[5], "sound/effects/ambient".
                const fs::path file = game / folders[f % 8] / ("asset_file_" + std::to_string(f) + "_variant.pak");
                // The content is the file's number, one to four bytes, so the files are small but
                // not empty. The temporary stream closes at the end of the statement, which keeps
                // one file open at a time.
                std::ofstream(file) << f;
            }
        }
        return (base / "Games").string();
    }();
    return root;
}

// The highest resident size the process has reached, which Linux gives in KiB. It never falls, so
// it includes the making of the tree and the benchmarks that ran earlier.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void NewCollection(benchmark::State& state) {
    const std::vector<std::string> specifications{treeRoot() + "/*"};
    (void)game::NewCollection(specifications);  // warm the cache
    size_t files = 0;
    size_t pathBytes = 0;
    size_t listBytes = 0;
    for (auto _ : state) {
        auto collection = game::NewCollection(specifications);
        if (!collection) state.SkipWithError(collection.error().message().c_str());
        // Adding up the counters walks a million paths, which would otherwise be timed as part of
        // the scan.
        state.PauseTiming();
        // Reset in each iteration, so the counters describe one collection rather than the sum of
        // three.
        files = pathBytes = listBytes = 0;
        for (const auto& installation : (*collection)->All()) {
            files += installation->Files.size();
            for (std::string_view file : installation->Files) pathBytes += file.size();
            // The memory the list reports for itself, to set against pathBytes, the plain length
            // of the same paths.
            listBytes += installation->Files.memoryUsed();
        }
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["path_MiB"] = static_cast<double>(pathBytes) / (1 << 20);
    state.counters["list_MiB"] = static_cast<double>(listBytes) / (1 << 20);
    state.counters["peak_RSS_MiB"] = static_cast<double>(peakResidentKiB()) / 1024;
}
BENCHMARK(NewCollection)->Unit(benchmark::kMillisecond)->Iterations(3);

void Scan(benchmark::State& state) {
    auto collection = game::NewCollection({treeRoot() + "/*"});
    // No definitions are read from this path. NewDatabase has to accept a missing file, or the
    // check below ends the benchmark.
    auto database = game::NewDatabase("/nonexistent/games.txt");
    if (!collection || !database) {
        state.SkipWithError("setup failed");
        return;
    }
    auto identified = game::NewIdentifiedCollection(*collection, *database);
    // The same object is scanned five times; making the collection and the database is left out of
    // the time.
    for (auto _ : state) identified->Scan();
}
BENCHMARK(Scan)->Unit(benchmark::kMillisecond)->Iterations(5);

void Find(benchmark::State& state) {
    // Printing the size makes find look up each file's metadata rather than just list names. The
    // single quotes keep spaces in the temporary path from splitting the argument.
    const std::string command = "find '" + treeRoot() + "' -type f -printf '%s\\n' > /dev/null";
    // The work happens in a child process, so compare the wall time; the CPU time of this process
    // leaves it out.
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    }
}
BENCHMARK(Find)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The shared main is needed instead of BENCHMARK_MAIN because the tree has to be removed after the
// last benchmark.
int main(int argc, char** argv) { return benchtree::runBenchmarks(argc, argv); }

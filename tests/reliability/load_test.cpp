// The administration service under load from wrk on mixed routes: no request fails or goes unanswered, memory
// stays flat, and the catalogue on disk matches the one in memory afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "base/files.hpp"
#include "bitmap/codec.hpp"
#include "run.hpp"
#include "service.hpp"
#include "support/http_client.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"
#include "webresource/remotestore.hpp"

// Starts the service inside the test process on a home built from scratch and drives it from a
// separate wrk process, so the resident size read here covers the service but not the load
// generator. A warm-up run with the same script arguments comes before the measured run, and the
// memory figure taken between the two is the baseline. Each run is reduced to the name=value
// fields of one RESULT line, which the checks look up by name. After the service stops, its files
// are opened afresh and compared with the collection still held in memory.
extern char** environ;

namespace {

using testsupport::writeTestFile;

#if defined(__SANITIZE_THREAD__)
// Sanitizer builds run slower and add memory of their own, so they get fewer connections, shorter
// runs and no memory check.
constexpr int connections = 8;
constexpr int warmUpSeconds = 1;
constexpr int loadSeconds = 4;
constexpr bool measuresMemory = false;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int connections = 32;
constexpr int warmUpSeconds = 2;
constexpr int loadSeconds = 8;
constexpr bool measuresMemory = false;  // the allocator's quarantine grows by design
#else
constexpr int connections = 64;
constexpr int warmUpSeconds = 3;
constexpr int loadSeconds = 15;
constexpr bool measuresMemory = true;
#endif

// The fixture, the script argument and the final checks all take their slot count from here, so
// they stay in step.
constexpr int slots = 8;
constexpr int installations = 50;

struct LoadResult {
    std::map<std::string, double> values;  // the RESULT line's fields
    std::string output;
    // An absent field reads as -1, so a check for 0 or for more than 0 fails on it. The map's own
    // operator[] would insert a 0, which the error counters would accept, and doesn't work on a
    // const map.
    double operator[](const std::string& name) const {
        auto found = values.find(name);
        return found == values.end() ? -1 : found->second;
    }
};

// Runs wrk with the load script and returns what its RESULT line says.
LoadResult runWrk(int port, int seconds, const std::vector<std::string>& scriptArguments) {
    std::vector<std::string> arguments = {"wrk", "-t2", "-c" + std::to_string(connections), "-d" + std::to_string(seconds) + "s",
                                          "--timeout", "10s", "-s", LOAD_SCRIPT, "-H",
                                          "Host: localhost:" + std::to_string(port),
                                          "http://127.0.0.1:" + std::to_string(port) + "/", "--"};
    arguments.insert(arguments.end(), scriptArguments.begin(), scriptArguments.end());
    // argv points into the strings of `arguments`, so that vector must stay unchanged until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "wrk", &actions, nullptr, argv.data(), environ);
    // The parent's write end has to be closed before the read loop: while it is open, read never
    // reports end of file and the loop would not finish.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    LoadResult result;
    // posix_spawnp returns the error number itself, which is why strerror gets `spawned` and not
    // errno.
    if (spawned != 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "couldn't start wrk (scripts/setup.sh installs it): " << std::strerror(spawned);
        return result;
    }
    // The pipe is drained before waitpid, since a child blocked on a full pipe could not exit.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << result.output;
    const size_t line = result.output.find("RESULT ");
    EXPECT_NE(line, std::string::npos) << result.output;
    if (line == std::string::npos) return result;
    // The marker is 7 characters long. With it at 100 and the newline at 150, this takes 43
    // characters from 107. Without a newline the count is larger than what is left, and substr
    // stops at the end of the output.
    std::istringstream fields(result.output.substr(line + 7, result.output.find('\n', line) - line - 7));
    std::string field;
    while (fields >> field) {
        const size_t equals = field.find('=');
        if (equals != std::string::npos) result.values[field.substr(0, equals)] = std::stod(field.substr(equals + 1));
    }
    return result;
}

// EXPECT is used throughout, so a bad run reports each counter that is off, with wrk's whole
// output in the trace. Requiring saves above 0 matters for the later comparison with the disk,
// which would show little if nothing had been written.
void expectNothingLost(const LoadResult& result, const std::string& phase) {
    SCOPED_TRACE(phase + ": " + result.output);
    EXPECT_GT(result["requests"], 0);
    EXPECT_EQ(result["answered"], result["requests"]);
    for (const char* counter : {"bad", "connect", "read", "write", "status", "timeout"}) {
        EXPECT_EQ(result[counter], 0) << counter;
    }
    EXPECT_GT(result["saved"], 0);
}

TEST(AdminLoad, ManyClientsOnMixedRoutesLoseNothingAndKeepMemoryFlat) {
    testsupport::TemporaryDirectory root;
    const std::string state = root.file("home/.marrowlume");
    // HOME has to point here before the service starts. Being declared after `root`, this object
    // restores HOME before the directory object goes.
    reliability::HomeVariable home(root.file("home"));
    for (int i = 1; i <= installations; ++i) {
        const std::string game = root.file("games/Game " + std::to_string(i));
        writeTestFile(game + "/game" + std::to_string(i) + ".exe", "");
        writeTestFile(game + "/data/level.pak", std::string(std::size_t(i), 'x'));
    }
    const std::string directories = root.file("games") + "/*";
    writeTestFile(state + "/settings.txt", directories);
    const std::string picture = testsupport::encodePicture(
        testsupport::greyPicture(300, 200, [](int x, int y) { return (x * 7 + y * 5) % 256; }), "png");
    // The id is the hash of the decoded picture, not of its PNG bytes. The file name, the
    // definitions and the icon route all use this one id.
    const std::string id = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(picture)));
    writeTestFile(state + "/images/" + id, picture);
    // One definition that identifies Game 1 and one per slot that the load keeps redefining.
    std::string definitions = "Game 1\ngame1.exe\ngame1.exe\n" + id + "_10_0_150_150\nhttp://127.0.0.1:1/cover.png\n";
    // Slot 3 gets the file slot3.dat and the region 0_0_23_23. The size differs per slot, so the
    // last loop can tell that each region stayed with its own slot.
    for (int slot = 0; slot < slots; ++slot) {
        definitions += "Slot " + std::to_string(slot) + "\ngame1.exe\nslot" + std::to_string(slot) + ".dat\n" + id +
                       "_0_0_" + std::to_string(20 + slot) + "_" + std::to_string(20 + slot) + "\n-\n";
    }
    writeTestFile(state + "/games.txt", definitions);

    auto started = reliability::AdminService::start();
    ASSERT_TRUE(started) << started.error().message();
    auto service = std::move(*started);
    const int port = service->port();
    const std::string icon = "/icons/" + id + "_10_0_150_150";
    ASSERT_EQ(testsupport::post(port, icon).status, 200);  // made once, then served from the icon store

    const std::vector<std::string> script = {icon, root.file("games/Game 1"), "[\"" + directories + "\"]",
                                             std::to_string(slots)};
    const LoadResult warmUp = runWrk(port, warmUpSeconds, script);
    expectNothingLost(warmUp, "warm-up");
    // Read only after the warm-up, so that memory taken by first use is not counted as growth.
    const long warmBytes = reliability::residentBytes();
    const LoadResult load = runWrk(port, loadSeconds, script);
    expectNothingLost(load, "load");
    const long endBytes = reliability::residentBytes();

    std::cout << "load: " << connections << " connections, " << load["seconds"] << " s, " << load["requests"]
              << " requests, " << load["requests"] / load["seconds"] << " requests/s, " << load["saved"]
              << " saves; latency p50 " << load["p50ms"] << " ms, p99 " << load["p99ms"] << " ms, max " << load["maxms"]
              << " ms; RSS after warm-up " << warmBytes / 1024 << " KiB, at the end " << endBytes / 1024 << " KiB\n";
    // With 100 MiB after the warm-up the limit is 125 MiB. With 40 MiB a quarter is only 10, so
    // the 16 MiB minimum applies and the limit is 56 MiB.
    if (measuresMemory) {
        // Flat: growth within a quarter of the warm figure, or 16 MiB for small figures.
        EXPECT_LE(endBytes, warmBytes + std::max(warmBytes / 4, 16L << 20))
            << "warm " << warmBytes << " end " << endBytes;
    }

    // Once the requests that wrk left behind are done, the catalogue on disk is the one the service holds, and
    // the program reads it.
    service->stop();
    auto database = marrowlume::openDatabase();
    ASSERT_TRUE(database) << database.error().message();
    // The set makes the comparison independent of order. Identifier, name and region are joined,
    // so a difference in one of them makes the sets differ.
    auto describe = [](const std::vector<game::GamePtr>& games) {
        std::set<std::string> described;
        for (const auto& game : games) {
            described.insert(game->IdentifierFile + "|" + game->Name + "|" + game->IconImageRegion.Serialize());
        }
        return described;
    };
    const std::set<std::string> onDisk = describe((*database)->UserGames());
    const std::set<std::string> inMemory = describe(service->collection().UserGames());
    EXPECT_EQ(onDisk, inMemory);
    // The eight slots and Game 1 make 9. Fewer means a definition was lost, more that a
    // redefinition was added instead of replacing the old one.
    EXPECT_EQ(onDisk.size(), std::size_t(slots) + 1);
    for (int slot = 0; slot < slots; ++slot) {
        auto game = (*database)->FindGame("slot" + std::to_string(slot) + ".dat");
        ASSERT_TRUE(game);
        // The seeded names have no " by ", so this prefix shows that a save made under load
        // reached the disk.
        EXPECT_TRUE(game->Name.starts_with("Slot " + std::to_string(slot) + " by ")) << game->Name;  // redefined
        EXPECT_EQ(game->IconImageRegion.Region.Size, 20 + slot);  // the region kept
    }
    // The list handed to the script equals the seeded one, so the settings must still read back as
    // this single entry.
    EXPECT_EQ(*marrowlume::openSettings()->getDirectories(), std::vector<std::string>{directories});
}

}  // namespace

// The real program, killed with SIGKILL at varying moments while clients save definitions and settings through
// its administration service: after every kill games.txt and settings.txt load with the program's own readers
// and hold every save that was answered. Needs a display (run under tests/opengl/with_xvfb.sh) and port 1122.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "base/files.hpp"
#include "run.hpp"
#include "service.hpp"
#include "support/fake_http_server.hpp"
#include "support/http_client.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"

// Runs a child program round after round on one home directory, so every start works with the
// files the previous kill left behind. In most rounds three client threads post saves while the
// main thread waits for an answer, sleeps for a delay and kills the child; every sixth round kills
// it early, without clients. The clients record what was answered in lists shared under a mutex.
// Once they are joined, the test process opens the state files itself and compares them with those
// lists, which carry over from round to round.
extern char** environ;

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int rounds = 12;
#else
// Every sixth round is a start-up kill, so 25 rounds give 4 of them (5, 11, 17, 23) and 21 with
// clients; 12 rounds give 2 and 10.
constexpr int rounds = 25;
#endif
constexpr int port = 1122;

// The program in its normal run, its output going to `log`.
class Program {
public:
    // The child gets this process's environment with HOME replaced, so it keeps its state under
    // the test's directory.
    Program(const std::string& home, const std::string& log) {
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e) {
            if (!std::string_view(*e).starts_with("HOME=")) variables.emplace_back(*e);
        }
        variables.push_back("HOME=" + home);
        std::vector<char*> envp;
        // The pointers are taken only once `variables` is complete, because a growing vector moves
        // its strings and would leave earlier pointers dangling.
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_APPEND keeps the output of earlier rounds, as all rounds share one log; descriptor 2
        // then becomes a copy of 1, so errors land there too.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string path = MARROWLUME_PROGRAM;
        char* argv[] = {path.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // An ASSERT that leaves the test in the middle of a round still ends the child here and frees
    // the port.
    ~Program() { kill(); }
    void kill() {
        // Also makes a second call harmless: kill(-1, ...) would signal every process the user may
        // signal, and 0 the test's own process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // With WNOHANG, waitpid returns 0 while the child lives and does not block; any other result
    // means that there is no child left to wait for.
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;  // reaped: its number may go to another process
        return false;
    }

private:
    pid_t pid_ = -1;
};

testsupport::HttpReply call(const std::string& target, const std::string& body) {
    testsupport::HttpCall request;
    request.target = target;
    request.body = body;
    request.host = "localhost:" + std::to_string(port);
    return testsupport::httpRequest(port, request);
}

bool answersVersion() {
    try {
        return call("/version", "").status == 200;
    } catch (const std::exception&) {
        // A refused connection is normal while the program starts, so it counts as "not yet" and
        // the caller polls again.
        return false;
    }
}

// One acknowledged save: the key to look the definition up by and the name it must have.
struct Saved {
    std::string identifierFile;
    std::string name;
};

TEST(KillDuringSaves, LeavesFilesThatLoadAndHoldEveryAnsweredSave) {
    testsupport::TemporaryDirectory root;
    const std::string home = root.file("home");
    const std::string state = home + "/.marrowlume";
    const std::string log = root.file("program.log");
    // The readers below are called without a path, so this process needs the same HOME as the
    // child.
    reliability::HomeVariable homeVariable(home);
    const std::string alpha = root.file("games/Alpha");
    testsupport::writeTestFile(alpha + "/alpha.exe", "1");
    testsupport::writeTestFile(alpha + "/data/alpha.pak", "1");
    testsupport::FakeHttpServer pictures;
    pictures.serve("/cover.png", testsupport::encodePicture(
                                     testsupport::greyPicture(40, 30, [](int x, int y) { return (x * 5 + y * 3) % 256; }),
                                     "png"));
    // The second entry is different for each round and index (round 3, index 2 ends in
    // "missing/3-2"), so comparing lists tells exactly which save is on disk.
    auto directoriesOf = [&](int round, int index) {
        return std::vector<std::string>{root.file("games") + "/*",
                                        root.file("missing/" + std::to_string(round) + "-" + std::to_string(index))};
    };
    // Matches the file written next, so a kill before the first settings save still has a list to
    // compare with.
    std::vector<std::string> settingsAnswered = {root.file("games") + "/*"};
    testsupport::writeTestFile(state + "/settings.txt", settingsAnswered.front());

    std::vector<Saved> answered;  // every definition whose save was answered, over all rounds
    int killedWhileSaving = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Program program(home, log);
        // Ranges from 20 to 619 ms and differs in every round: round 1 gives 117, round 6 gives
        // 602, round 7 wraps to 99.
        const auto delay = std::chrono::milliseconds(20 + (round * 97) % 600);
        // The list sent but not yet answered; empty when there is none.
        std::vector<std::string> settingsInFlight;
        if (round % 6 == 5) {
            // Killed during start-up, or whenever the delay ends.
            std::this_thread::sleep_for(delay / 4);
            // For round 5 the delay is 505 ms, so the kill comes after about 126 ms.
            program.kill();
        } else {
            // Polling ends at the first answer, when the program exits, or after a minute; the
            // assertion below tells these apart.
            const auto deadline = Clock::now() + 60s;
            while (!answersVersion() && program.running() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
            ASSERT_TRUE(answersVersion()) << "the program did not start serving:\n" << testsupport::readTestFile(log);

            // Guards `answered`, both settings lists and `unexpectedReply`; `unexpected` is atomic
            // because the waiting loop reads it without the lock.
            std::mutex mutex;
            std::atomic<bool> unexpected{false};
            std::string unexpectedReply;
            std::vector<std::thread> clients;
            for (int t = 0; t < 2; ++t) {
                // `t` is copied because the loop variable changes while the thread runs; the other
                // captures outlive the threads, which are joined below.
                clients.emplace_back([&, t] {
                    for (int i = 0;; ++i) {
                        // No identifier is used twice, so a later save cannot hide the loss of an
                        // earlier one.
                        const std::string id = fmt::format("r{}-t{}-{}.dat", round, t, i);
                        const std::string name = fmt::format("Game {} {} {}", round, t, i);
                        // The values are pasted in without JSON escaping, so they must not contain
                        // quotes or backslashes.
                        const std::string body = R"({"save":true,"installation":{"path":")" + alpha +
                                                 R"("},"game":{"name":")" + name +
                                                 R"(","executableFile":"alpha.exe","identifierFile":")" + id +
                                                 R"(","iconURL":")" + pictures.url("/cover.png") +
                                                 R"(","iconRegion":{"left":0,"top":0,"size":16}}})";
                        try {
                            const auto reply = call("/setInstallationGame", body);
                            // Status 200 alone proves nothing, since a failed save also answers
                            // 200 and differs only in saveStatus.
                            if (reply.status != 200 || json::parse(reply.body).value("saveStatus", "") != "Complete") {
                                std::lock_guard lock(mutex);
                                unexpectedReply = reply.body;
                                unexpected = true;
                                return;
                            }
                        } catch (const std::exception&) {
                            // A reply cut short so that it no longer parses ends up here too and
                            // is not counted as answered.
                            return;  // killed
                        }
                        // Recorded only after the reply: a save that reached the disk but whose
                        // answer was lost is not demanded later.
                        std::lock_guard lock(mutex);
                        answered.push_back({id, name});
                    }
                });
            }
            // Only one client saves settings, because the file holds a single list and with two
            // writers the last one would be unknown.
            clients.emplace_back([&] {
                for (int i = 0;; ++i) {
                    const auto directories = directoriesOf(round, i);
                    {
                        // Noted before sending, as the kill may fall between the write of the file
                        // and the reply; it stays set if the request fails.
                        std::lock_guard lock(mutex);
                        settingsInFlight = directories;
                    }
                    try {
                        const auto reply = call("/setDirectories", json(directories).dump());
                        if (reply.status != 200) {
                            std::lock_guard lock(mutex);
                            unexpectedReply = reply.body;
                            unexpected = true;
                            return;
                        }
                    } catch (const std::exception&) {
                        return;
                    }
                    std::lock_guard lock(mutex);
                    settingsAnswered = directories;
                    settingsInFlight.clear();
                }
            });
            // The kill comes a varying time after the first save was answered.
            const auto answeredBefore = [&] {
                // The clients already run, so the count may include a save of this round; the loop
                // below then waits for one more.
                std::lock_guard lock(mutex);
                return answered.size();
            }();
            const auto firstDeadline = Clock::now() + 60s;
            while (program.running() && !unexpected && Clock::now() < firstDeadline) {
                {
                    std::lock_guard lock(mutex);
                    if (answered.size() > answeredBefore) break;
                }
                std::this_thread::sleep_for(5ms);
            }
            std::this_thread::sleep_for(delay);
            program.kill();
            // Joining must follow the kill, since the clients loop until a request fails.
            for (auto& client : clients) client.join();
            ASSERT_FALSE(unexpected) << unexpectedReply << "\n" << testsupport::readTestFile(log);
            ++killedWhileSaving;
        }

        // What the killed program left: the program's readers load it, and it holds every answered save.
        auto database = marrowlume::openDatabase();
        ASSERT_TRUE(database) << database.error().message() << "\n" << testsupport::readTestFile(log);
        // Covers the saves of all earlier rounds as well, so a definition dropped by a later
        // rewrite is noticed.
        for (const Saved& saved : answered) {
            auto game = (*database)->FindGame(saved.identifierFile);
            ASSERT_TRUE(game) << saved.identifierFile << " was answered but is not in games.txt";
            EXPECT_EQ(game->Name, saved.name);
        }
        auto settings = marrowlume::openSettings();
        ASSERT_TRUE(settings);
        auto directories = settings->getDirectories();
        ASSERT_TRUE(directories) << directories.error().message();
        // Without the emptiness test, an empty list read from disk would equal an empty
        // `settingsInFlight` and pass.
        EXPECT_TRUE(*directories == settingsAnswered || (!settingsInFlight.empty() && *directories == settingsInFlight))
            << "settings.txt holds neither the last answered list nor the one being saved";
        // An unanswered list that reached the disk becomes the expected one; otherwise a following
        // start-up kill, which saves nothing, would be compared with an outdated list.
        if (*directories == settingsInFlight) settingsAnswered = settingsInFlight;
    }
    EXPECT_GT(killedWhileSaving, rounds / 2);
    EXPECT_GE(answered.size(), std::size_t(killedWhileSaving));
    std::size_t leftovers = 0;
    const auto entries = base::readDirectory(state);
    ASSERT_TRUE(entries);
    // Counted for the printed summary only: a kill in the middle of a write may leave such a file,
    // so it is no failure.
    for (const auto& entry : *entries) leftovers += entry.name.starts_with(".");
    std::cout << rounds << " kills, " << answered.size() << " answered saves, " << leftovers
              << " unfinished temporaries left in the state directory\n";
}

}  // namespace

/*
 * Checks that a log line reaches both the installed logger and standard output whole, and only the
 * logger when silent. Log is shared by the process, so each test removes its logger and resets
 * what it changed.
 */
#include "webhost/log/log.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using webhost::log::Log;

TEST(WebHostLog, WritesWholeLinesToTheLoggerAndStandardOutputFromManyThreads) {
    std::mutex mutex;
    std::vector<std::string> logged;
    Log.setLogger([&](std::string_view line) {
        // Writers log from four threads, and the vector needs its own guard whatever locking the
        // log does.
        std::lock_guard lock(mutex);
        logged.emplace_back(line);
    });
    constexpr int threads = 4;
    constexpr int lines = 200;
    testing::internal::CaptureStdout();
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < lines; ++i) webhost::log::Write("writer {} line {} ({})", t, i, std::string(50, 'x'));
        });
    }
    // After the joins nobody writes any more, so logged can be read without the mutex.
    for (std::thread& writer : writers) writer.join();
    const std::string output = testing::internal::GetCapturedStdout();
    Log.setLogger(nullptr);

    // The sets below would hide a line logged twice; the count of 4 * 200 = 800 rules that out.
    ASSERT_EQ(logged.size(), static_cast<size_t>(threads * lines));
    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < lines; ++i) expected.insert(fmt::format("writer {} line {} ({})", t, i, std::string(50, 'x')));
    }
    EXPECT_EQ(std::set<std::string>(logged.begin(), logged.end()), expected);
    std::set<std::string> printed;
    std::istringstream stream(output);
    // Order between threads is open, so lines are compared as a set. Two lines run together would
    // match no expected one.
    for (std::string line; std::getline(stream, line);) printed.insert(line);
    EXPECT_EQ(printed, expected);
    EXPECT_TRUE(output.ends_with("\n"));
}

TEST(WebHostLog, SilentWritesOnlyToTheLogger) {
    std::vector<std::string> logged;
    Log.setLogger([&](std::string_view line) { logged.emplace_back(line); });
    Log.setSilent(true);
    testing::internal::CaptureStdout();
    webhost::log::Write("serve couldn't serve ({})", "reason");
    const std::string output = testing::internal::GetCapturedStdout();
    Log.setSilent(false);
    Log.setLogger(nullptr);
    // Silence concerns standard output alone; the logger must still get the formatted line.
    EXPECT_EQ(output, "");
    EXPECT_EQ(logged, std::vector<std::string>{"serve couldn't serve (reason)"});
}

}  // namespace

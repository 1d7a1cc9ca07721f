// One program at a time on POSIX systems: the lock on running.lock in the home directory, held by another open
// file as another process would hold it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "instance.hpp"
#include "run.hpp"
#include "support/temporary.hpp"

namespace {

// A lock on the file through a descriptor of its own, released when it goes.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : descriptor_(::open(path.c_str(), O_RDWR | O_CREAT, 0600)) {}
    ~HeldLock() { ::close(descriptor_); }
    bool lock() { return ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0; }

private:
    int descriptor_;
};

std::string printedBy(const std::vector<std::string>& arguments, base::Status& status) {
    std::FILE* out = std::tmpfile();
    status = marrowlume::run(arguments, out, marrowlume::instanceClaim::claim);
    std::rewind(out);
    std::string printed(4096, '\0');
    printed.resize(std::fread(printed.data(), 1, printed.size(), out));
    std::fclose(out);
    return printed;
}

TEST(SingleInstance, ASecondNormalRunSaysSoAndOpensNothing) {
    testsupport::TemporaryHome home;
    testsupport::makeDirectories(home.stateDirectory());
    {
        HeldLock other(home.stateDirectory() + "/running.lock");
        ASSERT_TRUE(other.lock());
        base::Status status;
        EXPECT_EQ(printedBy({}, status), "Marrowlume is already running\n");
        EXPECT_TRUE(status);
        EXPECT_FALSE(std::filesystem::exists(home.stateDirectory() + "/icons"));  // nothing opened
        auto claimed = marrowlume::claimSingleInstance(home.stateDirectory());
        ASSERT_TRUE(claimed);
        EXPECT_FALSE(*claimed);
    }
    // Released: this process takes it, keeps it, and another holder cannot.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto claimed = marrowlume::claimSingleInstance(home.stateDirectory());
        ASSERT_TRUE(claimed) << claimed.error().message();
        EXPECT_TRUE(*claimed);
    }
    HeldLock other(home.stateDirectory() + "/running.lock");
    EXPECT_FALSE(other.lock());
    if (auto mode = testsupport::permissionBits(home.stateDirectory() + "/running.lock")) {
        EXPECT_EQ(*mode, 0600u);
    }
}

TEST(SingleInstance, ALockThatCannotBeOpenedEndsTheRunWithItsReason) {
    testsupport::TemporaryHome home;
    testsupport::makeDirectories(home.stateDirectory() + "/running.lock");  // a directory in its place
    base::Status status;
    EXPECT_EQ(printedBy({}, status), "");
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().message().starts_with("run couldn't check for a running Marrowlume (open "))
        << status.error().message();
}

}  // namespace

// A window that cannot be made (an X server without GLX): the failure names each step once.
#include <gtest/gtest.h>

#include <cstdio>

#include "launcher/launcher.hpp"
#include "support/fake_icon_source.hpp"

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Each search resumes one character after the last hit, so overlapping matches count too: "aa"
    // in "aaa" gives 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(WindowCreation, FailureNamesTheStepOnce) {
    testsupport::FakeIconSource icons;
    std::FILE* out = std::tmpfile();
    auto ran = launcher::Run(testsupport::gridOf({"a", "b", "c"}), nullptr, icons, false, out);
    std::fclose(out);
    EXPECT_TRUE(icons.wishes.empty()) << "no handler ran";
    ASSERT_FALSE(ran);
    const std::string message = ran.error().message();
    EXPECT_TRUE(message.starts_with("run couldn't start OpenGL (Start couldn't run OpenGL (run couldn't create window ("))
        << message;
    // The prefix check above would still pass if an outer step repeated the innermost words
    // further on, so the count covers the whole message; exactly 1 also rules out their absence.
    EXPECT_EQ(occurrences(message, "couldn't create window"), 1u) << message;
}

}  // namespace

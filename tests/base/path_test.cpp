/*
 * Checks path cleaning, joining and last-element lookup against literal strings; in the expected
 * results only the forward slash separates elements, and a backslash is an ordinary character even
 * after a drive letter.
 */
#include <gtest/gtest.h>

#include "base/path.hpp"

namespace {

TEST(Path, CleanFollowsLexicalRules) {
    // In "a/b/../../.." two steps up cancel b and a, and the third stays. "C:\\x/../y" gives "y"
    // because "C:\\x" is one element.
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},          {"/", "/"},           {"a//b", "a/b"},      {"a/./b/", "a/b"},
        {"a/../b", "b"},    {"../a", "../a"},     {"/../a", "/a"},      {"a/b/../../..", ".."},
        {"C:/Games/", "C:/Games"}, {"C:\\x\\..\\y", "C:\\x\\..\\y"}, {"C:\\x/../y", "y"}, {"./", "."},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(base::cleanPath(input), expected) << input;
}

TEST(Path, JoinUsesOneSlashAndKeepsBackslashes) {
    EXPECT_EQ(base::joinPath("/home/u", ".marrowlume"), "/home/u/.marrowlume");
    EXPECT_EQ(base::joinPath("C:\\Users\\u", ".marrowlume"), "C:\\Users\\u/.marrowlume");
    EXPECT_EQ(base::joinPath("/home/u/", "/settings.txt"), "/home/u/settings.txt");
    EXPECT_EQ(base::joinPath("", "x"), "x");
    EXPECT_EQ(base::joinPath("", ""), "");
}

TEST(Path, LastElement) {
    EXPECT_EQ(base::lastElement("C:/Games/Alpha"), "Alpha");
    EXPECT_EQ(base::lastElement("C:/Games/Alpha/"), "Alpha");
    EXPECT_EQ(base::lastElement("C:\\Games\\Alpha"), "C:\\Games\\Alpha");
    EXPECT_EQ(base::lastElement(""), ".");
    EXPECT_EQ(base::lastElement("//"), "/");
}

}  // namespace

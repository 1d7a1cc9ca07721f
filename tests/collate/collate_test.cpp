// Names in the order people expect, on both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "collate/collate.hpp"

namespace {

TEST(Collate, AMixedListSortsAsPeopleExpect) {
    // Accents under their letters, case beside case (lower first), numbers as numbers, leading articles left alone.
    const std::vector<std::string> expected = {
        "Alpha Centauri", "half-life", "Half-Life", "Half-Life 2", "Half-Life 10", "kohi-break",
        "Ōkami HD", "Portal", "Steamworks Shared", "The Witcher 3", "Wallpaper Engine", "Zelda",
    };
    std::vector<std::string> shuffled = expected;
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::vector<std::string> byKey = shuffled;
        std::stable_sort(byKey.begin(), byKey.end(),
                         [](const std::string& a, const std::string& b) { return collate::sortKey(a) < collate::sortKey(b); });
        EXPECT_EQ(byKey, expected);
        std::vector<std::string> byCompare = shuffled;
        std::stable_sort(byCompare.begin(), byCompare.end(),
                         [](const std::string& a, const std::string& b) { return collate::compare(a, b) < 0; });
        EXPECT_EQ(byCompare, expected);
    }
    EXPECT_LT(collate::compare("Half-Life 2", "Half-Life 10"), 0);
    EXPECT_EQ(collate::compare("Zelda", "Zelda"), 0);
    // Bytes that are no UTF-8 still sort, and stay apart from the names they resemble.
    EXPECT_NE(collate::sortKey("Ok\xff"), collate::sortKey("Ok"));
}

}  // namespace

#pragma once
// Games lists for tests: as text, and gzip-compressed like the built-in catalogue.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/io.hpp"
#include "game/builtin.hpp"

namespace testsupport {

inline std::string gamesListText(const std::vector<game::Game>& games) {
    std::vector<game::GamePtr> pointers;
    for (const game::Game& g : games) pointers.push_back(std::make_shared<const game::Game>(g));
    base::StringWriter writer;
    EXPECT_TRUE(game::writeGames(writer, pointers));
    return writer.text;
}

// A built-in catalogue holding the games, for game::NewDatabase.
inline std::string compressedCatalogue(const std::vector<game::Game>& games) {
    auto compressed = game::compress(gamesListText(games));
    EXPECT_TRUE(compressed);
    return compressed ? *compressed : std::string();
}

}  // namespace testsupport

#pragma once
// The games list text format, and the built-in catalogue compiled into the program.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "game/game.hpp"

namespace game {

// Five lines per game: name, executable file, identifier file, image region text, icon URL.
base::Result<std::vector<Game>> readGames(base::Reader& reader);
base::Status writeGames(base::Writer& writer, const std::vector<GamePtr>& games);

// True when the text, with its line end, fits on one line that readGames takes back.
bool fitsGamesListLine(std::string_view text);

// gzip at the best level.
base::Result<std::string> compress(std::string_view properties);

// One line of C++ defining `builtinGameProperties` from the compressed list, every byte as \xNN.
base::Result<std::string> GenerateBuiltins(std::string_view properties);

// The compressed built-in games list compiled into the program.
std::string_view builtinGameData();

}  // namespace game

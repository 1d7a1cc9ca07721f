// The built-in catalogue, generated at build time from the readable games list.
#include "game/builtin.hpp"

namespace game {

#include "builtin_games.inc"

std::string_view builtinGameData() { return {builtinGameProperties, sizeof builtinGameProperties - 1}; }

}  // namespace game

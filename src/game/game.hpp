#pragma once
// A game definition: how to recognise a game in an installation, and which icon shows it.

#include <memory>
#include <string>

#include "icon/imageregion.hpp"

namespace game {

struct Game {
    bool Builtin = false;
    std::string Name;
    std::string ExecutableFile;   // relative to the installation directory, "/" between elements
    std::string IdentifierFile;   // the definition's key, in the same form
    icon::ImageRegion IconImageRegion;
    std::string IconURL;
};

// Definitions are shared and never changed once stored.
using GamePtr = std::shared_ptr<const Game>;

Game NewGame(std::string name, std::string executableFile, std::string identifierFile,
             icon::ImageRegion iconImageRegion, std::string iconURL);

// The field values of a game, for messages.
std::string describe(const Game& game);

}  // namespace game

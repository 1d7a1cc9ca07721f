#pragma once
// Every game definition: the read-only built-in catalogue and the user's own, kept in games.txt.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "game/builtin.hpp"
#include "game/game.hpp"

namespace game {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Definitions are keyed by their identifier file as the file system compares names (base::fileNameKey): on
// Windows "Morrowind.exe" finds the definition of "morrowind.exe". Each keeps the text it was written with.
class Database {
public:
    // The user definition for the identifier file, else the built-in one, else null.
    GamePtr FindGame(std::string_view file) const;
    // Built-in definitions first, then the user's.
    std::vector<GamePtr> All() const;
    std::vector<GamePtr> UserGames() const;
    base::Status Store(Game game);
    base::Status Remove(std::string_view identifierFile);

private:
    friend base::Result<std::shared_ptr<Database>> NewDatabase(std::string, std::string_view);
    explicit Database(std::string userGamesFilePath) : userGamesFilePath(std::move(userGamesFilePath)) {}

    base::Status loadBuiltinGames(std::string_view compressed);
    base::Status loadUserGames();
    base::Status saveUserGames() const;

    std::unordered_map<std::string, GamePtr, StringHash, std::equal_to<>> builtinGamesByIdentifierFile;
    std::map<std::string, GamePtr, std::less<>> userGamesByIdentifierFile;
    // User definitions of games.txt whose identifier files differ from a later one's only in letter case (only
    // where names compare without case): never found, but written back, so that no definition is lost.
    std::vector<GamePtr> caseTwins;
    std::string userGamesFilePath;
};

// Loads the built-in catalogue (the program's own unless given) and the user's games file.
base::Result<std::shared_ptr<Database>> NewDatabase(std::string userGamesFilePath,
                                                    std::string_view builtinGames = builtinGameData());

}  // namespace game

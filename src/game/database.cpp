/*
 * Keeps game definitions in two maps keyed by identifier file: the built-in ones, unpacked from a
 * gzip list, and the user's, read from a file in the same text format. A lookup tries the user's
 * map first, so a user's definition hides the built-in one with the same key. Store and Remove
 * change the user's map and then write the whole file anew. Nothing here takes a lock, so callers
 * must keep changes apart from other calls.
 */
#include "game/database.hpp"

#include "base/files.hpp"
#include "base/gzip.hpp"
#include "game/builtin.hpp"
#include "game/names.hpp"

namespace game {
namespace {

// The games list holds each text on a line of its own and must read every text and region back: the reader drops
// a carriage return at a line's end, takes an address "-" for the empty one and refuses over-long lines.
bool fitsGamesList(const Game& game) {
    for (const std::string* text : {&game.Name, &game.ExecutableFile, &game.IdentifierFile, &game.IconURL}) {
        if (text->find('\n') != std::string::npos || text->ends_with('\r') || !fitsGamesListLine(*text)) return false;
    }
    if (game.IconURL == "-") return false;
    // The region is tried by a round trip, written and parsed back, because one unreadable line
    // makes readGames fail, and with it the next NewDatabase.
    const std::string region = game.IconImageRegion.Serialize();
    return fitsGamesListLine(region) && icon::ParseImageRegion(region).has_value();
}

// Returns a string of its own, as the view from fileNameKey may point into `storage`, which ends
// with this function.
std::string keyOf(std::string_view identifierFile) {
    std::string storage;
    return std::string(base::fileNameKey(identifierFile, storage));
}

// The user's definitions as games.txt keeps them: the case twins first, so that the ones found, read later,
// hide them again.
std::vector<GamePtr> withTwins(const std::vector<GamePtr>& twins, std::vector<GamePtr> games) {
    games.insert(games.begin(), twins.begin(), twins.end());
    return games;
}

}  // namespace

base::Result<std::shared_ptr<Database>> NewDatabase(std::string userGamesFilePath, std::string_view builtinGames) {
    std::shared_ptr<Database> database(new Database(std::move(userGamesFilePath)));
    if (auto loaded = database->loadBuiltinGames(builtinGames); !loaded) {
        return base::fail("NewDatabase couldn't load builtin games ({})", loaded.error());
    }
    if (auto loaded = database->loadUserGames(); !loaded) {
        return base::fail("NewDatabase couldn't load user games ({})", loaded.error());
    }
    return database;
}

base::Status Database::loadBuiltinGames(std::string_view compressed) {
    auto reader = base::GzipReader::open(compressed);
    if (!reader) return base::fail("loadBuiltins couldn't create decompressor ({})", reader.error());
    auto games = readGames(**reader);
    if (!games) return base::fail("loadBuiltins couldn't read games ({})", games.error());
    // Closed before anything is stored, so an error that shows only at the end of the data leaves
    // the map empty.
    if (auto closed = (*reader)->close(); !closed) {
        return base::fail("loadBuiltins couldn't close decompressor ({})", closed.error());
    }
    for (Game& game : *games) {
        game.Builtin = true;
        // Made in a statement of its own: within the call below, the move could be evaluated first
        // and leave no name to make the key from.
        std::string key = keyOf(game.IdentifierFile);
        builtinGamesByIdentifierFile.insert_or_assign(std::move(key), std::make_shared<const Game>(std::move(game)));
    }
    return base::ok();
}

base::Status Database::loadUserGames() {
    auto file = base::FileReader::openIfExists(userGamesFilePath);
    if (!file) return base::fail("loadUserGames couldn't open the files ({})", file.error());
    // No file yet means no definitions of the user's, which is not a failure.
    if (!*file) return base::ok();
    base::Status result = base::ok();
    auto games = readGames(**file);
    if (!games) {
        result = base::fail("loadUserGames couldn't read games ({})", games.error());
    } else {
        for (Game& game : *games) {
            game.Builtin = false;
            std::string key = keyOf(game.IdentifierFile);
            auto stored = std::make_shared<const Game>(std::move(game));
            auto [place, added] = userGamesByIdentifierFile.try_emplace(std::move(key), stored);
            if (added) continue;
            // If "A.DAT" and then "a.dat" give the same key, "A.DAT" moves to caseTwins and
            // "a.dat" takes its place. A repeat with the same spelling just replaces the earlier
            // one. `stored` was passed to try_emplace as a copy, so it is still there to assign.
            if (place->second->IdentifierFile != stored->IdentifierFile) caseTwins.push_back(std::move(place->second));
            place->second = std::move(stored);
        }
    }
    if (auto closed = (*file)->close(); !closed) {
        return base::fail("loadUserGames couldn't close file ({}) previous error ({})", closed.error(),
                          base::errorText(result));
    }
    return result;
}

base::Status Database::saveUserGames() const {
    auto file = base::FileReplacement::create(userGamesFilePath);
    if (!file) return base::fail("saveUserGames couldn't open the files ({})", file.error());
    base::Status result = base::ok();
    // The twins are in no map, so without them here each save would drop them from the user's
    // file.
    if (auto written = writeGames(**file, withTwins(caseTwins, UserGames())); !written) {
        result = base::fail("saveUserGames couldn't write games ({})", written.error());
        // The target keeps its previous content; the temporary is dropped.
        return result;
    }
    if (auto closed = (*file)->commit(); !closed) {
        return base::fail("saveUserGames couldn't close file ({}) previous error ({})", closed.error(),
                          base::errorText(result));
    }
    return result;
}

GamePtr Database::FindGame(std::string_view identifierFile) const {
    std::string storage;
    const std::string_view file = base::fileNameKey(identifierFile, storage);
    if (auto user = userGamesByIdentifierFile.find(file); user != userGamesByIdentifierFile.end()) return user->second;
    if (auto builtin = builtinGamesByIdentifierFile.find(file); builtin != builtinGamesByIdentifierFile.end()) {
        return builtin->second;
    }
    return nullptr;
}

// Hides nothing, unlike FindGame: a key in both maps comes twice, the built-in definition before
// the user's. With 100 built-in games and 3 of the user's, the result has 103 entries. Case twins
// are left out.
std::vector<GamePtr> Database::All() const {
    std::vector<GamePtr> games;
    games.reserve(builtinGamesByIdentifierFile.size() + userGamesByIdentifierFile.size());
    for (const auto& [file, game] : builtinGamesByIdentifierFile) games.push_back(game);
    for (const auto& [file, game] : userGamesByIdentifierFile) games.push_back(game);
    return games;
}

std::vector<GamePtr> Database::UserGames() const {
    std::vector<GamePtr> games;
    games.reserve(userGamesByIdentifierFile.size());
    for (const auto& [file, game] : userGamesByIdentifierFile) games.push_back(game);
    return games;
}

base::Status Database::Store(Game game) {
    if (game.ExecutableFile.empty() || game.IdentifierFile.empty() || game.Name.empty()) {
        return base::fail("Store received incomplete game ({})", describe(game));
    }
    if (game.IconImageRegion.IsEmpty()) {
        // An empty region means to keep the picture the game has, from the user's definition or
        // else the built-in one; a game not yet known must bring its own.
        GamePtr existing = FindGame(game.IdentifierFile);
        if (!existing) return base::fail("Store received an incomplete game ({})", describe(game));
        game.IconImageRegion = existing->IconImageRegion;
    }
    if (auto problem = nameProblem(game.Name)) return base::fail("Store received a game whose name {}", *problem);
    for (const auto& [what, file] : {std::pair{"executable file", &game.ExecutableFile}, {"identifier file", &game.IdentifierFile}}) {
        if (auto problem = fileProblem(*file)) return base::fail("Store received a game whose {} {}", what, *problem);
    }
    // The checks all come before the first change, so a refused game leaves both the map and the
    // file as they were.
    if (!fitsGamesList(game)) {
        return base::fail("Store received a game that the games list cannot hold ({})", describe(game));
    }
    // The new definition supersedes a twin of exactly this spelling; twins spelled otherwise stay.
    std::erase_if(caseTwins, [&](const GamePtr& twin) { return twin->IdentifierFile == game.IdentifierFile; });
    std::string key = keyOf(game.IdentifierFile);
    userGamesByIdentifierFile.insert_or_assign(std::move(key), std::make_shared<const Game>(std::move(game)));
    // When saving fails, the error is returned but the definition stays in memory.
    if (auto saved = saveUserGames(); !saved) return base::fail("Store failed to save ({})", saved.error());
    return base::ok();
}

base::Status Database::Remove(std::string_view identifierFile) {
    std::string storage;
    // Only the user's map is touched, so a built-in definition with this key shows again in
    // FindGame. A name that is not found is no error, and the file is still rewritten.
    if (auto found = userGamesByIdentifierFile.find(base::fileNameKey(identifierFile, storage)); found != userGamesByIdentifierFile.end()) {
        userGamesByIdentifierFile.erase(found);
    }
    if (auto saved = saveUserGames(); !saved) return base::fail("Remove couldn't save database ({})", saved.error());
    return base::ok();
}

}  // namespace game

/*
 * Matches the files of the scanned installations against the database and keeps the result in a
 * map from installation directory to matching games. SetDirectories, Store and Remove first change
 * the collection behind them and then call Scan, which rebuilds the map; the queries read it as
 * the last scan left it. Definitions are compared by pointer, which works because the map and
 * findConflict take them from the same database.
 */
#include "game/identity.hpp"

#include <algorithm>
#include <cstdint>

#include "collate/collate.hpp"
#include "game/builtin.hpp"
#include "game/names.hpp"

namespace game {
namespace {

// Strips spaces and nothing else: a tab still counts as text. The result is a view into the
// argument and must not outlive its bytes.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool hasLineFeed(std::string_view text) { return text.find('\n') != std::string_view::npos; }

}  // namespace

IdentifiedCollection::IdentifiedCollection(std::shared_ptr<InstallationCollection> installations,
                                           std::shared_ptr<Database> games)
    : installations(std::move(installations)), games(std::move(games)) {
    Scan();
}

std::shared_ptr<IdentifiedCollection> NewIdentifiedCollection(std::shared_ptr<InstallationCollection> installations,
                                                              std::shared_ptr<Database> games) {
    return std::make_shared<IdentifiedCollection>(std::move(installations), std::move(games));
}

// Nothing carries over from the previous map. InstalledGamePtr values handed out earlier stay
// valid but go on describing the earlier scan.
void IdentifiedCollection::Scan() {
    decltype(installationPathGames) scanned;
    for (const InstallationPtr& installation : installations->All()) {
        auto installed = std::make_shared<InstalledGame>();
        installed->Installation = installation;
        // A definition matches when one of the files is its identifier file and its executable is
        // there too. Two different definitions that both match make the installation a conflicting
        // one.
        for (std::string_view file : installation->Files) {
            GamePtr game = games->FindGame(file);
            // Where names differ only in case (possible beside Windows), two files may find one definition.
            if (game && installation->ContainsFile(game->ExecutableFile) &&
                std::find(installed->Games.begin(), installed->Games.end(), game) == installed->Games.end()) {
                installed->Games.push_back(std::move(game));
            }
        }
        // Two specifications can yield the same directory, such as a parent and one of its
        // children named directly; the later entry replaces the earlier.
        scanned.insert_or_assign(installation->Directory, std::move(installed));
    }
    installationPathGames = std::move(scanned);
}

base::Status IdentifiedCollection::SetDirectories(const std::vector<std::string>& directorySpecifications,
                                                  ScanMode mode) {
    // On failure the collection keeps its old installations, so the map still fits them without a
    // new scan.
    if (auto set = installations->SetDirectories(directorySpecifications, mode); !set) {
        return base::fail("SetDirectories couldn't update directory set ({})", set.error());
    }
    Scan();
    return base::ok();
}

base::Status IdentifiedCollection::Store(Game game, std::string_view) {
    if (auto stored = games->Store(std::move(game)); !stored) {
        return base::fail("Store couldn't store game ({})", stored.error());
    }
    // The map still points to the definitions from before the change; without a new scan
    // findConflict could take a replaced definition and its successor for two games.
    Scan();
    return base::ok();
}

base::Status IdentifiedCollection::Remove(std::string_view identifierFile) {
    if (auto removed = games->Remove(identifierFile); !removed) {
        return base::fail("Remove couldn't remove game from database ({})", removed.error());
    }
    // The removed definition may have hidden a built-in one with the same identifier file, which
    // the new scan can now find.
    Scan();
    return base::ok();
}

InstalledGamePtr IdentifiedCollection::Get(std::string_view installationPath) const {
    auto found = installationPathGames.find(installationPath);
    return found == installationPathGames.end() ? nullptr : found->second;
}

std::vector<InstalledGamePtr> IdentifiedCollection::InstalledGames() const {
    std::vector<InstalledGamePtr> result;
    result.reserve(installationPathGames.size());
    for (const auto& [path, installed] : installationPathGames) result.push_back(installed);
    return result;
}

std::vector<InstalledGamePtr> IdentifiedCollection::IdentifiedInstallations() const {
    // By the game's name as people sort names, then byte for byte, then by installation directory: the same
    // order at every start.
    struct keyed {
        std::string key;
        InstalledGamePtr installed;
    };
    std::vector<keyed> found;
    for (const auto& [path, installed] : installationPathGames) {
        // Unidentified and conflicting installations are passed over, so Games.front() is valid in
        // the comparison below. The sort key is computed once per entry, not at each comparison.
        if (installed->Games.size() == 1) found.push_back({collate::sortKey(installed->Games.front()->Name), installed});
    }
    std::sort(found.begin(), found.end(), [](const keyed& a, const keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        const std::string& first = a.installed->Games.front()->Name;
        const std::string& second = b.installed->Games.front()->Name;
        if (first != second) return first < second;
        // Directories are the map's keys and so differ: no ties remain through which the hash
        // map's unspecified order could show.
        return a.installed->Installation->Directory < b.installed->Installation->Directory;
    });
    std::vector<InstalledGamePtr> result;
    result.reserve(found.size());
    for (keyed& k : found) result.push_back(std::move(k.installed));
    return result;
}

// An identifier file without a definition is free, whatever the state of the installation. If it
// has one, the installation must be known and have exactly one game to compare with, else the call
// fails.
base::Result<IdentifiedCollection::conflict> IdentifiedCollection::findConflict(
    std::string_view identifierFile, std::string_view installationPath) const {
    GamePtr found = games->FindGame(identifierFile);
    if (!found) return conflict{};
    InstalledGamePtr installed = Get(installationPath);
    if (!installed) return base::fail("findConflict couldn't find installation at {}", installationPath);
    if (installed->Games.size() > 1) return base::fail("findConflict found multiple games at {}", installationPath);
    // The name is filled in even without a conflict: editing the installation's own game gives its
    // name with found false.
    if (installed->Games.size() == 1) return conflict{found->Name, found != installed->Games.front()};
    return base::fail("findConflict couldn't find game at {}", installationPath);
}

base::Result<UpdateValidation> IdentifiedCollection::ValidateUpdate(std::string_view name,
                                                                    std::string_view executableFile,
                                                                    std::string_view identifierFile,
                                                                    std::string_view iconURL,
                                                                    std::string_view installationPath) const {
    auto status = [](bool complete) { return complete ? ValidationStatus::Complete : ValidationStatus::Incomplete; };
    // A text that the games list cannot hold can never be saved.
    auto checked = [](std::string_view text, ValidationStatus otherwise) {
        return fitsGamesListLine(text) ? otherwise : ValidationStatus::Error;
    };
    UpdateValidation result;
    // A name of spaces alone is not complete. One with a line feed ends as Error whatever is set
    // here, because nameProblem below refuses U+000A as a control character.
    result.nameStatus = checked(name, status(!trimBlanks(name).empty() && !hasLineFeed(name)));
    result.executableStatus = checked(
        executableFile,
        status(installations->IncludesFile(installationPath, executableFile) && !hasLineFeed(executableFile)));
    result.identifierStatus = checked(
        identifierFile,
        status(installations->IncludesFile(installationPath, identifierFile) && !hasLineFeed(identifierFile)));
    // Without a URL the icon must come from the definition already stored for this identifier
    // file, so that one needs an image of its own.
    if (trimBlanks(iconURL).empty()) {
        GamePtr existing = games->FindGame(identifierFile);
        result.iconStatus = checked(iconURL, status(existing && !existing->IconImageRegion.ImageID.empty()));
    } else {
        result.iconStatus = checked(iconURL, status(!hasLineFeed(iconURL)));
    }
    // Applied after the statuses are set, so that a problem overrides them; without a problem,
    // status and text stay as they are.
    const auto refuse = [](std::optional<std::string> problem, ValidationStatus& status, std::string& why) {
        if (!problem) return;
        status = ValidationStatus::Error;
        why = std::move(*problem);
    };
    refuse(nameProblem(name), result.nameStatus, result.nameProblem);
    refuse(fileProblem(executableFile), result.executableStatus, result.executableProblem);
    refuse(fileProblem(identifierFile), result.identifierStatus, result.identifierProblem);
    auto found = findConflict(identifierFile, installationPath);
    if (!found) return base::fail("ValidateUpdate couldn't check for conflicts ({})", found.error());
    result.conflictName = std::move(found->name);
    result.conflictFound = found->found;
    return result;
}

}  // namespace game

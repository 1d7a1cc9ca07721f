#include "suggest/suggest.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/files.hpp"
#include "base/text.hpp"
#include "game/names.hpp"
#include "suggest/name.hpp"
#include "webresource/address.hpp"

namespace suggest {
namespace {

// Identifier files considered per installation, and executables offered.
constexpr size_t maximumIdentifiers = 16;
constexpr size_t maximumExecutables = 20;
// Other files than executables are taken from the top folders only.
constexpr int identifierDepths = 3;

// A draft between the two passes: its suggestion lacks only identifierFile, which is chosen from
// the identifiers once the holders are counted.
struct pending {
    const game::Installation* installation = nullptr;
    Suggestion suggestion;
    std::vector<std::string_view> identifiers;  // candidates, best first
};

// Whether a file may be suggested at all: a file of its own (no link), outside the Windows folder, within the
// length of a definition's file.
bool suggestible(const game::Installation& installation, std::string_view file, const stores::SystemFolders& system) {
    return !file.empty() && !installation.IsLink(file) && !game::fileProblem(file) &&
           !system.inWindows(installation.Directory + "/" + std::string(file));
}

// The installation's file that a record names, as the file system compares names; "" when it has none.
std::string_view fileNamed(const game::Installation& installation, std::string_view recorded) {
    if (recorded.empty()) return {};
    for (std::string_view file : installation.Files) {
        if (base::sameFileName(file, recorded)) return file;
    }
    return {};
}

// The files that could identify the game, best first: the store's own record, the executables, then other files
// of the top folders, higher ones first; never a file that many games share or that changes.
std::vector<std::string_view> identifierCandidates(const game::Installation& installation, std::string_view record,
                                                   const std::vector<std::string>& executables,
                                                   std::string_view executable, const stores::SystemFolders& system) {
    std::vector<std::string_view> candidates;
    const auto offer = [&](std::string_view file) {
        if (candidates.size() >= maximumIdentifiers || !suggestible(installation, file, system) ||
            isSharedOrChanging(file)) {
            return;
        }
        if (std::find(candidates.begin(), candidates.end(), file) == candidates.end()) candidates.push_back(file);
    };
    offer(record);
    offer(executable);
    for (const std::string& file : executables) offer(fileNamed(installation, file));
    std::array<std::vector<std::string_view>, identifierDepths> byDepth;
    for (std::string_view file : installation.Files) {
        const auto depth = static_cast<size_t>(std::count(file.begin(), file.end(), '/'));
        if (depth < byDepth.size() && byDepth[depth].size() < maximumIdentifiers) byDepth[depth].push_back(file);
    }
    for (const auto& files : byDepth) {
        for (std::string_view file : files) offer(file);
    }
    // A file that countless games ship identifies none of them while the installation has one of its own.
    std::vector<std::string_view> specificFirst;
    specificFirst.reserve(candidates.size());
    for (const bool generic : {false, true}) {
        for (std::string_view file : candidates) {
            if (isGenericName(file) == generic) specificFirst.push_back(file);
        }
    }
    return specificFirst;
}

}  // namespace

std::vector<Suggestion> Suggest(const game::IdentifiedCollection& collection, const stores::Findings& findings,
                                const FileSize& size) {
    std::unordered_map<std::string, const stores::FoundGame*> records;
    for (const stores::FoundGame& game : findings.games) records.emplace(stores::folded(game.folder), &game);

    const auto& installations = collection.collection().All();
    std::vector<pending> suggestions;
    std::unordered_set<std::string_view> seen;
    const stores::SystemFolders& system = findings.systemFolders;
    for (const game::InstallationPtr& installation : installations) {
        game::InstalledGamePtr installed = collection.Get(installation->Directory);
        if (!installed || !installed->Games.empty() || !seen.insert(installation->Directory).second) continue;
        if (system.isSystemFolder(installation->Directory)) continue;
        if (IsNotAGame(installation->Name())) continue;
        const auto record = records.find(stores::folded(installation->Directory));
        const stores::FoundGame* found = record == records.end() ? nullptr : record->second;

        pending next;
        next.installation = installation.get();
        Suggestion& suggestion = next.suggestion;
        suggestion.path = installation->Directory;
        suggestion.executableFiles = RankExecutables(*installation, size);
        std::erase_if(suggestion.executableFiles,
                      [&](const std::string& file) { return !suggestible(*installation, file, system); });
        std::string_view executable;
        if (found != nullptr) {
            executable = fileNamed(*installation, found->executable);
            if (!suggestible(*installation, executable, system)) executable = {};
            suggestion.name = found->name;
            for (const stores::Cover& cover : found->covers) {
                suggestion.iconURLs.push_back(webresource::pictureAddress(cover.web, cover.local));
            }
            if (!suggestion.iconURLs.empty()) suggestion.iconURL = suggestion.iconURLs.front();
            suggestion.source = found->source();
        } else {
            suggestion.source = fileNamesSource;
        }
        // A record's name, else the folder's; the store may have named the game after its folder too.
        const bool fromFolder = suggestion.name.empty() || suggestion.name == installation->Name();
        suggestion.name = SuggestedName(fromFolder ? installation->Name() : std::string_view(suggestion.name),
                                        fromFolder ? NameSource::Folder : NameSource::Record);
        // A name that hid nothing but what is refused: the folder's.
        if (suggestion.name.empty()) suggestion.name = SuggestedName(installation->Name(), NameSource::Folder);
        if (executable.empty() && !suggestion.executableFiles.empty()) executable = suggestion.executableFiles.front();
        if (executable.empty()) continue;
        suggestion.executableFile = std::string(executable);
        // The record's executable leads the list.
        auto& files = suggestion.executableFiles;
        files.erase(std::remove(files.begin(), files.end(), suggestion.executableFile), files.end());
        files.insert(files.begin(), suggestion.executableFile);
        if (files.size() > maximumExecutables) files.resize(maximumExecutables);
        // The candidates are views into the installation's own file list, which outlives them.
        next.identifiers = identifierCandidates(*installation,
                                                found != nullptr ? fileNamed(*installation, found->identifierFile) : "",
                                                files, fileNamed(*installation, suggestion.executableFile), system);
        suggestions.push_back(std::move(next));
    }

    // How many scanned installations hold each candidate at its relative path (as the file system compares names).
    std::unordered_map<std::string, int, game::StringHash, std::equal_to<>> holders;
    std::string key;
    for (const pending& p : suggestions) {
        for (std::string_view file : p.identifiers) holders.emplace(base::fileNameKey(file, key), 0);
    }
    if (!holders.empty()) {
        // An installation that two specifications scan ("G/*" and "G/Alpha") holds its files once.
        std::unordered_set<std::string_view> counted;
        for (const game::InstallationPtr& installation : installations) {
            if (!counted.insert(installation->Directory).second) continue;
            for (std::string_view file : installation->Files) {
                if (auto found = holders.find(base::fileNameKey(file, key)); found != holders.end()) ++found->second;
            }
        }
    }
    const game::Database& database = collection.database();
    std::vector<Suggestion> result;
    result.reserve(suggestions.size());
    for (pending& p : suggestions) {
        for (std::string_view file : p.identifiers) {
            if (holders.find(base::fileNameKey(file, key))->second == 1 && !database.FindGame(file)) {
                p.suggestion.identifierFile = std::string(file);
                break;
            }
        }
        result.push_back(std::move(p.suggestion));
    }
    return result;
}

int WaitingGames(const game::IdentifiedCollection& collection, const stores::Findings& findings) {
    int waiting = static_cast<int>(Suggest(collection, findings, nullptr).size());
    std::unordered_set<std::string> scanned;
    for (const game::InstallationPtr& installation : collection.collection().All()) {
        scanned.insert(stores::folded(installation->Directory));
    }
    for (const stores::FoundGame& game : findings.games) waiting += !scanned.contains(stores::folded(game.folder));
    return waiting;
}

FoldersOfGames FoldersOfGamesIn(const game::Installation& installation, const game::Database& database) {
    FoldersOfGames found;
    // The walk lists each folder's files together.
    std::string_view folder;
    bool gameFolder = false, identified = false;
    const auto close = [&] {
        found.gameFolders += gameFolder;
        found.identified += identified;
        gameFolder = identified = false;
    };
    for (std::string_view file : installation.Files) {
        const size_t slash = file.find('/');
        if (slash == std::string_view::npos) {
            found.topExecutable = found.topExecutable || isExecutableCandidate(file);
            continue;
        }
        if (file.substr(0, slash) != folder) {
            close();
            folder = file.substr(0, slash);
        }
        if (IsNotAGame(folder)) continue;
        const std::string_view inside = file.substr(slash + 1);
        gameFolder = gameFolder || isExecutableCandidate(inside);
        if (!identified) {
            game::GamePtr definition = database.FindGame(inside);
            identified = definition && installation.ContainsFile(std::string(folder) + "/" + definition->ExecutableFile);
        }
    }
    close();
    return found;
}

}  // namespace suggest

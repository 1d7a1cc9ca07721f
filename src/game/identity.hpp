/*
 * Joins an InstallationCollection and a Database into one view: for each installation directory,
 * the definitions found there. The view is computed by Scan and stored, so a change made directly
 * to either shared object shows here only after another Scan; the changing methods of the class
 * scan by themselves. Results are handed out as shared pointers to const, which outlive later
 * scans.
 */
#pragma once
// Identification: which definitions match each installation, and validation of an edited definition.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "game/database.hpp"
#include "game/installation.hpp"

namespace game {

struct InstalledGame {
    InstallationPtr Installation;
    std::vector<GamePtr> Games;  // none: unidentified; one: identified; several: conflicting
};

using InstalledGamePtr = std::shared_ptr<const InstalledGame>;

enum class ValidationStatus : int { Complete = 0, Incomplete = 1, Error = 2 };

// The answer for one edited definition, a status for each input field. The conflict is reported
// apart from the statuses and changes none of them.
struct UpdateValidation {
    ValidationStatus nameStatus = ValidationStatus::Incomplete;
    ValidationStatus executableStatus = ValidationStatus::Incomplete;
    ValidationStatus identifierStatus = ValidationStatus::Incomplete;
    std::string conflictName;
    // Whether conflictName is another game than the installation's own; the name can be set while
    // this is false.
    bool conflictFound = false;
    ValidationStatus iconStatus = ValidationStatus::Incomplete;
    // Why a field is an error beyond being empty or missing (nameProblem, fileProblem), else "".
    std::string nameProblem;
    std::string executableProblem;
    std::string identifierProblem;
};

class IdentifiedCollection {
public:
    IdentifiedCollection(std::shared_ptr<InstallationCollection> installations, std::shared_ptr<Database> games);

    void Scan();
    base::Status SetDirectories(const std::vector<std::string>& directorySpecifications,
                                ScanMode mode = ScanMode::LeaveOut);
    base::Status Store(Game game, std::string_view installationPath);
    base::Status Remove(std::string_view identifierFile);
    std::vector<GamePtr> UserGames() const { return games->UserGames(); }
    // Null when no installation has that directory.
    InstalledGamePtr Get(std::string_view installationPath) const;
    std::vector<InstalledGamePtr> InstalledGames() const;
    // Identified installations by game name (as people sort names: collate::sortKey), then by directory.
    std::vector<InstalledGamePtr> IdentifiedInstallations() const;
    // Checks the texts without storing anything. It fails, rather than returning statuses, when
    // the identifier file has a definition but the installation is unknown or doesn't have exactly
    // one game.
    base::Result<UpdateValidation> ValidateUpdate(std::string_view name, std::string_view executableFile,
                                                  std::string_view identifierFile, std::string_view iconURL,
                                                  std::string_view installationPath) const;

    const Database& database() const { return *games; }
    const InstallationCollection& collection() const { return *installations; }

private:
    // Default values mean that no definition has the identifier file.
    struct conflict {
        std::string name;
        bool found = false;
    };
    base::Result<conflict> findConflict(std::string_view identifierFile, std::string_view installationPath) const;

    std::shared_ptr<InstallationCollection> installations;
    std::shared_ptr<Database> games;
    // Keyed by Installation::Directory, byte for byte. StringHash and std::equal_to<> let Get look
    // up a string_view without building a string.
    std::unordered_map<std::string, InstalledGamePtr, StringHash, std::equal_to<>> installationPathGames;
};

std::shared_ptr<IdentifiedCollection> NewIdentifiedCollection(std::shared_ptr<InstallationCollection> installations,
                                                              std::shared_ptr<Database> games);

}  // namespace game

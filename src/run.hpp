#pragma once
// The program's modes and the start-up sequence of the normal run.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bitmap/compare.hpp"
#include "game/database.hpp"
#include "game/identity.hpp"
#include "settings.hpp"
#include "startup.hpp"

namespace marrowlume {

// Whether the normal run first claims the program's one-instance hold (instance.hpp). The program does; tests that
// run the normal run inside their own processes, several at once, do not.
enum class instanceClaim { claim, skip };

// Runs the mode that the arguments (after the program name) choose; output goes to `out`.
base::Status run(const std::vector<std::string>& arguments, std::FILE* out,
                 instanceClaim claim = instanceClaim::skip);

// What the normal run has opened, scanned and pruned before its service starts.
struct PreparedRun {
    marrowlume::settings settingsFile;
    std::shared_ptr<game::Database> database;
    std::shared_ptr<game::IdentifiedCollection> identified;
    Caches caches;
};

// The normal run's steps up to the service: settings, database, scan, identification, caches and pruning.
base::Result<PreparedRun> prepareNormalRun();

// The file in ~/.marrowlume that keeps the selected game's installation directory between runs.
inline constexpr const char* selectionFileName = "selected.txt";

// ~/.marrowlume, created (0700) if missing.
base::Result<std::string> getHomeDirectory();
base::Result<settings> openSettings();
base::Result<std::shared_ptr<game::Database>> openDatabase();

// The perceptual hash of a picture file.
base::Result<bitmap::Hash> hashImageFile(const std::string& path);

}  // namespace marrowlume

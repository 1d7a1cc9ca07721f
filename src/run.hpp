#pragma once
// The program's modes and the start-up sequence of the normal run.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bitmap/compare.hpp"
#include "game/database.hpp"
#include "settings.hpp"

namespace marrowlume {

// Runs the mode that the arguments (after the program name) choose; output goes to `out`.
base::Status run(const std::vector<std::string>& arguments, std::FILE* out);

// ~/.marrowlume, created (0700) if missing.
base::Result<std::string> getHomeDirectory();
base::Result<settings> openSettings();
base::Result<std::shared_ptr<game::Database>> openDatabase();

// The perceptual hash of a picture file.
base::Result<bitmap::Hash> hashImageFile(const std::string& path);

}  // namespace marrowlume

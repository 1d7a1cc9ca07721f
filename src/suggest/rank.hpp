#pragma once
// Which file of an installation is its game's executable, judged from the file list alone.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/installation.hpp"

namespace suggest {

// The size of a file of an installation in bytes, or -1 when it cannot be had.
using FileSize = std::function<std::int64_t(const game::Installation& installation, std::string_view file)>;

// Sizes from the file system: one listing per folder asked about, kept for the object's life.
FileSize fileSystemSizes();

// The candidates, best first: ".exe" files (".bat" and ".cmd" where there is none), without uninstallers,
// installers, redistributables, crash handlers, helpers and anti-cheat, or anything in their folders. Launchers,
// trials, editors, tools and the like come lower; a name like the folder's, Unity's "<X>.exe" beside "<X>_Data",
// Unreal's "<P>.exe" with its shipping binary (the shipping file second) and the top folder come higher; then
// larger files.
std::vector<std::string> RankExecutables(const game::Installation& installation, const FileSize& size);

// Whether a file could be a game's executable: an ".exe" that is no uninstaller, installer, redistributable,
// crash handler, helper or anti-cheat, nor in their folders.
bool isExecutableCandidate(std::string_view file);

// Files that many games hold (engine and store libraries, crash handlers, uninstallers) or that change (logs,
// settings): no identifier for one game.
bool isSharedOrChanging(std::string_view file);

// Files that many games ship under the same name (game.exe, launcher.exe, data.pak, ...): an identifier only where
// an installation has no file of its own.
bool isGenericName(std::string_view file);

// Folders that hold no game though they lie among games: shared redistributables, installers' leftovers, save
// data ("Steamworks Shared", "_CommonRedist", "DirectX", Xbox's "GameSave", ...), judged by their name.
bool IsNotAGame(std::string_view folderName);

// The letters and digits of a name in lower case, without "64", "x64", "win64" or "-Win64-Shipping" at its end.
std::string nameKey(std::string_view name);

}  // namespace suggest

/*
 * Drops files that are plainly not a game by comparing lower-cased names and paths with fixed word
 * lists, then orders what is left by a point score. RankExecutables takes its candidates from the
 * installation's file list and weighs each one's name against the folder's name, its depth, the
 * Unity and Unreal layouts, warning words and its size. Sizes come through a callback that may be
 * empty; fileSystemSizes builds one that remembers the folders it has listed. The ranking and
 * isSharedOrChanging use the same exclusion tests, so an executable kept out of the ranking is no
 * identifier either. List entries must be in lower case to match.
 */
#include "suggest/rank.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "base/files.hpp"
#include "base/path.hpp"

namespace suggest {
namespace {

using namespace std::string_view_literals;

// In bytes, 102400. A candidate whose known size is below this loses 40 points in RankExecutables;
// one of exactly this size does not.
constexpr std::int64_t smallFile = 100 * 1024;

// Changes ASCII letters only and ignores the locale, so the bytes of other UTF-8 characters pass
// through untouched.
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerChar(c);
    return out;
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Splits at "/" only. The result is a view into the argument, so the caller must keep that text
// alive.
std::string_view baseName(std::string_view file) {
    const size_t slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

// Cuts the last extension only: "a.b.exe" gives "a.b". A name whose only dot comes first, like
// ".exe", stays whole.
std::string_view stem(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Only the text is lowered, so the suffix must be passed in lower case.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (lowerChar(text[text.size() - suffix.size() + i]) != suffix[i]) return false;
    }
    return true;
}

// Folders whose files are never the game: installers, redistributables, anti-cheat, engine tools.
constexpr std::array excludedFolders{"__installer"sv, "_commonredist"sv, "commonredist"sv, "redist"sv, "_redist"sv,
                                     "redistributables"sv, "directx"sv, "easyanticheat"sv, "battleye"sv, "vcredist"sv};
// Runs of several folders, which a test of single folder names could not express. The closing
// slash makes the last part a whole folder name.
constexpr std::array excludedPaths{"engine/binaries/thirdparty/"sv, "engine/extras/redist/"sv};

// Executables that are never the game, by their lower-case name without extension.
constexpr std::array excludedNames{
    "uninstall"sv, "uninst"sv, "uninstaller"sv, "setup"sv, "install"sv, "installer"sv, "dxsetup"sv, "dxwebsetup"sv,
    "oalinst"sv, "unitycrashhandler32"sv, "unitycrashhandler64"sv, "crashreportclient"sv, "createdump"sv,
    "unrealcefsubprocess"sv, "notification_helper"sv, "python"sv, "pythonw"sv, "zsync"sv, "java"sv, "javaw"sv,
    "nwjc"sv, "beservice"sv, "beservice_x64"sv, "beclient"sv, "beclient_x64"sv, "cefsharp.browsersubprocess"sv};
// Compared with the start of the stem. "setup_" and "setup-" keep their separator so that a longer
// word that merely begins with "setup" is not excluded.
constexpr std::array excludedPrefixes{"unins0"sv,   "vcredist"sv,      "vc_redist"sv,       "dotnetfx"sv,
                                      "directx"sv,  "physx"sv,         "ueprereqsetup"sv,   "ue4prereqsetup"sv,
                                      "crashsender"sv, "bugsplat"sv,   "easyanticheat"sv,   "setup_"sv,
                                      "setup-"sv,   "ndp4"sv,          "windowsdesktop-runtime"sv};
// Found anywhere in the stem, so a name with something before or after them is excluded as well.
constexpr std::array excludedParts{"crashpad_handler"sv, "crashreporter"sv};

// Words that make an executable less likely the game, though still one to offer.
constexpr std::array loweredWords{"trial"sv,  "demo"sv,      "config"sv, "configuration"sv, "settings"sv,
                                  "launcher"sv, "editor"sv,  "server"sv, "dedicated"sv,     "benchmark"sv,
                                  "tool"sv,   "tools"sv,     "update"sv, "updater"sv,       "patch"sv,
                                  "patcher"sv, "console"sv,  "debug"sv,  "crash"sv,         "report"sv};

// Library files that many games share, by lower-case name.
constexpr std::array sharedFiles{
    "unityplayer.dll"sv, "gameassembly.dll"sv, "baselib.dll"sv, "winpixeventruntime.dll"sv, "steam_api.dll"sv,
    "steam_api64.dll"sv, "steamclient.dll"sv, "steamclient64.dll"sv, "galaxy.dll"sv, "galaxy64.dll"sv,
    "eossdk-win64-shipping.dll"sv, "d3dcompiler_43.dll"sv, "d3dcompiler_47.dll"sv, "openal32.dll"sv, "sdl2.dll"sv,
    "fmod.dll"sv, "fmodstudio.dll"sv, "fmod64.dll"sv, "xinput1_3.dll"sv, "msvcp140.dll"sv, "vcruntime140.dll"sv,
    "vcruntime140_1.dll"sv, "ucrtbase.dll"sv, "libcef.dll"sv, "chrome_elf.dll"sv, "d3d9.dll"sv, "dxgi.dll"sv,
    "bink2w64.dll"sv, "binkw32.dll"sv, "binkw64.dll"sv, "nvngx_dlss.dll"sv, "amd_ags_x64.dll"sv, "icudtl.dat"sv,
    "snapshot_blob.bin"sv, "v8_context_snapshot.bin"sv, "resources.pak"sv, "chrome_100_percent.pak"sv,
    "chrome_200_percent.pak"sv, "libegl.dll"sv, "libglesv2.dll"sv, "ffmpeg.dll"sv, "vk_swiftshader.dll"sv};
// Written with the dot, because isSharedOrChanging compares the text from the last dot on.
constexpr std::array changingExtensions{".log"sv, ".ini"sv, ".cfg"sv, ".txt"sv, ".json"sv, ".xml"sv, ".html"sv,
                                        ".htm"sv, ".url"sv, ".lnk"sv, ".tmp"sv, ".bak"sv, ".md"sv, ".pdf"sv,
                                        ".sav"sv, ".vdf"sv, ".acf"sv, ".msg"sv, ".dmp"sv};

// Folders among games that are none, by lower-case name, beside the excluded folders above.
constexpr std::array nonGameFolders{"steamworks shared"sv, "steam controller configs"sv, "gamesave"sv,
                                    "$recycle.bin"sv, "system volume information"sv};

// File names that countless games share, by lower-case name.
constexpr std::array genericNames{"game.exe"sv,   "launcher.exe"sv, "start.exe"sv,   "play.exe"sv,   "run.exe"sv,
                                  "main.exe"sv,   "app.exe"sv,      "client.exe"sv,  "data.pak"sv,   "game.pak"sv,
                                  "base.pak"sv,   "data.win"sv,     "game.dat"sv,    "data.dat"sv,   "data.bin"sv,
                                  "game.bin"sv,   "nw.pak"sv,       "package.nw"sv,  "game.rgss3a"sv, "game.rgss2a"sv,
                                  "game.rgssad"sv};

// Whole entries only, and case matters: callers pass text that is already lower case.
template <size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Whether a lower-case path lies in an excluded folder.
bool inExcludedFolder(std::string_view path) {
    for (std::string_view part : excludedPaths) {
        // A hit counts only where a folder name begins: "game/engine/extras/redist/a.exe" matches,
        // "myengine/extras/redist/a.exe" does not. The search goes on after a rejected hit, since
        // a later one may begin properly.
        for (size_t at = path.find(part); at != std::string_view::npos; at = path.find(part, at + 1)) {
            if (at == 0 || path[at - 1] == '/') return true;
        }
    }
    // Tests just the parts that a slash follows. For "bin/redist/a.exe" these are "bin" and
    // "redist"; the file's own name is left to isExcludedName.
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
        if (holds(excludedFolders, path.substr(start, slash - start))) return true;
        start = slash + 1;
    }
    return false;
}

bool isExcludedName(std::string_view lowerStem) {
    if (holds(excludedNames, lowerStem)) return true;
    for (std::string_view prefix : excludedPrefixes) {
        if (lowerStem.starts_with(prefix)) return true;
    }
    for (std::string_view part : excludedParts) {
        if (lowerStem.find(part) != std::string_view::npos) return true;
    }
    return false;
}

// The words of a name: split at anything but letters and digits, where a capital follows a small letter, and
// between letters and digits.
std::vector<std::string> words(std::string_view name) {
    std::vector<std::string> found;
    std::string word;
    char previous = ' ';
    for (char c : name) {
        // "MyGameTrial2" becomes "my", "game", "trial", "2". Capitals in a row are not split, so
        // "HTTPServer" stays one word and does not match "server".
        const bool boundary = !word.empty() && ((previous >= 'a' && previous <= 'z' && c >= 'A' && c <= 'Z') ||
                                                ((previous >= '0' && previous <= '9') != (c >= '0' && c <= '9')));
        if (!isAlnum(c) || boundary) {
            if (!word.empty()) found.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is emptied before the next word
            // is built.
            word.clear();
        }
        if (isAlnum(c)) word.push_back(lowerChar(c));
        previous = c;
    }
    if (!word.empty()) found.push_back(std::move(word));
    return found;
}

// Whether the letters of part occur in whole in the same order, gaps allowed: "ddlc" lies in
// "dokidokiliteratureclub". An empty part always matches, so the caller asks for a minimum length.
bool isSubsequence(std::string_view part, std::string_view whole) {
    size_t at = 0;
    for (char c : whole) {
        if (at < part.size() && part[at] == c) ++at;
    }
    return at == part.size();
}

// The file is a view into the installation's list and is valid only as long as that list. A size
// of -1 means unknown.
struct candidate {
    std::string_view file;
    int score = 0;
    std::int64_t size = -1;
    int depth = 0;
};

}  // namespace

std::string nameKey(std::string_view name) {
    std::string key;
    for (char c : name) {
        if (isAlnum(c)) key.push_back(lowerChar(c));
    }
    // Longest first, and only one is cut: "Game_x64" gives "gamex64", then "game", whereas trying
    // "64" first would leave "gamex". A key that is nothing but a suffix stays, so "64" does not
    // become empty.
    for (std::string_view suffix : {"win64shipping"sv, "win64"sv, "x64"sv, "64"sv}) {
        if (key.size() > suffix.size() && key.ends_with(suffix)) {
            key.resize(key.size() - suffix.size());
            break;
        }
    }
    return key;
}

bool isSharedOrChanging(std::string_view file) {
    const std::string path = lower(file);
    const std::string_view name = baseName(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && holds(changingExtensions, name.substr(dot))) return true;
    if (holds(sharedFiles, name) || inExcludedFolder(path)) return true;
    // These two folders count only at the top of the installation, unlike the excluded ones, which
    // count at any depth.
    if (path.starts_with("engine/") || path.starts_with("monobleedingedge/")) return true;
    // "unins" reaches further here than the "unins0" prefix that also governs the ranking.
    return isExcludedName(stem(name)) || name.starts_with("unins");
}

bool isExecutableCandidate(std::string_view file) {
    if (!endsWithNoCase(file, ".exe")) return false;
    const std::string path = lower(file);
    return !inExcludedFolder(path) && !isExcludedName(stem(baseName(path)));
}

bool isGenericName(std::string_view file) { return holds(genericNames, lower(baseName(file))); }

bool IsNotAGame(std::string_view folderName) {
    const std::string name = lower(folderName);
    return holds(excludedFolders, name) || holds(nonGameFolders, name);
}

FileSize fileSystemSizes() {
    // Shared, so that copies of the returned function use one cache. Nothing locks it, so calls
    // must not overlap.
    auto cache = std::make_shared<std::map<std::string, std::map<std::string, std::int64_t, std::less<>>>>();
    return [cache](const game::Installation& installation, std::string_view file) -> std::int64_t {
        const size_t slash = file.rfind('/');
        const std::string folder = slash == std::string_view::npos
                                       ? installation.Directory
                                       : installation.Directory + "/" + std::string(file.substr(0, slash));
        auto [entry, made] = cache->try_emplace(folder);
        // A folder that cannot be read keeps its empty entry: its files report -1 and it is not
        // tried again.
        if (made) {
            if (auto entries = base::readDirectory(folder)) {
                for (const base::DirectoryEntry& e : *entries) entry->second.emplace(e.name, e.size);
            }
        }
        auto found = entry->second.find(baseName(file));
        return found == entry->second.end() ? -1 : found->second;
    };
}

std::vector<std::string> RankExecutables(const game::Installation& installation, const FileSize& size) {
    std::vector<candidate> executables;
    std::vector<candidate> scripts;
    // Unity's "<X>_Data" folders, as "<X>" with the path before it.
    std::vector<std::string_view> unityData;
    for (std::string_view file : installation.Files) {
        if (const size_t data = file.find("_Data/"); data != std::string_view::npos) {
            // Comparing with the last entry is enough to skip a run of files from one folder. A
            // repeat that slips through does no harm, as the list is only searched.
            if (unityData.empty() || unityData.back() != file.substr(0, data)) unityData.push_back(file.substr(0, data));
        }
        if (isExecutableCandidate(file)) {
            executables.push_back(candidate{file});
            continue;
        }
        if (!endsWithNoCase(file, ".bat") && !endsWithNoCase(file, ".cmd")) continue;
        const std::string path = lower(file);
        if (inExcludedFolder(path) || isExcludedName(stem(baseName(path)))) continue;
        scripts.push_back(candidate{file});
    }
    // Scripts are ranked only when there is no executable at all; the two kinds never mix.
    std::vector<candidate>& ranked = executables.empty() ? scripts : executables;

    const std::string folderKey = nameKey(installation.Name());
    for (candidate& c : ranked) {
        const std::string_view name = baseName(c.file);
        const std::string_view nameStem = stem(name);
        const std::string lowerStem = lower(nameStem);
        c.depth = static_cast<int>(std::count(c.file.begin(), c.file.end(), '/'));
        // Each folder level costs 10 points, so depth decides between similar names but rarely
        // outweighs a good one.
        c.score -= 10 * c.depth;
        const std::string key = nameKey(nameStem);
        // Only the best of the three matches counts. The empty check matters because names without
        // ASCII letters or digits all have the same empty key, and the three-character minimum
        // keeps very short keys from matching by chance.
        if (!key.empty() && key == folderKey) {
            c.score += 100;
        } else if (key.size() >= 3 && folderKey.size() >= 3 &&
                   (folderKey.find(key) != std::string::npos || key.find(folderKey) != std::string::npos)) {
            c.score += 60;
        } else if (key.size() >= 3 && isSubsequence(key, folderKey)) {
            c.score += 25;
        }
        // The path less its extension: "bin/Game.exe" gives "bin/Game", which equals the entry
        // made from "bin/Game_Data/". Letter case must agree.
        const std::string_view withoutExtension = c.file.substr(0, c.file.size() - (name.size() - nameStem.size()));
        if (std::find(unityData.begin(), unityData.end(), withoutExtension) != unityData.end()) c.score += 80;
        // Unreal: "<P>.exe" at the top starts "<P>-Win64-Shipping.exe" in a Binaries/Win64 folder below.
        if (lowerStem.ends_with("-win64-shipping")) {
            // In a folder "Alpha", "Alpha/Binaries/Win64/Alpha-Win64-Shipping.exe" gets -30 + 100
            // + 40 = 110 before the size is weighed, while a top "Alpha.exe" that starts it gets
            // 100 + 90 = 190 and leads.
            c.score += 40;
        } else if (c.depth == 0) {
            const std::string shipping = lowerStem + "-win64-shipping.exe";
            const bool unreal = std::any_of(ranked.begin(), ranked.end(), [&](const candidate& other) {
                const std::string path = lower(other.file);
                // The leading slash asks for a project folder above "Binaries".
                return path.ends_with("/binaries/win64/" + shipping);
            });
            if (unreal) c.score += 90;
        }
        // Takes the stem in its original case, since the capitals mark where words begin.
        for (const std::string& word : words(nameStem)) {
            if (holds(loweredWords, word)) {
                // More than the 100 points of an exact name match, and taken once however many
                // such words the name holds.
                c.score -= 150;
                break;
            }
        }
        // Without a callback every size is -1, which brings no penalty and leaves ties to depth
        // and path.
        c.size = size ? size(installation, c.file) : -1;
        if (c.size >= 0 && c.size < smallFile) c.score -= 40;
    }
    // Equal scores go to the larger file, then the shallower one, then by path, so the result does
    // not depend on the order of the file list. An unknown size sorts after any known one.
    std::sort(ranked.begin(), ranked.end(), [](const candidate& a, const candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.size != b.size) return a.size > b.size;
        if (a.depth != b.depth) return a.depth < b.depth;
        return a.file < b.file;
    });
    std::vector<std::string> files;
    files.reserve(ranked.size());
    for (const candidate& c : ranked) files.emplace_back(c.file);
    return files;
}

}  // namespace suggest

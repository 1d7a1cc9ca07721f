/*
 * Turns a short reference such as steam/librarycache/a.jpg into a full path and reads the picture
 * there. The first element picks the store, whose branch checks the rest and joins it to a base
 * folder obtained through System. Every relative path must pass plainRelative before it is joined,
 * so it can't climb out of that folder. The functions at the end build the same forms that
 * PicturePath takes apart, so both sides must change together.
 */
#include "stores/pictures.hpp"

#include <algorithm>
#include <array>

#include "base/files.hpp"
#include "base/limits.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"

namespace stores {
namespace {

// Windows reserves these names with an extension too, so only the part before the first dot is
// compared: "NUL.png" is refused like "nul".
bool deviceName(std::string_view element) {
    const std::string stem = folded(element.substr(0, element.find('.')));
    for (std::string_view name : {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"}) {
        if (stem == name) return true;
    }
    // Exactly four characters, the last a digit: "com1.jpg" is a device, "com10" and "comet" are
    // not.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

// Windows drops a dot or space at the end of a name, so "a." could reach the file "a". The colon
// is refused because it would name a drive or a stream. Slashes need no test, as plainRelative has
// already split at them.
bool plainElement(std::string_view element) {
    if (element.empty() || element == "." || element == ".." || element.back() == '.' || element.back() == ' ') {
        return false;
    }
    for (const char c : element) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would count as
        // control characters without this.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    return !deviceName(element);
}

// The first element of a path, and the rest after it ("" when there is none).
std::pair<std::string_view, std::string_view> splitFirst(std::string_view path) {
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) return {path, {}};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Slashes plus one: "a/b/c" has three elements, and an empty path counts as one.
size_t elementCount(std::string_view path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1; }

// A file under `folder`: the folder and the relative path joined, once the path is plain.
base::Result<std::string> inside(const std::string& folder, std::string_view relative, std::string_view what) {
    if (folder.empty()) return base::fail("this PC has no {}", what);
    if (!plainRelative(relative)) return base::fail("{} is no plain path in the {}", relative, what);
    return base::joinPath(folder, relative);
}

base::Result<std::string> steamPicture(const System& system, std::string_view rest) {
    const std::string steam = findSteamFolder(system, nullptr);
    const auto [kind, path] = splitFirst(rest);
    if (kind == "librarycache") {
        // A missing Steam folder is passed on as "", which `inside` reports; joining first would
        // hide that.
        return inside(steam.empty() ? "" : inFolder(steam, "appcache/librarycache"), path, "Steam library cache");
    }
    if (kind == "grid") {
        const auto [account, file] = splitFirst(path);
        // The account becomes part of the folder, outside what `inside` checks, so it must be
        // digits only. The file has to lie directly in the grid folder.
        if (!allDigits(account) || account.size() > 20 || file.find('/') != std::string_view::npos) {
            return base::fail("{} names no file of a Steam user's grid", path);
        }
        return inside(steam.empty() ? "" : inFolder(steam, "userdata/" + std::string(account) + "/config/grid"), file,
                      "Steam user's grid");
    }
    return base::fail("{} is no Steam picture folder", kind);
}

base::Result<std::string> xboxPicture(const System& system, std::string_view rest) {
    const auto [letter, path] = splitFirst(rest);
    // Capital letters only; "c" is refused.
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') return base::fail("{} is no drive", letter);
    const std::string drive = system.path(std::string(letter) + ":\\");
    if (!plainRelative(path)) return base::fail("{} is no plain path on drive {}", path, letter);
    // Inside a game's folder of a folder that the drive's .GamingRoot lists: a file two elements below it at least.
    auto content = system.readFile(inFolder(drive, ".GamingRoot"));
    // Two cases end here: the read failed, or it succeeded without any content.
    if (!content || !*content) return base::fail("drive {} keeps no Xbox games", letter);
    auto roots = readGamingRoot(**content);
    if (!roots) return base::fail("drive {} keeps no Xbox games ({})", letter, roots.error());
    // Folded for comparing only; the path joined below keeps the letter case of the reference.
    const std::string wanted = folded(path);
    for (const std::string& recorded : *roots) {
        const std::string root = folded(relativeFile(recorded));
        // The added slash makes the match end at a whole element, so the root "xboxgames" does not
        // cover "xboxgames2/a/b.png".
        if (root.empty() || !wanted.starts_with(root + "/")) continue;
        // With the one-element root XboxGames, XboxGames/Game/logo.png has three elements and
        // passes, while XboxGames/logo.png has two and does not.
        if (elementCount(path) >= elementCount(root) + 2) return base::joinPath(drive, path);
    }
    return base::fail("{} lies in no Xbox game's folder of drive {}", path, letter);
}

}  // namespace

// Length and element count are tested first, then each element by itself. A leading, trailing or
// doubled slash leaves an empty element, which plainElement refuses.
bool plainRelative(std::string_view path) {
    if (path.empty() || path.size() > base::limits::storePictureReferenceCharacters ||
        elementCount(path) > base::limits::storePictureReferenceElements) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        if (!plainElement(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start))) {
            return false;
        }
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Only forms a path and doesn't look whether the file exists. Store names are compared exactly,
// letter case included.
base::Result<std::string> PicturePath(const System& system, std::string_view reference) {
    const auto [store, rest] = splitFirst(reference);
    if (store == "steam") return steamPicture(system, rest);
    if (store == "gog") {
        const auto [kind, path] = splitFirst(rest);
        const std::string data = system.folder(Folder::ProgramData);
        if (kind != "webcache") return base::fail("{} is no GOG picture folder", kind);
        return inside(data.empty() ? "" : inFolder(data, "GOG.com/Galaxy/webcache"), path, "GOG Galaxy web cache");
    }
    if (store == "xbox") return xboxPicture(system, rest);
    return base::fail("{} names no store's pictures", reference);
}

// An optional without content is handed on as it is, so a caller must tell it from a failure. The
// size limit goes to readFile.
base::Result<std::optional<std::string>> ReadPicture(const System& system, std::string_view reference) {
    auto path = PicturePath(system, reference);
    if (!path) return std::unexpected(path.error());
    if (system.isDirectory(*path)) return base::fail("{} is a folder", *path);
    auto content = system.readFile(*path, base::limits::storePictureBytes);
    if (!content) return base::fail("{} could not be read ({})", *path, content.error());
    return content;
}

// This and the builders below only join text; the checks come when PicturePath takes the reference
// apart.
std::string steamCacheReference(std::string_view relative) { return "steam/librarycache/" + std::string(relative); }

std::string steamGridReference(std::string_view account, std::string_view file) {
    return "steam/grid/" + std::string(account) + "/" + std::string(file);
}

std::string gogCacheReference(std::string_view relative) { return "gog/webcache/" + std::string(relative); }

// `drive` must be a capital letter, or xboxPicture will refuse the reference.
std::string xboxReference(char drive, std::string_view relative) {
    return "xbox/" + std::string(1, drive) + "/" + std::string(relative);
}

}  // namespace stores

// Xbox app and Microsoft Store: each fixed drive's .GamingRoot names its game folders; each game's
// MicrosoftGame.config or appxmanifest.xml names it and its executable.

#include <cstdint>
#include <cstring>

#include <algorithm>
#include <charconv>

#include "base/path.hpp"
#include "base/text.hpp"
#include "stores/pictures.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"
#include "stores/xml.hpp"

namespace stores {
namespace {

constexpr std::string_view store = "Xbox";
// A count equal to this is refused too, so 254 folders are the most that are read.
constexpr std::uint32_t maximumRoots = 255;

// A display name that is a resource reference names nothing here.
std::string displayName(std::string_view name) {
    return name.starts_with("ms-resource:") ? "" : std::string(name);
}

using manifestReader = base::Result<XboxManifest> (*)(std::string_view);

// The square logos that a manifest element names in these attributes, with their nominal edges.
void addLogos(std::vector<XboxLogo>& logos, const XmlElement* element,
              std::initializer_list<std::pair<std::string_view, int>> attributes) {
    // Callers pass the result of child() unchecked, so a missing element simply adds no logos.
    if (element == nullptr) return;
    for (const auto& [name, size] : attributes) {
        const std::string file = relativeFile(element->attribute(name));
        if (!file.empty()) logos.push_back({file, size});
    }
}

void sortLogos(std::vector<XboxLogo>& logos) {
    // Stable, so logos of equal size stay in the order in which the manifest reader added them.
    std::stable_sort(logos.begin(), logos.end(), [](const XboxLogo& a, const XboxLogo& b) { return a.size > b.size; });
}

// The edge of a logo's file from the qualifiers in its name ("Logo.scale-200.png", "Logo.targetsize-256_altform-
// unplated.png"); 0 for a file that is no variant of it, or a high-contrast one.
int variantSize(std::string_view name, std::string_view stem, std::string_view extension, int nominal) {
    // The comparisons are exact, so the caller folds both names to lower case first. The length
    // check keeps stem and extension from overlapping in a short name.
    if (name.size() < stem.size() + extension.size() || !name.starts_with(stem) || !name.ends_with(extension)) return 0;
    std::string_view qualifiers = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    if (qualifiers.empty()) return nominal;
    // The qualifiers begin with a dot, so "logosmall.png" is not taken for a variant of
    // "logo.png".
    if (!qualifiers.starts_with('.')) return 0;
    // Qualifiers that say nothing about size, such as "altform-unplated", leave this value alone.
    // With a nominal edge of 150, "logo.scale-200.png" gives 300 and
    // "logo.targetsize-256_altform-unplated.png" gives 256.
    int size = nominal;
    for (size_t start = 1; start <= qualifiers.size();) {
        const size_t end = std::min(qualifiers.find_first_of("._", start), qualifiers.size());
        const std::string_view qualifier = qualifiers.substr(start, end - start);
        // After the last qualifier this lies one past the end, which stops the loop.
        start = end + 1;
        if (qualifier.starts_with("contrast-")) return 0;
        int value = 0;
        for (const auto& [prefix, scale] : {std::pair<std::string_view, bool>{"scale-", true}, {"targetsize-", false}}) {
            if (!qualifier.starts_with(prefix)) continue;
            const std::string_view digits = qualifier.substr(prefix.size());
            if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{} || value <= 0) return 0;
            // Multiplied before dividing to keep the fraction of the scale: 50 at scale 125 gives
            // 62, where 125 / 100 first would give 50.
            size = scale ? nominal * value / 100 : value;
        }
    }
    return size;
}

// The drive letter of a fixed drive's root as this system writes it ("E:", or a fixture's folder ".../E").
char driveLetter(std::string_view drive) {
    if (drive.ends_with(':')) drive.remove_suffix(1);
    // Clearing bit 0x20 makes an ASCII letter upper case: "e:" gives 'E'. An empty root gives NUL.
    return drive.empty() ? '\0' : static_cast<char>(drive.back() & ~0x20);
}

// The files of a game's logos, larger first: each logo's variants, as found beside the name its manifest gives.
std::vector<Cover> logoCovers(Search& search, char drive, const std::string& driveRoot, const std::string& manifestFolder,
                              const std::vector<XboxLogo>& logos) {
    std::vector<std::pair<int, std::string>> files;  // edge, path relative to the drive
    for (const XboxLogo& logo : logos) {
        const std::string relative = base::joinPath(manifestFolder, logo.file);
        const std::string folder = base::joinPath(relative, "..");
        // Folded for comparison with the folder's entries, which are folded the same way; the path
        // that is kept uses the entry's own spelling.
        const std::string name = folded(base::lastElement(relative));
        const size_t dot = name.rfind('.');
        // Without an extension there is no place to look for qualifiers between stem and
        // extension.
        if (dot == std::string::npos) continue;
        auto entries = search.list(store, inFolder(driveRoot, folder));
        if (!entries) continue;
        for (const base::DirectoryEntry& entry : *entries) {
            if (entry.kind == base::EntryKind::Directory) continue;
            const int size = variantSize(folded(entry.name), name.substr(0, dot), name.substr(dot), logo.size);
            const std::string file = base::joinPath(folder, entry.name);
            // Two logos can match the same file. The first match keeps its size, and since the
            // manifest readers sort the logos larger first, that is the one with the larger
            // nominal edge.
            const bool known = std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.second == file; });
            if (size > 0 && !known && plainRelative(file)) files.emplace_back(size, file);
        }
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Cover> covers;
    // A cover refers to its file by drive letter and path on that drive, not by a full path.
    for (const auto& [size, file] : files) covers.push_back({xboxReference(drive, file), ""});
    return covers;
}

}  // namespace

// The layout is "RGBX", a 32-bit little-endian count, then that many UTF-16LE strings, each ended
// by a zero unit. A list that is cut short fails as a whole; bytes after the last string are
// ignored.
base::Result<std::vector<std::string>> readGamingRoot(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.substr(0, 4) != "RGBX") return base::fail("not a .GamingRoot file");
    std::uint32_t count = 0;
    // Goes from the highest byte down, so the result does not depend on this machine's byte order:
    // 02 00 00 00 gives 2.
    for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<std::uint8_t>(bytes[4 + i]);
    if (count >= maximumRoots) return base::fail("a corrupt count of {} folders", count);
    std::vector<std::string> folders;
    size_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Moves in whole units of two bytes. "A" is stored as 41 00 00 00, and a byte-wise search
        // would find its two zeros one byte too early. Starting at 8, end stops at 10 and the next
        // string begins at 12.
        size_t end = at;
        while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
        // Fewer than two bytes are left, so the string has no terminator.
        if (end + 1 >= bytes.size()) return base::fail("cut short in folder {} of {}", i + 1, count);
        folders.push_back(fromUtf16(bytes.substr(at, end - at)));
        at = end + 2;
    }
    return folders;
}

base::Result<XboxManifest> readMicrosoftGameConfig(std::string_view bytes) {
    auto root = parseXml(decodeText(bytes));
    if (!root) return std::unexpected(root.error());
    if (!base::equalsNoCase(root->name, "Game")) return base::fail("no Game element");
    XboxManifest manifest;
    if (const XmlElement* list = root->child("ExecutableList")) {
        // The first executable with a name is the fallback, and one whose Id is "Game" replaces it
        // and ends the search. Ids "Launcher" and "Game" give the second; "Launcher" and "Editor"
        // give the first.
        const XmlElement* chosen = nullptr;
        for (const XmlElement& executable : list->children) {
            if (!base::equalsNoCase(executable.name, "Executable") || executable.attribute("Name").empty()) continue;
            if (chosen == nullptr || base::equalsNoCase(executable.attribute("Id"), "Game")) chosen = &executable;
            if (base::equalsNoCase(executable.attribute("Id"), "Game")) break;
        }
        if (chosen != nullptr) manifest.executable = relativeFile(chosen->attribute("Name"));
    }
    if (const XmlElement* visuals = root->child("ShellVisuals")) manifest.name = displayName(visuals->attribute("DefaultDisplayName"));
    if (const XmlElement* id = root->child("StoreId")) manifest.storeID = id->text;
    addLogos(manifest.logos, root->child("ShellVisuals"),
             {{"Square480x480Logo", 480}, {"Square150x150Logo", 150}, {"StoreLogo", 50}, {"Square44x44Logo", 44}});
    // logoCovers relies on this order when two logos match one file.
    sortLogos(manifest.logos);
    return manifest;
}

base::Result<XboxManifest> readAppxManifest(std::string_view bytes) {
    auto root = parseXml(decodeText(bytes));
    if (!root) return std::unexpected(root.error());
    if (!base::equalsNoCase(root->name, "Package")) return base::fail("no Package element");
    XboxManifest manifest;
    if (const XmlElement* properties = root->child("Properties")) {
        if (const XmlElement* name = properties->child("DisplayName")) manifest.name = displayName(name->text);
    }
    if (const XmlElement* applications = root->child("Applications")) {
        // child() returns the first match, so a package with several applications is known by its
        // first one.
        if (const XmlElement* application = applications->child("Application")) {
            manifest.executable = relativeFile(application->attribute("Executable"));
            // The parser drops namespace prefixes, so "uap:VisualElements" is found under this
            // name too.
            if (const XmlElement* visuals = application->child("VisualElements")) {
                addLogos(manifest.logos, visuals, {{"Square150x150Logo", 150}, {"Square44x44Logo", 44}});
                addLogos(manifest.logos, visuals->child("DefaultTile"), {{"Square310x310Logo", 310}, {"Square71x71Logo", 71}});
            }
        }
    }
    if (const XmlElement* properties = root->child("Properties")) {
        if (const XmlElement* logo = properties->child("Logo")) {
            // This logo is the text of an element, not an attribute, so addLogos cannot read it.
            if (std::string file = relativeFile(logo->text); !file.empty()) manifest.logos.push_back({std::move(file), 50});
        }
    }
    sortLogos(manifest.logos);
    // An appx manifest has no StoreId element here; the package's identity name takes its place.
    if (const XmlElement* identity = root->child("Identity")) manifest.storeID = std::string(identity->attribute("Name"));
    return manifest;
}

void findXbox(Search& search) {
    const System& system = search.system;
    // Tried in this order, and the first one that can be read wins: a game with both kinds of
    // manifest is described by its MicrosoftGame.config, if both lie in the same folder.
    const std::pair<std::string_view, manifestReader> manifests[] = {
        {"Content/MicrosoftGame.config", readMicrosoftGameConfig},
        {"MicrosoftGame.config", readMicrosoftGameConfig},
        {"Content/appxmanifest.xml", readAppxManifest},
        {"appxmanifest.xml", readAppxManifest},
    };
    for (const std::string& drive : system.fixedDrives()) {
        const std::string rootFile = inFolder(drive, ".GamingRoot");
        auto roots = search.record(store, rootFile, readGamingRoot);
        if (!roots) continue;
        for (const std::string& recorded : *roots) {
            // The recorded folder is relative to its drive; one that relativeFile turns into an
            // empty string is skipped.
            const std::string relative = relativeFile(recorded);
            if (relative.empty()) continue;
            const std::string library = inFolder(drive, relative);
            auto entries = search.list(store, library);
            if (!entries) continue;
            for (const base::DirectoryEntry& entry : *entries) {
                if (entry.kind != base::EntryKind::Directory) continue;
                const std::string folder = inFolder(library, entry.name);
                // The manifest sits in Content (older packages: in the folder itself); paths in it are relative to it.
                for (const auto& [file, reader] : manifests) {
                    auto manifest = search.record(store, inFolder(folder, file), reader);
                    if (!manifest) continue;
                    // The executable and the logos are written relative to the manifest, while the
                    // game's folder is the one above Content. The prefix bridges the two:
                    // "Game.exe" in Content/MicrosoftGame.config becomes "Content/Game.exe".
                    const std::string_view in = file.starts_with("Content/") ? "Content/" : "";
                    FoundGame game{std::string(store), manifest->storeID, manifest->name, folder, "", "", {},
                                   library + "/*"};
                    // An unknown executable stays empty; with the prefix alone it would look like
                    // a path.
                    if (!manifest->executable.empty()) game.executable = std::string(in) + manifest->executable;
                    // Logo paths start at the drive's root, not at the game's folder, so the
                    // library's relative path and the entry's name are put in front.
                    game.covers = logoCovers(search, driveLetter(drive), drive,
                                             base::joinPath(relative + "/" + entry.name, in), manifest->logos);
                    search.add(std::move(game));
                    // One game for each folder: the remaining manifests would describe it again.
                    break;
                }
            }
        }
    }
}

}  // namespace stores

// Xbox app and Microsoft Store: each fixed drive's .GamingRoot names its game folders; each game's
// MicrosoftGame.config or appxmanifest.xml names it and its executable.

#include <cstdint>
#include <cstring>

#include "base/text.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"
#include "stores/xml.hpp"

namespace stores {
namespace {

constexpr std::string_view store = "Xbox";
// The limit itself is refused, so a record may name at most 254 folders.
constexpr std::uint32_t maximumRoots = 255;

// A display name that is a resource reference names nothing here.
std::string displayName(std::string_view name) {
    return name.starts_with("ms-resource:") ? "" : std::string(name);
}

using manifestReader = base::Result<XboxManifest> (*)(std::string_view);

}  // namespace

// The record is the four characters "RGBX", a four-byte little-endian count, then that many UTF-16
// names, each ended by a zero unit. A record that ends early fails as a whole; the names already
// read are not returned.
base::Result<std::vector<std::string>> readGamingRoot(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.substr(0, 4) != "RGBX") return base::fail("not a .GamingRoot file");
    std::uint32_t count = 0;
    // Reads from the highest byte, 7, down to byte 4, so the bytes 02 00 00 00 give 2.
    for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<std::uint8_t>(bytes[4 + i]);
    if (count >= maximumRoots) return base::fail("a corrupt count of {} folders", count);
    std::vector<std::string> folders;
    size_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The search for the end moves by whole units. The bytes 41 00 00 00 are "A" and its
        // terminator; a byte-wise search would stop at the upper half of "A".
        size_t end = at;
        while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
        // The loop also stops when the bytes run out, so a name without its terminator is an
        // error. Folders are counted from 1 in the message.
        if (end + 1 >= bytes.size()) return base::fail("cut short in folder {} of {}", i + 1, count);
        folders.push_back(fromUtf16(bytes.substr(at, end - at)));
        at = end + 2;
    }
    return folders;
}

// Fails when the XML cannot be parsed or the root is not Game. A missing executable, name or store
// id just leaves its field at its default, and findXbox still adds the game.
base::Result<XboxManifest> readMicrosoftGameConfig(std::string_view bytes) {
    auto root = parseXml(decodeText(bytes));
    if (!root) return std::unexpected(root.error());
    if (!base::equalsNoCase(root->name, "Game")) return base::fail("no Game element");
    XboxManifest manifest;
    if (const XmlElement* list = root->child("ExecutableList")) {
        // The first named Executable is the fallback, and one whose Id is "Game" replaces it
        // wherever it stands. With the Ids "Launcher" and "Game" in that order, the second is
        // chosen and the loop ends.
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
    return manifest;
}

// Fills the same XboxManifest from a Package document, so findXbox can use either reader through
// the manifestReader pointer. Missing elements leave their fields at the default here too.
base::Result<XboxManifest> readAppxManifest(std::string_view bytes) {
    auto root = parseXml(decodeText(bytes));
    if (!root) return std::unexpected(root.error());
    if (!base::equalsNoCase(root->name, "Package")) return base::fail("no Package element");
    XboxManifest manifest;
    if (const XmlElement* properties = root->child("Properties")) {
        if (const XmlElement* name = properties->child("DisplayName")) manifest.name = displayName(name->text);
    }
    if (const XmlElement* applications = root->child("Applications")) {
        // child returns the first match, so further applications of the package are not
        // considered.
        if (const XmlElement* application = applications->child("Application")) {
            manifest.executable = relativeFile(application->attribute("Executable"));
        }
    }
    if (const XmlElement* identity = root->child("Identity")) manifest.storeID = std::string(identity->attribute("Name"));
    return manifest;
}

// Goes from each fixed drive to the folders its .GamingRoot names, and from there to the
// directories inside them. Each directory gives at most one game, from the first manifest that can
// be read.
void findXbox(Search& search) {
    const System& system = search.system;
    // The order is the priority. MicrosoftGame.config in either place comes before
    // appxmanifest.xml, and for each kind Content comes before the folder itself.
    const std::pair<std::string_view, manifestReader> manifests[] = {
        {"Content/MicrosoftGame.config", readMicrosoftGameConfig},
        {"MicrosoftGame.config", readMicrosoftGameConfig},
        {"Content/appxmanifest.xml", readAppxManifest},
        {"appxmanifest.xml", readAppxManifest},
    };
    for (const std::string& drive : system.fixedDrives()) {
        const std::string rootFile = inFolder(drive, ".GamingRoot");
        auto roots = search.record(store, rootFile, readGamingRoot);
        // A drive without a usable record is passed over and the other drives are still searched.
        if (!roots) continue;
        for (const std::string& recorded : *roots) {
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
                    // A manifest that is absent or cannot be read leads to the next candidate; a
                    // directory where all four fail adds nothing.
                    if (!manifest) continue;
                    // The game's folder is recorded without Content, so the prefix has to return
                    // to the executable: "game.exe" from Content/MicrosoftGame.config becomes
                    // "Content/game.exe".
                    const std::string_view in = file.starts_with("Content/") ? "Content/" : "";
                    FoundGame game{std::string(store), manifest->storeID, manifest->name, folder, "", "", {},
                                   library + "/*"};
                    // Without this test a game with no known executable would get the bare prefix
                    // "Content/".
                    if (!manifest->executable.empty()) game.executable = std::string(in) + manifest->executable;
                    search.add(std::move(game));
                    // Stops at the first readable manifest; going on could add the same directory
                    // again.
                    break;
                }
            }
        }
    }
}

}  // namespace stores

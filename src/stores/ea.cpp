// EA app: __Installer\installerdata.xml in the game folders of EA's default folders and of uninstall entries.

#include "base/text.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"
#include "stores/xml.hpp"

namespace stores {
namespace {

constexpr std::string_view store = "EA";

bool isTrue(std::string_view text) { return base::equalsNoCase(text, "true") || text == "1"; }

// The text of the element for en_US, else of the first.
std::string localised(const XmlElement& parent, std::string_view name, std::string_view inner = "") {
    // Remembers the fallback while the search for en_US goes on. Titles for de_DE and then en_US
    // give the second; de_DE and fr_FR give the first.
    const XmlElement* first = nullptr;
    for (const XmlElement& element : parent.children) {
        if (!base::equalsNoCase(element.name, name)) continue;
        // The locale is read from the element itself even when its text sits in a child. An
        // element lacking that child is passed over and cannot become the fallback.
        const XmlElement* text = inner.empty() ? &element : element.child(inner);
        if (text == nullptr) continue;
        if (base::equalsNoCase(element.attribute("locale"), "en_US")) return text->text;
        if (first == nullptr) first = text;
    }
    return first == nullptr ? "" : first->text;
}

}  // namespace

// The two root elements differ in where the title is kept; the launcher search below serves both.
// Only unreadable XML or another root is a failure: a missing title or launcher leaves its field
// empty.
base::Result<EaManifest> readEaInstallerData(std::string_view bytes) {
    auto root = parseXml(decodeText(bytes));
    if (!root) return std::unexpected(root.error());
    EaManifest manifest;
    if (base::equalsNoCase(root->name, "DiPManifest")) {
        if (const XmlElement* titles = root->child("gameTitles")) manifest.name = localised(*titles, "gameTitle");
    } else if (base::equalsNoCase(root->name, "game")) {
        if (const XmlElement* metadata = root->child("metadata")) manifest.name = localised(*metadata, "localeInfo", "title");
    } else {
        return base::fail("no DiPManifest or game element");
    }
    const XmlElement* runtime = root->child("runtime");
    if (runtime == nullptr) return manifest;
    // The first launcher that is no trial, one for 64-bit systems first.
    const XmlElement* chosen = nullptr;
    // A 64-bit launcher ends the search, while any other only fills an empty choice. Of a plain A,
    // a trial B and a 64-bit C, C is chosen; without C, A stays.
    for (const XmlElement& launcher : runtime->children) {
        if (!base::equalsNoCase(launcher.name, "launcher")) continue;
        const XmlElement* trial = launcher.child("trial");
        const XmlElement* path = launcher.child("filePath");
        // Launchers without a path are dropped here, and the code after the loop relies on it when
        // it uses the filePath child without a null check.
        if ((trial != nullptr && isTrue(trial->text)) || path == nullptr || path->text.empty()) continue;
        const XmlElement* wide = launcher.child("requires64BitOS");
        if (wide != nullptr && isTrue(wide->text)) {
            chosen = &launcher;
            break;
        }
        if (chosen == nullptr) chosen = &launcher;
    }
    if (chosen != nullptr) {
        std::string_view path = chosen->child("filePath")->text;
        // "[HKEY_LOCAL_MACHINE\...\Install Dir]Game.exe" names the game's folder in brackets.
        if (path.starts_with('[')) {
            // The bracket part is cut off, not looked up. "[...]\Bin\Game.exe" leaves
            // "\Bin\Game.exe", and the loop below strips the leading separator so that the path is
            // relative to the game's folder. A bracket that is never closed leaves an empty path.
            const size_t end = path.find(']');
            path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
        }
        while (path.starts_with('\\') || path.starts_with('/')) path.remove_prefix(1);
        manifest.executable = relativeFile(path);
    }
    return manifest;
}

// Collects folders widely and lets the installer data decide which are games. Unlike the default
// folders, the uninstall entries are not filtered by maker, so programs of other makers are among
// them.
void findEa(Search& search) {
    const System& system = search.system;
    std::vector<std::string> folders;
    for (Folder programs : {Folder::ProgramFiles, Folder::ProgramFilesX86}) {
        const std::string base = system.folder(programs);
        if (base.empty()) continue;
        const std::string eaGames = inFolder(base, "EA Games");
        if (auto entries = search.list(store, eaGames)) {
            for (const base::DirectoryEntry& entry : *entries) {
                if (entry.kind == base::EntryKind::Directory) folders.push_back(inFolder(eaGames, entry.name));
            }
        }
    }
    for (const UninstallEntry& entry : search.uninstallEntries()) {
        if (!entry.installLocation.empty()) folders.push_back(entry.installLocation);
    }
    for (const std::string& folder : folders) {
        auto manifest = search.record(store, inFolder(folder, "__Installer/installerdata.xml"), readEaInstallerData);
        // Drops the folders without a usable manifest, which includes those other programs. A
        // manifest that names no launcher still gives a game, with an empty executable.
        if (!manifest) continue;
        search.add(FoundGame{std::string(store), "", manifest->name, folder, manifest->executable, "", {}, ""});
    }
}

}  // namespace stores

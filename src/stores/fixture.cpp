/*
 * Answers registry and folder questions from a map in memory and a folder tree on disk. set()
 * fills the map through makeKey, and subkeys() and value() look it up through findKey; both split
 * and fold the key alike, so case and doubled backslashes make no difference. Known folders and
 * recorded paths go through path(), which places them under root_.
 */
#include "stores/fixture.hpp"

#include <algorithm>

namespace stores {
namespace {

// "A\\B\\C" without empty elements, so that "A\B\" and "A\B" are one key.
std::vector<std::string> keyElements(std::string_view key) {
    std::vector<std::string> elements;
    size_t start = 0;
    // The "<=" lets the last element end with the text: find gives npos, min makes it key.size(),
    // and start then passes the end. For "A\\B" written with two backslashes, the ends are 1, 2
    // and 4, and the empty element at 2 is dropped.
    while (start <= key.size()) {
        const size_t end = std::min(key.find('\\', start), key.size());
        if (end > start) elements.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}

std::string joinKey(const std::vector<std::string>& elements, size_t count) {
    std::string key;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) key += '\\';
        key += elements[i];
    }
    return key;
}

}  // namespace

// Walks down from the hive's root, making what is missing: for "Soft\Game" first "soft", then
// "soft\game".
FixtureSystem::registryKey& FixtureSystem::makeKey(Hive hive, View view, std::string_view key) {
    const auto elements = keyElements(key);
    // The root is stored under the empty path, where findKey looks when a key has no elements.
    registryKey* current = &keys_[{hive, view, ""}];
    for (size_t i = 0; i < elements.size(); ++i) {
        auto [entry, made] = keys_.try_emplace({hive, view, folded(joinKey(elements, i + 1))});
        // A key is listed under its parent just once, when made, in the spelling first given.
        if (made) current->subkeys.push_back(elements[i]);
        // The pointer survives later insertions because std::map does not move its elements.
        current = &entry->second;
    }
    return *current;
}

// Returns nullptr for an unknown key and makes nothing, so a query leaves the registry as it was.
const FixtureSystem::registryKey* FixtureSystem::findKey(Hive hive, View view, std::string_view key) const {
    const auto elements = keyElements(key);
    auto found = keys_.find({hive, view, folded(joinKey(elements, elements.size()))});
    return found == keys_.end() ? nullptr : &found->second;
}

void FixtureSystem::set(Hive hive, View view, std::string_view key, std::string_view name, RegistryValue value) {
    makeKey(hive, view, key).values[folded(name)] = std::move(value);
}

std::vector<std::string> FixtureSystem::subkeys(Hive hive, View view, std::string_view key) const {
    const registryKey* found = findKey(hive, view, key);
    return found == nullptr ? std::vector<std::string>{} : found->subkeys;
}

std::optional<RegistryValue> FixtureSystem::value(Hive hive, View view, std::string_view key,
                                                  std::string_view name) const {
    const registryKey* found = findKey(hive, view, key);
    if (found == nullptr) return std::nullopt;
    auto value = found->values.find(folded(name));
    if (value == found->values.end()) return std::nullopt;
    return value->second;
}

// The folders are named without a look at the disk; a test makes those it needs.
std::string FixtureSystem::folder(Folder folder) const {
    switch (folder) {
        case Folder::ProgramFiles: return path("C:\\Program Files");
        case Folder::ProgramFilesX86: return path("C:\\Program Files (x86)");
        case Folder::ProgramData: return path("C:\\ProgramData");
        case Folder::LocalAppData: return path("C:\\Users\\Player\\AppData\\Local");
        case Folder::RoamingAppData: return path("C:\\Users\\Player\\AppData\\Roaming");
        case Folder::Profile: return path("C:\\Users\\Player");
        case Folder::Windows: return path("C:\\Windows");
        case Folder::UserProfiles: return path("C:\\Users");
        case Folder::Public: return path("C:\\Users\\Public");
        case Folder::Desktop: return path("C:\\Users\\Player\\Desktop");
        case Folder::Documents: return path("C:\\Users\\Player\\Documents");
        case Folder::Downloads: return path("C:\\Users\\Player\\Downloads");
        case Folder::Music: return path("C:\\Users\\Player\\Music");
        case Folder::Pictures: return path("C:\\Users\\Player\\Pictures");
        case Folder::Videos: return path("C:\\Users\\Player\\Videos");
        case Folder::SavedGames: return path("C:\\Users\\Player\\Saved Games");
    }
    return "";
}

std::vector<std::string> FixtureSystem::fixedDrives() const {
    std::vector<std::string> drives;
    // Read at each call, so drives may be added after construction. A missing root means no
    // drives.
    auto entries = base::readDirectory(root_);
    if (!entries) return drives;
    for (const base::DirectoryEntry& entry : *entries) {
        // A drive is a folder named by one capital letter: "C" counts, "c" and "CD" do not.
        if (entry.kind == base::EntryKind::Directory && entry.name.size() == 1 && entry.name[0] >= 'A' &&
            entry.name[0] <= 'Z') {
            drives.push_back(root_ + "/" + entry.name);
        }
    }
    return drives;
}

std::string FixtureSystem::path(std::string_view recorded) const {
    const std::string windows = drivePath(recorded);
    if (windows.empty()) return "";
    // Drops the colon: "C:/Games/Foo" splits into "C" and "/Games/Foo", giving root_/C/Games/Foo.
    return root_ + "/" + windows.substr(0, 1) + windows.substr(2);
}

}  // namespace stores

// Steam's art for the games found, best first: the user's own (config\grid of the most recent user), the library
// cache's copies (appcache\librarycache, in its flat and its per-app layout, where appinfo.vdf names the file),
// then the addresses on Steam's picture servers.

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

#include "stores/finder.hpp"
#include "stores/keyvalues.hpp"
#include "stores/pictures.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"

namespace stores {
namespace {

// Gathers the cover candidates for each Steam game in order of preference. One steamArt object
// first loads what the games share (the users' grid files, the names in the library cache, the art
// names from appinfo.vdf) and then builds each game's list from that. The order of loading
// matters, because the cache listing decides which apps are looked up in appinfo.vdf. A cover
// pairs a reference to a local file with a web address; the last entries have an address alone.
// Position in the list is the ranking, so covers are only ever appended.
constexpr std::string_view store = "Steam";
constexpr std::uint64_t firstAccount = 76561197960265728u;

// What a grid file is, by its name after the app's number; best first.
constexpr std::array<std::string_view, 5> gridKinds = {"p", "", "_hero", "_logo", "_icon"};
// The position is the rank that addGridFile stores, so reordering this list changes which of two
// files of the same kind comes first.
constexpr std::array<std::string_view, 5> pictureExtensions = {"png", "jpg", "jpeg", "webp", "gif"};

// The user's grid files by app: each (kind, extension rank, name).
using gridFiles = std::map<std::string, std::vector<std::tuple<size_t, size_t, std::string>>>;

// Splits a name into app number, kind and extension and drops names that do not fit. "620p.jpg"
// gives app "620" with kind rank 0 and extension rank 1; "620_hero.png" gives ranks 2 and 0;
// "logo.png" has no leading digits and is ignored. Matching uses the folded name, but the name as
// listed is kept for the reference.
void addGridFile(gridFiles& files, const std::string& name) {
    const std::string lower = folded(name);
    const size_t dot = lower.rfind('.');
    if (dot == std::string::npos) return;
    const auto extension = std::find(pictureExtensions.begin(), pictureExtensions.end(), lower.substr(dot + 1));
    if (extension == pictureExtensions.end()) return;
    const std::string_view stem = std::string_view(lower).substr(0, dot);
    const size_t digits = stem.find_first_not_of("0123456789");
    const std::string_view app = stem.substr(0, digits == std::string_view::npos ? stem.size() : digits);
    const std::string_view kind = stem.substr(app.size());
    const auto found = std::find(gridKinds.begin(), gridKinds.end(), kind);
    if (app.empty() || found == gridKinds.end()) return;
    files[std::string(app)].emplace_back(found - gridKinds.begin(), extension - pictureExtensions.begin(), name);
}

// An equal cover that is already listed keeps its earlier, better place. This lets the callers
// offer the same file by several routes.
void addCover(std::vector<Cover>& covers, Cover cover) {
    if (std::find(covers.begin(), covers.end(), cover) == covers.end()) covers.push_back(std::move(cover));
}

class steamArt {
public:
    steamArt(Search& search, std::string steam) : search_(search), steam_(std::move(steam)) {}

    void addTo(std::vector<FoundGame>& games) {
        if (games.empty()) return;
        readGrids();
        const std::string cache = inFolder(steam_, "appcache/librarycache");
        if (auto entries = search_.list(store, cache)) {
            for (const base::DirectoryEntry& entry : *entries) {
                if (entry.kind == base::EntryKind::Directory) {
                    appFolders_.insert(entry.name);
                } else {
                    cacheFiles_.insert(folded(entry.name));
                }
            }
        }
        // Needs appFolders_ from the listing above; run earlier it would find no app to ask for.
        readAppInfo(games);
        for (FoundGame& game : games) game.covers = covers(game.storeID);
    }

private:
    // The most recent user's grid, else every user's.
    void readGrids() {
        std::vector<std::string> users;
        // A missing or unreadable loginusers.vdf and an empty account all lead to the second
        // branch, which takes the numeric folders of userdata.
        if (auto account = search_.record(store, inFolder(steam_, "config/loginusers.vdf"), readSteamMostRecentUser);
            account && !account->empty()) {
            users.push_back(*account);
        } else if (auto entries = search_.list(store, inFolder(steam_, "userdata"))) {
            for (const base::DirectoryEntry& entry : *entries) {
                if (entry.kind == base::EntryKind::Directory && allDigits(entry.name)) users.push_back(entry.name);
            }
        }
        for (const std::string& user : users) {
            auto entries = search_.list(store, inFolder(steam_, "userdata/" + user + "/config/grid"));
            if (!entries) continue;
            gridFiles files;
            for (const base::DirectoryEntry& entry : *entries) {
                if (entry.kind != base::EntryKind::Directory) addGridFile(files, entry.name);
            }
            // Tuples compare by kind, then extension, then name, so "620p.jpg" (0, 1) sorts before
            // "620.png" (1, 0): the kind outweighs the extension.
            for (auto& [app, list] : files) std::sort(list.begin(), list.end());
            grids_.emplace_back(user, std::move(files));
        }
    }

    // The art files that appinfo.vdf names, for the apps whose cache is in the per-app layout.
    void readAppInfo(const std::vector<FoundGame>& games) {
        std::set<std::string> wanted;
        for (const FoundGame& game : games) {
            if (appFolders_.contains(game.storeID)) wanted.insert(game.storeID);
        }
        // Without an app in the per-app layout the file is not even opened. A file that does not
        // exist is passed over without a note further down, and appInfo_ then stays empty.
        if (wanted.empty()) return;
        const std::string file = inFolder(steam_, "appcache/appinfo.vdf");
        auto opened = search_.system.open(file);
        if (!opened) {
            search_.note(store, file + " could not be read (" + opened.error().message() + ")");
            return;
        }
        if (!*opened) return;
        const std::string language = [&] {
            const auto value = search_.system.value(Hive::CurrentUser, View::Native, "Software\\Valve\\Steam", "Language");
            // A missing, empty or non-text value means English. The value is read straight from
            // the system, so a wrong type leaves no note.
            return value && value->type == RegistryValue::Type::Text && !value->text.empty() ? folded(value->text)
                                                                                              : std::string("english");
        }();
        auto art = readSteamAppInfo(*(*opened)->reader, wanted, language);
        if (!art) {
            search_.unreadable(store, file, art.error());
            return;
        }
        appInfo_ = std::move(*art);
    }

    // The files of an app's folder in the cache and its folders (two levels), relative to it, by folded name.
    std::map<std::string, std::string> appFiles(const std::string& app) const {
        std::map<std::string, std::string> files;
        const std::string folder = inFolder(steam_, "appcache/librarycache/" + app);
        auto entries = search_.list(store, folder);
        if (!entries) return files;
        for (const base::DirectoryEntry& entry : *entries) {
            if (entry.kind != base::EntryKind::Directory) {
                files.emplace(folded(entry.name), entry.name);
                continue;
            }
            auto inner = search_.list(store, inFolder(folder, entry.name));
            if (!inner) continue;
            for (const base::DirectoryEntry& file : *inner) {
                if (file.kind != base::EntryKind::Directory) {
                    files.emplace(folded(entry.name + "/" + file.name), entry.name + "/" + file.name);
                }
            }
        }
        return files;
    }

    // Builds one app's list in falling preference: grid files, portrait copies, header copies,
    // then bare addresses. The order of the calls below is the ranking.
    std::vector<Cover> covers(const std::string& app) const {
        std::vector<Cover> covers;
        const SteamAppArt* art = appInfo_.contains(app) ? &appInfo_.at(app) : nullptr;
        // The store's best address for the app: the cover its data names, else the usual name.
        const std::string best = art != nullptr && !art->capsules.empty() ? steamPicture(app, art->capsules.front())
                                                                        : steamPictures(app).front();
        // Each grid file is the user's own picture and has no address of its own, so it is paired
        // with the store's best one.
        for (const auto& [user, files] : grids_) {
            auto found = files.find(app);
            if (found == files.end()) continue;
            for (const auto& [kind, extension, name] : found->second) {
                if (plainRelative(name)) addCover(covers, {steamGridReference(user, name), best});
            }
        }
        // The cache's copies: the portrait covers, then the headers; in the per-app layout the files the app's
        // data names first, then any whose name says what they are.
        const auto files = appFolders_.contains(app) ? appFiles(app) : std::map<std::string, std::string>{};
        const auto fromFolder = [&](const std::vector<std::string>& named, std::initializer_list<std::string_view> patterns) {
            for (const std::string& file : named) {
                // A file that appinfo.vdf names is used only if it is really in the cache; the
                // reference takes the spelling found on disk.
                if (auto found = files.find(folded(file)); found != files.end()) {
                    addCover(covers, {steamCacheReference(app + "/" + found->second), steamPicture(app, found->second)});
                }
            }
            for (std::string_view pattern : patterns) {
                for (const auto& [lower, file] : files) {
                    // The pattern may stand anywhere in the relative path, so "library_600x900"
                    // also finds a copy inside a subfolder. Files already added by name are
                    // dropped by addCover.
                    if (lower.find(pattern) != std::string::npos && plainRelative(file)) {
                        addCover(covers, {steamCacheReference(app + "/" + file), steamPicture(app, file)});
                    }
                }
            }
        };
        const auto flat = [&](std::string_view suffix, std::string_view web) {
            const std::string name = app + std::string(suffix);
            // In the flat layout the app number is part of the file name, while the address uses
            // the plain name: "620_header.jpg" is paired with the address of "header.jpg". The
            // suffixes must be lower case, since cacheFiles_ holds folded names.
            if (cacheFiles_.contains(name)) addCover(covers, {steamCacheReference(name), steamPicture(app, web)});
        };
        fromFolder(art != nullptr ? art->capsules : std::vector<std::string>{}, {"library_600x900", "library_capsule"});
        flat("_library_600x900.jpg", "library_600x900.jpg");
        fromFolder(art != nullptr ? art->headers : std::vector<std::string>{}, {"header"});
        flat("_header.jpg", "header.jpg");
        // The addresses alone, those already paired with a copy left out.
        std::vector<std::string> web;
        if (art != nullptr) {
            for (const std::string& file : art->capsules) web.push_back(steamPicture(app, file));
        }
        for (std::string& address : steamPictures(app)) web.push_back(std::move(address));
        for (std::string& address : web) {
            // Compares the address alone, because addCover would see a cover with an empty
            // reference as different from a local copy with the same address.
            const bool paired = std::any_of(covers.begin(), covers.end(), [&](const Cover& c) { return c.web == address; });
            if (!paired) addCover(covers, {"", std::move(address)});
        }
        return covers;
    }

    Search& search_;
    std::string steam_;
    std::vector<std::pair<std::string, gridFiles>> grids_;  // by user, in order
    // Names of the folders directly in the library cache; an app found here is treated as having
    // the per-app layout.
    std::set<std::string> appFolders_;
    std::set<std::string> cacheFiles_;  // folded
    std::map<std::string, SteamAppArt> appInfo_;
};

}  // namespace

// Returns the account number as text. A user marked "1" wins at once, even over a later login;
// otherwise the highest Timestamp does, so stamps 100, 300 and 200 choose the second user.
base::Result<std::string> readSteamMostRecentUser(std::string_view vdf) {
    auto root = parseKeyValues(vdf);
    if (!root) return std::unexpected(root.error());
    const KeyValue* users = root->find("users");
    if (users == nullptr || !users->object) return base::fail("no users");
    const KeyValue* chosen = nullptr;
    std::uint64_t latest = 0;
    for (const KeyValue& user : users->children) {
        if (!user.object || !allDigits(user.key)) continue;
        if (user.text("MostRecent") == "1") {
            chosen = &user;
            break;
        }
        const std::string_view stamp = user.text("Timestamp");
        std::uint64_t time = 0;
        // A stamp that does not parse leaves the time at 0. Such a user can still be chosen when
        // first in the list, and on a tie the earlier user stays.
        std::from_chars(stamp.data(), stamp.data() + stamp.size(), time);
        if (chosen == nullptr || time > latest) {
            chosen = &user;
            latest = time;
        }
    }
    if (chosen == nullptr) return std::string();
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(chosen->key.data(), chosen->key.data() + chosen->key.size(), id);
    // The whole key must be a number that fits 64 bits, and one below firstAccount would wrap
    // around in the unsigned subtraction. With valid input, 76561197960265770 gives "42".
    if (error != std::errc{} || end != chosen->key.data() + chosen->key.size() || id < firstAccount) {
        return base::fail("{} is no Steam ID", chosen->key);
    }
    return std::to_string(id - firstAccount);
}

void addSteamCovers(Search& search, const std::string& steam, std::vector<FoundGame>& games) {
    steamArt(search, steam).addTo(games);
}

}  // namespace stores

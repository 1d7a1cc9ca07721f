// itch: the games in the itch app's folder, each with its receipt (.itch\receipt.json.gz) and, where its
// developer wrote one, an .itch.toml naming the executable.

#include "base/gzip.hpp"
#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

constexpr std::string_view store = "itch";

// Carriage returns go too, because readItchToml cuts its lines at "\n" only: in a file with
// Windows line ends the header arrives as "[[actions]]\r" and would not compare equal otherwise.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A TOML string value: "basic" with its escapes, or 'literal'; anything else as it stands.
std::string tomlString(std::string_view value) {
    value = trim(value);
    // Nothing is unescaped here, so 'bin\new.exe' keeps its backslash and its n. Text after the
    // closing quote, such as a comment, is dropped; without a closing quote the rest of the line
    // counts.
    if (value.size() >= 2 && value.front() == '\'') {
        const size_t end = value.find('\'', 1);
        return std::string(value.substr(1, end == std::string_view::npos ? value.size() - 1 : end - 1));
    }
    if (value.empty() || value.front() != '"') return std::string(value);
    std::string text;
    // Ends at the first quote that no backslash precedes. An escaped character other than n or t
    // stands for itself, so "bin\\a.exe" gives bin\a.exe and \" does not end the value.
    for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            c = value[++i];
            if (c == 'n') c = '\n';
            if (c == 't') c = '\t';
        }
        text.push_back(c);
    }
    return text;
}

}  // namespace

// Fails when the data can't be unpacked or parsed, or holds no "game" object; the fields inside
// that object are not required, and findItch copes with an empty classification or cover address.
base::Result<ItchReceipt> readItchReceipt(std::string_view gzipped) {
    auto json = base::gunzip(gzipped);
    if (!json) return std::unexpected(json.error());
    auto parsed = parseJson(*json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    auto game = parsed->find("game");
    if (game == parsed->end() || !game->is_object()) return base::fail("no game");
    ItchReceipt receipt;
    // The number is kept as its decimal text: 1234 becomes "1234". An id of another type leaves
    // gameID as it was made.
    if (auto id = game->find("id"); id != game->end() && id->is_number_integer()) receipt.gameID = id->dump();
    receipt.title = jsonText(*game, "title");
    receipt.classification = jsonText(*game, "classification");
    receipt.coverURL = jsonText(*game, "coverUrl");
    receipt.stillCoverURL = jsonText(*game, "stillCoverUrl");
    return receipt;
}

// Scans line by line and gives the path of the first action named "play" that has one, else that
// of the first action with a path, else "". With "editor" before "play", the path of "play" wins.
std::string readItchToml(std::string_view text) {
    std::string first;
    std::string name;
    std::string path;
    bool inAction = false;
    // Closes the table read so far. True means `path` holds the answer; otherwise both texts are
    // cleared, so that an action without a path can't inherit the one before it. Called at each
    // header, and once after the loop for the last table.
    const auto endAction = [&]() -> bool {
        if (inAction && !path.empty()) {
            if (name == "play") return true;
            if (first.empty()) first = path;
        }
        name.clear();
        path.clear();
        return false;
    };
    size_t start = 0;
    // At the last line `end` is the text's size and `start` moves one past it, which ends the
    // loop; an empty text gets one pass with an empty line.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.starts_with('[')) {
            if (endAction()) return path;
            // Another table's header switches reading off, so its own "name" and "path" keys are
            // ignored.
            inAction = line == "[[actions]]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inAction || line.starts_with('#') || equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        if (key == "name") name = tomlString(line.substr(equals + 1));
        if (key == "path") path = tomlString(line.substr(equals + 1));
    }
    if (endAction()) return path;
    return first;
}

void findItch(Search& search) {
    const System& system = search.system;
    const std::string roaming = system.folder(Folder::RoamingAppData);
    if (roaming.empty()) return;
    const std::string apps = inFolder(roaming, "itch/apps");
    auto entries = search.list(store, apps);
    if (!entries) return;
    for (const base::DirectoryEntry& entry : *entries) {
        if (entry.kind != base::EntryKind::Directory) continue;
        const std::string folder = inFolder(apps, entry.name);
        auto receipt = search.record(store, inFolder(folder, ".itch/receipt.json.gz"), readItchReceipt);
        // A receipt without a classification passes as a game; one that states anything but "game"
        // is skipped.
        if (!receipt || (!receipt->classification.empty() && receipt->classification != "game")) continue;
        FoundGame game{std::string(store), receipt->gameID, receipt->title, folder, "", "", {}, apps + "/*"};
        if (auto toml = search.read(store, inFolder(folder, ".itch.toml"))) game.executable = relativeFile(readItchToml(*toml));
        // A cover may be animated: its still picture first.
        for (const std::string& address : {receipt->stillCoverURL, receipt->coverURL}) {
            if (!address.empty()) game.covers.push_back({"", address});
        }
        search.add(std::move(game));
    }
}

}  // namespace stores

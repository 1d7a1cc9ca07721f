// Amazon Games: its uninstall entries and its library folder, each game's fuel.json naming the executable.

#include <unordered_set>

#include "stores/records.hpp"
#include "stores/search.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

constexpr std::string_view store = "Amazon";

// The product id after "-p" in the remover's command line.
std::string productID(std::string_view command) {
    // The blanks on both sides keep "-p" inside a longer word, such as "-path", from matching.
    // "remover.exe -p abc -x" gives "abc"; with no blank after the id, the rest of the line is
    // taken.
    const size_t flag = command.find(" -p ");
    if (flag == std::string_view::npos) return "";
    std::string_view rest = command.substr(flag + 4);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

base::Result<std::string> readFuelCommand(std::string_view json) {
    auto parsed = parseJson(json);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail("not an object");
    auto main = parsed->find("Main");
    if (main == parsed->end() || !main->is_object()) return base::fail("no Main");
    std::string command = jsonText(*main, "Command");
    // An empty command counts as a failed record, so a caller that gets a value has some text to
    // work with.
    if (command.empty()) return base::fail("no Main.Command");
    return command;
}

// Uninstall entries come first because they carry names and product ids; the library folder then
// adds what they missed.
void findAmazon(Search& search) {
    const System& system = search.system;
    std::vector<FoundGame> games;
    std::unordered_set<std::string> folders;  // folded
    for (const UninstallEntry& entry : search.uninstallEntries()) {
        if (folded(entry.uninstallString).find("amazon game remover") == std::string::npos) continue;
        games.push_back(FoundGame{std::string(store), productID(entry.uninstallString), entry.displayName,
                                  entry.installLocation, "", "", {}, ""});
        folders.insert(folded(entry.installLocation));
    }
    const std::string library = system.path("C:\\Amazon Games\\Library");
    if (auto entries = search.list(store, library)) {
        for (const base::DirectoryEntry& entry : *entries) {
            const std::string folder = inFolder(library, entry.name);
            // The insertion fails for a folder that an uninstall entry already named, in whatever
            // letter case, so no game is listed twice.
            if (entry.kind == base::EntryKind::Directory && folders.insert(folded(folder)).second) {
                games.push_back(FoundGame{std::string(store), "", "", folder, "", "", {}, ""});
            }
        }
    }
    for (FoundGame& game : games) {
        // Without a folder there is no place to look for fuel.json.
        if (game.folder.empty()) continue;
        auto command = search.record(store, inFolder(game.folder, "fuel.json"), readFuelCommand);
        // A folder of the library without a record is not Amazon's.
        if (!command && game.name.empty()) continue;
        // A named game whose record cannot be read is still added, with its executable left empty.
        if (command) game.executable = relativeFile(*command);
        search.add(std::move(game));
    }
}

}  // namespace stores

// Ubisoft Connect: its registry list of installations (the games are named after their folders).

#include "stores/search.hpp"

namespace stores {

void findUbisoft(Search& search) {
    constexpr std::string_view store = "Ubisoft";
    const System& system = search.system;
    const std::string installs = "SOFTWARE\\Ubisoft\\Launcher\\Installs";
    for (const std::string& id : system.subkeys(Hive::LocalMachine, View::Wow32, installs)) {
        auto folder = search.text(store, Hive::LocalMachine, View::Wow32, installs + "\\" + id, "InstallDir");
        if (folder) search.add(FoundGame{std::string(store), id, "", system.path(*folder), "", "", {}, ""});
    }
}

}  // namespace stores

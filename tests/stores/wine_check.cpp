// The fixture PC on the Windows system this program runs on (under Wine, in a prefix of its own):
//   stores_wine_check write PICTURE_BASE   writes the PC's files onto its drives C:, D: and E: and prints the
//                                          registry values it needs as the lines of a batch file of "reg add"s
//   stores_wine_check check                finds the libraries and games through the real registry and drives,
//                                          prints what differs from the fixture's and ends with 1 if anything does

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "stores/finder.hpp"
#include "stores/pictures.hpp"
#include "support/fixture_pc.hpp"

namespace {

// One argument as Windows programs parse their command lines, with "%" kept from the batch file's expansion.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

int write(std::string_view pictureBase) {
    const auto system = stores::NewSystem();
    for (const testsupport::RegistryEntry& entry : testsupport::writeFixturePC(*system, pictureBase)) {
        const bool text = entry.value.type == stores::RegistryValue::Type::Text;
        fmt::print("reg add {} /v {} /t {} /d {} /f /reg:{}\r\n",
                   quoted((entry.hive == stores::Hive::LocalMachine ? "HKLM\\" : "HKCU\\") + entry.key), quoted(entry.name),
                   text ? "REG_SZ" : "REG_DWORD", quoted(text ? entry.value.text : std::to_string(entry.value.number)),
                   entry.view == stores::View::Wow32 ? "32" : "64");
    }
    return 0;
}

template <class T, class Show>
bool compare(std::string_view what, const std::vector<T>& found, const std::vector<T>& expected, Show show) {
    bool same = found.size() == expected.size();
    for (size_t i = 0; i < std::max(found.size(), expected.size()); ++i) {
        const std::string a = i < found.size() ? show(found[i]) : "(none)";
        const std::string b = i < expected.size() ? show(expected[i]) : "(none)";
        if (a != b) {
            fmt::print("{} {}: found {}, expected {}\n", what, i + 1, a, b);
            same = false;
        }
    }
    return same;
}

int check() {
    const auto system = stores::NewSystem();
    const stores::Findings findings = stores::Find(*system);
    std::vector<testsupport::ExpectedGame> games;
    for (const stores::FoundGame& g : findings.games) games.push_back({g.store, g.storeID, g.name, g.folder, g.executable});
    std::vector<testsupport::ExpectedLibrary> libraries;
    for (const stores::Library& l : findings.libraries) libraries.push_back({l.store, l.directory, l.games});
    const auto showGame = [](const testsupport::ExpectedGame& g) {
        return fmt::format("{} {} \"{}\" {} {}", g.store, g.storeID, g.name, g.folder, g.executable);
    };
    const auto showLibrary = [](const testsupport::ExpectedLibrary& l) {
        return fmt::format("{} {} {}", l.store, l.directory, l.games);
    };
    bool same = compare("game", games, testsupport::fixtureGames(*system), showGame);
    same = compare("library", libraries, testsupport::fixtureLibraries(*system), showLibrary) && same;
    same = compare("note", findings.notes, {testsupport::fixtureNote(*system)}, [](const std::string& n) { return n; }) && same;
    // The stores' covers, and each copy read from its store's folder on the Windows drives.
    const auto showCover = [](const stores::Cover& c) { return fmt::format("[{} | {}]", c.local, c.web); };
    for (const auto& [name, covers] : testsupport::fixtureCovers("http://pictures.test")) {
        const auto game = std::find_if(findings.games.begin(), findings.games.end(), [&](const auto& g) { return g.name == name; });
        if (game == findings.games.end()) continue;
        same = compare("cover of " + name, game->covers, covers, showCover) && same;
        for (const stores::Cover& cover : game->covers) {
            auto bytes = cover.local.empty() ? base::Result<std::optional<std::string>>(std::optional<std::string>("-"))
                                             : stores::ReadPicture(*system, cover.local);
            if (!bytes || !*bytes) {
                fmt::print("cover of {}: {} cannot be read ({})\n", name, cover.local, bytes ? "not there" : bytes.error().message());
                same = false;
            }
        }
    }
    fmt::print("{} games in {} libraries, {} notes: {}\n", findings.games.size(), findings.libraries.size(),
               findings.notes.size(), same ? "as on the fixture PC" : "DIFFERENT");
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    if (mode == "write" && argc == 3) return write(argv[2]);
    if (mode == "check" && argc == 2) return check();
    fmt::print("usage: stores_wine_check write PICTURE_BASE | stores_wine_check check\n");
    return 2;
}

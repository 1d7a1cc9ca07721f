// The fixture PC on the Windows system this program runs on (under Wine, in a prefix of its own):
//   stores_wine_check write PICTURE_BASE   writes the PC's files onto its drives C:, D: and E: and prints the
//                                          registry values it needs as the lines of a batch file of "reg add"s
//   stores_wine_check check                finds the libraries and games through the real registry and drives,
//                                          prints what differs from the fixture's and ends with 1 if anything does
// With --first-hour, both also take the games of a new user's first hour (writeFirstHourPC).
//   stores_wine_check measure PIXELS       the width of that hour's Japanese name in the launcher's font, with
//                                          this system's fonts and with boxes

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "launcher/text/text.hpp"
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

int write(std::string_view pictureBase, bool firstHour) {
    const auto system = stores::NewSystem();
    auto registry = testsupport::writeFixturePC(*system, pictureBase);
    if (firstHour) {
        for (testsupport::RegistryEntry& entry : testsupport::writeFirstHourPC(*system)) registry.push_back(std::move(entry));
    }
    for (const testsupport::RegistryEntry& entry : registry) {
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

int check(bool firstHour) {
    const auto system = stores::NewSystem();
    const stores::Findings findings = stores::Find(*system);
    std::vector<testsupport::ExpectedGame> games, expectedGames = testsupport::fixtureGames(*system);
    for (const stores::FoundGame& g : findings.games) games.push_back({g.store, g.storeID, g.name, g.folder, g.executable});
    std::vector<testsupport::ExpectedLibrary> libraries, expectedLibraries = testsupport::fixtureLibraries(*system);
    for (const stores::Library& l : findings.libraries) libraries.push_back({l.store, l.directory, l.games});
    if (firstHour) {
        // Found among the fixture's in their stores' order: compared by folder.
        for (auto& g : testsupport::firstHourGames(*system)) expectedGames.push_back(std::move(g));
        for (auto& l : testsupport::firstHourLibraries(*system)) expectedLibraries.push_back(std::move(l));
        const auto byFolder = [](const auto& a, const auto& b) { return a.folder < b.folder; };
        const auto byDirectory = [](const auto& a, const auto& b) { return a.directory < b.directory; };
        std::sort(games.begin(), games.end(), byFolder);
        std::sort(expectedGames.begin(), expectedGames.end(), byFolder);
        std::sort(libraries.begin(), libraries.end(), byDirectory);
        std::sort(expectedLibraries.begin(), expectedLibraries.end(), byDirectory);
    }
    const auto showGame = [](const testsupport::ExpectedGame& g) {
        return fmt::format("{} {} \"{}\" {} {}", g.store, g.storeID, g.name, g.folder, g.executable);
    };
    const auto showLibrary = [](const testsupport::ExpectedLibrary& l) {
        return fmt::format("{} {} {}", l.store, l.directory, l.games);
    };
    bool same = compare("game", games, expectedGames, showGame);
    same = compare("library", libraries, expectedLibraries, showLibrary) && same;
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

// The width of the first hour's Japanese name in the launcher's band font of this pixel height, drawn with this
// system's fonts, and drawn with boxes for its ideographs.
int measure(std::string_view pixelHeight) {
    launcher::text::font font(std::stof(std::string(pixelHeight)));
    std::vector<char32_t> glyphs, boxes;
    launcher::text::decodeUTF8(testsupport::firstHourJapaneseName, glyphs);
    for (char32_t c : glyphs) boxes.push_back(c < 0x3000 ? c : 0x10FFFD);
    fmt::print("{:.1f} {:.1f}\n", font.measure(glyphs), font.measure(boxes));
    return 0;
}

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    const bool firstHour = argc >= 3 && std::string_view(argv[argc - 1]) == "--first-hour";
    if (mode == "write" && argc == 3 + firstHour) return write(argv[2], firstHour);
    if (mode == "check" && argc == 2 + firstHour) return check(firstHour);
    if (mode == "measure" && argc == 3) return measure(argv[2]);
    fmt::print("usage: stores_wine_check write PICTURE_BASE [--first-hour] | check [--first-hour] | measure PIXELS\n");
    return 2;
}

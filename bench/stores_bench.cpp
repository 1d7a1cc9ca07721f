// Finding the stores' libraries on a fixture PC of 8 stores with 50 games each, and suggesting definitions for
// 500 unidentified installations of 2,000 files each. Both trees are made in a fresh temporary directory and
// removed when the run ends.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_tree.hpp"
#include "game/builtin.hpp"
#include "game/identity.hpp"
#include "game/installation.hpp"
#include "stores/finder.hpp"
#include "stores/fixture.hpp"
#include "suggest/suggest.hpp"

namespace {

namespace fs = std::filesystem;
using stores::Hive;
using stores::RegistryValue;
using stores::View;

constexpr int gamesPerStore = 50;
constexpr int installationCount = 500;
constexpr int filesPerInstallation = 2000;

// Both trees live under this one directory, so removing it at the end clears the PC and the
// installations together.
const fs::path& base() { return benchtree::directory("stores-bench"); }

// Creates missing parent folders first, so callers can name a deep path directly. Binary mode
// writes the bytes as given, which the gzip and .GamingRoot contents need.
void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Eight stores, each with its records and 50 game folders holding an executable.
stores::FixtureSystem& pc() {
    // The fixture is built once, on the first call, and kept for the rest of the process, since
    // the framework may call the benchmark repeatedly.
    static stores::FixtureSystem* system = [] {
        const fs::path root = base() / "pc";
        auto* made = new stores::FixtureSystem(root.string());
        // Turns a Windows path into the place under the fixture's root that stands for it, so the
        // records below can hold Windows paths while the files land in the temporary directory.
        const auto at = [&](const std::string& windows) { return fs::path(made->path(windows)); };
        // This record uses forward slashes while the files below are placed with backslashes; the
        // finder has to take both as the same folder.
        made->set(Hive::CurrentUser, View::Native, "Software\\Valve\\Steam", "SteamPath",
                  RegistryValue::Text("C:/Program Files (x86)/Steam"));
        // Backslashes are escaped twice, once for C++ and once for the file's own format: four
        // here are two in the file and one in the path that is read back.
        write(at("C:\\Program Files (x86)\\Steam\\steamapps\\libraryfolders.vdf"),
              "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t}\n}\n");
        const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        for (int i = 0; i < gamesPerStore; ++i) {
            const std::string n = std::to_string(i);
            // Several stores share these ids: game 7 is 1007 for Steam, GOG, Ubisoft, itch and
            // others. A finder that merged games by the bare id would miss the expected total.
            const std::string id = std::to_string(1000 + i);
            // The installdir value must equal the folder name under steamapps\common that the next
            // write uses.
            write(at("C:\\Program Files (x86)\\Steam\\steamapps\\appmanifest_" + id + ".acf"),
                  "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"Steam Game " + n +
                      "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Steam Game " + n + "\"\n}\n");
            write(at("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Steam Game " + n + "\\game.exe"), "x");
            // One string serves the registry value and the files, so the record and the folder
            // can't drift apart.
            const std::string gog = "D:\\GOG Games\\GOG Game " + n;
            made->set(Hive::LocalMachine, View::Wow32, "SOFTWARE\\GOG.com\\Games\\" + id, "path", RegistryValue::Text(gog));
            made->set(Hive::LocalMachine, View::Wow32, "SOFTWARE\\GOG.com\\Games\\" + id, "gameName",
                      RegistryValue::Text("GOG Game " + n));
            // The id appears in the file's name as well as in its content, and matches the
            // registry key above.
            write(at(gog + "\\goggame-" + id + ".info"),
                  "{\"gameId\": \"" + id + "\", \"rootGameId\": \"" + id + "\", \"name\": \"GOG Game " + n +
                      "\", \"playTasks\": [{\"isPrimary\": true, \"type\": \"FileTask\", \"path\": \"game.exe\"}]}");
            write(at(gog + "\\game.exe"), "x");
            // The manifest lies on C: and points to a game on D:, so this store's games are
            // reached through the record, not by looking beside it. The JSON needs doubled
            // backslashes, hence four in the source.
            write(at("C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\" + id + ".item"),
                  "{\"AppName\": \"E" + n + "\", \"DisplayName\": \"Epic Game " + n +
                      "\", \"InstallLocation\": \"D:\\\\Epic\\\\Epic Game " + n +
                      "\", \"LaunchExecutable\": \"game.exe\", \"AppCategories\": [\"public\", \"games\"]}");
            write(at("D:\\Epic\\Epic Game " + n + "\\game.exe"), "x");
            // EA gets no registry value here: the title and the executable come from this file
            // inside the game's own folder.
            write(at("C:\\Program Files\\EA Games\\EA Game " + n + "\\__Installer\\installerdata.xml"),
                  "<DiPManifest><gameTitles><gameTitle locale=\"en_US\">EA Game " + n +
                      "</gameTitle></gameTitles><runtime><launcher><filePath>[x]game.exe</filePath></launcher></runtime></DiPManifest>");
            write(at("C:\\Program Files\\EA Games\\EA Game " + n + "\\game.exe"), "x");
            // The registry gives just the folder for Ubisoft; no title or executable is recorded
            // anywhere in this fixture.
            made->set(Hive::LocalMachine, View::Wow32, "SOFTWARE\\Ubisoft\\Launcher\\Installs\\" + id, "InstallDir",
                      RegistryValue::Text("D:/Ubisoft/games/Ubisoft Game " + n));
            write(at("D:\\Ubisoft\\games\\Ubisoft Game " + n + "\\game.exe"), "x");
            // The executable is named relative to Content, where both this file and game.exe are
            // placed.
            write(at("E:\\XboxGames\\Xbox Game " + n + "\\Content\\MicrosoftGame.config"),
                  "<Game><ExecutableList><Executable Name=\"game.exe\" Id=\"Game\"/></ExecutableList>"
                  "<ShellVisuals DefaultDisplayName=\"Xbox Game " + n + "\"/></Game>");
            write(at("E:\\XboxGames\\Xbox Game " + n + "\\Content\\game.exe"), "x");
            // The receipt is stored compressed, as its .gz name says. The id is spliced in without
            // quotes, so it is a JSON number here, while the GOG file holds it as a string.
            write(at("C:\\Users\\Player\\AppData\\Roaming\\itch\\apps\\itch-game-" + n + "\\.itch\\receipt.json.gz"),
                  *game::compress("{\"game\": {\"id\": " + id + ", \"title\": \"itch Game " + n +
                                  "\", \"classification\": \"game\"}}"));
            write(at("C:\\Users\\Player\\AppData\\Roaming\\itch\\apps\\itch-game-" + n + "\\.itch.toml"),
                  "[[actions]]\nname = \"play\"\npath = \"game.exe\"\n");
            write(at("C:\\Users\\Player\\AppData\\Roaming\\itch\\apps\\itch-game-" + n + "\\game.exe"), "x");
            // The forward slash is part of the key's name, because registry keys are separated by
            // backslashes. Game 7 therefore has the single key "AmazonGames/Amazon Game 7" under
            // Uninstall.
            const std::string amazon = uninstall + "AmazonGames/Amazon Game " + n;
            made->set(Hive::CurrentUser, View::Native, amazon, "DisplayName", RegistryValue::Text("Amazon Game " + n));
            made->set(Hive::CurrentUser, View::Native, amazon, "InstallLocation",
                      RegistryValue::Text("C:\\Amazon Games\\Library\\Amazon Game " + n));
            // The id is found only in this command line, after -p. The program's path is quoted
            // because it contains spaces.
            made->set(Hive::CurrentUser, View::Native, amazon, "UninstallString",
                      RegistryValue::Text("\"C:\\Amazon\\Amazon Game Remover.exe\" -m Game -p " + id));
            write(at("C:\\Amazon Games\\Library\\Amazon Game " + n + "\\fuel.json"), "{\"Main\": {\"Command\": \"game.exe\"}}");
            write(at("C:\\Amazon Games\\Library\\Amazon Game " + n + "\\game.exe"), "x");
        }
        // The length has to be given, because the text contains zero bytes and would otherwise end
        // after the fifth. It is 8 bytes, then the nine letters of XboxGames at two bytes each,
        // then two zero bytes: 28. Written once, after the loop, since it belongs to the drive and
        // not to a game.
        write(at("E:\\.GamingRoot"), std::string("RGBX\x01\0\0\0X\0b\0o\0x\0G\0a\0m\0e\0s\0\0\0", 28));
        return made;
    }();
    return *system;
}

void FindLibraries(benchmark::State& state) {
    // Fetched before the loop, so building the fixture isn't timed.
    stores::FixtureSystem& system = pc();
    size_t games = 0;
    for (auto _ : state) {
        const stores::Findings findings = stores::Find(system);
        games = findings.games.size();
        benchmark::DoNotOptimize(findings);
    }
    state.counters["games"] = static_cast<double>(games);
    // Eight stores of 50 games make 400. Any other total turns the result into an error, so a
    // finder that skips or doubles games can't pass for a fast one. A new store in the fixture
    // needs the 8 changed.
    if (games != 8 * gamesPerStore) state.SkipWithError(("found " + std::to_string(games) + " games").c_str());
}
BENCHMARK(FindLibraries)->Unit(benchmark::kMillisecond);

// 500 unidentified installations of 2,000 files: a few executables (a Unity game's, its crash handler, an
// installer in a redistributables folder), the rest data in nested folders.
const std::shared_ptr<game::IdentifiedCollection>& installations() {
    // Built on the first call and then reused: writing a million files takes far longer than the
    // suggestions being measured.
    static const std::shared_ptr<game::IdentifiedCollection> collection = [] {
        const fs::path games = base() / "games";
        static const char* folders[] = {"Game_Data", "Game_Data/StreamingAssets", "Game_Data/Managed", "data/maps",
                                        "data/textures/hd", "sound/music", "localization/en-US", "shaders/cache"};
        for (int i = 0; i < installationCount; ++i) {
            const fs::path game = games / ("Unidentified Game " + std::to_string(i));
            for (const char* folder : folders) fs::create_directories(game / folder);
            // The game's executable bears the folder's name but is half the size of the crash
            // handler, 4096 against 8192 bytes. Picking the largest executable would therefore
            // choose the wrong one.
            write(game / ("Unidentified Game " + std::to_string(i) + ".exe"), std::string(4096, 'g'));
            write(game / "UnityCrashHandler64.exe", std::string(8192, 'u'));
            write(game / "UnityPlayer.dll", "p");
            write(game / "_CommonRedist/vcredist/vc_redist.x64.exe", "v");
            write(game / "tools/config.exe", "c");
            // Starts at 5 because five files are written above, which brings each installation to
            // exactly 2000. Add or remove one there and this start must follow. The first data
            // file goes to folders[5], "sound/music".
            for (int f = 5; f < filesPerInstallation; ++f) {
                write(game / folders[f % 8] / ("asset_file_" + std::to_string(f) + ".dat"), "");
            }
        }
        auto scanned = game::NewCollection({(games / "*").string()});
        if (!scanned) {
            std::fprintf(stderr, "%s\n", scanned.error().message().c_str());
            std::exit(1);
        }
        // Nothing here writes this games.txt, so the database brings no definitions and the
        // installations stay unidentified.
        auto database = game::NewDatabase((base() / "games.txt").string());
        if (!database) {
            std::fprintf(stderr, "%s\n", database.error().message().c_str());
            std::exit(1);
        }
        return game::NewIdentifiedCollection(*scanned, *database);
    }();
    return collection;
}

void SuggestDefinitions(benchmark::State& state) {
    const auto& collection = installations();
    // Empty findings: no store vouches for an installation, so the suggestions have to come from
    // the files themselves.
    const stores::Findings none;
    size_t suggested = 0;
    for (auto _ : state) {
        // The sizes argument is made anew in each iteration, so its cost is part of the time.
        const auto suggestions = suggest::Suggest(*collection, none, suggest::fileSystemSizes());
        suggested = suggestions.size();
        benchmark::DoNotOptimize(suggestions);
    }
    state.counters["installations"] = static_cast<double>(suggested);
    // Each of the 500 installations must get its suggestion; otherwise the time would be for less
    // than the whole job.
    if (suggested != installationCount) state.SkipWithError("not every installation got a suggestion");
}
BENCHMARK(SuggestDefinitions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchtree::runBenchmarks(argc, argv); }

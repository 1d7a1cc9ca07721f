/*
 * Builds the disks and registry values of made-up Windows PCs with game stores on them, and lists
 * the games, libraries, covers and note expected from reading them. Files are written at once
 * through a small helper that maps Windows paths into the test system, while the per-store
 * functions collect registry values for the caller to set. A separate writer encodes Steam's
 * binary appinfo.vdf. The titles, ids, paths and picture names written in the first half are
 * repeated in the expected lists near the end, so the two must change together.
 */
#include "support/fixture_pc.hpp"

#include <array>
#include <map>
#include <stdexcept>

#include "base/files.hpp"
#include "base/path.hpp"
#include "bitmap/codec.hpp"
#include "game/builtin.hpp"
#include "support/temporary.hpp"

namespace testsupport {
namespace {

using stores::Folder;
using stores::Hive;
using stores::RegistryValue;
using stores::View;

// Places files through the system's own path mapping. It keeps only a reference, so the system
// must outlive it.
class writer {
public:
    explicit writer(const stores::System& system) : system_(system) {}

    // A file at a Windows path ("D:\Games\x.exe").
    void at(std::string_view windowsPath, std::string_view content = "") { write(system_.path(windowsPath), content); }
    // A file below a known folder, "/" between elements.
    void in(Folder folder, std::string_view relative, std::string_view content = "") {
        // Takes the folder from the system, because where a known folder lies is the system's
        // choice and not a fixed Windows path.
        write(base::joinPath(system_.folder(folder), relative), content);
    }

private:
    static void write(const std::string& path, std::string_view content) {
        // An empty path means that the system maps the Windows path to nowhere. Stopping here
        // shows the cause at once, where a skipped file would surface later as a game not found.
        if (path.empty()) throw std::runtime_error("the fixture PC has no place for a file");
        writeTestFile(path, content);
    }
    const stores::System& system_;
};

// UTF-16LE with its byte order mark, for ASCII text.
std::string utf16(std::string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes.push_back(c);
        // The second byte of each unit is zero, which is right only for ASCII. The bytes of a
        // UTF-8 letter beyond it would each become a character of their own.
        bytes.push_back('\0');
    }
    return bytes;
}

// Builds a .GamingRoot file: the mark "RGBX", a 32-bit little-endian count, then each folder in
// UTF-16LE ended by a zero unit. The count is passed apart from the folders so that a caller can
// write one that doesn't match: 300 becomes the bytes 2C 01 00 00 whatever follows.
std::string gamingRoot(const std::vector<std::string_view>& folders, std::uint32_t count) {
    std::string bytes = "RGBX";
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
    // substr(2) drops the byte order mark that utf16() puts in front, as the folder names here
    // carry none.
    for (std::string_view folder : folders) bytes += utf16(folder).substr(2) + std::string(2, '\0');
    return bytes;
}

// Must stay above `steam`, which is built from it when the program starts.
const std::string programs86 = "C:\\Program Files (x86)";
const std::string steam = programs86 + "\\Steam";

// A picture of its own for each seed, width x height, encoded as "png" or "jpeg": 8 x 8 blocks of levels drawn
// from the seed (so that pictures of different seeds have different identifiers), tinted.
std::string picture(int seed, int width, int height, std::string_view format) {
    // Unsigned arithmetic wraps the same way everywhere, so a seed gives the same levels on each
    // run and platform.
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 12345u;
    std::array<std::uint8_t, 64> levels{};
    for (std::uint8_t& level : levels) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator repeat after short cycles.
        level = static_cast<std::uint8_t>(state >> 24);
    }
    bitmap::RGBAPicture pixels = bitmap::RGBAPicture::make(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are found by the stride, which need not equal width * 4.
            std::uint8_t* p = pixels.pixels.data() + static_cast<size_t>(y) * pixels.stride + static_cast<size_t>(x) * 4;
            // Block row times 8 plus block column. In a 60 x 90 picture the last pixel (59, 89)
            // gives 89 * 8 / 90 = 7 and 59 * 8 / 60 = 7, so index 63, the last level. Dividing
            // before the second multiplication is what makes whole rows of blocks.
            const int level = levels[static_cast<size_t>(y * 8 / height * 8 + x * 8 / width)];
            p[0] = static_cast<std::uint8_t>(level);
            p[1] = static_cast<std::uint8_t>((level + seed * 37) % 256);
            p[2] = static_cast<std::uint8_t>((x * 255 / width + level) / 2);
            p[3] = 255;
        }
    }
    auto encoded = bitmap::Encode(pixels, format);
    if (!encoded) throw std::runtime_error(encoded.error().message());
    return *encoded;
}

// A file of the tests' pictures folder.
std::string testPicture(std::string_view name) {
    // The folder is a macro that the build has to define.
    auto bytes = base::readFile(base::joinPath(MARROWLUME_TEST_PICTURES, name));
    if (!bytes) throw std::runtime_error(bytes.error().message());
    return *bytes;
}

// Names the cache folder on disk, the files in appinfo.vdf and the expected web addresses, so all
// three agree.
const std::string mossHash = "3f5a0c1b2d4e6f708192a3b4c5d6e7f809a1b2c3";

// Writes three Steam libraries with one expected game each: C: and D: from the current list, E:
// from the older one. Everything else is there to be left out, such as the unmounted library on
// F:, the redistributables, the unfinished download and the soundtrack.
void writeSteam(writer& pc, std::vector<RegistryEntry>& registry) {
    // The value has forward slashes while the files below are placed with backslashes. Both must
    // lead to the same folder.
    registry.push_back({Hive::CurrentUser, View::Native, "Software\\Valve\\Steam", "SteamPath",
                        RegistryValue::Text("C:/Program Files (x86)/Steam")});
    // The current list form, with escapes and an unmounted library.
    pc.at(steam + "\\steamapps\\libraryfolders.vdf", R"("libraryfolders"
{
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		""
		"contentid"		"3310955574437342071"
		"totalsize"		"0"
		"apps"
		{
			"629730"		"4121398231"
			"228980"		"1023221"
		}
	}
	"1"
	{
		"path"		"D:\\SteamLibrary"
		"label"		"The \"fast\" disk\tSSD"
		"mounted"		"1"
		"apps"
		{
			"1145360"		"15307283456"
		}
	}
	"2"
	{
		"path"		"F:\\Unplugged"
		"mounted"		"0"
	}
}
)");
    // The older form, beside it.
    pc.at(steam + "\\config\\libraryfolders.vdf", R"("LibraryFolders"
{
	"TimeNextStatsReport"		"1700000000"
	"ContentStatsID"		"-4328931520147591733"
	"1"		"E:\\Steam Games"
}
)");
    // The name is given twice with a platform condition each. The expected title is the [$WIN32]
    // one, so taking the first name would be wrong.
    pc.at(steam + "\\steamapps\\appmanifest_629730.acf", R"("AppState"
{
	"appid"		"629730"
	"Universe"		"1"
	"name"		"Moss Orchard for Mac"		[$OSX]
	"name"		"Moss Orchard"		[$WIN32]
	"StateFlags"		"4"
	"installdir"		"Moss Orchard"
	"UserConfig"
	{
		"language"		"english"
	}
}
)");
    pc.at(steam + "\\steamapps\\common\\Moss Orchard\\MossOrchard.exe", std::string(300000, 'm'));
    pc.at(steam + "\\steamapps\\common\\Moss Orchard\\MossOrchard_Data\\globalgamemanagers", "g");
    // Three times the size of the game's own executable, so that picking the largest file would
    // pick the wrong one.
    pc.at(steam + "\\steamapps\\common\\Moss Orchard\\UnityCrashHandler64.exe", std::string(900000, 'u'));
    pc.at(steam + "\\steamapps\\common\\Moss Orchard\\UnityPlayer.dll", "p");
    // Its art: the user's own portrait (a JPEG named .png), and the library cache's in the per-app layout, where
    // appinfo.vdf names the files (the larger one missing from the cache).
    pc.at(steam + "\\config\\loginusers.vdf", R"("users"
{
	"76561198000000002"
	{
		"AccountName"		"guest"
		"MostRecent"		"0"
		"Timestamp"		"1690000000"
	}
	"76561198000000001"
	{
		"AccountName"		"player"
		"MostRecent"		"1"
		"Timestamp"		"1680000000"
	}
}
)");
    // The folder is the low part of the user's 64-bit id: 76561198000000001 - 76561197960265728 =
    // 39734273. That user has MostRecent set, although the guest, whose folder is 39734274, has
    // the later timestamp.
    pc.at(steam + "\\userdata\\39734273\\config\\grid\\629730p.png", picture(1, 60, 90, "jpeg"));
    pc.at(steam + "\\userdata\\39734274\\config\\grid\\629730p.png", picture(2, 60, 90, "png"));  // not the user's
    pc.at(steam + "\\appcache\\librarycache\\629730\\" + mossHash + "\\library_600x900.jpg", picture(3, 60, 90, "jpeg"));
    pc.at(steam + "\\appcache\\librarycache\\629730\\library_hero.jpg", picture(4, 96, 31, "jpeg"));
    AppInfoWriter info;
    info.app(220, "Signal Tower", {});
    // Names two sizes, but only the smaller file was written to the cache above. The larger one
    // can be had by its web address alone, as fixtureCovers() expects.
    info.app(629730, "Moss Orchard", {{"image", {{"english", mossHash + "/library_600x900.jpg"}}},
                                      {"image2x", {{"english", mossHash + "/library_600x900_2x.jpg"}}}});
    // An app that is still downloading has an appinfo.vdf entry too, so an entry there is no sign
    // of an installed game.
    info.app(730110, "Half Done", {{"image", {{"english", "ab/library_600x900.jpg"}}}});
    pc.at(steam + "\\appcache\\appinfo.vdf", info.bytes());
    // The flat layout.
    pc.at(steam + "\\appcache\\librarycache\\1145360_library_600x900.jpg", picture(5, 60, 90, "jpeg"));
    pc.at(steam + "\\appcache\\librarycache\\1145360_header.jpg", picture(6, 92, 43, "jpeg"));
    // A header alone, found by its name in the app's folder.
    pc.at(steam + "\\appcache\\librarycache\\220\\header.jpg", picture(7, 92, 43, "jpeg"));
    // The shared redistributables, an app still downloading (StateFlags without bit 4) and a soundtrack.
    pc.at(steam + "\\steamapps\\appmanifest_228980.acf",
          "\"AppState\"\n{\n\t\"appid\"\t\t\"228980\"\n\t\"name\"\t\t\"Steamworks Common Redistributables\"\n"
          "\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Steamworks Shared\"\n}\n");
    pc.at(steam + "\\steamapps\\common\\Steamworks Shared\\_CommonRedist\\vcredist\\2019\\VC_redist.x64.exe", "v");
    // 1026 is 1024 + 2, so the bit of value 4 is clear. Underworld's StateFlags further down is 6,
    // or 4 + 2, and has it set.
    pc.at(steam + "\\steamapps\\appmanifest_730110.acf",
          "\"AppState\"\n{\n\t\"appid\"\t\t\"730110\"\n\t\"name\"\t\t\"Half Done\"\n"
          "\t\"StateFlags\"\t\t\"1026\"\n\t\"installdir\"\t\t\"Half Done\"\n}\n");
    pc.at(steam + "\\steamapps\\common\\Half Done\\HalfDone.exe", std::string(200000, 'h'));
    // StateFlags says fully installed here, so the flag alone doesn't rule the soundtrack out. Its
    // files lie under music and not under common.
    pc.at(steam + "\\steamapps\\appmanifest_1000010.acf",
          "\"AppState\"\n{\n\t\"appid\"\t\t\"1000010\"\n\t\"name\"\t\t\"Moss Orchard Soundtrack\"\n"
          "\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Moss Orchard Soundtrack\"\n}\n");
    pc.at(steam + "\\steamapps\\music\\Moss Orchard Soundtrack\\01.flac", "f");
    // Starts like a real manifest, but its ending is not .acf and its content can't be parsed.
    pc.at(steam + "\\steamapps\\appmanifest_629730.acf.tmp", "broken");
    // An older manifest: "appID", the name under UserConfig.
    pc.at("D:\\SteamLibrary\\steamapps\\appmanifest_1145360.acf", R"("AppState"
{
	"appID"		"1145360"
	"StateFlags"		"6"
	"installdir"		"Underworld"
	"UserConfig"
	{
		"name"		"Underworld Run"
	}
}
)");
    // The larger of two executables with the same name lies in a subfolder, and the smaller one in
    // the game's top folder.
    pc.at("D:\\SteamLibrary\\steamapps\\common\\Underworld\\x64\\Underworld.exe", std::string(400000, 'x'));
    pc.at("D:\\SteamLibrary\\steamapps\\common\\Underworld\\Underworld.exe", std::string(150000, 'x'));
    pc.at("D:\\SteamLibrary\\steamapps\\common\\Underworld\\Content\\game.pak", "c");
    // Written by hand: a comment, bare words.
    pc.at("E:\\Steam Games\\steamapps\\appmanifest_220.acf",
          "// kept by hand\nAppState\n{\n\tappid\t220\n\tname\t\"Signal Tower\"\n\tStateFlags\t4\n\tinstalldir\tSignalTower\n}\n");
    pc.at("E:\\Steam Games\\steamapps\\common\\SignalTower\\signal.exe", std::string(120000, 's'));
    // A tool more than four times the size of the game's executable, one folder further down.
    pc.at("E:\\Steam Games\\steamapps\\common\\SignalTower\\bin\\studiomdl.exe", std::string(500000, 's'));
}

// Writes two GOG games, one known from GOG's own registry keys and one only from an uninstall
// entry and its .info file, and a DLC that must not count as a third.
void writeGog(writer& pc, std::vector<RegistryEntry>& registry) {
    const std::string games = "SOFTWARE\\GOG.com\\Games\\";
    const auto value = [&](const std::string& key, std::string name, std::string text) {
        // Each of these values goes to the 32-bit view of the machine hive, so a reader that looks
        // only at the native view finds none of them.
        registry.push_back({Hive::LocalMachine, View::Wow32, games + key, std::move(name), RegistryValue::Text(std::move(text))});
    };
    value("1207658924", "gameID", "1207658924");
    value("1207658924", "gameName", "Hollow Tower");
    value("1207658924", "path", "D:\\GOG Games\\Hollow Tower");
    value("1207658924", "exe", "D:\\GOG Games\\Hollow Tower\\bin\\tower.exe");
    // Its DLC, in the same folder.
    value("1207658925", "gameID", "1207658925");
    value("1207658925", "gameName", "Hollow Tower: Cellars");
    value("1207658925", "path", "D:\\GOG Games\\Hollow Tower");
    // Ties the DLC to its base game. Its .info file says the same another way, with a rootGameId
    // that differs from its gameId.
    value("1207658925", "dependsOn", "1207658924");
    const std::string tower = "D:\\GOG Games\\Hollow Tower\\";
    // The settings launcher is the first task, and its file is twice the size of the game's. Only
    // isPrimary points to bin\tower.exe, the expected executable.
    pc.at(tower + "goggame-1207658924.info", R"({
  "gameId": "1207658924", "rootGameId": "1207658924", "name": "Hollow Tower", "version": 1,
  "playTasks": [
    {"category": "launcher", "name": "Settings", "path": "Launcher.exe", "type": "FileTask"},
    {"category": "game", "isPrimary": true, "name": "Hollow Tower", "path": "bin\\tower.exe", "type": "FileTask"},
    {"category": "document", "name": "Manual", "link": "manual.pdf", "type": "URLTask"}
  ]
})");
    pc.at(tower + "goggame-1207658925.info", R"({"gameId": "1207658925", "rootGameId": "1207658924", "name": "Hollow Tower: Cellars"})");
    pc.at(tower + "bin\\tower.exe", std::string(250000, 't'));
    pc.at(tower + "Launcher.exe", std::string(500000, 'l'));
    pc.at(tower + "unins000.exe", std::string(900000, 'u'));
    // Galaxy's web cache: a WebP vertical cover under the server's name, a square icon for the other game.
    const std::string webcache = "C:\\ProgramData\\GOG.com\\Galaxy\\webcache\\51234\\gog\\";
    // fixtureCovers() builds the same file name of 64 letters again and expects a web address made
    // from it. The square icon below is expected without an address.
    pc.at(webcache + "1207658924\\" + std::string(64, 'c') + "_glx_vertical_cover.webp", testPicture("scene.webp"));
    pc.at(webcache + "1495134320\\keeper_glx_square_icon_v2.webp", testPicture("scene-alpha.webp"));
    // An offline installer's game: the uninstall entry, and a play task whose folder is written twice.
    const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\1495134320_is1";
    registry.push_back({Hive::LocalMachine, View::Wow32, uninstall, "DisplayName", RegistryValue::Text("Orchard Keeper")});
    registry.push_back({Hive::LocalMachine, View::Wow32, uninstall, "Publisher", RegistryValue::Text("GOG.com")});
    registry.push_back({Hive::LocalMachine, View::Wow32, uninstall, "InstallLocation",
                        RegistryValue::Text("D:\\GOG Games\\Orchard Keeper\\")});
    registry.push_back({Hive::LocalMachine, View::Wow32, uninstall, "EstimatedSize", RegistryValue::Number(1024)});
    // The ids are JSON numbers here and strings in the other .info files, and both forms must give
    // the same text id. The file itself lies at game\keeper.exe, which is also the expected path.
    pc.at("D:\\GOG Games\\Orchard Keeper\\goggame-1495134320.info",
          R"({"gameId": 1495134320, "rootGameId": 1495134320, "name": "Orchard Keeper",
  "playTasks": [{"isPrimary": true, "type": "FileTask", "path": "game\\game\\keeper.exe", "workingDir": "game"}]})");
    pc.at("D:\\GOG Games\\Orchard Keeper\\game\\keeper.exe", std::string(180000, 'k'));
    // The emulator is by far the largest executable in the folder, yet it isn't the game.
    pc.at("D:\\GOG Games\\Orchard Keeper\\DOSBOX\\dosbox.exe", std::string(2000000, 'd'));
}

// Writes four manifests, of which two are games to be found: Sky Harbor and Fjord Runner. Epic
// needs no registry values here.
void writeEpic(writer& pc) {
    const std::string manifests = "Epic/EpicGamesLauncher/Data/Manifests/";
    pc.in(Folder::ProgramData, manifests + "4A1C0E.item", R"({
	"FormatVersion": 0, "bIsIncompleteInstall": false, "AppName": "Harbor", "DisplayName": "Sky Harbor",
	"InstallLocation": "C:\\Program Files\\Epic Games\\SkyHarbor", "LaunchExecutable": "SkyHarbor.exe",
	"CatalogItemId": "4a1c", "AppCategories": ["public", "games", "applications"], "bIsApplication": true
})");
    // An add-on in the same folder as its game. It has no executable, its category is "addons",
    // and its MainGameCatalogItemId is the CatalogItemId of the manifest above.
    pc.in(Folder::ProgramData, manifests + "4B2D1F.item", R"({
	"bIsIncompleteInstall": false, "AppName": "HarborWings", "DisplayName": "Sky Harbor: Wings",
	"InstallLocation": "C:\\Program Files\\Epic Games\\SkyHarbor", "LaunchExecutable": "",
	"AppCategories": ["public", "addons"], "MainGameCatalogItemId": "4a1c"
})");
    // The executable of this game does exist on disk, so only bIsIncompleteInstall tells that it
    // isn't ready.
    pc.in(Folder::ProgramData, manifests + "4C3E2A.item", R"({
	"bIsIncompleteInstall": true, "AppName": "Halfway", "DisplayName": "Halfway There",
	"InstallLocation": "C:\\Program Files\\Epic Games\\Halfway", "LaunchExecutable": "Halfway.exe",
	"AppCategories": ["public", "games", "applications"]
})");
    // A byte order mark and trailing commas.
    pc.in(Folder::ProgramData, manifests + "4D4F3B.item",
          "\xEF\xBB\xBF{\r\n\t\"AppName\": \"Fjord\",\r\n\t\"DisplayName\": \"Fjord Runner\",\r\n"
          "\t\"InstallLocation\": \"D:\\\\Epic\\\\FjordRunner\",\r\n\t\"LaunchExecutable\": \"FjordRunner.exe\",\r\n"
          "\t\"AppCategories\": [\"public\", \"games\",],\r\n}\r\n");
    pc.at("C:\\Program Files\\Epic Games\\SkyHarbor\\SkyHarbor.exe", std::string(120000, 'b'));
    // Larger than the SkyHarbor.exe that the manifest names. The expected executable is still the
    // one in the manifest.
    pc.at("C:\\Program Files\\Epic Games\\SkyHarbor\\SkyHarbor\\Binaries\\Win64\\SkyHarbor-Win64-Shipping.exe",
          std::string(900000, 's'));
    pc.at("C:\\Program Files\\Epic Games\\SkyHarbor\\Engine\\Binaries\\ThirdParty\\CEF3\\UnrealCEFSubProcess.exe", "c");
    pc.at("C:\\Program Files\\Epic Games\\SkyHarbor\\.egstore\\4A1C0E.manifest", "m");
    pc.at("C:\\Program Files\\Epic Games\\Halfway\\Halfway.exe", std::string(10, 'h'));
    pc.at("D:\\Epic\\FjordRunner\\FjordRunner.exe", std::string(300000, 'f'));
}

// Writes two EA games, each described by an installerdata.xml of a different shape. Neither gives
// an id, so fixtureGames() expects an empty one for both.
void writeEa(writer& pc, std::vector<RegistryEntry>& registry) {
    // The newer shape, in UTF-16: a trial launcher, a 32-bit one and the 64-bit one.
    pc.at("C:\\Program Files\\EA Games\\Star Rally\\__Installer\\installerdata.xml", utf16(R"(<?xml version="1.0" encoding="utf-16"?>
<DiPManifest version="4.0">
  <gameTitles>
    <gameTitle locale="de_DE">Sternrallye</gameTitle>
    <gameTitle locale="en_US">Star Rally</gameTitle>
  </gameTitles>
  <runtime>
    <launcher>
      <filePath>[HKEY_LOCAL_MACHINE\SOFTWARE\EA Games\Star Rally\Install Dir]StarRallyTrial.exe</filePath>
      <trial>1</trial>
    </launcher>
    <launcher>
      <filePath>[HKEY_LOCAL_MACHINE\SOFTWARE\EA Games\Star Rally\Install Dir]StarRally.exe</filePath>
      <requires64BitOS>0</requires64BitOS>
      <trial>0</trial>
    </launcher>
    <launcher>
      <filePath>[HKEY_LOCAL_MACHINE\SOFTWARE\EA Games\Star Rally\Install Dir]StarRally64.exe</filePath>
      <requires64BitOS>1</requires64BitOS>
      <trial>0</trial>
    </launcher>
  </runtime>
</DiPManifest>
)"));
    pc.at("C:\\Program Files\\EA Games\\Star Rally\\StarRally64.exe", std::string(600000, 'r'));
    pc.at("C:\\Program Files\\EA Games\\Star Rally\\StarRally.exe", std::string(500000, 'r'));
    // The trial's launcher comes first in the XML and its file is the largest of the three, so
    // neither order nor size leads to the expected StarRally64.exe.
    pc.at("C:\\Program Files\\EA Games\\Star Rally\\StarRallyTrial.exe", std::string(700000, 'r'));
    // The older shape, UTF-8, in a folder that only an uninstall entry names.
    const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6B4A2C1E-DUNE}";
    registry.push_back({Hive::LocalMachine, View::Native, uninstall, "DisplayName", RegistryValue::Text("Dune Patrol")});
    registry.push_back({Hive::LocalMachine, View::Native, uninstall, "Publisher", RegistryValue::Text("Electronic Arts")});
    registry.push_back({Hive::LocalMachine, View::Native, uninstall, "InstallLocation", RegistryValue::Text("D:\\EA\\Dune Patrol")});
    // The registry key in brackets is not among the values this function adds. What follows the
    // bracket has to be taken as a path below the install folder, which gives bin\DunePatrol.exe.
    pc.at("D:\\EA\\Dune Patrol\\__Installer\\installerdata.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<game gameVersion="1.0.0.1">
  <metadata>
    <localeInfo locale="en_US"><title>Dune Patrol</title></localeInfo>
    <localeInfo locale="fr_FR"><title>Patrouille des dunes</title></localeInfo>
  </metadata>
  <runtime>
    <launcher><filePath>[HKEY_LOCAL_MACHINE\SOFTWARE\EA Games\Dune Patrol\Install Dir]bin\DunePatrol.exe</filePath></launcher>
  </runtime>
</game>
)");
    pc.at("D:\\EA\\Dune Patrol\\bin\\DunePatrol.exe", std::string(400000, 'p'));
    // Larger than the game, but part of the installer's own folder.
    pc.at("D:\\EA\\Dune Patrol\\__Installer\\Touchup.exe", std::string(900000, 'p'));
}

// Ubisoft's registry value gives only a folder. The expected id, 635, is the last part of the key,
// and the expected title is the folder's name, which must be found in spite of the slash at the
// end.
void writeUbisoft(writer& pc, std::vector<RegistryEntry>& registry) {
    registry.push_back({Hive::LocalMachine, View::Wow32, "SOFTWARE\\Ubisoft\\Launcher\\Installs\\635", "InstallDir",
                        RegistryValue::Text("C:/Program Files (x86)/Ubisoft/Ubisoft Game Launcher/games/Tide Breakers/")});
    pc.at(programs86 + "\\Ubisoft\\Ubisoft Game Launcher\\games\\Tide Breakers\\TideBreakers.exe", std::string(700000, 'w'));
    pc.at(programs86 + "\\Ubisoft\\Ubisoft Game Launcher\\games\\Tide Breakers\\uplay_install.state", "s");
}

// Writes two Xbox games on E:, each in a games folder of its own, and a file on C: whose count
// can't be right. The games on E: must be found although C: fails, and the failure is what
// fixtureNote() describes.
void writeXbox(writer& pc) {
    // A corrupt count on one drive; two game folders on another.
    pc.at("C:\\.GamingRoot", gamingRoot({"XboxGames"}, 300));
    pc.at("E:\\.GamingRoot", gamingRoot({"XboxGames", "Games\\Xbox"}, 2));
    // The setup program is listed before the game, so the first executable isn't the expected one.
    // The title has "&amp;" in the XML and is expected as "Forest Run & Friends".
    pc.at("E:\\XboxGames\\Forest Run\\Content\\MicrosoftGame.config", R"(<?xml version="1.0" encoding="utf-8"?>
<Game configVersion="1">
  <Identity Name="Studio.ForestRun" Publisher="CN=Studio" Version="1.0.0.0"/>
  <ExecutableList>
    <Executable Name="Setup\launch.exe" Id="Setup" TargetDeviceFamily="PC"/>
    <Executable Name="ForestRun.exe" Id="Game" TargetDeviceFamily="PC"/>
  </ExecutableList>
  <ShellVisuals DefaultDisplayName="Forest Run &amp; Friends" PublisherDisplayName="Studio" Square480x480Logo="Logo480.png"/>
  <StoreId>9NFOREST0001</StoreId>
</Game>
)");
    pc.at("E:\\XboxGames\\Forest Run\\Content\\ForestRun.exe", std::string(800000, 'f'));
    // The logo's scale variants, a high-contrast one left out.
    pc.at("E:\\XboxGames\\Forest Run\\Content\\Logo480.scale-100.png", picture(8, 48, 48, "png"));
    pc.at("E:\\XboxGames\\Forest Run\\Content\\Logo480.scale-200.png", picture(9, 96, 96, "png"));
    // The same size as the 200 variant, so only its name can rule it out.
    pc.at("E:\\XboxGames\\Forest Run\\Content\\Logo480.contrast-black_scale-200.png", picture(10, 96, 96, "png"));
    pc.at("E:\\XboxGames\\Forest Run\\Content\\Setup\\launch.exe", std::string(100000, 'f'));
    // The other form of manifest, with no MicrosoftGame.config beside it. Its display name is a
    // reference to a resource and not a title, so the folder's name is expected instead, with the
    // Identity name as the id.
    pc.at("E:\\Games\\Xbox\\Ember Tales\\Content\\appxmanifest.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Package xmlns="http://schemas.microsoft.com/appx/manifest/foundation/windows10" xmlns:uap="http://schemas.microsoft.com/appx/manifest/uap/windows10">
  <Identity Name="Studio.EmberTales" Publisher="CN=Studio" Version="2.0.0.0"/>
  <Properties><DisplayName>ms-resource:AppDisplayName</DisplayName><Logo>Logo.png</Logo></Properties>
  <Applications>
    <Application Id="App" Executable="EmberTales.exe" EntryPoint="Windows.FullTrustApplication">
      <uap:VisualElements DisplayName="ms-resource:AppDisplayName" Square150x150Logo="Logo.png"/>
    </Application>
  </Applications>
</Package>
)");
    pc.at("E:\\Games\\Xbox\\Ember Tales\\Content\\EmberTales.exe", std::string(800000, 'e'));
    // Logo.png, which the manifest names, is not written, so the picture can be found only as this
    // variant of that name.
    pc.at("E:\\Games\\Xbox\\Ember Tales\\Content\\Logo.targetsize-256_altform-unplated.png", picture(11, 64, 64, "png"));
}

// Writes one itch game and a soundtrack. The picture addresses start with pictureBase, so a test
// can point them at a server of its own.
void writeItch(writer& pc, std::string_view pictureBase) {
    // The receipt names the animated cover before the still one. fixtureCovers() expects them the
    // other way round.
    const std::string receipt = R"({"game":{"id":4242,"title":"Pixel Pilgrim","classification":"game","coverUrl":")" +
                                std::string(pictureBase) + R"(/pixel-pilgrim.gif","stillCoverUrl":")" +
                                std::string(pictureBase) + R"(/pixel-pilgrim.png"},"upload":{"id":1},"files":[]})";
    pc.in(Folder::RoamingAppData, "itch/apps/pixel-pilgrim/.itch/receipt.json.gz", *game::compress(receipt));
    pc.in(Folder::RoamingAppData, "itch/apps/pixel-pilgrim/.itch.toml",
          "[[actions]]\nname = \"settings\"\npath = \"bin/config.exe\"\n\n[[actions]]\nname = \"play\"\npath = \"bin/pilgrim.exe\"\n");
    pc.in(Folder::RoamingAppData, "itch/apps/pixel-pilgrim/bin/pilgrim.exe", std::string(150000, 'p'));
    // Larger than the game and named by the first action, but that action is "settings". The
    // expected executable belongs to the action called "play".
    pc.in(Folder::RoamingAppData, "itch/apps/pixel-pilgrim/bin/config.exe", std::string(350000, 'p'));
    // A soundtrack, classified so.
    pc.in(Folder::RoamingAppData, "itch/apps/pilgrim-songs/.itch/receipt.json.gz",
          *game::compress(R"({"game":{"id":4243,"title":"Pilgrim Songs","classification":"soundtrack"}})"));
    pc.in(Folder::RoamingAppData, "itch/apps/pilgrim-songs/01.ogg", "o");
}

void writeAmazon(writer& pc, std::vector<RegistryEntry>& registry) {
    // Registry keys are split at backslashes only, so the forward slash is part of the last key's
    // name.
    const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AmazonGames/Quarry Quest";
    registry.push_back({Hive::CurrentUser, View::Native, uninstall, "DisplayName", RegistryValue::Text("Quarry Quest")});
    registry.push_back({Hive::CurrentUser, View::Native, uninstall, "InstallLocation",
                        RegistryValue::Text("C:\\Amazon Games\\Library\\Quarry Quest")});
    // The expected id stands only in this command line, after -p. The quoted program path before
    // it contains spaces, so cutting the text at spaces alone would break it up.
    registry.push_back({Hive::CurrentUser, View::Native, uninstall, "UninstallString",
                        RegistryValue::Text("\"C:\\Program Files (x86)\\Amazon Games\\App\\Amazon Game Remover.exe\" "
                                            "-m Game -p amzn1.adg.product.5f1e")});
    // Has a byte order mark and commas before closing braces, which a strict JSON parser refuses.
    // The executable is taken from "Command".
    pc.at("C:\\Amazon Games\\Library\\Quarry Quest\\fuel.json",
          "\xEF\xBB\xBF{\n  \"SchemaVersion\": \"2\",\n  \"Main\": {\n    \"Command\": \"Binaries\\\\QuarryQuest.exe\",\n"
          "    \"Args\": [],\n  },\n}\n");
    pc.at("C:\\Amazon Games\\Library\\Quarry Quest\\Binaries\\QuarryQuest.exe", std::string(300000, 'q'));
}

// Writes one game for legendary and one for Heroic. For both, the pictures stand in a different
// file from the install record, and the app's id joins the two.
void writeLegendary(writer& pc, std::string_view pictureBase) {
    const std::string base(pictureBase);
    // The wide picture comes first in the file, while fixtureCovers() expects the tall one first.
    pc.in(Folder::Profile, ".config/legendary/metadata/Fiddle.json",
          R"({"app_name": "Fiddle", "metadata": {"keyImages": [{"type": "DieselGameBox", "url": ")" + base + R"(/fiddle-wide.jpg"},
  {"type": "DieselGameBoxTall", "url": ")" + base + R"(/fiddle-tall.jpg", "width": 1200, "height": 1600}]}})");
    pc.in(Folder::RoamingAppData, "heroic/store_cache/gog_library.json",
          R"({"games": [{"app_name": "1453375253", "title": "Marsh Lights", "art_square": ")" + base +
              R"(/marsh-square.jpg", "art_cover": ")" + base + R"(/marsh-cover.jpg"}]})");
    // The second entry shares the game's install folder. Only is_dlc and the empty executable show
    // that it isn't a game of its own.
    pc.in(Folder::Profile, ".config/legendary/installed.json", R"({
  "Fiddle": {"app_name": "Fiddle", "title": "Fiddle Head", "install_path": "D:\\Legendary\\FiddleHead",
             "executable": "FiddleHead.exe", "is_dlc": false, "version": "1.0"},
  "FiddleSongs": {"app_name": "FiddleSongs", "title": "Fiddle Head Songs", "install_path": "D:\\Legendary\\FiddleHead",
                  "executable": "", "is_dlc": true}
})");
    pc.at("D:\\Legendary\\FiddleHead\\FiddleHead.exe", std::string(300000, 'f'));
    // The id is spelled "appName" here and "app_name" in the library cache above. The executable
    // is empty, and so is the one fixtureGames() expects.
    pc.in(Folder::RoamingAppData, "heroic/gog_store/installed.json",
          R"({"installed": [{"platform": "windows", "executable": "", "install_path": "D:\\Heroic\\Marsh Lights",
  "install_size": "1 GiB", "is_dlc": false, "version": "1.0", "appName": "1453375253"}]})");
    pc.at("D:\\Heroic\\Marsh Lights\\MarshLights.exe", std::string(300000, 'm'));
}

}  // namespace

// 27 and 29 have layouts of their own, and any other number is written as version 28.
AppInfoWriter::AppInfoWriter(int version) : version_(version) {}

// Encodes one app as nested key-value maps and adds it to the entries. `capsule` maps a size such
// as "image2x" to its files by language. Nothing is written to disk before bytes() is called.
void AppInfoWriter::app(std::uint32_t id, std::string_view name,
                        const std::map<std::string, std::map<std::string, std::string>>& capsule) {
    std::string data;
    begin(data, "appinfo");
    value(data, "appid", id);
    begin(data, "common");
    text(data, "name", name);
    text(data, "type", "Game");
    begin(data, "library_assets_full");
    begin(data, "library_capsule");
    for (const auto& [size, files] : capsule) {
        begin(data, size);
        for (const auto& [language, file] : files) text(data, language, file);
        // 08 closes a map, here the one opened for this size.
        data.push_back('\x08');
    }
    // Five ends: library_capsule, library_assets_full, common and appinfo, then the end of the
    // outermost level.
    data += "\x08\x08\x08\x08\x08";
    // State, time, token, checksums and change number, which are read past.
    std::string entry(version_ == 27 ? 40 : 60, '\0');
    entry += data;
    // The length covers the zeroed header and the data, but not the id or the length itself. A
    // reader can therefore skip an app by moving on that many bytes from just after the length.
    entries_ += u32(id) + u32(static_cast<std::uint32_t>(entry.size())) + entry;
}

// Puts the whole file together: a magic number for the version, the number 1, the entries, and an
// app id of 0 that ends them. Version 29 also has a table of key names at the end, with its offset
// near the start.
std::string AppInfoWriter::bytes() const {
    if (version_ != 29) return u32(version_ == 27 ? 0x07564427 : 0x07564428) + u32(1) + entries_ + u32(0);
    // The table is the number of strings, then each string with a zero byte after it.
    std::string table = u32(static_cast<std::uint32_t>(strings_.size()));
    for (const std::string& key : strings_) table += key + std::string(1, '\0');
    // 16 bytes come before the entries: the magic number, the 1 and an 8-byte offset. The last 4
    // are the closing zero id. With no entries the table starts at byte 20.
    const std::uint64_t offset = 16 + entries_.size() + 4;
    // The offset is a 64-bit little-endian number written as two halves. The upper one is 0, which
    // holds for files below 4 GiB.
    return u32(0x07564429) + u32(1) + u32(static_cast<std::uint32_t>(offset)) + u32(0) + entries_ + u32(0) + table;
}

std::string AppInfoWriter::u32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return bytes;
}

// Writes a key as zero-ended text, or in version 29 as its index in the string table, adding it at
// its first use. The first app makes "appinfo" 0, "appid" 1, "common" 2, "name" 3 and "type" 4,
// and later apps reuse those numbers, so the table belongs to the whole file and not to one app.
std::string AppInfoWriter::key(std::string_view name) {
    if (version_ != 29) return std::string(name) + std::string(1, '\0');
    for (size_t i = 0; i < strings_.size(); ++i) {
        if (strings_[i] == name) return u32(static_cast<std::uint32_t>(i));
    }
    strings_.emplace_back(name);
    return u32(static_cast<std::uint32_t>(strings_.size() - 1));
}

// The leading byte gives the type of what follows: 0 opens a map, 1 is text and 2 a 32-bit number.
// Adding the char to a std::string keeps the zero byte, where a string literal would end at it.
void AppInfoWriter::begin(std::string& data, std::string_view name) { data += '\0' + key(name); }

void AppInfoWriter::text(std::string& data, std::string_view name, std::string_view value) {
    data += '\x01' + key(name) + std::string(value) + std::string(1, '\0');
}

void AppInfoWriter::value(std::string& data, std::string_view name, std::uint32_t number) {
    data += '\x02' + key(name) + u32(number);
}

// Writes the files of every store and returns the registry values without setting them, so the
// caller decides how they reach a registry.
std::vector<RegistryEntry> writeFixturePC(const stores::System& system, std::string_view pictureBase) {
    writer pc(system);
    std::vector<RegistryEntry> registry;
    writeSteam(pc, registry);
    writeGog(pc, registry);
    writeEpic(pc);
    writeEa(pc, registry);
    writeUbisoft(pc, registry);
    writeXbox(pc);
    writeItch(pc, pictureBase);
    writeAmazon(pc, registry);
    writeLegendary(pc, pictureBase);
    return registry;
}

// Writes a second, smaller PC. The returned registry values belong to one GOG game. Steam gets
// none, so it has to be found without its SteamPath value.
std::vector<RegistryEntry> writeFirstHourPC(const stores::System& system) {
    writer pc(system);
    std::vector<RegistryEntry> registry;
    // A Steam library that only the oldest list names.
    pc.at(steam + "\\config\\config.vdf",
          "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
          "\t\t\t\t\"BaseInstallFolder_1\"\t\t\"E:\\\\SteamLibrary\"\n\t\t\t}\n\t\t}\n\t}\n}\n");
    // The texts go between quotes as they are, so they must contain no quote or backslash.
    const auto app = [&](std::string_view id, std::string_view name, std::string_view folder) {
        pc.at("E:\\SteamLibrary\\steamapps\\appmanifest_" + std::string(id) + ".acf",
              "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::string(id) + "\"\n\t\"name\"\t\t\"" + std::string(name) +
                  "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + std::string(folder) + "\"\n}\n");
    };
    const std::string common = "E:\\SteamLibrary\\steamapps\\common\\";
    app("22320", "The Elder Scrolls III: Morrowind GOTY Edition", "Morrowind");
    pc.at(common + "Morrowind\\Morrowind.exe", std::string(150000, 'm'));
    pc.at(common + "Morrowind\\Data Files\\Morrowind.esm", "m");
    app("22330", "The Elder Scrolls IV: Oblivion GOTY Edition", "Oblivion");
    pc.at(common + "Oblivion\\Oblivion.exe", std::string(150000, 'o'));
    // As large as the game's own executable, so size can't tell the two apart.
    pc.at(common + "Oblivion\\OblivionLauncher.exe", std::string(150000, 'o'));
    app("367520", "Hollow Knight", "Hollow Knight");
    pc.at(common + "Hollow Knight\\hollow_knight.exe", std::string(150000, 'h'));
    pc.at(common + "Hollow Knight\\hollow_knight_Data\\globalgamemanagers", "h");
    // The title has a trade mark sign that the folder's name lacks.
    app("374320", "DARK SOULS\u2122 III", "DARK SOULS III");
    pc.at(common + "DARK SOULS III\\Game\\DarkSoulsIII.exe", std::string(150000, 'd'));
    app("587620", firstHourJapaneseName, "Okami");
    pc.at(common + "Okami\\okami.exe", std::string(150000, 'k'));
    // Epic and GOG libraries of their own, with marks in the names.
    pc.in(Folder::ProgramData, "Epic/EpicGamesLauncher/Data/Manifests/5A1B2C.item", R"({
	"AppName": "Sugar", "DisplayName": "Rocket League\u00ae", "InstallLocation": "E:\\Epic Games\\rocketleague",
	"LaunchExecutable": "Binaries\\Win64\\RocketLeague.exe", "AppCategories": ["public", "games", "applications"]
})");
    pc.at("E:\\Epic Games\\rocketleague\\Binaries\\Win64\\RocketLeague.exe", std::string(150000, 'r'));
    const std::string heroes = "SOFTWARE\\GOG.com\\Games\\1207658787";
    registry.push_back({Hive::LocalMachine, View::Wow32, heroes, "gameID", RegistryValue::Text("1207658787")});
    // Shorter than the name in the .info file written below. The expected title is the longer one,
    // with its mark and "Complete".
    registry.push_back({Hive::LocalMachine, View::Wow32, heroes, "gameName", RegistryValue::Text("Heroes of Might and Magic 3")});
    registry.push_back({Hive::LocalMachine, View::Wow32, heroes, "path", RegistryValue::Text("E:\\GOG Games\\HoMM 3 Complete")});
    pc.at("E:\\GOG Games\\HoMM 3 Complete\\goggame-1207658787.info",
          "{\"gameId\": \"1207658787\", \"rootGameId\": \"1207658787\", \"name\": \"Heroes of Might and Magic\u00ae 3: "
          "Complete\", \"playTasks\": [{\"isPrimary\": true, \"type\": \"FileTask\", \"path\": \"Heroes3.exe\"}]}");
    pc.at("E:\\GOG Games\\HoMM 3 Complete\\Heroes3.exe", std::string(150000, 'x'));
    // Xbox's save data beside its games.
    pc.at("E:\\XboxGames\\GameSave\\Content\\gamesave.dat", "s");
    // A folder of games put together by hand: one the catalogue knows, one named with its version and platform,
    // one whose only executable is the generic game.exe.
    pc.at("D:\\Games\\Fallout 4\\Fallout4.exe", std::string(150000, 'f'));
    pc.at("D:\\Games\\DDLC-1.1.1-pc\\DDLC.exe", std::string(150000, 'd'));
    pc.at("D:\\Games\\DDLC-1.1.1-pc\\game\\scripts.rpa", "d");
    // A runtime's executable of the same size as the game's, deep in a library folder.
    pc.at("D:\\Games\\DDLC-1.1.1-pc\\lib\\windows-x86_64\\python.exe", std::string(150000, 'p'));
    pc.at("D:\\Games\\Lantern Keep\\game.exe", std::string(150000, 'l'));
    pc.at("D:\\Games\\Lantern Keep\\keep.dat", "l");
    return registry;
}

// Lists the games known from a store. The Xbox save folder and the three folders in D:\Games
// belong to no store and are left out.
std::vector<ExpectedGame> firstHourGames(const stores::System& system) {
    const auto at = [&](std::string_view windows) { return system.path(windows); };
    const std::string common = "E:\\SteamLibrary\\steamapps\\common\\";
    return {
        {"Steam", "22320", "The Elder Scrolls III: Morrowind GOTY Edition", at(common + "Morrowind"), ""},
        {"Steam", "22330", "The Elder Scrolls IV: Oblivion GOTY Edition", at(common + "Oblivion"), ""},
        {"Steam", "367520", "Hollow Knight", at(common + "Hollow Knight"), ""},
        {"Steam", "374320", "DARK SOULS\u2122 III", at(common + "DARK SOULS III"), ""},
        {"Steam", "587620", firstHourJapaneseName, at(common + "Okami"), ""},
        {"GOG", "1207658787", "Heroes of Might and Magic\u00ae 3: Complete", at("E:\\GOG Games\\HoMM 3 Complete"), "Heroes3.exe"},
        {"Epic", "Sugar", "Rocket League\u00ae", at("E:\\Epic Games\\rocketleague"), "Binaries/Win64/RocketLeague.exe"},
    };
}

std::vector<ExpectedLibrary> firstHourLibraries(const stores::System& system) {
    const auto at = [&](std::string_view windows) { return system.path(windows); };
    // The counts 5, 1 and 1 add up to the seven games of firstHourGames().
    return {
        {"Steam", at("E:\\SteamLibrary\\steamapps\\common") + "/*", 5},
        {"GOG", at("E:\\GOG Games") + "/*", 1},
        {"Epic", at("E:\\Epic Games") + "/*", 1},
    };
}

void makeFixturePC(stores::FixtureSystem& system, std::string_view pictureBase) {
    // The loop keeps the returned vector alive to its end, so each value can be moved out of it.
    for (RegistryEntry& entry : writeFixturePC(system, pictureBase)) {
        system.set(entry.hive, entry.view, entry.key, entry.name, std::move(entry.value));
    }
}

// Writes a Steam library of as many games as asked for and returns the pattern that covers them.
// With 0 games it still writes an appinfo.vdf without apps and returns the same pattern.
std::string makeSteamPC(stores::FixtureSystem& system, int games) {
    writer pc(system);
    system.set(Hive::CurrentUser, View::Native, "Software\\Valve\\Steam", "SteamPath",
               RegistryValue::Text("C:/Program Files (x86)/Steam"));
    AppInfoWriter info;
    for (int i = 1; i <= games; ++i) {
        // Game 1 gets the id 400010, game 2 gets 400020. The same sum is done again for
        // appinfo.vdf below, and the two must match for the art to be found.
        const std::string app = std::to_string(400000 + i * 10);
        const std::string name = "Game " + std::to_string(i);
        pc.at(steam + "\\steamapps\\appmanifest_" + app + ".acf",
              "\"AppState\"\n{\n\t\"appid\"\t\t\"" + app + "\"\n\t\"name\"\t\t\"" + name +
                  "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + name + "\"\n}\n");
        pc.at(steam + "\\steamapps\\common\\" + name + "\\Game" + std::to_string(i) + ".exe", std::string(40000, 'g'));
        // The number is the seed, so each game has a picture of its own and mixed-up covers show.
        const std::string art = picture(i, 600, 900, "jpeg");
        // Odd games use the flat cache layout, where the file name holds the id. Even ones use a
        // folder per app, whose inner folder is named in appinfo.vdf.
        if (i % 2 == 1) {
            pc.at(steam + "\\appcache\\librarycache\\" + app + "_library_600x900.jpg", art);
        } else {
            // For even numbers i % 6 is 0, 2 or 4, so the folder is forty times 'a', 'c' or 'e'.
            // Names repeat between games without a clash, as each lies in its app's own folder.
            const std::string folder = std::string(40, static_cast<char>('a' + i % 6));
            pc.at(steam + "\\appcache\\librarycache\\" + app + "\\" + folder + "\\library_600x900.jpg", art);
            info.app(static_cast<std::uint32_t>(400000 + i * 10), name, {{"image", {{"english", folder + "/library_600x900.jpg"}}}});
        }
    }
    // Written after the loop, since bytes() covers only the apps added so far.
    pc.at(steam + "\\appcache\\appinfo.vdf", info.bytes());
    return system.path(steam + "\\steamapps\\common") + "/*";
}

// Expected games by store, id, title, folder and executable. The executable is empty where the
// store's own files name none, as for Steam, Ubisoft and Marsh Lights. Add-ons, soundtracks and
// unfinished installs are left out.
std::vector<ExpectedGame> fixtureGames(const stores::System& system) {
    const auto at = [&](std::string_view windows) { return system.path(windows); };
    const std::string itch = base::joinPath(system.folder(Folder::RoamingAppData), "itch/apps/pixel-pilgrim");
    return {
        {"Steam", "629730", "Moss Orchard", at(steam + "\\steamapps\\common\\Moss Orchard"), ""},
        {"Steam", "1145360", "Underworld Run", at("D:\\SteamLibrary\\steamapps\\common\\Underworld"), ""},
        {"Steam", "220", "Signal Tower", at("E:\\Steam Games\\steamapps\\common\\SignalTower"), ""},
        {"GOG", "1207658924", "Hollow Tower", at("D:\\GOG Games\\Hollow Tower"), "bin/tower.exe"},
        {"GOG", "1495134320", "Orchard Keeper", at("D:\\GOG Games\\Orchard Keeper"), "game/keeper.exe"},
        {"Epic", "Harbor", "Sky Harbor", at("C:\\Program Files\\Epic Games\\SkyHarbor"), "SkyHarbor.exe"},
        {"Epic", "Fjord", "Fjord Runner", at("D:\\Epic\\FjordRunner"), "FjordRunner.exe"},
        {"EA", "", "Star Rally", at("C:\\Program Files\\EA Games\\Star Rally"), "StarRally64.exe"},
        {"EA", "", "Dune Patrol", at("D:\\EA\\Dune Patrol"), "bin/DunePatrol.exe"},
        {"Ubisoft", "635", "Tide Breakers", at(programs86 + "\\Ubisoft\\Ubisoft Game Launcher\\games\\Tide Breakers"), ""},
        {"Xbox", "9NFOREST0001", "Forest Run & Friends", at("E:\\XboxGames\\Forest Run"), "Content/ForestRun.exe"},
        {"Xbox", "Studio.EmberTales", "Ember Tales", at("E:\\Games\\Xbox\\Ember Tales"), "Content/EmberTales.exe"},
        {"itch", "4242", "Pixel Pilgrim", itch, "bin/pilgrim.exe"},
        {"Amazon", "amzn1.adg.product.5f1e", "Quarry Quest", at("C:\\Amazon Games\\Library\\Quarry Quest"),
         "Binaries/QuarryQuest.exe"},
        {"legendary", "Fiddle", "Fiddle Head", at("D:\\Legendary\\FiddleHead"), "FiddleHead.exe"},
        {"Heroic", "1453375253", "Marsh Lights", at("D:\\Heroic\\Marsh Lights"), ""},
    };
}

std::vector<ExpectedLibrary> fixtureLibraries(const stores::System& system) {
    const auto at = [&](std::string_view windows) { return system.path(windows); };
    return {
        {"Steam", at(steam + "\\steamapps\\common") + "/*", 1},
        {"Steam", at("D:\\SteamLibrary\\steamapps\\common") + "/*", 1},
        {"Steam", at("E:\\Steam Games\\steamapps\\common") + "/*", 1},
        {"GOG", at("D:\\GOG Games") + "/*", 2},
        {"Epic", at("C:\\Program Files\\Epic Games") + "/*", 1},
        {"Epic", at("D:\\Epic") + "/*", 1},
        {"EA", at("C:\\Program Files\\EA Games") + "/*", 1},
        {"EA", at("D:\\EA") + "/*", 1},
        {"Ubisoft", at(programs86 + "\\Ubisoft\\Ubisoft Game Launcher\\games") + "/*", 1},
        {"Xbox", at("E:\\XboxGames") + "/*", 1},
        {"Xbox", at("E:\\Games\\Xbox") + "/*", 1},
        {"itch", base::joinPath(system.folder(Folder::RoamingAppData), "itch/apps") + "/*", 1},
        {"Amazon", at("C:\\Amazon Games\\Library") + "/*", 1},
        {"legendary", at("D:\\Legendary") + "/*", 1},
        {"Heroic", at("D:\\Heroic") + "/*", 1},
    };
}

// Expected covers for each title, in order of preference. Each cover pairs the name of a local
// copy with a web address, and either may be empty. Only some of the games are listed, and Quarry
// Quest stands for a game with no cover at all.
std::vector<std::pair<std::string, std::vector<stores::Cover>>> fixtureCovers(std::string_view pictureBase) {
    using stores::Cover;
    // Hides the folder constant of the same name inside this function.
    const auto steam = [](std::string_view app, std::string_view file) {
        return "https://shared.steamstatic.com/store_item_assets/steam/apps/" + std::string(app) + "/" + std::string(file);
    };
    // Covers known by address alone. Callers leave out a file already listed with a cached copy,
    // such as 220's header.jpg, so no address is expected twice.
    const auto usual = [&](std::string_view app, std::initializer_list<std::string_view> files) {
        std::vector<Cover> covers;
        for (std::string_view file : files) covers.push_back({"", steam(app, file)});
        return covers;
    };
    const auto join = [](std::vector<Cover> first, const std::vector<Cover>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const std::string web(pictureBase);
    const std::string gog = std::string(64, 'c') + "_glx_vertical_cover.webp";
    return {
        // The user's grid art (of the most recent user) with the address appinfo.vdf gives; the cache's copy that
        // appinfo.vdf names (its larger one is missing); then the usual names.
        {"Moss Orchard", join({{"steam/grid/39734273/629730p.png", steam("629730", mossHash + "/library_600x900_2x.jpg")},
                               {"steam/librarycache/629730/" + mossHash + "/library_600x900.jpg",
                                steam("629730", mossHash + "/library_600x900.jpg")}},
                              usual("629730", {"library_600x900_2x.jpg", "library_600x900.jpg", "header.jpg", "capsule_616x353.jpg"}))},
        // The flat layout: the portrait, then the header.
        {"Underworld Run", join({{"steam/librarycache/1145360_library_600x900.jpg", steam("1145360", "library_600x900.jpg")},
                                 {"steam/librarycache/1145360_header.jpg", steam("1145360", "header.jpg")}},
                                usual("1145360", {"library_600x900_2x.jpg", "capsule_616x353.jpg"}))},
        // A header found by its name in the app's folder.
        {"Signal Tower", join({{"steam/librarycache/220/header.jpg", steam("220", "header.jpg")}},
                              usual("220", {"library_600x900_2x.jpg", "library_600x900.jpg", "capsule_616x353.jpg"}))},
        {"Hollow Tower", {{"gog/webcache/51234/gog/1207658924/" + gog, "https://images.gog-statics.com/" + gog}}},
        {"Orchard Keeper", {{"gog/webcache/51234/gog/1495134320/keeper_glx_square_icon_v2.webp", ""}}},
        // The logo's largest variant first; the high-contrast one left out.
        {"Forest Run & Friends", {{"xbox/E/XboxGames/Forest Run/Content/Logo480.scale-200.png", ""},
                                  {"xbox/E/XboxGames/Forest Run/Content/Logo480.scale-100.png", ""}}},
        {"Ember Tales", {{"xbox/E/Games/Xbox/Ember Tales/Content/Logo.targetsize-256_altform-unplated.png", ""}}},
        {"Pixel Pilgrim", {{"", web + "/pixel-pilgrim.png"}, {"", web + "/pixel-pilgrim.gif"}}},
        {"Fiddle Head", {{"", web + "/fiddle-tall.jpg"}, {"", web + "/fiddle-wide.jpg"}}},
        {"Marsh Lights", {{"", web + "/marsh-square.jpg"}, {"", web + "/marsh-cover.jpg"}}},
        {"Quarry Quest", {}},
    };
}

std::string fixtureNote(const stores::System& system) {
    // The 300 is the count that writeXbox() puts into this file.
    return "Xbox: " + system.path("C:\\.GamingRoot") + " could not be read (a corrupt count of 300 folders)";
}

}  // namespace testsupport

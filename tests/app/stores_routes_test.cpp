/*
 * Runs the admin server against a made-up PC and checks its JSON answers about store libraries,
 * suggested games and store pictures. The fixture builds the PC's folders and registry first; each
 * test may add to them, then calls start, which writes the directory list and launches the server
 * on a port that the later requests use. Several tests chain requests on one server, so a later
 * answer depends on what an earlier request saved. Paths are written in Windows form and turned by
 * the fixture into places inside a temporary directory, so that most checks run on other systems
 * too.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include <map>

#include "admin_server.hpp"
#include "stores/finder.hpp"
#include "support/fixture_pc.hpp"
#include "support/http_client.hpp"
#include "support/temporary.hpp"

namespace {

using json = nlohmann::ordered_json;
using testsupport::HttpReply;
using testsupport::writeTestFile;

// "/libraries" and "/suggestions" over real HTTP, for the fixture PC, with a temporary home.
class StoreRoutes : public testing::Test {
protected:
    testsupport::TemporaryHome home;
    // Must stay above system, whose initializer reads pc.path(). Members are destroyed in reverse
    // order, so the server goes before the directories it works on.
    testsupport::TemporaryDirectory pc;
    std::shared_ptr<stores::FixtureSystem> system = std::make_shared<stores::FixtureSystem>(pc.path());
    std::unique_ptr<webhost::Server> server;
    int port = 0;

    void SetUp() override { testsupport::makeFixturePC(*system, "http://pictures.test"); }

    // Writes the list before the server starts, one directory per line as the settings file has
    // it. An empty list still makes a file, so the default directories do not come into play.
    void start(const std::vector<std::string>& directories, std::shared_ptr<const stores::System> storeSystem) {
        std::string list;
        for (const std::string& directory : directories) list += (list.empty() ? "" : "\n") + directory;
        writeTestFile(home.stateDirectory() + "/settings.txt", list);
        testsupport::AdminServer started;
        // On failure this returns from start only, not from the test that called it. The server
        // pointer then stays null, which is why TearDown tests it.
        ASSERT_NO_FATAL_FAILURE(testsupport::startAdmin(started, std::move(storeSystem)));
        server = std::move(started.server);
        port = started.port;
    }

    void TearDown() override {
        if (server) server->stop();
    }

    // Posts and returns the parsed answer. The checks are non-fatal, so a wrong status is reported
    // together with the body, and parsing still goes on; a body that is not JSON makes json::parse
    // throw, which fails the test.
    json call(const std::string& target, const std::string& body = "") {
        HttpReply reply = testsupport::post(port, target, body);
        EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
        EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
        return json::parse(reply.body);
    }

    // Gives the place in the temporary PC that stands for a Windows path, so that expected paths
    // match on each platform.
    std::string at(std::string_view windows) const { return system->path(windows); }
};

TEST_F(StoreRoutes, LibrariesSayWhichTheDirectoryListScans) {
    // One library as its own specification, one game folder inside a listed parent collection, one typed plainly.
    const std::string steam = at("C:\\Program Files (x86)\\Steam\\steamapps\\common") + "/*";
    start({steam, at("D:\\GOG Games") + "/", at("E:\\XboxGames") + "*"}, system);
    const json answer = call("/libraries", "ignored");
    const auto expected = testsupport::fixtureLibraries(*system);
    ASSERT_EQ(answer["libraries"].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const json& library = answer["libraries"][i];
        // An ordered_json object compares its members in sequence, so the order of the keys
        // written here matters as well as their values.
        EXPECT_EQ(library, (json{{"store", expected[i].store},
                                 {"directory", expected[i].directory},
                                 {"games", expected[i].games},
                                 {"scanned", expected[i].directory == steam || expected[i].directory == at("E:\\XboxGames") + "/*"}}));
    }
    EXPECT_EQ(answer["notes"], json::array({testsupport::fixtureNote(*system)}));
    // "D:/GOG Games" plainly names one installation, not the folder of games.
    EXPECT_FALSE(answer["libraries"][3]["scanned"]);
}

// The list scans a library that it names in other letter case (as Windows ignores case), and a single game's
// folder that a parent collection of the list holds.
TEST_F(StoreRoutes, LibrariesAreScannedWhateverTheirCaseAndThroughTheirParent) {
    // The registry record alone is not enough for this case: the folder it names is also made on
    // the fixture's disk. The value uses a forward slash, while the answer is looked up by the
    // fixture's own form of the path.
    system->set(stores::Hive::LocalMachine, stores::View::Wow32, "SOFTWARE\\Ubisoft\\Launcher\\Installs\\77",
                "InstallDir", stores::RegistryValue::Text("D:/Solo"));
    testsupport::makeDirectories(at("D:\\Solo"));
    const std::string steam = at("C:\\Program Files (x86)\\Steam\\steamapps\\common") + "/*";
    std::string shouted = steam;
    // Raises ASCII letters only ('c' - 'a' + 'A' is 'C') and leaves digits, slashes and other
    // bytes alone, so the entry differs from the library's path in case and nothing else.
    for (char& c : shouted) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    start({shouted, at("D:\\") + "/*"}, system);
    const json answer = call("/libraries");
    std::map<std::string, bool> scanned;
    for (const json& library : answer["libraries"]) scanned[library["directory"]] = library["scanned"];
    // Checked before the lookups below, because operator[] on a map would insert false for a
    // directory that the answer does not hold.
    ASSERT_TRUE(scanned.contains(at("D:\\Solo")));  // its parent is a drive's root: the folder is the library
    EXPECT_TRUE(scanned[at("D:\\Solo")]);
    EXPECT_TRUE(scanned[steam]);
    EXPECT_FALSE(scanned[at("E:\\XboxGames") + "/*"]);
}

TEST_F(StoreRoutes, SuggestionsForEveryUnidentifiedInstallation) {
    const std::string gog = at("D:\\GOG Games") + "/*";
    const std::string steam = at("C:\\Program Files (x86)\\Steam\\steamapps\\common") + "/*";
    start({gog, steam}, system);
    // Five installations against the four suggestions below: the difference is the one folder
    // without an executable.
    ASSERT_EQ(call("/installations")["count"], 5);
    const json answer = call("/suggestions");
    ASSERT_EQ(answer.size(), 4u);  // the redistributables' folder has no executable to suggest
    const std::string cover = std::string(64, 'c') + "_glx_vertical_cover.webp";
    // The web address carries a "#local=" fragment that names the store's own copy on the PC, in
    // the same form as the paths under "/storePictures/". Saving can thus work without the web, as
    // is tried further down.
    const std::string towerPicture =
        "https://images.gog-statics.com/" + cover + "#local=gog/webcache/51234/gog/1207658924/" + cover;
    // In the JSON library's brace form, a list made up only of pairs that begin with a string
    // becomes an object and other lists become arrays. So "iconRegion" is an object, while
    // "iconURLs" is an array of one.
    EXPECT_EQ(answer[0], (json{{"path", at("D:\\GOG Games\\Hollow Tower")},
                               {"name", "Hollow Tower"},
                               {"executableFile", "bin/tower.exe"},
                               {"identifierFile", "goggame-1207658924.info"},
                               {"iconURL", towerPicture},
                               {"iconURLs", {towerPicture}},
                               {"iconRegion", {{"left", 0}, {"top", 0}, {"size", 0}}},
                               {"source", "GOG record"},
                               {"executableFiles", {"bin/tower.exe", "Launcher.exe"}}}));
    std::vector<std::string> paths;
    for (const json& s : answer) paths.push_back(s["path"]);
    // The order follows the list given to start, GOG before Steam, and within each the folders'
    // names.
    EXPECT_EQ(paths, (std::vector<std::string>{at("D:\\GOG Games\\Hollow Tower"), at("D:\\GOG Games\\Orchard Keeper"),
                                               at("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Half Done"),
                                               at("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Moss Orchard")}));
    EXPECT_EQ(answer[3]["source"], "Steam app 629730");
    EXPECT_EQ(answer[2]["source"], "file names");

    // Without a picture it is refused and stays unidentified.
    const auto update = [&](const json& suggestion, const std::string& picture, const json& region) {
        return json{{"save", true},
                    {"installation", {{"path", suggestion["path"]}}},
                    {"game", {{"name", suggestion["name"]}, {"executableFile", suggestion["executableFile"]},
                              {"identifierFile", suggestion["identifierFile"]}, {"iconURL", picture},
                              {"iconRegion", region}}}};
    };
    // The identifier part is reported complete even though nothing is saved; the unchanged count
    // of four on the next request shows the refusal.
    EXPECT_EQ(call("/setInstallationGame", update(answer[1], "", answer[1]["iconRegion"]).dump())["identifierStatus"], "Complete");
    EXPECT_EQ(call("/suggestions").size(), 4u);

    // With the stores' copies, and no web at all: saved from the PC, the whole landscape cover filled into the
    // square. The definition keeps the address; the panel is told the region's form back.
    const json tower = update(answer[0], towerPicture, {{"left", 0}, {"top", 0}, {"size", 72}, {"filled", true}});
    EXPECT_EQ(call("/setInstallationGame", tower.dump())["saveStatus"], "Complete");
    // A plain square region this time, without "filled", so both forms of region are saved from
    // local copies.
    EXPECT_EQ(call("/setInstallationGame", update(answer[1], answer[1]["iconURL"], {{"left", 0}, {"top", 0}, {"size", 48}}).dump())["saveStatus"],
              "Complete");
    // Two of the four were saved and are now identified, which leaves the two Steam folders.
    EXPECT_EQ(call("/suggestions").size(), 2u);
    const json saved = call("/installationGame", json{{"path", answer[0]["path"]}}.dump())["game"];
    EXPECT_EQ(saved["iconURL"], towerPicture);
    EXPECT_EQ(saved["iconRegion"], (json{{"left", 0}, {"top", 0}, {"size", 72}, {"filled", true}}));
    const json installations = call("/installations");
    for (const json& installation : installations["installations"]) {
        // Only Hollow Tower was saved with a filled region, so only its icon name is expected to
        // carry the fill form.
        if (installation["path"] != answer[0]["path"]) continue;
        const std::string icon = installation["iconURL"];
        EXPECT_TRUE(icon.ends_with("~fill_0_0_72_72")) << icon;
        // Fetches the icon by the very address that the installation list gave, which shows that
        // the name leads to a stored picture.
        HttpReply reply = testsupport::httpRequest(port, {"GET", icon, "", "", {}});
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), "image/*");
        EXPECT_TRUE(reply.body.starts_with("\x89PNG")) << "a WebP picture's icon is a PNG";
    }
}

// The stores' own pictures for the panel: a file of their picture folders, sent only once it decodes.
TEST_F(StoreRoutes, StorePicturesAreTheStoresPicturesAndNothingElse) {
    start({}, system);
    // Picture requests are plain GETs, unlike the posted calls that the call helper makes, and
    // their bodies are not JSON when they succeed.
    const auto get = [&](const std::string& target) { return testsupport::httpRequest(port, {"GET", target, "", "", {}}); };
    HttpReply webp = get("/storePictures/gog/webcache/51234/gog/1495134320/keeper_glx_square_icon_v2.webp");
    EXPECT_EQ(webp.status, 200);
    EXPECT_EQ(webp.header("Content-Type"), "image/webp");
    EXPECT_TRUE(webp.body.starts_with("RIFF"));
    // A JPEG whose name says PNG is sent as what it is; a name with blanks as the panel writes it.
    EXPECT_EQ(get("/storePictures/steam/grid/39734273/629730p.png").header("Content-Type"), "image/jpeg");
    EXPECT_EQ(get("/storePictures/xbox/E/XboxGames/Forest%20Run/Content/Logo480.scale-200.png").header("Content-Type"), "image/png");
    // The refusals differ in their cause: a path that climbs out of the store's folder, a file
    // there that does not decode, a file that is missing, and a path that belongs to no store.
    // "%2F" is decoded before the path is judged, so the escaped ".." steps are caught and the
    // message shows them decoded.
    const std::pair<std::string, std::string> refused[] = {
        {"/storePictures/steam/librarycache/..%2F..%2Fconfig/loginusers.vdf",
         "storePictures couldn't read steam/librarycache/../../config/loginusers.vdf (../../config/loginusers.vdf is no plain "
         "path in the Steam library cache)"},
        {"/storePictures/xbox/E/XboxGames/Forest%20Run/Content/ForestRun.exe",
         "storePictures found no picture in xbox/E/XboxGames/Forest Run/Content/ForestRun.exe (image: unknown format)"},
        {"/storePictures/steam/librarycache/220/gone.jpg", "storePictures found no picture at steam/librarycache/220/gone.jpg"},
        {"/storePictures/C:/Windows/win.ini", "storePictures couldn't read C:/Windows/win.ini (C:/Windows/win.ini names no store's pictures)"},
    };
    for (const auto& [target, message] : refused) {
        HttpReply reply = get(target);
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_EQ(json::parse(reply.body)["error"], message) << target;
    }
}

// A new user's first hour: the libraries as typed on Windows, a hand-made folder typed without "\*".
TEST_F(StoreRoutes, TheFirstHourOfANewUser) {
    // The helper makes the PC and hands back registry entries that still have to be set. The
    // reference is not const, because each value is moved out of its entry.
    for (testsupport::RegistryEntry& entry : testsupport::writeFirstHourPC(*system)) {
        system->set(entry.hive, entry.view, entry.key, entry.name, std::move(entry.value));
    }
    const std::string steam = at("C:\\Program Files (x86)\\Steam\\steamapps\\common"),
                      library = at("E:\\SteamLibrary\\steamapps\\common"), games = at("D:\\Games");
    start({steam + "/*", library + "/*", at("E:\\XboxGames") + "/*", at("E:\\Epic Games") + "/*",
           at("E:\\GOG Games") + "/*", games},
          system);
    // Morrowind and Oblivion as Steam installs them: recognised where file names have no case.
#ifdef _WIN32
    constexpr bool caseIgnored = true;
#else
    constexpr bool caseIgnored = false;
#endif
    std::map<std::string, json> installations;
    // Held in a named variable because the loop runs over a member of it: looping over
    // call(...)["installations"] directly could leave a reference into a destroyed temporary. The
    // loop over "/suggestions" below uses the returned value itself, whose life the loop extends.
    const json listed = call("/installations");
    for (const json& i : listed["installations"]) installations[i["path"].get<std::string>()] = i;
    for (const char* old : {"Morrowind", "Oblivion"}) {
        // at() throws for a folder that is not listed, so a missing installation fails here
        // instead of reading as an empty entry.
        EXPECT_EQ(installations.at(library + "/" + old)["identified"], caseIgnored) << old;
    }
    EXPECT_EQ(installations.at(library + "/Hollow Knight")["names"], json::array({"Hollow Knight"}));
    EXPECT_EQ(installations.at(steam + "/Steamworks Shared")["notAGame"], true);
    EXPECT_EQ(installations.at(at("E:\\XboxGames\\GameSave"))["notAGame"], true);

    // The typed folder of games is offered the form that scans each.
    const json folders = call("/settings")["foldersOfGames"];
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]["directory"], games);
    // The counts fit the checks further down: DDLC-1.1.1-pc and Lantern Keep are suggested as
    // unidentified, and Fallout 4 is not.
    EXPECT_EQ(folders[0]["gameFolders"], 3);
    EXPECT_EQ(folders[0]["identified"], 1);
    // Sends the same list with the plain folder replaced by the offered form. The answer must then
    // have no folder left to offer, and the suggestions below for games under that folder rest on
    // this new list.
    ASSERT_TRUE(call("/setDirectories", json({steam + "/*", library + "/*", at("E:\\XboxGames") + "/*",
                                              at("E:\\Epic Games") + "/*", at("E:\\GOG Games") + "/*",
                                              folders[0]["eachFolder"].get<std::string>()})
                                            .dump())["foldersOfGames"]
                    .empty());

    // Names as the stores mean them; no folder that holds no game; a file of its own to identify a game by.
    std::map<std::string, json> suggested;
    for (const json& s : call("/suggestions")) suggested[s["path"].get<std::string>()] = s;
    const std::map<std::string, std::string> names = {
        {library + "/DARK SOULS III", "DARK SOULS III"},
        {library + "/Okami", testsupport::firstHourJapaneseName},
        {at("E:\\Epic Games\\rocketleague"), "Rocket League"},
        {at("E:\\GOG Games\\HoMM 3 Complete"), "Heroes of Might and Magic 3: Complete"},
        {games + "/DDLC-1.1.1-pc", "DDLC"},
        {games + "/Lantern Keep", "Lantern Keep"},
    };
    for (const auto& [path, name] : names) {
        ASSERT_TRUE(suggested.contains(path)) << path;
        EXPECT_EQ(suggested[path]["name"], name);
    }
    EXPECT_EQ(suggested[games + "/DDLC-1.1.1-pc"]["executableFile"], "DDLC.exe");
    EXPECT_EQ(suggested[games + "/Lantern Keep"]["identifierFile"], "keep.dat");
    // Where case matters, Morrowind stayed unidentified above and so needs a suggestion; where
    // case is ignored it was identified and gets none.
    EXPECT_EQ(suggested.contains(library + "/Morrowind"), !caseIgnored);
    EXPECT_FALSE(suggested.contains(games + "/Fallout 4"));  // the catalogue's
    EXPECT_FALSE(suggested.contains(steam + "/Steamworks Shared"));
    EXPECT_FALSE(suggested.contains(at("E:\\XboxGames\\GameSave")));
}

TEST_F(StoreRoutes, RefusedFromOtherSitesAndEmptyOnThisSystem) {
    // Uses the store system of the machine that runs the test, not the fixture, with a list that
    // names no directory.
    start({}, stores::NewSystem());
    for (const char* route : {"/libraries", "/suggestions"}) {
        testsupport::HttpCall foreign;
        foreign.target = route;
        // The request is otherwise an ordinary one; the Origin header alone makes the server
        // answer 404 with a JSON error.
        foreign.headers = {{"Origin", "http://evil.example"}};
        HttpReply refused = testsupport::httpRequest(port, foreign);
        EXPECT_EQ(refused.status, 404);
        EXPECT_EQ(json::parse(refused.body)["error"], "Forbidden origin http://evil.example");
    }
#ifndef _WIN32
    // Left out on Windows, where the answer would depend on the stores installed on the machine
    // running the test.
    EXPECT_EQ(call("/libraries"), (json{{"libraries", json::array()},
                                        {"notes", {"Store libraries are found on Windows only: this system keeps no store records."}}}));
#endif
    EXPECT_EQ(call("/suggestions"), json::array());
}

}  // namespace

/*
 * Drives the administration service through its HTTP routes and checks the answers, the files left
 * in its state directory and the catalogue in memory. A fixture first writes three installations,
 * two definitions and the settings into temporary directories, computes the test picture's
 * identifier, and then starts the service on them. Plain tests send requests and compare parsed
 * JSON or raw text. Two parameterized fixtures built on it take their cases from tables of
 * lambdas: one disturbs the state and then runs the start-up steps on what is left, the other
 * sends unusual requests to the running service.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "admin.hpp"
#include "admin_server.hpp"
#include "base/files.hpp"
#include "base/io.hpp"
#include "base/limits.hpp"
#include "bitmap/codec.hpp"
#include "game/builtin.hpp"
#include "imagesearch/google.hpp"
#include "run.hpp"
#include "startup.hpp"
#include "support/fake_http_server.hpp"
#include "support/http_client.hpp"
#include "support/pictures.hpp"
#include "support/search_services.hpp"
#include "support/temporary.hpp"
#include "webhost/server.hpp"
#include "webresource/remotestore.hpp"

namespace {

using json = nlohmann::json;
using testsupport::HttpCall;
using testsupport::HttpReply;
using testsupport::post;
using testsupport::writeTestFile;

// The administration service over real HTTP on an ephemeral loopback port, with a temporary home,
// scanned directories made by the test and a picture host on loopback.
class AdminTest : public testing::Test {
protected:
    // The directories and the picture host are declared before the server, so they are destroyed
    // after it and outlive any request it still handles.
    testsupport::TemporaryHome home;
    testsupport::TemporaryDirectory games;
    testsupport::FakeHttpServer pictures;
    // 40 x 30 pixels, so the 30 x 30 region of Known Game just fits its height. The grey value
    // varies with x and y and wraps at 256: the last pixel (39, 29) gives 195 + 87 = 282, stored
    // as 26.
    std::string picture = testsupport::encodePicture(
        testsupport::greyPicture(40, 30, [](int x, int y) { return (x * 5 + y * 3) % 256; }), "png");
    // Names the picture's file in the images directory and begins the name of every icon cut from
    // it, as in id_left_top_width_height.
    std::string pictureID;
    std::shared_ptr<game::IdentifiedCollection> identified;
    std::unique_ptr<webhost::Server> server;
    int port = 0;

    // Everything is written before start(), because the service takes its settings and definitions
    // from these files when it starts.
    void SetUp() override {
        // The hash is taken of the decoded picture, not of the PNG text, so it has to be computed
        // here the way the service names a download.
        pictureID = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(picture)));
        pictures.serve("/cover.png", picture);
        pictures.serve("/missing.png", testsupport::FakeResponse{404, "<html>gone</html>", "text/html", {}});
        // Alpha holds 5 + 3 = 8 bytes and matches neither definition: it is the unidentified
        // installation.
        writeTestFile(games.file("Alpha/alpha.exe"), "12345");
        writeTestFile(games.file("Alpha/data/alpha.pak"), "123");
        // Known holds the two files of one definition, one byte each, and so is identified.
        writeTestFile(games.file("Known/known.exe"), "1");
        writeTestFile(games.file("Known/known.dat"), "1");
        // Both holds the files of both definitions, so no single game can be chosen for it. The
        // files are empty and add nothing to the total size.
        writeTestFile(games.file("Both/known.exe"), "");
        writeTestFile(games.file("Both/known.dat"), "");
        writeTestFile(games.file("Both/other.exe"), "");
        writeTestFile(games.file("Both/other.dat"), "");
        writeTestFile(home.stateDirectory() + "/settings.txt", games.path() + "/*");
        // A definition takes five lines: name, executable, identifier file, picture region and
        // picture address. Both definitions share one picture but cut different squares from it,
        // 30 pixels at (0, 0) and 20 pixels at (5, 0).
        writeTestFile(home.stateDirectory() + "/games.txt",
                      "Known Game\nknown.exe\nknown.dat\n" + pictureID + "_0_0_30_30\n" + pictures.url("/cover.png") +
                          "\nOther Game\nother.exe\nother.dat\n" + pictureID + "_5_0_20_20\n" + pictures.url("/cover.png") + "\n");
        start();
    }

    // May be called again within a test: the new service is already running when the assignment
    // destroys the earlier one, and later requests go to the new port. After a fatal failure the
    // members stay as they were.
    void start() {
        testsupport::AdminServer started;
        ASSERT_NO_FATAL_FAILURE(testsupport::startAdmin(started));
        identified = std::move(started.identified);
        server = std::move(started.server);
        port = started.port;
    }

    void TearDown() override {
        // The pointer is null when start() failed, and TearDown runs even then.
        if (server) server->stop();
    }

    // Posts and parses the answer, checking status and content type on the way. The checks are not
    // fatal, but a body that isn't JSON makes json::parse throw, which ends the test; the worker
    // threads below therefore use post directly.
    json call(const std::string& target, const std::string& body = "", int expectedStatus = 200) {
        HttpReply reply = post(port, target, body);
        EXPECT_EQ(reply.status, expectedStatus) << target << ": " << reply.body;
        EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8") << target;
        return json::parse(reply.body);
    }

    // The service answers its errors with status 404 and an object holding "error". An object
    // without that member gives an empty string, which then fails the caller's comparison.
    std::string error(const std::string& target, const std::string& body = "") {
        return call(target, body, 404).value("error", "");
    }

    // Finds an entry by its full path, so that tests don't depend on the order of the list.
    json summaryOf(const json& installations, const std::string& name) {
        for (const json& entry : installations["installations"]) {
            if (entry["path"] == games.file(name)) return entry;
        }
        // The null value returned below would satisfy a check that a member is absent, so the
        // failure has to be recorded here.
        ADD_FAILURE() << "no installation " << name;
        return {};
    }
};

TEST_F(AdminTest, PageScriptVersionAndUnknownPaths) {
    HttpReply page = post(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(page.body.starts_with("\n<!DOCTYPE html>"));
    EXPECT_NE(page.body.find("<title>Marrowlume Settings</title>"), std::string::npos);
    // Whatever follows /client/ is accepted and the script is sent all the same.
    for (const char* target : {"/client/", "/client/1700000000000.123"}) {
        HttpReply script = post(port, target);
        EXPECT_EQ(script.status, 200);
        EXPECT_EQ(script.header("Content-Type"), "application/javascript; charset=utf-8");
        EXPECT_FALSE(script.body.empty());
    }
    HttpReply version = post(port, "/version");
    EXPECT_EQ(version.header("Content-Type"), "application/json; charset=utf-8");
    // A 20-character UTC time in quotes: the quote at 0, the date at 1 to 10, T at 11, the time at
    // 12 to 19, Z at 20 and the closing quote at 21. The assertion is fatal because the indexes
    // below rely on the length.
    ASSERT_EQ(version.body.size(), 22u);
    EXPECT_EQ(version.body[0], '"');
    EXPECT_EQ(version.body[11], 'T');
    EXPECT_EQ(version.body[20], 'Z');

    // Paths are matched exactly: neither another letter case nor a trailing slash is forgiven,
    // while a query string, as in the request after these, doesn't disturb the match.
    EXPECT_EQ(error("/Games"), "Unrecognized path /Games");
    EXPECT_EQ(error("/games/"), "Unrecognized path /games/");
    EXPECT_TRUE(call("/games?sort=name").is_array());

    // The right port under the wrong host name is refused with an empty body, so this can't go
    // through call(), which expects JSON.
    HttpCall loopbackHost;
    loopbackHost.target = "/games";
    loopbackHost.host = "127.0.0.1:" + std::to_string(port);
    HttpReply refused = testsupport::httpRequest(port, loopbackHost);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body, "");
    // The copy keeps the target /games, yet the redirect below leads to the bare origin without
    // that path.
    HttpCall www = loopbackHost;
    www.host = "www.localhost:" + std::to_string(port);
    HttpReply redirected = testsupport::httpRequest(port, www);
    EXPECT_EQ(redirected.status, 302);
    EXPECT_EQ(redirected.header("Location"), "https://localhost:" + std::to_string(port));
}

TEST_F(AdminTest, InstallationsListsEveryGroup) {
    const json list = call("/installations");
    EXPECT_EQ(list["count"], 3);
    // Alpha has 5 + 3 bytes, Known 2, and Both 0.
    EXPECT_EQ(list["size"], 5 + 3 + 2);
    const json alpha = summaryOf(list, "Alpha");
    // Comparing the whole entry also proves that no further member is present. Parsing the
    // expected text and dumping it again puts its keys in the same sorted order as the answer's.
    EXPECT_EQ(alpha.dump(), json::parse(R"({"names":["Alpha"],"identified":false,"path":")" + games.file("Alpha") +
                                        R"(","size":8,"iconURL":"/icons/unknown","iconRegion":{"left":0,"top":0,"size":0}})").dump());
    const json known = summaryOf(list, "Known");
    EXPECT_EQ(known["names"], json::array({"Known Game"}));
    EXPECT_EQ(known["identified"], true);
    EXPECT_EQ(known["iconURL"], "/icons/" + pictureID + "_0_0_30_30");
    // Two definitions match, so both names are listed and the icon falls back to the one for
    // unknown games.
    const json both = summaryOf(list, "Both");
    EXPECT_EQ(both["names"], json::array({"Known Game", "Other Game"}));
    EXPECT_EQ(both["iconURL"], "/icons/unknown");
    // Members are written in their documented order.
    const std::string text = post(port, "/installations").body;
    // json sorts its keys when parsing, so the order of members can be seen in the raw text alone.
    EXPECT_LT(text.find("\"count\""), text.find("\"size\""));
    EXPECT_LT(text.find("\"size\""), text.find("\"installations\""));

    // Changes the catalogue object directly, without a request. The service shares it, so the next
    // answer already shows the empty list.
    ASSERT_TRUE(identified->SetDirectories({}));
    EXPECT_EQ(post(port, "/installations").body, R"({"count":0,"size":0,"installations":[]})");
}

TEST_F(AdminTest, InstallationGameForEachKindOfInstallation) {
    const json known = call("/installationGame", R"({"path":")" + games.file("Known") + R"("})");
    // Here iconURL is the picture's web address, as the edit form needs it, whereas /installations
    // gives the address of the finished icon. The size 30 comes from the stored region.
    EXPECT_EQ(known["game"].dump(), json::parse(R"({"builtin":false,"name":"Known Game","executableFile":"known.exe",
        "identifierFile":"known.dat","iconURL":")" + pictures.url("/cover.png") +
                                                 R"(","iconRegion":{"left":0,"top":0,"size":30}})").dump());
    // In this answer "names" is a single string, not the array that /installations gives.
    EXPECT_EQ(known["installation"]["names"], "Known");
    EXPECT_EQ(known["installation"]["files"], json::array({"known.dat", "known.exe"}));
    // Member names are matched without regard to case, and unknown members are passed over.
    const json alpha = call("/installationGame", R"({"PATH":")" + games.file("Alpha") + R"(","unknown":1})");
    // With no definition found, the folder's name is proposed as the game's name and the file
    // fields are left empty.
    EXPECT_EQ(alpha["game"]["name"], "Alpha");
    EXPECT_EQ(alpha["game"]["executableFile"], "");
    EXPECT_EQ(alpha["installation"]["files"], json::array({"alpha.exe", "data/alpha.pak"}));
    EXPECT_EQ(alpha["installation"]["size"], 8);
    // Two matching definitions are treated like none: the folder's name and an empty icon region,
    // not the first match.
    const json both = call("/installationGame", R"({"path":")" + games.file("Both") + R"("})");
    EXPECT_EQ(both["game"]["name"], "Both");
    EXPECT_EQ(both["game"]["iconRegion"]["size"], 0);

    EXPECT_EQ(error("/installationGame", R"({"path":"/nowhere"})"), "installationGame couldn't find installation /nowhere");
    // A body that can't be parsed is quoted in the error as decimal byte values: "x" is 120, and
    // "{" in the next case is 123.
    EXPECT_TRUE(error("/installationGame", "x").starts_with("installationGame couldn't parse [120] ("));
    EXPECT_TRUE(error("/installationGame", R"({"path":7})").starts_with("installationGame couldn't parse [123 "));
    // A complete first value isn't enough; a second value after it makes the whole body invalid.
    EXPECT_TRUE(error("/installationGame", R"({"path":"a"} {})").starts_with("installationGame couldn't parse "));
    // null is the empty value
    EXPECT_EQ(error("/installationGame", "null"), "installationGame couldn't find installation ");
}

TEST_F(AdminTest, ValidatingAndSavingADefinition) {
    const std::string alpha = games.file("Alpha");
    // Builds the request for Alpha. With save false the service only checks the definition. Name
    // and address are pasted into the JSON as they are, so they must not contain quotes or
    // backslashes.
    auto update = [&](bool save, const std::string& url, const std::string& name = "Alpha Game") {
        return R"({"save":)" + std::string(save ? "true" : "false") + R"(,"installation":{"path":")" + alpha +
               R"("},"game":{"builtin":true,"name":")" + name +
               R"(","executableFile":"alpha.exe","identifierFile":"data/alpha.pak","iconURL":")" + url +
               R"(","iconRegion":{"left":2,"top":3,"size":20}}})";
    };
    // The raw text: members are written in their documented order.
    EXPECT_EQ(post(port, "/setInstallationGame", update(false, pictures.url("/cover.png"))).body, R"({"nameStatus":"Complete","executableStatus":"Complete","identifierStatus":"Complete",)"
                                R"("identifierConflictFound":false,"identifierConflict":"","iconStatus":"Complete",)"
                                R"("saveStatus":"Incomplete"})");
    // The check alone answered "Incomplete" for the save although every other status was
    // "Complete", and it stored nothing.
    EXPECT_TRUE(call("/games").size() == 2);

    // The address answers 404, so the picture can't be had and the definition isn't stored without
    // it.
    EXPECT_EQ(call("/setInstallationGame", update(true, pictures.url("/missing.png")))["saveStatus"], "Error");
    EXPECT_EQ(call("/games").size(), 2u);

    EXPECT_EQ(call("/setInstallationGame", update(true, pictures.url("/cover.png")))["saveStatus"], "Complete");
    const std::string stored = testsupport::readTestFile(home.stateDirectory() + "/games.txt");
    // The five lines of the new definition. The region sent as left 2, top 3, size 20 is written
    // as _2_3_20_20 after the identifier of the downloaded picture.
    EXPECT_NE(stored.find("Alpha Game\nalpha.exe\ndata/alpha.pak\n" + pictureID + "_2_3_20_20\n" + pictures.url("/cover.png") + "\n"),
              std::string::npos);
    // Saving also keeps the downloaded picture, from which icons can later be cut without asking
    // the web.
    EXPECT_TRUE(base::statPath(home.stateDirectory() + "/images/" + pictureID)->exists);
    const json list = call("/installations");
    const json summary = summaryOf(list, "Alpha");
    // The save is visible in the next list without the directories being set again.
    EXPECT_EQ(summary["identified"], true);
    EXPECT_EQ(summary["iconURL"], "/icons/" + pictureID + "_2_3_20_20");

    // The icon is made from the stored picture: 256 x 256 in the picture's format.
    HttpReply icon = post(port, summary["iconURL"]);
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("Content-Type"), "image/*");
    auto decoded = bitmap::Decode(icon.body);
    ASSERT_TRUE(decoded);
    // The 20 x 20 region has been enlarged to the fixed icon size.
    EXPECT_EQ(decoded->format, "png");
    EXPECT_EQ(decoded->bounds.width(), 256);

    // An empty address keeps the stored region; a name of only a line feed is still stored.
    const json kept = call("/setInstallationGame", update(true, "", "Renamed"));
    EXPECT_EQ(kept["iconStatus"], "Complete");
    // The identifier file already belongs to the definition saved above. The conflict is reported
    // by that definition's name but doesn't prevent the save.
    EXPECT_EQ(kept["identifierConflict"], "Alpha Game");
    EXPECT_EQ(kept["saveStatus"], "Complete");
    // Read from the catalogue in memory, not from the file, to see that both hold the same region.
    EXPECT_EQ(identified->database().FindGame("data/alpha.pak")->IconImageRegion.Serialize(), pictureID + "_2_3_20_20");

    EXPECT_TRUE(error("/setInstallationGame", "").starts_with("setInstallationGame couldn't parse [] ("));
    // The message nests from the route down to the step that failed. The conflict check needs the
    // installation's files, so an unknown path already stops it there.
    EXPECT_EQ(error("/setInstallationGame", R"({"installation":{"path":"/nowhere"},"game":{"identifierFile":"known.dat"}})"),
              "setInstallationGame couldn't validate update (ValidateUpdate couldn't check for conflicts (findConflict "
              "couldn't find installation at /nowhere))");
}

// A save downloads its picture before it takes the catalogue: while a slow host keeps the save waiting, the routes
// that need the catalogue answer.
TEST_F(AdminTest, ASlowPictureHostHoldsOnlyItsOwnSave) {
    testsupport::FakeResponse slow{200, picture, "image/png", {}};
    slow.trickle = std::chrono::milliseconds(10);
    // The body isn't finished until releaseHeldBodies() is called, which lets the test decide how
    // long the download lasts.
    slow.holdBody = true;
    pictures.serve("/slow.png", slow);
    const std::string body = R"({"save":true,"installation":{"path":")" + games.file("Alpha") +
                             R"("},"game":{"name":"Alpha Game","executableFile":"alpha.exe","identifierFile":"data/alpha.pak",)"
                             R"("iconURL":")" + pictures.url("/slow.png") + R"(","iconRegion":{"left":0,"top":0,"size":9}}})";
    // Atomic because the main thread reads it while the save is running. saveStatus needs no such
    // care: it is read after join().
    std::atomic<bool> saved{false};
    std::string saveStatus;
    std::thread saving([&] {
        const HttpReply reply = post(port, "/setInstallationGame", body);
        saveStatus = json::parse(reply.body).value("saveStatus", reply.body);
        saved = true;
    });
    // Waits up to 30 seconds for the download to begin. If the other routes were asked earlier,
    // they might answer before the save had reached the slow host, and the test would show
    // nothing.
    for (int waited = 0; pictures.hits("/slow.png") == 0 && waited < 30000; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(pictures.hits("/slow.png"), 1);

    // The other routes, each on the catalogue or the settings, from another thread: should they wait for the save,
    // the host is let go after a while so that the test ends (and fails).
    std::atomic<bool> answered{false};
    // Filled by the asking thread alone and read after its join().
    std::vector<int> statuses;
    std::thread asking([&] {
        for (const char* route : {"/installations", "/games", "/settings", "/libraries"}) statuses.push_back(post(port, route).status);
        answered = true;
    });
    for (int waited = 0; !answered && waited < 20000; waited += 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(answered) << "the other routes waited for the download";
    // The answers count only if the save was still waiting when they came.
    EXPECT_FALSE(saved) << "the save ended before its host let it";
    // Must come before the joins: the saving thread can't end while the host holds the body.
    pictures.releaseHeldBodies();
    asking.join();
    saving.join();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200}));
    EXPECT_EQ(saveStatus, "Complete");
    EXPECT_EQ(identified->database().FindGame("data/alpha.pak")->Name, "Alpha Game");
}

TEST_F(AdminTest, DeletingDefinitions) {
    EXPECT_TRUE(error("/deleteGame", "").starts_with("deleteGame couldn't parse [] ("));
    // An identifier that no definition has isn't an error: the answer is the unchanged list.
    const json unchanged = call("/deleteGame", R"("never.dat")");
    EXPECT_EQ(unchanged.size(), 2u);
    const std::string remaining = post(port, "/deleteGame", R"("other.dat")").body;
    // Deleting answers with the remaining definitions. In this list iconURL is the finished icon's
    // route and the region is zero, since the cut has already been made.
    EXPECT_EQ(remaining, R"([{"builtin":false,"name":"Known Game","executableFile":"known.exe",)"
                                   R"("identifierFile":"known.dat","iconURL":"/icons/)" + pictureID +
                                       R"(_0_0_30_30","iconRegion":{"left":0,"top":0,"size":0}}])");
    // With Other Game gone, a single definition matches, so the installation becomes identified
    // without a new scan.
    EXPECT_EQ(summaryOf(call("/installations"), "Both")["identified"], true);
    EXPECT_EQ(summaryOf(call("/installations"), "Both")["names"], json::array({"Known Game"}));
}

// A PNG with a private ancillary chunk of `size` bytes before its end: decoders pass over it.
std::string withPrivateChunk(const std::string& png, std::size_t size) {
    std::string data(size, '\0');
    // Spreads varying bytes over the chunk, so that a lost, repeated or shifted block would show
    // in the comparison: byte 0 is 0 and byte 1 is 187.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    // PNG writes its numbers with the most significant byte first: 258 becomes 0, 0, 1, 2.
    const auto bigEndian = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    // The letters' case carries meaning in PNG: the small p marks the chunk as ancillary, the
    // small r as private. Type and data are joined because the checksum covers both but not the
    // length.
    const std::string typeAndData = "prVt" + data;
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), static_cast<uInt>(typeAndData.size())));
    // The last chunk has no data: 4 bytes of length, 4 of type and 4 of checksum make 12. The
    // picture must end right there, and one shorter than 12 bytes would make the subtraction wrap
    // around.
    const std::size_t end = png.size() - 12;  // the IEND chunk
    // The new chunk goes before the end chunk, since a decoder stops reading at that one.
    return png.substr(0, end) + bigEndian(std::uint32_t(size)) + typeAndData + bigEndian(crc) + png.substr(end);
}

TEST_F(AdminTest, IconRoutes) {
    EXPECT_EQ(error("/icons/"), "icons received incomplete URL: /icons/");
    // The address given for installations without an icon names no picture, so asking for it is an
    // error as well.
    EXPECT_EQ(error("/icons/unknown"), "icons received a malformed (ParseImageRegion found malformed ID: unknown)");
    // %25 is a percent sign, so the first decoding yields "%zz", and it is the second decoding
    // that fails.
    EXPECT_EQ(error("/icons/%25zz"), "icons couldn't decode url (invalid URL escape \"%zz\")");
    // A well-formed name whose picture belongs to no definition: there is no address to fetch it
    // from.
    EXPECT_TRUE(error("/icons/" + std::string(32, 'e') + "_0_0_5_5").starts_with("icons couldn't get cached image ("));
    HttpReply icon = post(port, "/icons/" + pictureID + "_0_0_30_30");
    EXPECT_EQ(icon.status, 200);
    // The first request downloaded the picture; the next one must be answered from the stored
    // icon, with the count still at 1.
    EXPECT_EQ(pictures.hits("/cover.png"), 1);
    HttpReply again = post(port, "/icons/" + pictureID + "_0_0_30_30");
    EXPECT_EQ(again.body, icon.body);
    EXPECT_EQ(pictures.hits("/cover.png"), 1);

    // A stored icon larger than any socket buffer (a whole icon with a large private chunk of its own) comes back
    // byte for byte, the first time after it was read to see it decode whole, then straight from its file; HEAD
    // gives its length alone.
    const std::string large = pictureID + "_1_1_9_9";
    // A real 256 x 256 icon that is made larger by 4 MiB and 7 bytes, 4194311 in all, without
    // changing what it shows.
    const std::string content = withPrivateChunk(
        testsupport::encodePicture(testsupport::greyPicture(256, 256, [](int x, int y) { return (x * 31 + y * 17) % 256; }), "png"),
        4 * 1024 * 1024 + 7);
    // Placed in the store by hand under a region that no definition uses, so a correct answer can
    // come from this file alone.
    writeTestFile(home.stateDirectory() + "/icons/" + large, content);
    for (int request = 0; request < 2; ++request) {
        HttpReply whole = post(port, "/icons/" + large);
        EXPECT_EQ(whole.status, 200);
        EXPECT_EQ(whole.header("Content-Type"), "image/*");
        EXPECT_EQ(whole.header("Content-Length"), std::to_string(content.size()));
        // EXPECT_EQ would print both texts on failure, megabytes of binary data.
        EXPECT_TRUE(whole.body == content) << "the icon differs from the stored file";
    }
    HttpCall head;
    head.method = "HEAD";
    head.target = "/icons/" + large;
    HttpReply headers = testsupport::httpRequest(port, head);
    EXPECT_EQ(headers.status, 200);
    EXPECT_EQ(headers.header("Content-Type"), "image/*");
    EXPECT_EQ(headers.header("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(headers.body, "");
    // Still the single download from the beginning: the stored icon was enough.
    EXPECT_EQ(pictures.hits("/cover.png"), 1);

    // A stored entry that cannot be read (a link to itself) fails as reading it would.
    const std::string looped = home.stateDirectory() + "/icons/" + pictureID + "_2_2_8_8";
    // Where the platform refuses to make links, this part is left out and the rest of the test
    // still counts.
    if (testsupport::makeFileLink(looped, looped)) {
        EXPECT_TRUE(error("/icons/" + pictureID + "_2_2_8_8")
                        .starts_with("icons couldn't get cached image (Fetch couldn't get cached icon (Get couldn't read file " +
                                     looped + " ("));
    }
}

TEST_F(AdminTest, ImageSearch) {
    testsupport::FakeHttpServer search;
    // The second element has another class before rg_meta, so the class has to be found within the
    // list, not compared as a whole.
    search.serve("/search", R"(<div class="rg_meta">{"ou":"http://a/1.png"}</div><div class="x rg_meta">{"ou":"http://b/2.jpg"}</div>)");
    search.serve("/w/api.php", R"({"query":{"pages":[{"index":1,"original":{"source":"https://c/3.jpg"}}]}})");
    {
        // The store's search answers 404 here: the others' pictures are still the answer.
        testsupport::SearchServices services(search.baseURL());
        EXPECT_EQ(call("/images", R"("mario box art")").dump(), R"(["http://a/1.png","http://b/2.jpg","https://c/3.jpg"])");
        const auto requests = search.requests();
        // Asked exactly once, with the spaces of the query written as plus signs.
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const auto& r) { return r.target == "/search?q=mario+box+art&source=lnms&tbm=isch"; }),
                  1);
        // A page without results is no failure: the other service's picture is still returned.
        search.serve("/search", "<html></html>");
        EXPECT_EQ(call("/images", R"("mario")").dump(), R"(["https://c/3.jpg"])");
        search.serve("/w/api.php", R"({"batchcomplete":true})");
        // With no picture from anywhere, the failure of the one service that answered 404 becomes
        // the error.
        EXPECT_EQ(error("/images", R"("mario")"),
                  "images couldn't query images (searchSteam couldn't download URL (the service answered with status 404))");
    }
    // Nothing is expected to listen on port 1, so the connection itself fails, unlike the 404
    // above. The earlier redirection has ended with its block.
    testsupport::SearchServices unreachable("http://127.0.0.1:1");
    EXPECT_TRUE(error("/images", R"("x")").starts_with("images couldn't query images (Search couldn't download URL ("));
    // The query must be a JSON string; the array [1] is quoted back as its three bytes.
    EXPECT_TRUE(error("/images", "[1]").starts_with("images couldn't parse [91 49 93] ("));
}

TEST_F(AdminTest, AnUnavailablePictureIsMarkedAndRetriedOnRequest) {
    // Known Game's picture is not stored yet, and its address answers 404 for now.
    pictures.serve("/cover.png", testsupport::FakeResponse{404, "gone", "text/html", {}});
    EXPECT_TRUE(error("/icons/" + pictureID + "_0_0_30_30").starts_with("icons couldn't get cached image ("));
    // Kept as the baseline: what matters below is how many requests are added, not how many the
    // first failure took.
    const int asked = pictures.hits("/cover.png");
    json known = summaryOf(call("/installations"), "Known");
    EXPECT_EQ(known["pictureUnavailable"], "the address answered with status 404");
    // The member is absent, not empty, for an installation without a failed picture.
    EXPECT_FALSE(summaryOf(call("/installations"), "Alpha").contains("pictureUnavailable"));
    // Held back: the icon route does not ask the web again.
    EXPECT_NE(error("/icons/" + pictureID + "_0_0_30_30").find("is unavailable: the address answered with status 404"),
              std::string::npos);
    EXPECT_EQ(pictures.hits("/cover.png"), asked);

    // Retry asks at once: still missing, then back.
    json retried = call("/retryPicture", R"({"path":")" + games.file("Known") + R"("})");
    EXPECT_EQ(retried["pictureUnavailable"], "the address answered with status 404");
    EXPECT_EQ(retried["iconURL"], "/icons/" + pictureID + "_0_0_30_30");
    // Exactly one more request: a retry passes over the waiting time that held back the icon
    // route.
    EXPECT_EQ(pictures.hits("/cover.png"), asked + 1);
    pictures.serve("/cover.png", picture);
    retried = call("/retryPicture", R"({"path":")" + games.file("Known") + R"("})");
    // In the retry's answer success is an empty string, while in the list the member disappears.
    EXPECT_EQ(retried["pictureUnavailable"], "");
    EXPECT_FALSE(summaryOf(call("/installations"), "Known").contains("pictureUnavailable"));
    EXPECT_EQ(post(port, "/icons/" + pictureID + "_0_0_30_30").status, 200);
    // The second retry made the last download. The icon request after it was served from the
    // picture stored then.
    EXPECT_EQ(pictures.hits("/cover.png"), asked + 2);

    // A retry needs one definition whose picture to fetch, and Alpha has none.
    EXPECT_EQ(error("/retryPicture", R"({"path":")" + games.file("Alpha") + R"("})"),
              "retryPicture found no single game for " + games.file("Alpha"));
    EXPECT_EQ(error("/retryPicture", R"({"path":"/nowhere"})"), "retryPicture couldn't find installation /nowhere");
    EXPECT_TRUE(error("/retryPicture", "[").starts_with("retryPicture couldn't parse [91] ("));
}

TEST_F(AdminTest, SettingsAndDirectories) {
    EXPECT_EQ(call("/settings")["directories"], json::array({games.path() + "/*"}));
    // An empty list is stored as an empty file, and reading that back gives one empty entry, hence
    // [""] and not [].
    EXPECT_EQ(call("/setDirectories", "[]").dump(), R"({"directories":[""],"foldersOfGames":[],"notes":[]})");
    EXPECT_EQ(testsupport::readTestFile(home.stateDirectory() + "/settings.txt"), "");
    EXPECT_EQ(call("/installations")["count"], 0);
    const json set = call("/setDirectories", "[\"" + games.file("Alpha") + "\"]");
    EXPECT_EQ(set["directories"], json::array({games.file("Alpha")}));
    EXPECT_EQ(call("/installations")["count"], 1);
    // The doubled slash is refused by the scan, although the file system itself would find the
    // folder.
    const std::string failing = "[\"" + games.path() + "//Alpha\"]";
    EXPECT_TRUE(error("/setDirectories", failing).starts_with("setDirectories couldn't set directories (SetDirectories couldn't"));
    // A list that cannot be scanned is not kept: the file and the installations stay as they were.
    EXPECT_EQ(testsupport::readTestFile(home.stateDirectory() + "/settings.txt"), games.file("Alpha"));
    EXPECT_EQ(call("/installations")["count"], 1);
    EXPECT_TRUE(error("/setDirectories", R"({"a":1})").starts_with("setDirectories couldn't parse [123 34 97 34 58 49 125] ("));
}

// "D:\Games" typed without "\*" scans one installation as before; Settings says that it holds games and offers the
// form that scans each. Folders that hold no game are marked as such.
TEST_F(AdminTest, ADirectoryOfGamesTypedPlainlyIsOfferedItsFoldersForm) {
    // A fourth folder beside the three installations, holding an installer but no game.
    writeTestFile(games.file("Steamworks Shared/_CommonRedist/DirectX/DXSETUP.exe"), "d");
    const json set = call("/setDirectories", "[\"" + games.path() + "\", \"" + games.file("Alpha") + "\"]");
    // The parent directory is recognised as holding three game folders; the new fourth folder
    // isn't counted. Alpha, also in the list, holds no such folders and gets no entry.
    EXPECT_EQ(set["foldersOfGames"], (json::array({{{"directory", games.path()},
                                                    {"gameFolders", 3},
                                                    {"identified", 2},  // Known, and Both, which holds its files
                                                    {"eachFolder", games.path() + "/*"}}})));
    EXPECT_EQ(call("/settings")["foldersOfGames"], set["foldersOfGames"]);
    const json typed = call("/installations");
    EXPECT_EQ(typed["count"], 2);  // the typed form works as before
    EXPECT_FALSE(summaryOf(typed, "Alpha").contains("notAGame"));

    // Once each folder is scanned on its own, there is nothing left to propose.
    const json each = call("/setDirectories", "[\"" + games.path() + "/*\"]");
    EXPECT_EQ(each["foldersOfGames"], json::array());
    const json list = call("/installations");
    EXPECT_EQ(list["count"], 4);
    // The folder without a game is still listed and counted; it only carries the mark, which the
    // others lack altogether.
    EXPECT_EQ(summaryOf(list, "Steamworks Shared")["notAGame"], true);
    EXPECT_FALSE(summaryOf(list, "Alpha").contains("notAGame"));
}

TEST_F(AdminTest, ForeignOriginsAreRefused) {
    // Sends the same deletion with different header fields, so that a difference in the answers
    // can come from the fields alone.
    auto with = [&](std::vector<std::pair<std::string, std::string>> headers) {
        HttpCall call;
        call.target = "/deleteGame";
        call.body = R"("known.dat")";
        call.headers = std::move(headers);
        return testsupport::httpRequest(port, call);
    };
    HttpReply foreign = with({{"Origin", "http://evil.example"}});
    EXPECT_EQ(foreign.status, 404);
    EXPECT_EQ(json::parse(foreign.body)["error"], "Forbidden origin http://evil.example");
    // The same host on another port is another origin.
    HttpReply otherPort = with({{"Origin", "http://localhost:1"}});
    EXPECT_EQ(otherPort.status, 404);
    // There is no Origin field here; the fetch metadata alone is enough for a refusal.
    HttpReply crossSite = with({{"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(crossSite.status, 404);
    EXPECT_EQ(json::parse(crossSite.body)["error"], "Forbidden origin cross-site");
    EXPECT_EQ(call("/games").size(), 2u);  // nothing was deleted

    // The very same deletion succeeds from the panel's own origin, which shows that the refusals
    // above were due to the header fields.
    HttpReply own = with({{"Origin", "http://localhost:" + std::to_string(port)}, {"Sec-Fetch-Site", "same-origin"}});
    EXPECT_EQ(own.status, 200);
    EXPECT_EQ(call("/games").size(), 1u);
}

TEST_F(AdminTest, ConcurrentEditsLoseNothing) {
    constexpr int writers = 4;
    constexpr int perWriter = 8;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < writers; ++w) {
        // w is captured by value, because the loop changes it while the threads already run.
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i) {
                // Identifiers such as w2_5.dat are unique to one thread and round, so no thread
                // touches another's definition.
                const std::string id = "w" + std::to_string(w) + "_" + std::to_string(i) + ".dat";
                const std::string body = R"({"save":true,"installation":{"path":")" + games.file("Alpha") +
                                         R"("},"game":{"name":"G","executableFile":"alpha.exe","identifierFile":")" + id +
                                         R"(","iconURL":"","iconRegion":{"left":0,"top":0,"size":1}}})";
                // No picture and no existing definition: refused as incomplete, then stored with a picture.
                if (post(port, "/setInstallationGame", body).status != 200) ++failures;
                // On the even rounds, 0, 2, 4 and 6, deletions run among the saves. The definition
                // was refused, so the deletion finds nothing, which still answers 200.
                if (i % 2 == 0 && post(port, "/deleteGame", "\"" + id + "\"").status != 200) ++failures;
                if (post(port, "/installations").status != 200) ++failures;
            }
        });
    }
    // One more thread stores eight complete definitions while the four writers edit around it.
    // Losing any of them would show in the counts below.
    threads.emplace_back([&] {
        for (int i = 0; i < perWriter; ++i) {
            const std::string id = "stored" + std::to_string(i) + ".dat";
            const std::string body = R"({"save":true,"installation":{"path":")" + games.file("Alpha") +
                                     R"("},"game":{"name":"S","executableFile":"alpha.exe","identifierFile":")" + id +
                                     R"(","iconURL":")" + pictures.url("/cover.png") + R"(","iconRegion":{"left":0,"top":0,"size":5}}})";
            if (json::parse(post(port, "/setInstallationGame", body).body)["saveStatus"] != "Complete") ++failures;
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    const json list = call("/games");
    // The two definitions of the fixture plus eight stored ones make 10; the refused saves leave
    // nothing behind.
    EXPECT_EQ(list.size(), 2u + perWriter);
    // Reads the definitions again from disk, so an edit that reached memory but was overwritten in
    // the file would be noticed.
    auto reopened = marrowlume::openDatabase();
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ((*reopened)->UserGames().size(), 2u + perWriter);
}

// Whatever the panel did, or a run left behind, the next start succeeds and no definition is lost: each case acts,
// then runs the start-up steps before the service and checks what they found.
struct StartUpCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    std::string name;
    // Naming the class here also declares it; the definition follows below and is needed only by
    // the lambdas.
    std::function<void(class StartUpAfter&)> act;
    // May be empty when a successful start and the number of definitions are all there is to
    // check.
    std::function<void(class StartUpAfter&, const marrowlume::PreparedRun&)> check;
    // The fixture's two definitions. Cases that add or delete one state their own number: 3 for
    // the longest name, 1 after a deletion.
    size_t userGames = 2;
};
// Without this, GoogleTest would print the case as raw bytes.
void PrintTo(const StartUpCase& c, std::ostream* out) { *out << c.name; }

// Opens the fixture's protected members to the lambdas of the case table, which aren't members of
// the class.
class StartUpAfter : public AdminTest, public testing::WithParamInterface<StartUpCase> {
public:
    using AdminTest::call;
    using AdminTest::games;
    using AdminTest::home;
    using AdminTest::start;

    std::string state(const std::string& name) const { return home.stateDirectory() + "/" + name; }
    const std::string& pictureIDForTest() const { return pictureID; }
    int portForTest() const { return port; }
    bool exists(const std::string& path) const { return base::statPath(path)->exists; }

    // Saves a definition for Alpha with the test picture. The JSON library builds the body, so
    // text of any length or content is escaped properly. A refused save still answers 200 and says
    // so in its statuses.
    json save(const std::string& name, const std::string& executable, const std::string& identifier) {
        json update = {{"save", true},
                       {"installation", {{"path", games.file("Alpha")}}},
                       {"game",
                        {{"name", name},
                         {"executableFile", executable},
                         {"identifierFile", identifier},
                         {"iconURL", pictures.url("/cover.png")},
                         {"iconRegion", {{"left", 0}, {"top", 0}, {"size", 10}}}}}};
        return call("/setInstallationGame", update.dump());
    }

    // A directory list that the scan refuses: answered with the error, nothing changed.
    void refusedDirectories(const std::string& specification) {
        const std::string before = testsupport::readTestFile(state("settings.txt"));
        // A valid directory comes first, so that a list applied halfway would change the count of
        // 3 or the settings file.
        const json list = json::array({games.file("Known"), specification});
        EXPECT_TRUE(error("/setDirectories", list.dump()).starts_with("setDirectories couldn't set directories ("));
        EXPECT_EQ(testsupport::readTestFile(state("settings.txt")), before);
        EXPECT_EQ(call("/installations")["count"], 3);
    }

    // Leaves an icon file for a made-up picture: 32 times the given letter, then the region as
    // spelled by the caller.
    std::string staleIcon(char picture, const std::string& spelling) {
        const std::string name = std::string(32, picture) + spelling;
        writeTestFile(state("icons/" + name), "icon");
        return name;
    }
};

const std::string longText(70000, 'x');

// Expects the field's own status and the save to fail, and the definitions file to stay byte for
// byte the same.
void refusedLongField(StartUpAfter& t, const std::string& name, const std::string& executable,
                      const std::string& identifier, const std::string& statusName) {
    const std::string before = testsupport::readTestFile(t.state("games.txt"));
    const json answer = t.save(name, executable, identifier);
    EXPECT_EQ(answer[statusName], "Error");
    EXPECT_EQ(answer["saveStatus"], "Error");
    EXPECT_EQ(testsupport::readTestFile(t.state("games.txt")), before);
}

// The entries hold name, act, check and, where it isn't 2, the number of definitions. The lambdas
// run later, inside the test, when the fixture has been set up.
const std::vector<StartUpCase> startUpCases = {
    {"NameTooLongForTheGamesList",
     [](StartUpAfter& t) { refusedLongField(t, longText, "alpha.exe", "data/alpha.pak", "nameStatus"); }, {}},
    {"ExecutableTooLongForTheGamesList",
     [](StartUpAfter& t) { refusedLongField(t, "Alpha", longText, "data/alpha.pak", "executableStatus"); }, {}},
    {"IdentifierFileTooLongForTheGamesList",
     [](StartUpAfter& t) { refusedLongField(t, "Alpha", "alpha.exe", longText, "identifierStatus"); }, {}},
    {"LongestNameThatFits",
     [](StartUpAfter& t) {
         // A name exactly at the limit must be accepted, and the check below sees that the next
         // start reads it back uncut.
         EXPECT_EQ(t.save(std::string(base::limits::nameCharacters, 'n'), "alpha.exe", "data/alpha.pak")["saveStatus"],
                   "Complete");
     },
     [](StartUpAfter&, const marrowlume::PreparedRun& run) {
         ASSERT_NE(run.database->FindGame("data/alpha.pak"), nullptr);
         EXPECT_EQ(run.database->FindGame("data/alpha.pak")->Name.size(), base::limits::nameCharacters);
     },
     3},
    {"DirectoryWithDoubleSlash", [](StartUpAfter& t) { t.refusedDirectories(t.games.path() + "//Alpha"); }, {}},
    {"DirectoryWithDotElement", [](StartUpAfter& t) { t.refusedDirectories(t.games.path() + "/./Alpha"); }, {}},
    {"DirectoryThroughALink",
     [](StartUpAfter& t) {
         // The link lies beside the temporary directory, not inside it, and is therefore removed
         // by hand below. Skipping leaves this lambda; the test itself then sees IsSkipped().
         if (!testsupport::makeDirectoryLink(t.games.file("Alpha"), t.games.path() + "-link")) GTEST_SKIP();
         t.refusedDirectories(t.games.path() + "-link");
         std::filesystem::remove(t.games.path() + "-link");
     },
     {}},
    {"StaleIconWhosePictureIsGone", [](StartUpAfter& t) { t.staleIcon('c', "_0_0_5_5"); },
     [](StartUpAfter& t, const marrowlume::PreparedRun&) {
         EXPECT_FALSE(t.exists(t.state("icons/" + std::string(32, 'c') + "_0_0_5_5")));
     }},
    {"StaleIconWithANonCanonicalName",
     [](StartUpAfter& t) {
         // The left edge 7 is written with leading zeros, so a name built again from the parsed
         // region wouldn't match this file.
         t.staleIcon('c', "_007_0_5_5");
         writeTestFile(t.state("images/" + std::string(32, 'c')), "picture");
     },
     [](StartUpAfter& t, const marrowlume::PreparedRun&) {
         EXPECT_FALSE(t.exists(t.state("icons/" + std::string(32, 'c') + "_007_0_5_5")));
         EXPECT_FALSE(t.exists(t.state("images/" + std::string(32, 'c'))));
         ASSERT_TRUE(marrowlume::prepareNormalRun());  // and the start after that
     }},
    {"SettingsFileIsALink",
     [](StartUpAfter& t) {
         const std::string synced = t.home.path() + "/synced/settings.txt";
         writeTestFile(synced, testsupport::readTestFile(t.state("settings.txt")));
         // The file has to go first, since a link can't be made where a file already exists.
         std::filesystem::remove(t.state("settings.txt"));
         if (!testsupport::makeFileLink(synced, t.state("settings.txt"))) GTEST_SKIP();
         t.call("/setDirectories", json::array({t.games.file("Known")}).dump());
     },
     [](StartUpAfter& t, const marrowlume::PreparedRun& run) {
         // Saving must write through the link. Replacing it with a plain file would pass a look at
         // the contents but cut the connection to the synced copy.
         EXPECT_TRUE(testsupport::isLink(t.state("settings.txt")));
         EXPECT_EQ(testsupport::readTestFile(t.home.path() + "/synced/settings.txt"), t.games.file("Known"));
         EXPECT_EQ(run.identified->InstalledGames().size(), 1u);
     }},
    {"GamesListIsALinkToARelativeTarget",
     [](StartUpAfter& t) {
         const std::string synced = t.state("synced/games.txt");
         writeTestFile(synced, testsupport::readTestFile(t.state("games.txt")));
         std::filesystem::remove(t.state("games.txt"));
         // A relative target counts from the directory of the link, not from the working directory
         // of the process.
         if (!testsupport::makeFileLink("synced/games.txt", t.state("games.txt"))) GTEST_SKIP();
         t.start();  // reads the definitions through the link
         t.call("/deleteGame", R"("other.dat")");
     },
     [](StartUpAfter& t, const marrowlume::PreparedRun&) {
         EXPECT_TRUE(testsupport::isLink(t.state("games.txt")));
         EXPECT_EQ(testsupport::readTestFile(t.state("synced/games.txt")).find("Other Game"), std::string::npos);
     },
     1},
    // A store replaced by a file: the file is moved aside, kept, and the store made again, with a line that says
    // so; a directory where one icon or picture should be is removed and the entry made again.
    {"StoresReplacedByFiles",
     [](StartUpAfter& t) {
         for (const char* store : {"images", "icons"}) {
             std::filesystem::remove_all(t.state(store));
             writeTestFile(t.state(store), std::string("not a folder: ") + store);
         }
     },
     [](StartUpAfter& t, const marrowlume::PreparedRun& run) {
         // Fatal, because the two notes are read by index below.
         ASSERT_EQ(run.caches.notes.size(), 2u);
         for (const char* store : {"images", "icons"}) {
             EXPECT_EQ(base::statPath(t.state(store))->kind, base::EntryKind::Directory);
             size_t aside = 0;
             const auto entries = base::readDirectory(t.home.stateDirectory());
             ASSERT_TRUE(entries);
             for (const auto& entry : *entries) {
                 // The rest of the name after ".moved-" isn't known to the test, so the file is
                 // found by its beginning and counted.
                 if (!entry.name.starts_with(std::string(store) + ".moved-")) continue;
                 ++aside;
                 EXPECT_EQ(testsupport::readTestFile(t.state(entry.name)), std::string("not a folder: ") + store);
             }
             EXPECT_EQ(aside, 1u) << store;
         }
         EXPECT_TRUE(run.caches.notes[0].starts_with(t.state("images") + " was not a folder: it is moved aside to " +
                                                     t.state("images.moved-")))
             << run.caches.notes[0];
         EXPECT_TRUE(run.caches.notes[1].ends_with(" and made again")) << run.caches.notes[1];
     }},
    {"DirectoriesInPlaceOfAnIconAndAPicture",
     [](StartUpAfter& t) {
         const std::string region = t.pictureIDForTest() + "_0_0_30_30";
         ASSERT_EQ(t.call("/installations")["count"], 3);
         std::filesystem::remove(t.state("icons/" + region));
         std::filesystem::remove(t.state("images/" + t.pictureIDForTest()));
         // The icon's place holds a directory with something in it, the picture's an empty one.
         // Removing the first takes more than deleting a single entry.
         testsupport::makeDirectories(t.state("icons/" + region + "/inside"));
         testsupport::makeDirectories(t.state("images/" + t.pictureIDForTest()));
         // One request has to put both right: the picture is downloaded again and the icon cut
         // from it.
         const HttpReply icon = post(t.portForTest(), "/icons/" + region);
         EXPECT_EQ(icon.status, 200) << icon.body;
         EXPECT_TRUE(bitmap::Decode(icon.body));
         EXPECT_EQ(base::statPath(t.state("icons/" + region))->kind, base::EntryKind::Regular);
         EXPECT_EQ(base::statPath(t.state("images/" + t.pictureIDForTest()))->kind, base::EntryKind::Regular);
     },
     {}},
};

TEST_P(StartUpAfter, TheNextStartSucceeds) {
    GetParam().act(*this);
    // Skips and fatal assertions leave only the lambda that contains them, so the test has to stop
    // here on its own.
    if (IsSkipped() || HasFatalFailure()) return;
    auto prepared = marrowlume::prepareNormalRun();
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_EQ(prepared->database->UserGames().size(), GetParam().userGames);
    // Calling an empty std::function would throw.
    if (GetParam().check) GetParam().check(*this, *prepared);
}

INSTANTIATE_TEST_SUITE_P(AdminTest, StartUpAfter, testing::ValuesIn(startUpCases),
                         [](const testing::TestParamInfo<StartUpCase>& info) { return info.param.name; });

// The service answers what it is sent within its means: each case sends requests and checks the answers.
struct ServiceCase {
    std::string name;
    std::function<void(class ServiceAnswers&)> run;
};
void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.name; }

class ServiceAnswers : public AdminTest, public testing::WithParamInterface<ServiceCase> {
public:
    using AdminTest::pictureID;
    using AdminTest::port;

    // Leaves method and header fields to the caller and returns the answer unparsed, unlike
    // call(), which always posts and expects JSON.
    HttpReply send(const std::string& method, const std::string& target,
                   std::vector<std::pair<std::string, std::string>> headers, const std::string& body = "") {
        HttpCall call;
        call.method = method;
        call.target = target;
        call.body = body;
        call.headers = std::move(headers);
        return testsupport::httpRequest(port, call);
    }
    std::string panelOrigin() const { return "http://localhost:" + std::to_string(port); }

    // The status of the answer to one header field sent as given (HTTP clients refuse fields this long).
    int statusForField(const std::string& field) {
        namespace asio = boost::asio;
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        asio::write(socket, asio::buffer("POST /games HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n" +
                                         field + "\r\nContent-Length: 0\r\n\r\n"));
        std::string answer;
        boost::system::error_code error;
        // Reads up to the first line end: the status line is enough. A connection closed early
        // sets the error code instead of throwing.
        asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n", error);
        // "HTTP/1.1 " takes 9 characters and the status 3 more, so anything shorter than 12 holds
        // no status and counts as 0.
        if (answer.size() < 12 || !answer.starts_with("HTTP/1.1 ")) return 0;
        return std::stoi(answer.substr(9, 3));
    }
    // Asks the service anew, so it shows both that nothing was deleted and that the service still
    // answers.
    size_t userGames() { return call("/games").size(); }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields a browser sends when the user follows a link from another site. Their order matters
// here: a case below changes the destination by its index, 2.
const Fields navigation = {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
                           {"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-User", "?1"}};

void refusedAs(const HttpReply& reply, const std::string& message) {
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(json::parse(reply.body).value("error", ""), message);
}

#ifdef __linux__
// The iterator's own descriptor is counted too, but equally in each call, so it cancels out in a
// difference.
size_t openDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}
#endif

const std::vector<ServiceCase> serviceCases = {
    {"OneVeryLongHeaderField",
     [](ServiceAnswers& t) {
         // Stands on both sides of the limit: a value of 65533 bytes passes, and one more byte is
         // answered with 431.
         for (const size_t length : {size_t{65533}, size_t{65534}, size_t{70000}, size_t{500000}}) {
             EXPECT_EQ(t.statusForField("X-Long: " + std::string(length, 'v')), length <= 65533 ? 200 : 431) << length;
         }
         EXPECT_EQ(t.statusForField(std::string(70000, 'N') + ": v"), 431);
         EXPECT_EQ(t.userGames(), 2u);  // and the service goes on
     }},
    {"NavigationToThePageFromAnotherSite",
     [](ServiceAnswers& t) {
         const HttpReply page = t.send("GET", "/", navigation);
         EXPECT_EQ(page.status, 200);
         EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
     }},
    {"OtherRoutesKeepTheirChecks",
     [](ServiceAnswers& t) {
         // The exception for navigation holds for fetching the page alone: another route, another
         // method or an embedding frame is refused with the same header fields.
         refusedAs(t.send("GET", "/games", navigation), "Forbidden origin cross-site");
         refusedAs(t.send("POST", "/", navigation), "Forbidden origin cross-site");
         Fields embedded = navigation;
         embedded[2].second = "iframe";
         refusedAs(t.send("GET", "/", embedded), "Forbidden origin cross-site");
         Fields deleting = navigation;
         deleting.emplace_back("Origin", "http://evil.example");
         // Both fields are foreign here, and the message names the origin, so Origin is checked
         // before the fetch metadata.
         refusedAs(t.send("POST", "/deleteGame", deleting, R"("known.dat")"), "Forbidden origin http://evil.example");
         EXPECT_EQ(t.userGames(), 2u);
     }},
    {"PanelOriginFromACrossSiteFetch",
     [](ServiceAnswers& t) {
         // The panel's own origin doesn't outweigh a fetch marked as coming from another site.
         refusedAs(t.send("POST", "/deleteGame", {{"Origin", t.panelOrigin()}, {"Sec-Fetch-Site", "cross-site"}},
                          R"("known.dat")"),
                   "Forbidden origin cross-site");
         EXPECT_EQ(t.userGames(), 2u);
     }},
    {"IconOfTheLargestRegion",
     [](ServiceAnswers& t) {
         // The region is far larger than the 40 x 30 picture, yet the answer must still be an
         // ordinary 256 x 256 icon.
         const HttpReply icon = t.send("POST", "/icons/" + t.pictureID + "_0_0_16384_16384", {});
         EXPECT_EQ(icon.status, 200);
         auto decoded = bitmap::Decode(icon.body);
         ASSERT_TRUE(decoded);
         EXPECT_EQ(decoded->bounds, (bitmap::Rectangle{0, 0, 256, 256}));
     }},
    {"ManyConnectionsAtOnceCostOneDescriptorEach",
     []([[maybe_unused]] ServiceAnswers& t) {
#ifdef __linux__
         namespace asio = boost::asio;
         asio::io_context io;
         // Asio opens descriptors of its own along with the first socket, so this connection is
         // made before counting and they don't appear as growth.
         asio::ip::tcp::socket first(io);  // the client's own descriptors, before counting
         first.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(t.port)});
         const size_t before = openDescriptors();
         constexpr size_t connections = 40;
         // Keeps all connections open until the count. Client and service share this process, so
         // 40 connections may add 80 descriptors, and 4 are allowed on top.
         std::vector<asio::ip::tcp::socket> sockets;
         const std::string request = "GET /version HTTP/1.1\r\nHost: localhost:" + std::to_string(t.port) + "\r\n\r\n";
         for (size_t i = 0; i < connections; ++i) {
             asio::ip::tcp::socket& socket = sockets.emplace_back(io);
             socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(t.port)});
             asio::write(socket, asio::buffer(request));
             // The answer shows the service holds the connection (kept alive).
             std::string answer;
             asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n\r\n");
             EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
         }
         // One descriptor on each side per connection, and a few of the server's own.
         EXPECT_LE(openDescriptors() - before, 2 * connections + 4);
#else
         GTEST_SKIP() << "counts descriptors in /proc";
#endif
     }},
};

TEST_P(ServiceAnswers, WithinItsMeans) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(AdminTest, ServiceAnswers, testing::ValuesIn(serviceCases),
                         [](const testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

}  // namespace

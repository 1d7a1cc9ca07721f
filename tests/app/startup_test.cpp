/*
 * Checks the work around the icon and picture caches: pruning stale entries, choosing a download
 * address for each picture, and refreshing the picture identifiers of built-in games. The pruning
 * tests fill the stores under a temporary home by hand and compare the names left afterwards. The
 * refresh tests serve pictures from a local HTTP server and check the user definitions stored in
 * the database, along with the progress lines printed on the way.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "base/files.hpp"
#include "base/io.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/compare.hpp"
#include "game/builtin.hpp"
#include "startup.hpp"
#include "support/fake_http_server.hpp"
#include "support/pictures.hpp"
#include "support/catalogue.hpp"
#include "support/temporary.hpp"
#include "webresource/remotestore.hpp"

namespace {

using game::Game;
using game::GamePtr;
using testsupport::TemporaryHome;

std::string catalogue(const std::vector<Game>& games) { return testsupport::compressedCatalogue(games); }

// The executable name is derived from the game's name and passed for both file arguments, so two
// games made with the same name share their files. The shadowing test below depends on that.
Game make(std::string name, std::string imageID, icon::Region region, std::string url = "http://x/p.png") {
    std::string file = name + ".exe";
    return game::NewGame(std::move(name), file, file, icon::NewImageRegion(std::move(imageID), region), std::move(url));
}

// Runs the action to its end before reading, so whatever it assigns through captured references is
// set when this returns. The rewind is needed twice over: it goes back to the start, and C
// requires repositioning between writing and reading one stream.
std::string printedBy(const std::function<void(std::FILE*)>& action) {
    std::FILE* out = std::tmpfile();
    action(out);
    std::rewind(out);
    std::string text;
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    std::fclose(out);
    return text;
}

const std::string pictureA(32, 'a');
const std::string pictureB(32, 'b');
const std::string pictureC(32, 'c');

// Gives each test a fresh home, whose state directory holds the "icons" and "images" stores. The
// tests plant files there directly, behind the caches' backs, and then look at what pruning left.
class PruneTest : public testing::Test {
protected:
    TemporaryHome home;

    std::vector<std::string> listing(const std::string& store) {
        std::vector<std::string> names;
        // The result is dereferenced unchecked, so the store's directory must already exist. Names
        // keep the order readDirectory gives them, and the expected lists are written in that
        // order.
        auto entries = base::readDirectory(home.stateDirectory() + "/" + store);
        for (const auto& entry : *entries) names.push_back(entry.name);
        return names;
    }
    void put(const std::string& store, const std::string& name) {
        // The content is no picture, so pruning has to decide from the file names alone.
        testsupport::writeTestFile(home.stateDirectory() + "/" + store + "/" + name, "bytes");
    }
};

TEST_F(PruneTest, RemovesUnusedIconsAndTheirUnusedPictures) {
    // Game One uses picture a at (0,0,10); game Two uses picture b at (5,5,20).
    auto database = game::NewDatabase(home.stateDirectory() + "/games.txt",
                                      catalogue({make("One", pictureA, {0, 0, 10}), make("Two", pictureB, {5, 5, 20})}));
    ASSERT_TRUE(database);
    auto caches = marrowlume::openIconCache(marrowlume::getImageURLs(**database));
    ASSERT_TRUE(caches) << caches.error().message();
    ASSERT_TRUE(marrowlume::pruneCache(*caches->iconCache, *caches->imageCache, **database));  // empty stores

    // An icon's name is its picture's identifier followed by left, top and the size twice: region
    // {0, 0, 10} of picture a ends in "_0_0_10_10".
    const std::string keptIcon = pictureA + "_0_0_10_10";
    const std::string otherRegion = pictureA + "_1_1_10_10";   // picture used, region not
    const std::string staleOne = pictureC + "_0_0_5_5";        // picture nobody uses, two icons of it
    const std::string staleTwo = pictureC + "_1_1_5_5";
    // Both icons of picture c are stale, so the picture must go although two names lead to it, and
    // the second must not fail because the first already took it away.
    for (const std::string& icon : {keptIcon, otherRegion, staleOne, staleTwo}) put("icons", icon);
    for (const std::string& picture : {pictureA, pictureB, pictureC}) put("images", picture);

    ASSERT_TRUE(marrowlume::pruneCache(*caches->iconCache, *caches->imageCache, **database));
    EXPECT_EQ(listing("icons"), std::vector<std::string>{keptIcon});
    // b has no icon and stays; c goes with its icons.
    EXPECT_EQ(listing("images"), (std::vector<std::string>{pictureA, pictureB}));
}

TEST_F(PruneTest, StaleIconsGoWhateverTheirSpellingAndWhetherTheirPictureIsLeft) {
    auto database = game::NewDatabase(home.stateDirectory() + "/games.txt", catalogue({make("One", pictureA, {0, 0, 10})}));
    ASSERT_TRUE(database);
    // No addresses are given, as pruning needs none: it only compares the stores with the games in
    // the database.
    auto caches = marrowlume::openIconCache({});
    ASSERT_TRUE(caches);
    put("icons", pictureC + "_0_0_5_5");     // its picture already gone
    put("icons", pictureB + "_01_0_5_5");    // a stale region spelled with a leading zero
    put("images", pictureB);
    put("icons", pictureA + "_00_0_10_10");  // the used region, spelled otherwise: kept
    // The second run meets stores that are already pruned and must succeed as well, leaving the
    // same files.
    for (int run = 0; run < 2; ++run) {
        auto pruned = marrowlume::pruneCache(*caches->iconCache, *caches->imageCache, **database);
        ASSERT_TRUE(pruned) << pruned.error().message();
    }
    EXPECT_EQ(listing("icons"), std::vector<std::string>{pictureA + "_00_0_10_10"});
    EXPECT_TRUE(listing("images").empty());
}

TEST(ImageURLs, UserDefinitionsWinUnlessTheyHaveNoAddress) {
    struct Case {
        std::string userURL;
        std::string expected;
    };
    // Both games use picture a, so the two definitions compete for one entry of the map. With
    // "user-url" the user's address is taken; with an empty one the entry falls back to
    // "builtin-url" instead of becoming empty.
    for (const Case& c : {Case{"user-url", "user-url"}, Case{"", "builtin-url"}}) {
        testsupport::TemporaryDirectory dir;
        auto database =
            game::NewDatabase(dir.file("games.txt"), catalogue({make("One", pictureA, {0, 0, 1}, "builtin-url")}));
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->Store(make("Mine", pictureA, {0, 0, 1}, c.userURL)));
        EXPECT_EQ(marrowlume::getImageURLs(**database).at(pictureA), c.expected) << "user address " << c.userURL;
    }
}

TEST(Refresh, EveryGameBecomesAUserDefinitionWithAFreshIdentifier) {
    testsupport::TemporaryDirectory dir;
    testsupport::FakeHttpServer host;
    // One picture brightens to the right and the other downwards, so each game has its own content
    // to be identified by. The brightest value is 19 * 12 = 228, which still fits in a byte.
    const std::string first = testsupport::encodePicture(testsupport::greyPicture(20, 20, [](int x, int) { return x * 12; }), "png");
    const std::string second = testsupport::encodePicture(testsupport::greyPicture(20, 20, [](int, int y) { return y * 12; }), "png");
    host.serve("/first.png", first);
    host.serve("/second.png", second);
    auto database = game::NewDatabase(dir.file("games.txt"),
                                      catalogue({make("One", pictureA, {1, 2, 3}, host.url("/first.png")),
                                                 make("Two", pictureB, {4, 5, 6}, host.url("/second.png"))}));
    ASSERT_TRUE(database);
    base::Status result = base::ok();
    const std::string printed = printedBy([&](std::FILE* out) { result = marrowlume::refreshImageIDs(**database, out); });
    ASSERT_TRUE(result) << result.error().message();
    // The count starts at zero: the first of two games prints "0 of 2" and the last "1 of 2".
    EXPECT_EQ(printed, "0 of 2\n1 of 2\n");
    const auto users = (*database)->UserGames();
    ASSERT_EQ(users.size(), 2u);
    for (const GamePtr& g : users) {
        const std::string& bytes = g->Name == "One" ? first : second;
        // The expected identifier is computed from the served bytes by decoding, hashing and
        // encoding, so it shares nothing with the placeholder identifiers in the catalogue.
        const std::string expected = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(bytes)));
        EXPECT_EQ(g->IconImageRegion.ImageID, expected);
        // Only the picture's identifier changes; the region must be carried over unchanged.
        EXPECT_EQ(g->IconImageRegion.Region, (g->Name == "One" ? icon::Region{1, 2, 3} : icon::Region{4, 5, 6}));
        EXPECT_FALSE(g->Builtin);
    }
    // The built-in games stay beside their new user definitions: two of each make four.
    EXPECT_EQ((*database)->All().size(), 4u);
}

TEST(Refresh, StopsAtAPictureThatCannotBeRead) {
    testsupport::TemporaryDirectory dir;
    testsupport::FakeHttpServer host;
    host.serve("/missing.png", testsupport::FakeResponse{404, "<html>not here</html>", "text/html", {}});
    auto database = game::NewDatabase(dir.file("games.txt"), catalogue({make("One", pictureA, {1, 2, 3}, host.url("/missing.png"))}));
    ASSERT_TRUE(database);
    base::Status result = base::ok();
    const std::string printed = printedBy([&](std::FILE* out) { result = marrowlume::refreshImageIDs(**database, out); });
    ASSERT_FALSE(result);
    // The 404 page reaches the decoder, so the error is about decoding and not about the HTTP
    // status. Each caller wraps the message of the one below, and the check stops at the last
    // bracket because the decoder's own text follows it.
    EXPECT_TRUE(result.error().message().starts_with(
        "refreshImageIDs couldn't refresh game image (refreshImageID couldn't get ID (getID couldn't decode image ("))
        << result.error().message();
    // A game's progress line comes only after its refresh has succeeded, so a failure at the first
    // game prints nothing and stores nothing.
    EXPECT_EQ(printed, "");
    EXPECT_TRUE((*database)->UserGames().empty());
}

// The failure at C is deliberate: it shows that the refresh went past A and B and did not merely
// end early. The empty output then shows that skipped games print no progress line either.
TEST(Refresh, LeavesShadowedBuiltinsAndDefinitionsWithoutAddress) {
    testsupport::TemporaryDirectory dir;
    testsupport::FakeHttpServer host;
    host.serve("/builtin.png", testsupport::encodePicture(testsupport::greyPicture(20, 20, [](int x, int) { return x * 12; }), "png"));
    host.serve("/missing.png", testsupport::FakeResponse{404, "<html>not here</html>", "text/html", {}});
    // In list order: the shadowed built-in, one without an address, then one whose download fails.
    auto database = game::NewDatabase(dir.file("games.txt"),
                                      catalogue({make("A", pictureA, {1, 2, 3}, host.url("/builtin.png")),
                                                 make("B", pictureB, {1, 2, 3}, ""),
                                                 make("C", pictureC, {1, 2, 3}, host.url("/missing.png"))}));
    ASSERT_TRUE(database);
    // This definition has the same "A.exe" as the built-in A and so takes its place in lookups.
    ASSERT_TRUE((*database)->Store(make("A", pictureC, {4, 5, 6}, "http://user.example/mine.png")));
    base::Status result = base::ok();
    const std::string printed = printedBy([&](std::FILE* out) { result = marrowlume::refreshImageIDs(**database, out); });
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("getID couldn't decode image ("), std::string::npos) << result.error().message();
    // No request at all may be made for the shadowed game, since a refreshed copy would overwrite
    // the user's own definition.
    EXPECT_EQ(host.hits("/builtin.png"), 0);
    EXPECT_EQ(printed, "");
    const GamePtr mine = (*database)->FindGame("A.exe");
    EXPECT_FALSE(mine->Builtin);
    EXPECT_EQ(mine->IconURL, "http://user.example/mine.png");
    // The user's definition keeps the identifier it was stored with; region {4, 5, 6} is written
    // as "_4_5_6_6".
    EXPECT_EQ(mine->IconImageRegion.Serialize(), pictureC + "_4_5_6_6");
}

}  // namespace

// The built-in catalogue compiled into the program: complete definitions, pictures that hash to their stored
// identifiers, installations that each identify as exactly one game, and icons made from stored pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/path.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "bitmap/compare.hpp"
#include "game/database.hpp"
#include "game/identity.hpp"
#include "game/installation.hpp"
#include "icon/cache.hpp"
#include "icon/croppedstore.hpp"
#include "storage/filestore.hpp"
#include "support/temporary.hpp"
#include "webresource/cache.hpp"
#include "webresource/remotestore.hpp"

namespace {

using game::GamePtr;
using testsupport::TemporaryDirectory;
using testsupport::writeTestFile;

// Has to change together with the catalogue: adding or removing a definition fails the tests that
// compare against it.
constexpr size_t catalogueSize = 205;
// The directory need not exist. The tests that need real pictures skip themselves when its table
// cannot be read.
const std::string sourceDirectory = MARROWLUME_CATALOGUE_SOURCE;

// The program's own catalogue, in name order.
std::vector<GamePtr> builtinGames(const TemporaryDirectory& dir) {
    // Nothing has written games.txt in the fresh directory, so the database holds the built-in
    // definitions alone. If it cannot be opened, the failure is recorded and an empty list comes
    // back, which the callers' size checks then catch.
    auto database = game::NewDatabase(dir.file("games.txt"));
    EXPECT_TRUE(database) << database.error().message();
    std::vector<GamePtr> games = database ? (*database)->All() : std::vector<GamePtr>{};
    // A fixed order lets a test pick the first, middle and last game and get the same ones on each
    // run.
    std::sort(games.begin(), games.end(), [](const GamePtr& a, const GamePtr& b) { return a->Name < b->Name; });
    return games;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    // The rest after the last separator is a part even when empty, so n separators give n + 1
    // parts: "a//b" gives "a", "" and "b", and an empty text gives one empty part. Both callers
    // depend on this.
    parts.push_back(text.substr(start));
    return parts;
}

// Relative, "/"-separated, with no empty, "." or ".." element and no backslash.
bool isRelativePath(const std::string& path) {
    if (path.empty() || path.find('\\') != std::string::npos) return false;
    for (const std::string& element : split(path, '/')) {
        // A leading, trailing or doubled slash shows up as an empty element, so "/a", "a/" and
        // "a//b" are all refused here.
        if (element.empty() || element == "." || element == "..") return false;
    }
    return true;
}

// The local copy of each picture address, from the source table; empty when the source data is absent.
std::map<std::string, std::string> picturesByURL() {
    std::map<std::string, std::string> pictures;
    auto table = base::readFile(base::joinPath(sourceDirectory, "sources.tsv"));
    // An unreadable table is not a failure. The empty map tells the callers to skip.
    if (!table) return pictures;
    std::vector<std::string> lines = split(*table, '\n');
    const std::vector<std::string> header = split(lines.at(0), '\t');
    // Columns are found by their heading, so their order in the table may change and others may be
    // added.
    const auto column = [&](const std::string& name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const size_t url = column("raw_url");
    const size_t local = column("local_file");
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = split(lines[i], '\t');
        // The line feed that ends the table leaves an empty last line with a single cell, and the
        // count check drops it. If an address occurs twice, the later row wins.
        if (cells.size() == header.size()) pictures[cells[url]] = base::joinPath(sourceDirectory, cells[local]);
    }
    return pictures;
}

std::string pictureBytes(const std::map<std::string, std::string>& pictures, const std::string& url) {
    auto found = pictures.find(url);
    if (found == pictures.end()) {
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // string. The failure is recorded instead, and the empty text lets the caller carry on to
        // its own checks.
        ADD_FAILURE() << "no local picture for " << url;
        return {};
    }
    auto bytes = base::readFile(found->second);
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes.value_or("");
}

TEST(Catalogue, EveryDefinitionIsComplete) {
    TemporaryDirectory dir;
    const std::vector<GamePtr> games = builtinGames(dir);
    ASSERT_EQ(games.size(), catalogueSize);
    std::set<std::string> identifiers;
    for (const GamePtr& g : games) {
        SCOPED_TRACE(game::describe(*g));
        EXPECT_TRUE(g->Builtin);
        for (const std::string* text : {&g->Name, &g->ExecutableFile, &g->IdentifierFile, &g->IconURL}) {
            EXPECT_FALSE(text->empty());
            // In the text form of the list a lone "-" can stand for an empty field, so one that
            // survives here would be a placeholder and not a value.
            EXPECT_NE(*text, "-");
        }
        // Searches for the first character outside printable ASCII, so finding none is the success
        // case. Accented letters and control characters in a name fail.
        EXPECT_EQ(g->Name.find_first_not_of(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                            "abcdefghijklmnopqrstuvwxyz{|}~"),
                  std::string::npos);
        EXPECT_TRUE(isRelativePath(g->ExecutableFile));
        EXPECT_TRUE(isRelativePath(g->IdentifierFile));
        EXPECT_TRUE(g->IconURL.starts_with("https://"));
        // The stored identifier is the canonical text of a hash.
        auto hash = webresource::decodeID(g->IconImageRegion.ImageID);
        ASSERT_TRUE(hash);
        // Decoding alone would also accept another spelling of the same hash. Identifiers are
        // compared as text, for instance as store keys, so only the spelling that encodeID
        // produces will do.
        EXPECT_EQ(webresource::encodeID(*hash), g->IconImageRegion.ImageID);
        EXPECT_GE(g->IconImageRegion.Region.Left, 0);
        EXPECT_GE(g->IconImageRegion.Region.Top, 0);
        EXPECT_GE(g->IconImageRegion.Region.Size, 1);
        // insert reports false for a value already present, so two definitions sharing an
        // identifier file fail here.
        EXPECT_TRUE(identifiers.insert(g->IdentifierFile).second);
    }
}

TEST(Catalogue, PicturesHashToTheirIdentifiersAndHoldTheirRegions) {
    const auto pictures = picturesByURL();
    if (pictures.empty()) GTEST_SKIP() << "no catalogue source data at " << sourceDirectory;
    TemporaryDirectory dir;
    for (const GamePtr& g : builtinGames(dir)) {
        SCOPED_TRACE(game::describe(*g));
        auto picture = bitmap::Decode(pictureBytes(pictures, g->IconURL));
        ASSERT_TRUE(picture) << picture.error().message();
        // Ties three things together: the address in the definition, the local copy of its picture
        // and the stored identifier. A replaced picture or a mistyped identifier breaks the match.
        EXPECT_EQ(webresource::encodeID(bitmap::ComputeHash(*picture)), g->IconImageRegion.ImageID);
        const icon::Region& region = g->IconImageRegion.Region;
        // The square has to end inside the picture. In one of 640 x 360, a square of 360 may start
        // at column 280 at most. Together with the lower bounds tested above, this is what lets
        // regionHash copy rows unchecked.
        EXPECT_LE(region.Left + region.Size, picture->width());
        EXPECT_LE(region.Top + region.Size, picture->height());
    }
}

// One installation per definition, all in one scanned directory: each holds the definition's executable and
// identifier file, and must be identified as that definition alone.
TEST(Catalogue, EachInstallationIdentifiesAsItsOwnGameOnly) {
    TemporaryDirectory dir;
    const std::vector<GamePtr> games = builtinGames(dir);
    ASSERT_EQ(games.size(), catalogueSize);
    const std::string root = dir.file("Games");
    std::map<std::string, GamePtr> expected;
    for (size_t i = 0; i < games.size(); ++i) {
        // The numbered folder says nothing about the game, so identification has to rest on the
        // two files written into it.
        const std::string directory = root + "/game" + std::to_string(i);
        writeTestFile(directory + "/" + games[i]->ExecutableFile, "program");
        writeTestFile(directory + "/" + games[i]->IdentifierFile, "identifier");
        expected[directory] = games[i];
    }
    // This is a second database over the same definitions. Its game objects differ from those in
    // expected, so the checks below compare fields and not pointers.
    auto database = game::NewDatabase(dir.file("games.txt"));
    ASSERT_TRUE(database);
    auto collection = game::NewCollection({root + "/*"});
    ASSERT_TRUE(collection) << collection.error().message();
    auto identified = game::NewIdentifiedCollection(*collection, *database);

    EXPECT_EQ(identified->IdentifiedInstallations().size(), catalogueSize);
    for (const auto& [directory, g] : expected) {
        auto installed = identified->Get(directory);
        ASSERT_TRUE(installed) << directory;
        // A second entry would mean that another definition also matches these files.
        ASSERT_EQ(installed->Games.size(), 1u) << g->Name;
        EXPECT_EQ(installed->Games[0]->IdentifierFile, g->IdentifierFile);
        EXPECT_EQ(installed->Games[0]->Name, g->Name);
    }
}

// The hash of the square of a picture, taken without scaling.
bitmap::Hash regionHash(const bitmap::Picture& picture, const icon::Region& region) {
    auto rgba = bitmap::RGBA(picture);
    auto square = std::make_shared<bitmap::RGBAPicture>(
        bitmap::RGBAPicture::make(static_cast<int>(region.Size), static_cast<int>(region.Size)));
    // Copies row by row, since the picture's stride is wider than the square's when the square is
    // narrower than the picture. The region must lie inside the picture, as memcpy checks nothing.
    for (std::int64_t y = 0; y < region.Size; ++y) {
        std::memcpy(square->pixels.data() + y * square->stride,
                    rgba->pixels.data() + (region.Top + y) * rgba->stride + region.Left * 4,
                    static_cast<size_t>(region.Size) * 4);
    }
    return bitmap::ComputeHash(bitmap::Picture::fromRGBA(std::move(square)));
}

// Installations of catalogue games with their pictures already in the picture store, as if downloaded: the icon
// cache makes each icon from the stored picture. The remote store knows no address, so a download would fail.
TEST(Catalogue, IconsOfIdentifiedInstallationsComeFromStoredPictures) {
    const auto pictures = picturesByURL();
    if (pictures.empty()) GTEST_SKIP() << "no catalogue source data at " << sourceDirectory;
    TemporaryDirectory dir;
    const std::vector<GamePtr> games = builtinGames(dir);
    ASSERT_EQ(games.size(), catalogueSize);

    // A few games, one of them with a square away from the centre of its 640 x 360 picture.
    std::vector<GamePtr> chosen = {games.front(), games[games.size() / 2], games.back()};
    for (const GamePtr& g : games) {
        const icon::Region& region = g->IconImageRegion.Region;
        // A centred square of 360 in a 640 pixel wide picture starts at (640 - 360) / 2 = 140. Any
        // other left edge shows whether the crop follows the definition or merely takes the
        // middle.
        if (region.Size == 360 && region.Left != 140 && std::find(chosen.begin(), chosen.end(), g) == chosen.end()) {
            chosen.push_back(g);
            break;
        }
    }
    // Fails when the catalogue has no further game with an off-centre square, because that case
    // would then go untested.
    ASSERT_EQ(chosen.size(), 4u);

    const std::string root = dir.file("Games");
    auto images = storage::NewStore(dir.file("state/images"));
    ASSERT_TRUE(images);
    for (size_t i = 0; i < chosen.size(); ++i) {
        const GamePtr& g = chosen[i];
        const std::string directory = root + "/Game " + std::to_string(i);
        writeTestFile(directory + "/" + g->ExecutableFile, "program");
        writeTestFile(directory + "/" + g->IdentifierFile, "identifier");
        writeTestFile(directory + "/readme.txt", "unrelated");
        // Stored under the identifier from the definition, the same key the picture cache is asked
        // for later.
        ASSERT_TRUE((*images)->Store(pictureBytes(pictures, g->IconURL), g->IconImageRegion.ImageID));
    }
    // This folder matches the scanned pattern but no definition, so it must not add to the count
    // of identified installations.
    writeTestFile(root + "/Unknown/unknown.exe", "not a catalogue game");

    auto database = game::NewDatabase(dir.file("state/games.txt"));
    ASSERT_TRUE(database);
    auto collection = game::NewCollection({root + "/*"});
    ASSERT_TRUE(collection) << collection.error().message();
    auto identified = game::NewIdentifiedCollection(*collection, *database);
    const auto installations = identified->IdentifiedInstallations();
    ASSERT_EQ(installations.size(), chosen.size());

    auto remote = webresource::NewRemoteStore({});
    auto pictureCache = webresource::NewCache(remote, *images);
    auto iconStore = storage::NewStore(dir.file("state/icons"));
    ASSERT_TRUE(iconStore);
    // A request passes from the icon cache to the cropping store, then to the picture cache and
    // its image store. The finished icon is kept in iconStore on the way back.
    auto icons = icon::NewCache(icon::NewCroppedStore(pictureCache, 256), *iconStore);

    std::set<std::string> names;
    for (const game::InstalledGamePtr& installed : installations) {
        const GamePtr& g = installed->Games.at(0);
        SCOPED_TRACE(game::describe(*g));
        names.insert(g->Name);
        auto made = icons->Fetch(g->IconImageRegion);
        ASSERT_TRUE(made) << made.error().message();
        auto icon = bitmap::Decode(*made);
        ASSERT_TRUE(icon) << icon.error().message();
        EXPECT_EQ(icon->format, "jpeg");
        EXPECT_EQ(icon->width(), 256);
        EXPECT_EQ(icon->height(), 256);
        // The icon shows the definition's square of the picture.
        auto picture = bitmap::Decode(*(*images)->Fetch(g->IconImageRegion.ImageID));
        ASSERT_TRUE(picture);
        // Scaling and JPEG compression alter the pixels, so the hashes are compared by similarity
        // and not for equality.
        EXPECT_GE(bitmap::Similarity(bitmap::ComputeHash(*icon), regionHash(*picture, g->IconImageRegion.Region)),
                  90);
        // The key is the whole serialised region and not just the picture's identifier, so
        // different squares of one picture get separate icons.
        EXPECT_TRUE((*iconStore)->Contains(g->IconImageRegion.Serialize()));
    }
    // Names are collected in a set, so a game reported twice in place of another would make it too
    // small.
    EXPECT_EQ(names.size(), chosen.size());
    // A picture that is not stored would need a download, which this remote store refuses.
    const auto unstored = std::find_if(games.begin(), games.end(), [&](const GamePtr& g) {
        return !(*images)->Contains(g->IconImageRegion.ImageID);
    });
    ASSERT_NE(unstored, games.end());
    const std::string missing = (*unstored)->IconImageRegion.ImageID;
    // The message shows the path of the failure: the image store has no entry, the cache turns to
    // the remote store, and that one has no address for the identifier.
    EXPECT_EQ(pictureCache->Fetch(missing).error().message(),
              "Fetch couldn't get remote store entry (Fetch couldn't get URL for ID " + missing + ")");
}

}  // namespace

// The icon feeder: one element per identified installation, as each is ready, through the rendezvous channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "bitmap/codec.hpp"
#include "bitmap/compare.hpp"
#include "admin.hpp"
#include "feeder.hpp"
#include "startup.hpp"
#include "webresource/http.hpp"
#include "support/fake_http_server.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::TemporaryHome;

// Every pixel gets the same four bytes, written as given. Icons are stored premultiplied, so a
// caller that passes an alpha below 255 must scale the colour itself, as (100, 50, 25, 128) does.
bitmap::RGBAPicture filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    bitmap::RGBAPicture picture = bitmap::RGBAPicture::make(width, height);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = r;
        picture.pixels[i + 1] = g;
        picture.pixels[i + 2] = b;
        picture.pixels[i + 3] = a;
    }
    return picture;
}

// An installation whose picture has no address the caches know. The definition carries one, but
// downloads go by the map given to open(), and no test lists these ids there, so making the icon
// ends in NoAddress. The id is number + 1 in 32 hexadecimal digits, which iconPath() repeats.
game::InstalledGamePtr installed(int number) {
    auto installation = std::make_shared<game::Installation>();
    installation->Directory = "/games/" + std::to_string(number);
    const std::string id = fmt::format("{:032x}", number + 1);
    auto definition = std::make_shared<const game::Game>(game::NewGame(
        "Game " + std::to_string(number), "g.exe", "g.exe", icon::NewImageRegion(id, {0, 0, 10}), "http://127.0.0.1:9/"));
    return std::make_shared<const game::InstalledGame>(game::InstalledGame{installation, {definition}});
}

// The path of the stored icon for installed(number). The suffix is the region {0, 0, 10} with its
// 10 written twice. Id and region must match those in installed(), or the files a test writes
// beforehand are not found and their icons count as missing.
std::string iconPath(const TemporaryHome& home, int number) {
    return home.stateDirectory() + "/icons/" + fmt::format("{:032x}", number + 1) + "_0_0_10_10";
}

// The home is declared before the caches, so it is made first and goes last, after everything
// opened inside it.
class FeederTest : public ::testing::Test {
protected:
    TemporaryHome home;
    marrowlume::Caches caches;

    // With no addresses known, an icon that is not stored cannot be made. Tests that download call
    // open() again with their servers' addresses before they make a feeder.
    void SetUp() override { open({}); }

    void open(std::map<std::string, std::string> urls) {
        auto opened = marrowlume::openIconCache(std::move(urls));
        // ASSERT_TRUE returns from open() only. A test that calls open() itself goes on after a
        // failure, with the caches SetUp() gave it.
        ASSERT_TRUE(opened) << opened.error().message();
        caches = *opened;
    }
};

// Wishes for entries [first, last) of `list`, most wanted first, with tickets 1 + k.
std::vector<launcher::IconRequest> wishesFor(const launcher::GridList& list, std::size_t first, std::size_t last) {
    // The ticket follows from the entry's place, so entry 7 has ticket 8 in every call and ticket
    // - 1 gives the entry back. Wishing for an entry a second time therefore reuses its ticket.
    std::vector<launcher::IconRequest> requests;
    for (std::size_t k = first; k < last; ++k) requests.push_back({std::uint64_t(1 + k), list.entries[k]});
    return requests;
}

// The answers of a feeder until every ticket in `tickets` has its last one (an icon or why not), by ticket, in
// the order they came.
struct Answered {
    std::uint64_t ticket;
    launcher::IconKind kind;
    std::vector<std::uint8_t> pixels;
};
// Collects answers until none of the given tickets is open. Each wait lasts at most 100 ms, so the
// deadline is looked at even when nothing comes. Answers to other tickets, such as those of
// replaced wishes, are kept in the result too but do not end the wait. At the limit the test is
// marked failed and what came so far is returned.
std::vector<Answered> answersUntilDone(marrowlume::IconFeeder& feeder, std::set<std::uint64_t> tickets,
                                       std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::vector<Answered> answers;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!tickets.empty() && std::chrono::steady_clock::now() < deadline) {
        feeder.waitForAnswer(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        launcher::IconAnswer answer;
        while (feeder.take(answer)) {
            // The pixels are copied here because the answer goes back to the feeder with done()
            // below.
            answers.push_back({answer.ticket, answer.kind, std::vector<std::uint8_t>(answer.pixels.begin(), answer.pixels.end())});
            // A Loading tile is only a first answer: its ticket stays open until the icon or the
            // reason for its absence follows.
            if (answer.kind != launcher::IconKind::Loading) tickets.erase(answer.ticket);
            feeder.done(answer);
        }
    }
    EXPECT_TRUE(tickets.empty()) << tickets.size() << " not answered";
    return answers;
}

TEST_F(FeederTest, IconPixelsAreTightRGBARowsOfWholeIcons) {
    testsupport::writeTestFile(iconPath(home, 0), testsupport::encodePicture(filled(256, 256, 100, 50, 25, 128), "png"));
    testsupport::writeTestFile(iconPath(home, 1), testsupport::encodePicture(filled(256, 256, 10, 20, 30, 255), "jpeg"));
    testsupport::writeTestFile(iconPath(home, 2), testsupport::encodePicture(filled(100, 100, 1, 2, 3, 255), "png"));
    testsupport::writeTestFile(iconPath(home, 3), "not a picture");

    const auto translucent = marrowlume::iconPixels(*caches.iconCache, *installed(0));
    // 256 x 256 pixels of 4 bytes make 262144, with no padding between rows, so 262144 - 4 below
    // is the red byte of the last pixel.
    ASSERT_EQ(translucent.size(), 262144u);
    EXPECT_EQ(translucent[3], 128);
    // At alpha 128, multiplying a second time would give about 50 and dividing the alpha out about
    // 199, so 100 shows that the bytes pass through unchanged.
    EXPECT_NEAR(translucent[0], 100, 1);  // premultiplied, as stored
    EXPECT_NEAR(translucent[262144 - 4], 100, 1);
    const auto opaque = marrowlume::iconPixels(*caches.iconCache, *installed(1));
    ASSERT_EQ(opaque.size(), 262144u);
    EXPECT_EQ(opaque[3], 255);
    // JPEG is lossy, hence the wider tolerance, and has no alpha, hence the 255 above.
    EXPECT_NEAR(opaque[2], 30, 3);
    // A stored icon of another size and one that does not decode are removed to be made again, which fails here
    // (no picture, and no address known for it); one that cannot be made: no pixels.
    for (int k : {2, 3, 4}) {
        webresource::Problem problem;
        std::vector<std::uint8_t> pixels(262144);
        EXPECT_FALSE(marrowlume::iconPixels(*caches.iconCache, *installed(k), pixels, &problem)) << k;
        EXPECT_EQ(problem.kind, webresource::Problem::Kind::NoAddress) << k;
        EXPECT_EQ(marrowlume::tileText(problem), "No picture address");
        // Nothing was ever stored for 4. For 2 and 3 this shows that the unusable file was removed
        // although no new icon could take its place.
        EXPECT_FALSE(std::filesystem::exists(iconPath(home, k))) << k;
    }
}

TEST_F(FeederTest, WishesAreAnsweredMostWantedFirstWithTheIconOrATileThatSaysWhy) {
    constexpr int count = 400;
    constexpr int later = 380;  // the second wishes
    std::vector<game::InstalledGamePtr> installations;
    for (int i = 0; i < count; ++i) {
        installations.push_back(installed(i));
        if (i % 5 != 3) {  // every fifth icon is missing and cannot be made: no address is known for it
            // The icon's number is in its red and green bytes: 300 is stored as 44 and 1, and 44 +
            // 256 * 1 gives 300 again. PNG is lossless and the alpha is 255, so the checks below
            // can ask for exact equality.
            testsupport::writeTestFile(iconPath(home, i), testsupport::encodePicture(
                                                              filled(256, 256, std::uint8_t(i), std::uint8_t(i >> 8), 7, 255), "png"));
        }
    }
    const auto list = marrowlume::gridList(installations, 1);
    ASSERT_EQ(list->entries.size(), std::size_t(count));
    EXPECT_EQ(list->entries[7].name, "Game 7");
    EXPECT_EQ(list->entries[7].key, "/games/7");
    marrowlume::IconFeeder feeder(caches, 1, 2);
    feeder.setList(list);
    // All are wished for, then the last 20 only: a wish replaced before its turn comes is dropped.
    feeder.want(wishesFor(*list, 0, count));
    // Tickets 381 to 400, the same ones these entries had in the first call. An entry the decoder
    // took before the replacement is thus answered under a ticket that is still waited for, and
    // must not be answered a second time.
    auto wishes = wishesFor(*list, later, count);
    feeder.want(wishes);
    std::set<std::uint64_t> tickets;
    for (const auto& wish : wishes) tickets.insert(wish.ticket);
    auto answers = answersUntilDone(feeder, tickets);
    std::set<std::uint64_t> finals;
    for (const Answered& answer : answers) {
        const int i = int(answer.ticket) - 1;
        if (answer.kind == launcher::IconKind::Loading) continue;
        // Only final answers reach this point, so a ticket already in the set means that one wish
        // was served twice.
        EXPECT_TRUE(finals.insert(answer.ticket).second) << i << " answered twice";
        ASSERT_EQ(answer.pixels.size(), 262144u);
        if (i % 5 == 3) {
            EXPECT_EQ(answer.kind, launcher::IconKind::Failed) << i;
            EXPECT_EQ(answer.pixels[0], 64) << "the tile's grey";
        } else {
            EXPECT_EQ(answer.kind, launcher::IconKind::Icon) << i;
            EXPECT_EQ(answer.pixels[0] + 256 * answer.pixels[1], i) << i;
            EXPECT_EQ(answer.pixels[262144 - 4] + 256 * answer.pixels[262144 - 3], i) << i;
        }
    }
    // One decoder: the stored icons come in the order wished. Of the first wishes only those the decoder took
    // before they were replaced come (a busy machine may let it take many: not nearly all), and before the others.
    std::vector<int> icons;
    for (const Answered& answer : answers) {
        // Failed tiles are left out, so the order is checked among stored icons only.
        if (answer.kind == launcher::IconKind::Icon) icons.push_back(int(answer.ticket) - 1);
    }
    // Splits the icons at the first one from the second wishes. What stands before it was taken
    // while the first wishes still held.
    const auto second = std::find_if(icons.begin(), icons.end(), [](int i) { return i >= later; });
    EXPECT_TRUE(std::is_sorted(icons.begin(), second));
    EXPECT_LT(second - icons.begin(), later / 2) << "the replaced wishes are dropped";
    EXPECT_TRUE(std::is_sorted(second, icons.end())) << "and none comes after the new ones";
    // Of the 20 entries 380 to 399, the four with i % 5 == 3 (383, 388, 393 and 398) have no icon,
    // which leaves 20 * 4 / 5 = 16.
    EXPECT_EQ(icons.end() - second, (count - later) * 4 / 5) << "every stored icon wished for last";
    // Nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    launcher::IconAnswer extra;
    EXPECT_FALSE(feeder.take(extra));
}

// A picture of its own for each number, served as "/<number>.png", and the icon definition that uses it.
struct ServedPicture {
    std::string id;
    std::string url;
};

// The id is the hash of the picture's decoded pixels, so the grey pattern depends on the number to
// give each picture an id of its own: the pixel at (1, 1) is 4 for number 0 and 6 for number 1.
// The hash is taken from the PNG that is served, the same bytes a download receives.
ServedPicture servePicture(testsupport::FakeHttpServer& server, int number, std::chrono::milliseconds delay) {
    const std::string png = testsupport::encodePicture(
        testsupport::greyPicture(40, 30, [number](int x, int y) { return (x * (number + 3) + y * y * (number + 1)) % 256; }),
        "png");
    testsupport::FakeResponse response;
    response.body = png;
    response.contentType = "image/png";
    response.delay = delay;
    const std::string path = "/" + std::to_string(number) + ".png";
    server.serve(path, response);
    return {webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(png))), server.url(path)};
}

// Like installed(), but with a picture that can be fetched. The region of 30 fits the 40 x 30
// picture. Both helpers name the directory after the number, and the directory is the entry's key,
// so one list must not use a number twice.
game::InstalledGamePtr installedWith(int number, const ServedPicture& picture) {
    auto installation = std::make_shared<game::Installation>();
    installation->Directory = "/games/" + std::to_string(number);
    auto definition = std::make_shared<const game::Game>(game::NewGame(
        "Game " + std::to_string(number), "g.exe", "g.exe", icon::NewImageRegion(picture.id, {0, 0, 30}), picture.url));
    return std::make_shared<const game::InstalledGame>(game::InstalledGame{installation, {definition}});
}

TEST_F(FeederTest, MissingPicturesAreDownloadedWishedForFirstAtMostFourAHostWhileTheirTilesSayLoading) {
    testsupport::FakeHttpServer first, second;
    std::vector<game::InstalledGamePtr> installations;
    std::map<std::string, std::string> urls;
    for (int i = 0; i < 12; ++i) {
        // The delay keeps each download open long enough for several to overlap, which the counts
        // at the end rely on. Six pictures a host are more than the four allowed at once, so the
        // limit has something to hold back.
        const ServedPicture picture = servePicture(i < 6 ? first : second, i, std::chrono::milliseconds(600));
        urls[picture.id] = picture.url;
        installations.push_back(installedWith(i, picture));
    }
    // Four icons made in an earlier run.
    for (int i = 12; i < 16; ++i) {
        installations.push_back(installed(i));
        testsupport::writeTestFile(iconPath(home, i), testsupport::encodePicture(filled(256, 256, 9, 9, 9, 255), "png"));
    }
    // The addresses exist only now that the servers run, so the caches from SetUp() are replaced
    // before the feeder is made.
    open(urls);
    const auto list = marrowlume::gridList(installations, 1);
    marrowlume::IconFeeder feeder(caches, 2, 8);
    // Wished for: two missing pictures of each host and the stored icons; the rest is downloaded behind them.
    std::vector<launcher::IconRequest> wishes = wishesFor(*list, 12, 16);
    // Entries 4 and 5 are on the first server, 10 and 11 on the second; their tickets are 5, 6, 11
    // and 12. The other eight missing pictures are not wished for and reach the feeder only
    // through setList().
    for (std::size_t k : {4u, 5u, 10u, 11u}) wishes.push_back({std::uint64_t(1 + k), list->entries[k]});
    feeder.want(wishes);
    feeder.setList(list);
    std::set<std::uint64_t> tickets;
    for (const auto& wish : wishes) tickets.insert(wish.ticket);
    const auto answers = answersUntilDone(feeder, tickets);
    std::map<std::uint64_t, std::vector<launcher::IconKind>> kinds;
    for (const Answered& answer : answers) kinds[answer.ticket].push_back(answer.kind);
    for (std::uint64_t ticket : {13u, 14u, 15u, 16u}) {
        // Comparing the whole sequence also rules out a Loading tile ahead of an icon that is
        // already stored.
        EXPECT_EQ(kinds[ticket], (std::vector<launcher::IconKind>{launcher::IconKind::Icon})) << ticket;
    }
    for (std::uint64_t ticket : {5u, 6u, 11u, 12u}) {
        EXPECT_EQ(kinds[ticket], (std::vector<launcher::IconKind>{launcher::IconKind::Loading, launcher::IconKind::Icon}))
            << ticket;
    }
    // The wished-for downloads went first; the others follow without being wished for, each picture once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Pictures nobody wished for bring no answer to wait for, so the cache itself is asked until
    // all twelve icons are in it.
    auto allStored = [&] {
        for (int i = 0; i < 12; ++i) {
            if (!caches.iconCache->Contains(installations[std::size_t(i)]->Games.front()->IconImageRegion)) return false;
        }
        return true;
    };
    while (!allStored() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(allStored()) << "the icons are made as the pictures come";
    for (int i = 0; i < 12; ++i) EXPECT_EQ((i < 6 ? first : second).hits("/" + std::to_string(i) + ".png"), 1) << i;
    for (const auto* server : {&first, &second}) {
        EXPECT_LE(server->mostAtOnce(), marrowlume::feederDownloadsPerHost);
        EXPECT_GE(server->mostAtOnce(), 2) << "downloads run side by side";
    }
}

TEST_F(FeederTest, StopEndsDownloadsUnderWayAtOnceAndRemembersNothingOfThem) {
    testsupport::FakeHttpServer stalling;
    std::vector<game::InstalledGamePtr> installations;
    std::map<std::string, std::string> urls;
    for (int i = 0; i < 6; ++i) {
        const ServedPicture picture = servePicture(stalling, i, std::chrono::milliseconds(0));
        testsupport::FakeResponse never;
        never.stall = testsupport::FakeResponse::Stall::BeforeHeaders;
        // servePicture() was needed for the id and the address; serving the same path again
        // replaces its response with one that never sends its headers.
        stalling.serve("/" + std::to_string(i) + ".png", never);
        urls[picture.id] = picture.url;
        installations.push_back(installedWith(i, picture));
    }
    open(urls);
#ifdef _WIN32
    // WinHTTP's synchronous calls cannot be cut short from another thread: a download waiting for its answer ends
    // with its window, which the test shortens here.
    const webresource::HttpLimits limits = webresource::httpLimits();
    webresource::HttpLimits shorter = limits;
    shorter.lowSpeedTime = std::chrono::seconds(1);
    webresource::setHttpLimitsForTesting(shorter);
#endif
    const auto list = marrowlume::gridList(installations, 1);
    auto feeder = std::make_unique<marrowlume::IconFeeder>(caches, 2, 8);
    feeder->setList(list);
    feeder->want(wishesFor(*list, 0, 6));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // All six are wished for from one host, so four downloads hang and two wait behind them.
    // Stopping earlier would test fewer downloads than the limit allows.
    while (stalling.mostAtOnce() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(stalling.mostAtOnce(), 4) << "downloads under way";
    const auto stopping = std::chrono::steady_clock::now();
    // The downloads are cancelled first so that stop() does not have to wait for answers that
    // never come. They are allowed again afterwards because the switch belongs to webresource and
    // not to this feeder, so it would outlast the test.
    webresource::cancelDownloads();
    feeder->stop();
    webresource::allowDownloads();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(3));
#ifdef _WIN32
    webresource::setHttpLimitsForTesting(limits);
#endif
    feeder.reset();
    EXPECT_FALSE(std::filesystem::exists(home.stateDirectory() + "/images/.unavailable.txt"))
        << "an ended download says nothing of its picture";
}

TEST_F(FeederTest, TheGridFeederMakesANewListAfterEachChangeAndHandsItOver) {
    testsupport::TemporaryDirectory games;
    testsupport::writeTestFile(games.file("Alpha/alpha.exe"), "x");
    testsupport::writeTestFile(games.file("Beta/beta.exe"), "x");
    auto database = game::NewDatabase(home.stateDirectory() + "/games.txt");
    ASSERT_TRUE(database);
    ASSERT_TRUE((*database)->Store(game::NewGame("Alpha", "alpha.exe", "alpha.exe", icon::NewImageRegion(std::string(32, 'a'), {0, 0, 1}), "")));
    auto collection = game::NewCollection({games.path() + "/*"});
    ASSERT_TRUE(collection);
    auto identified = game::NewIdentifiedCollection(*collection, *database);
    // Both directories are found, but only Alpha has a definition yet, so the first list has one
    // entry.
    auto first = marrowlume::gridList(identified->IdentifiedInstallations(), 1);
    ASSERT_EQ(first->entries.size(), 1u);
    marrowlume::IconFeeder icons(caches, 1, 1);
    launcher::GridListMailbox mailbox;
    marrowlume::GridFeeder feeder(identified, first, mailbox, icons);
    EXPECT_EQ(mailbox.take(), nullptr) << "nothing changed yet";
    {
        // The collection was handed to the feeder, so it is changed under the administration lock.
        // The braces release the lock before changed() is called.
        std::lock_guard lock(marrowlume::administrationLock());
        ASSERT_TRUE(identified->Store(game::NewGame("Beta", "beta.exe", "beta.exe", icon::NewImageRegion(std::string(32, 'a'), {0, 0, 1}), ""), ""));
    }
    feeder.changed();
    launcher::GridListPtr next;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The new list is made on the feeder's thread, hence the polling. Taking a list empties the
    // mailbox, so the one that ends the loop is kept in next.
    while (!(next = mailbox.take()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->revision, 2u);
    ASSERT_EQ(next->entries.size(), 2u);
    EXPECT_EQ(next->entries[1].name, "Beta");
    // byKey gives an entry's index in entries: Alpha is 0, Beta is 1.
    EXPECT_EQ(next->byKey.at(next->entries[1].key), 1);
    // The frame gives back what it replaced; the feeder's thread frees it.
    mailbox.retire(std::move(first));
    // The grid feeder holds the icon feeder, so it is stopped first.
    feeder.stop();
    icons.stop();
}

}  // namespace

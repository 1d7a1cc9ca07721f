// The icon feeder: one element per identified installation, as each is ready, through the rendezvous channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "bitmap/codec.hpp"
#include "bitmap/compare.hpp"
#include "startup.hpp"
#include "support/fake_http_server.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::TemporaryHome;

// Writes the four values as given, without premultiplying, so a translucent colour must be passed
// in premultiplied form, as in 100, 50, 25 at alpha 128.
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

game::InstalledGamePtr installed(int number) {
    auto installation = std::make_shared<game::Installation>();
    installation->Directory = "/games/" + std::to_string(number);
    // The picture's id is the number plus one as 32 hex digits, so number 0 ends in 1. iconPath
    // repeats this sum and the region, {0, 0, 10} here and 0_0_10_10 there; change one without the
    // other and the prepared files are no longer found.
    const std::string id = fmt::format("{:032x}", number + 1);
    auto definition = std::make_shared<const game::Game>(game::NewGame(
        "Game " + std::to_string(number), "g.exe", "g.exe", icon::NewImageRegion(id, {0, 0, 10}), "http://127.0.0.1:9/"));
    return std::make_shared<const game::InstalledGame>(game::InstalledGame{installation, {definition}});
}

std::string iconPath(const TemporaryHome& home, int number) {
    return home.stateDirectory() + "/icons/" + fmt::format("{:032x}", number + 1) + "_0_0_10_10";
}

class FeederTest : public ::testing::Test {
protected:
    TemporaryHome home;
    marrowlume::Caches caches;

    // Starts with no known picture addresses, so an icon that is not stored cannot be made from a
    // download.
    void SetUp() override { open({}); }

    // Opens the cache anew with addresses keyed by picture id. A test that calls it again must do
    // so before it starts the feeder, which is handed the caches at that moment.
    void open(std::map<std::string, std::string> urls) {
        auto opened = marrowlume::openIconCache(std::move(urls));
        ASSERT_TRUE(opened) << opened.error().message();
        caches = *opened;
    }
};

// Every element of a run of the feeder, by item.
std::map<int, launcher::IconDelivery> receiveAll(marrowlume::IconChannel& channel, int count,
                                                 std::vector<int>* order = nullptr) {
    std::map<int, launcher::IconDelivery> received;
    for (int i = 0; i < count; ++i) {
        // Blocks until an element comes. The channel stays open after the last one, so a count
        // larger than the list would wait here for ever.
        auto element = channel.receive();
        EXPECT_TRUE(element.has_value());
        if (!element) break;
        if (order != nullptr) order->push_back(element->item);
        EXPECT_FALSE(received.contains(element->item)) << "item " << element->item << " came twice";
        received[element->item] = std::move(*element);
    }
    return received;
}

TEST_F(FeederTest, IconPixelsAreTightRGBARowsOfWholeIcons) {
    // The stored files have no extension, so PNG and JPEG are told apart by their content.
    testsupport::writeTestFile(iconPath(home, 0), testsupport::encodePicture(filled(256, 256, 100, 50, 25, 128), "png"));
    testsupport::writeTestFile(iconPath(home, 1), testsupport::encodePicture(filled(256, 256, 10, 20, 30, 255), "jpeg"));
    testsupport::writeTestFile(iconPath(home, 2), testsupport::encodePicture(filled(100, 100, 1, 2, 3, 255), "png"));
    testsupport::writeTestFile(iconPath(home, 3), "not a picture");

    const auto translucent = marrowlume::iconPixels(*caches.iconCache, *installed(0));
    // 256 rows of 256 pixels at 4 bytes are 262144 bytes, with no padding at the row ends; the
    // last pixel therefore starts at 262144 - 4.
    ASSERT_EQ(translucent.size(), 262144u);
    EXPECT_EQ(translucent[3], 128);
    EXPECT_NEAR(translucent[0], 100, 1);  // premultiplied, as stored
    EXPECT_NEAR(translucent[262144 - 4], 100, 1);
    const auto opaque = marrowlume::iconPixels(*caches.iconCache, *installed(1));
    ASSERT_EQ(opaque.size(), 262144u);
    EXPECT_EQ(opaque[3], 255);
    // JPEG is lossy, hence the wider tolerance than for the PNG above.
    EXPECT_NEAR(opaque[2], 30, 3);
    // A stored icon of another size and one that does not decode are removed to be made again, which fails here
    // (no picture, and no address known for it); one that cannot be made: no pixels.
    for (int k : {2, 3, 4}) {
        webresource::Problem problem;
        // This overload fills a buffer that the caller provides, here the size of one whole icon,
        // and reports the reason for a failure through the problem.
        std::vector<std::uint8_t> pixels(262144);
        EXPECT_FALSE(marrowlume::iconPixels(*caches.iconCache, *installed(k), pixels, &problem)) << k;
        EXPECT_EQ(problem.kind, webresource::Problem::Kind::NoAddress) << k;
        EXPECT_EQ(marrowlume::tileText(problem), "No picture address");
        EXPECT_FALSE(std::filesystem::exists(iconPath(home, k))) << k;
    }
}

TEST_F(FeederTest, EachItemOnceWithItsIconOrWhatBecameOfIt) {
    // More icons than the feeder decodes ahead, so that its slots are reused while the receiver lags.
    constexpr int count = 300;
    std::vector<game::InstalledGamePtr> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(installed(i));
        // Leaves out 3, 8, 13 and so on, 60 of the 300, spread through the list so that failures
        // and pictures mix.
        if (i % 5 != 3) {  // every fifth icon is missing and cannot be made
            // The item's number is written into the colour, low byte in red and high byte in
            // green. Item 259 gets red 3 and green 1.
            testsupport::writeTestFile(iconPath(home, i), testsupport::encodePicture(
                                                              filled(256, 256, std::uint8_t(i), std::uint8_t(i >> 8), 7, 255), "png"));
        }
    }
    // Shared, because the feeder's threads use the channel alongside the test.
    auto channel = std::make_shared<marrowlume::IconChannel>();
    marrowlume::startIconFeeder(list, caches, channel, 3);
    // Lets the feeder work ahead while nobody receives, so that it has to wait with its slots
    // full.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto received = receiveAll(*channel, count);
    ASSERT_EQ(received.size(), std::size_t(count));
    for (const auto& [i, element] : received) {
        if (i % 5 == 3) {
            EXPECT_TRUE(element.pixels.empty()) << i;
            EXPECT_EQ(element.problem, "No picture address") << i;
        } else {
            ASSERT_EQ(element.pixels.size(), 262144u) << i;
            // Reads the number back: 3 + 256 * 1 is 259. The first and the last pixel are both
            // compared, so a slot overwritten by another icon, even in part, would show. PNG is
            // lossless, which allows an exact comparison.
            EXPECT_EQ(element.pixels[0] + 256 * element.pixels[1], i) << i;
            EXPECT_EQ(element.pixels[262144 - 4] + 256 * element.pixels[262144 - 3], i) << i;
            EXPECT_EQ(element.problem, "") << i;
        }
    }
    // Nothing more comes, and the channel stays open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    launcher::IconDelivery extra;
    // NotReady also tells that the channel is still open.
    EXPECT_EQ(channel->tryReceive(extra), base::ReceiveStatus::NotReady);
}

// A picture of its own for each number, served as "/<number>.png", and the icon definition that uses it.
struct ServedPicture {
    std::string id;
    std::string url;
};

ServedPicture servePicture(testsupport::FakeHttpServer& server, int number, std::chrono::milliseconds delay) {
    // The formula depends on the number, so that the pictures differ and with them the ids made
    // from their hashes.
    const std::string png = testsupport::encodePicture(
        testsupport::greyPicture(40, 30, [number](int x, int y) { return (x * (number + 3) + y * y * (number + 1)) % 256; }),
        "png");
    testsupport::FakeResponse response;
    response.body = png;
    response.contentType = "image/png";
    response.delay = delay;
    const std::string path = "/" + std::to_string(number) + ".png";
    server.serve(path, response);
    // The id is the hash of the decoded pixels, not of the file's bytes, so it is taken from the
    // encoded PNG after decoding it again.
    return {webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(png))), server.url(path)};
}

game::InstalledGamePtr installedWith(int number, const ServedPicture& picture) {
    auto installation = std::make_shared<game::Installation>();
    installation->Directory = "/games/" + std::to_string(number);
    auto definition = std::make_shared<const game::Game>(game::NewGame(
        "Game " + std::to_string(number), "g.exe", "g.exe", icon::NewImageRegion(picture.id, {0, 0, 30}), picture.url));
    return std::make_shared<const game::InstalledGame>(game::InstalledGame{installation, {definition}});
}

TEST_F(FeederTest, StoredIconsComeFirstAndDownloadsRunAtMostFourAHost) {
    testsupport::FakeHttpServer first, second;
    std::vector<game::InstalledGamePtr> list;
    std::map<std::string, std::string> urls;
    for (int i = 0; i < 12; ++i) {
        // Six pictures a server are more than may be downloaded from it at once, so the limit
        // comes into play. The delay of 600 ms makes the downloads overlap and gives the stored
        // icons time to come first.
        const ServedPicture picture = servePicture(i < 6 ? first : second, i, std::chrono::milliseconds(600));
        urls[picture.id] = picture.url;
        list.push_back(installedWith(i, picture));
    }
    // Four icons made in an earlier run stand last in the list.
    for (int i = 12; i < 16; ++i) {
        list.push_back(installed(i));
        testsupport::writeTestFile(iconPath(home, i), testsupport::encodePicture(filled(256, 256, 9, 9, 9, 255), "png"));
    }
    // The ids and addresses exist only once the pictures are served, so the cache opened by SetUp,
    // which knows none of them, is replaced here.
    open(urls);
    auto channel = std::make_shared<marrowlume::IconChannel>();
    marrowlume::startIconFeeder(list, caches, channel);
    std::vector<int> order;
    const auto received = receiveAll(*channel, 16, &order);
    ASSERT_EQ(received.size(), 16u);
    std::vector<int> firstFour(order.begin(), order.begin() + 4);
    // The stored icons may arrive in any order among themselves, so they are sorted before the
    // comparison.
    std::sort(firstFour.begin(), firstFour.end());
    EXPECT_EQ(firstFour, (std::vector<int>{12, 13, 14, 15})) << "the stored icons do not wait for the downloads";
    for (const auto& [i, element] : received) EXPECT_EQ(element.pixels.size(), 262144u) << i << ": " << element.problem;
    for (const auto* server : {&first, &second}) {
        EXPECT_LE(server->mostAtOnce(), marrowlume::feederDownloadsPerHost);
        // Without this lower bound a feeder that downloads one picture at a time would pass the
        // check above.
        EXPECT_GE(server->mostAtOnce(), 2) << "downloads run side by side";
    }
}

TEST_F(FeederTest, AnEmptyListSendsNothing) {
    auto channel = std::make_shared<marrowlume::IconChannel>();
    marrowlume::startIconFeeder({}, caches, channel);
    // Leaves time for an element sent by mistake to turn up before the channel is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    launcher::IconDelivery element;
    EXPECT_EQ(channel->tryReceive(element), base::ReceiveStatus::NotReady);
}

TEST_F(FeederTest, AClosedChannelStopsTheFeeder) {
    std::vector<game::InstalledGamePtr> list;
    // None of these has a stored icon or a known address, so each can bring just a problem text;
    // that is enough to keep the feeder sending.
    for (int i = 0; i < 10; ++i) list.push_back(installed(i));
    auto channel = std::make_shared<marrowlume::IconChannel>();
    marrowlume::startIconFeeder(list, caches, channel);
    // Takes one element of ten, so the feeder still has others to hand over when the channel
    // closes.
    ASSERT_TRUE(channel->receive().has_value());
    channel->close();  // the feeder's threads end instead of waiting for ever
    // Gives the threads time to end while the temporary home and the caches still exist.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace

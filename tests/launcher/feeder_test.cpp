// The icon feeder: one element per identified installation, in list order, through the rendezvous channel.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bitmap/codec.hpp"
#include "startup.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::TemporaryHome;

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

    void SetUp() override {
        auto opened = marrowlume::openIconCache({});
        ASSERT_TRUE(opened) << opened.error().message();
        caches = *opened;
    }
};

TEST_F(FeederTest, IconPixelsAreTightRGBARowsOfWholeIcons) {
    testsupport::writeTestFile(iconPath(home, 0), testsupport::encodePicture(filled(256, 256, 100, 50, 25, 128), "png"));
    testsupport::writeTestFile(iconPath(home, 1), testsupport::encodePicture(filled(256, 256, 10, 20, 30, 255), "jpeg"));
    testsupport::writeTestFile(iconPath(home, 2), testsupport::encodePicture(filled(100, 100, 1, 2, 3, 255), "png"));
    testsupport::writeTestFile(iconPath(home, 3), "not a picture");

    const auto translucent = marrowlume::iconPixels(*caches.iconCache, *installed(0));
    ASSERT_EQ(translucent.size(), 262144u);
    EXPECT_EQ(translucent[3], 128);
    EXPECT_NEAR(translucent[0], 100, 1);  // premultiplied, as stored
    EXPECT_NEAR(translucent[262144 - 4], 100, 1);
    const auto opaque = marrowlume::iconPixels(*caches.iconCache, *installed(1));
    ASSERT_EQ(opaque.size(), 262144u);
    EXPECT_EQ(opaque[3], 255);
    EXPECT_NEAR(opaque[2], 30, 3);
    // A picture of another size, one that does not decode, and one that cannot be made: no pixels.
    EXPECT_TRUE(marrowlume::iconPixels(*caches.iconCache, *installed(2)).empty());
    EXPECT_TRUE(marrowlume::iconPixels(*caches.iconCache, *installed(3)).empty());
    EXPECT_TRUE(marrowlume::iconPixels(*caches.iconCache, *installed(4)).empty());
}

TEST_F(FeederTest, OneElementPerEntryInListOrder) {
    // More icons than the feeder decodes ahead, so that its buffers are reused while the receiver lags.
    constexpr int count = 300;
    std::vector<game::InstalledGamePtr> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(installed(i));
        if (i % 5 != 3) {  // every fifth icon is missing and cannot be made
            testsupport::writeTestFile(iconPath(home, i), testsupport::encodePicture(
                                                              filled(256, 256, std::uint8_t(i), std::uint8_t(i >> 8), 7, 255), "png"));
        }
    }
    auto channel = std::make_shared<marrowlume::IconChannel>();
    marrowlume::startIconFeeder(list, caches.iconCache, channel, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < count; ++i) {
        auto element = channel->receive();
        ASSERT_TRUE(element.has_value());
        if (i % 5 == 3) {
            EXPECT_TRUE(element->empty()) << i;
        } else {
            ASSERT_EQ(element->size(), 262144u) << i;
            EXPECT_EQ((*element)[0] + 256 * (*element)[1], i) << i;
            EXPECT_EQ((*element)[262144 - 4] + 256 * (*element)[262144 - 3], i) << i;
        }
    }
    // Nothing more comes, and the channel stays open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::uint8_t> extra;
    EXPECT_EQ(channel->tryReceive(extra), base::ReceiveStatus::NotReady);
}

TEST_F(FeederTest, AnEmptyListSendsNothing) {
    auto channel = std::make_shared<marrowlume::IconChannel>();
    marrowlume::startIconFeeder({}, caches.iconCache, channel);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::uint8_t> element;
    EXPECT_EQ(channel->tryReceive(element), base::ReceiveStatus::NotReady);
}

TEST_F(FeederTest, AClosedChannelStopsTheFeeder) {
    std::vector<game::InstalledGamePtr> list;
    for (int i = 0; i < 10; ++i) list.push_back(installed(i));
    auto channel = std::make_shared<marrowlume::IconChannel>();
    marrowlume::startIconFeeder(list, caches.iconCache, channel);
    ASSERT_TRUE(channel->receive().has_value());
    channel->close();  // the feeder's threads end instead of waiting for ever
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace

/*
 * Runs an icon cache over a picture cache, with both stores in a temporary directory and a fake
 * HTTP server as the web. A picture travels from the server into "images", is cropped and scaled,
 * and the icon ends in "icons". The tests ask for regions of one picture through Fetch, Open or
 * FetchDecoded and compare the result with the stored files. They also remove or overwrite those
 * files behind the cache's back, and the server's hit count shows whether a picture was downloaded
 * again.
 */
#include "icon/cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <variant>

#include "support/fake_http_server.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::FakeHttpServer;
using testsupport::TemporaryDirectory;

// Success gives a visible text rather than an empty one, so a call that unexpectedly succeeds
// fails the caller's comparison with a readable message.
template <class T>
std::string errorOf(const base::Result<T>& result) {
    return result ? "<no error>" : result.error().message();
}

// The start-up arrangement: a picture cache on "images", an icon cache on "icons", icons of 256 pixels.
struct IconCacheFixture : testing::Test {
    // Members are built in this order and destroyed in reverse: the stores below need the
    // directory when they are built, and the caches need the stores.
    TemporaryDirectory temp;
    FakeHttpServer server;
    std::shared_ptr<storage::FileStore> images = storage::NewStore(temp.file("images")).value();
    std::shared_ptr<storage::FileStore> icons = storage::NewStore(temp.file("icons")).value();
    // Shares "images" with the fixture, so a test can remove or read a stored picture without
    // going through this cache.
    std::shared_ptr<webresource::Cache> pictures =
        webresource::NewCache(webresource::NewRemoteStore({}), images);
    std::shared_ptr<icon::Cache> cache = icon::NewCache(icon::NewCroppedStore(pictures, 256), icons);

    std::string pictureID;

    void SetUp() override {
        // The grey level peaks at 63 * 3 + 47 = 236, so it does not wrap and crops from different
        // places differ.
        server.serve("/picture.png", testsupport::encodePicture(
                                         testsupport::greyPicture(64, 48, [](int x, int y) { return (x * 3 + y) % 256; }), "png"));
        // This is the first download. Tests therefore expect 2 hits, not 1, once an icon has been
        // made.
        auto id = pictures->GetID(server.url("/picture.png"));
        ASSERT_TRUE(id) << id.error().message();
        pictureID = *id;
        ASSERT_TRUE(images->Remove(pictureID));  // the first icon has to download it again
    }

    // Fetch's failure, which Open must report alike.
    std::string failureOf(const icon::ImageRegion& region) {
        // Fetch runs first, so a failed Fetch must not leave anything behind that lets Open
        // succeed. If both succeed, "<no error>" is returned and the caller's own check fails.
        const std::string fetched = errorOf(cache->Fetch(region));
        EXPECT_EQ(errorOf(cache->Open(region)), fetched);
        return fetched;
    }
};

std::string contentOf(const icon::Cache::Opened& icon) {
    if (const auto* bytes = std::get_if<std::string>(&icon)) return *bytes;
    const base::OpenedFile& file = std::get<base::OpenedFile>(icon);
    // One byte more than the stated size is asked for, so a file longer than file.size shows: with
    // a size of 100, a read of 101 bytes fails the check below.
    std::string content(file.size + 1, '\0');
    content.resize(file.reader->read(content.data(), content.size()).value());
    EXPECT_EQ(content.size(), file.size);
    return content;
}

TEST_F(IconCacheFixture, MakesStoresAndThenServesIconsFromTheStore) {
    // The numbers are left, top and side: columns 4 to 43 and rows 2 to 41, wholly inside the 64 x
    // 48 picture.
    const icon::ImageRegion region = icon::NewImageRegion(pictureID, {4, 2, 40});
    auto first = cache->Fetch(region);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(server.hits("/picture.png"), 2);
    EXPECT_EQ(icons->Fetch(region.Serialize()).value(), *first);
    auto decoded = bitmap::Decode(*first);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, "png");
    // The 40-pixel square is scaled up to the 256 pixels the cropped store was made with.
    EXPECT_EQ(decoded->bounds, (bitmap::Rectangle{0, 0, 256, 256}));

    // Neither the picture store nor the web is asked again. Open reads a stored icon the first time, to see it
    // decode whole, and then gives the stored file.
    ASSERT_TRUE(images->Remove(pictureID));
    EXPECT_EQ(cache->Fetch(region).value_or("<failed>"), *first);
    auto checked = cache->Open(region);
    ASSERT_TRUE(checked) << checked.error().message();
    EXPECT_TRUE(std::holds_alternative<std::string>(*checked));
    EXPECT_EQ(contentOf(*checked), *first);
    auto opened = cache->Open(region);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(std::holds_alternative<base::OpenedFile>(*opened));
    EXPECT_EQ(contentOf(*opened), *first);
    EXPECT_EQ(server.hits("/picture.png"), 2);

    // A new icon opened is made and stored as a fetched one is, and comes as its bytes.
    const icon::ImageRegion other = icon::NewImageRegion(pictureID, {0, 0, 48});
    auto made = cache->Open(other);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_TRUE(std::holds_alternative<std::string>(*made));
    EXPECT_EQ(icons->Fetch(other.Serialize()).value(), contentOf(*made));
}

TEST_F(IconCacheFixture, DamagedIconsAndPicturesAreMadeAgainNeverServed) {
    const icon::ImageRegion region = icon::NewImageRegion(pictureID, {4, 2, 40});
    // Both references are taken before any damage. Later comparisons are byte for byte, so making
    // an icon again must give identical bytes.
    const std::string whole = cache->Fetch(region).value();
    const std::string picture = images->Fetch(pictureID).value();
    const std::string iconFile = temp.file("icons/" + region.Serialize());
    const std::string otherPicture = testsupport::encodePicture(
        testsupport::greyPicture(64, 48, [](int x, int y) { return (x * y) % 256; }), "png");
    // The last case is a whole PNG, but 64 x 48 instead of 256 x 256: it decodes without error and
    // its size gives it away.
    const std::pair<const char*, std::string> damages[] = {
        {"emptied", ""},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"garbage", std::string(500, 'x')},
        {"a picture of another size", otherPicture},
    };
    // Each round ends with the whole icon back in its file, so the next round starts from an
    // intact one.
    for (const bool throughOpen : {false, true}) {
        for (const auto& [what, content] : damages) {
            // Seen whole before: a file changed since is checked again.
            if (throughOpen) {
                ASSERT_TRUE(cache->Open(region));
            }
            testsupport::writeTestFile(iconFile, content);
            std::string served;
            if (throughOpen) {
                auto opened = cache->Open(region);
                ASSERT_TRUE(opened) << what << ": " << opened.error().message();
                served = contentOf(*opened);
            } else {
                auto decoded = cache->FetchDecoded(region);
                ASSERT_TRUE(decoded) << what << ": " << decoded.error().message();
                EXPECT_EQ(decoded->width(), 256) << what;
                // FetchDecoded gives a decoded picture, not bytes, so the remade file stands in
                // for what was served.
                served = testsupport::readTestFile(iconFile);
            }
            EXPECT_EQ(served, whole) << what;
            EXPECT_EQ(testsupport::readTestFile(iconFile), whole) << what;
        }
    }
    // Eight repairs, four damages on each of two passes, add no download to the two from SetUp and
    // the first Fetch.
    EXPECT_EQ(server.hits("/picture.png"), 2) << "remade from the stored picture";

    // A stored picture that is damaged, or another picture, is downloaded again before an icon is made of it.
    for (const std::string& damaged : {picture.substr(0, picture.size() / 2), otherPicture}) {
        // With the icon left in place it would be served and the damaged picture would not be read
        // at all.
        ASSERT_TRUE(icons->Remove(region.Serialize()));
        testsupport::writeTestFile(temp.file("images/" + pictureID), damaged);
        const int before = server.hits("/picture.png");
        auto decoded = cache->FetchDecoded(region);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(server.hits("/picture.png"), before + 1);
        EXPECT_EQ(images->Fetch(pictureID).value(), picture);
        EXPECT_EQ(testsupport::readTestFile(iconFile), whole);
    }
}

TEST_F(IconCacheFixture, IDsListsTheRegionsOfStoredIconsOnly) {
    const icon::ImageRegion a = icon::NewImageRegion(pictureID, {0, 0, 16});
    const icon::ImageRegion b = icon::NewImageRegion(pictureID, {8, 8, 32});
    // Stored in the opposite order to the one expected below, so a list in order of creation would
    // fail.
    ASSERT_TRUE(cache->Fetch(b));
    ASSERT_TRUE(cache->Fetch(a));
    testsupport::writeTestFile(temp.file("icons/stray"), "x");
    // Has the five parts of a serialized region, but its last two, both the size, differ: 3 and 4.
    testsupport::writeTestFile(temp.file("icons/x_1_2_3_4"), "x");
    // This name and the next have equal sizes at the end. The leading dot rules out this one, and
    // being a directory rules out the other.
    testsupport::writeTestFile(temp.file("icons/.hidden_0_0_1_1"), "x");
    testsupport::makeDirectories(temp.file("icons/d_0_0_1_1"));

    EXPECT_EQ(cache->IDs().value(), (std::vector<icon::ImageRegion>{a, b}));
}

TEST_F(IconCacheFixture, ConcurrentFetchesOfOneIconAllGetIt) {
    const icon::ImageRegion region = icon::NewImageRegion(pictureID, {0, 0, 48});
    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // its own string, and all are joined before any is read.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([this, &region, &result] {
            auto fetched = cache->Fetch(region);
            result = fetched ? *fetched : "<failed: " + fetched.error().message() + ">";
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, results[0]);
    // Equal results are not enough: four identical failures would pass the loop above.
    EXPECT_FALSE(results[0].starts_with("<failed")) << results[0];
    EXPECT_EQ(icons->Fetch(region.Serialize()).value(), results[0]);
}

TEST_F(IconCacheFixture, FailuresNestAsTheCallsDo) {
    // An identifier with no recorded URL. Each layer wraps its cause in parentheses, so the text
    // reads from the outermost call to the innermost.
    const std::string unknown(32, 'b');
    EXPECT_EQ(failureOf(icon::NewImageRegion(unknown, {0, 0, 8})),
              "Fetch couldn't retrieve icon (Fetch couldn't get image (Fetch couldn't get remote store entry (Fetch "
              "couldn't get URL for ID " + unknown + ")))");
    // The picture is known here, so the failure comes from the crop, which refuses a side of 0.
    EXPECT_TRUE(failureOf(icon::NewImageRegion(pictureID, {0, 0, 0}))
                    .starts_with("Fetch couldn't retrieve icon (Fetch couldn't create icon (cropAndScale "));

    // No icon of this region has been stored, so Remove has nothing to delete and must report
    // that. It also leaves the file name free for the link below.
    const icon::ImageRegion region = icon::NewImageRegion(pictureID, {0, 0, 8});
    const auto removed = cache->Remove(region);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().message().starts_with("Remove couldn't delete file (")) << removed.error().message();

    // A link to itself exists as a name but cannot be opened. The cache must report the read
    // failure and not treat the icon as absent. Where links cannot be made, the check is skipped.
    const std::string looped = temp.file("icons/" + region.Serialize());
    if (testsupport::makeFileLink(looped, looped)) {  // a stored icon that cannot be read
        EXPECT_TRUE(failureOf(region).starts_with("Fetch couldn't get cached icon (Get couldn't read file "));
    }

    // Kept for the end, since no icon can be stored afterwards. An icon that is made but cannot be
    // written counts as a failure, for Open as for Fetch.
    std::filesystem::remove_all(temp.file("icons"));
    EXPECT_TRUE(errorOf(cache->IDs()).starts_with("ids couldn't fetch serialized IDs (IDs couldn't find files in "));
    EXPECT_TRUE(failureOf(icon::NewImageRegion(pictureID, {1, 1, 8}))
                    .starts_with("Fetch couldn't store icon (Store couldn't write file ("));
}

TEST_F(IconCacheFixture, RemoveDeletesOneIcon) {
    const icon::ImageRegion region = icon::NewImageRegion(pictureID, {0, 0, 8});
    ASSERT_TRUE(cache->Fetch(region));
    ASSERT_TRUE(cache->Remove(region));
    // An empty store gives an empty list, not an error.
    EXPECT_EQ(cache->IDs().value(), std::vector<icon::ImageRegion>{});
}

}  // namespace

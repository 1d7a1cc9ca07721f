#include "webresource/cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "bitmap/compare.hpp"
#include "support/fake_http_server.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"

namespace {

using testsupport::FakeHttpServer;
using testsupport::TemporaryDirectory;

template <class T>
std::string errorOf(const base::Result<T>& result) {
    return result ? "<no error>" : result.error().message();
}

TEST(ImageID, EncodesAndDecodesHashes) {
    EXPECT_EQ(webresource::encodeID({1, 0}), "0000000000000001" "0000000000000000");
    for (const bitmap::Hash hash : {bitmap::Hash{0, 0}, bitmap::Hash{1, 0}, bitmap::Hash{0xfedcba9876543210, 0x0123456789abcdef},
                                    bitmap::Hash{~0ull, ~0ull}}) {
        const std::string id = webresource::encodeID(hash);
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(webresource::decodeID(id), hash) << id;
    }
    EXPECT_EQ(webresource::decodeID("FEDCBA98765432100123456789ABCDEF"),
              (bitmap::Hash{0xfedcba9876543210, 0x0123456789abcdef}));
    for (const std::string bad : {"", "0000000000000000000000000000000", "000000000000000000000000000000000",
                                  "+0000000000000000000000000000000", "0x000000000000000000000000000000",
                                  "0000000000000000 000000000000000", "000000000000000g0000000000000000",
                                  "-000000000000000000000000000000f"}) {
        EXPECT_FALSE(webresource::decodeID(bad).has_value()) << bad;
    }
}

// Grey 9 x 9 patterns: the base and two variants whose hashes differ from the base's in exactly 12 and 13 bits.
struct HashNeighbours {
    bitmap::RGBAPicture base, differsIn12, differsIn13;
};

int differingBits(const bitmap::Hash& a, const bitmap::Hash& b) {
    return bitmap::countBits(a.Horizontal ^ b.Horizontal) + bitmap::countBits(a.Vertical ^ b.Vertical);
}

HashNeighbours makeHashNeighbours() {
    std::vector<int> levels(81);
    unsigned seed = 12345;
    for (int& level : levels) {
        seed = seed * 1103515245u + 12345u;
        level = static_cast<int>((seed >> 16) % 256);
    }
    const auto pictureOf = [](const std::vector<int>& l) {
        return testsupport::greyPicture(9, 9, [&](int x, int y) { return l[y * 9 + x]; });
    };
    const auto hashOf = [&](const std::vector<int>& l) { return bitmap::ComputeHash(testsupport::pictureOf(pictureOf(l))); };

    HashNeighbours result;
    result.base = pictureOf(levels);
    const bitmap::Hash baseHash = hashOf(levels);
    // Change one pixel at a time, taking only changes that add exactly one differing bit.
    for (int distance = 0; distance < 13;) {
        bool stepped = false;
        for (int p = 0; p < 81 && !stepped; ++p) {
            for (int value = 0; value <= 255 && !stepped; value += 15) {
                std::vector<int> candidate = levels;
                candidate[p] = value;
                if (differingBits(hashOf(candidate), baseHash) == distance + 1) {
                    levels = std::move(candidate);
                    stepped = true;
                }
            }
        }
        if (!stepped) {
            ADD_FAILURE() << "no single-bit step from distance " << distance;
            break;
        }
        ++distance;
        if (distance == 12) result.differsIn12 = pictureOf(levels);
        if (distance == 13) result.differsIn13 = pictureOf(levels);
    }
    return result;
}

struct CacheFixture : testing::Test {
    TemporaryDirectory temp;
    FakeHttpServer server;
    std::shared_ptr<storage::FileStore> local = storage::NewStore(temp.file("images")).value();

    std::shared_ptr<webresource::Cache> cacheWith(std::map<std::string, std::string> urls) {
        return webresource::NewCache(webresource::NewRemoteStore(std::move(urls)), local);
    }
};

TEST_F(CacheFixture, FetchAcceptsTwelveDifferingBitsButNotThirteen) {
    const HashNeighbours pictures = makeHashNeighbours();
    const std::string base = testsupport::encodePicture(pictures.base, "png");
    const std::string near = testsupport::encodePicture(pictures.differsIn12, "png");
    const std::string far = testsupport::encodePicture(pictures.differsIn13, "png");
    server.serve("/base.png", base);
    server.serve("/near.png", near);
    server.serve("/far.png", far);

    // The identifiers as the remote side computes them from the downloaded files.
    auto identify = webresource::NewRemoteStore({});
    const std::string baseID = identify->GetID(server.url("/base.png")).value().id;
    const std::string nearID = identify->GetID(server.url("/near.png")).value().id;
    const std::string farID = identify->GetID(server.url("/far.png")).value().id;
    EXPECT_EQ(bitmap::Similarity(*webresource::decodeID(baseID), *webresource::decodeID(nearID)), 90);
    EXPECT_EQ(bitmap::Similarity(*webresource::decodeID(baseID), *webresource::decodeID(farID)), 89);

    auto accepted = cacheWith({{baseID, server.url("/near.png")}})->Fetch(baseID);
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ(*accepted, near);
    EXPECT_EQ(local->Fetch(baseID).value(), near);  // stored under the requested identifier
    ASSERT_TRUE(local->Remove(baseID));

    auto remote = webresource::NewRemoteStore({{baseID, server.url("/far.png")}});
    auto refused = webresource::NewCache(remote, local)->Fetch(baseID);
    EXPECT_EQ(errorOf(refused), "Fetch couldn't get remote store entry (Fetch received unexpected content from " +
                                    server.url("/far.png") + ": received " + farID + ", expected " + baseID + ")");
    EXPECT_FALSE(local->Contains(baseID));
    EXPECT_EQ(local->IDs().value(), std::vector<std::string>{});
    // The failed check still taught the table where the downloaded picture lives.
    const int before = server.hits("/far.png");
    EXPECT_EQ(remote->Fetch(farID).value_or(""), far);
    EXPECT_EQ(server.hits("/far.png"), before + 1);
}

TEST_F(CacheFixture, GetIDStoresThePictureSoFetchNeedsNoDownload) {
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(20, 10, [](int x, int) { return x * 12; }), "png");
    server.serve("/p.png", png);
    auto cache = cacheWith({});

    auto id = cache->GetID(server.url("/p.png"));
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, std::string(16, 'f') + std::string(16, '0'));  // brightness rises left to right only
    EXPECT_EQ(local->Fetch(*id).value(), png);
    EXPECT_EQ(cache->Fetch(*id).value_or(""), png);
    EXPECT_EQ(server.hits("/p.png"), 1);
}

TEST_F(CacheFixture, GetIDOfAnErrorPageNestsTheDecoderMessage) {
    const std::string error = errorOf(cacheWith({})->GetID(server.url("/nothing-here")));
    EXPECT_TRUE(error.starts_with("Store couldn't download url content (getID couldn't decode image (")) << error;
    EXPECT_TRUE(error.ends_with("))")) << error;
    EXPECT_GT(error.size(), std::string("Store couldn't download url content (getID couldn't decode image ())").size());
    EXPECT_EQ(local->IDs().value(), std::vector<std::string>{});
}

TEST_F(CacheFixture, FetchFailuresNestAsTheCallsDo) {
    const std::string unknown(32, 'a');
    EXPECT_EQ(errorOf(cacheWith({})->Fetch(unknown)),
              "Fetch couldn't get remote store entry (Fetch couldn't get URL for ID " + unknown + ")");
    EXPECT_EQ(errorOf(cacheWith({})->Fetch("../../etc/passwd")),
              "Fetch couldn't get remote store entry (Fetch couldn't decode ID)");

    std::string closed;
    {
        FakeHttpServer gone;
        closed = gone.url("/p.png");
    }
    const std::string error = errorOf(cacheWith({{unknown, closed}})->Fetch(unknown));
    EXPECT_TRUE(error.starts_with("Fetch couldn't get remote store entry (Fetch couldn't download (Fetch couldn't "
                                  "download content (downlod couldn't perform request ("))
        << error;

    // A stored entry that cannot be read is reported, and the web is not asked.
    server.serve("/p.png", "unused");
    testsupport::makeDirectories(temp.file("images/" + unknown));
    EXPECT_TRUE(errorOf(cacheWith({{unknown, server.url("/p.png")}})->Fetch(unknown))
                    .starts_with("Fetch couldn't get element with the specified ID (Get couldn't read file "));
    EXPECT_EQ(server.hits("/p.png"), 0);
}

TEST_F(CacheFixture, StoreFailuresAreReported) {
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(9, 9, [](int, int) { return 80; }), "png");
    server.serve("/p.png", png);
    const std::string id(32, '0');
    auto cache = cacheWith({{id, server.url("/p.png")}});
    std::filesystem::remove_all(temp.file("images"));

    EXPECT_TRUE(errorOf(cache->GetID(server.url("/p.png"))).starts_with("Store couldn't write content (Store couldn't write file ("));
    EXPECT_TRUE(errorOf(cache->Fetch(id)).starts_with("Fetch couldn't store entry locally (Store couldn't write file ("));
}

TEST_F(CacheFixture, RemoveDeletesTheLocalCopyOnly) {
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(9, 9, [](int, int) { return 80; }), "png");
    server.serve("/p.png", png);
    auto cache = cacheWith({});
    const std::string id = cache->GetID(server.url("/p.png")).value();
    ASSERT_TRUE(cache->Remove(id));
    EXPECT_FALSE(local->Contains(id));
    auto again = cache->Remove(id);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().message().starts_with("Remove couldn't delete file (")) << again.error().message();
    // The URL table keeps its entry, so the picture can be fetched again.
    EXPECT_EQ(cache->Fetch(id).value_or(""), png);
}

TEST_F(CacheFixture, ConcurrentFetchesOfOneMissingPictureAllSucceed) {
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(30, 30, [](int x, int y) { return (x * y) % 256; }), "png");
    server.serve("/p.png", png);
    const std::string id = webresource::NewRemoteStore({})->GetID(server.url("/p.png")).value().id;
    auto cache = cacheWith({{id, server.url("/p.png")}});

    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&cache, &id, &result] { result = cache->Fetch(id).value_or("<failed>"); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, png);
    EXPECT_EQ(local->Fetch(id).value(), png);
    EXPECT_EQ(local->IDs().value(), std::vector<std::string>{id});
}

}  // namespace

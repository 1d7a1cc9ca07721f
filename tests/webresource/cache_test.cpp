/*
 * Checks the picture cache, a local file store in front of a remote store that maps identifiers to
 * addresses, against a fake HTTP server and a temporary folder. An identifier is a picture's hash
 * written as 32 hex digits, so the tests draw grey pictures whose hash they know or compute, and
 * compare returned bytes, nested error messages and the server's hit counts. Those counts tell
 * whether the web was asked. The record of failed downloads lies in the same folder as the
 * pictures, so a second cache on that folder stands for a later run.
 */
#include "webresource/cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "bitmap/codec.hpp"
#include "bitmap/compare.hpp"
#include "support/fake_http_server.hpp"
#include "webresource/address.hpp"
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
    // The hash's first number fills the first 16 digits and its second the last 16, each padded
    // with zeros.
    EXPECT_EQ(webresource::encodeID({1, 0}), "0000000000000001" "0000000000000000");
    for (const bitmap::Hash hash : {bitmap::Hash{0, 0}, bitmap::Hash{1, 0}, bitmap::Hash{0xfedcba9876543210, 0x0123456789abcdef},
                                    bitmap::Hash{~0ull, ~0ull}}) {
        const std::string id = webresource::encodeID(hash);
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(webresource::decodeID(id), hash) << id;
    }
    EXPECT_EQ(webresource::decodeID("FEDCBA98765432100123456789ABCDEF"),
              (bitmap::Hash{0xfedcba9876543210, 0x0123456789abcdef}));
    // Besides strings of the wrong length, these hold what common number parsers let through: a
    // sign, a 0x prefix, or a space at the start of the second half.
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

// XOR leaves a 1 at each position where the hashes disagree; with two 64-bit halves the count runs
// from 0 to 128.
int differingBits(const bitmap::Hash& a, const bitmap::Hash& b) {
    return bitmap::countBits(a.Horizontal ^ b.Horizontal) + bitmap::countBits(a.Vertical ^ b.Vertical);
}

// Starts from a fixed pseudo-random pattern and walks away from it one hash bit at a time, keeping
// the pictures reached at 12 and 13 bits. The fixed seed gives the same pictures on every run.
HashNeighbours makeHashNeighbours() {
    std::vector<int> levels(81);
    unsigned seed = 12345;
    for (int& level : levels) {
        // Unsigned overflow wraps by definition. The level comes from bits 16 to 23, since the low
        // bits of such a generator repeat quickly: the seed 12345 becomes 3554416254, shifted
        // 54236, and so the first level is 220.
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
        // Each step searches at most 81 pixels times 18 levels (0, 15, up to 255) and stops at the
        // first candidate that fits.
        for (int p = 0; p < 81 && !stepped; ++p) {
            for (int value = 0; value <= 255 && !stepped; value += 15) {
                std::vector<int> candidate = levels;
                candidate[p] = value;
                // The distance is taken from the base, not from the previous step, so a change
                // that flips one bit back and another forward does not count as progress: from 4
                // the search needs a total of 5.
                if (differingBits(hashOf(candidate), baseHash) == distance + 1) {
                    levels = std::move(candidate);
                    stepped = true;
                }
            }
        }
        // ADD_FAILURE works in a function that returns a value, where the ASSERT macros do not
        // compile; the break keeps the loop from repeating a fruitless search for ever.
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
    // The folder comes first so that it is destroyed last, after the store that lies in it.
    TemporaryDirectory temp;
    FakeHttpServer server;
    std::shared_ptr<storage::FileStore> local = storage::NewStore(temp.file("images")).value();

    // Each call builds a new address table over the same local store: what one cache stored or
    // recorded in the folder the next one finds, but not the addresses it learned.
    std::shared_ptr<webresource::Cache> cacheWith(std::map<std::string, std::string> urls) {
        return webresource::NewCache(webresource::NewRemoteStore(std::move(urls)), local);
    }
};

// Two pictures count as the same from a similarity of 90. With 12 of 128 bits different, 116
// agree, 90.6 percent; with 13 different, 115 agree, 89.8 percent. Dropping the fraction gives 90
// and 89, either side of the limit.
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

    // The table names the near picture's address under the base's identifier, so the hash check
    // has to bridge the 12 bits.
    auto accepted = cacheWith({{baseID, server.url("/near.png")}})->Fetch(baseID);
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ(*accepted, near);
    EXPECT_EQ(local->Fetch(baseID).value(), near);  // stored under the requested identifier
    // Left in place, the stored file would answer the next Fetch and the far picture would not be
    // asked for.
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
    // The remote store keeps addresses, not bytes, so this Fetch downloads again.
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
    // The single hit is GetID's own download; a Fetch that went to the web would make it two.
    EXPECT_EQ(server.hits("/p.png"), 1);
}

TEST(PictureAddress, NamesTheWebAddressAndTheStoresCopy) {
    const std::string copy = "xbox/E/Xbox Games/Jürgen #1 100%/Logo.png";
    const std::string address = webresource::pictureAddress("https://example.test/a.png?x=1", copy);
    // Slashes stay as they are, while the spaces, the two UTF-8 bytes of ü, # and % are escaped.
    // An unescaped # or % in the copy's path would be confused with the address's own syntax.
    EXPECT_EQ(address, "https://example.test/a.png?x=1#local=xbox/E/Xbox%20Games/J%C3%BCrgen%20%231%20100%25/Logo.png");
    EXPECT_EQ(webresource::parsePictureAddress(address).web, "https://example.test/a.png?x=1");
    EXPECT_EQ(webresource::parsePictureAddress(address).local, copy);
    EXPECT_EQ(webresource::pictureAddress("", copy), address.substr(address.find('#')));
    EXPECT_EQ(webresource::parsePictureAddress(address.substr(address.find('#'))).web, "");
    // A web address alone, with a fragment of its own.
    EXPECT_EQ(webresource::pictureAddress("https://example.test/a.png#top", ""), "https://example.test/a.png#top");
    EXPECT_EQ(webresource::parsePictureAddress("https://example.test/a.png#top").local, "");
    // An escape cut short is kept as written.
    EXPECT_EQ(webresource::parsePictureAddress("#local=a%2").local, "a%2");
}

// Addresses with a store's copy: the copy is read first and stands for the picture; the web address serves when
// the copy is gone, unreadable, or (for a picture already named) another picture.
TEST_F(CacheFixture, AStoresCopyIsTriedBeforeTheWeb) {
    // The copy brightens to the right and the web picture downwards, so their identifiers have the
    // f and 0 halves swapped and tell which source answered.
    const std::string copy = testsupport::encodePicture(testsupport::greyPicture(20, 10, [](int x, int) { return x * 12; }), "jpeg");
    const std::string web = testsupport::encodePicture(testsupport::greyPicture(20, 10, [](int, int y) { return y * 25; }), "png");
    server.serve("/p.png", web);
    std::map<std::string, std::string> copies{{"steam/librarycache/1_header.jpg", copy}};
    std::vector<std::string> asked;
    auto remote = webresource::NewRemoteStore({});
    // The reader has three answers: an error for a reference it will not read, an empty optional
    // for a copy that is gone, and the bytes. It holds copies by reference, so later changes to
    // the map take effect.
    remote->setLocalPictures([&](std::string_view reference) -> base::Result<std::optional<std::string>> {
        asked.emplace_back(reference);
        if (reference == "unsafe") return base::fail("no store's picture");
        auto found = copies.find(std::string(reference));
        if (found == copies.end()) return std::optional<std::string>();
        return std::optional<std::string>(found->second);
    });
    auto cache = webresource::NewCache(remote, local);

    const std::string address = webresource::pictureAddress(server.url("/p.png"), "steam/librarycache/1_header.jpg");
    auto id = cache->GetID(address);
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, std::string(16, 'f') + std::string(16, '0'));
    EXPECT_EQ(local->Fetch(*id).value(), copy);
    EXPECT_EQ(server.hits("/p.png"), 0);
    // The table keeps the whole address with its fragment, which is how a later Fetch can find the
    // copy.
    EXPECT_EQ(cache->URLFor(*id), address);

    // Not stored any more: the copy again, checked against the identifier.
    ASSERT_TRUE(cache->Remove(*id));
    EXPECT_EQ(cache->Fetch(*id).value_or(""), copy);
    EXPECT_EQ(server.hits("/p.png"), 0);

    // The copy replaced by another picture: the web is asked, and its picture is not this one either.
    copies.begin()->second = web;
    ASSERT_TRUE(cache->Remove(*id));
    webresource::Problem problem;
    // The copy now hashes to zeros then f, so it is passed over for the web; the server gives the
    // same picture, and the message names the received identifier.
    EXPECT_EQ(errorOf(cache->Fetch(*id, &problem)), "Fetch couldn't get remote store entry (Fetch received unexpected content from " +
                                                        address + ": received " + std::string(16, '0') + std::string(16, 'f') +
                                                        ", expected " + *id + ")");
    EXPECT_EQ(problem.kind, webresource::Problem::Kind::WrongPicture);
    EXPECT_EQ(server.hits("/p.png"), 1);

    // Gone, or not to be read: the web address.
    for (const std::string reference : {"steam/librarycache/gone.jpg", "unsafe"}) {
        // GetID has no identifier to hold the picture against, so the web's picture is accepted
        // and named by its own hash.
        EXPECT_EQ(cache->GetID(webresource::pictureAddress(server.url("/p.png"), reference)).value_or(""),
                  std::string(16, '0') + std::string(16, 'f'));
    }
    // One request from the mismatch above and one for each of the two references.
    EXPECT_EQ(server.hits("/p.png"), 3);
    // Without a web address the copy's failure is the answer.
    const std::pair<std::string, std::string> alone[] = {
        {"steam/librarycache/gone.jpg", "Store couldn't download url content (Fetch found no local copy at steam/librarycache/gone.jpg)"},
        {"unsafe", "Store couldn't download url content (Fetch couldn't read the local copy unsafe (no store's picture))"},
    };
    for (const auto& [reference, message] : alone) EXPECT_EQ(errorOf(cache->GetID(webresource::pictureAddress("", reference))), message);
    const std::string missing(32, '1');
    webresource::Problem gone;
    auto named = webresource::NewRemoteStore({{missing, "#local=steam/librarycache/gone.jpg"}});
    named->setLocalPictures([](std::string_view) -> base::Result<std::optional<std::string>> { return std::optional<std::string>(); });
    EXPECT_FALSE(webresource::NewCache(named, local)->Fetch(missing, &gone));
    EXPECT_EQ(gone.kind, webresource::Problem::Kind::Missing);
    EXPECT_EQ(gone.why, "the store's copy is no longer on this PC");
}

TEST_F(CacheFixture, GetIDOfAnErrorPageNestsTheDecoderMessage) {
    // Nothing is served at this path. The server's answer is handed to the decoder, so the message
    // is the decoder's and does not speak of the status.
    const std::string error = errorOf(cacheWith({})->GetID(server.url("/nothing-here")));
    EXPECT_TRUE(error.starts_with("Store couldn't download url content (getID couldn't decode image (")) << error;
    EXPECT_TRUE(error.ends_with("))")) << error;
    EXPECT_GT(error.size(), std::string("Store couldn't download url content (getID couldn't decode image ())").size());
    EXPECT_EQ(local->IDs().value(), std::vector<std::string>{});
}

TEST_F(CacheFixture, FetchFailuresNestAsTheCallsDo) {
    // Valid hex, so this identifier fails at the table lookup; the two that follow fail earlier,
    // at decoding, the last even though the table lists it.
    const std::string unknown(32, 'a');
    EXPECT_EQ(errorOf(cacheWith({})->Fetch(unknown)),
              "Fetch couldn't get remote store entry (Fetch couldn't get URL for ID " + unknown + ")");
    EXPECT_EQ(errorOf(cacheWith({})->Fetch("../../etc/passwd")),
              "Fetch couldn't get remote store entry (Fetch couldn't decode ID)");
    // What builds before the filled form make of its region: a picture named "<id>~fill", which no address gives.
    EXPECT_EQ(errorOf(cacheWith({{unknown + "~fill", "http://x/p.png"}})->Fetch(unknown + "~fill")),
              "Fetch couldn't get remote store entry (Fetch couldn't decode ID)");

    std::string closed;
    {
        // The server goes at the end of this block and leaves an address where nothing answers.
        FakeHttpServer gone;
        closed = gone.url("/p.png");
    }
    const std::string error = errorOf(cacheWith({{unknown, closed}})->Fetch(unknown));
    EXPECT_TRUE(error.starts_with("Fetch couldn't get remote store entry (Fetch couldn't download (Fetch couldn't "
                                  "download content (downlod couldn't perform request ("))
        << error;

    // A stored entry that cannot be read (a link to itself) is reported, and the web is not asked.
    server.serve("/p.png", "unused");
    // Opening a link that points to itself fails in a way other than not found, so the store must
    // report it instead of treating the picture as missing.
    const std::string looped = temp.file("images/" + unknown);
    if (testsupport::makeFileLink(looped, looped)) {
        EXPECT_TRUE(errorOf(cacheWith({{unknown, server.url("/p.png")}})->Fetch(unknown))
                        .starts_with("Fetch couldn't get element with the specified ID (Get couldn't read file "));
        EXPECT_EQ(server.hits("/p.png"), 0);
    }
}

TEST_F(CacheFixture, StoreFailuresAreReported) {
    // A flat picture has no brightness steps, so its hash is all zeros, which matches the
    // identifier below and lets Fetch get as far as storing.
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(9, 9, [](int, int) { return 80; }), "png");
    server.serve("/p.png", png);
    const std::string id(32, '0');
    auto cache = cacheWith({{id, server.url("/p.png")}});
    // The store was opened on this folder before, and its writes do not create the folder again.
    std::filesystem::remove_all(temp.file("images"));

    EXPECT_TRUE(errorOf(cache->GetID(server.url("/p.png"))).starts_with("Store couldn't write content (Store couldn't write file ("));
    EXPECT_TRUE(errorOf(cache->Fetch(id)).starts_with("Fetch couldn't store entry locally (Store couldn't write file ("));
}

// The cache starts with an empty table, so GetID is what teaches it the address used at the end.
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
    // The identifier comes from a separate remote store, so the cache's local store is still empty
    // when the threads start.
    const std::string id = webresource::NewRemoteStore({})->GetID(server.url("/p.png")).value().id;
    auto cache = cacheWith({{id, server.url("/p.png")}});

    // Sized before the threads start, so the references they hold stay valid; each thread writes
    // its own element and needs no lock.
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

// The record file's lines as the cache reads them, and a way to move their time back.
std::vector<webresource::UnavailablePictures::Record> records(const std::string& path) {
    std::vector<webresource::UnavailablePictures::Record> found;
    // The cache deletes the file with its last record, so a missing file reads as no records.
    if (!std::filesystem::exists(path)) return found;
    std::istringstream lines(testsupport::readTestFile(path));
    for (std::string line; std::getline(lines, line);) {
        if (auto record = webresource::UnavailablePictures::parse(line)) found.push_back(*record);
    }
    return found;
}

// Overwrites the whole file, so afterwards this record is the only one.
void writeRecord(const std::string& path, webresource::UnavailablePictures::Record record) {
    testsupport::writeTestFile(path, webresource::UnavailablePictures::format(record) + "\n");
}

// Two rules of the record: the failed downloads of one round count once (the next wait stays an hour, not a
// day), and a clock set back before the record's time holds nothing back.
TEST(UnavailablePictures, ARoundCountsOnceAndAClockSetBackHoldsNothingBack) {
    testsupport::TemporaryDirectory temp;
    webresource::UnavailablePictures records(temp.file(".unavailable.txt"));
    const webresource::Problem problem{webresource::Problem::Kind::Unreachable, "timed out"};
    const std::string url = "http://pictures.test/p.png";
    // Times are passed in as seconds, so the test moves the clock without waiting.
    const std::int64_t t = 1'800'000'000;
    records.failed("id", url, problem, t);
    records.failed("id", url, problem, t + 5);  // a download that began before the first one failed
    EXPECT_EQ(records.find("id")->attempts, 1);
    EXPECT_TRUE(records.forbidding("id", url, t + 59 * 60));
    EXPECT_FALSE(records.forbidding("id", url, t + 61 * 60));
    records.failed("id", url, problem, t + 61 * 60);  // the next round
    EXPECT_EQ(records.find("id")->attempts, 2);
    // The second failure came at 61 minutes, so this is about 22 hours later: past an hour's wait,
    // within a day's.
    EXPECT_TRUE(records.forbidding("id", url, t + 23 * 3600));
    // The clock set back: asked again at once, rather than held back until the clock comes round.
    EXPECT_FALSE(records.forbidding("id", url, t - 3600));
}

TEST_F(CacheFixture, FailedDownloadsAreRememberedAndAskedForAgainOnlyWhenTheirRecordAllows) {
    using Record = webresource::UnavailablePictures::Record;
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(30, 20, [](int x, int y) { return (x * 7 + y * 3) % 256; }), "png");
    // The identifier is computed from the picture served at the end, so that download will match.
    const std::string id = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(png)));
    const std::string url = server.url("/p.png");  // answers 404 until served
    const std::string recordFile = temp.file("images/.unavailable.txt");
    auto cache = cacheWith({{id, url}});

    webresource::Problem problem;
    EXPECT_TRUE(errorOf(cache->Fetch(id, &problem)).starts_with("Fetch couldn't get remote store entry (Fetch couldn't download (getID couldn't decode image ("));
    EXPECT_EQ(problem.kind, webresource::Problem::Kind::Refused);
    EXPECT_EQ(problem.why, "the address answered with status 404");
    EXPECT_EQ(server.hits("/p.png"), 1);
    auto written = records(recordFile);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].id, id);
    EXPECT_EQ(written[0].url, url);
    EXPECT_EQ(written[0].attempts, 1);
    EXPECT_EQ(written[0].why, "the address answered with status 404");
    EXPECT_NEAR(double(written[0].lastAttempt), double(webresource::UnavailablePictures::now()), 60);

    // This run and the next one (a new cache on the same store) fail at once, without asking the web.
    EXPECT_EQ(errorOf(cache->Fetch(id)), "Fetch couldn't get remote store entry (the picture at " + url +
                                             " is unavailable: the address answered with status 404)");
    problem = {};
    // This cache shares just the local store with the first, so the refusal must come from the
    // record file.
    EXPECT_FALSE(cacheWith({{id, url}})->Fetch(id, &problem));
    EXPECT_EQ(problem.kind, webresource::Problem::Kind::Refused);
    EXPECT_EQ(server.hits("/p.png"), 1);
    ASSERT_TRUE(cache->Unavailable(id));
    EXPECT_EQ(cache->Unavailable(id)->why, "the address answered with status 404");
    EXPECT_TRUE(cache->HeldBack(id));

    // An hour after a first failure the web is asked again; after a second failure, a day.
    const std::int64_t now = webresource::UnavailablePictures::now();
    struct Case {
        int attempts;
        std::int64_t age;
        bool asked;
    };
    // The age is how long ago the record says the last failure was: after one failure 50 minutes
    // is too soon and 61 is enough, while after two even 23 hours is too soon. A third failure
    // keeps the wait at a day.
    for (const Case c : {Case{1, 50 * 60, false}, Case{1, 61 * 60, true}, Case{2, 61 * 60, false},
                         Case{2, 23 * 3600, false}, Case{3, 25 * 3600, true}}) {
        writeRecord(recordFile, Record{id, url, now - c.age, c.attempts, webresource::Problem::Kind::Refused, "old"});
        const int before = server.hits("/p.png");
        EXPECT_FALSE(cacheWith({{id, url}})->Fetch(id));
        EXPECT_EQ(server.hits("/p.png") - before, c.asked ? 1 : 0) << c.attempts << " " << c.age;
        written = records(recordFile);
        ASSERT_EQ(written.size(), 1u);
        // The path still gives 404, so a request that was made adds one failure (3 becomes 4) and
        // one held back leaves the count alone.
        EXPECT_EQ(written[0].attempts, c.asked ? c.attempts + 1 : c.attempts);
    }
    // A record made for another address does not hold this one back; a damaged or deleted file is no record.
    const std::string otherAddress = webresource::UnavailablePictures::format(
        Record{id, url + "?old", now, 1, webresource::Problem::Kind::Refused, "x"});
    // The other address's record is dated now, so it would hold the request back if identifiers
    // alone were compared. The empty entry stands for deleting the file.
    for (const std::string& content :
         {otherAddress + "\n", std::string("garbage\n\t\t\n") + std::string(300, '\0'), std::string()}) {
        if (content.empty()) {
            std::filesystem::remove(recordFile);
        } else {
            testsupport::writeTestFile(recordFile, content);
        }
        const int before = server.hits("/p.png");
        EXPECT_FALSE(cacheWith({{id, url}})->Fetch(id));
        EXPECT_EQ(server.hits("/p.png") - before, 1);
    }

    // Retry forgets the record; a download that succeeds forgets it too.
    cache->Retry(id);
    EXPECT_FALSE(cache->Unavailable(id));
    EXPECT_FALSE(cache->HeldBack(id));
    // 61 minutes after a first failure the web may be asked, so the download goes ahead and clears
    // the record.
    writeRecord(recordFile, Record{id, url, now - 61 * 60, 1, webresource::Problem::Kind::Refused, "old"});
    server.serve("/p.png", png);
    auto fetched = cacheWith({{id, url}})->Fetch(id);
    ASSERT_TRUE(fetched) << fetched.error().message();
    EXPECT_FALSE(std::filesystem::exists(recordFile));
}

TEST_F(CacheFixture, WhatBecameOfAPictureIsToldInTheUsersWords) {
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(30, 20, [](int x, int y) { return (x * 7 + y * 3) % 256; }), "png");
    const std::string other = testsupport::encodePicture(testsupport::greyPicture(30, 20, [](int x, int y) { return (x * y * 5) % 256; }), "png");
    const std::string id = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(png)));
    server.serve("/text", "<html>a page</html>");
    server.serve("/other.png", other);
    testsupport::FakeResponse failing;
    failing.status = 503;
    failing.body = "busy";
    server.serve("/busy", failing);
    std::string closed;
    {
        FakeHttpServer gone;
        closed = gone.url("/p.png");
    }
    using Kind = webresource::Problem::Kind;
    // Texts are compared by their beginning because the rest holds decoder, hash or system detail.
    const std::tuple<std::string, Kind, std::string> cases[] = {
        {server.url("/text"), Kind::NotAPicture, "the address gives no picture ("},
        {server.url("/busy"), Kind::Refused, "the address answered with status 503"},
        {server.url("/other.png"), Kind::WrongPicture, "the address gives another picture (received "},
        {closed, Kind::Unreachable, "the download failed (downlod couldn't perform request ("},
    };
    for (const auto& [url, kind, why] : cases) {
        webresource::Problem problem;
        EXPECT_FALSE(cacheWith({{id, url}})->Fetch(id, &problem)) << url;
        EXPECT_EQ(problem.kind, kind) << url;
        EXPECT_TRUE(problem.why.starts_with(why)) << problem.why;
        // The record lies in the shared folder, so a cache with no addresses can clear it and the
        // next case starts without one.
        cacheWith({})->Retry(id);
    }
    webresource::Problem problem;
    EXPECT_FALSE(cacheWith({})->Fetch(id, &problem));
    EXPECT_EQ(problem.kind, Kind::NoAddress);
}

TEST_F(CacheFixture, OneDownloadPerAddressServesEveryoneWaitingForIt) {
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(30, 30, [](int x, int y) { return (x + y * 9) % 256; }), "png");
    testsupport::FakeResponse slow;
    slow.body = png;
    // The delay keeps the first download running long enough for the other threads to join it.
    slow.delay = std::chrono::milliseconds(500);
    server.serve("/p.png", slow);
    const std::string id = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(png)));
    auto cache = cacheWith({{id, server.url("/p.png")}});
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < results.size(); ++k) {
        // Fetches by identifier and picks of the address (as a save does) meet on one download.
        threads.emplace_back([&, k] {
            results[k] = k % 2 == 0 ? cache->Fetch(id).value_or("<failed>") : cache->GetID(server.url("/p.png")).value_or("<failed>");
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t k = 0; k < results.size(); ++k) EXPECT_EQ(results[k], k % 2 == 0 ? png : id) << k;
    EXPECT_EQ(server.hits("/p.png"), 1);
}

TEST_F(CacheFixture, ReplaceDownloadsAStoredPictureAgain) {
    const std::string png = testsupport::encodePicture(testsupport::greyPicture(9, 9, [](int x, int) { return x * 20; }), "png");
    server.serve("/p.png", png);
    auto cache = cacheWith({});
    const std::string id = cache->GetID(server.url("/p.png")).value();
    // The stored file's name is the identifier itself, so the damage goes in behind the cache's
    // back.
    testsupport::writeTestFile(temp.file("images/" + id), "damaged");
    EXPECT_EQ(cache->Replace(id).value_or("<failed>"), png);
    EXPECT_EQ(local->Fetch(id).value(), png);
    EXPECT_EQ(server.hits("/p.png"), 2);
}

}  // namespace

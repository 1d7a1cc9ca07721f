// Saves that fail half way through writing (a file size limit stands in for a full disk) are reported through
// the API with their nested messages and leave every earlier file whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "base/files.hpp"
#include "bitmap/codec.hpp"
#include "run.hpp"
#include "service.hpp"
#include "support/fake_http_server.hpp"
#include "support/http_client.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"
#include "webresource/remotestore.hpp"

namespace {

using json = nlohmann::json;
using testsupport::writeTestFile;

// Limits the size of files that this process writes; writes past it fail with EFBIG instead of a signal.
class FileSizeLimit {
public:
    // Lowers only the soft limit; the hard limit stays, so the destructor can raise it again
    // without privileges. The limit belongs to the process and thus holds for all its threads.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Must come before the limit is set, since the default action of SIGXFSZ ends the process;
        // the destructor undoes both in reverse order.
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

class FailedWrites : public testing::Test {
protected:
    testsupport::TemporaryDirectory root;
    std::string state = root.file("home/.marrowlume");
    // Optional so that SetUp can choose the moment it takes effect, which is before the service
    // starts.
    std::optional<reliability::HomeVariable> homeVariable;
    testsupport::FakeHttpServer pictures;
    std::string picture = testsupport::encodePicture(
        testsupport::greyPicture(40, 30, [](int x, int y) { return (x * 5 + y * 3) % 256; }), "png");
    std::string pictureID;
    std::unique_ptr<reliability::AdminService> service;

    void SetUp() override {
        homeVariable.emplace(root.file("home"));
        // The id comes from the decoded pixels and not from the address, so the same picture
        // fetched from another URL gets the same id.
        pictureID = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(picture)));
        pictures.serve("/cover.png", picture);
        writeTestFile(root.file("games/Alpha/alpha.exe"), "1");
        writeTestFile(root.file("games/Alpha/data/alpha.pak"), "1");
        writeTestFile(state + "/settings.txt", root.file("games") + "/*");
        writeTestFile(state + "/images/" + pictureID, picture);
        // Two records of five lines each: name, executable, identifier file, icon id and icon URL.
        // Both use the one picture stored above, so changing or removing one record must leave the
        // other intact.
        writeTestFile(state + "/games.txt", "Alpha\nalpha.exe\ndata/alpha.pak\n" + pictureID + "_0_0_30_30\n" +
                                                pictures.url("/cover.png") + "\nOther\nother.exe\nother.dat\n" +
                                                pictureID + "_5_0_20_20\n" + pictures.url("/cover.png") + "\n");
        auto started = reliability::AdminService::start();
        // A fatal failure in SetUp makes gtest skip the test body, which would otherwise use a
        // null service.
        ASSERT_TRUE(started) << started.error().message();
        service = std::move(*started);
    }

    testsupport::HttpReply post(const std::string& target, const std::string& body = "") {
        return testsupport::post(service->port(), target, body);
    }

    // Names the identifier file of the existing Alpha record, so the save replaces that record
    // instead of adding a third. An empty `url` keeps the stored picture.
    std::string update(const std::string& name, const std::string& url) {
        return R"({"save":true,"installation":{"path":")" + root.file("games/Alpha") + R"("},"game":{"name":")" + name +
               R"(","executableFile":"alpha.exe","identifierFile":"data/alpha.pak","iconURL":")" + url +
               R"(","iconRegion":{"left":1,"top":1,"size":9}}})";
    }

    // Every entry of the state directory with its content (directories as "/").
    std::map<std::string, std::string> stateFiles() {
        std::map<std::string, std::string> files;
        const auto walked = base::walk(state, [&](std::string_view path, base::EntryKind kind, std::int64_t) {
            const std::string name(path.substr(state.size()));
            files[name] = kind == base::EntryKind::Directory ? "/" : *base::readFile(std::string(path));
            return base::ok();
        });
        EXPECT_TRUE(walked) << walked.error().message();
        return files;
    }
};

TEST_F(FailedWrites, AreReportedAndLeaveThePreviousFilesWhole) {
    const std::string icon = "/icons/" + pictureID + "_0_0_30_30";
    // Taken once the service runs, so whatever it creates at start-up belongs to the expected
    // state.
    const auto before = stateFiles();
    const std::string games = state + "/games.txt";
    const std::string settings = state + "/settings.txt";
    {
        // 24 bytes are too few for each file written below: the first three lines of Alpha's
        // record take 31 (6 + 10 + 15), and a PNG's signature and header chunk take 33. The limit
        // ends with this block.
        FileSizeLimit limit(24);
        const auto setDirectories = post("/setDirectories", "[\"" + root.file("games") + "/*\",\"" + root.file("more") + "\"]");
        EXPECT_EQ(setDirectories.status, 404);
        // Each layer wraps the message of the one below in parentheses; the innermost names the
        // destination file and the system's text for EFBIG.
        EXPECT_EQ(json::parse(setDirectories.body)["error"],
                  "setDirectories couldn't delete directory (deleteDirectory couldn't save settings (setDirectories "
                  "couldn't write file (write " + settings + ": File too large)))");

        // The body is itself a JSON string, hence the escaped quotes around the identifier.
        const auto deleted = post("/deleteGame", "\"other.dat\"");
        EXPECT_EQ(deleted.status, 404);
        EXPECT_EQ(json::parse(deleted.body)["error"],
                  "deleteGame couldn't remove game (Remove couldn't remove game from database (Remove couldn't save "
                  "database (saveUserGames couldn't write games (writeGames couldn't write field (write " + games +
                      ": File too large)))))");

        // Storing the definition (the picture is kept) and downloading a new picture: both answer the save status
        // and why the save failed, for the panel to show.
        const std::pair<std::string, std::string> saves[] = {
            {"", "Store couldn't store game (Store failed to save (saveUserGames couldn't write games (writeGames "
                 "couldn't write field (write " + games + ": File too large))))"},
            {pictures.url("/cover.png?again"), "Store couldn't write content (Store couldn't write file (write " + state +
                                                   "/images/" + pictureID + ": File too large))"},
        };
        for (const auto& [url, why] : saves) {
            const auto saved = post("/setInstallationGame", update("Alpha Renamed", url));
            // Unlike the other requests here, a failed save is answered with 200, and the failure
            // shows only in saveStatus and saveError.
            EXPECT_EQ(saved.status, 200);
            EXPECT_EQ(json::parse(saved.body)["saveStatus"], "Error") << url;
            EXPECT_EQ(json::parse(saved.body)["saveError"], why) << url;
        }

        // No icon was seeded, so this request has to create the file under icons, and failing to
        // store it fails the whole request.
        const auto made = post(icon);
        EXPECT_EQ(made.status, 404);
        EXPECT_EQ(json::parse(made.body)["error"],
                  "icons couldn't get cached image (Fetch couldn't store icon (Store couldn't write file (write " + state +
                      "/icons/" + pictureID + "_0_0_30_30: File too large)))");
    }
    // Every file as it was, and no half-written temporary beside them.
    EXPECT_EQ(stateFiles(), before);

    // The program's own readers still load what was there.
    auto database = marrowlume::openDatabase();
    // Opened afresh from disk, so the checks do not depend on what the running service holds in
    // memory.
    ASSERT_TRUE(database) << database.error().message();
    // Two records mean that "Other" survived the failed deletion; the name below shows that the
    // failed rename left no trace either.
    EXPECT_EQ((*database)->UserGames().size(), 2u);
    EXPECT_EQ((*database)->FindGame("data/alpha.pak")->Name, "Alpha");
    auto reread = marrowlume::openSettings()->getDirectories();
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, std::vector<std::string>{root.file("games") + "/*"});

    // With room again, the same requests succeed.
    EXPECT_EQ(post("/setDirectories", "[\"" + root.file("games") + "/*\"]").status, 200);
    // Sent to the same service instance, which shows that the earlier failures did not keep it
    // from saving. The empty URL repeats the first of the two failed saves.
    EXPECT_EQ(json::parse(post("/setInstallationGame", update("Alpha Renamed", "")).body)["saveStatus"], "Complete");
    const auto icons = post(icon);
    EXPECT_EQ(icons.status, 200);
    // Decoding the body checks that a whole picture came back, not merely a good status.
    EXPECT_TRUE(bitmap::Decode(icons.body));
    // Read through a new database, so the new name must have reached games.txt.
    EXPECT_EQ((*marrowlume::openDatabase())->FindGame("data/alpha.pak")->Name, "Alpha Renamed");
}

}  // namespace

// The administration handler, called in-process over a temporary home directory.
//
// Input, shaped like an HTTP request: the method, a line feed, the request target, a line feed, header lines
// ("Name: value"), an empty line, and the body. The target is parsed as the server parses it; a target that the
// server would refuse never reaches the handler and is skipped. "@GAMES@" in the body stands for the temporary
// games directory, so that inputs can name its installations.
//
// Nothing leaves the machine: every download goes through a proxy address on which nothing listens (checked at
// start-up), the search service is pointed at the same address, and directory specifications of
// "/setDirectories" are confined to the temporary games directory. The home directory is built afresh every
// `resetInterval` inputs so that the catalogue stays small.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin.hpp"
#include "base/files.hpp"
#include "base/io.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/compare.hpp"
#include "game/builtin.hpp"
#include "game/database.hpp"
#include "game/identity.hpp"
#include "game/installation.hpp"
#include "icon/croppedstore.hpp"
#include "icon/imageregion.hpp"
#include "imagesearch/google.hpp"
#include "imagesearch/steam.hpp"
#include "imagesearch/wikipedia.hpp"
#include "settings.hpp"
#include "storage/filestore.hpp"
#include "webhost/message.hpp"
#include "webhost/server.hpp"
#include "webresource/http.hpp"
#include "webresource/remotestore.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Rebuilding means deleting, rewriting and rescanning a whole tree, so it is spread over many
// inputs. In exchange, an input may depend on what earlier ones left in the catalogue, and a
// failure may need the inputs before it to reproduce.
constexpr int resetInterval = 1000;
// games.txt is read and compared in full after each handled request, so its size is a cost on
// every input. Passing this limit forces a reset before the count does.
constexpr std::size_t largestGamesList = 64 * 1024;
// Icons of larger squares are slow by design (the limit is 16384 pixels a side): they would only time the scaler.
constexpr std::int64_t largestIconSquare = 512;
constexpr const char* nowhere = "http://127.0.0.1:1";
constexpr std::string_view gamesMarker = "@GAMES@";

// Aborting is how a broken expectation reaches the fuzzer, which saves the current input. As this
// never returns, callers may use a result right after testing it.
[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "admin router: %s\n", what.c_str());
    std::abort();
}

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes the variable here, while setenv below keeps it with empty text. Both
    // forms serve to clear no_proxy.
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

// Creates the parent directories first, so callers can name nested files in any order. Any failure
// aborts, since inputs must not run over a half-built home.
void writeOrFail(const std::string& path, std::string_view content) {
    if (auto made = base::createDirectories(fs::path(path).parent_path().generic_string()); !made) {
        fault("fixture: " + made.error().message());
    }
    if (auto written = base::writeFile(path, content); !written) fault("fixture: " + written.error().message());
}

// A 40 x 30 grey gradient: the one picture in the picture store.
std::string fixturePicture() {
    bitmap::RGBAPicture picture = bitmap::RGBAPicture::make(40, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = &picture.pixels[static_cast<std::size_t>(y * picture.stride + x * 4)];
            // Pixel (10, 10) gets 50 + 30 = 80. The far corner (39, 29) gives 195 + 87 = 282,
            // which wraps to 26, so the modulo keeps the value within a byte.
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>((x * 5 + y * 3) % 256);
            p[3] = 255;
        }
    }
    auto encoded = bitmap::Encode(picture, "png");
    if (!encoded) fault("fixture: " + encoded.error().message());
    return *encoded;
}

// One home directory and the handler opened over it, shared by all inputs of the process. The
// paths and the picture are fixed by the constructor; reset() replaces the files, the collection
// and the handler.
struct Fixture {
    std::string home;       // HOME
    std::string state;      // HOME/.marrowlume
    std::string gamesRoot;  // the scanned directories live here
    // Made from the hash of the decoded picture. It names the file under images and begins the
    // icon region line of both games in games.txt.
    std::string pictureID;
    std::string picture;
    // Kept beside the handler, which is built on the same object, so that checkGamesFileMatches()
    // can compare the live catalogue with the file.
    std::shared_ptr<game::IdentifiedCollection> collection;
    std::shared_ptr<marrowlume::httpHandler> handler;
    int inputs = 0;

    // The order matters: the home variables and the proxy are set before anything is opened, and
    // the picture and its identifier must exist before reset() writes them into the files.
    Fixture() {
        std::random_device random;
        // Two random numbers in the name keep fuzzer processes that run side by side out of each
        // other's home.
        const fs::path base = fs::temp_directory_path() /
                              ("marrowlume-fuzz-admin-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(base);
        home = base.generic_string();
        state = home + "/.marrowlume";
        gamesRoot = home + "/games";
        setVariable("HOME", home.c_str());
        setVariable("USERPROFILE", home.c_str());
        confineDownloads();
        picture = fixturePicture();
        // The hash is taken from the decoded PNG bytes rather than from the gradient in memory, so
        // it belongs to what a reader of the stored file gets.
        auto decoded = bitmap::Decode(picture);
        if (!decoded) fault("fixture: " + decoded.error().message());
        pictureID = webresource::encodeID(bitmap::ComputeHash(*decoded));
        reset();
    }

    // The users of the files go first, then the files. The error code overload keeps a failed
    // removal from throwing out of a destructor.
    ~Fixture() {
        handler.reset();
        collection.reset();
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    static void confineDownloads() {
        // Both spellings are set because programs differ in which one they read.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            setVariable(name, nowhere);
        }
        // An exemption inherited from the caller's environment would let the hosts it lists bypass
        // the proxy.
        for (const char* name : {"no_proxy", "NO_PROXY"}) setVariable(name, "");
        imagesearch::setSearchBaseURLForTesting(nowhere);
        imagesearch::setSteamBaseURLForTesting(nowhere);
        imagesearch::setWikipediaBaseURLForTesting(nowhere);
        // These limits bound how long one input can wait on the network. They are set before the
        // trial downloads below, which are then bounded as well.
        webresource::HttpLimits limits;
        limits.connectTimeout = std::chrono::milliseconds(2000);
        limits.lowSpeedTime = std::chrono::seconds(2);
        limits.totalTimeout = std::chrono::seconds(4);
        webresource::setHttpLimitsForTesting(limits);
        // Hosts outside the machine must be reached through the proxy, which refuses at once.
        for (const char* url : {"http://192.0.2.1/picture.png", "https://192.0.2.1/picture.png"}) {
            auto body = webresource::download(url);
            // Failing is not enough, because a direct attempt at these documentation addresses
            // would fail too. Only a message that names the proxy's address shows which way the
            // request went.
            if (body || body.error().message().find("127.0.0.1") == std::string::npos) {
                fault(std::string("downloads are not confined: ") + url + " gave " +
                      (body ? std::string("content") : body.error().message()));
            }
        }
    }

    // Closes, deletes, writes, then opens, in that order: the database, the settings and the
    // collection are read from the files written here. The home directory itself stays, so the
    // environment variables remain right.
    void reset() {
        handler.reset();
        collection.reset();
        std::error_code ignored;
        fs::remove_all(state, ignored);
        fs::remove_all(gamesRoot, ignored);
        // Known holds the file pair of the first definition below, and Both holds the pairs of
        // both, so one directory fits two games. Nested and Empty hold neither pair. Each file's
        // content is its own relative name.
        for (const char* file : {"Known/known.exe", "Known/known.dat", "Both/known.exe", "Both/known.dat",
                                 "Both/other.exe", "Both/other.dat", "Hat/Binaries/Win64/HatInTimeGame.exe",
                                 "Nested/a/b/c.txt", "Nested/readme.txt"}) {
            writeOrFail(gamesRoot + "/" + file, file);
        }
        // Made separately, because writeOrFail() creates directories only as parents of a file.
        if (auto made = base::createDirectories(gamesRoot + "/Empty"); !made) fault("fixture: " + made.error().message());
        writeOrFail(state + "/settings.txt", gamesRoot + "/*");
        // Five lines a game: name, executable, identifier file, icon region, picture address. The
        // region reads identifier, left, top, and the size twice; "_5_0_20_20" covers columns 5 to
        // 24 and rows 0 to 19, inside the 40 x 30 picture. Both games share one picture, so it
        // yields two different icons.
        writeOrFail(state + "/games.txt", "Known Game\nknown.exe\nknown.dat\n" + pictureID + "_0_0_30_30\n" +
                                              std::string(nowhere) + "/cover.png\nOther Game\nother.exe\nother.dat\n" +
                                              pictureID + "_5_0_20_20\n" + std::string(nowhere) + "/cover.png\n");
        writeOrFail(state + "/images/" + pictureID, picture);

        // As the normal run opens them, with every picture address on the refusing proxy.
        auto settings = std::make_shared<marrowlume::settings>(state + "/settings.txt");
        auto database = game::NewDatabase(state + "/games.txt");
        if (!database) fault("fixture: " + database.error().message());
        auto directories = settings->getDirectories();
        if (!directories) fault("fixture: " + directories.error().message());
        auto installations = game::NewCollection(*directories);
        if (!installations) fault("fixture: " + installations.error().message());
        collection = game::NewIdentifiedCollection(*installations, *database);
        std::map<std::string, std::string> imageURLs;
        // The map keeps one address per picture, and a later game with the same identifier
        // overwrites an earlier one. For the two games above this changes nothing, as their
        // addresses are equal.
        for (const game::GamePtr& g : (*database)->All()) imageURLs[g->IconImageRegion.ImageID] = g->IconURL;
        auto pictures = storage::NewStore(state + "/images");
        auto icons = storage::NewStore(state + "/icons");
        if (!pictures || !icons) fault("fixture: the stores do not open");
        // The caches are stacked: icons are cropped, with an edge of 256, from what the picture
        // cache gives, and that cache sits over the remote store. The picture cache must therefore
        // be made first.
        auto imageCache = webresource::NewCache(webresource::NewRemoteStore(std::move(imageURLs)), *pictures);
        auto iconCache = icon::NewCache(icon::NewCroppedStore(imageCache, 256), *icons);
        handler = marrowlume::NewAdmin(collection, iconCache, imageCache, settings, "http://localhost:1122");
        inputs = 0;
    }

    // Directory specifications, each moved below the games directory with no way up.
    std::string confineDirectories(std::string_view body) const {
        // With exceptions turned off, malformed text gives a discarded value, which is no array.
        // Such a body goes on unchanged, so the handler's own refusal is exercised; entries that
        // are not strings are likewise left for it.
        json list = json::parse(body, nullptr, false);
        if (!list.is_array()) return std::string(body);
        for (json& entry : list) {
            if (!entry.is_string()) continue;
            std::string specification = entry.get<std::string>();
            // "a/../b" becomes "a/__/b" and "..." becomes "__.". The loop ends because each pass
            // removes two dots and adds none. The prefix below then turns even an absolute "/x"
            // into a path under the games directory.
            for (std::size_t dots; (dots = specification.find("..")) != std::string::npos;) {
                specification.replace(dots, 2, "__");
            }
            entry = gamesRoot + "/" + specification;
        }
        return list.dump();
    }

    // The user's definitions, read from games.txt as the next start-up would read them.
    void checkGamesFileMatches() const {
        auto file = base::readFile(state + "/games.txt");
        // A file that cannot be read ends the check without a fault; one that can be read must
        // parse and match.
        if (!file) return;
        base::StringReader reader(*file);
        auto stored = game::readGames(reader);
        if (!stored) fault("games.txt no longer reads: " + stored.error().message());
        const std::vector<game::GamePtr> live = collection->UserGames();
        if (stored->size() != live.size()) fault("games.txt holds another number of games than the catalogue");
        // Entries are compared by position, so a changed order is a fault too. The equal sizes
        // checked above keep both indexes in range.
        for (std::size_t i = 0; i < live.size(); ++i) {
            const game::Game& a = (*stored)[i];
            const game::Game& b = *live[i];
            if (a.Name != b.Name || a.ExecutableFile != b.ExecutableFile || a.IdentifierFile != b.IdentifierFile ||
                a.IconImageRegion != b.IconImageRegion || a.IconURL != b.IconURL) {
                fault("a stored definition reads back changed: " + game::describe(b) + " as " + game::describe(a));
            }
        }
    }

    // The directory list in settings.txt still scans, as the next start-up scans it.
    void checkSettingsScan() const {
        // A second settings object reads the file itself, independent of the one the handler
        // holds.
        auto directories = marrowlume::settings(state + "/settings.txt").getDirectories();
        if (!directories) fault("settings.txt no longer reads: " + directories.error().message());
        if (auto scanned = game::NewCollection(*directories); !scanned) {
            fault("settings.txt no longer scans: " + scanned.error().message());
        }
    }

    std::size_t gamesFileSize() const {
        std::error_code error;
        const auto size = fs::file_size(state + "/games.txt", error);
        // A missing file counts as empty and so never forces a reset.
        return error ? 0 : static_cast<std::size_t>(size);
    }
};

Fixture& fixture() {
    // Built on the first call and destroyed at a normal exit. abort() skips the destructor, so
    // after a fault the temporary home stays on disk.
    static Fixture instance;
    return instance;
}

// Cuts the first line off rest and returns it without its line feed. Without a line feed it takes
// everything, and on empty text it returns an empty line, so missing parts of an input become
// empty strings. A carriage return stays in the line.
std::string_view takeLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

// Only 200 and 404 are accepted. A 404 must carry a JSON object with a string "error"; a 200 is
// parsed only when its type says JSON, and other bodies are not looked at.
void checkResponse(const webhost::Request& request, const webhost::Response& response) {
    const std::string type = response.sentHeaders().get("Content-Type");
    const std::string where = request.method + " " + request.target + ": ";
    if (response.status() == 404) {
        if (type != "application/json; charset=utf-8") fault(where + "a failure without the JSON content type");
        const json record = json::parse(response.body(), nullptr, false);
        if (!record.is_object() || !record.contains("error") || !record["error"].is_string()) {
            fault(where + "a failure without an error record: " + response.body());
        }
        return;
    }
    if (response.status() != 200) fault(where + "status " + std::to_string(response.status()));
    if (type.starts_with("application/json") && !json::accept(response.body())) {
        fault(where + "an answer that is not JSON: " + response.body());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Building the fixture here makes a set-up failure or an unconfined download show at start-up
    // instead of being blamed on the first input.
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    // The check runs before the input, so the input that triggers a reset already runs on the new
    // home. The first reset by count comes at input 1001.
    if (++f.inputs > resetInterval || f.gamesFileSize() > largestGamesList) f.reset();

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    webhost::Request request;
    request.method = std::string(takeLine(rest));
    request.target = std::string(takeLine(rest));
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        // A line without a colon is dropped rather than ending the headers. Names are passed on as
        // they stand, even empty ones, and repeated headers are all added.
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (value.starts_with(' ')) value.remove_prefix(1);
        request.headers.add(std::string(line.substr(0, colon)), std::string(value));
    }
    request.body = std::string(rest);
    // The search restarts at the beginning after each replacement, so it ends only because the
    // games directory's path does not contain the marker.
    for (std::size_t at; (at = request.body.find(gamesMarker)) != std::string::npos;) {
        request.body.replace(at, gamesMarker.size(), f.gamesRoot);
    }
    auto target = webhost::detail::parseTarget(request.target);
    // Returning -1 tells libFuzzer not to add the input to its corpus.
    if (!target) return -1;
    request.path = target->path;
    request.rawQuery = target->rawQuery;
    request.host = "localhost:1122";

    // The marker is already replaced by now, and the games directory is put in front of each entry
    // again. Inputs for this path should therefore name directories relative to it, such as
    // "Known".
    if (request.path == "/setDirectories") request.body = f.confineDirectories(request.body);
    if (request.path.starts_with("/icons/")) {
        // 7 is the length of "/icons/". Text that does not unescape or parse still goes to the
        // handler, so its error path is covered; a size of 512 passes and 513 is skipped.
        if (auto decoded = webhost::unescapePath(std::string_view(request.path).substr(7))) {
            if (auto region = icon::ParseImageRegion(*decoded); region && region->Region.Size > largestIconSquare) {
                return -1;
            }
        }
    }

    webhost::Response response;
    f.handler->ServeHTTP(response, request);
    checkResponse(request, response);
    // Runs after every request, whichever path it had, so an unexpected change to the file shows
    // at the input that caused it. The scan below walks the disk and is kept to the one path that
    // sets directories.
    f.checkGamesFileMatches();
    if (request.path == "/setDirectories") f.checkSettingsScan();
    return 0;
}

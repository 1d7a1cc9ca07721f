// Hostile inputs against the administration service, each in a process of its own: its wall time and its peak
// resident memory (the process's whole), with what the service answered.
//
//   bounds_bench                 every case, one after another
//   bounds_bench CASE...         those cases (itch-bomb, epic-brackets, huge-save, huge-start, large-save,
//                                large-start, slow-host, steam-libraries)
//
// The service is the real handler on a temporary home, asked through its router; the stores' records are a fixture
// PC's; pictures come from a small HTTP host on loopback. Each case's process may use at most 16 GiB of address
// space (a case that needs more fails with the allocator's error) and runs for at most 150 s (BOUNDS_BENCH_SECONDS).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin.hpp"
#include "bitmap/compare.hpp"
#include "run.hpp"
#include "startup.hpp"
#include "stores/fixture.hpp"
#include "webresource/remotestore.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Deflates what `produce` hands out, chunk by chunk, as gzip (or a zlib stream for PNG data).
std::string deflateStream(const std::function<bool(std::string&)>& produce, bool gzip, int level) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::string chunk;
    char buffer[1 << 16];
    bool more = true;
    while (more) {
        chunk.clear();
        more = produce(chunk);
        stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_in = static_cast<uInt>(chunk.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, more ? Z_NO_FLUSH : Z_FINISH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

std::string bigEndian(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc);
}

// An opaque RGB PNG of width × height with a gentle pattern of its own (`seed`), made a row at a time; kept in
// the temporary directory between cases.
std::string pngOf(int width, int height, int seed) {
    const fs::path cached = fs::path("/tmp") / ("marrowlume-bounds-" + std::to_string(width) + "x" +
                                                std::to_string(height) + "-" + std::to_string(seed) + ".png");
    if (fs::exists(cached)) {
        std::ifstream in(cached, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int y = 0;
    const std::string data = deflateStream(
        [&](std::string& chunk) {
            for (int rows = 0; rows < 16 && y < height; ++rows, ++y) {
                chunk.push_back(0);
                for (int x = 0; x < width; ++x) {
                    const int band = ((x / 512 + y / 512 + seed) % 7) * 30;
                    chunk.push_back(static_cast<char>(band));
                    chunk.push_back(static_cast<char>(255 - band));
                    chunk.push_back(static_cast<char>(seed * 40));
                }
            }
            return y < height;
        },
        false, 9);
    const std::string png = "\x89PNG\r\n\x1a\n" +
                            pngChunk("IHDR", bigEndian(width) + bigEndian(height) + std::string("\x08\x02\0\0\0", 5)) +
                            pngChunk("IDAT", data) + pngChunk("IEND", "");
    write(cached, png);
    return png;
}

// The picture identifier of pngOf(width, height, seed), kept beside it.
std::string pngID(int width, int height, int seed) {
    const fs::path cached = fs::path("/tmp") / ("marrowlume-bounds-" + std::to_string(width) + "x" +
                                                std::to_string(height) + "-" + std::to_string(seed) + ".id");
    if (fs::exists(cached)) {
        std::ifstream in(cached);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    auto hash = bitmap::ComputeHashOfEncoded(pngOf(width, height, seed));
    // One this build cannot decode gets an identifier of its own: the picture is downloaded and found another.
    const std::string id = hash ? webresource::encodeID(*hash) : std::string(32, "0123456789abcdef"[seed % 16]);
    write(cached, id);
    return id;
}

// A picture host on loopback: every path gets `bodies` at that path, all at once, or `rate` bytes a second.
class host {
public:
    explicit host(std::map<std::string, std::string> bodies, int rate = 0) : bodies_(std::move(bodies)), rate_(rate) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        std::thread([this] { accept(); }).detach();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void accept() {
        for (;;) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            std::thread([this, connection] { answer(connection); }).detach();
        }
    }
    void answer(int connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        const auto found = bodies_.find(path);
        const std::string body = found == bodies_.end() ? std::string("missing") : found->second;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                 std::to_string(rate_ > 0 ? body.size() * 1000 : body.size()) +
                                 "\r\nConnection: close\r\n\r\n";
        ::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
        if (rate_ == 0) {
            for (size_t sent = 0; sent < body.size();) {
                const ssize_t n = ::send(connection, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
        } else {
            // A trickle that never ends: `rate` bytes each second until the client goes.
            for (size_t at = 0;; at = (at + rate_) % body.size()) {
                if (::send(connection, body.data() + at, std::min<size_t>(rate_, body.size() - at), MSG_NOSIGNAL) <= 0) break;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
        ::close(connection);
    }
    std::map<std::string, std::string> bodies_;
    int rate_;
    int listener_ = -1;
    int port_ = 0;
};

// The normal run's objects on a fresh home, and the service's handler over them.
struct service {
    fs::path root;
    std::shared_ptr<stores::FixtureSystem> pc;
    std::optional<marrowlume::PreparedRun> prepared;
    std::shared_ptr<marrowlume::httpHandler> handler;

    explicit service(const std::string& settingsText = "") {
        std::string pattern = (fs::temp_directory_path() / "marrowlume-bounds-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "home" / ".marrowlume");
        ::setenv("HOME", (root / "home").c_str(), 1);
        write(root / "home" / ".marrowlume" / "settings.txt", settingsText);
        pc = std::make_shared<stores::FixtureSystem>((root / "pc").string());
        fs::create_directories(pc->path("C:\\Users\\Player\\AppData\\Roaming"));
    }
    ~service() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void open() {
        auto run = marrowlume::prepareNormalRun();
        if (!run) {
            std::printf("could not prepare the run: %s\n", run.error().message().c_str());
            std::exit(1);
        }
        prepared.emplace(std::move(*run));
        handler = marrowlume::NewAdmin(prepared->identified, prepared->caches.iconCache, prepared->caches.imageCache,
                                       std::make_shared<marrowlume::settings>(prepared->settingsFile),
                                       "http://localhost:1122");
        handler->setStoreSystem(pc);
    }
    std::string ask(const std::string& path, const std::string& body = "") {
        auto answer = handler->getResponse(path, body);
        return answer ? answer->content : "error: " + answer.error().message();
    }
    std::string at(const std::string& windows) const { return pc->path(windows); }
};

std::string saveBody(const std::string& installation, const std::string& url) {
    return json{{"save", true},
                {"installation", {{"path", installation}}},
                {"game",
                 {{"name", "Huge"},
                  {"executableFile", "game.exe"},
                  {"identifierFile", "game.exe"},
                  {"iconURL", url},
                  {"iconRegion", {{"left", 0}, {"top", 0}, {"size", 256}}}}}}
        .dump();
}

// A summary of an answer: its notes' count, the save's status, or its error.
std::string summary(const std::string& answer) {
    if (answer.starts_with("error: ")) return answer.substr(0, 200);
    const json parsed = json::parse(answer, nullptr, false);
    if (parsed.is_object() && parsed.contains("notes")) {
        std::string first = parsed["notes"].empty() ? "" : parsed["notes"][0].get<std::string>().substr(0, 160);
        return std::to_string(parsed["notes"].size()) + " notes; first: " + first;
    }
    if (parsed.is_object() && parsed.contains("saveStatus")) {
        return "saveStatus " + parsed["saveStatus"].get<std::string>() +
               (parsed.contains("saveError") ? ": " + parsed["saveError"].get<std::string>().substr(0, 200) : "");
    }
    return answer.substr(0, 160);
}

// The requests at once, each on a thread of its own: the slowest one's time and the first one's answer.
std::string atOnce(service& s, const std::vector<std::pair<std::string, std::string>>& requests) {
    const auto start = Clock::now();
    std::vector<std::future<std::string>> answers;
    for (const auto& [path, body] : requests) {
        answers.push_back(std::async(std::launch::async, [&s, path, body] { return s.ask(path, body); }));
    }
    std::string first;
    for (auto& answer : answers) {
        const std::string text = answer.get();
        if (first.empty()) first = text;
    }
    return std::to_string(requests.size()) + " requests in " + std::to_string(since(start)) + " s; " + summary(first);
}

// 1. An itch receipt of 1 MiB that inflates to 1 GiB: Settings, Installed Games and Review open at once.
std::string itchBomb() {
    service s;
    s.open();
    std::size_t produced = 0;
    const std::size_t total = std::size_t{1} << 30;
    bool opened = false;
    const std::string receipt = deflateStream(
        [&](std::string& chunk) {
            if (!opened) {
                chunk = R"({"game":{"title":"Bomb","classification":"game"},"files":[")";
                opened = true;
            }
            const std::size_t n = std::min<std::size_t>(1 << 20, total - produced);
            chunk.append(n, 'a');
            produced += n;
            if (produced == total) chunk += "\"]}";
            return produced < total;
        },
        true, 9);
    write(fs::path(s.pc->folder(stores::Folder::RoamingAppData)) / "itch/apps/bomb/.itch/receipt.json.gz", receipt);
    return "receipt " + std::to_string(receipt.size() >> 10) + " KiB; " +
           atOnce(s, {{"/libraries", ""}, {"/suggestions", ""}, {"/suggestions", ""}});
}

// 2. An Epic manifest of 16 MiB of "[": four "/suggestions" at once.
std::string epicBrackets() {
    service s;
    s.open();
    write(fs::path(s.pc->folder(stores::Folder::ProgramData)) / "Epic/EpicGamesLauncher/Data/Manifests/bomb.item",
          std::string((16u << 20) - 16, '['));
    const std::string four = atOnce(s, {{"/suggestions", ""}, {"/suggestions", ""}, {"/suggestions", ""}, {"/suggestions", ""}});
    return four + "; then \"/libraries\": " + summary(s.ask("/libraries"));
}

// A game folder to save definitions for.
std::string gameFolder(service& s, const std::string& name) {
    const fs::path folder = s.root / "games" / name;
    write(folder / "game.exe", "x");
    return folder.string();
}

// 3. Saving one picture of width × height (and a route asked while it saves).
std::string save(int width, int height) {
    const std::string png = pngOf(width, height, 1);
    host pictures({{"/p.png", png}});
    service s;
    const std::string games = (s.root / "games").string();
    gameFolder(s, "Huge");
    write(s.root / "home" / ".marrowlume" / "settings.txt", games + "/*");
    s.open();
    const auto start = Clock::now();
    const std::string answer = s.ask("/setInstallationGame", saveBody(games + "/Huge", pictures.url("/p.png")));
    return "picture " + std::to_string(png.size() >> 10) + " KiB; saved in " + std::to_string(since(start)) + " s; " +
           summary(answer);
}

// 3. A start with eight games whose pictures (width × height, each its own) are on the web: their icons at once,
// as the feeder makes them.
std::string start(int width, int height) {
    std::map<std::string, std::string> bodies;
    std::string games;
    for (int k = 0; k < 8; ++k) bodies["/p" + std::to_string(k) + ".png"] = pngOf(width, height, k);
    host pictures(bodies);
    service s;
    std::string definitions;
    for (int k = 0; k < 8; ++k) {
        const std::string folder = gameFolder(s, "Game" + std::to_string(k));
        write(fs::path(folder) / ("id" + std::to_string(k) + ".dat"), "x");
        definitions += "Game " + std::to_string(k) + "\ngame.exe\nid" + std::to_string(k) + ".dat\n" +
                       pngID(width, height, k) + "_0_0_256_256\n" + pictures.url("/p" + std::to_string(k) + ".png") + "\n";
    }
    write(s.root / "home" / ".marrowlume" / "games.txt", definitions);
    write(s.root / "home" / ".marrowlume" / "settings.txt", (s.root / "games").string() + "/*");
    s.open();
    const auto installations = s.prepared->identified->IdentifiedInstallations();
    const auto begun = Clock::now();
    std::vector<std::future<std::string>> icons;
    for (const auto& installed : installations) {
        icons.push_back(std::async(std::launch::async, [&s, installed] {
            webresource::Problem problem;
            auto icon = s.prepared->caches.iconCache->FetchDecoded(installed->Games.front()->IconImageRegion, &problem);
            return icon ? std::string("made") : problem.why.empty() ? icon.error().message() : problem.why;
        }));
    }
    std::map<std::string, int> outcomes;
    for (auto& icon : icons) ++outcomes[icon.get().substr(0, 160)];
    std::string text = std::to_string(installations.size()) + " icons in " + std::to_string(since(begun)) + " s;";
    for (const auto& [outcome, count] : outcomes) text += " " + std::to_string(count) + " x " + outcome + ";";
    return text;
}

// The outcome of a call on a thread of its own that may never end: waited for at most a while.
class detached {
public:
    explicit detached(std::function<std::string()> call) : state_(std::make_shared<shared>()) {
        std::thread([state = state_, call = std::move(call)] {
            std::string result = call();
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            state->done = true;
            state->finished.notify_all();
        }).detach();
    }
    std::optional<std::string> waitFor(std::chrono::seconds time) {
        std::unique_lock lock(state_->mutex);
        if (!state_->finished.wait_for(lock, time, [&] { return state_->done; })) return std::nullopt;
        return state_->result;
    }

private:
    struct shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::string result;
    };
    std::shared_ptr<shared> state_;
};

// 4. A picture host trickling 2 bytes a second: how long the save takes, and "/games" asked a second into it.
std::string slowHost() {
    host pictures({{"/slow.png", pngOf(64, 64, 3)}}, 2);
    auto s = std::make_shared<service>();  // left to the process's end: the save may still run
    const std::string games = (s->root / "games").string();
    gameFolder(*s, "Slow");
    write(s->root / "home" / ".marrowlume" / "settings.txt", games + "/*");
    s->open();
    const auto begun = Clock::now();
    detached saving([s, games, url = pictures.url("/slow.png"), begun] {
        const std::string answer = s->ask("/setInstallationGame", saveBody(games + "/Slow", url));
        return "the save ended after " + std::to_string(since(begun)) + " s (" + summary(answer) + ")";
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto asked = Clock::now();
    detached other([s] { return s->ask("/games"); });
    std::string text;
    if (other.waitFor(std::chrono::seconds(30))) {
        text = "\"/games\" answered in " + std::to_string(since(asked) * 1000) + " ms during the save; ";
    } else {
        text = "\"/games\" had no answer after 30 s; ";
    }
    if (auto ended = saving.waitFor(std::chrono::seconds(100))) return text + *ended;
    return text + "the save still ran after " + std::to_string(since(begun)) + " s";
}

// 5. A Steam library list of 100,000 libraries (none of them there): "/libraries".
std::string steamLibraries() {
    service s;
    s.pc->set(stores::Hive::CurrentUser, stores::View::Native, "Software\\Valve\\Steam", "SteamPath",
              stores::RegistryValue::Text("C:/Program Files (x86)/Steam"));
    std::string vdf = "\"libraryfolders\"\n{\n";
    for (int i = 0; i < 100000; ++i) {
        vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"E:\\\\Libraries\\\\" + std::to_string(i) + "\"\n\t}\n";
    }
    write(fs::path(s.at("C:\\Program Files (x86)\\Steam")) / "steamapps/libraryfolders.vdf", vdf + "}\n");
    s.open();
    return "list " + std::to_string(vdf.size() >> 10) + " KiB; " + atOnce(s, {{"/libraries", ""}});
}

const std::map<std::string, std::function<std::string()>> cases = {
    {"itch-bomb", itchBomb},
    {"epic-brackets", epicBrackets},
    {"huge-save", [] { return save(16384, 16384); }},
    {"huge-start", [] { return start(16384, 16384); }},
    {"large-save", [] { return save(8000, 8000); }},
    {"large-start", [] { return start(8000, 8000); }},
    {"slow-host", slowHost},
    {"steam-libraries", steamLibraries},
};
const char* const order[] = {"itch-bomb",  "epic-brackets", "huge-save", "huge-start",
                             "large-save", "large-start",   "slow-host", "steam-libraries"};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--case") {
        std::printf("%s\n", cases.at(argv[2])().c_str());
        std::fflush(stdout);
        std::_Exit(0);  // a case's host and stalled save may still run: the process ends with its answer
    }
    // How long a case may run before it is killed: BOUNDS_BENCH_SECONDS, else 150.
    const int caseSeconds = std::getenv("BOUNDS_BENCH_SECONDS") ? std::atoi(std::getenv("BOUNDS_BENCH_SECONDS")) : 150;
    std::vector<std::string> chosen(argv + 1, argv + argc);
    if (chosen.empty()) chosen.assign(std::begin(order), std::end(order));
    std::printf("%-16s %9s %10s  %s\n", "case", "seconds", "peak MiB", "what the service answered");
    for (const std::string& name : chosen) {
        if (!cases.contains(name)) {
            std::printf("%-16s unknown case\n", name.c_str());
            continue;
        }
        int channel[2];
        if (::pipe(channel) != 0) return 1;
        // The case's files in a directory of its own, removed after it even when it was killed.
        std::string scratch = (fs::temp_directory_path() / "marrowlume-bounds-case-XXXXXX").string();
        if (::mkdtemp(scratch.data()) == nullptr) return 1;
        const auto begun = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(channel[1], 1);
            ::close(channel[0]);
            ::setenv("TMPDIR", scratch.c_str(), 1);
            const rlimit space{std::uint64_t{16} << 30, std::uint64_t{16} << 30};
            ::setrlimit(RLIMIT_AS, &space);
            ::execl("/proc/self/exe", argv[0], "--case", name.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(channel[1]);
        std::string printed;
        char buffer[4096];
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            for (int waited = 0; !done && waited < caseSeconds * 10; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!done) ::kill(child, SIGKILL);
        });
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        done = true;
        watchdog.join();
        ::close(channel[0]);
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        while (!printed.empty() && printed.back() == '\n') printed.pop_back();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            printed += (printed.empty() ? "" : "; ") + std::string(WIFSIGNALED(status) ? "killed by signal " +
                                                                          std::to_string(WTERMSIG(status))
                                                                    : "ended with status " + std::to_string(WEXITSTATUS(status)));
        }
        std::printf("%-16s %9.2f %10ld  %s\n", name.c_str(), since(begun), usage.ru_maxrss / 1024, printed.c_str());
        std::fflush(stdout);
    }
    return 0;
}

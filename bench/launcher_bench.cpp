// The launcher's costs.
//  - BM_Frame: CPU time of one frame of the driver (actions, layout, animation, the icons in view, the caption)
//    for 1,000 to 100,000 games, still or scrolling a row every fourth frame (the caption laid out and uploaded
//    for each move), drawing into a recording context that only counts the GL calls.
//  - BM_NewList: taking a new list into the grid, as after a change in the panel.
//  - BM_ScreenOfIcons: how soon the icon feeder has a screen of stored icons decoded for the frame to upload.
//  - BM_Keystroke: a frame that takes one typed letter (or Escape) with 1,000 and 10,000 games.
//  - BM_InputsToReach: inputs that reach 100 random games of 5,000, typing versus arrows (counters).
//  - BM_FirstFrame: wall time from starting the program to its first frame on the screen, with 0 and 200
//    icons in the icon store. Needs a display (run under tests/opengl/with_xvfb.sh) and a free port 1122;
//    the screen is watched through the X server until the window's first frame shows.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "collate/collate.hpp"
#include "feeder.hpp"
#include "bitmap/codec.hpp"
#include "launcher/filter/filter.hpp"
#include "launcher/launcher.hpp"
#include "instant_icons.hpp"
#include "support/recording_context.hpp"

// Last: Xlib defines macros (Status, None) that clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

// A list of `count` named games whose entries own their names.
launcher::GridListPtr benchList(int count) {
    struct game {
        std::string name, key;
    };
    auto list = std::make_shared<launcher::GridList>();
    for (int i = 0; i < count; ++i) {
        auto g = std::make_shared<game>(game{fmt::format("The Game Number {} of the Bench", i), fmt::format("/games/{}", i)});
        list->entries.push_back({g, g.get(), g->name, g->key});
    }
    list->index();
    return list;
}

// A driver whose first frame has shown `games` on a recording context that only counts the GL calls.
struct benchDriver {
    testsupport::RecordingContext gl;
    benchicons::instantIcons icons;
    launcher::launcher driver;
    opengl::ActiveInputs inputs;

    explicit benchDriver(int games) : driver(benchList(games), nullptr, icons, false, stdout) {
        driver.Started(gl);
        driver.FrameRequested(gl, 1920, 1080, &inputs);
        gl.recording = false;
    }
};

void BM_Frame(benchmark::State& state) {
    const bool scrolling = state.range(1) != 0;
    benchDriver bench(int(state.range(0)));
    int frame = 0;
    for (auto _ : state) {
        // A row down every fourth frame, from the first row to the last and round again.
        bench.inputs.Down = scrolling && frame % 4 == 0;
        bench.inputs.pressed.Down = bench.inputs.Down ? 1 : 0;
        bench.driver.FrameRequested(bench.gl, 1920, 1080, &bench.inputs);
        ++frame;
    }
    state.counters["gl_calls_per_frame"] = double(bench.gl.callCount) / double(frame);
    state.counters["icons_drawn"] = double(bench.driver.list->render.drawnCount());
}
BENCHMARK(BM_Frame)->ArgNames({"games", "scrolling"})->ArgsProduct({{1000, 10'000, 100'000}, {0, 1}});

// Taking a new list of `games` into the grid: what a frame does when the panel changed something.
void BM_NewList(benchmark::State& state) {
    const int itemCount = int(state.range(0));
    benchDriver bench(itemCount);
    // The same games in new entries but for one more, as after a save.
    std::vector<launcher::GridListPtr> lists = {benchList(itemCount + 1), benchList(itemCount)};
    std::size_t next = 0;
    for (auto _ : state) {
        bench.driver.show(lists[next]);
        next = 1 - next;
    }
}
BENCHMARK(BM_NewList)->ArgName("games")->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// `count` distinct names like games' (words of titles, sequels' numbers and numerals, subtitles, a few accents),
// sorted as the grid sorts them, the same at every run.
std::vector<std::string> gameNames(int count) {
    static const char* const first[] = {"Dark", "Star", "Super", "Final", "Grand", "Legend of", "Age of", "Call of",
                                        "Ōkami", "Half", "Mega", "Metal", "Silent", "Red", "Dead", "Crystal", "Iron",
                                        "Shadow", "Sea of", "Hollow", "Tomb", "Night", "Deus", "Elder", "Total",
                                        "Civilization", "Street", "Tales of", "Pokémon", "Cities:", "Sid Meier's",
                                        "The", "Dragon", "Monster", "Space", "Sky", "Fire", "Frost", "Stone", "Wild"};
    static const char* const second[] = {"Souls", "Wars", "Fantasy", "Theft", "Empires", "Duty", "Life", "Gear",
                                         "Hill", "Redemption", "Rising", "Knight", "Raider", "Crusade", "Ex", "Scrolls",
                                         "War", "Fighter", "Berseria", "Skylines", "Quest", "Hunter", "Engineers",
                                         "Rim", "Fortress", "Runner", "Frontier", "Odyssey", "Chronicles", "Legends"};
    static const char* const third[] = {"", "", "", " 2", " 3", " II", " III", " IV", " 4", " 5", " VII",
                                        " Remastered", ": Definitive Edition", " HD", ": Origins", " Online",
                                        ": The Lost Realm", " Zero", " 2077", " Reloaded"};
    std::mt19937 random(11);
    std::set<std::string> names;
    while (int(names.size()) < count) {
        std::string name = fmt::format("{} {}{}", first[random() % std::size(first)], second[random() % std::size(second)],
                                       third[random() % std::size(third)]);
        if (names.contains(name)) name += fmt::format(" {}", 1 + random() % 30);
        names.insert(std::move(name));
    }
    std::vector<std::string> sorted(names.begin(), names.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return collate::sortKey(a) < collate::sortKey(b); });
    return sorted;
}

launcher::GridListPtr listOf(const std::vector<std::string>& names) {
    struct game {
        std::string name, key;
    };
    auto list = std::make_shared<launcher::GridList>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto g = std::make_shared<game>(game{names[i], fmt::format("/games/{}", i)});
        list->entries.push_back({g, g.get(), g->name, g->key});
    }
    list->index();
    return list;
}

// One keystroke's frame on a list of `games`: each round types the first three letters of a random game's name,
// one a frame, then clears them (Escape); the figure is the mean over those frames, the slowest beside it.
void BM_Keystroke(benchmark::State& state) {
    const int games = int(state.range(0));
    const std::vector<std::string> names = gameNames(games);
    testsupport::RecordingContext gl;
    benchicons::instantIcons icons;
    launcher::launcher driver(listOf(names), nullptr, icons, false, stdout);
    driver.Started(gl);
    opengl::ActiveInputs inputs;
    driver.FrameRequested(gl, 1920, 1080, &inputs);
    gl.recording = false;
    std::mt19937 random(5);
    std::vector<char32_t> keys;
    std::size_t next = 0;
    double slowest = 0;
    for (auto _ : state) {
        if (next == keys.size()) {
            keys.clear();
            const std::string query = launcher::filter::foldQuery(names[random() % names.size()]);
            for (std::size_t k = 0; k < 3 && k < query.size(); ++k) keys.push_back(char32_t(std::uint8_t(query[k])));
            keys.push_back(0);  // Escape
            next = 0;
        }
        const char32_t key = keys[next++];
        inputs.typedCount = 0;
        inputs.pressed.Clear = 0;
        if (key == 0) {
            inputs.pressed.Clear = 1;
        } else {
            inputs.type(key);
        }
        const auto start = std::chrono::steady_clock::now();
        driver.FrameRequested(gl, 1920, 1080, &inputs);
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_Keystroke)->ArgName("games")->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The inputs that reach 100 random games of a 5,000-game list from the first game: typing the first letters of
// its words (one or two of each of its first words, or the start of the name; the fewest letters, then arrows in
// what they find) against arrows alone (rows and columns from the first game, up wrapping to the last row).
void BM_InputsToReach(benchmark::State& state) {
    constexpr int games = 5000, perRow = 6;
    const std::vector<std::string> names = gameNames(games);
    const auto list = listOf(names);
    auto arrows = [](int position, int count) {
        const int rows = (count + perRow - 1) / perRow, row = position / perRow, column = position % perRow;
        return std::min(row, rows - row) + column;
    };
    // Where the target stands among what `query` finds, the best first; -1 when it is not found.
    auto standing = [&](int target, const std::string& query, int& found) {
        std::vector<int> ranked[3];
        for (int k = 0; k < games; ++k) {
            const auto r = launcher::filter::match(list->searchKeys[std::size_t(k)], query);
            if (r != launcher::filter::rank::none) ranked[int(r)].push_back(k);
        }
        int position = 0;
        found = -1;
        for (const auto& group : ranked) {
            for (int k : group) {
                if (k == target) found = position;
                ++position;
            }
        }
        return position;
    };
    // What a user would type: the name's start, or one or two letters of each of its first four words.
    auto queries = [](const std::string& key) {
        std::vector<std::string> words;
        for (std::size_t at = 0; at <= key.size();) {
            std::size_t end = key.find('\x1f', at);
            if (end == std::string::npos) end = key.size();
            std::string word = key.substr(at, end - at);
            words.push_back(word.substr(0, word.find('\x1e')));
            at = end + 1;
        }
        std::vector<std::string> made;
        std::string joined;
        for (const std::string& w : words) joined += w;
        for (std::size_t n = 1; n <= std::min<std::size_t>(joined.size(), 5); ++n) made.push_back(joined.substr(0, n));
        const std::size_t most = std::min<std::size_t>(words.size(), 4);
        for (std::size_t count = 1; count <= most; ++count) {
            for (unsigned twos = 0; twos < (1u << count); ++twos) {
                std::string q;
                for (std::size_t w = 0; w < count; ++w) q += words[w].substr(0, (twos >> w) & 1 ? 2 : 1);
                made.push_back(q);
            }
        }
        return made;
    };
    std::vector<int> typed, arrowed;
    for (auto _ : state) {
        std::mt19937 random(3);
        typed.clear();
        arrowed.clear();
        for (int round = 0; round < 100; ++round) {
            const int target = int(random() % games);
            arrowed.push_back(arrows(target, games));
            int best = arrowed.back();
            for (const std::string& query : queries(list->searchKeys[std::size_t(target)])) {
                if (int(query.size()) >= best) continue;
                int found = -1;
                const int count = standing(target, query, found);
                if (found >= 0) best = std::min(best, int(query.size()) + arrows(found, count));
            }
            typed.push_back(best);
        }
    }
    auto median = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return double(v[v.size() / 2]);
    };
    state.counters["typing_median"] = median(typed);
    state.counters["typing_max"] = *std::max_element(typed.begin(), typed.end());
    state.counters["within_5"] = double(std::count_if(typed.begin(), typed.end(), [](int n) { return n <= 5; }));
    state.counters["arrows_median"] = median(arrowed);
    state.counters["arrows_max"] = *std::max_element(arrowed.begin(), arrowed.end());
}
BENCHMARK(BM_InputsToReach)->Iterations(1)->Unit(benchmark::kMillisecond);

// A home with `icons` identified installations whose icons are already in the icon store.
std::string prepareHome(int icons) {
    const std::string root = (std::filesystem::temp_directory_path() / ("launcher_bench_" + std::to_string(icons))).string();
    std::filesystem::remove_all(root);
    const std::string state = root + "/home/.marrowlume";
    (void)base::createDirectories(state + "/icons");
    std::string games;
    for (int i = 0; i < icons; ++i) {
        const std::string name = "game" + std::to_string(i);
        (void)base::createDirectories(root + "/games/" + name);
        (void)base::writeFile(root + "/games/" + name + "/" + name + ".exe", "x");
        const std::string region = fmt::format("{:032x}_0_0_64_64", i + 1);
        bitmap::RGBAPicture icon = bitmap::RGBAPicture::make(256, 256);
        for (std::size_t p = 0; p < icon.pixels.size(); p += 4) {
            icon.pixels[p] = std::uint8_t(i * 37);
            icon.pixels[p + 1] = std::uint8_t(p / 1024);
            icon.pixels[p + 2] = std::uint8_t(255 - i);
            icon.pixels[p + 3] = 255;
        }
        (void)base::writeFile(state + "/icons/" + region, *bitmap::Encode(icon, "png"));
        games += fmt::format("{0}\n{0}.exe\n{0}.exe\n{1}\nhttp://127.0.0.1:9/{0}.png\n", name, region);
    }
    (void)base::writeFile(state + "/games.txt", games);
    (void)base::writeFile(state + "/settings.txt", root + "/games/*\n");
    return root + "/home";
}

// Whether any pixel of the screen's middle row is lit.
bool rowLit(Display* display) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 540, 1920, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool lit = false;
    for (int x = 0; x < 1920 && !lit; ++x) lit = (XGetPixel(image, x, 0) & 0xF0F0F0) != 0;
    XDestroyImage(image);
    return lit;
}

void BM_FirstFrame(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no display: run it under tests/opengl/with_xvfb.sh");
        return;
    }
    const std::string home = prepareHome(int(state.range(0)));
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with("HOME=")) variables.emplace_back(*e);
    }
    variables.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = MARROWLUME_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    for (auto _ : state) {
        while (rowLit(display)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        bool shown = false;
        while (!(shown = rowLit(display))) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // it ended: port 1122 taken?
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto shownAt = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (!shown) {
            state.SkipWithError("the program ended before showing a frame");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(shownAt - start).count());
    }
    posix_spawn_file_actions_destroy(&actions);
    XCloseDisplay(display);
    std::filesystem::remove_all(std::filesystem::path(home).parent_path());
}
BENCHMARK(BM_FirstFrame)->ArgName("icons")->Arg(0)->Arg(200)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A screen of icons (24, and the 18 of the margin behind them) wished for at once from the icon feeder on a home
// whose icons are stored: wall time until the screen's are ready to upload, each round a screen not asked before.
void BM_ScreenOfIcons(benchmark::State& state) {
    constexpr int games = 2400;
    const std::string home = prepareHome(games);
    const char* previousHome = std::getenv("HOME");
    const std::string keptHome = previousHome != nullptr ? previousHome : "";
    ::setenv("HOME", home.c_str(), 1);
    auto caches = marrowlume::openIconCache({});
    if (!caches) {
        state.SkipWithError("no icon cache");
        return;
    }
    std::vector<game::InstalledGamePtr> installations;
    for (int i = 0; i < games; ++i) {
        auto installation = std::make_shared<game::Installation>();
        installation->Directory = fmt::format("/games/{}", i);
        auto definition = std::make_shared<const game::Game>(game::NewGame(
            fmt::format("game{}", i), "g.exe", "g.exe", icon::NewImageRegion(fmt::format("{:032x}", i + 1), {0, 0, 64}), ""));
        installations.push_back(std::make_shared<const game::InstalledGame>(game::InstalledGame{installation, {definition}}));
    }
    const auto list = marrowlume::gridList(installations, 1);
    marrowlume::IconFeeder feeder(*caches);
    std::uint64_t ticket = 0;
    int first = 0;
    for (auto _ : state) {
        std::vector<launcher::IconRequest> wishes;
        for (int k = 0; k < 42; ++k) wishes.push_back({++ticket, list->entries[std::size_t((first + k) % games)]});
        const std::uint64_t lastOfScreen = ticket - 18;
        first += 42;
        const auto start = std::chrono::steady_clock::now();
        feeder.want(wishes);
        int screen = 0, margin = 0;
        launcher::IconAnswer answer;
        auto takeAll = [&] {
            feeder.waitForAnswer(std::chrono::steady_clock::now() + std::chrono::seconds(1));
            while (feeder.take(answer)) {
                (answer.ticket <= lastOfScreen ? screen : margin) += 1;
                feeder.done(answer);
            }
        };
        while (screen < 24) takeAll();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The margin's answers, before the next round.
        while (margin < 18) takeAll();
    }
    state.counters["decoders"] = marrowlume::IconFeeder::defaultDecoders();
    feeder.stop();
    if (keptHome.empty()) {
        ::unsetenv("HOME");
    } else {
        ::setenv("HOME", keptHome.c_str(), 1);
    }
    std::filesystem::remove_all(std::filesystem::path(home).parent_path());
}
BENCHMARK(BM_ScreenOfIcons)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

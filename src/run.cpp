#include "run.hpp"

#include <chrono>
#include <mutex>
#include <optional>

#include "admin.hpp"
#include "base/files.hpp"
#include "base/path.hpp"
#include "game/builtin.hpp"
#include "game/identity.hpp"
#include "game/installation.hpp"
#include "homedir.hpp"
#include "instance.hpp"
#include "feeder.hpp"
#include "launcher/launcher.hpp"
#include "webresource/http.hpp"
#include "startup.hpp"
#include "waiting.hpp"

namespace marrowlume {
namespace {

// Both files are hashed before anything is printed, so a failure on the second leaves no
// half-finished output.
base::Status compareImages(const std::string& first, const std::string& second, std::FILE* out) {
    auto firstHash = hashImageFile(first);
    if (!firstHash) return base::fail("run couldn't hash first file ({})", firstHash.error());
    auto secondHash = hashImageFile(second);
    if (!secondHash) return base::fail("run couldn't hash second file ({})", secondHash.error());
    const int similarity = bitmap::Similarity(*firstHash, *secondHash);
    // Each half is padded to 16 hex digits, so a half of 0x1f prints as 000000000000001f and the
    // two halves stay separable in the joined text.
    fmt::print(out, "{:016x}{:016x} {}\n", firstHash->Horizontal, firstHash->Vertical, first);
    fmt::print(out, "{:016x}{:016x} {}\n", secondHash->Horizontal, secondHash->Vertical, second);
    fmt::print(out, "{}% match\n", similarity);
    return base::ok();
}

// "YYYY-MM-DD hh:mm" of the current UTC time ("hh-mm" on Windows, whose file names cannot hold ":").
std::string currentMinuteName() {
    using namespace std::chrono;
    // The clock is read once, so date and time belong to the same instant even when midnight
    // passes during the call.
    const auto now = system_clock::now();
    const auto day = floor<days>(now);
    const year_month_day date{day};
    // What is left after taking off midnight is the time of day, and flooring drops the seconds:
    // 23:59:40 gives 23:59, never the next minute.
    const hh_mm_ss time{floor<minutes>(now - day)};
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count());
}

base::Status generateBuiltins(const std::string& listPath) {
    auto list = base::readFile(listPath);
    if (!list) return base::fail("run couldn't read game list ({})", list.error());
    auto generated = game::GenerateBuiltins(*list);
    if (!generated) return base::fail("run couldn't generate builtins ({})", generated.error());
    // The file is written only after generation has succeeded. Its name changes once a minute, so
    // two runs within the same minute use the same name.
    if (auto written = base::writeFile(base::portableFileName(currentMinuteName()), *generated); !written) {
        return base::fail("run couldn't save builtins ({})", written.error());
    }
    return base::ok();
}

base::Status normalRun(const std::vector<std::string>& arguments, std::FILE* out, instanceClaim claim) {
    if (!arguments.empty() && arguments[0] == "refreshImageIDs") {
        auto settings = openSettings();
        if (!settings) return base::fail("run couldn't open settings ({})", settings.error());
        auto database = openDatabase();
        if (!database) return base::fail("run couldn't open database ({})", database.error());
        return refreshImageIDs(**database, out);
    }
    // One program at a time: a second start says so and ends, before it opens anything. Without a home directory
    // the first step below reports that.
    if (claim == instanceClaim::claim) {
        if (auto home = getHomeDirectory(); home) {
            auto claimed = claimSingleInstance(*home);
            if (!claimed) return base::fail("run couldn't check for a running Marrowlume ({})", claimed.error());
            if (!*claimed) {
                fmt::print(out, "{}\n", alreadyRunningMessage);
                showRunningInstance();
                return base::ok();
            }
        }
    }
    // Each connection of the service holds a descriptor: take all the system allows. Without it the service
    // still runs, with fewer connections at once.
    (void)base::raiseOpenFileLimit();
    auto prepared = prepareNormalRun();
    if (!prepared) return std::unexpected(prepared.error());
    // Folders the scan had to leave out, stores that had to be made again.
    for (const std::string& note : prepared->identified->collection().Notes()) fmt::print(out, "{}\n", note);
    for (const std::string& note : prepared->caches.notes) fmt::print(out, "{}\n", note);
    std::fflush(out);
    // The grid's list as the service starts; the grid follows every change the panel makes from then on.
    launcher::GridListMailbox mailbox;
    launcher::GridListPtr games;
    {
        std::lock_guard lock(administrationLock());
        games = gridList(prepared->identified->IdentifiedInstallations(), 1);
    }
    // Everything that runs beside the frame loop ends before this returns, in this order: downloads under way,
    // the service (a request at work finishes), the list's and the icons' threads.
    struct running {
        std::optional<IconFeeder> icons;
        std::optional<GridFeeder> lists;
        AdminService admin;
        ~running() {
            webresource::cancelDownloads();
            admin.stop();
            if (lists) lists->stop();
            if (icons) icons->stop();
            webresource::allowDownloads();
        }
    } beside;
    beside.icons.emplace(prepared->caches);
    beside.lists.emplace(prepared->identified, games, mailbox, *beside.icons);
    auto admin = runAdmin(prepared->identified, prepared->caches.imageCache, prepared->caches.iconCache,
                          std::make_shared<marrowlume::settings>(prepared->settingsFile),
                          [lists = &*beside.lists] { lists->changed(); });
    if (!admin) return base::fail("run couldn't start the admin panel ({})", admin.error());
    beside.admin = std::move(*admin);
    const std::string panel = fmt::format("http://{}:{}/", administrationHost, administrationPort);
    const std::string emptyCaption = fmt::format("No games yet: open {} in a browser to add your game folders", panel);
    // The game selected when the program last ran; a file that is missing or names no game means the first.
    std::string startKey;
    if (auto home = getHomeDirectory()) {
        beside.lists->selectionFile = base::joinPath(*home, selectionFileName);
        if (auto kept = base::readFileIfExists(beside.lists->selectionFile); kept && *kept) {
            startKey = (*kept)->substr(0, (*kept)->find('\n'));
        }
    }
    // Once the grid shows, the band points at the games the panel can add (its thread ends before `beside`'s).
    waitingGamesHint waiting(prepared->identified, stores::NewSystem(), games->entries.empty(), panel);
    auto ran = launcher::Run(std::move(games), &mailbox, *beside.icons, false, out, emptyCaption, waiting.hint(),
                             [&waiting] { waiting.start(); }, std::move(startKey),
                             [lists = &*beside.lists](std::string_view key) { lists->keepSelection(std::string(key)); });
    if (!ran && ran.error().exitStatus() != 0) return ran;  // the fatal one stands alone
    if (!ran) return base::fail("run couldn't start the launcher ({})", ran.error());
    return base::ok();
}

}  // namespace

// Each step feeds a later one: settings give the directories, the database gives the image URLs
// for the caches, and pruning needs both caches and the database. The first failure returns at
// once, and the caller gets either everything or an error.
base::Result<PreparedRun> prepareNormalRun() {
    removeLeftTemporaries();
    auto settings = openSettings();
    if (!settings) return base::fail("run couldn't open settings ({})", settings.error());
    auto database = openDatabase();
    if (!database) return base::fail("run couldn't open database ({})", database.error());
    auto directories = settings->getDirectories();
    if (!directories) return base::fail("run couldn't get directories ({})", directories.error());
    auto collection = game::NewCollection(*directories);
    if (!collection) return base::fail("run couldn't open the collection ({})", collection.error());
    auto identified = game::NewIdentifiedCollection(*collection, *database);
    auto caches = openIconCache(getImageURLs(**database));
    if (!caches) return base::fail("run couldn't open the icon cache ({})", caches.error());
    if (auto pruned = pruneCache(*caches->iconCache, *caches->imageCache, **database); !pruned) {
        return base::fail("run couldn't prune cache ({})", pruned.error());
    }
    // The values fill the struct by position, so their order must follow the order of its fields.
    return PreparedRun{std::move(*settings), std::move(*database), std::move(identified), std::move(*caches)};
}

// Called again by each opener, so the directory is in place before a path inside it is used,
// whichever opener comes first.
base::Result<std::string> getHomeDirectory() {
    auto home = currentUserHomeDirectory();
    if (!home) return base::fail("openDatabase couldn't get user ({})", home.error());
    std::string directory = base::joinPath(*home, ".marrowlume");
    if (auto created = base::createDirectories(directory); !created) {
        return base::fail("openDatabase couldn't create directory ({})", created.error());
    }
    return directory;
}

base::Result<settings> openSettings() {
    auto home = getHomeDirectory();
    if (!home) return base::fail("openSettings couldn't get home directory ({})", home.error());
    return newSettings(base::joinPath(*home, "settings.txt"));
}

base::Result<std::shared_ptr<game::Database>> openDatabase() {
    auto home = getHomeDirectory();
    if (!home) return base::fail("openDatabase couldn't get home directory ({})", home.error());
    auto database = game::NewDatabase(base::joinPath(*home, "games.txt"));
    if (!database) return base::fail("openDatabase couldn't create database ({})", database.error());
    return database;
}

// A file mode needs its exact argument count. For example, compareImages with one path makes two
// arguments, matches neither test and goes on to the normal run.
base::Status run(const std::vector<std::string>& arguments, std::FILE* out, instanceClaim claim) {
    if (arguments.size() == 3 && arguments[0] == "compareImages") return compareImages(arguments[1], arguments[2], out);
    if (arguments.size() == 2 && arguments[0] == "generateBuiltins") return generateBuiltins(arguments[1]);
    return normalRun(arguments, out, claim);
}

}  // namespace marrowlume

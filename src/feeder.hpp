#pragma once
// What the running grid shows, kept up to date off the frame's thread: the list of identified games, made again
// after every change the panel makes, and the icons of the games in and near the view, decoded from the icon
// cache (their pictures downloaded first where they are missing).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/allocator.hpp"
#include "game/identity.hpp"
#include "launcher/grid.hpp"
#include "launcher/tile.hpp"
#include "startup.hpp"

namespace marrowlume {

// The grid's list: one entry per identified installation, in the list's order; each entry's owner is its
// game::InstalledGame.
launcher::GridListPtr gridList(const std::vector<game::InstalledGamePtr>& installations, std::uint64_t revision);

// The grid's icon source. Decoders make and decode the icons wished for, most wanted first; a picture that is
// missing is downloaded by one of the download threads (wished-for ones first, then every other missing one of
// the list, in its order; at most feederDownloadsPerHost from one host at a time), its tile meanwhile saying
// "Loading…". An icon that cannot be had answers with a tile that says why.
class IconFeeder final : public launcher::IconSource {
public:
    explicit IconFeeder(Caches caches, int decoders = defaultDecoders(), int downloads = feederDownloads);
    ~IconFeeder() override;
    IconFeeder(const IconFeeder&) = delete;
    IconFeeder& operator=(const IconFeeder&) = delete;

    static int defaultDecoders();

    // The list whose missing pictures are downloaded in the background; from any thread (it asks the stores
    // which pictures they hold).
    void setList(const launcher::GridListPtr& list);
    // Ends the threads: work under way ends first, so end the downloads under way before (cancelDownloads).
    void stop();

    void want(std::span<const launcher::IconRequest> requests) override;
    bool take(launcher::IconAnswer& answer) override;
    void done(const launcher::IconAnswer& answer) override;
    bool waitForAnswer(std::chrono::steady_clock::time_point deadline) override;

private:
    enum class state { queued, working, waiting };
    struct wish {
        std::uint64_t ticket = 0;
        launcher::GridEntry entry;
        state now = state::queued;
    };
    struct ready {
        std::uint64_t ticket;
        launcher::IconKind kind;
        int slot;
    };
    struct download {
        std::string id;
        std::string host;
        launcher::GridEntry entry;
    };

    void decode();
    void fetch();
    // Under the lock: the next download whose host has room, wished-for ones first.
    bool pickDownloadLocked(download& next);
    wish* findLocked(std::uint64_t ticket);
    // Whether the entry's picture has to be downloaded first.
    bool needsDownload(const launcher::GridEntry& entry) const;
    download downloadOf(const launcher::GridEntry& entry) const;

    Caches caches;
    base::LargeBlock slots;
    std::vector<std::thread> threads;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    std::vector<wish> wishes;  // most wanted first
    std::vector<wish> nextWishes;
    std::vector<int> freeSlots;
    std::deque<ready> answers;
    std::vector<download> urgent;      // pictures that wishes wait for
    std::vector<download> background;  // the list's other missing pictures
    std::size_t nextBackground = 0;
    std::set<std::string, std::less<>> downloading;
    std::set<std::string, std::less<>> downloaded;  // tried by this process, whatever came of it
    std::map<std::string, int, std::less<>> perHost;
};

// Makes the grid's list again after each change that the panel reports, at most every quarter of a second, on a
// thread of its own, and hands it to the frame loop and the icon feeder; writes the selection to keep.
class GridFeeder {
public:
    GridFeeder(std::shared_ptr<game::IdentifiedCollection> collection, launcher::GridListPtr first,
               launcher::GridListMailbox& mailbox, IconFeeder& icons);
    ~GridFeeder();
    GridFeeder(const GridFeeder&) = delete;
    GridFeeder& operator=(const GridFeeder&) = delete;

    // The catalogue or a picture changed; from any thread, without waiting.
    void changed();
    // Writes the selected game's key to `selectionFile` (whole or not at all), on the feeder's thread.
    void keepSelection(std::string key);
    std::string selectionFile;
    void stop();

private:
    void run(launcher::GridListPtr first);

    std::shared_ptr<game::IdentifiedCollection> collection;
    launcher::GridListMailbox* mailbox;
    IconFeeder* icons;
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool stopped = false;
    std::optional<std::string> selectionToWrite;
    std::uint64_t revision = 0;
    std::thread thread;
};

}  // namespace marrowlume

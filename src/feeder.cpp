/*
 * Keeps the running grid supplied from background threads. One thread turns change reports into
 * new game lists and hands each to the mailbox and to the icon feeder, which queues the pictures
 * the list lacks. Icon wishes enter through want; decoder threads paint them into a fixed set of
 * pixel slots, and answers leave through take, each slot coming back through done. A wish whose
 * picture is missing waits for a download thread and is then queued again. One mutex guards the
 * icon feeder's queues, and it is not held while painting, downloading or asking the stores.
 */
#include "feeder.hpp"

#include <algorithm>

#include "admin.hpp"
#include "base/files.hpp"
#include "base/thread.hpp"
#include "launcher/list/render.hpp"
#include "opengl/context.hpp"

namespace marrowlume {
namespace {

using launcher::list::iconBytes;

// Decoded icons waiting for the frame to upload them (4 MiB).
constexpr int answerSlots = 16;
// A burst of changes (a review saving 500 games) makes one list every this often.
constexpr auto listInterval = std::chrono::milliseconds(250);

// "host:port" of an address, lower-case, for counting downloads per host; empty when it has none.
std::string hostOf(std::string_view url) {
    // The cut at the first slash, question mark or hash comes before the search for "@", so that
    // one in the path is not taken for the end of a user name: "me@Host:80/a@b" after the scheme
    // gives "host:80".
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string host(rest);
    for (char& c : host) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return host;
}

// The cast holds only for entries whose owner is an InstalledGame, as gridList makes them. The
// reference lasts while the entry's owner does, so the threads work on their own copy of an entry.
const game::InstalledGame& installedOf(const launcher::GridEntry& entry) {
    return *static_cast<const game::InstalledGame*>(entry.owner.get());
}

}  // namespace

launcher::GridListPtr gridList(const std::vector<game::InstalledGamePtr>& installations, std::uint64_t revision) {
    auto list = std::make_shared<launcher::GridList>();
    list->revision = revision;
    list->entries.reserve(installations.size());
    for (const game::InstalledGamePtr& installed : installations) {
        if (installed->Games.empty()) continue;
        const game::Game& definition = *installed->Games.front();
        // The entry points straight at the definition, which stays alive because the owner beside
        // it holds the installation.
        list->entries.push_back({installed, &definition, definition.Name, installed->Installation->Directory});
    }
    list->index();
    return list;
}

// hardware_concurrency may give 0 where the count is unknown, which becomes 2 decoders; 3 gives 3,
// and 16 gives 4.
int IconFeeder::defaultDecoders() {
    return std::clamp(int(std::thread::hardware_concurrency()), 2, 4);
}

IconFeeder::IconFeeder(Caches caches, int decoders, int downloads)
    : caches(std::move(caches)), slots(std::size_t(answerSlots) * iconBytes) {
    for (int k = answerSlots; k > 0; --k) freeSlots.push_back(k - 1);
    try {
        for (int k = 0; k < std::max(decoders, 1); ++k) threads.emplace_back([this] { decode(); });
        for (int k = 0; k < std::max(downloads, 1); ++k) threads.emplace_back([this] { fetch(); });
    } catch (...) {
        // No destructor runs for an object whose constructor throws, and destroying a joinable
        // thread ends the program, so the threads that did start are joined here first.
        stop();
        throw;
    }
}

IconFeeder::~IconFeeder() { stop(); }

void IconFeeder::stop() {
    {
        std::lock_guard lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    // Joined without the lock, which the threads need in order to finish and to see `stopped`.
    // Clearing the list lets the destructor call this again after an explicit stop.
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    threads.clear();
}

// Nothing is downloaded where the finished icon or its picture is stored, nor while the image
// cache holds the picture back.
bool IconFeeder::needsDownload(const launcher::GridEntry& entry) const {
    const game::InstalledGame& installed = installedOf(entry);
    if (installed.Games.empty()) return false;
    const icon::ImageRegion& region = installed.Games.front()->IconImageRegion;
    return !caches.iconCache->Contains(region) && !caches.imageCache->Contains(region.ImageID) &&
           !caches.imageCache->HeldBack(region.ImageID);
}

IconFeeder::download IconFeeder::downloadOf(const launcher::GridEntry& entry) const {
    const game::Game& definition = *installedOf(entry).Games.front();
    const std::string& id = definition.IconImageRegion.ImageID;
    return {id, hostOf(caches.imageCache->URLFor(id).value_or(definition.IconURL)), entry};
}

// Replaces the background queue only; urgent downloads and those under way go on. Games that share
// a picture ask for it once, and the stores are asked before the lock is taken, so that the other
// threads are not held up.
void IconFeeder::setList(const launcher::GridListPtr& list) {
    std::vector<download> missing;
    std::set<std::string_view> seen;
    for (const launcher::GridEntry& entry : list->entries) {
        const game::InstalledGame& installed = installedOf(entry);
        if (installed.Games.empty() || !seen.insert(installed.Games.front()->IconImageRegion.ImageID).second) continue;
        if (needsDownload(entry)) missing.push_back(downloadOf(entry));
    }
    std::lock_guard lock(mutex);
    background = std::move(missing);
    nextBackground = 0;
    changed.notify_all();
}

// The pointer holds only while the caller keeps the lock, as want swaps the vector and decode
// erases from it.
IconFeeder::wish* IconFeeder::findLocked(std::uint64_t ticket) {
    for (wish& w : wishes) {
        if (w.ticket == ticket) return &w;
    }
    return nullptr;
}

void IconFeeder::want(std::span<const launcher::IconRequest> requests) {
    std::lock_guard lock(mutex);
    nextWishes.clear();
    for (const launcher::IconRequest& request : requests) {
        // A known ticket keeps its state, so one being worked on is not decoded twice and one
        // waiting goes on waiting. The new order is that of the requests, which decode follows
        // from the front.
        wish* known = findLocked(request.ticket);
        nextWishes.push_back(known != nullptr ? std::move(*known) : wish{request.ticket, request.entry, state::queued});
    }
    // What is no longer wished for is dropped; a decoder at work on it still answers.
    wishes.swap(nextWishes);
    nextWishes.clear();
    changed.notify_all();
}

// Returns at once when no answer is ready. The pixels are a view into the slot, not a copy, so the
// slot stays out of freeSlots until done hands it back; with all 16 out, no decoder picks a wish.
bool IconFeeder::take(launcher::IconAnswer& answer) {
    std::lock_guard lock(mutex);
    if (answers.empty()) return false;
    const ready next = answers.front();
    answers.pop_front();
    answer.ticket = next.ticket;
    answer.kind = next.kind;
    answer.slot = next.slot;
    answer.pixels = slots.bytes().subspan(std::size_t(next.slot) * iconBytes, iconBytes);
    return true;
}

void IconFeeder::done(const launcher::IconAnswer& answer) {
    if (answer.slot < 0) return;
    std::lock_guard lock(mutex);
    freeSlots.push_back(answer.slot);
    changed.notify_all();
}

// The caller, the decoders and the downloaders wait on one condition variable for different
// things, hence notify_all throughout: a single wake could reach a thread with no use for it. A
// stop ends the wait early, and the result is still true only if an answer is there.
bool IconFeeder::waitForAnswer(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, [&] { return !answers.empty() || stopped; }) && !answers.empty();
}

void IconFeeder::decode() {
    launcher::tilePainter painter;
    for (;;) {
        std::uint64_t ticket = 0;
        launcher::GridEntry entry;
        int slot = -1;
        {
            std::unique_lock lock(mutex);
            wish* picked = nullptr;
            // A wish is picked only once a slot is free. `picked` stays valid after the wait
            // because the lock is held to the end of the block; it is null when the wait ended for
            // a stop.
            changed.wait(lock, [&] {
                if (stopped) return true;
                if (freeSlots.empty()) return false;
                for (wish& w : wishes) {
                    if (w.now == state::queued) {
                        picked = &w;
                        return true;
                    }
                }
                return false;
            });
            if (stopped) return;
            picked->now = state::working;
            ticket = picked->ticket;
            // A copy, since want may drop the wish during the work; it also keeps the game alive.
            entry = picked->entry;
            slot = freeSlots.back();
            freeSlots.pop_back();
        }
        const std::span<std::uint8_t> pixels = slots.bytes().subspan(std::size_t(slot) * iconBytes, iconBytes);
        const game::InstalledGame& installed = installedOf(entry);
        launcher::IconKind kind = launcher::IconKind::Icon;
        bool missing = needsDownload(entry);
        if (missing) {
            // A picture this process tried already is not asked for again: its icon is made of what is there.
            std::lock_guard lock(mutex);
            missing = !downloaded.contains(installed.Games.front()->IconImageRegion.ImageID);
        }
        if (missing) {
            // Its tile says so until the picture is in; the wish waits for it.
            painter.paint(entry.name, launcher::loadingText, pixels);
            download picture = downloadOf(entry);
            {
                std::lock_guard lock(mutex);
                answers.push_back({ticket, launcher::IconKind::Loading, slot});
                // The lock was free during the painting. If the wish is gone, no download is asked
                // for; if the picture has been tried by now, the wish is queued at once, since no
                // later fetch would wake it.
                if (wish* w = findLocked(ticket)) {
                    // Tried meanwhile: made of what is there now.
                    w->now = downloaded.contains(picture.id) ? state::queued : state::waiting;
                    if (w->now == state::waiting && !downloading.contains(picture.id)) {
                        urgent.push_back(std::move(picture));
                    }
                }
                changed.notify_all();
            }
            opengl::RequestFrames();
            continue;
        }
        webresource::Problem problem;
        try {
            if (!iconPixels(*caches.iconCache, installed, pixels, &problem)) {
                kind = launcher::IconKind::Failed;
                painter.paint(entry.name, tileText(problem), pixels);
            }
        } catch (const std::exception&) {
            // Out of memory, say: this icon is not had, the others still may be.
            kind = launcher::IconKind::Failed;
            painter.paint(entry.name, tileText({}), pixels);
        }
        {
            std::lock_guard lock(mutex);
            answers.push_back({ticket, kind, slot});
            // Found by ticket again, as want may have rebuilt the vector since the wish was
            // picked.
            std::erase_if(wishes, [&](const wish& w) { return w.ticket == ticket; });
            changed.notify_all();
        }
        // An idle window draws again to show it.
        opengl::RequestFrames();
    }
}

// Serves as the wait condition in fetch, so it runs again at each wake. False means that nothing
// is left or that the hosts of what is left are busy.
bool IconFeeder::pickDownloadLocked(download& next) {
    auto room = [&](const download& d) {
        return !downloading.contains(d.id) && !downloaded.contains(d.id);
    };
    auto hostFree = [&](const download& d) {
        const auto found = perHost.find(d.host);
        return found == perHost.end() || found->second < feederDownloadsPerHost;
    };
    for (auto it = urgent.begin(); it != urgent.end();) {
        if (!room(*it)) {
            it = urgent.erase(it);
            continue;
        }
        if (hostFree(*it)) {
            next = std::move(*it);
            urgent.erase(it);
            return true;
        }
        ++it;
    }
    // The list's other pictures in its order; one whose host is busy waits for its turn.
    while (nextBackground < background.size() && !room(background[nextBackground])) ++nextBackground;
    // nextBackground passes only pictures under way or tried, so one skipped for its busy host is
    // seen again. With the list a1, a2, b1, a1 under way and host a full, it stops at a2 and this
    // loop picks b1.
    for (std::size_t k = nextBackground; k < background.size(); ++k) {
        if (room(background[k]) && hostFree(background[k])) {
            // Copied, not moved, as later calls still read this id to see that the picture is
            // taken.
            next = background[k];
            return true;
        }
    }
    return false;
}

void IconFeeder::fetch() {
    base::lowerThreadPriority();  // downloads and scaling give way to what the user waits for
    for (;;) {
        download next;
        {
            std::unique_lock lock(mutex);
            // The pick and its entry in `downloading` and `perHost` share one hold of the lock, so
            // two threads cannot take the same picture or together exceed a host's limit.
            changed.wait(lock, [&] { return stopped || pickDownloadLocked(next); });
            if (stopped) return;
            downloading.insert(next.id);
            ++perHost[next.host];
        }
        // Between the list being made and now the picture may have been stored (a save in the panel).
        try {
            if (needsDownload(next.entry)) {
                webresource::Problem problem;
                if (caches.imageCache->Fetch(next.id, &problem)) {
                    // The icon is made beside the other downloads, so that showing it later is a decode.
                    (void)caches.iconCache->Fetch(installedOf(next.entry).Games.front()->IconImageRegion);
                }
            }
        } catch (const std::exception&) {
            // The icon's tile will say it could not be had.
        }
        // The picture goes from `downloading` to `downloaded` under one lock, so it never looks
        // free to pick. It counts as tried even after a failure, and its waiting wishes are queued
        // again for a decoder to show the icon or the reason it is missing.
        std::lock_guard lock(mutex);
        downloading.erase(next.id);
        if (--perHost[next.host] == 0) perHost.erase(next.host);
        downloaded.insert(next.id);
        for (wish& w : wishes) {
            if (w.now == state::waiting && installedOf(w.entry).Games.front()->IconImageRegion.ImageID == next.id) {
                w.now = state::queued;
            }
        }
        changed.notify_all();
    }
}

// The mailbox and the icon feeder are held by plain pointers and must outlive this object. The
// thread starts in the body, when the other members are ready.
GridFeeder::GridFeeder(std::shared_ptr<game::IdentifiedCollection> collection, launcher::GridListPtr first,
                       launcher::GridListMailbox& mailbox, IconFeeder& icons)
    : collection(std::move(collection)), mailbox(&mailbox), icons(&icons), revision(first->revision) {
    thread = std::thread([this, first = std::move(first)]() mutable { run(std::move(first)); });
}

GridFeeder::~GridFeeder() { stop(); }

void GridFeeder::changed() {
    std::lock_guard lock(mutex);
    pending = true;
    wake.notify_all();
}

// A newer key replaces one not yet written. selectionFile has to be set before the first call, as
// the thread reads it without the lock.
void GridFeeder::keepSelection(std::string key) {
    std::lock_guard lock(mutex);
    selectionToWrite = std::move(key);
    wake.notify_all();
}

void GridFeeder::stop() {
    {
        std::lock_guard lock(mutex);
        stopped = true;
        wake.notify_all();
    }
    if (thread.joinable()) thread.join();
    mailbox->freeRetired();
}

void GridFeeder::run(launcher::GridListPtr first) {
    // The first list's missing pictures, asked for off the thread that opens the window.
    icons->setList(first);
    first.reset();
    auto nextList = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<std::string> selection;
        bool makeList = false;
        {
            std::unique_lock lock(mutex);
            for (;;) {
                // Looked at before `stopped`, so a selection handed over just before the end is
                // still written; a pending list is then not made.
                if (selectionToWrite) {
                    selection = std::exchange(selectionToWrite, std::nullopt);
                    break;
                }
                if (stopped) return;
                // A burst of changes makes one list every listInterval.
                if (pending && std::chrono::steady_clock::now() >= nextList) {
                    // Cleared before the work starts, so that a change during it raises the flag
                    // again and gets a list of its own.
                    pending = false;
                    makeList = true;
                    break;
                }
                if (pending) {
                    wake.wait_until(lock, nextList);
                } else {
                    wake.wait(lock);
                }
            }
        }
        // A selection that cannot be kept only means the first game at the next start.
        if (selection && !selectionFile.empty()) (void)base::writeFile(selectionFile, *selection + "\n");
        if (!makeList) continue;
        try {
            std::vector<game::InstalledGamePtr> installations;
            {
                // Held only while the installations are fetched; the list is built and posted
                // without it.
                std::lock_guard lock(administrationLock());
                installations = collection->IdentifiedInstallations();
            }
            launcher::GridListPtr list = gridList(installations, ++revision);
            installations.clear();
            mailbox->post(list);
            icons->setList(list);
        } catch (const std::exception&) {
            // Out of memory: the grid keeps the list it has until the next change.
        }
        // Counted from the end of the work: after a list finished at 0 ms, changes at 100 and 200
        // ms share one at 250 ms, while a first change at 400 ms is served at once.
        nextList = std::chrono::steady_clock::now() + listInterval;
    }
}

}  // namespace marrowlume

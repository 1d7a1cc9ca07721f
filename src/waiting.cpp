/*
 * Reads the stores' records, counts the waiting games against the shared collection and words the
 * result, all on one thread that start() launches and the destructor joins; the line leaves
 * through the shared hint_.
 */
#include "waiting.hpp"

#include <fmt/format.h>

#include "admin.hpp"
#include "base/thread.hpp"
#include "stores/finder.hpp"
#include "suggest/suggest.hpp"

namespace marrowlume {

// One game with a filled grid gives "1 more game found on this PC: open ... to add it".
std::string waitingGamesText(int waiting, bool gridEmpty, std::string_view panelAddress) {
    if (waiting <= 0) return "";
    return fmt::format("{} {}{} found on this PC: open {} to add {}", waiting, gridEmpty ? "" : "more ",
                       waiting == 1 ? "game" : "games", panelAddress, waiting == 1 ? "it" : "them");
}

waitingGamesHint::waitingGamesHint(std::shared_ptr<game::IdentifiedCollection> collection,
                                   std::shared_ptr<const stores::System> system, bool gridEmpty,
                                   std::string panelAddress)
    : collection_(std::move(collection)),
      system_(std::move(system)),
      gridEmpty_(gridEmpty),
      panelAddress_(std::move(panelAddress)) {}

waitingGamesHint::~waitingGamesHint() {
    // The thread works through `this`, so the members must outlive it.
    if (thread_.joinable()) thread_.join();
}

void waitingGamesHint::start() {
    // A finished thread stays joinable until joined, so this also bars a second count later.
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        base::lowerThreadPriority();  // the grid has the machine first
        // The stores' records are none of the catalogue's: read without the lock.
        const stores::Findings findings = stores::Find(*system_);
        // Outside the block, so the lock is released before the hint is set.
        int waiting = 0;
        {
            std::lock_guard lock(administrationLock());
            waiting = suggest::WaitingGames(*collection_, findings);
        }
        if (std::string text = waitingGamesText(waiting, gridEmpty_, panelAddress_); !text.empty()) {
            hint_->set(std::move(text));
        }
    });
}

}  // namespace marrowlume

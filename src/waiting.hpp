#pragma once
// The launcher's pointer to the panel: once the grid shows, a background thread counts the games on this PC that
// the panel can add and gives the band its line, e.g. "20 more games found on this PC: open ... to add them".

#include <memory>
#include <string>
#include <thread>

#include "game/identity.hpp"
#include "launcher/launcher.hpp"
#include "stores/system.hpp"

namespace marrowlume {

// The band's line for `waiting` games (none: empty); `gridEmpty` when the grid shows no game yet.
std::string waitingGamesText(int waiting, bool gridEmpty, std::string_view panelAddress);

class waitingGamesHint {
public:
    waitingGamesHint(std::shared_ptr<game::IdentifiedCollection> collection,
                     std::shared_ptr<const stores::System> system, bool gridEmpty, std::string panelAddress);
    // Waits for a count under way.
    ~waitingGamesHint();
    waitingGamesHint(const waitingGamesHint&) = delete;
    waitingGamesHint& operator=(const waitingGamesHint&) = delete;

    // Starts the count (once; later calls do nothing).
    void start();
    const std::shared_ptr<launcher::BandHint>& hint() const { return hint_; }

private:
    std::shared_ptr<game::IdentifiedCollection> collection_;
    std::shared_ptr<const stores::System> system_;
    bool gridEmpty_;
    std::string panelAddress_;
    std::shared_ptr<launcher::BandHint> hint_ = std::make_shared<launcher::BandHint>();
    std::thread thread_;
};

}  // namespace marrowlume

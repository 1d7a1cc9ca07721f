#pragma once
// An icon source for the launcher's benchmarks: every icon wished for is answered at once with the same tile,
// allocating nothing per answer.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "launcher/grid.hpp"

namespace benchicons {

class instantIcons final : public launcher::IconSource {
public:
    void want(std::span<const launcher::IconRequest> requests) override {
        for (const auto& request : requests) ready.push_back(request.ticket);
    }
    bool take(launcher::IconAnswer& answer) override {
        if (ready.empty()) return false;
        answer = {ready.back(), launcher::IconKind::Icon, tile, 0};
        ready.pop_back();
        return true;
    }
    void done(const launcher::IconAnswer&) override {}
    bool waitForAnswer(std::chrono::steady_clock::time_point) override { return !ready.empty(); }

private:
    std::vector<std::uint64_t> ready;
    std::vector<std::uint8_t> tile = std::vector<std::uint8_t>(262144, 90);
};

}  // namespace benchicons

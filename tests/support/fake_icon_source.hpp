#pragma once
// The launcher's side of icons without the app: a grid list made of plain names, and an icon source whose
// answers the test gives by hand (or at once, with `answerAtOnce`).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/grid.hpp"

namespace testsupport {

// Names and keys a list's entries view into; the key is "/games/<name>" unless given.
struct GridGame {
    std::string name;
    std::string key;
};

// Entries of the same name and key have the same content in every list, as a game's do in the app.
inline launcher::GridListPtr gridOf(const std::vector<std::string>& names, std::uint64_t revision = 1,
                                    std::vector<std::string> keys = {}) {
    static std::set<std::string> contents;
    auto list = std::make_shared<launcher::GridList>();
    list->revision = revision;
    for (std::size_t k = 0; k < names.size(); ++k) {
        auto game = std::make_shared<GridGame>(
            GridGame{names[k], k < keys.size() ? keys[k] : "/games/" + names[k] + "#" + std::to_string(k)});
        const void* content = &*contents.insert(game->name + "\n" + game->key).first;
        list->entries.push_back({game, content, game->name, game->key});
    }
    list->index();
    return list;
}

inline std::vector<std::string> numberedNames(int count) {
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) names.push_back("Game " + std::to_string(k));
    return names;
}

class FakeIconSource final : public launcher::IconSource {
public:
    // Every want() call, its requests in order.
    std::vector<std::vector<launcher::IconRequest>> wishes;
    // Answers each newly wished ticket at once, with pixels whose first byte is `atOnceByte`.
    bool answerAtOnce = false;
    launcher::IconKind atOnceKind = launcher::IconKind::Icon;
    std::uint8_t atOnceByte = 9;
    // When set, makes the pixels of the answers given at once.
    std::function<std::vector<std::uint8_t>(const launcher::IconRequest&)> painter;
    int taken = 0;
    int given = 0;  // done() calls

    void want(std::span<const launcher::IconRequest> requests) override {
        wishes.emplace_back(requests.begin(), requests.end());
        if (!answerAtOnce) return;
        for (const launcher::IconRequest& request : requests) {
            if (std::find(answered.begin(), answered.end(), request.ticket) != answered.end()) continue;
            answered.push_back(request.ticket);
            if (painter) {
                answer(request.ticket, atOnceKind, painter(request));
            } else {
                answer(request.ticket, atOnceKind, atOnceByte);
            }
        }
    }
    bool take(launcher::IconAnswer& answer) override {
        if (ready.empty()) return false;
        auto& next = ready.front();
        held.push_back(std::move(next.pixels));
        answer = {next.ticket, next.kind, held.back(), int(held.size() - 1)};
        ready.pop_front();
        ++taken;
        return true;
    }
    void done(const launcher::IconAnswer&) override { ++given; }
    bool waitForAnswer(std::chrono::steady_clock::time_point) override { return !ready.empty(); }

    // Queues an answer: 262,144 bytes, the first `firstByte`.
    void answer(std::uint64_t ticket, launcher::IconKind kind, std::uint8_t firstByte) {
        answer(ticket, kind, std::vector<std::uint8_t>(262144, firstByte));
    }
    void answer(std::uint64_t ticket, launcher::IconKind kind, std::vector<std::uint8_t> pixels) {
        ready.push_back({ticket, kind, std::move(pixels)});
    }
    // The latest wishes.
    const std::vector<launcher::IconRequest>& latest() const {
        static const std::vector<launcher::IconRequest> none;
        return wishes.empty() ? none : wishes.back();
    }
    // Answers every ticket of the latest wishes that has no answer queued or given yet.
    void answerLatest(launcher::IconKind kind = launcher::IconKind::Icon, std::uint8_t firstByte = 7) {
        for (const launcher::IconRequest& request : latest()) {
            if (std::find(answered.begin(), answered.end(), request.ticket) != answered.end()) continue;
            answered.push_back(request.ticket);
            answer(request.ticket, kind, firstByte);
        }
    }
    std::size_t queued() const { return ready.size(); }

private:
    struct pendingAnswer {
        std::uint64_t ticket;
        launcher::IconKind kind;
        std::vector<std::uint8_t> pixels;
    };
    std::deque<pendingAnswer> ready;
    std::deque<std::vector<std::uint8_t>> held;  // deque: earlier answers' pixels stay where they are
    std::vector<std::uint64_t> answered;
};

}  // namespace testsupport

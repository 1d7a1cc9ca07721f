#pragma once
// Turning inputs into actions: a press fires once per press, a continuous action yields an amount that grows
// with the time its input is held, and a repeating action steps once per press and again while held.

#include <cstdint>

namespace launcher {

struct pressAction {
    bool wasPressed = false;

    // True in the frame in which the input goes from released to held.
    bool isActive(bool pressed) {
        const bool active = pressed && !wasPressed;
        wasPressed = pressed;
        return active;
    }
};

inline pressAction newPressAction() { return {}; }

struct continuousAction {
    double unitInterval = 0;  // ns of holding per full unit of change

    double activationQuantity(std::int64_t elapsedTime, bool pressed) const {
        return pressed ? double(elapsedTime) / unitInterval : 0.0;
    }
};

inline continuousAction newContinuousAction(double unitInterval) { return {unitInterval}; }

// One step per press; held for repeatDelay it steps again, then faster the longer it is held: from 10 steps a
// second by 50 more each second, up to 150 (held for 3 s, 197 steps in all: 1,182 games in rows of six).
struct repeatAction {
    static constexpr std::int64_t repeatDelay = 400'000'000;  // ns
    static constexpr std::int64_t longestGap = 250'000'000;    // ns
    std::int64_t pressedAt = -1;  // of the press being held; -1 while released
    std::int64_t sampledAt = 0;
    double owed = 0;  // steps begun, not yet made

    // The presses counted since the last frame's; whether the input is held now. Returns the press steps in
    // `presses` and the repeat steps.
    int repeats(std::int64_t now, int presses, bool held) {
        if (!held) {
            pressedAt = -1;
            owed = 0;
            return 0;
        }
        if (presses > 0 || pressedAt < 0) {
            pressedAt = sampledAt = now;
            owed = 0;
            return 0;
        }
        // A frame long after the one before (the window asleep meanwhile) counts as a quarter of a second held.
        if (const std::int64_t gap = now - sampledAt; gap > longestGap) {
            pressedAt += gap - longestGap;
            sampledAt += gap - longestGap;
        }
        // Steps begun between the last sample and now: the rate's integral over that time.
        auto begun = [this](std::int64_t at) {
            const double held = double(at - pressedAt - repeatDelay) / 1e9;
            if (held < 0) return 0.0;
            constexpr double start = 10, growth = 50, fastest = 150;
            constexpr double toFastest = (fastest - start) / growth;
            if (held <= toFastest) return 1 + start * held + growth * held * held / 2;
            return 1 + start * toFastest + growth * toFastest * toFastest / 2 + fastest * (held - toFastest);
        };
        owed += begun(now) - begun(sampledAt);
        sampledAt = now;
        const int steps = int(owed);
        owed -= steps;
        return steps;
    }
};

}  // namespace launcher

#pragma once
// Turning input levels into actions: a press fires once per press, a continuous action yields an amount that
// grows with the time its input is held.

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

}  // namespace launcher

#pragma once
// The grid's vertical offset, in window widths; `current` eases towards `target` each frame.

namespace launcher::list {

struct scroll {
    double current = 0;
    double target = 0;

    void setTarget(double newTarget) { target = newTarget; }
    void updatePosition() { current += 0.5 * (target - current); }
};

}  // namespace launcher::list

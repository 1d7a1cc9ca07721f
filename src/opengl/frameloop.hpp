#pragma once
// The frame loop both platforms run: when a frame is drawn, how long the loop sleeps and what wakes it. A platform
// supplies its window system through `windowSystem` (events, the window's state, the clock, the wait, the inputs,
// the buffer swap); the rules live here only.

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "opengl/context.hpp"

namespace opengl {

// The window as the loop sees it after an event pump.
struct windowStatus {
    int width = 0;  // client size in pixels
    int height = 0;
    bool minimised = false;
    bool focused = true;
    double refreshRate = 0;  // the monitor's, in Hz; 0 when it reports none
};

class windowSystem {
public:
    virtual ~windowSystem() = default;
    // Handles every pending event; false once the window has been closed.
    virtual bool handleEvents() = 0;
    virtual windowStatus status() = 0;
    // A monotonic clock in nanoseconds: the standard library's steady clock unless a test gives another.
    virtual std::int64_t now();
    // Sleeps in the window system's wait until an event comes or, with a deadline (on now()'s clock), it passes.
    virtual void wait(std::optional<std::int64_t> deadline) = 0;
    // Whether the user gave input since the last call: a key, the mouse or, with `controller`, the first
    // controller held away from its rest. Consumes nothing that the next sampleInputs reads.
    virtual bool takeInput(bool controller) = 0;
    // Whether the window system asked for the window to be drawn again (uncovered, say) since the last call.
    virtual bool takeRedrawRequest() = 0;
    // Fills the frame's snapshot; the controller is read only with `controller`.
    virtual void sampleInputs(ActiveInputs& inputs, bool controller) = 0;
    virtual void swapBuffers() = 0;
    // Ends the current or next wait early. Any thread may call it while the loop runs.
    virtual void wake() = 0;
};

// Where the monitor reports no refresh rate.
inline constexpr double defaultRefreshRate = 60;
// Without the focus.
inline constexpr int unfocusedFrameRate = 10;
// A swap that waits for the refresh may come this share of a period early (jitter, a rate reported rounded
// down) without being held back: the loop then never waits on a monitor that paces it.
inline constexpr double refreshTolerance = 1.0 / 50;
// While idle with the focus, how often the controller is looked at (it sends no events).
inline constexpr std::chrono::milliseconds idleControllerPoll{100};

// What the loop does next: draw, or sleep until an event or the deadline, or until an event only.
struct frameStep {
    enum kind { draw, sleepUntil, sleep };
    kind what = draw;
    std::int64_t deadline = 0;  // for sleepUntil
};

// The pacing rules, on a clock in nanoseconds.
class framePacer {
public:
    framePacer(std::int64_t now, std::int64_t idleTime) : idleTime(idleTime), lastInput(now) {}

    // The user did something, or the window came back (restored, focused).
    void input(std::int64_t now) {
        idleBefore = idleTimeAt(now);
        lastInput = now;
    }
    // The window's contents were lost: the next frame allowed is drawn even when idle.
    void redrawRequested() { redrawPending = true; }
    // What the window shows changed: frames are drawn until `until`, even when idle.
    void framesRequested(std::int64_t until) { requestedUntil = std::max(requestedUntil, until); }
    bool idle(std::int64_t now) const { return now - lastInput >= idleTime; }
    // How long the loop has been idle in all, until `now`.
    std::int64_t idleTimeAt(std::int64_t now) const {
        return idleBefore + (idle(now) ? now - lastInput - idleTime : 0);
    }
    frameStep next(std::int64_t now, const windowStatus& state) const;
    // A frame begins at `now`.
    void frameBegun(std::int64_t now) {
        lastFrame = now;
        drawn = true;
        redrawPending = false;
    }
    // The least time from one frame's start to the next one's.
    static std::int64_t frameInterval(const windowStatus& state);

private:
    std::int64_t idleTime;
    std::int64_t lastInput;
    std::int64_t lastFrame = 0;
    std::int64_t requestedUntil = 0;
    std::int64_t idleBefore = 0;  // idle time before the last input
    bool drawn = false;  // a frame has begun
    bool redrawPending = false;
};

// Calls the start handler, runs frames until the window closes or the render handler returns false, then calls
// the stop handler.
void runFrameLoop(windowSystem& system, Context& context, const StartHandler& startHandler,
                  const RenderHandler& renderHandler, const StopHandler& stopHandler);

// The idle time the next Run uses, in nanoseconds.
std::int64_t idleTimeNanoseconds();

}  // namespace opengl

// The frame loop's pacing rules and the loop itself.
#include "opengl/frameloop.hpp"

#include <atomic>
#include <mutex>

namespace opengl {
namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

std::atomic<std::int64_t> configuredIdleTime{std::chrono::nanoseconds(defaultIdleTime).count()};

// Frames asked for by other threads, and the loop that runs (to wake it).
std::atomic<bool> framesAskedFor{false};
std::mutex runningLoopMutex;
windowSystem* runningLoop = nullptr;
std::atomic<std::int64_t> loopIdleTime{0};

// Makes `system` the loop that RequestFrames wakes while it lives.
class runningLoopScope {
public:
    explicit runningLoopScope(windowSystem& system) {
        std::lock_guard lock(runningLoopMutex);
        runningLoop = &system;
    }
    ~runningLoopScope() {
        std::lock_guard lock(runningLoopMutex);
        runningLoop = nullptr;
    }
    runningLoopScope(const runningLoopScope&) = delete;
    runningLoopScope& operator=(const runningLoopScope&) = delete;
};

bool anyHeld(const ActiveInputs& inputs) {
    const bool fields[] = {inputs.Left,          inputs.Right,          inputs.Down,
                           inputs.Up,            inputs.AlternateLeft,  inputs.AlternateRight,
                           inputs.AlternateDown, inputs.AlternateUp,    inputs.Activate,
                           inputs.Back,          inputs.AlternateActivate, inputs.AlternateBack,
                           inputs.Next,          inputs.Previous,       inputs.AlternateNext,
                           inputs.AlternatePrevious, inputs.PageUp,         inputs.PageDown,
                           inputs.First,         inputs.Last,           inputs.PreviousLetter,
                           inputs.NextLetter};
    for (bool held : fields) {
        if (held) return true;
    }
    return false;
}

}  // namespace

void SetIdleTimeForTests(std::chrono::nanoseconds idleTime) { configuredIdleTime = idleTime.count(); }

void RequestFrames() {
    framesAskedFor = true;
    std::lock_guard lock(runningLoopMutex);
    if (runningLoop != nullptr) runningLoop->wake();
}

std::int64_t windowSystem::now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t idleTimeNanoseconds() { return configuredIdleTime; }

std::int64_t IdleNanoseconds() { return loopIdleTime; }

std::int64_t framePacer::frameInterval(const windowStatus& state) {
    if (!state.focused) return nanosecondsPerSecond / unfocusedFrameRate;
    const double rate = state.refreshRate >= 1 ? state.refreshRate : defaultRefreshRate;
    return std::int64_t(double(nanosecondsPerSecond) / rate * (1 - refreshTolerance));
}

frameStep framePacer::next(std::int64_t now, const windowStatus& state) const {
    if (state.minimised) return {frameStep::sleep};
    if (idle(now) && !redrawPending && now >= requestedUntil) {
        // Only the controller sends nothing that wakes the wait, and it is read only with the focus.
        if (!state.focused) return {frameStep::sleep};
        return {frameStep::sleepUntil, now + std::chrono::nanoseconds(idleControllerPoll).count()};
    }
    if (!drawn) return {frameStep::draw};
    // A swap that returned at once (no wait for the refresh) leaves the rest of the period to wait here.
    const std::int64_t due = lastFrame + frameInterval(state);
    if (now >= due) return {frameStep::draw};
    return {frameStep::sleepUntil, due};
}

void runFrameLoop(windowSystem& system, Context& context, const StartHandler& startHandler,
                  const RenderHandler& renderHandler, const StopHandler& stopHandler) {
    startHandler(context);
    runningLoopScope wakes(system);
    ActiveInputs inputs;
    framePacer pacer(system.now(), idleTimeNanoseconds());
    loopIdleTime = 0;
    windowStatus previous = system.status();
    for (;;) {
        if (!system.handleEvents()) break;
        const windowStatus state = system.status();
        const std::int64_t now = system.now();
        // The controller belongs to the program in front: without the focus it is not read.
        const bool controller = state.focused && !state.minimised;
        const bool cameBack = (previous.minimised && !state.minimised) || (!previous.focused && state.focused);
        previous = state;
        // Between frames only an idle loop looks at the controller; a frame's own sample shows it otherwise.
        if (system.takeInput(controller && pacer.idle(now)) || cameBack) pacer.input(now);
        if (system.takeRedrawRequest()) pacer.redrawRequested();
        if (framesAskedFor.exchange(false)) {
            pacer.framesRequested(now + std::chrono::nanoseconds(requestedFramesTime).count());
        }
        const frameStep step = pacer.next(now, state);
        if (step.what != frameStep::draw) {
            system.wait(step.what == frameStep::sleepUntil ? std::optional(step.deadline) : std::nullopt);
            continue;
        }
        pacer.frameBegun(now);
        system.sampleInputs(inputs, controller);
        if (anyHeld(inputs)) pacer.input(now);
        loopIdleTime = pacer.idleTimeAt(now);
        if (!renderHandler(context, state.width, state.height, &inputs)) break;
        system.swapBuffers();
    }
    stopHandler(context);
    loopIdleTime = 0;
}

}  // namespace opengl

#pragma once
// Single-shot timers on the main thread behind a small seam. The program runs on Qt's precise
// timers; a test hands its own source whose clock moves only when the test says, so code that
// waits (a debounce, a notice that goes away by itself) is tested the same on any machine.

#include <chrono>
#include <functional>
#include <memory>

namespace pluff {

class SingleShotTimer {
public:
    virtual ~SingleShotTimer() = default;
    // (Re)starts the countdown; when it ends the timeout runs once, on the main thread.
    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The time left; zero when not active.
    virtual std::chrono::milliseconds remainingTime() const = 0;
};

class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual std::unique_ptr<SingleShotTimer> makeTimer(std::function<void()> timeout) = 0;

    // Qt's precise timers on the event loop.
    static TimerSource& qt();
};

// A delay in seconds as whole milliseconds, rounded up; zero for zero, negative or not a number.
std::chrono::milliseconds delayFromSeconds(double seconds);

} // namespace pluff

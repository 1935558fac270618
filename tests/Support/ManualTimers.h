#pragma once
// A timer source whose clock moves only when the test says: timers fall due in advance(), never
// by themselves, so a test of a debounce or a timeout does not depend on the machine's speed.

#include "Pluff/Runtime/Timers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pluff::test {

class ManualTimers final : public TimerSource {
public:
    std::unique_ptr<SingleShotTimer> makeTimer(std::function<void()> timeout) override {
        return std::make_unique<Timer>(*this, std::move(timeout));
    }

    // Moves the clock on by `step`, running each timeout that falls due on the way in the order
    // of their deadlines (a timeout may start or stop timers, its own included).
    void advance(std::chrono::milliseconds step) {
        const std::chrono::milliseconds target = now_ + step;
        for (;;) {
            Timer* due = nullptr;
            for (Timer* timer : timers_)
                if (timer->deadline && *timer->deadline <= target && (!due || *timer->deadline < *due->deadline))
                    due = timer;
            if (!due) break;
            now_ = *due->deadline;
            due->deadline.reset();
            due->timeout();
        }
        now_ = target;
    }

private:
    struct Timer final : SingleShotTimer {
        Timer(ManualTimers& source, std::function<void()> timeout) : source(source), timeout(std::move(timeout)) {
            source.timers_.push_back(this);
        }
        ~Timer() override { std::erase(source.timers_, this); }
        void start(std::chrono::milliseconds delay) override { deadline = source.now_ + delay; }
        void stop() override { deadline.reset(); }
        bool isActive() const override { return deadline.has_value(); }
        std::chrono::milliseconds remainingTime() const override {
            return deadline ? *deadline - source.now_ : std::chrono::milliseconds(0);
        }

        ManualTimers& source;
        std::function<void()> timeout;
        std::optional<std::chrono::milliseconds> deadline;
    };

    std::chrono::milliseconds now_{0};
    std::vector<Timer*> timers_;
};

} // namespace pluff::test

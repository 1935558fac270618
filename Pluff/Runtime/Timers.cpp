/*
 * Implements the timer interface on QTimer: one process-wide source makes timers that each own
 * their QTimer, and delayFromSeconds turns seconds into the milliseconds start takes.
 */
#include "Pluff/Runtime/Timers.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

class QtSingleShotTimer final : public SingleShotTimer {
public:
    explicit QtSingleShotTimer(std::function<void()> timeout) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [timeout = std::move(timeout)] { timeout(); });
    }
    void start(std::chrono::milliseconds delay) override { timer_.start(delay); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    // QTimer reports -1 when inactive, so that case is answered here and the result is kept at
    // zero or above.
    std::chrono::milliseconds remainingTime() const override {
        return timer_.isActive() ? std::chrono::milliseconds(std::max(timer_.remainingTime(), 0))
                                 : std::chrono::milliseconds(0);
    }

private:
    QTimer timer_;
};

class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<SingleShotTimer> makeTimer(std::function<void()> timeout) override {
        return std::make_unique<QtSingleShotTimer>(std::move(timeout));
    }
};

} // namespace

TimerSource& TimerSource::qt() {
    static QtTimerSource source;
    return source;
}

std::chrono::milliseconds delayFromSeconds(double seconds) {
    // The negated comparison also catches NaN, which a plain "seconds <= 0" would let through.
    if (!(seconds > 0)) return std::chrono::milliseconds(0);
    // 0.0151 s is 15.1 ms and becomes 16. The cap of 1e9 ms comes before the cast, because
    // converting infinity or a huge double to an integer is undefined.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(std::ceil(seconds * 1000), 1e9)));
}

} // namespace pluff

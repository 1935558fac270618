#pragma once
// Whether descriptions can be made now, asked often (every request, every description, views on
// timers) and answered from a cache that keeps each answer for one second of system uptime, so
// changes of the wall clock neither expire nor extend it. The evaluation runs under the cache's
// lock: a second caller waits for the first evaluation and gets its answer. Any thread.

#include "Pluff/Descriptions/ImageDescribeService.h"

#include <QObject>

#include <functional>
#include <mutex>
#include <optional>

namespace pluff {

class DescribeAvailabilityCache {
public:
    using Evaluation = std::function<DescribeAvailabilityStatus()>;
    using Uptime = std::function<double()>; // seconds on a monotonic clock

    static constexpr double maximumAge = 1.0;

    explicit DescribeAvailabilityCache(Evaluation evaluate, Uptime uptime = systemUptime);

    // The cached answer while it is younger than a second, else a new evaluation.
    DescribeAvailabilityStatus current();
    // Replaces the evaluation; the next question evaluates afresh.
    void setEvaluation(Evaluation evaluate);
    // Drops the cached answer: the next question evaluates afresh.
    void forget();

    // The process's cache. Until the model provider installs its evaluation, descriptions are not
    // set up (`appleIntelligenceNotEnabled`).
    static DescribeAvailabilityCache& shared();
    static double systemUptime();

private:
    std::mutex lock_;
    Evaluation evaluate_;
    Uptime uptime_;
    std::optional<DescribeAvailabilityStatus> answer_;
    double answeredAt_ = 0;
};

// What the description service asks whether it may work; the shared one asks the shared cache.
struct AISettings {
    std::function<DescribeAvailabilityStatus()> status;
    // While the state is still being found out (`modelNotReady` before the first answer), takes a
    // call to make on the main thread once it is known and answers true; otherwise false. None:
    // the state is always known.
    std::function<bool(std::function<void()>)> awaitAnswer;
    // Calls `changed` on the main thread, for as long as `receiver` lives, whenever the state may
    // have changed (the server's settings changed, or the server answered differently). None: the
    // state is only known by asking.
    std::function<void(QObject* receiver, std::function<void()> changed)> observe;
    static AISettings shared();
};

} // namespace pluff

/*
 * Answers the availability question through a replaceable evaluation whose last result is kept
 * with the uptime at which it was asked for. Replacing the evaluation or forgetting the answer
 * empties the cache, and `AISettings::shared()` forwards to the process-wide one.
 */
#include "Pluff/Descriptions/DescribeAvailability.h"

#include <time.h>

namespace pluff {

DescribeAvailabilityCache::DescribeAvailabilityCache(Evaluation evaluate, Uptime uptime)
    : evaluate_(std::move(evaluate)), uptime_(std::move(uptime)) {}

DescribeAvailabilityStatus DescribeAvailabilityCache::current() {
    // Read before locking: a caller that waited for another's evaluation may hold the earlier
    // time, and the negative age then counts as fresh.
    const double now = uptime_();
    std::lock_guard guard(lock_);
    // Answered at 10.0, a question at 10.9 gets the kept answer and one at 11.0 evaluates again.
    if (!answer_ || now - answeredAt_ >= maximumAge) {
        answer_ = evaluate_ ? evaluate_() : DescribeAvailabilityStatus::unavailable;
        answeredAt_ = now;
    }
    return *answer_;
}

void DescribeAvailabilityCache::setEvaluation(Evaluation evaluate) {
    std::lock_guard guard(lock_);
    evaluate_ = std::move(evaluate);
    answer_.reset();
}

void DescribeAvailabilityCache::forget() {
    std::lock_guard guard(lock_);
    answer_.reset();
}

DescribeAvailabilityCache& DescribeAvailabilityCache::shared() {
    static auto* cache =
        new DescribeAvailabilityCache([] { return DescribeAvailabilityStatus::appleIntelligenceNotEnabled; });
    return *cache;
}

double DescribeAvailabilityCache::systemUptime() {
    timespec now{};
    // This clock also counts time spent suspended, so an answer ages during sleep.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

AISettings AISettings::shared() {
    return AISettings{[] { return DescribeAvailabilityCache::shared().current(); }};
}

} // namespace pluff

#pragma once
// What a caller waiting for descriptions (an export, a size estimate, a watched-folder job) is
// told when its wait ends, and how it ends the wait early.

#include <functional>

namespace pluff {

enum class DescriptionWaitEnd {
    finished,      // the jobs ended: each item holds its result, its failure or nothing new
    modelTimedOut, // a model call ran out of time, so the items still waiting were given up on
    modelUnavailable, // the model server could not be used (stopped, still loading, refusing
                      // pictures), so items went without the descriptions asked for
};

// Called once, on the main thread, when the wait is over.
using DescriptionWaitDone = std::function<void(DescriptionWaitEnd)>;
// Ends one wait for descriptions (main thread or any other); calling it again, or after the wait
// ended, does nothing.
using DescriptionWaitCancel = std::function<void()>;

} // namespace pluff

#pragma once
// A model for description tests: answers "harbour-at-dusk" (numbered from the second call on when
// `numbered`), or fails with `failure`, or holds its answer until let go or cancelled. Its calls
// run on the service's threads; the counters are read under its lock.

#include "Pluff/Descriptions/LocalImageDescribeService.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

namespace pluff::test {

class FakeImageAIProvider final : public ImageAIProviding {
public:
    ImageDescriptionResult describe(const PreparedAIImage&, const std::string&, ImageAIOutputs outputs,
                                    const CancelToken& cancel) override {
        std::unique_lock guard(lock);
        ++calls;
        lastOutputs = outputs;
        // The token has no signal a worker thread can wait for: it is looked at often.
        while (holding && !cancel.isCancelled()) wake.wait_for(guard, std::chrono::milliseconds(5));
        if (cancel.isCancelled()) {
            ++cancels;
            throw DescriptionCancelled();
        }
        if (failure) std::rethrow_exception(failure);
        const std::string slug = numbered && calls > 1 ? "harbour-" + std::to_string(calls) : "harbour-at-dusk";
        return {slug, "Boats in a harbour at dusk"};
    }
    void hold(bool on) {
        std::lock_guard guard(lock);
        holding = on;
        wake.notify_all();
    }
    int callCount() {
        std::lock_guard guard(lock);
        return calls;
    }
    int cancelCount() {
        std::lock_guard guard(lock);
        return cancels;
    }

    std::mutex lock;
    std::condition_variable wake;
    bool holding = false;
    bool numbered = false;
    int calls = 0;
    int cancels = 0;
    ImageAIOutputs lastOutputs;
    std::exception_ptr failure;
};

} // namespace pluff::test

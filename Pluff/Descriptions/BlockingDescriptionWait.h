#pragma once
// Waiting for descriptions from a worker thread (a watched-folder job): the request goes to the
// description service on the main thread and the worker blocks until the service is done with
// it. The main thread never waits for such a worker.
//
// The wait ends when the service calls back (its jobs ended, or everything was cancelled), when
// `cancelled` turns true, or when the gate is released, which the program's quit does before it
// waits for the worker pools (finishBackgroundWork): after the event loop has ended nothing would
// answer. A wait that stops early lets the service cancel the jobs only it needed.

#include "Pluff/Descriptions/ImageDescribeService.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace pluff {

class DescriptionWaitGate {
public:
    // The program's gate, released when its background work finishes.
    static DescriptionWaitGate& shared();

    // Lets every blocked wait go, now and from now on.
    void release();
    bool isReleased() const;

    struct Wait;
    void add(const std::shared_ptr<Wait>& wait);
    void remove(const std::shared_ptr<Wait>& wait);

private:
    mutable std::mutex lock_;
    bool released_ = false;
    std::set<std::shared_ptr<Wait>> waits_;
};

// Blocks until the service has made what `settings` need for `items` (followsLiveSettings off).
// Refused on the main thread, which must never block: it returns at once there. False when the
// wait ended early (cancelled, released or refused).
bool waitForDescriptions(ImageDescribeService& service, const std::vector<std::shared_ptr<Item>>& items,
                         const ProcessParams& settings, const std::atomic<bool>* cancelled = nullptr,
                         DescriptionWaitGate& gate = DescriptionWaitGate::shared());

} // namespace pluff

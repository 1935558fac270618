/*
 * Turns an asynchronous request to the description service into a blocking call for a worker
 * thread. The worker registers a shared `Wait` with the gate, posts the request to the main thread
 * and sleeps on the wait's condition variable. The posted closures hold the `Wait` too, so it
 * outlives whichever side leaves first. When the worker leaves without a result, a second post
 * cancels what the first one started.
 */
#include "Pluff/Descriptions/BlockingDescriptionWait.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Base/Log.h"

#include <QPointer>

#include <chrono>

namespace pluff {

struct DescriptionWaitGate::Wait {
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    bool stopped = false; // the waiter left; a request not made yet is not made
    DescriptionWaitCancel cancel; // main thread
};

DescriptionWaitGate& DescriptionWaitGate::shared() {
    // Not deleted anywhere, so the pointer captured by the registered release stays valid until
    // the process ends.
    static DescriptionWaitGate* gate = [] {
        auto* made = new DescriptionWaitGate;
        registerBlockedWaitsRelease([made] { made->release(); });
        return made;
    }();
    return *gate;
}

void DescriptionWaitGate::release() {
    std::set<std::shared_ptr<Wait>> waits;
    {
        std::lock_guard guard(lock_);
        released_ = true;
        // Copied so that the waits are notified without `lock_` held. A waiter calls
        // `isReleased()` while holding its own lock, so taking the two locks in the opposite order
        // here could deadlock.
        waits = waits_;
    }
    for (const auto& wait : waits) {
        // Taking the wait's lock keeps the notification from falling between the waiter's check
        // and its sleep.
        std::lock_guard guard(wait->lock);
        wait->wake.notify_all();
    }
}

bool DescriptionWaitGate::isReleased() const {
    std::lock_guard guard(lock_);
    return released_;
}

void DescriptionWaitGate::add(const std::shared_ptr<Wait>& wait) {
    std::lock_guard guard(lock_);
    waits_.insert(wait);
}

void DescriptionWaitGate::remove(const std::shared_ptr<Wait>& wait) {
    std::lock_guard guard(lock_);
    waits_.erase(wait);
}

bool waitForDescriptions(ImageDescribeService& service, const std::vector<std::shared_ptr<Item>>& items,
                         const ProcessParams& settings, const std::atomic<bool>* cancelled, DescriptionWaitGate& gate) {
    if (isMainThread()) {
        logs::app().error("A wait for descriptions was refused on the main thread.");
        return false;
    }
    auto wait = std::make_shared<DescriptionWaitGate::Wait>();
    gate.add(wait);
    QPointer<ImageDescribeService> target(&service);
    runOnMainThread([target, wait, items, settings] {
        {
            std::lock_guard guard(wait->lock);
            if (wait->stopped) return;
        }
        if (!target) {
            std::lock_guard guard(wait->lock);
            wait->done = true;
            wait->wake.notify_all();
            return;
        }
        // Called with the lock free: the service may run the completion before it returns, and the
        // completion takes this same lock.
        auto cancel = target->processCompression(items, settings, false, [wait](DescriptionWaitEnd) {
            std::lock_guard guard(wait->lock);
            wait->done = true;
            wait->wake.notify_all();
        });
        std::lock_guard guard(wait->lock);
        wait->cancel = std::move(cancel);
    });
    bool finished = false;
    {
        std::unique_lock guard(wait->lock);
        const auto over = [&] { return wait->done || gate.isReleased() || (cancelled && cancelled->load()); };
        // The cancel flag has no signal of its own: it is looked at every tenth of a second.
        while (!over()) wait->wake.wait_for(guard, std::chrono::milliseconds(100));
        // Read under the lock, so a completion that arrives together with a cancellation still
        // counts as finished.
        finished = wait->done;
        wait->stopped = true;
    }
    gate.remove(wait);
    if (!finished) {
        runOnMainThread([wait] {
            DescriptionWaitCancel cancel;
            {
                std::lock_guard guard(wait->lock);
                // Moved out and called after unlocking, because cancelling may run the completion,
                // which locks the wait. It is empty if the request was not made.
                cancel = std::move(wait->cancel);
            }
            if (cancel) cancel();
        });
    }
    return finished;
}

} // namespace pluff

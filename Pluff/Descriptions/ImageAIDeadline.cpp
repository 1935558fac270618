/*
 * Runs deadline callbacks on one detached thread that sleeps until the earliest is due, and
 * supplies the thread pool for the model calls. Scheduling and cancelling change two indexes under
 * one lock: one ordered by time for the thread, one keyed by id for cancelling. Both must be
 * changed together.
 */
#include "Pluff/Descriptions/ImageAIDeadline.h"

#include "Pluff/Runtime/OperationQueue.h"

#include <QThreadPool>

#include <condition_variable>
#include <map>
#include <thread>

namespace pluff {

struct DeadlineTimers::Impl {
    using Clock = std::chrono::steady_clock;
    std::mutex lock;
    std::condition_variable wake;
    // A multimap, since several timers may fall due at the same instant.
    std::multimap<Clock::time_point, Id> order;
    std::map<Id, std::pair<Clock::time_point, std::function<void()>>> timers;
    Id lastId = 0;
    std::thread thread;

    void loop() {
        std::unique_lock guard(lock);
        for (;;) {
            if (order.empty()) {
                wake.wait(guard);
                continue;
            }
            const auto next = order.begin();
            if (Clock::now() < next->first) {
                wake.wait_until(guard, next->first);
                // Starts over instead of firing: the wake may be spurious, or come from a newly
                // scheduled timer that is due earlier.
                continue;
            }
            const Id id = next->second;
            order.erase(next);
            auto found = timers.find(id);
            if (found == timers.end()) continue;
            std::function<void()> fire = std::move(found->second.second);
            timers.erase(found);
            // The callback runs unlocked so that it can schedule or cancel timers itself. Its
            // entry is already gone, so a cancel from here on finds nothing and does not stop it.
            guard.unlock();
            fire();
            guard.lock();
        }
    }
};

DeadlineTimers::DeadlineTimers() : impl_(new Impl) {
    impl_->thread = std::thread([impl = impl_] { impl->loop(); });
    impl_->thread.detach();
}

DeadlineTimers& DeadlineTimers::shared() {
    static auto* timers = new DeadlineTimers;
    return *timers;
}

DeadlineTimers::Id DeadlineTimers::schedule(std::chrono::nanoseconds delay, std::function<void()> fire) {
    const auto when = Impl::Clock::now() + std::chrono::duration_cast<Impl::Clock::duration>(delay);
    std::lock_guard guard(impl_->lock);
    const Id id = ++impl_->lastId;
    impl_->timers.emplace(id, std::make_pair(when, std::move(fire)));
    impl_->order.emplace(when, id);
    impl_->wake.notify_one();
    return id;
}

void DeadlineTimers::cancel(Id id) {
    std::lock_guard guard(impl_->lock);
    auto found = impl_->timers.find(id);
    if (found == impl_->timers.end()) return;
    // Timers 4 and 5 may share one time, so cancelling 5 has to step past 4 and erase only its own
    // entry.
    const auto [begin, end] = impl_->order.equal_range(found->second.first);
    for (auto it = begin; it != end; ++it) {
        if (it->second == id) {
            impl_->order.erase(it);
            break;
        }
    }
    impl_->timers.erase(found);
}

namespace ImageAIDeadline {

Executor defaultExecutor() {
    static QThreadPool* pool = [] {
        auto* calls = new QThreadPool;
        // A third call queues in the pool while its deadline, scheduled before the start, is
        // already running. Work that ignores its cancel token keeps occupying one of the two
        // threads.
        calls->setMaxThreadCount(2);
        calls->setObjectName(QStringLiteral("Description calls"));
        registerWorkersToFinish([calls] { calls->waitForDone(); });
        return calls;
    }();
    return [](std::function<void()> work) { pool->start(std::move(work)); };
}

} // namespace ImageAIDeadline

} // namespace pluff

/*
 * Runs operations on thread pools with a bounded width, priorities, cancellation and waiting.
 * Adding an operation places it in a queue ordered by priority; startQueued hands operations to
 * the pool while slots are free, and each finishing run frees its slot and calls startQueued
 * again. One mutex guards the queue and its counts, while each operation guards its own state.
 * Count observers are called with neither the queue's mutex nor the observers' mutex held. At
 * shutdown, finishBackgroundWork releases blocked waits, cancels the shared queues, waits for the
 * workers and then runs the final steps.
 */
#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Base/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <vector>

#include <optional>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pluff {

namespace {

QThread::Priority threadPriority(QualityOfService qos) {
    switch (qos) {
    case QualityOfService::userInteractive: return QThread::HighestPriority;
    case QualityOfService::userInitiated: return QThread::HighPriority;
    case QualityOfService::defaultPriority: return QThread::NormalPriority;
    case QualityOfService::utility: return QThread::LowPriority;
    case QualityOfService::background: return QThread::LowestPriority;
    }
    return QThread::NormalPriority;
}

// The nice value of a queue's threads in the window program. Qt's thread priorities change
// nothing under Linux's normal scheduling, so the quality of service is told to the scheduler this
// way: the GUI thread (nice 0) gets a processor ahead of background work whenever it has something
// to do, and background work still has every processor that is otherwise idle. Programs without
// windows keep their threads as they are.
int niceValue(QualityOfService qos) {
    switch (qos) {
    case QualityOfService::userInteractive: return 0;
    case QualityOfService::userInitiated: return 4;
    case QualityOfService::defaultPriority: return 6;
    case QualityOfService::utility: return 10;
    case QualityOfService::background: return 15;
    }
    return 0;
}

// Gives the calling thread the queue's nice value once (a pool's threads serve one queue).
void takeNiceValue(QualityOfService qos) {
    thread_local std::optional<int> applied;
    // Once is enough for a thread serving one queue, and an unprivileged thread generally cannot
    // lower its nice value again.
    if (applied) return;
    const QCoreApplication* app = QCoreApplication::instance();
    // The class is tested by name, which also matches applications derived from QGuiApplication
    // and needs no Qt Gui header here.
    applied = app && app->inherits("QGuiApplication") ? niceValue(qos) : 0;
    // On Linux a thread id given here changes that thread alone, not the whole process.
    if (*applied != 0) ::setpriority(PRIO_PROCESS, ::gettid(), *applied);
}

} // namespace

// MARK: Operation

void Operation::setState(State state) {
    {
        // The state changes under the mutex so that a waiter cannot check it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    if (state == State::finished) finished_.notify_all();
}

bool Operation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return state_ == State::executing;
}

bool Operation::isFinished() const {
    std::lock_guard lock(mutex_);
    return state_ == State::finished;
}

void Operation::waitUntilFinished() const {
    std::unique_lock lock(mutex_);
    // Returns at once if already finished. Work must not wait for its own operation, which
    // finishes only after the work returns.
    finished_.wait(lock, [&] { return state_ == State::finished; });
}

// MARK: OperationQueue

struct OperationQueue::Impl {
    mutable std::mutex mutex;
    // Signalled when nothing is running and nothing is queued.
    std::condition_variable idle;
    std::deque<OperationPtr> queued; // highest priority first, in arrival order within one priority
    // Operations handed to the pool, including those whose thread has not begun them yet, so
    // cancellation can reach them.
    std::vector<OperationPtr> active;
    // Goes up and down together with `active`, under the mutex; width limits it.
    int running = 0;
    int width = 1;
    bool suspended = false;
    QThreadPool pool;
    // Separate from `mutex`, so registering an observer does not hold up the queue.
    std::mutex observersMutex;
    std::vector<std::pair<int, std::function<void()>>> observers;
    int nextObserverToken = 1;
};

int OperationQueue::activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this thread may use: restricted to 4 of 16, it gives 4. Qt's count
    // serves when the mask cannot be read.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, QThread::idealThreadCount());
}

OperationQueue::OperationQueue(int maxConcurrentOperationCount, QualityOfService qualityOfService)
    : qualityOfService_(qualityOfService), impl_(std::make_unique<Impl>()) {
    // A width of 0 would leave queued operations waiting forever, so the least is 1.
    impl_->width = std::max(1, maxConcurrentOperationCount);
    impl_->pool.setMaxThreadCount(impl_->width);
    impl_->pool.setThreadPriority(threadPriority(qualityOfService));
}

OperationQueue::~OperationQueue() {
    cancelAllOperations();
    waitUntilAllOperationsAreFinished();
    // The running count reaches zero before run() has called the observers, so the pool must also
    // be done before its members are destroyed.
    impl_->pool.waitForDone();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->width;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::unique_lock lock(impl_->mutex);
    impl_->width = std::max(1, count);
    // The pool is widened before more operations start. After narrowing, running operations
    // continue and new ones wait until fewer than the new width remain.
    impl_->pool.setMaxThreadCount(impl_->width);
    startQueued(lock);
}

OperationPtr OperationQueue::addOperation(std::function<void(Operation&)> work, QueuePriority priority) {
    auto operation = std::make_shared<Operation>();
    operation->work_ = std::move(work);
    operation->priority_ = priority;
    std::unique_lock lock(impl_->mutex);
    // Stops at the first lower priority, which puts the new operation behind its equals: adding
    // rank 1 to ranks 2, 1, 0 gives 2, 1, 1, 0 with the new one third.
    auto position = std::find_if(impl_->queued.begin(), impl_->queued.end(),
                                 [&](const OperationPtr& other) { return other->priority_ < priority; });
    impl_->queued.insert(position, operation);
    startQueued(lock);
    // Unlocked first because an observer may ask for operationCount(), which takes the same mutex.
    lock.unlock();
    countChanged();
    return operation;
}

OperationPtr OperationQueue::addOperation(std::function<void()> work, QueuePriority priority) {
    return addOperation([work = std::move(work)](Operation&) { work(); }, priority);
}

void OperationQueue::cancelAllOperations() {
    std::deque<OperationPtr> dropped;
    {
        std::lock_guard lock(impl_->mutex);
        // Taking the whole queue under the lock means none of these operations can be started any
        // more; they are finished without running.
        dropped.swap(impl_->queued);
    }
    for (const auto& operation : dropped) {
        operation->cancel();
        operation->setState(Operation::State::finished);
    }
    {
        std::lock_guard lock(impl_->mutex);
        // Only sets the request: work already running has to look at its Operation and return by
        // itself, and it stays counted until then.
        for (const auto& operation : impl_->active) operation->cancel();
        // Emptying the queue may itself make it idle, and with nothing running no later run()
        // would wake the waiters.
        if (impl_->running == 0 && impl_->queued.empty()) impl_->idle.notify_all();
    }
    if (!dropped.empty()) countChanged();
}

void OperationQueue::setSuspended(bool suspended) {
    std::unique_lock lock(impl_->mutex);
    // Suspending holds back queued operations only; those already handed to the pool go on.
    impl_->suspended = suspended;
    startQueued(lock);
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->suspended;
}

int OperationQueue::operationCount() const {
    std::lock_guard lock(impl_->mutex);
    // Includes operations handed to the pool, so the count falls only when one has finished or was
    // dropped.
    return static_cast<int>(impl_->queued.size()) + impl_->running;
}

int OperationQueue::addCountObserver(std::function<void()> observer) {
    std::lock_guard lock(impl_->observersMutex);
    const int token = impl_->nextObserverToken++;
    impl_->observers.emplace_back(token, std::move(observer));
    return token;
}

void OperationQueue::removeCountObserver(int token) {
    std::lock_guard lock(impl_->observersMutex);
    std::erase_if(impl_->observers, [token](const auto& entry) { return entry.first == token; });
}

void OperationQueue::countChanged() {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(impl_->observersMutex);
        // Works on copies so that an observer can add or remove observers without blocking on this
        // mutex. One removed meanwhile may still be called from the copy.
        for (const auto& entry : impl_->observers) observers.push_back(entry.second);
    }
    for (const auto& observer : observers) observer();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(impl_->mutex);
    // Must not be called from this queue's own work, which counts as running. On a suspended queue
    // with queued operations it waits until they are resumed or cancelled.
    impl_->idle.wait(lock, [&] { return impl_->running == 0 && impl_->queued.empty(); });
}

void OperationQueue::startQueued(std::unique_lock<std::mutex>& lock) {
    // The caller holds the queue's lock, which protects the counts. The slot is taken here rather
    // than when the thread begins, so the pool is never handed more than `width` unfinished
    // operations.
    while (!impl_->suspended && impl_->running < impl_->width && !impl_->queued.empty()) {
        OperationPtr operation = std::move(impl_->queued.front());
        impl_->queued.pop_front();
        ++impl_->running;
        impl_->active.push_back(operation);
        impl_->pool.start([this, operation] { run(operation); });
    }
    if (impl_->running == 0 && impl_->queued.empty()) impl_->idle.notify_all();
}

void OperationQueue::run(const OperationPtr& operation) {
    takeNiceValue(qualityOfService_);
    // An operation cancelled before its thread began skips the work but passes through the steps
    // below, so its waiters wake and its slot is freed.
    if (!operation->isCancelled()) {
        operation->setState(Operation::State::executing);
        // An exception must not leave the pool's thread, and the slot below has to be freed after
        // a failure too.
        try {
            operation->work_(*operation);
        } catch (const std::exception& e) {
            logs::app().error(std::string("An operation failed: ") + e.what());
        } catch (...) {
            logs::app().error("An operation failed.");
        }
    }
    operation->work_ = nullptr; // release what the work captured before anyone waits on it
    // Finished comes before the count falls, so whoever waited for the queue finds the operations
    // that ran already finished.
    operation->setState(Operation::State::finished);
    std::unique_lock lock(impl_->mutex);
    std::erase(impl_->active, operation);
    --impl_->running;
    // Passes the freed slot to the next operation, or signals idle if none is left.
    startQueued(lock);
    lock.unlock();
    countChanged();
}

// MARK: Shared queues

namespace {

// What finishBackgroundWork() needs to end the program's work, filled in as queues and workers
// come into use.
struct BackgroundWork {
    std::mutex mutex;
    std::vector<OperationQueue*> sharedQueues;
    std::vector<std::function<void()>> waits;
    std::vector<std::function<void()>> releases;
    std::vector<std::function<void()>> afterwards;
};

BackgroundWork& backgroundWork() {
    // Never destroyed, so registrations and shutdown can still use it while other static objects
    // are being torn down.
    static auto* work = new BackgroundWork;
    return *work;
}

OperationQueue* sharedQueue(int width, QualityOfService qos) {
    auto* queue = new OperationQueue(width, qos);
    std::lock_guard lock(backgroundWork().mutex);
    // Queues listed here have their waiting operations cancelled at shutdown, not carried out.
    backgroundWork().sharedQueues.push_back(queue);
    return queue;
}

} // namespace

// Each is made once and never destroyed; finishBackgroundWork() ends their work.
#define PLUFF_SHARED_QUEUE(fn, width, qos)                                                                             \
    OperationQueue& OperationQueue::fn() {                                                                             \
        static OperationQueue* queue = sharedQueue(width, qos);                                                        \
        return *queue;                                                                                                 \
    }
// A width of 1 runs operations one at a time, by priority and then arrival. Processor counts are
// taken once, at the queue's first use.
PLUFF_SHARED_QUEUE(serialImport, 1, QualityOfService::userInitiated)
PLUFF_SHARED_QUEUE(serialDescribe, 1, QualityOfService::userInitiated)
PLUFF_SHARED_QUEUE(dragCards, activeProcessorCount(), QualityOfService::userInteractive)
PLUFF_SHARED_QUEUE(serialPreview, 1, QualityOfService::userInitiated)
PLUFF_SHARED_QUEUE(effects, activeProcessorCount(), QualityOfService::defaultPriority)
PLUFF_SHARED_QUEUE(exporting, activeProcessorCount(), QualityOfService::userInitiated)
PLUFF_SHARED_QUEUE(estimates, 3, QualityOfService::userInitiated)
PLUFF_SHARED_QUEUE(filterShowcase, 3, QualityOfService::userInitiated)
PLUFF_SHARED_QUEUE(thumbnails, activeProcessorCount(), QualityOfService::userInitiated)
#undef PLUFF_SHARED_QUEUE

OperationQueue& OperationQueue::background() {
    static OperationQueue* queue = [] {
        auto* made = new OperationQueue(activeProcessorCount(), QualityOfService::utility);
        // Registered as a wait instead of a shared queue: at shutdown its queued operations are
        // completed, not cancelled.
        registerWorkersToFinish([made] { made->waitUntilAllOperationsAreFinished(); });
        return made;
    }();
    return *queue;
}

void runInBackground(std::function<void()> work, QueuePriority priority) {
    // Without an application object the work runs right here, before the call returns, and
    // priority has no effect.
    if (!QCoreApplication::instance()) {
        work();
        return;
    }
    OperationQueue::background().addOperation(std::move(work), priority);
}

void registerWorkersToFinish(std::function<void()> waitForDone) {
    std::lock_guard lock(backgroundWork().mutex);
    backgroundWork().waits.push_back(std::move(waitForDone));
}

void registerBlockedWaitsRelease(std::function<void()> release) {
    std::lock_guard lock(backgroundWork().mutex);
    backgroundWork().releases.push_back(std::move(release));
}

void registerAfterBackgroundWork(std::function<void()> work) {
    std::lock_guard lock(backgroundWork().mutex);
    backgroundWork().afterwards.push_back(std::move(work));
}

void finishBackgroundWork() {
    // The lists are copied so that the callbacks run unlocked and can register more without a
    // deadlock; what they add to these three is not part of this call.
    std::vector<OperationQueue*> queues;
    std::vector<std::function<void()>> waits;
    std::vector<std::function<void()>> releases;
    {
        std::lock_guard lock(backgroundWork().mutex);
        queues = backgroundWork().sharedQueues;
        waits = backgroundWork().waits;
        releases = backgroundWork().releases;
    }
    // Releases come first, since work blocked in a wait would keep its queue from ever finishing.
    for (const auto& release : releases) release();
    // All queues are cancelled before the first wait, so none goes on starting queued work while
    // another is waited for.
    for (OperationQueue* queue : queues) queue->cancelAllOperations();
    for (OperationQueue* queue : queues) queue->waitUntilAllOperationsAreFinished();
    for (const auto& wait : waits) wait();
    // Qt's own work (a paint's pieces); the pool is gone with the application object.
    if (QThreadPool* pool = QThreadPool::globalInstance()) pool->waitForDone();
    std::vector<std::function<void()>> afterwards;
    {
        std::lock_guard lock(backgroundWork().mutex);
        // Taken only now, to include steps registered while the work was ending. The swap empties
        // the list, so each step runs once even if this function is called again.
        afterwards.swap(backgroundWork().afterwards);
    }
    for (const auto& work : afterwards) work();
}

// MARK: Main thread

void runOnMainThread(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no event loop to deliver to, and the work is dropped.
    if (!app) return;
    // Queued even when called on the main thread: the work runs in a later pass of the event loop,
    // never inside this call.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // The main thread is the one the application object lives in; without that object the answer
    // is false everywhere.
    return app && QThread::currentThread() == app->thread();
}

} // namespace pluff

#pragma once
// Operation queues: where the application's background work runs.
//
// - A queue runs at most `maxConcurrentOperationCount` operations at once on its own threads
//   (a QThreadPool of that width; in the window program its threads take a nice value that follows
//   the quality of service, so that the GUI thread comes first). Queued operations
//   start in order of their priority, first come first served within one priority.
// - A suspended queue starts nothing new; running operations go on.
// - Cancelling drops queued operations (they never run) and sets the cancelled flag of running
//   ones; running work checks `Operation::isCancelled()` at points where it can stop.
// - An exception escaping an operation is logged ("App") and ends that operation only.
// - Count observers hear, on the thread that changed it, that the operation count may have
//   changed (an operation added, finished or dropped); they read `operationCount()` for the value.
// - "Main thread" is the Qt event loop: `runOnMainThread` queues work there; results of
//   background work are published that way.
// - Qt's own pool (QThreadPool::globalInstance()) is left to Qt: the raster paint engine runs a
//   large fill there in pieces and waits for them on the GUI thread, so work of ours queued there
//   would hold the window's painting. Our background work runs on these queues instead.
// - Every member is thread-safe.

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pluff {

enum class QualityOfService { userInteractive, userInitiated, defaultPriority, utility, background };

// The order of queued operations within one queue (higher starts first).
enum class QueuePriority : int { veryLow = -8, low = -4, normal = 0, high = 4, veryHigh = 8 };

class Operation {
public:
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Asks the operation to stop: a queued one never runs; a running one sees isCancelled().
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isExecuting() const;
    bool isFinished() const;
    // Blocks until the operation ran, or was dropped. Never call it from the operation itself.
    void waitUntilFinished() const;
    QueuePriority priority() const { return priority_; }

private:
    friend class OperationQueue;
    enum class State { queued, executing, finished };
    void setState(State state);

    std::function<void(Operation&)> work_;
    QueuePriority priority_ = QueuePriority::normal;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    State state_ = State::queued;
};

using OperationPtr = std::shared_ptr<Operation>;

class OperationQueue {
public:
    // The number of processors this process may use, at least 1.
    static int activeProcessorCount();

    OperationQueue(int maxConcurrentOperationCount, QualityOfService qualityOfService);
    // Cancels every operation and waits for the running ones.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    int maxConcurrentOperationCount() const;
    // Values below 1 count as 1.
    void setMaxConcurrentOperationCount(int count);
    QualityOfService qualityOfService() const { return qualityOfService_; }

    // Queues work that can look at its own cancelled flag.
    OperationPtr addOperation(std::function<void(Operation&)> work, QueuePriority priority = QueuePriority::normal);
    OperationPtr addOperation(std::function<void()> work, QueuePriority priority = QueuePriority::normal);

    // Drops every queued operation and marks the running ones cancelled.
    void cancelAllOperations();
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Queued plus running operations.
    int operationCount() const;
    // Observers of the count (see above); a token for removeCountObserver().
    int addCountObserver(std::function<void()> observer);
    void removeCountObserver(int token);
    // Blocks until nothing is queued or running (forever while suspended with work queued).
    // Never call it from an operation of the same queue.
    void waitUntilAllOperationsAreFinished();

    // The shared queues, each made on first use and kept for the life of the process.
    static OperationQueue& serialImport();   // import and analysis, one at a time
    static OperationQueue& serialDescribe(); // description preparation, one at a time
    static OperationQueue& dragCards();      // drag-card thumbnails, one per processor
    static OperationQueue& serialPreview();  // the preview, one at a time
    static OperationQueue& effects();        // effect thumbnails and previews, one per processor
    static OperationQueue& exporting();      // "export": exports and processed copies, one per processor
    static OperationQueue& estimates();      // size estimates, three at a time
    static OperationQueue& filterShowcase(); // "Filter Showcase": renders, AI samples and photo copies, three at a time
    static OperationQueue& thumbnails();     // list thumbnails of imported images, one per processor
    // Short file and look-up work: folder walks, removals of temporary files, clean-ups, header
    // reads, place look-ups; one per processor. Unlike the others, what is queued here at quit
    // still runs (finishBackgroundWork waits for it).
    static OperationQueue& background();

private:
    struct Impl;
    void startQueued(std::unique_lock<std::mutex>& lock);
    void run(const OperationPtr& operation);
    void countChanged();

    QualityOfService qualityOfService_;
    std::unique_ptr<Impl> impl_;
};

// Queues `work` on the Qt event loop of the application; it runs after the current event, even
// when called from the main thread. Dropped when there is no application object.
void runOnMainThread(std::function<void()> work);
bool isMainThread();

// Queues `work` on OperationQueue::background(); runs it at once on this thread when there is no
// application object (any more): then nothing waits on the caller.
void runInBackground(std::function<void()> work, QueuePriority priority = QueuePriority::normal);

// The process's background work ends before the process does: a worker still inside the image
// libraries, or reading a table made once, while the exiting process destroys them crashes it.
// Workers of a pool of their own are registered here with the call that waits for them.
void registerWorkersToFinish(std::function<void()> waitForDone);
// Work blocked on the event loop (a worker waiting for an answer from the main thread) is let go
// first: once the loop has ended nothing answers it, and waiting for its pool would hang the quit.
void registerBlockedWaitsRelease(std::function<void()> release);
// Work to do once the background work has ended, in the order registered (what a quit reports of
// the work it stopped, the removal of the files that work used). Runs once.
void registerAfterBackgroundWork(std::function<void()> work);
// Lets the blocked waits go, then cancels the shared queues' work and waits for it, for the
// registered workers and for Qt's global pool, then runs what was registered to come after.
// Called once the event loop has ended; never from a worker.
void finishBackgroundWork();

} // namespace pluff

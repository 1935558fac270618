#include "Pluff/Model/FreedMemory.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Image/Image.h"

#include <array>
#include <atomic>
#include <mutex>

namespace pluff {

namespace {

// The queues of a batch's work.
std::array<OperationQueue*, 4> batchQueues() {
    return {&OperationQueue::serialImport(), &OperationQueue::thumbnails(), &OperationQueue::estimates(),
            &OperationQueue::exporting()};
}

bool batchWorkRuns() {
    for (OperationQueue* queue : batchQueues()) {
        if (queue->operationCount() > 0) return true;
    }
    return false;
}

// Set while batch work has run since memory last went back.
std::atomic<bool> workRan{false};

void returnWhenIdle() {
    if (batchWorkRuns()) {
        workRan = true;
        return;
    }
    if (workRan.exchange(false)) runInBackground([] { returnFreedMemory(); }, QueuePriority::low);
}

} // namespace

void returnFreedMemoryAfterBatches() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (OperationQueue* queue : batchQueues()) queue->addCountObserver(returnWhenIdle);
    });
}

void returnFreedMemoryAfterRemoval() {
    returnFreedMemoryAfterBatches();
    // What the removal let go is freed once the event loop has taken it off the screen.
    runOnMainThread([] {
        workRan = true;
        returnWhenIdle();
    });
}

} // namespace pluff

#pragma once
// Background analysis of the items the image list shows.
//
// `schedule` queues, for each item whose settings need an analysis it lacks
// (Item::needsAnalyses), one operation at low priority (QueuePriority::low) that runs
// Item::prepareAnalyses with a copy of the settings. The shared scheduler uses the import queue
// (OperationQueue::serialImport, one operation at a time), so the file copies of imports that wait
// there start before waiting analyses, and analyses run one after another.
//
// An item has at most one operation queued or running: its id is in the registry from the moment
// its operation is queued until the operation has run, or has been dropped by cancelling the queue
// (so a cancelled import does not keep the item from ever being analysed again). The registry's
// lock is held only to insert or remove one id, never while an analysis runs. A queued operation
// keeps its item alive until it has run. Items whose analyses were stored, empty ones included,
// are not queued again for the same settings.
//
// Every member is thread-safe; the image list calls it on the main thread.

#include "Pluff/Items/Item.h"
#include "Pluff/Runtime/OperationQueue.h"

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace pluff {

class AnalysisScheduler {
public:
    AnalysisScheduler(OperationQueue& queue, std::shared_ptr<ItemAnalysers> analysers);
    AnalysisScheduler(const AnalysisScheduler&) = delete;
    AnalysisScheduler& operator=(const AnalysisScheduler&) = delete;

    // Queues the items that need analyses, in the order given; returns how many were queued.
    int schedule(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings,
                 bool fullSizeBarcodeSearch = false);
    // An operation for the item is queued or running.
    bool isQueued(const Uuid& id) const;

    // The process-wide scheduler: the import queue and the PluffCore analysers.
    static AnalysisScheduler& shared();

private:
    struct Registry {
        std::mutex analysisQueueLock;
        std::set<Uuid> queuedAnalysisItemIDs;
        bool insert(const Uuid& id);
        void remove(const Uuid& id);
    };

    OperationQueue& m_queue;
    std::shared_ptr<ItemAnalysers> m_analysers;
    std::shared_ptr<Registry> m_registry = std::make_shared<Registry>();
};

// The shared scheduler with the user's full-size barcode search setting
// (Item::fullSizeBarcodeSearchSetting).
void scheduleImageAnalysis(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings);

} // namespace pluff

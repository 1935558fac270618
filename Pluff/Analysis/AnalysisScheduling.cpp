/*
 * Turns a list of items into low-priority queue operations, with a registry of ids keeping
 * duplicates out. An id enters the registry before its operation is queued, and a ticket owned by
 * the operation's closure takes it out again. The closure and its ticket share ownership of the
 * analysers and the registry, so an operation can finish even if the scheduler that queued it is
 * gone.
 */
#include "Pluff/Analysis/AnalysisScheduling.h"

#include "Pluff/Analysis/ItemAnalysers.h"

namespace pluff {
namespace {

// Takes an item's id out of the registry once: when its operation has run, or when the operation
// is dropped unrun and its work, holding this, is destroyed.
class QueuedTicket {
public:
    QueuedTicket(std::function<void()> release) : m_release(std::move(release)) {}
    ~QueuedTicket() { finish(); }
    QueuedTicket(const QueuedTicket&) = delete;
    QueuedTicket& operator=(const QueuedTicket&) = delete;
    void finish()
    {
        if (m_release) {
            // Cleared before the call, so the destructor that follows an explicit finish() does
            // nothing. A second removal could erase the id of a newer operation queued for the
            // same item in between.
            auto release = std::move(m_release);
            m_release = nullptr;
            release();
        }
    }

private:
    std::function<void()> m_release;
};

} // namespace

bool AnalysisScheduler::Registry::insert(const Uuid& id)
{
    std::lock_guard guard(analysisQueueLock);
    return queuedAnalysisItemIDs.insert(id).second;
}

void AnalysisScheduler::Registry::remove(const Uuid& id)
{
    std::lock_guard guard(analysisQueueLock);
    queuedAnalysisItemIDs.erase(id);
}

AnalysisScheduler::AnalysisScheduler(OperationQueue& queue, std::shared_ptr<ItemAnalysers> analysers)
    : m_queue(queue), m_analysers(std::move(analysers))
{
}

int AnalysisScheduler::schedule(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings,
                                bool fullSizeBarcodeSearch)
{
    int queued = 0;
    for (const auto& item : items) {
        if (!item || !item->needsAnalyses(settings, fullSizeBarcodeSearch))
            continue;
        // Test and insertion happen under one lock, so of two threads offering the same item only
        // one goes on.
        if (!m_registry->insert(item->id()))
            continue;
        auto ticket = std::make_shared<QueuedTicket>([registry = m_registry, id = item->id()] { registry->remove(id); });
        m_queue.addOperation(
            [item, settings, fullSizeBarcodeSearch, analysers = m_analysers, ticket] {
                // Releases the id as soon as the work ends, also when an exception unwinds it,
                // without waiting for the queue to destroy the closure.
                struct Finish {
                    QueuedTicket& ticket;
                    ~Finish() { ticket.finish(); }
                } finish{*ticket};
                item->prepareAnalyses(settings, *analysers, fullSizeBarcodeSearch);
            },
            QueuePriority::low);
        ++queued;
    }
    return queued;
}

bool AnalysisScheduler::isQueued(const Uuid& id) const
{
    std::lock_guard guard(m_registry->analysisQueueLock);
    return m_registry->queuedAnalysisItemIDs.contains(id);
}

AnalysisScheduler& AnalysisScheduler::shared()
{
    static AnalysisScheduler scheduler(OperationQueue::serialImport(), coreItemAnalysers());
    return scheduler;
}

void scheduleImageAnalysis(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings)
{
    AnalysisScheduler::shared().schedule(items, settings, Item::fullSizeBarcodeSearchSetting());
}

} // namespace pluff

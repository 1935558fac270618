/*
 * Keeps size estimates for the requested items by encoding them on an operation queue and handling
 * the results on the main thread. A request records items and settings, adopts cached encodings,
 * cancels work that no longer fits and runs a batch, at once or after a debounce. Each operation
 * carries a generation number, and a result whose number is no longer current for its item is
 * dropped. When an operation ends, its item is looked at again, which yields retries up to
 * maxAttempts. The generations in Core are read from several threads under its lock; the
 * estimator's own maps are changed on the main thread.
 */
#include "Pluff/Estimates/ImageListSizeEstimator.h"

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Runtime/StoredValues.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

namespace pluff {

// What running operations share with the estimator: the generations under their lock, and the
// services. Operations hold it weakly; it goes with the estimator.
struct ImageListSizeEstimator::Core {
    // Owned here as well, so an operation that has locked the Core can finish its encode even if
    // the estimator is destroyed meanwhile.
    std::shared_ptr<EstimateServices> services;
    mutable std::mutex lock;
    // The one current operation of each item. An item without an entry has none, so whatever still
    // arrives for it is stale.
    std::map<Uuid, std::uint64_t> generations;
    std::uint64_t lastGeneration = 0;

    // One counter serves all items. If A gets 1, B gets 2 and A is queued again with 3, the
    // operation holding 1 finds 3 stored for A and knows it was replaced.
    std::uint64_t nextGeneration(const Uuid& id) {
        std::lock_guard guard(lock);
        generations[id] = ++lastGeneration;
        return lastGeneration;
    }
    bool isCurrent(const Uuid& id, std::uint64_t generation) const {
        std::lock_guard guard(lock);
        auto found = generations.find(id);
        return found != generations.end() && found->second == generation;
    }
    // A forgotten generation is never current again: the next one is larger than any before.
    void forget(const Uuid& id) {
        std::lock_guard guard(lock);
        generations.erase(id);
    }
    // Compares and erases under a single lock, so a newer generation cannot slip in between and be
    // erased by the end of an older operation.
    void forgetIfCurrent(const Uuid& id, std::uint64_t generation) {
        std::lock_guard guard(lock);
        auto found = generations.find(id);
        if (found != generations.end() && found->second == generation) generations.erase(found);
    }
};

namespace {

// Keeps the order of `items`, not that of the set, so the list order survives into the batch.
std::vector<std::shared_ptr<Item>> withIDsIn(const std::vector<std::shared_ptr<Item>>& items, const std::set<Uuid>& ids) {
    std::vector<std::shared_ptr<Item>> kept;
    for (const auto& item : items) {
        if (ids.contains(item->id())) kept.push_back(item);
    }
    return kept;
}

// An operation counts until its end has been handled on the main thread, which removes it: one
// that finished on its thread still has its result on the way.
bool isLive(const OperationPtr& operation) { return operation && !operation->isCancelled(); }

} // namespace

// services_ and core_->services are the same object: the main thread uses the first, encode
// operations reach it through the second.
ImageListSizeEstimator::ImageListSizeEstimator(OperationQueue& queue, std::shared_ptr<EstimateServices> services,
                                               AutoEstimateEnabled autoEstimateEnabled, ProcessAI processAI,
                                               double debounce, TimerSource& timers, QObject* parent)
    : QObject(parent), core_(std::make_shared<Core>()), queue_(queue), services_(std::move(services)),
      debounce_(debounce), autoEstimateEnabled_(std::move(autoEstimateEnabled)), processAI_(std::move(processAI)) {
    core_->services = services_;
    batchDebounce_ = timers.makeTimer([this] { runPendingBatch(); });
}

// Cancels without waiting. An operation still running reports back through a QPointer, which is
// null by then, so its result is dropped.
ImageListSizeEstimator::~ImageListSizeEstimator() {
    for (auto& [id, operation] : operations_) operation->cancel();
    for (auto& [id, task] : aiTasks_) task->cancel();
}

// Made on first use and never deleted, so it is not torn down among other statics while the
// program exits.
ImageListSizeEstimator& ImageListSizeEstimator::shared() {
    static ImageListSizeEstimator* estimator = new ImageListSizeEstimator(
        OperationQueue::estimates(), makeApplicationEstimateServices(),
        [] { return readSetting(QSettings(), autoEstimateCompressedSizeKey); },
        [](const ItemPtr& item, const ProcessParams& settings, std::function<void()> done) {
            return ImageDescribeService::shared().processCompression(
                {item}, settings, true, [done = std::move(done)](DescriptionWaitEnd) { done(); });
        },
        0.3);
    return *estimator;
}

// MARK: Published values and bookkeeping

std::optional<SizeEstimate> ImageListSizeEstimator::estimate(const Item& item) const {
    auto found = estimates_.find(item.id());
    if (found == estimates_.end()) return std::nullopt;
    return found->second;
}

std::optional<PixelSize> ImageListSizeEstimator::originalPixels(const Item& item) const {
    auto found = originalPixels_.find(item.id());
    if (found == originalPixels_.end()) return std::nullopt;
    return found->second;
}

std::int64_t ImageListSizeEstimator::attempts(const Uuid& id) const {
    auto found = attempts_.find(id);
    return found == attempts_.end() ? 0 : found->second;
}

std::size_t ImageListSizeEstimator::generationCount() const {
    std::lock_guard guard(core_->lock);
    return core_->generations.size();
}

// An estimate is current while the settings would encode the same output, written values aside,
// and the item's geometry is still the one it was made with. A forecast can be current too;
// hasExactEstimate rules it out.
bool ImageListSizeEstimator::hasCurrentEstimate(const Item& item, const ProcessParams& settings) const {
    auto found = estimates_.find(item.id());
    if (found == estimates_.end()) return false;
    const Estimate& estimate = found->second;
    return estimate.settings.sameEncodedOutputIgnoringWrittenValues(settings) &&
           estimate.geometry == services_->geometry(item, settings);
}

// Scheduling asks this one rather than hasCurrentEstimate, so that a forecast on show does not
// keep the exact encode from running.
bool ImageListSizeEstimator::hasExactEstimate(const Item& item, const ProcessParams& settings) const {
    auto found = estimates_.find(item.id());
    return found != estimates_.end() && !found->second.forecast && hasCurrentEstimate(item, settings);
}

// The failure reason goes even when the estimate equals the stored one; only the signal is saved
// in that case.
void ImageListSizeEstimator::storeEstimate(const Uuid& id, Estimate estimate) {
    failureReasons_.erase(id);
    auto found = estimates_.find(id);
    if (found != estimates_.end() && found->second == estimate) return;
    estimates_.insert_or_assign(id, std::move(estimate));
    emit estimatesChanged();
}

std::optional<std::string> ImageListSizeEstimator::failureReason(const Uuid& id) const {
    const auto found = failureReasons_.find(id);
    if (found == failureReasons_.end()) return std::nullopt;
    return found->second;
}

void ImageListSizeEstimator::setFailedIDs(std::set<Uuid> ids) {
    if (ids == failedIDs_) return;
    failedIDs_ = std::move(ids);
    emit failedIDsChanged();
}

// A batch queues thousands of operations; the estimating IDs are gathered once, when it is queued,
// rather than after each of them.
class ImageListSizeEstimator::ActivityBatch {
public:
    // Batches nest: runBatch opens one and its call of resumeWork opens another. The count goes 1,
    // 2, 1, 0, and only the step to 0 can refresh.
    explicit ActivityBatch(ImageListSizeEstimator& estimator) : m_estimator(estimator) { ++estimator.activityBatches_; }
    ~ActivityBatch() {
        // The exchange is reached only at count 0. It clears the held flag and tells whether any
        // refresh was asked for meanwhile; without one, nothing is gathered.
        if (--m_estimator.activityBatches_ > 0 || !std::exchange(m_estimator.activityRefreshHeld_, false)) return;
        m_estimator.refreshActivity();
    }
    ActivityBatch(const ActivityBatch&) = delete;
    ActivityBatch& operator=(const ActivityBatch&) = delete;

private:
    ImageListSizeEstimator& m_estimator;
};

// Rebuilds the published activity from the maps instead of adjusting it, so it has to be called
// after each change to operations_, aiTasks_ or externalIDs_. Each signal goes out only when its
// value differs.
void ImageListSizeEstimator::refreshActivity() {
    if (activityBatches_ > 0) {
        activityRefreshHeld_ = true;
        return;
    }
    std::set<Uuid> active = externalIDs_;
    for (const auto& [id, operation] : operations_) {
        if (!operation->isCancelled()) active.insert(id);
    }
    for (const auto& [id, task] : aiTasks_) active.insert(id);
    // External items show as estimating but do not make the estimator busy. With A external and
    // operations for A and B, B alone sets busy; once B ends, busy is false though A is still
    // listed.
    const bool busy = std::any_of(active.begin(), active.end(), [&](const Uuid& id) { return !externalIDs_.contains(id); });
    if (busy != isProcessing_) {
        isProcessing_ = busy;
        emit isProcessingChanged();
    }
    if (active != estimatingIDs_) {
        estimatingIDs_ = std::move(active);
        emit estimatingIDsChanged();
    }
}

// With automatic estimates off, only items the user or a newcomer check forced through estimateNow
// are worked on.
std::vector<ImageListSizeEstimator::ItemPtr> ImageListSizeEstimator::activeRequestedItems() const {
    return autoEstimateEnabled_() ? requestedItems_ : withIDsIn(requestedItems_, forcedIDs_);
}

// MARK: Requests

void ImageListSizeEstimator::update(const std::vector<ItemPtr>& items, const ProcessParams& settings) {
    // Forced items stay forced only while the request would give the same output and the same AI
    // outputs, and only if they are still listed. Any other change of settings withdraws them, so
    // with automatic estimates off nothing is encoded again unasked.
    if (requestedSettings_ && requestedSettings_->sameEncodedOutput(settings) &&
        aiOutputs(*requestedSettings_) == aiOutputs(settings)) {
        std::set<Uuid> ids;
        for (const auto& item : items) ids.insert(item->id());
        std::erase_if(forcedIDs_, [&](const Uuid& id) { return !ids.contains(id); });
    } else {
        forcedIDs_.clear();
    }
    // Cleared before the batch is scheduled, since resumeWork and startDescriptionPrepass return
    // at once while halted.
    halted_ = false;
    recordRequest(items, settings, true);
    const auto active = autoEstimateEnabled_() ? items : withIDsIn(items, forcedIDs_);
    // Done now rather than when the debounce fires, so the queue does not spend the wait on
    // settings already replaced.
    cancelStaleWork(active, settings);
    scheduleBatch(settings);
}

// With `resetAttempts`, items that had used up their attempts may be tried again, and their failed
// marks go with the counts.
void ImageListSizeEstimator::recordRequest(const std::vector<ItemPtr>& items, const ProcessParams& settings,
                                           bool resetAttempts) {
    requestedItems_ = items;
    rebuildRequestedIndex();
    requestedSettings_ = settings;
    if (resetAttempts) {
        attempts_.clear();
        setFailedIDs({});
    }
    adoptCachedEncodings(items, settings);
    loadOriginalPixels(items);
    services_->retainEncodings(items, settings);
}

// Skips both the debounce and the automatic setting: the items are forced, their attempts start
// from 0 and the batch runs before this returns. Items requested earlier stay requested, now under
// the new settings.
void ImageListSizeEstimator::estimateNow(const std::vector<ItemPtr>& items, const ProcessParams& settings) {
    if (items.empty()) return;
    halted_ = false;
    for (const auto& item : items) {
        forcedIDs_.insert(item->id());
        attempts_[item->id()] = 0;
        aiAttempts_.erase(item->id());
    }
    // Edited as a copy and handed over whole, so listeners hear of one change at most and of none
    // when no item had failed.
    std::set<Uuid> failed = failedIDs_;
    for (const auto& item : items) failed.erase(item->id());
    setFailedIDs(std::move(failed));

    std::set<Uuid> known;
    for (const auto& item : requestedItems_) known.insert(item->id());
    for (const auto& item : items) {
        if (!known.contains(item->id())) requestedItems_.push_back(item);
    }
    rebuildRequestedIndex();
    requestedSettings_ = settings;
    adoptCachedEncodings(requestedItems_, settings);
    loadOriginalPixels(requestedItems_);
    services_->retainEncodings(requestedItems_, settings);
    cancelStaleWork(activeRequestedItems(), settings);
    runBatch(items, settings);
}

// seenIDs_ becomes exactly the present list, so an item that leaves and returns counts as new
// again. With automatic estimates on, this only records the ids and starts nothing.
void ImageListSizeEstimator::noteAppearedItems(const std::vector<ItemPtr>& items, const ProcessParams& settings) {
    std::vector<ItemPtr> newcomers;
    std::set<Uuid> ids;
    for (const auto& item : items) {
        if (!seenIDs_.contains(item->id())) newcomers.push_back(item);
        ids.insert(item->id());
    }
    seenIDs_ = std::move(ids);
    if (!newcomers.empty() && !autoEstimateEnabled_()) estimateNow(newcomers, settings);
}

// Stops all work and stays stopped until update or estimateNow clears the flag. Stored estimates
// are kept.
void ImageListSizeEstimator::halt() {
    halted_ = true;
    batchDebounce_->stop();
    batchSettings_.reset();
    forcedIDs_.clear();
    for (const auto& [id, operation] : operations_) {
        operation->cancel();
        // Cancelling alone would not stop a result already on its way to the main thread; without
        // its generation, finishEstimate drops it.
        core_->forget(id);
    }
    operations_.clear();
    operationSettings_.clear();
    operationGeometries_.clear();
    for (const auto& [id, task] : aiTasks_) task->cancel();
    aiTasks_.clear();
    aiAttempts_.clear();
    refreshActivity();
}

void ImageListSizeEstimator::cancelStaleWork(const std::vector<ItemPtr>& items, const ProcessParams& settings) {
    std::set<Uuid> ids;
    for (const auto& item : items) ids.insert(item->id());
    bool changed = false;
    const ImageAIOutputs outputs = aiOutputs(settings);
    // A pre-pass is judged by rendered content and AI outputs, not by encoded output, so settings
    // that change only the encoding let it run on.
    auto prepassStillServes = [&](const Uuid& id) {
        auto attempt = aiAttempts_.find(id);
        return ids.contains(id) && attempt != aiAttempts_.end() && settings.sameRenderedContent(attempt->second) &&
               aiOutputs(attempt->second) == outputs;
    };
    for (auto it = aiTasks_.begin(); it != aiTasks_.end();) {
        if (prepassStillServes(it->first)) {
            ++it;
            continue;
        }
        it->second->cancel();
        aiAttempts_.erase(it->first);
        it = aiTasks_.erase(it);
        changed = true;
    }
    // Also drops the record of pre-passes that have finished. Otherwise startDescriptionPrepass
    // could take an old run as covering an item that has since left the request.
    std::erase_if(aiAttempts_, [&](const auto& entry) { return !prepassStillServes(entry.first); });

    // Gathered first because cancelOperation erases from operations_, which would invalidate the
    // iterator of this loop.
    std::vector<Uuid> stale;
    for (const auto& [id, operation] : operations_) {
        auto made = operationSettings_.find(id);
        if (!ids.contains(id) || made == operationSettings_.end() ||
            !settings.sameEncodedOutputIgnoringWrittenValues(made->second)) {
            stale.push_back(id);
        }
    }
    for (const Uuid& id : stale) cancelOperation(id);
    if (changed || !stale.empty()) refreshActivity();
}

void ImageListSizeEstimator::adoptCachedEncodings(const std::vector<ItemPtr>& items, const ProcessParams& settings) {
    // Worked out at most once, and only if some item lacks an exact estimate.
    std::optional<ProcessParams> effective;
    for (const auto& item : items) {
        if (hasExactEstimate(*item, settings)) continue;
        if (!effective) effective = settings.effective();
        if (auto encoded = services_->cachedEncoding(item, *effective)) {
            // Stored with the requested settings, not the effective ones, because
            // hasCurrentEstimate compares against what callers request.
            storeEstimate(item->id(), Estimate::make(settings, *encoded));
        }
    }
}

void ImageListSizeEstimator::loadOriginalPixels(const std::vector<ItemPtr>& items) {
    // Each image is probed once: a long import asks again with every flush, and probing what an
    // earlier walk is still probing made the probes grow with the square of the batch.
    std::vector<ItemPtr> missing;
    for (const auto& item : items) {
        if (!originalPixels_.contains(item->id()) && originalPixelsAsked_.insert(item->id()).second)
            missing.push_back(item);
    }
    if (missing.empty()) return;
    QPointer<ImageListSizeEstimator> self(this);
    OperationQueue::background().addOperation([self, services = services_, missing = std::move(missing)](Operation& operation) {
        std::vector<std::pair<Uuid, PixelSize>> sizes;
        for (const auto& item : missing) {
            if (operation.isCancelled()) break; // quitting: the rest is not needed
            if (auto size = services->originalPixelSize(*item)) sizes.emplace_back(item->id(), *size);
        }
        // The maps are touched only here, back on the main thread. After a cancelled walk the
        // sizes read so far are still kept.
        runOnMainThread([self, missing, sizes = std::move(sizes)] {
            if (!self) return;
            // One that could not be read is asked again with the next request.
            for (const auto& item : missing) self->originalPixelsAsked_.erase(item->id());
            bool changed = false;
            // A size already known is left as it is, and one signal covers the whole walk.
            for (const auto& [id, size] : sizes) changed |= self->originalPixels_.try_emplace(id, size).second;
            if (changed) emit self->originalPixelsChanged();
        });
    });
}

// One item in progress blocks the whole selection, external ones included. When every estimate is
// exact, a missing description is still reason enough to process; a mere forecast counts as work
// to do.
bool ImageListSizeEstimator::canProcess(const std::vector<ItemPtr>& items, const ProcessParams& settings,
                                        bool isBusy) const {
    if (items.empty() || isBusy) return false;
    for (const auto& item : items) {
        if (estimatingIDs_.contains(item->id())) return false;
    }
    for (const auto& item : items) {
        if (!hasExactEstimate(*item, settings)) return true;
    }
    return services_->needsDescriptions(items, settings);
}

void ImageListSizeEstimator::rebuildRequestedIndex() {
    requestedItemsByID_.clear();
    // If an id occurs twice, the first item in the list is the one kept.
    for (const auto& item : requestedItems_) requestedItemsByID_.try_emplace(item->id(), item);
}

// MARK: Scheduling

void ImageListSizeEstimator::scheduleBatch(const ProcessParams& settings) {
    // Each request restarts the wait. With a debounce of 0.3 s, requests at 0 s and 0.2 s give one
    // batch at 0.5 s. At zero or below, the batch runs before this returns.
    batchDebounce_->stop();
    batchSettings_ = settings;
    if (debounce_ > 0) {
        batchDebounce_->start(delayFromSeconds(debounce_));
    } else {
        runPendingBatch();
    }
}

void ImageListSizeEstimator::runPendingBatch() {
    if (!batchSettings_) return;
    // The latest requested settings win over the scheduled ones, since estimateNow may have
    // replaced them during the wait. batchSettings_ then serves mainly to tell that a batch is
    // pending.
    const ProcessParams settings = requestedSettings_ ? *requestedSettings_ : *batchSettings_;
    batchSettings_.reset();
    runBatch(activeRequestedItems(), settings);
}

void ImageListSizeEstimator::runBatch(const std::vector<ItemPtr>& items, const ProcessParams& settings) {
    const ActivityBatch batch(*this);
    requestedSettings_ = settings;
    // Comes before the ordering, so items served from the cache sort last and enqueueEstimate
    // skips them.
    adoptCachedEncodings(items, settings);
    for (const auto& item : batchOrder(items, settings)) {
        startDescriptionPrepass(item, settings);
        enqueueEstimate(item, settings);
    }
    // Picks up the other active items too: estimateNow passes only its own, yet the rest may have
    // lost their operations to the new settings.
    resumeWork(std::nullopt);
}

std::vector<ImageListSizeEstimator::ItemPtr> ImageListSizeEstimator::batchOrder(const std::vector<ItemPtr>& items,
                                                                                const ProcessParams& settings) const {
    const std::optional<Uuid> current = services_->currentItemID();
    std::vector<bool> hasEstimate;
    hasEstimate.reserve(items.size());
    // Checked once per item up front, because each check may work out a geometry and the sort
    // would repeat it for every comparison.
    for (const auto& item : items) hasEstimate.push_back(hasExactEstimate(*item, settings));
    std::vector<std::size_t> positions(items.size());
    std::iota(positions.begin(), positions.end(), 0);
    // Items lacking an exact estimate come first, then the current item, then list order. For A,
    // B, C with A exact and C current, the result is C, B, A. Comparing positions last keeps the
    // order fixed, as std::sort alone is not stable.
    std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        if (hasEstimate[a] != hasEstimate[b]) return !hasEstimate[a];
        const bool aCurrent = current && items[a]->id() == *current;
        const bool bCurrent = current && items[b]->id() == *current;
        if (aCurrent != bCurrent) return aCurrent;
        return a < b;
    });
    std::vector<ItemPtr> ordered;
    ordered.reserve(items.size());
    for (std::size_t position : positions) ordered.push_back(items[position]);
    return ordered;
}

// Without an id every requested item is considered; with one, only that item, so the end of an
// operation does not walk the whole list. An id no longer requested yields no candidates.
void ImageListSizeEstimator::resumeWork(const std::optional<Uuid>& id) {
    if (halted_ || !requestedSettings_) return;
    const ActivityBatch batch(*this);
    const ProcessParams settings = *requestedSettings_;
    std::vector<ItemPtr> candidates;
    if (!id) {
        candidates = requestedItems_;
    } else if (auto found = requestedItemsByID_.find(*id); found != requestedItemsByID_.end()) {
        candidates.push_back(found->second);
    }
    if (!autoEstimateEnabled_()) candidates = withIDsIn(candidates, forcedIDs_);
    for (const auto& item : candidates) startDescriptionPrepass(item, settings);
    std::vector<ItemPtr> needing;
    for (const auto& item : candidates) {
        if (needsEstimate(*item, settings)) needing.push_back(item);
    }
    for (const auto& item : needing) enqueueEstimate(item, settings);
}

// Does not ask whether a live operation fits these settings; cancelStaleWork and enqueueEstimate
// see to that.
bool ImageListSizeEstimator::needsEstimate(const Item& item, const ProcessParams& settings) const {
    if (hasExactEstimate(item, settings)) return false;
    if (auto found = operations_.find(item.id()); found != operations_.end() && isLive(found->second)) return false;
    return attempts(item.id()) < maxAttempts;
}

// Leaves the published activity alone, so the caller must call refreshActivity afterwards.
// Harmless for an id without an operation.
void ImageListSizeEstimator::cancelOperation(const Uuid& id) {
    if (auto found = operations_.find(id); found != operations_.end()) {
        found->second->cancel();
        operations_.erase(found);
    }
    core_->forget(id);
    operationSettings_.erase(id);
    operationGeometries_.erase(id);
}

void ImageListSizeEstimator::enqueueEstimate(const ItemPtr& item, const ProcessParams& settings) {
    if (hasExactEstimate(*item, settings)) return;
    const Uuid id = item->id();
    ImageGeometry geometry = services_->geometry(*item, settings);
    if (auto found = operations_.find(id); found != operations_.end() && isLive(found->second)) {
        auto made = operationSettings_.find(id);
        auto madeGeometry = operationGeometries_.find(id);
        // A live operation is left to finish only if both settings and geometry match; an edit
        // that moves the geometry replaces it even under equal settings.
        if (made != operationSettings_.end() && made->second.sameEncodedOutputIgnoringWrittenValues(settings) &&
            madeGeometry != operationGeometries_.end() && madeGeometry->second == geometry) {
            return;
        }
    }
    if (attempts(id) >= maxAttempts) return;
    // Clears whatever remains of the previous operation before the new settings, geometry and
    // generation go in; called later, it would wipe them.
    cancelOperation(id);
    operationSettings_.insert_or_assign(id, settings);
    operationGeometries_.insert_or_assign(id, std::move(geometry));
    const std::uint64_t generation = core_->nextGeneration(id);

    QPointer<ImageListSizeEstimator> self(this);
    std::weak_ptr<Core> weakCore = core_;
    auto body = [self, weakCore, id, generation, item, settings](Operation& operation) {
        auto ended = [self, id, generation] {
            runOnMainThread([self, id, generation] {
                if (self) self->operationEnded(id, generation);
            });
        };
        std::shared_ptr<Core> core = weakCore.lock();
        // With the Core gone the estimator is gone too, so there is nobody to tell of the end.
        if (!core) return;
        // Covers two cases: the operation was cancelled, or a newer one has taken over the item.
        auto isStopped = [&] { return operation.isCancelled() || !core->isCurrent(id, generation); };
        // A stopped operation still reports its end. If it was cancelled from elsewhere while its
        // generation was current, this is what removes it from the maps.
        if (isStopped()) return ended();
        std::optional<EstimateEncoding> result;
        std::string failure;
        const ProcessParams effective = settings.effective();
        const auto forecast = [self, id, generation, settings](const EstimateEncoding& encoding) {
            runOnMainThread([self, id, generation, settings, encoding] {
                if (self) self->storeForecast(id, generation, settings, encoding);
            });
        };
        try {
            result = core->services->encodeForEstimate(item, effective, isStopped, forecast, &failure);
        } catch (...) {
            result.reset(); // counted as a failed attempt; the item never stays busy
        }
        if (isStopped()) return ended();
        runOnMainThread([self, id, generation, settings, result = std::move(result), failure = std::move(failure)] {
            if (self) self->finishEstimate(id, generation, settings, result, failure);
        });
    };
    // Stored before the queue may run it: a result can only come back through the main thread.
    OperationPtr operation = queue_.addOperation(std::move(body));
    operations_.insert_or_assign(id, std::move(operation));
    refreshActivity();
}

void ImageListSizeEstimator::finishEstimate(const Uuid& id, std::uint64_t generation, const ProcessParams& settings,
                                            const std::optional<EstimateEncoding>& encoded, const std::string& failure) {
    if (!core_->isCurrent(id, generation)) return;
    // The request changed while this ran, so neither the result nor a failure counts. Ending the
    // operation lets resumeWork queue the item under the present settings.
    if (!requestedSettings_ || !settings.sameEncodedOutputIgnoringWrittenValues(*requestedSettings_)) {
        return operationEnded(id, generation);
    }
    if (encoded) {
        storeEstimate(id, Estimate::make(settings, *encoded));
        services_->estimateStored();
    } else {
        // The reason is kept from the first failure on, while the item joins failedIDs_ only when
        // its count reaches maxAttempts.
        if (!failure.empty()) failureReasons_.insert_or_assign(id, failure);
        const std::int64_t count = ++attempts_[id];
        if (count >= maxAttempts) {
            std::set<Uuid> failed = failedIDs_;
            failed.insert(id);
            setFailedIDs(std::move(failed));
        }
    }
    // Comes last, since it calls resumeWork, which reads the estimate and the attempt count set
    // above to decide on a retry.
    operationEnded(id, generation);
}

// Publishes the quick figure while the exact encode goes on: the operation stays in place, no
// attempt is counted and estimateStored is not called. A forecast arriving after the end finds its
// generation forgotten and is dropped.
void ImageListSizeEstimator::storeForecast(const Uuid& id, std::uint64_t generation, const ProcessParams& settings,
                                          const EstimateEncoding& encoded) {
    if (!core_->isCurrent(id, generation)) return;
    if (!requestedSettings_ || !settings.sameEncodedOutputIgnoringWrittenValues(*requestedSettings_)) return;
    Estimate estimate = Estimate::make(settings, encoded);
    estimate.forecast = true;
    storeEstimate(id, std::move(estimate));
}

void ImageListSizeEstimator::operationEnded(const Uuid& id, std::uint64_t generation) {
    // Without this check, the late end of a replaced operation would erase its successor's
    // entries.
    if (!core_->isCurrent(id, generation)) return;
    core_->forgetIfCurrent(id, generation);
    operations_.erase(id);
    operationSettings_.erase(id);
    operationGeometries_.erase(id);
    refreshActivity();
    // The maps must be cleared by now: needsEstimate would otherwise see a live operation and
    // refuse the retry.
    resumeWork(id);
}

void ImageListSizeEstimator::startDescriptionPrepass(const ItemPtr& item, const ProcessParams& settings) {
    // Nothing is recorded when held or halted, so the resumeWork in endExportHold can still start
    // the pre-pass.
    if (halted_ || exportHoldCount_ > 0) return;
    const ImageAIOutputs outputs = aiOutputs(settings);
    if (!outputs.any()) return;
    const Uuid id = item->id();
    if (aiTasks_.contains(id)) return;
    // The attempt outlives its task, so a finished pre-pass is not repeated for the same content
    // and outputs, whether or not it succeeded.
    if (auto made = aiAttempts_.find(id); made != aiAttempts_.end() && settings.sameRenderedContent(made->second) &&
                                         aiOutputs(made->second) == outputs) {
        return;
    }
    aiAttempts_.insert_or_assign(id, settings);
    auto task = std::make_shared<AITask>();
    aiTasks_.insert_or_assign(id, task);
    refreshActivity();
    // The pre-pass starts from the event loop, like any asynchronous task.
    QMetaObject::invokeMethod(
        this,
        [this, task, item, settings] {
            // The task may have been cancelled between being posted and being run.
            if (task->cancelled) return;
            QPointer<ImageListSizeEstimator> self(this);
            auto stop = processAI_(item, settings, [self, task, id = item->id()] {
                if (!self || task->cancelled) return;
                // Compares the task itself, not just the id, so the end of one pre-pass cannot
                // remove a later one for the same item.
                if (auto found = self->aiTasks_.find(id); found != self->aiTasks_.end() && found->second == task) {
                    self->aiTasks_.erase(found);
                }
                self->refreshActivity();
            });
            if (!task->cancelled) task->stop = std::move(stop);
        },
        Qt::QueuedConnection);
}

// MARK: Export holds and outside results

void ImageListSizeEstimator::beginExportHold() {
    // Holds are counted because exports may overlap; the count also keeps new description
    // pre-passes from starting.
    ++exportHoldCount_;
    queue_.setSuspended(true);
}

void ImageListSizeEstimator::endExportHold() {
    // An export may end on another thread, so the call is repeated on the main thread, where the
    // count and the maps are used.
    if (!isMainThread()) {
        QPointer<ImageListSizeEstimator> self(this);
        runOnMainThread([self] {
            if (self) self->endExportHold();
        });
        return;
    }
    // From 2 the count drops to 1 and the queue stays suspended; from 1 it drops to 0 and work
    // resumes. An end without a begin also lands on 0, never below.
    if (exportHoldCount_ >= 2) {
        --exportHoldCount_;
        return;
    }
    exportHoldCount_ = 0;
    queue_.setSuspended(false);
    // Starts what was skipped during the hold, such as pre-passes.
    resumeWork(std::nullopt);
}

// Shows the item as estimating while its size is being found outside this class. The mark stays
// until releaseExternal or takeExportResult removes it.
void ImageListSizeEstimator::markExternal(const Item& item) {
    externalIDs_.insert(item.id());
    refreshActivity();
}

void ImageListSizeEstimator::releaseExternal(const Item& item) {
    externalIDs_.erase(item.id());
    refreshActivity();
}

// Lets an export's encoding double as the estimate. The external mark goes in every case, but the
// size is stored only if the export's settings match the requested ones, or if nothing has been
// requested yet.
void ImageListSizeEstimator::takeExportResult(const Item& item, const std::optional<EncodedImage>& encoded,
                                              const ProcessParams& settings) {
    externalIDs_.erase(item.id());
    if (encoded && (!requestedSettings_ || settings.sameEncodedOutputIgnoringWrittenValues(*requestedSettings_))) {
        storeEstimate(item.id(), Estimate::make(settings, EstimateEncoding::of(*encoded)));
    }
    refreshActivity();
}

} // namespace pluff

// Compiled here rather than with the other meta-object code, after glib's headers.
#include "moc_ImageListSizeEstimator.cpp"

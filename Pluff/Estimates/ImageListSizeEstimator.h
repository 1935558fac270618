#pragma once
// The image list's size estimates: for every listed image, how large its output file will be
// with the settings in use, made by the real render-and-encode step on the estimates queue.
//
// - Estimates are never discarded when the settings change: each keeps the settings and geometry
//   it was made for, and `hasCurrentEstimate` decides by comparison whether it still holds.
// - A slow encode of a large picture first publishes a forecast of its bytes (SizeForecast.h),
//   current but marked `forecast`; its operation goes on to the exact estimate, and an item with
//   only a forecast is estimated again when its operation was stopped.
// - Automatic requests (`update`) are debounced; explicit ones (`estimateNow`) run at once. Items
//   without a current estimate start first, the item on screen leading them.
// - Every operation has a generation. Cancelling an operation forgets its generation, and an
//   operation whose generation is no longer the item's latest publishes nothing and counts no
//   failure. Generations are unique across items, so a forgotten one never comes back.
// - An item gets at most `maxAttempts` failed encodes; then it is in `failedIDs` until the next
//   `update` (all items) or an `estimateNow` that names it.
// - Export holds: while an export runs the queue is suspended and no description pre-pass
//   starts; exports hand their encodings back as estimates (`takeExportResult`).
//
// Threads: everything here runs on the main thread (the Qt event loop), except the operations'
// bodies on the queue, which read only the generations (under their own lock) and the item
// through its own locks. The published values change on the main thread and each change is
// announced by its signal, only when the value really changed.

// The item and settings headers reach glib (through libvips), whose members are named like
// Qt's keywords: they come before any Qt header.
#include "Pluff/Estimates/EstimateServices.h"
#include "Pluff/Estimates/SizeEstimate.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/SettingKey.h"
#include "Pluff/Runtime/Timers.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pluff {

// Whether sizes are estimated as the settings change (the list and the export bar follow it), or
// only when asked.
inline constexpr SettingKey<bool> autoEstimateCompressedSizeKey{"autoEstimateCompressedSizeKey", true};

class ImageListSizeEstimator : public QObject {
    Q_OBJECT
public:
    using ItemPtr = std::shared_ptr<Item>;
    using Estimate = SizeEstimate;
    using AutoEstimateEnabled = std::function<bool()>;
    // The description pre-pass of one item; runs on the main thread and calls `done` there when
    // the description service has finished (at once or later). Returns the call that stops it.
    using ProcessAI = std::function<std::function<void()>(const ItemPtr& item, const ProcessParams& settings,
                                                          std::function<void()> done)>;

    static constexpr std::int64_t maxAttempts = 6;

    // `debounce` in seconds; zero, negative or not a number runs automatic batches at once.
    ImageListSizeEstimator(OperationQueue& queue, std::shared_ptr<EstimateServices> services,
                           AutoEstimateEnabled autoEstimateEnabled, ProcessAI processAI, double debounce,
                           TimerSource& timers = TimerSource::qt(), QObject* parent = nullptr);
    ~ImageListSizeEstimator() override;

    // The application's estimator: the shared estimates queue, the user default
    // autoEstimateCompressedSizeKey, a 0.3 s debounce, and the
    // installed description service as the pre-pass (following the live settings).
    static ImageListSizeEstimator& shared();

    // MARK: Published values
    const std::map<Uuid, Estimate>& estimates() const { return estimates_; }
    const std::map<Uuid, PixelSize>& originalPixels() const { return originalPixels_; }
    const std::set<Uuid>& estimatingIDs() const { return estimatingIDs_; }
    const std::set<Uuid>& failedIDs() const { return failedIDs_; }
    // Why the item's last encode failed, when the image itself could say (a damaged file in its
    // decoder's words, a decode too large for the memory decodes share, a refused output).
    std::optional<std::string> failureReason(const Uuid& id) const;
    bool isProcessing() const { return isProcessing_; }

    // MARK: Requests
    // The automatic request of the image list with all its items.
    void update(const std::vector<ItemPtr>& items, const ProcessParams& settings);
    // Estimates these items at once, whether or not automatic estimation is on.
    void estimateNow(const std::vector<ItemPtr>& items, const ProcessParams& settings);
    // The list's items right after `update`; with automatic estimation off, newcomers are
    // estimated once.
    void noteAppearedItems(const std::vector<ItemPtr>& items, const ProcessParams& settings);
    // Stops all work; estimates stay. The next request starts again.
    void halt();
    std::optional<Estimate> estimate(const Item& item) const;
    std::optional<PixelSize> originalPixels(const Item& item) const;
    // Whether the explicit processing command has anything to do for these items.
    bool canProcess(const std::vector<ItemPtr>& items, const ProcessParams& settings, bool isBusy) const;
    bool hasCurrentEstimate(const Item& item, const ProcessParams& settings) const;

    // MARK: Export holds and outside results
    void beginExportHold();
    // May be called on any thread; the resumed work starts on the main thread.
    void endExportHold();
    void markExternal(const Item& item);
    void releaseExternal(const Item& item);
    // An export's or copy's encoding of the item, made with `settings`; nothing when it gave none.
    void takeExportResult(const Item& item, const std::optional<EncodedImage>& encoded, const ProcessParams& settings);
    std::int64_t exportHoldCount() const { return exportHoldCount_; }

    // MARK: Scheduling
    std::vector<ItemPtr> batchOrder(const std::vector<ItemPtr>& items, const ProcessParams& settings) const;
    bool needsEstimate(const Item& item, const ProcessParams& settings) const;
    // Failed attempts of the item since they were last reset.
    std::int64_t attempts(const Uuid& id) const;
    bool isHalted() const { return halted_; }
    // How many item generations are remembered (one per live operation at most).
    std::size_t generationCount() const;

signals:
    void estimatesChanged();
    void originalPixelsChanged();
    void estimatingIDsChanged();
    void failedIDsChanged();
    void isProcessingChanged();

private:
    struct Core;
    struct AITask {
        bool cancelled = false;
        std::function<void()> stop; // ends the service's wait
        void cancel() {
            cancelled = true;
            if (auto call = std::exchange(stop, nullptr)) call();
        }
    };

    void recordRequest(const std::vector<ItemPtr>& items, const ProcessParams& settings, bool resetAttempts);
    void rebuildRequestedIndex();
    void cancelStaleWork(const std::vector<ItemPtr>& items, const ProcessParams& settings);
    void adoptCachedEncodings(const std::vector<ItemPtr>& items, const ProcessParams& settings);
    void loadOriginalPixels(const std::vector<ItemPtr>& items);
    // Recomputes the estimating IDs, or, while a batch is being queued, once at its end.
    void refreshActivity();
    class ActivityBatch;
    void storeEstimate(const Uuid& id, Estimate estimate);
    void setFailedIDs(std::set<Uuid> ids);
    std::vector<ItemPtr> activeRequestedItems() const;

    void scheduleBatch(const ProcessParams& settings);
    void runPendingBatch();
    void runBatch(const std::vector<ItemPtr>& items, const ProcessParams& settings);
    void resumeWork(const std::optional<Uuid>& id);
    void enqueueEstimate(const ItemPtr& item, const ProcessParams& settings);
    void cancelOperation(const Uuid& id);
    void finishEstimate(const Uuid& id, std::uint64_t generation, const ProcessParams& settings,
                        const std::optional<EstimateEncoding>& encoded, const std::string& failure = {});
    // A quick figure while the operation's encode runs: shown until its exact estimate comes.
    void storeForecast(const Uuid& id, std::uint64_t generation, const ProcessParams& settings,
                       const EstimateEncoding& encoded);
    // A current estimate that is not only a forecast.
    bool hasExactEstimate(const Item& item, const ProcessParams& settings) const;
    void operationEnded(const Uuid& id, std::uint64_t generation);
    void startDescriptionPrepass(const ItemPtr& item, const ProcessParams& settings);

    // Published.
    std::map<Uuid, Estimate> estimates_;
    std::map<Uuid, PixelSize> originalPixels_;
    std::set<Uuid> estimatingIDs_;
    std::set<Uuid> failedIDs_;
    std::map<Uuid, std::string> failureReasons_; // of failed encodes, until an estimate is stored
    bool isProcessing_ = false;

    // Main thread.
    std::shared_ptr<Core> core_; // the generations, shared with running operations
    std::map<Uuid, OperationPtr> operations_;
    std::map<Uuid, ProcessParams> operationSettings_;
    std::map<Uuid, ImageGeometry> operationGeometries_;
    std::map<Uuid, std::shared_ptr<AITask>> aiTasks_;
    std::map<Uuid, ProcessParams> aiAttempts_;
    std::map<Uuid, std::int64_t> attempts_;
    std::set<Uuid> forcedIDs_;
    std::set<Uuid> seenIDs_;
    std::set<Uuid> originalPixelsAsked_; // being probed for their pixel size
    bool halted_ = false;
    std::set<Uuid> externalIDs_;
    std::vector<ItemPtr> requestedItems_;
    std::map<Uuid, ItemPtr> requestedItemsByID_;
    std::optional<ProcessParams> requestedSettings_;
    std::unique_ptr<SingleShotTimer> batchDebounce_;
    std::optional<ProcessParams> batchSettings_; // the settings the pending batch keeps
    std::int64_t exportHoldCount_ = 0;
    int activityBatches_ = 0;
    bool activityRefreshHeld_ = false;

    OperationQueue& queue_;
    std::shared_ptr<EstimateServices> services_;
    double debounce_;
    AutoEstimateEnabled autoEstimateEnabled_;
    ProcessAI processAI_;
};

} // namespace pluff

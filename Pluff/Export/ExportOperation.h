#pragma once
// One export batch: a fixed list of items, a snapshot of the settings, a destination, a subfolder
// template and the batch values. It waits for descriptions when the settings use them, plans every
// output on the main thread, renders and encodes the items in parallel on the export queue
// (one worker per core) and writes each through its ExportWriter, whose lock serialises only
// folder creation, name choice and the final rename.
//
// - Main thread: construction, start(), cancel(), the planning, every counter and signal, and the
//   completion handler, which is called exactly once, right after the final status is set.
// - The item work holds only what it needs (never the operation itself), so an operation dropped
//   mid-batch is destroyed on the main thread; results of running items still arrive and update
//   the counters after a cancel, but the status stays cancelled.
// - The running total of bytes saved is kept in the user defaults under "totalBytesSavedKey".
// - A batch that completes without a destination error reports its features as usage metrics
//   (App/ExportMetrics.h; sent only with the user's consent) and keeps the request while it runs.

#include "Pluff/Descriptions/DescriptionWait.h"
#include "Pluff/Export/ExportPlan.h"
#include "Pluff/Export/ExportWriter.h"
#include "Pluff/Runtime/SettingKey.h"
#include "Pluff/Telemetry/AppTracking.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Uuid.h"

#include <QObject>
#include <QSettings>
#include <QString>

#include <any>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pluff {

class Operation;
class OperationQueue;

enum class ExportStatus { waiting, exporting, completed, cancelled };

// The bytes of one encoded output and whatever the encoder wants to hand the size estimator with
// them (its own picture and geometry).
struct ExportEncoding {
    std::vector<std::uint8_t> data;
    std::any detail;
};
using ExportEncodingPtr = std::shared_ptr<const ExportEncoding>;

// The render-and-encode step with one batch's settings, as the item work uses it. Any thread;
// failures are an empty result, never an exception.
class ExportEncoder {
public:
    virtual ~ExportEncoder() = default;
    // Runs the analyses the settings need that the item lacks.
    virtual void prepareAnalyses(Item& item) = 0;
    // A cached encoding still valid for the item, the settings and this output's metadata values.
    virtual ExportEncodingPtr cachedEncoding(const ExportItem& output, const ExportBatch& batch) = 0;
    virtual ExportEncodingPtr encode(const ExportItem& output, const ExportBatch& batch,
                                     const std::function<bool()>& isCancelled) = 0;
    virtual void storeEncoding(const ExportEncodingPtr& encoding, const ExportItem& output,
                               const ExportBatch& batch) = 0;
    // Why the batch's format refuses this output without rendering it (a message for the user);
    // nothing when it does not.
    virtual std::optional<std::string> refusalReason(const ExportItem&, const ExportBatch&) { return std::nullopt; }
};

// The size estimator as exports use it: holds, busy marks and results taken as estimates.
// Main thread.
class ExportEstimates {
public:
    virtual ~ExportEstimates() = default;
    virtual void beginExportHold() = 0;
    virtual void endExportHold() = 0;
    virtual void markExternal(const Item& item) = 0;
    virtual void releaseExternal(const Item& item) = 0;
    // `encoding` is empty when the item gave none.
    virtual void takeExportResult(const Item& item, const ExportEncodingPtr& encoding) = 0;
};

// The description pass: makes the AI slugs and captions the settings use, then calls `done` on
// the main thread, saying whether it gave up on a model that took too long. It reports no other
// failure. It returns the call that stops it early (the export's cancel, or its Stop), which
// cancels the description jobs only this pass waits for.
using DescriptionPass = std::function<DescriptionWaitCancel(const std::vector<std::shared_ptr<Item>>& items,
                                                            const ProcessParams& settings, DescriptionWaitDone done)>;

class ExportOperation : public QObject, public std::enable_shared_from_this<ExportOperation> {
    Q_OBJECT
public:
    // The running total of bytes saved by exports and the watched folders.
    static constexpr SettingKey<long long> totalBytesSavedKey{"totalBytesSavedKey", 0};

    struct Setup {
        std::vector<std::shared_ptr<Item>> items;
        ExportSettings settings; // the effective settings
        std::filesystem::path destination; // a folder, or the output file of a single save-as
        ExportDestinationKind destinationKind = ExportDestinationKind::folder;
        std::optional<std::vector<int>> itemIndices; // kept only when one per item
        std::optional<Error> destinationError;       // every item fails unprocessed
        std::string folderTemplate;
        ExportBatch batch;
        bool revealsInFinder = true;
        std::shared_ptr<ExportEncoder> encoder;
        std::shared_ptr<ExportEstimates> estimates; // may be empty
        DescriptionPass describe;                   // may be empty: nothing to wait for
        CaptureDateReader captureDate;              // may be empty: no capture dates
        OperationQueue* queue = nullptr;            // default: the shared export queue
        QSettings* defaults = nullptr;              // default: the application's user defaults
        // Sends the batch's metrics; none: the shared statistics sender.
        std::function<std::shared_ptr<TrackingRequest>(const Metrics&)> sendMetrics;
    };

    explicit ExportOperation(Setup setup);
    ~ExportOperation() override;

    // Starts the operation once; a second start, or one after a cancel, does nothing.
    virtual void start(std::function<void(ExportStatus)> completion);
    virtual void cancel();
    // The program quits: outputs not started never start and running ones stop where they can,
    // with no failure told and no other change; once the background work has ended one line in the
    // log says how many of the outputs were written. Nothing for an operation that has ended.
    void stopAtQuit();
    // While the operation waits for descriptions: stops waiting, and the items not described yet
    // are named and written without theirs.
    void skipDescriptions();

    const Uuid& id() const { return id_; }
    const std::vector<std::shared_ptr<Item>>& items() const { return items_; }
    int itemCount() const { return itemCount_; }
    const ExportSettings& settings() const { return settings_; }
    const std::filesystem::path& destinationURL() const { return destination_; }
    bool revealsInFinder() const { return revealsInFinder_; }
    const std::optional<std::vector<int>>& itemIndices() const { return itemIndices_; }
    const std::vector<ExportItem>& exportItems() const { return exportItems_; }

    ExportStatus status() const { return status_; }
    // Whether the operation still waits for the descriptions its settings use, and how many of its
    // items are no longer waiting for theirs.
    bool isDescribing() const { return describeCancelled_ != nullptr; }
    int describedItemCount() const;
    // What the user should know about the descriptions of a finished wait ("The local image model
    // took too long; …"); empty when there is nothing to say.
    const QString& descriptionNotice() const { return descriptionNotice_; }
    float progress() const { return progress_; }
    int completedItemCount() const { return completedItemCount_; }
    int failedItemCount() const { return failedItemCount_; }
    const std::vector<std::string>& failedFilenames() const { return failedFilenames_; }
    // Why outputs failed, in the order they failed, for each failure with a known reason: "name.ext:
    // reason" where the encoder refused an output, the write's own sentence (naming its file or
    // folder) where the file could not be written, and the destination's error where the
    // destination could not be prepared (once for all its outputs).
    const std::vector<std::string>& failureReasons() const { return failureReasons_; }
    const std::vector<std::filesystem::path>& exportedURLs() const { return exportedURLs_; }
    // The items whose original file an output was written over ("Replace existing files" beside
    // the originals), in the order they were written.
    const std::vector<std::shared_ptr<Item>>& replacedOriginals() const { return replacedOriginals_; }
    std::uint64_t totalBytesRead() const { return totalBytesRead_; }
    std::uint64_t totalBytesWritten() const { return totalBytesWritten_; }
    std::uint64_t totalBytesSaved() const { return totalBytesSaved_; }

    // The one-line status of the activity list.
    QString statusText() const;
    // What went wrong, one line per failure, at most `limit` lines and then "and N more": the
    // reasons where known, else the names of the outputs that failed. Empty without failures.
    QString failureDetails(int limit = 6) const;
    // More than one distinct subfolder list among the planned outputs.
    bool writesToSeveralFolders() const;

    // Drops what only the running export needed (items, plan, queued work); counts and written
    // files stay for the activity list.
    void releaseItemData();

signals:
    void statusChanged();
    // progress, counts, failed names or bytes saved changed.
    void countsChanged();

protected:
    // The first steps of start(): false when the operation was started or ended before; otherwise
    // keeps the completion and sets the status to exporting.
    bool begin(std::function<void(ExportStatus)> completion);
    // Ends the operation once with `status`; later calls do nothing.
    void finish(ExportStatus status);
    void setStatus(ExportStatus status);
    // One planned output finished (written, failed or cancelled while running).
    void itemDidFinish();
    void recordFailure(const std::string& filename, const std::optional<std::string>& reason = std::nullopt);
    void noteWritten(const std::filesystem::path& url) { exportedURLs_.push_back(url); }
    void run();

private:
    struct Work;
    void addSavedBytes(const ExportItem& output, std::uint64_t written);
    void completeItem(const ExportItem& output, const std::optional<std::filesystem::path>& url,
                      const ExportEncodingPtr& encoding);
    QSettings& defaults();

    const Uuid id_;
    std::vector<std::shared_ptr<Item>> items_;
    const int itemCount_;
    const ExportSettings settings_;
    const std::filesystem::path destination_;
    const ExportDestinationKind destinationKind_;
    const std::optional<std::vector<int>> itemIndices_;
    const bool revealsInFinder_;
    const std::optional<Error> destinationError_;
    const std::string folderTemplate_;
    const ExportBatch batch_;
    std::shared_ptr<ExportEncoder> encoder_;
    std::shared_ptr<ExportEstimates> estimates_;
    DescriptionPass describe_;
    CaptureDateReader captureDate_;
    OperationQueue* queue_;
    QSettings* defaults_;
    std::unique_ptr<QSettings> ownDefaults_;
    std::function<std::shared_ptr<TrackingRequest>(const Metrics&)> sendMetrics_;
    std::shared_ptr<TrackingRequest> metricsRequest_;

    std::vector<ExportItem> exportItems_;
    ExportStatus status_ = ExportStatus::waiting;
    float progress_ = 0;
    int completedItemCount_ = 0;
    int failedItemCount_ = 0;
    std::vector<std::string> failedFilenames_;
    std::vector<std::string> failureReasons_;
    std::vector<std::filesystem::path> exportedURLs_;
    std::vector<std::shared_ptr<Item>> replacedOriginals_;
    std::uint64_t totalBytesRead_ = 0;
    std::uint64_t totalBytesWritten_ = 0;
    std::uint64_t totalBytesSaved_ = 0;
    int remainingItemCount_ = 0;
    std::shared_ptr<std::atomic<int>> writtenCount_ = std::make_shared<std::atomic<int>>(0); // by the item work
    std::vector<std::shared_ptr<Operation>> workOperations_;
    std::function<void(ExportStatus)> completionHandler_;
    std::shared_ptr<bool> describeCancelled_; // the pending description pass, when there is one
    std::function<void()> stopDescribing_;    // ends that pass early
    QString descriptionNotice_;
};

} // namespace pluff

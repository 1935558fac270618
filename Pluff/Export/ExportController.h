#pragma once
// The one place where exports are started, queued and watched. The central model owns one
// controller for the life of the application.
//
// - Exports to disk run one at a time, in the order asked for; a promised export (an image dragged
//   out as a file) starts at once, outside that order, and never plays a sound or reveals files.
// - The aggregates (items to do, items done, busy) cover every waiting or running operation.
// - A run is the span from the first registration while idle until nothing is active. When its
//   last operation ends completed and the run wrote at least one file, the completion sound is
//   asked for (when interface sounds are on), `celebrationBurstID` goes up by one and, when the
//   user asked for it, the destination is opened or the written files are revealed. A run ending
//   cancelled, or one in which nothing was written, ends silently.
// - Registering takes one export hold on the size estimator; it is released when the operation
//   ends, completed or cancelled (also while it was still waiting), or when the controller goes.
// - Finished operations move to `recentExports` (newest first, at most five) once the run is over.
// - Main thread only; operation signals are taken through the event loop, after the change.

#include "Pluff/Export/ExportOperation.h"
#include "Pluff/Export/FileManager.h"

#include <QMetaObject>
#include <QPointer>
#include <QObject>
#include <QSettings>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

// How a promised export of a dragged-out file ended when it wrote nothing.
enum class PromisedExportError { writeFailed, cancelled };

class ExportController : public QObject {
    Q_OBJECT
public:
    // Whether a finished export shows what it wrote in the file manager.
    static constexpr SettingKey<bool> autoOpenDestinationKey{"autoOpenDestinationAfterSaveKey", false};
    static constexpr int recentExportLimit = 5;

    using OperationFactory = std::function<std::shared_ptr<ExportOperation>(ExportOperation::Setup)>;

    // What the controller hands every operation, and where it reports.
    struct Services {
        std::shared_ptr<ExportEstimates> estimates;   // may be empty
        std::shared_ptr<FileManager> fileManager;     // default: the desktop's
        QSettings* defaults = nullptr;                // default: the application's user defaults
        DescriptionPass describe;
        CaptureDateReader captureDate;                // default: sourceCaptureDate
        OperationQueue* queue = nullptr;              // default: the shared export queue
        std::function<std::string()> selectedPresetName; // for new batches; default: none
        OperationFactory makeOperation;               // default: a plain ExportOperation
    };

    // One export to disk.
    struct Request {
        std::vector<std::shared_ptr<Item>> items;
        ExportSettings settings;                 // effective
        std::shared_ptr<ExportEncoder> encoder;  // the render-and-encode step for these settings
        std::filesystem::path destination;
        // A folder, or (file) the output file the user chose for a single save-as.
        ExportDestinationKind destinationKind = ExportDestinationKind::folder;
        std::optional<std::vector<int>> itemIndices;
        std::optional<Error> destinationError;
        std::string folderTemplate;
        std::optional<ExportBatch> batch; // none: made now
    };

    explicit ExportController(QObject* parent = nullptr);
    explicit ExportController(Services services, QObject* parent = nullptr);
    ~ExportController() override;

    // Registers an operation and starts it when nothing else is exporting.
    std::shared_ptr<ExportOperation> exportBatch(Request request);
    // Exports one item to `file` at once and reports how it went: nothing when written.
    std::shared_ptr<ExportOperation>
    exportPromised(const std::shared_ptr<Item>& item, ExportSettings settings, std::shared_ptr<ExportEncoder> encoder,
                   const std::filesystem::path& file,
                   std::function<void(std::optional<PromisedExportError>)> completion);

    const std::vector<std::shared_ptr<ExportOperation>>& exportOperations() const { return exportOperations_; }
    const std::vector<std::shared_ptr<ExportOperation>>& recentExports() const { return recentExports_; }
    int activeCompletedCount() const { return activeCompletedCount_; }
    int activeTotalCount() const { return activeTotalCount_; }
    bool busy() const { return busy_; }
    int celebrationBurstID() const { return celebrationBurstID_; }

    // The program quits: every export not ended stops (ExportOperation::stopAtQuit) and none
    // starts any more.
    void stopAtQuit();

    // Recomputes the aggregates; when nothing is active, closes the run.
    void updateAggregates();
    // Starts the first waiting operation when none is exporting; true when it started one.
    bool startNextOperationIfIdle();

signals:
    // The operation list, the recent exports or an aggregate changed.
    void changed();
    void celebrationBurstIDChanged(int id);
    // The window plays the export-completed sound.
    void completionSoundRequested();
    // An export to disk (not a dragged-out file) completed with failed outputs; the window says so.
    void exportFailed(const std::shared_ptr<pluff::ExportOperation>& operation);
    // An export ended (completed or cancelled) having written over these items' original files.
    void originalsReplaced(const std::vector<std::shared_ptr<pluff::Item>>& items);

private:
    struct Pending {
        std::filesystem::path url;
        bool spread = false;
    };

    std::shared_ptr<ExportOperation> registerOperation(ExportOperation::Setup setup);
    ExportBatch makeBatch() const;
    QMetaObject::Connection onStatus(const std::shared_ptr<ExportOperation>& operation,
                                     std::function<void(ExportStatus)> handler);
    void observe(const std::shared_ptr<ExportOperation>& operation);
    void endOfQueue(ExportStatus status);
    void revealPendingResults();
    void archiveFinishedOperations();
    QSettings& defaults();

    Services services_;
    std::unique_ptr<QSettings> ownDefaults_;
    std::vector<std::shared_ptr<ExportOperation>> exportOperations_;
    std::vector<std::shared_ptr<ExportOperation>> recentExports_;
    int activeCompletedCount_ = 0;
    int activeTotalCount_ = 0;
    bool busy_ = false;
    int celebrationBurstID_ = 0;
    std::map<Uuid, std::vector<QMetaObject::Connection>> operationSubscribers_;
    std::vector<std::shared_ptr<ExportOperation>> held_; // operations whose estimator hold is in force
    QMetaObject::Connection statusSubscriber_;
    int statusGeneration_ = 0;
    std::vector<std::filesystem::path> pendingFinderURLs_;
    std::vector<Pending> pendingFinderDestinations_;
    bool runWroteFiles_ = false;
    bool quitting_ = false;
};

} // namespace pluff

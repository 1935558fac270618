/*
 * Runs batch exports one at a time in the order they were registered, while promised files start
 * at once beside that queue. Each operation is registered first, which takes an estimate hold and
 * watches its status; its first final status gives the hold back. Results gather over a run of
 * batches and are announced when a batch ends and no other can be started. Status handlers arrive
 * through the event loop, so they check that they still apply before they act. Finished operations
 * stay in the active list until none is active, then move to the recent ones together.
 */
#include "Pluff/Export/ExportController.h"

#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/StoredValues.h"

#include <algorithm>
#include <chrono>

namespace pluff {

namespace fs = std::filesystem;

namespace {

bool isFinished(ExportStatus status) {
    return status == ExportStatus::completed || status == ExportStatus::cancelled;
}

bool isActive(const ExportOperation& operation) { return !isFinished(operation.status()); }

} // namespace

ExportController::ExportController(QObject* parent) : ExportController(Services{}, parent) {}

ExportController::ExportController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // These three are called without a check later, so they need a default; the estimates and the
    // preset name may stay empty and are tested at each use.
    if (!services_.fileManager) services_.fileManager = desktopFileManager();
    if (!services_.captureDate) services_.captureDate = sourceCaptureDate;
    if (!services_.makeOperation) {
        services_.makeOperation = [](ExportOperation::Setup setup) {
            return std::make_shared<ExportOperation>(std::move(setup));
        };
    }
}

ExportController::~ExportController() {
    // Holds of operations that have not ended yet go with the controller.
    if (services_.estimates) {
        // One end for each entry left in held_, since registerOperation began one hold per entry.
        for (std::size_t i = 0; i < held_.size(); ++i) services_.estimates->endExportHold();
    }
    for (const auto& [id, connections] : operationSubscribers_) {
        for (const auto& connection : connections) disconnect(connection);
    }
    disconnect(statusSubscriber_);
}

QSettings& ExportController::defaults() {
    if (services_.defaults) return *services_.defaults;
    // Created on first use and then kept, so the returned reference stays valid as long as the
    // controller.
    if (!ownDefaults_) ownDefaults_ = std::make_unique<QSettings>();
    return *ownDefaults_;
}

ExportBatch ExportController::makeBatch() const {
    ExportBatch batch;
    batch.date = std::chrono::system_clock::now();
    // The cast is needed because defaults() may create the settings object on its first call.
    batch.variables = CustomVariableStore::variableValues(
        const_cast<ExportController*>(this)->defaults());
    if (services_.selectedPresetName) batch.presetName = services_.selectedPresetName();
    return batch;
}

// Both kinds of export pass through here before they start, so no status change is missed. The
// hold begins now, even if the operation still has to wait its turn, and held_ records that one
// end is owed for it. The controller's services replace whatever the setup carried in those
// fields.
std::shared_ptr<ExportOperation> ExportController::registerOperation(ExportOperation::Setup setup) {
    setup.estimates = services_.estimates;
    setup.describe = services_.describe;
    setup.captureDate = services_.captureDate;
    setup.queue = services_.queue;
    setup.defaults = services_.defaults;
    auto operation = services_.makeOperation(std::move(setup));
    exportOperations_.push_back(operation);
    if (services_.estimates) services_.estimates->beginExportHold();
    held_.push_back(operation);
    observe(operation);
    updateAggregates();
    return operation;
}

std::shared_ptr<ExportOperation> ExportController::exportBatch(Request request) {
    ExportOperation::Setup setup;
    setup.items = std::move(request.items);
    setup.settings = std::move(request.settings);
    setup.destination = std::move(request.destination);
    setup.destinationKind = request.destinationKind;
    setup.itemIndices = std::move(request.itemIndices);
    setup.destinationError = std::move(request.destinationError);
    setup.folderTemplate = std::move(request.folderTemplate);
    setup.batch = request.batch ? std::move(*request.batch) : makeBatch();
    setup.revealsInFinder = true;
    setup.encoder = std::move(request.encoder);
    auto operation = registerOperation(std::move(setup));
    // When another operation is exporting this does nothing, and the new one stays waiting until a
    // later end starts it.
    startNextOperationIfIdle();
    return operation;
}

std::shared_ptr<ExportOperation>
ExportController::exportPromised(const std::shared_ptr<Item>& item, ExportSettings settings,
                                 std::shared_ptr<ExportEncoder> encoder, const fs::path& file,
                                 std::function<void(std::optional<PromisedExportError>)> completion) {
    ExportOperation::Setup setup;
    setup.items = {item};
    setup.settings = std::move(settings);
    setup.destination = file;
    setup.destinationKind = ExportDestinationKind::file;
    setup.batch = makeBatch();
    setup.revealsInFinder = false;
    setup.encoder = std::move(encoder);
    auto operation = registerOperation(std::move(setup));
    QPointer<ExportController> self(this);
    std::weak_ptr<ExportOperation> weak = operation;
    // Started directly, without a turn in the queue. The callback captures the operation weakly,
    // because a shared pointer would keep it alive for as long as the callback itself is kept.
    operation->start([self, weak, completion = std::move(completion)](ExportStatus status) {
        auto finished = weak.lock();
        if (status == ExportStatus::completed) {
            // There is one item, so a single failure means the promised file failed; an operation
            // that is already gone counts as failed too.
            const bool failed = !finished || finished->failedItemCount() >= 1;
            if (completion) completion(failed ? std::optional(PromisedExportError::writeFailed) : std::nullopt);
        } else if (completion) {
            completion(PromisedExportError::cancelled);
        }
        // The completion is called even if the controller is gone. A batch that found this export
        // running was left waiting, so the queue is tried again here.
        if (self) {
            self->updateAggregates();
            self->startNextOperationIfIdle();
        }
    });
    return operation;
}

QMetaObject::Connection ExportController::onStatus(const std::shared_ptr<ExportOperation>& operation,
                                                   std::function<void(ExportStatus)> handler) {
    // The value is taken when it changes and handed on through the event loop, after the change.
    std::weak_ptr<ExportOperation> weak = operation;
    // The direct connection reads the status inside the signal; read in the queued call instead,
    // two quick changes would both report the later one. A call already posted still arrives after
    // a disconnect, so handlers must tolerate late ones.
    return connect(
        operation.get(), &ExportOperation::statusChanged, this,
        [this, weak, handler = std::move(handler)] {
            auto changed = weak.lock();
            if (!changed) return;
            QMetaObject::invokeMethod(
                this, [handler, status = changed->status()] { handler(status); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void ExportController::observe(const std::shared_ptr<ExportOperation>& operation) {
    std::weak_ptr<ExportOperation> weak = operation;
    const Uuid id = operation->id();
    auto& connections = operationSubscribers_[id];
    connections.push_back(connect(
        operation.get(), &ExportOperation::countsChanged, this, [this] { updateAggregates(); }, Qt::QueuedConnection));
    // Disconnecting inside this handler is fine, because the posted call runs its own copy of it.
    connections.push_back(onStatus(operation, [this, weak, id](ExportStatus status) {
        if (!isFinished(status)) {
            updateAggregates();
            return;
        }
        // The first final status: release the hold and stop watching.
        auto finished = weak.lock();
        // Finding the entry in held_ makes the release happen once: a second final status already
        // on its way finds nothing and ends no hold.
        const auto held = std::find(held_.begin(), held_.end(), finished);
        if (finished && held != held_.end()) {
            held_.erase(held);
            if (services_.estimates) services_.estimates->endExportHold();
        }
        if (auto entry = operationSubscribers_.find(id); entry != operationSubscribers_.end()) {
            for (const auto& connection : entry->second) disconnect(connection);
            operationSubscribers_.erase(entry);
        }
        updateAggregates();
    }));
}

void ExportController::stopAtQuit() {
    // Set first, so that an operation ending because of the stop cannot start the next one.
    quitting_ = true;
    for (const auto& operation : exportOperations_) operation->stopAtQuit();
}

// True only when an operation was started. A promised export that is exporting blocks the queue as
// well.
bool ExportController::startNextOperationIfIdle() {
    if (quitting_) return false;
    for (const auto& operation : exportOperations_) {
        if (operation->status() == ExportStatus::exporting) return false;
    }
    const auto next = std::find_if(exportOperations_.begin(), exportOperations_.end(),
                                   [](const auto& operation) { return operation->status() == ExportStatus::waiting; });
    if (next == exportOperations_.end()) return false;
    std::shared_ptr<ExportOperation> operation = *next;
    disconnect(statusSubscriber_);
    std::weak_ptr<ExportOperation> weak = operation;
    // Marks this start as the latest. If the previous operation had 4, this one gets 5, and a late
    // call that carries 4 is dropped.
    const int generation = ++statusGeneration_;
    statusSubscriber_ = onStatus(operation, [this, generation](ExportStatus status) {
        // Only the first final status of the operation started last ends the queue.
        if (generation != statusGeneration_ || !isFinished(status)) return;
        // Both steps come before endOfQueue, which may start the next operation and store its
        // subscription in the same member; disconnecting afterwards would cut off the new one.
        ++statusGeneration_;
        disconnect(statusSubscriber_);
        endOfQueue(status);
    });
    QPointer<ExportController> self(this);
    operation->start([self, weak](ExportStatus status) {
        auto ended = weak.lock();
        // Sent for a cancelled export too, since it may have replaced some originals before it
        // stopped; everything below is for completed ones.
        if (self && ended && !ended->replacedOriginals().empty()) emit self->originalsReplaced(ended->replacedOriginals());
        if (!self || !ended || status != ExportStatus::completed) return;
        if (ended->failedItemCount() > 0) emit self->exportFailed(ended);
        if (!ended->exportedURLs().empty()) self->runWroteFiles_ = true;
        if (!ended->revealsInFinder()) return;
        const auto& urls = ended->exportedURLs();
        self->pendingFinderURLs_.insert(self->pendingFinderURLs_.end(), urls.begin(), urls.end());
        self->pendingFinderDestinations_.push_back(Pending{ended->destinationURL(), ended->writesToSeveralFolders()});
    });
    return true;
}

void ExportController::endOfQueue(ExportStatus status) {
    // With batches A and B queued, the end of A only starts B, and the end of B announces the
    // files of both. The status is that of the last batch, so cancelling B announces nothing, even
    // if A wrote files.
    if (startNextOperationIfIdle()) return;
    if (status == ExportStatus::completed && runWroteFiles_) {
        if (readSetting(defaults(), interfaceSoundsEnabledKey)) emit completionSoundRequested();
        ++celebrationBurstID_;
        emit celebrationBurstIDChanged(celebrationBurstID_);
        revealPendingResults();
    }
    // Emptied after a cancelled run too, or the next run would reveal its files.
    pendingFinderURLs_.clear();
    pendingFinderDestinations_.clear();
    runWroteFiles_ = false;
    updateAggregates();
}

void ExportController::revealPendingResults() {
    if (!readSetting(defaults(), autoOpenDestinationKey)) return;
    // A single export spread over several folders opens its destination folder; with two or more
    // exports the files themselves are revealed, spread or not.
    if (pendingFinderDestinations_.size() == 1 && pendingFinderDestinations_.front().spread) {
        services_.fileManager->openFolder(pendingFinderDestinations_.front().url);
        return;
    }
    std::vector<fs::path> existing;
    for (const auto& url : pendingFinderURLs_) {
        // With an error code, exists returns false instead of throwing, so a path that cannot be
        // checked is left out.
        std::error_code error;
        if (fs::exists(url, error)) existing.push_back(url);
    }
    if (!existing.empty()) services_.fileManager->revealFiles(existing);
}

void ExportController::updateAggregates() {
    int total = 0;
    int completed = 0;
    // Kept apart from the total, because an active operation without items still makes the
    // controller busy.
    bool any = false;
    for (const auto& operation : exportOperations_) {
        // Waiting operations count, finished ones drop out. With 4 of 10 items done and a batch of
        // 5 waiting, the totals are 4 of 15; once the first finishes, they are 0 of 5.
        if (!isActive(*operation)) continue;
        any = true;
        total += operation->itemCount();
        completed += operation->completedItemCount();
    }
    if (any) {
        activeTotalCount_ = total;
        activeCompletedCount_ = completed;
        busy_ = true;
    } else {
        archiveFinishedOperations();
        activeTotalCount_ = 0;
        activeCompletedCount_ = 0;
        busy_ = false;
    }
    emit changed();
}

void ExportController::archiveFinishedOperations() {
    std::vector<std::shared_ptr<ExportOperation>> finished;
    for (const auto& operation : exportOperations_) {
        if (!isActive(*operation)) finished.push_back(operation);
    }
    if (finished.empty()) return;
    for (const auto& operation : finished) operation->releaseItemData();
    std::erase_if(exportOperations_, [](const auto& operation) { return !isActive(*operation); });
    // Newest first: A and B finishing before an older X give B, A, X, and the limit cuts from the
    // old end.
    std::vector<std::shared_ptr<ExportOperation>> recent(finished.rbegin(), finished.rend());
    recent.insert(recent.end(), recentExports_.begin(), recentExports_.end());
    if (recent.size() > std::size_t(recentExportLimit)) recent.resize(std::size_t(recentExportLimit));
    recentExports_ = std::move(recent);
}

} // namespace pluff

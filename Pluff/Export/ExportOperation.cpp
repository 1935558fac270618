/*
 * Runs one export batch from waiting to its end. start() may first wait for descriptions; run()
 * then plans the outputs and queues one block per output, and these blocks share a Work record on
 * the queue's threads. They post failures, byte counts and a closing completeItem() to the main
 * thread, where the countdown in itemDidFinish() leads to finish(). finish() settles the status,
 * adds to the stored savings and calls the completion handler. The operation must be owned by a
 * shared_ptr before start(), because the callbacks reach it through weak_from_this().
 */
#include "Pluff/Export/ExportOperation.h"

#include "Pluff/Telemetry/ExportMetrics.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/StoredValues.h"
#include "PluffCore/Base/Log.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

namespace pluff {

namespace fs = std::filesystem;

// What the item work of one batch shares; it outlives the operation when that goes first.
struct ExportOperation::Work {
    Work(std::weak_ptr<ExportOperation> operation, std::shared_ptr<ExportEncoder> encoder,
         const fs::path& destination, ExportDestinationKind kind, std::size_t count, ExportBatch batch,
         std::string extension, bool overwrite, RetainDatesParams retainDates, std::shared_ptr<std::atomic<int>> written)
        : operation(std::move(operation)), encoder(std::move(encoder)), writer(destination, kind, count),
          batch(std::move(batch)), extension(std::move(extension)), overwrite(overwrite), retainDates(retainDates),
          written(std::move(written)) {}

    // Weak, so a queued block doesn't keep a dropped operation alive; posted results are discarded
    // when lock() fails.
    std::weak_ptr<ExportOperation> operation;
    std::shared_ptr<ExportEncoder> encoder;
    // Mutable because process() is const while one writer serves the blocks of the whole batch.
    mutable ExportWriter writer;
    ExportBatch batch;
    std::string extension;
    bool overwrite = false;
    RetainDatesParams retainDates;
    // Shared with the operation, so the count can still be read at quit after either side has
    // gone.
    std::shared_ptr<std::atomic<int>> written; // outputs in place

    void process(const ExportItem& output, Operation& block) const;
};

// Members are initialised in declaration order: items_ must stay declared before itemCount_ and
// itemIndices_, which read its size. Indices that don't match the items one to one are dropped, so
// 3 items with 2 indices leave none.
ExportOperation::ExportOperation(Setup setup)
    : id_(Uuid::random()), items_(std::move(setup.items)), itemCount_(int(items_.size())),
      settings_(std::move(setup.settings)), destination_(std::move(setup.destination)),
      destinationKind_(setup.destinationKind),
      itemIndices_(setup.itemIndices && setup.itemIndices->size() == items_.size() ? std::move(setup.itemIndices)
                                                                                   : std::nullopt),
      revealsInFinder_(setup.revealsInFinder), destinationError_(std::move(setup.destinationError)),
      folderTemplate_(std::move(setup.folderTemplate)), batch_(std::move(setup.batch)),
      encoder_(std::move(setup.encoder)), estimates_(std::move(setup.estimates)), describe_(std::move(setup.describe)),
      captureDate_(std::move(setup.captureDate)), queue_(setup.queue), defaults_(setup.defaults),
      sendMetrics_(std::move(setup.sendMetrics)) {}

// Blocks not yet started find the weak pointer expired; running ones notice the cancel at their
// next isCancelled() check.
ExportOperation::~ExportOperation() {
    for (const auto& block : workOperations_) block->cancel();
}

// The application's own settings are opened on first use, when no store was passed in. A store
// that was passed in is not owned and must outlive the operation.
QSettings& ExportOperation::defaults() {
    if (defaults_) return *defaults_;
    if (!ownDefaults_) ownDefaults_ = std::make_unique<QSettings>();
    return *ownDefaults_;
}

// Signals real changes alone, so code that alters something else shown with the status has to emit
// statusChanged() itself.
void ExportOperation::setStatus(ExportStatus status) {
    if (status_ == status) return;
    status_ = status;
    emit statusChanged();
}

// The handler is stored after the check, so a refused second start can't replace the first
// caller's completion.
bool ExportOperation::begin(std::function<void(ExportStatus)> completion) {
    if (status_ != ExportStatus::waiting) return false;
    completionHandler_ = std::move(completion);
    setStatus(ExportStatus::exporting);
    return true;
}

void ExportOperation::start(std::function<void(ExportStatus)> completion) {
    if (!begin(std::move(completion))) return;
    // With an unusable destination the outputs fail anyway, so the wait for descriptions is
    // skipped and run() records the failures.
    if (destinationError_) {
        run();
        return;
    }
    if (settings_.usesDescriptions && describe_ && !items_.empty()) {
        if (estimates_) {
            for (const auto& item : items_) estimates_->markExternal(*item);
        }
        // This flag belongs to one pass. cancel() sets it to true, which tells a late end of the
        // pass not to run the export.
        auto cancelled = std::make_shared<bool>(false);
        describeCancelled_ = cancelled;
        std::weak_ptr<ExportOperation> weak = weak_from_this();
        auto stop = describe_(items_, settings_.item, [weak, cancelled](DescriptionWaitEnd end) {
            auto self = weak.lock();
            if (!self || *cancelled || self->status_ != ExportStatus::exporting) return;
            // Cleared before the signal below, so listeners already see isDescribing() as false.
            self->describeCancelled_.reset();
            self->stopDescribing_ = nullptr;
            if (end == DescriptionWaitEnd::modelTimedOut) {
                self->descriptionNotice_ = QCoreApplication::translate(
                    "ExportOperation", "The local image model took too long; files were named without descriptions.");
            } else if (end == DescriptionWaitEnd::modelUnavailable) {
                self->descriptionNotice_ = QCoreApplication::translate(
                    "ExportOperation", "The local image model wasn’t available; files were named without descriptions.");
            }
            // The status is still exporting, so setStatus() would stay silent; the end of the wait
            // and its notice need this explicit signal.
            emit self->statusChanged();
            self->run();
        });
        // If the pass ended inside the describe_ call, the callback has already cleared the flag
        // and run the export; keeping the stop function then would leave a stale one behind.
        if (describeCancelled_ == cancelled) stopDescribing_ = std::move(stop); // still waiting
        return;
    }
    run();
}

void ExportOperation::skipDescriptions() {
    // The pass's own end runs the export (on a later turn, as every end of a wait does).
    if (auto stop = std::exchange(stopDescribing_, nullptr)) stop();
}

int ExportOperation::describedItemCount() const {
    // Outside a wait nothing is pending, so the full count is returned.
    if (!isDescribing()) return itemCount_;
    return int(std::count_if(items_.begin(), items_.end(), [](const std::shared_ptr<Item>& item) {
        return item->descriptionStatus() != ImageDescriptionStatus::pending;
    }));
}

void ExportOperation::run() {
    // Planned after the wait, so that output names can use the descriptions it produced.
    exportItems_ = planExport(ExportPlanRequest{items_, settings_, itemIndices_, folderTemplate_, batch_, captureDate_});
    remainingItemCount_ = int(exportItems_.size());
    workOperations_.clear();
    // Without outputs no block would ever count down to finish(), so the batch completes here.
    if (exportItems_.empty()) {
        finish(ExportStatus::completed);
        return;
    }
    // No work is queued here, so the counters are set by hand. Three planned outputs give three
    // failed names, a failed count of 3 and a single reason. The counts are announced before
    // finish(), so they are final when the status changes.
    if (destinationError_) {
        logs::exporting().error("Couldn't export to " + destination_.string() + ": " + destinationError_->message());
        for (const auto& output : exportItems_) failedFilenames_.push_back(output.filename);
        failureReasons_.push_back(destinationError_->message());
        failedItemCount_ = int(exportItems_.size());
        remainingItemCount_ = 0;
        completedItemCount_ = itemCount_;
        progress_ = 1.0f;
        emit countsChanged();
        finish(ExportStatus::completed);
        return;
    }
    // Covers batches that came straight here; one that waited for descriptions marked its items in
    // start().
    if (estimates_) {
        for (const auto& item : items_) estimates_->markExternal(*item);
    }
    auto work = std::make_shared<Work>(weak_from_this(), encoder_, destination_, destinationKind_, exportItems_.size(),
                                       batch_, settings_.fileExtension(), settings_.overwrite, settings_.retainDates,
                                       writtenCount_);
    OperationQueue& queue = queue_ ? *queue_ : OperationQueue::exporting();
    for (const ExportItem& output : exportItems_) {
        // The block holds its own copy of the output and a share of the Work, so clearing the plan
        // in releaseItemData() can't pull data from under it.
        workOperations_.push_back(queue.addOperation([work, output](Operation& block) { work->process(output, block); }));
    }
}

// Handles one output on a queue thread: takes a cached encoding or makes one, writes it, and
// reports back. Cancellation is checked between the steps and is not recorded as a failure.
void ExportOperation::Work::process(const ExportItem& output, Operation& block) const {
    if (operation.expired()) return;
    ExportEncodingPtr encoding;
    std::optional<fs::path> url;
    if (!block.isCancelled()) {
        encoder->prepareAnalyses(*output.item);
        encoding = encoder->cachedEncoding(output, batch);
        if (!encoding && !block.isCancelled()) {
            encoding = encoder->encode(output, batch, [&block] { return block.isCancelled(); });
            if (encoding && !block.isCancelled()) {
                encoder->storeEncoding(encoding, output, batch);
            } else {
                // A result that arrives after a cancel is neither cached nor passed on.
                encoding.reset();
            }
        }
    }
    // `reason` says why; a refusal of the encoder is prefixed with the output's name, a failed write
    // names its file already.
    const auto failed = [&](std::optional<std::string> reason, bool named) {
        logs::exporting().error("Couldn't export " + output.filename + (reason ? ": " + *reason : std::string()));
        // An output "beach" with extension "jpg" gives "beach.jpg: reason". Without a reason just
        // the name is recorded.
        if (reason && !named) reason = output.filename + "." + extension + ": " + *reason;
        runOnMainThread([weak = operation, name = output.filename, reason = std::move(reason)] {
            if (auto self = weak.lock()) self->recordFailure(name, reason);
        });
    };
    if (encoding) {
        // Checked again because the cancel may have come after the encoding was obtained, for
        // instance from the cache.
        if (!block.isCancelled()) {
            std::string failure;
            const auto written = writer.write(output.relativeFolder, output.filename, extension, overwrite,
                                              encoding->data, &failure);
            if (!written) {
                // An empty message becomes no reason, which keeps blank lines out of
                // failureDetails().
                failed(failure.empty() ? std::nullopt : std::optional(failure), true);
            } else {
                // Atomic because several blocks may finish writes at once while the quit note
                // reads the count.
                ++*this->written;
                url = written->path;
                // The output is in place; its dates follow the original when the settings ask.
                const auto& copy = *output.item->volatileURL();
                applyRetainedDates(retainDates, copy.originalURL().value_or(copy.tmpURL()), written->path);
                runOnMainThread([weak = operation, output, size = written->size] {
                    if (auto self = weak.lock()) self->addSavedBytes(output, size);
                });
            }
        }
    } else if (!block.isCancelled()) {
        failed(encoder->refusalReason(output, batch), false);
    }
    // Posted for written, failed and cancelled outputs alike, and last. The countdown depends on
    // it: an output that skipped it would leave the batch exporting for good. The failure and byte
    // reports go first because this call may finish the batch.
    runOnMainThread([weak = operation, output, url, encoding] {
        if (auto self = weak.lock()) self->completeItem(output, url, encoding);
    });
}

// Names get an entry per failure, reasons just where one is known, so the two lists can't be
// paired by index.
void ExportOperation::recordFailure(const std::string& filename, const std::optional<std::string>& reason) {
    ++failedItemCount_;
    failedFilenames_.push_back(filename);
    if (reason) failureReasons_.push_back(*reason);
    emit countsChanged();
}

// Savings are worked out over the batch, so an output that grew offsets others. Sources of 500 and
// 300 bytes written as 200 and 400 save 800 - 600 = 200. The min() keeps the unsigned subtraction
// at 0 when more was written than read. A source whose size can't be read adds 0 to the bytes
// read.
void ExportOperation::addSavedBytes(const ExportItem& output, std::uint64_t written) {
    std::error_code error;
    const auto read = fs::file_size(output.item->volatileURL()->tmpURL(), error);
    totalBytesRead_ += error ? 0 : std::uint64_t(read);
    totalBytesWritten_ += written;
    totalBytesSaved_ = totalBytesRead_ - std::min(totalBytesRead_, totalBytesWritten_);
    emit countsChanged();
}

// Also runs for outputs still in progress at a cancel: files already written are noted, while
// finish() ignores the repeated end.
void ExportOperation::completeItem(const ExportItem& output, const std::optional<fs::path>& url,
                                   const ExportEncodingPtr& encoding) {
    if (url) {
        noteWritten(*url);
        output.item->setLastExportedURL(*url);
        std::error_code error;
        const auto original = output.item->volatileURL()->persistentOriginalURL();
        // Compares the files themselves rather than the path text, so a link or another spelling
        // of the original's path still matches. Both must exist, which is why this follows the
        // write.
        if (original && fs::equivalent(*url, *original, error) && !error) replacedOriginals_.push_back(output.item);
    }
    if (estimates_) estimates_->takeExportResult(*output.item, encoding);
    itemDidFinish();
}

// With 4 items and 4 planned outputs, the first result leaves 3 remaining, so 1 is completed and
// progress is 0.25. The count stops at 0, and reaching it completes the batch.
void ExportOperation::itemDidFinish() {
    remainingItemCount_ = std::max(remainingItemCount_ - 1, 0);
    completedItemCount_ = itemCount_ - remainingItemCount_;
    progress_ = itemCount_ > 0 ? float(completedItemCount_) / float(itemCount_) : 0.0f;
    emit countsChanged();
    if (remainingItemCount_ == 0) finish(ExportStatus::completed);
}

// This check makes the end happen once: results arriving after a cancel can't turn it into
// completed.
void ExportOperation::finish(ExportStatus status) {
    if (status_ != ExportStatus::waiting && status_ != ExportStatus::exporting) return;
    setStatus(status);
    if (status == ExportStatus::completed && totalBytesSaved_ > 0) {
        constexpr auto largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        QSettings& store = defaults();
        // A negative stored total is treated as 0, so the conversion to unsigned below can't turn
        // it into a huge number.
        const std::int64_t stored = std::max<long long>(readSetting(store, totalBytesSavedKey), 0);
        const std::uint64_t added = std::min(totalBytesSaved_, largest);
        // Both parts are at most the largest signed 64-bit value, so their unsigned sum can't wrap
        // before it is capped to what the setting can hold.
        const std::uint64_t sum = std::min(std::uint64_t(stored) + added, largest);
        store.setValue(totalBytesSavedKey.name, qint64(sum));
    }
    if (status == ExportStatus::completed && !destinationError_) {
        Metrics metrics = makeExportMetrics(itemCount_, settings_.item);
        metricsRequest_ = sendMetrics_ ? sendMetrics_(metrics) : AppTracking::shared().submitMetrics(metrics);
    }
    // Taken out of the member before the call, so it can't run twice. It is empty when the
    // operation is cancelled before start().
    if (auto handler = std::exchange(completionHandler_, nullptr)) handler(status);
}

void ExportOperation::cancel() {
    if (status_ != ExportStatus::waiting && status_ != ExportStatus::exporting) return;
    // The flag is set before the pass is stopped, so its callback returns early instead of running
    // the export, even if stopping calls it at once.
    if (describeCancelled_) {
        *describeCancelled_ = true;
        describeCancelled_.reset();
    }
    if (auto stop = std::exchange(stopDescribing_, nullptr)) stop();
    for (const auto& block : workOperations_) block->cancel();
    if (estimates_) {
        for (const auto& item : items_) estimates_->releaseExternal(*item);
    }
    finish(ExportStatus::cancelled);
}

void ExportOperation::stopAtQuit() {
    if (status_ != ExportStatus::waiting && status_ != ExportStatus::exporting) return;
    for (const auto& block : workOperations_) block->cancel();
    // Before planning there are no outputs to count, so the number of items stands in.
    const int total = exportItems_.empty() ? itemCount_ : int(exportItems_.size());
    // Captures copies and the shared counter instead of the operation, which may be gone by then.
    // The count is read when the note is logged, so it includes writes that finish in the
    // meantime. The status and the completion handler are left alone.
    registerAfterBackgroundWork([written = writtenCount_, total, destination = destination_] {
        logs::exporting().notice("The export to “" + destination.string() + "” was stopped at quit: " +
                                 std::to_string(written->load()) + " of " + std::to_string(total) +
                                 (total == 1 ? " image" : " images") + " written.");
    });
}

QString ExportOperation::statusText() const {
    switch (status_) {
    case ExportStatus::waiting:
        return itemCount_ == 1 ? QCoreApplication::translate("ExportOperation", "Waiting to export 1 item")
                               : QCoreApplication::translate("ExportOperation", "Waiting to export %1 items").arg(itemCount_);
    case ExportStatus::exporting:
        return itemCount_ == 1 ? QCoreApplication::translate("ExportOperation", "Processing %1 of 1 item").arg(completedItemCount_)
                               : QCoreApplication::translate("ExportOperation", "Processing %1 of %2 items")
                                     .arg(completedItemCount_)
                                     .arg(itemCount_);
    case ExportStatus::completed:
        if (failedItemCount_ < 1) {
            return itemCount_ == 1 ? QCoreApplication::translate("ExportOperation", "Finished 1 item")
                                   : QCoreApplication::translate("ExportOperation", "Finished %1 items").arg(itemCount_);
        }
        // Five items with two failures read "Finished 3 of 5 · 2 failed".
        return QCoreApplication::translate("ExportOperation", "Finished %1 of %2 \u00B7 %3 failed")
            .arg(itemCount_ - failedItemCount_)
            .arg(itemCount_)
            .arg(failedItemCount_);
    case ExportStatus::cancelled:
        return QCoreApplication::translate("ExportOperation", "Cancelled");
    }
    return {};
}

QString ExportOperation::failureDetails(int limit) const {
    QStringList lines;
    for (const auto& reason : failureReasons_) lines << QString::fromStdString(reason);
    // Names are used when no failure has a reason; with a mix, the failures without one appear
    // just in the "more" count.
    if (lines.isEmpty()) {
        for (const auto& name : failedFilenames_)
            lines << QCoreApplication::translate("ExportOperation", "\u201C%1\u201D couldn\u2019t be exported.")
                         .arg(QString::fromStdString(name));
    }
    // A destination error stands for all its outputs.
    const int total = failureReasons_.size() == 1 && destinationError_ ? 1 : std::max(failedItemCount_, int(lines.size()));
    if (lines.size() > limit) lines = lines.mid(0, limit);
    // Eight failures with five reasons and a limit of 6 give five lines and "and 3 more"; eight
    // reasons give six lines and "and 2 more".
    if (total > lines.size())
        lines << QCoreApplication::translate("ExportOperation", "and %1 more").arg(total - lines.size());
    return lines.join(QLatin1Char('\n'));
}

// Reads the plan, so the answer is false before run() and again after releaseItemData(). An empty
// folder list counts as a folder of its own.
bool ExportOperation::writesToSeveralFolders() const {
    std::set<std::vector<std::string>> folders;
    for (const auto& output : exportItems_) folders.insert(output.relativeFolder);
    return folders.size() > 1;
}

// Meant for an operation that has ended: once the block handles are dropped, neither cancel() nor
// the destructor can reach the queued work. statusText() keeps working because itemCount_ was
// fixed at construction.
void ExportOperation::releaseItemData() {
    items_.clear();
    exportItems_.clear();
    workOperations_.clear();
}

} // namespace pluff

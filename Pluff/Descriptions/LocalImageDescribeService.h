#pragma once
// The description service that asks the local image model for file-name slugs and captions.
//
// - Requests become jobs, one per item and picture: what a request asks for is answered from the
//   item's cache where a remembered result of the same picture holds it, taken by a queued or
//   running job for the same picture that makes it, and only the rest is queued as a new job; so
//   an output an item has, or is getting, never reaches the model again. Jobs run one at a time,
//   oldest first.
// - The worker is a state machine driven by completions. Each job: make the provider, check
//   availability, prepare the picture (off the main thread), ask the provider under the deadline
//   (off the main thread), store the result and a cache entry in the item. After each step it
//   checks again that its batch is current, that the job is still wanted and that descriptions
//   are available, so work made pointless by a change stops early.
// - Waiting callers (exports, size estimates, watched folders through the blocking wrapper) are
//   resumed when none of their jobs is queued or running, or when they stop waiting. When a
//   model call runs out of time, every waiting caller is resumed at once, told so, and the jobs
//   only they needed are dropped: a server that hangs costs one deadline, not one per item. The
//   requests that follow in the same burst (the next files of a watched batch, an estimate) go on
//   at once with what the cache holds, until requests have been quiet for one deadline, a model
//   call succeeds or the server's state changes. A slow server that answers in time keeps being
//   waited for. A caller whose items go without what it asked for because a server is set but
//   cannot be used (stopped, still loading, refusing pictures) is told so.
// - While the rename uses descriptions (`autoGenerates`), missing file-name slugs are asked for
//   when the server's settings or state change (AISettings::observe) and every 5 s while the
//   server is away or refuses pictures; once it is back, the items that failed meanwhile are
//   asked again too.
// - Threads: every member runs on the main thread and every field lives there; only the provider
//   call and the preparation run elsewhere, and their results come back through the event loop.
//   `changed` is announced at most once per turn of the event loop.

#include "Pluff/Descriptions/DescribeAvailability.h"
#include "Pluff/Descriptions/ImageAIDeadline.h"
#include "Pluff/Descriptions/ImageAIError.h"
#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Descriptions/PreparedAIImage.h"

#include "Pluff/Runtime/Timers.h"

#include "PluffCore/Image/Image.h"

#include <QSettings>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pluff {

class UserDefaults;

// What makes descriptions. `describe` runs off the main thread, once per job; it throws an
// ImageAIFailure, a DescriptionCancelled when `cancel` stops it, or anything else (shown as
// `rejected`). The result it returns is already cleaned, and a requested text is never empty.
class ImageAIProviding {
public:
    virtual ~ImageAIProviding() = default;
    virtual ImageDescriptionResult describe(const PreparedAIImage& image, const std::string& context,
                                            ImageAIOutputs outputs, const CancelToken& cancel) = 0;
};

class LocalImageDescribeService : public ImageDescribeService {
    Q_OBJECT
public:
    using ItemPtr = std::shared_ptr<Item>;
    // Makes the provider of one job; may throw.
    using ClientFactory = std::function<std::shared_ptr<ImageAIProviding>()>;
    // Prepares the picture off the main thread and calls `done` once, on any thread.
    using Preparer = std::function<void(const ItemPtr& item, const ProcessParams& settings, bool processed,
                                        std::function<void(DescribeOutcome<PreparedAIImage>)> done)>;

    static constexpr double defaultDescribeTimeout = 60;

    static constexpr std::chrono::milliseconds availabilityPollInterval{5000};

    struct Setup {
        AISettings aiSettings;                             // empty status: the shared one
        std::function<std::vector<ItemPtr>()> items;       // the listed items; none: an empty list
        std::function<ProcessParams()> processingSettings; // the live settings; none: the stored ones
        ClientFactory clientFactory;                       // none: every job fails as unavailable
        Preparer preparer;                                 // none: PreparedAIImage::prepare
        double describeTimeout = defaultDescribeTimeout;
        ImageAIDeadline::Executor executor;                // where provider calls run; none: their own pool
        // The live reactions: a change of the stored settings text (through `defaults`) or of an
        // item's hand edits, quiet for 0.2 s, drops jobs no longer wanted and asks for missing
        // file-name slugs; so does each change of the list, which `observeItems` reports.
        bool autoGenerates = false;
        UserDefaults* defaults = nullptr;
        std::function<void(std::function<void()>)> observeItems;
        TimerSource* timers = nullptr; // none: Qt's
    };

    struct Job {
        Uuid id;
        ItemPtr item;
        ImageAIOutputs outputs;
        ImageDescriptionSnapshot snapshot;
        bool compression = false;
        bool followsLiveSettings = false;
    };
    using JobPtr = std::shared_ptr<Job>;

    explicit LocalImageDescribeService(Setup setup, QObject* parent = nullptr);
    ~LocalImageDescribeService() override;

    // MARK: The reader interface
    ImageDescriptionStatus status(const Item& item) const override;
    std::optional<std::string> lastError(const Item& item) const override;
    ImageAIOutputs lastOutputs(const Item& item) const override;
    std::optional<Uuid> activeItemID() const override { return activeItemID_; }
    void describe(const std::vector<ItemPtr>& items, ImageAIOutputs outputs, bool regenerate) override;
    DescribeAvailabilityStatus availability() const override;
    ProgressCounts progressCounts() const override;
    int remainingCount() const override { return remainingCount_; }
    int completedCount() const override { return completedCount_; }
    int failedCount() const override { return failedCount_; }
    int totalCount() const override { return totalCount_; }
    bool isBusy() const override { return isBusy_; }
    std::vector<ItemPtr> failedItems() const override;
    std::vector<ItemPtr> items() const override;
    void cancelAll() override { cancel(); }
    DescriptionWaitCancel processCompression(const std::vector<ItemPtr>& items, const ProcessParams& settings,
                                             bool followsLiveSettings, DescriptionWaitDone done) override;
    bool needsDescriptions(const std::vector<ItemPtr>& items, const ProcessParams& settings) override;

    // Stops all description work: the batch is replaced, queued and running jobs are cancelled
    // and every waiter is resumed. Items keep their results.
    void cancel();
    // The live reactions (called by the subscriptions; public for tests).
    void settingsChanged();
    void itemsChanged();
    void revalidateJobs();
    void autoGenerateFilenames();

    // The message of the last failure, or why descriptions are unavailable.
    const std::optional<std::string>& serviceLastError() const { return lastError_; }

    // MARK: Jobs
    // Turns one request into the ids of the jobs that make it (a running job, a queued one, a new
    // one), none when nothing is left to make (no output, or the cache held every output asked
    // for, which is then applied). Does not start the worker.
    std::vector<Uuid> enqueue(const ItemPtr& item, ImageAIOutputs outputs, const ProcessParams& settings,
                              bool compression, bool followsLiveSettings, bool regenerate);
    void cancelJobs(const std::set<Uuid>& ids);
    void startWorkerIfNeeded();
    bool isStillWanted(const Job& job) const;
    const std::vector<JobPtr>& pendingJobs() const { return pending_; }
    const JobPtr& activeJob() const { return active_; }
    std::size_t waiterCount() const { return waiters_.size(); }

private:
    struct WorkerRun;
    struct Waiter {
        std::set<Uuid> jobs;
        DescriptionWaitDone resume;
        bool modelUnavailable = false; // one of its jobs failed because the server could not be used
    };

    void announce();
    void refreshProgress();
    void apply(const ImageDescriptionResult& result, const Job& job);
    void cancelWaiter(const Uuid& waiter, const std::set<Uuid>& jobs);
    bool isQueuedOrRunning(const Uuid& job) const;
    bool isStillWanted(const Job& job, const std::set<Uuid>& listed) const;
    std::set<Uuid> listedIDs() const;
    // A model call ran out of time: every waiter is resumed and the compression jobs they waited
    // for are cancelled, all but `spared` (the job that timed out, which has ended).
    void giveUpWaiters(const Uuid& spared);
    // Applies what the item's cache holds of `outputs` for the picture `snapshot` shows, each
    // output from the newest entry that has it; returns the outputs left to make.
    ImageAIOutputs applyCached(const ItemPtr& item, ImageAIOutputs outputs, const ImageDescriptionSnapshot& snapshot,
                               bool compression, bool followsLiveSettings);
    // Keeps asking for the state while the rename wants descriptions and the server may come.
    void watchAvailability(DescribeAvailabilityStatus state);
    ImageAIOutputs outputsFor(const Item& item, ImageAIOutputs wanted, const ProcessParams& settings) const;
    void setItemState(const Item& item, ImageDescriptionStatus status, std::optional<std::string> error);

    // The worker's steps.
    void runWorker(const std::shared_ptr<WorkerRun>& run);
    void workerEnded(const std::shared_ptr<WorkerRun>& run);
    void prepared(const std::shared_ptr<WorkerRun>& run, const JobPtr& job,
                  const std::shared_ptr<ImageAIProviding>& client, DescribeOutcome<PreparedAIImage> outcome);
    void described(const std::shared_ptr<WorkerRun>& run, const JobPtr& job,
                   DescribeOutcome<ImageDescriptionResult> outcome);
    // Why the job cannot go on after a step, or nothing when it can.
    std::exception_ptr checkAfterStep(const WorkerRun& run, const Job& job) const;
    void stepFailed(const std::shared_ptr<WorkerRun>& run, const JobPtr& job, const std::exception_ptr& failure);
    void endJob(const std::shared_ptr<WorkerRun>& run);
    // Delivers a step's outcome to the main thread once: from its completion or from a cancel.
    template <class T>
    std::function<void(DescribeOutcome<T>)> stepCompletion(const std::shared_ptr<WorkerRun>& run,
                                                           std::function<void(DescribeOutcome<T>)> next);

    AISettings aiSettings_;
    std::function<std::vector<ItemPtr>()> items_;
    std::function<ProcessParams()> processingSettings_;
    ClientFactory clientFactory_;
    Preparer preparer_;
    double describeTimeout_;
    ImageAIDeadline::Executor executor_;
    const std::string context_; // the one description context: empty

    bool isBusy_ = false;
    int completedCount_ = 0;
    int totalCount_ = 0;
    int remainingCount_ = 0;
    int failedCount_ = 0;
    std::optional<std::string> lastError_;
    std::optional<Uuid> activeItemID_;
    std::vector<JobPtr> pending_;
    JobPtr active_;
    std::shared_ptr<WorkerRun> worker_;
    Uuid batchToken_;
    std::map<Uuid, Waiter> waiters_;
    bool changeScheduled_ = false;
    bool autoGenerates_ = false;
    bool describedNameWasOn_ = false;
    bool serverWasAway_ = false; // descriptions could not be made since the last pass that found them available
    std::optional<std::string> settingsText_;
    std::unique_ptr<SingleShotTimer> settingsQuiet_;
    std::unique_ptr<SingleShotTimer> editsQuiet_;
    std::unique_ptr<SingleShotTimer> availabilityPoll_;
    // Runs from a model call's timeout until requests have been quiet for one deadline.
    std::unique_ptr<SingleShotTimer> modelGaveUp_;
    int editsSubscription_ = -1;
};

// The live settings as `stored` (none: the application's settings) keeps them under
// "settingsKey": the text is decoded again only when it changed; text that does not decode gives
// the default settings.
std::function<ProcessParams()> storedSettingsReader(std::shared_ptr<QSettings> stored = nullptr);

} // namespace pluff

/*
 * Makes file names and captions for pictures by asking an AI client, one job at a time. A request
 * is first met from each item's cache, then joined to a running or queued job for the same
 * picture, and only the rest becomes a new job. A worker takes jobs from the queue and passes each
 * through preparation, the model call and storing, returning to the event loop between steps.
 * Callers that wait are resumed once none of their jobs is queued or running. The queue, the
 * active job and the waiters have no lock, so they are touched on the service's thread; other
 * threads reach them through posted calls.
 */
#include "Pluff/Descriptions/LocalImageDescribeService.h"

#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>

#include "PluffCore/Naming/DescriptionText.h"

#include <algorithm>
#include <mutex>

namespace pluff {

// One worker: the batch it was started under, whether it was cancelled, and how to cancel the
// step it waits for.
struct LocalImageDescribeService::WorkerRun {
    // Compared with batchToken_ after every step. cancel() on the service replaces that token, so
    // a run from an earlier batch recognises itself as stale even when its outcome arrives late.
    Uuid token;
    bool cancelled = false;
    std::function<void()> cancelStep;

    // The step is taken out of the field before it is called, so a second cancel finds nothing to
    // stop. The flag is not cleared again: a cancelled run ends, and the jobs left over need a new
    // one.
    void cancel() {
        cancelled = true;
        if (auto stop = std::exchange(cancelStep, nullptr)) stop();
    }
};

namespace {

// Without a Qt application there is no event loop to post to, so the callback runs right here.
// Callers must therefore have finished changing waiters_ before they call this.
void resumeLater(DescriptionWaitDone resume, DescriptionWaitEnd end = DescriptionWaitEnd::finished) {
    if (!resume) return;
    if (QCoreApplication::instance()) {
        runOnMainThread([resume = std::move(resume), end] { resume(end); });
    } else {
        resume(end);
    }
}

// The newest cache entry of the item's `state` made from the picture `snapshot` shows that holds
// the output `one`; none when there is none.
const ImageDescriptionCacheEntry* cachedEntry(const ItemDescriptionState& state, const ImageDescriptionSnapshot& snapshot,
                                              ImageAIOutputs one) {
    // described() appends new entries at the back, so walking backwards meets the newest first.
    // The pointer leads into `state` and may only be used while that state is being read.
    for (auto entry = state.cache.rbegin(); entry != state.cache.rend(); ++entry) {
        if (entry->fits(snapshot, one)) return &*entry;
    }
    return nullptr;
}

// The outputs of `wanted` that the cache holds for `snapshot`.
ImageAIOutputs cachedOutputs(const ItemDescriptionState& state, const ImageDescriptionSnapshot& snapshot,
                             ImageAIOutputs wanted) {
    // The two outputs are looked up separately and may come from different entries: a name from
    // one answer and a caption from another count together as both held.
    ImageAIOutputs held;
    held.filename = wanted.filename && cachedEntry(state, snapshot, ImageAIOutputs{true, false});
    held.caption = wanted.caption && cachedEntry(state, snapshot, ImageAIOutputs{false, true});
    return held;
}

ImageAIOutputs without(ImageAIOutputs outputs, ImageAIOutputs taken) {
    return {outputs.filename && !taken.filename, outputs.caption && !taken.caption};
}

ImageAIOutputs common(ImageAIOutputs a, ImageAIOutputs b) { return {a.filename && b.filename, a.caption && b.caption}; }

} // namespace

// Fills the gaps in the setup with defaults, then connects the live reactions. The change observer
// of the AI settings is set up in either case; the timers and the subscriptions to stored
// settings, edits and the item list exist only when names are generated automatically.
LocalImageDescribeService::LocalImageDescribeService(Setup setup, QObject* parent)
    : ImageDescribeService(parent), aiSettings_(std::move(setup.aiSettings)), items_(std::move(setup.items)),
      processingSettings_(std::move(setup.processingSettings)), clientFactory_(std::move(setup.clientFactory)),
      preparer_(std::move(setup.preparer)), describeTimeout_(setup.describeTimeout),
      executor_(std::move(setup.executor)), batchToken_(Uuid::random()) {
    // The whole source is replaced, not just the missing function, so that status, observe and
    // awaitAnswer come from the same place.
    if (!aiSettings_.status) aiSettings_ = AISettings::shared();
    if (!items_) items_ = [] { return std::vector<ItemPtr>(); };
    if (!processingSettings_) processingSettings_ = storedSettingsReader();
    if (!clientFactory_)
        clientFactory_ = []() -> std::shared_ptr<ImageAIProviding> { throw ImageAIFailure(ImageAIError::unavailable); };
    if (!preparer_) preparer_ = PreparedAIImage::prepare;
    if (!executor_) executor_ = ImageAIDeadline::defaultExecutor();
    autoGenerates_ = setup.autoGenerates;
    TimerSource& timers = setup.timers ? *setup.timers : TimerSource::qt();
    // The timer does nothing when it fires. It serves as a flag that expires by itself: while it
    // is active, processCompression() answers from the cache alone instead of asking the model.
    modelGaveUp_ = timers.makeTimer([] {});
    if (aiSettings_.observe) {
        QPointer<LocalImageDescribeService> self(this);
        aiSettings_.observe(this, [self] {
            if (!self) return;
            // Another server, model or state: a call that ran out of time says nothing of it.
            self->modelGaveUp_->stop();
            self->announce();
            self->autoGenerateFilenames();
        });
    }
    // From here on everything belongs to automatic generation. Without it settingsQuiet_,
    // editsQuiet_ and availabilityPoll_ are not created, which is why other code tests such timers
    // before using them.
    if (!autoGenerates_) return;
    settingsQuiet_ = timers.makeTimer([this] { settingsChanged(); });
    editsQuiet_ = timers.makeTimer([this] { settingsChanged(); });
    availabilityPoll_ = timers.makeTimer([this] { autoGenerateFilenames(); });
    if (UserDefaults* defaults = setup.defaults) {
        // A missing key and an empty stored text are kept apart: the first gives nullopt, the
        // second an empty string.
        const auto storedText = [defaults]() -> std::optional<std::string> {
            const QString key = QString::fromLatin1(SettingsText::settingsKey);
            if (!defaults->settings()->contains(key)) return std::nullopt;
            return defaults->settings()->value(key).toString().toStdString();
        };
        settingsText_ = storedText();
        connect(defaults, &UserDefaults::changed, this, [this, storedText](const QString& key) {
            if (key != QLatin1String(SettingsText::settingsKey)) return;
            auto text = storedText();
            // The signal can come without a new value, and then nothing has to be checked again.
            if (text == settingsText_) return;
            settingsText_ = std::move(text);
            // Every further change restarts the wait, so a burst leads to one pass: changes at 0,
            // 100 and 250 ms are handled together at about 450 ms.
            settingsQuiet_->start(std::chrono::milliseconds(200));
        });
    }
    QPointer<LocalImageDescribeService> self(this);
    editsSubscription_ = Item::subscribeEditsChanged([self](const std::shared_ptr<Item>&) {
        // Announced on the thread that changed the item: the wait restarts on the main thread.
        runOnMainThread([self] {
            if (self && self->editsQuiet_) self->editsQuiet_->start(std::chrono::milliseconds(200));
        });
    });
    // The list is subscribed to from the event loop, when the program's model exists, and looked
    // at once then, as a subscription to it would deliver it.
    QMetaObject::invokeMethod(
        this,
        [this, observe = std::move(setup.observeItems)] {
            QPointer<LocalImageDescribeService> guarded(this);
            if (observe) observe([guarded] {
                if (guarded) guarded->itemsChanged();
            });
            itemsChanged();
        },
        Qt::QueuedConnection);
}

LocalImageDescribeService::~LocalImageDescribeService() {
    // The subscription is made with Item and not with this object, so it has to be ended by hand.
    if (editsSubscription_ >= 0) Item::unsubscribeEditsChanged(editsSubscription_);
    if (worker_) worker_->cancel();
}

// MARK: Live reactions

void LocalImageDescribeService::settingsChanged() {
    // Jobs that no longer fit are cancelled before new ones are looked for, so the automatic pass
    // does not run against a queue that still holds outdated jobs.
    announce();
    revalidateJobs();
    autoGenerateFilenames();
}

void LocalImageDescribeService::revalidateJobs() {
    // The list is read once for the whole check. Ids are collected first and cancelled together,
    // because cancelJobs() resets active_ and replaces pending_, which must not happen during the
    // loop.
    const std::set<Uuid> listed = listedIDs();
    std::set<Uuid> unwanted;
    if (active_ && !isStillWanted(*active_, listed)) unwanted.insert(active_->id);
    for (const JobPtr& job : pending_) {
        if (!isStillWanted(*job, listed)) unwanted.insert(job->id);
    }
    cancelJobs(unwanted);
}

// Cancels jobs whose item has left the list, then looks for new items to name. Only jobs that
// follow the live settings are affected: one with fixed settings goes on, and keeps its item alive
// through its own pointer.
void LocalImageDescribeService::itemsChanged() {
    std::set<Uuid> listed;
    for (const auto& item : items_()) listed.insert(item->id());
    std::set<Uuid> gone;
    const auto consider = [&](const JobPtr& job) {
        if (job && job->followsLiveSettings && !listed.contains(job->item->id())) gone.insert(job->id);
    };
    consider(active_);
    for (const JobPtr& job : pending_) consider(job);
    cancelJobs(gone);
    autoGenerateFilenames();
}

// Chooses items that still lack a usable name and asks for names only, never captions. It is
// called after changes of settings, edits, list or server state and from the availability poll, so
// it must be harmless to repeat: an item that is already pending is not chosen again.
void LocalImageDescribeService::autoGenerateFilenames() {
    if (!autoGenerates_) return;
    const ProcessParams settings = processingSettings_();
    if (settings.bypasses(Section::rename) || !settings.rename.enabled || !settings.rename.usesDescribe()) {
        // Forgetting that the option was on makes the next pass after it is turned on again
        // include cancelled items. While it stays on, a cancelled item is left alone.
        describedNameWasOn_ = false;
        return;
    }
    const DescribeAvailabilityStatus state = aiSettings_.status();
    if (state != DescribeAvailabilityStatus::available) {
        // Remembered until the next pass that finds the server available, which then also asks
        // again for items whose status is failed.
        serverWasAway_ = true;
        watchAvailability(state);
        if (state == DescribeAvailabilityStatus::modelNotReady && aiSettings_.awaitAnswer) {
            QPointer<LocalImageDescribeService> self(this);
            // When the wait is accepted, this returns without setting describedNameWasOn_. The
            // pass made after the answer can thus still pick up cancelled items if the option has
            // just been turned on.
            if (aiSettings_.awaitAnswer([self] {
                    if (self) self->autoGenerateFilenames();
                }))
                return; // the pass is made once the server has answered
        }
        describedNameWasOn_ = true;
        return;
    }
    if (availabilityPoll_) availabilityPoll_->stop();
    // Items whose descriptions failed while the server was away are asked again now it is back.
    const bool retriesFailed = std::exchange(serverWasAway_, false);
    std::vector<ItemPtr> chosen;
    for (const auto& item : items_()) {
        bool choose = false;
        item->readDescription([&](const ItemDescriptionState& state) {
            // A name that is not empty after normalizing is enough, whichever settings it was made
            // under: no snapshot is compared here.
            if (state.result && !normalizedFilenameSlug(state.result->filenameSlug).empty()) return;
            choose = state.status == ImageDescriptionStatus::idle ||
                     (state.status == ImageDescriptionStatus::cancelled && !describedNameWasOn_) ||
                     (state.status == ImageDescriptionStatus::failed && retriesFailed);
        });
        if (choose) chosen.push_back(item);
    }
    // Without regenerate, names that the cache holds for the current picture are applied without
    // asking the model.
    if (!chosen.empty()) describe(chosen, ImageAIOutputs{true, false}, false);
    describedNameWasOn_ = true;
}

void LocalImageDescribeService::watchAvailability(DescribeAvailabilityStatus state) {
    // Without an address (or for good) nothing comes by waiting: a new address is observed.
    if (!availabilityPoll_ || state == DescribeAvailabilityStatus::appleIntelligenceNotEnabled ||
        isLastingUnavailability(state))
        return;
    // A running poll is not restarted, since frequent passes would otherwise keep pushing it back.
    // When it fires it makes a new pass, which comes here again if the server is still away.
    if (!availabilityPoll_->isActive()) availabilityPoll_->start(availabilityPollInterval);
}

// MARK: Reading

ImageDescriptionStatus LocalImageDescribeService::status(const Item& item) const { return item.descriptionStatus(); }

std::optional<std::string> LocalImageDescribeService::lastError(const Item& item) const {
    return item.description().error;
}

ImageAIOutputs LocalImageDescribeService::lastOutputs(const Item& item) const { return item.description().lastOutputs; }

DescribeAvailabilityStatus LocalImageDescribeService::availability() const { return aiSettings_.status(); }

std::vector<LocalImageDescribeService::ItemPtr> LocalImageDescribeService::items() const { return items_(); }

std::set<Uuid> LocalImageDescribeService::listedIDs() const {
    std::set<Uuid> ids;
    for (const ItemPtr& item : items_()) ids.insert(item->id());
    return ids;
}

// Cuts a request down to what may be made of this item. With redactions that hide content, a
// request for name and caption becomes one for the name, and a request for the caption alone
// becomes empty; callers then skip the item.
ImageAIOutputs LocalImageDescribeService::outputsFor(const Item& item, ImageAIOutputs wanted,
                                                     const ProcessParams& settings) const {
    // A caption is never made from a picture whose redactions hide content.
    if (wanted.caption && hidesContent(item.geometry(settings).redactions)) wanted.caption = false;
    return wanted;
}

namespace {

// Satisfied: every output left is present in a form the settings would use.
bool isSatisfied(const Item& item, const ImageAIOutputs& outputs, const ProcessParams& settings) {
    // An empty request counts as satisfied, so callers test any() first where the difference
    // matters.
    if (outputs.filename && !item.describedFilename(settings)) return false;
    if (outputs.caption && !item.caption(settings)) return false;
    return true;
}

} // namespace

// Counts each item in at most one of pending, satisfied and failed, in that order. An item being
// made again is pending although its old description still fits, and a failed one that has what
// the settings need is satisfied. The three need not add up to considered: an idle or cancelled
// item without its description is in none of them.
ImageDescribeService::ProgressCounts LocalImageDescribeService::progressCounts() const {
    ProgressCounts counts;
    const ProcessParams settings = processingSettings_();
    const ImageAIOutputs wanted = aiOutputs(settings);
    if (!wanted.any()) return counts;
    for (const auto& item : items_()) {
        const ImageAIOutputs outputs = outputsFor(*item, wanted, settings);
        if (!outputs.any()) continue;
        ++counts.considered;
        const ImageDescriptionStatus status = item->descriptionStatus();
        if (status == ImageDescriptionStatus::pending) {
            ++counts.pending;
        } else if (isSatisfied(*item, outputs, settings)) {
            ++counts.satisfied;
        } else if (status == ImageDescriptionStatus::failed) {
            ++counts.failed;
        }
    }
    return counts;
}

// Uses the same conditions as the failed count in progressCounts(), so the list and the number
// agree as long as nothing changes in between.
std::vector<LocalImageDescribeService::ItemPtr> LocalImageDescribeService::failedItems() const {
    std::vector<ItemPtr> failed;
    const ProcessParams settings = processingSettings_();
    const ImageAIOutputs wanted = aiOutputs(settings);
    if (!wanted.any()) return failed;
    for (const auto& item : items_()) {
        const ImageAIOutputs outputs = outputsFor(*item, wanted, settings);
        if (!outputs.any() || item->descriptionStatus() != ImageDescriptionStatus::failed) continue;
        if (!isSatisfied(*item, outputs, settings)) failed.push_back(item);
    }
    return failed;
}

// MARK: Announcements and progress

void LocalImageDescribeService::announce() {
    // Many changes in one turn of the event loop become a single signal.
    if (changeScheduled_) return;
    changeScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal is emitted, so that a change made by a listener schedules
            // another one instead of being swallowed.
            changeScheduled_ = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

void LocalImageDescribeService::setItemState(const Item& item, ImageDescriptionStatus status,
                                             std::optional<std::string> error) {
    // The error is replaced along with the status: passing nullopt clears the message of an
    // earlier failure.
    const_cast<Item&>(item).updateDescription([&](ItemDescriptionState& state) {
        state.status = status;
        state.error = std::move(error);
    });
    announce();
}

bool LocalImageDescribeService::isQueuedOrRunning(const Uuid& job) const {
    if (active_ && active_->id == job) return true;
    return std::any_of(pending_.begin(), pending_.end(), [&](const JobPtr& queued) { return queued->id == job; });
}

// Derives the progress fields from active_ and pending_ and releases the waiters whose jobs are
// all gone. It must run after each change to those two, and only once both are consistent: a job
// that is briefly in neither would count as done.
void LocalImageDescribeService::refreshProgress() {
    const std::optional<Uuid> running = active_ ? std::optional(active_->item->id()) : std::nullopt;
    activeItemID_ = running;
    remainingCount_ = int(pending_.size()) + (active_ ? 1 : 0);
    isBusy_ = remainingCount_ > 0;
    announce();
    // Finished waiters are moved out of the map first and called after the loop. A callback may
    // run at once and make a new request, which would change the map during the walk.
    std::vector<std::pair<DescriptionWaitDone, DescriptionWaitEnd>> resumed;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        const auto& jobs = it->second.jobs;
        if (std::none_of(jobs.begin(), jobs.end(), [&](const Uuid& job) { return isQueuedOrRunning(job); })) {
            resumed.emplace_back(std::move(it->second.resume), it->second.modelUnavailable
                                                                   ? DescriptionWaitEnd::modelUnavailable
                                                                   : DescriptionWaitEnd::finished);
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [resume, end] : resumed) resumeLater(std::move(resume), end);
}

// MARK: Jobs

std::vector<Uuid> LocalImageDescribeService::enqueue(const ItemPtr& item, ImageAIOutputs outputs,
                                                     const ProcessParams& settings, bool compression,
                                                     bool followsLiveSettings, bool regenerate) {
    // Returns the ids of the jobs that will make the request, or none when there is nothing left
    // to wait for. The request shrinks on the way by what the cache holds and what the running job
    // makes. If name and caption are wanted and the running job makes the name, the result is that
    // job's id and the id of a job for the caption.
    outputs = outputsFor(*item, outputs, settings);
    if (!outputs.any()) return {};
    // Fixes the settings and context the job is made for. The same snapshot later decides whether
    // the job is still wanted and whether its cached result may be used again.
    const ImageDescriptionSnapshot snapshot = ImageDescriptionSnapshot::of(*item, settings, context_);

    if (!regenerate) {
        // Only what the cache does not hold for this picture is made.
        outputs = applyCached(item, outputs, snapshot, compression, followsLiveSettings);
        if (!outputs.any()) return {};
    }
    // A shared job keeps a flag only if both requests have it. An automatic job (live settings,
    // not compression) joined by a compression with fixed settings ends with both flags false:
    // neither a change of the live settings nor the end of that compression's wait cancels it for
    // the other.
    const auto join = [&](Job& job) {
        job.followsLiveSettings = job.followsLiveSettings && followsLiveSettings;
        job.compression = job.compression && compression;
    };
    std::vector<Uuid> makers;
    // The running job for this picture makes what it can of the request.
    if (active_ && active_->item->id() == item->id() && active_->snapshot == snapshot) {
        // Only the overlap is taken from the running job, whose outputs are not widened because
        // its model call may already be under way. This applies to a regenerate request too.
        if (const ImageAIOutputs taken = common(active_->outputs, outputs); taken.any()) {
            join(*active_);
            makers.push_back(active_->id);
            outputs = without(outputs, taken);
            if (!outputs.any()) return makers;
        }
    }
    for (const JobPtr& queued : pending_) {
        // A queued job has not started, so it can still take on more outputs. This keeps at most
        // one queued job for an item and snapshot.
        if (queued->item->id() != item->id() || !(queued->snapshot == snapshot)) continue;
        join(*queued);
        queued->outputs = queued->outputs.united(outputs);
        const ImageAIOutputs united = queued->outputs;
        item->updateDescription([&](ItemDescriptionState& state) {
            state.lastOutputs = united;
            state.status = ImageDescriptionStatus::pending;
            state.error.reset();
        });
        announce();
        makers.push_back(queued->id);
        return makers;
    }
    // The first job after an idle time starts the counts anew. refreshProgress() below sets
    // isBusy_, so later jobs add to them: three items queued in a row give a total of 3.
    if (!isBusy_) {
        completedCount_ = 0;
        failedCount_ = 0;
        totalCount_ = 0;
    }
    auto job = std::make_shared<Job>(Job{Uuid::random(), item, outputs, snapshot, compression, followsLiveSettings});
    // What the item was asked for last includes what its running job still makes: when that job
    // fails, a retry asks for both.
    ImageAIOutputs asked = outputs;
    if (active_ && active_->item->id() == item->id()) asked = asked.united(active_->outputs);
    item->updateDescription([&](ItemDescriptionState& state) {
        state.lastOutputs = asked;
        state.status = ImageDescriptionStatus::pending;
        state.error.reset();
    });
    pending_.push_back(job);
    ++totalCount_;
    // Needs the job in pending_ already, as the remaining count is taken from there.
    refreshProgress();
    makers.push_back(job->id);
    return makers;
}

ImageAIOutputs LocalImageDescribeService::applyCached(const ItemPtr& item, ImageAIOutputs outputs,
                                                     const ImageDescriptionSnapshot& snapshot, bool compression,
                                                     bool followsLiveSettings) {
    // Stores what the cache holds as the item's current description and returns what is still
    // missing. The entries are copied while the state is read and applied afterwards, because
    // apply() updates the same state the found pointers lead into.
    std::vector<ImageDescriptionCacheEntry> applied;
    ImageAIOutputs held;
    item->readDescription([&](const ItemDescriptionState& state) {
        held = cachedOutputs(state, snapshot, outputs);
        const auto* slug = held.filename ? cachedEntry(state, snapshot, ImageAIOutputs{true, false}) : nullptr;
        const auto* caption = held.caption ? cachedEntry(state, snapshot, ImageAIOutputs{false, true}) : nullptr;
        // If one entry gives both outputs it is applied once with both. If the newest entry has
        // only a name and an older one the caption, two entries are applied, each limited to its
        // own output.
        if (slug) applied.push_back({snapshot, slug == caption ? held : ImageAIOutputs{true, false}, slug->result});
        if (caption && caption != slug) applied.push_back({snapshot, ImageAIOutputs{false, true}, caption->result});
    });
    // This job is not queued; it only carries the item, snapshot and outputs that apply() reads.
    for (const auto& entry : applied)
        apply(entry.result, Job{Uuid::random(), item, entry.outputs, snapshot, compression, followsLiveSettings});
    return without(outputs, held);
}

void LocalImageDescribeService::apply(const ImageDescriptionResult& result, const Job& job) {
    job.item->updateDescription([&](ItemDescriptionState& state) {
        // Name and caption keep separate snapshots, so one can be renewed while the other stays
        // from an earlier picture. A result for the caption alone leaves the stored name
        // untouched.
        if (job.outputs.filename) {
            state.result = result;
            state.filenameSnapshot = job.snapshot;
        }
        if (job.outputs.caption) {
            state.captionText = result.caption;
            state.captionSnapshot = job.snapshot;
        }
        state.status = ImageDescriptionStatus::ready;
        state.error.reset();
    });
    announce();
}

// Takes the jobs out of the queue, marks their items cancelled and releases their waiters. Ids
// that are not queued or running have no effect.
void LocalImageDescribeService::cancelJobs(const std::set<Uuid>& ids) {
    if (ids.empty()) return;
    if (active_ && ids.contains(active_->id)) {
        // The cancelled outcome arrives later through the event loop. By then active_ is reset, so
        // stepFailed() leaves the item's state alone, and the run ends so that workerEnded() can
        // start another for the remaining jobs.
        if (worker_) worker_->cancel();
        setItemState(*active_->item, ImageDescriptionStatus::cancelled, std::nullopt);
        active_.reset();
    }
    std::vector<JobPtr> kept;
    for (const JobPtr& job : pending_) {
        if (ids.contains(job->id)) {
            setItemState(*job->item, ImageDescriptionStatus::cancelled, std::nullopt);
        } else {
            kept.push_back(job);
        }
    }
    pending_ = std::move(kept);
    refreshProgress();
}

bool LocalImageDescribeService::isStillWanted(const Job& job) const {
    // The list is read only for jobs that depend on it; for the others the empty set is not looked
    // at.
    return isStillWanted(job, job.followsLiveSettings ? listedIDs() : std::set<Uuid>{});
}

// A job that follows live settings must still match the present settings and context, and its item
// must be listed. A job with fixed settings is compared against its own snapshot, so only a change
// in the item itself can make it unwanted.
bool LocalImageDescribeService::isStillWanted(const Job& job, const std::set<Uuid>& listed) const {
    ProcessParams settings;
    std::string context;
    if (job.followsLiveSettings) {
        settings = processingSettings_();
        context = context_;
        if (!listed.contains(job.item->id())) return false;
    } else {
        settings = job.snapshot.settings;
        context = job.snapshot.context;
    }
    if (!job.snapshot.matches(*job.item, settings, context)) return false;
    // Only a live compression must also have its outputs still asked for by the settings. In
    // describe() the caller chose the outputs, so what the settings ask for does not decide there.
    if (!(job.compression && job.followsLiveSettings)) return true;
    return aiOutputs(settings).contains(job.outputs);
}

// MARK: Requests

DescriptionWaitCancel LocalImageDescribeService::processCompression(const std::vector<ItemPtr>& items,
                                                                    const ProcessParams& settings,
                                                                    bool followsLiveSettings,
                                                                    DescriptionWaitDone done) {
    // For requests that need no waiting: `done` is called before processCompression() returns, and
    // the returned cancel does nothing. `done` is captured by reference, so it must hold the
    // callback whenever this is used.
    const auto finished = [&done]() -> DescriptionWaitCancel {
        if (done) done(DescriptionWaitEnd::finished);
        return [] {};
    };
    const ImageAIOutputs wanted = aiOutputs(settings);
    if (!wanted.any() || items.empty()) return finished();
    // One answer serves the test and the message: a state that changes in between must not
    // leave the message empty while nothing was queued.
    const DescribeAvailabilityStatus state = aiSettings_.status();
    if (state == DescribeAvailabilityStatus::modelNotReady && aiSettings_.awaitAnswer) {
        // The server has not said yet whether it is ready: the request is made once it has.
        struct Deferred {
            bool finished = false;
            DescriptionWaitCancel inner;
            DescriptionWaitDone done;
            void finish(DescriptionWaitEnd end = DescriptionWaitEnd::finished) {
                // The answer, the inner request and a cancel can each end the wait; only the first
                // of them reaches the caller.
                if (std::exchange(finished, true)) return;
                if (done) done(end);
            }
        };
        auto deferred = std::make_shared<Deferred>();
        deferred->done = std::move(done);
        QPointer<LocalImageDescribeService> self(this);
        // The request is repeated in full with copies of its arguments once the answer is there,
        // so it sees the state of that moment. A false return means there is no wait, and this
        // call goes on with the state read above.
        const bool waits = aiSettings_.awaitAnswer([self, deferred, items, settings, followsLiveSettings] {
            if (deferred->finished) return;
            if (!self) return deferred->finish();
            deferred->inner = self->processCompression(items, settings, followsLiveSettings,
                                                       [deferred](DescriptionWaitEnd end) { deferred->finish(end); });
        });
        if (waits) {
            return [deferred] {
                // Once the request has been made, its own cancel takes over. Before that the
                // caller is simply released, and the answer that comes later finds `finished` set
                // and queues nothing.
                if (deferred->inner) return deferred->inner();
                deferred->finish();
            };
        }
        // Takes the callback back from the wait that did not come about; the paths below still
        // need it.
        done = std::move(deferred->done);
    }
    const std::set<Uuid> listed = followsLiveSettings ? listedIDs() : std::set<Uuid>{};
    if (state != DescribeAvailabilityStatus::available) {
        lastError_ = describeAvailabilityMessage(state).toStdString();
        announce();
        // Without an address nothing was asked of a model; a server that is set but cannot be
        // used leaves the items without what they needed, which the caller says.
        const bool missed = state != DescribeAvailabilityStatus::appleIntelligenceNotEnabled &&
                            std::any_of(items.begin(), items.end(), [&](const ItemPtr& item) {
                                if (followsLiveSettings && !listed.contains(item->id())) return false;
                                const ImageAIOutputs outputs = outputsFor(*item, wanted, settings);
                                // Items that already have what the settings use do not count as
                                // missed, so a compression can finish normally while the server is
                                // away.
                                return outputs.any() && !isSatisfied(*item, outputs, settings);
                            });
        if (!missed) return finished();
        if (done) done(DescriptionWaitEnd::modelUnavailable);
        return [] {};
    }
    lastError_.reset();
    if (modelGaveUp_->isActive()) {
        // A model call ran out of time moments ago: this request goes on with what the cache
        // holds, and keeps the model given up on while requests keep coming.
        modelGaveUp_->start(delayFromSeconds(describeTimeout_));
        bool missed = false;
        for (const auto& item : items) {
            if (followsLiveSettings && !listed.contains(item->id())) continue;
            const ImageAIOutputs outputs = outputsFor(*item, wanted, settings);
            if (!outputs.any()) continue;
            const auto snapshot = ImageDescriptionSnapshot::of(*item, settings, context_);
            // applyCached() stands on the left of the || on purpose: the other way round, the
            // first miss would keep the cache from being applied to the remaining items.
            missed = applyCached(item, outputs, snapshot, true, followsLiveSettings).any() || missed;
        }
        if (!missed) return finished();
        if (done) done(DescriptionWaitEnd::modelTimedOut);
        return [] {};
    }
    std::set<Uuid> awaited;
    for (const auto& item : items) {
        if (followsLiveSettings && !listed.contains(item->id())) continue;
        for (const Uuid& job : enqueue(item, wanted, settings, true, followsLiveSettings, false)) awaited.insert(job);
    }
    // The worker only starts from the event loop, so no job can end before the waiter is
    // registered below.
    startWorkerIfNeeded();
    // Nothing was queued or joined, for instance because the cache held everything.
    if (awaited.empty()) return finished();
    const Uuid waiter = Uuid::random();
    waiters_[waiter] = Waiter{awaited, std::move(done)};
    QPointer<LocalImageDescribeService> self(this);
    // May be called from another thread, so the work is moved to the main thread and the service
    // is checked for there. After the wait has ended it finds neither the waiter nor its jobs.
    return [self, waiter, awaited] {
        auto stop = [self, waiter, awaited] {
            if (self) self->cancelWaiter(waiter, awaited);
        };
        if (isMainThread() || !QCoreApplication::instance()) {
            stop();
        } else {
            runOnMainThread(stop);
        }
    };
}

// Releases the caller, then cancels the jobs nobody else needs. The waiter is erased first so its
// own jobs do not count as awaited. If it waits for jobs 1 and 2 and another waiter for 2 and 3,
// only job 1 is cancelled. Jobs that a describe() request has joined lost their compression flag
// and go on.
void LocalImageDescribeService::cancelWaiter(const Uuid& waiter, const std::set<Uuid>& jobs) {
    if (auto found = waiters_.find(waiter); found != waiters_.end()) {
        auto resume = std::move(found->second.resume);
        waiters_.erase(found);
        resumeLater(std::move(resume));
    }
    std::set<Uuid> stillAwaited;
    for (const auto& [id, other] : waiters_) stillAwaited.insert(other.jobs.begin(), other.jobs.end());
    std::set<Uuid> cancelled;
    const auto consider = [&](const JobPtr& job) {
        if (job && job->compression && jobs.contains(job->id) && !stillAwaited.contains(job->id))
            cancelled.insert(job->id);
    };
    consider(active_);
    for (const JobPtr& job : pending_) consider(job);
    cancelJobs(cancelled);
}

// Queues the listed items under the live settings, with nobody waiting for the result. If the
// server has not answered yet, the whole call is repeated later and reads settings and list again.
void LocalImageDescribeService::describe(const std::vector<ItemPtr>& items, ImageAIOutputs outputs, bool regenerate) {
    const ProcessParams settings = processingSettings_();
    if (!outputs.any() || items.empty()) return;
    const DescribeAvailabilityStatus state = aiSettings_.status();
    if (state == DescribeAvailabilityStatus::modelNotReady && aiSettings_.awaitAnswer) {
        QPointer<LocalImageDescribeService> self(this);
        if (aiSettings_.awaitAnswer([self, items, outputs, regenerate] {
                if (self) self->describe(items, outputs, regenerate);
            }))
            return;
    }
    if (state != DescribeAvailabilityStatus::available) {
        lastError_ = describeAvailabilityMessage(state).toStdString();
        announce();
        return;
    }
    lastError_.reset();
    const std::set<Uuid> listed = listedIDs();
    for (const auto& item : items) {
        if (listed.contains(item->id())) enqueue(item, outputs, settings, false, true, regenerate);
    }
    startWorkerIfNeeded();
}

void LocalImageDescribeService::cancel() {
    // Makes the current run stale before anything else happens. Its late outcome then neither
    // touches active_ nor marks an item, and workerEnded() starts a new worker for jobs queued in
    // the meantime.
    batchToken_ = Uuid::random();
    if (worker_) worker_->cancel();
    if (active_ && active_->outputs.any()) setItemState(*active_->item, ImageDescriptionStatus::cancelled, std::nullopt);
    for (const JobPtr& job : pending_) {
        if (job->outputs.any()) setItemState(*job->item, ImageDescriptionStatus::cancelled, std::nullopt);
    }
    pending_.clear();
    active_.reset();
    // With the queue and the active job gone, this releases the remaining waiters.
    refreshProgress();
}

// Tells whether a compression with these settings would have to ask the model. Only the cache for
// the exact snapshot counts, and one item lacking one output is enough. While the model is
// unavailable the answer is false.
bool LocalImageDescribeService::needsDescriptions(const std::vector<ItemPtr>& items, const ProcessParams& settings) {
    const ImageAIOutputs wanted = aiOutputs(settings);
    if (!wanted.any()) return false;
    if (aiSettings_.status() != DescribeAvailabilityStatus::available) return false;
    for (const auto& item : items) {
        const ImageAIOutputs outputs = outputsFor(*item, wanted, settings);
        if (!outputs.any()) continue;
        const auto snapshot = ImageDescriptionSnapshot::of(*item, settings, context_);
        bool held = false;
        item->readDescription(
            [&](const ItemDescriptionState& state) { held = cachedOutputs(state, snapshot, outputs) == outputs; });
        if (!held) return true;
    }
    return false;
}

// MARK: The worker

void LocalImageDescribeService::startWorkerIfNeeded() {
    // There is one worker at a time. While a cancelled run winds down worker_ is still set, so new
    // jobs stay queued until workerEnded() comes back here.
    if (worker_ || pending_.empty()) return;
    auto run = std::make_shared<WorkerRun>();
    run->token = batchToken_;
    worker_ = run;
    // The worker starts from the event loop, like any asynchronous task.
    QMetaObject::invokeMethod(
        this, [this, run] { runWorker(run); }, Qt::QueuedConnection);
}

void LocalImageDescribeService::workerEnded(const std::shared_ptr<WorkerRun>& run) {
    // Has to happen before startWorkerIfNeeded(), which does nothing while a worker is set.
    if (worker_ == run) worker_.reset();
    refreshProgress();
    startWorkerIfNeeded();
}

// Wraps `next` in a callback that a step may call from its own thread and that brings the outcome
// back to the service's thread. It also makes this callback the run's cancel, so a cancelled step
// ends at once and its real result, if it still comes, is dropped.
template <class T>
std::function<void(DescribeOutcome<T>)>
LocalImageDescribeService::stepCompletion(const std::shared_ptr<WorkerRun>& run,
                                          std::function<void(DescribeOutcome<T>)> next) {
    // Called from any thread, by the step or by a cancel; only the first call counts.
    struct Once {
        std::mutex lock;
        bool delivered = false;
    };
    auto once = std::make_shared<Once>();
    QPointer<LocalImageDescribeService> self(this);
    auto deliver = [self, once, next = std::move(next)](DescribeOutcome<T> outcome) {
        {
            std::lock_guard guard(once->lock);
            if (once->delivered) return;
            once->delivered = true;
        }
        // Queued even when called on the same thread, so `next` does not run inside the step's
        // start or inside cancel().
        QMetaObject::invokeMethod(
            self.data(),
            [self, next, outcome = std::move(outcome)]() mutable {
                if (self) next(std::move(outcome));
            },
            Qt::QueuedConnection);
    };
    run->cancelStep = [deliver] { deliver(DescribeOutcome<T>::cancelled()); };
    return deliver;
}

// Starts at most one job and returns; the outcome of its last step comes back here through
// endJob(). The loop only repeats to pass over jobs that became unwanted while queued.
void LocalImageDescribeService::runWorker(const std::shared_ptr<WorkerRun>& run) {
    for (;;) {
        if (pending_.empty() || batchToken_ != run->token || run->cancelled) return workerEnded(run);
        JobPtr job = pending_.front();
        pending_.erase(pending_.begin());
        if (!isStillWanted(*job)) {
            setItemState(*job->item, ImageDescriptionStatus::cancelled, std::nullopt);
            // The skipped job is in neither place now, so those waiting for it can go on.
            refreshProgress();
            continue;
        }
        // Set before the refresh: the job has already left pending_, and its waiters would
        // otherwise be released before it has begun.
        active_ = job;
        refreshProgress();

        std::shared_ptr<ImageAIProviding> client;
        // The factory may throw or give nothing, and the server may have gone since the job was
        // queued. Each of these takes the same path as a failed step.
        try {
            client = clientFactory_();
            if (!client) throw ImageAIFailure(ImageAIError::unavailable);
            if (aiSettings_.status() != DescribeAvailabilityStatus::available)
                throw ImageAIFailure(ImageAIError::unavailable);
        } catch (...) {
            return stepFailed(run, job, std::current_exception());
        }
        // Made before the preparer is called, so the step can be cancelled from its beginning.
        auto done = stepCompletion<PreparedAIImage>(run, [this, run, job, client](DescribeOutcome<PreparedAIImage> outcome) {
            prepared(run, job, client, std::move(outcome));
        });
        preparer_(job->item, job->snapshot.settings, job->snapshot.processed, std::move(done));
        return;
    }
}

// Run after each step, since anything may have changed during it. Cancellation is tested first, so
// an unwanted job ends as cancelled and not as failed when the server is away too. The reason is
// returned as an exception because stepFailed() takes it in that form.
std::exception_ptr LocalImageDescribeService::checkAfterStep(const WorkerRun& run, const Job& job) const {
    if (run.cancelled || batchToken_ != run.token || !isStillWanted(job))
        return std::make_exception_ptr(DescriptionCancelled());
    if (aiSettings_.status() != DescribeAvailabilityStatus::available)
        return std::make_exception_ptr(ImageAIFailure(ImageAIError::unavailable));
    return nullptr;
}

void LocalImageDescribeService::prepared(const std::shared_ptr<WorkerRun>& run, const JobPtr& job,
                                         const std::shared_ptr<ImageAIProviding>& client,
                                         DescribeOutcome<PreparedAIImage> outcome) {
    // The step is over and must not be cancelled any more. The stored callback also holds the run
    // through its captures, so keeping it would keep the run alive.
    run->cancelStep = nullptr;
    if (!outcome.succeeded()) return stepFailed(run, job, outcome.failure);
    if (auto stop = checkAfterStep(*run, *job)) return stepFailed(run, job, stop);
    auto done = stepCompletion<ImageDescriptionResult>(
        run, [this, run, job](DescribeOutcome<ImageDescriptionResult> result) { described(run, job, std::move(result)); });
    const std::string context = job->snapshot.context;
    const ImageAIOutputs outputs = job->outputs;
    auto call = ImageAIDeadline::run<ImageDescriptionResult>(
        describeTimeout_,
        [client, image = std::move(*outcome.value), context, outputs](const CancelToken& cancel) {
            return client->describe(image, context, outputs, cancel);
        },
        done, executor_);
    // Replaces the cancel that stepCompletion() set, so that cancelling reaches the call itself.
    // The outcome comes through the event loop, so described() cannot clear this field before it
    // is set here.
    run->cancelStep = [call] { call->cancel(); };
}

void LocalImageDescribeService::described(const std::shared_ptr<WorkerRun>& run, const JobPtr& job,
                                          DescribeOutcome<ImageDescriptionResult> outcome) {
    run->cancelStep = nullptr;
    if (!outcome.succeeded()) return stepFailed(run, job, outcome.failure);
    if (auto stop = checkAfterStep(*run, *job)) return stepFailed(run, job, stop);
    // Stored under the job's snapshot and outputs, so a later request for the same picture finds
    // it even after the item's current description has changed.
    const ImageDescriptionCacheEntry entry{job->snapshot, job->outputs, *outcome.value};
    job->item->updateDescription([&](ItemDescriptionState& state) {
        // The newest entry goes to the back and the oldest leave from the front, the order
        // cachedEntry() relies on.
        state.cache.push_back(entry);
        while (state.cache.size() > descriptionCacheLimit) state.cache.erase(state.cache.begin());
    });
    apply(*outcome.value, *job);
    modelGaveUp_->stop(); // the model answers again
    ++completedCount_;
    endJob(run);
}

// Ends a job that was cancelled or failed. A cancellation moves on to the next job, an outcome for
// an outdated job ends the worker, and a real failure is recorded on the item and may affect the
// queue as well.
void LocalImageDescribeService::stepFailed(const std::shared_ptr<WorkerRun>& run, const JobPtr& job,
                                           const std::exception_ptr& failure) {
    const bool sameBatch = batchToken_ == run->token;
    if (isCancellation(failure)) {
        // If cancelJobs() has already removed the job, its item may have been queued again since;
        // setting the state here would overwrite that pending status.
        if (sameBatch && active_ == job) setItemState(*job->item, ImageDescriptionStatus::cancelled, std::nullopt);
        return endJob(run);
    }
    if (!sameBatch || !isStillWanted(*job)) {
        // Cleared before workerEnded() refreshes the progress, or the job would still count as
        // running and hold its waiters.
        if (sameBatch && active_ == job) active_.reset();
        return workerEnded(run);
    }
    // An exception that carries no known reason is reported as a rejection.
    const ImageAIError reason = reportedError(failure).value_or(ImageAIError::rejected);
    const std::string message = localizedDescription(reason).toStdString();
    setItemState(*job->item, ImageDescriptionStatus::failed, message);
    ++failedCount_;
    lastError_ = message;
    // Without a usable server the queued jobs would fail the same way, so they fail together with
    // this one: with four queued, failedCount_ rises by five.
    if (reason == ImageAIError::unavailable) {
        std::set<Uuid> failed{job->id};
        for (const JobPtr& queued : pending_) failed.insert(queued->id);
        // The waiters are marked while the ids are still at hand. endJob() then releases them
        // through refreshProgress(), which reads the mark to report modelUnavailable.
        for (auto& [id, waiter] : waiters_) {
            for (const Uuid& one : waiter.jobs) waiter.modelUnavailable = waiter.modelUnavailable || failed.contains(one);
        }
        for (const JobPtr& queued : pending_) setItemState(*queued->item, ImageDescriptionStatus::failed, message);
        failedCount_ += int(pending_.size());
        pending_.clear();
    } else if (reason == ImageAIError::timedOut) {
        // From now on compressions get only cached results until the time is over, a model call
        // succeeds or the AI settings report a change.
        modelGaveUp_->start(delayFromSeconds(describeTimeout_));
        // This job is spared because it is still active and marked failed; cancelling it would
        // turn that status into cancelled and stop the run.
        giveUpWaiters(job->id);
    }
    endJob(run);
}

// Releases everyone who waits, then drops the compression jobs that were there only for them. Jobs
// that a describe() request made or joined stay queued.
void LocalImageDescribeService::giveUpWaiters(const Uuid& spared) {
    std::set<Uuid> awaited;
    // The map is emptied before anyone is called, so the refresh in cancelJobs() finds no waiter
    // to resume a second time. A moved-from map has no guaranteed content, hence the clear().
    std::map<Uuid, Waiter> resumed = std::move(waiters_);
    waiters_.clear();
    for (auto& [id, waiter] : resumed) {
        awaited.insert(waiter.jobs.begin(), waiter.jobs.end());
        resumeLater(std::move(waiter.resume), DescriptionWaitEnd::modelTimedOut);
    }
    std::set<Uuid> dropped;
    const auto consider = [&](const JobPtr& job) {
        if (job && job->compression && job->id != spared && awaited.contains(job->id)) dropped.insert(job->id);
    };
    consider(active_);
    for (const JobPtr& job : pending_) consider(job);
    cancelJobs(dropped);
}

void LocalImageDescribeService::endJob(const std::shared_ptr<WorkerRun>& run) {
    // After cancel() the token differs, and the active job and progress were reset there already.
    if (batchToken_ == run->token) {
        active_.reset();
        refreshProgress();
    }
    // Takes the next job, or ends the run if it was cancelled, is stale or has nothing left.
    runWorker(run);
}

// MARK: Defaults

std::function<ProcessParams()> storedSettingsReader(std::shared_ptr<QSettings> stored) {
    // The last text and what it was decoded to, shared by all copies of the returned function. The
    // settings are read often, so decoding is repeated only when the text has changed.
    struct Remembered {
        std::optional<std::string> text;
        ProcessParams value;
    };
    auto remembered = std::make_shared<Remembered>();
    return [remembered, stored] {
        std::optional<std::string> text;
        const auto read = [&text](const QSettings& settings) {
            if (settings.contains(SettingsText::settingsKey))
                text = settings.value(SettingsText::settingsKey).toString().toStdString();
        };
        if (stored) {
            read(*stored);
        } else {
            read(QSettings());
        }
        // Also covers the first call with nothing stored: both texts are nullopt and the default
        // settings are returned.
        if (text == remembered->text) return remembered->value;
        remembered->text = text;
        auto decoded = text ? ProcessParams::decodeText(*text) : std::nullopt;
        // A text that cannot be decoded gives the defaults, which are remembered too, so it is not
        // tried again until it changes.
        remembered->value = decoded ? std::move(*decoded) : ProcessParams();
        return remembered->value;
    };
}

} // namespace pluff

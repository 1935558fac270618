// The showcase model's AI copy: filter copy and pack copy, one at a time from the window or all
// that need it, the bounded runner every AI stage uses, and the sample renders they send.

#include "Pluff/Showcase/ShowcaseModel.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/MessagesAPI/APIKey.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Showcase/LookRendering.h"

#include "PluffCore/Naming/Slugs.h"

#include <algorithm>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// Items start in order while fewer than `limit` run and the cancel flag is clear; the runner ends,
// once, when nothing runs and nothing more may start. Each body's completion keeps it alive.
struct BoundedRunner {
    // next is the first item not yet started, and running counts those started whose completion
    // hasn't been called. There is no lock around them, so the pump and the completions must run
    // on one thread.
    std::size_t next = 0, running = 0, count = 0, limit = 1;
    bool ended = false;
    std::function<void(std::size_t, std::function<void()>)> body;
    std::function<void()> finished;
    std::shared_ptr<ShowcaseCancellation> cancellation;
};

// Starts what it may, then checks for the end. With 3 items and a limit of 2, items 0 and 1 start;
// the first completion lowers running to 1 and pumps again, which starts item 2; the last
// completion finds running at 0 and ends the run. A count of 0 ends at once. Each body must call
// its completion exactly once: a missing call leaves running above 0, and finished is not called.
void pumpBounded(const std::shared_ptr<BoundedRunner>& runner) {
    while (!runner->ended && runner->running < runner->limit && runner->next < runner->count &&
           !runner->cancellation->cancelled()) {
        // Both counters move before the body runs, because a body may complete during the call and
        // pump again from inside it.
        const std::size_t item = runner->next++;
        ++runner->running;
        runner->body(item, [runner] {
            --runner->running;
            pumpBounded(runner);
        });
    }
    // Cancelling stops new starts only, so items in flight are waited for here. The ended flag
    // keeps an outer pump from finishing a second time after a nested one already has.
    if (runner->running == 0 && !runner->ended) {
        runner->ended = true;
        // The callback is moved out and the body cleared first, so what they captured isn't kept
        // alive by a completion that still holds the runner.
        auto finished = std::move(runner->finished);
        runner->body = nullptr;
        if (finished) finished();
    }
}

} // namespace

// MARK: - Shared steps

void ShowcaseModel::sampleJPEG(const ShowcaseLook& look, std::function<void(std::optional<Bytes>)> done) {
    // The render runs on the showcase queue, and its result is brought back to the main thread,
    // where the model pointer is tested. When the model is gone, done is dropped without a call,
    // so nothing that must happen in that case can depend on it.
    QPointer<ShowcaseModel> self(this);
    OperationQueue::filterShowcase().addOperation([self, look, done = std::move(done)] {
        // A JPEG at quality 85 with a long edge of at most 768 pixels.
        auto data = renderLook(look, ShowcaseFormat::jpeg, 85, 768, false);
        runOnMainThread([self, done, data = std::move(data)] {
            if (self) done(data);
        });
    });
}

void ShowcaseModel::forEachBounded(std::size_t count, std::size_t limit, std::function<void(std::size_t, Done)> body,
                                   Done finished) {
    auto runner = std::make_shared<BoundedRunner>();
    runner->count = count;
    // A limit of 0 would start nothing, find nothing running and report the end with all items
    // skipped, so at least one may run.
    runner->limit = std::max<std::size_t>(limit, 1);
    runner->body = std::move(body);
    runner->finished = std::move(finished);
    // Shares the model's own flag, so cancel() reaches a run that is already under way. The flag
    // has to be cleared before this call, since the first pump below already tests it.
    runner->cancellation = cancellation_;
    pumpBounded(runner);
}

// Each stage takes an equal share of the bar. In the second of 4 stages with 3 of 10 items done,
// the fraction is (1 + 0.3) / 4 = 0.325 and the text ends in "(step 2 of 4)". A stage that isn't
// in the run counts as step 1, and the two maxima avoid dividing by zero for an empty stage or an
// empty run.
void ShowcaseModel::reportProgress(ShowcaseStage stage, std::size_t done, std::size_t total) {
    auto at = std::find(stagesInRun_.begin(), stagesInRun_.end(), stage);
    const std::size_t step = at == stagesInRun_.end() ? 1 : std::size_t(at - stagesInRun_.begin()) + 1;
    const std::size_t steps = stagesInRun_.size();
    status_ = std::string(label(stage)) + ": " + std::to_string(done) + " of " + std::to_string(total) + " (step " +
              std::to_string(step) + " of " + std::to_string(steps) + ")";
    fraction_ = (double(step - 1) + double(done) / double(std::max<std::size_t>(total, 1))) /
                double(std::max<std::size_t>(steps, 1));
    announce();
}

// Runs the steps two at a time and keeps the tally for them. A failed item counts in done as well
// as in failed, so progress reaches the total whatever the outcome. progress and finished are
// called only while the model exists, and callers rely on that when they capture a plain this.
void ShowcaseModel::countEach(std::size_t total, CountedStep step, std::function<void(const DescribeCounts&)> progress,
                              std::function<void(const DescribeCounts&)> finished) {
    auto counts = std::make_shared<DescribeCounts>();
    QPointer<ShowcaseModel> self(this);
    forEachBounded(
        total, 2,
        [self, counts, step = std::move(step), progress = std::move(progress)](std::size_t i, Done done) {
            // With the model gone, the items left are completed without work, so the runner drains
            // and releases what it holds.
            if (!self) return done();
            step(i, [self, counts, progress, done](bool ok) {
                if (self) {
                    if (!ok) ++counts->failed;
                    ++counts->done;
                    progress(*counts);
                }
                done();
            });
        },
        [self, counts, finished = std::move(finished)] {
            if (self) finished(*counts);
        });
}

// The preparation shared by the two bulk commands. Old issues are cleared before the key is tried;
// the other way round, the message about a missing key would be wiped as soon as it was added.
std::optional<ShowcaseDescriber> ShowcaseModel::describerForAll() {
    refreshAPIKey();
    issues_.clear();
    auto describer = makeDescriber("medium");
    if (!describer) addIssue(showcaseNoKeyMessage);
    return describer;
}

// The frame of a bulk run: it sets the busy state, hands each step the run's token and writes the
// closing status. A total of 0 only sets the status and leaves the busy state and the cancel flag
// alone.
void ShowcaseModel::describeAll(std::size_t total, const char* nothingToDo, DescribeStep step,
                                std::function<std::string(const DescribeCounts&)> summary) {
    if (total == 0) {
        status_ = nothingToDo;
        return announce();
    }
    // Captures a plain this, which holds because countEach tests the model before it calls
    // progress or finished. After 3 of 8 items the fraction is 0.375.
    const auto describing = [this, total](std::size_t done) {
        fraction_ = double(done) / double(std::max<std::size_t>(total, 1));
        status_ = "Describing " + std::to_string(done) + " of " + std::to_string(total) + "…";
        announce();
    };
    // The bulk commands return early while this is set, so two runs can't share one flag and
    // token.
    isExporting_ = true;
    // A cancel from an earlier run leaves the flag up, and without this reset the runner would end
    // before its first item.
    cancellation_->set(false);
    // A new token for each run, so that one cancelled earlier isn't passed to these requests.
    runToken_ = CancelToken::make();
    describing(0);
    countEach(
        total,
        [step = std::move(step), token = runToken_](std::size_t i, std::function<void(bool)> done) {
            step(i, token, std::move(done));
        },
        [describing](const DescribeCounts& counts) { describing(counts.done); },
        [this, summary = std::move(summary)](const DescribeCounts& counts) {
            isExporting_ = false;
            // The summary is asked for only when the run wasn't cancelled, so it may assume that
            // each item was tried.
            status_ = cancellation_->cancelled() ? std::string("Cancelled") : summary(counts);
            announce();
        });
}

// MARK: - Filter copy

std::string ShowcaseModel::description(const std::string& filterID) const {
    auto found = copies_.find(filterID);
    return found != copies_.end() ? found->second.description : std::string();
}

// Takes text typed by the user. Unchanged text returns early, so it doesn't mark the copy as
// edited or changed. Emptying an existing description does count as an edit, and the bulk run then
// leaves the filter alone.
void ShowcaseModel::setFilterDescription(const ShowcaseFilterRef& filter, const std::string& text) {
    auto found = copies_.find(filter.id());
    if (found != copies_.end() && found->second.description == text) return;
    // An empty text for a filter without a record would otherwise create one marked as edited,
    // which would keep the bulk run from describing it.
    if (found == copies_.end() && text.empty()) return;
    ShowcaseFilterCopy& copy = copies_[filter.id()];
    // An empty id means that the lookup above has just made the record, so the filter's identity
    // is filled in. An existing record keeps the version and build its copy was written for.
    if (copy.id.empty()) {
        copy.id = filter.id();
        copy.name = filter.effect->name();
        copy.slug = filter.filterSlug;
        copy.version = filter.effect->version();
        copy.build = filter.effect->build();
    }
    copy.description = text;
    copy.descriptionEdited = true;
    changedCopies_.insert(filter.id());
    descriptionErrors_.erase(filter.id());
    announce();
}

void ShowcaseModel::setReplacesDescriptions(bool on) {
    replacesDescriptions_ = on;
    announce();
}

// A filter without a record is picked. One edited by hand is passed over even when replacing. Any
// other is picked when replacing is on or its copy is out of date. The input order is kept.
std::vector<ShowcaseFilterRef> ShowcaseModel::filtersNeedingDescriptions(const std::vector<ShowcaseFilterRef>& refs,
                                                                         bool photoChanged, bool replacing) const {
    std::vector<ShowcaseFilterRef> needing;
    for (const auto& ref : refs) {
        auto found = copies_.find(ref.id());
        if (found == copies_.end()) {
            needing.push_back(ref);
            continue;
        }
        const ShowcaseFilterCopy& copy = found->second;
        if (copy.descriptionEdited) continue;
        // Up to date means there is text, it was written for this version and build, and, where
        // the pack's photo has changed, it has been written again with the current one. Without
        // that last test, a filter just described would be picked again by the next run.
        const bool upToDate = !copy.description.empty() && copy.version == ref.effect->version() &&
                              copy.build == ref.effect->build() &&
                              (!photoChanged || describedWithCurrentPhoto_.contains(ref.id()));
        if (replacing || !upToDate) needing.push_back(ref);
    }
    return needing;
}

// Compares names only, so a different picture under the same file name goes unnoticed. A pack with
// no photo on record counts as unchanged, while a recorded photo with no current one counts as
// changed.
bool ShowcaseModel::photoChanged(const PluffPack& pack) const {
    auto manifestPhoto = photosInManifests_.find(pack.id());
    if (manifestPhoto == photosInManifests_.end()) return false;
    return !showcasePhoto_ || showcasePhoto_->name() != manifestPhoto->second;
}

std::vector<ShowcaseFilterRef> ShowcaseModel::filtersNeedingDescriptions() const {
    std::vector<ShowcaseFilterRef> all;
    for (const auto& pack : selectedPacks()) {
        std::vector<ShowcaseFilterRef> ticked;
        for (auto& ref : filterRefs(*pack))
            if (showcaseFilters_.contains(ref.id())) ticked.push_back(std::move(ref));
        // The photo test is made for each pack, since packs may have been exported with different
        // photos.
        for (auto& ref : filtersNeedingDescriptions(ticked, photoChanged(*pack), replacesDescriptions_))
            all.push_back(std::move(ref));
    }
    return all;
}

// Gathers the sample pictures one after another, then asks for the copy and stores it. done
// receives nothing on success and the failure's text otherwise; it isn't called once the model is
// gone. Nothing is written to copies_ until a reply arrives, so a failed request leaves the
// earlier copy in place.
void ShowcaseModel::requestCopy(const ShowcaseFilterRef& filter, const ShowcasePhoto& photo,
                                const std::string& photoSlug, double intensity, const ShowcaseDescriber& describer,
                                CancelTokenPtr token, std::function<void(std::optional<std::string>)> done) {
    // The showcase photo and the first two reference photos of another name.
    std::vector<std::pair<fs::path, std::string>> photos{{photo.url, photoSlug}};
    for (const auto& url : referencePhotoURLs()) {
        // The showcase photo is already in the list, so 3 means that two reference photos have
        // been added.
        if (photos.size() == 3) break;
        if (url.filename().string() == photo.name()) continue;
        photos.push_back({url, fileSlug(url.filename().string())});
    }
    struct Gathering {
        std::vector<std::pair<fs::path, std::string>> photos;
        std::vector<ShowcaseDescriber::Sample> samples;
        std::size_t next = 0;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->photos = std::move(photos);
    QPointer<ShowcaseModel> self(this);
    // The describer, filter and token are captured by value, because this runs after the renders,
    // when the caller's own variables may be gone.
    auto ask = [self, filter, describer, token, done, gathering] {
        if (!self) return;
        describer.describeFilter(filter.pack ? filter.pack->name() : std::string(), *filter.effect, gathering->samples,
                                 token, [self, filter, done](LookAssistantResult<ShowcaseCopy> result) {
                                     if (!self) return;
                                     if (!result.reply) return done(result.failure->description());
                                     ShowcaseFilterCopy& copy = self->copies_[filter.id()];
                                     // A record made by this lookup has no id yet; an existing one
                                     // keeps its id, name and slug.
                                     if (copy.id.empty()) {
                                         copy.id = filter.id();
                                         copy.name = filter.effect->name();
                                         copy.slug = filter.filterSlug;
                                     }
                                     copy.tagline = result.reply->tagline;
                                     copy.description = result.reply->description;
                                     copy.bestFor = result.reply->bestFor;
                                     copy.alt = result.reply->alt;
                                     // The text is now the model's, so bulk runs may replace it
                                     // again, even if it took the place of a hand edit.
                                     copy.descriptionEdited = false;
                                     // Recorded with the copy so that filtersNeedingDescriptions
                                     // sees it as up to date until the effect's version or build
                                     // changes.
                                     copy.version = filter.effect->version();
                                     copy.build = filter.effect->build();
                                     self->changedCopies_.insert(filter.id());
                                     self->describedWithCurrentPhoto_.insert(filter.id());
                                     self->announce();
                                     done(std::nullopt);
                                 });
    };
    // One photo after another: its before image, then its after image. Each pending render holds
    // the chain; it ends when the request is asked.
    auto next = std::make_shared<std::function<void()>>();
    *next = [self, gathering, filter, intensity, ask, weakNext = std::weak_ptr<std::function<void()>>(next)] {
        // The function holds itself only weakly, since a strong pointer in its own captures would
        // be a cycle that is never freed. Taking a strong one here and passing it to the pending
        // render keeps the chain alive until the next step.
        auto chain = weakNext.lock();
        if (!self || !chain) return;
        if (gathering->next == gathering->photos.size()) return ask();
        const auto& [photoURL, photoSlug] = gathering->photos[gathering->next++];
        const auto url = photoURL;
        const auto slug = photoSlug;
        // The before picture is the same render with no effect, so both pictures of a pair have
        // the same size limit and quality.
        self->sampleJPEG({nullptr, 1.0, url, slug}, [self, gathering, filter, intensity, url, slug, chain](auto before) {
            if (!self) return;
            self->sampleJPEG({filter.effect, intensity, url, slug}, [gathering, before, chain](auto after) {
                // A photo counts only as a complete pair. If either render fails, it is left out
                // and the request goes ahead with fewer samples, possibly none.
                if (before && after) gathering->samples.push_back({*before, *after});
                (*chain)();
            });
        });
    };
    (*next)();
}

// Describes one filter outside a bulk run. A second call for a filter already being described does
// nothing. No token is passed, so cancel() doesn't stop this request. Unlike the bulk run, it also
// replaces a description edited by hand.
void ShowcaseModel::describe(const ShowcaseFilterRef& filter) {
    refreshAPIKey();
    if (!showcasePhoto_ || regenerating_.contains(filter.id())) return;
    auto describer = makeDescriber("medium");
    if (!describer) return addIssue(showcaseNoKeyMessage);
    const ShowcasePhoto photo = *showcasePhoto_;
    const std::string id = filter.id();
    // Set before the request starts and cleared in its callback whether it succeeds or fails, so
    // the filter can be described again after an error.
    regenerating_.insert(id);
    descriptionErrors_.erase(id);
    announce();
    QPointer<ShowcaseModel> self(this);
    requestCopy(filter, photo, fileSlug(photo.name()), intensity_, *describer, nullptr,
                [self, id](std::optional<std::string> failure) {
                    if (!self) return;
                    if (failure) self->descriptionErrors_[id] = *failure;
                    self->regenerating_.erase(id);
                    self->announce();
                });
}

void ShowcaseModel::describeTickedFilters() {
    if (isExporting_ || !showcasePhoto_) return;
    const auto describer = describerForAll();
    if (!describer) return;
    const auto targets = filtersNeedingDescriptions();
    // Photo, slug and intensity are copied once, so changing them in the window during the run
    // doesn't mix settings between filters.
    const ShowcasePhoto photo = *showcasePhoto_;
    const std::string photoSlug = fileSlug(photo.name());
    const double intensity = intensity_;
    const std::size_t total = targets.size();
    QPointer<ShowcaseModel> self(this);
    describeAll(
        total, "All the ticked filters have up-to-date descriptions",
        [self, targets, photo, photoSlug, intensity, describer = *describer](std::size_t i, CancelTokenPtr token,
                                                                             std::function<void(bool)> done) {
            const ShowcaseFilterRef& filter = targets[i];
            const std::string id = filter.id();
            // The model is used without a test here because countEach has just made it, on the
            // same thread, before calling the step.
            self->regenerating_.insert(id);
            self->descriptionErrors_.erase(id);
            self->requestCopy(filter, photo, photoSlug, intensity, describer, token,
                              [self, id, done](std::optional<std::string> failure) {
                                  if (self) {
                                      // A failure after a cancel is most likely the cancel itself,
                                      // so it isn't shown as an error on the filter, though it is
                                      // still passed on as failed.
                                      if (failure && !self->cancellation_->cancelled())
                                          self->descriptionErrors_[id] = *failure;
                                      self->regenerating_.erase(id);
                                  }
                                  done(!failure);
                              });
        },
        [total](const DescribeCounts& counts) {
            // The subtraction holds because the summary is skipped after a cancel, so each item
            // either succeeded or failed: 10 filters with 2 failures count as 8 written.
            return "Wrote " + countedText(total - counts.failed, "description") +
                   (counts.failed ? ", " + std::to_string(counts.failed) + " failed." : std::string(".")) +
                   " Export to save them to manifest.json.";
        });
}

// MARK: - Pack copy

void ShowcaseModel::writePackCopy(std::shared_ptr<PluffPack> pack, const ShowcaseDescriber& describer,
                                  CancelTokenPtr token, std::function<void(bool)> done) {
    // Runs in three steps: choose up to six filters as samples, render the photo without and then
    // with each of them, and send the request. done is called with false if the model is gone by
    // the time the request is due or its reply arrives.
    const std::string id = pack->id();
    describingPacks_.insert(id);
    packDescriptionErrors_.erase(id);
    announce();
    const auto refs = filterRefs(*pack);
    std::vector<ShowcaseFilterRef> samples;
    const std::size_t n = refs.size(), k = std::min<std::size_t>(n, 6);
    // Spreads the samples evenly over the pack: 10 filters give the indices 0, 1, 3, 5, 6 and 8,
    // and a pack of six or fewer gives all of them. An empty pack makes k zero, so the loop and
    // its division don't run.
    for (std::size_t i = 0; i < k; ++i) samples.push_back(refs[i * n / k]);
    std::vector<std::pair<std::string, std::string>> filters;
    // The request names all the pack's filters, with the taglines known so far, so describing the
    // filters first gives the model more to work from.
    for (const auto& ref : refs) {
        auto copy = copies_.find(ref.id());
        filters.push_back({ref.effect->name(), copy != copies_.end() ? copy->second.tagline : std::string()});
    }
    // The first gallery photo stands in for a missing showcase photo; with neither, the request
    // goes out as text only.
    std::optional<ShowcasePhoto> photo = showcasePhoto_;
    if (!photo && !galleryPhotos_.empty()) photo = galleryPhotos_.front();

    struct Gathering {
        std::optional<Bytes> before;
        std::vector<std::pair<std::string, Bytes>> after;
        std::size_t next = 0;
    };
    auto gathering = std::make_shared<Gathering>();
    QPointer<ShowcaseModel> self(this);
    auto ask = [self, pack, describer, token, filters, gathering, id, done] {
        if (!self) return done(false);
        describer.describePack(pack->name(), pack->subTitle(), filters, gathering->before, gathering->after, token,
                               [self, pack, id, done](LookAssistantResult<ShowcasePackCopy> result) {
                                   if (!self) return done(false);
                                   self->describingPacks_.erase(id);
                                   if (!result.reply) {
                                       // Both the model's flag and the result itself are asked, so
                                       // a cancelled request leaves no error on the pack.
                                       if (!self->cancellation_->cancelled() && !result.failure->isCancelled())
                                           self->packDescriptionErrors_[id] = result.failure->description();
                                       self->announce();
                                       return done(false);
                                   }
                                   // Starts from the pack's present information so that the fields
                                   // not set below keep their values.
                                   ShowcasePackInfo info = self->packInfo(*pack);
                                   info.tagline = result.reply->tagline;
                                   info.description = result.reply->description;
                                   info.descriptionEdited = false;
                                   info.filtersKey = self->filtersKey(*pack);
                                   self->setPackInfoEntry(id, info);
                                   done(true);
                               });
    };
    if (!photo) return ask();
    const std::string slug = fileSlug(photo->name());
    const fs::path url = photo->url;
    auto next = std::make_shared<std::function<void()>>();
    *next = [self, gathering, samples, url, slug, ask, weakNext = std::weak_ptr<std::function<void()>>(next)] {
        // The same weak and strong hold as in requestCopy: the pending render keeps the chain
        // alive, and the chain doesn't hold itself.
        auto chain = weakNext.lock();
        if (!self || !chain) return;
        if (gathering->next == samples.size()) return ask();
        const ShowcaseFilterRef ref = samples[gathering->next++];
        // Packs are shown at full intensity, whatever intensity is set for the filters.
        self->sampleJPEG({ref.effect, 1.0, url, slug}, [gathering, ref, chain](auto data) {
            // A filter that fails to render is left out of the pictures but stays in the list of
            // names.
            if (data) gathering->after.push_back({ref.effect->name(), *data});
            (*chain)();
        });
    };
    // The picture without an effect comes first and holds the chain strongly until it starts. If
    // this render fails, the request is sent without a before photo.
    sampleJPEG({nullptr, 1.0, url, slug}, [gathering, next](auto before) {
        gathering->before = before;
        (*next)();
    });
}

void ShowcaseModel::describePack(const PluffPack& pack) {
    refreshAPIKey();
    if (describingPacks_.contains(pack.id())) return;
    auto describer = makeDescriber("medium");
    if (!describer) return addIssue(showcaseNoKeyMessage);
    // The work goes on after this method returns, so it needs shared ownership of the pack instead
    // of the caller's reference. A pack that isn't installed is passed over without a message.
    auto shared = installedPack(pack.id());
    if (!shared) return;
    writePackCopy(shared, *describer, nullptr, [](bool) {});
}

// The bulk form of describePack, for the packs that packsNeedingDescription returns; the list is
// fixed when the run starts.
void ShowcaseModel::describeSelectedPacks() {
    if (isExporting_) return;
    const auto describer = describerForAll();
    if (!describer) return;
    const auto packs = packsNeedingDescription();
    const std::size_t total = packs.size();
    QPointer<ShowcaseModel> self(this);
    describeAll(
        total, "All the selected packs have up-to-date descriptions",
        [self, packs, describer = *describer](std::size_t i, CancelTokenPtr token, std::function<void(bool)> done) {
            self->writePackCopy(packs[i], describer, token, done);
        },
        [total](const DescribeCounts& counts) {
            // Valid as in the filter summary: 5 packs with 1 failure give "Wrote 4 pack
            // descriptions, 1 failed."
            const std::size_t written = total - counts.failed;
            return "Wrote " + std::to_string(written) + " pack " + (written == 1 ? "description" : "descriptions") +
                   (counts.failed ? ", " + std::to_string(counts.failed) + " failed." : std::string("."));
        });
}

// The flag stops new items and the token ends the requests in flight. The flag goes up first, so a
// completion set off by the token already sees the run as cancelled. The run ends later, when the
// items still running have completed.
void ShowcaseModel::cancel() {
    cancellation_->set(true);
    if (runToken_) runToken_->cancel();
}

} // namespace pluff

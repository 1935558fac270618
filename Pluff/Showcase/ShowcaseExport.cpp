// The showcase model's export run: showcase, gallery and hero images rendered on the showcase
// queue, their manifests, the AI copy stages, the project save and "packs.json".

#include "Pluff/Showcase/ShowcaseModel.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/MessagesAPI/APIKey.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Showcase/LookRendering.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Naming/Slugs.h"

#include <algorithm>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// Uses the overload that takes an error code, so a path that can't be checked doesn't throw on the
// queue thread. The same test serves the skip of existing outputs, the gallery merge and the
// search for manifests in writePacksManifest.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Writes one job's files; the problem, or none. Runs on a queue thread.
std::optional<std::string> writeOutputs(const ShowcaseJob& job, const fs::path& folder,
                                        const ShowcaseOutputSettings& settings) {
    // The first problem ends the job: outputs written before it stay on disk, later ones aren't
    // tried, and only that one message goes back to the caller.
    for (const auto& output : job.outputs) {
        const fs::path target = folder / output.path;
        // A file that is already there is skipped before the costly render and isn't a problem. A
        // job whose files all exist therefore still counts as finished, and its images are listed
        // in the manifest like freshly rendered ones.
        if (!settings.replacesExisting && fileExists(target)) continue;
        const auto data = renderLook(job.look, settings.format, settings.quality, output.longEdge, output.fitsWidth);
        if (!data) return "Couldn't render " + output.path + ".";
        try {
            std::error_code error;
            // An output path carries its own subfolders, such as the pack's slug and "showcase",
            // so they are made on demand. The error is thrown here so that it ends in the same
            // "Couldn't save" message as a failed write.
            fs::create_directories(target.parent_path(), error);
            if (error) throw Error("fileWriteFailed", error.message());
            writeFileAtomically(target, *data, AtomicReplace::replaceExisting);
        } catch (const std::exception& e) {
            return "Couldn't save " + output.path + ": " + e.what();
        }
    }
    // None also means that every output was skipped because it existed already.
    return std::nullopt;
}

} // namespace

// One pack's showcase export. makeShowcaseRun fills it from the model's state when the export
// starts, and the image and description stages then share it through a pointer, so what the first
// stage records steers the second.
struct ShowcaseModel::ShowcaseRun {
    std::shared_ptr<PluffPack> pack;
    // All filters of the pack, in the order filterRefs gives. Their ids go to the manifest merge,
    // while only the chosen ones get jobs.
    std::vector<ShowcaseFilterRef> refs;
    std::vector<ShowcaseFilterRef> chosen;
    std::string packSlug;
    ShowcasePhoto photo;
    std::string photoSlug;
    double intensity = 1;
    ShowcaseOutputSettings settings;
    std::vector<ShowcaseJob> jobs;
    fs::path manifestURL;
    std::optional<ShowcaseCredit> credit;
    // True only if a manifest was already there and names another photo file. Without an earlier
    // manifest it stays false.
    bool photoChanged = false;
    // The manifest as last read or saved. Each successful save replaces it, so the next save
    // builds on the previous one.
    std::optional<ShowcaseManifest> existing;
    // The filters the manifest lists as exported. It starts with every chosen filter and is
    // narrowed to the finished ones once images are rendered.
    std::vector<ShowcaseExportedFilter> exported;
    // Set by renderShowcaseImages before it saves. It decides whether the manifest takes its photo
    // and settings from this run or keeps those on disk.
    bool renderedImages = false;
};

// The gallery part of an export, spanning all packs. The jobs stay fixed, while
// collectGalleryEntries rebuilds items and entries from them.
struct ShowcaseModel::GalleryRun {
    // A gallery image that exists, kept with its look and filter so that the alt text stage can
    // render a sample of it again.
    struct Item {
        ShowcaseGalleryEntry entry;
        ShowcaseLook look;
        ShowcaseFilterRef filter;
    };
    std::vector<ShowcaseJob> jobs;
    ShowcaseOutputSettings settings;
    fs::path destination;
    std::vector<Item> items;
    // The full manifest content by pack slug. Unlike items it also holds entries merged in from
    // the manifest on disk, so it can be longer.
    std::map<std::string, std::vector<ShowcaseGalleryEntry>> entries;
};

// The state of one export, passed from stage to stage by shared pointer until finishRun turns it
// into the status text.
struct ShowcaseModel::Export {
    fs::path folder;
    std::vector<std::shared_ptr<ShowcaseRun>> runs;
    std::shared_ptr<GalleryRun> gallery;
    // Phrases for the summary, in the order in which the stages ended. finishRun joins done and
    // skipped with commas and adds the notes as whole sentences.
    std::vector<std::string> done;
    std::vector<std::string> skipped;
    std::vector<std::string> notes;
    // The token handed to this run's AI requests. Render jobs watch the model's cancellation flag
    // instead.
    CancelTokenPtr token;
};

// A pack's hero with its photo and filter already resolved, so the code using it needn't check the
// optionals again.
struct ShowcaseModel::HeroPlan {
    std::shared_ptr<PluffPack> pack;
    ShowcaseHero hero;
    ShowcasePhoto photo;
    ShowcaseFilterRef ref;
};

// MARK: - Rendering

void ShowcaseModel::render(const std::vector<ShowcaseJob>& jobs, ShowcaseStage stage, const fs::path& folder,
                           std::function<void(std::set<std::string>)> done) {
    // These two belong to one batch of images, so they restart here. The written and failed totals
    // run on across the batches and are reset only in startRun.
    finishedFiles_.clear();
    completedJobs_ = 0;
    QPointer<ShowcaseModel> self(this);
    if (jobs.empty()) {
        // Even with nothing to render, the callback is posted rather than called directly, so it
        // never runs before render returns, just as with real jobs.
        runOnMainThread([self, done] {
            if (self) done({});
        });
        return;
    }
    // The last job to finish hands the finished files back (the queue has no barrier).
    auto remaining = std::make_shared<std::size_t>(jobs.size());
    // Copied into every operation, so the queue threads don't read the model's settings.
    const ShowcaseOutputSettings settings = output_;
    const std::size_t total = jobs.size();
    for (const auto& job : jobs) {
        // The operation takes its own copy of the cancellation pointer, because it runs off the
        // main thread and mustn't reach through the model. The model itself is touched only in the
        // block posted back to the main thread.
        OperationQueue::filterShowcase().addOperation([self, job, folder, settings, cancellation = cancellation_, stage,
                                                       total, remaining, done] {
            std::optional<std::string> problem;
            // A cancelled job skips its work but still posts its result below. Without that the
            // countdown would never reach zero and the export would hang.
            if (!cancellation->cancelled()) problem = writeOutputs(job, folder, settings);
            // The flag is read again after writing: a job overtaken by a cancel isn't finished,
            // even if its files were saved.
            const bool finished = !cancellation->cancelled() && !problem;
            runOnMainThread([self, job, problem, finished, stage, total, remaining, done] {
                if (!self) return;
                // Counts failed and cancelled jobs too, so the progress reaches the total in any
                // case.
                ++self->completedJobs_;
                self->reportProgress(stage, self->completedJobs_, total);
                if (problem) {
                    // The post-increment is zero only for the first failure of the whole export,
                    // so that message is kept for the status. Every failure is also added as an
                    // issue.
                    if (!self->imagesFailed_++) self->firstImageFailure_ = *problem;
                    self->addIssue(*problem);
                }
                if (finished) ++self->imagesWritten_;
                // Only the first output's path stands for the job, so callers must look it up by
                // outputs.front(). "Before" images have no manifest file and never appear in this
                // set.
                if (finished && job.manifestFile && !job.outputs.empty())
                    self->finishedFiles_.insert(job.outputs.front().path);
                // The countdown changes only on the main thread, so it needs no lock or atomic.
                // The callback gets its own copy of the set, which matters because it may start
                // the next batch, and that clears finishedFiles_.
                if (--*remaining == 0) done(self->finishedFiles_);
            });
        });
    }
}

// MARK: - Showcase runs

std::optional<std::shared_ptr<ShowcaseModel::ShowcaseRun>>
ShowcaseModel::makeShowcaseRun(const std::shared_ptr<PluffPack>& pack, const fs::path& folder) {
    // No run is made without a photo, without filters in the pack or without a chosen one.
    // startRun simply leaves such a pack out.
    if (!showcasePhoto_) return std::nullopt;
    auto run = std::make_shared<ShowcaseRun>();
    run->pack = pack;
    run->refs = filterRefs(*pack);
    for (const auto& ref : run->refs)
        if (showcaseFilters_.contains(ref.id())) run->chosen.push_back(ref);
    if (run->refs.empty() || run->chosen.empty()) return std::nullopt;
    // Taken from the first filter, which the check above has shown to exist.
    run->packSlug = run->refs.front().packSlug;
    run->photo = *showcasePhoto_;
    run->photoSlug = fileSlug(run->photo.name());
    run->manifestURL = folder / run->packSlug / "showcase" / "manifest.json";
    QPointer<ShowcaseModel> self(this);
    // Read before anything is rendered, as later steps need the earlier photo, file names and
    // credit. A manifest that had to be moved aside is reported as an issue.
    run->existing = readJSON<ShowcaseManifest>(run->manifestURL, [self](const fs::path& moved) {
        if (self) self->addIssue("Couldn't read the manifest, so it was moved to " + moved.string() + ".");
    });
    run->intensity = intensity_;
    run->settings = output_;
    const std::string extension(fileExtension(run->settings.format));
    // The "before" image: no effect, and neither a manifest file nor a filter. Those empty fields
    // keep it out of the exported list and the image count. For the slug "film" its path starts
    // with "film/showcase/film-before.".
    run->jobs.push_back({{nullptr, 1.0, run->photo.url, run->photoSlug},
                         run->settings.outputs(run->packSlug + "/showcase/" + run->packSlug + "-before." + extension),
                         std::nullopt,
                         std::nullopt});
    for (const auto& ref : run->chosen) {
        const std::string file = run->packSlug + "-" + ref.filterSlug + "-after." + extension;
        // One "after" image per chosen filter. The manifest gets the bare file name, the outputs
        // the path below the export folder: "film-gold-after.jpg" against
        // "film/showcase/film-gold-after.jpg".
        run->jobs.push_back({{ref.effect, run->intensity, run->photo.url, run->photoSlug},
                             run->settings.outputs(run->packSlug + "/showcase/" + file),
                             file,
                             ref});
    }
    run->credit = credit(run->photo);
    // Must be settled now: writeShowcaseManifest replaces the existing manifest, and after a
    // render the new one names the new photo, so a later comparison would find no change.
    run->photoChanged = run->existing && run->existing->photo.file != run->photo.name();
    // Fills the exported list for an export that writes descriptions without rendering. If images
    // are rendered, renderShowcaseImages throws this list away and builds it from the finished
    // files.
    for (const auto& job : run->jobs) {
        if (!job.filter || !job.manifestFile) continue;
        std::string file = *job.manifestFile;
        if (run->existing)
            for (const auto& entry : run->existing->filters)
                if (entry.id == job.filter->id()) {
                    // Without a render the image on disk keeps its name, so the manifest's name
                    // wins over the one the current settings would give, for example when the
                    // format has been changed since.
                    file = entry.file;
                    break;
                }
        run->exported.push_back({job.filter->id(), job.filter->effect->name(), job.filter->filterSlug, file,
                                 job.filter->effect->version(), job.filter->effect->build()});
    }
    return run;
}

// Merges what is on disk, what this run exported and the new copy into one manifest. It is called
// after the render, before the descriptions and after each new description, so it must give a
// sound result when repeated.
void ShowcaseModel::writeShowcaseManifest(ShowcaseRun& run) {
    // Only copy that changed since the last save is passed on as new. An id without an entry in
    // copies_ is ignored.
    std::map<std::string, ShowcaseFilterCopy> changed;
    for (const auto& id : changedCopies_)
        if (auto copy = copies_.find(id); copy != copies_.end()) changed[id] = copy->second;
    // Images rendered in this export: the manifest lists just those, with the copy written for them
    // earlier (only new copy replaces it). Otherwise the manifest on disk stays the base.
    std::optional<ShowcaseManifest> base = run.existing;
    // With old entries A, B and C and a render that finished A and C, B is dropped here, while A
    // and C keep their earlier copy as the base for the merge.
    if (run.renderedImages && base)
        std::erase_if(base->filters, [&](const ShowcaseFilterCopy& entry) {
            return std::none_of(run.exported.begin(), run.exported.end(), [&](const auto& e) { return e.id == entry.id; });
        });
    ShowcaseManifest::Photo photo;
    ShowcaseManifest::Settings settings;
    // Nothing was rendered, so the images on disk still come from the old photo and settings, and
    // the manifest must go on saying so even if the model has others now.
    if (base && !run.renderedImages) {
        photo = base->photo;
        settings = base->settings;
    } else {
        photo.file = run.photo.name();
        // The credit known to the model comes first. Failing that, the one in the old manifest is
        // kept, but only if the photo has the same file name, so a credit never passes to another
        // photo.
        if (run.credit) {
            photo.credit = run.credit->photographer;
            photo.source = run.credit->source;
        } else if (run.existing && run.existing->photo.file == photo.file) {
            photo.credit = run.existing->photo.credit;
            photo.source = run.existing->photo.source;
        }
        settings = {run.settings.format, run.settings.quality, run.settings.longEdge, run.intensity};
    }
    const ShowcasePackInfo info = packInfo(*run.pack);
    ShowcaseManifest::Pack pack{run.pack->id(), run.pack->name(), run.packSlug, std::nullopt, info.price()};
    // An empty product path is treated like a missing one, here and in the hero and packs
    // manifests.
    if (info.productPath && !info.productPath->empty()) pack.productPath = info.productPath;
    std::vector<std::string> ids;
    for (const auto& ref : run.refs) ids.push_back(ref.id());
    const ShowcaseManifest manifest = ShowcaseManifest::merging(run.exported, base, changed, ids, pack, photo, settings,
                                                                iso8601(), showcaseVersionText());
    try {
        writeJSON(manifest, run.manifestURL);
    } catch (const std::exception& e) {
        // Returning here leaves changedCopies_ and the earlier manifest as they were, so the next
        // save tries the same copy again.
        return addIssue(std::string("Couldn't save manifest.json: ") + e.what());
    }
    run.existing = manifest;
    photosInManifests_[run.pack->id()] = manifest.photo.file;
    // The saved manifest becomes the model's copy, including text that was only on disk until now.
    // Ids are cleared from changedCopies_ only if this manifest holds them, so changes for other
    // packs stay pending.
    for (const auto& entry : manifest.filters) {
        copies_[entry.id] = entry;
        changedCopies_.erase(entry.id);
    }
    announce();
}

// MARK: - Gallery run

std::shared_ptr<ShowcaseModel::GalleryRun> ShowcaseModel::makeGalleryRun(const fs::path& folder) {
    // Prepares the gallery without rendering, so that it also serves an export that only writes
    // alt text for images made earlier.
    auto run = std::make_shared<GalleryRun>();
    std::vector<std::string> names;
    for (const auto& photo : galleryPhotos_) names.push_back(photo.name());
    // Slugs are made for all photos together, because two photos from different folders can share
    // a name and would otherwise write to the same file. The result is matched to the photos by
    // index.
    const auto slugs = uniqueFileSlugs(names);
    std::map<fs::path, std::string> photoSlugs;
    for (std::size_t i = 0; i < galleryPhotos_.size(); ++i) photoSlugs.emplace(galleryPhotos_[i].url, slugs[i]);
    run->settings = output_;
    run->destination = folder;
    run->jobs = galleryJobs(galleryPairs(), photoSlugs, run->settings);
    // Starts with the images already on disk. If this export renders the gallery,
    // renderGalleryImages collects again, with the files finished in the batch.
    collectGalleryEntries(*run, [&](const std::string& path) { return fileExists(folder / path); });
    return run;
}

void ShowcaseModel::collectGalleryEntries(GalleryRun& run, const std::function<bool(const std::string&)>& finished) {
    // Starts from nothing each time, so a second call replaces the first result. Indices into
    // items are valid only until the next call.
    run.items.clear();
    run.entries.clear();
    const std::string extension(fileExtension(run.settings.format));
    std::vector<std::string> packSlugs;
    for (const auto& job : run.jobs) {
        // Jobs without a filter are the plain photos. They get no entry of their own; the filtered
        // entries name their "before" file.
        if (!job.filter) continue;
        // Noted before the finished check, so a pack with no finished image still has its manifest
        // read and merged below. The list keeps the order in which packs first appear.
        if (std::find(packSlugs.begin(), packSlugs.end(), job.filter->packSlug) == packSlugs.end())
            packSlugs.push_back(job.filter->packSlug);
        if (!job.manifestFile || job.outputs.empty() || !finished(job.outputs.front().path)) continue;
        const ShowcaseGalleryEntry entry{job.look.photoSlug, job.filter->packSlug, job.filter->filterSlug,
                                         *job.manifestFile, job.look.photoSlug + "-before." + extension, ""};
        run.items.push_back({entry, job.look, *job.filter});
    }
    QPointer<ShowcaseModel> self(this);
    for (const auto& packSlug : packSlugs) {
        const fs::path gallery = run.destination / packSlug / "gallery";
        const auto existing = readJSON<std::vector<ShowcaseGalleryEntry>>(gallery / "manifest.json", [self](const fs::path& moved) {
            if (self) self->addIssue("Couldn't read the manifest, so it was moved to " + moved.string() + ".");
        });
        std::vector<ShowcaseGalleryEntry> fresh;
        for (const auto& item : run.items)
            if (item.entry.pack == packSlug) fresh.push_back(item.entry);
        // The merge takes the earlier entries, the fresh ones and a check for the file in the
        // pack's gallery folder.
        auto merged = mergeGalleryEntries(existing.value_or(std::vector<ShowcaseGalleryEntry>{}), fresh,
                                          [&](const std::string& file) { return fileExists(gallery / file); });
        // Fresh entries start with empty alt text. Text written earlier fills only those still
        // empty after the merge, so it never replaces what the merge has kept.
        for (auto& entry : merged)
            if (entry.alt.empty())
                if (auto alt = galleryAlts_.find(entry.key()); alt != galleryAlts_.end()) entry.alt = alt->second;
        run.entries[packSlug] = std::move(merged);
    }
}

// Without a pack slug all manifests are written; writeAltText passes one to save just the pack it
// changed. A failed save becomes an issue and the remaining packs are still written.
void ShowcaseModel::writeGalleryManifests(GalleryRun& run, const std::optional<std::string>& onlyPack) {
    for (const auto& [packSlug, entries] : run.entries) {
        if (onlyPack && *onlyPack != packSlug) continue;
        try {
            writeJSON(SortedJson(entries), run.destination / packSlug / "gallery" / "manifest.json");
        } catch (const std::exception& e) {
            addIssue("Couldn't save " + packSlug + "'s gallery manifest.json: " + e.what());
        }
    }
}

// MARK: - Heroes

std::vector<ShowcaseModel::HeroPlan> ShowcaseModel::heroPlans() const {
    // Leaves out packs whose hero lacks a photo or a filter, and those whose stored filter id
    // matches none of the pack's filters. stagesToRun asks this too, so the hero stage is planned
    // only if there is a plan.
    std::vector<HeroPlan> plans;
    for (const auto& pack : selectedPacks()) {
        const ShowcaseHero h = hero(*pack);
        if (!h.photo || !h.filterId) continue;
        for (const auto& ref : filterRefs(*pack))
            if (ref.id() == *h.filterId) {
                plans.push_back({pack, h, *h.photo, ref});
                break;
            }
    }
    return plans;
}

// The notes are held by reference until the images are done, so they must outlive the call.
// runStage ensures this by passing the run's own notes along with a callback that holds the run.
void ShowcaseModel::exportHeroes(const fs::path& folder, std::vector<std::string>& notes, std::function<void(int)> done) {
    const auto plans = heroPlans();
    const ShowcaseOutputSettings settings = output_;
    const std::string extension(fileExtension(settings.format));
    std::vector<ShowcaseJob> jobs;
    for (const auto& plan : plans) {
        const std::string slug = fileSlug(plan.photo.name());
        const std::string heroFolder = plan.ref.packSlug + "/hero";
        const std::string after = plan.ref.packSlug + "-hero-" + plan.ref.filterSlug + "-after." + extension;
        // Both images use the hero width as a limit on the width, not on the long edge. The
        // "before" is rendered without an effect; the "after" below takes the hero's own
        // intensity, not the model's general one.
        jobs.push_back({{nullptr, 1.0, plan.photo.url, slug},
                        {{settings.heroWidth, heroFolder + "/" + plan.ref.packSlug + "-hero-before." + extension, true}},
                        std::nullopt,
                        std::nullopt});
        jobs.push_back({{plan.ref.effect, plan.hero.intensity, plan.photo.url, slug},
                        {{settings.heroWidth, heroFolder + "/" + after, true}},
                        after,
                        plan.ref});
    }
    QPointer<ShowcaseModel> self(this);
    render(jobs, ShowcaseStage::heroImages, folder, [self, plans, settings, extension, folder, &notes, done](std::set<std::string> finished) {
        if (!self) return;
        int count = 0;
        for (const auto& plan : plans) {
            const std::string heroFolder = plan.ref.packSlug + "/hero";
            const std::string before = plan.ref.packSlug + "-hero-before." + extension;
            const std::string after = plan.ref.packSlug + "-hero-" + plan.ref.filterSlug + "-after." + extension;
            // The set holds only "after" paths, built here exactly as for the job above. If one of
            // the two is changed, no hero is recognised and no manifest is written.
            if (!finished.contains(heroFolder + "/" + after)) continue;
            // The wanted width is used if the file can't be probed. The manifest is then still
            // written and no note appears.
            int width = settings.heroWidth;
            try {
                width = int(Image::probe(folder / heroFolder / after).size.width);
            } catch (const std::exception&) {
            }
            // A photo isn't enlarged, so the real width can be smaller. With 2400 wanted and a
            // file 1800 wide, the note names both numbers and the manifest records 1800.
            if (width < settings.heroWidth)
                notes.push_back("The hero photo for " + plan.pack->name() + " is only " + std::to_string(width) +
                                "px wide, so it wasn't enlarged to " + std::to_string(settings.heroWidth) + "px.");
            const ShowcasePackInfo info = self->packInfo(*plan.pack);
            ShowcaseHeroManifest manifest;
            manifest.pack = {plan.pack->id(), plan.pack->name(), plan.ref.packSlug, std::nullopt, info.price()};
            if (info.productPath && !info.productPath->empty()) manifest.pack.productPath = info.productPath;
            const auto credit = self->credit(plan.photo);
            manifest.photo = {plan.photo.name(), credit ? credit->photographer : "", credit ? credit->source : ""};
            manifest.filter = {plan.ref.id(), plan.ref.effect->name(), plan.ref.filterSlug};
            manifest.before = before;
            manifest.after = after;
            manifest.width = width;
            manifest.format = settings.format;
            manifest.quality = settings.quality;
            manifest.intensity = plan.hero.intensity;
            manifest.generated = iso8601();
            manifest.pluffVersion = showcaseVersionText();
            try {
                writeJSON(manifest, folder / heroFolder / "manifest.json");
                // Counts saved manifests, not images, so the summary speaks only of comparisons
                // that can be found through their manifest.
                ++count;
            } catch (const std::exception& e) {
                self->addIssue("Couldn't save " + plan.pack->name() + "'s hero manifest.json: " + e.what());
            }
        }
        done(count);
    });
}

// MARK: - Packs manifest

std::optional<int> ShowcaseModel::writePacksManifest(const std::vector<ShowcaseOriginal>& originals, const fs::path& folder,
                                                     std::vector<std::string>& notes) {
    // Built from what lies in the folder, not from this run's results, so parts exported earlier
    // are listed as well. That is why finishRun calls it after all stages have saved their
    // manifests.
    std::vector<std::string> noPrice, noPath, checkPath;
    std::vector<ShowcasePacksManifest::Pack> entries;
    for (const auto& pack : selectedPacks()) {
        const ShowcasePackInfo info = packInfo(*pack);
        const std::string slug = this->slug(*pack);
        std::optional<ShowcasePacksManifest::Hero> hero;
        if (auto manifest = readJSON<ShowcaseHeroManifest>(folder / slug / "hero" / "manifest.json")) {
            // The hero manifest knows the photo by its name. If an original of that name was
            // copied, the entry points to the copied file instead.
            std::string photo = manifest->photo.file;
            for (const auto& original : originals)
                if (original.name == manifest->photo.file) {
                    photo = original.file;
                    break;
                }
            hero = ShowcasePacksManifest::Hero{photo, manifest->filter, slug + "/hero/" + manifest->before,
                                               slug + "/hero/" + manifest->after, manifest->width};
        }
        ShowcasePacksManifest::Pack entry;
        if (fileExists(folder / slug / "showcase" / "manifest.json")) entry.showcaseManifest = slug + "/showcase/manifest.json";
        if (fileExists(folder / slug / "gallery" / "manifest.json")) entry.galleryManifest = slug + "/gallery/manifest.json";
        // A pack with no exported part in this folder is left out and causes no remarks about
        // price or path either.
        if (!entry.showcaseManifest && !entry.galleryManifest && !hero) continue;
        // The current format is tried first, then the others, as the image may date from an
        // earlier export. With webp set and only a jpeg on disk, the jpeg is found.
        for (auto format : {output_.format, ShowcaseFormat::webp, ShowcaseFormat::jpeg, ShowcaseFormat::avif}) {
            const std::string before = slug + "/showcase/" + slug + "-before." + std::string(fileExtension(format));
            if (fileExists(folder / before)) {
                entry.before = before;
                break;
            }
        }
        entry.id = pack->id();
        entry.name = pack->name();
        entry.slug = slug;
        entry.subtitle = pack->subTitle();
        if (info.productPath && !info.productPath->empty()) entry.productPath = info.productPath;
        entry.price = info.price();
        entry.tagline = info.tagline;
        entry.description = info.description;
        entry.descriptionEdited = info.descriptionEdited;
        // Adds one for each effect of the plain effect type; other types in the pack don't count
        // as filters.
        for (const auto& effect : pack->effects()) entry.filterCount += effect->type() == EffectType::effect;
        entry.hero = hero;
        if (!entry.price) noPrice.push_back(pack->name());
        if (!info.productPath || info.productPath->empty()) noPath.push_back(pack->name());
        else if (!ShowcasePackInfo::isValidProductPath(*info.productPath)) checkPath.push_back(pack->name());
        entries.push_back(std::move(entry));
    }
    // With no entries nothing is written, and an existing packs.json stays as it is.
    if (entries.empty()) return std::nullopt;
    // Taken now, because the entries are moved into the merge below and can't be counted
    // afterwards.
    const int count = int(entries.size());
    const fs::path path = folder / "packs.json";
    const auto existing = readJSONFile<ShowcasePacksManifest>(path);
    // The damaged file has been moved away, so writing can go on. Only the unreadable case below
    // has to stop.
    if (existing.outcome == JSONReadOutcome::setAside)
        addIssue("Couldn't read packs.json, so it was moved to " + existing.setAsidePath.string() + ".");
    if (existing.outcome == JSONReadOutcome::unreadable) {
        // Writing now would lose what the file holds.
        addIssue("Couldn't save packs.json: " + existing.problem);
        return std::nullopt;
    }
    const auto manifest = ShowcasePacksManifest::merging(existing.value, std::move(entries), originals, iso8601(),
                                                         showcaseVersionText());
    try {
        writeJSON(manifest, path);
    } catch (const std::exception& e) {
        addIssue(std::string("Couldn't save packs.json: ") + e.what());
        return std::nullopt;
    }
    // Turns a list of pack names into one sentence, such as "No price for A, B.", and stays silent
    // for an empty list. The remarks come after the save, so a failed save adds none.
    const auto remark = [&](const char* lead, const std::vector<std::string>& names) {
        if (names.empty()) return;
        std::string joined;
        for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
        notes.push_back(lead + joined + ".");
    };
    remark("No price for ", noPrice);
    remark("No product path for ", noPath);
    remark("Check the product path for ", checkPath);
    return count;
}

// MARK: - The run

std::vector<ShowcaseStage> ShowcaseModel::stagesToRun() const {
    // The order here is the order of the run. Images come before the text stages, because a render
    // narrows the exported filters and gallery items that the text is then written for.
    std::vector<ShowcaseStage> stages;
    const bool showcase = canRenderShowcase();
    const bool gallery = !galleryPairs().empty();
    if (output_.includesShowcase && showcase) stages.push_back(ShowcaseStage::showcaseImages);
    if (output_.includesGallery && gallery) stages.push_back(ShowcaseStage::galleryImages);
    if (output_.includesHero && !heroPlans().empty()) stages.push_back(ShowcaseStage::heroImages);
    if (output_.includesDescriptions && showcase) stages.push_back(ShowcaseStage::descriptions);
    // Pack descriptions need only a selected pack, not a photo or chosen filters, so they can run
    // when the filter descriptions can't.
    if (output_.includesDescriptions && !selectedPacks().empty()) stages.push_back(ShowcaseStage::packDescriptions);
    if (output_.includesAltText && gallery) stages.push_back(ShowcaseStage::altText);
    return stages;
}

bool ShowcaseModel::canExport() const {
    if (isExporting_) return false;
    // An export without any stage is allowed if packs.json is wanted: runStage then goes straight
    // to finishRun, which writes it.
    return !stagesToRun().empty() || (output_.includesPackManifest && !selectedPacks().empty());
}

void ShowcaseModel::exportShowcase() {
    if (isExporting_ || !canExport()) return;
    if (!destination_) {
        // No answer means the user backed out, and nothing has been changed yet. After
        // setDestination the folder must be set, as it is dereferenced below.
        auto chosen = askForDestination_(destination_);
        if (!chosen) return;
        setDestination(*chosen);
    }
    startRun(*destination_);
}

void ShowcaseModel::exportToChosenFolder() {
    if (isExporting_ || !canExport()) return;
    auto chosen = askForDestination_(destination_);
    if (!chosen) return;
    setDestination(*chosen);
    // Starts the export with the folder just set, so the user isn't asked a second time.
    exportShowcase();
}

// Clears the results of the last export, fixes the stages, prepares the shared run and starts the
// first stage. isExporting_ stays true until finishRun clears it.
void ShowcaseModel::startRun(const fs::path& folder) {
    refreshAPIKey();
    issues_.clear();
    fraction_ = 0;
    isExporting_ = true;
    statusIsFailure_ = false;
    imagesWritten_ = imagesFailed_ = 0;
    firstImageFailure_.clear();
    // The render jobs' flag is reused and must be lowered, or a cancel in the last export would
    // end this one at its first stage. The AI requests get a new token instead.
    cancellation_->set(false);
    runToken_ = CancelToken::make();
    // Fixed for the whole run: the stages are addressed by index, so a later change of settings
    // mustn't shift the list.
    stagesInRun_ = stagesToRun();
    announce();

    auto run = std::make_shared<Export>();
    run->folder = folder;
    run->token = runToken_;
    const bool hasShowcase = canRenderShowcase();
    const bool hasGallery = !galleryPairs().empty();
    // Records what was switched on but can't run, so the summary explains why it is absent.
    if (output_.includesShowcase && !hasShowcase) run->skipped.push_back("showcase images (no photo or filters chosen)");
    if (output_.includesGallery && !hasGallery) run->skipped.push_back("gallery images (no photos or filters chosen)");
    if (output_.includesHero && heroPlans().empty()) run->skipped.push_back("hero images (no photo or filter chosen)");
    if (output_.includesDescriptions && !hasShowcase) run->skipped.push_back("descriptions (no photo or filters chosen)");
    if (output_.includesAltText && !hasGallery) run->skipped.push_back("alt text (no photos or filters chosen)");

    const auto has = [&](ShowcaseStage stage) {
        return std::find(stagesInRun_.begin(), stagesInRun_.end(), stage) != stagesInRun_.end();
    };
    // Descriptions need the same run as the images, even when no image is rendered, since it holds
    // the photo, the file names and the old manifest. The same goes for alt text and the gallery
    // run.
    if (has(ShowcaseStage::showcaseImages) || has(ShowcaseStage::descriptions))
        for (const auto& pack : selectedPacks())
            if (auto made = makeShowcaseRun(pack, folder)) run->runs.push_back(*made);
    if (has(ShowcaseStage::galleryImages) || has(ShowcaseStage::altText)) run->gallery = makeGalleryRun(folder);

    std::set<std::string> slugs;
    for (const auto& r : run->runs) slugs.insert(r->packSlug);
    if (run->gallery)
        for (const auto& job : run->gallery->jobs)
            if (job.filter) slugs.insert(job.filter->packSlug);
    // With a single pack slug among the showcase and gallery parts, this is that pack's own
    // folder, such as "film"; with several, or none, it is the export folder itself.
    lastExportFolder_ = slugs.size() == 1 ? folder / *slugs.begin() : folder;
    runStage(run, 0);
}

// Each stage gets a callback that starts the one after it. A stage must call it exactly once:
// without the call the export never ends, and with two calls the rest would run twice.
void ShowcaseModel::runStage(const std::shared_ptr<Export>& run, std::size_t index) {
    // Cancelling skips the remaining stages but not finishRun, which still saves the project and
    // unlocks the model.
    if (index >= stagesInRun_.size() || cancellation_->cancelled()) return finishRun(run);
    const ShowcaseStage stage = stagesInRun_[index];
    reportProgress(stage, 0, 1);
    QPointer<ShowcaseModel> self(this);
    const Done next = [self, run, index] {
        if (self) self->runStage(run, index + 1);
    };
    switch (stage) {
    case ShowcaseStage::showcaseImages: return renderShowcaseImages(run, next);
    case ShowcaseStage::galleryImages: return renderGalleryImages(run, next);
    case ShowcaseStage::heroImages:
        exportHeroes(run->folder, run->notes, [run, next](int count) {
            run->done.push_back(countedText(std::size_t(count), "hero comparison"));
            next();
        });
        return;
    case ShowcaseStage::descriptions: return describeExportedFilters(run, next);
    case ShowcaseStage::packDescriptions: return describeExportedPacks(run, next);
    case ShowcaseStage::altText: return describeGalleryImages(run, next);
    }
}

void ShowcaseModel::runAIStage(const std::shared_ptr<Export>& run, ShowcaseStage stage, AIStage what, AIStep step,
                               Done next) {
    // Without a key the stage is noted as skipped and the run goes on. The issue is added only
    // once, though several AI stages may end up here.
    auto describer = makeDescriber(what.effort);
    if (!describer) {
        addIssueOnce(showcaseNoKeyMessage);
        run->skipped.push_back(std::string(what.skippedNoun) + " (no API key)");
        return next();
    }
    QPointer<ShowcaseModel> self(this);
    const std::size_t items = what.items;
    reportProgress(stage, 0, items);
    // Runs the step for each item, then the closing function. That one calls held only at the end,
    // so it counts all text there is now, not just the new: five held and one failed gives the
    // five followed by "(1 failed)".
    countEach(
        items, [describer = *describer, step](std::size_t i, std::function<void(bool)> done) { step(i, describer, done); },
        [self, stage, items](const DescribeCounts& counts) {
            if (self) self->reportProgress(stage, counts.done, items);
        },
        [run, noun = std::string(what.noun), held = std::move(what.held), next](const DescribeCounts& counts) {
            // regression: copy written before the export counted as none ("0 descriptions").
            std::string phrase = countedText(held(), noun);
            if (counts.failed) phrase += " (" + std::to_string(counts.failed) + " failed)";
            run->done.push_back(phrase);
            next();
        });
}

void ShowcaseModel::renderShowcaseImages(const std::shared_ptr<Export>& run, Done next) {
    std::vector<ShowcaseJob> jobs;
    // All packs go into one batch, so the progress covers the whole stage and the callback comes
    // once.
    for (const auto& r : run->runs) jobs.insert(jobs.end(), r->jobs.begin(), r->jobs.end());
    QPointer<ShowcaseModel> self(this);
    render(jobs, ShowcaseStage::showcaseImages, run->folder, [self, run, next](std::set<std::string> finished) {
        if (!self) return;
        std::size_t images = 0;
        for (const auto& r : run->runs) {
            // Has to be set before the manifest is saved, which otherwise would keep the photo and
            // settings of the old images.
            r->renderedImages = true;
            r->exported.clear();
            for (const auto& job : r->jobs)
                if (job.filter && job.manifestFile && !job.outputs.empty() && finished.contains(job.outputs.front().path))
                    r->exported.push_back({job.filter->id(), job.filter->effect->name(), job.filter->filterSlug,
                                           *job.manifestFile, job.filter->effect->version(), job.filter->effect->build()});
            // Counts only filtered images: a pack with three filters has four jobs but adds three.
            images += r->exported.size();
            self->writeShowcaseManifest(*r);
        }
        run->done.push_back(countedText(images, "showcase image"));
        next();
    });
}

void ShowcaseModel::renderGalleryImages(const std::shared_ptr<Export>& run, Done next) {
    if (!run->gallery) return next();
    QPointer<ShowcaseModel> self(this);
    render(run->gallery->jobs, ShowcaseStage::galleryImages, run->folder, [self, run, next](std::set<std::string> finished) {
        if (!self) return;
        // Replaces the first collection, which went by the files on disk, with the images this
        // batch finished, so a file left from an earlier export isn't taken for a new one.
        self->collectGalleryEntries(*run->gallery, [&](const std::string& path) { return finished.contains(path); });
        self->writeGalleryManifests(*run->gallery, std::nullopt);
        run->done.push_back(countedText(run->gallery->items.size(), "gallery image"));
        next();
    });
}

void ShowcaseModel::describeExportedFilters(const std::shared_ptr<Export>& run, Done next) {
    // Each run's manifest first, then its exported filters that need copy.
    auto targets = std::make_shared<std::vector<std::pair<std::shared_ptr<ShowcaseRun>, ShowcaseFilterRef>>>();
    for (const auto& r : run->runs) {
        // Saving first also loads the manifest's earlier copy into copies_, before the check below
        // for filters that need a description.
        writeShowcaseManifest(*r);
        std::vector<ShowcaseFilterRef> exported;
        for (const auto& ref : r->chosen)
            if (std::any_of(r->exported.begin(), r->exported.end(), [&](const auto& e) { return e.id == ref.id(); }))
                exported.push_back(ref);
        // A changed photo is passed on, as copy written for the old photo may no longer fit.
        for (auto& ref : filtersNeedingDescriptions(exported, r->photoChanged, false)) targets->push_back({r, ref});
    }
    QPointer<ShowcaseModel> self(this);
    const auto heldDescriptions = [self, run] {
        std::size_t held = 0;
        for (const auto& r : run->runs)
            for (const auto& exported : r->exported)
                if (!self->description(exported.id).empty()) ++held;
        return held;
    };
    runAIStage(
        run, ShowcaseStage::descriptions, {"medium", "descriptions", targets->size(), "description", heldDescriptions},
        [self, targets, run](std::size_t i, const ShowcaseDescriber& describer, std::function<void(bool)> done) {
            const auto& r = (*targets)[i].first;
            const auto& ref = (*targets)[i].second;
            const std::string id = ref.id();
            // Marks the filter as being written until the reply arrives; an old error is cleared
            // so that it doesn't stand beside a new attempt.
            self->regenerating_.insert(id);
            self->descriptionErrors_.erase(id);
            self->requestCopy(ref, r->photo, r->photoSlug, r->intensity, describer, run->token,
                              [self, r, id, done](std::optional<std::string> failure) {
                                  if (!self) return done(false);
                                  self->regenerating_.erase(id);
                                  // After a cancel the failure is expected, so it isn't shown as
                                  // an error on the filter.
                                  if (failure && !self->cancellation_->cancelled()) self->descriptionErrors_[id] = *failure;
                                  // Saved after each description rather than at the end, so a
                                  // later failure or cancel doesn't cost the copy already
                                  // received.
                                  if (!failure) self->writeShowcaseManifest(*r);
                                  self->announce();
                                  done(!failure);
                              });
        },
        next);
}

void ShowcaseModel::describeExportedPacks(const std::shared_ptr<Export>& run, Done next) {
    auto packs = std::make_shared<std::vector<std::shared_ptr<PluffPack>>>();
    for (const auto& pack : selectedPacks()) {
        auto stored = packInfo_.find(pack->id());
        if (stored != packInfo_.end()) {
            const ShowcasePackInfo& info = stored->second;
            // Text edited by hand is never overwritten, whatever has happened to the filters.
            if (info.descriptionEdited) continue;
            // Existing text is kept if it has no filters key or if its key equals the pack's
            // current one. A differing key means it was written for other filters, so the pack is
            // described again.
            if (!info.description.empty() && (info.filtersKey.empty() || info.filtersKey == filtersKey(*pack))) continue;
        }
        packs->push_back(pack);
    }
    QPointer<ShowcaseModel> self(this);
    const auto heldPackCopy = [self] {
        std::size_t held = 0;
        for (const auto& pack : self->selectedPacks()) {
            const auto info = self->packInfo_.find(pack->id());
            if (info != self->packInfo_.end() && !info->second.description.empty()) ++held;
        }
        return held;
    };
    runAIStage(
        run, ShowcaseStage::packDescriptions, {"medium", "pack descriptions", packs->size(), "pack description", heldPackCopy},
        [self, packs, run](std::size_t i, const ShowcaseDescriber& describer, std::function<void(bool)> done) {
            self->writePackCopy((*packs)[i], describer, run->token, done);
        },
        next);
}

void ShowcaseModel::describeGalleryImages(const std::shared_ptr<Export>& run, Done next) {
    if (!run->gallery) return next();
    // Saves the entries before any request, so the manifests are there even if no alt text can be
    // written, for instance without a key.
    writeGalleryManifests(*run->gallery, std::nullopt);
    auto items = std::make_shared<std::vector<std::size_t>>();
    for (std::size_t i = 0; i < run->gallery->items.size(); ++i) {
        const auto& item = run->gallery->items[i];
        const auto& entries = run->gallery->entries[item.entry.pack];
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.file == item.entry.file; });
        // Keeps the index of each item whose merged entry still has no alt text; text from an
        // earlier export is left alone.
        if (entry != entries.end() && entry->alt.empty()) items->push_back(i);
    }
    const auto heldAltText = [run] {
        std::size_t held = 0;
        // Goes over all manifest entries, including images from earlier exports, so the count can
        // be higher than the number of images in this run.
        for (const auto& [pack, entries] : run->gallery->entries)
            for (const auto& entry : entries) held += !entry.alt.empty();
        return held;
    };
    QPointer<ShowcaseModel> self(this);
    runAIStage(
        run, ShowcaseStage::altText, {"low", "alt text", items->size(), "alt text", heldAltText},
        [self, items, run](std::size_t n, const ShowcaseDescriber& describer, std::function<void(bool)> done) {
            self->writeAltText(run->gallery, (*items)[n], run->token, describer, std::move(done));
        },
        next);
}

// Renders a small sample, asks for the text and saves it. The gallery is shared rather than
// borrowed, as both steps answer after this call has returned. Each path ends in one call of done,
// so the stage can count it.
void ShowcaseModel::writeAltText(std::shared_ptr<GalleryRun> gallery, std::size_t index, CancelTokenPtr token,
                                 const ShowcaseDescriber& describer, std::function<void(bool)> done) {
    QPointer<ShowcaseModel> self(this);
    // A copy, because the callbacks below still need the item after this function has returned.
    const GalleryRun::Item item = gallery->items[index];
    sampleJPEG(item.look, [self, item, gallery, token, describer, done](std::optional<Bytes> jpeg) {
        // Tells the reason only if the run wasn't cancelled, but reports the item as failed either
        // way.
        const auto failed = [self, item, done](const std::string& reason) {
            if (self && !self->cancellation_->cancelled())
                self->addIssue("Couldn't write alt text for " + item.entry.file + ": " + reason);
            done(false);
        };
        if (!jpeg) return failed("The file couldn’t be opened because it isn’t in the correct format.");
        // The filter's pack can be null; the request then goes out with an empty pack name.
        describer.altText(item.filter.pack ? item.filter.pack->name() : std::string(), item.filter.effect->name(), *jpeg,
                          token, [self, item, gallery, done, failed](LookAssistantResult<ShowcaseAltReply> result) {
                              if (!self) return done(false);
                              if (!result.reply) return failed(result.failure->description());
                              // The entry is looked up again by file name at this point, since
                              // only the item, not a pointer to its entry, was carried through the
                              // request.
                              for (auto& entry : gallery->entries[item.entry.pack])
                                  if (entry.file == item.entry.file) {
                                      entry.alt = result.reply->alt;
                                      break;
                                  }
                              // Also kept in the model, from where collectGalleryEntries fills
                              // empty entries in a later export.
                              self->galleryAlts_[item.entry.key()] = result.reply->alt;
                              self->writeGalleryManifests(*gallery, item.entry.pack);
                              done(true);
                          });
    });
}

// The one way out of every run, whether complete, failed or cancelled. It copies the originals,
// saves the project and packs.json, and then settles the status.
void ShowcaseModel::finishRun(const std::shared_ptr<Export>& run) {
    status_ = "Saving the project…";
    announce();
    QPointer<ShowcaseModel> self(this);
    copyOriginals(run->folder, [self, run](CopiedOriginals originals) {
        if (!self) return;
        self->writeProject(originals, run->folder);
        // Waits for the copied originals, because packs.json refers to them. Its count is absent
        // if nothing was written, and the summary then doesn't mention it.
        if (self->output_.includesPackManifest) {
            std::vector<ShowcaseOriginal> copied;
            for (const auto& [url, original] : originals) copied.push_back(original);
            if (auto count = self->writePacksManifest(copied, run->folder, run->notes))
                run->done.push_back("packs.json with " + countedText(std::size_t(*count), "pack"));
        }
        // Gives, for example, "Finished: packs.json with 2 packs. Skipped alt text (no API key)."
        // followed by the notes.
        std::string summary = "Finished: ";
        if (run->done.empty()) summary += "nothing to export";
        for (std::size_t i = 0; i < run->done.size(); ++i) summary += (i ? ", " : "") + run->done[i];
        summary += ".";
        if (!run->skipped.empty()) {
            summary += " Skipped ";
            for (std::size_t i = 0; i < run->skipped.size(); ++i) summary += (i ? ", " : "") + run->skipped[i];
            summary += ".";
        }
        for (const auto& note : run->notes) summary += " " + note;
        // Cleared only here, after all files are written, so no second export can start while this
        // one is still saving.
        self->isExporting_ = false;
        // Checked first, so a cancelled run never shows as failed because of images that went
        // wrong before the cancel. The progress stays where it was.
        if (self->cancellation_->cancelled()) {
            self->status_ = "Cancelled";
        } else if (self->imagesFailed_ && !self->imagesWritten_) {
            // Nothing written: a failure, not a finish.
            self->fraction_ = 1.0;
            self->status_ = "The export failed: " + countedText(self->imagesFailed_, "image") + " couldn't be written. " +
                            self->firstImageFailure_;
            self->statusIsFailure_ = true;
        } else {
            self->fraction_ = 1.0;
            self->status_ = summary;
            // Some images were written and some not: with five written and two failed, the normal
            // summary stays and the two are added with the first failure's message, but the status
            // is still marked as a failure.
            if (self->imagesFailed_) {
                self->status_ += " " + countedText(self->imagesFailed_, "image") + " couldn't be written: " +
                                 self->firstImageFailure_;
                self->statusIsFailure_ = true;
            }
        }
        // Comes last, so whoever is told finds the final status, progress and export state
        // together.
        self->announce();
    });
}

} // namespace pluff

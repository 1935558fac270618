// The showcase model's projects: the export folder seen as a document, with copies of its photos in
// "originals" and "showcase-project.json", saved, reopened here or on another computer.

#include "Pluff/Showcase/ShowcaseModel.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Showcase/OriginalCopies.h"

#include "PluffCore/Naming/Slugs.h"

#include <algorithm>

namespace pluff {

namespace fs = std::filesystem;

// Saves the showcase into the export folder and loads it back. A save goes from copyOriginals,
// which copies the photos one by one off the main thread, to writeProject, which merges the
// model's state with the previously saved project through makeProject and writes the JSON. Opening
// runs the other way: openProject settles on a folder, and openProjectFolder replaces the model's
// state, matching saved packs to installed ones by id or name and taking photos from the folder.
// isExporting_ marks a save in progress and keeps a second save or an open from starting
// meanwhile. lastProject_ holds the project last saved or opened; the missing-pack list and the
// notices are worked out from it.
bool ShowcaseModel::canSaveProject() const { return destination_ && !isExporting_; }

void ShowcaseModel::saveProject() {
    if (!canSaveProject()) return;
    // A copy of the path, because the save finishes in a later callback and must write to the
    // folder it started with even if destination_ changes meanwhile.
    const fs::path folder = *destination_;
    issues_.clear();
    // Stays set until the callback below clears it, so every path through copyOriginals with a
    // living model has to end in that callback.
    isExporting_ = true;
    fraction_ = 0;
    cancellation_->set(false);
    status_ = "Saving the project…";
    announce();
    // The copies can outlast the model; the QPointer turns null when it is destroyed, and the
    // callback then does nothing.
    QPointer<ShowcaseModel> self(this);
    copyOriginals(folder, [self, folder](CopiedOriginals originals) {
        if (!self) return;
        self->writeProject(originals, folder);
        self->isExporting_ = false;
        self->fraction_ = 1;
        // issues_ was cleared at the start, so whatever it holds now came up since then: photos
        // that couldn't be copied or a failed write.
        self->status_ = self->issues_.empty() ? "Saved showcase-project.json." : "Saved with problems.";
        self->lastExportFolder_ = folder;
        self->announce();
    });
}

// Collects the distinct photos, then copies them in a chain: each finished copy starts the next
// from the main thread. `done` gets only the photos that were copied, in the order showcase photo,
// gallery, heroes. With no photos it is called before this method returns; if the model is
// destroyed midway it isn't called at all.
void ShowcaseModel::copyOriginals(const fs::path& folder, std::function<void(CopiedOriginals)> done) {
    std::vector<ShowcasePhoto> photos;
    // A photo used in several places, such as the gallery and a hero, is copied once; the path
    // decides, not the name.
    const auto add = [&](const ShowcasePhoto& photo) {
        if (std::none_of(photos.begin(), photos.end(), [&](const auto& p) { return p.url == photo.url; }))
            photos.push_back(photo);
    };
    if (showcasePhoto_) add(*showcasePhoto_);
    for (const auto& photo : galleryPhotos_) add(photo);
    for (const auto& [packID, hero] : heroes_) // a std::map is in ascending key order
        if (hero.photo) add(*hero.photo);
    // Slugs are made for all names together, so two photos with the same name get different files.
    // slugs[i] belongs to photos[i], so both lists must keep the same order.
    std::vector<std::string> names;
    for (const auto& photo : photos) names.push_back(photo.name());
    const auto slugs = uniqueFileSlugs(names);

    struct Copying {
        std::vector<ShowcasePhoto> photos;
        std::vector<std::string> slugs;
        std::size_t next = 0;
        CopiedOriginals copied;
    };
    // Shared by the steps and their callbacks, since all of them run after this method's locals
    // are gone.
    auto copying = std::make_shared<Copying>(Copying{std::move(photos), slugs, 0, {}});
    QPointer<ShowcaseModel> self(this);
    // One copy at a time, each on the showcase queue.
    auto step = std::make_shared<std::function<void()>>();
    *step = [self, copying, folder, done, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        // The function holds only a weak pointer to itself, as a strong one would be a cycle that
        // never frees it. Between steps, the queued operation and its main-thread callback keep it
        // alive through `chain`.
        auto chain = weakStep.lock();
        if (!self || !chain) return;
        if (copying->next == copying->photos.size()) return done(std::move(copying->copied));
        const std::size_t i = copying->next++;
        const ShowcasePhoto photo = copying->photos[i];
        const std::string extension = photo.url.has_extension() ? photo.url.extension().string() : std::string();
        // The extension keeps its dot: slug "beach" and photo "Beach.JPG" give
        // "originals/beach.JPG". A photo without an extension gets the bare slug.
        const std::string relative = "originals/" + copying->slugs[i] + extension;
        OperationQueue::filterShowcase().addOperation([self, copying, photo, relative, folder, chain, i] {
            std::optional<std::string> failure;
            // The exception is turned into text here so that it doesn't leave the queue's
            // operation and can be reported on the main thread.
            try {
                copyIfChanged(photo.url, folder / relative);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // Issues, credits and the copied list are touched on the main thread only, so the
            // result goes back there before the next copy starts.
            runOnMainThread([self, copying, photo, relative, failure, chain, i] {
                if (!self) return;
                // A failed copy is reported and left out of the list, and the chain goes on.
                // makeProject then finds no path for that photo and saves the project without it.
                if (failure) {
                    self->addIssue("Couldn't copy " + photo.name() + " to originals: " + *failure);
                } else {
                    const auto credit = self->credit(photo);
                    copying->copied.push_back({photo.url,
                                               {copying->slugs[i], relative, photo.name(), credit ? credit->photographer : "",
                                                credit ? credit->source : ""}});
                }
                (*chain)();
            });
        });
    };
    (*step)();
}

void ShowcaseModel::writeProject(const CopiedOriginals& originals, const fs::path& folder) {
    // The file already in the folder comes before lastProject_ as the previous state, so entries
    // saved there from another computer are carried over.
    const auto read = readShowcaseProject(folder);
    const std::optional<ShowcaseProject> previous = read.project ? read.project : lastProject_;
    const ShowcaseProject project = makeProject(originals, previous, folder);
    try {
        writeJSON(project, folder / showcaseProjectFileName);
    } catch (const std::exception& e) {
        return addIssue(std::string("Couldn't save showcase-project.json: ") + e.what());
    }
    // Set only after the file was written; a failed write leaves the earlier project in place.
    lastProject_ = project;
    announce();
}

// Builds the project from the model's state, then fills in from `previous` what this computer
// can't know: packs and filters that aren't installed here. It also updates galleryAlts_ from the
// folder's manifests, so it isn't a pure conversion.
ShowcaseProject ShowcaseModel::makeProject(const CopiedOriginals& originals, const std::optional<ShowcaseProject>& previous,
                                           const fs::path& folder) {
    std::map<fs::path, std::string> paths;
    for (const auto& [url, original] : originals) paths.emplace(url, original.file);
    // Photos are saved by their path relative to the project folder, never by their place on this
    // computer.
    const auto pathOf = [&](const std::optional<ShowcasePhoto>& photo) -> std::optional<std::string> {
        if (!photo) return std::nullopt;
        auto found = paths.find(photo->url);
        return found != paths.end() ? std::optional(found->second) : std::nullopt;
    };

    ShowcaseProject project;
    project.saved = iso8601();
    project.intensity = intensity_;
    project.pairing = pairing_;
    project.filtersPerPhoto = filtersPerPhoto_;
    project.output = output_;
    project.showcasePhoto = pathOf(showcasePhoto_);
    for (const auto& photo : galleryPhotos_)
        if (auto path = pathOf(photo)) project.galleryPhotos.push_back(*path);
    for (const auto& [url, original] : originals) project.originals.push_back(original);

    // Looks up by id alone, unlike matchingPack, which falls back to the name.
    const auto previousEntry = [&](const std::string& id) -> const ShowcaseProject::Pack* {
        if (!previous) return nullptr;
        for (const auto& pack : previous->packs)
            if (pack.id == id) return &pack;
        return nullptr;
    };
    for (const auto& pack : effectPacks()) {
        const auto refs = filterRefs(*pack);
        std::set<std::string> current;
        for (const auto& ref : refs) current.insert(ref.id());
        const ShowcaseProject::Pack* before = previousEntry(pack->id());
        const bool selected = selectedPackIds_.contains(pack->id());
        const bool hasCopy = std::any_of(refs.begin(), refs.end(), [&](const auto& ref) { return copies_.contains(ref.id()); });
        // An installed pack the model holds nothing for is listed only if it was saved before, and
        // then as it was but unselected. Without this branch its saved details would be replaced
        // by empty ones.
        if (!selected && !packInfo_.contains(pack->id()) && !heroes_.contains(pack->id()) && !hasCopy) {
            if (before) {
                ShowcaseProject::Pack kept = *before;
                kept.selected = false;
                project.packs.push_back(std::move(kept));
            }
            continue;
        }
        // The slug starts the pack's keys in galleryAlts_. Alt texts from the manifest replace
        // remembered ones with the same key; empty ones are passed over so they don't wipe a
        // remembered text.
        const std::string packSlug = slug(*pack);
        // Alt texts written into the folder's gallery manifest, on this computer or another.
        if (auto entries = readJSON<std::vector<ShowcaseGalleryEntry>>(folder / packSlug / "gallery" / "manifest.json"))
            for (const auto& entry : *entries)
                if (!entry.alt.empty()) galleryAlts_[packSlug + "|" + entry.filter + "|" + entry.photo] = entry.alt;
        ShowcaseProject::Pack entry;
        entry.id = pack->id();
        entry.name = pack->name();
        entry.selected = selected;
        entry.info = packInfo(*pack);
        for (const auto& [key, alt] : galleryAlts_) {
            // The separator is part of the prefix, so the slug "film" doesn't also pick up the
            // keys of "film-two".
            if (!key.starts_with(packSlug + "|")) continue;
            QStringList parts = QString::fromStdString(key).split(QLatin1Char('|'), Qt::SkipEmptyParts);
            // A key "film|f1|beach" yields photo "beach" and filter "f1". Keys with an empty part
            // or an extra separator don't give three parts and are skipped.
            if (parts.size() != 3) continue;
            entry.galleryAlts.push_back({parts[2].toStdString(), parts[1].toStdString(), alt});
        }
        sortGalleryAlts(entry.galleryAlts);
        // Names of filters no longer in the pack are kept, because resolveFilterID is given these
        // names when the project is opened. Installed filters get their present names.
        if (before) entry.filterNames = before->filterNames;
        for (const auto& id : current) entry.filterNames.erase(id);
        for (const auto& ref : refs) entry.filterNames[ref.id()] = ref.effect->name();
        for (const auto& ref : refs) {
            if (showcaseFilters_.contains(ref.id())) entry.showcaseFilters.push_back(ref.id());
            if (galleryFilters_.contains(ref.id())) entry.galleryFilters.push_back(ref.id());
            if (auto copy = copies_.find(ref.id()); copy != copies_.end()) entry.filters.push_back(copy->second);
        }
        // Only ids the installed pack lacks are carried over. If a, b and x were ticked before,
        // the pack now has a and b, and only a is ticked, the result is a and x: b stays unticked
        // and x isn't lost.
        if (before) {
            for (const auto& id : before->showcaseFilters)
                if (!current.contains(id)) entry.showcaseFilters.push_back(id);
            for (const auto& id : before->galleryFilters)
                if (!current.contains(id)) entry.galleryFilters.push_back(id);
            for (const auto& copy : before->filters)
                if (!current.contains(copy.id)) entry.filters.push_back(copy);
        }
        // The model's hero wins; the previous one is kept only when the model has none for this
        // pack.
        if (auto hero = heroes_.find(pack->id()); hero != heroes_.end())
            entry.hero = ShowcaseProject::Hero{pathOf(hero->second.photo), hero->second.filterId, hero->second.intensity};
        else if (before)
            entry.hero = before->hero;
        project.packs.push_back(std::move(entry));
    }
    // Packs not installed here keep everything saved for them.
    if (previous)
        for (const auto& pack : previous->packs)
            if (std::none_of(project.packs.begin(), project.packs.end(),
                             [&](const auto& listed) { return listed.id == pack.id || listed.name == pack.name; }))
                project.packs.push_back(pack);
    return project;
}

// MARK: - Opening

void ShowcaseModel::openProject(const fs::path& location) {
    std::error_code error;
    // A location that doesn't exist is ignored without an issue.
    if (!fs::exists(location, error)) return;
    if (fs::is_directory(location, error)) return openProjectFolder(location);
    if (location.filename() != showcaseProjectFileName)
        return addIssue(location.filename().string() + " isn't a Filter Showcase project.");
    // No folder grant is needed here: the project's own folder is opened.
    openProjectFolder(location.parent_path());
}

// Gives the photo for a path in the project file. A path outside the folder, a missing file or one
// that can't be loaded adds an issue and gives none, so the caller goes on without it.
std::optional<ShowcasePhoto> ShowcaseModel::projectPhoto(const std::string& path, const fs::path& folder,
                                                         const ShowcaseProject& project) {
    // Paths from a project file are untrusted: only ones inside its folder are used.
    const auto url = containedProjectPath(folder, path);
    std::error_code error;
    std::optional<ShowcasePhoto> photo;
    if (url && fs::is_regular_file(*url, error)) photo = ShowcasePhoto::fromFile(*url);
    if (!photo) {
        addIssue("Couldn't find " + path + ".");
        return std::nullopt;
    }
    // The copy's file is named by its slug, so the photo's real name is taken from the project's
    // list of originals and remembered for that file.
    for (const auto& original : project.originals)
        if (original.file == path) {
            photo->displayName = original.name;
            rememberPhotoName(original.name, photo->url);
            break;
        }
    return photo;
}

void ShowcaseModel::openProjectFolder(const fs::path& folder) {
    if (isExporting_) return;
    issues_.clear();
    status_.clear();
    const ShowcaseProjectRead read = readShowcaseProject(folder);
    // Up to here only the issues and the status were cleared, so a project that can't be read
    // leaves the user's choices as they were.
    if (!read.project) return addIssue(read.issue);
    const ShowcaseProject& project = *read.project;

    setDestination(folder);
    lastProject_ = project;
    intensity_ = project.intensity;
    pairing_ = project.pairing;
    filtersPerPhoto_ = project.filtersPerPhoto;
    setOutput(project.output);

    // The pointers lead into `read`, which lives until the end of this method; they don't depend
    // on lastProject_.
    std::vector<std::pair<std::shared_ptr<PluffPack>, const ShowcaseProject::Pack*>> matched;
    std::set<std::string> selection;
    const auto packs = effectPacks();
    for (const auto& saved : project.packs) {
        auto found = matchingPack(saved, packs);
        if (!found) continue;
        matched.push_back({found, &saved});
        if (saved.selected) selection.insert(found->id());
    }
    // Replaces the whole selection: installed packs the project doesn't list, or lists as
    // unselected, end up unselected.
    setSelectedPackIds(selection);

    for (const auto& [pack, saved] : matched) {
        setPackInfoEntry(pack->id(), saved->info);
        packDescriptionErrors_.erase(pack->id());
        std::vector<std::pair<std::string, std::string>> current;
        for (const auto& ref : filterRefs(*pack)) current.push_back({ref.id(), ref.effect->name()});
        // The tick sets are shared by all packs, so only this pack's filters are cleared before
        // the saved ticks go in; ticks of packs outside the project stay.
        for (const auto& [id, name] : current) {
            showcaseFilters_.erase(id);
            galleryFilters_.erase(id);
        }
        // The first match in the pack's filter order.
        for (const auto& id : saved->showcaseFilters)
            if (auto resolved = resolveFilterID(id, saved->filterNames, current)) showcaseFilters_.insert(*resolved);
        for (const auto& id : saved->galleryFilters)
            if (auto resolved = resolveFilterID(id, saved->filterNames, current)) galleryFilters_.insert(*resolved);
        // Saved copy replaces what the model had for the filter, along with any earlier error.
        // Copy whose filter can't be resolved isn't loaded but remains in lastProject_.
        for (const auto& copy : saved->filters)
            if (auto resolved = resolveFilterID(copy.id, saved->filterNames, current)) {
                copies_[*resolved] = copy;
                changedCopies_.insert(*resolved);
                descriptionErrors_.erase(*resolved);
            }
        const std::string packSlug = slug(*pack);
        // Adds to the alt texts already held; only those with the same key are overwritten.
        for (const auto& alt : saved->galleryAlts) galleryAlts_[packSlug + "|" + alt.filter + "|" + alt.photo] = alt.alt;
    }

    setShowcasePhoto(project.showcasePhoto ? projectPhoto(*project.showcasePhoto, folder, project) : std::nullopt);
    // The list is filled directly and stored once afterwards. Photos that can't be found are left
    // out, each with its own issue.
    galleryPhotos_.clear();
    for (const auto& path : project.galleryPhotos)
        if (auto photo = projectPhoto(path, folder, project)) galleryPhotos_.push_back(*photo);
    saveGalleryPhotos();

    // Changes are made on a copy and handed over in one go by setHeroes. Heroes of packs the
    // project doesn't match are kept.
    auto heroes = heroes_;
    for (const auto& [pack, saved] : matched) {
        if (!saved->hero) {
            heroes.erase(pack->id());
            heroPreviews_.erase(pack->id());
            continue;
        }
        std::vector<std::pair<std::string, std::string>> current;
        for (const auto& ref : filterRefs(*pack)) current.push_back({ref.id(), ref.effect->name()});
        ShowcaseHero hero;
        // A hero whose photo or filter can't be found is still restored with the rest of its
        // settings.
        if (saved->hero->photo) hero.photo = projectPhoto(*saved->hero->photo, folder, project);
        if (saved->hero->filter) hero.filterId = resolveFilterID(*saved->hero->filter, saved->filterNames, current);
        hero.intensity = saved->hero->intensity;
        heroes[pack->id()] = hero;
        unresolvedHeroBookmarks_.erase(pack->id());
    }
    setHeroes(std::move(heroes));
    // Previews are loaded after setHeroes, from the heroes the model now holds; a hero without a
    // photo passes none.
    for (const auto& [pack, saved] : matched)
        if (auto hero = heroes_.find(pack->id()); hero != heroes_.end())
            loadHeroPreview(pack->id(), hero->second.photo ? std::optional(hero->second.photo->url) : std::nullopt);

    // Counts against lastProject_, so it relies on that having been set above. Two missing packs
    // in folder "Summer" give "Opened Summer. 2 missing from this computer: see Packs."
    const std::size_t missing = missingProjectPacks().size();
    status_ = "Opened " + folder.filename().string() + ".";
    if (missing > 0) status_ += " " + std::to_string(missing) + " missing from this computer: see Packs.";
    announce();
}

// All packs are searched by id before any name counts, so a pack with the saved id wins even if
// one with the saved name comes earlier in the list.
std::shared_ptr<PluffPack> ShowcaseModel::matchingPack(const ShowcaseProject::Pack& saved,
                                                       const std::vector<std::shared_ptr<PluffPack>>& packs) {
    // The first with the saved id, else the first with the saved name.
    auto found = std::find_if(packs.begin(), packs.end(), [&](const auto& p) { return p->id() == saved.id; });
    if (found == packs.end())
        found = std::find_if(packs.begin(), packs.end(), [&](const auto& p) { return p->name() == saved.name; });
    return found == packs.end() ? nullptr : *found;
}

// Worked out afresh from the installed packs on each call, so a pack installed later drops off the
// list. Empty until a project has been saved or opened.
std::vector<std::string> ShowcaseModel::missingProjectPacks() const {
    std::vector<std::string> missing;
    if (!lastProject_) return missing;
    const auto packs = effectPacks();
    for (const auto& saved : lastProject_->packs)
        if (!matchingPack(saved, packs)) missing.push_back(saved.name);
    return missing;
}

std::vector<std::string> ShowcaseModel::projectNotices() const {
    std::vector<std::string> notices;
    if (!lastProject_) return notices;
    const auto packs = effectPacks();
    for (const auto& saved : lastProject_->packs) {
        auto pack = matchingPack(saved, packs);
        if (!pack) {
            notices.push_back(saved.name + " is missing: it isn't installed, so it's skipped on export.");
            continue;
        }
        std::vector<std::pair<std::string, std::string>> current;
        for (const auto& ref : filterRefs(*pack)) current.push_back({ref.id(), ref.effect->name()});
        std::vector<std::string> missing;
        // filterNames covers the pack's filters whether ticked or not, so a notice can name a
        // filter that wasn't chosen for export.
        for (const auto& [id, name] : saved.filterNames)
            if (!resolveFilterID(id, saved.filterNames, current)) missing.push_back(name);
        if (missing.empty()) continue;
        // Sorted by name so the sentence doesn't follow the order of the ids: "Grain" and "Fade"
        // missing from "Film" read "Film is missing Fade, Grain: skipped on export."
        std::sort(missing.begin(), missing.end());
        std::string joined;
        for (const auto& name : missing) joined += (joined.empty() ? "" : ", ") + name;
        notices.push_back(pack->name() + " is missing " + joined + ": skipped on export.");
    }
    return notices;
}

} // namespace pluff

/*
 * Holds the state behind a showcase of filter packs: selected packs, ticked filters, photos,
 * heroes, pack texts and the export folder. The constructor loads it through restore(); later
 * changes go through setters that update a field, store it where it is meant to last (the
 * defaults, or pack-info.json for pack texts) and call announce(). A change of selection or folder
 * also rereads the manifests in the export folder, which bring filter copy and pack information
 * back in. Previews are decoded on a background queue and handed to the main thread, where a
 * result for a photo since replaced is dropped.
 */
#include "Pluff/Showcase/ShowcaseModel.h"

#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Export/FileManager.h"
#include "Pluff/MessagesAPI/APIKey.h"
#include "Pluff/MessagesAPI/AssistantImages.h"
#include "Pluff/LookAssistant/ReferencePhotos.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/JsonBytes.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "PluffCore/Base/Folders.h"
#include "PluffCore/Naming/Slugs.h"

#include <QSettings>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace pluff {

namespace fs = std::filesystem;

namespace {

const QString packsKey = QStringLiteral("FilterShowcase.packs");
const QString photoNamesKey = QStringLiteral("FilterShowcase.photoNames");
const QString heroesKey = QStringLiteral("FilterShowcase.heroes");
const QString outputKey = QStringLiteral("FilterShowcase.output");
const QString galleryPhotosKey = QStringLiteral("FilterShowcase.galleryPhotos");
const QString showcasePhotoKey = QStringLiteral("FilterShowcase.showcasePhoto");
const QString destinationKey = QStringLiteral("FilterShowcase.destination");
const QString referenceFolderKey = QStringLiteral("PackEditorAI.referenceFolder");

// A value of another type counts as absent. QVariant would otherwise convert it, for instance a
// string into its bytes.
QByteArray bytesOf(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

// The picture decoded and scaled to at most 512 pixels, computed here (off the main thread).
std::optional<Image> previewOf(const fs::path& url) {
    try {
        const Image scaled = downscaled(Image::load(url), 512);
        if (scaled.isEmpty()) return std::nullopt;
        const PixelBuffer pixels = scaled.rgba8();
        return Image::fromPixels(pixels.bytes, pixels.size, pixels.stride);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// MARK: - Creation

ShowcaseModel::ShowcaseModel(UserDefaults& defaults, fs::path packInfoURL, Parts parts, QObject* parent)
    : QObject(parent), defaults_(defaults), packInfoURL_(std::move(packInfoURL)),
      controller_(parts.controller ? *parts.controller : EffectsController::shared()), keyring_(parts.keyring),
      fileManager_(parts.fileManager) {
    // A file manager passed in is only borrowed; one made here is owned. `fileManager_` points at
    // whichever applies, so the other methods needn't tell them apart.
    if (!fileManager_) {
        ownedFileManager_ = desktopFileManager();
        fileManager_ = ownedFileManager_.get();
    }
    // Until this is replaced it answers with nothing, so chooseDestination() leaves the folder as
    // it is.
    askForDestination_ = [](const std::optional<fs::path>&) { return std::optional<fs::path>(); };
    makeDescriber_ = [this](const std::string& effort) { return makeShowcaseDescriber(effort, keyring()); };
    restore();
}

ShowcaseModel::~ShowcaseModel() {
    // Requests still running end now; their completions find the model gone.
    if (runToken_) runToken_->cancel();
}

Keyring& ShowcaseModel::keyring() const { return keyring_ ? *keyring_ : *systemKeyring(); }

fs::path ShowcaseModel::defaultPackInfoURL() { return Folders::appSupportDirectory() / "Filter Showcase" / "pack-info.json"; }

// The order matters. Selecting packs in step 8 reads manifests and packs.json, so the pack
// information and the export folder must be in place by then. Otherwise the manifests would be
// skipped, or packs.json would fill in entries that pack-info.json already has.
void ShowcaseModel::restore() {
    // 1. Pack information. A file that does not decode is set aside now, so the next save never
    // replaces the copy it holds; one that cannot be read is never written over.
    const auto info = readJSONFile<std::map<std::string, ShowcasePackInfo>>(packInfoURL_);
    if (info.value) packInfo_ = *info.value;
    if (info.outcome == JSONReadOutcome::setAside)
        issues_.push_back("Couldn't read pack-info.json, so it was moved to " + info.setAsidePath.string() + ".");
    if (info.outcome == JSONReadOutcome::unreadable) packInfoProblem_ = info.problem;

    // 2. Output settings.
    try {
        const QByteArray stored = bytesOf(defaults_.value(outputKey));
        // The stored settings count as a whole: if any part fails to parse or decode, the defaults
        // apply.
        if (!stored.isEmpty()) output_ = parseJson(stored.toStdString()).get<ShowcaseOutputSettings>();
    } catch (const std::exception&) {
        output_ = {};
    }

    // 3. Pack changes reach the window.
    connect(&controller_, &EffectsController::packsChanged, this, &ShowcaseModel::announce);

    // 4. Export folder.
    if (auto resolved = resolveBookmark(bytesOf(defaults_.value(destinationKey)))) {
        defaults_.setValue(destinationKey, resolved->bookmark);
        destination_ = resolved->url;
    }

    // 5. Showcase photo, else the first reference photo.
    std::optional<ShowcasePhoto> photo = restoredPhoto(bytesOf(defaults_.value(showcasePhotoKey)));
    if (!photo) {
        const auto references = referencePhotoURLs();
        if (!references.empty()) photo = ShowcasePhoto::fromFile(references.front());
    }
    // Using the setter also stores the photo, so a reference photo taken as fallback becomes the
    // remembered choice if it has a bookmark.
    setShowcasePhoto(photo);

    // 6. Gallery photos.
    for (const QVariant& item : defaults_.value(galleryPhotosKey).toList())
        if (auto restored = restoredPhoto(bytesOf(item))) galleryPhotos_.push_back(*restored);

    // 7. Heroes.
    restoreHeroes();

    // 8. Selection: the stored packs still installed, else the first effect pack.
    std::set<std::string> selection;
    const auto packs = effectPacks();
    for (const QString& id : defaults_.value(packsKey).toStringList())
        if (std::any_of(packs.begin(), packs.end(), [&](const auto& p) { return p->id() == id.toStdString(); }))
            selection.insert(id.toStdString());
    if (selection.empty() && !packs.empty()) selection.insert(packs.front()->id());
    // This stores the selection again, so packs that are no longer installed drop out of the
    // defaults as well.
    setSelectedPackIds(selection);

    // 9. Every filter of the selected packs ticked.
    showcaseFilters_.clear();
    // Ticks aren't kept in the defaults, so a filter unticked in the last session is ticked again
    // here.
    for (const auto& pack : selectedPacks())
        for (const auto& ref : filterRefs(*pack)) showcaseFilters_.insert(ref.id());
    galleryFilters_ = showcaseFilters_;

    // 10, 11.
    refreshFromManifests();
    hasAPIKey_ = readAPIKey(keyring()).has_value();
}

// MARK: - Packs and filters

std::vector<std::shared_ptr<PluffPack>> ShowcaseModel::effectPacks() const {
    std::vector<std::shared_ptr<PluffPack>> packs;
    for (const auto& pack : controller_.allPacks())
        if (pack->type() == PackEffectType::effect) packs.push_back(pack);
    // This order decides which pack is the default selection, and chosenFilters() and slug()
    // follow it too.
    sortPacks(packs);
    return packs;
}

// Looks among effect packs only, so the id of an installed pack of another type gives null too.
std::shared_ptr<PluffPack> ShowcaseModel::installedPack(const std::string& id) const {
    for (const auto& pack : effectPacks())
        if (pack->id() == id) return pack;
    return nullptr;
}

// The names of all installed effect packs go to uniqueSlugs() as one list and the result is
// matched by position. A pack's slug can therefore depend on which other packs are installed, not
// on its own name alone.
std::string ShowcaseModel::slug(const PluffPack& pack) const {
    const auto packs = effectPacks();
    std::vector<std::string> names;
    for (const auto& p : packs) names.push_back(p->name());
    const auto slugs = uniqueSlugs(names);
    for (std::size_t i = 0; i < packs.size(); ++i)
        if (packs[i]->id() == pack.id()) return slugs[i];
    // For a pack that isn't among the installed effect packs: its name alone decides, with no
    // regard to the others.
    return pluff::slug(pack.name());
}

// `effects` and `names` grow together, so slugs[i] belongs to effects[i]. If the second of three
// effects has another type, the result has two refs, and the third effect takes slugs[1].
std::vector<ShowcaseFilterRef> ShowcaseModel::filterRefs(const PluffPack& pack) const {
    const std::string packSlug = slug(pack);
    std::vector<std::shared_ptr<Effect>> effects;
    std::vector<std::string> names;
    for (const auto& effect : pack.effects())
        if (effect->type() == EffectType::effect) {
            effects.push_back(effect);
            names.push_back(effect->name());
        }
    const auto slugs = uniqueSlugs(names);
    // The parameter is a plain reference, so the shared pointer is looked up by id; it is null
    // when the pack isn't installed.
    std::shared_ptr<PluffPack> shared = installedPack(pack.id());
    std::vector<ShowcaseFilterRef> refs;
    for (std::size_t i = 0; i < effects.size(); ++i) refs.push_back({shared, effects[i], packSlug, slugs[i]});
    return refs;
}

std::vector<std::shared_ptr<PluffPack>> ShowcaseModel::selectedPacks() const {
    std::vector<std::shared_ptr<PluffPack>> packs;
    for (const auto& pack : effectPacks())
        if (selectedPackIds_.contains(pack->id())) packs.push_back(pack);
    return packs;
}

// The old set is kept until selectionChanged() has compared it with the new one, because ticks
// change only for the difference.
void ShowcaseModel::setSelectedPackIds(std::set<std::string> ids) {
    const std::set<std::string> previous = std::move(selectedPackIds_);
    selectedPackIds_ = std::move(ids);
    selectionChanged(previous);
    announce();
}

void ShowcaseModel::setPack(const PluffPack& pack, bool selected) {
    std::set<std::string> ids = selectedPackIds_;
    if (selected) ids.insert(pack.id());
    else ids.erase(pack.id());
    setSelectedPackIds(std::move(ids));
}

std::string ShowcaseModel::packsMenuTitle() const {
    const auto packs = selectedPacks();
    if (packs.empty()) return "No Packs";
    if (packs.size() == 1) return packs.front()->name();
    return std::to_string(packs.size()) + " Packs";
}

// With {a, b} before and {b, c} now, the filters of c are ticked in both sets, those of a are
// unticked, and b keeps the ticks the user gave it. Packs that aren't installed are not visited,
// so they change no ticks.
void ShowcaseModel::selectionChanged(const std::set<std::string>& previous) {
    QStringList stored;
    for (const auto& id : selectedPackIds_) stored << QString::fromStdString(id); // a std::set is sorted
    defaults_.setValue(packsKey, stored);
    for (const auto& pack : effectPacks()) {
        const bool added = selectedPackIds_.contains(pack->id()) && !previous.contains(pack->id());
        const bool removed = previous.contains(pack->id()) && !selectedPackIds_.contains(pack->id());
        if (!added && !removed) continue;
        for (const auto& ref : filterRefs(*pack)) {
            if (added) {
                showcaseFilters_.insert(ref.id());
                galleryFilters_.insert(ref.id());
            } else {
                showcaseFilters_.erase(ref.id());
                galleryFilters_.erase(ref.id());
            }
        }
    }
    refreshFromManifests();
}

void ShowcaseModel::setShowcaseFilters(std::set<std::string> ids) {
    showcaseFilters_ = std::move(ids);
    announce();
}

void ShowcaseModel::setGalleryFilters(std::set<std::string> ids) {
    galleryFilters_ = std::move(ids);
    announce();
}

// A ticked id counts only while its pack is selected. The result follows pack order and then the
// order of effects within the pack, not the order of the ids in the set.
std::vector<ShowcaseFilterRef> ShowcaseModel::chosenFilters(const std::set<std::string>& ticked) const {
    std::vector<ShowcaseFilterRef> chosen;
    for (const auto& pack : selectedPacks())
        for (auto& ref : filterRefs(*pack))
            if (ticked.contains(ref.id())) chosen.push_back(std::move(ref));
    return chosen;
}

// Returns the ids of the filters listed in the manifests that could be read, which
// setDestination() uses to find copy the folder lacks. It doesn't announce the changes itself; the
// setters that call it do so afterwards.
std::set<std::string> ShowcaseModel::refreshFromManifests() {
    std::set<std::string> found;
    for (const auto& pack : selectedPacks()) {
        const auto refs = filterRefs(*pack);
        // refs.front() below needs at least one filter, since the pack's folder name is taken from
        // it. Without an export folder each pack is skipped.
        if (refs.empty() || !destination_) continue;
        const fs::path path = *destination_ / refs.front().packSlug / "showcase" / "manifest.json";
        QPointer<ShowcaseModel> self(this);
        const auto manifest = readJSON<ShowcaseManifest>(path, [self](const fs::path& moved) {
            if (self) self->addIssue("Couldn't read the manifest, so it was moved to " + moved.string() + ".");
        });
        if (!manifest) {
            // Missing, set aside and unreadable all end here. Only the recorded photo is
            // forgotten; copy already held in `copies_` stays.
            photosInManifests_.erase(pack->id());
            continue;
        }
        photosInManifests_[pack->id()] = manifest->photo.file;
        for (const auto& entry : manifest->filters) {
            found.insert(entry.id);
            // The manifest replaces the copy in memory, except for ids marked as changed: their
            // text is still waiting for an export and would be lost.
            if (!changedCopies_.contains(entry.id)) copies_[entry.id] = entry;
        }
    }
    adoptPackInfoFromPacksJSON();
    return found;
}

// MARK: - Photos and destination

std::optional<ShowcasePhoto> ShowcaseModel::restoredPhoto(const QByteArray& bookmark) const {
    auto photo = ShowcasePhoto::fromBookmark(bookmark);
    if (!photo) return std::nullopt;
    // Names stored by rememberPhotoName() are keyed by path, so the lookup has to wait until the
    // bookmark has given the photo's present path.
    const QVariantMap names = defaults_.value(photoNamesKey).toMap();
    const QVariant name = names.value(QString::fromStdString(photo->url.string()));
    if (name.typeId() == QMetaType::QString) photo->displayName = name.toString().toStdString();
    return photo;
}

void ShowcaseModel::setShowcasePhoto(std::optional<ShowcasePhoto> photo) {
    showcasePhoto_ = std::move(photo);
    describedWithCurrentPhoto_.clear();
    // Only a bookmark can be stored. A photo without one works for this session, and the next
    // start falls back to the first reference photo.
    if (showcasePhoto_ && showcasePhoto_->bookmark) defaults_.setValue(showcasePhotoKey, *showcasePhoto_->bookmark);
    else defaults_.remove(showcasePhotoKey);
    previewImage_.reset();
    // Counted up before loadPreview() captures it, and also when the photo is removed. Choosing A,
    // B and A again gives generations 1, 2 and 3: the first load of A has a matching path but
    // carries 1, so it is dropped.
    ++previewGeneration_;
    if (showcasePhoto_) loadPreview(showcasePhoto_->url);
    announce();
}

void ShowcaseModel::loadPreview(const fs::path& url) {
    QPointer<ShowcaseModel> self(this);
    const std::uint64_t generation = previewGeneration_;
    // The worker uses only its own copies of the path and number. The model is touched back on the
    // main thread, after `self` has been checked, because it may be gone by then.
    OperationQueue::effects().addOperation([self, url, generation] {
        auto preview = previewOf(url);
        runOnMainThread([self, url, generation, preview = std::move(preview)] {
            // A later photo, or none, wins over a load still under way for an earlier one.
            if (!self || self->previewGeneration_ != generation || !self->showcasePhoto_ || self->showcasePhoto_->url != url)
                return;
            self->previewImage_ = preview;
            self->announce();
        });
    });
}

// The duplicate check runs against the growing list, so a path given twice in `urls` is added
// once. Files that fromFile() refuses are skipped without an issue, and if nothing was added,
// nothing is saved or announced.
void ShowcaseModel::addGalleryPhotos(const std::vector<fs::path>& urls) {
    bool added = false;
    for (const auto& url : urls) {
        if (std::any_of(galleryPhotos_.begin(), galleryPhotos_.end(), [&](const auto& p) { return p.url == url; }))
            continue;
        if (auto photo = ShowcasePhoto::fromFile(url)) {
            galleryPhotos_.push_back(*photo);
            added = true;
        }
    }
    if (!added) return;
    saveGalleryPhotos();
    announce();
}

void ShowcaseModel::removeGalleryPhoto(const fs::path& url) {
    std::erase_if(galleryPhotos_, [&](const ShowcasePhoto& photo) { return photo.url == url; });
    saveGalleryPhotos();
    announce();
}

// A photo without a bookmark stays in the list for this session but is left out of the stored one,
// so it won't be there after a restart.
void ShowcaseModel::saveGalleryPhotos() {
    QVariantList bookmarks;
    for (const auto& photo : galleryPhotos_)
        if (photo.bookmark) bookmarks << *photo.bookmark;
    defaults_.setValue(galleryPhotosKey, bookmarks);
}

// The map is read, extended and written back whole, which keeps the names of other photos; a new
// name for the same path replaces the old one.
void ShowcaseModel::rememberPhotoName(const std::string& name, const fs::path& url) {
    QVariantMap names = defaults_.value(photoNamesKey).toMap();
    names.insert(QString::fromStdString(url.string()), QString::fromStdString(name));
    defaults_.setValue(photoNamesKey, names);
}

// A folder for which no bookmark can be made is still used now, but the stored one is removed, so
// the next start has no export folder.
void ShowcaseModel::setDestination(const fs::path& folder) {
    const QByteArray bookmark = makeBookmark(folder);
    if (bookmark.isEmpty()) defaults_.remove(destinationKey);
    else defaults_.setValue(destinationKey, bookmark);
    destination_ = folder;
    lastExportFolder_.reset();
    // `destination_` must already be the new folder, as the manifests are read from there. If
    // copies exist for x and y and the new manifests list only x, y is marked as changed below
    // while x is left as the refresh set it.
    const auto found = refreshFromManifests();
    // Copy written for another folder goes into this one at the next export.
    for (const auto& [id, copy] : copies_)
        if (!copy.description.empty() && !found.contains(id)) changedCopies_.insert(id);
    announce();
}

void ShowcaseModel::chooseDestination() {
    if (auto chosen = askForDestination_(destination_)) setDestination(*chosen);
}

void ShowcaseModel::revealLastExport() {
    const auto folder = lastExportFolder_ ? lastExportFolder_ : destination_;
    if (folder) revealLocation(*fileManager_, *folder);
}

void ShowcaseModel::revealDestination() {
    if (destination_) revealLocation(*fileManager_, *destination_);
}

// Resolved on each call rather than cached, so a folder chosen in the meantime is used by the next
// lookup.
std::optional<fs::path> ShowcaseModel::referenceFolder() const {
    // The look assistant's choice; no fallback to any other folder.
    if (auto resolved = resolveBookmark(bytesOf(defaults_.value(referenceFolderKey)))) return resolved->url;
    return std::nullopt;
}

std::vector<fs::path> ShowcaseModel::referencePhotoURLs() const {
    const auto folder = referenceFolder();
    if (!folder) return {};
    return referenceFolderFiles(*folder);
}

std::optional<ShowcaseCredit> ShowcaseModel::credit(const ShowcasePhoto& photo) const {
    const auto folder = referenceFolder();
    if (!folder) return std::nullopt;
    // The plain text reader is used, so a credits file that yields nothing useful is never moved
    // aside, unlike the JSON files.
    const auto text = readShowcaseFileText(*folder / "CREDITS.md");
    if (text.outcome != JSONReadOutcome::read) return std::nullopt;
    const auto credits = parseShowcaseCredits(*text.value);
    auto found = credits.find(photo.name());
    if (found == credits.end()) return std::nullopt;
    return found->second;
}

// MARK: - Settings

void ShowcaseModel::setIntensity(double intensity) {
    // Values outside the range are pulled in, not refused: 1.4 becomes 1.0 and -0.2 becomes 0.0.
    intensity_ = std::clamp(intensity, 0.0, 1.0);
    announce();
}

void ShowcaseModel::setPairing(ShowcasePairing pairing) {
    pairing_ = pairing;
    announce();
}

void ShowcaseModel::setFiltersPerPhoto(int count) {
    filtersPerPhoto_ = std::clamp(count, 1, 20);
    announce();
}

// Unlike the showcase intensity, pairing, filters per photo and mode, these settings are written
// to the defaults and survive a restart.
void ShowcaseModel::setOutput(ShowcaseOutputSettings output) {
    output_ = output;
    saveOutputSettings();
    announce();
}

void ShowcaseModel::saveOutputSettings() {
    try {
        defaults_.setValue(outputKey, QByteArray::fromStdString(SortedJson(output_).dump()));
    } catch (const std::exception&) {
        // Dropping the key lets the next start use the defaults instead of older settings that no
        // longer match what was chosen.
        defaults_.remove(outputKey);
    }
}

void ShowcaseModel::setMode(ShowcaseMode mode) {
    mode_ = mode;
    announce();
}

std::vector<ShowcaseGalleryPair> ShowcaseModel::galleryPairs() const {
    // The qualifier is needed because the member function hides the free one of the same name. The
    // pairs are worked out afresh on each call, so there is no cached list to invalidate.
    return pluff::galleryPairs(pairing_, galleryPhotos_, chosenFilters(galleryFilters_), filtersPerPhoto_);
}

// Gives "1 photo", "0 photos" and "2 photos". The plural is a plain "s", so it suits only nouns
// that form it that way.
std::string countedText(std::size_t n, std::string_view noun) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string ShowcaseModel::gallerySummary() const {
    return countedText(galleryPairs().size(), "image") + " from " + countedText(galleryPhotos_.size(), "photo") +
           " and " + countedText(chosenFilters(galleryFilters_).size(), "filter");
}

bool ShowcaseModel::canRenderShowcase() const { return showcasePhoto_ && !chosenFilters(showcaseFilters_).empty(); }

// MARK: - Pack information

ShowcasePackInfo ShowcaseModel::packInfo(const PluffPack& pack) const {
    // Returns a copy, and defaults for an unknown pack without adding an entry. Callers change the
    // copy and hand it to setPackInfoEntry(), otherwise the change is lost.
    auto found = packInfo_.find(pack.id());
    return found != packInfo_.end() ? found->second : ShowcasePackInfo{};
}

// The setters for single fields below all end here, so each edit rewrites the whole file and is
// announced once it has been tried.
void ShowcaseModel::setPackInfoEntry(const std::string& packID, ShowcasePackInfo info) {
    packInfo_[packID] = std::move(info);
    savePackInfo();
    announce();
}

void ShowcaseModel::savePackInfo() {
    // The file exists but couldn't be read at start, so writing would destroy what it holds. Edits
    // then live in memory only, and each attempt to save adds an issue.
    if (packInfoProblem_) {
        addIssue("Couldn't save the pack settings: " + *packInfoProblem_);
        return;
    }
    try {
        // Starting from an object makes an empty table come out as {} rather than null.
        SortedJson table = SortedJson::object();
        for (const auto& [id, info] : packInfo_) table[id] = info;
        writeJSON(table, packInfoURL_);
    } catch (const std::exception& e) {
        addIssue(std::string("Couldn't save the pack settings: ") + e.what());
    }
}

void ShowcaseModel::setProductPath(const std::string& text, const PluffPack& pack) {
    ShowcasePackInfo info = packInfo(pack);
    info.productPath = ShowcasePackInfo::normalizedProductPath(text);
    setPackInfoEntry(pack.id(), info);
}

void ShowcaseModel::setPriceText(const std::string& text, const PluffPack& pack) {
    ShowcasePackInfo info = packInfo(pack);
    info.priceText = text;
    setPackInfoEntry(pack.id(), info);
}

void ShowcaseModel::setFree(bool free, const PluffPack& pack) {
    ShowcasePackInfo info = packInfo(pack);
    info.isFree = free;
    setPackInfoEntry(pack.id(), info);
}

void ShowcaseModel::setTagline(const std::string& text, const PluffPack& pack) {
    ShowcasePackInfo info = packInfo(pack);
    // Setting the same text again must not count as an edit: it would set `descriptionEdited`, and
    // packsNeedingDescription() would then skip the pack.
    if (info.tagline == text) return;
    info.tagline = text;
    info.descriptionEdited = true;
    setPackInfoEntry(pack.id(), info);
}

void ShowcaseModel::setPackDescription(const std::string& text, const PluffPack& pack) {
    ShowcasePackInfo info = packInfo(pack);
    if (info.description == text) return;
    info.description = text;
    info.descriptionEdited = true;
    // Text entered by hand settles an earlier failure to describe this pack, so its error is
    // dropped.
    packDescriptionErrors_.erase(pack.id());
    setPackInfoEntry(pack.id(), info);
}

// Built from the id, version and build of each filter, so packsNeedingDescription() can tell when
// a description was written for other filters than the pack has now.
std::string ShowcaseModel::filtersKey(const PluffPack& pack) const {
    std::vector<FilterVersion> filters;
    for (const auto& effect : pack.effects())
        if (effect->type() == EffectType::effect) filters.push_back({effect->id(), effect->version(), effect->build()});
    return pluff::filtersKey(filters);
}

std::vector<std::shared_ptr<PluffPack>> ShowcaseModel::packsNeedingDescription() const {
    std::vector<std::shared_ptr<PluffPack>> packs;
    for (const auto& pack : selectedPacks()) {
        const ShowcasePackInfo info = packInfo(*pack);
        // Edited text wins over everything below, even when `replacesDescriptions_` is on.
        if (info.descriptionEdited) continue;
        // An existing description with an empty key is left alone, because there is nothing to
        // compare. Entries adopted from packs.json are like that, as the adoption sets no key.
        if (replacesDescriptions_ || info.description.empty() ||
            (!info.filtersKey.empty() && info.filtersKey != filtersKey(*pack)))
            packs.push_back(pack);
    }
    return packs;
}

void ShowcaseModel::adoptPackInfoFromPacksJSON() {
    if (!destination_) return;
    QPointer<ShowcaseModel> self(this);
    const auto manifest = readJSON<ShowcasePacksManifest>(*destination_ / "packs.json", [self](const fs::path& moved) {
        if (self) self->addIssue("Couldn't read packs.json, so it was moved to " + moved.string() + ".");
    });
    if (!manifest) return;
    for (const auto& entry : manifest->packs) {
        // What is already held locally wins, so packs.json only fills gaps. If it lists an id
        // twice, the first entry is taken and the second finds it present.
        if (packInfo_.contains(entry.id)) continue;
        ShowcasePackInfo info;
        info.productPath = entry.productPath;
        // Without a price both price fields keep their defaults. A free entry sets only the flag;
        // a paid one also hands its amount over as the price text.
        if (entry.price) {
            info.isFree = entry.price->free;
            if (!entry.price->free) info.priceText = entry.price->amount;
        }
        info.tagline = entry.tagline;
        info.description = entry.description;
        info.descriptionEdited = entry.descriptionEdited;
        packInfo_[entry.id] = info;
        savePackInfo();
    }
}

// MARK: - Heroes

ShowcaseHero ShowcaseModel::hero(const PluffPack& pack) const {
    auto found = heroes_.find(pack.id());
    return found != heroes_.end() ? found->second : ShowcaseHero{};
}

// The setters for a single hero copy the map, change the copy and come through here, so saving and
// announcing happen in one place.
void ShowcaseModel::setHeroes(std::map<std::string, ShowcaseHero> heroes) {
    heroes_ = std::move(heroes);
    saveHeroes();
    announce();
}

void ShowcaseModel::setHeroPhoto(std::optional<ShowcasePhoto> photo, const PluffPack& pack) {
    auto heroes = heroes_;
    heroes[pack.id()].photo = photo;
    // Must come before setHeroes(): saveHeroes() writes a kept bookmark for a hero without a
    // photo, so removing the photo would otherwise bring the old one back at the next start.
    unresolvedHeroBookmarks_.erase(pack.id());
    heroPreviews_.erase(pack.id());
    setHeroes(std::move(heroes));
    loadHeroPreview(pack.id(), photo ? std::optional(photo->url) : std::nullopt);
}

void ShowcaseModel::setHeroFilter(std::optional<std::string> filterID, const PluffPack& pack) {
    // Indexing creates a default hero for a pack that has none, so the first setting made for a
    // pack also creates its record.
    auto heroes = heroes_;
    heroes[pack.id()].filterId = std::move(filterID);
    setHeroes(std::move(heroes));
}

void ShowcaseModel::setHeroIntensity(double intensity, const PluffPack& pack) {
    auto heroes = heroes_;
    heroes[pack.id()].intensity = std::clamp(intensity, 0.0, 1.0);
    setHeroes(std::move(heroes));
}

void ShowcaseModel::loadHeroPreview(const std::string& packID, const std::optional<fs::path>& url) {
    heroPreviews_.erase(packID);
    if (!url) return;
    QPointer<ShowcaseModel> self(this);
    OperationQueue::effects().addOperation([self, packID, url = *url] {
        auto preview = previewOf(url);
        runOnMainThread([self, packID, url, preview = std::move(preview)] {
            if (!self) return;
            auto hero = self->heroes_.find(packID);
            // The path stands in for a generation number here: a result counts only if the hero
            // still has that very photo. If the photo was removed or replaced during the load, the
            // result is dropped.
            if (hero == self->heroes_.end() || !hero->second.photo || hero->second.photo->url != url) return;
            if (preview) self->heroPreviews_[packID] = *preview;
            else self->heroPreviews_.erase(packID);
            self->announce();
        });
    });
}

void ShowcaseModel::saveHeroes() {
    SortedJson stored = SortedJson::object();
    for (const auto& [packID, hero] : heroes_) {
        SortedJson record = {{"intensity", hero.intensity}};
        // The current photo's bookmark comes first. Without a photo, a bookmark that couldn't be
        // resolved at start is written again, so changing only the intensity doesn't forget a
        // picture that can't be found right now. Base64 is used because JSON strings can't hold
        // raw bytes.
        if (hero.photo && hero.photo->bookmark) record["bookmark"] = base64Text(*hero.photo->bookmark);
        else if (auto kept = unresolvedHeroBookmarks_.find(packID); !hero.photo && kept != unresolvedHeroBookmarks_.end())
            record["bookmark"] = base64Text(kept->second);
        if (hero.filterId) record["filterId"] = *hero.filterId;
        stored[packID] = record;
    }
    try {
        defaults_.setValue(heroesKey, QByteArray::fromStdString(stored.dump()));
    } catch (const std::exception&) {
        defaults_.remove(heroesKey);
    }
}

void ShowcaseModel::restoreHeroes() {
    const QByteArray data = bytesOf(defaults_.value(heroesKey));
    if (data.isEmpty()) return;
    Json stored;
    try {
        stored = parseJson(data.toStdString());
    } catch (const std::exception&) {
        // Returning before setHeroes() leaves the stored data as it is until a hero is next
        // changed.
        return;
    }
    if (!stored.is_object()) return;
    std::map<std::string, ShowcaseHero> heroes;
    // Record by record: one that does not read drops only itself.
    for (const auto& [packID, record] : stored.items()) {
        try {
            requireObject(record, "hero");
            ShowcaseHero hero;
            // The intensity is the one field a record must have; a missing filter or bookmark just
            // leaves that part unset.
            hero.intensity = readRequired<double>(record, "intensity");
            std::optional<std::string> filterID;
            readOptional(record, "filterId", filterID);
            hero.filterId = filterID;
            std::optional<std::string> bookmark;
            readOptional(record, "bookmark", bookmark);
            if (bookmark) {
                const QByteArray bytes = byteArrayFromBase64(*bookmark, "bookmark");
                hero.photo = restoredPhoto(bytes);
                // Noted before setHeroes() below, which saves at once: without this entry that
                // save would drop the bookmark from the defaults.
                if (!hero.photo) unresolvedHeroBookmarks_[packID] = bytes;
            }
            heroes[packID] = hero;
        } catch (const std::exception&) {
        }
    }
    // Because this also saves, records that failed to read above disappear from the stored data
    // here.
    setHeroes(std::move(heroes));
    for (const auto& [packID, hero] : heroes_)
        loadHeroPreview(packID, hero.photo ? std::optional(hero.photo->url) : std::nullopt);
}

// MARK: - Issues, key

void ShowcaseModel::addIssue(std::string issue) {
    issues_.push_back(std::move(issue));
    announce();
}

void ShowcaseModel::addIssueOnce(const std::string& issue) {
    // Compares the full text, so the same problem with another path or reason counts as new. A
    // repeat is neither added nor announced.
    if (std::find(issues_.begin(), issues_.end(), issue) == issues_.end()) addIssue(issue);
}

void ShowcaseModel::refreshAPIKey() {
    // `hasAPIKey_` is a snapshot, first taken at the end of restore(). A key added or removed
    // later shows up once this has run.
    hasAPIKey_ = readAPIKey(keyring()).has_value();
    announce();
}

std::optional<ShowcaseDescriber> ShowcaseModel::makeDescriber(const std::string& effort) const {
    // With no factory set the result is nothing, the same answer a factory may give, so callers
    // have one case to handle.
    return makeDescriber_ ? makeDescriber_(effort) : std::nullopt;
}

} // namespace pluff

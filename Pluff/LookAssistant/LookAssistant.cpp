/*
 * Holds the look assistant's state on the main thread: key, reference photos, live renders,
 * variants, one undo step and the run in progress. A command enters through run(), which refuses a
 * second one and hands the operation a shared Run with its client and cancel token. Photo loading
 * and rendering go to the background on copies and come back through runOnMainThread, where a
 * generation number drops results that a newer request has overtaken. Changes reach the outside
 * through announce(). The reference folder and the added images are kept as bookmarks in the
 * settings.
 */
#include "Pluff/LookAssistant/LookAssistant.h"
#include "PluffCore/Naming/NamingText.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/MessagesAPI/APIKey.h"
#include "Pluff/LookAssistant/LookAssistantRun.h"
#include "Pluff/LookAssistant/PackGenerator.h"
#include "Pluff/LookAssistant/ReferencePhotos.h"
#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/Timers.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "PluffCore/Encoding/ImageEncoders.h"

#include <QPointer>
#include <QUuid>
#include <QVariantList>

#include <algorithm>
#include <chrono>

namespace fs = std::filesystem;

namespace pluff {

// push() sends this as the instruction of an ordinary refinement, and the check rounds after it
// use the same text as their description.
const char* const pushInstruction =
    "Push this look about 30% further: the same idea and palette, with every main move stronger (curve, split "
    "toning, hue and saturation changes, contrast, finishing layers). Don't change its character, and keep within "
    "the limits.";

namespace {

// The wait between an edit of the watched effect and the new render of every photo.
constexpr std::chrono::milliseconds editDebounce{150};

// A reload gives each photo a new ID, so renders stored under the old IDs can't be matched to the
// new list.
std::string newPhotoID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

} // namespace

LookAssistant::LookAssistant(bool loadsState, QObject* parent) : LookAssistant(Environment{}, loadsState, parent) {}

// Fills in whatever the environment leaves out before anything uses it: the timer, the client
// factory and the loading of saved state below all rely on these defaults.
LookAssistant::LookAssistant(Environment environment, bool loadsState, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {
    if (!m_environment.defaults) m_environment.defaults = &UserDefaults::shared();
    if (!m_environment.timers) m_environment.timers = &TimerSource::qt();
    if (!m_environment.background)
        m_environment.background = [](std::function<void()> work) {
            OperationQueue::effects().addOperation(std::move(work), QueuePriority::high);
        };
    m_editDebounce = m_environment.timers->makeTimer([this] { refreshRenders(); });
    // Captures the settings rather than the assistant. The base URL is looked up for each client
    // made, so a changed setting takes effect with the next run.
    makeClient = [settings = m_environment.defaults->settings()](std::string apiKey, std::string model,
                                                                  std::string effort) {
        LookAssistantClient client(std::move(apiKey), std::move(model), std::move(effort));
        client.baseURL = messagesBaseURL(*settings);
        return client;
    };
    // An empty stored key counts as none, so run() stops with the missing-key message instead of
    // sending a request.
    readAPIKey = []() -> std::optional<std::string> {
        auto key = pluff::readAPIKey();
        if (!key || key->isEmpty()) return std::nullopt;
        return key->toStdString();
    };
    // Without this the assistant touches neither the keyring nor the stored folder while it is
    // being built.
    if (loadsState) {
        m_hasAPIKey = pluff::readAPIKey().has_value();
        loadReferenceFolder();
    }
}

LookAssistant::~LookAssistant() {
    m_packGenerator.reset(); // it reads the assistant while it stops its work
    // The window is gone: its command must not go on spending requests or changing the pack.
    if (m_run) m_run->token->cancel();
    QObject::disconnect(m_effectEdits);
}

void LookAssistant::setLookDescription(std::string description) {
    // Returning on equal text keeps a field that writes back what it was just told from setting
    // off another announcement.
    if (description == m_lookDescription) return;
    m_lookDescription = std::move(description);
    announce();
}

void LookAssistant::setStatus(std::string status) {
    m_status = std::move(status);
    announce();
}

bool LookAssistant::canGenerate() const {
    // A description of nothing but spaces counts as empty. run() checks the key, the photos and
    // the running state again, but not the description.
    return m_hasAPIKey && !m_photos.empty() && !m_isRunning && !naming::trimmed(m_lookDescription).empty();
}

const EffectRecipe::Kinds& LookAssistant::allowedKinds(const LookOptions& options) {
    return options.colourOnly ? EffectRecipe::colourKinds() : EffectRecipe::allKinds();
}

void LookAssistant::background(std::function<void()> work) { m_environment.background(std::move(work)); }

PackGenerator& LookAssistant::packGenerator() {
    // Made on first use. It keeps a reference to this assistant, which is why the destructor ends
    // it first.
    if (!m_packGenerator) m_packGenerator = std::make_unique<PackGenerator>(*this);
    return *m_packGenerator;
}

// MARK: - The run step

void LookAssistant::run(const std::string& model, const std::string& effort, Operation operation) {
    // One run at a time: m_run, m_notes and m_usage each have room for a single run.
    if (m_isRunning) return;
    const auto key = readAPIKey ? readAPIKey() : std::nullopt;
    if (!key) {
        m_errorMessage = LookAssistantError::noAPIKey().description();
        return announce();
    }
    if (m_photos.empty()) {
        m_errorMessage = "Add some reference photos first.";
        return announce();
    }
    // Error, notes and usage start afresh, so what is shown afterwards belongs to this run alone.
    m_errorMessage.reset();
    m_notes.clear();
    m_isRunning = true;
    m_usage = {};
    // The asynchronous steps share ownership of the run, so it outlives m_run being reset and a
    // late step can still see that it has finished.
    auto run = std::make_shared<Run>(makeClient(*key, model, effort));
    m_run = run;
    announce();
    try {
        // The try covers just the part of the operation that runs at once. Steps that follow later
        // have their own handling in offMainThread and endIfCancelled.
        operation(run);
    } catch (const std::exception& e) {
        finish(run, std::string(e.what()), false);
    }
}

void LookAssistant::cancel() {
    // Only marks the token. The run counts as running until its next step notices the mark and
    // calls finish, so a new command is refused until then.
    if (m_run) m_run->token->cancel();
}

// MARK: - Watching

void LookAssistant::watch(std::shared_ptr<Effect> effect) {
    // Watching the same effect again keeps its renders and its connection.
    if (effect == m_watchedEffect.lock() && m_effectEdits) return;
    QObject::disconnect(m_effectEdits);
    m_effectEdits = {};
    // A pending edit belongs to the previous effect. The new one gets its render at the end of
    // this method without the delay.
    m_editDebounce->stop();
    m_watchedEffect = effect;
    // Clearing before the announcement keeps the old effect's pictures from being shown for the
    // new one.
    m_renders.clear();
    announce();
    if (effect)
        m_effectEdits = connect(effect.get(), &Effect::changed, this, [this] { m_editDebounce->start(editDebounce); });
    refreshRenders();
}

void LookAssistant::refreshRenders() {
    const auto effect = m_watchedEffect.lock();
    if (!effect) return;
    // If request 2 finishes after request 3 has started, its number no longer matches and its
    // renders are thrown away.
    const int generation = ++m_renderGeneration;
    // The work gets a snapshot of the effect and a copy of the photo list, so edits made meanwhile
    // don't reach it. The guarded pointer is followed only back on the main thread.
    background([self = QPointer<LookAssistant>(this), generation, snapshot = effect->snapshot(), photos = m_photos] {
        std::map<std::string, Image> renders;
        for (const auto& photo : photos) {
            auto pixels = renderRGBA8(renderEffect(*snapshot, photo.image, 1.0));
            // A photo that can't be rendered gets no entry in the map, and the others still do.
            if (!pixels) continue;
            try {
                renders.emplace(photo.id, Image::fromPixels(pixels->bytes, pixels->size, pixels->stride));
            } catch (const std::exception&) {
            }
        }
        runOnMainThread([self, generation, renders = std::move(renders)]() mutable {
            if (!self || generation != self->m_renderGeneration) return;
            self->m_renders = std::move(renders);
            // Records which request the shown renders answer, so they can be told apart from a
            // newer one still under way.
            self->m_shownRenderGeneration = generation;
            self->announce();
        });
    });
}

// MARK: - Reference photos

void LookAssistant::loadReferenceFolder() {
    const QByteArray stored = m_environment.defaults->value(QLatin1String(referenceFolderKey)).toByteArray();
    if (!stored.isEmpty())
        if (auto resolved = resolveBookmark(stored)) {
            // Resolving hands back a bookmark along with the path, and storing it keeps the saved
            // one current.
            m_environment.defaults->setValue(QLatin1String(referenceFolderKey), resolved->bookmark);
            switchReferenceFolder(resolved->url);
        }
    // Runs even without a usable folder, because images added one by one are loaded here too.
    reloadPhotos();
}

void LookAssistant::switchReferenceFolder(const fs::path& folder) {
    // Access to the old folder is given up before the new one is taken. A folder that doesn't
    // exist still becomes the reference folder, but without access.
    m_accessedFolder.reset();
    if (isExistingDirectory(folder)) m_accessedFolder = folder;
    m_referenceFolder = folder;
    announce();
}

void LookAssistant::useReferenceFolder(const fs::path& folder) {
    const QByteArray bookmark = makeBookmark(folder);
    // If no bookmark can be made the folder is still used now, while the setting keeps its earlier
    // value for the next start.
    if (!bookmark.isEmpty()) m_environment.defaults->setValue(QLatin1String(referenceFolderKey), bookmark);
    switchReferenceFolder(folder);
    reloadPhotos();
}

std::vector<QByteArray> LookAssistant::addedBookmarks() const {
    const QVariant stored = m_environment.defaults->value(QLatin1String(addedImagesKey));
    std::vector<QByteArray> bookmarks;
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) return bookmarks;
    for (const QVariant& entry : stored.toList()) {
        // One entry of another type discards the whole list, so a stored list of strings reads as
        // no bookmarks at all.
        if (entry.typeId() != QMetaType::QByteArray) return {};
        bookmarks.push_back(entry.toByteArray());
    }
    return bookmarks;
}

void LookAssistant::storeAddedBookmarks(const std::vector<QByteArray>& bookmarks) {
    QVariantList list;
    for (const auto& bookmark : bookmarks) list.push_back(bookmark);
    // Replaces the whole stored list, so callers read it, change it and write it back.
    m_environment.defaults->setValue(QLatin1String(addedImagesKey), list);
}

void LookAssistant::reloadPhotos() {
    std::vector<Candidate> candidates;
    // The folder's files come first and the added images after them, and the photo list keeps that
    // order.
    if (m_referenceFolder)
        for (auto& file : referenceFolderFiles(*m_referenceFolder)) candidates.push_back({std::move(file), false});
    for (const QByteArray& bookmark : addedBookmarks()) {
        auto resolved = resolveBookmark(bookmark);
        // A bookmark that doesn't resolve is passed over but stays stored, so the image comes back
        // once it can be found again.
        if (!resolved) continue;
        std::error_code error;
        // The error_code form reports a file system failure as false instead of throwing.
        if (fs::is_regular_file(resolved->url, error)) candidates.push_back({resolved->url, true});
    }
    const int generation = ++m_photoGeneration;
    background([self = QPointer<LookAssistant>(this), generation, candidates = std::move(candidates)] {
        std::vector<LookAssistantPhoto> photos;
        // Files that can't be decoded are left out of the list without an error.
        for (const auto& candidate : candidates)
            if (auto image = workingImage(candidate.url))
                photos.push_back({newPhotoID(), candidate.url, std::move(*image), candidate.isAdded});
        runOnMainThread([self, generation, photos = std::move(photos)]() mutable {
            // A later reload has started: its list is the one to show, whenever it arrives.
            if (!self || generation != self->m_photoGeneration) return;
            self->m_photos = std::move(photos);
            self->m_renders.clear();
            self->announce();
            self->refreshRenders();
        });
    });
}

void LookAssistant::addPhotos(const std::vector<fs::path>& urls) {
    std::vector<QByteArray> added;
    for (const auto& url : urls) {
        if (!hasExtensionOfMediaType(url, "image")) continue;
        const QByteArray bookmark = makeBookmark(url);
        if (!bookmark.isEmpty()) added.push_back(bookmark);
    }
    // With nothing usable in the selection, neither the settings nor the photo list is touched.
    if (added.empty()) return;
    auto bookmarks = addedBookmarks();
    bookmarks.insert(bookmarks.end(), added.begin(), added.end());
    storeAddedBookmarks(bookmarks);
    reloadPhotos();
}

void LookAssistant::removePhoto(const LookAssistantPhoto& photo) {
    // Photos from the reference folder have no bookmark of their own to take away, so the request
    // is ignored.
    if (!photo.isAdded) return;
    const fs::path target = standardizedPath(photo.url);
    auto bookmarks = addedBookmarks();
    // Every bookmark that leads to the same standardised path goes, so a file added twice
    // disappears in one step. Bookmarks that can't be resolved stay.
    std::erase_if(bookmarks, [&](const QByteArray& bookmark) {
        auto resolved = resolveBookmark(bookmark);
        return resolved && standardizedPath(resolved->url) == target;
    });
    storeAddedBookmarks(bookmarks);
    reloadPhotos();
}

// MARK: - Keep, revert and the key

void LookAssistant::keep(const std::shared_ptr<Effect>& variant, PackEditorModel& editor) {
    const auto pack = editor.pack();
    if (!pack || !variant || m_isRunning) return;
    const auto kept = std::find_if(m_variants.begin(), m_variants.end(),
                                   [&](const auto& effect) { return effect->id() == variant->id(); });
    if (kept == m_variants.end()) return;
    // Holds the effect itself, since clearing m_variants below invalidates the iterator.
    const std::shared_ptr<Effect> effect = *kept;
    for (const auto& other : m_variants) {
        if (other == effect) continue;
        pack->removeEffect(*other);
        // The conversation goes with its effect, or the map would keep messages and pictures
        // nobody can continue.
        m_conversations.erase(other->id());
    }
    std::string name = effect->name();
    // Cuts the strength suffix put on by the variants command. Searching from the end turns "Dusk
    // (Film) (Bold)" into "Dusk (Film)".
    if (const auto open = name.rfind(" ("); open != std::string::npos && name.ends_with(")")) {
        name = name.substr(0, open);
        effect->setName(name);
    }
    m_variants.clear();
    editor.setSelectedEffect(effect);
    // Replaces the undo step for the whole set: from here on, revert removes the one effect that
    // was kept.
    m_undo = Undo{effect, Undo::Change::created, pack, {}, {}, "Remove " + name};
    setStatus("Kept " + name);
}

void LookAssistant::revert(PackEditorModel& editor) {
    if (!m_undo || m_isRunning) return;
    const Undo undo = *m_undo;
    // Selection is compared by ID, so an effect removed here doesn't stay selected in the editor.
    const auto deselect = [&](const Effect& effect) {
        if (editor.selectedEffect() && editor.selectedEffect()->id() == effect.id()) editor.setSelectedEffect(nullptr);
    };
    switch (undo.change) {
    case Undo::Change::created:
        undo.pack->removeEffect(*undo.effect);
        deselect(*undo.effect);
        break;
    case Undo::Change::createdMany:
        for (const auto& effect : undo.effects) {
            undo.pack->removeEffect(*effect);
            m_conversations.erase(effect->id());
            deselect(*effect);
        }
        m_variants.clear();
        break;
    // Undo steps of this kind are stored without a pack, so only the effect may be used here.
    case Undo::Change::replacedFilters: undo.effect->setFilters(undo.filters); break;
    }
    // The stored exchange describes a recipe that has just been taken back, so a later refinement
    // must start a new one.
    m_conversations.erase(undo.effect->id());
    m_undo.reset();
    setStatus("Reverted");
}

void LookAssistant::saveAPIKey(const QString& text) {
    if (text.trimmed().isEmpty()) return;
    // A failed save also clears the flag, which disables generating until a key has been stored.
    m_hasAPIKey = storeAPIKey(text);
    if (!m_hasAPIKey) m_errorMessage = "Couldn't save the key to the keyring.";
    announce();
}

void LookAssistant::removeAPIKey() {
    if (pluff::removeAPIKey() == Keyring::RemoveResult::Failed) {
        // The secret may well still be stored: say so rather than show no key.
        m_errorMessage = "Couldn't remove the key from the keyring.";
    } else {
        m_hasAPIKey = false;
    }
    announce();
}

} // namespace pluff

/*
 * Keeps the ordered list of effect packs, loading it from built-in JSON and sealed pack files and
 * writing changes back to the packs folder. Changes to the list pass through packListChanged(),
 * which reconnects the packs' signals, rebuilds the effect index and then tells the listeners.
 * Lookups by effect id read that index under a mutex, through a resolver that can be handed out,
 * while the pack list itself has no lock. Order and enabled flags live in a separate meta file,
 * which load() applies and saveMeta() rewrites. The second half of the anonymous helpers wraps the
 * shared controller and a single pack preview as a service for the shell.
 */
#include "Pluff/Effects/EffectsController.h"

#include "Pluff/Filters/Announce.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Naming/NamingText.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>
#include <thread>

namespace pluff {

namespace {

constexpr const char* metaFileName = "effectPackMeta.json";

bool isPackFile(const std::filesystem::path& path) { return path.extension() == std::string(".") + packFileExtension; }

// The pack files directly in a folder, by file name; none when it cannot be read.
std::vector<std::filesystem::path> packFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && isPackFile(entry.path())) files.push_back(entry.path());
    // Directory iteration has no defined order. Sorting makes the load order, and so the place of
    // packs the meta file doesn't list, the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Whether `path` lies directly in `folder` (both made absolute, no links followed).
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto dir = std::filesystem::absolute(folder).lexically_normal();
    // A folder written with a trailing slash normalises to a path with an empty file name, and its
    // parent is then the folder itself: “/packs/” becomes “/packs”. Without this step the
    // comparison with a file's parent would fail.
    if (!dir.has_filename()) dir = dir.parent_path();
    return std::filesystem::absolute(path).lexically_normal().parent_path() == dir;
}

// Opens a pack file's bytes for the manager, which takes no preview (PluffPack.h); the pack's file
// is `installedAt`.
std::shared_ptr<PluffPack> openPack(const Bytes& sealed, const std::filesystem::path& file,
                                    const std::filesystem::path& installedAt, const PackSealingKey& key,
                                    PackLocation location = PackLocation::installed) {
    const std::string name = file.filename().string();
    // The bytes come from the caller, so what is opened here can be exactly what the caller writes
    // elsewhere afterwards. The file's name serves for messages, and `installedAt` may name a
    // place where nothing has been written yet.
    auto pack = PluffPack::openSealed(sealed, name, location, installedAt, key);
    if (pack->isPreview())
        throw Error("packUnreadable",
                    "The effect pack “" + name + "” couldn’t be opened. It’s a preview, which can be tried out but not installed.");
    return pack;
}

// A built-in pack's plain JSON (a resource file too); the path stays its file.
std::shared_ptr<PluffPack> readBuiltInPack(const std::filesystem::path& path) {
    // QFile also reads Qt resource paths such as “:/effects/…”, which the standard file streams
    // cannot open.
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) throw Error("fileNotFound", file.errorString().toStdString());
    const QByteArray text = file.readAll();
    return PluffPack::fromJson(parseJson(std::string_view(text.constData(), std::size_t(text.size()))),
                               PackLocation::bundle, path);
}

} // namespace

// Holds a plain pointer to the controller, so it must not be asked for effects after the
// controller is gone, even if someone still shares ownership of the resolver.
class EffectsController::Resolver : public EffectResolver {
public:
    explicit Resolver(const EffectsController* controller) : controller_(controller) {}
    std::shared_ptr<const Effect> effect(std::string_view id) const override { return controller_->effect(id); }

private:
    const EffectsController* controller_;
};

// The index starts as an empty list instead of a null pointer, because effect() dereferences it
// without a check and may be called before the first load has been published.
EffectsController::EffectsController(Options options)
    : options_(std::move(options)),
      index_(std::make_shared<const std::vector<std::pair<std::string, std::shared_ptr<Effect>>>>()),
      resolver_(std::make_shared<Resolver>(this)) {
    adoptByMainThread(this);
}

EffectsController::~EffectsController() = default;

EffectsController& EffectsController::shared() {
    // The initialiser of a static runs once, and other threads calling in the meantime wait for
    // it. When a worker gets here first, the pack list is filled by a call passed to the main
    // thread, so it can still be empty when this returns.
    static EffectsController* controller = [] {
        auto* made = new EffectsController(Options{effectPacksDirectory(), std::filesystem::path(":/effects"), std::nullopt});
        setEffectResolver(made->resolver());
        made->load();
        return made;
    }();
    return *controller;
}

namespace {

// The first load runs on a worker this service owns; going away, it waits for the load to end, so
// the program never exits with a load still reading packs.
class ControllerEffectPacks final : public EffectPacks {
public:
    explicit ControllerEffectPacks(EffectPackPreviewModel::Options previewOptions)
        : previewOptions_(std::move(previewOptions)) {}
    ~ControllerEffectPacks() override {
        if (warmUp_.joinable()) warmUp_.join();
    }
    void warmUp() override {
        // A finished thread stays joinable until it is joined, so repeated calls start no second
        // worker.
        if (!warmUp_.joinable()) warmUp_ = std::thread([] { EffectsController::shared(); });
    }
    void installPacks(const std::vector<std::filesystem::path>& packs) override {
        EffectsController::shared().installPacks(packs);
    }
    bool isPreviewShowing() const override { return preview_ != nullptr; }
    void showPreview(const QString& path) override {
        // One preview at a time: a second request is ignored until closePreview() has run. The
        // model is stored before its download starts, so preview() already answers if the download
        // calls back.
        if (preview_) return;
        preview_.reset(new EffectPackPreviewModel(path, previewOptions_));
        preview_->download();
        emit previewShowingChanged();
    }
    void closePreview() override {
        if (!preview_) return;
        preview_->closeEffectPackPreview();
        preview_.reset();
        emit previewShowingChanged();
    }
    EffectPackPreviewModel* preview() const override { return preview_.get(); }

private:
    // Let go later: closing may come from one of the model's own signals.
    struct LaterDeleter {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    std::thread warmUp_;
    EffectPackPreviewModel::Options previewOptions_;
    std::unique_ptr<EffectPackPreviewModel, LaterDeleter> preview_;
};

} // namespace

std::shared_ptr<EffectPacks> EffectsController::shellService(EffectPackPreviewModel::Options previewOptions) {
    return std::make_shared<ControllerEffectPacks>(std::move(previewOptions));
}

std::shared_ptr<EffectPacks> EffectsController::shellService() { return shellService(EffectPackPreviewModel::Options()); }

// value_or evaluates its argument either way, so currentPackSealingKey() is called even when the
// options carry a key of their own.
PackSealingKey EffectsController::key() const { return options_.key.value_or(currentPackSealingKey()); }

// Collects built-in packs first and installed ones second, puts them in the stored order, lets
// installed copies replace their built-in originals and publishes the result. Each pack is opened
// in its own try block, so one that fails with an Error is logged and the others still load.
void EffectsController::load() {
    std::vector<std::shared_ptr<PluffPack>> loaded;
    if (options_.builtInPacks) {
        const QDir folder(QString::fromStdString(options_.builtInPacks->string()));
        for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            try {
                loaded.push_back(readBuiltInPack(folder.filePath(name).toStdString()));
            } catch (const Error& e) {
                logs::packs().error("The built-in effect pack “" + name.toStdString() + "” couldn’t be loaded: " + e.what());
            }
        }
    }
    for (const auto& file : packFilesIn(options_.packsFolder)) {
        try {
            loaded.push_back(openPack(PluffPack::readSealedFile(file), file, file, key()));
        } catch (const Error& e) {
            logs::packs().error(e.what());
        }
    }

    // The stored order and flags.
    std::vector<std::shared_ptr<PluffPack>> ordered;
    // Without a meta file this block is skipped and the packs keep the order in which they were
    // read, with the flags they were opened with.
    if (auto text = readFileBytes(options_.packsFolder / metaFileName)) {
        try {
            for (const Json& entry : parseJson(*text)) {
                if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
                const std::string id = entry["id"].get<std::string>();
                // Taken packs leave a null slot, hence the check on p. A built-in pack and its
                // saved copy share an id, and the built-in one was loaded first, so a first entry
                // with that id takes the built-in pack and a second one takes the copy.
                auto it = std::find_if(loaded.begin(), loaded.end(), [&](const auto& p) { return p && p->id() == id; });
                if (it == loaded.end()) continue;
                if (auto enabled = entry.find("enabled"); enabled != entry.end() && enabled->is_boolean())
                    (*it)->setEnabled(enabled->get<bool>());
                ordered.push_back(std::move(*it));
                it->reset();
            }
        } catch (const Error& e) {
            logs::packs().error(std::string("The effect pack order couldn’t be read: ") + e.what());
        }
    }
    // Packs the meta file doesn't mention follow the listed ones, in load order.
    for (auto& pack : loaded)
        if (pack) ordered.push_back(std::move(pack));
    // A built-in pack saved as a copy: the copy stands where the built-in pack stood.
    for (auto& pack : ordered) {
        if (!pack || pack->location() != PackLocation::bundle) continue;
        auto copy = std::find_if(ordered.begin(), ordered.end(), [&](const auto& p) {
            return p && p->location() == PackLocation::installed && p->id() == pack->id();
        });
        if (copy == ordered.end()) continue;
        // With the order [built-in A, B, installed A], the installed A moves to the front and its
        // old slot becomes null, which leaves [installed A, B] after the erase below. The copy
        // brings its own enabled flag along.
        pack = std::move(*copy);
        copy->reset();
    }
    std::erase(ordered, nullptr);

    // On the main thread, or in a program without a Qt application object, the list is replaced
    // directly. Otherwise it has to travel to the main thread, where packs_ is changed.
    if (isMainThread() || !QCoreApplication::instance()) {
        publish(std::move(ordered));
    } else {
        // The resolver answers at once; the lists follow on the main thread, keeping what was
        // installed or added there while this load read the folders (a pack handed to the program
        // as it starts): such a pack takes the place of one with its id or its file.
        auto packs = std::make_shared<std::vector<std::shared_ptr<PluffPack>>>(std::move(ordered));
        runOnMainThread([this, packs] {
            std::vector<std::shared_ptr<PluffPack>> merged = std::move(*packs);
            for (const auto& current : packs_) {
                // A freshly read pack with the same file but another id is an outdated reading of
                // that file and is dropped. One with the same id is then replaced in its position,
                // and a current pack that matches neither way goes to the end.
                std::erase_if(merged, [&](const auto& p) {
                    return p->id() != current->id() && p->packURL() && p->packURL() == current->packURL();
                });
                auto same = std::find_if(merged.begin(), merged.end(), [&](const auto& p) { return p->id() == current->id(); });
                if (same != merged.end())
                    *same = current;
                else
                    merged.push_back(current);
            }
            publish(std::move(merged));
        });
    }
}

void EffectsController::publish(std::vector<std::shared_ptr<PluffPack>> packs) {
    packs_ = std::move(packs);
    loaded_ = true;
    packListChanged();
}

// Must run after each change to the membership, order, ids or flags of packs_. The old connections
// are cut first, so a pack that has left the list no longer triggers rebuilds and one that stays
// isn't connected twice. The index is rebuilt before anything is announced, so listeners that look
// up effects find the new ones.
void EffectsController::packListChanged() {
    for (const auto& connection : packConnections_) disconnect(connection);
    packConnections_.clear();
    for (const auto& pack : packs_)
        packConnections_.push_back(connect(pack.get(), &PluffPack::changed, this, [this] {
            rebuildIndex();
            emit packContentsChanged();
        }));
    rebuildIndex();
    effectPacksChanged();
    emit packsChanged();
}

void EffectsController::rebuildIndex() {
    // The new index is built aside and only swapped in under the lock, which keeps the wait for
    // other threads short. A reader still holding the old index keeps it alive through its shared
    // pointer.
    auto index = std::make_shared<std::vector<std::pair<std::string, std::shared_ptr<Effect>>>>();
    for (const auto& pack : packs_)
        for (const auto& effect : pack->effects()) index->emplace_back(effect->id(), effect);
    std::lock_guard lock(indexMutex_);
    index_ = std::move(index);
}

std::vector<std::shared_ptr<PluffPack>> EffectsController::allPacks() const { return packs_; }

std::vector<std::shared_ptr<PluffPack>> EffectsController::effectPacks() const {
    std::vector<std::shared_ptr<PluffPack>> list;
    for (const auto& pack : packs_)
        if (pack->isEnabled() && pack->type() == PackEffectType::effect) list.push_back(pack);
    return list;
}

std::vector<std::shared_ptr<PluffPack>> EffectsController::borderPacks() const {
    std::vector<std::shared_ptr<PluffPack>> list;
    for (const auto& pack : packs_)
        if (pack->isEnabled() && pack->type() == PackEffectType::border) list.push_back(pack);
    return list;
}

std::shared_ptr<PluffPack> EffectsController::pack(std::string_view id) const {
    for (const auto& pack : packs_)
        if (pack->id() == id) return pack;
    return nullptr;
}

std::shared_ptr<Effect> EffectsController::effect(std::string_view id) const {
    std::shared_ptr<const std::vector<std::pair<std::string, std::shared_ptr<Effect>>>> index;
    {
        std::lock_guard lock(indexMutex_);
        // Copying the pointer is all that needs the lock; the search then runs on a list that no
        // longer changes. Should two packs contain the same effect id, the pack earlier in the
        // list wins.
        index = index_;
    }
    for (const auto& [effectID, effect] : *index)
        if (effectID == id) return effect;
    return nullptr;
}

// A pack with the same id is replaced, and the new one goes to the end instead of taking the old
// position. A pack without a saved state gets its present content as that state, so it doesn't
// count as edited from the start.
void EffectsController::add(std::shared_ptr<PluffPack> pack) {
    if (!pack->hasSavedState()) pack->markSaved();
    std::erase_if(packs_, [&](const auto& p) { return p->id() == pack->id(); });
    packs_.push_back(std::move(pack));
    packListChanged();
}

void EffectsController::remove(const PluffPack& pack) {
    // Copied because erasing may release the last owner of the pack, which would leave `pack` and
    // its id dangling during the search.
    const std::string id = pack.id();
    std::erase_if(packs_, [&](const auto& p) { return p->id() == id; });
    packListChanged();
}

// Returns false for a blank id or one that another pack uses, and true without doing anything when
// the trimmed text equals the present id. A failure to write the meta file is only logged, and the
// new id stays in effect.
bool EffectsController::changeID(PluffPack& pack, const std::string& text) {
    const std::string id(naming::trimmed(text));
    if (id.empty()) return false;
    if (id == pack.id()) return true;
    if (std::any_of(packs_.begin(), packs_.end(), [&](const auto& p) { return p.get() != &pack && p->id() == id; }))
        return false;
    // The record of the pack's installed copy is filed under its id, so it has to move before
    // setID() discards the old one. Otherwise the next save would not find the copy and would
    // install a second file.
    if (auto copy = installedCopies_.extract(pack.id())) {
        copy.key() = id;
        installedCopies_.insert(std::move(copy));
    }
    pack.setID(id);
    packListChanged();
    try {
        saveMeta();
    } catch (const Error& e) {
        logs::packs().error(e.what());
    }
    return true;
}

void EffectsController::setEnabled(PluffPack& pack, bool enabled) {
    pack.setEnabled(enabled);
    packListChanged();
    try {
        saveMeta();
    } catch (const Error& e) {
        logs::packs().error(e.what());
    }
}

// Files with another extension are skipped. Errors are passed on to the caller and end the loop,
// so the packs before the failing file stay installed and those after it are not tried.
void EffectsController::installPacks(const std::vector<std::filesystem::path>& files) {
    std::filesystem::create_directories(options_.packsFolder);
    for (const auto& file : files) {
        if (!isPackFile(file)) continue;
        // Read once and opened before anything is copied: a file that won't open never replaces a
        // good pack, and what is copied is what was opened.
        const Bytes sealed = PluffPack::readSealedFile(file);
        const auto target = options_.packsFolder / file.filename();
        auto pack = openPack(sealed, file, target, key());
        writeFileAtomically(target, sealed, AtomicReplace::replaceExisting);
        // Only the new pack loads. A loaded pack whose file it replaced goes with its file.
        std::erase_if(packs_, [&](const auto& p) { return p->packURL() && *p->packURL() == target; });
        add(std::move(pack));
    }
}

// Without a chosen path the pack is written to its own file, which a built-in pack or a pack never
// saved does not have. A target directly in the packs folder is the installed file itself; for a
// target elsewhere a copy is placed in that folder too.
void EffectsController::saveAndInstall(PluffPack& pack, std::optional<std::filesystem::path> chosen) {
    const bool builtIn = pack.location() == PackLocation::bundle;
    if (!chosen && (builtIn || !pack.packURL()))
        throw Error("packNotSaved", "The effect pack “" + pack.name() + "” has no file to be saved to.");
    const std::filesystem::path target = chosen ? *chosen : *pack.packURL();
    // Remembered before saving, so that the pack can be pointed back to them when installing the
    // copy fails.
    const std::optional<std::filesystem::path> oldFile = pack.packURL();
    const PackLocation oldLocation = pack.location();
    pack.save(target, key());
    if (liesIn(target, options_.packsFolder)) {
        pack.setFile(target, PackLocation::installed);
    } else {
        // The chosen file stays the pack's file; the packs folder gets a copy of what was written.
        try {
            const Bytes sealed = PluffPack::readSealedFile(target);
            std::filesystem::create_directories(options_.packsFolder);
            const auto known = installedCopies_.find(pack.id());
            const std::optional<std::filesystem::path> ownCopy =
                known != installedCopies_.end() ? std::optional(known->second) : std::nullopt;
            // The right side is evaluated before the map is touched, so a failed copy adds no
            // empty entry for this id.
            installedCopies_[pack.id()] = installCopy(pack, target.filename(), ownCopy, sealed);
        } catch (const Error& e) {
            // The file already written at the chosen place stays there; only the pack's record of
            // its file and location is restored.
            pack.setFile(oldFile, oldLocation);
            throw Error("packNotSaved", "The effect pack “" + pack.name() + "” was saved to “" +
                                            target.filename().string() + "” but couldn’t be installed. " + e.what());
        }
        pack.setFile(target, PackLocation::external);
    }
    // Reached only once the save and, where needed, the copy have succeeded.
    pack.markSaved();
    packListChanged();
    try {
        saveMeta();
    } catch (const Error& e) {
        logs::packs().error(e.what());
    }
}

// Overwrites the pack's earlier copy when there is one, and otherwise tries names until one is
// free. For a file with the stem “Warm” these are the name itself, then “Warm 2”, “Warm 3” and so
// on, each with the original extension. Returns the path that was written, which the caller
// records for the next save.
std::filesystem::path EffectsController::installCopy(const PluffPack& pack, const std::filesystem::path& fileName,
                                                     const std::optional<std::filesystem::path>& ownCopy,
                                                     const Bytes& sealed) const {
    if (ownCopy) {
        writeFileAtomically(*ownCopy, sealed, AtomicReplace::replaceExisting);
        return *ownCopy;
    }
    const std::string stem = fileName.stem().string();
    const std::string extension = fileName.extension().string();
    for (int n = 1;; ++n) {
        const auto candidate =
            options_.packsFolder / (n == 1 ? fileName.string() : stem + " " + std::to_string(n) + extension);
        // Another pack's file, or any other file, is never replaced: the copy takes a number.
        const bool othersFile = std::any_of(packs_.begin(), packs_.end(), [&](const auto& p) {
            return p.get() != &pack && p->packURL() && *p->packURL() == candidate;
        });
        if (!othersFile && writeFileAtomically(candidate, sealed, AtomicReplace::neverReplace)) return candidate;
    }
}

std::vector<std::shared_ptr<PluffPack>> EffectsController::unsavedPacks() const {
    std::vector<std::shared_ptr<PluffPack>> unsaved;
    for (const auto& pack : packs_)
        if (pack->hasUnsavedChanges()) unsaved.push_back(pack);
    return unsaved;
}

// Reads the pack's file again and puts the result in the same position. Returns null when the pack
// isn't in the list, or when it has no file and is therefore dropped. Reading comes before any
// change, so an error leaves the edited pack in place.
std::shared_ptr<PluffPack> EffectsController::revert(const PluffPack& pack) {
    const auto edited = std::find_if(packs_.begin(), packs_.end(), [&](const auto& p) { return p.get() == &pack; });
    if (edited == packs_.end()) return nullptr;
    if (!pack.packURL()) {
        packs_.erase(edited);
        packListChanged();
        return nullptr;
    }
    const std::filesystem::path& file = *pack.packURL();
    std::shared_ptr<PluffPack> saved = pack.location() == PackLocation::bundle
                                           ? readBuiltInPack(file)
                                           : openPack(PluffPack::readSealedFile(file), file, file, key(), pack.location());
    // The user's enabled flag is kept apart from the pack file, in the meta file, so it is carried
    // over from the edited pack.
    saved->setEnabled(pack.isEnabled());
    // Worked out before the slot is overwritten, since that may release `pack`. The id differs
    // when it was changed but not saved to the file, and then the copy's record and the meta file
    // must follow the id that came back.
    const bool idChanged = saved->id() != pack.id();
    if (idChanged)
        if (auto copy = installedCopies_.extract(pack.id())) {
            copy.key() = saved->id();
            installedCopies_.insert(std::move(copy));
        }
    *edited = saved;
    packListChanged();
    if (idChanged) {
        try {
            saveMeta();
        } catch (const Error& e) {
            logs::packs().error(e.what());
        }
    }
    return saved;
}

// Opens packs where they are, without copying them into the packs folder. A chosen folder
// contributes the pack files directly inside it, while a path that is no folder, even a missing
// one, is tried as a file whatever its extension. Failures are collected as messages and don't
// stop the remaining files.
std::vector<std::string> EffectsController::loadPacks(const std::vector<std::filesystem::path>& chosen) {
    std::vector<std::filesystem::path> files;
    for (const auto& path : chosen) {
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        const auto inFolder = packFilesIn(path);
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    std::vector<std::string> failures;
    for (const auto& file : files) {
        try {
            add(openPack(PluffPack::readSealedFile(file), file, file, key(), PackLocation::external));
        } catch (const Error& e) {
            logs::packs().error(e.what());
            failures.push_back(e.what());
        }
    }
    return failures;
}

void EffectsController::deletePack(const PluffPack& pack) {
    // Only a file in the packs folder is deleted from disk; a built-in pack or one opened from
    // elsewhere merely leaves the list. A file that is already gone is not an error to remove(),
    // but a real failure throws before the list is changed.
    if (pack.packURL() && liesIn(*pack.packURL(), options_.packsFolder)) {
        std::error_code error;
        std::filesystem::remove(*pack.packURL(), error);
        if (error)
            throw Error("packNotDeleted", "The effect pack “" + pack.name() + "” couldn’t be deleted. " + error.message());
    }
    remove(pack);
    try {
        saveMeta();
    } catch (const Error& e) {
        logs::packs().error(e.what());
    }
}

void EffectsController::saveMeta() const {
    Json list = Json::array();
    // The array's order is the pack order that load() restores, so entries are written in the
    // order of packs_. The callers catch an Error from here and log it, because the change in
    // memory has already been made.
    for (const auto& pack : packs_) list.push_back(Json{{"id", pack->id()}, {"enabled", pack->isEnabled()}});
    const std::string text = list.dump(2);
    std::filesystem::create_directories(options_.packsFolder);
    writeFileAtomically(options_.packsFolder / metaFileName,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        AtomicReplace::replaceExisting);
}

EffectsController::PackExport EffectsController::exportPacks(const std::filesystem::path& folder) const {
    PackExport result;
    for (const auto& pack : packs_) {
        // Built-in packs and packs without a file have nothing to copy. The others are copied as
        // they are on disk, so edits not yet saved are not part of the export.
        if (pack->location() == PackLocation::bundle || !pack->packURL()) continue;
        const std::string name = pack->packURL()->filename().string();
        try {
            const Bytes data = PluffPack::readSealedFile(*pack->packURL());
            // A false result means the name is taken. Throwing here lets the handler below word
            // this case like the other failures, and the loop goes on with the next pack.
            if (!writeFileAtomically(folder / name, data, AtomicReplace::neverReplace))
                throw Error("fileExists", "A file of that name is already there.");
            ++result.copied;
        } catch (const Error& e) {
            result.failures.push_back("The effect pack “" + name + "” couldn’t be exported. " + e.what());
        }
    }
    return result;
}

} // namespace pluff

/*
 * Keeps one editor window's selection and pack in step with the rest of the program, and carries
 * imported files from a worker thread into the pack. Edits of the selected effect restart a short
 * timer, and when it fires the effect goes out on the shared edited-effect channel. An import runs
 * in two halves: startImport queues the reading, which touches no pack, and finishImport builds
 * the objects on the main thread. The halves share the pending count, a weak reference to the pack
 * and the alive flag that the destructor clears.
 */
#include "Pluff/PackEditor/PackEditorModel.h"

#include "Pluff/Effects/EffectEdits.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/Timers.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/EncoderGlue/GlueFiles.h"
#include "PluffCore/Naming/NamingText.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace fs = std::filesystem;

namespace pluff {

namespace {

// The wait restarts with a further edit: edits at 0, 40 and 90 ms give one notice at about 190 ms.
constexpr std::chrono::milliseconds editNoticeDelay{100};

} // namespace

// What the worker hands to the main thread for one file. Empty `data` means the file could not be
// read, which still yields an object under that name.
struct PackEditorModel::ImportedFile {
    std::string name;
    std::optional<Bytes> data;
};

PackEditorModel::PackEditorModel(QObject* parent) : PackEditorModel(Environment{}, parent) {}

PackEditorModel::PackEditorModel(Environment environment, QObject* parent)
    : QObject(parent), m_environment(environment), m_alive(std::make_shared<std::atomic<bool>>(true)) {
    // Both defaults are filled in before the timer is made, since makeTimer is called on the
    // chosen source.
    if (!m_environment.timers) m_environment.timers = &TimerSource::qt();
    if (!m_environment.importQueue) m_environment.importQueue = &OperationQueue::serialImport();
    m_editNotice = m_environment.timers->makeTimer([this] { sendEditNotice(); });
}

PackEditorModel::~PackEditorModel() {
    // A running import looks at this flag before its next file, so it stops reading for a window
    // that has gone.
    m_alive->store(false);
    QObject::disconnect(m_selectedEffectEdits);
    // An edit made just before the window closed still reaches the caches.
    if (m_editNotice->isActive()) sendEditNotice();
}

void PackEditorModel::setPack(std::shared_ptr<PluffPack> pack) {
    if (pack == m_pack) return;
    m_pack = std::move(pack);
    emit changed();
}

void PackEditorModel::setSelectedEffect(std::shared_ptr<Effect> effect) {
    if (effect == m_selectedEffect) return;
    m_selectedEffect = std::move(effect);
    // Following starts before `changed` goes out, so an edit a listener makes in answer to it is
    // already noticed.
    followSelectedEffect();
    emit changed();
}

std::string PackEditorModel::title() const { return m_pack ? m_pack->name() : "Untitled Pack"; }

// MARK: Edit notice

void PackEditorModel::followSelectedEffect() {
    QObject::disconnect(m_selectedEffectEdits);
    if (!m_selectedEffect) return;
    // The connection's lambda holds the effect weakly, so following an effect does not by itself
    // keep it alive.
    std::weak_ptr<Effect> followed = m_selectedEffect;
    m_selectedEffectEdits = connect(m_selectedEffect.get(), &Effect::changed, this, [this, followed] {
        m_editedEffect = followed.lock();
        if (m_editedEffect) m_editNotice->start(editNoticeDelay);
    });
}

void PackEditorModel::sendEditNotice() {
    m_editNotice->stop();
    // Moving the pointer out empties m_editedEffect before the send, so an edit made by a receiver
    // can set it afresh without being wiped afterwards.
    if (auto effect = std::move(m_editedEffect)) effectEditedSubject().send(effect);
}

// MARK: Textures

std::vector<std::shared_ptr<Texture>> PackEditorModel::filteredTextures(std::string_view search) const {
    if (!m_pack || !m_pack->textures()) return {};
    std::vector<std::shared_ptr<Texture>> kept;
    using naming::contains;
    using naming::lowercased;
    // An empty needle skips both tests below, which keeps every texture.
    const std::string needle = lowercased(search);
    for (auto& texture : m_pack->textures()->textures()) {
        if (!needle.empty() && !contains(lowercased(texture->displayName()), needle)) {
            // The tags joined: a search may run across the comma between two tags.
            const auto list = texture->tags();
            std::string tags;
            // Tags "warm" and "film" become "warm,film", so a search for "m,f" matches while "m,
            // f" does not.
            for (std::size_t i = 0; i < list.size(); ++i) tags += (i ? "," : "") + list[i];
            if (!contains(lowercased(tags), needle)) continue;
        }
        kept.push_back(std::move(texture));
    }
    // Byte order puts "Zebra" before "apple". Textures with equal names keep the library's order,
    // so the rows do not swap between calls.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a->displayName() < b->displayName(); });
    return kept;
}

std::vector<std::string> PackEditorModel::allTags() const {
    return m_pack ? pluff::textureChoices(m_pack->textures().get(), TextureSearchType::tag) : std::vector<std::string>{};
}

std::vector<std::string> PackEditorModel::textureChoices(TextureSearchType type) const {
    return m_pack ? pluff::textureChoices(m_pack->textures().get(), type) : std::vector<std::string>{};
}

void PackEditorModel::removeTexture(const Texture& texture) {
    if (m_pack && m_pack->textures()) m_pack->textures()->remove(texture);
    emit changed();
}

void PackEditorModel::renameTexture(Texture& texture, std::string displayName) {
    texture.setDisplayName(std::move(displayName));
    // The index is rebuilt after the name is set; the other way round it would still hold the old
    // one.
    if (m_pack && m_pack->textures()) m_pack->textures()->rebuildIndex();
    emit changed();
}

// MARK: Imports

void PackEditorModel::importTextureFiles(std::vector<fs::path> urls) {
    startImport(PackImportResult::Kind::textures, std::move(urls));
}

void PackEditorModel::importSoundTrackFiles(std::vector<fs::path> urls) {
    startImport(PackImportResult::Kind::soundTracks, std::move(urls));
}

void PackEditorModel::texturePanelCompleted(const std::optional<std::vector<fs::path>>& result) {
    if (result) importTextureFiles(*result);
}

void PackEditorModel::soundTrackPanelCompleted(const std::optional<std::vector<fs::path>>& result) {
    if (result) importSoundTrackFiles(*result);
}

namespace {

// The file's bytes; none when it cannot be read or is no regular file (a pipe would block).
// `tooLarge` is set instead of reading a file above the limit.
std::optional<Bytes> readImportedFile(const fs::path& path, bool& tooLarge) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    if (size > maxImportFileBytes) {
        tooLarge = true;
        return std::nullopt;
    }
    try {
        std::uint64_t length = 0;
        // Asking for one byte more than the limit shows growth since the size check: 104857600
        // bytes pass, while 104857601 count as too large.
        Bytes bytes = readFileStart(path, std::size_t(maxImportFileBytes) + 1, &length);
        if (bytes.size() > maxImportFileBytes) {
            tooLarge = true; // it grew meanwhile
            return std::nullopt;
        }
        return bytes;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

void PackEditorModel::startImport(PackImportResult::Kind kind, std::vector<fs::path> urls) {
    ++m_pendingImports;
    // Held weakly, so a slow import does not keep a closed pack alive. If the editor has moved on
    // to another pack, the objects still go to this one as long as it exists.
    const std::weak_ptr<PluffPack> target = m_pack;
    const bool hadPack = m_pack != nullptr;
    const char* mediaType = kind == PackImportResult::Kind::textures ? "image" : "audio";
    QPointer<PackEditorModel> model(this);
    m_environment.importQueue->addOperation(
        [model, alive = m_alive, kind, target, hadPack, mediaType, urls = std::move(urls)](Operation& operation) {
            std::vector<ImportedFile> files;
            int tooLarge = 0;
            for (const fs::path& url : expandFolders(urls)) {
                // Checked between files, so a file being read is finished first. What was read up
                // to then is still passed on below, which lets the pending count go down.
                if (operation.isCancelled() || !alive->load()) break;
                std::error_code error;
                // The extension alone decides the type. A directory left in the expanded list is
                // skipped even if its name ends in ".png".
                if (!hasExtensionOfMediaType(url, mediaType) || fs::is_directory(url, error)) continue;
                bool large = false;
                ImportedFile file{lastPathComponent(url.string()), readImportedFile(url, large)};
                if (large) {
                    ++tooLarge;
                    continue;
                }
                files.push_back(std::move(file));
            }
            // The model may go while this call waits, so the guarded pointer is tested on the main
            // thread, where the model lives, before it is used.
            runOnMainThread([model, kind, target, hadPack, files = std::move(files), tooLarge]() mutable {
                if (model) model->finishImport(kind, target, hadPack, std::move(files), tooLarge);
            });
        });
}

void PackEditorModel::finishImport(PackImportResult::Kind kind, const std::weak_ptr<PluffPack>& target, bool hadPack,
                                   std::vector<ImportedFile> files, int tooLarge) {
    // Lowered before the signals, so a listener that asks for pendingImports no longer counts this
    // import.
    --m_pendingImports;
    PackImportResult result{kind, 0, tooLarge};
    const std::shared_ptr<PluffPack> pack = hadPack ? target.lock() : nullptr;
    // A pack without a texture library matches neither branch: nothing is added, yet the result is
    // still announced.
    if (pack && kind == PackImportResult::Kind::textures && pack->textures()) {
        std::vector<std::shared_ptr<Texture>> textures;
        for (auto& file : files) {
            auto texture = std::make_shared<Texture>(file.name, file.name);
            if (file.data) texture->setImageData(std::move(*file.data));
            textures.push_back(std::move(texture));
        }
        pack->addTextures(textures);
        result.added = int(textures.size());
    } else if (pack && kind == PackImportResult::Kind::soundTracks) {
        auto tracks = pack->soundTracks();
        for (auto& file : files) {
            auto track = std::make_shared<SoundTrack>();
            track->setDisplayName(file.name);
            track->setSoundTrackData(std::move(file.data));
            tracks.push_back(std::move(track));
        }
        // `tracks` is a copy, so the pack still has its old count here: 3 tracks and 2 files give
        // 5 - 3 = 2. Taken after setSoundTracks, the difference would be 0.
        result.added = int(tracks.size() - pack->soundTracks().size());
        if (result.added > 0) pack->setSoundTracks(std::move(tracks));
    }
    // Both signals go out even when nothing was added, so a listener waiting for the import always
    // hears its end and the too-large count.
    emit changed();
    emit importFinished(result);
}

} // namespace pluff

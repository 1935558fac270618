/*
 * Keeps the list of watched folders in memory and on disk and passes its enabled part to the
 * engine. The edits (add, update, remove, relocate) change the list, emit a signal and end in
 * apply(), which saves, marks disabled folders as off and configures the engine. With an engine
 * attached, the ids that add and update put in m_baselineIDs go along in that configure call and
 * are then cleared. The engine's reports change statuses, counters or a bookmark without
 * configuring it again.
 */
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"

#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Log.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// Even one dropped record counts as damage, because saving the decoded list over the file would
// lose that record for good.
bool readsWhole(const std::string& bytes) {
    try {
        return decodeWatchedFolders(bytes).dropped == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// A relative path, or one that is no existing directory, gets no bookmark; add then returns false
// and relocate leaves the record as it was.
std::optional<QByteArray> folderBookmark(const fs::path& folder) {
    if (!folder.is_absolute() || !isExistingDirectory(folder)) return std::nullopt;
    return makeBookmark(folder);
}

} // namespace

WatchedFoldersStore& WatchedFoldersStore::shared() {
    // Allocated once and not deleted, so no static destructor can take the store from code that
    // runs late in the exit.
    static auto* store = new WatchedFoldersStore(UserDefaults::shared(), Folders::appSupportDirectory() / fileName);
    return *store;
}

WatchedFoldersStore::WatchedFoldersStore(UserDefaults& defaults, fs::path file, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_file(std::move(file)) {
    m_notifiesWhenProcessed = m_defaults.read(notifyKey);
    QFile input(QString::fromStdString(m_file.string()));
    // When the file can't be opened or its decoding throws, the list starts empty. The file itself
    // is left untouched here.
    if (!input.open(QIODevice::ReadOnly)) return;
    try {
        m_folders = decodeWatchedFolders(input.readAll().toStdString()).folders;
    } catch (const std::exception&) {
    }
}

// The pointer leads into m_folders, so adding or removing a folder can invalidate it; copy the
// record to keep it longer.
const WatchedFolder* WatchedFoldersStore::folder(const Uuid& id) const {
    for (const WatchedFolder& folder : m_folders)
        if (folder.id == id) return &folder;
    return nullptr;
}

std::optional<WatchedFolderStatus> WatchedFoldersStore::status(const Uuid& id) const {
    auto it = m_statuses.find(id);
    return it == m_statuses.end() ? std::nullopt : std::optional(it->second);
}

WatchedFolderActivity WatchedFoldersStore::activity(const Uuid& id) const {
    auto it = m_activity.find(id);
    return it == m_activity.end() ? WatchedFolderActivity{} : it->second;
}

void WatchedFoldersStore::setNotifiesWhenProcessed(bool notifies) {
    if (notifies == m_notifiesWhenProcessed) return;
    m_notifiesWhenProcessed = notifies;
    m_defaults.write(notifyKey, notifies);
    emit notifiesWhenProcessedChanged();
}

bool WatchedFoldersStore::hasEnabledFolders() const {
    return std::any_of(m_folders.begin(), m_folders.end(), [](const WatchedFolder& f) { return f.enabled; });
}

bool WatchedFoldersStore::add(const fs::path& location, const std::optional<std::string>& presetID) {
    const std::string path = standardizedPath(location).string();
    for (const WatchedFolder& folder : m_folders)
        if (folder.path == path) return false;
    const auto bookmark = folderBookmark(location);
    if (!bookmark) return false;
    WatchedFolder folder;
    folder.id = Uuid::random();
    folder.bookmark = *bookmark;
    folder.path = path;
    folder.presetID = presetID;
    m_folders.push_back(folder);
    // Must happen before apply(), which takes the set and hands it to the engine.
    m_baselineIDs.insert(folder.id);
    emit foldersChanged();
    apply();
    return true;
}

void WatchedFoldersStore::update(const WatchedFolder& folder) {
    auto stored = std::find_if(m_folders.begin(), m_folders.end(), [&](const WatchedFolder& f) { return f.id == folder.id; });
    // An unchanged record ends here and causes no save. Past this line `stored` still holds the
    // old values, which the baseline test needs, so the overwrite has to come after it.
    if (stored == m_folders.end() || *stored == folder) return;
    // Images already there when a folder is switched on, or when its subfolders begin to count,
    // are taken as handled: a folder of old photos is never processed (or replaced) wholesale.
    if (folder.enabled && (!stored->enabled || (folder.includesSubfolders && !stored->includesSubfolders)))
        m_baselineIDs.insert(folder.id);
    *stored = folder;
    emit foldersChanged();
    apply();
}

void WatchedFoldersStore::remove(const WatchedFolder& folder) {
    // Copied first, because `folder` may refer to an element of m_folders, which erase_if moves or
    // destroys.
    const Uuid id = folder.id;
    if (std::erase_if(m_folders, [&](const WatchedFolder& f) { return f.id == id; }) > 0) emit foldersChanged();
    if (m_statuses.erase(id) > 0) emit statusesChanged();
    if (m_activity.erase(id) > 0) emit activityChanged();
    if (m_engine) m_engine->forget(id);
    apply();
}

// The id stays the same, so the folder's status and counters remain attached to it at the new
// location.
void WatchedFoldersStore::relocate(const WatchedFolder& folder, const fs::path& location) {
    auto stored = std::find_if(m_folders.begin(), m_folders.end(), [&](const WatchedFolder& f) { return f.id == folder.id; });
    if (stored == m_folders.end()) return;
    const auto bookmark = folderBookmark(location);
    if (!bookmark) return;
    stored->bookmark = *bookmark;
    stored->path = standardizedPath(location).string();
    emit foldersChanged();
    apply();
}

void WatchedFoldersStore::attach(std::shared_ptr<WatchedFolderConfiguration> engine) {
    m_engine = std::move(engine);
    apply();
}

void WatchedFoldersStore::apply() {
    save();
    bool statusChanged = false;
    for (const WatchedFolder& folder : m_folders) {
        if (folder.enabled) continue;
        // Only a new entry or one that was not off yet sets statusChanged, so the pass emits at
        // most one signal, and none when it is repeated.
        auto [it, inserted] = m_statuses.try_emplace(folder.id, WatchedFolderStatus::off());
        if (!inserted && it->second == WatchedFolderStatus::off()) continue;
        it->second = WatchedFolderStatus::off();
        statusChanged = true;
    }
    if (statusChanged) emit statusesChanged();
    // The exchange empties the set, so an id is handed over once; otherwise later calls would
    // declare newer files handled too.
    const std::set<Uuid> baseline = std::exchange(m_baselineIDs, {});
    if (!m_engine) return;
    std::vector<WatchedFolder> enabled;
    std::copy_if(m_folders.begin(), m_folders.end(), std::back_inserter(enabled),
                 [](const WatchedFolder& f) { return f.enabled; });
    m_engine->configure(enabled, baseline);
}

void WatchedFoldersStore::save() {
    if (!m_engine) return; // nothing is written before the engine is attached at launch
    std::string failure;
    try {
        std::error_code error;
        fs::create_directories(m_file.parent_path(), error);
        const std::string bytes = encodeWatchedFolders(m_folders);
        std::optional<fs::path> copy;
        // Examines the file on disk before it is replaced. If a damaged one can't be set aside,
        // nothing is written, so its contents aren't overwritten.
        if (!setAsideWhenDamaged(m_file, readsWhole, QDateTime::currentDateTime(), copy)) {
            failure = "The damaged list couldn’t be set aside.";
        } else {
            writeFileAtomically(m_file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                AtomicReplace::replaceExisting);
        }
    } catch (const Error& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // A failure ends in the log: callers go on, and the list in memory keeps the change.
    if (!failure.empty()) logs::watchedFolders().error("Couldn't save the watched folders: " + failure);
}

void WatchedFoldersStore::setStatus(const WatchedFolderStatus& status, const Uuid& folder) {
    // A late report can't give a status to a folder that was already removed.
    if (!this->folder(folder)) return;
    auto [it, inserted] = m_statuses.try_emplace(folder, status);
    if (!inserted) {
        if (it->second == status) return;
        it->second = status;
    }
    emit statusesChanged();
}

void WatchedFoldersStore::recordProcessed(const Uuid& folder, std::uint64_t bytesSaved, const fs::path& file) {
    WatchedFolderActivity& activity = m_activity[folder];
    ++activity.processedCount;
    activity.bytesSaved += bytesSaved;
    // A file that failed earlier leaves the list together with its reason, but failedCount stays:
    // one failure and then a success give failedCount 1, processedCount 1 and no failed file.
    if (!file.empty()) {
        std::erase(activity.failedFiles, file);
        activity.failureReasons.erase(file);
    }
    emit activityChanged();
}

void WatchedFoldersStore::recordFailure(const Uuid& folder, const fs::path& file,
                                        const std::optional<std::string>& reason) {
    WatchedFolderActivity& activity = m_activity[folder];
    ++activity.failedCount;
    if (!file.empty()) {
        // Erasing before appending keeps the file in the list once and makes it the newest, though
        // failedCount counts both failures.
        std::erase(activity.failedFiles, file);
        activity.failedFiles.push_back(file);
        // The reason follows the latest failure: when none is given now, an older one is erased.
        if (reason) activity.failureReasons.insert_or_assign(file, *reason);
        else activity.failureReasons.erase(file);
        // A call adds at most one entry, so dropping one is enough: the 501st file pushes out the
        // oldest. Its reason goes first, since that lookup needs the path which the second erase
        // destroys.
        if (activity.failedFiles.size() > WatchedFolderActivity::failedFileLimit) {
            activity.failureReasons.erase(activity.failedFiles.front());
            activity.failedFiles.erase(activity.failedFiles.begin());
        }
    }
    emit activityChanged();
}

void WatchedFoldersStore::updateBookmark(const QByteArray& bookmark, const Uuid& folder) {
    auto stored = std::find_if(m_folders.begin(), m_folders.end(), [&](const WatchedFolder& f) { return f.id == folder; });
    if (stored == m_folders.end() || stored->bookmark == bookmark) return;
    stored->bookmark = bookmark;
    emit foldersChanged();
    // save() instead of apply(): the bookmark came from the engine, so only the file has to catch
    // up.
    save();
}

} // namespace pluff

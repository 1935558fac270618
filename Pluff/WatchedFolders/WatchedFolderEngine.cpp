#include "Pluff/WatchedFolders/WatchedFolderEngine.h"

#include "Pluff/Export/ExportOperation.h"
#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/WatchedFolders/FolderEventStream.h"
#include "PluffCore/Image/ImageCompleteness.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Localized.h"
#include "PluffCore/Base/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

constexpr double eventLatency = 0.5;
constexpr double tickInterval = 1.0;
constexpr double settleTime = 1.5;
constexpr double incompleteFailure = 10;
constexpr double emptyDrop = 120;
constexpr double batchQuiet = 3;
// A change of the ledger reaches the disk at most this long after it, however long a burst runs:
// a save is made once a second while results come in, never pushed back by the next one (a
// ledger that takes longer than a quarter of that to save, once every four times as long).
constexpr double ledgerSaveDelay = 1;
// A folder whose outputs cannot be written tries again after this, then twice as long each time
// up to the longest, and at once when its disk gains room or becomes writable.
constexpr double firstWriteRetry = 2;
constexpr double longestWriteRetry = 30;
// Room the disk must gain for a write to be tried before its time (less comes and goes).
constexpr std::uint64_t roomGained = 64 * 1024;
// How often an engine that another copy keeps from watching tries to take over.
constexpr double lockRetry = 5;

const char* const folderMissing =
    "Pluff can’t find this folder. It may have been moved, or be on a drive that isn’t connected.";
const char* const accessRefused = "Pluff no longer has permission to open this folder. Choose it again.";
const char* const presetMissing = "Choose a preset for this folder.";
const char* const presetDeleted = "This folder’s preset was deleted. Choose another preset.";
const char* const noExportFolder =
    "This folder’s preset doesn’t have an export folder. Choose a different place to save.";
const char* const watchLimit =
    "Pluff can’t watch this folder for new images: the system limit on watched folders was reached.";
const char* const anotherCopy =
    "Another copy of Pluff is watching this folder (from another login, or another computer that shares this home folder).";
const char* const lockRefused = "Pluff can’t tell whether another copy of it is watching this folder: %1.";
const char* const ledgerUnsaved = "Can’t save the list of processed images: %1.";

// A folder the program can read and write; "opening" one is no more on this system.
bool canUse(const fs::path& folder) {
    return isExistingDirectory(folder) && ::access(folder.c_str(), R_OK | W_OK | X_OK) == 0;
}

// The folder itself when it exists, else the nearest that holds it.
fs::path existingFolder(fs::path folder) {
    while (!isExistingDirectory(folder) && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

fs::path resolvedLinks(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? standardizedPath(path) : real;
}

// The device and inode of a folder: the same path may come to name another folder.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return std::pair(info.st_dev, info.st_ino);
}

// Room and writability of the disk that holds a folder.
struct DiskSpace {
    std::uint64_t available = 0;
    bool readOnly = false;
};

std::optional<DiskSpace> diskSpace(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return DiskSpace{std::uint64_t(info.f_bavail) * info.f_frsize, (info.f_flag & ST_RDONLY) != 0};
}

// Whether a disk that refused a write has since gained room or become writable.
bool mayTakeWritesAgain(const std::optional<DiskSpace>& then, const std::optional<DiskSpace>& now) {
    return then && now && (now->available > then->available + roomGained || (then->readOnly && !now->readOnly));
}

// A sentence of the messages above with its one blank filled.
std::string filledIn(const char* english, const std::string& value) {
    std::string text = localized(english);
    text.replace(text.find("%1"), 2, value);
    return text;
}

// Why a file could not be written or locked, as a folder's row says it.
std::string failureReason(int systemError) {
    if (auto reason = writeFailureReason(systemError)) return *reason;
    return systemError != 0 ? std::string(std::strerror(systemError)) : localized("it couldn’t be written");
}

// The lock beside the ledger that makes one engine, among the copies of the program sharing the
// ledger, the one that watches: copies of other logins (su, cron, another $XDG_RUNTIME_DIR, which
// the window program's single-copy lock does not see) and of other computers that mount the
// same home folder. An open-file-description lock (fcntl's F_OFD_SETLK) on the whole file:
// - the kernel lets it go however the process ends (a copy killed leaves no stale lock; the file
//   left behind is no lock);
// - it belongs to its descriptor, not to the process, so another descriptor of the file closed
//   in this process keeps it, and two engines of one process exclude each other;
// - on NFS it is taken on the server (unlike flock where the home is mounted with
//   local_lock=flock), so copies on two computers exclude each other; a computer that dies lets
//   it go when its lease with the server runs out.
// The holder writes its process id and host name into the file for the log of copies that find
// it taken.
class LedgerLock {
public:
    explicit LedgerLock(fs::path file) : file_(std::move(file)) {}
    ~LedgerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    LedgerLock(const LedgerLock&) = delete;
    LedgerLock& operator=(const LedgerLock&) = delete;

    const fs::path& file() const { return file_; }
    bool held() const { return held_; }

    // Takes the lock when it is free: 0 when held, else the system's error (EAGAIN: another
    // copy holds it).
    int take() {
        if (held_) return 0;
        if (fd_ < 0) {
            std::error_code ignored; // the open says why
            fs::create_directories(file_.parent_path(), ignored);
            fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd_ < 0) return errno;
        }
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        int taken;
        while ((taken = ::fcntl(fd_, F_OFD_SETLK, &whole)) != 0 && errno == EINTR) {
        }
        if (taken != 0) return errno == EACCES ? EAGAIN : errno;
        held_ = true;
        const std::string holder = "process " + std::to_string(::getpid()) + " on " +
                                   QSysInfo::machineHostName().toStdString() + "\n";
        if (::ftruncate(fd_, 0) == 0) {
            const ssize_t written = ::pwrite(fd_, holder.data(), holder.size(), 0);
            (void)written; // only the log of another copy reads it
        }
        return 0;
    }

    // Who holds the lock, as the holder wrote it ("process 12 on studio"); empty when unknown.
    std::string holder() const {
        char text[256];
        const ssize_t length = fd_ >= 0 ? ::pread(fd_, text, sizeof text, 0) : -1;
        if (length <= 0) return {};
        std::string written(text, std::size_t(length));
        return written.substr(0, written.find('\n'));
    }

private:
    fs::path file_;
    int fd_ = -1;
    bool held_ = false;
};

std::optional<std::int64_t> modificationTime(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

struct Pending {
    fs::path url;
    WatchedFileFingerprint fingerprint;
    double firstSeen = 0;
    double lastChange = 0;
};

// A folder whose outputs cannot be written (its disk is full or read-only, its output subfolder is
// a link, …). Its inputs wait, unhandled; one of them tries again at a time.
struct WriteBlock {
    std::string message; // what the folder's row says
    double retryAt = 0;
    double backoff = firstWriteRetry;
    std::optional<DiskSpace> space;          // of the output's disk when the last write failed
    std::optional<std::string> probe;        // the input trying again, while it runs
    std::map<std::string, fs::path> waiting; // the inputs waiting, by key
    std::set<std::string> counted;           // those already told as failed
};

struct Session {
    WatchedFolder folder;
    fs::path root; // symbolic links resolved
    std::optional<fs::path> presetFolder;
    std::vector<std::vector<std::string>> excluded;
    std::map<std::string, Pending> pending;
    WatchedFolderBatch batch;
    // The folder cannot be found (moved away, deleted, its drive gone): looked for at its path
    // every tick and whenever its parent folder changes, and watched again once it is back.
    bool lost = false;
    std::optional<std::pair<dev_t, ino_t>> rootIdentity;
    std::optional<WriteBlock> blocked;
};

} // namespace

// The engine's state, on its thread only.
class WatchedFolderEngine::Core {
public:
    Core(QPointer<WatchedFoldersStore> store, const Options& options, OperationQueue& processing,
         std::shared_ptr<std::atomic<bool>> quitting, std::shared_ptr<std::atomic<bool>> programQuits,
         QObject* context, std::atomic<std::uint64_t>& jobsStarted)
        : store_(std::move(store)), options_(options), processing_(processing), quitting_(std::move(quitting)),
          programQuits_(std::move(programQuits)),
          context_(context), jobsStarted_(jobsStarted), lock_(options.ledgerFile.parent_path() / lockFileName),
          stream_(options.watchLimit), parents_(0, true) {
        clock_.start();
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wake_, &QTimer::timeout, context, [this] { runDue(); });
        takeLock();
        if (stream_.descriptor() >= 0) {
            streamNotifier_ = std::make_unique<QSocketNotifier>(stream_.descriptor(), QSocketNotifier::Read);
            QObject::connect(streamNotifier_.get(), &QSocketNotifier::activated, context, [this] { readEvents(); });
        }
        if (parents_.descriptor() >= 0) {
            parentsNotifier_ = std::make_unique<QSocketNotifier>(parents_.descriptor(), QSocketNotifier::Read);
            QObject::connect(parentsNotifier_.get(), &QSocketNotifier::activated, context,
                             [this] { readParentEvents(); });
        }
        if (options_.watchesMounts) watchMounts();
    }

    ~Core() {
        if (mountsFD_ >= 0) ::close(mountsFD_);
    }

    double now() const { return options_.manualClock ? manualNow_ : double(clock_.nsecsElapsed()) / 1e9; }

    // MARK: Configuration

    void configure(std::vector<WatchedFolder> folders, const std::set<Uuid>& baseline) {
        // Kept for when this engine takes over from the copy that watches.
        if (!lock_.held()) baselineMeanwhile_.insert(baseline.begin(), baseline.end());
        // A folder chosen again at another place: the outputs recorded inside it moved with it.
        for (const WatchedFolder& folder : folders) {
            if (!lock_.held()) break;
            auto old = std::find_if(configured_.begin(), configured_.end(),
                                    [&](const WatchedFolder& f) { return f.id == folder.id; });
            if (old == configured_.end() || old->path == folder.path) continue;
            auto session = sessions_.find(folder.id);
            const fs::path oldRoot = session != sessions_.end() ? session->second.root : resolvedLinks(old->path);
            if (const auto resolved = resolveBookmark(folder.bookmark))
                moveRecordedOutputs(folder.id, oldRoot, resolvedLinks(resolved->url));
        }
        configured_ = std::move(folders);
        rebuildSessions(baseline);
    }

    // Outputs recorded below `from` are recorded below `to` instead.
    void moveRecordedOutputs(const Uuid& id, const fs::path& from, const fs::path& to) {
        auto outputs = ledger_.outputs.find(id);
        if (outputs == ledger_.outputs.end() || from == to) return;
        const std::string prefix = from.string() + "/";
        bool moved = false;
        for (auto& [key, path] : outputs->second) {
            if (!path.starts_with(prefix)) continue;
            path = (to / path.substr(prefix.size())).string();
            moved = true;
        }
        if (moved) scheduleLedgerSave();
    }

    void forget(const Uuid& folder) {
        if (!lock_.held()) {
            forgottenMeanwhile_.insert(folder); // the ledger is the watching copy's until then
            return;
        }
        ledger_.forget(folder);
        scheduleLedgerSave();
    }

    // MARK: The lock beside the ledger

    // Takes the lock when it is free, and the ledger with it. Until then the engine has no
    // ledger and no session, its folders say why, and it tries again every few seconds.
    bool takeLock() {
        const int error = lock_.take();
        if (error == 0) {
            ledger_ = loadLedger(options_.ledgerFile); // as the copy that watched until now left it
            for (const Uuid& id : std::exchange(forgottenMeanwhile_, {})) ledger_.forget(id);
            if (lockProblem_)
                logs::watchedFolders().notice("Took " + lock_.file().string() +
                                              ": the copy of Pluff that watched the folders has ended.");
            lockProblem_.reset();
            lockRetryAt_.reset();
            return true;
        }
        const std::string problem = error == EAGAIN ? localized(anotherCopy) : filledIn(lockRefused, failureReason(error));
        if (problem != lockProblem_) {
            if (error == EAGAIN) {
                const std::string holder = lock_.holder();
                logs::watchedFolders().notice("Another copy of Pluff" + (holder.empty() ? "" : " (" + holder + ")") +
                                              " holds " + lock_.file().string() +
                                              " and watches the folders; this one watches none until it ends.");
            } else {
                logs::watchedFolders().error("Couldn't lock " + lock_.file().string() + ": " + std::strerror(error) +
                                             "; no folder is watched until it can be.");
            }
        }
        lockProblem_ = problem;
        lockRetryAt_ = now() + lockRetry;
        armWake();
        return false;
    }

    // Every folder says why this engine does not watch it. Nothing is notified: the folders are
    // watched, by the other copy, or the problem is this computer's, not the folder's.
    void reportNotWatching() {
        for (const WatchedFolder& folder : configured_)
            report(WatchedFolderStatus::problem(*lockProblem_), folder.id, false);
    }

    void retryLock() {
        lockRetryAt_.reset();
        const auto before = lockProblem_;
        if (takeLock()) rebuildSessions(std::exchange(baselineMeanwhile_, {}));
        else if (lockProblem_ != before) reportNotWatching();
    }

    void rebuildSessions(const std::set<Uuid>& baseline) {
        if (!lock_.held()) {
            reportNotWatching();
            return;
        }
        // Batches not yet summarised are told before their sessions go.
        for (const Uuid& id : sessionOrder_) {
            const Session& session = sessions_.at(id);
            if (!session.batch.isEmpty()) postBatch(session.batch, session.folder.name());
        }
        // Files still settling keep their clocks: a rebuild (a drive mounted anywhere, a setting
        // changed) changes none of them, so it neither delays nor restarts their settling.
        std::map<Uuid, std::map<std::string, Pending>> settling;
        for (auto& [id, session] : sessions_) settling.emplace(id, std::move(session.pending));
        stream_.unwatchAll();
        parents_.unwatchAll();
        queuedEvents_.clear();
        queuedEventKeys_.clear();
        eventFlushAt_.reset();
        sessions_.clear();
        sessionOrder_.clear();
        presetCache_.reset();

        for (const WatchedFolder& folder : configured_) {
            auto session = makeSession(folder);
            if (!session) continue;
            if (!session->lost && !watchDirectory(session->root, true)) {
                report(WatchedFolderStatus::problem(localized(watchLimit)), folder.id);
                continue;
            }
            watchParent(session->root);
            sessionOrder_.push_back(folder.id);
            sessions_.emplace(folder.id, std::move(*session));
            reportActivity(folder.id);
        }
        const std::vector<Uuid> ids = sessionOrder_;
        for (const Uuid& id : ids) {
            if (sessions_.at(id).lost) continue;
            const bool isBaseline = baseline.contains(id) || !ledger_.folders.contains(id);
            if (isBaseline) ledger_.folders[id] = {};
            scan(id, std::nullopt, isBaseline);
            if (auto before = settling.find(id); before != settling.end()) keepClocks(id, before->second);
        }
        if (!baseline.empty() || !sessions_.empty()) scheduleLedgerSave();
        startTimerIfNeeded();
    }

    // The files the new session's scan found settling that the old one had at the same place
    // take its clocks: when each was first seen, and when it last changed unless it differs now.
    void keepClocks(const Uuid& id, const std::map<std::string, Pending>& before) {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        for (auto& [key, entry] : found->second.pending) {
            auto old = before.find(key);
            if (old == before.end() || old->second.url != entry.url) continue;
            entry.firstSeen = old->second.firstSeen;
            if (old->second.fingerprint == entry.fingerprint) entry.lastChange = old->second.lastChange;
        }
    }

    // A folder whose path names nothing gives a lost session: its problem is reported, and it is
    // looked for until it is back.
    std::optional<Session> makeSession(const WatchedFolder& folder) {
        const auto resolved = resolveBookmark(folder.bookmark);
        if (!resolved || !isExistingDirectory(resolved->url)) {
            // Where the folder was: looked for there (a bookmark of no place at all is only a problem).
            const fs::path place = resolved ? resolved->url : fs::path(folder.bookmark.toStdString());
            if (folder.bookmark.isEmpty() || folder.bookmark.contains('\0') || !place.is_absolute()) {
                report(WatchedFolderStatus::problem(localized(folderMissing)), folder.id);
                return std::nullopt;
            }
            Session lost;
            lost.folder = folder;
            lost.root = resolvedLinks(place);
            lost.lost = true;
            return lost;
        }
        if (resolved->bookmark != folder.bookmark) {
            runOnMainThread([store = store_, bookmark = resolved->bookmark, id = folder.id] {
                if (store) store->updateBookmark(bookmark, id);
            });
        }
        if (!canUse(resolved->url)) {
            report(WatchedFolderStatus::problem(localized(accessRefused)), folder.id);
            return std::nullopt;
        }
        Session session;
        session.folder = folder;
        session.root = resolvedLinks(resolved->url);
        session.rootIdentity = identity(session.root);
        if (!folder.presetID) {
            report(WatchedFolderStatus::problem(localized(presetMissing)), folder.id);
            return std::nullopt;
        }
        const auto settings = presetSettings(*folder.presetID);
        if (!settings) {
            report(WatchedFolderStatus::problem(localized(presetDeleted)), folder.id);
            return std::nullopt;
        }
        if (folder.output == WatchedFolder::Output::presetFolder) {
            const auto exportFolder = resolveBookmark(settings->exportParams.exportFolderBookmark);
            if (!exportFolder || !canUse(exportFolder->url)) {
                report(WatchedFolderStatus::problem(localized(noExportFolder)), folder.id);
                return std::nullopt;
            }
            session.presetFolder = exportFolder->url;
            if (auto inside = relativeComponents(exportFolder->url, session.root)) session.excluded.push_back(*inside);
        }
        return session;
    }

    // Watches a directory of the session; false when the system's limit of watches is reached.
    bool watchDirectory(const fs::path& directory, bool isRoot) {
        if (stream_.isWatched(directory)) return true;
        return stream_.watch(directory, isRoot) != FolderEventStream::WatchResult::limitReached;
    }

    // Watches the folder that holds a root, so the root's going, coming back and being renamed are
    // heard of.
    void watchParent(const fs::path& root) {
        const fs::path parent = root.parent_path();
        if (parent.empty() || parent == root || parents_.isWatched(parent)) return;
        parents_.watch(parent, true);
    }

    // The folder went: said at once, and looked for until it is back.
    void lose(const Uuid& id) {
        auto found = sessions_.find(id);
        if (found == sessions_.end() || found->second.lost) return;
        Session& session = found->second;
        session.lost = true;
        session.pending.clear();
        session.blocked.reset();
        stream_.unwatchTree(session.root);
        reportActivity(id);
        startTimerIfNeeded();
    }

    // The folder is at its path again (moved back, its drive connected): made anew and scanned, so
    // what arrived meanwhile is processed. Its batch carries on.
    void resume(const Uuid& id) {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        WatchedFolderBatch batch = std::move(found->second.batch);
        stream_.unwatchTree(found->second.root);
        auto fresh = makeSession(found->second.folder);
        if (fresh && !fresh->lost && !watchDirectory(fresh->root, true)) {
            report(WatchedFolderStatus::problem(localized(watchLimit)), id);
            fresh.reset();
        }
        if (!fresh) {
            const std::string name = found->second.folder.name();
            sessions_.erase(found);
            std::erase(sessionOrder_, id);
            if (!batch.isEmpty()) postBatch(batch, name);
            return;
        }
        fresh->batch = std::move(batch);
        found->second = std::move(*fresh);
        if (found->second.lost) return;
        watchParent(found->second.root);
        reportActivity(id);
        const bool isBaseline = !ledger_.folders.contains(id);
        if (isBaseline) ledger_.folders[id] = {};
        scan(id, std::nullopt, isBaseline);
        if (isBaseline) scheduleLedgerSave();
    }

    // The folder was renamed, or moved to another watched parent: followed there. The store learns
    // its new place (which saves the list and configures the engine again); the outputs recorded
    // inside it move with it.
    void follow(const Uuid& id, const fs::path& to) {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        Session& session = found->second;
        const fs::path newRoot = resolvedLinks(to);
        moveRecordedOutputs(id, session.root, newRoot);
        stream_.unwatchTree(session.root); // its watches name the old place
        session.root = newRoot;
        session.rootIdentity = identity(newRoot);
        session.lost = false;
        session.pending.clear();
        session.blocked.reset();
        if (!watchDirectory(newRoot, true)) {
            endSession(id, localized(watchLimit));
            return;
        }
        watchParent(newRoot);
        reportActivity(id);
        scan(id, std::nullopt, false);
        runOnMainThread([store = store_, folder = session.folder, newRoot] {
            if (store) store->relocate(folder, newRoot);
        });
    }

    // Whether the session's root is still the folder it was; loses or resumes it when not.
    void checkRoot(const Uuid& id) {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        Session& session = found->second;
        const auto now = identity(session.root);
        if (session.lost) {
            if (now) resume(id);
        } else if (!now) {
            lose(id);
        } else if (now != session.rootIdentity) {
            resume(id); // another folder at the same place
        }
    }

    void readParentEvents() {
        for (const FolderEvent& event : parents_.read()) {
            if (event.kind == FolderEvent::Kind::overflow) {
                const std::vector<Uuid> ids = sessionOrder_;
                for (const Uuid& id : ids) checkRoot(id);
                continue;
            }
            const std::vector<Uuid> ids = sessionOrder_;
            for (const Uuid& id : ids) {
                auto found = sessions_.find(id);
                if (found == sessions_.end()) continue;
                const fs::path& root = found->second.root;
                if (event.kind == FolderEvent::Kind::renamed && standardizedPath(event.path) == root &&
                    !found->second.lost) {
                    follow(id, event.to);
                } else if (event.kind == FolderEvent::Kind::rootChanged) {
                    // The folder holding roots moved or went: they went with it.
                    if (root.parent_path() == standardizedPath(event.path)) checkRoot(id);
                } else if (standardizedPath(event.path) == root || (event.kind == FolderEvent::Kind::renamed &&
                                                                    standardizedPath(event.to) == root)) {
                    checkRoot(id);
                }
            }
        }
    }

    // Ends a session whose folder cannot be watched on.
    void endSession(const Uuid& id, const std::string& message) {
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        stream_.unwatchTree(it->second.root);
        sessions_.erase(it);
        std::erase(sessionOrder_, id);
        report(WatchedFolderStatus::problem(message), id);
    }

    // MARK: Statuses and presets

    // The folder's status as it stands: missing, unable to write, processing or watching.
    void reportActivity(const Uuid& id) {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        const Session& session = found->second;
        const int count = inFlightCount(id);
        if (session.lost) report(WatchedFolderStatus::problem(localized(folderMissing)), id);
        else if (session.blocked) report(WatchedFolderStatus::writeProblem(session.blocked->message), id);
        else if (ledgerProblem_) report(WatchedFolderStatus::writeProblem(*ledgerProblem_), id, false);
        else report(count == 0 ? WatchedFolderStatus::watching() : WatchedFolderStatus::processing(count), id);
    }

    // `notifies`: a problem is notified as well (else only the folder's row says it).
    void report(const WatchedFolderStatus& status, const Uuid& id, bool notifies = true) {
        std::optional<std::string> name;
        for (const WatchedFolder& folder : configured_)
            if (folder.id == id) {
                name = folder.name();
                break;
            }
        runOnMainThread([store = store_, notices = options_.notices, status, id, name, notifies] {
            if (store) store->setStatus(status, id);
            if (!notices) return;
            if (status.kind == WatchedFolderStatus::Kind::problem && name && notifies)
                notices->postProblem(status.message, id, *name, status.stillWatching);
            else
                notices->clearProblem(id);
        });
    }

    std::optional<ProcessParams> presetSettings(const std::string& id) {
        const auto modified = modificationTime(options_.presetsFile);
        if (!presetCache_ || presetCache_->modified != modified) {
            PresetCache cache;
            cache.modified = modified;
            QFile file(QString::fromStdString(options_.presetsFile.string()));
            if (file.open(QIODevice::ReadOnly)) {
                try {
                    for (Preset& preset : Presets::decodeList(file.readAll().toStdString()).presets)
                        cache.presets.try_emplace(preset.id, std::move(preset.settings));
                } catch (const std::exception&) {
                }
            }
            presetCache_ = std::move(cache);
        }
        auto it = presetCache_->presets.find(id);
        if (it == presetCache_->presets.end()) return std::nullopt;
        return it->second;
    }

    // MARK: Events

    void readEvents() {
        for (FolderEvent& event : stream_.read()) queueEvent(std::move(event));
    }

    void queueEvent(FolderEvent event) {
        // A burst names the same file many times; once per batch is enough.
        if (!queuedEventKeys_.insert({int(event.kind), event.path.string()}).second) return;
        queuedEvents_.push_back(std::move(event));
        if (!eventFlushAt_) {
            eventFlushAt_ = now() + eventLatency;
            armWake();
        }
    }

    void flushEvents() {
        std::vector<FolderEvent> events = std::exchange(queuedEvents_, {});
        queuedEventKeys_.clear();
        handleEvents(events);
    }

    std::optional<Uuid> sessionContaining(const fs::path& path) const {
        for (const Uuid& id : sessionOrder_) {
            const Session& session = sessions_.at(id);
            if (session.lost) continue;
            if (standardizedPath(path) == session.root || relativeComponents(path, session.root)) return id;
        }
        return std::nullopt;
    }

    void handleEvents(const std::vector<FolderEvent>& events) {
        // What the folders' parents tell comes first: a root renamed is followed before its own
        // watch says it moved, and a root gone is not taken for a folder emptied.
        readParentEvents();
        std::set<Uuid> checked;
        for (const FolderEvent& event : events) {
            if (event.kind == FolderEvent::Kind::overflow) {
                const std::vector<Uuid> ids = sessionOrder_;
                for (const Uuid& id : ids) {
                    checkRoot(id);
                    scan(id, std::nullopt, false);
                }
                continue;
            }
            const auto id = sessionContaining(event.path);
            if (!id) continue;
            // Events name the place a folder had when they were made: a root moved with one of its
            // parents still sends them. Nothing is taken as deleted before the root is known to be there.
            if (checked.insert(*id).second) {
                checkRoot(*id);
                if (!sessions_.contains(*id) || sessions_.at(*id).lost) continue;
            }
            if (event.kind == FolderEvent::Kind::rootChanged) {
                checkRoot(*id);
                scan(*id, std::nullopt, false);
            } else if (event.kind == FolderEvent::Kind::directory) {
                const Session& session = sessions_.at(*id);
                if (session.folder.includesSubfolders && standardizedPath(event.path) != session.root)
                    scan(*id, event.path, false);
            } else {
                consider(event.path, *id, false);
            }
        }
        startTimerIfNeeded();
    }

    // MARK: Scanning and settling

    void scan(const Uuid& id, const std::optional<fs::path>& directory, bool baseline) {
        auto found = sessions_.find(id);
        if (found == sessions_.end() || found->second.lost) return;
        const Session& session = found->second;
        const fs::path folder = directory.value_or(session.root);
        const WatchedFolder record = session.folder;
        const fs::path root = session.root;
        const auto excluded = session.excluded;

        // What the listing found, each with its place below the root. The listing follows no links,
        // so an item that is no link lies in real folders below `folder`: its place is that of
        // `folder` (resolved once) and its names from there; only a link is resolved on its own.
        std::vector<std::pair<fs::path, std::optional<std::vector<std::string>>>> listed;
        const auto folderComponents =
            folder == root ? std::optional(std::vector<std::string>()) : relativeComponents(folder, root);
        auto add = [&](const fs::path& item, bool isLink) {
            if (isLink || !folderComponents) {
                listed.emplace_back(item, relativeComponents(item, root));
                return;
            }
            std::vector<std::string> components = *folderComponents;
            for (const fs::path& name : item.lexically_relative(folder)) components.push_back(name.string());
            listed.emplace_back(item, std::move(components));
        };
        bool listingFailed = false;
        bool limitReached = false;
        std::error_code error;
        if (record.includesSubfolders) {
            // Hidden items and the insides of packages are left out, as are folders that never hold
            // inputs (the output subfolder, the preset's export folder); every folder that may is
            // watched.
            if (directory) {
                // A folder that holds no inputs is not looked into.
                const auto components = relativeComponents(folder, root);
                if (!components || !isEligibleFolder(*components, record, excluded)) return;
                if (isExistingDirectory(folder)) limitReached = !watchDirectory(folder, false);
            }
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
            listingFailed = bool(error);
            for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                const fs::directory_entry& entry = *it;
                if (entry.path().filename().string().starts_with('.')) {
                    if (entry.is_directory(error)) it.disable_recursion_pending();
                    continue;
                }
                std::error_code linkError;
                const bool isLink = entry.is_symlink(linkError);
                add(entry.path(), isLink);
                if (!entry.is_directory(error) || isLink) continue;
                const auto& components = listed.back().second;
                if (!components || !isEligibleFolder(*components, record, excluded)) {
                    it.disable_recursion_pending();
                    continue;
                }
                if (!watchDirectory(entry.path(), false)) limitReached = true;
            }
        } else {
            fs::directory_iterator it(folder, error);
            listingFailed = bool(error);
            for (; !error && it != fs::directory_iterator(); it.increment(error))
                if (!it->path().filename().string().starts_with('.')) {
                    std::error_code linkError;
                    add(it->path(), it->is_symlink(linkError));
                }
        }
        if (limitReached) {
            endSession(id, localized(watchLimit));
            return;
        }
        for (const auto& [item, components] : listed) consider(item, id, baseline, components);
        // A listing that failed (the folder moved away, its drive went) says nothing of what is
        // gone: nothing is pruned then, so its images are not processed again when it is back.
        if (!directory && !baseline && !listingFailed) {
            std::set<std::string> keys;
            for (const auto& [item, components] : listed)
                if (components) keys.insert(inputKey(*components));
            if (ledger_.prune(id, keys)) scheduleLedgerSave();
        }
        startTimerIfNeeded();
    }

    // `known`: the file's place below the root, where the caller has it (a listing); else it is
    // found from the path, links resolved.
    void consider(const fs::path& url, const Uuid& id, bool baseline,
                  const std::optional<std::optional<std::vector<std::string>>>& known = std::nullopt) {
        auto found = sessions_.find(id);
        if (found == sessions_.end() || found->second.lost) return;
        Session& session = found->second;
        const auto components = known ? *known : relativeComponents(url, session.root);
        if (!components || !isEligible(*components, session.folder, session.excluded)) return;
        const std::string key = inputKey(*components);
        const auto current = fingerprint(url);
        if (!current || !isImageFile(url)) {
            session.pending.erase(key);
            if (ledger_.removeFingerprint(key, id)) scheduleLedgerSave();
            return;
        }
        if (baseline) {
            ledger_.setFingerprint(*current, key, id);
            return;
        }
        if (inFlight_.contains(jobClaim(id, key))) return;
        const auto recorded = ledger_.fingerprint(key, id);
        const std::string& presetID = session.folder.presetID.value_or(std::string());
        // The folder's own output: marked with its preset, or, where the file system keeps no
        // marks, written by this process for its preset and unchanged since.
        if ((session.folder.presetID && readWatchedMarker(url) == presetID) ||
            (session.folder.presetID && isClaimedOutput(url, presetID, *current))) {
            if (recorded != current) {
                ledger_.setFingerprint(*current, key, id);
                scheduleLedgerSave();
            }
            session.pending.erase(key);
            return;
        }
        if (recorded == current) {
            session.pending.erase(key);
            return;
        }
        const double time = now();
        auto pending = session.pending.find(key);
        if (pending == session.pending.end()) {
            session.pending.emplace(key, Pending{url, *current, time, time});
        } else if (pending->second.fingerprint != *current) {
            pending->second.fingerprint = *current;
            pending->second.lastChange = time;
        }
    }

    bool hasWork() const {
        if (!inFlight_.empty() || ledgerProblem_) return true;
        for (const auto& [id, session] : sessions_)
            if (!session.pending.empty() || !session.batch.isEmpty() || session.lost || session.blocked) return true;
        return false;
    }

    void startTimerIfNeeded() {
        if (tickAt_ || !hasWork()) return;
        tickAt_ = now() + tickInterval;
        armWake();
    }

    void tick() {
        const double time = now();
        // The ledger's disk gained room or became writable: it is saved now, not at the next try.
        if (ledgerProblem_ && ledgerSaveAt_ && *ledgerSaveAt_ > time &&
            mayTakeWritesAgain(ledgerSpace_, diskSpace(existingFolder(options_.ledgerFile.parent_path()))))
            ledgerSaveAt_ = time;
        const std::vector<Uuid> ids = sessionOrder_;
        for (const Uuid& id : ids) {
            if (auto found = sessions_.find(id); found != sessions_.end() && found->second.lost) checkRoot(id);
            if (auto found = sessions_.find(id); found != sessions_.end() && !found->second.lost && found->second.blocked)
                tryWritingAgain(id, time);
            auto found = sessions_.find(id);
            if (found == sessions_.end() || found->second.lost) continue;
            Session& session = found->second;
            std::vector<std::pair<std::string, fs::path>> ready;
            for (auto it = session.pending.begin(); it != session.pending.end();) {
                Pending& entry = it->second;
                struct stat info {};
                if (::stat(entry.url.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                    it = session.pending.erase(it);
                    continue;
                }
                const auto observed = fingerprint(entry.url).value_or(WatchedFileFingerprint{});
                if (observed != entry.fingerprint) {
                    entry.fingerprint = observed;
                    entry.lastChange = time;
                    ++it;
                    continue;
                }
                if (observed.size != 0 && time - entry.lastChange >= settleTime) {
                    if (isCompleteImage(entry.url)) {
                        ready.emplace_back(it->first, entry.url);
                        it = session.pending.erase(it);
                        continue;
                    }
                    if (time - entry.lastChange > incompleteFailure) {
                        ledger_.setFingerprint(observed, it->first, id);
                        session.batch.addFailure(std::nullopt);
                        session.batch.lastActivity = time;
                        runOnMainThread([store = store_, id, file = entry.url] {
                            if (store) store->recordFailure(id, file);
                        });
                        scheduleLedgerSave();
                        it = session.pending.erase(it);
                        continue;
                    }
                } else if (time - entry.firstSeen > emptyDrop) {
                    it = session.pending.erase(it);
                    continue;
                }
                ++it;
            }
            for (const auto& [key, url] : ready) {
                // While the folder's outputs cannot be written, settled files wait with the others.
                if (auto still = sessions_.find(id); still != sessions_.end() && still->second.blocked)
                    still->second.blocked->waiting[key] = url;
                else
                    enqueue(key, url, id);
            }
            flushBatchIfQuiet(id, time);
        }
        tickAt_.reset();
        if (hasWork()) tickAt_ = time + tickInterval;
    }

    void enqueue(const std::string& key, const fs::path& source, const Uuid& id) {
        auto found = sessions_.find(id);
        if (found == sessions_.end() || !found->second.folder.presetID) return;
        if (inFlight_.contains(jobClaim(id, key))) return; // already on its way
        const Session& session = found->second;
        const auto settings = presetSettings(*session.folder.presetID);
        if (!settings) {
            endSession(id, localized(presetDeleted));
            return;
        }
        WatchedJob job;
        job.folderID = id;
        job.folder = session.folder;
        job.key = key;
        job.source = source;
        job.root = session.root;
        job.presetFolder = session.presetFolder;
        job.presetID = *session.folder.presetID;
        job.settings = *settings;
        job.previousOutput = ledger_.previousOutput(key, id);
        job.otherOutputs = ledger_.otherOutputs(id, key);
        inFlight_.insert(job.claim());
        reportActivity(id);

        WatchedJobContext context;
        context.analysers = options_.analysers.get();
        context.waitForDescriptions = options_.waitForDescriptions;
        context.cancelled = quitting_;
        context.programQuits = programQuits_;
        processing_.addOperation([job = std::move(job), context, target = QPointer<QObject>(context_), this,
                                  &started = jobsStarted_] {
            ++started;
            WatchedJobResult result = processWatchedFile(job, context);
            if (target)
                QMetaObject::invokeMethod(
                    target, [this, job, result] { finish(job, result); }, Qt::QueuedConnection);
        });
    }

    int inFlightCount(const Uuid& id) const {
        const std::string prefix = id.text() + "/";
        return int(std::count_if(inFlight_.begin(), inFlight_.end(),
                                 [&](const std::string& entry) { return entry.starts_with(prefix); }));
    }

    void flushBatchIfQuiet(const Uuid& id, double time) {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        Session& session = found->second;
        if (session.batch.isEmpty() || !session.pending.empty() || inFlightCount(id) > 0 ||
            time - session.batch.lastActivity < batchQuiet)
            return;
        postBatch(std::exchange(session.batch, {}), session.folder.name());
    }

    void postBatch(const WatchedFolderBatch& batch, const std::string& name) {
        runOnMainThread([store = store_, notices = options_.notices, batch, name] {
            if (notices) notices->summarizeBatch(batch, name, store ? store->notifiesWhenProcessed() : true);
        });
    }

    // MARK: Results and the ledger

    void finish(const WatchedJob& job, const WatchedJobResult& result) {
        inFlight_.erase(job.claim());
        // A job the quit cut short has neither handled nor failed its file: the next launch
        // processes it.
        if (result.interrupted) return;
        const double time = now();
        // An output that could not be written leaves its input unhandled: it waits for writing
        // there to work again.
        if (result.writeProblem) {
            writeFailed(job, *result.writeProblem, time);
            startTimerIfNeeded();
            return;
        }
        if (result.input) ledger_.setFingerprint(*result.input, job.key, job.folderID);
        if (result.output && result.outputFingerprint) {
            if (auto components = relativeComponents(*result.output, job.root))
                ledger_.setFingerprint(*result.outputFingerprint, inputKey(*components), job.folderID);
        }
        // Outputs that replace originals are recorded too: they tell a later input with the same
        // base name that the file there is another input's.
        if (result.output) ledger_.setOutput(*result.output, job.key, job.folderID);
        scheduleLedgerSave();

        std::vector<std::pair<std::string, fs::path>> released;
        if (auto found = sessions_.find(job.folderID); found != sessions_.end()) {
            Session& session = found->second;
            WatchedFolderBatch& batch = session.batch;
            if (result.output) {
                ++batch.processed;
                batch.bytesSaved += result.bytesSaved;
                batch.outputURLs.push_back(*result.output);
                // A write worked: whatever waited for writing is tried now.
                if (session.blocked) {
                    for (auto& waiting : session.blocked->waiting) released.push_back(waiting);
                    session.blocked.reset();
                }
            } else {
                batch.addFailure(result.failure);
                // The input that tried writing again failed as an image: the next one tries.
                if (session.blocked && session.blocked->probe == job.key) {
                    session.blocked->probe.reset();
                    session.blocked->retryAt = time;
                }
            }
            batch.lastActivity = time;
            reportActivity(job.folderID);
        }
        runOnMainThread([store = store_, defaults = options_.defaults, id = job.folderID, success = bool(result.output),
                         bytesSaved = result.bytesSaved, source = job.source, reason = result.failure] {
            if (!success) {
                if (store) store->recordFailure(id, source, reason);
                return;
            }
            if (store) store->recordProcessed(id, bytesSaved, source);
            if (bytesSaved == 0) return;
            UserDefaults& settings = defaults ? *defaults : UserDefaults::shared();
            addBytesSaved(settings, bytesSaved);
        });
        for (const auto& [key, url] : released)
            if (sessions_.contains(job.folderID) && !inFlight_.contains(jobClaim(job.folderID, key)) && fingerprint(url))
                enqueue(key, url, job.folderID);
        startTimerIfNeeded();
    }

    // A job's output could not be written: its input waits, told as failed once, and the folder
    // says why until a write works.
    void writeFailed(const WatchedJob& job, const std::string& message, double time) {
        auto found = sessions_.find(job.folderID);
        if (found == sessions_.end() || found->second.lost) return;
        Session& session = found->second;
        if (!session.blocked) {
            session.blocked.emplace();
            session.blocked->retryAt = time + firstWriteRetry;
        }
        WriteBlock& block = *session.blocked;
        if (block.probe == job.key) {
            block.probe.reset();
            block.backoff = std::min(block.backoff * 2, longestWriteRetry);
            block.retryAt = time + block.backoff;
        }
        block.message = message;
        block.space = diskSpace(outputDisk(session));
        block.waiting[job.key] = job.source;
        if (block.counted.insert(job.key).second) {
            session.batch.addFailure(message);
            session.batch.lastActivity = time;
            runOnMainThread([store = store_, id = job.folderID, source = job.source, message] {
                if (store) store->recordFailure(id, source, message);
            });
        }
        reportActivity(job.folderID);
    }

    // The folder on the disk outputs go to, as near to them as exists.
    static fs::path outputDisk(const Session& session) {
        if (session.folder.output == WatchedFolder::Output::presetFolder && session.presetFolder) return *session.presetFolder;
        if (session.folder.output == WatchedFolder::Output::subfolder) {
            const fs::path subfolder = session.root / session.folder.effectiveSubfolderName();
            if (isExistingDirectory(subfolder)) return subfolder;
        }
        return session.root;
    }

    // While outputs cannot be written, one waiting input tries again when its time comes, or at
    // once when the disk gained room or became writable.
    void tryWritingAgain(const Uuid& id, double time) {
        Session& session = sessions_.at(id);
        WriteBlock& block = *session.blocked;
        if (block.probe) return;
        if (time < block.retryAt && !mayTakeWritesAgain(block.space, diskSpace(outputDisk(session)))) return;
        while (!block.waiting.empty()) {
            auto [key, url] = *block.waiting.begin();
            block.waiting.erase(block.waiting.begin());
            if (!fingerprint(url) || inFlight_.contains(jobClaim(id, key))) continue; // gone meanwhile
            block.probe = key;
            enqueue(key, url, id);
            return;
        }
        // Nothing left waiting: nothing to say about writing either.
        session.blocked.reset();
        reportActivity(id);
    }

    static void addBytesSaved(UserDefaults& settings, std::uint64_t bytesSaved) {
        constexpr auto largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        const std::uint64_t stored = std::uint64_t(std::max<long long>(settings.read(ExportOperation::totalBytesSavedKey), 0));
        const std::uint64_t added = std::min(bytesSaved, largest);
        settings.write(ExportOperation::totalBytesSavedKey, qint64(std::min(stored + added, largest)));
    }

    void scheduleLedgerSave() {
        if (ledgerSaveAt_) return; // the save already due takes this change too
        // A ledger so large that saving it takes a while is saved less often, so that saving
        // never takes more than a fifth of the engine's time.
        ledgerSaveAt_ = now() + std::max(ledgerSaveDelay, 4 * lastSaveSeconds_);
        armWake();
    }

    // A save that fails says why on every folder's row and is tried again as outputs are: after
    // 2 s, then twice as long each time up to 30 s, and at once when the disk gains room or
    // becomes writable. Changes meanwhile wait for that save.
    void saveLedgerNow() {
        ledgerSaveAt_.reset();
        if (!lock_.held()) return;
        QElapsedTimer took;
        took.start();
        std::optional<int> failed; // the system's error number, 0 when there is none
        try {
            saveLedger(ledger_, options_.ledgerFile);
        } catch (const Error& failure) {
            logs::watchedFolders().error("Couldn't save " + options_.ledgerFile.string() + ": " + failure.message());
            failed = failure.systemError();
        } catch (const std::exception& failure) {
            logs::watchedFolders().error("Couldn't save " + options_.ledgerFile.string() + ": " + failure.what());
            failed = 0;
        }
        ++ledgerSaves_;
        if (failed) {
            ledgerSaveFailed(filledIn(ledgerUnsaved, failureReason(*failed)));
            return;
        }
        lastSaveSeconds_ = double(took.nsecsElapsed()) / 1e9;
        if (!ledgerProblem_) return;
        logs::watchedFolders().notice("Saved " + options_.ledgerFile.string() + " again.");
        ledgerProblem_.reset();
        ledgerBackoff_ = firstWriteRetry;
        for (const Uuid& id : sessionOrder_) reportActivity(id);
    }

    void ledgerSaveFailed(const std::string& message) {
        ledgerBackoff_ = ledgerProblem_ ? std::min(ledgerBackoff_ * 2, longestWriteRetry) : firstWriteRetry;
        ledgerSaveAt_ = now() + ledgerBackoff_;
        ledgerSpace_ = diskSpace(existingFolder(options_.ledgerFile.parent_path()));
        const bool changed = ledgerProblem_ != message;
        ledgerProblem_ = message;
        if (changed)
            for (const Uuid& id : sessionOrder_) reportActivity(id);
        startTimerIfNeeded();
    }

    // At quit: a change waiting for its save is saved now.
    void finalSave() {
        if (ledgerSaveAt_) saveLedgerNow();
        stream_.unwatchAll();
        parents_.unwatchAll();
    }

    // MARK: Mounts

    void watchMounts() {
        mountsFD_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (mountsFD_ < 0) return;
        mounts_ = readMounts();
        mountNotifier_ = std::make_unique<QSocketNotifier>(mountsFD_, QSocketNotifier::Exception);
        QObject::connect(mountNotifier_.get(), &QSocketNotifier::activated, context_, [this] {
            std::string current = readMounts();
            if (current == mounts_) return;
            mounts_ = std::move(current);
            rebuildSessions({});
        });
    }

    std::string readMounts() const {
        std::string content;
        ::lseek(mountsFD_, 0, SEEK_SET);
        char buffer[8192];
        for (ssize_t n; (n = ::read(mountsFD_, buffer, sizeof buffer)) > 0;) content.append(buffer, std::size_t(n));
        return content;
    }

    // MARK: Time

    std::optional<double> nextDeadline() const {
        std::optional<double> next;
        for (const auto& deadline : {eventFlushAt_, tickAt_, ledgerSaveAt_, lockRetryAt_})
            if (deadline && (!next || *deadline < *next)) next = deadline;
        return next;
    }

    // Runs what is due at `time` (the earliest first); false when nothing is.
    bool runOneDue(double time) {
        const auto next = nextDeadline();
        if (!next || *next > time) return false;
        if (eventFlushAt_ == next) {
            eventFlushAt_.reset();
            flushEvents();
        } else if (tickAt_ == next) {
            tick();
        } else if (ledgerSaveAt_ == next) {
            saveLedgerNow();
        } else {
            retryLock();
        }
        return true;
    }

    void runDue() {
        while (runOneDue(now())) {
        }
        armWake();
    }

    void armWake() {
        if (options_.manualClock) return;
        const auto next = nextDeadline();
        if (!next) {
            wake_.stop();
            return;
        }
        wake_.start(std::max(0, int(std::ceil((*next - now()) * 1000))));
    }

    void advanceTime(double seconds) {
        readEvents();
        readParentEvents();
        const double target = manualNow_ + seconds;
        for (auto next = nextDeadline(); next && *next <= target; next = nextDeadline()) {
            manualNow_ = std::max(manualNow_, *next);
            runOneDue(manualNow_);
            readEvents();
            readParentEvents();
        }
        manualNow_ = target;
    }

    Snapshot snapshot() const {
        Snapshot state;
        state.ledger = ledger_;
        for (const auto& [id, session] : sessions_) state.pending += session.pending.size();
        state.inFlight = inFlight_.size();
        state.sessions = sessions_.size();
        state.watches = stream_.watchCount();
        state.ticking = tickAt_.has_value();
        state.ledgerSaves = ledgerSaves_;
        state.jobsStarted = jobsStarted_;
        return state;
    }

    void injectOverflow() { queueEvent({{}, FolderEvent::Kind::overflow, {}}); }

    static constexpr const char* lockFileName = "watched-folders.lock";

private:
    struct PresetCache {
        std::optional<std::int64_t> modified;
        std::map<std::string, ProcessParams> presets;
    };

    QPointer<WatchedFoldersStore> store_;
    const Options& options_;
    OperationQueue& processing_;
    std::shared_ptr<std::atomic<bool>> quitting_;
    std::shared_ptr<std::atomic<bool>> programQuits_;
    QObject* context_;
    std::atomic<std::uint64_t>& jobsStarted_;

    QElapsedTimer clock_;
    double manualNow_ = 0;
    QTimer wake_;
    std::optional<double> eventFlushAt_;
    std::optional<double> tickAt_;
    std::optional<double> ledgerSaveAt_;
    int ledgerSaves_ = 0;
    double lastSaveSeconds_ = 0; // how long the last save took, on the machine's clock
    // The last save failed: what the folders' rows say, until a save works.
    std::optional<std::string> ledgerProblem_;
    double ledgerBackoff_ = firstWriteRetry;
    std::optional<DiskSpace> ledgerSpace_; // of the ledger's disk when the last save failed

    LedgerLock lock_;
    // While another copy holds the lock (or it cannot be taken): what the folders' rows say, when
    // the engine tries again, and what it was asked meanwhile.
    std::optional<std::string> lockProblem_;
    std::optional<double> lockRetryAt_;
    std::set<Uuid> baselineMeanwhile_;
    std::set<Uuid> forgottenMeanwhile_;

    FolderEventStream stream_;
    std::unique_ptr<QSocketNotifier> streamNotifier_;
    FolderEventStream parents_; // the folders holding the roots
    std::unique_ptr<QSocketNotifier> parentsNotifier_;
    std::vector<FolderEvent> queuedEvents_;
    std::set<std::pair<int, std::string>> queuedEventKeys_;
    int mountsFD_ = -1;
    std::string mounts_;
    std::unique_ptr<QSocketNotifier> mountNotifier_;

    std::vector<WatchedFolder> configured_;
    std::map<Uuid, Session> sessions_;
    std::vector<Uuid> sessionOrder_; // the order of `configured_`: the first session holding a path owns it
    std::set<std::string> inFlight_;
    WatchedFolderLedger ledger_;
    std::optional<PresetCache> presetCache_;
};

struct WatchedFolderEngine::Impl {
    Options options;
    QThread thread;
    QObject* context = nullptr; // lives on `thread`
    std::unique_ptr<Core> core; // made and destroyed on `thread`
    std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> programQuits = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> jobsStarted{0};
    std::unique_ptr<OperationQueue> processing;
    bool shutDown = false;

    template <class Work>
    void post(Work work) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    }
    template <class Work>
    void runBlocking(Work work) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::BlockingQueuedConnection);
    }
};

WatchedFolderEngine::WatchedFolderEngine(WatchedFoldersStore* store, Options options) : impl_(std::make_unique<Impl>()) {
    if (options.ledgerFile.empty()) options.ledgerFile = Folders::appSupportDirectory() / ledgerFileName;
    if (options.presetsFile.empty()) options.presetsFile = Folders::presets();
    impl_->options = std::move(options);
    const int width = impl_->options.processingWidth > 0 ? impl_->options.processingWidth
                                                         : std::max(1, OperationQueue::activeProcessorCount() / 2);
    impl_->processing = std::make_unique<OperationQueue>(width, QualityOfService::utility);
    impl_->thread.setObjectName(QStringLiteral("com.orvanesoftware.pluff.watched-folders"));
    impl_->context = new QObject;
    impl_->context->moveToThread(&impl_->thread);
    QObject::connect(&impl_->thread, &QThread::finished, impl_->context, &QObject::deleteLater);
    impl_->thread.start(QThread::LowPriority);
    Impl* impl = impl_.get();
    // Made on the engine's thread, which reads the ledger there: the caller (the program starting)
    // does not wait for it, and what is asked of the engine meanwhile runs once it is made.
    impl->post([impl, store = QPointer<WatchedFoldersStore>(store)] {
        impl->core = std::make_unique<Core>(store, impl->options, *impl->processing, impl->quitting,
                                            impl->programQuits, impl->context, impl->jobsStarted);
    });
}

WatchedFolderEngine::~WatchedFolderEngine() { shutdown(); }

void WatchedFolderEngine::configure(const std::vector<WatchedFolder>& folders, const std::set<Uuid>& baseline) {
    if (impl_->shutDown) return;
    Impl* impl = impl_.get();
    impl->post([impl, folders, baseline] { impl->core->configure(folders, baseline); });
}

void WatchedFolderEngine::forget(const Uuid& folder) {
    if (impl_->shutDown) return;
    Impl* impl = impl_.get();
    impl->post([impl, folder] { impl->core->forget(folder); });
}

void WatchedFolderEngine::noteQuitting() { *impl_->programQuits = true; }

void WatchedFolderEngine::shutdown() {
    if (impl_->shutDown) return;
    impl_->shutDown = true;
    *impl_->quitting = true;
    impl_->processing->cancelAllOperations();
    impl_->processing->waitUntilAllOperationsAreFinished();
    Impl* impl = impl_.get();
    // The results of the jobs that ran are queued before this, so they are in the ledger saved.
    impl->runBlocking([impl] {
        impl->core->finalSave();
        impl->core.reset();
    });
    impl_->thread.quit();
    impl_->thread.wait();
}

void WatchedFolderEngine::advanceTime(double seconds) {
    Impl* impl = impl_.get();
    impl->runBlocking([impl, seconds] { impl->core->advanceTime(seconds); });
}

void WatchedFolderEngine::injectOverflow() {
    Impl* impl = impl_.get();
    impl->post([impl] { impl->core->injectOverflow(); });
}

WatchedFolderEngine::Snapshot WatchedFolderEngine::snapshot() {
    Snapshot state;
    Impl* impl = impl_.get();
    impl->runBlocking([impl, &state] { state = impl->core->snapshot(); });
    return state;
}

} // namespace pluff

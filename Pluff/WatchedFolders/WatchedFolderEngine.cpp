#include "Pluff/WatchedFolders/WatchedFolderEngine.h"

#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/WatchedFolders/FolderEventStream.h"
#include "PluffCore/Image/ImageCompleteness.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Localized.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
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
constexpr double ledgerSaveDelay = 2;

const char* const folderMissing =
    "Pluff can’t find this folder. It may have been moved, or be on a drive that isn’t connected.";
const char* const accessRefused = "Pluff no longer has permission to open this folder. Choose it again.";
const char* const presetMissing = "Choose a preset for this folder.";
const char* const presetDeleted = "This folder’s preset was deleted. Choose another preset.";
const char* const noExportFolder =
    "This folder’s preset doesn’t have an export folder. Choose a different place to save.";
const char* const watchLimit =
    "Pluff can’t watch this folder for new images: the system limit on watched folders was reached.";

// A folder the program can read and write; "opening" one is no more on this system.
bool canUse(const fs::path& folder) {
    return isExistingDirectory(folder) && ::access(folder.c_str(), R_OK | W_OK | X_OK) == 0;
}

fs::path resolvedLinks(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? standardizedPath(path) : real;
}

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

struct Session {
    WatchedFolder folder;
    fs::path root; // symbolic links resolved
    std::optional<fs::path> presetFolder;
    std::vector<std::vector<std::string>> excluded;
    std::map<std::string, Pending> pending;
    WatchedFolderBatch batch;
};

} // namespace

// The engine's state, on its thread only.
class WatchedFolderEngine::Core {
public:
    Core(QPointer<WatchedFoldersStore> store, const Options& options, OperationQueue& processing,
         std::shared_ptr<std::atomic<bool>> quitting, QObject* context, std::atomic<std::uint64_t>& jobsStarted)
        : store_(std::move(store)), options_(options), processing_(processing), quitting_(std::move(quitting)),
          context_(context), jobsStarted_(jobsStarted), stream_(options.watchLimit) {
        clock_.start();
        ledger_ = loadLedger(options_.ledgerFile);
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wake_, &QTimer::timeout, context, [this] { runDue(); });
        if (stream_.descriptor() >= 0) {
            streamNotifier_ = std::make_unique<QSocketNotifier>(stream_.descriptor(), QSocketNotifier::Read);
            QObject::connect(streamNotifier_.get(), &QSocketNotifier::activated, context, [this] { readEvents(); });
        }
        if (options_.watchesMounts) watchMounts();
    }

    ~Core() {
        if (mountsFD_ >= 0) ::close(mountsFD_);
    }

    double now() const { return options_.manualClock ? manualNow_ : double(clock_.nsecsElapsed()) / 1e9; }

    // MARK: Configuration

    void configure(std::vector<WatchedFolder> folders, const std::set<Uuid>& baseline) {
        configured_ = std::move(folders);
        rebuildSessions(baseline);
    }

    void forget(const Uuid& folder) {
        ledger_.forget(folder);
        scheduleLedgerSave();
    }

    void rebuildSessions(const std::set<Uuid>& baseline) {
        // Batches not yet summarised are told before their sessions go.
        for (const Uuid& id : sessionOrder_) {
            const Session& session = sessions_.at(id);
            if (!session.batch.isEmpty()) postBatch(session.batch, session.folder.name());
        }
        stream_.unwatchAll();
        queuedEvents_.clear();
        queuedEventKeys_.clear();
        eventFlushAt_.reset();
        sessions_.clear();
        sessionOrder_.clear();
        presetCache_.reset();

        for (const WatchedFolder& folder : configured_) {
            auto session = makeSession(folder);
            if (!session) continue;
            if (!watchDirectory(session->root, true)) {
                report(WatchedFolderStatus::problem(localized(watchLimit)), folder.id);
                continue;
            }
            sessionOrder_.push_back(folder.id);
            sessions_.emplace(folder.id, std::move(*session));
            report(WatchedFolderStatus::watching(), folder.id);
        }
        const std::vector<Uuid> ids = sessionOrder_;
        for (const Uuid& id : ids) {
            const bool isBaseline = baseline.contains(id) || !ledger_.folders.contains(id);
            if (isBaseline) ledger_.folders[id] = {};
            scan(id, std::nullopt, isBaseline);
        }
        if (!baseline.empty() || !sessions_.empty()) scheduleLedgerSave();
        startTimerIfNeeded();
    }

    std::optional<Session> makeSession(const WatchedFolder& folder) {
        const auto resolved = resolveBookmark(folder.bookmark);
        if (!resolved || !isExistingDirectory(resolved->url)) {
            report(WatchedFolderStatus::problem(localized(folderMissing)), folder.id);
            return std::nullopt;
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

    void report(const WatchedFolderStatus& status, const Uuid& id) {
        std::optional<std::string> name;
        for (const WatchedFolder& folder : configured_)
            if (folder.id == id) {
                name = folder.name();
                break;
            }
        runOnMainThread([store = store_, notices = options_.notices, status, id, name] {
            if (store) store->setStatus(status, id);
            if (!notices) return;
            if (status.kind == WatchedFolderStatus::Kind::problem && name) notices->postProblem(status.message, id, *name);
            else notices->clearProblem(id);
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
            if (standardizedPath(path) == session.root || relativeComponents(path, session.root)) return id;
        }
        return std::nullopt;
    }

    void handleEvents(const std::vector<FolderEvent>& events) {
        for (const FolderEvent& event : events) {
            if (event.kind == FolderEvent::Kind::overflow) {
                const std::vector<Uuid> ids = sessionOrder_;
                for (const Uuid& id : ids) scan(id, std::nullopt, false);
                continue;
            }
            const auto id = sessionContaining(event.path);
            if (!id) continue;
            if (event.kind == FolderEvent::Kind::rootChanged) {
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
        if (found == sessions_.end()) return;
        const Session& session = found->second;
        const fs::path folder = directory.value_or(session.root);
        const WatchedFolder record = session.folder;
        const fs::path root = session.root;
        const auto excluded = session.excluded;

        std::vector<fs::path> listed;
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
                listed.push_back(entry.path());
                if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
                const auto components = relativeComponents(entry.path(), root);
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
                if (!it->path().filename().string().starts_with('.')) listed.push_back(it->path());
        }
        if (limitReached) {
            endSession(id, localized(watchLimit));
            return;
        }
        for (const fs::path& item : listed) consider(item, id, baseline);
        // A listing that failed (the folder moved away, its drive went) says nothing of what is
        // gone: nothing is pruned then, so its images are not processed again when it is back.
        if (!directory && !baseline && !listingFailed) {
            std::set<std::string> keys;
            for (const fs::path& item : listed)
                if (auto components = relativeComponents(item, root)) keys.insert(inputKey(*components));
            if (ledger_.prune(id, keys)) scheduleLedgerSave();
        }
        startTimerIfNeeded();
    }

    void consider(const fs::path& url, const Uuid& id, bool baseline) {
        auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        Session& session = found->second;
        const auto components = relativeComponents(url, session.root);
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
        if (!inFlight_.empty()) return true;
        for (const auto& [id, session] : sessions_)
            if (!session.pending.empty() || !session.batch.isEmpty()) return true;
        return false;
    }

    void startTimerIfNeeded() {
        if (tickAt_ || !hasWork()) return;
        tickAt_ = now() + tickInterval;
        armWake();
    }

    void tick() {
        const double time = now();
        const std::vector<Uuid> ids = sessionOrder_;
        for (const Uuid& id : ids) {
            auto found = sessions_.find(id);
            if (found == sessions_.end()) continue;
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
                        ++session.batch.failed;
                        session.batch.lastActivity = time;
                        runOnMainThread([store = store_, id] {
                            if (store) store->recordFailure(id);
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
            for (const auto& [key, url] : ready) enqueue(key, url, id);
            flushBatchIfQuiet(id, time);
        }
        tickAt_.reset();
        if (hasWork()) tickAt_ = time + tickInterval;
    }

    void enqueue(const std::string& key, const fs::path& source, const Uuid& id) {
        auto found = sessions_.find(id);
        if (found == sessions_.end() || !found->second.folder.presetID) return;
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
        report(WatchedFolderStatus::processing(inFlightCount(id)), id);

        WatchedJobContext context;
        context.analysers = options_.analysers.get();
        context.waitForDescriptions = options_.waitForDescriptions;
        context.cancelled = quitting_;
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
        if (result.input) ledger_.setFingerprint(*result.input, job.key, job.folderID);
        if (result.output && result.outputFingerprint) {
            if (auto components = relativeComponents(*result.output, job.root))
                ledger_.setFingerprint(*result.outputFingerprint, inputKey(*components), job.folderID);
        }
        // Outputs that replace originals are recorded too: they tell a later input with the same
        // base name that the file there is another input's.
        if (result.output) ledger_.setOutput(*result.output, job.key, job.folderID);
        scheduleLedgerSave();

        if (auto found = sessions_.find(job.folderID); found != sessions_.end()) {
            WatchedFolderBatch& batch = found->second.batch;
            if (result.output) {
                ++batch.processed;
                batch.bytesSaved += result.bytesSaved;
                batch.outputURLs.push_back(*result.output);
            } else {
                ++batch.failed;
            }
            batch.lastActivity = time;
            const int count = inFlightCount(job.folderID);
            report(count == 0 ? WatchedFolderStatus::watching() : WatchedFolderStatus::processing(count), job.folderID);
        }
        runOnMainThread([store = store_, defaults = options_.defaults, id = job.folderID, success = bool(result.output),
                         bytesSaved = result.bytesSaved] {
            if (!success) {
                if (store) store->recordFailure(id);
                return;
            }
            if (store) store->recordProcessed(id, bytesSaved);
            if (bytesSaved == 0) return;
            UserDefaults& settings = defaults ? *defaults : UserDefaults::shared();
            addBytesSaved(settings, bytesSaved);
        });
        startTimerIfNeeded();
    }

    static void addBytesSaved(UserDefaults& settings, std::uint64_t bytesSaved) {
        constexpr auto largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        const std::uint64_t stored = std::uint64_t(std::max<long long>(settings.integerValue(totalBytesSavedKey).value_or(0), 0));
        const std::uint64_t added = std::min(bytesSaved, largest);
        settings.setValue(totalBytesSavedKey, qint64(std::min(stored + added, largest)));
    }

    void scheduleLedgerSave() {
        ledgerSaveAt_ = now() + ledgerSaveDelay;
        armWake();
    }

    void saveLedgerNow() {
        ledgerSaveAt_.reset();
        saveLedger(ledger_, options_.ledgerFile);
        ++ledgerSaves_;
    }

    // At quit: a change waiting for its save is saved now.
    void finalSave() {
        if (ledgerSaveAt_) saveLedgerNow();
        stream_.unwatchAll();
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
        for (const auto& deadline : {eventFlushAt_, tickAt_, ledgerSaveAt_})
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
        } else {
            saveLedgerNow();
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
        const double target = manualNow_ + seconds;
        for (auto next = nextDeadline(); next && *next <= target; next = nextDeadline()) {
            manualNow_ = std::max(manualNow_, *next);
            runOneDue(manualNow_);
            readEvents();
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

    void injectOverflow() { queueEvent({{}, FolderEvent::Kind::overflow}); }

    static constexpr const char* totalBytesSavedKey = "totalBytesSavedKey";

private:
    struct PresetCache {
        std::optional<std::int64_t> modified;
        std::map<std::string, ProcessParams> presets;
    };

    QPointer<WatchedFoldersStore> store_;
    const Options& options_;
    OperationQueue& processing_;
    std::shared_ptr<std::atomic<bool>> quitting_;
    QObject* context_;
    std::atomic<std::uint64_t>& jobsStarted_;

    QElapsedTimer clock_;
    double manualNow_ = 0;
    QTimer wake_;
    std::optional<double> eventFlushAt_;
    std::optional<double> tickAt_;
    std::optional<double> ledgerSaveAt_;
    int ledgerSaves_ = 0;

    FolderEventStream stream_;
    std::unique_ptr<QSocketNotifier> streamNotifier_;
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
    impl->runBlocking([impl, store = QPointer<WatchedFoldersStore>(store)] {
        impl->core = std::make_unique<Core>(store, impl->options, *impl->processing, impl->quitting, impl->context,
                                            impl->jobsStarted);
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

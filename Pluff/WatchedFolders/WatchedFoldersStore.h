#pragma once
// The one owner of the user's watched folders: the list as "watched-folders.json" keeps it, each
// folder's status and counters since launch, and whether finished batches are announced. It hands
// the enabled folders to the engine after every change; the engine reports back through it.
//
// - Main thread only; every change is published at once by the signal of what changed.
// - Before `attach` the store only holds what it read: nothing is saved and no engine is told.
//   From then on every change saves the list (atomically; a file that did not read whole is first
//   set aside beside it) and reconfigures the engine.
// - The list is read record by record: a damaged record is dropped alone.
// - Bookmarks are made here, when a folder is added or chosen again; resolving them and opening
//   the folders is the engine's business.

#include "Pluff/Runtime/SettingKey.h"
#include "Pluff/WatchedFolders/WatchedFolder.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pluff {

class UserDefaults;

// What a folder is doing now.
struct WatchedFolderStatus {
    enum class Kind { processing, problem, off, watching };
    Kind kind = Kind::watching;
    int count = 0;       // processing: the folder's files being processed now
    std::string message; // problem: the sentence the folder's row shows
    // problem: the folder is still watched, but what it makes cannot be written (the disk is full,
    // …); its images wait and are processed once writing works again.
    bool stillWatching = false;

    static WatchedFolderStatus processing(int count) { return {Kind::processing, count, {}}; }
    static WatchedFolderStatus problem(std::string message) { return {Kind::problem, 0, std::move(message)}; }
    static WatchedFolderStatus writeProblem(std::string message) { return {Kind::problem, 0, std::move(message), true}; }
    static WatchedFolderStatus off() { return {Kind::off, 0, {}}; }
    static WatchedFolderStatus watching() { return {Kind::watching, 0, {}}; }
    bool operator==(const WatchedFolderStatus&) const = default;
};

// A folder's counters since launch.
struct WatchedFolderActivity {
    // The inputs told as failed, oldest first, for revealing: one leaves the list when it is
    // processed after all (an image that waited for its output's disk), and the list keeps the
    // latest `failedFileLimit`.
    static constexpr std::size_t failedFileLimit = 500;

    std::int64_t processedCount = 0;
    std::int64_t failedCount = 0;
    std::uint64_t bytesSaved = 0;
    std::vector<std::filesystem::path> failedFiles;
    // Why, for those of `failedFiles` whose failure the engine could tell: a damaged file in its
    // decoder's words, a decode too large, a write that failed.
    std::map<std::filesystem::path, std::string> failureReasons;
    bool operator==(const WatchedFolderActivity&) const = default;
};

// What the store asks of the engine; both calls return at once.
class WatchedFolderConfiguration {
public:
    virtual ~WatchedFolderConfiguration() = default;
    // The enabled folders in list order, and those whose present files count as handled.
    virtual void configure(const std::vector<WatchedFolder>& folders, const std::set<Uuid>& baseline) = 0;
    // Drops what the engine remembers of the folder.
    virtual void forget(const Uuid& folder) = 0;
};

class WatchedFoldersStore : public QObject {
    Q_OBJECT
public:
    // Whether a processed image of a watched folder is announced in a notification.
    static constexpr SettingKey<bool> notifyKey{"watchedFoldersNotifyKey", true};
    static constexpr const char* fileName = "watched-folders.json";

    // The application's store: its settings and "watched-folders.json" in the application-support
    // folder, made on first use.
    static WatchedFoldersStore& shared();

    WatchedFoldersStore(UserDefaults& defaults, std::filesystem::path file, QObject* parent = nullptr);

    const std::vector<WatchedFolder>& folders() const { return m_folders; }
    const WatchedFolder* folder(const Uuid& id) const;
    std::optional<WatchedFolderStatus> status(const Uuid& id) const;
    WatchedFolderActivity activity(const Uuid& id) const;
    bool notifiesWhenProcessed() const { return m_notifiesWhenProcessed; }
    void setNotifiesWhenProcessed(bool notifies);
    bool hasEnabledFolders() const;
    const std::filesystem::path& file() const { return m_file; }

    // Adds the folder at the end, enabled, with its files present taken as handled. False when
    // the same path (standardized, links not resolved) is watched already, or it is no folder.
    bool add(const std::filesystem::path& folder, const std::optional<std::string>& presetID);
    // Replaces the record of the same id; nothing when there is none or it is unchanged. Files
    // present when the folder is switched on or its subfolders begin to count are taken as handled.
    void update(const WatchedFolder& folder);
    // Removes the folder with the record's id with its status and counters.
    void remove(const WatchedFolder& folder);
    // Points the folder with the record's id at another location, its other fields kept.
    void relocate(const WatchedFolder& folder, const std::filesystem::path& location);
    // Attaches the engine (replacing an earlier one), then saves and configures it.
    void attach(std::shared_ptr<WatchedFolderConfiguration> engine);

    // Reports from the engine.
    void setStatus(const WatchedFolderStatus& status, const Uuid& folder);
    // `file`: the input, when known.
    void recordProcessed(const Uuid& folder, std::uint64_t bytesSaved, const std::filesystem::path& file = {});
    void recordFailure(const Uuid& folder, const std::filesystem::path& file = {},
                       const std::optional<std::string>& reason = std::nullopt);
    void updateBookmark(const QByteArray& bookmark, const Uuid& folder);

signals:
    void foldersChanged();
    void statusesChanged();
    void activityChanged();
    void notifiesWhenProcessedChanged();

private:
    void apply();
    void save();

    std::vector<WatchedFolder> m_folders;
    std::map<Uuid, WatchedFolderStatus> m_statuses;
    std::map<Uuid, WatchedFolderActivity> m_activity;
    bool m_notifiesWhenProcessed = true;
    std::shared_ptr<WatchedFolderConfiguration> m_engine;
    UserDefaults& m_defaults;
    std::filesystem::path m_file;
    std::set<Uuid> m_baselineIDs;
};

} // namespace pluff

#pragma once
// Folder grants and the recent export folders.
//
// - A bookmark is the absolute path of a folder (or file) as UTF-8 bytes. Resolving one answers
//   the location while something exists there and nothing otherwise (empty bytes, a relative path,
//   a folder that was deleted or moved). Bookmarks never go stale here, so the bytes to keep are
//   always the bytes given.
// - Security scopes do not exist on this system: starting and stopping one only records which
//   grants are in use, so that a grant is resolved once per process.
// - Every comparison of folders compares standardized paths (dot segments and redundant
//   separators resolved lexically, no trailing separator, symbolic links not resolved) as texts.
// - Both stores keep their state in the QSettings they are given, under "folderAccessBookmarksKey"
//   and "recentExportFoldersKey". They are used on the main thread only; resolveBookmark and the
//   path helpers are safe on any thread. Nothing here throws.

#include <QByteArray>
#include <QSettings>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pluff {

std::filesystem::path standardizedPath(const std::filesystem::path& path);
// The folder itself (standardized), then each parent up to and including "/".
std::vector<std::filesystem::path> folderAndAncestors(const std::filesystem::path& folder);

QByteArray makeBookmark(const std::filesystem::path& location);

struct ResolvedBookmark {
    std::filesystem::path url;
    QByteArray bookmark; // the bytes to keep from now on
};
std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bookmark);

class FolderAccessStore {
public:
    static constexpr const char* settingsKey = "folderAccessBookmarksKey";

    // `isWritable` tells whether the process may already write to a folder without a grant; by
    // default the file system's own answer for the current user.
    explicit FolderAccessStore(QSettings& settings,
                               std::function<bool(const std::filesystem::path&)> isWritable = {});
    static FolderAccessStore& shared();

    // The grant of the folder itself or of its nearest ancestor that has one.
    std::optional<std::pair<std::filesystem::path, QByteArray>>
    grant(const std::filesystem::path& covering) const;
    // The folder's standardized location when it can be written to now, or nothing when the user
    // must grant it. A grant that no longer resolves, or resolves elsewhere, is forgotten.
    std::optional<std::filesystem::path> accessibleURL(const std::filesystem::path& folder);
    void recordGrant(const QByteArray& bookmark, const std::filesystem::path& folder);
    void revokeGrant(const std::filesystem::path& folder);

    const std::map<std::string, QByteArray>& bookmarks() const { return bookmarks_; }
    bool isScopeActive(const std::filesystem::path& grantedFolder) const;
    int scopesStarted() const { return scopesStarted_; }

private:
    void save();

    QSettings& settings_;
    std::function<bool(const std::filesystem::path&)> isWritable_;
    std::map<std::string, QByteArray> bookmarks_;
    std::map<std::string, std::filesystem::path> activeScopes_;
    int scopesStarted_ = 0;
};

class ExportFolderHistory {
public:
    static constexpr const char* settingsKey = "recentExportFoldersKey";
    static constexpr int maximumCount = 5;

    struct Folder {
        QByteArray bookmark;
        std::filesystem::path url;
        bool operator==(const Folder&) const = default;
        // The standardized path.
        std::string id() const;
        // "Parent / Name", or the name alone for a folder directly below the root.
        std::string displayName() const;
    };

    // Loads the stored list: entries that are empty or no longer resolve are dropped, the same
    // folder twice keeps its first entry, at most five remain; a changed list is stored back.
    explicit ExportFolderHistory(QSettings& settings);
    static ExportFolderHistory& shared();

    std::vector<Folder> folders;

    // Puts the folder first (a former entry for it goes); nothing happens when it does not resolve.
    void record(const QByteArray& bookmark);
    void save();

    // The destination menu's folders: the current folder keeps its place in the list (or comes
    // first when it is not there) and is always among the `limit` entries.
    static std::vector<Folder> menuFolders(const std::optional<Folder>& current,
                                           std::vector<Folder> list, int limit);

private:
    QSettings& settings_;
};

} // namespace pluff

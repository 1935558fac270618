/*
 * Keeps two settings-backed lists, the folders the user has granted write access to and the recent
 * export folders, on top of a few path helpers. Both hold bookmarks, which are plain path bytes
 * that resolveBookmark turns back into a location while something exists there. Folders are
 * matched by the text of standardizedPath, so every lookup key goes through it first. Each store
 * loads its list once on construction, then works from memory and writes the whole list back on a
 * change.
 */
#include "Pluff/Runtime/FolderAccess.h"

#include <QVariant>

#include <algorithm>
#include <system_error>

#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

// Purely lexical, so the path need not exist: "/a/./b/../c/" normalizes to "/a/c/", and the loop
// then drops the trailing slash. Stopping at one character keeps "/" itself.
fs::path standardizedPath(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

std::vector<fs::path> folderAndAncestors(const fs::path& folder) {
    std::vector<fs::path> list{standardizedPath(folder)};
    while (true) {
        const fs::path& current = list.back();
        if (current.empty() || current == current.root_path() || !current.has_parent_path()) break;
        // The parent is a path of its own, made before push_back, because growing the list may
        // invalidate `current`.
        fs::path parent = standardizedPath(current.parent_path());
        if (parent == current) break;
        list.push_back(parent);
    }
    return list;
}

QByteArray makeBookmark(const fs::path& location) {
    return QByteArray::fromStdString(standardizedPath(location).string());
}

std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bookmark) {
    // A NUL byte would end the path early in system calls, so a different location would be
    // checked than the bytes name.
    if (bookmark.isEmpty() || bookmark.contains('\0')) return std::nullopt;
    fs::path path(bookmark.toStdString());
    if (!path.is_absolute()) return std::nullopt;
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;
    return ResolvedBookmark{standardizedPath(path), bookmark};
}

// MARK: - Folder grants

FolderAccessStore::FolderAccessStore(QSettings& settings,
                                     std::function<bool(const fs::path&)> isWritable)
    : settings_(settings), isWritable_(std::move(isWritable)) {
    if (!isWritable_) {
        isWritable_ = [](const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; };
    }
    const QVariant stored = settings_.value(settingsKey);
    if (stored.typeId() != QMetaType::QVariantMap) return;
    // Gathered apart from bookmarks_, so a corrupt entry halfway through leaves the store empty
    // instead of half filled.
    std::map<std::string, QByteArray> read;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() != QMetaType::QByteArray) return; // a corrupt entry: start empty
        read[it.key().toStdString()] = it.value().toByteArray();
    }
    bookmarks_ = std::move(read);
}

FolderAccessStore& FolderAccessStore::shared() {
    // Declared before the store, which keeps a reference to it; statics are destroyed in reverse
    // order, so the settings outlive the store.
    static QSettings settings;
    static FolderAccessStore store(settings);
    return store;
}

std::optional<std::pair<fs::path, QByteArray>>
FolderAccessStore::grant(const fs::path& covering) const {
    if (bookmarks_.empty()) return std::nullopt;
    // The list runs from the folder upwards, so the nearest grant wins: with grants for "/a" and
    // "/a/b", "/a/b/c" gets the one for "/a/b".
    for (const fs::path& entry : folderAndAncestors(covering)) {
        auto it = bookmarks_.find(entry.string());
        if (it != bookmarks_.end()) return std::make_pair(entry, it->second);
    }
    return std::nullopt;
}

std::optional<fs::path> FolderAccessStore::accessibleURL(const fs::path& folder) {
    const fs::path target = standardizedPath(folder);
    if (isWritable_(target)) return target;
    auto granted = grant(target);
    if (!granted) return std::nullopt;
    const std::string key = granted->first.string();
    // A grant already in use is not resolved again; revokeGrant clears this entry as well, so a
    // later grant for the folder starts afresh.
    if (activeScopes_.count(key)) return target;
    auto resolved = resolveBookmark(granted->second);
    // recordGrant stores bookmark and folder without comparing them, so a bookmark leading to
    // another folder is found out here.
    if (!resolved || resolved->url.string() != key) {
        revokeGrant(granted->first);
        return std::nullopt;
    }
    if (resolved->bookmark != granted->second) {
        bookmarks_[key] = resolved->bookmark;
        save();
    }
    activeScopes_[key] = resolved->url;
    ++scopesStarted_;
    return target;
}

void FolderAccessStore::recordGrant(const QByteArray& bookmark, const fs::path& folder) {
    bookmarks_[standardizedPath(folder).string()] = bookmark;
    save();
}

void FolderAccessStore::revokeGrant(const fs::path& folder) {
    const std::string key = standardizedPath(folder).string();
    bookmarks_.erase(key);
    activeScopes_.erase(key);
    save();
}

bool FolderAccessStore::isScopeActive(const fs::path& grantedFolder) const {
    return activeScopes_.count(standardizedPath(grantedFolder).string()) > 0;
}

void FolderAccessStore::save() {
    QVariantMap map;
    for (const auto& [key, bookmark] : bookmarks_) map.insert(QString::fromStdString(key), bookmark);
    settings_.setValue(settingsKey, map);
}

// MARK: - Recent export folders

std::string ExportFolderHistory::Folder::id() const { return standardizedPath(url).string(); }

std::string ExportFolderHistory::Folder::displayName() const {
    const fs::path path = standardizedPath(url);
    const std::string name = path.filename().string();
    const fs::path parent = path.parent_path();
    const std::string parentName = parent.filename().string();
    // "/data/photos/june" reads "photos / june", while "/data" has only the root above it and
    // reads "data".
    if (parentName.empty() || parentName == "/" || parent == parent.root_path()) return name;
    return parentName + " / " + name;
}

ExportFolderHistory::ExportFolderHistory(QSettings& settings) : settings_(settings) {
    QVariantList stored;
    const QVariant value = settings_.value(settingsKey);
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        stored = value.toList();
        // A single element that is not bytes discards the whole list, so a list of strings ends up
        // empty.
        for (const QVariant& element : stored) {
            if (element.typeId() != QMetaType::QByteArray) {
                stored.clear();
                break;
            }
        }
    }
    for (const QVariant& element : stored) {
        auto resolved = resolveBookmark(element.toByteArray());
        if (!resolved) continue;
        Folder folder{resolved->bookmark, resolved->url};
        // Compared by id, since different bytes can name one folder, such as "/a/b" and "/a/b/".
        const bool taken = std::any_of(folders.begin(), folders.end(),
                                       [&](const Folder& f) { return f.id() == folder.id(); });
        if (!taken) folders.push_back(std::move(folder));
    }
    // Cut only after dead and repeated entries are gone, so they take no places: of seven stored
    // with three dead, four stay.
    if (folders.size() > std::size_t(maximumCount)) folders.resize(maximumCount);
    QVariantList held;
    for (const Folder& folder : folders) held.push_back(folder.bookmark);
    if (held != stored) save();
}

ExportFolderHistory& ExportFolderHistory::shared() {
    static QSettings settings;
    static ExportFolderHistory history(settings);
    return history;
}

void ExportFolderHistory::record(const QByteArray& bookmark) {
    auto resolved = resolveBookmark(bookmark);
    if (!resolved) return;
    Folder folder{resolved->bookmark, resolved->url};
    // With A B C D E held, recording C gives C A B D E, and recording F gives F A B C D.
    std::vector<Folder> list{folder};
    for (const Folder& f : folders) {
        if (f.id() != folder.id()) list.push_back(f);
    }
    if (list.size() > std::size_t(maximumCount)) list.resize(maximumCount);
    folders = std::move(list);
    save();
}

void ExportFolderHistory::save() {
    QVariantList list;
    for (const Folder& folder : folders) list.push_back(folder.bookmark);
    settings_.setValue(settingsKey, list);
}

std::vector<ExportFolderHistory::Folder>
ExportFolderHistory::menuFolders(const std::optional<Folder>& current, std::vector<Folder> list,
                                 int limit) {
    // A negative limit counts as 0; cast directly, it would become a huge size.
    const std::size_t count = std::size_t(std::max(limit, 0));
    if (!current) {
        if (list.size() > count) list.resize(count);
        return list;
    }
    const std::string currentID = current->id();
    auto first = std::find_if(list.begin(), list.end(),
                              [&](const Folder& f) { return f.id() == currentID; });
    const bool wasListed = first != list.end();
    const std::size_t index = wasListed ? std::size_t(first - list.begin()) : 0;
    std::erase_if(list, [&](const Folder& f) { return f.id() == currentID; });
    // Nothing before the first match was erased, so the index still fits. The entry put back is
    // `current` itself, with its own bookmark.
    list.insert(list.begin() + std::ptrdiff_t(std::min(index, list.size())), *current);
    if (list.size() <= count) return list;
    list.resize(count);
    const bool kept = std::any_of(list.begin(), list.end(),
                                  [&](const Folder& f) { return f.id() == currentID; });
    // Cut off by the limit, the current folder takes the last place: A B C D with D current and a
    // limit of 3 gives A B D. With a limit of 0 there is no last entry to replace.
    if (!kept && !list.empty()) list.back() = *current;
    return list;
}

} // namespace pluff

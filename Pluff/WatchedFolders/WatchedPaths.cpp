/*
 * Decides which paths inside a watched folder count for it, and holds helpers for its inputs and
 * outputs. relativeComponents turns a path into its parts below the root; isEligible and
 * isEligibleFolder judge the names of those parts, and inputKey joins them into one string. The
 * remaining functions recognize images by extension, keep a marker in an extended attribute of the
 * file, and work out whether an earlier output's name can be used again.
 */
#include "Pluff/WatchedFolders/WatchedPaths.h"

#include "Pluff/Runtime/FolderAccess.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Naming/OutputNames.h"

#include <QMimeDatabase>
#include <QString>

#include <sys/xattr.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// Drops the root slash and the empty part that a trailing slash yields, so "/a/b/" and "/a/b" both
// give {a, b}.
std::vector<std::string> componentsOf(const fs::path& path) {
    std::vector<std::string> components;
    for (const fs::path& part : path) {
        const std::string text = part.string();
        if (!text.empty() && text != "/") components.push_back(text);
    }
    return components;
}

// Standardized, with symbolic links resolved as far as the path exists.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    // When resolving fails, the path as given is standardized instead.
    return standardizedPath(error ? path : result);
}

std::string lowercasedExtension(const std::string& name) { return nameComparisonKey(pathExtension(name)); }

// Compares whole components, so {ab} doesn't count as lying in {a}. The size test must come first,
// because std::equal reads as many elements of `components` as the prefix has.
bool startsWith(const std::vector<std::string>& components, const std::vector<std::string>& prefix) {
    return prefix.size() <= components.size() && std::equal(prefix.begin(), prefix.end(), components.begin());
}

// The rules a folder of the path passes, for the first `folderCount` components.
bool foldersAreEligible(const std::vector<std::string>& components, std::size_t folderCount,
                        const WatchedFolder& folder) {
    // Filled only when outputs go to a subfolder. A folder of that name is then refused at any
    // depth, so that outputs aren't taken as new inputs.
    const std::string outputFolder =
        folder.output == WatchedFolder::Output::subfolder ? nameComparisonKey(folder.effectiveSubfolderName()) : "";
    for (std::size_t i = 0; i < folderCount; ++i) {
        const std::string& name = components[i];
        const std::string extension = lowercasedExtension(name);
        if (!extension.empty() && packageExtensions().contains(extension)) return false;
        if (!outputFolder.empty() && nameComparisonKey(name) == outputFolder) return false;
    }
    return true;
}

} // namespace

const std::set<std::string>& partialFileExtensions() {
    static const std::set<std::string> extensions{"download", "crdownload", "part", "partial", "tmp", "icloud"};
    return extensions;
}

const std::set<std::string>& packageExtensions() {
    static const std::set<std::string> extensions{"app",   "bundle",  "photoslibrary", "rtfd",     "pages",      "key",
                                                  "numbers", "sketch", "xcassets",      "imageset", "appiconset"};
    return extensions;
}

// Both paths are resolved first, so links don't hide that a file lies in the root. The root itself
// and paths outside it give no value: for root /w, /w/a/b.png gives {a, b.png}.
std::optional<std::vector<std::string>> relativeComponents(const fs::path& file, const fs::path& root) {
    const std::vector<std::string> rootParts = componentsOf(resolved(root));
    std::vector<std::string> fileParts = componentsOf(resolved(file));
    if (rootParts.size() >= fileParts.size() || !startsWith(fileParts, rootParts)) return std::nullopt;
    fileParts.erase(fileParts.begin(), fileParts.begin() + std::ptrdiff_t(rootParts.size()));
    return fileParts;
}

// Parts from relativeComponents hold no slash, so two different lists can't give the same key.
std::string inputKey(const std::vector<std::string>& components) {
    std::string key;
    for (const std::string& component : components) {
        if (!key.empty()) key += '/';
        key += component;
    }
    return key;
}

bool isEligible(const std::vector<std::string>& components, const WatchedFolder& folder,
                const std::vector<std::vector<std::string>>& excluded) {
    if (components.empty()) return false;
    if (components.size() > 1 && !folder.includesSubfolders) return false;
    for (const std::string& component : components)
        if (component.starts_with('.')) return false;
    // The file's own name is left out of the count: a folder "a.key" is refused as a package,
    // while a file of that name passes this step.
    if (!foldersAreEligible(components, components.size() - 1, folder)) return false;
    if (partialFileExtensions().contains(lowercasedExtension(components.back()))) return false;
    // {a} refuses {a, b.png} but not a file that is itself named a, hence the size test. An empty
    // entry would be a prefix of every path and is passed over.
    for (const auto& folderParts : excluded)
        if (!folderParts.empty() && folderParts.size() < components.size() && startsWith(components, folderParts))
            return false;
    return true;
}

bool isEligibleFolder(const std::vector<std::string>& components, const WatchedFolder& folder,
                      const std::vector<std::vector<std::string>>& excluded) {
    if (components.empty() || !folder.includesSubfolders) return false;
    for (const std::string& component : components)
        if (component.starts_with('.')) return false;
    // Unlike in isEligible, the last component is a folder too and must pass the same rules;
    // below, an excluded folder is itself refused along with what it contains.
    if (!foldersAreEligible(components, components.size(), folder)) return false;
    for (const auto& folderParts : excluded)
        if (!folderParts.empty() && startsWith(components, folderParts)) return false;
    return true;
}

std::string normalizedPath(const fs::path& path) { return nameComparisonKey(standardizedPath(path).string()); }

bool isImageFile(const fs::path& file) {
    const std::string extension = pathExtension(file.filename().string());
    if (extension.empty()) return false;
    // Asked with a made-up name and by extension only, so the file needn't exist and its content
    // isn't read.
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(QString::fromStdString("file." + extension), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return false;
    if (type.name().startsWith(QLatin1String("image/"))) return true;
    // Accepts types whose own name doesn't begin with "image/" but which derive from one that
    // does.
    for (const QString& ancestor : type.allAncestors())
        if (ancestor.startsWith(QLatin1String("image/"))) return true;
    return false;
}

std::optional<std::string> readWatchedMarker(const fs::path& file) {
    // Called without a buffer, getxattr returns the attribute's size. A missing or empty attribute
    // gives no value, and neither does one whose length changes before the second call.
    const ssize_t size = ::getxattr(file.c_str(), watchedMarkerAttribute, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::string bytes(std::size_t(size), '\0');
    if (::getxattr(file.c_str(), watchedMarkerAttribute, bytes.data(), bytes.size()) != size) return std::nullopt;
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

bool writeWatchedMarker(const fs::path& file, std::string_view marker) {
    if (file.empty()) return false;
    // With flags 0 the attribute is created or replaced. False also covers file systems that don't
    // take such attributes.
    return ::setxattr(file.c_str(), watchedMarkerAttribute, marker.data(), marker.size(), 0) == 0;
}

std::optional<fs::path> reusableOutputURL(const fs::path& planned, const std::optional<fs::path>& previous,
                                          const std::set<std::string>& otherOutputs) {
    if (!previous) return std::nullopt;
    if (normalizedPath(planned.parent_path()) != normalizedPath(previous->parent_path())) return std::nullopt;
    // Folder and stem come from the previous output, the extension from the planned one: planned
    // /o/a.webp and previous /o/a-2.png give /o/a-2.webp.
    const fs::path candidate =
        appendingPathExtension(deletingPathExtension(previous->string()), pathExtension(planned.filename().string()));
    // The set must hold paths in the form normalizedPath gives, or a name taken by another output
    // would not be found.
    if (otherOutputs.contains(normalizedPath(candidate))) return std::nullopt;
    return candidate;
}

} // namespace pluff

/*
 * Gathers what a row shows about an item's files into one comparable value, worked out in full by
 * the constructor. The destination folder is found first, because the subfolders, the displayed
 * directory and the overwrite flag all depend on it. Resolved export folders are kept in one table
 * shared by all rows, which has no lock and so relies on the main thread.
 */
#include "Pluff/ImageList/ImageListRowValues.h"

#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/FolderAccess.h"

#include "PluffCore/Base/Values.h"

#include <map>
#include <mutex>


namespace pluff {

namespace {

// The table is created on first use and lives until the program ends.
std::map<QByteArray, std::filesystem::path>& exportFolderTable() {
    static std::map<QByteArray, std::filesystem::path> table;
    return table;
}

// Letter case folded the simple way, as a file system that ignores case would compare names.
std::string foldedCase(const std::string& text) {
    return QString::fromStdString(text).toCaseFolded().toStdString();
}

} // namespace

// The path is returned by value, so a result stays valid after the table is emptied.
std::optional<std::filesystem::path> cachedExportFolderURL(const QByteArray& bookmark) {
    if (bookmark.isEmpty()) return std::nullopt;
    auto& table = exportFolderTable();
    if (auto found = table.find(bookmark); found != table.end()) return found->second;
    const auto resolved = resolveBookmark(bookmark);
    if (!resolved) return std::nullopt;
    // The limit is tested only after the bookmark resolved, so one that fails never costs the
    // stored folders their place.
    if (table.size() >= exportFolderCacheLimit) table.clear();
    table.emplace(bookmark, resolved->url);
    return resolved->url;
}

std::size_t exportFolderCacheCount() { return exportFolderTable().size(); }

const std::string& userHomePath() { return realHomePath(); }

// The path is standardised before the home folder is shortened, so the comparison sees its final
// form. The slash is added only where it is missing, which keeps a text such as "/" from ending in
// two.
std::string outputDirectoryText(const std::optional<std::filesystem::path>& folder,
                                const std::vector<std::string>& components, const std::string& homePath) {
    if (!folder) return {};
    std::filesystem::path path = *folder;
    for (const std::string& component : components) path /= component;
    std::string text = abbreviatedFolderPath(standardizedPath(path).string(), homePath);
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

ImageListRowValues::ImageListRowValues(const Item& item, const ProcessParams& settings, int64_t index) {
    const auto& url = *item.volatileURL();
    const ExportParams& exportParams = settings.exportParams;
    name = url.originalURL().value_or(url.tmpURL()).filename().string();

    const auto persistentOriginal = url.persistentOriginalURL();
    std::optional<std::filesystem::path> folder;
    if (exportParams.saveToOriginalFolder) {
        // Without a persistent original the folder stays unset, which leaves the directory text
        // empty and the overwrite flag false.
        if (persistentOriginal) folder = persistentOriginal->parent_path();
    } else {
        folder = cachedExportFolderURL(exportParams.exportFolderBookmark);
    }
    // Folder templates see the row's own index, for the folder as for the name.
    const std::vector<std::string> components = folder ? item.relativeFolder(settings, index) : std::vector<std::string>{};
    outputDirectory = outputDirectoryText(folder, components, userHomePath());
    outputName = exportFilename(item, settings, index);

    const std::uint64_t bytes = item.fileSize();
    // A recorded size of 0 counts as unknown, and the working copy on disk is asked instead.
    // Larger values are capped before the cast, since they would turn negative in a signed number.
    size = bytes > 0 ? binaryString(std::int64_t(std::min<std::uint64_t>(bytes, INT64_MAX)))
                     : fileSizeDescription(url.tmpURL()).toStdString();

    // The original is replaced only when the export lands in its very folder, hence no subfolders,
    // and under its name. Case is ignored, so "Photo.JPG" and "photo.jpg" count as one file.
    overwritesOriginal = exportParams.saveToOriginalFolder && exportParams.overwrite && persistentOriginal &&
                         components.empty() &&
                         foldedCase(outputName) == foldedCase(persistentOriginal->filename().string());
}

} // namespace pluff

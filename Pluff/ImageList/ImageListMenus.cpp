/*
 * Decides which items a context menu entry acts on, words its title, and finds the files it can
 * show. Titles go through the localised formats, with counts and names put in afterwards. The path
 * functions build on each other: the output lookup tries the recorded export first and then the
 * path computed from the settings, testing the disk each time. Nothing is cached, so every call
 * sees the files as they are at that moment.
 */
#include "Pluff/ImageList/ImageListMenus.h"

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/FolderAccess.h"

#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Localized.h"

#include <QString>


namespace pluff {

namespace {

// Only the first "%lld" is replaced; a format without one comes back unchanged, without the count.
std::string withCount(const char* format, long long count) {
    std::string text = localized(format);
    if (const auto at = text.find("%lld"); at != std::string::npos) text.replace(at, 4, std::to_string(count));
    return text;
}

} // namespace

// The selection is used only when the clicked item belongs to it and the count exceeds one. The
// targets are then collected from the model rather than from the count, in the order of its items.
std::vector<std::shared_ptr<Item>> imageMenuTargets(const Model& model, const std::shared_ptr<Item>& item,
                                                    bool selected, int selectionCount) {
    if (!(selected && selectionCount > 1)) return {item};
    std::vector<std::shared_ptr<Item>> targets;
    for (const auto& listed : model.items())
        if (model.isSelected(listed)) targets.push_back(listed);
    return targets;
}

// The status is read from the shared describe service at the time of the call, and the order of
// the targets is kept. An empty result means there is nothing to retry.
std::vector<std::shared_ptr<Item>> retryDescribeTargets(const std::vector<std::shared_ptr<Item>>& targets) {
    std::vector<std::shared_ptr<Item>> failed;
    for (const auto& item : targets)
        if (ImageDescribeService::shared().status(*item) == ImageDescriptionStatus::failed) failed.push_back(item);
    return failed;
}

std::string pluffImagesTitle(bool severalSelected, int selectionCount, const std::string& name) {
    if (severalSelected) return withCount("Pluff %lld Images", selectionCount);
    return localized("Pluff ") + name;
}

std::string removeImagesTitle(bool severalSelected, int selectionCount) {
    if (severalSelected) return withCount("Remove %lld Images", selectionCount);
    return localized("Remove");
}

std::string retryDescribeTitle(std::size_t targets) {
    if (targets < 2) return localized("Retry Describe");
    return withCount("Retry Describe for %lld Images", static_cast<long long>(targets));
}

std::string presetExportLabel(const std::string& name, const std::optional<std::string>& folderName) {
    // Characters as the user counts them (UTF-16 units are close enough for names of this length,
    // and never split a surrogate pair).
    QString shown = QString::fromStdString(name);
    constexpr int limit = 45;
    // A name of exactly 45 units stays whole. If the 45th unit of a longer one opens a surrogate
    // pair, the cut moves back to 44, so that no half character is left before the ellipsis.
    // Trimming drops a space that would otherwise stand in front of it.
    if (shown.size() > limit) {
        int cut = limit;
        if (shown.at(cut - 1).isHighSurrogate()) --cut;
        shown = shown.left(cut).trimmed() + QStringLiteral("\u2026");
    }
    if (!folderName) return shown.toStdString();
    std::string label = localized("%1$@ to %2$@");
    const std::string first = shown.toStdString();
    if (const auto at = label.find("%1$@"); at != std::string::npos) label.replace(at, 4, first);
    if (const auto at = label.find("%2$@"); at != std::string::npos) label.replace(at, 4, *folderName);
    return label;
}

// The folder is settled first, then the template's subfolders are appended one by one, then the
// file name. Both templates get the same settings and index, so folder and name agree. The path is
// only computed; whether a file is there is for the caller to test.
std::optional<std::filesystem::path> expectedOutputURL(const Item& item, const ProcessParams& settings, int64_t index) {
    const ExportParams& exportParams = settings.exportParams;
    std::optional<std::filesystem::path> folder;
    const auto original = item.volatileURL()->persistentOriginalURL();
    // Saving beside the original needs a persistent original; without one the export folder's
    // bookmark is tried instead.
    if (exportParams.saveToOriginalFolder && original) {
        folder = original->parent_path();
    } else if (const auto resolved = resolveBookmark(exportParams.exportFolderBookmark)) {
        folder = resolved->url;
    }
    if (!folder) return std::nullopt;
    std::filesystem::path url = *folder;
    for (const std::string& component : item.relativeFolder(settings, index)) url /= component;
    return url / exportFilename(item, settings, index);
}

std::optional<std::filesystem::path> outputFileURL(const Item& item, const ProcessParams& settings, int64_t index) {
    // The recorded file comes first because it stays right after the settings change, and because
    // a name that was given a uniqueness suffix cannot be computed again.
    if (const auto& written = item.lastExportedURL(); written && fileExists(*written)) return written;
    if (auto expected = expectedOutputURL(item, settings, index); expected && fileExists(*expected)) return expected;
    return std::nullopt;
}

std::optional<std::filesystem::path> existingOriginalURL(const Item& item) {
    const auto& original = item.volatileURL()->originalURL();
    if (original && fileExists(*original)) return original;
    return std::nullopt;
}

// Files are tested here, right before the hand-over, and the order of the rest is kept. The file
// manager is not called with an empty list.
void revealInFileManager(FileManager& fileManager, const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> existing;
    for (const auto& file : files)
        if (fileExists(file)) existing.push_back(file);
    if (!existing.empty()) fileManager.revealFiles(existing);
}

} // namespace pluff

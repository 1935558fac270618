/*
 * Puts the rules around the folder, save and confirmation dialogs that a host object shows. Each
 * request hands the host a completion that checks the answer first and then passes it to the
 * caller. The access request does the most: it accepts a pick only when that covers the wanted
 * folder, turns it into a bookmark, stores the grant and answers with a location to write to.
 */
#include "Pluff/Export/FilePanels.h"

#include "Pluff/Export/FileManager.h"
#include "Pluff/Params/ProcessParams.h"

#include <algorithm>
#include <utility>

namespace fs = std::filesystem;

namespace pluff {

// A missing choice, an empty path and a bookmark that could not be made all give nothing, so
// callers have one failure case to handle.
std::optional<QByteArray> bookmarkForChosenFolder(const std::optional<fs::path>& chosen) {
    if (!chosen || chosen->empty()) return std::nullopt;
    QByteArray bookmark = makeBookmark(*chosen);
    if (bookmark.isEmpty()) return std::nullopt;
    return bookmark;
}

void openExportFolder(FileManager& fileManager, const ProcessParams& settings) {
    if (auto folder = resolveBookmark(settings.exportParams.exportFolderBookmark)) fileManager.openFolder(folder->url);
}

std::string FilePanels::folderAccessMessage(const fs::path& folder) {
    return "Allow Pluff to save images into \u201C" + standardizedPath(folder).filename().string() + "\u201D.";
}

std::string FilePanels::replaceOriginalsMessage(int count) {
    if (count == 1) return "Replace 1 original image?";
    return "Replace " + std::to_string(count) + " original images?";
}

void FilePanels::presentExportFolderPanel(LocationCompletion completion) {
    host_.chooseFolder("Save Images To\u2026", "Choose", {}, std::move(completion));
}

void FilePanels::presentSaveImagePanel(const std::string& fileExtension, const std::string& suggestedName,
                                       LocationCompletion completion) {
    host_.chooseSaveFile("Save Image As\u2026", fileExtension, suggestedName,
                         [completion = std::move(completion)](std::optional<fs::path> chosen) {
                             // A cancelled or empty choice ends here without calling the
                             // completion, unlike requestFolderAccess, which reports it as
                             // nothing. Callers must not wait for an answer.
                             if (chosen && !chosen->empty()) completion(std::move(chosen));
                         });
}

void FilePanels::requestFolderAccess(const fs::path& folder, const std::optional<std::string>& message,
                                     LocationCompletion completion) {
    // Both this path and the picked one are standardized, because the check below compares them
    // for equality.
    const fs::path requested = standardizedPath(folder);
    host_.chooseFolder(message ? *message : folderAccessMessage(requested), "Choose", requested,
                       [this, requested, completion = std::move(completion)](std::optional<fs::path> chosen) {
                           if (!chosen || chosen->empty()) return completion(std::nullopt);
                           const fs::path picked = standardizedPath(*chosen);
                           // A grant on a parent also covers the folder. For a request of /a/b/c,
                           // picking /a/b/c, /a/b or /a passes, while /a/d ends with nothing and
                           // no grant is stored.
                           const auto allowed = folderAndAncestors(requested);
                           if (std::find(allowed.begin(), allowed.end(), picked) == allowed.end())
                               return completion(std::nullopt);
                           auto bookmark = bookmarkForChosenFolder(picked);
                           if (!bookmark) return completion(std::nullopt);
                           // The grant has to be recorded before the store is asked for a URL,
                           // since that lookup is meant to find it. Without a URL the requested
                           // path itself is answered, not the picked ancestor.
                           access_.recordGrant(*bookmark, picked);
                           auto url = access_.accessibleURL(requested);
                           completion(url ? *url : requested);
                       });
}

void FilePanels::confirmReplaceOriginals(int count, std::function<void(bool)> completion) {
    host_.confirmReplace(replaceOriginalsMessage(count),
                         "Pluff will overwrite the originals in place. This cannot be undone.",
                         [this, completion = std::move(completion)](FilePanelHost::ReplaceAnswer answer) {
                             // A ticked box counts only together with a confirmed replacement.
                             // Storing it after a cancel would silence later questions although
                             // the user had just declined.
                             if (answer.confirmed && answer.doNotAskAgain) {
                                 settings_.setValue(suppressOverwriteWarningKey.name, true);
                                 settings_.sync();
                             }
                             completion(answer.confirmed);
                         });
}

} // namespace pluff

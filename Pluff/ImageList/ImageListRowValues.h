#pragma once
// The texts a row of the image list shows about an item's files: the image's own name, the name
// and folder an export writes, the working copy's size, and whether the export replaces the
// original. Built each time a row draws, from the item, the settings as given and the row's index
// (the index name and folder templates see).
//
// - The export folder comes from a process-wide table of resolved bookmarks (only successful
//   resolutions are kept; reaching 17 entries empties the table before a new one is stored), so a
//   redraw does not resolve the bookmark again. A bookmark that does not resolve is tried again at
//   the next redraw.
// - Folders inside the user's home folder (the password database's, else $HOME) read "~/…".
//
// Main thread.

#include "Pluff/Items/Item.h"

#include <QByteArray>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

struct ImageListRowValues {
    std::string name;            // the original's file name, else the working copy's
    std::string outputName;      // exportFilename at the row's index
    std::string outputDirectory; // "~/Pictures/Out/"; empty when it cannot be told
    std::string size;            // "1.2 MB" or "No file"
    bool overwritesOriginal = false;

    ImageListRowValues() = default;
    ImageListRowValues(const Item& item, const ProcessParams& settings, int64_t index);
    bool operator==(const ImageListRowValues&) const = default;
};

// The folder an export-folder bookmark resolves to, through the table above.
std::optional<std::filesystem::path> cachedExportFolderURL(const QByteArray& bookmark);
std::size_t exportFolderCacheCount();
inline constexpr std::size_t exportFolderCacheLimit = 17;

// The user's home folder, found once.
const std::string& userHomePath();

// The display path of `folder` with the subfolder components appended, "~" for the home folder,
// always ending in "/"; empty without a folder.
std::string outputDirectoryText(const std::optional<std::filesystem::path>& folder,
                                const std::vector<std::string>& components, const std::string& homePath);

} // namespace pluff

#pragma once
// Which files of a watched folder are inputs, how they are named, how output paths compare, and
// the mark every file written by a watched folder carries.
//
// - Components below a root are found after both paths are standardized and their symbolic links
//   resolved, and compared exactly (case-sensitive).
// - Output paths are compared only as normalizedPath gives them: standardized, in canonical
//   Unicode composition, lower case.
// - The output marker is the extended attribute "user.com.orvanesoftware.pluff.watched" holding
//   the UTF-8 identifier of the preset that wrote the file. A file system that keeps no user
//   attributes (ramfs, tmpfs on older kernels) leaves outputs unmarked; the engine then knows its
//   outputs by its claims and its ledger.
//
// Nothing here throws; every function is safe on any thread.

#include "Pluff/WatchedFolders/WatchedFolder.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

inline constexpr const char* watchedMarkerAttribute = "user.com.orvanesoftware.pluff.watched";
// Beside the marker, the input an output was made from: the folder's id, "/", the input key. It
// lets a folder know its own output for an input when its ledger does not (the program was killed
// between writing it and saving the ledger, or the folder was moved).
inline constexpr const char* watchedInputAttribute = "user.com.orvanesoftware.pluff.watched.input";

// Extensions of files still being written or only standing in for one (lower case).
const std::set<std::string>& partialFileExtensions();
// Extensions of folders whose contents are never inputs (lower case).
const std::set<std::string>& packageExtensions();

// The file's components below the root; none for the root itself and for anything outside it.
std::optional<std::vector<std::string>> relativeComponents(const std::filesystem::path& file,
                                                           const std::filesystem::path& root);
// The components joined with "/".
std::string inputKey(const std::vector<std::string>& components);

// Whether a file with these components below the folder's root may be an input: directly in the
// root unless subfolders count; nothing hidden; no package folder on the way; not a partial
// download; for the subfolder output not inside a folder named like the output subfolder (case
// ignored, at any depth); not inside an excluded folder (component lists below the same root).
bool isEligible(const std::vector<std::string>& components, const WatchedFolder& folder,
                const std::vector<std::vector<std::string>>& excluded);
// Whether a folder with these components may hold inputs, by the same rules (a folder below the
// root only when subfolders count).
bool isEligibleFolder(const std::vector<std::string>& components, const WatchedFolder& folder,
                      const std::vector<std::vector<std::string>>& excluded);

std::string normalizedPath(const std::filesystem::path& path);

// Whether the file's extension names an image type.
bool isImageFile(const std::filesystem::path& file);

std::optional<std::string> readWatchedMarker(const std::filesystem::path& file);
bool writeWatchedMarker(const std::filesystem::path& file, std::string_view marker);

// Where an input processed again may write instead of `planned`: its previous output with the
// planned extension, when that lies in the planned folder and is no other input's output.
std::optional<std::filesystem::path> reusableOutputURL(const std::filesystem::path& planned,
                                                       const std::optional<std::filesystem::path>& previous,
                                                       const std::set<std::string>& otherOutputs);

} // namespace pluff

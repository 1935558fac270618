#pragma once
// Small file and image helpers shared by import, export, the image list and the effects.
// Paths are local file-system paths; URLs other than file URLs are never directories.

#include "PluffCore/Base/Geometry.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// True only for an existing folder (symbolic links are followed); false for web URLs, files and
// missing paths.
bool isExistingDirectory(const QUrl& url);
bool isExistingDirectory(const std::filesystem::path& path);

// What files and folders chosen or dropped stand for, in order: a folder stands for everything
// inside it, every level down, in listing order (subfolders too; hidden entries and everything
// inside a hidden folder are left out; links are listed, never followed); a folder is listed
// through its resolved path. A folder that cannot be listed, and anything else, stands for itself.
std::vector<std::filesystem::path> expandFolders(const std::vector<std::filesystem::path>& urls);

// Files sorted by file name as the file manager lists them (numbers by value, case ignored); stable.
void sortPhotoFiles(std::vector<std::filesystem::path>& files);

// Whether the file name's extension names a type of the shared MIME database whose top-level type
// (or one it inherits) is `mediaType` ("image", "audio"). Only the name counts: nothing is opened,
// and a folder named "x.png" passes too.
bool hasExtensionOfMediaType(const std::filesystem::path& path, std::string_view mediaType);

// The user's home folder: the password database's entry, else $HOME; found once, thread-safely.
const std::string& realHomePath();
// A folder path as the user reads it: the home folder is "~" and a path inside it "~/…"; anything
// else is unchanged (also a sibling whose name only begins like the home's). A home of "" or "/"
// abbreviates nothing.
std::string abbreviatedFolderPath(const std::string& path, const std::string& home = realHomePath());

// What a path that is no regular file is, for its message: "a named pipe", "a device", "a
// socket", "a folder", or else "not a file".
std::string fileKindName(std::filesystem::file_type type);

// The "Effect Packs" folder in the application-support folder, created with its parents on every
// access when missing (a failure is ignored; the path is returned all the same).
std::filesystem::path effectPacksDirectory();

struct FileAttributes {
    std::int64_t size = 0;
    bool isDirectory = false;
    bool isSymbolicLink = false; // the path itself is a link (the other fields describe the target)
    QDateTime creationDate;      // invalid when the file system does not record it
    QDateTime modificationDate;
    std::uint32_t permissions = 0; // the mode bits, e.g. 0644
    std::uint32_t ownerID = 0;
};

// The attributes of the item at `path`. Throws pluff::Error ("fileNotFound", "noPermission" or
// "readFailed") with the user-facing message when they cannot be read.
FileAttributes fileAttributes(const std::filesystem::path& path);

// The whole of a file's bytes; nothing when it cannot be read.
std::optional<std::string> readFileBytes(const std::filesystem::path& file);
// Writes a file of ours (settings-like state, a copy set aside) through the one atomic writer
// (PluffCore/Base/AtomicFile.h), replacing what stands at the name; false when it cannot.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Makes the folder `folder` (0700; it must not exist yet, its parent must) and writes `bytes` into it
// as the file `name` through the atomic writer: the file's path, or nothing, with no folder left,
// when either cannot be made. For a file that stands alone in a folder of its own (a pasted image,
// a clipboard copy).
std::optional<std::filesystem::path> writeFileInNewFolder(const std::filesystem::path& folder, const std::string& name,
                                                          std::string_view bytes);

// Before a file of ours is replaced: when it is there but does not read whole (`readsWhole` says
// no for its bytes), a copy is set aside beside it as "<name> (unreadable yyyy-MM-dd HHmmss).<ext>"
// (" 2", " 3" … added when a different copy of that second is there), so nothing it held is lost.
// True when the file may now be replaced: it is missing, empty, reads whole, or its copy was made
// (`copy` then names it). False when it is there but cannot be read or copied.
bool setAsideWhenDamaged(const std::filesystem::path& file, const std::function<bool(const std::string&)>& readsWhole,
                         const QDateTime& now, std::optional<std::filesystem::path>& copy);

// The short format name of the image information panel: "" when nothing exists at the path;
// "RAW" for camera-raw files, "JPEG", "PNG", "GIF"; otherwise the extension in upper case.
QString imageFormatName(const std::filesystem::path& path);

// The file's size as a byte-count text ("1.5 MB"), or "No file" (localised) when it does not
// exist or cannot be read.
QString fileSizeDescription(const std::filesystem::path& path);

// "4000 x 3000": width, " x ", height, decimal without grouping. A size in points is truncated.
QString pixelSizeDescription(const PixelSize& size);
QString pixelSizeDescription(const Size& size);

} // namespace pluff

#pragma once
// The folders the whole system shares, and the per-session temporary folder.
//
// - The application-support folder is $XDG_DATA_HOME/Pluff, or ~/.local/share/Pluff when that is
//   not set (or not an absolute path); it is never missing, whatever the environment holds.
// - Two bases, each chosen once per process. The temporary base holds what may be large: the
//   session folder with every working copy, pasted and downloaded images, the images of recipes
//   handed over. It lies on disk: $TMPDIR, else /var/tmp, else /tmp. The runtime base holds only
//   small runtime files (the single-instance socket and lock): $XDG_RUNTIME_DIR, which a desktop
//   keeps in memory, else the temporary base.
// - The session temporary folder is made with mkdtemp (mode 0700) as "Pluff-" + a unique suffix
//   in the temporary base. Its name is chosen once per process. While
//   the process runs it holds an exclusive lock on the folder's lock file, so the clean-up of
//   earlier sessions can tell a live copy of Pluff from a dead one.
// - If the session folder was deleted and something else (a symlink, a folder of another user)
//   has taken its place by the next use, that entry is left alone and the session moves to a new
//   mkdtemp folder.
// - Nothing here throws: folders that cannot be made and items that cannot be deleted are
//   skipped; the paths are returned all the same. Safe on any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pluff {

struct Folders {
    // Name prefix of every session temporary folder.
    static constexpr std::string_view tempDirPrefix = "Pluff-";
    // The file inside a session folder whose lock marks the session as running.
    static constexpr std::string_view lockFileName = ".pluff-session.lock";

    // $XDG_DATA_HOME/Pluff or ~/.local/share/Pluff; nothing is created.
    static std::filesystem::path appSupportDirectory();
    // appSupportDirectory() / "presets.json"; nothing is created or read.
    static std::filesystem::path presets();
    // appSupportDirectory() / "Watermarks", created with its parents on every access.
    static std::filesystem::path watermarksDirectory();

    // The folder the session folders and the other large temporary files live in: $TMPDIR,
    // /var/tmp or /tmp (the first that is an absolute path to a folder this user can write in).
    static std::filesystem::path temporaryBase();
    // The folder of small runtime files: $XDG_RUNTIME_DIR when it is such a folder, else
    // temporaryBase().
    static std::filesystem::path runtimeBase();
    // A folder of this user's alone directly inside temporaryBase(), made (mode 0700) when missing.
    // Nothing, and an error in the log, when what has that name is not a folder, is a link, belongs
    // to another user or is open to others: such an entry is never used or changed.
    static std::optional<std::filesystem::path> privateFolder(std::string_view name);
    // The same at any path whose parent exists.
    static std::optional<std::filesystem::path> privateFolderAt(const std::filesystem::path& folder);
    // Whether the path is a folder of this user's alone: a folder itself (not a link to one),
    // owned by this user and closed to everyone else.
    static bool isPrivateFolder(const std::filesystem::path& folder);
    // The session temporary folder, created (again) when it does not exist.
    static std::filesystem::path tempDir();
    // A new location in the session folder, named by a new UUID with no extension; the file is
    // not created.
    static std::filesystem::path tempFileURL();
    // Deletes the session folder with everything in it.
    static void removeTempDir();

    // True when the last component starts with "Pluff-" (case-sensitive) and differs from the
    // session folder's name.
    static bool isTempDirFromAnotherSession(const std::filesystem::path& path);
    // Deletes every entry directly inside `folder` whose name starts with "Pluff-", except the
    // current session folder, entries owned by another user, and session folders whose lock is
    // held by a running copy of Pluff. A folder that cannot be listed counts as empty. Does not
    // make the session folder.
    static void removeTempDirsFromEarlierSessions(const std::filesystem::path& folder);
};

// Whether anything exists at the path (following symbolic links; folders count).
bool fileExists(const std::filesystem::path& path);
// Deletes the item at the path (a folder with everything in it; a link, not its target).
// Nothing happens when there is nothing there or it cannot be deleted.
void deleteFile(const std::filesystem::path& path);

} // namespace pluff

/*
 * Works out where data, temporary and runtime files go, and looks after one temporary folder per
 * running process. The single Session holds that folder's name and an flock on a file inside it,
 * both guarded by its mutex. tempDir() and sessionName() go through ensure(), which creates,
 * repairs or replaces the folder before its name is used. The lock is what other processes test:
 * removeTempDirsFromEarlierSessions deletes a folder only when it can take the lock or finds none
 * to open.
 */
#include "PluffCore/Base/Folders.h"

#include "PluffCore/Base/Log.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Base/Uuid.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pluff {

namespace {

std::optional<fs::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all count as missing, so the result does not depend on the
    // current folder.
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

fs::path homeDirectory() {
    if (auto home = absoluteEnv("HOME")) return *home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        return entry->pw_dir;
    }
    // No home at all (a stripped-down service account): keep the data beside the temporary files.
    return Folders::temporaryBase() / ("pluff-home-" + std::to_string(getuid()));
}

// stat follows links, so a link to a folder will do. Creating entries needs both write and search
// permission, hence the two flags.
bool isUsableFolder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The session's folder name and the open lock file that marks it as running.
struct Session {
    std::mutex mutex;
    std::string name;
    // The kernel drops an flock when its last descriptor closes, also when the process is killed,
    // so a dead session cannot keep its folder locked.
    int lockFd = -1;

    fs::path path() const { return Folders::temporaryBase() / name; }

    void releaseLock() {
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
    }

    // Failure is logged and leaves lockFd at -1; the folder stays in use, and the next ensure()
    // tries again.
    void takeLock() {
        releaseLock();
        fs::path lockPath = path() / std::string(Folders::lockFileName);
        lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) releaseLock();
        if (lockFd < 0) logs::app().error("Could not lock the temporary folder " + path().string());
    }

    // Whether the lock we hold is on the lock file now inside the folder.
    bool holdsLock() const {
        // Compares device and inode because the lock file may have been deleted and made anew. The
        // old descriptor would then lock a file no other process can find by its path.
        if (lockFd < 0) return false;
        struct stat held {}, current {};
        fs::path lockPath = path() / std::string(Folders::lockFileName);
        return ::fstat(lockFd, &held) == 0 && ::lstat(lockPath.c_str(), &current) == 0 &&
               held.st_dev == current.st_dev && held.st_ino == current.st_ino;
    }

    // Makes a new uniquely named folder (0700) and moves the session there.
    void makeNew() {
        std::string pattern = (Folders::temporaryBase() / (std::string(Folders::tempDirPrefix) + "XXXXXX")).string();
        // mkdtemp writes the chosen name over the X characters in place, so `pattern` must be a
        // modifiable string.
        if (::mkdtemp(pattern.data())) {
            name = fs::path(pattern).filename().string();
            takeLock();
        } else {
            logs::app().error("Could not create a temporary folder in " + Folders::temporaryBase().string() + ": " +
                              std::strerror(errno));
            releaseLock();
            // Only a name is set here, without a folder; the next ensure() tries to create it with
            // mkdir.
            name = std::string(Folders::tempDirPrefix) + newUuidString();
        }
    }

    // Makes sure the session folder exists and is ours; call with the mutex held.
    void ensure() {
        if (name.empty()) return makeNew();
        fs::path folder = path();
        // Success means the folder had vanished, through removeTempDir or an outside clean-up. It
        // returns under the same name, and its new lock file has to be locked again.
        if (::mkdir(folder.c_str(), 0700) == 0) return takeLock();
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) return makeNew(); // the base itself has gone
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
            // Someone put a link or a folder of their own where ours was: never use it.
            logs::app().error("Refusing the temporary folder " + folder.string() +
                              ": it is not a folder of this user. Using a new one.");
            return makeNew();
        }
        // Takes away access for group and others: 0755 & 0077 is 0055, not zero, so the mode
        // becomes 0700.
        if ((st.st_mode & 0077) != 0) ::chmod(folder.c_str(), 0700);
        if (!holdsLock()) takeLock();
    }
};

Session& session() {
    static Session instance;
    return instance;
}

// Calling this creates the session folder if there is none yet. The name is copied while the mutex
// is held.
std::string sessionName() {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    s.ensure();
    return s.name;
}

} // namespace

fs::path Folders::appSupportDirectory() {
    if (auto data = absoluteEnv("XDG_DATA_HOME")) return *data / "Pluff";
    return homeDirectory() / ".local" / "share" / "Pluff";
}

fs::path Folders::presets() { return appSupportDirectory() / "presets.json"; }

fs::path Folders::watermarksDirectory() {
    fs::path folder = appSupportDirectory() / "Watermarks";
    std::error_code ec;
    // A failure is not reported here; the path is returned all the same, and the caller's first
    // use of it will fail.
    fs::create_directories(folder, ec);
    return folder;
}

fs::path Folders::temporaryBase() {
    // Worked out once per process, so a later change of TMPDIR has no effect and the session
    // folder keeps its base.
    static const fs::path base = [] {
        if (auto path = absoluteEnv("TMPDIR"); path && isUsableFolder(*path)) return *path;
        for (const char* path : {"/var/tmp", "/tmp"}) {
            if (isUsableFolder(path)) return fs::path(path);
        }
        return fs::path("/tmp");
    }();
    return base;
}

fs::path Folders::runtimeBase() {
    static const fs::path base = [] {
        if (auto path = absoluteEnv("XDG_RUNTIME_DIR"); path && isUsableFolder(*path)) return *path;
        return temporaryBase();
    }();
    return base;
}

std::optional<fs::path> Folders::privateFolder(std::string_view name) {
    return privateFolderAt(temporaryBase() / std::string(name));
}

std::optional<fs::path> Folders::privateFolderAt(const fs::path& folder) {
    // EEXIST is let through only as far as the check below, which runs for new and existing
    // folders alike.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        logs::app().error("Could not create the folder " + folder.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (!isPrivateFolder(folder)) {
        logs::app().error("Refusing the folder " + folder.string() + ": it is not a private folder of this user.");
        return std::nullopt;
    }
    return folder;
}

bool Folders::isPrivateFolder(const fs::path& folder) {
    struct stat st {};
    // lstat does not follow links, so a link to a private folder is refused as well. Any
    // permission bit for group or others also fails the test.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
}

fs::path Folders::tempDir() {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    s.ensure();
    return s.path();
}

// Returns an unused name only; no file is created.
fs::path Folders::tempFileURL() { return tempDir() / newUuidString(); }

// The name is kept after the removal, so a later tempDir() makes the folder again under the same
// name.
void Folders::removeTempDir() {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    if (s.name.empty()) return;
    s.releaseLock();
    std::error_code ec;
    fs::remove_all(s.path(), ec);
}

bool Folders::isTempDirFromAnotherSession(const fs::path& path) {
    std::string last = lastPathComponent(path.string());
    // The prefix is tested first, so a path without it does not cause a session folder to be
    // created.
    return last.starts_with(tempDirPrefix) && last != sessionName();
}

void Folders::removeTempDirsFromEarlierSessions(const fs::path& folder) {
    std::string current;
    {
        // Reads the name directly, since sessionName() would create a folder just to answer.
        Session& s = session();
        std::lock_guard lock(s.mutex);
        current = s.name; // a session without a folder yet has nothing to keep
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        fs::path entry = it->path();
        std::string name = entry.filename().string();
        if (!name.starts_with(tempDirPrefix) || name == current) continue;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        int lockFd = -1;
        if (S_ISDIR(st.st_mode)) {
            fs::path lockPath = entry / std::string(lockFileName);
            // Opened without O_CREAT: a folder that has no lock file leaves lockFd at -1 and is
            // removed as abandoned.
            lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            // LOCK_NB makes a held lock fail at once instead of waiting until the other process
            // ends.
            if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
                ::close(lockFd); // a running copy of Pluff holds it
                continue;
            }
        }
        std::error_code removeError;
        fs::remove_all(entry, removeError);
        if (lockFd >= 0) ::close(lockFd);
    }
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    // A path that cannot be examined counts as absent, because the error is swallowed.
    return fs::exists(path, ec);
}

void deleteFile(const fs::path& path) {
    std::error_code ec;
    // Removes a folder with all its contents too; a missing path is not an error.
    fs::remove_all(path, ec);
}

} // namespace pluff

/*
 * Turns finished output bytes into named files in one folder, so that a failure part-way is
 * undone. The constructor makes and opens the folder, `stage` then fills one slot of `staged_` per
 * output, and `commit` walks the slots in order, picks a name for each and moves the file to it.
 * `commit` records what it did in `committed_` and `replaced_`, which `discard` reads to undo it.
 * `discard` runs when `commit` throws, or from the destructor while `done_` is still false.
 * `mutex_` guards the slots and the count of unnamed files during parallel staging.
 */
#include "Pluff/Actions/OutputBatch.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Naming/OutputNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

std::string inQuotes(const fs::path& path) { return "“" + path.string() + "”"; }

[[noreturn]] void folderFailed(const fs::path& folder, const std::string& why) {
    throw Error("fileWriteFailed", "The output folder " + inQuotes(folder) + " can’t be " + why + ".");
}

// Whether the error is one of writing a file, with the system's reason.
bool isWriteFailure(const Error& error) { return error.kind() == "fileWriteFailed" && error.systemError() != 0; }

// How many staged outputs may hold a descriptor at once: half the limit of open files, the rest
// being left to the encoders, the libraries and the other threads.
std::size_t unnamedStagingBudget() {
    // Read again for each staged output, so a changed limit takes effect. A soft limit of 1024
    // gives 512, the same number used when the limit is unlimited or can't be read.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
    return std::size_t(limit.rlim_cur / 2);
}

// rename() that fails with EEXIST instead of replacing an existing file.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

} // namespace

// Works byte by byte. The cast to unsigned char matters, because tolower is undefined for the
// negative values that bytes above 127 have where char is signed.
std::string lowercaseName(const std::string& name) {
    std::string out = name;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Only the last dot counts as the start of the extension: "archive.tar.gz" with 2 becomes
// "archive.tar-2.gz". A dot in first place doesn't count, so ".profile" becomes ".profile-2".
std::string numberedName(const std::string& name, int n) {
    auto dot = name.rfind('.');
    std::string suffix = "-" + std::to_string(n);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

void throwNoFreeName(const std::string& name) {
    throw Error("fileWriteFailed", "Pluff couldn’t find a free name for “" + name + "”.");
}

OutputBatch::OutputBatch(fs::path folder, std::size_t count, bool overwrite)
    : folder_(std::move(folder)), overwrite_(overwrite), staged_(count) {
    makeFolder();
    folderFD_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFD_ < 0) {
        // Copied first, since the rmdir calls in the clean-up may overwrite errno. The clean-up is
        // done by hand because a constructor that throws never gets its destructor run.
        const int error = errno;
        removeMadeFolders();
        folderFailed(folder_, "opened (" + std::string(std::strerror(error)) + ")");
    }
    // A folder nobody may write in (read-only, or another user's) fails now rather than at the
    // first output.
    if (::faccessat(folderFD_, ".", W_OK | X_OK, 0) != 0) {
        const int error = errno;
        ::close(folderFD_);
        removeMadeFolders();
        throw Error("fileWriteFailed",
                    "Pluff can’t write in the output folder " + inQuotes(folder_) + " (" + std::strerror(error) + ").", error);
    }
    removeStagingLeftovers(folderFD_);
}

// Walks up from the wanted folder to the first one that exists, then makes the missing ones
// downwards. With only "/a" there, "/a/b/c" collects c then b, and the reverse loop makes b before
// c.
void OutputBatch::makeFolder() {
    // The missing folders, innermost first, up to the nearest one there is.
    std::vector<fs::path> missing;
    fs::path path = folder_;
    // A trailing slash leaves an empty last part, which would put the same folder in the list
    // twice. The root "/" has no relative part and stays as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path(); // "out/"
    for (;;) {
        std::error_code error;
        // The parent of a plain relative name such as "out" is the empty path, which stands for
        // the current folder here.
        const fs::file_status status = fs::status(path.empty() ? fs::path(".") : path, error);
        if (status.type() == fs::file_type::not_found && !path.empty() && path.parent_path() != path) {
            missing.push_back(path);
            path = path.parent_path();
            continue;
        }
        // Not found gets this far only when no parent is left to try. Any other error, such as a
        // parent that may not be searched, stops the walk too.
        if (status.type() == fs::file_type::not_found || error)
            folderFailed(folder_, "made (" + std::string(std::strerror(error ? error.value() : ENOENT)) + ")");
        if (!fs::is_directory(status))
            folderFailed(folder_, missing.empty() ? std::string("used: it is a file, not a folder")
                                                  : "made: " + inQuotes(path) + " is a file, not a folder");
        break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            madeFolders_.push_back(*it);
            continue;
        }
        const int error = errno;
        std::error_code ignored;
        // A folder found this way isn't added to `madeFolders_`, so a failing batch doesn't try to
        // remove it.
        if (error == EEXIST && fs::is_directory(*it, ignored)) continue; // made meanwhile, or "a/.."
        removeMadeFolders();
        folderFailed(folder_, "made (" + std::string(std::strerror(error)) + ")");
    }
}

// Goes innermost first, as a parent can't be removed while it holds its child. rmdir refuses a
// folder with anything in it, so files put there by others stay.
void OutputBatch::removeMadeFolders() {
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) ::rmdir(it->c_str());
    madeFolders_.clear();
}

void OutputBatch::notSaved(const std::string& name, int error) const {
    throw Error("fileWriteFailed", "The file " + inQuotes(name) + " couldn’t be saved in " + inQuotes(folder_) + " (" +
                                       std::strerror(error) + "). Nothing was written.",
                error);
}

OutputBatch::~OutputBatch() {
    // Runs before the descriptor is closed, as the staged files were created through it.
    if (!done_) discard();
    ::close(folderFD_);
}

void OutputBatch::stage(std::size_t index, const std::string& name, ByteView bytes) {
    stage(index, name, bytes, nullptr);
}

void OutputBatch::stage(std::size_t index, const std::string& name, ByteView bytes, const FileRange& tail) {
    stage(index, name, bytes, &tail);
}

void OutputBatch::stage(std::size_t index, const std::string& name, ByteView bytes, const FileRange* tail) {
    // Every name, whatever its source, through the safe-name rules: a control character (a NUL
    // that would cut the path short) never reaches the folder.
    const auto dot = name.rfind('.');
    // The name is split at its last dot because outputFilename takes stem and extension apart:
    // "a.b.jpg" goes in as "a.b" and "jpg".
    const std::string safe = dot == std::string::npos ? outputFilename(name, "")
                                                      : outputFilename(name.substr(0, dot), name.substr(dot + 1));
    Staging staging = Staging::named;
    {
        std::lock_guard lock(mutex_);
        // The place is counted before the file is made, so threads staging together can't all pass
        // the check on the same last place. The lock is then let go, and the slow writing runs in
        // parallel.
        if (unnamedStaged_ < unnamedStagingBudget()) {
            staging = Staging::unnamedWherePossible;
            ++unnamedStaged_;
        }
    }
    auto release = [&] {
        std::lock_guard lock(mutex_);
        if (staging == Staging::unnamedWherePossible) --unnamedStaged_;
    };
    std::unique_ptr<StagedFile> file;
    try {
        file = tail ? std::make_unique<StagedFile>(folderFD_, safe, bytes, *tail, staging)
                    : std::make_unique<StagedFile>(folderFD_, safe, bytes, staging);
    } catch (const Error& error) {
        release();
        if (isWriteFailure(error)) notSaved(safe, error.systemError());
        throw;
    } catch (...) {
        release();
        throw;
    }
    std::lock_guard lock(mutex_);
    // The file system may not have given an unnamed file although one was asked for. The place
    // reserved above is then handed back.
    if (staging == Staging::unnamedWherePossible && !file->isUnnamed()) --unnamedStaged_;
    if (index >= staged_.size() || staged_[index]) throw Error("fileWriteFailed", "An output was written twice.");
    staged_[index] = Staged{std::move(file), safe};
}

std::vector<fs::path> OutputBatch::commit() {
    std::lock_guard lock(mutex_);
    BatchNames names;
    std::vector<fs::path> paths;
    try {
        for (auto& staged : staged_) {
            if (!staged) throw Error("fileWriteFailed", "An output is missing.");
            // Looks at the entry itself without following links, so a dangling symbolic link
            // counts as taken, and so does a name whose status can't be read. With overwrite
            // nothing on disk counts, and only names given out earlier in this batch lead to a
            // number.
            auto exists = [&](const std::string& candidate) {
                std::error_code error;
                return !overwrite_ && fs::symlink_status(folder_ / candidate, error).type() != fs::file_type::not_found;
            };
            std::string name = names.take(staged->name, exists);
            fs::path target = folder_ / name;
            while (true) {
                std::error_code ignored;
                auto type = fs::symlink_status(target, ignored).type();
                // A folder in the way is never moved: the rename below fails on it.
                bool replaces = overwrite_ && type != fs::file_type::not_found && type != fs::file_type::directory;
                if (replaces) replaced_.push_back(Replaced{target, setAside(target)});
                bool moved = false;
                try {
                    moved = staged->file->moveTo(name, overwrite_ ? AtomicReplace::replaceExisting : AtomicReplace::neverReplace);
                } catch (const Error& error) {
                    if (isWriteFailure(error)) notSaved(name, error.systemError());
                    throw;
                }
                if (moved) {
                    // A replaced target is left out, since `discard` unlinks everything in
                    // `committed_` and that name belonged to a file recorded in `replaced_`.
                    if (!replaces) committed_.push_back(target);
                    break;
                }
                // Someone made the file meanwhile: take the next free name.
                name = names.take(staged->name, exists);
                target = folder_ / name;
            }
            staged->file.reset();
            paths.push_back(target);
        }
    } catch (...) {
        discard();
        // Keeps the destructor from discarding a second time.
        done_ = true;
        throw;
    }
    // The originals are dropped only here, once each output has its final name and nothing is left
    // that could call for undoing.
    for (const auto& replaced : replaced_) ::unlink(replaced.aside.c_str());
    replaced_.clear();
    ::fsync(folderFD_);
    done_ = true;
    return paths;
}

// A second hard link is tried first because the target then keeps its name until the output
// replaces it. With the fallback the name is gone for a moment. Flag 0 makes linkat link a
// symbolic link itself rather than the file it points to.
fs::path OutputBatch::setAside(const fs::path& target) {
    fs::path aside = folder_ / (".pluff-" + newUuidString() + ".orig");
    if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) return aside;
    // No second names here (some FUSE and network file systems): the file itself moves aside.
    if ((errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP || errno == ENOSYS) && renameNoReplace(target, aside) == 0)
        return aside;
    notSaved(target.filename().string(), errno);
}

// Takes no lock itself: `commit` calls it with `mutex_` held, and locking a std::mutex twice in
// one thread is undefined. The made folders come last because they can go only once they are
// empty.
void OutputBatch::discard() {
    for (auto& staged : staged_)
        if (staged) staged->file.reset();
    for (const auto& path : committed_) ::unlink(path.c_str());
    committed_.clear();
    // The user's files go back in one step each, over the outputs that replaced them.
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) ::rename(it->aside.c_str(), it->target.c_str());
    replaced_.clear();
    removeMadeFolders();
}

} // namespace pluff

/*
 * Stages bytes in the destination folder, flushes them, and only then gives them their final name.
 * The StagedFile constructors do the writing through stage(), moveTo() publishes the result and
 * syncFolder() flushes the folder entry; the free functions at the end run these steps in that
 * order. A staged file is in one of two forms, an open descriptor without a name or a closed file
 * under a hidden name, and fd_ tells which. The low-level helpers return error numbers, so that
 * stage() can clean up before it throws.
 */
#include "PluffCore/Base/AtomicFile.h"

#include "PluffCore/Base/Error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pluff {

namespace {

// Atomic because staging may run on several threads. It is read once per stage() call, so a change
// leaves files already staged as they are.
std::atomic<bool> unnamedStagingAllowed{true};

// Takes the error number by value, so callers can save errno before a clean-up call overwrites it.
[[noreturn]] void fail(const std::string& name, int error) {
    throw Error("fileWriteFailed",
                "The file \u201C" + name + "\u201D couldn\u2019t be saved (" + std::strerror(error) + ").", error);
}

// One generator per thread needs no lock. Zero padding gives exactly 16 digits, the length
// leftoverProcess insists on; the 17th char holds the terminator.
std::string randomHex() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

constexpr std::string_view leftoverPrefix = ".pluff-";
constexpr std::string_view leftoverSuffix = ".tmp";

// The process that wrote a hidden staging file, from its name ".pluff-<pid>-<16 hex>.tmp";
// nothing for any other name.
std::optional<pid_t> leftoverProcess(std::string_view name) {
    if (!name.starts_with(leftoverPrefix) || !name.ends_with(leftoverSuffix)) return std::nullopt;
    // The prefix holds no dot after its first character, so the suffix cannot overlap it and the
    // subtraction cannot go below zero. ".pluff-1234-0123456789abcdef.tmp" leaves 21 characters
    // with the dash at 4, and 21 - 4 - 1 = 16 passes the length test below.
    name = name.substr(leftoverPrefix.size(), name.size() - leftoverPrefix.size() - leftoverSuffix.size());
    const auto dash = name.find('-');
    // At most nine digits are accepted, so the largest value, 999999999, fits pid_t and the sum
    // below cannot overflow.
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || name.size() - dash - 1 != 16) return std::nullopt;
    pid_t pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    for (char c : name.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    // Zero is refused because kill(0, 0) would address the caller's own process group instead of
    // one process.
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Signal 0 only tests for existence. EPERM means a live process of another user, so only ESRCH
// counts as gone; a process id in use again by another process keeps the file.
bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Writes all of `data` to `fd`; the error number, or 0.
int writeAll(int fd, std::span<const std::uint8_t> data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write that accepts nothing without an error is reported as EIO, otherwise the loop
        // would spin forever.
        if (n <= 0) return n < 0 ? errno : EIO;
        written += std::size_t(n);
    }
    return 0;
}

// Copies `range` to the end of what was written to `fd`; the error number, or 0. `reading` tells
// an error of reading the range (ENODATA: it ended early) from one of writing.
int copyRange(int fd, const FileRange& range, bool& reading) {
    // Both ways of copying read at this local offset, so the source descriptor's own position
    // stays untouched. Output goes to the current position of `fd`, right behind the bytes written
    // before.
    off_t offset = off_t(range.offset);
    std::uint64_t left = range.length;
    bool inKernel = true;
    std::vector<std::uint8_t> buffer;
    while (left > 0) {
        if (inKernel) {
            // Each call asks for at most 1 GiB and may copy less; the kernel advances `offset` by
            // what it copied.
            const ssize_t n = ::copy_file_range(range.fd, &offset, fd, nullptr, std::size_t(std::min<std::uint64_t>(left, 1 << 30)), 0);
            if (n > 0) {
                left -= std::uint64_t(n);
                continue;
            }
            if (n == 0) break;
            if (errno == EINTR) continue;
            // Not between these two files (other file systems, or a kernel without it): by hand.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF &&
                errno != EPERM && errno != ETXTBSY)
                return errno;
            // `offset` and `left` already count what the kernel copied, so the manual loop picks
            // up at the same byte and stays in charge for the rest.
            inKernel = false;
        }
        buffer.resize(std::size_t(std::min<std::uint64_t>(left, 1 << 20)));
        const ssize_t n = ::pread(range.fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reading = true;
            return errno;
        }
        if (n == 0) break;
        // A failure here leaves `reading` false, so the error names the file being written, not
        // the source.
        if (const int error = writeAll(fd, std::span(buffer).first(std::size_t(n)))) return error;
        offset += n;
        left -= std::uint64_t(n);
    }
    // Reached with bytes missing when the source ended early: 5000 wanted from a file that now
    // ends after 3000 leaves 2000 and gives ENODATA.
    if (left > 0) {
        reading = true;
        return ENODATA;
    }
    return 0;
}

// Writes all of `data` and then `tail` (when there is one) to `fd` and flushes it to disk; the
// error number, or 0, as copyRange.
int writeAndSync(int fd, std::span<const std::uint8_t> data, const FileRange* tail, bool& reading) {
    if (const int error = writeAll(fd, data)) return error;
    if (tail)
        if (const int error = copyRange(fd, *tail, reading)) return error;
    // The flush comes before any rename or link, so that after a crash the final name cannot point
    // at contents that did not reach the disk.
    return ::fsync(fd) != 0 ? errno : 0;
}

[[noreturn]] void failWriting(const std::string& name, const FileRange* tail, int error, bool reading) {
    // Only copyRange sets `reading`, and it runs only with a tail, so `tail` is not null past this
    // line.
    if (!reading) fail(name, error);
    throw Error("fileReadFailed",
                "The file \u201C" + tail->name + "\u201D couldn\u2019t be read (" +
                    (error == ENODATA ? std::string("it became shorter while it was copied") : std::string(std::strerror(error))) +
                    ").",
                error);
}

// Moves `from` to `to` in `directory` unless `to` exists. Returns false when it exists.
bool renameWithoutReplacing(int directory, const char* from, const char* to) {
    // The kernel tests and renames in one step, so two writers after the same name cannot both
    // succeed.
    if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail(to, errno);
    // The file system has no exclusive rename: a hard link is exclusive as well.
    if (::linkat(directory, from, directory, to, 0) == 0) {
        ::unlinkat(directory, from, 0);
        // Between link and unlink the file has both names; removing the hidden one completes the
        // move.
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) fail(to, errno);
    // Neither (some FUSE and network file systems): test, then rename. Only a writer outside
    // this process could slip in between.
    struct stat existing;
    // The link itself is examined, so even a symbolic link to nothing counts as a taken name.
    if (::fstatat(directory, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) return false;
    if (::renameat(directory, from, directory, to) != 0) fail(to, errno);
    return true;
}

} // namespace

void setUnnamedStagingAllowed(bool allowed) { unnamedStagingAllowed = allowed; }

std::string stagingLeftoverName() {
    return std::string(leftoverPrefix) + std::to_string(::getpid()) + "-" + randomHex() + std::string(leftoverSuffix);
}

void removeStagingLeftovers(int directoryFD) {
    // A second descriptor is opened because fdopendir takes it over and closedir closes it; the
    // caller's must stay open.
    const int fd = ::openat(directoryFD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const auto pid = leftoverProcess(entry->d_name);
        // This process's own files are skipped because another thread may be staging one right
        // now.
        if (!pid || *pid == ::getpid() || !processIsGone(*pid)) continue;
        struct stat info;
        // A folder or symbolic link that happens to match the pattern is left in place.
        if (::fstatat(directoryFD, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        ::unlinkat(directoryFD, entry->d_name, 0);
    }
    ::closedir(dir);
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

StagedFile::StagedFile(int directoryFD, const std::string& name, std::span<const std::uint8_t> data, Staging staging)
    : directoryFD_(directoryFD) {
    stage(name, data, nullptr, staging);
}

// `tail` and `data` are used only during construction, so the source may be closed as soon as this
// returns.
StagedFile::StagedFile(int directoryFD, const std::string& name, std::span<const std::uint8_t> data,
                       const FileRange& tail, Staging staging)
    : directoryFD_(directoryFD) {
    stage(name, data, &tail, staging);
}

// Runs inside the constructors, and a constructor that throws gets no destructor call. Each
// failure path therefore has to close or unlink what it made before throwing.
void StagedFile::stage(const std::string& name, std::span<const std::uint8_t> data, const FileRange* tail,
                       Staging staging) {
    bool reading = false;
    if (staging == Staging::unnamedWherePossible && unnamedStagingAllowed) {
        // O_EXCL is left out on purpose of linking: with it, an O_TMPFILE file could not be given
        // a name later.
        fd_ = ::openat(directoryFD_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            if (const int error = writeAndSync(fd_, data, tail, reading)) {
                ::close(fd_);
                fd_ = -1;
                failWriting(name, tail, error, reading);
            }
            return;
        }
        // No unnamed files here (or no descriptor left for one): a hidden named file instead.
        if (errno == ENOSPC || errno == EDQUOT || errno == EROFS || errno == EACCES) fail(name, errno);
    }
    int fd = -1;
    // O_EXCL refuses a name that exists, and a fresh random one is tried. The tenth collision in a
    // row, or any other error at once, throws.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary_ = stagingLeftoverName();
        fd = ::openat(directoryFD_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 8)) fail(name, errno);
    }
    int error = writeAndSync(fd, data, tail, reading);
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier error is already known.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        ::unlinkat(directoryFD_, temporary_.c_str(), 0);
        failWriting(name, tail, error, reading);
    }
}

StagedFile::~StagedFile() {
    // Closing the last descriptor of an unnamed file frees it. After a successful move fd_ is -1
    // and moved_ is true, so neither branch touches the published file.
    if (fd_ >= 0) ::close(fd_);
    else if (!moved_) ::unlinkat(directoryFD_, temporary_.c_str(), 0);
}

bool StagedFile::linkUnnamed(const std::string& name) {
    // Through /proc, which any user may; the descriptor itself only with a privilege.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // Entries in /proc/self/fd are symbolic links; without AT_SYMLINK_FOLLOW the link itself would
    // be linked, not the open file. linkat does not overwrite, so EEXIST means the name is taken.
    if (::linkat(AT_FDCWD, self.c_str(), directoryFD_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    // ENOENT is what a missing /proc gives, and then the descriptor is linked directly.
    if (errno == ENOENT && ::linkat(fd_, "", directoryFD_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    fail(name, errno);
}

// On false or an exception moved_ stays false and the bytes stay staged, so the caller can try
// another name. Success is final: the unnamed form gives up its descriptor here.
bool StagedFile::moveTo(const std::string& name, AtomicReplace replace) {
    if (fd_ >= 0) {
        if (replace == AtomicReplace::neverReplace) {
            if (!linkUnnamed(name)) return false;
        } else {
            // A hidden name first, then one rename over the old file: a reader never sees a gap.
            std::string hidden;
            // linkat cannot replace an existing file, so replacing takes a link under a hidden
            // name and a rename. A hidden name already in use is simply drawn again.
            do hidden = stagingLeftoverName();
            while (!linkUnnamed(hidden));
            if (::renameat(directoryFD_, hidden.c_str(), directoryFD_, name.c_str()) != 0) {
                // Saved first, because the unlink may change errno. The descriptor stays open, so
                // only the hidden link is undone.
                const int error = errno;
                ::unlinkat(directoryFD_, hidden.c_str(), 0);
                fail(name, error);
            }
        }
        ::close(fd_);
        fd_ = -1;
        moved_ = true;
        return true;
    }
    if (replace == AtomicReplace::replaceExisting) {
        if (::renameat(directoryFD_, temporary_.c_str(), directoryFD_, name.c_str()) != 0) fail(name, errno);
    } else if (!renameWithoutReplacing(directoryFD_, temporary_.c_str(), name.c_str())) {
        return false;
    }
    moved_ = true;
    return true;
}

bool StagedFile::setAttribute(const std::string& name, std::span<const std::uint8_t> value) {
    if (moved_) return false;
    if (fd_ >= 0) return ::fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) == 0;
    // stage() closed the named file, so it is opened again here; setting an attribute does not
    // need a descriptor open for writing.
    const int fd = ::openat(directoryFD_, temporary_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool set = ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0;
    ::close(fd);
    return set;
}

// Kept apart from moveTo, so after several moves into one folder a single flush covers them all.
void StagedFile::syncFolder() const { ::fsync(directoryFD_); }

bool writeFileAtomically(int directoryFD, const std::string& name, std::span<const std::uint8_t> data,
                         AtomicReplace replace) {
    removeStagingLeftovers(directoryFD);
    StagedFile staged(directoryFD, name, data);
    // When the name is taken, the staged file goes with `staged` and the existing one is
    // unchanged.
    if (!staged.moveTo(name, replace)) return false;
    staged.syncFolder();
    return true;
}

namespace {

// Closes on every path.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

int openFolderOf(const std::filesystem::path& path) {
    // A bare file name such as "photo.png" has no parent path and means the current folder. The
    // caller owns the descriptor returned.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) fail(path.filename().string(), errno);
    return directory;
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                         AtomicReplace replace) {
    const Descriptor directory{openFolderOf(path)};
    return writeFileAtomically(directory.fd, path.filename().string(), data, replace);
}

bool copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                        AtomicReplace replace) {
    const std::string sourceName = source.filename().string();
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the type test below
    // then refuses the pipe.
    const Descriptor input{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    // Gives errno if open or fstat failed, 0 for a regular file, and EINVAL for anything else,
    // such as a folder.
    const int error = input.fd < 0 || ::fstat(input.fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
    if (error != 0)
        throw Error("fileReadFailed",
                    "The file \u201C" + sourceName + "\u201D couldn\u2019t be read (" + std::strerror(error) + ").");
    const Descriptor directory{openFolderOf(target)};
    const std::string name = target.filename().string();
    removeStagingLeftovers(directory.fd);
    // The length is fixed at the size seen by fstat: bytes appended later are not copied, while a
    // source that shrinks makes the constructor throw.
    StagedFile staged(directory.fd, name, {}, FileRange{input.fd, 0, std::uint64_t(info.st_size), sourceName});
    if (!staged.moveTo(name, replace)) return false;
    staged.syncFolder();
    return true;
}

} // namespace pluff

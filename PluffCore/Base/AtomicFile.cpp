#include "PluffCore/Base/AtomicFile.h"

#include "PluffCore/Base/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace {

[[noreturn]] void fail(const std::string& name, int error) {
    throw Error("fileWriteFailed", "The file \u201C" + name + "\u201D couldn\u2019t be saved (" +
                                       std::strerror(error) + ").");
}

std::string temporaryName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[40];
    std::snprintf(name, sizeof name, ".pluff-%016llx.tmp", static_cast<unsigned long long>(random()));
    return name;
}

// Moves `from` to `to` in `directory` unless `to` exists. Returns false when it exists.
bool renameWithoutReplacing(int directory, const char* from, const char* to) {
    if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail(to, errno);
    // The file system has no exclusive rename: a hard link is exclusive as well.
    if (::linkat(directory, from, directory, to, 0) == 0) {
        ::unlinkat(directory, from, 0);
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) fail(to, errno);
    // Neither (some FUSE and network file systems): test, then rename. Only a writer outside
    // this process could slip in between.
    struct stat existing;
    if (::fstatat(directory, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) return false;
    if (::renameat(directory, from, directory, to) != 0) fail(to, errno);
    return true;
}

} // namespace

StagedFile::StagedFile(int directoryFD, const std::string& name, std::span<const std::uint8_t> data)
    : directoryFD_(directoryFD) {
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary_ = temporaryName();
        fd = ::openat(directoryFD, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 8)) fail(name, errno);
    }
    auto abandon = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(directoryFD, temporary_.c_str(), 0);
        fail(name, error);
    };
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon(n < 0 ? errno : EIO);
        written += std::size_t(n);
    }
    if (::fsync(fd) != 0) abandon(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) abandon(errno);
}

StagedFile::~StagedFile() {
    if (!moved_) ::unlinkat(directoryFD_, temporary_.c_str(), 0);
}

bool StagedFile::moveTo(const std::string& name, AtomicReplace replace) {
    if (replace == AtomicReplace::replaceExisting) {
        if (::renameat(directoryFD_, temporary_.c_str(), directoryFD_, name.c_str()) != 0) fail(name, errno);
    } else if (!renameWithoutReplacing(directoryFD_, temporary_.c_str(), name.c_str())) {
        return false;
    }
    moved_ = true;
    return true;
}

void StagedFile::syncFolder() const { ::fsync(directoryFD_); }

bool writeFileAtomically(int directoryFD, const std::string& name, std::span<const std::uint8_t> data,
                         AtomicReplace replace) {
    StagedFile staged(directoryFD, name, data);
    if (!staged.moveTo(name, replace)) return false;
    staged.syncFolder();
    return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                         AtomicReplace replace) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) fail(path.filename().string(), errno);
    try {
        const bool written = writeFileAtomically(directory, path.filename().string(), data, replace);
        ::close(directory);
        return written;
    } catch (...) {
        ::close(directory);
        throw;
    }
}

} // namespace pluff

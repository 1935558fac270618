/*
 * Puts the encoded bytes of a batch's outputs on disk, either into a folder tree or as one chosen
 * file. write() picks the path by intoFolder_ and turns a thrown Error into a failure text. In
 * folder mode the names are checked, the folders are opened or made and a name is taken under
 * writeLock_; the bytes are then staged without the lock, which is taken again for the move to the
 * final name. writtenPaths_ is shared by write() and chooseName(), so a name shown through
 * chooseName() on a writer is no longer free for later calls on it.
 */
#include "Pluff/Export/ExportWriter.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Naming/OutputNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// A directory descriptor closed when it goes.
class Folder {
public:
    explicit Folder(int fd = -1) : fd_(fd) {}
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // Swapping hands the old descriptor to the temporary, whose destructor closes it, so none is
    // leaked or closed twice.
    Folder& operator=(Folder&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

void logFolderFailure(const fs::path& folder, const std::string& reason) {
    logs::exporting().error("Couldn't create the folder " + folder.string() + ": " + reason);
}

std::string inQuotes(const fs::path& path) { return "\u201C" + path.string() + "\u201D"; }

std::string folderFailure(const fs::path& folder, const char* what, int error) {
    return "The folder " + inQuotes(folder) + " couldn\u2019t be " + what + " (" + std::strerror(error) + ").";
}

std::string nameFailure(const std::string& name) {
    return "The name " + inQuotes(name) + " isn\u2019t a single file or folder name.";
}

// The size of a file just written: none when nothing is there any more, 0 when it cannot be read.
std::optional<std::uint64_t> sizeAt(int directory, const std::string& name) {
    struct stat info;
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a missing entry counts as lost; another stat error leaves the write a success of
        // unknown size.
        return errno == ENOENT ? std::nullopt : std::optional<std::uint64_t>(0);
    }
    return std::uint64_t(info.st_size);
}

} // namespace

bool isSinglePathComponent(const std::string& component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find('/') == std::string::npos && component.find('\0') == std::string::npos;
}

ExportWriter::ExportWriter(fs::path destination, ExportDestinationKind kind, std::size_t outputCount)
    : destination_(std::move(destination)), intoFolder_(kind == ExportDestinationKind::folder),
      fileAllowed_(outputCount == 1),
      stage_([](int directoryFD, const std::string& name, std::span<const std::uint8_t> data) {
          return std::make_unique<StagedFile>(directoryFD, name, data);
      }) {}

ExportWriter::~ExportWriter() {
    for (const auto& [path, fd] : chosenFolders_)
        if (fd >= 0) ::close(fd);
}

std::optional<WrittenFile> ExportWriter::write(const std::vector<std::string>& relativeFolder,
                                               const std::string& filename, const std::string& extension,
                                               bool overwrite, std::span<const std::uint8_t> data,
                                               std::string* failure) {
    std::string reason;
    std::optional<WrittenFile> written;
    try {
        written = intoFolder_ ? writeIntoFolder(relativeFolder, filename, extension, overwrite, data, reason)
                              : writeFileDestination(data, reason);
    } catch (const Error& error) {
        logs::exporting().error(error.message());
        reason = error.message();
    }
    if (!written && failure) *failure = reason;
    return written;
}

std::optional<WrittenFile> ExportWriter::writeFileDestination(std::span<const std::uint8_t> data,
                                                              std::string& failure) {
    // The single save-as: exactly one output replaces the chosen file.
    std::lock_guard lock(writeLock_);
    // fileWritten_ is set only after a save succeeds, so a failed one leaves the destination open
    // to another try.
    if (!fileAllowed_ || fileWritten_) {
        failure = "Only one image can be saved as " + inQuotes(destination_.filename()) + ".";
        return std::nullopt;
    }
    // A bare name such as photo.jpg has no parent part and is saved in the working directory.
    const fs::path parent = destination_.has_parent_path() ? destination_.parent_path() : fs::path(".");
    Folder folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string name = destination_.filename().string();
    if (!folder.isOpen()) {
        failure = folderFailure(parent, "opened", errno);
        return std::nullopt;
    }
    if (!isSinglePathComponent(name)) {
        failure = nameFailure(name);
        return std::nullopt;
    }
    removeStagingLeftovers(folder.fd());
    stage_(folder.fd(), name, data)->moveTo(name, AtomicReplace::replaceExisting);
    const auto size = sizeAt(folder.fd(), name);
    if (!size) {
        failure = "The file " + inQuotes(destination_) + " was gone right after it was saved.";
        return std::nullopt;
    }
    fileWritten_ = true;
    writtenPaths_.insert(nameComparisonKey(destination_.lexically_normal().string()));
    return WrittenFile{destination_, *size};
}

std::string ExportWriter::takeFreeName(int folderFD, const fs::path& folderPath, const std::string& filename,
                                       const std::string& dotExtension, bool overwrite, std::uint64_t& n) {
    // n belongs to the caller, so a later call can go on from where this one stopped. With IMG.jpg
    // taken by the batch and IMG-1.jpg on disk, n runs 0, 1, 2 and IMG-2.jpg is returned; when
    // overwriting, the disk isn't asked and IMG-1.jpg is returned.
    for (;; ++n) {
        const std::string name = n == 0 ? filename + dotExtension : filename + "-" + std::to_string(n) + dotExtension;
        const std::string key = nameComparisonKey((folderPath / name).lexically_normal().string());
        if (writtenPaths_.count(key)) continue;
        struct stat existing;
        if (!overwrite && ::fstatat(folderFD, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) continue;
        writtenPaths_.insert(key);
        return name;
    }
}

std::string ExportWriter::chooseName(const std::vector<std::string>& relativeFolder, const std::string& filename,
                                     const std::string& extension, bool overwrite) {
    const std::string dotExtension = extension.empty() ? std::string() : "." + extension;
    fs::path folderPath = destination_;
    for (const std::string& component : relativeFolder) folderPath /= component;
    std::lock_guard lock(writeLock_);
    // A folder that is not there yet holds nothing: its descriptor is none, and nothing is found.
    auto [folder, opened] = chosenFolders_.try_emplace(folderPath, -1);
    // The result is kept even when the open fails; with -1 the lookup in takeFreeName fails, and
    // names count as free unless this batch took them.
    if (opened) folder->second = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::uint64_t n = 0;
    return takeFreeName(folder->second, folderPath, filename, dotExtension, overwrite, n);
}

std::optional<WrittenFile> ExportWriter::writeIntoFolder(const std::vector<std::string>& relativeFolder,
                                                         const std::string& filename, const std::string& extension,
                                                         bool overwrite, std::span<const std::uint8_t> data,
                                                         std::string& failure) {
    const std::string dotExtension = extension.empty() ? std::string() : "." + extension;
    // Both forms are tested: an empty filename with jpg would pass as .jpg, and a slash in the
    // extension shows up only in the joined name.
    if (!isSinglePathComponent(filename) || !isSinglePathComponent(filename + dotExtension)) {
        failure = nameFailure(filename + dotExtension);
        return std::nullopt;
    }
    fs::path folderPath = destination_;
    // The whole path is checked before the lock and before any folder is made, so a bad last
    // component leaves no half-built chain behind.
    for (const std::string& component : relativeFolder) {
        folderPath /= component;
        if (!isSinglePathComponent(component)) {
            logFolderFailure(folderPath, "The name isn\u2019t a single folder name.");
            failure = nameFailure(component);
            return std::nullopt;
        }
    }

    Folder folder;
    std::uint64_t n = 0;
    std::string name;
    {
        std::lock_guard lock(writeLock_);
        folder = Folder(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Saved at once, since later calls may change errno.
        int openError = errno;
        // mkdir makes one level only. EEXIST is accepted, as another process may have made the
        // folder in between; the second open decides.
        if (!folder.isOpen() && openError == ENOENT && !destinationTried_) {
            // An export folder that was deleted (or never made) is made again, once, at the start.
            if (::mkdir(destination_.c_str(), 0777) != 0 && errno != EEXIST) {
                logFolderFailure(destination_, std::strerror(errno));
                failure = folderFailure(destination_, "created", errno);
            }
            folder = Folder(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            openError = errno;
        }
        // Set even when the folder was already there, so one that vanishes after the first write
        // isn't made again.
        destinationTried_ = true;
        if (!folder.isOpen()) { // not a folder, or gone mid-batch
            // A reason from a failed mkdir is kept, as it tells more than the open error that
            // follows.
            if (failure.empty()) failure = folderFailure(destination_, "opened", openError);
            return std::nullopt;
        }
        folderPath = destination_;
        for (const std::string& component : relativeFolder) {
            folderPath /= component;
            // EEXIST is the normal case once an earlier output has made the subfolder; if a plain
            // file has the name, the O_DIRECTORY open below fails.
            if (::mkdirat(folder.fd(), component.c_str(), 0777) != 0 && errno != EEXIST) {
                failure = folderFailure(folderPath, "created", errno);
                logFolderFailure(folderPath, std::strerror(errno));
                return std::nullopt;
            }
            Folder next(::openat(folder.fd(), component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!next.isOpen()) {
                failure = folderFailure(folderPath, "opened", errno);
                logFolderFailure(folderPath, std::strerror(errno));
                return std::nullopt;
            }
            // The parent's descriptor moves into next and closes at the end of this turn, so a
            // deep chain doesn't pile up open descriptors.
            folder = std::move(next);
        }
        // Runs under the lock, so the cleanup of a folder is over before another output of this
        // writer can stage a file there.
        if (cleanedFolders_.insert(folderPath.lexically_normal().string()).second) removeStagingLeftovers(folder.fd());
        name = takeFreeName(folder.fd(), folderPath, filename, dotExtension, overwrite, n);
    }

    // Worked out at each call, because name changes when the loop below picks another.
    const auto key = [&] { return nameComparisonKey((folderPath / name).lexically_normal().string()); };
    // The name goes back when its file is not written after all.
    const auto giveBack = [&] {
        std::lock_guard lock(writeLock_);
        writtenPaths_.erase(key());
    };
    try {
        // The bytes and their flush run alongside the other outputs' writes.
        std::unique_ptr<StagedFile> staged = stage_(folder.fd(), name, data);
        const AtomicReplace replace = overwrite ? AtomicReplace::replaceExisting : AtomicReplace::neverReplace;
        {
            std::lock_guard lock(writeLock_);
            // The staged bytes are kept when the move is refused; only the target name changes. If
            // IMG.jpg has just appeared, its key is released, n goes from 0 to 1 and IMG-1.jpg is
            // tried.
            while (!staged->moveTo(name, replace)) { // a file of that name appeared meanwhile
                writtenPaths_.erase(key());
                name = takeFreeName(folder.fd(), folderPath, filename, dotExtension, overwrite, ++n);
            }
        }
        staged->syncFolder();
    } catch (...) {
        // Unwinding has already released the lock taken around the move, so giveBack can take it;
        // one thread must not lock a std::mutex twice. The rethrow reaches write(), which turns an
        // Error into a failure text.
        giveBack();
        throw;
    }
    const auto size = sizeAt(folder.fd(), name);
    if (!size) {
        giveBack();
        failure = "The file " + inQuotes(folderPath / name) + " was gone right after it was saved.";
        return std::nullopt;
    }
    return WrittenFile{(folderPath / name).lexically_normal(), *size};
}

} // namespace pluff

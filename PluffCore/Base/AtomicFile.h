#pragma once
// Atomic file writes: the bytes go to an unnamed file in the destination folder (O_TMPFILE), are
// flushed to disk (fsync) and then linked in under their name, and the folder entry is flushed
// too. A reader sees the old file or the complete new one, never part of one, and a process killed
// mid-write leaves nothing: an unnamed file goes with its last descriptor.
//
// Where the file system refuses unnamed files (some network and FUSE mounts) the bytes go to a
// hidden ".pluff-<process id>-<random>.tmp" file instead, renamed into place. Such a file is left
// behind only by a process that died; the first write of a later process into that folder removes
// the ones whose process is gone (and only those: nothing else in the folder is touched).
//
// Errors are pluff::Error("fileWriteFailed", …) naming the file meant, never a temporary name, and
// carrying the errno of the call that failed; the temporary file is removed on every failure. Safe
// on any thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace pluff {

enum class AtomicReplace {
    replaceExisting, // an existing file of the name is replaced in one step
    neverReplace,    // an existing entry of the name (also one that appears meanwhile) is left alone
};

enum class Staging {
    unnamedWherePossible, // an unnamed file, holding a descriptor until it is moved
    named,                // the hidden named file at once (for many files staged at a time)
};

// Bytes of an open regular file that follow a staged file's own bytes: `length` bytes from
// `offset` of the file open as `fd`, copied inside the kernel where it can (they never pass
// through the process). `name` is the file's, for errors reading it.
struct FileRange {
    int fd = -1;
    std::uint64_t offset = 0, length = 0;
    std::string name;
};

// The two halves of an atomic write, for writers that choose the final name only once the bytes
// are on disk: the data is written and flushed in the folder, then moved to its name. A file that
// is never moved is gone when the object goes. The folder descriptor is borrowed and must stay
// open while the object lives.
class StagedFile {
public:
    // Errors name `name`, the name the file is meant for.
    StagedFile(int directoryFD, const std::string& name, std::span<const std::uint8_t> data,
               Staging staging = Staging::unnamedWherePossible);
    // `data` and then `tail`. A tail that cannot be read whole (its file shrank meanwhile) fails
    // with pluff::Error("fileReadFailed", …) naming its file.
    StagedFile(int directoryFD, const std::string& name, std::span<const std::uint8_t> data, const FileRange& tail,
               Staging staging = Staging::unnamedWherePossible);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Gives the file the name `name`. False only for `neverReplace` when the name is taken: the
    // file stays staged for another name.
    bool moveTo(const std::string& name, AtomicReplace replace);
    // Sets an extended attribute on the file before it has its name, so nobody sees the named file
    // without it. False when the file system keeps no such attribute (ramfs, for one) or refuses it.
    bool setAttribute(const std::string& name, std::span<const std::uint8_t> value);
    // Makes the moved file's name itself durable (flushes the folder).
    void syncFolder() const;
    // Whether the file is unnamed (and holds a descriptor) until it is moved.
    bool isUnnamed() const { return fd_ >= 0; }

private:
    void stage(const std::string& name, std::span<const std::uint8_t> data, const FileRange* tail, Staging staging);
    bool linkUnnamed(const std::string& name);

    int directoryFD_;
    int fd_ = -1;           // the unnamed file
    std::string temporary_; // the hidden name, where the file is not unnamed
    bool moved_ = false;
};

// For tests: whether staging may use unnamed files at all (true unless set otherwise), so the
// named way is tested on file systems that allow both.
void setUnnamedStagingAllowed(bool allowed);

// The hidden name a staged file of this process gets where it cannot be unnamed.
std::string stagingLeftoverName();
// Removes, in the folder open as `directoryFD`, the hidden staging files of processes that are
// gone; a file of a live process (or of a name not of that pattern) is kept. Done by the first
// staging into each folder; exposed for tests.
void removeStagingLeftovers(int directoryFD);

// Raises this process's soft limit of open files to its hard limit (a batch holds one descriptor
// per staged output until it commits). Called once at start by the programs.
void raiseOpenFileLimit();

// Writes `data` as `name` (one path component) inside the folder open as `directoryFD`.
// Returns false only for `neverReplace` when the name is taken; nothing is changed then.
// The file is created with the mode 0666 less the process's umask.
bool writeFileAtomically(int directoryFD, const std::string& name, std::span<const std::uint8_t> data,
                         AtomicReplace replace);

// The same for a path; its folder must exist.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                         AtomicReplace replace);

// Writes a copy of the regular file `source` as `target` the same way (its bytes copied inside
// the kernel where it can); `target`'s folder must exist. A source that cannot be opened or read
// whole fails with pluff::Error("fileReadFailed", …) naming it; nothing is written then.
bool copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                        AtomicReplace replace);

} // namespace pluff

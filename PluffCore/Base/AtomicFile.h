#pragma once
// Atomic file writes: the bytes go to a temporary file in the destination folder, are flushed to
// disk (fsync) and then renamed into place, and the folder entry is flushed too. A reader sees the
// old file or the complete new one, never part of one; a process killed mid-write leaves at most a
// hidden ".pluff-….tmp" file, never a partial file under the destination name.
//
// Errors are pluff::Error("fileWriteFailed", …) naming the file; the temporary file is removed
// on every failure. Safe on any thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace pluff {

enum class AtomicReplace {
    replaceExisting, // an existing file of the name is replaced in one step
    neverReplace,    // an existing entry of the name (also one that appears meanwhile) is left alone
};

// The two halves of an atomic write, for writers that choose the final name only once the bytes
// are on disk: the data is written and flushed under a hidden temporary name in the folder, then
// moved to its name. A file that is never moved is removed when the object goes. The folder
// descriptor is borrowed and must stay open while the object lives.
class StagedFile {
public:
    // Errors name `name`, the name the file is meant for.
    StagedFile(int directoryFD, const std::string& name, std::span<const std::uint8_t> data);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Renames the file to `name`. False only for `neverReplace` when the name is taken: the file
    // stays staged for another name.
    bool moveTo(const std::string& name, AtomicReplace replace);
    // Makes the moved file's name itself durable (flushes the folder).
    void syncFolder() const;

private:
    int directoryFD_;
    std::string temporary_;
    bool moved_ = false;
};

// Writes `data` as `name` (one path component) inside the folder open as `directoryFD`.
// Returns false only for `neverReplace` when the name is taken; nothing is changed then.
// The file is created with the mode 0666 less the process's umask.
bool writeFileAtomically(int directoryFD, const std::string& name, std::span<const std::uint8_t> data,
                         AtomicReplace replace);

// The same for a path; its folder must exist.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                         AtomicReplace replace);

} // namespace pluff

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

// Writes `data` as `name` (one path component) inside the folder open as `directoryFD`.
// Returns false only for `neverReplace` when the name is taken; nothing is changed then.
// The file is created with the mode 0666 less the process's umask.
bool writeFileAtomically(int directoryFD, const std::string& name, std::span<const std::uint8_t> data,
                         AtomicReplace replace);

// The same for a path; its folder must exist.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                         AtomicReplace replace);

} // namespace pluff

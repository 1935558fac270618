#pragma once
// The write step of an export batch: subfolders, a free name, an atomic write.
//
// - Whether the destination is a folder or the one file chosen in a save panel is decided once,
//   when the writer is made. A file destination is written exactly once and replaced as it is
//   (the user confirmed that in the panel), and only when the batch has one output; a batch of
//   several outputs into something that is not a folder fails every output. A folder that
//   disappears mid-batch fails the remaining outputs; nothing is ever written in its place.
// - In folder mode every subfolder component and the name are checked again as single path
//   components ("", ".", "..", "/" and NUL refused), and folders are walked by descriptor from the
//   destination, so nothing is written outside it.
// - A name is free when this batch has not written it (compared by nameComparisonKey of the whole
//   path, so Photo.jpg and photo.jpg never replace each other) and, unless overwriting, nothing
//   exists there. Taken names go on as name-1.ext, name-2.ext … The final rename never replaces a
//   file that appeared after the name was chosen unless overwriting; the search then goes on.
// - Folder creation, the name search and the write run under one lock per writer; encoding runs
//   outside. write() may be called from any thread. Failures are results, never exceptions; a
//   folder that cannot be created is logged ("Export").

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace pluff {

struct WrittenFile {
    std::filesystem::path path;
    std::uint64_t size = 0; // bytes on disk; 0 when the size could not be read
};

class ExportWriter {
public:
    // `outputCount` is the number of outputs the batch plans (a file destination takes one).
    ExportWriter(std::filesystem::path destination, std::size_t outputCount);

    const std::filesystem::path& destination() const { return destination_; }
    bool writesIntoFolder() const { return intoFolder_; }

    // Writes one output: `filename` without extension, `extension` without dot.
    std::optional<WrittenFile> write(const std::vector<std::string>& relativeFolder, const std::string& filename,
                                     const std::string& extension, bool overwrite,
                                     std::span<const std::uint8_t> data);

private:
    std::optional<WrittenFile> writeIntoFolder(const std::vector<std::string>& relativeFolder,
                                               const std::string& filename, const std::string& extension,
                                               bool overwrite, std::span<const std::uint8_t> data);
    std::optional<WrittenFile> writeFileDestination(std::span<const std::uint8_t> data);

    const std::filesystem::path destination_;
    const bool intoFolder_;
    const bool fileAllowed_;
    std::mutex writeLock_;
    std::set<std::string> writtenPaths_; // comparison keys; under writeLock_
    bool fileWritten_ = false;           // under writeLock_
};

// Whether `component` can stand as one file or folder name: not empty, ".", "..", and without
// "/" or NUL.
bool isSinglePathComponent(const std::string& component);

} // namespace pluff

#pragma once
// The write step of an export batch: subfolders, a free name, an atomic write.
//
// - Whether the destination is a folder or the one file chosen in a save panel is said by the
//   caller, never guessed from what is on disk. A file destination is written exactly once and
//   replaced as it is (the user confirmed that in the panel), and only when the batch has one
//   output; a file batch of several outputs fails every output. A folder destination that is
//   missing is made (its parent must exist) by the first write; a folder that disappears later in
//   the batch fails the remaining outputs, and nothing is ever written in its place.
// - In folder mode every subfolder component and the name are checked again as single path
//   components ("", ".", "..", "/" and NUL refused), and folders are walked by descriptor from the
//   destination, so nothing is written outside it.
// - A name is free when this batch has not taken it (compared by nameComparisonKey of the whole
//   path, so Photo.jpg and photo.jpg never replace each other) and, unless overwriting, nothing
//   exists there. Taken names go on as name-1.ext, name-2.ext … The final rename never replaces a
//   file that appeared after the name was chosen unless overwriting; the search then goes on.
// - Folder creation, the name choice and the final rename run under one lock per writer; the bytes
//   and their flushes to disk run outside it, so the outputs of a batch are written in parallel.
//   write() may be called from any thread. Failures are results, never exceptions; a folder that
//   cannot be created is logged ("Export").

#include "PluffCore/Base/AtomicFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

enum class ExportDestinationKind {
    folder, // the outputs go into the folder and its subfolders
    file,   // the single save-as: the one output replaces this file
};

class ExportWriter {
public:
    // `outputCount` is the number of outputs the batch plans (a file destination takes one).
    ExportWriter(std::filesystem::path destination, ExportDestinationKind kind, std::size_t outputCount);
    ~ExportWriter();
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;

    const std::filesystem::path& destination() const { return destination_; }
    bool writesIntoFolder() const { return intoFolder_; }

    // Writes the bytes of one output as a staged file in `directoryFD`; the writer then moves the
    // file to its name. The first write into each folder removes the leftovers of dead writers there. Tests replace it to watch the writes; throws pluff::Error.
    using Stage = std::function<std::unique_ptr<StagedFile>(int directoryFD, const std::string& name,
                                                            std::span<const std::uint8_t> data)>;
    void setStage(Stage stage) { stage_ = std::move(stage); }

    // Writes one output: `filename` without extension, `extension` without dot. When nothing is
    // written, `failure` (when given) gets the reason as a sentence naming the file or folder.
    std::optional<WrittenFile> write(const std::vector<std::string>& relativeFolder, const std::string& filename,
                                     const std::string& extension, bool overwrite,
                                     std::span<const std::uint8_t> data, std::string* failure = nullptr);

    // The name write() would give the output in folder mode now, taken for this batch as a write
    // takes it, with nothing made or written: the image list shows it. A missing folder holds no
    // file. Each folder is opened once for the writer's life, however many names are chosen in it.
    std::string chooseName(const std::vector<std::string>& relativeFolder, const std::string& filename,
                           const std::string& extension, bool overwrite);

private:
    std::optional<WrittenFile> writeIntoFolder(const std::vector<std::string>& relativeFolder,
                                               const std::string& filename, const std::string& extension,
                                               bool overwrite, std::span<const std::uint8_t> data,
                                               std::string& failure);
    std::optional<WrittenFile> writeFileDestination(std::span<const std::uint8_t> data, std::string& failure);
    // The first free name from the number `n` on, taken for this batch; under writeLock_. A
    // folder descriptor of -1 finds no file.
    std::string takeFreeName(int folderFD, const std::filesystem::path& folderPath, const std::string& filename,
                             const std::string& dotExtension, bool overwrite, std::uint64_t& n);

    const std::filesystem::path destination_;
    const bool intoFolder_;
    const bool fileAllowed_;
    Stage stage_;
    std::mutex writeLock_;
    std::set<std::string> writtenPaths_; // comparison keys of the names taken; under writeLock_
    std::set<std::string> cleanedFolders_; // folders cleared of dead writers' leftovers; under writeLock_
    std::map<std::filesystem::path, int> chosenFolders_; // descriptors chooseName opened (-1: none); under writeLock_
    bool fileWritten_ = false;           // under writeLock_
    bool destinationTried_ = false;      // the first write made the folder when missing; under writeLock_
};

// Whether `component` can stand as one file or folder name: not empty, ".", "..", and without
// "/" or NUL.
bool isSinglePathComponent(const std::string& component);

} // namespace pluff

#pragma once
// One settled file of a watched folder, processed with the folder's preset into one output file,
// and the write step every output of the process goes through.
//
// - A job carries copies of all it needs and touches no engine state; it runs on a processing
//   thread, several at once, and never throws: every failure ends as a result without output.
// - The input is copied first; everything later reads the copy. The settings are those of the
//   preset when the job was made, with bypassed sections reset; the metadata sequence and the name
//   index are 0, and the output gets the dates the file system gives it.
// - Writes of all watched folders run one at a time under one process-wide lock, which also
//   guards the claims: the outputs this process wrote, with the input that wrote each. A write
//   never lands on another input's output or on a file of the user's (a file without the marker)
//   unless the preset overwrites, and never on one written in this run for another input. The
//   file gets its marker (and the input it was made from) while it is still staged, so it never
//   shows under its name unmarked.
// - Outputs go only into real folders inside the watched folder (or the preset's export folder):
//   the way there is opened one folder at a time without following links, so an output subfolder
//   that is a link (into the folder or out of it) is refused, and a file reached through a link is
//   never replaced.

#include "Pluff/Params/ProcessParams.h"
#include "Pluff/WatchedFolders/WatchedFolder.h"
#include "Pluff/WatchedFolders/WatchedFolderLedger.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace pluff {

class Item;
class ItemAnalysers;

struct WatchedJob {
    Uuid folderID;
    WatchedFolder folder;
    std::string key; // the input key
    std::filesystem::path source;
    std::filesystem::path root;
    std::optional<std::filesystem::path> presetFolder;
    std::string presetID;
    ProcessParams settings; // as stored in the preset
    std::optional<std::filesystem::path> previousOutput;
    std::set<std::string> otherOutputs; // normalizedPath of the folder's other inputs' outputs

    // The job's in-flight entry and claim: the folder id's text, "/", the input key.
    std::string claim() const;
};

// The claim text of a folder's input.
std::string jobClaim(const Uuid& folder, const std::string& key);

struct WatchedJobResult {
    std::optional<WatchedFileFingerprint> input;  // taken before the copy
    std::optional<std::filesystem::path> output;  // none: the job failed
    std::optional<WatchedFileFingerprint> outputFingerprint;
    std::uint64_t bytesSaved = 0;
    // The working copy went before the image was made (the program's temporary files go at quit):
    // the file is neither handled nor failed, and `input` is none.
    bool interrupted = false;
    // The output could not be written for a reason of the place, not of the image (see
    // writeProblemMessage): what the folder's row says. The input is not handled: it is tried
    // again once writing there can work.
    std::optional<std::string> writeProblem;
    // Why the image itself gave no output, when the user can be told (ProcessedImageEncoder::encode:
    // damaged data, a decode too large, a refused output).
    std::optional<std::string> failure;
};

// Blocks the processing thread until the description service has made what the settings need
// for the item, or `cancelled` turns true.
using DescriptionWait =
    std::function<void(const std::shared_ptr<Item>& item, const ProcessParams& settings, const std::atomic<bool>& cancelled)>;

struct WatchedJobContext {
    ItemAnalysers* analysers = nullptr; // none: the application's
    DescriptionWait waitForDescriptions; // none: nothing is waited for
    std::shared_ptr<const std::atomic<bool>> cancelled; // set at quit
    // Set once the program quits: a job whose wait for descriptions ended then is not recorded,
    // and its file is processed next time, with its descriptions.
    std::shared_ptr<const std::atomic<bool>> programQuits;
};

WatchedJobResult processWatchedFile(const WatchedJob& job, const WatchedJobContext& context);

// Writes the output under the write lock and answers where it went (see above and the cases in
// the .cpp). Throws pluff::Error when the folder cannot be made or the bytes cannot be written.
std::filesystem::path writeWatchedOutput(std::span<const std::uint8_t> data, const std::filesystem::path& planned,
                                         const WatchedJob& job, bool overwrite);

// Why a write failing with `systemError` failed, as the folder's row and notifications say it
// ("Can’t write to “Pluffed”: the disk is full."), when the cause is the place and may pass: the
// disk is full or read-only, writing there is not allowed, the folder is a link or cannot be
// found, the disk reported an error. None for causes that trying again won't mend (a name the
// file system refuses, a file too large for it): the input then fails as a bad image does.
std::optional<std::string> writeProblemMessage(const std::string& folderName, int systemError);
// The cause alone ("the disk is full"), for the same causes; none for the others.
std::optional<std::string> writeFailureReason(int systemError);
// The folder a job's output goes into, as messages name it.
std::string outputFolderName(const WatchedJob& job, const std::filesystem::path& planned);

// The URL itself, else base-1.ext, base-2.ext … in its folder: the first naming nothing on disk.
std::filesystem::path uniqueOutputURL(const std::filesystem::path& url);

// Whether this process wrote the file, as it is now, for a folder of this preset. Stands in for
// the marker where the file system keeps none.
bool isClaimedOutput(const std::filesystem::path& file, const std::string& presetID,
                     const WatchedFileFingerprint& current);

} // namespace pluff

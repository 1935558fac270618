#include "Pluff/WatchedFolders/WatchedFileJob.h"

#include "Pluff/Analysis/ItemAnalysers.h"
#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"
#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Naming/OutputNames.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

struct OutputClaim {
    std::string claim;
    std::string presetID;
    std::optional<WatchedFileFingerprint> fingerprint;
};

// The process-wide write lock and what it guards.
struct Claims {
    std::mutex lock;
    std::map<std::string, OutputClaim> outputs; // by normalizedPath; never emptied
    std::set<std::string> cleanedFolders;       // folders cleared of dead writers' staging files
};

Claims& claims() {
    static Claims shared;
    return shared;
}

bool existsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// An open folder descriptor, closed when it goes.
struct OpenFolder {
    explicit OpenFolder(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

[[noreturn]] void failWrite(const fs::path& path, const std::string& reason) {
    throw Error("fileWriteFailed", "The file “" + path.filename().string() + "” couldn’t be saved (" + reason + ").");
}

// Writes the bytes as `target`, marked, replacing what is there only when `replace`; a name
// taken meanwhile (by someone else) moves the output on to the next free name numbered from
// `planned`. Answers where it went.
fs::path stageAndMove(std::span<const std::uint8_t> data, fs::path target, bool replace, const fs::path& planned,
                      const std::string& marker, std::set<std::string>& cleanedFolders) {
    const fs::path folder = target.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) failWrite(target, error.message());
    OpenFolder directory(folder);
    if (directory.fd < 0) failWrite(target, std::strerror(errno));
    if (cleanedFolders.insert(folder.string()).second) removeStagingLeftovers(directory.fd);
    StagedFile staged(directory.fd, target.filename().string(), data);
    staged.setAttribute(watchedMarkerAttribute,
                        std::span(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size()));
    while (!staged.moveTo(target.filename().string(), replace ? AtomicReplace::replaceExisting : AtomicReplace::neverReplace))
        target = uniqueOutputURL(planned);
    staged.syncFolder();
    return target;
}

} // namespace

std::string jobClaim(const Uuid& folder, const std::string& key) { return folder.text() + "/" + key; }

std::string WatchedJob::claim() const { return jobClaim(folderID, key); }

fs::path uniqueOutputURL(const fs::path& url) {
    if (!existsAt(url)) return url;
    const std::string name = url.filename().string();
    const std::string base = deletingPathExtension(name);
    const std::string extension = pathExtension(name);
    for (std::uint64_t n = 1;; ++n) {
        const std::string numbered = base + "-" + std::to_string(n);
        const fs::path candidate = url.parent_path() / (extension.empty() ? numbered : numbered + "." + extension);
        if (!existsAt(candidate)) return candidate;
    }
}

bool isClaimedOutput(const fs::path& file, const std::string& presetID, const WatchedFileFingerprint& current) {
    Claims& shared = claims();
    std::lock_guard lock(shared.lock);
    auto it = shared.outputs.find(normalizedPath(file));
    return it != shared.outputs.end() && it->second.presetID == presetID && it->second.fingerprint == current;
}

// Which file a write ends in:
// - replace originals: the input itself when the extension stays; else the input's name with the
//   new extension when nothing is there, or when what is there is marked by this preset and is no
//   other input's output; else the next free numbered name;
// - the preset overwrites, and the planned file is no other input's output (recorded, or written
//   in this run): the planned file; the input's earlier output in the same folder goes;
// - the input's earlier output, with the new extension, when it is free or marked, and is no
//   other input's output: there; the earlier output goes when it is another file;
// - otherwise the first free numbered name beside the planned one.
// An earlier output is deleted only when it carries a marker, and never when it is the input.
fs::path writeWatchedOutput(std::span<const std::uint8_t> data, const fs::path& planned, const WatchedJob& job,
                            bool overwrite) {
    Claims& shared = claims();
    std::lock_guard lock(shared.lock);
    const std::string claim = job.claim();
    auto claimAllows = [&](const fs::path& path) {
        auto it = shared.outputs.find(normalizedPath(path));
        return it == shared.outputs.end() || it->second.claim == claim;
    };
    auto isOtherInputsOutput = [&](const fs::path& path) {
        return job.otherOutputs.contains(normalizedPath(path)) || !claimAllows(path);
    };

    fs::path target = uniqueOutputURL(planned);
    bool replace = false;
    std::optional<fs::path> displaced;
    if (job.folder.output == WatchedFolder::Output::replaceOriginals) {
        if (normalizedPath(planned) == normalizedPath(job.source)) {
            target = planned;
            replace = true;
        } else if (existsAt(planned) && readWatchedMarker(planned) == job.presetID && !isOtherInputsOutput(planned)) {
            target = planned;
            replace = true;
        }
    } else if (overwrite && !isOtherInputsOutput(planned)) {
        target = planned;
        replace = true;
        if (job.previousOutput && normalizedPath(job.previousOutput->parent_path()) == normalizedPath(planned.parent_path()))
            displaced = job.previousOutput;
    } else if (auto candidate = reusableOutputURL(planned, job.previousOutput, job.otherOutputs);
               candidate && claimAllows(*candidate) && (!existsAt(*candidate) || readWatchedMarker(*candidate))) {
        target = *candidate;
        replace = existsAt(*candidate);
        displaced = job.previousOutput;
    }

    target = stageAndMove(data, target, replace, planned, job.presetID, shared.cleanedFolders);
    shared.outputs[normalizedPath(target)] = OutputClaim{claim, job.presetID, fingerprint(target)};

    if (displaced && normalizedPath(*displaced) != normalizedPath(target) &&
        normalizedPath(*displaced) != normalizedPath(job.source) && readWatchedMarker(*displaced)) {
        std::error_code error;
        fs::remove(*displaced, error);
    }
    return target;
}

WatchedJobResult processWatchedFile(const WatchedJob& job, const WatchedJobContext& context) {
    WatchedJobResult result;
    result.input = fingerprint(job.source);

    auto workingCopy = VolatileFileURL::makeForSource(job.source);
    std::error_code error;
    if (!fs::copy_file(job.source, workingCopy->tmpURL(), fs::copy_options::overwrite_existing, error) || error)
        return result;
    const std::shared_ptr<Item> item = Item::make(workingCopy);

    if (context.waitForDescriptions && job.settings.usesDescriptions()) {
        static const std::atomic<bool> never{false};
        context.waitForDescriptions(item, job.settings, context.cancelled ? *context.cancelled : never);
    }

    const ProcessParams settings = job.settings.effective();
    const Instant now = std::chrono::system_clock::now();
    std::string name;
    if (settings.rename.enabled) {
        name = settings.rename.rename(item->nameTemplateContext(settings.rename.text(), settings, 0, now));
    } else {
        name = deletingPathExtension(job.source.filename().string());
    }

    ItemAnalysers& analysers = context.analysers ? *context.analysers : *coreItemAnalysers();
    ProcessedImageEncoder::prepareAnalyses(*item, settings, analysers);
    const MetadataValues values = item->metadataValues(settings, name, now, 0);
    const auto encoded = ProcessedImageEncoder::encode(*item, settings, values);
    if (!encoded) {
        if (!fs::exists(workingCopy->tmpURL(), error)) {
            result.input.reset();
            result.interrupted = true;
        }
        return result;
    }

    const std::string extension(fileExtension(settings.compression.format));
    fs::path planned;
    switch (job.folder.output) {
    case WatchedFolder::Output::subfolder: {
        const auto components = relativeComponents(job.source, job.root);
        if (!components) return result;
        planned = job.root / job.folder.effectiveSubfolderName();
        for (std::size_t i = 0; i + 1 < components->size(); ++i) planned /= (*components)[i];
        planned /= outputFilename(name, extension);
        break;
    }
    case WatchedFolder::Output::presetFolder:
        if (!job.presetFolder) return result;
        planned = *job.presetFolder / outputFilename(name, extension);
        break;
    case WatchedFolder::Output::replaceOriginals:
        planned = job.source.parent_path() / (deletingPathExtension(job.source.filename().string()) + "." + extension);
        break;
    }

    fs::path written;
    try {
        written = writeWatchedOutput(encoded->data, planned, job, job.settings.exportParams.overwrite);
    } catch (const Error& failure) {
        logs::watchedFolders().error("Couldn't write " + planned.string() + ": " + failure.message());
        return result;
    } catch (const std::exception& failure) {
        logs::watchedFolders().error("Couldn't write " + planned.string() + ": " + failure.what());
        return result;
    }
    result.output = written;
    result.outputFingerprint = fingerprint(written);
    if (result.input) {
        const std::uint64_t outputSize = result.outputFingerprint ? result.outputFingerprint->size : 0;
        result.bytesSaved = outputSize < result.input->size ? result.input->size - outputSize : 0;
    }
    return result;
}

} // namespace pluff

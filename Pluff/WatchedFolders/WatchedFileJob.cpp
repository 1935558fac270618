#include "Pluff/WatchedFolders/WatchedFileJob.h"

#include "Pluff/Analysis/ItemAnalysers.h"
#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"
#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Localized.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Naming/OutputNames.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

[[noreturn]] void failWrite(const fs::path& path, int code, const std::string& reason = {}) {
    throw Error("fileWriteFailed",
                "The file “" + path.filename().string() + "” couldn’t be saved (" +
                    (reason.empty() ? std::string(std::strerror(code)) : reason) + ").",
                code);
}

// A folder outputs are written into, open as a descriptor: reached from a folder the engine checked
// (the watched folder, or the preset's export folder) one component at a time, without following a
// link on the way, and made where a component is missing. Everything in it is then named relative
// to the descriptor, so swapping a folder on the way for a link afterwards leads nowhere else.
class OutputFolder {
public:
    // `base` must exist (it is not made: a watched folder that moved away is not made again at its
    // old place). Throws pluff::Error with the errno; a component that is a link fails with ELOOP.
    OutputFolder(const fs::path& base, const std::vector<std::string>& components, const fs::path& planned) {
        const auto fail = [&](int code, const std::string& reason = {}) {
            ::close(fd_);
            failWrite(planned, code, reason);
        };
        fd_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) failWrite(planned, errno);
        for (const std::string& component : components) {
            int next = ::openat(fd_, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT) {
                if (::mkdirat(fd_, component.c_str(), 0777) != 0 && errno != EEXIST) fail(errno);
                next = ::openat(fd_, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0) {
                const int error = errno;
                struct stat info {};
                if (::fstatat(fd_, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                    fail(ELOOP, "“" + component + "” is a link");
                fail(error);
            }
            ::close(fd_);
            fd_ = next;
        }
    }
    ~OutputFolder() { ::close(fd_); }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    int fd() const { return fd_; }

    enum class Entry { none, file, other };
    Entry entry(const std::string& name) const {
        struct stat info {};
        if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Entry::none : Entry::other;
        return S_ISREG(info.st_mode) ? Entry::file : Entry::other;
    }
    bool exists(const std::string& name) const { return entry(name) != Entry::none; }

    // An attribute of a regular file here (a link is not followed); none without one.
    std::optional<std::string> attribute(const std::string& name, const char* attribute) const {
        if (entry(name) != Entry::file) return std::nullopt;
        const int file = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) return std::nullopt;
        std::optional<std::string> value;
        const ssize_t size = ::fgetxattr(file, attribute, nullptr, 0);
        if (size > 0) {
            std::string bytes(std::size_t(size), '\0');
            if (::fgetxattr(file, attribute, bytes.data(), bytes.size()) == size) value = std::move(bytes);
        }
        ::close(file);
        return value;
    }
    bool isMarked(const std::string& name) const { return attribute(name, watchedMarkerAttribute).has_value(); }

    // The first of `name`, base-1.ext, base-2.ext … that names nothing here.
    std::string uniqueName(const std::string& name) const {
        if (!exists(name)) return name;
        for (std::uint64_t n = 1;; ++n)
            if (std::string numbered = numberedName(name, n); !exists(numbered)) return numbered;
    }

    void remove(const std::string& name) const { ::unlinkat(fd_, name.c_str(), 0); }

    static std::string numberedName(const std::string& name, std::uint64_t n) {
        const std::string base = deletingPathExtension(name);
        const std::string extension = pathExtension(name);
        const std::string numbered = base + "-" + std::to_string(n);
        return extension.empty() ? numbered : numbered + "." + extension;
    }

private:
    int fd_ = -1;
};

// The trusted folder a planned output lies below and the components between: the watched folder
// for the subfolder output and for replaced originals, the preset's export folder for its output.
std::pair<fs::path, std::vector<std::string>> outputPlace(const fs::path& planned, const WatchedJob& job) {
    const fs::path base = job.folder.output == WatchedFolder::Output::presetFolder
                              ? job.presetFolder.value_or(planned.parent_path())
                              : job.root;
    const fs::path relative = planned.parent_path().lexically_relative(base);
    std::vector<std::string> components;
    for (const fs::path& part : relative) {
        const std::string text = part.string();
        if (text == ".") continue;
        if (text.empty() || text == ".." || relative.is_absolute())
            failWrite(planned, EXDEV, "it lies outside the folder’s place");
        components.push_back(text);
    }
    return {base, components};
}

// Writes the bytes as `name` in `folder`, marked with the preset and the input, replacing what is
// there only when `replace`; a name taken meanwhile (by someone else) moves the output on to the
// next free name numbered from `planned`. Answers the name it went to.
std::string stageAndMove(const OutputFolder& folder, std::span<const std::uint8_t> data, std::string name, bool replace,
                         const std::string& planned, const std::string& marker, const std::string& claim,
                         const fs::path& folderPath, std::set<std::string>& cleanedFolders) {
    if (cleanedFolders.insert(folderPath.string()).second) removeStagingLeftovers(folder.fd());
    StagedFile staged(folder.fd(), name, data);
    staged.setAttribute(watchedMarkerAttribute,
                        std::span(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size()));
    staged.setAttribute(watchedInputAttribute,
                        std::span(reinterpret_cast<const std::uint8_t*>(claim.data()), claim.size()));
    while (!staged.moveTo(name, replace ? AtomicReplace::replaceExisting : AtomicReplace::neverReplace))
        name = folder.uniqueName(planned);
    staged.syncFolder();
    return name;
}

} // namespace

std::string jobClaim(const Uuid& folder, const std::string& key) { return folder.text() + "/" + key; }

std::optional<std::string> writeFailureReason(int systemError) {
    switch (systemError) {
    case ENOSPC:
    case EDQUOT: return localized("the disk is full");
    case EROFS: return localized("the disk is read-only");
    case EACCES:
    case EPERM: return localized("Pluff isn’t allowed to write there");
    case ELOOP: return localized("it is a link, not a folder");
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case ESTALE: return localized("it can’t be found");
    case EIO: return localized("the disk reported an error");
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOMEM: return std::string(std::strerror(systemError));
    default: return std::nullopt; // a name the disk refuses, a file too large for it: trying again won't help
    }
}

std::optional<std::string> writeProblemMessage(const std::string& folderName, int systemError) {
    const auto reason = writeFailureReason(systemError);
    if (!reason) return std::nullopt;
    std::string message = localized("Can’t write to “%1”: %2.");
    message.replace(message.find("%2"), 2, *reason);
    message.replace(message.find("%1"), 2, folderName);
    return message;
}

std::string outputFolderName(const WatchedJob& job, const fs::path& planned) {
    switch (job.folder.output) {
    case WatchedFolder::Output::subfolder: return job.folder.effectiveSubfolderName();
    case WatchedFolder::Output::presetFolder:
    case WatchedFolder::Output::replaceOriginals: break;
    }
    return planned.parent_path().filename().string();
}

std::string WatchedJob::claim() const { return jobClaim(folderID, key); }

fs::path uniqueOutputURL(const fs::path& url) {
    if (!existsAt(url)) return url;
    const std::string name = url.filename().string();
    for (std::uint64_t n = 1;; ++n) {
        const fs::path candidate = url.parent_path() / OutputFolder::numberedName(name, n);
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
// - the input's earlier output (as the ledger knows it), with the new extension, when it is free
//   or marked, and is no other input's output: there; the earlier output goes when it is another
//   file;
// - an output of this input already there under the planned name or one numbered from it (marked
//   with this preset and this input: written before the ledger could record it, as when the
//   program was killed, or before the folder moved): there;
// - otherwise the first free numbered name beside the planned one.
// Only regular files are ever replaced or deleted (a link there is left alone, and so is what it
// points to); an earlier output is deleted only when it carries a marker, and never when it is the
// input.
fs::path writeWatchedOutput(std::span<const std::uint8_t> data, const fs::path& planned, const WatchedJob& job,
                            bool overwrite) {
    const auto [base, components] = outputPlace(planned, job);
    Claims& shared = claims();
    std::lock_guard lock(shared.lock);
    const OutputFolder folder(base, components, planned);
    const fs::path folderPath = planned.parent_path();
    const std::string plannedName = planned.filename().string();
    const std::string claim = job.claim();
    auto claimAllows = [&](const std::string& name) {
        auto it = shared.outputs.find(normalizedPath(folderPath / name));
        return it == shared.outputs.end() || it->second.claim == claim;
    };
    auto isOtherInputsOutput = [&](const std::string& name) {
        return job.otherOutputs.contains(normalizedPath(folderPath / name)) || !claimAllows(name);
    };
    auto inFolder = [&](const fs::path& path) { return normalizedPath(path.parent_path()) == normalizedPath(folderPath); };
    auto isOwnEarlierOutput = [&](const std::string& name) {
        return folder.attribute(name, watchedMarkerAttribute) == job.presetID &&
               folder.attribute(name, watchedInputAttribute) == claim && claimAllows(name);
    };

    std::string target = folder.uniqueName(plannedName);
    bool replace = false;
    std::optional<std::string> displaced;
    if (job.folder.output == WatchedFolder::Output::replaceOriginals) {
        if (normalizedPath(planned) == normalizedPath(job.source) && folder.entry(plannedName) != OutputFolder::Entry::other) {
            target = plannedName;
            replace = true;
        } else if (folder.entry(plannedName) == OutputFolder::Entry::file &&
                   folder.attribute(plannedName, watchedMarkerAttribute) == job.presetID &&
                   !isOtherInputsOutput(plannedName)) {
            target = plannedName;
            replace = true;
        }
    } else if (overwrite && !isOtherInputsOutput(plannedName) && folder.entry(plannedName) != OutputFolder::Entry::other) {
        target = plannedName;
        replace = true;
        if (job.previousOutput && inFolder(*job.previousOutput)) displaced = job.previousOutput->filename().string();
    } else if (auto candidate = reusableOutputURL(planned, job.previousOutput, job.otherOutputs);
               candidate && inFolder(*candidate) && claimAllows(candidate->filename().string()) &&
               (folder.entry(candidate->filename().string()) == OutputFolder::Entry::none ||
                folder.isMarked(candidate->filename().string()))) {
        target = candidate->filename().string();
        replace = folder.exists(target);
        displaced = job.previousOutput->filename().string();
    } else {
        for (std::uint64_t n = 0;; ++n) {
            const std::string name = n == 0 ? plannedName : OutputFolder::numberedName(plannedName, n);
            if (!folder.exists(name)) break;
            if (isOwnEarlierOutput(name)) {
                target = name;
                replace = true;
                break;
            }
        }
    }

    target = stageAndMove(folder, data, target, replace, plannedName, job.presetID, claim, folderPath, shared.cleanedFolders);
    const fs::path written = folderPath / target;
    shared.outputs[normalizedPath(written)] = OutputClaim{claim, job.presetID, fingerprint(written)};

    if (displaced && *displaced != target && normalizedPath(folderPath / *displaced) != normalizedPath(job.source) &&
        folder.isMarked(*displaced))
        folder.remove(*displaced);
    return written;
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
        // The program's quit ended the wait: the image is processed next time, with its descriptions.
        if (context.programQuits && context.programQuits->load()) {
            result.input.reset();
            result.interrupted = true;
            return result;
        }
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
    std::string failure;
    const auto encoded = ProcessedImageEncoder::encode(*item, settings, values, {}, &failure);
    if (!encoded) {
        if (!failure.empty()) result.failure = failure;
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
        result.writeProblem = writeProblemMessage(outputFolderName(job, planned), failure.systemError());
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

#pragma once
// The files one action writes, all or nothing.
//
// The output folder is made (with its missing parents) and checked when the batch is created, so
// an action that creates its batch before it reads any input reports a wrong folder first; the
// folders a batch made go again when it fails. Each output is first written in full to an unnamed
// file in the destination folder (created with the user's umask, flushed to disk; see AtomicFile.h
// for file systems without unnamed files and for the leftovers of a process that died, which a
// batch removes from its folder when it starts). Unnamed files hold a descriptor each until the
// commit: past half the process's limit of open files, outputs are staged under hidden names
// instead. Only when every output of the action is there does `commit` give them their names, in
// input order (BatchNames below): a name another output of the batch took, or (without overwrite)
// a file that exists, gets "-1", "-2" … before the extension. Without overwrite the final rename
// never replaces a file that appeared meanwhile. With overwrite, a file an output replaces is kept
// aside under a hidden name in the folder until every output is in place. When anything fails,
// every temporary file goes, the outputs committed so far are removed and the files they replaced
// are put back as they were: the user's files are untouched.
//
// Errors are pluff::Error with kind "fileWriteFailed": for the folder, a message naming it; for an
// output that cannot be saved (a full disk), one naming the file and its folder and saying that
// nothing was written.
// `stage` may run on several threads at once; `commit` on one.

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Metadata/ImageChunks.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pluff {

class OutputBatch {
public:
    // `count` outputs, going into `folder` (created with its parents when missing). Throws when
    // `folder` cannot be made, is no folder, or cannot be written in.
    OutputBatch(std::filesystem::path folder, std::size_t count, bool overwrite);
    ~OutputBatch();
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;

    // Writes output `index` under its wished-for file name (extension included), made safe with
    // the outputFilename rules.
    void stage(std::size_t index, const std::string& name, ByteView bytes);
    // The same for `bytes` followed by a range of an open file (copied without passing through
    // the process); a range that cannot be read whole fails with "fileReadFailed" naming its file.
    void stage(std::size_t index, const std::string& name, ByteView bytes, const FileRange& tail);
    // Names and moves every staged output into place; the final paths in input order. Throws when
    // an output was never staged or a rename fails, after removing what it had committed.
    std::vector<std::filesystem::path> commit();

private:
    struct Staged {
        std::unique_ptr<StagedFile> file; // none once it has its name
        std::string name;
    };
    void stage(std::size_t index, const std::string& name, ByteView bytes, const FileRange* tail);
    void makeFolder();
    void removeMadeFolders(); // those still empty
    void discard();
    // A write of output `name` failed with `error`: the batch's own message for it.
    [[noreturn]] void notSaved(const std::string& name, int error) const;
    // Keeps the file at `target` aside (as a second name when the file system allows, else moved);
    // throws when it cannot.
    std::filesystem::path setAside(const std::filesystem::path& target);

    std::filesystem::path folder_;
    std::vector<std::filesystem::path> madeFolders_; // by this batch, outermost first
    int folderFD_ = -1;
    bool overwrite_;
    std::mutex mutex_;
    std::size_t unnamedStaged_ = 0; // staged outputs holding a descriptor
    std::vector<std::optional<Staged>> staged_;
    std::vector<std::filesystem::path> committed_;
    struct Replaced {
        std::filesystem::path target;
        std::filesystem::path aside; // the user's file, until the batch is done
    };
    std::vector<Replaced> replaced_;
    bool done_ = false;
};

std::string lowercaseName(const std::string& name);
// "photo.jpg", n → "photo-n.jpg"; a name without extension (or a hidden-file name) gets it at the end.
std::string numberedName(const std::string& name, int n);
[[noreturn]] void throwNoFreeName(const std::string& name);

// The names one batch gives out in its folder. A name is used when the batch gave it out, when it
// differs from one given out only in ASCII letter case, or when `exists` says so (a file that is
// there); a wished-for name that is used gets "-1", "-2" …, the first unused. The numbering of each
// wished-for name goes on where it stopped last (every smaller number is used, and a used name
// stays used), so n copies of one name ask about n names, not n². After `maximumNumber` numbers it
// gives up with an error rather than search on.
class BatchNames {
public:
    static constexpr int maximumNumber = 100000;

    // The name output `wanted` gets, from now on used.
    template <class Exists>
    std::string take(const std::string& wanted, Exists&& exists);

private:
    std::unordered_set<std::string> used_;           // lower-cased
    std::unordered_map<std::string, int> nextNumber_; // lower-cased wished-for name → number to try next
};

template <class Exists>
std::string BatchNames::take(const std::string& wanted, Exists&& exists) {
    // Whether `candidate` is free (it is then taken); used from now on either way.
    auto claim = [&](const std::string& candidate) {
        std::string lower = lowercaseName(candidate);
        if (used_.count(lower)) return false;
        const bool free = !exists(candidate);
        used_.insert(std::move(lower));
        return free;
    };
    if (claim(wanted)) return wanted;
    int& n = nextNumber_.try_emplace(lowercaseName(wanted), 1).first->second;
    for (; n <= maximumNumber; ++n) {
        std::string candidate = numberedName(wanted, n);
        if (claim(candidate)) return candidate;
    }
    throwNoFreeName(wanted);
}

} // namespace pluff

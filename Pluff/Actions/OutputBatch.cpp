#include "Pluff/Actions/OutputBatch.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Naming/OutputNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void writeFailed(const fs::path& path, int error) {
    throw Error("fileWriteFailed", "Pluff couldn’t write “" + path.filename().string() + "” in “" +
                                       path.parent_path().string() + "”: " + std::strerror(error) + ".");
}

void writeAll(int fd, ByteView bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            writeFailed(path, errno);
        }
        done += std::size_t(n);
    }
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// rename() that fails with EEXIST instead of replacing an existing file.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

} // namespace

std::string lowercaseName(const std::string& name) {
    std::string out = name;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string numberedName(const std::string& name, int n) {
    auto dot = name.rfind('.');
    std::string suffix = "-" + std::to_string(n);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

OutputBatch::OutputBatch(fs::path folder, std::size_t count, bool overwrite)
    : folder_(std::move(folder)), overwrite_(overwrite), staged_(count) {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (!fs::is_directory(folder_)) writeFailed(folder_ / ".", error ? error.value() : ENOTDIR);
}

OutputBatch::~OutputBatch() {
    if (!done_) discard();
}

void OutputBatch::stage(std::size_t index, const std::string& name, ByteView bytes) {
    fs::path temporary = folder_ / (".pluff-" + newUuidString() + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) writeFailed(temporary, errno);
    try {
        writeAll(fd, bytes, temporary);
        if (::fsync(fd) != 0) writeFailed(temporary, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        writeFailed(temporary, error);
    }
    std::string safe = name;
    if (safe.empty() || safe.find('/') != std::string::npos || safe.front() == '.') {
        auto dot = name.rfind('.');
        std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        safe = outputFilename(dot == std::string::npos ? name : name.substr(0, dot), extension);
    }
    std::lock_guard lock(mutex_);
    if (index >= staged_.size() || staged_[index]) {
        ::unlink(temporary.c_str());
        throw Error("fileWriteFailed", "An output was written twice.");
    }
    staged_[index] = Staged{temporary, safe};
}

std::vector<fs::path> OutputBatch::commit() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> taken;
    std::vector<fs::path> paths;
    try {
        for (auto& staged : staged_) {
            if (!staged) throw Error("fileWriteFailed", "An output is missing.");
            auto exists = [&](const std::string& candidate) {
                std::error_code error;
                return !overwrite_ && fs::symlink_status(folder_ / candidate, error).type() != fs::file_type::not_found;
            };
            std::string name = uniqueName(staged->name, taken, exists);
            fs::path target = folder_ / name;
            while (true) {
                std::error_code ignored;
                auto type = fs::symlink_status(target, ignored).type();
                // A folder in the way is never moved: the rename below fails on it.
                bool replaces = overwrite_ && type != fs::file_type::not_found && type != fs::file_type::directory;
                if (replaces) replaced_.push_back(Replaced{target, setAside(target)});
                int result = overwrite_ ? ::rename(staged->temporary.c_str(), target.c_str())
                                        : renameNoReplace(staged->temporary, target);
                if (result == 0) {
                    if (!replaces) committed_.push_back(target);
                    break;
                }
                if (errno != EEXIST) writeFailed(target, errno);
                // Someone made the file meanwhile: take the next free name.
                taken.push_back(lowercaseName(name));
                name = uniqueName(staged->name, taken, exists);
                target = folder_ / name;
            }
            staged->temporary.clear();
            taken.push_back(lowercaseName(name));
            paths.push_back(target);
        }
    } catch (...) {
        discard();
        done_ = true;
        throw;
    }
    for (const auto& replaced : replaced_) ::unlink(replaced.aside.c_str());
    replaced_.clear();
    syncFolder(folder_);
    done_ = true;
    return paths;
}

fs::path OutputBatch::setAside(const fs::path& target) {
    fs::path aside = folder_ / (".pluff-" + newUuidString() + ".orig");
    if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) return aside;
    // No second names here (some FUSE and network file systems): the file itself moves aside.
    if ((errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP || errno == ENOSYS) && renameNoReplace(target, aside) == 0)
        return aside;
    writeFailed(target, errno);
}

void OutputBatch::discard() {
    for (auto& staged : staged_)
        if (staged && !staged->temporary.empty()) ::unlink(staged->temporary.c_str());
    for (const auto& path : committed_) ::unlink(path.c_str());
    committed_.clear();
    // The user's files go back in one step each, over the outputs that replaced them.
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) ::rename(it->aside.c_str(), it->target.c_str());
    replaced_.clear();
}

} // namespace pluff

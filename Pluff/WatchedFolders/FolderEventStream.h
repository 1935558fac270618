#pragma once
// The file-system events of the watched folders: one inotify descriptor with a watch per folder.
//
// - Each event names a path and says whether it is about a file, a directory, or that a watched
//   root itself changed (moved or deleted: what was under it must be looked at again); a queue
//   overflow names no path and means every root is to be looked at again.
// - A stream made to pair moves reports a directory renamed within what it watches (one of its
//   directories to another, or to another name) as one `renamed` event naming both places, as
//   inotify tells them (by the move's cookie, when both halves arrive in one read).
// - Watches are added per directory (inotify watches no trees); a directory met twice (nested
//   roots) shares its watch. Events of a directory whose watch was removed are dropped.
// - Not thread-safe: the engine uses it on its own thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pluff {

struct FolderEvent {
    enum class Kind {
        file,        // a file was created, written, closed, changed, moved or deleted
        directory,   // a directory was created, moved or deleted, or changed
        rootChanged, // a watched root was moved or deleted
        overflow,    // events were lost
        renamed,     // a directory moved from `path` to `to` (streams that pair moves)
    };
    std::filesystem::path path; // empty for an overflow
    Kind kind = Kind::file;
    std::filesystem::path to; // renamed: where it went
    bool operator==(const FolderEvent&) const = default;
};

class FolderEventStream {
public:
    enum class WatchResult { added, limitReached, failed };

    // `watchLimit` (tests): more watches than this count as the system's limit; 0: no own limit.
    explicit FolderEventStream(std::size_t watchLimit = 0, bool pairsMoves = false);
    ~FolderEventStream();
    FolderEventStream(const FolderEventStream&) = delete;
    FolderEventStream& operator=(const FolderEventStream&) = delete;

    // The descriptor to wait on for reading; -1 when inotify is unavailable.
    int descriptor() const { return fd_; }

    // Watches one directory (the path as given, which should have its links resolved). `isRoot`
    // makes its move or deletion a rootChanged event.
    WatchResult watch(const std::filesystem::path& directory, bool isRoot);
    // Stops watching the directory and every directory below it.
    void unwatchTree(const std::filesystem::path& directory);
    void unwatchAll();
    bool isWatched(const std::filesystem::path& directory) const { return byPath_.contains(directory.string()); }
    std::size_t watchCount() const { return byPath_.size(); }

    // Reads what the kernel has queued without waiting, in delivery order.
    std::vector<FolderEvent> read();

private:
    int fd_ = -1;
    std::size_t watchLimit_ = 0;
    bool pairsMoves_ = false;
    std::map<int, std::filesystem::path> byDescriptor_;
    std::map<std::string, int> byPath_;
    std::set<int> roots_;
};

} // namespace pluff

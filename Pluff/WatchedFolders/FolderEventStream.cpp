/*
 * Turns raw inotify records into FolderEvent values for a set of directories watched one by one.
 * watch() ties a kernel descriptor to a path in two maps that mirror each other, byDescriptor_ and
 * byPath_, with roots_ marking some of the descriptors; whatever drops a watch must clear all
 * three. read() looks each record up there, and itself removes watches when directories move or
 * vanish. It adds none, so the caller must call watch() for directories that appear.
 */
#include "Pluff/WatchedFolders/FolderEventStream.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// The last two are not events but conditions on adding: the path must be a directory, and a
// symbolic link as its last part isn't followed.
constexpr std::uint32_t watchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

// IN_NONBLOCK is what lets the loop in read() end once the queue is empty instead of waiting.
// IN_CLOEXEC keeps the descriptor out of programs this process starts.
FolderEventStream::FolderEventStream(std::size_t watchLimit, bool pairsMoves)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), watchLimit_(watchLimit), pairsMoves_(pairsMoves) {}

FolderEventStream::~FolderEventStream() {
    if (fd_ >= 0) ::close(fd_);
}

FolderEventStream::WatchResult FolderEventStream::watch(const fs::path& directory, bool isRoot) {
    if (fd_ < 0) return WatchResult::failed;
    if (watchLimit_ > 0 && byPath_.size() >= watchLimit_) return WatchResult::limitReached;
    const int wd = ::inotify_add_watch(fd_, directory.c_str(), watchMask);
    // ENOSPC is how inotify reports that the user's number of watches is used up, which the caller
    // can tell from a folder that can't be watched.
    if (wd < 0) return errno == ENOSPC ? WatchResult::limitReached : WatchResult::failed;
    // One directory has one descriptor, whichever path reached it; the latest path names it.
    if (auto old = byDescriptor_.find(wd); old != byDescriptor_.end()) byPath_.erase(old->second.string());
    byDescriptor_[wd] = directory;
    byPath_[directory.string()] = wd;
    // The mark is only added here: watching the same directory again with isRoot false leaves it a
    // root.
    if (isRoot) roots_.insert(wd);
    return WatchResult::added;
}

void FolderEventStream::unwatchTree(const fs::path& directory) {
    // The slash keeps siblings out: for "/a/b", "/a/b/c" matches and "/a/bc" does not.
    const std::string prefix = directory.string() + "/";
    for (auto it = byPath_.begin(); it != byPath_.end();) {
        if (it->first == directory.string() || it->first.starts_with(prefix)) {
            ::inotify_rm_watch(fd_, it->second);
            byDescriptor_.erase(it->second);
            roots_.erase(it->second);
            it = byPath_.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderEventStream::unwatchAll() {
    // Each removal makes the kernel queue an IN_IGNORED record; with the maps cleared, read()
    // finds no entry for it and skips it.
    for (const auto& [wd, path] : byDescriptor_) ::inotify_rm_watch(fd_, wd);
    byDescriptor_.clear();
    byPath_.clear();
    roots_.clear();
}

std::vector<FolderEvent> FolderEventStream::read() {
    std::vector<FolderEvent> events;
    if (fd_ < 0) return events;
    // Records are read in place through a cast, so the buffer needs their alignment. The kernel
    // hands over whole records only, so none is split between two reads.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    // Directories moved away, by cookie, until their arrival is read (the kernel queues both halves
    // of a move together); what has not arrived by the end is a directory gone from here.
    std::map<std::uint32_t, std::size_t> movedAway;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
        if (length <= 0) break; // EAGAIN: nothing more queued
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Advanced before any `continue` below, or the loop would stay on one record. With a
            // 16-byte header and a name padded to 16 bytes, the step is 32.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // Must come before the lookup: an overflow record has descriptor -1, which is in no
            // map.
            if (event->mask & IN_Q_OVERFLOW) {
                events.push_back({{}, FolderEvent::Kind::overflow, {}});
                continue;
            }
            auto watched = byDescriptor_.find(event->wd);
            if (watched == byDescriptor_.end()) continue;
            // A copy, since the branches below erase the map entry it comes from.
            const fs::path directory = watched->second;
            if (event->mask & IN_IGNORED) {
                // The kernel dropped the watch (its directory is gone).
                byPath_.erase(directory.string());
                roots_.erase(event->wd);
                byDescriptor_.erase(watched);
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // Asked first, because unwatchTree() also clears the root mark.
                const bool root = roots_.contains(event->wd);
                // A watch follows its directory wherever it moves: its events would name the old
                // place, so a moved directory is watched again only where it is met next.
                unwatchTree(directory);
                if (root) events.push_back({directory, FolderEvent::Kind::rootChanged, {}});
                continue;
            }
            // No name means the record is about the watched directory itself, such as a change of
            // its attributes.
            if (event->len == 0) continue;
            const fs::path path = directory / std::string(event->name);
            if (event->mask & IN_ISDIR) {
                if (event->mask & (IN_MOVED_FROM | IN_DELETE)) unwatchTree(path);
                if (pairsMoves_ && (event->mask & IN_MOVED_TO) && event->cookie != 0) {
                    if (auto away = movedAway.find(event->cookie); away != movedAway.end()) {
                        // The departure's event is rewritten in place, so a rename keeps the
                        // position of its first half and adds no second event. An unmatched
                        // arrival falls through and is reported as a plain directory event.
                        FolderEvent& moved = events[away->second];
                        moved.kind = FolderEvent::Kind::renamed;
                        moved.to = path;
                        movedAway.erase(away);
                        continue;
                    }
                }
                if (pairsMoves_ && (event->mask & IN_MOVED_FROM) && event->cookie != 0)
                    movedAway[event->cookie] = events.size();
                events.push_back({path, FolderEvent::Kind::directory, {}});
            } else {
                events.push_back({path, FolderEvent::Kind::file, {}});
            }
        }
    }
    return events;
}

} // namespace pluff

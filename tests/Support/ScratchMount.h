#pragma once
// A file system mounted over a folder for one test, unmounted (lazily, so a file still open does
// not keep it) when it goes. The kinds of mount the tests use derive from it; `mounted()` is false
// where mounting is not allowed (not root, or in a container without the right), and the test
// then skips.

#include <sys/mount.h>

#include <filesystem>

namespace pluff::test {

class ScratchMount {
public:
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    bool mounted() const { return m_mounted; }
    const std::filesystem::path& path() const { return m_folder; }

protected:
    explicit ScratchMount(const std::filesystem::path& folder) : m_folder(folder) {}
    ~ScratchMount() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

} // namespace pluff::test

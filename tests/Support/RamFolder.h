#pragma once
// A ramfs mounted over a scratch folder for one test, unmounted when it goes. ramfs keeps no user
// extended attributes (as tmpfs on Debian 12's kernel), so writers that mark their files meet a
// file system that refuses the mark. `mounted()` is false where mounting is not allowed (not
// root, or in a container without the right); the test then skips.

#include <sys/mount.h>

#include <filesystem>

namespace pluff::test {

class RamFolder {
public:
    explicit RamFolder(const std::filesystem::path& folder) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        m_mounted = ::mount("pluff-test-ramfs", folder.c_str(), "ramfs", 0, "mode=0755") == 0;
    }
    ~RamFolder() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    RamFolder(const RamFolder&) = delete;
    RamFolder& operator=(const RamFolder&) = delete;
    bool mounted() const { return m_mounted; }
    const std::filesystem::path& path() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

} // namespace pluff::test

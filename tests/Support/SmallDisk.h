#pragma once
// A tmpfs of a given size mounted over a scratch folder for one test, unmounted when it goes: a
// disk that fills up. `mounted()` is false where mounting is not allowed (not root, or in a
// container without the right); the test then skips. tmpfs keeps user extended attributes only
// from Linux 6.6 on (not on Debian 12's own kernel), so files written there may carry no marks.

#include <sys/mount.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace pluff::test {

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_mounted = ::mount("pluff-test-tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

} // namespace pluff::test

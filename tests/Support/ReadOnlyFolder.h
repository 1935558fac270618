#pragma once
// A read-only bind mount over a folder for one test (tests run as root, and root ignores
// permission bits); unmounted when it goes. `mounted()` is false where mounting is not allowed.

#include "tests/Support/ScratchMount.h"

namespace pluff::test {

class ReadOnlyFolder : public ScratchMount {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : ScratchMount(folder) {
        m_mounted = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (m_mounted && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(folder.c_str(), MNT_DETACH);
            m_mounted = false;
        }
    }
};

} // namespace pluff::test

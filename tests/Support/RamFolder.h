#pragma once
// A ramfs mounted over a scratch folder for one test, unmounted when it goes. ramfs keeps no user
// extended attributes (as tmpfs on Debian 12's kernel), so writers that mark their files meet a
// file system that refuses the mark. `mounted()` is false where mounting is not allowed (not
// root, or in a container without the right); the test then skips.

#include "tests/Support/ScratchMount.h"

namespace pluff::test {

class RamFolder : public ScratchMount {
public:
    explicit RamFolder(const std::filesystem::path& folder) : ScratchMount(folder) {
        std::filesystem::create_directories(folder);
        m_mounted = ::mount("pluff-test-ramfs", folder.c_str(), "ramfs", 0, "mode=0755") == 0;
    }
};

} // namespace pluff::test

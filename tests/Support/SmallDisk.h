#pragma once
// A tmpfs of a given size mounted over a scratch folder for one test, unmounted when it goes: a
// disk that fills up. `mounted()` is false where mounting is not allowed (not root, or in a
// container without the right); the test then skips. tmpfs keeps user extended attributes only
// from Linux 6.6 on (not on Debian 12's own kernel), so files written there may carry no marks.

#include "tests/Support/ScratchMount.h"

#include <cstdint>
#include <string>

namespace pluff::test {

class SmallDisk : public ScratchMount {
public:
    SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes) : ScratchMount(folder) {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_mounted = ::mount("pluff-test-tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
};

} // namespace pluff::test

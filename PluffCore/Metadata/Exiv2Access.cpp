#include "PluffCore/Metadata/Exiv2Access.h"

#include <exiv2/exiv2.hpp>

namespace pluff {

namespace {

// The toolkit's own lock, for the calls exiv2 guards itself (a different one from ours: exiv2
// takes it inside calls made under ours).
void lockToolkit(void* data, bool lock) {
    auto* m = static_cast<std::mutex*>(data);
    if (lock) m->lock();
    else m->unlock();
}

} // namespace

std::unique_lock<std::recursive_mutex> lockedExiv2() {
    static std::recursive_mutex exiv2Lock;
    static std::mutex toolkitLock;
    static std::once_flag once;
    std::unique_lock lock(exiv2Lock);
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockToolkit, &toolkitLock);
    });
    return lock;
}

} // namespace pluff

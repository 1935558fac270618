#include "PluffCore/EncoderGlue/WorkerThreads.h"

#include <algorithm>
#include <sched.h>
#include <unistd.h>

namespace pluff {

std::mutex PFJXLLock;
std::int64_t PFJXLActiveEncodes = 0;
std::int64_t PFJXLLentThreads = 0;

PFJXLCounters PFJXLCurrentCounters() {
    std::lock_guard lock(PFJXLLock);
    return {PFJXLActiveEncodes, PFJXLLentThreads};
}

std::int64_t PFJXLProcessorCount() {
    std::int64_t count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = sysconf(_SC_NPROCESSORS_ONLN);
    return count < 2 ? 1 : count;
}

std::int64_t PFJXLBeginEncode(std::int64_t cores) {
    if (cores < 2) cores = 1;
    std::lock_guard lock(PFJXLLock);
    PFJXLActiveEncodes += 1;
    std::int64_t share = cores / PFJXLActiveEncodes - 1;
    std::int64_t free = cores - PFJXLLentThreads;
    std::int64_t extra = std::min(share, free);
    std::int64_t lent = extra > 0 ? extra : 0;
    PFJXLLentThreads += lent;
    return lent;
}

void PFJXLReturnThreads(std::int64_t lent) {
    std::lock_guard lock(PFJXLLock);
    PFJXLActiveEncodes -= 1;
    PFJXLLentThreads -= lent;
}

} // namespace pluff

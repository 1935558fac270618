/*
 * Shares processor cores among concurrent encodes and runs numbered work on threads. PFJXLLock
 * guards both counters. Each PFJXLBeginEncode needs one PFJXLReturnThreads with the count it
 * returned, even 0, or later encodes get too small a share.
 */
#include "PluffCore/EncoderGlue/WorkerThreads.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>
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

// With 8 cores the first encode borrows min(8 / 1 − 1, 8) = 7 threads, a second min(3, 1) = 1, a
// third none. Earlier loans are not cut back.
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

// work must bear concurrent calls and must not throw: an exception leaving a started thread ends
// the process.
void runOnThreads(int threads, const std::function<void(int worker)>& work) {
    std::vector<std::thread> started;
    int running = 1;
    for (int worker = 1; worker < threads; ++worker) {
        try {
            started.emplace_back(work, running);
            ++running;
        } catch (const std::system_error&) {
            break;
        }
    }
    // Workers that found no thread are run here, after the caller's own share.
    for (int worker = running; worker < threads; ++worker) work(worker);
    work(0);
    for (auto& thread : started) thread.join();
}

} // namespace pluff

/*
 * Shares the processors out among encodes and renders that run at once, and runs work on a team of
 * kept threads. Each begin raises the counters under one lock and returns a loan, which the
 * matching end must give back unchanged or the counts drift. The team is separate from that count:
 * its threads sleep until a run raises the round number and join while the run is open, and the
 * caller waits for those that joined.
 */
#include "PluffCore/Pixels/WorkerThreads.h"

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

namespace {
std::int64_t lentToRenders = 0; // the part of PFJXLLentThreads that renders hold

std::int64_t begin(std::int64_t cores, bool render) {
    if (cores < 2) cores = 1;
    std::lock_guard lock(PFJXLLock);
    PFJXLActiveEncodes += 1;
    std::int64_t share = cores / PFJXLActiveEncodes - 1;
    // Encodes leave render loans out of the sum. With 8 cores and one render holding 7, a new
    // encode gets min(8 / 2 - 1, 8 - 0) = 3, where a second render would get min(3, 8 - 7) = 1.
    std::int64_t free = cores - (render ? PFJXLLentThreads : PFJXLLentThreads - lentToRenders);
    std::int64_t extra = std::min(share, free);
    std::int64_t lent = extra > 0 ? extra : 0;
    PFJXLLentThreads += lent;
    if (render) lentToRenders += lent;
    return lent;
}

void end(std::int64_t lent, bool render) {
    std::lock_guard lock(PFJXLLock);
    PFJXLActiveEncodes -= 1;
    PFJXLLentThreads -= lent;
    if (render) lentToRenders -= lent;
}
} // namespace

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

std::int64_t PFJXLBeginEncode(std::int64_t cores) { return begin(cores, false); }

void PFJXLReturnThreads(std::int64_t lent) { end(lent, false); }

std::int64_t PFJXLBeginRender(std::int64_t cores) { return begin(cores, true); }

void PFJXLReturnRenderThreads(std::int64_t lent) { end(lent, true); }

ThreadTeam::ThreadTeam(int threads) : threads_(std::max(1, threads)) {
    for (int worker = 1; worker < threads_; ++worker) {
        try {
            started_.emplace_back(&ThreadTeam::serve, this, worker);
        } catch (const std::system_error&) {
            break;
        }
    }
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : started_) thread.join();
}

void ThreadTeam::serve(int worker) {
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* work;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
            // The round is already marked as seen, so the thread goes back to waiting instead of
            // spinning.
            if (!open_) continue; // woke too late for this run
            ++busy_;
            work = work_;
        }
        (*work)(worker);
        bool last;
        {
            std::lock_guard guard(lock_);
            last = --busy_ == 0;
        }
        if (last) done_.notify_one();
    }
}

void ThreadTeam::run(const std::function<void(int worker)>& work) {
    {
        std::lock_guard guard(lock_);
        work_ = &work;
        open_ = true;
        ++round_;
    }
    if (!started_.empty()) wake_.notify_all();
    work(0);
    std::unique_lock guard(lock_);
    // Closed under the lock that guards joining, so busy_ can only fall from here and no team
    // thread still uses the caller's work once run returns.
    open_ = false;
    done_.wait(guard, [&] { return busy_ == 0; });
}

void runOnThreads(int threads, const std::function<void(int worker)>& work) {
    ThreadTeam team(threads);
    team.run(work);
}

} // namespace pluff

#pragma once
// Process-wide accounting of the extra worker threads that codec encodes borrow.
//
// Several images of one export are encoded at once, and a JPEG XL or AVIF encode can use worker
// threads of its own. So that concurrent encodes together start about as many threads as there
// are processors, each encode borrows its extra threads from one process-wide count when it starts
// and gives them back when it ends. The borrowed count is fixed at the start and never revised.
//
// On 8 processors a lone encode borrows 7 (a runner of 8 threads); a second that starts while it
// runs sees share 8 ÷ 2 − 1 = 3 and free 8 − 7 = 1 and borrows 1; a third borrows nothing.
//
// The processors are one budget for all pixel work: libvips' renders of the row-writing encoders
// and of Image::rgba8/rgba16 borrow their worker threads from the same count (ImageRows.h), so a
// batch that runs several files at once never multiplies files by threads per file.
//
// The lock guards only the two counters; it is never held across a library call.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pluff {

// The lock and the two counters. Start at zero; zero again whenever no encode is running.
extern std::mutex PFJXLLock;
extern std::int64_t PFJXLActiveEncodes;
extern std::int64_t PFJXLLentThreads;

struct PFJXLCounters {
    std::int64_t activeEncodes = 0;
    std::int64_t lentThreads = 0;
    bool operator==(const PFJXLCounters&) const = default;
};

// The counters as they stand (read under the lock).
PFJXLCounters PFJXLCurrentCounters();

// The processors this process may run on; below 2 counts as 1.
std::int64_t PFJXLProcessorCount();

// Counts one more active encode and lends it min(cores ÷ active − 1, cores − lent) extra
// threads (0 when that is not positive). Returns the lent count; the encode uses lent + 1
// threads when lent ≥ 1, else none of its own.
std::int64_t PFJXLBeginEncode(std::int64_t cores = PFJXLProcessorCount());

// Ends an encode that PFJXLBeginEncode counted: one active encode less, `lent` threads back.
// Called exactly once per PFJXLBeginEncode, on every exit path.
void PFJXLReturnThreads(std::int64_t lent);

// A render of rows (ImageRows, a size forecast's bands) borrows as an encode does, but it lasts a
// fraction of an encode: an encode that starts while renders hold threads does not count those
// as taken, so that a long encode is never held to a thread or two for its whole run by a brief
// render beside it (the two share the processors until the render ends).
std::int64_t PFJXLBeginRender(std::int64_t cores = PFJXLProcessorCount());
void PFJXLReturnRenderThreads(std::int64_t lent);

// Borrows threads for as long as it lives: PFJXLBeginEncode when made, PFJXLReturnThreads when
// gone (or the render's pair).
class BorrowedThreads {
public:
    enum class Use { encode, render };
    explicit BorrowedThreads(Use use = Use::encode)
        : render_(use == Use::render), lent_(render_ ? PFJXLBeginRender() : PFJXLBeginEncode()) {}
    ~BorrowedThreads() { render_ ? PFJXLReturnRenderThreads(lent_) : PFJXLReturnThreads(lent_); }
    BorrowedThreads(const BorrowedThreads&) = delete;
    BorrowedThreads& operator=(const BorrowedThreads&) = delete;
    // The borrowed threads and the caller's own.
    int threads() const { return int(lent_ < 0 ? 1 : lent_ > 98 ? 99 : lent_ + 1); }

private:
    bool render_;
    std::int64_t lent_;
};

// Threads started once and kept for several runs of work, so that an encode with several parallel
// steps starts its threads once. run(work) calls `work(0)` on the calling thread and `work(worker)`
// for workers 1…threads − 1 on the team's threads, and returns when every call made has returned.
// A team thread that wakes only after the caller's own call has returned is not called for that
// run (on a busy machine waiting for it to be scheduled would cost more than it adds), so `work`
// must share its items out as workers ask for them, never by worker number. When the system
// starts fewer threads than asked, the caller's call is the only one. `work` must not throw. One
// run at a time.
class ThreadTeam {
public:
    explicit ThreadTeam(int threads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    int threads() const { return threads_; }
    void run(const std::function<void(int worker)>& work);

private:
    void serve(int worker);

    int threads_;
    std::vector<std::thread> started_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* work_ = nullptr;
    std::uint64_t round_ = 0; // counts runs; a change wakes the team
    bool open_ = false;       // team threads may still join the current run
    int busy_ = 0;            // team threads in the current run
    bool stopping_ = false;
};

// One run on a team of its own (the same rules).
void runOnThreads(int threads, const std::function<void(int worker)>& work);

} // namespace pluff

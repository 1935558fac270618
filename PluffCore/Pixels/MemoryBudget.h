#pragma once
// A budget of bytes that work takes its share of before it starts and gives back when it ends,
// so that work running at once never holds more memory together than the budget allows. Work that
// would take the total past the budget waits until enough has come back; one piece always runs,
// however large, so that everything gets its turn. Waiting work is taken by its turn (a larger
// turn first), then in the order it asked.
//
// The window's full-size renders keep to one such budget (Pluff/Encode/RenderMemory.h); every
// decode that holds a picture whole keeps to the process's decode budget (Image.h).
//
// Any thread; the lock guards the counts only and is never held while the work runs.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace pluff {

// This machine's memory in bytes: the physical memory, or the control group's limit when that is
// smaller; 0 when unknown.
std::uint64_t physicalMemory();

class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t budget);

    // Held while work runs; gives its bytes back when it goes (from any thread). Empty when the
    // wait was abandoned (nothing is held then).
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : owner_(other.owner_), bytes_(other.bytes_) { other.owner_ = nullptr; }
        Lease& operator=(Lease&& other) noexcept;
        ~Lease() { release(); }
        explicit operator bool() const { return owner_ != nullptr; }
        std::int64_t bytes() const { return owner_ ? bytes_ : 0; }
        void release();

    private:
        friend class MemoryBudget;
        Lease(MemoryBudget* owner, std::int64_t bytes) : owner_(owner), bytes_(bytes) {}
        MemoryBudget* owner_ = nullptr;
        std::int64_t bytes_ = 0;
    };

    // Waits until `bytes` fit within the budget (or nothing else is held) and no work of an
    // earlier turn waits, asking `isCancelled` now and then; an empty lease when it reports
    // cancellation first.
    Lease acquire(std::int64_t bytes, const std::function<bool()>& isCancelled = {}, int turn = 0);
    // Takes `bytes` at once, past the budget if need be: for work that cannot wait because what
    // it waits for is its own.
    Lease take(std::int64_t bytes);

    std::int64_t budget() const { return budget_; }
    std::int64_t inUse() const;
    // How many wait for their turn.
    std::size_t waitingCount() const;
    // The most held at once since the budget was made.
    std::int64_t peak() const;

private:
    struct Waiting {
        std::uint64_t ticket = 0;
        int turn = 0;
    };
    void give(std::int64_t bytes);
    // Under the lock: adds `bytes` to what is held.
    void hold(std::int64_t bytes);
    // Whether `ticket` is the waiting work that goes next. Under the lock.
    bool goesNext(std::uint64_t ticket) const;

    const std::int64_t budget_;
    mutable std::mutex lock_;
    std::condition_variable returned_;
    std::int64_t inUse_ = 0;
    std::int64_t peak_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::deque<Waiting> waiting_; // in the order they asked
};

} // namespace pluff

/*
 * Finds how much memory the machine offers and rations a byte budget among threads. A caller of
 * `acquire` joins the queue and sleeps until it is next and its bytes fit, while `take` only
 * counts its bytes and never waits. Both hand out a lease, whose release lowers the count and
 * wakes the sleepers to check again. The mutex guards the counts and the queue, and the budget
 * must outlive its leases, which point back to it.
 */
#include "PluffCore/Pixels/MemoryBudget.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include <unistd.h>

namespace pluff {

std::uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::uint64_t memory = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
    // A container's own limit ("max" when there is none).
    std::ifstream limit("/sys/fs/cgroup/memory.max");
    std::string text;
    if (limit >> text && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        const std::uint64_t bytes = std::stoull(text);
        if (bytes > 0 && (memory == 0 || bytes < memory)) memory = bytes;
    }
    return memory;
}

MemoryBudget::MemoryBudget(std::int64_t budget) : budget_(std::max<std::int64_t>(budget, 1)) {}

MemoryBudget::Lease& MemoryBudget::Lease::operator=(Lease&& other) noexcept {
    if (this == &other) return *this;
    // What this lease already holds goes back first, or its bytes would stay counted for good.
    release();
    owner_ = other.owner_;
    bytes_ = other.bytes_;
    other.owner_ = nullptr;
    return *this;
}

void MemoryBudget::Lease::release() {
    if (!owner_) return;
    owner_->give(bytes_);
    owner_ = nullptr;
}

bool MemoryBudget::goesNext(std::uint64_t ticket) const {
    const Waiting* next = nullptr;
    // The strict comparison keeps the earliest entry among equal turns: turns 0, 5, 5 pick the
    // second.
    for (const Waiting& waiting : waiting_)
        if (!next || waiting.turn > next->turn) next = &waiting;
    return next && next->ticket == ticket;
}

void MemoryBudget::hold(std::int64_t bytes) {
    inUse_ += bytes;
    peak_ = std::max(peak_, inUse_);
}

MemoryBudget::Lease MemoryBudget::acquire(std::int64_t bytes, const std::function<bool()>& isCancelled, int turn) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::unique_lock lock(lock_);
    const std::uint64_t ticket = nextTicket_++;
    waiting_.push_back({ticket, turn});
    const auto mine = [ticket](const Waiting& waiting) { return waiting.ticket == ticket; };
    for (;;) {
        // With a budget of 100 and 60 in use, 50 waits (110) and 40 goes. A large request at the
        // head also holds back smaller ones behind it, so it cannot be starved.
        if (goesNext(ticket) && (inUse_ == 0 || inUse_ + bytes <= budget_)) break;
        if (isCancelled && isCancelled()) {
            std::erase_if(waiting_, mine);
            // The next in line may go now.
            returned_.notify_all();
            return {};
        }
        // Nothing signals a cancellation, so a cancellable wait wakes every 20 ms to ask.
        if (isCancelled) returned_.wait_for(lock, std::chrono::milliseconds(20));
        else returned_.wait(lock);
    }
    std::erase_if(waiting_, mine);
    hold(bytes);
    // The new head may fit beside this lease, so it must look again now.
    returned_.notify_all();
    return Lease(this, bytes);
}

MemoryBudget::Lease MemoryBudget::take(std::int64_t bytes) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::lock_guard lock(lock_);
    hold(bytes);
    return Lease(this, bytes);
}

void MemoryBudget::give(std::int64_t bytes) {
    {
        std::lock_guard lock(lock_);
        inUse_ = std::max<std::int64_t>(inUse_ - bytes, 0);
    }
    returned_.notify_all();
}

std::int64_t MemoryBudget::inUse() const {
    std::lock_guard lock(lock_);
    return inUse_;
}

std::size_t MemoryBudget::waitingCount() const {
    std::lock_guard lock(lock_);
    return waiting_.size();
}

std::int64_t MemoryBudget::peak() const {
    std::lock_guard lock(lock_);
    return peak_;
}

} // namespace pluff

/*
 * Hands out page-aligned memory from `mmap` and recycles it through a small cache in each thread.
 * A new buffer first looks for a kept mapping that is large enough and maps fresh pages only when
 * there is none. A destroyed buffer passes its mapping to the cache, which unmaps what exceeds its
 * limit and unmaps the rest when the thread ends. The cache is thread-local, so it needs no lock.
 */
#include "PluffCore/Pixels/PageBuffer.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace pluff {

namespace {

struct Mapping {
    std::uint8_t* base;
    std::size_t size;
};

void unmap(const Mapping& m) { munmap(m.base, m.size); }

// Pages given back for a while: MADV_FREE where the kernel has it (4.5 on), which leaves them in
// place unless memory runs short, else MADV_DONTNEED.
void markFree(std::uint8_t* base, std::size_t bytes) {
#if defined(MADV_FREE)
    // EINVAL means the running kernel does not know this advice, and only then is the fallback
    // below tried.
    if (madvise(base, bytes, MADV_FREE) == 0 || errno != EINVAL) return;
#endif
    madvise(base, bytes, MADV_DONTNEED);
}

// This thread's kept mappings, oldest first.
class KeptPages {
public:
    ~KeptPages() {
        for (const auto& m : kept_) unmap(m);
    }

    // The smallest kept mapping of at least `bytes`, taken out; none when there is none.
    Mapping take(std::size_t bytes) {
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->size >= bytes && (best == kept_.end() || it->size < best->size)) best = it;
        if (best == kept_.end()) return {nullptr, 0};
        const Mapping m = *best;
        kept_.erase(best);
        total_ -= m.size;
        return m;
    }

    void keep(const Mapping& m) {
        if (m.size > PageBuffer::keptPerThread) {
            unmap(m);
            return;
        }
        markFree(m.base, m.size);
        // Oldest go first: with 10 and 10 MiB kept, an 8 MiB mapping would make 28, over the limit
        // of 24, so one 10 is dropped. The loop ends because `m` alone fits.
        while (total_ + m.size > PageBuffer::keptPerThread) {
            unmap(kept_.front());
            total_ -= kept_.front().size;
            kept_.erase(kept_.begin());
        }
        kept_.push_back(m);
        total_ += m.size;
    }

private:
    std::vector<Mapping> kept_;
    std::size_t total_ = 0;
};

KeptPages& keptPages() {
    thread_local KeptPages pages;
    return pages;
}

} // namespace

std::size_t PageBuffer::pageSize() {
    static const std::size_t page = sysconf(_SC_PAGESIZE) > 0 ? std::size_t(sysconf(_SC_PAGESIZE)) : 4096;
    return page;
}

PageBuffer::PageBuffer(std::size_t bytes) {
    const std::size_t page = pageSize();
    // With 4096-byte pages, 5000 bytes become 8192, and 0 still gives one page, since `mmap`
    // refuses a length of zero.
    const std::size_t wanted = std::max<std::size_t>(1, (bytes + page - 1) / page) * page;
    // A size near the top of the range wraps round in the sum above and comes out smaller than
    // asked.
    if (wanted < bytes) throw std::bad_alloc();
    Mapping m = wanted <= keptPerThread ? keptPages().take(wanted) : Mapping{nullptr, 0};
    if (!m.base) {
        void* memory = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        m = {static_cast<std::uint8_t*>(memory), wanted};
    }
    base_ = m.base;
    // A reused mapping keeps its full size, which may exceed `wanted`; unmapping later needs the
    // whole length.
    size_ = m.size;
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    // The old mapping moves into `other` and is kept or unmapped when that goes.
    std::swap(base_, other.base_);
    std::swap(size_, other.size_);
    return *this;
}

PageBuffer::~PageBuffer() {
    // The mapping joins the cache of the thread that destroys the buffer, which need not be the
    // one that made it.
    if (base_) keptPages().keep({base_, size_});
}

void PageBuffer::release(std::size_t offset, std::size_t bytes) {
    if (size_ > keptPerThread && offset < size_) madvise(base_ + offset, std::min(bytes, size_ - offset), MADV_DONTNEED);
}

} // namespace pluff

#pragma once
// How much memory the window's renders of full-size pictures take at once: the preview's exact
// file and the list's estimates ask for what their output needs before they decode anything, and
// give it back when their encode ends. A render that would take the total past the budget waits
// until enough has come back; one render always runs, however large, so that every picture gets
// its turn. Waiting renders are taken by their kind (RenderTurn), then in the order they asked.
// Exports, watched folders and pluff-cli keep to their own bounds (CompressionParams.h) and do not
// ask.
//
// What an output needs is counted per pixel from what the encoders are known to take, with the
// rendered picture handed to them: JPEG 6 bytes, TIFF 5, plain PNG 6 and the optimised one 21,
// WebP 9, AVIF 22, HEIC 24, JPEG XL its effort's figure (CompressionParams.h) and 4 more.
//
// Any thread; the lock guards the counts only and is never held while a render runs.

#include "PluffCore/Compression/CompressionParams.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace pluff {

// The bytes an output of `pixels` pixels in these settings is counted at.
std::int64_t renderMemoryNeeded(std::int64_t pixels, const CompressionParams& compression);
// The bytes a size forecast of such an output is counted at (SizeForecast.h): the whole rendered
// picture held, and a quarter of the encoders' need.
std::int64_t forecastMemoryNeeded(std::int64_t pixels, const CompressionParams& compression);

// The bytes the preview's decode of a finished output of `pixels` pixels is counted at: JPEG and
// WebP decode reduced, a quarter of a byte a pixel; the others whole, 4.
std::int64_t pictureDecodeMemoryNeeded(std::int64_t pixels, CompressionFormat format);

// Which waiting render goes first: a quick size figure, then the exact file of the picture on
// screen, then the list's estimates.
enum class RenderTurn { estimate = 0, shown = 1, forecast = 2 };

class RenderMemory {
public:
    // The window's: 384 MiB.
    static RenderMemory& shared();
    static constexpr std::int64_t sharedBudget = std::int64_t(384) << 20;

    explicit RenderMemory(std::int64_t budget);

    // Held while a render runs; gives its bytes back when it goes. Empty when the wait was
    // abandoned (nothing is held then).
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : owner_(other.owner_), bytes_(other.bytes_) { other.owner_ = nullptr; }
        Lease& operator=(Lease&& other) noexcept;
        ~Lease() { release(); }
        explicit operator bool() const { return owner_ != nullptr; }
        void release();

    private:
        friend class RenderMemory;
        Lease(RenderMemory* owner, std::int64_t bytes) : owner_(owner), bytes_(bytes) {}
        RenderMemory* owner_ = nullptr;
        std::int64_t bytes_ = 0;
    };

    // Waits until `bytes` fit within the budget (or nothing else is held) and no render of an
    // earlier turn waits, asking `isCancelled` now and then; an empty lease when it reports
    // cancellation first.
    Lease acquire(std::int64_t bytes, const std::function<bool()>& isCancelled = {},
                  RenderTurn turn = RenderTurn::estimate);

    std::int64_t budget() const { return budget_; }
    std::int64_t inUse() const;
    // How many renders wait for their turn.
    std::size_t waitingCount() const;
    // The most held at once since the process started.
    std::int64_t peak() const;

private:
    struct Waiting {
        std::uint64_t ticket = 0;
        RenderTurn turn = RenderTurn::estimate;
    };
    void give(std::int64_t bytes);
    // Whether `ticket` is the waiting render that goes next. Under the lock.
    bool goesNext(std::uint64_t ticket) const;

    const std::int64_t budget_;
    mutable std::mutex lock_;
    std::condition_variable returned_;
    std::int64_t inUse_ = 0;
    std::int64_t peak_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::deque<Waiting> waiting_; // the renders waiting, in the order they asked
};

} // namespace pluff

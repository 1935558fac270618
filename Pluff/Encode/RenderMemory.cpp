#include "Pluff/Encode/RenderMemory.h"

#include <algorithm>
#include <chrono>

namespace pluff {

std::int64_t renderMemoryNeeded(std::int64_t pixels, const CompressionParams& compression) {
    std::int64_t perPixel = 6;
    switch (compression.format) {
    case CompressionFormat::jpeg: perPixel = 6; break;
    case CompressionFormat::tiff: perPixel = 5; break;
    case CompressionFormat::png:
        perPixel = compression.algorithm == CompressionAlgorithm::none ? 6 : 21;
        break;
    case CompressionFormat::webp: perPixel = 9; break;
    case CompressionFormat::avif: perPixel = 22; break;
    case CompressionFormat::heic: perPixel = 24; break;
    case CompressionFormat::jpegXL: {
        const bool lossless = isLosslessJPEGXL(compression.quality);
        const auto effort = jpegXLEffort(pixels, lossless);
        perPixel = 4 + (!effort || *effort == 0 ? 176 : lossless ? 68 : 45);
        break;
    }
    }
    return std::max<std::int64_t>(pixels, 1) * perPixel;
}

std::int64_t forecastMemoryNeeded(std::int64_t pixels, const CompressionParams& compression) {
    return std::max<std::int64_t>(pixels, 1) * 4 + renderMemoryNeeded(pixels, compression) / 4;
}

std::int64_t pictureDecodeMemoryNeeded(std::int64_t pixels, CompressionFormat format) {
    pixels = std::max<std::int64_t>(pixels, 1);
    return format == CompressionFormat::jpeg || format == CompressionFormat::webp ? pixels / 4 : pixels * 4;
}

RenderMemory& RenderMemory::shared() {
    static RenderMemory memory(sharedBudget);
    return memory;
}

RenderMemory::RenderMemory(std::int64_t budget) : budget_(std::max<std::int64_t>(budget, 1)) {}

RenderMemory::Lease& RenderMemory::Lease::operator=(Lease&& other) noexcept {
    if (this == &other) return *this;
    release();
    owner_ = other.owner_;
    bytes_ = other.bytes_;
    other.owner_ = nullptr;
    return *this;
}

void RenderMemory::Lease::release() {
    if (!owner_) return;
    owner_->give(bytes_);
    owner_ = nullptr;
}

bool RenderMemory::goesNext(std::uint64_t ticket) const {
    const Waiting* next = nullptr;
    for (const Waiting& waiting : waiting_)
        if (!next || waiting.turn > next->turn) next = &waiting;
    return next && next->ticket == ticket;
}

RenderMemory::Lease RenderMemory::acquire(std::int64_t bytes, const std::function<bool()>& isCancelled,
                                          RenderTurn turn) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::unique_lock lock(lock_);
    const std::uint64_t ticket = nextTicket_++;
    waiting_.push_back({ticket, turn});
    const auto mine = [ticket](const Waiting& waiting) { return waiting.ticket == ticket; };
    for (;;) {
        if (goesNext(ticket) && (inUse_ == 0 || inUse_ + bytes <= budget_)) break;
        if (isCancelled && isCancelled()) {
            std::erase_if(waiting_, mine);
            // The next in line may go now.
            returned_.notify_all();
            return {};
        }
        returned_.wait_for(lock, std::chrono::milliseconds(20));
    }
    std::erase_if(waiting_, mine);
    inUse_ += bytes;
    peak_ = std::max(peak_, inUse_);
    returned_.notify_all();
    return Lease(this, bytes);
}

void RenderMemory::give(std::int64_t bytes) {
    {
        std::lock_guard lock(lock_);
        inUse_ = std::max<std::int64_t>(inUse_ - bytes, 0);
    }
    returned_.notify_all();
}

std::int64_t RenderMemory::inUse() const {
    std::lock_guard lock(lock_);
    return inUse_;
}

std::size_t RenderMemory::waitingCount() const {
    std::lock_guard lock(lock_);
    return waiting_.size();
}

std::int64_t RenderMemory::peak() const {
    std::lock_guard lock(lock_);
    return peak_;
}

} // namespace pluff

#pragma once
// Memory of whole pages for an encode's large working arrays (coefficient blocks, held chroma).
//
// Fresh anonymous memory comes from the kernel one zero-filled page at a time, on first touch: a
// 2-megapixel JPEG encode takes more than a thousand such faults, several per cent of its time.
// A buffer that goes is therefore kept for the next one the same thread asks for, up to
// `PageBuffer::keptPerThread` bytes a thread (so a batch's workers, each encoding one picture
// after another, reuse their pages). Kept pages are marked free for the kernel (MADV_FREE): under
// memory pressure it takes them back, and they come back as zeros when next touched.
//
// What a buffer holds when it is made is unspecified: whoever uses one writes before reading.
// Larger buffers are never kept, and their pages go back to the system as soon as they are
// released, so that a large picture's encode holds no more than it must.
#include <cstddef>
#include <cstdint>

namespace pluff {

class PageBuffer {
public:
    static constexpr std::size_t keptPerThread = std::size_t(24) << 20;

    PageBuffer() = default;
    // At least `bytes` bytes (rounded up to whole pages). Throws std::bad_alloc.
    explicit PageBuffer(std::size_t bytes);
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer();

    std::uint8_t* data() const { return base_; }
    std::size_t size() const { return size_; }
    // Bytes [offset, offset + bytes), whole pages, are no longer needed by this encode. A buffer
    // too large to be kept gives them back to the system now (the addresses stay reserved); a
    // kept one holds them for the next encode.
    void release(std::size_t offset, std::size_t bytes);

    static std::size_t pageSize();

private:
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace pluff

/*
 * Hands pixels already in memory to a consumer as a single band, without copying them, and tells
 * whether their alpha is fully opaque.
 */
#include "PluffCore/Pixels/RowSource.h"

#include <cstring>

namespace pluff {

BufferRows::BufferRows(std::span<const std::uint8_t> data, const RGBA8Layout& layout, int bitsPerSample)
    : data_(data), layout_(layout), bits_(bitsPerSample == 16 ? 16 : 8) {}

bool BufferRows::isOpaque() {
    if (bits_ == 8) return isOpaqueRGBA8(data_, layout_);
    for (std::int64_t r = 0; r < layout_.height; ++r) {
        const std::uint8_t* row = data_.data() + layout_.rowOffset(r);
        for (std::int64_t x = 0; x < layout_.width; ++x) {
            std::uint16_t alpha;
            // A 16-bit pixel takes 8 bytes and its alpha the last two; memcpy reads them at any
            // alignment.
            std::memcpy(&alpha, row + x * 8 + 6, sizeof alpha);
            if (alpha != 0xFFFF) return false;
        }
    }
    return true;
}

bool BufferRows::readRows(const RowConsumer& consume) {
    if (layout_.height <= 0) return true;
    return consume(RowBand{0, layout_.height, data_.data(), layout_.stride});
}

} // namespace pluff

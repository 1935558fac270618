/*
 * Checks that a caller's RGBA bytes really cover the picture they claim to hold, and works on rows
 * laid out that way. `validatedRGBA8Layout` comes first: the row helpers index by its layout
 * without checking bounds again. A separate helper turns a quality fraction into a percentage.
 */
#include "PluffCore/Pixels/PixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pluff {

namespace {
constexpr std::int64_t maxSide = std::int64_t(1) << 30;
constexpr std::int64_t maxStride = std::numeric_limits<std::int32_t>::max();

std::int64_t truncatedSide(double value) {
    if (!std::isfinite(value) || value <= 0) return 0;
    // Clamped before the cast, which is undefined for a double out of range; the clamped value is
    // then refused as not below `maxSide`.
    if (value >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return std::int64_t(value);
}
} // namespace

std::optional<RGBA8Layout> validatedRGBA8Layout(std::span<const std::uint8_t> data, double width, double height,
                                                std::int64_t bytesPerRow) {
    RGBA8Layout layout;
    layout.width = truncatedSide(width);
    layout.height = truncatedSide(height);
    if (layout.width <= 0 || layout.height <= 0) return std::nullopt;
    if (layout.width >= maxSide || layout.height >= maxSide) return std::nullopt;
    layout.stride = bytesPerRow > 0 ? bytesPerRow : layout.packedStride();
    if (layout.stride < layout.packedStride() || layout.stride > maxStride) return std::nullopt;
    // The last row may lack its padding: 3 rows of 8 bytes at stride 12 need 32, not 36. The
    // limits above keep the product within 64 bits.
    std::int64_t needed = (layout.height - 1) * layout.stride + layout.packedStride();
    if (std::int64_t(data.size()) < needed) return std::nullopt;
    return layout;
}

int percentQuality(double quality) {
    // Written as a negation so that NaN gives 0 too.
    if (!(quality > 0)) return 0;
    return int(std::lround(std::min(quality, 1.0) * 100.0));
}

std::span<const std::uint8_t> withFullRows(std::span<const std::uint8_t> data, RGBA8Layout& layout, Bytes& storage) {
    if (std::int64_t(data.size()) >= layout.height * layout.stride) return data;
    storage.resize(size_t(layout.height * layout.packedStride()));
    for (std::int64_t r = 0; r < layout.height; ++r) {
        std::copy_n(data.data() + layout.rowOffset(r), layout.packedStride(),
                    storage.data() + r * layout.packedStride());
    }
    // Changed only after the copy, which reads rows at the source's stride. The result views
    // `storage`, which must outlive it.
    layout.stride = layout.packedStride();
    return storage;
}

bool isOpaqueRGBA8(std::span<const std::uint8_t> data, const RGBA8Layout& layout) {
    for (std::int64_t r = 0; r < layout.height; ++r) {
        const std::uint8_t* row = data.data() + layout.rowOffset(r);
        // Alpha is every fourth byte from 3; row padding is not looked at.
        for (std::int64_t x = 3; x < layout.packedStride(); x += 4) {
            if (row[x] != 255) return false;
        }
    }
    return true;
}

} // namespace pluff

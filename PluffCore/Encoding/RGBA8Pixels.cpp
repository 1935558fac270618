/*
 * Brings a rendered bitmap into packed rows with straight alpha. `rgba8Data` checks the layout,
 * then takes over or repacks the bytes, and only then calls `unpremultiplyRGBA8`, so row padding
 * is never treated as pixels.
 */
#include "PluffCore/Encoding/RGBA8Pixels.h"

#include <algorithm>

namespace pluff {

void unpremultiplyRGBA8(std::span<std::uint8_t> pixels) {
    size_t whole = pixels.size() / 4 * 4;
    for (size_t i = 0; i < whole; i += 4) {
        unsigned a = pixels[i + 3];
        if (a == 0 || a == 255) continue;
        for (size_t c = 0; c < 3; ++c) {
            // Adding a / 2 rounds to the nearest value: colour 64 at alpha 128 gives (16320 + 64)
            // / 128 = 128. A colour above its alpha would exceed 255, hence the min.
            unsigned value = (unsigned(pixels[i + c]) * 255 + a / 2) / a;
            pixels[i + c] = std::uint8_t(std::min(value, 255u));
        }
    }
}

std::optional<RGBA8Pixels> rgba8Data(Bytes bitmap, std::int64_t width, std::int64_t height,
                                     std::int64_t bytesPerRow, bool premultiplied) {
    if (width <= 0 || height <= 0) return std::nullopt;
    auto layout = validatedRGBA8Layout(bitmap, double(width), double(height), bytesPerRow);
    if (!layout || layout->width != width || layout->height != height || layout->stride != bytesPerRow) {
        return std::nullopt;
    }
    RGBA8Pixels result;
    result.size = {double(width), double(height)};
    if (layout->isPacked()) {
        // Cuts off any bytes after the last row.
        bitmap.resize(size_t(width * height * 4));
        result.data = std::move(bitmap);
    } else {
        result.data.resize(size_t(width * height * 4));
        for (std::int64_t r = 0; r < height; ++r) {
            std::copy_n(bitmap.data() + layout->rowOffset(r), width * 4, result.data.data() + r * width * 4);
        }
    }
    if (premultiplied) unpremultiplyRGBA8(result.data);
    return result;
}

} // namespace pluff

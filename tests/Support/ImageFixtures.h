#pragma once
// Small generated images for the image-layer tests, and pixel access on their exports.

#include "PluffCore/Image/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pluff::test {

using Rgba = std::array<std::uint8_t, 4>;

// An 8-bit image whose pixel (x, y) is colour(x, y).
inline Image makeImage(std::int64_t width, std::int64_t height, const std::function<Rgba(std::int64_t, std::int64_t)>& colour) {
    std::vector<std::uint8_t> bytes(std::size_t(width * height * 4));
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            Rgba c = colour(x, y);
            std::copy(c.begin(), c.end(), bytes.begin() + (y * width + x) * 4);
        }
    return Image::fromPixels(bytes, {width, height});
}

inline Image solidImage(std::int64_t width, std::int64_t height, Rgba colour) {
    return makeImage(width, height, [&](std::int64_t, std::int64_t) { return colour; });
}

// Exported 8-bit straight RGBA with packed rows.
struct Pixels {
    PixelBuffer buffer;
    explicit Pixels(const Image& image) : buffer(image.rgba8()) {}
    std::int64_t width() const { return buffer.size.width; }
    std::int64_t height() const { return buffer.size.height; }
    Rgba at(std::int64_t x, std::int64_t y) const {
        const std::uint8_t* p = buffer.bytes.data() + y * buffer.stride + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Whether two colours differ by at most `tolerance` in every sample.
inline bool near(Rgba a, Rgba b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

} // namespace pluff::test

#pragma once
// Pixel access on working images for the filter tests.

#include "Pluff/Filters/FilterImage.h"

#include "tests/Support/ImageFixtures.h"

#include <array>

namespace pluff::test {

using Linear = std::array<double, 4>;

// The linear-light RGBA of one pixel.
inline Linear linearAt(const FilterImage& image, int x, int y) {
    std::vector<double> p = image.vips().getpoint(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// A working image of one linear colour.
inline FilterImage linearSolid(std::int64_t width, std::int64_t height, Linear c) {
    return FilterImage::solid({width, height}, Color::rgba(c[0], c[1], c[2], c[3]));
}

// A colourful 8-bit test picture: gradients in red and green, a blue square in the middle.
inline Image testPicture(std::int64_t width = 64, std::int64_t height = 48) {
    return makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
        const bool square = std::abs(x - width / 2) < width / 6 && std::abs(y - height / 2) < height / 6;
        return Rgba{std::uint8_t(20 + 215 * x / width), std::uint8_t(30 + 200 * y / height),
                    std::uint8_t(square ? 220 : 60), 255};
    });
}

// The largest difference of any sample between two 8-bit exports of equal size.
inline int maxDifference(const Image& a, const Image& b) {
    Pixels pa(a), pb(b);
    int worst = 0;
    for (std::int64_t y = 0; y < pa.height(); ++y)
        for (std::int64_t x = 0; x < pa.width(); ++x) {
            Rgba ca = pa.at(x, y), cb = pb.at(x, y);
            for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(int(ca[i]) - int(cb[i])));
        }
    return worst;
}

} // namespace pluff::test

/*
 * Computes each picture from its size and seed alone, so repeated runs of a build compress the
 * same pixels. Rows are packed without padding: pixel (x, y) starts at byte (y * w + x) * 4, with
 * alpha last. The random draws happen in a fixed order, so adding or moving one changes everything
 * drawn after it. The photo's noise can also differ between standard libraries, which are free to
 * implement normal_distribution differently.
 */
#pragma once
// Generated pictures for the PNG benchmarks, as 8-bit RGBA rows: screenshots (flat panels and
// anti-aliased "text"), photo-like gradients with sensor noise, and icons on a transparent ground.

#include "PluffCore/Pixels/PixelBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

namespace pluff::bench {

// Limits before rounding, so the cast never sees a value outside a byte: -3 gives 0, 254.6 gives
// 255 and 300 gives 255.
inline std::uint8_t clamp8(double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// Flat panels, borders and lines of anti-aliased "text"; wider pictures get more columns of panels.
inline Bytes screenshot(int w, int h, std::uint32_t seed) {
    std::mt19937 random(seed);
    // Starts opaque white; the drawing below writes only three channels, so alpha stays 255.
    Bytes px(std::size_t(w) * h * 4, 255);
    // Right and bottom edges are exclusive, and the rectangle is clipped to the picture.
    auto fill = [&](int x0, int y0, int x1, int y1, std::array<std::uint8_t, 3> c) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                for (int k = 0; k < 3; ++k) px[(std::size_t(y) * w + x) * 4 + k] = c[k];
    };
    fill(0, 0, w, h, {246, 246, 248});
    fill(0, 0, w, 28, {220, 222, 228});
    fill(0, 28, 180, h, {236, 238, 242});
    // The first column is always drawn. A further one needs 500 pixels, enough for the random
    // shift of up to 199 plus the panel's 300: a width of 1440 gets two columns, 1920 gets three.
    for (int column = 0; column == 0 || 200 + column * 420 + 500 <= w; ++column)
    for (int panel = 0; panel < 4; ++panel) {
        const int x0 = 200 + column * 420 + int(random() % 200), y0 = 40 + panel * (h / 4);
        fill(x0, y0, x0 + 300, y0 + h / 5, {255, 255, 255});
        fill(x0, y0, x0 + 300, y0 + 1, {200, 200, 205});
        for (int line = 0; line < 6; ++line) {
            const int ty = y0 + 10 + line * 16;
            int tx = x0 + 10;
            while (tx < x0 + 280) {
                const int glyph = 4 + int(random() % 6);
                for (int gy = 0; gy < 9; ++gy)
                    for (int gx = 0; gx < glyph; ++gx) {
                        // Leaves out about two pixels in three, which gives the ragged look of
                        // small glyphs.
                        if (random() % 3) continue;
                        const int x = tx + gx, y = ty + gy;
                        // These pixels bypass fill, so they need their own bounds check.
                        if (x >= w || y >= h) continue;
                        const std::uint8_t v = std::uint8_t(40 + random() % 120); // anti-aliased edges
                        for (int k = 0; k < 3; ++k) px[(std::size_t(y) * w + x) * 4 + k] = v;
                    }
                // A gap of 2 pixels between glyphs, or 7 about one time in four, like a space
                // between words.
                tx += glyph + 2 + int(random() % 4 == 0) * 5;
            }
        }
    }
    for (int item = 0; item < 20; ++item) fill(12, 40 + item * 22, 160, 52 + item * 22, {std::uint8_t(item % 5 ? 230 : 90), 232, 240});
    return px;
}

inline Bytes photo(int w, int h, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 2.5);
    Bytes px(std::size_t(w) * h * 4);
    // The seed shifts the shapes as well as the noise; seed 8 gives a = 0.3 and b = 0.6.
    const double a = (seed % 7) * 0.3, b = (seed % 5) * 0.2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const double hill = std::sin(fx * 6 + a) * std::cos(fy * 4 + b);
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            p[0] = clamp8(120 + 80 * hill + 40 * fy + noise(random));
            p[1] = clamp8(140 + 60 * std::sin(fy * 9 + a) + noise(random));
            p[2] = clamp8(90 + 100 * fx * (1 - fy) + noise(random));
            p[3] = 255;
        }
    return px;
}

// A rounded badge with an anti-aliased edge on a transparent ground.
inline Bytes icon(int size, std::uint32_t seed) {
    Bytes px(std::size_t(size) * size * 4, 0);
    const double r = size * 0.42, c = size / 2.0;
    // Seeds 0 to 4 keep both varying channels within a byte.
    const std::array<std::uint8_t, 3> colour{std::uint8_t(60 + seed * 40), 120, std::uint8_t(220 - seed * 30)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
            // Full inside, zero outside, with a ramp one pixel wide: a pixel centre exactly on the
            // radius gets 0.5, so alpha 128.
            const double coverage = std::clamp(r - d + 0.5, 0.0, 1.0);
            std::uint8_t* p = px.data() + (std::size_t(y) * size + x) * 4;
            const bool mark = std::abs(x - size / 2) < size / 10 && std::abs(y - size / 2) < size / 4;
            for (int k = 0; k < 3; ++k) p[k] = mark ? 255 : colour[std::size_t(k)];
            // Only alpha fades, so fully transparent pixels still carry the badge's colour.
            p[3] = clamp8(255 * coverage);
        }
    return px;
}

} // namespace pluff::bench

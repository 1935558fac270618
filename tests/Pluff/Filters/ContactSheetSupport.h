#pragma once
// What the contact sheets of rendered looks share: the picture they show and its labels.

#include "PluffCore/Image/Image.h"

#include "tests/Support/ImageFixtures.h"

#include <cmath>
#include <optional>
#include <string>

namespace pluff::test {

// A small landscape: sky, a bright sun, hills, a red and a yellow block and a grey ramp.
inline Image scene(std::int64_t width, std::int64_t height) {
    return makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
        const double fx = double(x) / width, fy = double(y) / height;
        if (std::hypot(fx - 0.75, (fy - 0.25) * height / width) < 0.07) return Rgba{255, 250, 235, 255};
        const double hill = 0.62 + 0.08 * std::sin(fx * 7);
        if (fy > 0.9) return Rgba{std::uint8_t(255 * fx), std::uint8_t(255 * fx), std::uint8_t(255 * fx), 255};
        if (fy > 0.55 && fy < 0.8 && fx > 0.12 && fx < 0.27) return Rgba{200, 40, 35, 255};
        if (fy > 0.6 && fy < 0.8 && fx > 0.4 && fx < 0.5) return Rgba{235, 200, 40, 255};
        if (fy > hill) return Rgba{std::uint8_t(60 + 40 * fy), std::uint8_t(120 + 30 * std::sin(fx * 20)), 50, 255};
        return Rgba{std::uint8_t(90 + 100 * fy), std::uint8_t(140 + 80 * fy), 230, 255};
    });
}

inline vips::VImage rgb8(const Image& image) { return image.vips().extract_band(0, vips::VImage::option()->set("n", 3)); }

inline std::optional<vips::VImage> label(const std::string& text, int width) {
    try {
        vips::VImage mask = vips::VImage::text(
            text.c_str(), vips::VImage::option()->set("font", "sans 11")->set("width", width)->set("dpi", 96));
        vips::VImage ink = mask.linear(-1.0, 255.0).cast(VIPS_FORMAT_UCHAR);
        ink = ink.bandjoin(ink).bandjoin(ink).embed(0, 3, width, mask.height() + 6,
                                                   vips::VImage::option()->set("background", 255.0));
        return ink.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt; // no text rendering here: the sheet goes without labels
    }
}

} // namespace pluff::test

#pragma once
// The resize section of a preset: whether images are scaled, by which rule and with which numbers,
// and the pixel size an image gets from it (planned without touching pixels; the rendered size of
// applyResize always equals it).
//
// - Sizes are in pixels; the image size given is the size as it reaches the resize step (after
//   turning, straightening and cropping).
// - JSON: an object with all six keys, in field order; reading requires every key and throws
//   pluff::Error for a missing key, a wrong type or a mode text that names no case.
// - Plain values; any thread.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"

#include <array>
#include <optional>
#include <string_view>

namespace pluff {

enum class ResizeMode {
    width,          // the width becomes `size` (may enlarge)
    height,         // the height becomes `size` (may enlarge)
    max,            // the longer side becomes at most `size`
    maxWidthHeight, // the image fits within `width` × `height` (never enlarges)
    percent,        // both sides times `percent`; the longer side never below 20 pixels
    freeSize,       // exactly `width` × `height`, aspect not kept
};

inline constexpr std::array<ResizeMode, 6> allResizeModes{ResizeMode::width,          ResizeMode::height,
                                                         ResizeMode::max,            ResizeMode::maxWidthHeight,
                                                         ResizeMode::percent,        ResizeMode::freeSize};
std::string_view textValue(ResizeMode mode);
void to_json(Json& j, ResizeMode mode);
void from_json(const Json& j, ResizeMode& mode);

struct ResizeParams {
    bool enabled = false;
    ResizeMode mode = ResizeMode::percent;
    int size = 1024;
    int width = 1024;
    int height = 768;
    double percent = 0.8; // a fraction: 0.8 is 80 per cent

    // The scale factor of every mode but freeSize (none for freeSize). Sizes as floating point.
    std::optional<double> scaleFactor(const Size& imageSize) const;

    // The size after this section: unchanged when it is off, for an empty image size, or when the
    // scaled size would not be finite, would be negative or would not fit 63 bits. A scaled side
    // below 1 pixel becomes 1; fractions are dropped.
    Size outputSize(const Size& imageSize) const;

    bool operator==(const ResizeParams&) const = default;
};

void to_json(Json& j, const ResizeParams& p);
void from_json(const Json& j, ResizeParams& p);

} // namespace pluff

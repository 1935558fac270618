#pragma once
// The dominant straight, nearly horizontal brightness edge of a small grey image.
//
// The plane is 8-bit brightness, row after row, `stride` bytes per row (the width when 0); rows
// run in the order the caller rendered them, and the tilt is measured in that index space:
// positive when the edge's row index grows with its column index, the edge running through rows
// r0 + column × tan(tilt). The analysis step hands in the image scaled to at most 384 pixels on
// its longer side. Pure; any thread; nothing allocated per tried angle.

#include <cstdint>
#include <optional>
#include <span>

namespace pluff {

struct HorizonLine {
    double tilt = 0;     // degrees, within ±12.5
    double strength = 0; // the edge's score over the median score of the tried angles

    // The strongest edge over tilts from −12 to 12 degrees, refined to 0.1 degree. None for a
    // plane smaller than 33×33, a buffer too short for the plane, or a plane without any edge.
    static std::optional<HorizonLine> find(std::span<const std::uint8_t> luma, std::int64_t width,
                                           std::int64_t height, std::int64_t stride = 0);

    bool operator==(const HorizonLine&) const = default;
};

} // namespace pluff

#pragma once
// What the subject, rotation and horizon analyses share: the analysis sizes, the grey plane the
// detectors look at, and the conversion of a detector's rectangle into a stored one.
//
// Sizes: an analysis never looks at more than its bound along the longer side and never enlarges
// (scale = min(bound ÷ max(width, height), 1)); a 4000 × 3000 picture is analysed at 1024 × 768,
// and its luma horizon plane is 384 × 288.
//
// Coordinates: the grey plane's row 0 is the picture's top row, column 0 its left column.
// Detectors report rectangles normalised to the plane (0…1). Some report them with the origin
// at the lower left (y up); `fromLowerLeft` turns those into the stored form: origin upper
// left, y down, clipped to the unit square (a rectangle wholly outside gives the empty Rect()).
//
// Nothing here throws: a picture that cannot be rendered gives the empty plane. Any thread.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Image/Image.h"

#include <cstdint>
#include <vector>

namespace pluff::vision {

inline constexpr double subjectBound = 1024;  // crop subjects, rotation and horizon
inline constexpr double lumaLineBound = 384;  // the luma horizon line, made from the 1024 plane

// The size an analysis with the bound looks at, in pixels, fractions dropped (at least 1 × 1
// for a non-empty picture); the empty size for an empty one.
PixelSize analysisSize(const PixelSize& size, double bound);

// A rectangle normalised with the origin at the lower left, as stored: x = minX, y = 1 − maxY,
// then intersected with the unit square.
Rect fromLowerLeft(const Rect& rect);
// A rectangle normalised with the origin at the upper left, clipped to the unit square.
Rect clippedToUnit(const Rect& rect);

// 8-bit grey samples, rows packed, top row first.
struct GreyPlane {
    PixelSize size;
    std::vector<std::uint8_t> samples;

    bool isEmpty() const { return size.isEmpty() || samples.size() < std::size_t(size.width * size.height); }
    std::uint8_t at(std::int64_t x, std::int64_t y) const { return samples[std::size_t(y * size.width + x)]; }
};

// The picture scaled to its analysis size and turned to grey (Rec. 601 luma of the sRGB values,
// transparency laid on white); the empty plane when it is empty or cannot be rendered.
GreyPlane greyPlane(const Image& image, double bound);
// A plane scaled down (area average) to the bound; the plane itself when it already fits.
GreyPlane scaledPlane(const GreyPlane& plane, double bound);
// The plane turned clockwise by a quarter turn (0, 90, 180 or 270 degrees).
GreyPlane turnedPlane(const GreyPlane& plane, int degrees);

} // namespace pluff::vision

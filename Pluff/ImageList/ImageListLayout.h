#pragma once
// The image list's arithmetic: how many tiles make one grid row, when a hidden row fades back in,
// where the shimmer's band stands, and how a displayed name splits so that its end stays readable.
// Lengths in points (device-independent pixels); times in seconds. Pure; any thread.

#include "Pluff/Runtime/InterfacePreferences.h"

#include <cstdint>
#include <string>

namespace pluff {

// The list's measures.
inline constexpr double imageListSidePadding = 14;    // left and right of the content
inline constexpr double imageListBottomPadding = 6;
inline constexpr double imageListGridSpacing = 8;     // between columns and between grid rows
inline constexpr double imageListMinimumColumn = 104; // a tile is never narrower
inline constexpr double imageListRowMinimumHeight = 60;
inline constexpr double imageListRowThumbnail = 48;   // the row's thumbnail frame
inline constexpr int imageListRowThumbnailPixels = 128;

// How many places Up and Down move: the tiles in one grid row (the largest whole number not above
// (width − 28 + 8) / 112, at least 1), or 1 for rows.
int imageListVerticalStep(ImageListStyle style, double viewportWidth);

// When a row fades back in after a drop: 0.02 s per position, the position counted at most as 12.
double rowRevealDelay(int index);
inline constexpr double rowRevealDuration = 0.24;
inline constexpr double rowHiddenOffset = 6; // points down while hidden

// The shimmer's band over content `width` wide at clock time `seconds`: the band is 0.4 × width
// wide; it crosses in 1.4 s and stays out of sight for 0.4 s more. The left edge of the band
// runs from −band (just before the leading edge) to width (just past the trailing edge).
struct ShimmerBand {
    double left = 0;
    double width = 0;
};
ShimmerBand shimmerBand(double width, double seconds);

// A displayed name in two parts: the first may be shortened at its end, the second never.
struct NameSegments {
    std::string head;
    std::string tail;
    bool operator==(const NameSegments&) const = default;
};
// Splits `displayed` against `comparison` (the name before it was made unique): the part the two
// share, then what was added; else before a trailing "-<digits>"; else stem and extension.
NameSegments nameSegments(const std::string& displayed, const std::string& comparison);

} // namespace pluff

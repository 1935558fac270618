#pragma once
// Placement of crop rectangles: the largest rectangle of an aspect, a rectangle kept inside the
// image, the rectangle of every automatic placement (smart centres on the subjects), the refit of
// a hand-set rectangle to a new aspect, corner dragging and clamping.
//
// Every rectangle, point and size is normalised: fractions of the image's width and height,
// origin top-left, y down, (0, 0, 1, 1) the whole image (the image as cropped: after the quarter
// turn and the straightening). Image sizes are in pixels. Nothing here fails: an aspect or image
// side not greater than 0 falls back to the whole image. Pure functions; any thread.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Crop/CropAnalysis.h"
#include "PluffCore/Crop/CropParams.h"

#include <optional>

namespace pluff::SmartCrop {

// The largest rectangle of the aspect inside the image, as a normalised size.
Size largestSize(double aspect, const Size& imageSize);

// A rectangle of the size (each side kept within 0…1) centred on the point, then moved inside
// the unit square.
Rect rect(const Size& size, const Point& center);

// The largest rectangle of the aspect, centred.
Rect centeredRect(double aspect, const Size& imageSize);

// The automatic crop rectangle for a placement; smart without a usable focus is centred.
Rect cropRect(const Size& imageSize, double aspect, const std::optional<CropAnalysis>& analysis,
              CropPlacement placement);

// Whether the focus fits in the largest rectangle of the aspect (true without a focus).
bool focusFits(const Size& imageSize, double aspect, const std::optional<CropAnalysis>& analysis);

// A hand-set rectangle under a new aspect: same centre, same size relative to the largest
// rectangle of its own aspect (at least 5 %).
Rect refit(const CropOverride& override, double aspect, const Size& imageSize);

// The rectangle of the aspect with one corner on the anchor and the opposite corner toward the
// pointer, limited by the room toward the image's edges, and at least minimumWidth wide where
// there is room.
Rect resized(const Point& anchor, const Point& toward, double aspect, const Size& imageSize, double minimumWidth);

// The rectangle scaled down to fit the unit square if it is larger (shape kept), then moved inside.
Rect clamped(const Rect& rect);

} // namespace pluff::SmartCrop

#pragma once
// The geometry of straightening: an image turned by a small angle keeps the largest upright
// rectangle of its own aspect that lies wholly inside the turned picture, so no empty corner shows.
//
// - Angles are degrees, positive clockwise as displayed; every angle first goes through the
//   straightening rule (RotateParams::normalizedStraighten: not finite → 0, clamped to ±45,
//   steps of 0.1 degree). The sign does not change the kept frame's size.
// - Sizes are pixels. Points are fractions of a kept frame (0…1 each axis, 0.5 the centre, y down).
// - Nothing fails: non-positive sizes and angles that normalise to 0 give the input back (scale 1).
// - Pure functions; any thread.

#include "PluffCore/Base/Geometry.h"

namespace pluff::Straighten {

// The factor by which width and height shrink to the kept frame; 1 when nothing is cut.
double trimScale(const Size& imageSize, double degrees);

// The kept frame in fractional pixels.
Size exactFrameSize(const Size& imageSize, double degrees);

// The kept frame in whole pixels (computed from the whole-pixel image size), never below 1×1 when
// a cut happens: the pixel size of every straightened image.
Size frameSize(const Size& imageSize, double degrees);

// A point in fractions of the frame kept at `fromDegrees`, moved to the same picture point in
// fractions of the frame kept at `toDegrees`.
Point moved(const Point& point, double fromDegrees, double toDegrees, const Size& imageSize);

} // namespace pluff::Straighten

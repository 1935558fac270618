#pragma once
// Pure geometry of redaction marks. Three coordinate spaces meet here:
// - normalised rectangles: fractions of the image's width and height, origin top-left, y down;
// - pixel rectangles of an image extent: origin bottom-left, y up (the compositing convention
//   `pixelRect` keeps; the drawing code flips it once);
// - editor points: pixels, origin top-left, y down.
// Angles are radians about a rectangle's centre, positive clockwise as seen on screen.
// "Rounded" means to the nearest whole number, halves away from zero. Safe on any thread.

#include "PluffCore/Base/Geometry.h"

#include <optional>
#include <vector>

namespace pluff {

// A normalised box with its turn.
struct RedactBox {
    Rect rect;
    double angle = 0;
    bool operator==(const RedactBox&) const = default;
};

// A highlighter stroke in editor points.
struct RedactStroke {
    Point start;
    Point end;
    double width = 0;
    bool operator==(const RedactStroke&) const = default;
};

namespace RedactGeometry {

// Box angles smaller than one degree in magnitude count as no angle.
inline constexpr double minimumAngle = 0.017453292519943295;

// Normalised rectangle to whole pixels of `extent`, rounded outward so partly covered pixels are
// included, clipped to the extent; the zero rectangle when nothing is left.
Rect pixelRect(const Rect& normalized, const Rect& extent);

// Corner radius of a rounded mark: min(0.2 × box short side, max(3, 0.007 × image short side)).
double cornerRadius(double boxShortSide, double imageShortSide);

// Pixelation block in whole pixels (at least 2) for an amount 0…1 (clamped) and a box side.
double blockSize(double amount, double boxShortSide);

// Blur radius in pixels (at least 2, not rounded) for an amount 0…1 (clamped) and a box side.
double blurRadius(double amount, double boxShortSide);

// Normalised axis-aligned rectangle enclosing `rect` turned by `angle` in an image of `imageSize`
// pixels; without a usable size, `rect` grown on every side by its longer side.
Rect bounds(const Rect& rect, double angle, const Size& imageSize);

// Box of a found object from its four corner points (pixels, in turn, p0→p1 and p3→p2 the sides
// that give the direction); the zero box unless there are exactly four points and a usable size.
RedactBox box(const std::vector<Point>& covering, const Size& imageSize, std::optional<double> angle = std::nullopt);

// Box of a highlighter stroke from `from` to `to`, `width` pixels thick.
RedactBox stroke(const Point& from, const Point& to, double width, const Size& imageSize);

// The stroke a box was made from: the inverse of `stroke`.
RedactStroke endpoints(const Rect& rect, double angle, const Size& imageSize);

// `point` moved to the nearest multiple of 45 degrees around `origin`, keeping its distance.
Point snapped(const Point& point, const Point& origin);

} // namespace RedactGeometry

} // namespace pluff

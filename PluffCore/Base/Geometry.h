#pragma once
// Plane geometry in floating-point units (pixels or normalised 0–1, as each caller says).
//
// - Rect keeps origin and size as given; width(), height(), minX() … read the standardised
//   rectangle, so a negative width or height reads as its positive counterpart.
// - Floor means toward negative infinity; only the members that say so floor anything.
// - Normalised points use a unit square with a top-left origin (y grows downwards); pixel points
//   from pointIn() use a W×H space with a bottom-left origin (y grows upwards).
// - JSON: a point is [x, y], a size [width, height], a rectangle [[x, y], [width, height]].
// - Pure functions; safe on any thread.

#include "PluffCore/Base/Json.h"

#include <cstdint>

namespace pluff {

enum class Direction { horizontal, vertical };

// EXIF orientation values: how the stored pixels must be turned to show upright.
enum class ImageOrientation : int {
    up = 1, upMirrored = 2, down = 3, downMirrored = 4,
    leftMirrored = 5, right = 6, rightMirrored = 7, left = 8,
};

struct Size;

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;

    Point pointIn(const Size& size) const;
    Point normalizedPointIn(const Size& size) const;
    Point constrained() const;
    Point min0() const;
    Point max1() const;
};

struct Rect;

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;

    double midWidth() const { return width * 0.5; }
    double midHeight() const { return height * 0.5; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    Rect rect() const;
    Size scaledBy(double factor) const;
    Size aspectFit(const Rect& rect) const;
    Size aspectFill(const Rect& rect) const;
    double scaledTo(const Size& size, Direction direction) const;
};

Size operator*(const Size& size, double factor);

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    Rect standardized() const;
    double width() const;
    double height() const;
    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const;
    double midY() const;
    bool isEmpty() const;
    bool isNull() const; // any coordinate not finite

    Rect intersection(const Rect& other) const; // empty Rect() when they do not meet
    Rect unionWith(const Rect& other) const;
    Rect integral() const;  // smallest rectangle with whole-number edges containing this one
    bool contains(const Point& p) const;
    bool intersects(const Rect& other) const;

    Point midPoint() const;
    Rect centeredIn(const Rect& other) const;
    Rect centeredAt(const Point& point) const;
    Rect constrainedWithin(const Rect& other) const;
    double minScale(const Rect& other) const;
    double maxScale(const Rect& other) const;
    Rect setSizeTo(const Size& size) const;
    double scaledTo(const Rect& other, Direction direction) const;
    Rect centerAspectFit(const Rect& other) const;
    Rect centerAspectFill(const Rect& other) const;
};

Rect operator*(const Rect& rect, double factor);

// Whole-pixel sizes, 64-bit so products never overflow.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
    std::int64_t pixelCount() const { return width * height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    Size size() const { return {double(width), double(height)}; }
};

// Rounds to the nearest integer, halves away from zero (the system's "round").
double roundHalfAway(double value);

void to_json(Json& j, const Point& p);
void from_json(const Json& j, Point& p);
void to_json(Json& j, const Size& s);
void from_json(const Json& j, Size& s);
void to_json(Json& j, const Rect& r);
void from_json(const Json& j, Rect& r);

} // namespace pluff

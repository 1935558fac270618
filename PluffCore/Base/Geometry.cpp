/*
 * Plane geometry for placing and scaling one box within another, and for storing points, sizes and
 * rectangles as JSON. Rectangle measurements go through standardized(), so the stored origin and
 * size may carry negative extents while edges, tests and scales see the normal form. The fitting
 * methods first take a ratio per axis, pick the smaller or larger through minRatio or maxRatio,
 * then floor the scaled size and centre it. Reading JSON builds a rectangle out of the point and
 * size readers, which check the shape of their own pair.
 */
#include "PluffCore/Base/Geometry.h"

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {
// fmin/fmax semantics: a NaN ratio yields the other one.
double minRatio(double a, double b) { return std::fmin(a, b); }
double maxRatio(double a, double b) { return std::fmax(a, b); }
// NaN fails both comparisons and comes back as NaN, so this bounds numbers only.
double clamp01(double v) { return v <= 0 ? 0 : (v > 1 ? 1 : v); }
} // namespace

double roundHalfAway(double value) { return std::round(value); }

// MARK: Point

Point Point::pointIn(const Size& size) const { return {x * size.width, size.height - y * size.height}; }

// Undoes pointIn for points inside the size, turning y over again: (50, 75) in 100×100 gives (0.5,
// 0.25). Points outside land on the nearest edge of the unit square.
Point Point::normalizedPointIn(const Size& size) const {
    return {clamp01(x / size.width), clamp01(1 - y / size.height)};
}

Point Point::constrained() const { return {clamp01(x), clamp01(y)}; }
Point Point::min0() const { return {std::max(x, 0.0), std::max(y, 0.0)}; }
Point Point::max1() const { return {std::min(x, 1.0), std::min(y, 1.0)}; }

// MARK: Size

Size operator*(const Size& size, double factor) { return {size.width * factor, size.height * factor}; }

Rect Size::rect() const { return Rect({0, 0}, *this); }

Size Size::scaledBy(double factor) const { return {std::floor(width * factor), std::floor(height * factor)}; }

// Capping each ratio at 1 means the size may shrink but never grows: 400×300 into 200×200 has
// ratios 0.5 and 0.67, giving 200×150.
Size Size::aspectFit(const Rect& rect) const {
    double s = minRatio(std::min(1.0, rect.width() / width), std::min(1.0, rect.height() / height));
    return {std::floor(width * s), std::floor(height * s)};
}

// No cap here, so a small size is enlarged. 400×200 over 100×100 has ratios 0.25 and 0.5, giving
// 200×100.
Size Size::aspectFill(const Rect& rect) const {
    double s = maxRatio(rect.width() / width, rect.height() / height);
    return {std::floor(width * s), std::floor(height * s)};
}

double Size::scaledTo(const Size& size, Direction direction) const {
    return direction == Direction::horizontal ? size.width / width : size.height / height;
}

// MARK: Rect

Rect operator*(const Rect& rect, double factor) {
    return {rect.minX() * factor, rect.minY() * factor, rect.width() * factor, rect.height() * factor};
}

// The origin moves by the negative extent before the sign is flipped, so the covered area stays
// the same: x 30 with width -10 becomes x 20 with width 10.
Rect Rect::standardized() const {
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::width() const { return std::abs(size.width); }
double Rect::height() const { return std::abs(size.height); }
double Rect::minX() const { return standardized().origin.x; }
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxX() const { return minX() + width(); }
double Rect::maxY() const { return minY() + height(); }
double Rect::midX() const { return minX() + width() * 0.5; }
double Rect::midY() const { return minY() + height() * 0.5; }
// Written as negated comparisons so that a NaN extent also counts as empty.
bool Rect::isEmpty() const { return !(width() > 0) || !(height() > 0); }
bool Rect::isNull() const {
    return !std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(size.width) ||
           !std::isfinite(size.height);
}

Rect Rect::intersection(const Rect& other) const {
    double x0 = std::max(minX(), other.minX());
    double y0 = std::max(minY(), other.minY());
    double x1 = std::min(maxX(), other.maxX());
    double y1 = std::min(maxY(), other.maxY());
    // Rectangles that merely share an edge count as not meeting, and intersects() relies on this.
    if (x1 <= x0 || y1 <= y0) return Rect();
    return {x0, y0, x1 - x0, y1 - y0};
}

// An empty side is ignored wherever it lies, so a default Rect() can start a running union without
// pulling in the point (0, 0).
Rect Rect::unionWith(const Rect& other) const {
    if (isEmpty()) return other.standardized();
    if (other.isEmpty()) return standardized();
    double x0 = std::min(minX(), other.minX());
    double y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX());
    double y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// Rounds the edges, not the size: x 0.5 with width 1 spans 0.5 to 1.5 and becomes 0 to 2.
Rect Rect::integral() const {
    double x0 = std::floor(minX());
    double y0 = std::floor(minY());
    double x1 = std::ceil(maxX());
    double y1 = std::ceil(maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// The minimum edges are inside and the maximum edges outside, so a point on the border between two
// adjoining rectangles belongs to just one.
bool Rect::contains(const Point& p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

bool Rect::intersects(const Rect& other) const { return !intersection(other).isEmpty(); }

Point Rect::midPoint() const { return {std::floor(midX()), std::floor(midY())}; }

// The centre is floored before the origin is, which can shift the result by one: width 5 within 0
// to 11 has centre 5.5, floored to 5, then 2.5 floored to 2, not 3.
Rect Rect::centeredIn(const Rect& other) const {
    return {std::floor(std::floor(other.midX()) - width() * 0.5), std::floor(std::floor(other.midY()) - height() * 0.5),
            width(), height()};
}

Rect Rect::centeredAt(const Point& point) const {
    return {std::floor(point.x - width() * 0.5), std::floor(point.y - height() * 0.5), width(), height()};
}

Rect Rect::constrainedWithin(const Rect& other) const {
    return {std::min(other.maxX() - width(), std::max(minX(), 0.0)),
            std::min(other.maxY() - height(), std::max(minY(), 0.0)), width(), height()};
}

double Rect::minScale(const Rect& other) const { return minRatio(other.width() / width(), other.height() / height()); }
double Rect::maxScale(const Rect& other) const { return maxRatio(other.width() / width(), other.height() / height()); }

// Keeps the stored origin, which for a negative extent is not the minimum corner.
Rect Rect::setSizeTo(const Size& s) const { return Rect(origin, s); }

double Rect::scaledTo(const Rect& other, Direction direction) const {
    return direction == Direction::horizontal ? other.width() / width() : other.height() / height();
}

// Unlike Size::aspectFit this also enlarges: 100×50 in a 400×400 rectangle at (0, 0) scales by 4
// to 400×200 and sits at (0, 100).
Rect Rect::centerAspectFit(const Rect& other) const {
    double s = minScale(other);
    Rect sized(0, 0, std::floor(width() * s), std::floor(height() * s));
    return sized.centeredIn(other);
}

Rect Rect::centerAspectFill(const Rect& other) const {
    double s = maxScale(other);
    Rect sized(0, 0, std::floor(width() * s), std::floor(height() * s));
    return sized.centeredIn(other);
}

// MARK: JSON

void to_json(Json& j, const Point& p) { j = Json::array({finite(p.x, "x"), finite(p.y, "y")}); }

void from_json(const Json& j, Point& p) {
    if (!j.is_array() || j.size() != 2) throwDecoding("point", "expected [x, y]");
    // Both numbers are converted before the assignment, so a wrong element type throws with p
    // unchanged.
    p = {j[0].get<double>(), j[1].get<double>()};
}

void to_json(Json& j, const Size& s) { j = Json::array({finite(s.width, "width"), finite(s.height, "height")}); }

void from_json(const Json& j, Size& s) {
    if (!j.is_array() || j.size() != 2) throwDecoding("size", "expected [width, height]");
    s = {j[0].get<double>(), j[1].get<double>()};
}

// Writes the stored origin and size, not the standardised ones, so a negative extent survives
// saving and reading back.
void to_json(Json& j, const Rect& r) { j = Json::array({Json(r.origin), Json(r.size)}); }

void from_json(const Json& j, Rect& r) {
    if (!j.is_array() || j.size() != 2) throwDecoding("rect", "expected [[x, y], [width, height]]");
    r = Rect(j[0].get<Point>(), j[1].get<Size>());
}

} // namespace pluff

/*
 * Converts redaction marks between normalised rectangles, pixel rectangles and editor points, and
 * sizes their corners, blocks and blur. Turned boxes are worked out in pixels and divided by the
 * image size only at the end, because a fraction of the width and an equal fraction of the height
 * are different lengths. The functions share no state, and a zero or negative image size is caught
 * before it is divided by, except in endpoints, which only multiplies.
 */
#include "PluffCore/Redact/RedactGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pluff::RedactGeometry {

namespace {
bool usable(const Size& s) { return s.width > 0 && s.height > 0; }
double distance(const Point& a, const Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }
double orZero(double v) { return std::isnan(v) ? 0 : v; }
} // namespace

// The vertical axis flips here, so the mark's top edge n.minY() gives the larger y. Across an
// extent 100 wide, a mark from 0.101 to 0.301 runs from floor(10.1) = 10 to ceil(30.1) = 31.
Rect pixelRect(const Rect& n, const Rect& e) {
    double left = std::floor(e.minX() + n.minX() * e.width());
    double right = std::ceil(e.minX() + n.maxX() * e.width());
    double bottom = std::floor(e.minY() + (1 - n.maxY()) * e.height());
    double top = std::ceil(e.minY() + (1 - n.minY()) * e.height());
    Rect r = Rect(left, bottom, right - left, top - bottom).intersection(e);
    return r.isEmpty() ? Rect() : r;
}

// With an image short side of 1000 the cap is 7: a box side of 100 gets 7, a box side of 10 gets
// 0.2 × 10 = 2.
double cornerRadius(double boxShortSide, double imageShortSide) {
    return std::min(0.2 * boxShortSide, std::max(3.0, 0.007 * imageShortSide));
}

// The block grows from a sixth to half of the box side: for a side of 60, amount 0 gives 10 and
// amount 1 gives 30.
double blockSize(double amount, double boxShortSide) {
    double f = amount <= 0 ? 1.0 / 6.0 : 1.0 / 6.0 + 0.33333333333333337 * std::min(amount, 1.0);
    return std::max(2.0, roundHalfAway(f * boxShortSide));
}

// The share runs from an eighth to a half: a side of 80 gives 10 to 40.
double blurRadius(double amount, double boxShortSide) {
    double f = amount <= 0 ? 0.125 : 0.125 + 0.375 * std::min(amount, 1.0);
    return std::max(2.0, f * boxShortSide);
}

Rect bounds(const Rect& r, double angle, const Size& s) {
    if (angle == 0) return r;
    if (usable(s)) {
        double w = r.width() * s.width;
        double h = r.height() * s.height;
        double c = std::cos(angle);
        double sn = std::sin(angle);
        // Half extents of the turned box, from both sides projected on each axis. A 200 × 100
        // pixel box turned a quarter in a 1000 × 500 image becomes 0.1 wide and 0.4 high.
        double hx = (std::abs(w * c) + std::abs(h * sn)) * 0.5 / s.width;
        double hy = (std::abs(w * sn) + std::abs(h * c)) * 0.5 / s.height;
        return {r.midX() - hx, r.midY() - hy, 2 * hx, 2 * hy};
    }
    double m = std::max(r.width(), r.height());
    return {r.minX() - m, r.minY() - m, r.width() + 2 * m, r.height() + 2 * m};
}

RedactBox box(const std::vector<Point>& p, const Size& s, std::optional<double> given) {
    if (p.size() != 4 || !usable(s)) return {};
    double theta;
    if (given) {
        theta = *given;
    } else {
        double a = std::atan2(p[1].y - p[0].y, p[1].x - p[0].x);
        double b = std::atan2(p[2].y - p[3].y, p[2].x - p[3].x);
        // Summing unit vectors averages the two directions without a jump at the half turn: 179
        // and -179 degrees give 180, not 0.
        theta = std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
    }
    constexpr double pi = std::numbers::pi;
    // A rectangle turned by half a turn is the same rectangle, so the angle is folded to above -90
    // and up to 90 degrees.
    if (theta > pi / 2) theta -= pi;
    if (theta <= -pi / 2) theta += pi;
    if (std::abs(theta) < minimumAngle) theta = 0;

    Point c{(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
    double halfWidth = 0;
    double halfHeight = 0;
    if (given) {
        // With a given angle, each half side is half the mean of two opposite sides; otherwise the
        // farthest corner along each axis decides, so all four fit.
        halfWidth = (distance(p[0], p[1]) + distance(p[3], p[2])) / 4;
        halfHeight = (distance(p[0], p[3]) + distance(p[1], p[2])) / 4;
    } else {
        double cs = std::cos(theta);
        double sn = std::sin(theta);
        for (const Point& q : p) {
            double dx = q.x - c.x;
            double dy = q.y - c.y;
            halfWidth = std::max(halfWidth, orZero(std::abs(dx * cs + dy * sn)));
            halfHeight = std::max(halfHeight, orZero(std::abs(dy * cs - dx * sn)));
        }
    }
    return {Rect((c.x - halfWidth) / s.width, (c.y - halfHeight) / s.height, 2 * halfWidth / s.width,
                 2 * halfHeight / s.height),
            theta};
}

RedactBox stroke(const Point& a, const Point& b, double width, const Size& s) {
    if (!usable(s)) return {};
    double length = distance(a, b);
    double angle = a == b ? 0 : std::atan2(b.y - a.y, b.x - a.x);
    // Never shorter than the width, so a click without a drag gives a square and endpoints can
    // take the longer side as the direction.
    double along = std::max(width, length);
    Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    return {Rect((mid.x - along / 2) / s.width, (mid.y - width / 2) / s.height, along / s.width, width / s.height),
            angle};
}

RedactStroke endpoints(const Rect& r, double angle, const Size& s) {
    double w = r.width() * s.width;
    double h = r.height() * s.height;
    Point centre{r.midX() * s.width, r.midY() * s.height};
    // A box taller than wide runs along its height, a quarter turn from its angle.
    double direction = w >= h ? angle : angle + std::numbers::pi / 2;
    double half = std::max(w, h) / 2;
    Point d{half * std::cos(direction), half * std::sin(direction)};
    return {{centre.x - d.x, centre.y - d.y}, {centre.x + d.x, centre.y + d.y}, std::min(w, h)};
}

Point snapped(const Point& p, const Point& o) {
    double d = distance(o, p);
    // Also catches a NaN distance; a point on the origin has no direction to snap.
    if (!(d > 0)) return p;
    constexpr double step = std::numbers::pi / 4;
    // Around (0, 0), the point (10, 3) lies at 16.7 degrees, 0.37 steps, so it snaps to 0 and
    // lands at about (10.44, 0).
    double k = roundHalfAway(std::atan2(p.y - o.y, p.x - o.x) / step);
    return {o.x + d * std::cos(k * step), o.y + d * std::sin(k * step)};
}

} // namespace pluff::RedactGeometry

#pragma once
// Antialiased masks of mark shapes (rectangle, rounded rectangle, ellipse), turned about their
// centre, in image pixels (origin top-left, y down). Shared by the redaction and watermark
// drawing; internal to PluffCore.
//
// A pixel wholly inside the shape is 255 exactly and a pixel wholly outside 0; pixels the outline
// crosses get the share of the pixel the shape covers (16 × 16 samples). The ellipse keeps a soft
// rim one 512th of its size wide inside its outline.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Redact/RedactAppearance.h"

#include "PluffCore/Image/Vips.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pluff::mask {

// A mark in image pixels (origin top-left, y down): its upright box and the turn about the box's
// centre that places it (clockwise on screen for a positive angle).
struct MarkFrame {
    Rect box;
    double cx = 0, cy = 0, c = 1, s = 0;

    MarkFrame(const Rect& b, double angle) : box(b), cx(b.midX()), cy(b.midY()), c(std::cos(angle)), s(std::sin(angle)) {}

    // Upright box point → image point.
    Point toImage(double x, double y) const {
        double dx = x - cx, dy = y - cy;
        return {cx + dx * c - dy * s, cy + dx * s + dy * c};
    }
    // Image point → offset from the box centre in the upright frame.
    Point fromCentre(double x, double y) const {
        double dx = x - cx, dy = y - cy;
        return {dx * c + dy * s, -dx * s + dy * c};
    }
};

// How much of a point the mark's shape covers, in the upright frame about the box centre.
class ShapeCoverage {
public:
    ShapeCoverage(RedactShape shape, double halfWidth, double halfHeight, double cornerRadius)
        : shape_(shape), a_(halfWidth), b_(halfHeight) {
        if (shape == RedactShape::rounded) r_ = std::clamp(cornerRadius, 0.0, std::min(a_, b_));
    }

    double at(double u, double v) const {
        if (shape_ == RedactShape::ellipse) return std::clamp(512.0 * (1.0 - rho(u, v)), 0.0, 1.0);
        return distance(u, v) <= 0 ? 1.0 : 0.0;
    }

    // The value every point within a pixel's reach of (u, v) takes, when it is the same for all.
    std::optional<double> sure(double u, double v) const {
        constexpr double reach = 0.7072; // half a pixel's diagonal, rounded up
        if (shape_ == RedactShape::ellipse) {
            double spread = reach / std::min(a_, b_); // the normalised radius changes no faster
            double p = rho(u, v);
            if (p + spread <= 511.0 / 512.0) return 1.0;
            if (p - spread >= 1.0) return 0.0;
            return std::nullopt;
        }
        double d = distance(u, v);
        if (d <= -reach) return 1.0;
        if (d >= reach) return 0.0;
        return std::nullopt;
    }

private:
    // Signed distance to the (rounded) rectangle's outline: negative inside.
    double distance(double u, double v) const {
        double qx = std::abs(u) - (a_ - r_);
        double qy = std::abs(v) - (b_ - r_);
        double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        double inside = std::min(std::max(qx, qy), 0.0);
        return outside + inside - r_;
    }
    // Normalised elliptical radius: 1 on the ellipse through the box's edge midpoints.
    double rho(double u, double v) const { return std::hypot(u / a_, v / b_); }

    RedactShape shape_;
    double a_;
    double b_;
    double r_ = 0;
};

// The mask of one shape over `bounds` (whole pixels): 1 band, 8 bits.
vips::VImage maskImage(const MarkFrame& frame, const ShapeCoverage& shape, const Rect& bounds);

} // namespace pluff::mask

/*
 * Computes how much of an image survives straightening and where a point lands when the angle
 * changes. trimScale() gives the shrink factor, and the two frame functions apply it, one in
 * fractions and one in whole pixels. moved() uses the whole-pixel frames of both angles.
 */
#include "PluffCore/Rotate/Straighten.h"

#include "PluffCore/Rotate/RotateParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pluff::Straighten {

namespace {
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
} // namespace

double trimScale(const Size& imageSize, double degrees) {
    const double n = RotateParams::normalizedStraighten(degrees);
    const double w = imageSize.width, h = imageSize.height;
    if (n == 0 || !(w > 0) || !(h > 0)) return 1;
    // The size of the angle is enough, since turning either way cuts the same amount. Each side
    // gives its own limit and the smaller wins: 400×300 at 45 degrees allows about 0.81 and 0.61,
    // so 0.61 is used.
    const double theta = radians(std::abs(n));
    const double s = std::sin(theta), c = std::cos(theta);
    // The largest scale at which a centred w×h rectangle fits inside the w×h rectangle turned by θ.
    return std::min(w / (w * c + h * s), h / (w * s + h * c));
}

Size exactFrameSize(const Size& imageSize, double degrees) {
    const double k = trimScale(imageSize, degrees);
    return {imageSize.width * k, imageSize.height * k};
}

Size frameSize(const Size& imageSize, double degrees) {
    if (RotateParams::normalizedStraighten(degrees) == 0) return imageSize;
    const double w = std::floor(imageSize.width), h = std::floor(imageSize.height);
    if (!(w > 0) || !(h > 0)) return imageSize;
    // A 100×100 image at 45 degrees has k of about 0.7071, so each side becomes floor(70.71 −
    // 0.001) = 70.
    const double k = trimScale({w, h}, degrees);
    // The 0.001 keeps a product a hair above a whole number from counting as that number.
    return {std::max(1.0, std::floor(k * w - 0.001)), std::max(1.0, std::floor(k * h - 0.001))};
}

Point moved(const Point& point, double fromDegrees, double toDegrees, const Size& imageSize) {
    const Size from = frameSize(imageSize, fromDegrees);
    const Size to = frameSize(imageSize, toDegrees);
    if (!(to.width > 0) || !(to.height > 0)) return point;
    // Offsets are taken from the centre in pixels, because turning fractions directly would skew
    // the point on an image that is not square.
    const double ux = (point.x - 0.5) * from.width, uy = (point.y - 0.5) * from.height;
    // Only the difference between the two normalised angles is turned, as the point already lies
    // in the frame of the first.
    const double phi =
        radians(RotateParams::normalizedStraighten(toDegrees) - RotateParams::normalizedStraighten(fromDegrees));
    const double vx = ux * std::cos(phi) - uy * std::sin(phi);
    const double vy = ux * std::sin(phi) + uy * std::cos(phi);
    return {0.5 + vx / to.width, 0.5 + vy / to.height};
}

} // namespace pluff::Straighten

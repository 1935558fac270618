/*
 * Computes where a crop of a given aspect lies, in fractions of the image. Placement takes the
 * largest size of that aspect, picks a centre and lets one shared function push the rectangle back
 * inside the image. The functions for hand-set crops keep a rectangle's shape while it is fitted
 * to a new aspect, dragged by a corner or brought into bounds.
 */
#include "PluffCore/Crop/SmartCrop.h"

#include <algorithm>
#include <cmath>

namespace pluff::SmartCrop {

namespace {

// "Raise to at least" and "lower to at most", applied in that order where both are asked for.
double atLeast(double value, double low) { return value < low ? low : value; }
double atMost(double value, double high) { return value > high ? high : value; }

// Where the crop of normalised size (w, h) centres for smart placement.
Point smartCenter(const std::optional<CropAnalysis>& analysis, double w, double h) {
    if (!analysis || !analysis->focus) return {0.5, 0.5};
    const Rect& focus = *analysis->focus;
    Point center{focus.midX(), focus.midY()};
    const auto primary = primarySubjects(analysis->subjects);
    // A decoded analysis can carry a focus without usable subjects; its middle then serves.
    if (primary.empty()) return center;
    const Rect& top = primary.front().rect;
    // When the crop cannot hold the whole focus, it follows the best subject instead of the middle
    // between several. If that subject is itself too tall, the crop starts at its top edge, so the
    // lower part is what gets cut.
    if (focus.width() > w) center.x = top.midX();
    if (focus.height() > h) center.y = top.height() > h ? top.minY() + h / 2 : top.midY();
    return center;
}

} // namespace

Size largestSize(double aspect, const Size& imageSize) {
    if (!(aspect > 0) || !(imageSize.width > 0) || !(imageSize.height > 0)) return {1, 1};
    const double i = imageSize.width / imageSize.height;
    // One side always fills the image: aspect 1 on 3000×2000 gives a width of 1 / 1.5, about
    // 0.667, and height 1.
    return aspect >= i ? Size{1, i / aspect} : Size{aspect / i, 1};
}

Rect rect(const Size& size, const Point& center) {
    const double w = atMost(atLeast(size.width, 0), 1);
    const double h = atMost(atLeast(size.height, 0), 1);
    // Limits the origin by the size already bounded above, so a centre near an edge shifts the
    // crop instead of shrinking it.
    const double x = atMost(atLeast(center.x - w / 2, 0), 1 - w);
    const double y = atMost(atLeast(center.y - h / 2, 0), 1 - h);
    return {x, y, w, h};
}

Rect centeredRect(double aspect, const Size& imageSize) { return rect(largestSize(aspect, imageSize), {0.5, 0.5}); }

Rect cropRect(const Size& imageSize, double aspect, const std::optional<CropAnalysis>& analysis,
              CropPlacement placement) {
    const Size s = largestSize(aspect, imageSize);
    const double w = s.width, h = s.height;
    Point center{0.5, 0.5};
    switch (placement) {
    case CropPlacement::center: break;
    case CropPlacement::top: center = {0.5, h / 2}; break;
    case CropPlacement::bottom: center = {0.5, 1 - h / 2}; break;
    case CropPlacement::left: center = {w / 2, 0.5}; break;
    case CropPlacement::right: center = {1 - w / 2, 0.5}; break;
    case CropPlacement::smart: center = smartCenter(analysis, w, h); break;
    }
    return rect(s, center);
}

bool focusFits(const Size& imageSize, double aspect, const std::optional<CropAnalysis>& analysis) {
    if (!analysis || !analysis->focus) return true;
    const Size s = largestSize(aspect, imageSize);
    // The small tolerance keeps rounding from rejecting a focus that fits exactly.
    return s.width + 0.0001 >= analysis->focus->width() && s.height + 0.0001 >= analysis->focus->height();
}

Rect refit(const CropOverride& override, double aspect, const Size& imageSize) {
    const double ow = largestSize(override.aspect, imageSize).width;
    // The scale is the old crop's share of the largest width for its own aspect, so a half-size
    // crop stays half-size in the new shape. The bounds keep it between 5% and full size.
    const double scale = atMost(atLeast(override.rect.width() / (ow <= 0.0001 ? 0.0001 : ow), 0.05), 1);
    const Size size = largestSize(aspect, imageSize) * scale;
    return rect(size, {override.rect.midX(), override.rect.midY()});
}

Rect resized(const Point& anchor, const Point& toward, double aspect, const Size& imageSize, double minimumWidth) {
    if (!(aspect > 0) || !(imageSize.width > 0) || !(imageSize.height > 0)) return {0, 0, 1, 1};
    // Normalised height per unit of normalised width: a square crop on a 3:2 image has k = 1.5.
    const double k = (imageSize.width / imageSize.height) / aspect;
    const double dx = toward.x - anchor.x;
    const double dy = toward.y - anchor.y;
    const double rx = dx >= 0 ? 1 - anchor.x : anchor.x;
    const double ry = dy >= 0 ? 1 - anchor.y : anchor.y;
    // The room on the dragged side of the anchor limits the width, directly or through the height.
    const double maxW = atLeast(std::min(ry / k, rx), 0);
    // The larger of the two drag distances leads. The minimum is capped by the room, so it cannot
    // push the crop out of the image.
    const double wanted = atLeast(std::max(std::abs(dx), std::abs(dy) / k), std::min(maxW, minimumWidth));
    const double w = std::min(maxW, wanted);
    const double h = k * w;
    // The anchor corner stays put while the rectangle grows towards the pointer.
    return {dx >= 0 ? anchor.x : anchor.x - w, dy >= 0 ? anchor.y : anchor.y - h, w, h};
}

Rect clamped(const Rect& r) {
    Size size{r.width(), r.height()};
    const double m = std::max(size.width, size.height);
    // Divides both sides by the larger so the shape survives: 1.2×0.6 becomes 1×0.5. Bounding each
    // side separately would distort it.
    if (m > 1) size = {size.width / m, size.height / m};
    return rect(size, {r.midX(), r.midY()});
}

} // namespace pluff::SmartCrop

#pragma once
// Drawing redaction marks on an image: solid covers, pixelated or blurred areas and highlighter
// tints, each clipped to its rectangle, rounded rectangle or ellipse and turned by its angle.
//
// - Marks come from RedactParams::resolved: rectangles normalised in the image drawn on (origin
//   top-left, y down), angles in radians clockwise on screen, appearances final.
// - Marks are painted in list order, so later marks lie on top. The result has the input's size,
//   depth, bands and properties; only pixels under a mark's bounds change.
// - Exactness: a pixel wholly inside a mark's shape takes the mark's fill exactly; only pixels the
//   shape's edge crosses are blended by the share of the pixel the shape covers (the ellipse also
//   keeps a deliberate one-step soft rim). An axis-aligned box is first rounded outward to whole
//   pixels, so it covers every pixel it touches.
// - Turned marks are pixelated and blurred in their own upright frame, so blocks follow the angle.
// - Colours: the fill ignores the colour's alpha (covers are always opaque); a highlight multiplies
//   the pixels (flattened over white) by 1 − (1 − colour) × RedactParams::highlightStrength.
// - Lazy: the work is described on the image layer and done when the image is exported.
// - Errors: nothing to draw returns the input itself. When the image library refuses to build a
//   mark, the call throws pluff::Error("redactionFailed") instead of handing back pixels that
//   were meant to be hidden.
// - Safe on any thread.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <vector>

namespace pluff {

// Pixelation block (whole pixels) and blur radius (pixels) of a mark's fill; zero when the style
// uses none. Blur pixelates first with blocks of half the radius (at least 2).
struct RedactFillPlan {
    double blockSize = 0;
    double blurRadius = 0;
    bool operator==(const RedactFillPlan&) const = default;
};
RedactFillPlan redactFillPlan(RedactStyle style, double amount, double boxShortSide);

Image applyRedactions(const Image& image, const std::vector<ResolvedRedaction>& redactions);
// The same marks on a picture read once in row order (a one-pass decode): the pixels under the
// marks are read from `unredacted`, the same picture from a decode of its own, in one pass ahead of
// the rows `image` is read in (down to the last marked row). Only the parts the marks cover are held
// in memory: one rectangle for each group of marks whose bounds meet. The result equals the call
// above pixel for pixel. Pixels of `unredacted` that cannot be decoded throw
// pluff::Error("unreadableImage") as an export of them would.
Image applyRedactions(const Image& image, const std::vector<ResolvedRedaction>& redactions, const Image& unredacted);

} // namespace pluff

#pragma once
// Scaling images: the resize section's operation and the Lanczos scale every other step uses.
// Image conventions as in PluffCore/Image/Image.h: value in, value out, never throws, returns
// its input when there is nothing to do. Resampling is Lanczos (3 lobes) on an edge-clamped input,
// so no dark or transparent border creeps in, and the result is cropped to a whole-pixel size.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Resize/ResizeParams.h"

namespace pluff {

// Scales by the section's rule; the result's size always equals resize.outputSize(image size).
// Off, an empty image, or a planned size equal to the image's own gives the input.
Image applyResize(const Image& image, const ResizeParams& resize);

// Scales by `scale` vertically and `scale` × `aspectRatio` horizontally, to
// max(1, trunc(W × scale × aspectRatio)) × max(1, trunc(H × scale)).
Image resize(const Image& image, double aspectRatio, double scale);

// Scales to exactly this size (the aspect may change). Sides below 1 give the input.
Image scaledTo(const Image& image, PixelSize size);

} // namespace pluff

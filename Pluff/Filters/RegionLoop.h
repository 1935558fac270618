#pragma once
// A lazy libvips operation whose pixels a C++ function computes: for looks that image arithmetic
// cannot express cheaply (many samples per pixel, warps). It stays in the demand-driven pipeline:
// libvips asks for output rectangles on its worker threads, the operation prepares the input
// rectangle they need, and the function fills the output from it.
//
// - The input is float with any number of bands; the output is float with `outputBands` bands and
//   the input's size.
// - `inputArea` maps an output rectangle to the input rectangle it reads; the result is clipped to
//   the input image. `compute` fills every pixel of `out->valid` and may read only the prepared
//   rectangle of `in`. Both run concurrently on several threads and must not change shared state.
// - Failure: libvips errors (a refused input) surface when the pixels are computed, as in every
//   lazy operation; building the operation throws vips::VError.

#include "PluffCore/Image/Vips.h"

#include <functional>

namespace pluff {

struct RegionLoop {
    std::function<VipsRect(const VipsRect& output)> inputArea;
    std::function<void(VipsRegion* in, VipsRegion* out)> compute;
};

vips::VImage regionLoop(const vips::VImage& input, int outputBands, RegionLoop loop);

// The float samples of pixel (x, y) (image coordinates) of a prepared region.
inline const float* regionPixel(VipsRegion* region, int x, int y) {
    return reinterpret_cast<const float*>(VIPS_REGION_ADDR(region, x, y));
}
inline float* regionPixelForWriting(VipsRegion* region, int x, int y) {
    return reinterpret_cast<float*>(VIPS_REGION_ADDR(region, x, y));
}

} // namespace pluff

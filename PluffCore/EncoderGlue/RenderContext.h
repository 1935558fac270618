#pragma once
// The rendering context of the calling thread: every thread that renders images keeps its own,
// made once on first use and reused for every later render on that thread, so renders on
// different threads never share one. All contexts work and output in the same linear colour
// space (libvips' scRGB) and do not cache intermediate results.

#include "PluffCore/Image/Vips.h"

namespace pluff {

struct RenderContext {
    bool softwareRenderer = false;
    bool highQualityDownsample = true;
    bool cacheIntermediates = false;
    VipsInterpretation workingColourSpace = VIPS_INTERPRETATION_scRGB;
    VipsInterpretation outputColourSpace = VIPS_INTERPRETATION_scRGB;
};

// The calling thread's context; created on its first call on that thread.
RenderContext& ciContext();

} // namespace pluff

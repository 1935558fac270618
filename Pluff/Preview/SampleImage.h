#pragma once
// The picture the split preview shows when there is no item: a landscape drawn with libvips
// (sky gradient, sun, two hills and a lake), made once per process. Drawn rather than shipped so
// the preview never depends on a resource file.

#include "PluffCore/Image/Image.h"

namespace pluff {

// 960 × 640, 8-bit sRGB without alpha, decoded in memory. Safe on any thread.
const Image& sampleImage();

} // namespace pluff

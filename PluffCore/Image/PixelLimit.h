#pragma once

// The image layer's size limit: no image with more pixels than this is decoded or exported.
// Apart from the rest of the layer so code that reads pixels without libvips keeps the same limit.

#include <cstdint>

namespace pluff {

// The size limit of the layer, in pixels; set once at start-up (tests lower it).
std::int64_t maxImagePixels();
void setMaxImagePixels(std::int64_t pixels);

// The largest file worth reading for one picture within the limit: its pixels as uncompressed
// 8-bit RGBA, and 64 MiB for its metadata, previews and a recipe's settings. A larger file is
// refused before it is read.
std::int64_t maxImageFileBytes();

} // namespace pluff

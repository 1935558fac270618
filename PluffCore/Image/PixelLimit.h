#pragma once

// The image layer's size limit: no image with more pixels than this is decoded or exported.
// Apart from the rest of the layer so code that reads pixels without libvips keeps the same limit.

#include <cstdint>

namespace pluff {

// The size limit of the layer, in pixels; set once at start-up (tests lower it).
std::int64_t maxImagePixels();
void setMaxImagePixels(std::int64_t pixels);

} // namespace pluff

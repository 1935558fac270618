#pragma once
// The horizontal half of a Lanczos (3 lobes) reduction of an 8-bit image, computed with 16-bit
// fixed-point weights over a planar copy of each row, 8 or 16 taps per instruction (AVX2 where
// the processor has it, else SSE2; the same bytes either way). libvips' own horizontal reduce
// works one sample and one tap at a time, and in a batch that fits camera photographs within a
// screen size it was a quarter of all the work; its vertical reduce is vectorised already, so
// ResizeImage.cpp keeps that one.
//
// Output pixel x is centred on input position (x + 0.5) × factor − 0.5, factor = input width ÷
// `width`; the kernel is stretched by the factor, taps beyond the edges take the edge pixel, and
// each pixel's weights sum to one exactly (a flat area stays exactly flat).

#include <vips/vips8>

#include <optional>

namespace pluff {

// `image` (8-bit, 1 to 4 bands) reduced to `width` columns, the rows unchanged; nothing where the
// reduction is not one this handles (other formats, enlargements, below 1.01× or above 4×, inputs
// narrower than the kernel), and the caller takes libvips' reduce instead.
std::optional<vips::VImage> reducedWidth(const vips::VImage& image, int width);

} // namespace pluff

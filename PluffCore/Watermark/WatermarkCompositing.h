#pragma once
// Compositing the watermarks of a preset onto an image: the last picture step of every output.
//
// - Watermarks are drawn in list order (the first lies lowest); only those that draw something.
// - Lengths are pixels of the image watermarked (the base). Grid places keep `inset` from the
//   edges and stay inside the image while they fit; fit, fill and diagonal keep the older
//   `offset` margin; tile repeats the plate over the whole image with `tileSpacing` gaps.
// - Text is typeset with Pango through libvips (fonts from WatermarkFonts.h), measured at 100
//   points and scaled so that a placed line is exactly `size` percent of the base width.
// - Image watermarks come from the pinned images of a batch when given, else from the store; a
//   missing image skips that watermark and the others still draw.
// - Layers blend with premultiplied alpha; `opacity` scales the whole layer. The result keeps the
//   input's size, depth, bands and properties. `rotation` and `id` play no part in drawing.
// - Lazy. A watermark that draws nothing (no text, no image) is skipped; one the image library
//   cannot build throws pluff::Error("watermarkFailed", …), so no output is made without a
//   watermark it asked for. Stored lengths are used as they are, held to sizes the library can
//   make where they are used (an image's plate is padded on each side by at most twice the
//   watermark picture's longer side, or 1024 pixels for a small one). Safe on any thread; threads
//   share only the store and the font services.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Watermark/WatermarksParams.h"

#include <optional>

namespace pluff {

Image applyWatermarks(const Image& image, const WatermarksParams& watermarks, const WatermarkImages* pinned = nullptr,
                      Watermarks& store = Watermarks::shared());

// Where one watermark's layer lands on a base of `size` (top-left pixels, before the crop to the
// base); none when it draws nothing. For tile and fill, the layer covers the base.
std::optional<Rect> watermarkFrame(const WatermarkParams& watermark, PixelSize size,
                                   const WatermarkImages* pinned = nullptr, Watermarks& store = Watermarks::shared());

} // namespace pluff

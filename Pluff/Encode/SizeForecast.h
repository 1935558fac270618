#pragma once
// A quick figure for the size of a slow encode: the bytes a large picture will take in WebP or
// optimised PNG, known in a small part of the encode's time, so that the window can show a size
// at once and the exact one when the encode ends.
//
// The picture is cut into bands spread evenly over its height (a quarter of its rows for WebP, an
// eighth for PNG); each band is encoded on its own, side by side, exactly as the whole picture
// would be (same format, same settings, no metadata). The figure is the bands' bytes, less each band's
// own file overhead, scaled to the whole height, plus one file's overhead and the metadata's
// bytes. On 24-megapixel photographs (bench/size-forecast.sh) optimised PNG and lossless WebP
// land within 4 % of the exact size, lossy WebP within 3 % on most and up to 12 % high on very
// smooth ones (enlarged from a small original), in a twentieth of the time or less.
//
// Not forecast: JPEG, TIFF and JPEG XL, which encode fast enough to wait for; AVIF and HEIC, whose
// encoders choose their tools by the frame's size, so that bands come out a fifth smaller than
// their share of the whole; a palette PNG, which picks its colours from the whole picture; and a
// picture too small for the bands to save time.

#include "Pluff/Encode/RenderSteps.h"

#include <cstdint>
#include <optional>

namespace pluff {

// Whether an output of `size` in these settings is forecast before it is encoded.
bool forecastsSize(PixelSize size, const CompressionParams& compression);

// The forecast of `encodeRenderedImage(picture, compression, metadata)`'s byte count; nothing when
// the settings are not forecast for this picture or a band does not encode. The picture should be
// held in memory (its bands are read many times, in parallel).
std::optional<std::uint64_t> forecastEncodedSize(const Image& picture, const CompressionParams& compression,
                                                 const PropertyDict& metadata);

} // namespace pluff

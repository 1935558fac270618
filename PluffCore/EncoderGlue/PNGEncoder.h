#pragma once
// Plain 8-bit PNG through libpng: RGB, or RGBA when some pixel is not opaque; an sRGB chunk
// (perceptual intent) and no other ancillary chunk. Palette quantising and lossless optimising
// run afterwards on these bytes, elsewhere.
// Input conventions: PixelBuffer.h; alpha is straight. Never throws or logs; reentrant.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/EncoderGlue/PixelBuffer.h"

namespace pluff {

class PNGEncoder {
public:
    PNGEncoder() = delete;

    // zlib level 0–9; 6 balances size and time.
    static EncoderOutcome encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                          std::int64_t bytesPerRow, int compressionLevel = 6);
};

} // namespace pluff

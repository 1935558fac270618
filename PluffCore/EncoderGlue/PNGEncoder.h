#pragma once
// Plain 8-bit PNG through libpng: RGB, or RGBA when some pixel is not opaque; an sRGB chunk
// (perceptual intent) and no other ancillary chunk. Palette quantising and lossless optimising
// run afterwards on these bytes, elsewhere.
// Input conventions: PixelBuffer.h and RowSource.h; alpha is straight. Rows are compressed as they
// arrive. Never throws or logs; reentrant.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/EncoderGlue/PixelBuffer.h"
#include "PluffCore/EncoderGlue/RowSource.h"

namespace pluff {

class PNGEncoder {
public:
    PNGEncoder() = delete;

    // zlib level 0–9; 6 balances size and time.
    static EncoderOutcome encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                          std::int64_t bytesPerRow, int compressionLevel = 6);
    // The same from 8-bit rows as they are produced (asks the source whether it is opaque first).
    static EncoderOutcome encode(RowSource& rows, int compressionLevel = 6);
};

} // namespace pluff

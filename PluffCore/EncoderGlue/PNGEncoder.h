#pragma once
// Plain PNG through libpng at the rows' depth, 8 or 16 bits: RGB, or RGBA when some pixel is not
// opaque; an sRGB chunk
// (perceptual intent) and no other ancillary chunk. Palette quantising and lossless optimising
// run afterwards on these bytes, elsewhere, except for encodeReduced.
// Input conventions: PixelBuffer.h and RowSource.h; alpha is straight. Rows are compressed as they
// arrive. Never throws or logs; reentrant.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Pixels/RowSource.h"

namespace pluff {

class PNGEncoder {
public:
    PNGEncoder() = delete;

    // zlib level 0–9; 6 balances size and time.
    static EncoderOutcome encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                          std::int64_t bytesPerRow, int compressionLevel = 6);
    // The same from 8- or 16-bit rows as they are produced (asks the source whether it is opaque
    // first).
    static EncoderOutcome encode(RowSource& rows, int compressionLevel = 6);
    // Lossless and optimised in bounded memory, for pictures too large for the optimiser to hold
    // (PngOptimizer.h decodes a whole picture): the rows are read twice, first to find the
    // smallest format that holds every pixel exactly (grey at 1, 2, 4 or 8 bits, a palette of up to
    // 256 colours with tRNS, grey with alpha, RGB, RGBA), then written in it through libpng's row
    // writer, each band of about `bandBytes` of scanlines with the filter (one of the five, or
    // libpng's per-row choice) whose quick deflate of the band is smallest. Holds one band and the
    // compressed output. 16-bit rows are read as 8 bits when every sample is an 8-bit level
    // widened, and are otherwise written as they are, at 16 bits (RGB or RGBA).
    static EncoderOutcome encodeReduced(RowSource& rows, int compressionLevel = 9, std::int64_t bandBytes = 256 * 1024);
};

} // namespace pluff

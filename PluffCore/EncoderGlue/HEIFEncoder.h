#pragma once
// HEIC (HEVC in HEIF) through libheif and its x265 encoder.
// Input conventions: PixelBuffer.h; alpha is straight and written as an alpha plane when some
// pixel is not opaque; chroma at full resolution (4:4:4) from quality 0.8 (kFullChromaQuality),
// 4:2:0 below. x265's worker threads are borrowed from the process-wide accounting of
// WorkerThreads.h. Never throws or logs; reentrant.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Pixels/PixelBuffer.h"

namespace pluff {

class HEIFEncoder {
public:
    HEIFEncoder() = delete;

    // Whether this machine's libheif has an HEVC encoder.
    static bool isAvailable();

    // quality 0–1 → libheif's lossy quality 0–100. `exif` (TIFF-structured Exif data, from its
    // byte-order mark on) and `xmp` (an XMP packet) are stored as metadata items when not empty.
    static EncoderOutcome encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                          std::int64_t bytesPerRow, double quality,
                                          std::span<const std::uint8_t> exif = {},
                                          std::span<const std::uint8_t> xmp = {});
};

} // namespace pluff

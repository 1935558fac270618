#pragma once
// AVIF through libavif, with whichever AV1 encoder Debian's libavif carries (libaom first).
// Input conventions: PixelBuffer.h; alpha is straight. 8-bit colour, 4:2:0 below quality 0.8 and
// full-resolution chroma (4:4:4) from there on; an alpha plane only when some pixel is not opaque. Worker threads are borrowed from the process-wide accounting of
// WorkerThreads.h for the length of one encode. Never throws or logs; reentrant.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Pixels/PixelBuffer.h"

namespace pluff {

class AVIFEncoder {
public:
    AVIFEncoder() = delete;

    // Whether this machine's libavif can encode at all.
    static bool isAvailable();

    // quality 0–1 → quantizer (1 best, 0 worst, the curve of later libavif versions);
    // effort 0–1 → encoder speed (avifSpeed). `exif` (TIFF-structured Exif data, from its
    // byte-order mark on) and `xmp` (an XMP packet) are stored as metadata items when not empty.
    static EncoderOutcome encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                          std::int64_t bytesPerRow, double quality, double effort,
                                          std::span<const std::uint8_t> exif = {},
                                          std::span<const std::uint8_t> xmp = {});
};

// libavif's quantizer 0 (best) … 63 (worst) for a quality 0–1.
int avifQuantizer(double quality);
// libavif's speed for an effort 0–1: 10 − 8 × effort², rounded: 10 (fastest) at 0, 9 at 0.3,
// 8 at 0.5, 6 at 0.75 (the default), 4 at 0.9, 2 at 1.
int avifSpeed(double effort);
// Whether a quality 0–1 keeps full-resolution chroma (4:4:4): from kFullChromaQuality on.
bool avifFullChroma(double quality);

} // namespace pluff

#pragma once
// WebP through libwebp, lossy or lossless.
// Input conventions: PixelBuffer.h; alpha is straight. A fully opaque picture is written
// without an alpha channel. Lossy encodes from quality kSharpColourQuality up convert colour
// with libwebp's sharp (iterative) RGB→YUV. Never throws or logs; reentrant; starts no threads.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Compression/QualityCalibration.h"
#include "PluffCore/Pixels/PixelBuffer.h"

namespace pluff {

class WebPEncoder {
public:
    WebPEncoder() = delete;

    // Lossy: quality 0–1 becomes libwebp's quality 0–100. Lossless: the same fraction is the
    // effort, libwebp's lossless preset 0–9. WebP holds at most 16383 × 16383 pixels.
    static EncoderOutcome encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                          std::int64_t bytesPerRow, double quality, bool lossless);
};

} // namespace pluff

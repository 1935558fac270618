#pragma once
// JPEG through libjpeg-turbo's libjpeg interface, with every size-reducing option it offers:
// optimised Huffman tables always, and the standard progressive scan script when asked.
// Input conventions: PixelBuffer.h. The alpha byte is ignored (JPEG has no transparency); the
// output is a complete file with the library's default JFIF header and nothing else.
// Reentrant: all library state lives in the call.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/EncoderGlue/PixelBuffer.h"

namespace pluff {

class JPEGEncoder {
public:
    JPEGEncoder() = delete;

    // quality 0–1 (clamped, ×100, halves away from zero, baseline-limited tables); progressive
    // writes several scans, otherwise one sequential scan. Nothing on a bad size, stride or
    // buffer (the library is not started) or on any library error.
    static std::optional<Bytes> encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                                std::int64_t bytesPerRow, double quality, bool progressive);
};

} // namespace pluff

#pragma once
// JPEG XL through libjxl, optionally with Exif and XMP boxes.
// Input conventions: PixelBuffer.h; alpha is straight (not premultiplied); colour is sRGB. An
// alpha channel is written only when some pixel is not opaque.
// Worker threads are borrowed from the process-wide accounting of WorkerThreads.h for the
// length of one encode. Never throws or logs; reentrant.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Pixels/PixelBuffer.h"

struct JxlEncoderStruct;

namespace pluff {

class JXLEncoder {
public:
    JXLEncoder() = delete;

    // quality 0–1 (clamped) becomes a distance (jxlDistance); quality 1 is lossless.
    // `exif` is the Exif box payload (4-byte offset, then the TIFF-structured block), used when
    // longer than 4 bytes; `xmp` the XMP packet, used when not empty. With either, the file is a
    // container holding an "Exif" and/or "xml " box; without, a bare codestream.
    // `effort` 1–9 sets the encoder's effort; 0 keeps the library's default (7).
    static std::optional<Bytes> encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                                std::int64_t bytesPerRow, double quality,
                                                std::span<const std::uint8_t> exif = {},
                                                std::span<const std::uint8_t> xmp = {}, int effort = 0);
};

// The distance for a quality 0–100: 100 and above → 0 (lossless); from 30 up
// 0.1 + (100 − q) × 0.09; below 30 the quadratic 53/3000·q² − 23/20·q + 25.
float jxlDistance(float quality);

// Destroys the encoder and the runner (when there is one), then gives `lent` threads back.
void PFJXLEndEncode(JxlEncoderStruct* encoder, void* runner, std::int64_t lent);

} // namespace pluff

#pragma once
// Decoding for the encoder glue: any image libvips reads here (first page only) as 8-bit
// sRGB RGBA with straight alpha, rows packed. Embedded ICC profiles are converted to sRGB.
// Images above one gigapixel are refused before their pixels are decoded.

#include "PluffCore/EncoderGlue/PngChunks.h"

#include <cstdint>
#include <optional>

namespace pluff {

inline constexpr std::uint64_t kMaxGluePixels = 1'000'000'000;

struct RgbaBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes pixels; // width × height × 4 bytes: R, G, B, A
};

// Starts libvips once per process with untrusted loaders blocked (the loaders we read are
// unblocked again). Safe to call from any thread.
void ensureVipsStarted();

// Nothing when the bytes do not decode, the image is empty or larger than kMaxGluePixels.
std::optional<RgbaBitmap> decodeToRgba8(ByteView bytes);

} // namespace pluff

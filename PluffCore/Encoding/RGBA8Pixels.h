#pragma once
// RGBA8 pixel buffers as the AVIF, WebP and JPEG XL encoders receive them: tightly packed rows of
// width × 4 bytes (R, G, B, A) with straight alpha, and the pixel size.
// Pure functions on buffers; safe on any thread. All size arithmetic is 64-bit.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Pixels/PixelBuffer.h"

namespace pluff {

struct RGBA8Pixels {
    Bytes data;  // width × height × 4 bytes
    Size size;   // width and height as floating point
};

// Turns premultiplied RGBA8 pixels into straight alpha, in place. For each whole 4-byte pixel
// (trailing bytes are left alone) with alpha a: a of 0 or 255 leaves the pixel alone; otherwise
// each colour byte c becomes min(255, (c × 255 + a / 2) / a), divisions truncating.
void unpremultiplyRGBA8(std::span<std::uint8_t> pixels);

// The packed straight-alpha buffer of a rendered bitmap whose rows are `bytesPerRow` apart.
// Nothing when width or height is not positive, bytesPerRow is below width × 4, or `bitmap` is
// shorter than (height − 1) × bytesPerRow + width × 4. Packed rows are taken as they are; padded
// rows are repacked once; premultiplied pixels are unpremultiplied.
std::optional<RGBA8Pixels> rgba8Data(Bytes bitmap, std::int64_t width, std::int64_t height,
                                     std::int64_t bytesPerRow, bool premultiplied);

} // namespace pluff

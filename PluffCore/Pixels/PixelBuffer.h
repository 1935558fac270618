#pragma once
// What every encoder of EncoderGlue/ takes: rows of 8-bit RGBA pixels (R, G, B, A) with a stride.
//
// - Sizes arrive as floating-point width and height, each truncated toward zero to a 32-bit
//   integer; a stride of 0 or less means tightly packed (width × 4).
// - All size arithmetic is 64-bit. The last row need not be padded to the stride, so a buffer
//   needs (height − 1) × stride + width × 4 bytes.
// - The encoders never throw and never log: they give the encoded file or nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pluff {

using Bytes = std::vector<std::uint8_t>;

struct RGBA8Layout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t stride = 0; // bytes from one row to the next

    std::int64_t packedStride() const { return width * 4; }
    bool isPacked() const { return stride == packedStride(); }
    // Byte offset of row `r`.
    std::int64_t rowOffset(std::int64_t r) const { return r * stride; }
};

// The result of the encoders that explain their failures: the file, or nothing and a
// description of what went wrong (for the log; never shown as it is).
struct EncoderOutcome {
    std::optional<Bytes> data;
    std::string error;

    static EncoderOutcome failure(std::string message) { return {std::nullopt, std::move(message)}; }
};

// The validated layout of a buffer, or nothing when the size is not positive, the stride is below
// width × 4 or the buffer is too short. Sizes above what the codecs' 32-bit fields hold are refused
// too (nothing the encoders accept has a side above 2^30 or more than 2^31 bytes in a row).
std::optional<RGBA8Layout> validatedRGBA8Layout(std::span<const std::uint8_t> data, double width, double height,
                                                std::int64_t bytesPerRow);

// The quality fraction clamped to 0…1 and scaled to 0…100 with halves away from zero
// (0.5 → 50, 0.125 → 13). Not-a-number counts as 0.
int percentQuality(double quality);

// The buffer as a library that reads height × stride bytes needs it: `data` itself when it is
// that long, else a packed copy in `storage` (and `layout` becomes packed).
std::span<const std::uint8_t> withFullRows(std::span<const std::uint8_t> data, RGBA8Layout& layout, Bytes& storage);

// The encoder quality (0–1, the encoder's own scale) from which AVIF and HEIC keep chroma at full
// resolution (4:4:4) instead of halving it both ways (4:2:0): at the top of the scale the colour
// detail 4:2:0 throws away is larger than what the quality otherwise keeps.
inline constexpr double kFullChromaQuality = 0.8;

// Whether every pixel's alpha byte is 255.
bool isOpaqueRGBA8(std::span<const std::uint8_t> data, const RGBA8Layout& layout);

} // namespace pluff

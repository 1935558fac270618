#pragma once
// The palette-quantising PNG encoder: any image becomes an 8-bit indexed PNG of at most 256
// colours. A picture of at most 256 colours keeps them exactly; otherwise median cut over a
// 15-bit colour histogram chooses the palette. Floyd–Steinberg error diffusion maps the pixels,
// never onto an entry far from a pixel's colour when a near one exists, and pixels with alpha
// below 128 share one transparent entry 0. No quality setting plays a part: the palette follows
// the picture alone.
// The output is written by our own chunk writer: IHDR, PLTE, tRNS (only with transparency),
// one unfiltered IDAT, IEND; it carries no metadata.
//
// Works on 8-bit sRGB RGBA with straight alpha. Never throws or logs; failures give nothing.
// Reentrant: all working memory belongs to the call.

#include "PluffCore/Metadata/ImageChunks.h"

#include <array>
#include <filesystem>
#include <optional>

namespace pluff {

class PngQuantEncoder {
public:
    PngQuantEncoder() = delete;

    // Quantises the first image of any file libvips decodes. Nothing on any failure,
    // including an image whose every pixel has alpha below 16.
    static std::optional<Bytes> encodePNGData(ByteView imageBytes);
    // Reads `source`, quantises it and writes the result to `destination` atomically.
    // False (destination untouched) when the read, the encode or the write fails.
    static bool pluffFileAtPath(const std::filesystem::path& source, const std::filesystem::path& destination);
};

// The steps of the encoder, open for tests.
namespace pq {

// Inclusive 5-bit ranges of a box in the 32×32×32 colour cube.
struct Box {
    int r0 = 0, r1 = 31, g0 = 0, g1 = 31, b0 = 0, b1 = 31;
};

struct Histogram {
    std::vector<std::uint32_t> counts;
    std::vector<std::uint64_t> sumR, sumG, sumB;
    std::uint64_t counted = 0;
};

inline constexpr int binIndex(int r5, int g5, int b5) { return r5 * 1024 + g5 * 32 + b5; }

struct CubeStats {
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
};

// 0 red, 1 green, 2 blue, −1 when the occupied bins of the box do not spread along any axis.
int PQLongestChannel(const Box& box, const std::uint32_t* counts);
CubeStats PQCubeStats(const Box& box, const std::uint32_t* counts, const std::uint64_t* sumR,
                      const std::uint64_t* sumG, const std::uint64_t* sumB);

// Un-premultiplies a drawn (premultiplied) RGBA bitmap in place.
void unpremultiply(Bytes& rgba);
// Histogram of every pixel with alpha 16 or more.
Histogram histogram(const Bytes& rgba);
// Median cut; the mean colours of the occupied boxes in box order, at most 256. Every split
// leaves pixels on both sides, so a box is split until it is one colour bin or 256 boxes exist.
std::vector<std::array<std::uint8_t, 3>> medianCutPalette(const Histogram& histogram);
// The distinct colours of the pixels with alpha 16 or more, in ascending order, while there are
// at most `limit`; nothing when there are more.
std::vector<std::array<std::uint8_t, 3>> exactColours(const Bytes& rgba, std::size_t limit);

// How far (Euclidean, in 8-bit levels) error diffusion may move a pixel from its own colour
// while a palette entry lies at half that distance from it (quantize).
inline constexpr int kFarthestDither = 24;

struct IndexedImage {
    std::int32_t width = 0, height = 0;
    std::vector<std::array<std::uint8_t, 3>> palette; // entry 0 first
    bool transparentEntry = false;                    // entry 0 is the transparent (0, 0, 0)
    Bytes indices;                                    // one byte a pixel
};

// Steps 3 to 9 on a drawn (premultiplied) bitmap; nothing when the palette is empty.
std::optional<IndexedImage> quantize(std::int32_t width, std::int32_t height, Bytes premultipliedRgba);
// The PNG writer.
std::optional<Bytes> PQWriteIndexedPNG(const IndexedImage& image);

} // namespace pq

} // namespace pluff

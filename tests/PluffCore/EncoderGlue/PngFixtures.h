#pragma once
// Small PNG fixtures written with libpng in any colour type, depth and interlace, with extra
// chunks, and decoding helpers for the tests.

#include "PluffCore/Metadata/ImageChunks.h"

#include <array>
#include <cstdint>
#include <functional>
#include <png.h>
#include <string>
#include <vector>

namespace pluff::test {

struct PngSpec {
    std::uint32_t width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGBA;
    int depth = 8;
    bool interlaced = false;
    Bytes rows;                                   // packed scanlines of the format, no filter bytes
    std::vector<std::array<std::uint8_t, 3>> palette;
    Bytes paletteAlpha;                           // tRNS of a palette image
    std::vector<std::uint16_t> key;               // tRNS colour of a grey (1 value) or RGB (3) image
    std::function<void(png_structp, png_infop)> extra; // more chunks before the image data
    int compressionLevel = 6;
};

Bytes makePng(const PngSpec& spec);
// Adds one uncompressed tEXt entry (for PngSpec::extra).
void addText(png_structp png, png_infop info, const char* key, const char* text);

// Straight 8-bit RGBA rows → an RGBA PNG.
Bytes rgbaPng(std::uint32_t width, std::uint32_t height, const Bytes& rgba);

// A smooth, noisy, photo-like RGBA image (opaque unless withAlpha).
Bytes photoPixels(std::uint32_t width, std::uint32_t height, bool withAlpha, std::uint32_t seed = 1, int noise = 6);

// Palette indices and palette of an 8-bit indexed PNG, read with libpng's strict checks
// (CRC and Adler-32); empty indices when libpng refuses the file.
struct IndexedPng {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0;
    Bytes indices;
    std::vector<std::array<std::uint8_t, 3>> palette;
    Bytes alpha;
    std::string error;
};
IndexedPng readIndexedPng(ByteView png);

std::vector<std::string> chunkTypes(ByteView png);
int colourTypeOf(ByteView png);
int bitDepthOf(ByteView png);

} // namespace pluff::test

#pragma once
// Working copies for the render-and-encode tests: four coloured quadrants stored with an EXIF
// orientation and, when asked, a GPS position.

#include "Pluff/Items/Item.h"
#include "Pluff/Items/WorkingCopy.h"

#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pluff::test {

inline constexpr Rgba quadrantRed{220, 30, 30, 255};
inline constexpr Rgba quadrantGreen{30, 200, 30, 255};
inline constexpr Rgba quadrantBlue{30, 30, 220, 255};
inline constexpr Rgba quadrantYellow{230, 220, 30, 255};

// Upright: red top left, green top right, blue bottom left, yellow bottom right.
inline Image quadrantImage(std::int64_t width, std::int64_t height) {
    return makeImage(width, height, [=](std::int64_t x, std::int64_t y) {
        const bool left = x < width / 2, top = y < height / 2;
        return top ? (left ? quadrantRed : quadrantGreen) : (left ? quadrantBlue : quadrantYellow);
    });
}

// A little-endian TIFF block: IFD0 with the orientation and a GPS IFD holding 48° 51′ N, 2° 21′ E.
inline std::vector<std::uint8_t> exifWithPosition(int orientation) {
    std::vector<std::uint8_t> b;
    auto u16 = [&](unsigned v) { b.push_back(std::uint8_t(v)); b.push_back(std::uint8_t(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i))); };
    for (char c : std::string("Exif\0\0", 6)) b.push_back(std::uint8_t(c));
    b.push_back('I'); b.push_back('I'); u16(42); u32(8);
    // IFD0 at 8: orientation, GPS pointer (38).
    u16(2);
    u16(0x0112); u16(3); u32(1); u16(unsigned(orientation)); u16(0);
    u16(0x8825); u16(4); u32(1); u32(38);
    u32(0);
    // GPS IFD at 38: four entries; rationals at 92 and 116.
    u16(4);
    u16(0x0001); u16(2); u32(2); b.push_back('N'); b.push_back(0); u16(0);
    u16(0x0002); u16(5); u32(3); u32(92);
    u16(0x0003); u16(2); u32(2); b.push_back('E'); b.push_back(0); u16(0);
    u16(0x0004); u16(5); u32(3); u32(116);
    u32(0);
    for (std::uint32_t v : {48u, 1u, 51u, 1u, 0u, 1u}) u32(v);
    for (std::uint32_t v : {2u, 1u, 21u, 1u, 0u, 1u}) u32(v);
    return b;
}

// The stored pixels for orientation 6 are the upright picture turned a quarter anticlockwise.
inline void writeOrientedJpeg(const std::filesystem::path& path, const Image& upright, int orientation,
                              bool withPosition) {
    vips::VImage stored = (orientation == 6 ? upright.vips().rot270() : upright.vips()).copy();
    stored.set(VIPS_META_ORIENTATION, orientation);
    if (withPosition) {
        auto exif = exifWithPosition(orientation);
        vips_image_set_blob_copy(stored.get_image(), VIPS_META_EXIF_NAME, exif.data(), exif.size());
    }
    void* buffer = nullptr;
    size_t length = 0;
    stored.write_to_buffer(".jpg[Q=95]", &buffer, &length);
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    writeFile(path, bytes);
}

// An item whose working copy is a copy of `source`.
inline std::shared_ptr<Item> itemFor(const std::filesystem::path& source) {
    auto copy = VolatileFileURL::makeForSource(source);
    std::filesystem::copy_file(source, copy->tmpURL(), std::filesystem::copy_options::overwrite_existing);
    return Item::make(copy);
}

// A scanned line of dark text on white, "Mail a.b@example.com": "Mail" ends before 14 % of the
// width, the address starts after it.
inline void writeMailLine(const std::filesystem::path& path) {
    initImageLayer();
    vips::VImage text = vips::VImage::text("Mail a.b@example.com", vips::VImage::option()->set("font", "DejaVu Sans 40"));
    vips::VImage grey = vips::VImage::black(1000, 240).insert(text, 60, 90).linear(-1.0, 255.0).cast(VIPS_FORMAT_UCHAR);
    grey.bandjoin(grey).bandjoin(grey).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(path.c_str());
}

// Where the default redaction cover (solid orange) lies in a picture of no other colour.
struct Cover {
    std::int64_t pixels = 0;
    double minX = 1; // its left edge, as a fraction of the width
};
inline Cover orangeCover(const Image& image) {
    Pixels pixels(image);
    Cover cover;
    for (std::int64_t y = 0; y < pixels.height(); ++y)
        for (std::int64_t x = 0; x < pixels.width(); ++x)
            if (near(pixels.at(x, y), Rgba{250, 141, 13, 255}, 24)) {
                ++cover.pixels;
                cover.minX = std::min(cover.minX, double(x) / double(pixels.width()));
            }
    return cover;
}

// Whether `bytes` hold the little-endian GPS IFD pointer tag or an XMP GPS property.
inline bool mentionsPosition(const std::string& bytes) {
    return bytes.find(std::string("\x25\x88\x04\x00", 4)) != std::string::npos ||
           bytes.find(std::string("\x88\x25\x00\x04", 4)) != std::string::npos ||
           bytes.find("GPSLatitude") != std::string::npos || bytes.find("GPSLongitude") != std::string::npos;
}

} // namespace pluff::test

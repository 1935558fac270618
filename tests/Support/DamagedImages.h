#pragma once
// Image files damaged as a failing disk or a broken copy damages them, for the tests of what the
// decoders report (PluffCore/Image/DecodeWatch.h). Each starts from a small picture of noise, so
// that every row after the damage differs from the picture.

#include "PluffCore/Image/Image.h"

#include <string>

namespace pluff::test {

// A 256 × 256 JPEG of noise at quality 90; with restart markers every `restartInterval` MCUs when
// one is given.
inline std::string noiseJpeg(int restartInterval = 0) {
    initImageLayer();
    const vips::VImage grey = vips::VImage::gaussnoise(256, 256, vips::VImage::option()->set("sigma", 60.0)->set("seed", 7));
    const vips::VImage noise = grey.bandjoin(grey.rot90()).bandjoin(grey.fliphor()).cast(VIPS_FORMAT_UCHAR);
    void* data = nullptr;
    std::size_t size = 0;
    noise.write_to_buffer(".jpg", &data, &size,
                          vips::VImage::option()->set("Q", 90)->set("restart_interval", restartInterval));
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    return bytes;
}

// Where the JPEG's entropy data starts: just past its (first) start-of-scan segment.
inline std::size_t scanStart(const std::string& jpeg) {
    const std::size_t sos = jpeg.find("\xFF\xDA");
    const std::size_t length = std::size_t(std::uint8_t(jpeg[sos + 2])) << 8 | std::uint8_t(jpeg[sos + 3]);
    return sos + 2 + length;
}

// The JPEG with the middle third of its entropy data left out, its end marker kept: the decoder
// runs out of data above the last rows ("Corrupt JPEG data: premature end of data segment").
inline std::string withDataLeftOut(std::string jpeg) {
    const std::size_t start = scanStart(jpeg), length = jpeg.size() - 2 - start;
    jpeg.erase(start + length / 3, length / 3);
    return jpeg;
}

// The JPEG (written with restart markers) with its middle restart marker numbered as the next:
// "Corrupt JPEG data: found marker 0xd5 instead of RST4", or the like.
inline std::string withRestartMarkerRenumbered(std::string jpeg) {
    for (std::size_t i = scanStart(jpeg) + (jpeg.size() - scanStart(jpeg)) / 2; i + 1 < jpeg.size(); ++i)
        if (std::uint8_t(jpeg[i]) == 0xFF && std::uint8_t(jpeg[i + 1]) >= 0xD0 && std::uint8_t(jpeg[i + 1]) <= 0xD7) {
            jpeg[i + 1] = char(0xD0 + (std::uint8_t(jpeg[i + 1]) - 0xD0 + 1) % 8);
            break;
        }
    return jpeg;
}

// The JPEG with `count` zero bytes before its end marker: data left over after the last row, as
// a decoder that lost its place leaves, or (a byte or two) as some cameras pad.
inline std::string withBytesBeforeEnd(std::string jpeg, std::size_t count) {
    jpeg.insert(jpeg.size() - 2, std::string(count, '\0'));
    return jpeg;
}

// The JPEG with a byte of padding before its quantisation tables, as some cameras write:
// "Corrupt JPEG data: 1 extraneous bytes before marker 0xdb", which loses nothing.
inline std::string withHeaderPadding(std::string jpeg) {
    jpeg.insert(jpeg.find("\xFF\xDB"), std::string(1, '\0'));
    return jpeg;
}

// A JPEG-compressed TIFF of noise with 4 KB of its middle zeroed: libtiff's JPEG decoder loses its
// place in that strip and says so in a warning ("Corrupt JPEG data: 1771 extraneous bytes before
// marker 0xd9").
inline std::string damagedJpegTiff() {
    initImageLayer();
    const vips::VImage grey = vips::VImage::gaussnoise(512, 512, vips::VImage::option()->set("sigma", 60.0)->set("seed", 7));
    const vips::VImage noise = grey.bandjoin(grey.rot90()).bandjoin(grey.fliphor()).cast(VIPS_FORMAT_UCHAR);
    void* data = nullptr;
    std::size_t size = 0;
    noise.write_to_buffer(".tif", &data, &size, vips::VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG));
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    bytes.replace(bytes.size() / 2, 4096, std::string(4096, '\0'));
    return bytes;
}

} // namespace pluff::test

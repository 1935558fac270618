#pragma once
// Fixtures and checks shared by the encoder tests: generated RGBA pictures, decoding with
// libvips (independent of the encoders under test) and PSNR.

#include "PluffCore/Pixels/PixelBuffer.h"

#include "PluffCore/Image/Vips.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace pluff::test {

inline void ensureVips() {
    static std::once_flag once;
    std::call_once(once, [] { vips_init("pluff-tests"); });
}

// A smooth diagonal colour gradient whose alpha ramps from 255 at the left edge to 0 at the
// right (all 255 when `opaque`), rows `stride` bytes apart; padding bytes are 0xEE.
inline Bytes gradientRGBA8(std::int64_t width, std::int64_t height, std::int64_t stride = 0, bool opaque = false) {
    if (stride <= 0) stride = width * 4;
    Bytes data(size_t(stride * height), 0xEE);
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = data.data() + y * stride;
        for (std::int64_t x = 0; x < width; ++x) {
            double fx = width > 1 ? double(x) / double(width - 1) : 0;
            double fy = height > 1 ? double(y) / double(height - 1) : 0;
            row[x * 4 + 0] = std::uint8_t(std::lround(255 * fx));
            row[x * 4 + 1] = std::uint8_t(std::lround(255 * fy));
            row[x * 4 + 2] = std::uint8_t(std::lround(255 * (1 - fx) * (0.5 + 0.5 * fy)));
            row[x * 4 + 3] = opaque ? 255 : std::uint8_t(std::lround(255 * (1 - fx)));
        }
    }
    return data;
}

struct DecodedImage {
    int width = 0;
    int height = 0;
    int bands = 0;
    Bytes pixels; // 8-bit samples, packed, `bands` per pixel
};

// Decodes with libvips (8-bit; 16-bit files are shifted down), failing on any damage.
inline std::optional<DecodedImage> decodeWithVips(const Bytes& encoded) {
    ensureVips();
    try {
        auto image = vips::VImage::new_from_buffer(encoded.data(), encoded.size(), "",
                                                   vips::VImage::option()->set("fail", true));
        if (image.format() == VIPS_FORMAT_USHORT) image = (image / 257).cast(VIPS_FORMAT_UCHAR);
        else if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
        DecodedImage out;
        out.width = image.width();
        out.height = image.height();
        out.bands = image.bands();
        size_t size = 0;
        void* memory = image.write_to_memory(&size);
        out.pixels.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
        g_free(memory);
        return out;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

// PSNR in dB over the first `channels` channels of a packed RGBA source (rows `stride` apart)
// against a decoded image; infinity when equal.
inline double psnr(const Bytes& source, std::int64_t stride, const DecodedImage& decoded, int channels) {
    double sum = 0;
    std::int64_t count = 0;
    for (int y = 0; y < decoded.height; ++y) {
        for (int x = 0; x < decoded.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                double a = source[size_t(y * stride + x * 4 + c)];
                double b = decoded.pixels[size_t((std::int64_t(y) * decoded.width + x) * decoded.bands + c)];
                sum += (a - b) * (a - b);
                ++count;
            }
        }
    }
    if (sum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// PSNR of luma (JFIF's weights of R, G and B) of a packed RGBA source against a decoded RGB
// image: what an encoder that spends its bits by what the eye sees keeps closest.
inline double lumaPSNR(const Bytes& source, std::int64_t stride, const DecodedImage& decoded) {
    auto luma = [](const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
    double sum = 0;
    for (int y = 0; y < decoded.height; ++y)
        for (int x = 0; x < decoded.width; ++x) {
            const double d = luma(&source[size_t(y * stride + x * 4)]) -
                             luma(&decoded.pixels[size_t((std::int64_t(y) * decoded.width + x) * decoded.bands)]);
            sum += d * d;
        }
    if (sum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(std::int64_t(decoded.width) * decoded.height)));
}

// PSNR of the colour channels over the pixels whose source alpha is at least `minAlpha` (colour
// under transparent pixels is free for an encoder to change).
inline double colourPSNR(const Bytes& source, std::int64_t stride, const DecodedImage& decoded, int minAlpha = 128) {
    double sum = 0;
    std::int64_t count = 0;
    for (int y = 0; y < decoded.height; ++y) {
        for (int x = 0; x < decoded.width; ++x) {
            if (source[size_t(y * stride + x * 4 + 3)] < minAlpha) continue;
            for (int c = 0; c < 3; ++c) {
                double a = source[size_t(y * stride + x * 4 + c)];
                double b = decoded.pixels[size_t((std::int64_t(y) * decoded.width + x) * decoded.bands + c)];
                sum += (a - b) * (a - b);
                ++count;
            }
        }
    }
    if (count == 0 || sum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// PSNR of the alpha channel alone (the decoded image must have 4 bands).
inline double alphaPSNR(const Bytes& source, std::int64_t stride, const DecodedImage& decoded) {
    double sum = 0;
    for (int y = 0; y < decoded.height; ++y) {
        for (int x = 0; x < decoded.width; ++x) {
            double a = source[size_t(y * stride + x * 4 + 3)];
            double b = decoded.pixels[size_t((std::int64_t(y) * decoded.width + x) * 4 + 3)];
            sum += (a - b) * (a - b);
        }
    }
    if (sum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(decoded.width) / double(decoded.height)));
}

inline std::span<const std::uint8_t> span(const Bytes& b) { return {b.data(), b.size()}; }

} // namespace pluff::test

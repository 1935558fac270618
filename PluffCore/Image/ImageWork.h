#pragma once
// Shared by the image operations (not part of the public layer): the floating-point working form
// of an Image and the guard that keeps operations from throwing.

#include "PluffCore/Image/DecodeWatch.h"
#include "PluffCore/Image/Image.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pluff::work {

// The loaders the layer uses, in libvips' order of preference; every other loader stays blocked.
struct Loader {
    const char* className;      // the base class of its file, buffer and source forms
    const char* sourceNickname; // its source form
    const char* format;
};
inline constexpr Loader loaders[] = {
    {"VipsForeignLoadPng", "pngload_source", "png"},     {"VipsForeignLoadWebp", "webpload_source", "webp"},
    {"VipsForeignLoadJpeg", "jpegload_source", "jpeg"},  {"VipsForeignLoadTiff", "tiffload_source", "tiff"},
    {"VipsForeignLoadNsgif", "gifload_source", "gif"},   {"VipsForeignLoadHeif", "heifload_source", "heif"},
    {"VipsForeignLoadJxl", "jxlload_source", "jxl"},
};

// An image split into colour and alpha, each in floating point scaled to 0…1, straight alpha.
struct Working {
    vips::VImage rgb;                  // 3 bands
    std::optional<vips::VImage> alpha; // 1 band; none for an opaque image
    VipsBandFormat format = VIPS_FORMAT_UCHAR;

    Working withRGB(vips::VImage next) const { return {std::move(next), alpha, format}; }
};

Working toWorking(const Image& image);
// Clamps to 0…1, rounds to the nearest sample value and returns to the depth of the source.
Image fromWorking(const Working& working);

// libvips' pending error text, trimmed; the buffer is cleared.
std::string vipsMessage();

// The largest sample value of a depth: 255 or 65535.
double sampleMax(VipsBandFormat format);
// Rounds to the nearest integer and casts to `format` (values outside its range are clipped).
vips::VImage castRounded(const vips::VImage& image, VipsBandFormat format);
// Gives an image the interpretation its depth calls for (sRGB or RGB16).
vips::VImage tagged(const vips::VImage& image);

// A new libvips image showing the pixels of `image` unchanged. It never comes out of libvips'
// operation cache, so its header may be changed without touching anyone else's image. When
// `pixels` is given, every pixel computed through it is counted there; when `report` is, the
// library warnings given while its pixels are made on the asking thread are told to it
// (DecodeWatch.h).
vips::VImage passThrough(const vips::VImage& image, std::shared_ptr<std::atomic<std::int64_t>> pixels = nullptr,
                         std::shared_ptr<DecodeReport> report = nullptr);

// From now on every pixel a loader decodes is counted in `pixels` (null stops the counting):
// tests show with it that a render decodes no more than it needs.
void countDecodedPixels(std::shared_ptr<std::atomic<std::int64_t>> pixels);

// Runs a resampling step (`step` takes and returns a libvips image) on an Image: opaque images
// go through as they are; images with alpha are premultiplied first and unpremultiplied after,
// so transparent pixels never lend their colour to their neighbours.
template <class Step>
Image resampled(const Image& image, Step&& step);

// Runs `body` and gives its result, or `input` when libvips refuses (the operations' promise never
// to throw).
template <class Body>
Image guarded(const Image& input, Body&& body) {
    try {
        return body();
    } catch (const vips::VError&) {
        vips_error_clear();
        return input;
    }
}

// --- implementation

vips::VImage premultipliedFloat(const vips::VImage& image);
vips::VImage unpremultipliedAs(const vips::VImage& image, VipsBandFormat format);

template <class Step>
Image resampled(const Image& image, Step&& step) {
    const vips::VImage& in = image.vips();
    if (!image.hasAlpha()) return Image(tagged(castRounded(step(in), in.format())));
    return Image(unpremultipliedAs(step(premultipliedFloat(in)), in.format()));
}

} // namespace pluff::work

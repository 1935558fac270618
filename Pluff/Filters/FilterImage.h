#pragma once
// The effect filters' working image: what every filter takes and returns.
//
// The image layer keeps 8/16-bit sRGB (PluffCore/Image/Image.h); the filters compute in linear
// light, where exposure, blur and blending behave as light does. A FilterImage is an immutable,
// cheap-to-copy handle on a lazy libvips image that keeps these conventions:
// - Colour: linear-light RGB with the sRGB primaries (libvips' scRGB), 32-bit float: 0 is black,
//   1 diffuse white. Values outside 0…1 survive between filters; they are clamped only when the
//   image returns to the image layer (`toImage`).
// - Alpha: always present as the fourth band, straight (not premultiplied), 0…1. Resampling and
//   compositing premultiply internally, so transparent pixels never lend their colour.
// - Geometry: whole-pixel sizes, origin at the top-left pixel, y down, extents at (0, 0). Filters
//   keep the size of their input.
// - Laziness: nothing is computed until the image is converted back and exported.
// - Errors: conversions and filters never throw. A step libvips refuses gives its input back
//   (`guardedFilter`); pixels that cannot be computed make the later export throw, as in the image
//   layer.
// - Threads: every function may run on any thread; a FilterImage may be shared between threads.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Image/Image.h"

#include <algorithm>

namespace pluff {

class FilterImage {
public:
    // The empty image (0 × 0); filters return it unchanged.
    FilterImage() = default;
    // Wraps pixels that already keep the conventions (4 float bands, linear, straight alpha).
    explicit FilterImage(vips::VImage rgba);

    // From the image layer: sRGB decoded to linear light exactly (a table per sample value), alpha
    // scaled to 0…1 (1 for an opaque image).
    static FilterImage fromImage(const Image& image);
    // One colour everywhere.
    static FilterImage solid(PixelSize size, const Color& color);
    // From three colour bands and one alpha band (any numeric format).
    static FilterImage fromBands(const vips::VImage& rgb, const vips::VImage& alpha);
    // From premultiplied RGBA: colour is divided by alpha again (0 where alpha is 0).
    static FilterImage fromPremultiplied(const vips::VImage& rgba);

    // Back to the image layer: colour and alpha clamped to 0…1, colour sRGB-encoded, rounded once
    // to `bitsPerSample` (8 or 16). Without `withAlpha` the alpha band is dropped (for images known
    // to be opaque).
    Image toImage(int bitsPerSample = 8, bool withAlpha = true) const;

    bool isEmpty() const;
    std::int64_t width() const;
    std::int64_t height() const;
    PixelSize size() const { return {width(), height()}; }
    std::int64_t longEdge() const { return std::max(width(), height()); }
    const vips::VImage& vips() const { return image_; }
    bool isSame(const FilterImage& other) const;

    vips::VImage rgb() const;
    vips::VImage alpha() const;
    // The same alpha with other colour bands.
    FilterImage withRGB(const vips::VImage& rgb) const;
    // Colour multiplied by alpha (4 bands), for resampling and compositing.
    vips::VImage premultiplied() const;

private:
    vips::VImage image_;
};

// The sRGB transfer function and its inverse on float bands (any number of bands), extended to
// every real number by mirroring at 0 and continuing the curve above 1, so values outside 0…1
// survive a round trip.
vips::VImage linearFromSRGB(const vips::VImage& encoded);
vips::VImage encodedSRGB(const vips::VImage& linear);

// The same curves on single numbers.
double linearFromSRGB(double encoded);
double encodedSRGB(double linear);

// Relative luminance of linear-light colour (Rec. 709 weights), one band.
vips::VImage luminance(const vips::VImage& rgb);

// Resampled to exactly width × height (bilinear; the aspect may change; edges copied outward where
// rounding leaves a row or column short). For smooth pictures: enlarged grain, blurred copies.
vips::VImage stretchedTo(const vips::VImage& image, int width, int height);
// Enlarged by `scale` about (cx, cy) (pixel coordinates), keeping the image's size: the pixel at p
// shows the picture at c + (p − c) / scale. Bilinear, edges copied outward.
vips::VImage magnified(const vips::VImage& image, double scale, double cx, double cy);

// A cross-fade: from at t = 0, to at t = 1, straight lines through both elsewhere (no clamping),
// computed on premultiplied pixels. Both images must have the same size.
FilterImage dissolve(const FilterImage& from, const FilterImage& to, double t);

// Runs `body` and gives its result, or `input` when libvips refuses (filters never throw).
template <class Body>
FilterImage guardedFilter(const FilterImage& input, Body&& body) {
    if (input.isEmpty()) return input;
    try {
        return body();
    } catch (const vips::VError&) {
        vips_error_clear();
        return input;
    }
}

} // namespace pluff

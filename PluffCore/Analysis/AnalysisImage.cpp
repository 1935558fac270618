/*
 * Brings a picture into the form the detectors take and turns what they report into stored
 * rectangles and boxes. A picture is loaded or scaled to a bound, flattened to packed 8-bit grey
 * through libvips, and that plane is then scaled or turned by the detector module. One factor,
 * from `analysisScale`, drives image scaling, the analysed size and grey scaling, so the three
 * agree. On the way back, corners are mapped to pixels, boxed, and upright results clipped to the
 * unit square.
 */
#include "PluffCore/Analysis/AnalysisImage.h"

#include "PluffCore/Analysis/DetectorLibrary.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Image/ImageWork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pluff::analysis {

double analysisScale(const PixelSize& size, double bound) {
    double longer = double(std::max(size.width, size.height));
    // A size without a positive side has no ratio to take; 1 avoids the division and leaves such
    // an image unscaled.
    if (!(longer > 0)) return 1;
    // With a bound of 1024, a side of 2048 gives 0.5, while a side of 800 gives 1.28 and is capped
    // at 1.
    return std::min(bound / longer, 1.0);
}

Size analysisSize(const PixelSize& size, double bound) { return size.size() * analysisScale(size, bound); }

Image analysisImage(const Image& image, double bound) {
    if (image.isEmpty()) return image;
    return scaledImage(image, analysisScale(image.size(), bound));
}

Image loadForAnalysis(const std::filesystem::path& path, double bound) {
    // Rounded up, so that a fractional bound never asks the loader for less than it: 1023.5
    // becomes 1024.
    const auto side = std::int64_t(std::ceil(bound));
    return Image::load(path, LoadOptions{PixelSize{side, side}});
}

Image scaledImage(const Image& image, double factor) {
    // `!(factor > 0)` is true for zero, negatives and NaN alike; infinity needs the separate test.
    // None of them may reach the resize.
    if (image.isEmpty() || factor == 1 || !(factor > 0) || !std::isfinite(factor)) return image;
    return work::guarded(image, [&] {
        return work::resampled(image, [&](const vips::VImage& in) {
            return in.resize(factor, vips::VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
        });
    });
}

Image croppedImage(const Image& image, const Rect& pixels) {
    Rect r = pixels.intersection(Rect(0, 0, double(image.width()), double(image.height())));
    if (r.isEmpty()) return Image();
    // Left and top round down, right and bottom round up, so every pixel the rectangle touches is
    // kept: from 10.4 to 15.6 gives x = 10 and w = 6. The clipping above put the edges within
    // whole-pixel limits, so rounding outwards cannot leave the image.
    int x = int(std::floor(r.minX()));
    int y = int(std::floor(r.minY()));
    int w = int(std::ceil(r.maxX())) - x;
    int h = int(std::ceil(r.maxY())) - y;
    if (x == 0 && y == 0 && w == image.width() && h == image.height()) return image;
    return work::guarded(Image(), [&] { return Image(image.vips().extract_area(x, y, w, h)); });
}

GreyPixels greyPixels(const Image& image) {
    if (image.isEmpty()) return {};
    try {
        vips::VImage v = image.vips();
        const double white = work::sampleMax(v.format());
        if (v.has_alpha()) v = v.flatten(vips::VImage::option()->set("background", std::vector<double>{white, white, white}));
        v = v.colourspace(VIPS_INTERPRETATION_B_W);
        if (v.bands() > 1) v = v.extract_band(0);
        // Formats other than 8-bit are rescaled from 0…white to 0…255: with white at 65535, a
        // sample of 13107 becomes 51.
        if (v.format() != VIPS_FORMAT_UCHAR) v = work::castRounded(v.linear(255.0 / white, 0.0), VIPS_FORMAT_UCHAR);
        GreyPixels out;
        out.size = {v.width(), v.height()};
        std::size_t bytes = 0;
        // The buffer belongs to the caller and has to be released with `g_free`, not `free` or
        // `delete`.
        void* memory = v.write_to_memory(&bytes);
        if (!memory) return {};
        // `GreyPixels::at` counts on exactly one byte per pixel with no padding, so a buffer of
        // another length is refused.
        if (bytes != std::size_t(out.size.pixelCount())) {
            g_free(memory);
            return {};
        }
        out.samples.resize(bytes);
        std::memcpy(out.samples.data(), memory, bytes);
        g_free(memory);
        return out;
    } catch (const vips::VError&) {
        // libvips gathers messages in a buffer of its own; left there, this failure would show up
        // in the text of a later one.
        vips_error_clear();
        return {};
    }
}

GreyPixels greyPixels(const Image& image, double bound) { return greyPixels(analysisImage(image, bound)); }

GreyPixels scaledGrey(const GreyPixels& grey, double bound) {
    if (grey.isEmpty()) return {};
    const double s = analysisScale(grey.size, bound);
    if (s == 1) return grey;
    // Sides are cut to whole pixels but never to zero, so a thin strip survives: 1024 × 2 at a
    // bound of 256 has s = 0.25 and becomes 256 × 1.
    const int w = std::max(1, int(double(grey.size.width) * s));
    const int h = std::max(1, int(double(grey.size.height) * s));
    const DetectorEntryPoints* module = detectorEntryPoints();
    return module ? module->areaScaledGrey(grey, w, h) : GreyPixels{};
}

GreyPixels turnedGrey(const GreyPixels& grey, int degrees) {
    // The remainder keeps its sign in C++, hence the added 4: −90 gives −1 and then 3, and 450
    // gives 5 and then 1. Degrees between quarter turns are cut towards zero, so 135 turns like
    // 90.
    const int q = ((degrees / 90) % 4 + 4) % 4;
    if (q == 0 || grey.isEmpty()) return grey;
    const DetectorEntryPoints* module = detectorEntryPoints();
    return module ? module->quarterTurnedGrey(grey, q) : GreyPixels{};
}

Image greyImage(const GreyPixels& grey) {
    if (grey.isEmpty() || grey.size.width > INT32_MAX || grey.size.height > INT32_MAX) return Image();
    return work::guarded(Image(), [&] {
        // Wraps the samples without copying, then copies them out before `grey` can go.
        vips::VImage v = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(grey.samples.data()),
                                                       std::size_t(grey.size.pixelCount()), int(grey.size.width),
                                                       int(grey.size.height), 1, VIPS_FORMAT_UCHAR);
        return Image(v.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)).copy_memory());
    });
}

Quad Quad::of(const Rect& r) {
    return {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
}

Rect Quad::boundingBox() const {
    // Starting from a corner and not from zero keeps the box tight for a quad away from the
    // origin, and lets the corners come in any order.
    double x0 = topLeft.x, x1 = topLeft.x, y0 = topLeft.y, y1 = topLeft.y;
    for (const Point& p : {topRight, bottomRight, bottomLeft}) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect clippedToImage(const Rect& rect) {
    if (rect.isNull()) return Rect();
    return rect.intersection(Rect(0, 0, 1, 1));
}

Rect fromLowerLeft(const Rect& rect) {
    if (rect.isNull()) return Rect();
    const Rect r = rect.standardized();
    // The upper edge becomes the new y: a rectangle from 0.1 up to 0.3 starts at 0.7 and keeps its
    // height of 0.2.
    return clippedToImage(Rect(r.minX(), 1 - r.maxY(), r.width(), r.height()));
}

RedactBox detectionBox(const Quad& quad, const Size& imageSize, std::optional<double> angle) {
    // Angles are only true in pixels, since the normalised axes differ in scale: in a 2000 × 1000
    // image an edge of (0.1, 0.1) runs 200 across and 100 down, about 27° and not 45°.
    Quad pixels = quad.mapped([&](const Point& p) { return Point{p.x * imageSize.width, p.y * imageSize.height}; });
    RedactBox box = RedactGeometry::box(pixels.corners(), imageSize, angle);
    // Only an upright box is replaced and clipped; a turned one is passed on as
    // `RedactGeometry::box` gave it.
    if (box.angle == 0) box.rect = clippedToImage(quad.boundingBox());
    return box;
}

} // namespace pluff::analysis

/*
 * Scales images with Lanczos resampling to a whole-pixel target. Both resize and applyResize only
 * work out a target size and hand it to scaledTo, which does the pixel work. There a shrink
 * reduces the rows first and then the columns through reducedWidth, and what that declines goes to
 * libvips in one step. A size that can't be used gives the input back instead of an error.
 */
#include "PluffCore/Resize/ResizeImage.h"

#include "PluffCore/Image/ImageWork.h"
#include "PluffCore/Resize/WidthReduce.h"

#include <cmath>

namespace pluff {

namespace {

// Whether a planned side is a usable whole-pixel length for libvips.
bool usableSide(double side) { return std::isfinite(side) && side >= 1 && side <= VIPS_MAX_COORD; }

// Libvips may round a reduced side either way; bring the result to the exact size, cropping or
// extending the edge pixels by at most a pixel.
vips::VImage exactly(const vips::VImage& image, int width, int height) {
    if (image.width() == width && image.height() == height) return image;
    vips::VImage x = image;
    // Crop comes before embed because one side can be too long while the other is short: 101 × 50
    // wanted as 100 × 51 is cut to 100 × 50, then its last row is repeated once.
    if (x.width() > width || x.height() > height)
        x = x.crop(0, 0, std::min(x.width(), width), std::min(x.height(), height));
    if (x.width() < width || x.height() < height)
        x = x.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return x;
}

} // namespace

Image scaledTo(const Image& image, PixelSize size) {
    if (image.isEmpty() || size.isEmpty() || size.width > VIPS_MAX_COORD || size.height > VIPS_MAX_COORD)
        return image;
    if (size == image.size()) return image;
    return work::guarded(image, [&] {
        const int w = int(size.width), h = int(size.height);
        // Taken from the final whole sizes, not from a caller's factor, so each axis gets its own
        // ratio.
        const double hscale = double(w) / double(image.width());
        const double vscale = double(h) / double(image.height());
        return work::resampled(image, [&](const vips::VImage& in) {
            if (w < in.width() && h <= in.height()) {
                // The rows by libvips' vertical reduce, the columns by our own (WidthReduce.h).
                vips::VImage rows = in;
                if (h < in.height())
                    rows = exactly(in.resize(1.0, vips::VImage::option()
                                                      ->set("vscale", vscale)
                                                      ->set("kernel", VIPS_KERNEL_LANCZOS3)),
                                   in.width(), h);
                // Only the width changes here, so the rows must already have their exact height.
                if (auto out = reducedWidth(rows, w)) return *out;
            }
            // Reached when the width doesn't shrink, the height grows or reducedWidth returns
            // nothing; it starts again from `in`, not from the reduced rows.
            vips::VImage out = in.resize(hscale, vips::VImage::option()
                                                     ->set("vscale", vscale)
                                                     ->set("kernel", VIPS_KERNEL_LANCZOS3));
            return exactly(out, w, h);
        });
    });
}

Image resize(const Image& image, double aspectRatio, double scale) {
    if (image.isEmpty()) return image;
    const double w = std::max(1.0, std::trunc(double(image.width()) * scale * aspectRatio));
    const double h = std::max(1.0, std::trunc(double(image.height()) * scale));
    // Checked before the casts, as converting an infinite double to an integer is undefined.
    if (!usableSide(w) || !usableSide(h)) return image;
    return scaledTo(image, {std::int64_t(w), std::int64_t(h)});
}

Image applyResize(const Image& image, const ResizeParams& params) {
    if (!params.enabled || image.isEmpty()) return image;
    const Size planned = params.outputSize(image.size().size());
    if (!usableSide(planned.width) || !usableSide(planned.height)) return image;
    return scaledTo(image, {std::int64_t(planned.width), std::int64_t(planned.height)});
}

} // namespace pluff

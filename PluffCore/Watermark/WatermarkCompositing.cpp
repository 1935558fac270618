#include "PluffCore/Watermark/WatermarkCompositing.h"

#include "PluffCore/Image/ImageWork.h"
#include "PluffCore/Naming/NamingText.h"
#include "PluffCore/Redact/RedactMask.h"
#include "PluffCore/Watermark/WatermarkFonts.h"

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

using vips::VImage;

// A watermark ready to composite: premultiplied RGBA in floating point (0…1) and where its top-left
// corner goes on the base (whole pixels, may lie outside).
struct Layer {
    VImage pixels;
    int x = 0;
    int y = 0;
    Rect frame() const { return Rect(x, y, double(pixels.width()), double(pixels.height())); }
};

// Lengths in whole pixels. Stored values are used as they are, so a length may come out of any
// size; it is held within ±2^28, where a few of them still add up inside an int, and the image
// library refuses what it cannot make.
int whole(double v) {
    constexpr double limit = double(1 << 28);
    return std::isnan(v) ? 0 : int(std::lround(std::clamp(v, -limit, limit)));
}

// The size percentage as drawn: at most ten times the base (a tile at most the base's height).
double placedSize(const WatermarkParams& w) { return std::isnan(w.size) ? 0.0 : std::clamp(w.size, 0.0, 1000.0); }

// The most padding an image watermark's plate gets on each side, in its bitmap's pixels: twice the
// bitmap's longer side, or 1024 for a small one. Beyond it the picture would be a speck on a plate
// of millions of pixels, each computed only to be scaled away.
int maximumPlatePadding(const VImage& bitmap) { return std::max(1024, 2 * std::max(bitmap.width(), bitmap.height())); }

// The most pixels a typeset text bitmap may have.
constexpr double maximumTextPixels = double(1 << 26);
// The longest side of a typeset text bitmap (the rasteriser stops at 32767).
constexpr double maximumTextSide = 30000;
// Texts up to this many bytes are measured at 100 points.
constexpr double maximumMeasuredBytes = 2000;

// An image of the layer as premultiplied RGBA, 0…1.
VImage premultipliedRGBA(const Image& image) {
    const VImage& in = image.vips();
    const double top = work::sampleMax(in.format());
    VImage rgba = image.hasAlpha() ? in : in.bandjoin_const({top});
    return rgba.premultiply(VImage::option()->set("max_alpha", top)).linear(1.0 / top, 0.0);
}

VImage constant(int width, int height, const std::vector<double>& values) {
    return VImage::black(width, height).cast(VIPS_FORMAT_FLOAT).new_from_image(values);
}

VImage colourPremultiplied(int width, int height, const Color& c) {
    return constant(width, height, {c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha, c.alpha});
}

// `top` over `bottom`, both premultiplied RGBA of the same size.
VImage over(const VImage& top, const VImage& bottom) {
    VImage keep = top.extract_band(3).linear(-1.0, 1.0);
    return top + bottom * keep;
}

// Scaled to exactly `width` × `height` (Lanczos on premultiplied pixels).
VImage scaledTo(const VImage& in, int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (in.width() == width && in.height() == height) return in;
    double h = double(width) / in.width();
    double v = double(height) / in.height();
    VImage out = in.resize(h, VImage::option()->set("vscale", v)->set("kernel", VIPS_KERNEL_LANCZOS3));
    // The library rounds the scaled size; make it exact.
    if (out.width() != width || out.height() != height)
        out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return out;
}

// The grid place of a source of `w` × `h` scaled to `size` percent of the base width.
Layer gridPlaced(const VImage& source, const WatermarkParams& w, double baseWidth, double baseHeight) {
    const double wt = baseWidth * placedSize(w) / 100;
    const double ht = source.height() * wt / std::max(1, source.width());
    const int tw = std::max(1, whole(wt));
    const int th = std::max(1, whole(ht));
    Point o = originForWatermarkOfSize(w.location, {double(tw), double(th)}, Rect(0, 0, baseWidth, baseHeight),
                                       w.insetPixels(baseWidth));
    // Origins are bottom-left: the layer's top edge lies th above o.y.
    return {scaledTo(source, tw, th), whole(o.x), whole(baseHeight - o.y - th)};
}

VipsAlign alignment(WatermarkLocation l) {
    switch (l) {
    case WatermarkLocation::topLeft:
    case WatermarkLocation::middleLeft:
    case WatermarkLocation::bottomLeft: return VIPS_ALIGN_LOW;
    case WatermarkLocation::topRight:
    case WatermarkLocation::middleRight:
    case WatermarkLocation::bottomRight: return VIPS_ALIGN_HIGH;
    default: return VIPS_ALIGN_CENTRE;
    }
}

// The text is set as plain text: characters that Pango would read as markup are escaped.
VImage typeset(const std::string& text, const WatermarkFont& font, VipsAlign align) {
    gchar* escaped = g_markup_escape_text(text.c_str(), gssize(text.size()));
    std::string plain(escaped);
    g_free(escaped);
    return VImage::text(plain.c_str(), VImage::option()
                                          ->set("font", font.description().c_str())
                                          ->set("dpi", 72)
                                          ->set("align", align));
}

std::optional<Layer> textLayer(const WatermarkParams& w, double baseWidth, double baseHeight) {
    std::string text(naming::trimmed(w.text));
    if (text.empty()) return std::nullopt;
    const VipsAlign align = alignment(w.location);
    // Measured at 100 points; a very long text at a proportionally smaller size, so that the
    // sample stays small, and its measure scaled back to 100 points. No bitmap side may pass the
    // rasteriser's limit, so many lines also lower the size.
    const double lines = double(std::count(text.begin(), text.end(), '\n') + 1);
    const double sampleSize = std::clamp(std::min(100 * maximumMeasuredBytes / double(text.size()), maximumTextSide / 1.5 / lines), 1.0, 100.0);
    WatermarkFont font = watermarkFont(w, sampleSize);
    VImage sample = typeset(text, font, align);
    const double measured = sample.width() * 100 / sampleSize;
    if (!(measured > 0)) return std::nullopt;
    const double heightAt100 = std::max(1, sample.height()) * 100 / sampleSize;
    font.size = std::clamp(baseWidth * placedSize(w) / measured, 1.0, 4000.0);
    // Keep the typeset bitmap bounded; the scaling to the placed size makes up the rest.
    font.size = std::min({font.size, 100 * std::sqrt(maximumTextPixels / (measured * heightAt100)),
                          100 * maximumTextSide / measured, 100 * maximumTextSide / heightAt100});
    font.size = std::max(1.0, font.size);
    VImage mask = typeset(text, font, align);
    if (mask.width() <= 0) return std::nullopt;
    // Coverage times the colour, premultiplied.
    const Color& c = w.color;
    VImage alpha = mask.cast(VIPS_FORMAT_FLOAT).linear(c.alpha / 255.0, 0.0);
    VImage layer = alpha.linear(c.red, 0.0).bandjoin(alpha.linear(c.green, 0.0)).bandjoin(alpha.linear(c.blue, 0.0)).bandjoin(alpha);
    return gridPlaced(layer, w, baseWidth, baseHeight);
}

// The bitmap on a transparent canvas `pad` pixels larger on every side, over the plate colour, with
// rounded corners.
VImage plateOf(const VImage& bitmap, int pad, double radius, const Color& fill) {
    pad = std::clamp(pad, 0, maximumPlatePadding(bitmap));
    VImage padded = bitmap.embed(pad, pad, bitmap.width() + 2 * pad, bitmap.height() + 2 * pad);
    VImage plate = over(padded, colourPremultiplied(padded.width(), padded.height(), fill));
    radius = std::min(radius, std::min(plate.width(), plate.height()) / 2.0);
    if (!(radius > 0)) return plate;
    Rect box(0, 0, plate.width(), plate.height());
    mask::ShapeCoverage shape(RedactShape::rounded, box.width() / 2, box.height() / 2, radius);
    VImage coverage = mask::maskImage(mask::MarkFrame(box, 0), shape, box).cast(VIPS_FORMAT_FLOAT).linear(1.0 / 255, 0.0);
    return plate * coverage;
}

// Placed into `target` (bottom-left origin) of a base `baseHeight` high.
Layer fitted(const VImage& source, const Rect& target, double baseHeight) {
    int tw = std::max(1, whole(target.width()));
    int th = std::max(1, whole(target.height()));
    return {scaledTo(source, tw, th), whole(target.minX()), whole(baseHeight - target.maxY())};
}

// The plate repeated over the whole base: tiles `size` percent of the base high, a gap of twice the
// spacing between neighbours, the first tile's lower-left corner at half the spacing from the
// base's lower-left corner.
Layer tiled(const VImage& plate, const WatermarkParams& w, int baseWidth, int baseHeight) {
    const double scale = std::min(placedSize(w) / 100, 1.0) * (double(baseHeight) / plate.height());
    const int tw = std::max(1, whole(plate.width() * scale));
    const int th = std::max(1, whole(plate.height() * scale));
    VImage tile = scaledTo(plate, tw, th);
    // Gaps wider than the base show one tile at most, as the widest does.
    const int s = std::clamp(whole(w.tileSpacing / 100 * tw), 0, std::max(baseWidth, baseHeight));
    const int half = whole(s / 2.0);
    const int cw = tw + 2 * s;
    const int ch = th + 2 * s;
    // Work bottom-up (row 0 at the base's bottom edge), then flip: the cell spans −s…tw+s and
    // the tile sits at s/2 inside the pattern's own origin.
    // The cell is made once, so the repeats copy pixels instead of scaling the plate again.
    VImage cell = tile.flip(VIPS_DIRECTION_VERTICAL).embed(s + half, s + half, cw, ch).copy_memory();
    const int across = (baseWidth + s) / cw + 2;
    const int up = (baseHeight + s) / ch + 2;
    VImage plane = cell.replicate(across, up).extract_area(s, s, baseWidth, baseHeight);
    return {plane.flip(VIPS_DIRECTION_VERTICAL), 0, 0};
}

std::optional<Image> imageFor(const WatermarkParams& w, const WatermarkImages* pinned, Watermarks& store) {
    if (pinned) {
        auto it = pinned->find(w.imageId);
        if (it != pinned->end()) return it->second;
    }
    return w.image(store);
}

std::optional<Layer> imageLayer(const WatermarkParams& w, const Image& image, int baseWidth, int baseHeight) {
    if (image.isEmpty()) return std::nullopt;
    const double W = baseWidth, H = baseHeight;
    const double k = std::max(W, H) * placedSize(w) / 600;
    const int pad = std::max(0, whole(w.backgroundPadding / 20 * k));
    const double radius = w.backgroundRadius / 20 * k;
    VImage bitmap = premultipliedRGBA(image);
    VImage plate = plateOf(bitmap, pad, radius, w.backgroundColor);
    const double margin = w.offsetUnitSize({W, H});
    const Rect container(margin, margin, W - 2 * margin, H - 2 * margin);
    auto extent = [](const VImage& v) { return Rect(0, 0, v.width(), v.height()); };

    switch (w.location) {
    case WatermarkLocation::fit: return fitted(plate, extent(plate).centerAspectFit(container), H);
    case WatermarkLocation::fill: return fitted(plate, extent(plate).centerAspectFill(container), H);
    case WatermarkLocation::diagonal: {
        // Rises from lower left to upper right: a quarter turn's half, anticlockwise on screen.
        VImage turned = plate.rotate(-45);
        return fitted(turned, extent(turned).centerAspectFit(container), H);
    }
    case WatermarkLocation::tile: return tiled(plate, w, baseWidth, baseHeight);
    default: {
        VImage source = w.backgroundColor.alpha > 0 ? plate : bitmap;
        return gridPlaced(source, w, W, H);
    }
    }
}

std::optional<Layer> layerOf(const WatermarkParams& w, PixelSize size, const WatermarkImages* pinned, Watermarks& store) {
    if (!w.enabled) return std::nullopt;
    if (w.kind == WatermarkKind::text) return textLayer(w, double(size.width), double(size.height));
    auto image = imageFor(w, pinned, store);
    if (!image) return std::nullopt;
    return imageLayer(w, *image, int(size.width), int(size.height));
}

// The layer over the base, within the base.
VImage composite(const VImage& base, const Layer& layer, double opacity) {
    Rect bounds = layer.frame().intersection(Rect(0, 0, base.width(), base.height()));
    if (bounds.width() < 1 || bounds.height() < 1) return base;
    const int bx = int(bounds.minX()), by = int(bounds.minY()), bw = int(bounds.width()), bh = int(bounds.height());
    VImage top = layer.pixels.extract_area(bx - layer.x, by - layer.y, bw, bh).linear(std::clamp(opacity, 0.0, 1.0), 0.0);
    const double max = work::sampleMax(base.format());
    VImage region = base.extract_area(bx, by, bw, bh).cast(VIPS_FORMAT_FLOAT).linear(1.0 / max, 0.0);
    VImage keep = top.extract_band(3).linear(-1.0, 1.0);
    VImage topRGB = top.extract_band(0, VImage::option()->set("n", 3));
    VImage out;
    if (base.bands() == 3) {
        out = topRGB + region * keep;
    } else {
        VImage below = region.premultiply(VImage::option()->set("max_alpha", 1.0));
        out = (top + below * keep).unpremultiply(VImage::option()->set("max_alpha", 1.0));
    }
    VImage painted = work::castRounded(out.linear(max, 0.0), base.format());
    return base.insert(painted, bx, by);
}

} // namespace

std::optional<Rect> watermarkFrame(const WatermarkParams& watermark, PixelSize size, const WatermarkImages* pinned,
                                   Watermarks& store) {
    try {
        auto layer = layerOf(watermark, size, pinned, store);
        if (!layer) return std::nullopt;
        return layer->frame();
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

Image applyWatermarks(const Image& image, const WatermarksParams& watermarks, const WatermarkImages* pinned,
                      Watermarks& store) {
    if (!watermarks.enabled || image.isEmpty()) return image;
    VImage current = image.vips();
    bool drawn = false;
    for (const auto& w : watermarks.watermarks) {
        try {
            auto layer = layerOf(w, image.size(), pinned, store);
            if (!layer) continue;
            current = composite(current, *layer, w.opacity);
            drawn = true;
        } catch (const vips::VError&) {
            // A picture without a watermark it asked for is no finished output.
            const std::string why = work::vipsMessage();
            throw Error("watermarkFailed", "Pluff couldn’t draw a watermark on the image" +
                                               (why.empty() ? std::string(".") : " (" + why + ")."));
        }
    }
    if (!drawn) return image;
    return Image(work::tagged(current));
}

} // namespace pluff

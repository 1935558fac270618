/*
 * Blurs images with Gaussian, box, disc or zoom kernels and sharpens them by subtracting a blur. A
 * render function turns its parameters into a radius in pixels and hands it to blurred or
 * zoomBlurred, which bound it and return the input itself when the effect would be negligible. The
 * first three kinds are convolutions, run on a reduced copy when the radius is wide; the zoom blur
 * averages samples along lines towards a centre in a region loop. Blurring works on premultiplied
 * colour, so that transparent pixels do not bleed their hidden colour into visible ones. The
 * remaining functions store, read and weaken the parameters.
 */
#include "Pluff/Filters/BlurFilters.h"

#include "Pluff/Filters/RegionLoop.h"

#include <algorithm>
#include <cmath>

namespace pluff {

using vips::VImage;

namespace {

// Radii up to this many pixels are blurred directly; wider ones on a copy reduced so that the
// radius there is this wide.
constexpr double directRadius = 10;
// The zoom blur's sample count: one sample per this many pixels of streak, within these bounds;
// and its longest streak, which bounds the input a rectangle of output reads.
constexpr double zoomPixelsPerSample = 2;
// The lower bound has to stay at 2 or more because the spacing of the samples divides by their
// count less one. The upper bound is reached at a streak of about 124 pixels; beyond that the
// samples lie further apart.
constexpr int zoomMinSamples = 2, zoomMaxSamples = 64;
constexpr double zoomMaxStreak = 1000;

// Negative radii become 0, and twice the long edge is the upper limit, so an extreme stored value
// cannot demand an unbounded kernel or reduction.
double boundedRadius(double radius, const FilterImage& image) {
    return std::clamp(finiteOr(radius, 0.0), 0.0, 2.0 * double(image.longEdge()));
}

// Runs a same-size neighbourhood operation with `margin` pixels of edge copied outward first.
template <class Op>
VImage withExtendedEdges(const VImage& x, int margin, Op&& op) {
    // Repeating the border pixels lets the rim blend with its own colours instead of with empty
    // surroundings. The margin must cover the kernel's reach to each side, and extract_area then
    // removes it to restore the original size.
    VImage wide = x.embed(margin, margin, x.width() + 2 * margin, x.height() + 2 * margin,
                          VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return op(wide).extract_area(margin, margin, x.width(), x.height());
}

VImage gaussianDirect(const VImage& x, double sigma) {
    // The radius serves as sigma. The mask ends where the bell falls below 0.005 of its peak,
    // about 32 pixels to each side for a sigma of 10, and the margin is derived from the mask's
    // actual width. Being separable, it runs as one horizontal and one vertical pass.
    VImage mask = VImage::gaussmat(sigma, 0.005, VImage::option()->set("separable", true)->set("precision",
                                                                                            VIPS_PRECISION_FLOAT));
    return withExtendedEdges(x, mask.width() / 2 + 1, [&](const VImage& wide) {
        return wide.convsep(mask, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
    });
}

VImage boxDirect(const VImage& x, double radius) {
    // The side is always odd so that the box is centred on its pixel: a radius of 3.4 gives half =
    // 3 and 7 weights of 1/7. The minimum of 1 means that even a tiny radius averages 3 by 3
    // pixels.
    const int half = std::max(1, int(std::lround(radius)));
    const int side = 2 * half + 1;
    std::vector<double> ones(std::size_t(side), 1.0 / side);
    VImage mask = VImage::new_matrix(side, 1, ones.data(), side);
    return withExtendedEdges(x, half + 1, [&](const VImage& wide) {
        return wide.convsep(mask, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
    });
}

// A disc cannot be split into two passes, so this runs a full two-dimensional convolution whose
// cost grows with the square of the radius. That makes the reduction in blurScaled matter most
// here.
VImage discDirect(const VImage& x, double radius) {
    const int half = std::max(1, int(std::ceil(radius)));
    const int side = 2 * half + 1;
    std::vector<double> weights(std::size_t(side * side), 0.0);
    int inside = 0;
    for (int y = -half; y <= half; ++y)
        for (int x0 = -half; x0 <= half; ++x0)
            if (x0 * x0 + y * y <= radius * radius + 0.25) {
                // The extra 0.25 in the test rounds off the rim. At radius 1 the centre and its
                // four direct neighbours pass (1 ≤ 1.25) and the diagonals do not (2 > 1.25),
                // giving five weights of 1/5. The centre passes at any radius, so the count is
                // never 0 when the weights are divided by it.
                weights[std::size_t((y + half) * side + x0 + half)] = 1;
                ++inside;
            }
    for (double& w : weights) w /= inside;
    VImage mask = VImage::new_matrix(side, side, weights.data(), int(weights.size()));
    return withExtendedEdges(x, half + 1, [&](const VImage& wide) {
        return wide.conv(mask, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
    });
}

// A neighbourhood blur of `radius` pixels, on a reduced copy when the radius is wide.
template <class Direct>
VImage blurScaled(const VImage& x, double radius, Direct&& direct) {
    if (radius <= directRadius) return direct(x, radius);
    // A radius of 40 on an image 4000 wide gives a factor of 4: the copy is 1000 wide and is
    // blurred with a radius of 10. This keeps the kernel size nearly constant however wide the
    // blur is.
    const double factor = radius / directRadius;
    const int width = x.width(), height = x.height();
    // The reduced copy is computed once, here: the upscale below asks for overlapping pieces of
    // it, and each would otherwise compute its share of the full-size input again.
    VImage small = x.resize(1 / factor, VImage::option()->set("vscale", 1 / factor)).copy_memory();
    // The radius follows the width the copy really has, since resizing rounds to whole pixels and
    // the nominal factor would be slightly off.
    VImage soft = direct(small, radius * small.width() / width).copy_memory();
    return stretchedTo(soft, width, height);
}

} // namespace

const std::vector<std::string>& blurFilterNames() {
    static const std::vector<std::string> names = {"CIBoxBlur", "CIDiscBlur", "CIGaussianBlur", "OVFilterZoomBlur"};
    return names;
}

// Names are matched exactly, and these strings have to agree with the list in blurFilterNames, or
// a listed blur would have no effect.
std::optional<BlurKind> blurKind(std::string_view name) {
    if (name == "CIGaussianBlur") return BlurKind::gaussian;
    if (name == "CIBoxBlur") return BlurKind::box;
    if (name == "CIDiscBlur") return BlurKind::disc;
    if (name == "OVFilterZoomBlur") return BlurKind::zoom;
    return std::nullopt;
}

double blurRadiusInPixels(double radius, bool scalesWithImage, const FilterImage& image) {
    // A scaling radius counts thousandths of the long edge, so the blur looks alike at any
    // resolution: 10 on a long edge of 4000 pixels becomes 40 pixels.
    return scalesWithImage ? radius * double(image.longEdge()) / 1000 : radius;
}

FilterImage blurred(const FilterImage& input, BlurKind kind, double radius) {
    // The zoom blur leaves before the switch because it needs a centre; callers that only pass a
    // kind get the default one.
    if (kind == BlurKind::zoom) return zoomBlurred(input, radius, ZoomBlurParams::centerParameter.defaultValue);
    const double r = boundedRadius(radius, input);
    // Hands back the input itself rather than a copy, which the unsharp mask detects with isSame.
    if (r < 0.01) return input;
    return guardedFilter(input, [&] {
        VImage x = input.premultiplied();
        switch (kind) {
        case BlurKind::gaussian: x = blurScaled(x, r, gaussianDirect); break;
        case BlurKind::box: x = blurScaled(x, r, boxDirect); break;
        case BlurKind::disc: x = blurScaled(x, r, discDirect); break;
        case BlurKind::zoom: break;
        }
        return FilterImage::fromPremultiplied(x);
    });
}

// The radius is the streak length at the corner farthest from the centre. Elsewhere the streak
// shrinks in proportion to the distance, down to nothing at the centre itself.
FilterImage zoomBlurred(const FilterImage& input, double radius, Point center) {
    const int width = int(input.width()), height = int(input.height());
    const double cx = finiteOr(center.x, 0.5) * width, cy = finiteOr(center.y, 0.5) * height;
    double farthest = 0;
    for (double x : {0.0, double(width)})
        for (double y : {0.0, double(height)}) farthest = std::max(farthest, std::hypot(x - cx, y - cy));
    // Only an image without extent gets here with 0, and the scales below divide by this distance.
    if (farthest <= 0) return input;
    // The limit of 0.9 keeps the shortest scale at 0.1 or more, so samples approach the centre but
    // never cross it.
    const double streak = std::min({boundedRadius(radius, input), 0.9 * farthest, zoomMaxStreak});
    if (streak < 0.5) return input;
    const int samples = std::clamp(int(std::lround(streak / zoomPixelsPerSample)) + 2, zoomMinSamples, zoomMaxSamples);
    std::vector<double> scales(static_cast<std::size_t>(samples));
    // The scales run evenly from 1, the pixel itself, to the shortest. With a farthest corner at
    // 500 and a streak of 100 there are 52 samples from 1 down to 0.8, so a pixel 250 away from
    // the centre is averaged over 50 pixels.
    for (int i = 0; i < samples; ++i) scales[std::size_t(i)] = 1 - streak / farthest * i / (samples - 1);
    const double shortest = scales.back();

    RegionLoop loop;
    // The samples of a rectangle reach from it towards the centre, down to the shortest scale.
    loop.inputArea = [=](const VipsRect& r) {
        // The centre may lie on either side of the rectangle, hence the minimum and maximum with
        // its own edges. With cx = 500, a scale of 0.8 and columns 800 to 900, the input starts at
        // 740. The final enlargement leaves room for the neighbours that interpolation reads.
        const double x0 = std::min(r.left, int(std::floor(cx + (r.left - cx) * shortest)));
        const double y0 = std::min(r.top, int(std::floor(cy + (r.top - cy) * shortest)));
        const double x1 = std::max(r.left + r.width, int(std::ceil(cx + (r.left + r.width - cx) * shortest)));
        const double y1 = std::max(r.top + r.height, int(std::ceil(cy + (r.top + r.height - cy) * shortest)));
        return VipsRect{int(x0) - 1, int(y0) - 1, int(x1 - x0) + 3, int(y1 - y0) + 3};
    };
    loop.compute = [=](VipsRegion* in, VipsRegion* out) {
        const VipsRect& have = in->valid;
        // Sample positions are clamped to the pixels actually delivered, so samples beyond the
        // image repeat its edge.
        const int right = have.left + have.width - 1, bottom = have.top + have.height - 1;
        for (int y = out->valid.top; y < out->valid.top + out->valid.height; ++y) {
            float* o = regionPixelForWriting(out, out->valid.left, y);
            for (int x = out->valid.left; x < out->valid.left + out->valid.width; ++x, o += 4) {
                double sum[4] = {0, 0, 0, 0};
                for (double s : scales) {
                    // Pixel centres: the sample for pixel x lies at c + (x + ½ − c) · s.
                    const double sx = std::clamp(cx + (x + 0.5 - cx) * s - 0.5, double(have.left), double(right));
                    const double sy = std::clamp(cy + (y + 0.5 - cy) * s - 0.5, double(have.top), double(bottom));
                    const int x0 = int(sx), y0 = int(sy);
                    // At the last column fx is 0 and x1 stays on that column, so the interpolation
                    // does not read past the region; rows work the same way.
                    const int x1 = std::min(x0 + 1, right), y1 = std::min(y0 + 1, bottom);
                    const double fx = sx - x0, fy = sy - y0;
                    const float* a = regionPixel(in, x0, y0);
                    const float* b = regionPixel(in, x1, y0);
                    const float* c = regionPixel(in, x0, y1);
                    const float* d = regionPixel(in, x1, y1);
                    for (int k = 0; k < 4; ++k)
                        sum[k] += (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
                }
                for (int k = 0; k < 4; ++k) o[k] = float(sum[k] / samples);
            }
        }
    };
    return guardedFilter(input, [&] { return FilterImage::fromPremultiplied(regionLoop(input.premultiplied(), 4, loop)); });
}

// --- blur

void to_json(Json& json, const BlurParams& p) {
    // JSON has no notation for NaN or infinity, which is why numbers go through finite, labelled
    // with their key.
    json["radius"] = finite(p.radius, "radius");
    json["blurFilterName"] = p.blurFilterName;
    json["scalesWithImage"] = p.scalesWithImage;
}

void from_json(const Json& json, BlurParams& p) {
    requireObject(json, "OVFilterBlur");
    readNumber(json, "radius", p.radius);
    readOptional(json, "blurFilterName", p.blurFilterName);
    readOptional(json, "scalesWithImage", p.scalesWithImage);
}

BlurParams scaledBy(const BlurParams& p, double t) {
    BlurParams s = p;
    // Only the radius expresses strength. The kernel name and the scaling flag determine what the
    // radius means and are carried over unchanged.
    s.radius = towardIdentity(BlurParams::radiusParameter, p.radius, t);
    return s;
}

FilterImage render(const FilterImage& input, const BlurParams& p, const Textures*) {
    auto kind = blurKind(p.blurFilterName);
    // An unknown or empty name leaves the image unblurred instead of failing.
    if (!kind) return input;
    return blurred(input, *kind, blurRadiusInPixels(p.radius, p.scalesWithImage, input));
}

// --- zoom blur

void to_json(Json& json, const ZoomBlurParams& p) {
    json["radius"] = finite(p.radius, "radius");
    json["center"] = p.center;
}

void from_json(const Json& json, ZoomBlurParams& p) {
    requireObject(json, "OVFilterZoomBlur");
    readNumber(json, "radius", p.radius);
    readPoint(json, "center", p.center);
}

ZoomBlurParams scaledBy(const ZoomBlurParams& p, double t) {
    ZoomBlurParams s = p;
    // The centre is kept, so a weakened zoom still streaks towards the same point.
    s.radius = towardIdentity(ZoomBlurParams::radiusParameter, p.radius, t);
    return s;
}

FilterImage render(const FilterImage& input, const ZoomBlurParams& p, const Textures*) {
    // This radius is taken as pixels directly, without the long-edge scaling the other two filters
    // offer.
    return zoomBlurred(input, p.radius, p.center);
}

// --- unsharp mask

void to_json(Json& json, const UnsharpMaskParams& p) {
    json["radius"] = finite(p.radius, "radius");
    json["intensity"] = finite(p.intensity, "intensity");
    json["scalesWithImage"] = p.scalesWithImage;
}

void from_json(const Json& json, UnsharpMaskParams& p) {
    requireObject(json, "OVFilterUnsharpMask");
    readNumber(json, "radius", p.radius);
    readNumber(json, "intensity", p.intensity);
    readOptional(json, "scalesWithImage", p.scalesWithImage);
}

UnsharpMaskParams scaledBy(const UnsharpMaskParams& p, double t) {
    UnsharpMaskParams s = p;
    s.radius = towardIdentity(UnsharpMaskParams::radiusParameter, p.radius, t);
    s.intensity = towardIdentity(UnsharpMaskParams::intensityParameter, p.intensity, t);
    return s;
}

FilterImage render(const FilterImage& input, const UnsharpMaskParams& p, const Textures*) {
    const double amount = finiteOr(p.intensity, 0);
    // Tested before the blur, which is the costly part and would be multiplied by zero.
    if (amount == 0) return input;
    FilterImage soft = blurred(input, BlurKind::gaussian, blurRadiusInPixels(p.radius, p.scalesWithImage, input));
    // A radius too small to blur leaves no difference to amplify.
    if (soft.isSame(input)) return input;
    return guardedFilter(input, [&] {
        VImage rgb = input.rgb();
        // Adds the detail the blur removed: 0.6 against a blurred 0.5 with an amount of 0.5
        // becomes 0.65. A negative amount moves towards the blur instead, and results outside 0…1
        // are not clamped here.
        return input.withRGB(rgb + (rgb - soft.rgb()).linear(amount, 0.0));
    });
}

} // namespace pluff

/*
 * Draws six screen-style looks as lazy libvips expressions on linear light. A render replaces
 * non-finite parameters, bounds those that need it, returns the input itself when the look would
 * not show, and otherwise builds the result inside guardedFilter. Stereoscopic, RGB offset and
 * scan lines receive the intensity through their scaled parameters; curvature, vignette and blown
 * highlighter receive it as `mix`, which mixedLook turns into a dissolve with the input.
 */
#include "Pluff/Filters/ScreenFilters.h"

#include "Pluff/Filters/BlurFilters.h"

#include <algorithm>
#include <cmath>

namespace pluff {

using vips::VImage;

namespace {

VImage clampedTo(const VImage& x, double low, double high) {
    VImage y = (x < low).ifthenelse(low, x);
    return (y > high).ifthenelse(high, y);
}

// u and v of every pixel centre: −1 at the left/top edge, 1 at the right/bottom edge.
std::pair<VImage, VImage> unitCoordinates(const FilterImage& image) {
    const double w = double(image.width()), h = double(image.height());
    VImage xy = VImage::xyz(int(w), int(h)).cast(VIPS_FORMAT_FLOAT);
    // Pixel x has its centre at x + 0.5, hence the 1/w term. With a width of 4, x = 0 gives −0.75
    // and x = 3 gives 0.75; exactly −1 and 1 lie on the outer borders, not on a pixel centre.
    return {xy.extract_band(0).linear(2 / w, 1 / w - 1), xy.extract_band(1).linear(2 / h, 1 / h - 1)};
}

// The look blended with the input by `mix` (held to at most 1; nothing at 0 or below).
template <class Look>
FilterImage mixedLook(const FilterImage& input, double mix, Look&& look) {
    // The finite test comes first, so an infinite mix counts as 0, not as 1. `look` is called only
    // past the early return, so a faded-out look builds nothing.
    const double amount = std::min(finiteOr(mix, 0), 1.0);
    if (amount <= 0) return input;
    return guardedFilter(input, [&] { return dissolve(input, look(), amount); });
}

VImage smoothstep(const VImage& x, double edge0, double edge1) {
    // t runs from 0 at edge0 to 1 at edge1, which must differ. For edges 0.3 and 0.9, x = 0.6
    // gives t = 0.5 and a result of 0.25 × (3 − 1) = 0.5.
    VImage t = clampedTo(x.linear(1 / (edge1 - edge0), -edge0 / (edge1 - edge0)), 0, 1);
    return t * t * t.linear(-2.0, 3.0);
}

} // namespace

// --- stereoscopic

void to_json(Json& json, const StereoscopicParams& p) {
    json["scale"] = finite(p.scale, "scale");
    json["intensity"] = finite(p.intensity, "intensity");
}

// Fills `p` in place, so a throw can leave it partly read. ParameterFilter::decode passes a fresh
// value and stores it only on success, which keeps the filter intact; the other readers below rely
// on the same.
void from_json(const Json& json, StereoscopicParams& p) {
    requireObject(json, "OVFilterStereoscopic");
    readNumber(json, "scale", p.scale);
    readNumber(json, "intensity", p.intensity);
}

StereoscopicParams scaledBy(const StereoscopicParams& p, double t) {
    return {towardIdentity(StereoscopicParams::scaleParameter, p.scale, t),
            towardIdentity(StereoscopicParams::intensityParameter, p.intensity, t)};
}

FilterImage render(const FilterImage& input, const StereoscopicParams& p, const Textures*) {
    const double scale = std::clamp(finiteOr(p.scale, 1), 0.0, 10.0);
    const double amount = finiteOr(p.intensity, 0);
    // Scale 2 gives 1.04; the clamp above keeps the factor within 0.96…1.36.
    const double enlargement = 1 + (scale - 1) / 25;
    if (enlargement == 1 || amount == 0) return input;
    return guardedFilter(input, [&] {
        FilterImage enlarged = FilterImage::fromPremultiplied(
            magnified(input.premultiplied(), enlargement, input.width() / 2.0, input.height() / 2.0));
        VImage rgb = input.rgb();
        VImage split = enlarged.rgb().extract_band(0).bandjoin(rgb.extract_band(1, VImage::option()->set("n", 2)));
        // `split` differs from `rgb` only in red, so green and blue cancel out here. The amount is
        // not clamped: 2 moves red twice as far from the input as 1 does.
        return input.withRGB(rgb + (split - rgb).linear(amount, 0.0));
    });
}

// --- RGB offset

void to_json(Json& json, const ScreenRGBOffsetParams& p) { json["offset"] = finite(p.offset, "offset"); }

void from_json(const Json& json, ScreenRGBOffsetParams& p) {
    requireObject(json, "OVFilterScreenRGBOffset");
    readNumber(json, "offset", p.offset);
}

ScreenRGBOffsetParams scaledBy(const ScreenRGBOffsetParams& p, double t) {
    return {towardIdentity(ScreenRGBOffsetParams::offsetParameter, p.offset, t)};
}

FilterImage render(const FilterImage& input, const ScreenRGBOffsetParams& p, const Textures*) {
    const double longEdge = double(input.longEdge());
    // With a long edge of 2000, offset 1.5 gives 0.5 × 2000 / 1000 = 1 pixel. Tying the shift to
    // the long edge keeps the look alike at different image sizes.
    const double shift = std::clamp((finiteOr(p.offset, 1) - 1) * longEdge / 1000, -longEdge / 10, longEdge / 10);
    if (std::abs(shift) < 0.01) return input;
    return guardedFilter(input, [&] {
        VImage premultiplied = input.premultiplied();
        // Bilinear sampling allows fractional shifts. The fixed output area keeps the shifted
        // bands the input's size, so they can be joined with the unshifted ones, and the copied
        // edge fills the strip that the shift uncovers.
        auto shifted = [&](double dx) {
            return premultiplied.affine({1, 0, 0, 1}, VImage::option()
                                                          ->set("oarea", std::vector<int>{0, 0, int(input.width()),
                                                                                          int(input.height())})
                                                          ->set("odx", dx)
                                                          ->set("extend", VIPS_EXTEND_COPY)
                                                          ->set("interpolate",
                                                                vips::VInterpolate::new_from_name("bilinear")));
        };
        VImage red = shifted(-shift).extract_band(0), blue = shifted(shift).extract_band(2);
        // Band order must stay red, green, blue, alpha; green and alpha keep their place.
        VImage joined = red.bandjoin(premultiplied.extract_band(1)).bandjoin(blue).bandjoin(premultiplied.extract_band(3));
        return FilterImage::fromPremultiplied(joined);
    });
}

// --- scan lines

void to_json(Json& json, const ScreenScanLinesParams& p) {
    json["intensity"] = finite(p.intensity, "intensity");
    json["scale"] = finite(p.scale, "scale");
}

void from_json(const Json& json, ScreenScanLinesParams& p) {
    requireObject(json, "OVFilterScreenScanLines");
    readNumber(json, "intensity", p.intensity);
    readNumber(json, "scale", p.scale);
}

ScreenScanLinesParams scaledBy(const ScreenScanLinesParams& p, double t) {
    return {towardIdentity(ScreenScanLinesParams::intensityParameter, p.intensity, t),
            towardIdentity(ScreenScanLinesParams::scaleParameter, p.scale, t)};
}

FilterImage render(const FilterImage& input, const ScreenScanLinesParams& p, const Textures*) {
    // Negative when the intensity exceeds 1, which turns the darkening into brightening.
    const double depth = 1 - finiteOr(p.intensity, 1);
    if (depth == 0) return input;
    const double scale = finiteOr(p.scale, 1);
    // At the default scale 0.00008 the factor is 0.002 + 0.004 = 0.006, so a long edge of 2000
    // gives 12-pixel lines. The floor of 2 also catches negative scales, keeping the division by
    // the period valid.
    const double period = std::max(2.0, double(input.longEdge()) * (0.002 + 50 * scale));
    return guardedFilter(input, [&] {
        const int width = int(input.width()), height = int(input.height());
        // One column of row factors, repeated across; cos in libvips takes degrees.
        VImage rows = VImage::xyz(1, height).extract_band(1).cast(VIPS_FORMAT_FLOAT);
        VImage wave = rows.linear(360 / period, 0.0).cos();
        // At intensity 0.4 the depth is 0.6: the factor is 0.7 − 0.3 = 0.4 where the cosine is 1,
        // as on row 0, and 0.7 + 0.3 = 1 where it is −1.
        VImage factor = wave.linear(-0.5 * depth, 1 - 0.5 * depth);
        return input.withRGB(input.rgb().multiply(factor.replicate(width, 1)));
    });
}

// --- curvature

void to_json(Json& json, const ScreenCurvatureParams& p) { json["curvature"] = finite(p.curvature, "curvature"); }

void from_json(const Json& json, ScreenCurvatureParams& p) {
    requireObject(json, "OVFilterScreenCurvature");
    readNumber(json, "curvature", p.curvature);
}

// The curvature itself is left alone; only the blend weight follows the intensity.
ScreenCurvatureParams scaledBy(const ScreenCurvatureParams& p, double t) {
    ScreenCurvatureParams s = p;
    s.mix = t;
    return s;
}

FilterImage render(const FilterImage& input, const ScreenCurvatureParams& p, const Textures*) {
    const double c = std::clamp(finiteOr(p.curvature, ScreenCurvatureParams::curvatureParameter.identity), 0.05, 1000.0);
    return mixedLook(input, p.mix, [&] {
        const double w = double(input.width()), h = double(input.height());
        auto [u, v] = unitCoordinates(input);
        // Both lines use the unbent u and v. With c = 1.5 and v = 0.75 the factor is 1 + 0.25 ×
        // 0.5² = 1.0625, so u = 0.8 reads from 0.85, while u = 0.96 reads from 1.02 and falls
        // outside.
        VImage bentU = u.multiply(v.linear(1 / c, 0.0).pow(2.0).linear(0.25, 1.0));
        VImage bentV = v.multiply(u.linear(1 / c, 0.0).pow(2.0).linear(0.25, 1.0));
        // Inverse of unitCoordinates, back to pixel indices: with a width of 4, −0.75 gives −1.5 +
        // 1.5 = 0. The clamp keeps the lookup within the picture.
        VImage sx = clampedTo(bentU.linear(w / 2, w / 2 - 0.5), 0, w - 1);
        VImage sy = clampedTo(bentV.linear(h / 2, h / 2 - 0.5), 0, h - 1);
        VImage warped = input.premultiplied().mapim(
            sx.bandjoin(sy), VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bilinear")));
        // Tested on the unclamped coordinates, since the clamped ones never leave the picture and
        // would smear its border outwards instead of showing black.
        VImage inside = (bentU.abs() <= 1.0) & (bentV.abs() <= 1.0);
        // Four constants turn the one-band image into four bands, with alpha 1 for opaque black.
        VImage black = VImage::black(int(w), int(h)).linear({0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0});
        return FilterImage::fromPremultiplied(inside.ifthenelse(warped, black));
    });
}

// --- vignette

void to_json(Json& json, const ScreenVignetteParams& p) {
    json["vignetteX"] = finite(p.vignetteX, "vignetteX");
    json["vignetteY"] = finite(p.vignetteY, "vignetteY");
    json["curvature"] = finite(p.curvature, "curvature");
}

void from_json(const Json& json, ScreenVignetteParams& p) {
    requireObject(json, "OVFilterScreenVignette");
    readNumber(json, "vignetteX", p.vignetteX);
    readNumber(json, "vignetteY", p.vignetteY);
    readNumber(json, "curvature", p.curvature);
}

ScreenVignetteParams scaledBy(const ScreenVignetteParams& p, double t) {
    ScreenVignetteParams s = p;
    s.mix = t;
    return s;
}

FilterImage render(const FilterImage& input, const ScreenVignetteParams& p, const Textures*) {
    using P = ScreenVignetteParams;
    const double vx = finiteOr(p.vignetteX, P::vignetteXParameter.identity);
    const double vy = finiteOr(p.vignetteY, P::vignetteYParameter.identity);
    // The lower bound keeps the exponent 2c positive; a negative one would grow without limit
    // towards the centre lines, where u or v is 0.
    const double c = std::clamp(finiteOr(p.curvature, P::curvatureParameter.identity), 0.01, 100.0);
    return mixedLook(input, p.mix, [&] {
        auto [u, v] = unitCoordinates(input);
        // The absolute value is needed because a fractional power of a negative number is
        // undefined, and an odd one would change sign. With the defaults, u = 0 and v = 0.5 give
        // 0.5³ = 0.125, so the colour is multiplied by 0.875.
        VImage edge = u.abs().pow(2 * c).linear(vx, 0.0) + v.abs().pow(2 * c).linear(vy, 0.0);
        return input.withRGB(input.rgb().multiply(clampedTo(edge.linear(-1.0, 1.0), 0, 1)));
    });
}

// --- blown highlighter

void to_json(Json&, const BlownHighlighterParams&) {}

// No keys are read, but a filter object must still be an object; `mix` stays at its default.
void from_json(const Json& json, BlownHighlighterParams&) { requireObject(json, "OVFilterBlownHighlighter"); }

BlownHighlighterParams scaledBy(const BlownHighlighterParams&, double t) { return {t}; }

FilterImage render(const FilterImage& input, const BlownHighlighterParams& p, const Textures*) {
    return mixedLook(input, p.mix, [&] {
        VImage rgb = input.rgb();
        VImage hot = smoothstep(luminance(rgb), 0.3, 0.9);
        // Weighting by `hot` before the blur lets only bright areas feed the glow. The radius
        // follows the image size: 25 for a long edge of 2000.
        FilterImage glow = blurred(input.withRGB(rgb.multiply(hot)), BlurKind::gaussian, double(input.longEdge()) / 80);
        VImage bloomed = rgb + glow.rgb();
        VImage toWhite = (hot * hot).linear(0.8, 0.0);
        // Adds (1 − colour) × toWhite. For `hot` = 0.5 the weight is 0.2, so 0.6 becomes 0.68; a
        // value the glow pushed above 1 is pulled back towards 1 instead.
        return input.withRGB(bloomed + bloomed.linear(-1.0, 1.0).multiply(toWhite));
    });
}

} // namespace pluff

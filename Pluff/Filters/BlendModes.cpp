/*
 * Composites one image over another pixel by pixel. A stored name is looked up in a table for its
 * mode, and blendLayer packs image, layer and weight into one nine-band image, which a region loop
 * turns into four-band RGBA through compositePixel. That function either mixes, applies a
 * Porter-Duff style operator, or first recolours the layer with a blend function and then
 * composites it source-over. Inputs and output have straight alpha, while the sums in between are
 * premultiplied. The formula helpers hold no state and work on single pixels.
 */
#include "Pluff/Filters/BlendModes.h"

#include "Pluff/Filters/FilterParameter.h"
#include "Pluff/Filters/RegionLoop.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pluff {

using vips::VImage;

namespace {

struct NamedMode {
    const char* name;
    BlendMode mode;
};

// Both lookups read this table: its order is the order editors list, and its strings are what
// packs store. A changed string would make stored packs fall back to showing the layer itself.
constexpr NamedMode namedModes[] = {
    {"CIAdditionCompositing", BlendMode::addition},     {"CIColorBlendMode", BlendMode::color},
    {"CIColorBurnBlendMode", BlendMode::colorBurn},     {"CIColorDodgeBlendMode", BlendMode::colorDodge},
    {"CIDarkenBlendMode", BlendMode::darken},           {"CIDifferenceBlendMode", BlendMode::difference},
    {"CIDivideBlendMode", BlendMode::divide},           {"CIExclusionBlendMode", BlendMode::exclusion},
    {"CIHardLightBlendMode", BlendMode::hardLight},     {"CIHueBlendMode", BlendMode::hue},
    {"CILightenBlendMode", BlendMode::lighten},         {"CILinearBurnBlendMode", BlendMode::linearBurn},
    {"CILinearDodgeBlendMode", BlendMode::linearDodge}, {"CILuminosityBlendMode", BlendMode::luminosity},
    {"CIMaximumCompositing", BlendMode::maximum},       {"CIMinimumCompositing", BlendMode::minimum},
    {"CIMultiplyBlendMode", BlendMode::multiply},       {"CIOverlayBlendMode", BlendMode::overlay},
    {"CIPinLightBlendMode", BlendMode::pinLight},       {"CISaturationBlendMode", BlendMode::saturation},
    {"CIScreenBlendMode", BlendMode::screen},           {"CISoftLightBlendMode", BlendMode::softLight},
    {"CISourceAtopCompositing", BlendMode::sourceAtop}, {"CISourceInCompositing", BlendMode::sourceIn},
    {"CISourceOutCompositing", BlendMode::sourceOut},   {"CISourceOverCompositing", BlendMode::sourceOver},
    {"CISubtractBlendMode", BlendMode::subtract},
};

using Rgb = std::array<double, 3>;

double multiplyB(double b, double s) { return b * s; }
double screenB(double b, double s) { return b + s - b * s; }
double hardLightB(double b, double s) { return s <= 0.5 ? multiplyB(b, 2 * s) : screenB(b, 2 * s - 1); }

// The pieces meet without a step: at s = 0.5 both branches give b, and at b = 0.25 the polynomial
// and the square root both give 0.5.
double softLightB(double b, double s) {
    if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
    const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
    return b + (2 * s - 1) * (d - b);
}

double separable(BlendMode mode, double b, double s) {
    switch (mode) {
    case BlendMode::multiply: return multiplyB(b, s);
    case BlendMode::screen: return screenB(b, s);
    case BlendMode::overlay: return hardLightB(s, b);
    case BlendMode::darken: return std::min(b, s);
    case BlendMode::lighten: return std::max(b, s);
    // The order of the tests matters: b is checked first, so black stays black even under a white
    // layer, and s >= 1 is caught before it could make the divisor zero. For b = 0.3 and s = 0.5
    // the result is 0.6.
    case BlendMode::colorDodge: return b <= 0 ? 0 : s >= 1 ? 1 : std::min(1.0, b / (1 - s));
    case BlendMode::colorBurn: return b >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s);
    case BlendMode::hardLight: return hardLightB(b, s);
    case BlendMode::softLight: return softLightB(b, s);
    case BlendMode::difference: return std::abs(b - s);
    case BlendMode::exclusion: return b + s - 2 * b * s;
    case BlendMode::linearDodge: return b + s;
    case BlendMode::linearBurn: return b + s - 1;
    case BlendMode::subtract: return b - s;
    case BlendMode::divide: return s <= 0 ? 1 : b / s;
    case BlendMode::pinLight: return s <= 0.5 ? std::min(b, 2 * s) : std::max(b, 2 * s - 1);
    default: return s;
    }
}

double lum(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// Pulls components back towards the luminance by one common factor, which keeps the luminance and
// hue. For (1.2, 0.5, 0.1) the luminance is 0.666, and 1.2 lands on 1. The extremes are taken
// before the loop because it overwrites c, and the comparisons with l prevent a division by zero.
Rgb clipColor(Rgb c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0 && l != n) v = l + (v - l) * l / (l - n);
        if (x > 1 && x != l) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

Rgb setLum(const Rgb& c, double l) {
    const double d = l - lum(c);
    return clipColor({c[0] + d, c[1] + d, c[2] + d});
}

double sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

Rgb setSat(const Rgb& c, double s) {
    // The largest component becomes s, the smallest 0, the middle one in proportion.
    std::array<int, 3> order = {0, 1, 2};
    // Sorts channel indices rather than values, so each result returns to its own channel: (0.2,
    // 0.5, 0.8) with s = 0.3 becomes (0, 0.15, 0.3). A grey has no spread to scale and stays at
    // zero, leaving setLum to restore its brightness.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return c[std::size_t(a)] < c[std::size_t(b)]; });
    const double lo = c[std::size_t(order[0])], mid = c[std::size_t(order[1])], hi = c[std::size_t(order[2])];
    Rgb out{0, 0, 0};
    if (hi > lo) {
        out[std::size_t(order[1])] = (mid - lo) * s / (hi - lo);
        out[std::size_t(order[2])] = s;
    }
    return out;
}

Rgb blendColor(BlendMode mode, const Rgb& b, const Rgb& s) {
    switch (mode) {
    case BlendMode::hue: return setLum(setSat(s, sat(b)), lum(b));
    case BlendMode::saturation: return setLum(setSat(b, sat(s)), lum(b));
    case BlendMode::color: return setLum(s, lum(b));
    case BlendMode::luminosity: return setLum(b, lum(s));
    default: return {separable(mode, b[0], s[0]), separable(mode, b[1], s[1]), separable(mode, b[2], s[2])};
    }
}

// Separates the modes that recolour the layer from those that only weigh premultiplied values. A
// new operator has to be listed here, or it would run through blendColor, whose default returns
// the layer colour.
bool isBlendFunction(BlendMode mode) {
    switch (mode) {
    case BlendMode::sourceOver:
    case BlendMode::sourceAtop:
    case BlendMode::sourceIn:
    case BlendMode::sourceOut:
    case BlendMode::addition:
    case BlendMode::maximum:
    case BlendMode::minimum: return false;
    default: return true;
    }
}

// One pixel: backdrop (cb, ab), layer (cs, as) with the weight already in `as`; writes straight
// RGBA.
void compositePixel(std::optional<BlendMode> mode, const float* b, const float* s, double w, float* out) {
    const double ab = b[3];
    double co[3], ao;
    if (!mode) {
        const double as = s[3];
        // Without a mode the layer replaces the image instead of covering it: at w = 1 a
        // transparent layer pixel gives a transparent result, where source-over would show the
        // backdrop.
        for (int k = 0; k < 3; ++k) co[k] = b[k] * ab * (1 - w) + s[k] * as * w;
        ao = ab * (1 - w) + as * w;
    } else {
        const double as = s[3] * w;
        const Rgb cb{b[0], b[1], b[2]};
        Rgb cs{s[0], s[1], s[2]};
        // These are the source-over factors, which blend functions use as well. With source-atop
        // the alpha works out as as · ab + ab · (1 − as) = ab, so the backdrop's coverage is kept.
        double fa = 1, fb = 1 - as;
        switch (*mode) {
        case BlendMode::sourceAtop: fa = ab; break;
        case BlendMode::sourceIn: fa = ab, fb = 0; break;
        case BlendMode::sourceOut: fa = 1 - ab, fb = 0; break;
        default: break;
        }
        if (*mode == BlendMode::addition || *mode == BlendMode::maximum || *mode == BlendMode::minimum) {
            for (int k = 0; k < 3; ++k) {
                const double p = cs[std::size_t(k)] * as, q = cb[std::size_t(k)] * ab;
                co[k] = *mode == BlendMode::addition ? p + q : *mode == BlendMode::maximum ? std::max(p, q) : std::min(p, q);
            }
            // Only alpha is limited to 1. Two opaque pixels of 0.7 and 0.6 add up to a colour of
            // 1.3, which is passed on above 1.
            ao = *mode == BlendMode::addition ? std::min(1.0, as + ab) : *mode == BlendMode::maximum ? std::max(as, ab)
                                                                                                     : std::min(as, ab);
        } else {
            // The backdrop's alpha decides how much of the blend shows, so over a transparent
            // backdrop the layer keeps its own colour. Multiply with opaque 0.2 below, opaque 0.8
            // above and w = 0.5 gives 0.16 here and 0.5 · 0.16 + 0.5 · 0.2 = 0.18 in the end.
            if (isBlendFunction(*mode)) {
                const Rgb blended = blendColor(*mode, cb, cs);
                for (std::size_t k = 0; k < 3; ++k) cs[k] = (1 - ab) * cs[k] + ab * blended[k];
            }
            for (std::size_t k = 0; k < 3; ++k) co[k] = as * cs[k] * fa + ab * cb[k] * fb;
            ao = as * fa + ab * fb;
        }
    }
    // Returns to straight alpha. A pixel without coverage has no defined colour and is written as
    // black, which avoids dividing by zero.
    for (int k = 0; k < 3; ++k) out[k] = ao > 0 ? float(co[k] / ao) : 0.0f;
    out[3] = float(ao);
}

} // namespace

const std::vector<std::string>& blendFilterNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& m : namedModes) list.emplace_back(m.name);
        return list;
    }();
    return names;
}

std::optional<BlendMode> blendMode(std::string_view name) {
    for (const auto& m : namedModes)
        if (name == m.name) return m.mode;
    return std::nullopt;
}

FilterImage blendLayer(const FilterImage& image, const FilterImage& layer, std::optional<BlendMode> mode, double weight,
                       const std::optional<VImage>& weightImage) {
    const double w = std::clamp(finiteOr(weight, 0.0), 0.0, 1.0);
    // A constant weight of 0 leaves the image as it is whatever the mode, so this test comes
    // before any pixel work.
    if (layer.isEmpty() || (w == 0)) return image;
    return guardedFilter(image, [&] {
        VImage weights = weightImage ? weightImage->linear(w, 0.0) : VImage::black(int(image.width()), int(image.height())).linear(0.0, w);
        // Fixes the layout the loop relies on: bands 0 to 3 are the image, 4 to 7 the layer and 8
        // the weight. The cast keeps the weight band in the float format that the loop's pointers
        // read.
        VImage joined = image.vips().bandjoin(layer.vips()).bandjoin(weights.cast(VIPS_FORMAT_FLOAT));
        RegionLoop loop;
        // Each output pixel depends only on the input pixel at the same place, so no margin is
        // requested.
        loop.inputArea = [](const VipsRect& r) { return r; };
        loop.compute = [mode](VipsRegion* in, VipsRegion* out) {
            const VipsRect& r = out->valid;
            for (int y = r.top; y < r.top + r.height; ++y) {
                const float* p = regionPixel(in, r.left, y);
                float* o = regionPixelForWriting(out, r.left, y);
                for (int x = 0; x < r.width; ++x, p += 9, o += 4)
                    compositePixel(mode, p, p + 4, std::clamp(double(p[8]), 0.0, 1.0), o);
            }
        };
        return FilterImage(regionLoop(joined, 4, loop));
    });
}

} // namespace pluff

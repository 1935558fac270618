/*
 * Builds the overlay layers of the composite filters (grain, blur, enlargement, solid colour,
 * radial gradient and photo looks) and blends them over their input. Each render hands
 * composited() a function that makes its layer; composited() first settles the opacity, then calls
 * it, turns the mask texture into per-pixel weights and blends. An empty layer is the way to say
 * that there is nothing to draw. The JSON pairs write a filter's own keys and then the shared
 * ones. The photo looks read from lookup tables that are built once and shared by all renders.
 */
#include "Pluff/Filters/CompositeFilters.h"

#include "Pluff/Filters/BlendModes.h"
#include "Pluff/Filters/BlurFilters.h"
#include "Pluff/Filters/RegionLoop.h"
#include "Pluff/Filters/TextureFitting.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace pluff {

using vips::VImage;

// --- composite and mask

void writeComposite(Json& json, const CompositeParams& p) {
    json["compositeAlpha"] = finite(p.compositeAlpha, "compositeAlpha");
    json["compositeFilterName"] = p.compositeFilterName;
    json["maskTextureName"] = p.mask.maskTextureName;
    json["maskTextureSearchType"] = p.mask.maskTextureSearchType;
    json["maskTextureShouldMatchInputImageOrientation"] = p.mask.maskTextureShouldMatchInputImageOrientation;
}

void readComposite(const Json& json, CompositeParams& p) {
    readNumber(json, "compositeAlpha", p.compositeAlpha);
    readOptional(json, "compositeFilterName", p.compositeFilterName);
    readOptional(json, "maskTextureName", p.mask.maskTextureName);
    readOptional(json, "maskTextureSearchType", p.mask.maskTextureSearchType);
    readOptional(json, "maskTextureShouldMatchInputImageOrientation", p.mask.maskTextureShouldMatchInputImageOrientation);
}

CompositeParams scaledBy(const CompositeParams& p, double t) {
    CompositeParams s = p;
    s.compositeAlpha = towardIdentity(CompositeParams::compositeAlphaParameter, p.compositeAlpha, t);
    return s;
}

bool maskUsesTexture(const MaskParams& mask, const Texture& texture) {
    return selectsTexture(mask.maskTextureName, mask.maskTextureSearchType, texture);
}

FilterImage composited(const FilterImage& input, const CompositeParams& p, const Textures* textures,
                       const std::function<FilterImage()>& makeLayer) {
    const double alpha = std::clamp(finiteOr(p.compositeAlpha, 0), 0.0, 1.0);
    if (alpha <= 0 || input.isEmpty()) return input;
    FilterImage layer = makeLayer();
    // Blending needs matching grids, so a layer of another size is dropped just as an empty one
    // is.
    if (layer.isEmpty() || layer.size() != input.size()) return input;
    std::optional<VImage> weights;
    FilterImage mask = chosenTextureLayer(textures, p.mask.maskTextureName, p.mask.maskTextureSearchType, input.size(),
                                          p.mask.maskTextureShouldMatchInputImageOrientation);
    // The mask's grey as it looks (sRGB-encoded), so a mid-grey mask shows about half the layer;
    // transparent parts of the mask hide the layer.
    if (!mask.isEmpty()) weights = encodedSRGB(luminance(mask.rgb())).multiply(mask.alpha());
    return blendLayer(input, layer, blendMode(p.compositeFilterName), alpha, weights);
}

// --- noise

namespace {

// Shifts with xor and multiplications by odd numbers, modulo 2^64, can each be undone, so
// different inputs give different outputs. Zero stays zero; the offset grain() adds to y keeps
// pixel (0, 0) from being that input.
std::uint64_t mixBits(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Monochrome grain, one value per pixel of a width × height grid, opaque.
VImage grain(int width, int height) {
    RegionLoop loop;
    // The source image only lends its size and compute never reads it, so one pixel is all that is
    // asked for.
    loop.inputArea = [](const VipsRect&) { return VipsRect{0, 0, 1, 1}; };
    loop.compute = [](VipsRegion*, VipsRegion* out) {
        const VipsRect& r = out->valid;
        for (int y = r.top; y < r.top + r.height; ++y) {
            float* o = regionPixelForWriting(out, r.left, y);
            for (int x = r.left; x < r.left + r.width; ++x, o += 4) {
                // x and y are positions in the whole image, not in the region, so a pixel gets the
                // same value however the image is divided into regions.
                const std::uint64_t h = mixBits(std::uint64_t(x) * 0x9E3779B97F4A7C15ULL ^
                                                (std::uint64_t(y) + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL);
                // The top and the bottom 24 bits of h do not overlap, and each gives a number from
                // 0 up to but not including 1. With 0.5 and 0.25 the grey is 0.375.
                const double u1 = double(h >> 40) / double(1 << 24), u2 = double(h & 0xFFFFFF) / double(1 << 24);
                const float grey = float((u1 + u2) / 2);
                o[0] = o[1] = o[2] = grey;
                o[3] = 1;
            }
        }
    };
    return regionLoop(VImage::black(width, height), 4, loop);
}

} // namespace

void to_json(Json& json, const NoiseCompositeParams& p) {
    json["scalesWithImage"] = p.scalesWithImage;
    writeComposite(json, p.composite);
}

void from_json(const Json& json, NoiseCompositeParams& p) {
    requireObject(json, "OVFilterNoiseComposite");
    readOptional(json, "scalesWithImage", p.scalesWithImage);
    readComposite(json, p.composite);
}

FilterImage render(const FilterImage& input, const NoiseCompositeParams& p, const Textures* textures) {
    return composited(input, p.composite, textures, [&] {
        return guardedFilter(input, [&] {
            const int width = int(input.width()), height = int(input.height());
            // A 4000-pixel long edge gives grains 4 pixels wide; at 1000 pixels or less the size
            // is held at 1 and the grain is drawn directly.
            const double size = p.scalesWithImage ? std::max(1.0, double(input.longEdge()) / 1000) : 1;
            if (size <= 1) return FilterImage(grain(width, height));
            VImage coarse = grain(std::max(1, int(std::ceil(width / size))), std::max(1, int(std::ceil(height / size))));
            return FilterImage(stretchedTo(coarse, width, height));
        });
    });
}

// --- blur

void to_json(Json& json, const BlurCompositeParams& p) {
    json["radius"] = finite(p.radius, "radius");
    json["blurFilterName"] = p.blurFilterName;
    json["scalesWithImage"] = p.scalesWithImage;
    writeComposite(json, p.composite);
}

void from_json(const Json& json, BlurCompositeParams& p) {
    requireObject(json, "OVFilterBlurComposite");
    readNumber(json, "radius", p.radius);
    readOptional(json, "blurFilterName", p.blurFilterName);
    readOptional(json, "scalesWithImage", p.scalesWithImage);
    readComposite(json, p.composite);
}

FilterImage render(const FilterImage& input, const BlurCompositeParams& p, const Textures* textures) {
    return composited(input, p.composite, textures, [&] {
        auto kind = blurKind(p.blurFilterName);
        // An unknown name yields the empty layer, so composited() returns the input.
        if (!kind) return FilterImage();
        return blurred(input, *kind, blurRadiusInPixels(p.radius, p.scalesWithImage, input));
    });
}

// --- scale

void to_json(Json& json, const ScaleCompositeParams& p) {
    json["scale"] = finite(p.scale, "scale");
    writeComposite(json, p.composite);
}

void from_json(const Json& json, ScaleCompositeParams& p) {
    requireObject(json, "OVFilterScaleComposite");
    readNumber(json, "scale", p.scale);
    readComposite(json, p.composite);
}

FilterImage render(const FilterImage& input, const ScaleCompositeParams& p, const Textures* textures) {
    return composited(input, p.composite, textures, [&] {
        const double scale = std::clamp(finiteOr(p.scale, 1), 0.25, 16.0);
        // The layer equals the input, but blending still happens, so a mode such as overlay has an
        // effect.
        if (scale == 1) return input;
        return guardedFilter(input, [&] {
            // Interpolating premultiplied colour keeps the hidden colour of transparent pixels
            // from bleeding into visible edges. The centre may fall on a half: 2.5 for a width of
            // 5.
            return FilterImage::fromPremultiplied(magnified(input.premultiplied(), scale, input.width() / 2.0,
                                                            input.height() / 2.0));
        });
    });
}

// --- colour

void to_json(Json& json, const ColorCompositeParams& p) {
    json["color"] = colorJson(p.color);
    writeComposite(json, p.composite);
}

void from_json(const Json& json, ColorCompositeParams& p) {
    requireObject(json, "OVFilterColorComposite");
    readColor(json, "color", p.color);
    readComposite(json, p.composite);
}

namespace {

Color finiteColor(const Color& c) {
    return {finiteOr(c.red, 0), finiteOr(c.green, 0), finiteOr(c.blue, 0), finiteOr(c.alpha, 0)};
}

} // namespace

FilterImage render(const FilterImage& input, const ColorCompositeParams& p, const Textures* textures) {
    return composited(input, p.composite, textures,
                      [&] { return FilterImage::solid(input.size(), finiteColor(p.color)); });
}

// --- gradient

void to_json(Json& json, const GradientCompositeParams& p) {
    json["radius0"] = finite(p.radius0, "radius0");
    json["radius1"] = finite(p.radius1, "radius1");
    json["color0"] = colorJson(p.color0);
    json["color1"] = colorJson(p.color1);
    writeComposite(json, p.composite);
}

void from_json(const Json& json, GradientCompositeParams& p) {
    requireObject(json, "OVFilterGradientComposite");
    readNumber(json, "radius0", p.radius0);
    readNumber(json, "radius1", p.radius1);
    readColor(json, "color0", p.color0);
    readColor(json, "color1", p.color1);
    readComposite(json, p.composite);
}

FilterImage radialGradient(PixelSize size, double radius0, double radius1, const Color& color0, const Color& color1) {
    if (size.isEmpty()) return {};
    initImageLayer();
    const double w = double(size.width), h = double(size.height), side = std::max(w, h);
    const double r0 = finiteOr(radius0, 0) * side, r1 = finiteOr(radius1, 0) * side;
    VImage xy = VImage::xyz(int(size.width), int(size.height)).cast(VIPS_FORMAT_FLOAT);
    // Gives (x + 0.5 − w/2) · side/w, measured from pixel centres. For 400 × 200, x = 0 becomes
    // −199.5 and y = 0 becomes −199, so both axes span nearly the same range.
    VImage u = xy.extract_band(0).linear(side / w, (0.5 - w / 2) * side / w);
    VImage v = xy.extract_band(1).linear(side / h, (0.5 - h / 2) * side / h);
    VImage d = (u * u + v * v).pow(0.5);
    // Equal radii would divide by zero and get a hard step instead; with both 0, the whole image
    // is color1. Otherwise, for r0 = 100 and r1 = 200, d = 150 gives 150/100 − 1 = 0.5. If r1 is
    // the smaller, the slope is negative and color1 lies inside.
    VImage t = r1 == r0 ? (d < r0).ifthenelse(0.0, 1.0).cast(VIPS_FORMAT_FLOAT) : d.linear(1 / (r1 - r0), -r0 / (r1 - r0));
    t = (t < 0.0).ifthenelse(0.0, t);
    t = (t > 1.0).ifthenelse(1.0, t);
    const Color c0 = finiteColor(color0), c1 = finiteColor(color1);
    // Mixing premultiplied values keeps the hue while fading: opaque red to clear black is (0.5,
    // 0, 0, 0.5) halfway, still pure red at half opacity.
    const std::vector<double> from = {c0.red * c0.alpha, c0.green * c0.alpha, c0.blue * c0.alpha, c0.alpha};
    const std::vector<double> to = {c1.red * c1.alpha, c1.green * c1.alpha, c1.blue * c1.alpha, c1.alpha};
    std::vector<double> step(4);
    for (std::size_t k = 0; k < 4; ++k) step[k] = to[k] - from[k];
    // The single band of t widens to four here: band k is from[k] + t · step[k].
    return FilterImage::fromPremultiplied(t.linear(step, from));
}

FilterImage render(const FilterImage& input, const GradientCompositeParams& p, const Textures* textures) {
    return composited(input, p.composite, textures, [&] {
        return guardedFilter(input, [&] { return radialGradient(input.size(), p.radius0, p.radius1, p.color0, p.color1); });
    });
}

// --- photo effects

namespace {

double smooth(double e) { return e * e * (3 - 2 * e); }
// An S-curve around mid-grey; `amount` 0 is a straight line, 1 a smoothstep, above 1 harder still.
double sCurve(double e, double amount) { return std::clamp(e + amount * (smooth(e) - e), 0.0, 1.0); }

// The look's curves per band, on sRGB-encoded values.
double curve(PhotoEffect effect, int band, double e) {
    switch (effect) {
    case PhotoEffect::process: {
        // With an amount above 1 the curve starts downhill, with slope 1 − 1.6 = −0.6 at black,
        // and sCurve's clamp holds that part at 0.
        if (band == 0) return sCurve(e, 1.6);
        if (band == 1) return 0.04 + 0.94 * sCurve(e, 1.1);
        return 0.16 + 0.66 * e;
    }
    case PhotoEffect::instant: {
        const double soft = sCurve(e, 0.6);
        if (band == 0) return 0.10 + 0.86 * soft;
        if (band == 1) return 0.07 + 0.85 * soft;
        return 0.05 + 0.78 * soft;
    }
    // At 1.8 the clamp takes hold up to e = 1/6, so encoded values there turn black, and those
    // from 5/6 turn white.
    case PhotoEffect::noir: return sCurve(e, 1.8);
    }
    return e;
}

// 65536 entries per band: a 16-bit encoded value in, linear light out.
const VImage& effectTable(PhotoEffect effect) {
    static std::once_flag once;
    static VImage tables[3];
    // The first caller builds all three tables while others wait; if building throws, the next
    // call tries again. The enumerators' values index the array, so a new effect needs a larger
    // one and a place in the loop.
    std::call_once(once, [] {
        for (PhotoEffect e : {PhotoEffect::process, PhotoEffect::instant, PhotoEffect::noir}) {
            const int bands = e == PhotoEffect::noir ? 1 : 3;
            std::vector<float> values(std::size_t(65536 * bands));
            for (int i = 0; i < 65536; ++i)
                for (int b = 0; b < bands; ++b)
                    values[std::size_t(i * bands + b)] = float(linearFromSRGB(curve(e, b, i / 65535.0)));
            VipsImage* raw = vips_image_new_from_memory_copy(values.data(), values.size() * sizeof(float), 65536, 1,
                                                             bands, VIPS_FORMAT_FLOAT);
            if (!raw) throw vips::VError();
            tables[int(e)] = VImage(raw);
        }
    });
    return tables[int(effect)];
}

VImage encodedIndex(const VImage& linear) {
    // Out-of-range light must be limited before the cast so that it stays within the table's 65536
    // entries. Rounding picks the nearest one: an encoded 0.25 (16383.75) reads entry 16384.
    VImage e = encodedSRGB(linear).linear(65535.0, 0.0);
    e = (e < 0.0).ifthenelse(0.0, e);
    e = (e > 65535.0).ifthenelse(65535.0, e);
    return e.round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_USHORT);
}

} // namespace

FilterImage photoEffect(const FilterImage& input, PhotoEffect effect) {
    return guardedFilter(input, [&] {
        VImage rgb = input.rgb();
        if (effect == PhotoEffect::noir) {
            VImage y = encodedIndex(luminance(rgb)).maplut(effectTable(effect));
            return input.withRGB(y.bandjoin(y).bandjoin(y));
        }
        // Done in linear light before the curves. Pure red, luminance 0.2126, becomes about
        // (0.882, 0.032, 0.032); luminance itself does not change, as 0.15 Y + 0.85 Y = Y.
        if (effect == PhotoEffect::instant) rgb = luminance(rgb).linear(0.15, 0.0) + rgb.linear(0.85, 0.0);
        return input.withRGB(encodedIndex(rgb).maplut(effectTable(effect)));
    });
}

} // namespace pluff

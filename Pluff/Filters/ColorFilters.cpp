/*
 * Serialises, scales and renders five pixel-by-pixel colour filters through free-function
 * overloads chosen by parameter type. A filter's values come in through from_json, may be blended
 * towards its identity by scaledBy, and are then applied by render. Rendering swaps non-finite
 * values for their identities, returns the input when nothing would change, and otherwise runs a
 * libvips expression inside guardedFilter. The matrix filter works on all four bands; the other
 * four change only the colour bands, through withRGB. The functions keep no state between calls.
 */
#include "Pluff/Filters/ColorFilters.h"

#include <algorithm>
#include <cmath>

namespace pluff {

using vips::VImage;

// --- gamma

void to_json(Json& json, const GammaAdjustParams& p) { json["power"] = finite(p.power, "power"); }

void from_json(const Json& json, GammaAdjustParams& p) {
    // The object check comes before any field is read, here and in the other from_json overloads.
    requireObject(json, "OVFilterGammaAdjust");
    readNumber(json, "power", p.power);
}

// The identity is 1, so a power of 0.75 at t = 0.5 becomes 0.875.
GammaAdjustParams scaledBy(const GammaAdjustParams& p, double t) {
    return {towardIdentity(GammaAdjustParams::powerParameter, p.power, t)};
}

FilterImage render(const FilterImage& input, const GammaAdjustParams& p, const Textures*) {
    // Non-finite values must go before the identity test: NaN == 1 is false, so NaN would
    // otherwise reach pow.
    const double power = finiteOr(p.power, GammaAdjustParams::powerParameter.identity);
    if (power == 1) return input;
    return guardedFilter(input, [&] {
        VImage rgb = input.rgb();
        // Unclamped colours can be negative, and a fractional power of a negative number is not
        // real. The power is therefore taken of the magnitude and the sign put back: −0.25 at
        // power 0.5 gives 0.5, then −0.5.
        VImage raised = rgb.abs().pow(power);
        return input.withRGB((rgb < 0.0).ifthenelse(raised.linear(-1.0, 0.0), raised));
    });
}

// --- exposure

void to_json(Json& json, const ExposureAdjustParams& p) { json["ev"] = finite(p.ev, "ev"); }

void from_json(const Json& json, ExposureAdjustParams& p) {
    requireObject(json, "OVFilterExposureAdjust");
    readNumber(json, "ev", p.ev);
}

// Stops are interpolated, not the gain: ev 2 at t = 0.5 becomes ev 1, a gain of 2 rather than the
// 2.5 halfway between gains 1 and 4.
ExposureAdjustParams scaledBy(const ExposureAdjustParams& p, double t) {
    return {towardIdentity(ExposureAdjustParams::evParameter, p.ev, t)};
}

FilterImage render(const FilterImage& input, const ExposureAdjustParams& p, const Textures*) {
    const double ev = finiteOr(p.ev, ExposureAdjustParams::evParameter.identity);
    if (ev == 0) return input;
    // ev 1 multiplies by 2 and ev −1 by 0.5; the offset stays 0, so black stays black.
    return guardedFilter(input, [&] { return input.withRGB(input.rgb().linear(std::exp2(ev), 0.0)); });
}

// --- colour controls

void to_json(Json& json, const ColorControlsParams& p) {
    json["saturation"] = finite(p.saturation, "saturation");
    json["brightness"] = finite(p.brightness, "brightness");
    json["contrast"] = finite(p.contrast, "contrast");
}

void from_json(const Json& json, ColorControlsParams& p) {
    requireObject(json, "OVFilterColorControls");
    readNumber(json, "saturation", p.saturation);
    readNumber(json, "brightness", p.brightness);
    readNumber(json, "contrast", p.contrast);
}

ColorControlsParams scaledBy(const ColorControlsParams& p, double t) {
    using P = ColorControlsParams;
    // The values fill the struct by position, so they must follow the field order in the header.
    return {towardIdentity(P::saturationParameter, p.saturation, t),
            towardIdentity(P::brightnessParameter, p.brightness, t),
            towardIdentity(P::contrastParameter, p.contrast, t)};
}

// Saturation runs first, on the untouched colour. Brightness and contrast then fold into one
// multiply and add: with brightness 0.1 and contrast 2 the offset is −0.3, so 0.5 becomes 0.7, the
// same as (0.6 − 0.5) · 2 + 0.5.
FilterImage render(const FilterImage& input, const ColorControlsParams& p, const Textures*) {
    using P = ColorControlsParams;
    const double saturation = finiteOr(p.saturation, P::saturationParameter.identity);
    const double brightness = finiteOr(p.brightness, P::brightnessParameter.identity);
    const double contrast = finiteOr(p.contrast, P::contrastParameter.identity);
    if (saturation == 1 && brightness == 0 && contrast == 1) return input;
    return guardedFilter(input, [&] {
        VImage rgb = input.rgb();
        if (saturation != 1) {
            VImage y = luminance(rgb);
            // (1 − s) · Y + s · x is Y + s · (x − Y) rearranged: s = 0 leaves only luminance, s =
            // 2 doubles the distance from it.
            rgb = y.linear(1 - saturation, 0.0) + rgb.linear(saturation, 0.0);
        }
        // Brightness and contrast in one step: ((x + b) − 0.5) · c + 0.5.
        rgb = rgb.linear(contrast, (brightness - 0.5) * contrast + 0.5);
        return input.withRGB(rgb);
    });
}

// --- colour matrix

void to_json(Json& json, const ColorMatrixParams& p) {
    json["rVector"] = vectorJson(p.rVector);
    json["gVector"] = vectorJson(p.gVector);
    json["bVector"] = vectorJson(p.bVector);
    json["aVector"] = vectorJson(p.aVector);
    json["biasVector"] = vectorJson(p.biasVector);
}

void from_json(const Json& json, ColorMatrixParams& p) {
    requireObject(json, "OVFilterColorMatrix");
    readVector(json, "rVector", p.rVector);
    readVector(json, "gVector", p.gVector);
    readVector(json, "bVector", p.bVector);
    readVector(json, "aVector", p.aVector);
    readVector(json, "biasVector", p.biasVector);
}

// Each entry is blended separately. A matrix that swaps red and green has both rows at (0.5, 0.5,
// 0, 0) when t = 0.5.
ColorMatrixParams scaledBy(const ColorMatrixParams& p, double t) {
    using P = ColorMatrixParams;
    return {towardIdentity(P::rVectorParameter, p.rVector, t), towardIdentity(P::gVectorParameter, p.gVector, t),
            towardIdentity(P::bVectorParameter, p.bVector, t), towardIdentity(P::aVectorParameter, p.aVector, t),
            towardIdentity(P::biasVectorParameter, p.biasVector, t)};
}

FilterImage render(const FilterImage& input, const ColorMatrixParams& p, const Textures*) {
    using P = ColorMatrixParams;
    const FilterVector rows[4] = {p.rVector, p.gVector, p.bVector, p.aVector};
    const FilterVector identities[4] = {P::rVectorParameter.identity, P::gVectorParameter.identity,
                                        P::bVectorParameter.identity, P::aVectorParameter.identity};
    double matrix[16];
    for (int i = 0; i < 4; ++i) {
        const double row[4] = {rows[i].x, rows[i].y, rows[i].z, rows[i].w};
        const double identity[4] = {identities[i].x, identities[i].y, identities[i].z, identities[i].w};
        // The matrix is stored row by row, and a non-finite entry takes the identity of its own
        // position: 1 on the diagonal, 0 elsewhere. The rest of its row is kept.
        for (int j = 0; j < 4; ++j) matrix[i * 4 + j] = finiteOr(row[j], identity[j]);
    }
    const FilterVector& b = p.biasVector;
    const std::vector<double> bias = {finiteOr(b.x, 0), finiteOr(b.y, 0), finiteOr(b.z, 0), finiteOr(b.w, 0)};
    constexpr double identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The comparison is exact and runs on the cleaned values, so a matrix made only of NaN entries
    // also returns the input.
    const bool identity = std::equal(std::begin(matrix), std::end(matrix), std::begin(identityMatrix)) &&
                          bias == std::vector<double>{0, 0, 0, 0};
    if (identity) return input;
    return guardedFilter(input, [&] {
        // recomb multiplies each pixel's bands by the matrix, so the image must have four bands to
        // match its four columns.
        VImage mixed = input.vips().recomb(VImage::new_matrix(4, 4, matrix, 16));
        // The bias is added after mixing, to alpha as well as colour, so the result is built as a
        // whole image instead of through withRGB. The cast keeps the bands in float format.
        return FilterImage(mixed.linear({1.0, 1.0, 1.0, 1.0}, bias).cast(VIPS_FORMAT_FLOAT));
    });
}

// --- white point

void to_json(Json& json, const WhitePointAdjustParams& p) { json["color"] = colorJson(p.color); }

void from_json(const Json& json, WhitePointAdjustParams& p) {
    requireObject(json, "OVFilterWhitePointAdjust");
    readColor(json, "color", p.color);
}

// The colour is blended, not the gain: a component of 0.5 at t = 0.5 becomes 0.75, a gain of about
// 1.33. Above t = 1 a component can fall below 0, which render's floor handles.
WhitePointAdjustParams scaledBy(const WhitePointAdjustParams& p, double t) {
    return {towardIdentity(WhitePointAdjustParams::colorParameter, p.color, t)};
}

FilterImage render(const FilterImage& input, const WhitePointAdjustParams& p, const Textures*) {
    // NaN is replaced before std::max, which would return it when it is the first argument. Zero
    // and negative components hit the floor and give the largest gain, 1024.
    auto gain = [](double c) { return 1 / std::max(finiteOr(c, 1), 1.0 / 1024); };
    const std::vector<double> gains = {gain(p.color.red), gain(p.color.green), gain(p.color.blue)};
    if (gains == std::vector<double>{1, 1, 1}) return input;
    return guardedFilter(input, [&] { return input.withRGB(input.rgb().linear(gains, {0.0, 0.0, 0.0})); });
}

} // namespace pluff

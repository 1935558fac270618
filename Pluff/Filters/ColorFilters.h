#pragma once
// The tone filters: gamma, exposure, colour controls, colour matrix and white point. Each works
// pixel by pixel on the linear-light colour of the working image (FilterImage.h); alpha passes
// through unless the matrix's alpha row says otherwise. Nothing is clamped between filters.
//
// Scaling (`scaledBy`): every parameter moves linearly from its identity to its value, unclamped
// (t = 0 is the identity, so the filter returns its input; t = 1 the filter as edited).
// Rendering takes a non-finite parameter as its identity.

#include "Pluff/Filters/FilterParameter.h"
#include "Pluff/Filters/OVFilter.h"

namespace pluff {

// out = sign(x) · |x|^power on each colour band: below 1 lifts shadows and midtones, above 1
// deepens them.
struct GammaAdjustParams {
    static constexpr auto powerParameter = numberParameter("power", 0.75, 1, 0.1, 3);
    double power = powerParameter.defaultValue;
};

// out = x · 2^ev: ev is in stops.
struct ExposureAdjustParams {
    static constexpr auto evParameter = numberParameter("ev", 0.5, 0, -10, 10);
    double ev = evParameter.defaultValue;
};

// In this order: saturation mixes each pixel with its luminance Y (Rec. 709 weights on linear
// light): Y + s · (x − Y); brightness adds b to each band; contrast scales the distance from
// mid-grey: (x − 0.5) · c + 0.5.
struct ColorControlsParams {
    static constexpr auto saturationParameter = numberParameter("saturation", 1, 1, 0, 2);
    static constexpr auto brightnessParameter = numberParameter("brightness", 0, 0, -1, 1);
    static constexpr auto contrastParameter = numberParameter("contrast", 1, 1, 0, 4);
    double saturation = saturationParameter.defaultValue;
    double brightness = brightnessParameter.defaultValue;
    double contrast = contrastParameter.defaultValue;
};

// (r, g, b, a)' = M · (r, g, b, a) + bias on straight colour: each vector is one row of M. The
// defaults are the identity matrix and no bias.
struct ColorMatrixParams {
    static constexpr FilterParameter<FilterVector> rVectorParameter{
        "rVector", {1, 0, 0, 0}, {1, 0, 0, 0}, {-unbounded, -unbounded, -unbounded, -unbounded},
        {unbounded, unbounded, unbounded, unbounded}, AttributeType::vector};
    static constexpr FilterParameter<FilterVector> gVectorParameter{
        "gVector", {0, 1, 0, 0}, {0, 1, 0, 0}, rVectorParameter.minimum, rVectorParameter.maximum, AttributeType::vector};
    static constexpr FilterParameter<FilterVector> bVectorParameter{
        "bVector", {0, 0, 1, 0}, {0, 0, 1, 0}, rVectorParameter.minimum, rVectorParameter.maximum, AttributeType::vector};
    static constexpr FilterParameter<FilterVector> aVectorParameter{
        "aVector", {0, 0, 0, 1}, {0, 0, 0, 1}, rVectorParameter.minimum, rVectorParameter.maximum, AttributeType::vector};
    static constexpr FilterParameter<FilterVector> biasVectorParameter{
        "biasVector", {0, 0, 0, 0}, {0, 0, 0, 0}, rVectorParameter.minimum, rVectorParameter.maximum,
        AttributeType::vector};
    FilterVector rVector = rVectorParameter.defaultValue;
    FilterVector gVector = gVectorParameter.defaultValue;
    FilterVector bVector = bVectorParameter.defaultValue;
    FilterVector aVector = aVectorParameter.defaultValue;
    FilterVector biasVector = biasVectorParameter.defaultValue;
};

// The colour that becomes white: out = x / c on each colour band, so lowering a component boosts
// that band (0.5 doubles it). The colour's alpha is not used. Components below 1/1024 divide as
// 1/1024, so no band becomes infinite.
struct WhitePointAdjustParams {
    static constexpr FilterParameter<Color> colorParameter{"color", {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0},
                                                           {1, 1, 1, 1}, AttributeType::color};
    Color color = colorParameter.defaultValue;
};

void to_json(Json& json, const GammaAdjustParams& params);
void from_json(const Json& json, GammaAdjustParams& params);
GammaAdjustParams scaledBy(const GammaAdjustParams& params, double intensity);
FilterImage render(const FilterImage& input, const GammaAdjustParams& params, const Textures* textures);

void to_json(Json& json, const ExposureAdjustParams& params);
void from_json(const Json& json, ExposureAdjustParams& params);
ExposureAdjustParams scaledBy(const ExposureAdjustParams& params, double intensity);
FilterImage render(const FilterImage& input, const ExposureAdjustParams& params, const Textures* textures);

void to_json(Json& json, const ColorControlsParams& params);
void from_json(const Json& json, ColorControlsParams& params);
ColorControlsParams scaledBy(const ColorControlsParams& params, double intensity);
FilterImage render(const FilterImage& input, const ColorControlsParams& params, const Textures* textures);

void to_json(Json& json, const ColorMatrixParams& params);
void from_json(const Json& json, ColorMatrixParams& params);
ColorMatrixParams scaledBy(const ColorMatrixParams& params, double intensity);
FilterImage render(const FilterImage& input, const ColorMatrixParams& params, const Textures* textures);

void to_json(Json& json, const WhitePointAdjustParams& params);
void from_json(const Json& json, WhitePointAdjustParams& params);
WhitePointAdjustParams scaledBy(const WhitePointAdjustParams& params, double intensity);
FilterImage render(const FilterImage& input, const WhitePointAdjustParams& params, const Textures* textures);

class OVFilterGammaAdjust : public ParameterFilter<OVFilterGammaAdjust, GammaAdjustParams> {
public:
    FilterName name() const override { return FilterName::OVFilterGammaAdjust; }
};

class OVFilterExposureAdjust : public ParameterFilter<OVFilterExposureAdjust, ExposureAdjustParams> {
public:
    FilterName name() const override { return FilterName::OVFilterExposureAdjust; }
};

class OVFilterColorControls : public ParameterFilter<OVFilterColorControls, ColorControlsParams> {
public:
    FilterName name() const override { return FilterName::OVFilterColorControls; }
};

class OVFilterColorMatrix : public ParameterFilter<OVFilterColorMatrix, ColorMatrixParams> {
public:
    FilterName name() const override { return FilterName::OVFilterColorMatrix; }
};

class OVFilterWhitePointAdjust : public ParameterFilter<OVFilterWhitePointAdjust, WhitePointAdjustParams> {
public:
    FilterName name() const override { return FilterName::OVFilterWhitePointAdjust; }
};

} // namespace pluff

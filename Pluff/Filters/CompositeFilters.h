#pragma once
// The composite filters: each makes a layer (an overlay the size of its input) and blends it over
// the input.
//
// Every composite has the mask and composite parameters:
// - `compositeAlpha`: the layer's opacity (default 0: nothing shows until it is raised). Rendering
//   takes it within 0…1 (a stored 1.5 draws as 1); a non-finite one as 0.
// - `compositeFilterName`: the compositing name that blends the layer (BlendModes.h lists them and
//   their formulas); an empty or unknown name yields the layer itself.
// - The mask (`maskTextureName`, `maskTextureSearchType`, `maskTextureShouldMatchInputImageOrientation`):
//   a texture chosen by name or tag, turned when its orientation disagrees with the image's (when
//   asked), stretched over the image; its luminance limits the layer (white shows it, black hides
//   it). No mask, or a mask texture without a usable picture, leaves the layer unmasked.
// A layer that cannot be made (no texture, no blur name) draws nothing: the input comes back.
//
// Scaling (`scaledBy`): the composites fade `compositeAlpha` by the intensity (t · alpha) and keep
// everything else; t = 0 gives the input, t = 1 the filter as edited.
//
// JSON: the class's own keys, then "compositeAlpha", "compositeFilterName", "maskTextureName",
// "maskTextureSearchType" ("none", "tag" or "name") and "maskTextureShouldMatchInputImageOrientation".

#include "Pluff/Filters/FilterParameter.h"
#include "Pluff/Filters/OVFilter.h"
#include "Pluff/Filters/Texture.h"

#include <concepts>
#include <functional>
#include <string>

namespace pluff {

struct MaskParams {
    std::string maskTextureName;
    TextureSearchType maskTextureSearchType = TextureSearchType::none;
    bool maskTextureShouldMatchInputImageOrientation = true;
};

struct CompositeParams {
    static constexpr auto compositeAlphaParameter = numberParameter("compositeAlpha", 0, 0, 0, 1);
    double compositeAlpha = compositeAlphaParameter.defaultValue;
    std::string compositeFilterName;
    MaskParams mask;
};

// The keys of the composite and mask parameters, written after and read beside a class's own.
void writeComposite(Json& json, const CompositeParams& params);
void readComposite(const Json& json, CompositeParams& params);
CompositeParams scaledBy(const CompositeParams& params, double intensity);
bool maskUsesTexture(const MaskParams& mask, const Texture& texture);

// The layer `makeLayer` gives, blended over `input` as the parameters say (see the header
// comment). The layer is not made while the opacity is 0.
FilterImage composited(const FilterImage& input, const CompositeParams& params, const Textures* textures,
                       const std::function<FilterImage()>& makeLayer);

// A composite class's parameter value: it holds its composite parameters as `composite`.
template <class P>
concept CompositeValue = std::same_as<decltype(P::composite), CompositeParams>;

// Every composite scales by its opacity alone, and uses the textures its mask selects (classes
// with textures of their own add theirs).
template <CompositeValue P>
P scaledBy(const P& params, double intensity) {
    P scaled = params;
    scaled.composite = scaledBy(params.composite, intensity);
    return scaled;
}
template <CompositeValue P>
bool paramsUseTexture(const P& params, const Texture& texture) {
    return maskUsesTexture(params.composite.mask, texture);
}

// The mask of every composite filter.
class OVFilterMask : public OVFilter {
public:
    virtual MaskParams maskParams() const = 0;
    virtual void setMaskParams(const MaskParams& mask) = 0;
};

// The opacity, compositing name and mask of every composite filter.
class OVFilterComposite : public OVFilterMask {
public:
    virtual CompositeParams compositeParams() const = 0;
    virtual void setCompositeParams(const CompositeParams& composite) = 0;
};

// A composite class made from its parameter value, which holds its `CompositeParams` as `composite`
// (the value provides to_json, from_json, scaledBy and render as ParameterFilter asks).
template <class Derived, class Params>
class CompositeFilter : public ParameterFilter<Derived, Params, OVFilterComposite> {
public:
    CompositeParams compositeParams() const override { return this->params().composite; }
    void setCompositeParams(const CompositeParams& composite) override {
        Params p = this->params();
        p.composite = composite;
        this->setParams(std::move(p));
    }
    MaskParams maskParams() const override { return this->params().composite.mask; }
    void setMaskParams(const MaskParams& mask) override {
        Params p = this->params();
        p.composite.mask = mask;
        this->setParams(std::move(p));
    }
};

// Noise: monochrome grain, the same on every render of the same image size. Each pixel's grey is
// (u1 + u2) / 2 for two uniform numbers hashed from its position (a triangular distribution around
// ½, which overlay and soft-light blends leave neutral). With `scalesWithImage` the grain is
// enlarged with the image: one grain per (long edge / 1000) pixels, smoothly interpolated.
struct NoiseCompositeParams {
    bool scalesWithImage = false;
    CompositeParams composite;
};

// Blur: the input blurred by `blurFilterName` (BlurFilters.h; an empty or unknown name makes no
// layer) with `radius` (pixels, or on a 1000-pixel long edge with `scalesWithImage`). The radius is
// stored as given, unclamped; rendering bounds it as every blur does.
struct BlurCompositeParams {
    static constexpr auto radiusParameter = numberParameter("radius", 0, 0, 0, 10, AttributeType::distance);
    double radius = radiusParameter.defaultValue;
    std::string blurFilterName;
    bool scalesWithImage = false;
    CompositeParams composite;
};

// Scale: the input enlarged by `scale` about its centre, cut to the input's size. Rendering holds
// the scale within 1/4…16 (a non-finite one counts as 1).
struct ScaleCompositeParams {
    static constexpr auto scaleParameter = numberParameter("scale", 1, 1, 1, 2);
    double scale = scaleParameter.defaultValue;
    CompositeParams composite;
};

// Colour: a solid colour (linear light, with its alpha).
struct ColorCompositeParams {
    static constexpr FilterParameter<Color> colorParameter{"color", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                                           {1, 1, 1, 1}, AttributeType::color};
    Color color = colorParameter.defaultValue;
    CompositeParams composite;
};

// Gradient: a radial gradient from `color0` at radius `radius0` to `color1` at `radius1`, the radii
// fractions of the image's larger side L. It is drawn on an L × L square about the image centre
// and stretched to the image, so its circles become ellipses: for pixel centre (x, y) of a W × H
// image, d = √(((x − W/2) · L/W)² + ((y − H/2) · L/H)²), t = (d − r0·L) / (r1·L − r0·L) held to 0…1
// (a step at r0·L when the radii are equal), colour = color0 · (1 − t) + color1 · t on
// premultiplied colour.
struct GradientCompositeParams {
    static constexpr auto radius0Parameter = numberParameter("radius0", 0, 0, 0, 2, AttributeType::fraction);
    static constexpr auto radius1Parameter = numberParameter("radius1", 0, 0, 0, 2, AttributeType::fraction);
    static constexpr FilterParameter<Color> color0Parameter = ColorCompositeParams::colorParameter;
    static constexpr FilterParameter<Color> color1Parameter = ColorCompositeParams::colorParameter;
    double radius0 = radius0Parameter.defaultValue;
    double radius1 = radius1Parameter.defaultValue;
    Color color0 = color0Parameter.defaultValue;
    Color color1 = color1Parameter.defaultValue;
    CompositeParams composite;
};

// The gradient layer alone (formula above), with the image's size.
FilterImage radialGradient(PixelSize size, double radius0, double radius1, const Color& color0, const Color& color1);

// The photo effects: the input through a fixed look, made on sRGB-encoded values (the curves are
// the usual darkroom ones) and returned to linear light.
enum class PhotoEffect {
    // Cool cross-process: a hard S-curve in red, a gentler one in green, and blue lifted in the
    // shadows and held down in the highlights (cyan-green shadows, yellow highlights).
    process,
    // Faded warm print: 15 % less saturation, blacks lifted and whites lowered per channel (warm:
    // red most, blue least), a soft S-curve.
    instant,
    // Contrasty black and white: Rec. 709 luminance through a strong S-curve; R = G = B.
    noir,
};
FilterImage photoEffect(const FilterImage& input, PhotoEffect effect);

template <PhotoEffect effect>
struct PhotoEffectParams {
    CompositeParams composite;
};

template <PhotoEffect effect>
void to_json(Json& json, const PhotoEffectParams<effect>& params) {
    writeComposite(json, params.composite);
}
template <PhotoEffect effect>
void from_json(const Json& json, PhotoEffectParams<effect>& params) {
    requireObject(json, "photo effect");
    readComposite(json, params.composite);
}
template <PhotoEffect effect>
FilterImage render(const FilterImage& input, const PhotoEffectParams<effect>& params, const Textures* textures) {
    return composited(input, params.composite, textures, [&] { return photoEffect(input, effect); });
}

// Writes the composite's keys after the class's own; reads both.
void to_json(Json& json, const NoiseCompositeParams& params);
void from_json(const Json& json, NoiseCompositeParams& params);
FilterImage render(const FilterImage& input, const NoiseCompositeParams& params, const Textures* textures);

void to_json(Json& json, const BlurCompositeParams& params);
void from_json(const Json& json, BlurCompositeParams& params);
FilterImage render(const FilterImage& input, const BlurCompositeParams& params, const Textures* textures);

void to_json(Json& json, const ScaleCompositeParams& params);
void from_json(const Json& json, ScaleCompositeParams& params);
FilterImage render(const FilterImage& input, const ScaleCompositeParams& params, const Textures* textures);

void to_json(Json& json, const ColorCompositeParams& params);
void from_json(const Json& json, ColorCompositeParams& params);
FilterImage render(const FilterImage& input, const ColorCompositeParams& params, const Textures* textures);

void to_json(Json& json, const GradientCompositeParams& params);
void from_json(const Json& json, GradientCompositeParams& params);
FilterImage render(const FilterImage& input, const GradientCompositeParams& params, const Textures* textures);


class OVFilterNoiseComposite : public CompositeFilter<OVFilterNoiseComposite, NoiseCompositeParams> {
public:
    FilterName name() const override { return FilterName::OVFilterNoiseComposite; }
};

class OVFilterBlurComposite : public CompositeFilter<OVFilterBlurComposite, BlurCompositeParams> {
public:
    FilterName name() const override { return FilterName::OVFilterBlurComposite; }
};

class OVFilterScaleComposite : public CompositeFilter<OVFilterScaleComposite, ScaleCompositeParams> {
public:
    FilterName name() const override { return FilterName::OVFilterScaleComposite; }
};

class OVFilterColorComposite : public CompositeFilter<OVFilterColorComposite, ColorCompositeParams> {
public:
    FilterName name() const override { return FilterName::OVFilterColorComposite; }
};

class OVFilterGradientComposite : public CompositeFilter<OVFilterGradientComposite, GradientCompositeParams> {
public:
    FilterName name() const override { return FilterName::OVFilterGradientComposite; }
};

class OVFilterEffectProcess
    : public CompositeFilter<OVFilterEffectProcess, PhotoEffectParams<PhotoEffect::process>> {
public:
    FilterName name() const override { return FilterName::OVFilterEffectProcess; }
};

class OVFilterEffectInstant
    : public CompositeFilter<OVFilterEffectInstant, PhotoEffectParams<PhotoEffect::instant>> {
public:
    FilterName name() const override { return FilterName::OVFilterEffectInstant; }
};

class OVFilterEffectNoir : public CompositeFilter<OVFilterEffectNoir, PhotoEffectParams<PhotoEffect::noir>> {
public:
    FilterName name() const override { return FilterName::OVFilterEffectNoir; }
};

} // namespace pluff

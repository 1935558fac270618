#pragma once
// Blending a layer over the image: the compositing names packs store and the W3C compositing and
// blending formulas (Compositing and Blending Level 1) that render them, on the filters' working
// image (linear light, straight alpha).
//
// For a backdrop pixel Cb with alpha αb, a layer pixel Cs with alpha αs and a weight w (the
// composite's opacity times its mask):
// - The layer's alpha counts as αs · w.
// - Blend modes (…BlendMode): the layer colour becomes Cs' = (1 − αb) · Cs + αb · B(Cb, Cs), with
//   B the mode's function below, and is composited source-over:
//     co = αs · Cs' + (1 − αs) · αb · Cb,   αo = αs + (1 − αs) · αb   (co premultiplied).
// - Porter-Duff operators (…Compositing): co = αs · Cs · Fa + αb · Cb · Fb, αo = αs · Fa + αb · Fb, with
//   (Fa, Fb) = (1, 1 − αs) for source-over, (αb, 1 − αs) for source-atop, (αb, 0) for source-in and
//   (1 − αb, 0) for source-out. Addition adds premultiplied colour and alpha (alpha at most 1);
//   maximum and minimum take the larger or smaller premultiplied component.
// - Separable B: multiply Cb·Cs; screen Cb + Cs − Cb·Cs; overlay = hard-light with the arguments
//   swapped; darken min; lighten max; colour dodge Cb / (1 − Cs) (0 for Cb = 0, 1 when Cs ≥ 1);
//   colour burn 1 − (1 − Cb) / Cs (1 for Cb ≥ 1, 0 when Cs ≤ 0); hard light multiply(Cb, 2Cs) for
//   Cs ≤ ½, else screen(Cb, 2Cs − 1); soft light the W3C formula; difference |Cb − Cs|; exclusion
//   Cb + Cs − 2·Cb·Cs; linear dodge Cb + Cs; linear burn Cb + Cs − 1; subtract Cb − Cs; divide
//   Cb / Cs (1 when Cs ≤ 0); pin light min(Cb, 2Cs) for Cs ≤ ½, else max(Cb, 2Cs − 1).
// - Non-separable B (W3C Lum = 0.3 R + 0.59 G + 0.11 B, with SetLum, SetSat and ClipColor):
//   hue SetLum(SetSat(Cs, Sat(Cb)), Lum(Cb)); saturation SetLum(SetSat(Cb, Sat(Cs)), Lum(Cb));
//   colour SetLum(Cs, Lum(Cb)); luminosity SetLum(Cb, Lum(Cs)).
// - An empty or unknown name yields the layer itself: the result is the layer where w = 1, mixed
//   (premultiplied) with the image by w elsewhere.
// Colour values outside 0…1 are taken as they are; only the weight is clamped to 0…1.

#include "Pluff/Filters/FilterImage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

enum class BlendMode {
    sourceOver, sourceAtop, sourceIn, sourceOut, addition, maximum, minimum,
    multiply, screen, overlay, darken, lighten, colorDodge, colorBurn, hardLight, softLight,
    difference, exclusion, linearDodge, linearBurn, subtract, divide, pinLight,
    hue, saturation, color, luminosity,
};

// The compositing names the composite filters render, in the order editors list them.
const std::vector<std::string>& blendFilterNames();
// The mode a stored name selects; none for an empty or unknown name.
std::optional<BlendMode> blendMode(std::string_view name);

// `layer` over `image` by `mode` (none: the layer itself), weighted by `weight`: a constant, or,
// when `weightImage` is given (one band, 0…1), that image times the constant. Both images have the
// image's size; the result too.
FilterImage blendLayer(const FilterImage& image, const FilterImage& layer, std::optional<BlendMode> mode,
                       double weight, const std::optional<vips::VImage>& weightImage = std::nullopt);

} // namespace pluff

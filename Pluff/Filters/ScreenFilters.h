#pragma once
// The stereoscopic, retro-screen and blown-highlight looks. The parameters are the stored ones;
// each look is our own design, its formula given with its parameters. Coordinates: u and v run
// from −1 at the left/top edge to 1 at the right/bottom edge through the pixel centres; L is the
// image's long edge in pixels. All work on linear light; alpha passes through.
//
// Scaling: where moving the parameters to their identities fades the look, they move linearly,
// unclamped (stereoscopic, RGB offset, scan lines). Where the identities equal the defaults
// (curvature, vignette) or there are no parameters (blown highlighter), the output is blended with
// the input by the intensity instead (`mix`, not stored: 1 when read; t = 0 gives the input, t ≥ 1
// the full look).
// Rendering takes non-finite parameters as their identities (defaults where there are none) and
// bounds the shifts and periods that drive cost, as noted per class.

#include "Pluff/Filters/FilterParameter.h"
#include "Pluff/Filters/OVFilter.h"

namespace pluff {

// Red–cyan depth: the red band is taken from a copy enlarged by 1 + (scale − 1) / 25 about the
// centre (the bands part towards the edges, at most 2 % of the half-width at scale 2); green and
// blue stay. The result is mixed with the input by `intensity`.
struct StereoscopicParams {
    static constexpr auto scaleParameter = numberParameter("scale", 1, 1, 1, 2);
    static constexpr auto intensityParameter = numberParameter("intensity", 1, 0, 0, 1);
    double scale = scaleParameter.defaultValue;
    double intensity = intensityParameter.defaultValue;
};

// Misregistered colour guns: red is shifted left and blue right by d = (offset − 1) · L / 1000
// pixels (so an offset of 1 is none), d held within ±L / 10.
struct ScreenRGBOffsetParams {
    static constexpr auto offsetParameter = numberParameter("offset", 1.5, 1, 0.1, 50);
    double offset = offsetParameter.defaultValue;
};

// Scan lines: row y is multiplied by m(y) = 1 − (1 − intensity) · (½ + ½ cos(2π y / p)),
// with the line period p = L · (0.002 + 50 · scale) pixels, at least 2. An intensity of 1 draws no
// lines; below 1 the lines darken, above 1 they brighten.
struct ScreenScanLinesParams {
    static constexpr auto intensityParameter = numberParameter("intensity", 0.4, 1, 0, 6);
    static constexpr auto scaleParameter = numberParameter("scale", 0.00008, 1, 0, 2);
    double intensity = intensityParameter.defaultValue;
    double scale = scaleParameter.defaultValue;
};

// Curved glass: the picture at (u, v) is taken from (u · (1 + ¼ (v / c)²), v · (1 + ¼ (u / c)²)) with
// c = `curvature` (smaller bends more), held within 0.05…1000; points that fall outside the picture
// are opaque black.
struct ScreenCurvatureParams {
    static constexpr auto curvatureParameter = numberParameter("curvature", 1.5, 1.5, 0.1, 3);
    double curvature = curvatureParameter.defaultValue;
    double mix = 1;
};

// Tube vignette: colour × clamp(1 − vignetteX · |u|^(2c) − vignetteY · |v|^(2c), 0, 1) with
// c = `curvature` (held within 0.01…100): the larger c, the more the darkening keeps to the edges.
struct ScreenVignetteParams {
    static constexpr auto vignetteXParameter = numberParameter("vignetteX", 0.1, 0.1, 0, 3);
    static constexpr auto vignetteYParameter = numberParameter("vignetteY", 1, 1, 0, 3);
    static constexpr auto curvatureParameter = numberParameter("curvature", 1.5, 1.5, 0, 3);
    double vignetteX = vignetteXParameter.defaultValue;
    double vignetteY = vignetteYParameter.defaultValue;
    double curvature = curvatureParameter.defaultValue;
    double mix = 1;
};

// Blown highlights: h = smoothstep(0.3, 0.9, Y) of each pixel's linear luminance Y; a glow, the
// Gaussian blur (radius L / 80) of colour · h, is added; then the pixel is mixed towards white by
// 0.8 · h².
struct BlownHighlighterParams {
    double mix = 1;
};

void to_json(Json& json, const StereoscopicParams& params);
void from_json(const Json& json, StereoscopicParams& params);
StereoscopicParams scaledBy(const StereoscopicParams& params, double intensity);
FilterImage render(const FilterImage& input, const StereoscopicParams& params, const Textures* textures);

void to_json(Json& json, const ScreenRGBOffsetParams& params);
void from_json(const Json& json, ScreenRGBOffsetParams& params);
ScreenRGBOffsetParams scaledBy(const ScreenRGBOffsetParams& params, double intensity);
FilterImage render(const FilterImage& input, const ScreenRGBOffsetParams& params, const Textures* textures);

void to_json(Json& json, const ScreenScanLinesParams& params);
void from_json(const Json& json, ScreenScanLinesParams& params);
ScreenScanLinesParams scaledBy(const ScreenScanLinesParams& params, double intensity);
FilterImage render(const FilterImage& input, const ScreenScanLinesParams& params, const Textures* textures);

void to_json(Json& json, const ScreenCurvatureParams& params);
void from_json(const Json& json, ScreenCurvatureParams& params);
ScreenCurvatureParams scaledBy(const ScreenCurvatureParams& params, double intensity);
FilterImage render(const FilterImage& input, const ScreenCurvatureParams& params, const Textures* textures);

void to_json(Json& json, const ScreenVignetteParams& params);
void from_json(const Json& json, ScreenVignetteParams& params);
ScreenVignetteParams scaledBy(const ScreenVignetteParams& params, double intensity);
FilterImage render(const FilterImage& input, const ScreenVignetteParams& params, const Textures* textures);

void to_json(Json& json, const BlownHighlighterParams& params);
void from_json(const Json& json, BlownHighlighterParams& params);
BlownHighlighterParams scaledBy(const BlownHighlighterParams& params, double intensity);
FilterImage render(const FilterImage& input, const BlownHighlighterParams& params, const Textures* textures);

class OVFilterStereoscopic : public ParameterFilter<OVFilterStereoscopic, StereoscopicParams> {
public:
    FilterName name() const override { return FilterName::OVFilterStereoscopic; }
};

class OVFilterScreenRGBOffset : public ParameterFilter<OVFilterScreenRGBOffset, ScreenRGBOffsetParams> {
public:
    FilterName name() const override { return FilterName::OVFilterScreenRGBOffset; }
};

class OVFilterScreenScanLines : public ParameterFilter<OVFilterScreenScanLines, ScreenScanLinesParams> {
public:
    FilterName name() const override { return FilterName::OVFilterScreenScanLines; }
};

class OVFilterScreenCurvature : public ParameterFilter<OVFilterScreenCurvature, ScreenCurvatureParams> {
public:
    FilterName name() const override { return FilterName::OVFilterScreenCurvature; }
};

class OVFilterScreenVignette : public ParameterFilter<OVFilterScreenVignette, ScreenVignetteParams> {
public:
    FilterName name() const override { return FilterName::OVFilterScreenVignette; }
};

class OVFilterBlownHighlighter : public ParameterFilter<OVFilterBlownHighlighter, BlownHighlighterParams> {
public:
    FilterName name() const override { return FilterName::OVFilterBlownHighlighter; }
};

} // namespace pluff

#pragma once
// The blur filters (blur, zoom blur, unsharp mask) and the blurs they and the blur composite run.
//
// Blurs work on premultiplied linear light, with the image's edge pixels extended outward, so no
// dark or transparent border creeps in and the result keeps the input's size. Radii are in pixels
// of the image being filtered; with `scalesWithImage` a radius is measured on a 1000-pixel long
// edge instead (pixels = radius × long edge / 1000), so a look is the same at every image size.
//
// Cost is bounded whatever a pack says: a radius that is not finite counts as 0 (the identity), a
// negative one as 0, and radii are held to twice the image's long edge (beyond that the picture
// is flat anyway). Wide blurs run on a reduced copy and are scaled back up, so their cost does not
// grow with the radius.
//
// Scaling (`scaledBy`): radii and amounts move linearly to their identity 0, unclamped; names,
// switches and the zoom centre are kept.

#include "Pluff/Filters/FilterParameter.h"
#include "Pluff/Filters/OVFilter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

enum class BlurKind {
    gaussian, // "CIGaussianBlur": a Gaussian whose standard deviation is the radius
    box,      // "CIBoxBlur": the mean of a square of side 2 · radius + 1
    disc,     // "CIDiscBlur": the mean of a disc of that radius
    zoom,     // "OVFilterZoomBlur": the zoom blur below, about the image centre
};

// The blur names the blur filters render, in the order editors list them ("OVFilterZoomBlur" last).
const std::vector<std::string>& blurFilterNames();
// The kind a stored name selects; none for an empty or unknown name.
std::optional<BlurKind> blurKind(std::string_view name);

// The radius in pixels of `image` for a stored radius (see the header comment).
double blurRadiusInPixels(double radius, bool scalesWithImage, const FilterImage& image);

// The input blurred by `kind` with a radius in pixels (bounded as above); 0 gives the input.
FilterImage blurred(const FilterImage& input, BlurKind kind, double radius);

// Zoom blur: each pixel p becomes the mean of the picture along the line from p towards the centre
// c, over the points c + (p − c) · s for s from 1 down to 1 − L / D, where D is the distance from c
// to the farthest corner and L = radius: the streak is `radius` pixels long at that corner and
// shrinks towards the centre. L is held below 0.9 · D. `center` is a position: fractions of the
// image's width and height from its top-left corner.
FilterImage zoomBlurred(const FilterImage& input, double radius, Point center);

// Blur: the blur named by `blurFilterName` with `radius`; an empty or unknown name draws nothing
// (the input comes back).
struct BlurParams {
    static constexpr auto radiusParameter = numberParameter("radius", 0, 0, 0, 10, AttributeType::distance);
    double radius = radiusParameter.defaultValue;
    std::string blurFilterName;
    bool scalesWithImage = false;
};

// Zoom blur about `center` (default: the image centre).
struct ZoomBlurParams {
    static constexpr auto radiusParameter = numberParameter("radius", 0, 0, 0, 200, AttributeType::distance);
    static constexpr FilterParameter<Point> centerParameter{"center", {0.5, 0.5}, {0.5, 0.5}, {0, 0}, {1, 1},
                                                            AttributeType::position};
    double radius = radiusParameter.defaultValue;
    Point center = centerParameter.defaultValue;
};

// Unsharp mask: out = x + intensity · (x − gaussian(x, radius)) on each colour band.
struct UnsharpMaskParams {
    static constexpr auto radiusParameter = numberParameter("radius", 2.5, 0, 0, 100, AttributeType::distance);
    static constexpr auto intensityParameter = numberParameter("intensity", 0.5, 0, 0, 1);
    double radius = radiusParameter.defaultValue;
    double intensity = intensityParameter.defaultValue;
    bool scalesWithImage = false;
};

void to_json(Json& json, const BlurParams& params);
void from_json(const Json& json, BlurParams& params);
BlurParams scaledBy(const BlurParams& params, double intensity);
FilterImage render(const FilterImage& input, const BlurParams& params, const Textures* textures);

void to_json(Json& json, const ZoomBlurParams& params);
void from_json(const Json& json, ZoomBlurParams& params);
ZoomBlurParams scaledBy(const ZoomBlurParams& params, double intensity);
FilterImage render(const FilterImage& input, const ZoomBlurParams& params, const Textures* textures);

void to_json(Json& json, const UnsharpMaskParams& params);
void from_json(const Json& json, UnsharpMaskParams& params);
UnsharpMaskParams scaledBy(const UnsharpMaskParams& params, double intensity);
FilterImage render(const FilterImage& input, const UnsharpMaskParams& params, const Textures* textures);

class OVFilterBlur : public ParameterFilter<OVFilterBlur, BlurParams> {
public:
    FilterName name() const override { return FilterName::OVFilterBlur; }
};

class OVFilterZoomBlur : public ParameterFilter<OVFilterZoomBlur, ZoomBlurParams> {
public:
    FilterName name() const override { return FilterName::OVFilterZoomBlur; }
};

class OVFilterUnsharpMask : public ParameterFilter<OVFilterUnsharpMask, UnsharpMaskParams> {
public:
    FilterName name() const override { return FilterName::OVFilterUnsharpMask; }
};

} // namespace pluff

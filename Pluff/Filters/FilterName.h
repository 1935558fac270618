#pragma once
// The filter-name registry: every kind of filter step an effect can hold, in declaration order,
// with its stored text value (the case name itself), its user-visible name and the factory that
// makes a filter object of the kind's class.
//
// - The three CI… kinds are older names of the colour matrix, colour controls and white point
//   steps. They have no class: a step of such a kind gets no filter (and draws nothing), and they
//   are not offered when inserting a step.
// - JSON: the text value ("OVFilterGammaAdjust"); an unknown text throws pluff::Error
//   ("decodingFailed").

#include "PluffCore/Base/Json.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pluff {

class OVFilter;

enum class FilterName {
    CIColorMatrix,
    CIColorControls,
    CIWhitePointAdjust,
    OVFilterUnsharpMask,
    OVFilterBlur,
    OVFilterZoomBlur,
    OVFilterGammaAdjust,
    OVFilterExposureAdjust,
    OVFilterColorControls,
    OVFilterColorMatrix,
    OVFilterColorGrade,
    OVFilterColorCube,
    OVFilterNoiseComposite,
    OVFilterBlurComposite,
    OVFilterScaleComposite,
    OVFilterTextureComposite,
    OVFilterColorComposite,
    OVFilterGradientComposite,
    OVFilterTextureTile,
    OVFilterWhitePointAdjust,
    OVFilterStereoscopic,
    OVFilterTextureBorder,
    OVFilterEffectProcess,
    OVFilterEffectInstant,
    OVFilterEffectNoir,
    OVFilterScreenRGBOffset,
    OVFilterScreenScanLines,
    OVFilterScreenCurvature,
    OVFilterScreenVignette,
    OVFilterBlownHighlighter,
};

// Every kind, in declaration order (30).
extern const std::array<FilterName, 30> allFilterNames;

std::string_view textValue(FilterName name);
std::optional<FilterName> filterNameFromText(std::string_view text);
void to_json(Json& json, FilterName name);
void from_json(const Json& json, FilterName& name);

// Every kind except the three CI… kinds, in declaration order (27).
std::vector<FilterName> insertableCases();

// "Color Matrix", "Gamma Adjust", … "Blown Highlighter".
std::string_view displayName(FilterName name);

// A new filter of the kind's class with its default parameters; none for a kind without a class.
std::unique_ptr<OVFilter> makeFilter(FilterName name);
// A filter of the kind's class read from a step's filter object (the class's `decode`); none for a
// kind without a class. Throws pluff::Error("decodingFailed") when the object does not decode.
std::unique_ptr<OVFilter> decodeFilter(FilterName name, const Json& json);

} // namespace pluff

/*
 * Links each filter kind to its stored text, its display name and the class that carries it out.
 * Stored text becomes a kind by a search through the list of all kinds, and the kind then selects
 * a class in makeFilter, whose new object decodeFilter fills from JSON. The enumeration, the list,
 * the text table and the switch describe the same kinds separately, so a new kind has to be
 * entered in all four. The tables are constant, and each filter made belongs to the caller.
 */
#include "Pluff/Filters/FilterName.h"

#include "Pluff/Filters/BlurFilters.h"
#include "Pluff/Filters/ColorFilters.h"
#include "Pluff/Filters/CompositeFilters.h"
#include "Pluff/Filters/OVFilter.h"
#include "Pluff/Filters/OVFilterColorCube.h"
#include "Pluff/Filters/OVFilterColorGrade.h"
#include "Pluff/Filters/ScreenFilters.h"
#include "Pluff/Filters/TextureFilters.h"

#include "PluffCore/Base/EnumText.h"

#include <string>

namespace pluff {

// The text lookups search this list and insertableCases walks it, so a kind left out could be
// neither read nor offered. Too few entries would still compile: the rest would be filled with
// value 0, which is CIColorMatrix.
const std::array<FilterName, 30> allFilterNames{
    FilterName::CIColorMatrix,           FilterName::CIColorControls,          FilterName::CIWhitePointAdjust,
    FilterName::OVFilterUnsharpMask,     FilterName::OVFilterBlur,             FilterName::OVFilterZoomBlur,
    FilterName::OVFilterGammaAdjust,     FilterName::OVFilterExposureAdjust,   FilterName::OVFilterColorControls,
    FilterName::OVFilterColorMatrix,     FilterName::OVFilterColorGrade,       FilterName::OVFilterColorCube,
    FilterName::OVFilterNoiseComposite,  FilterName::OVFilterBlurComposite,    FilterName::OVFilterScaleComposite,
    FilterName::OVFilterTextureComposite, FilterName::OVFilterColorComposite,  FilterName::OVFilterGradientComposite,
    FilterName::OVFilterTextureTile,     FilterName::OVFilterWhitePointAdjust, FilterName::OVFilterStereoscopic,
    FilterName::OVFilterTextureBorder,   FilterName::OVFilterEffectProcess,    FilterName::OVFilterEffectInstant,
    FilterName::OVFilterEffectNoir,      FilterName::OVFilterScreenRGBOffset,  FilterName::OVFilterScreenScanLines,
    FilterName::OVFilterScreenCurvature, FilterName::OVFilterScreenVignette,   FilterName::OVFilterBlownHighlighter,
};

namespace {

// The text is the stored form and the display name is for people. Only the text identifies a kind:
// "Color Matrix" is the display name of both CIColorMatrix and OVFilterColorMatrix. Both views
// point at string literals, so they stay valid for the whole run.
struct NameTexts {
    std::string_view text;
    std::string_view display;
};

// Indexed by the enumeration's value.
constexpr NameTexts nameTexts[] = {
    {"CIColorMatrix", "Color Matrix"},
    {"CIColorControls", "Color Controls"},
    {"CIWhitePointAdjust", "White Point Adjust"},
    {"OVFilterUnsharpMask", "Unsharp Mask"},
    {"OVFilterBlur", "Blur"},
    {"OVFilterZoomBlur", "Zoom Blur"},
    {"OVFilterGammaAdjust", "Gamma Adjust"},
    {"OVFilterExposureAdjust", "Exposure Adjust"},
    {"OVFilterColorControls", "Color Controls"},
    {"OVFilterColorMatrix", "Color Matrix"},
    {"OVFilterColorGrade", "Color Grade"},
    {"OVFilterColorCube", "Color Cube"},
    {"OVFilterNoiseComposite", "Noise Composite"},
    {"OVFilterBlurComposite", "Blur Composite"},
    {"OVFilterScaleComposite", "Scale Composite"},
    {"OVFilterTextureComposite", "Texture Composite"},
    {"OVFilterColorComposite", "Color Composite"},
    {"OVFilterGradientComposite", "Gradient Composite"},
    {"OVFilterTextureTile", "Texture Tile"},
    {"OVFilterWhitePointAdjust", "White Point Adjust"},
    {"OVFilterStereoscopic", "Stereoscopic"},
    {"OVFilterTextureBorder", "Texture Border"},
    {"OVFilterEffectProcess", "Effect Process"},
    {"OVFilterEffectInstant", "Effect Instant"},
    {"OVFilterEffectNoir", "Effect Noir"},
    {"OVFilterScreenRGBOffset", "Screen RGB Offset"},
    {"OVFilterScreenScanLines", "Screen Scan Lines"},
    {"OVFilterScreenCurvature", "Screen Curvature"},
    {"OVFilterScreenVignette", "Screen Vignette"},
    {"OVFilterBlownHighlighter", "Blown Highlighter"},
};
// Guards the number of rows, not their order. Two swapped rows would compile and give two kinds
// each other's names, so a new row goes at the position of its enumerator.
static_assert(std::size(nameTexts) == 30);

// Gives the new object as a pointer to the base class, so all cases of makeFilter share one return
// type. Filter must derive from OVFilter and be constructible without arguments.
template <class Filter>
std::unique_ptr<OVFilter> make() {
    return std::make_unique<Filter>();
}

} // namespace

// The value is used directly as the row index, with no range check, so name must be a declared
// enumerator. OVFilterBlur has the value 4 and reads the fifth row.
std::string_view textValue(FilterName name) { return nameTexts[std::size_t(name)].text; }
std::string_view displayName(FilterName name) { return nameTexts[std::size_t(name)].display; }

// An unknown text shows as an empty optional here, whereas from_json throws for it.
std::optional<FilterName> filterNameFromText(std::string_view text) { return enumFromText(allFilterNames, text); }

// Writes the text rather than the number, so reordering the enumeration leaves stored JSON
// readable. Changing a text in the table does not: data saved under the old one would no longer
// match.
void to_json(Json& json, FilterName name) { json = std::string(textValue(name)); }
void from_json(const Json& json, FilterName& name) { name = readEnumText(json, allFilterNames, "name"); }

// Works by exclusion: a kind added to allFilterNames is offered at once, so it needs a class in
// makeFilter by then. The vector is built anew on each call.
std::vector<FilterName> insertableCases() {
    std::vector<FilterName> names;
    for (FilterName name : allFilterNames)
        if (name != FilterName::CIColorMatrix && name != FilterName::CIColorControls &&
            name != FilterName::CIWhitePointAdjust)
            names.push_back(name);
    return names;
}

std::unique_ptr<OVFilter> makeFilter(FilterName name) {
    // There is no default case, which lets compilers warn when an enumerator is not handled.
    switch (name) {
    // Older names without a class of their own.
    case FilterName::CIColorMatrix:
    case FilterName::CIColorControls:
    // Null is a regular result for these three kinds, not an error, so callers must test the
    // pointer before using it.
    case FilterName::CIWhitePointAdjust: return nullptr;

    // Tone and blur.
    case FilterName::OVFilterUnsharpMask: return make<OVFilterUnsharpMask>();
    // The pairing of kind and class is made only here. Any class derived from OVFilter would
    // compile in any case, so a wrong pairing shows only when the filter runs.
    case FilterName::OVFilterBlur: return make<OVFilterBlur>();
    case FilterName::OVFilterZoomBlur: return make<OVFilterZoomBlur>();
    case FilterName::OVFilterGammaAdjust: return make<OVFilterGammaAdjust>();
    case FilterName::OVFilterExposureAdjust: return make<OVFilterExposureAdjust>();
    case FilterName::OVFilterColorControls: return make<OVFilterColorControls>();
    case FilterName::OVFilterColorMatrix: return make<OVFilterColorMatrix>();

    // Colour grade and look-up table.
    case FilterName::OVFilterColorGrade: return make<OVFilterColorGrade>();
    case FilterName::OVFilterColorCube: return make<OVFilterColorCube>();

    // Composites, textures, photo effects and screens.
    case FilterName::OVFilterNoiseComposite: return make<OVFilterNoiseComposite>();
    case FilterName::OVFilterBlurComposite: return make<OVFilterBlurComposite>();
    case FilterName::OVFilterScaleComposite: return make<OVFilterScaleComposite>();
    case FilterName::OVFilterTextureComposite: return make<OVFilterTextureComposite>();
    case FilterName::OVFilterColorComposite: return make<OVFilterColorComposite>();
    case FilterName::OVFilterGradientComposite: return make<OVFilterGradientComposite>();
    case FilterName::OVFilterTextureTile: return make<OVFilterTextureTile>();

    // White point (tone).
    case FilterName::OVFilterWhitePointAdjust: return make<OVFilterWhitePointAdjust>();

    case FilterName::OVFilterStereoscopic: return make<OVFilterStereoscopic>();
    case FilterName::OVFilterTextureBorder: return make<OVFilterTextureBorder>();
    case FilterName::OVFilterEffectProcess: return make<OVFilterEffectProcess>();
    case FilterName::OVFilterEffectInstant: return make<OVFilterEffectInstant>();
    case FilterName::OVFilterEffectNoir: return make<OVFilterEffectNoir>();
    case FilterName::OVFilterScreenRGBOffset: return make<OVFilterScreenRGBOffset>();
    case FilterName::OVFilterScreenScanLines: return make<OVFilterScreenScanLines>();
    case FilterName::OVFilterScreenCurvature: return make<OVFilterScreenCurvature>();
    case FilterName::OVFilterScreenVignette: return make<OVFilterScreenVignette>();
    case FilterName::OVFilterBlownHighlighter: return make<OVFilterBlownHighlighter>();
    }
    // Reached only by a value that matches no case; the caller sees the same null as for a kind
    // without a class.
    return nullptr;
}

std::unique_ptr<OVFilter> decodeFilter(FilterName name, const Json& json) {
    auto filter = makeFilter(name);
    // For a kind without a class the JSON is not looked at, so even a malformed object gives null
    // instead of an error. Otherwise decode works on an object that starts with its default
    // parameters. If it throws, the unique_ptr frees the half-read filter and the caller gets only
    // the exception.
    if (filter) filter->decode(json);
    return filter;
}

} // namespace pluff

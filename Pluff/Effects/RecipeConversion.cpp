/*
 * Turns recipe layers into filter steps, reads filter steps back into recipe layers, and merges a
 * recipe into an effect. Going out, filterStep visits the layer with MakeStep, which fills in the
 * params of a new filter. Coming back, expressedStep calls layerOf, and a value without a recipe
 * form is thrown as Inexpressible and ends up as a note. fromEffect gathers these results for a
 * whole effect, and replacedSteps uses the same reading to decide which steps give way to a
 * recipe's. Both directions share the name tables, so a change to one direction usually needs its
 * mirror in the other.
 */
#include "Pluff/Effects/RecipeConversion.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Filters/BlurFilters.h"
#include "Pluff/Filters/ColorFilters.h"
#include "Pluff/Filters/CompositeFilters.h"
#include "Pluff/Filters/OVFilterColorGrade.h"
#include "Pluff/Filters/TextureFilters.h"

namespace pluff {

using Recipe = EffectRecipe;
using Kind = Recipe::Kind;

namespace {

// The position in this table is the link between a blend and its name. toComposite indexes it with
// the blend's value, while fromComposite takes the case at the same position in Recipe::allBlends,
// so all three orders must agree. Position 2, for instance, writes CIScreenBlendMode for the blend
// of value 2 and reads it back as allBlends[2].
constexpr std::array<const char*, 9> compositingNames{
    "CISourceOverCompositing", "CIMultiplyBlendMode",  "CIScreenBlendMode",
    "CIOverlayBlendMode",      "CISoftLightBlendMode", "CIHardLightBlendMode",
    "CIColorBlendMode",        "CILuminosityBlendMode", "CILightenBlendMode"};
// Held to the same rule as the blend names: the order follows both the values of Recipe::BlurType
// and Recipe::allBlurTypes.
constexpr std::array<const char*, 3> blurNames{"CIGaussianBlur", "CIBoxBlur", "CIDiscBlur"};

// Looks a name up by its text and returns the case at the same position. Both arrays share N, so a
// name added without its case does not compile; a wrong order, though, does compile and gives
// wrong cases.
template <class E, std::size_t N>
std::optional<E> caseNamed(const std::array<const char*, N>& names, const std::array<E, N>& cases, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i]) return cases[i];
    return std::nullopt;
}

// Why a step cannot be expressed; thrown while a step is read back and turned into its note.
struct Inexpressible {
    // Follows "<display name>: " in a note, so it is worded as a clause with no capital and no
    // full stop.
    std::string why;
};

// ---- texture references

void toTexture(const Recipe::TextureRef& ref, std::string& name, TextureSearchType& type) {
    // A missing string and an empty one count the same, and a name wins over a tag. With name ""
    // and tag "dust" the result is "dust" with search type tag. Each branch sets both outputs, so
    // nothing from an earlier reference is left behind.
    if (!ref.name.value_or("").empty()) {
        name = *ref.name;
        type = TextureSearchType::name;
    } else if (!ref.tag.value_or("").empty()) {
        name = *ref.tag;
        type = TextureSearchType::tag;
    } else {
        name.clear();
        type = TextureSearchType::none;
    }
}

// Search type none wins over a name that is still filled in, and an empty name wins over the type.
// Both cases give two empty strings, which toTexture turns back into an empty name and type none.
Recipe::TextureRef fromTexture(const std::string& name, TextureSearchType type) {
    if (name.empty() || type == TextureSearchType::none) return {"", ""};
    return type == TextureSearchType::name ? Recipe::TextureRef{name, ""} : Recipe::TextureRef{"", name};
}

// ---- the composite layers' shared members

template <class L>
CompositeParams toComposite(const L& layer) {
    // Members not set here keep the defaults of CompositeParams. That includes
    // maskTextureShouldMatchInputImageOrientation, which must default to true: fromComposite
    // refuses a named mask without it, so the step just made could not be read back.
    CompositeParams composite;
    composite.compositeAlpha = layer.amount;
    // The index is not checked, so each blend a layer can hold needs an entry in the table.
    composite.compositeFilterName = compositingNames[std::size_t(layer.blend)];
    if (layer.mask) toTexture(*layer.mask, composite.mask.maskTextureName, composite.mask.maskTextureSearchType);
    return composite;
}

// Fills amount, blend and mask of any layer that has them, replacing what the caller put there.
// All the refusals come before the first assignment, so a throw leaves the layer as it was.
template <class L>
void fromComposite(const CompositeParams& composite, L& layer) {
    const auto blend = caseNamed(compositingNames, Recipe::allBlends, composite.compositeFilterName);
    if (!blend) {
        // An empty name gets its own reason, as the general one would show a pair of empty quotes.
        if (composite.compositeFilterName.empty()) throw Inexpressible{"it has no blend"};
        throw Inexpressible{"its blend “" + composite.compositeFilterName + "” has no recipe form"};
    }
    // A recipe's mask always turns to the image's orientation; one that keeps its own can't be
    // written, or it would come back turning.
    if (composite.mask.maskTextureSearchType != TextureSearchType::none && !composite.mask.maskTextureName.empty() &&
        !composite.mask.maskTextureShouldMatchInputImageOrientation)
        throw Inexpressible{"its mask doesn’t turn with the image"};
    layer.amount = composite.compositeAlpha;
    layer.blend = *blend;
    // The mask is set even when the step has none; it then holds two empty strings instead of
    // being absent.
    layer.mask = fromTexture(composite.mask.maskTextureName, composite.mask.maskTextureSearchType);
}

// The reverse of indexing blurNames: "CIBoxBlur" is at position 1 and gives allBlurTypes[1]. Any
// other text, the empty one included, throws, so callers need no check of their own.
Recipe::BlurType recipeBlur(const std::string& name) {
    if (auto blur = caseNamed(blurNames, Recipe::allBlurTypes, name)) return *blur;
    if (name.empty()) throw Inexpressible{"it has no blur"};
    throw Inexpressible{"its blur “" + name + "” has no recipe form"};
}

// Recipes have no field for this flag and MakeStep writes it as true, so a step with it off would
// come back changed. The word passed as what goes into the note, as in "its grain doesn’t scale
// with the image".
void requireScaling(bool scalesWithImage, const char* what = "radius") {
    if (!scalesWithImage) throw Inexpressible{std::string("its ") + what + " doesn’t scale with the image"};
}

Color filterColour(const Recipe::Color& c) { return Color::rgba(c.r, c.g, c.b, c.a); }
Recipe::Color recipeColour(const Color& c) { return {c.red, c.green, c.blue, c.alpha}; }
// Indexes 0 to 3 are x, y, z and w. recipeRow has to undo this in the same order, or a matrix read
// back would have its columns swapped.
FilterVector filterVector(const std::array<double, 4>& v) { return {v[0], v[1], v[2], v[3]}; }
std::array<double, 4> recipeRow(const FilterVector& v) { return {v.x, v.y, v.z, v.w}; }

// ---- layer → filter

template <class F>
std::shared_ptr<Filter> stepWith(FilterName name, typename F::ParamsType params) {
    auto step = std::make_shared<Filter>(name);
    // The cast is not checked. F must be the class that a Filter made with this name holds, so the
    // two arguments at each call have to be changed together.
    static_cast<F&>(*step->filter()).setParams(std::move(params));
    return step;
}

// The visitor for a step's layer, with an overload for each kind of layer. Most params are brace
// lists matched to the members by position: {saturation, brightness, contrast} would still compile
// if two members of that params struct changed places, and the values would then land in the wrong
// ones.
struct MakeStep {
    std::shared_ptr<Filter> operator()(const Recipe::ColorMatrix& v) const {
        return stepWith<OVFilterColorMatrix>(FilterName::OVFilterColorMatrix,
                                             {filterVector(v.r), filterVector(v.g), filterVector(v.b),
                                              filterVector(v.a), filterVector(v.bias)});
    }
    std::shared_ptr<Filter> operator()(const Recipe::ColorControls& v) const {
        return stepWith<OVFilterColorControls>(FilterName::OVFilterColorControls, {v.saturation, v.brightness, v.contrast});
    }
    std::shared_ptr<Filter> operator()(const Recipe::Exposure& v) const {
        return stepWith<OVFilterExposureAdjust>(FilterName::OVFilterExposureAdjust, {v.ev});
    }
    std::shared_ptr<Filter> operator()(const Recipe::Gamma& v) const {
        return stepWith<OVFilterGammaAdjust>(FilterName::OVFilterGammaAdjust, {v.power});
    }
    std::shared_ptr<Filter> operator()(const Recipe::WhitePoint& v) const {
        return stepWith<OVFilterWhitePointAdjust>(FilterName::OVFilterWhitePointAdjust, {Color::rgba(v.r, v.g, v.b)});
    }
    // The layer is itself the params type of its filter, so it passes through whole, and a new
    // grade value needs no change here.
    std::shared_ptr<Filter> operator()(const ColorGradeParameters& v) const {
        return stepWith<OVFilterColorGrade>(FilterName::OVFilterColorGrade, v);
    }
    std::shared_ptr<Filter> operator()(const Recipe::Grain& v) const {
        // The true is scalesWithImage; layerOf refuses a grain step without it.
        return stepWith<OVFilterNoiseComposite>(FilterName::OVFilterNoiseComposite, {true, toComposite(v)});
    }
    std::shared_ptr<Filter> operator()(const Recipe::Vignette& v) const {
        return stepWith<OVFilterGradientComposite>(FilterName::OVFilterGradientComposite,
                                                   {v.inner, v.outer, filterColour(v.innerColor),
                                                    filterColour(v.outerColor), toComposite(v)});
    }
    std::shared_ptr<Filter> operator()(const Recipe::Tint& v) const {
        return stepWith<OVFilterColorComposite>(FilterName::OVFilterColorComposite, {filterColour(v.color), toComposite(v)});
    }
    std::shared_ptr<Filter> operator()(const Recipe::Glow& v) const {
        // The blur travels as its filter name, taken from blurNames by the enum's value;
        // recipeBlur finds the way back.
        return stepWith<OVFilterBlurComposite>(FilterName::OVFilterBlurComposite,
                                               {v.radius, blurNames[std::size_t(v.blur)], true, toComposite(v)});
    }
    std::shared_ptr<Filter> operator()(const Recipe::Sharpen& v) const {
        return stepWith<OVFilterUnsharpMask>(FilterName::OVFilterUnsharpMask, {v.radius, v.amount, true});
    }
    std::shared_ptr<Filter> operator()(const Recipe::Soften& v) const {
        return stepWith<OVFilterBlur>(FilterName::OVFilterBlur, {v.radius, blurNames[std::size_t(v.blur)], true});
    }
    std::shared_ptr<Filter> operator()(const Recipe::PhotoEffect& v) const {
        switch (v.style) {
        case Recipe::PhotoStyle::instant:
            return stepWith<OVFilterEffectInstant>(FilterName::OVFilterEffectInstant, {toComposite(v)});
        case Recipe::PhotoStyle::process:
            return stepWith<OVFilterEffectProcess>(FilterName::OVFilterEffectProcess, {toComposite(v)});
        // Noir leaves the switch for the return below, which gives the function a result on each
        // path. A style added without a case of its own would also come out as noir.
        case Recipe::PhotoStyle::noir: break;
        }
        return stepWith<OVFilterEffectNoir>(FilterName::OVFilterEffectNoir, {toComposite(v)});
    }
    std::shared_ptr<Filter> operator()(const Recipe::TextureLayer& v) const {
        // Filled member by member because toTexture writes through references to the name and the
        // type.
        TextureCompositeParams params;
        toTexture(v.texture, params.textureName, params.textureSearchType);
        params.matchOrientation = v.matchOrientation;
        params.composite = toComposite(v);
        return stepWith<OVFilterTextureComposite>(FilterName::OVFilterTextureComposite, std::move(params));
    }
};

// ---- filter → layer

template <class F>
typename F::ParamsType paramsOf(const Filter& step) {
    // Returns a copy, so what a caller does with it leaves the step alone. The cast is unchecked
    // here too: F has to match the step's name, which layerOf ensures by choosing it inside the
    // case for that name.
    return static_cast<const F&>(*step.filter()).params();
}

// Three filter kinds share one layer type, and the style is what tells them apart. It must match
// the filter F, or the step would be rebuilt as another effect.
template <class F>
Recipe::Layer photoLayer(const Filter& step, Recipe::PhotoStyle style) {
    Recipe::PhotoEffect layer;
    layer.style = style;
    fromComposite(paramsOf<F>(step).composite, layer);
    return layer;
}

// The layer of a step whose filter kind has one; throws Inexpressible.
Recipe::Layer layerOf(const Filter& step) {
    // Neither the name nor the filter behind it is tested here. expressedStep has already returned
    // for a step without a filter, and a new caller would have to do the same.
    switch (*step.name()) {
    case FilterName::OVFilterColorMatrix: {
        const auto p = paramsOf<OVFilterColorMatrix>(step);
        return Recipe::ColorMatrix{recipeRow(p.rVector), recipeRow(p.gVector), recipeRow(p.bVector),
                                   recipeRow(p.aVector), recipeRow(p.biasVector)};
    }
    case FilterName::OVFilterColorControls: {
        const auto p = paramsOf<OVFilterColorControls>(step);
        return Recipe::ColorControls{p.saturation, p.brightness, p.contrast};
    }
    case FilterName::OVFilterExposureAdjust: return Recipe::Exposure{paramsOf<OVFilterExposureAdjust>(step).ev};
    case FilterName::OVFilterGammaAdjust: return Recipe::Gamma{paramsOf<OVFilterGammaAdjust>(step).power};
    case FilterName::OVFilterWhitePointAdjust: {
        const Color c = paramsOf<OVFilterWhitePointAdjust>(step).color;
        return Recipe::WhitePoint{c.red, c.green, c.blue};
    }
    case FilterName::OVFilterColorGrade: return paramsOf<OVFilterColorGrade>(step);
    case FilterName::OVFilterNoiseComposite: {
        const auto p = paramsOf<OVFilterNoiseComposite>(step);
        // Checked before the composite, so a step that fails both tests is noted for its grain.
        requireScaling(p.scalesWithImage, "grain");
        Recipe::Grain layer;
        fromComposite(p.composite, layer);
        return layer;
    }
    case FilterName::OVFilterGradientComposite: {
        const auto p = paramsOf<OVFilterGradientComposite>(step);
        // The trailing 0, {}, {} only fill the places of amount, blend and mask until
        // fromComposite sets all three.
        Recipe::Vignette layer{p.radius0, p.radius1, recipeColour(p.color0), recipeColour(p.color1), 0, {}, {}};
        fromComposite(p.composite, layer);
        return layer;
    }
    case FilterName::OVFilterColorComposite: {
        const auto p = paramsOf<OVFilterColorComposite>(step);
        Recipe::Tint layer{recipeColour(p.color), 0, {}, {}};
        fromComposite(p.composite, layer);
        return layer;
    }
    case FilterName::OVFilterBlurComposite: {
        const auto p = paramsOf<OVFilterBlurComposite>(step);
        // The first check to fail supplies the note's one reason. A glow with an unknown blur and
        // a radius that does not scale is noted for its blur, because recipeBlur runs before
        // requireScaling.
        Recipe::Glow layer{p.radius, recipeBlur(p.blurFilterName), 0, {}, {}};
        requireScaling(p.scalesWithImage);
        fromComposite(p.composite, layer);
        return layer;
    }
    case FilterName::OVFilterUnsharpMask: {
        const auto p = paramsOf<OVFilterUnsharpMask>(step);
        requireScaling(p.scalesWithImage);
        return Recipe::Sharpen{p.radius, p.intensity};
    }
    case FilterName::OVFilterBlur: {
        const auto p = paramsOf<OVFilterBlur>(step);
        Recipe::Soften layer{p.radius, recipeBlur(p.blurFilterName)};
        requireScaling(p.scalesWithImage);
        return layer;
    }
    case FilterName::OVFilterEffectInstant:
        return photoLayer<OVFilterEffectInstant>(step, Recipe::PhotoStyle::instant);
    case FilterName::OVFilterEffectProcess:
        return photoLayer<OVFilterEffectProcess>(step, Recipe::PhotoStyle::process);
    case FilterName::OVFilterEffectNoir:
        return photoLayer<OVFilterEffectNoir>(step, Recipe::PhotoStyle::noir);
    case FilterName::OVFilterTextureComposite: {
        const auto p = paramsOf<OVFilterTextureComposite>(step);
        Recipe::TextureLayer layer;
        // A step without a texture is not refused; its reference becomes two empty strings.
        layer.texture = fromTexture(p.textureName, p.textureSearchType);
        layer.matchOrientation = p.matchOrientation;
        fromComposite(p.composite, layer);
        return layer;
    }
    // expressedStep turns away filters without a kind before it gets here, so this catches a
    // filter that recipeKind lists but this switch does not.
    default: throw Inexpressible{"recipes have no step of this kind"};
    }
}

// Built on the first call and shared from then on. Both ends hold 1, whereas the default curve
// starts at 0.
const IntensityCurve& flatCurve() {
    static const IntensityCurve curve{{0, 1}, {1, 1}};
    return curve;
}

} // namespace

// Has to list the same filters as layerOf. One listed only here gets a kind but ends in a note,
// and one handled only there is not reached, since expressedStep stops at the missing kind. The
// three photo filters share a kind, so a kind does not lead back to a single filter.
std::optional<Kind> recipeKind(FilterName name) {
    switch (name) {
    case FilterName::OVFilterColorMatrix: return Kind::colorMatrix;
    case FilterName::OVFilterColorControls: return Kind::colorControls;
    case FilterName::OVFilterExposureAdjust: return Kind::exposure;
    case FilterName::OVFilterGammaAdjust: return Kind::gamma;
    case FilterName::OVFilterWhitePointAdjust: return Kind::whitePoint;
    case FilterName::OVFilterColorGrade: return Kind::colorGrade;
    case FilterName::OVFilterNoiseComposite: return Kind::grain;
    case FilterName::OVFilterGradientComposite: return Kind::vignette;
    case FilterName::OVFilterColorComposite: return Kind::tint;
    case FilterName::OVFilterBlurComposite: return Kind::glow;
    case FilterName::OVFilterUnsharpMask: return Kind::sharpen;
    case FilterName::OVFilterBlur: return Kind::soften;
    case FilterName::OVFilterEffectInstant:
    case FilterName::OVFilterEffectProcess:
    case FilterName::OVFilterEffectNoir: return Kind::photoEffect;
    case FilterName::OVFilterTextureComposite: return Kind::texture;
    default: return std::nullopt;
    }
}

std::shared_ptr<Filter> filterStep(const Recipe::Step& step) {
    std::shared_ptr<Filter> filter = std::visit(MakeStep{}, step.layer);
    // Soften is tested first, so an intensity given on a soften step is ignored. When neither
    // branch runs, the new filter keeps the curve it was made with.
    if (step.kind() == Kind::soften) filter->intensityModel().setPoints(flatCurve());
    else if (step.intensity) filter->intensityModel().setPoints(*step.intensity);
    return filter;
}

ExpressedStep expressedStep(const Filter& filter) {
    ExpressedStep out;
    const std::string name = filter.name() ? std::string(displayName(*filter.name())) : "An unknown step";
    // Returns with kind still empty, even if the name is known, so fromEffect lists the note
    // whichever kinds were asked for.
    if (!filter.filter()) {
        out.note = name + ": this version can’t read it";
        return out;
    }
    // Set outside the try so that it survives a throw: a caller can then tell which kind a step
    // that failed belongs to.
    out.kind = recipeKind(*filter.name());
    try {
        if (!out.kind) throw Inexpressible{"recipes have no step of this kind"};
        // Comes before the values are read, so a step that is off is noted as off whatever else it
        // holds.
        if (!filter.isEnabled()) throw Inexpressible{"it is turned off"};
        Recipe::Step step{layerOf(filter), std::nullopt};
        const IntensityCurve curve = filter.intensityModel().points();
        // The default curve is left out because filterStep leaves a new filter's curve alone when
        // there is no intensity. A curve (0, 0.5), (1, 1) differs from the default and is written
        // out.
        if (*out.kind != Kind::soften && curve != defaultIntensityCurve()) step.intensity = curve;
        // Assigned last, after everything that can throw Inexpressible, so a result has either a
        // step or a note and not both.
        out.step = std::move(step);
    } catch (const Inexpressible& e) {
        out.note = name + ": " + e.why;
    }
    return out;
}

Recipe::WithNotes EffectRecipe::fromEffect(const Effect& effect, const Kinds& kinds) {
    WithNotes out{{effect.name(), "", {}}, {}};
    for (const auto& filter : effect.filters()) {
        ExpressedStep expressed = expressedStep(*filter);
        // A step of a kind not asked for is skipped without a note, while one with no kind passes
        // this test and is noted. With kinds of grain alone, a sharpen step vanishes silently, a
        // grain step that is off is noted, and so is a colour cube.
        if (expressed.kind && !kinds.contains(*expressed.kind)) continue;
        if (expressed.step) out.recipe.steps.push_back(std::move(*expressed.step));
        else out.notes.push_back(std::move(expressed.note));
    }
    return out;
}

std::vector<std::shared_ptr<Filter>> replacedSteps(const std::vector<std::shared_ptr<Filter>>& steps,
                                                   const Recipe& recipe, const Recipe::Kinds& kinds) {
    std::vector<std::shared_ptr<Filter>> added;
    // Made before the old steps are walked, so the whole group is ready to go in at one place, in
    // the recipe's order.
    for (const Recipe::Step& step : recipe.keeping(kinds).steps) added.push_back(filterStep(step));

    std::vector<std::shared_ptr<Filter>> out;
    bool placed = false;
    // With kinds of grain, old steps grain A, grain B turned off and grain C, and new steps G1 and
    // G2, A gives way to G1 and G2, B is kept because it has no recipe form, and C is dropped: G1,
    // G2, B.
    for (const auto& step : steps) {
        const ExpressedStep expressed = expressedStep(*step);
        // A result with a step also has a kind, so the kind can be read once the first test has
        // passed.
        if (!expressed.step || !kinds.contains(*expressed.kind)) {
            out.push_back(step);
            continue;
        }
        // Only the first replaced step brings in the new ones; later ones just fall away. If the
        // recipe has no steps of these kinds, nothing is inserted and the replaced steps are
        // simply removed.
        if (!placed) out.insert(out.end(), added.begin(), added.end());
        placed = true;
    }
    if (!placed) out.insert(out.end(), added.begin(), added.end());
    return out;
}

bool Effect::apply(const EffectRecipe& recipe, const EffectRecipe::Kinds& kinds) {
    // Steps that already read back as the recipe's are left alone, so their objects stay the same
    // and the caller learns that nothing changed. Notes play no part in the comparison, so an
    // effect with steps that have no recipe form can still count as equal.
    if (EffectRecipe::fromEffect(*this, kinds).recipe.steps == recipe.steps) return false;
    setFilters(replacedSteps(filters(), recipe, kinds));
    return true;
}

std::shared_ptr<Effect> PluffPack::addEffect(const EffectRecipe& recipe) {
    auto effect = addNewEffect();
    // The name is set here because apply deals with the filters alone.
    effect->setName(recipe.name.empty() ? "New Effect" : recipe.name);
    effect->apply(recipe, EffectRecipe::allKinds());
    return effect;
}

} // namespace pluff

#pragma once
// Effect recipes: an effect as text. Users copy and paste them; the look assistant, the pack
// generator and the showcase copywriter read and write them. A recipe is a name, a summary and an
// ordered list of steps, each one layer of one of fourteen kinds with its values and an optional
// intensity curve.
//
// - JSON: {"name", "summary", "steps"}, all three required. A step is an object with exactly one
//   member named after its kind ("exposure", "colorGrade", …) holding the layer's values, and an
//   optional "intensity": [{"x", "y"}, …]; other members are ignored. Every field of a layer is
//   required, except a `mask` and the two texts of a texture reference; matrix rows are lists of
//   exactly four numbers; numbers must be JSON numbers. A colour grade reads as the colour-grade
//   filter's own object (ColorGradeParameters.h). Anything else throws pluff::Error
//   ("decodingFailed") with the decoder's message. Reading stores what it reads: `clamped()`
//   brings values into range.
// - Writing sorts every object's keys, writes whole numbers without a fraction and never escapes
//   "/"; a number that is not finite makes it throw pluff::Error("encodingFailed").
// - Colours are the filters' own: linear-light r, g, b, a (PluffCore's Color is another type).
// - Texture references: a texture by its display name, else by tag (one texture carrying it,
//   chosen per image); a reference whose name and tag are both empty (or absent) is none. A mask
//   of none is written as {"name": "", "tag": ""}.
// - Intensity: absent means the step's default curve (0, 0), (1, 1); [] an empty curve (which
//   passes the overall intensity on unchanged); points the same points.
// - Plain values; every function may run on any thread, except the conversions to and from
//   effects (RecipeConversion.h), which read and change effects on the main thread.

#include "Pluff/Filters/ColorGradeParameters.h"

#include "PluffCore/Base/Geometry.h"

#include "PluffCore/Base/Json.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pluff {

class Effect;
class Textures;

// The recipe's value types; EffectRecipe names each of them as its own (EffectRecipe::Kind, …).
namespace recipe {

// The fourteen layer kinds, in this order; the first six are the colour kinds. Their text
// values are the case names.
enum class Kind {
    colorMatrix, colorControls, exposure, gamma, whitePoint, colorGrade,
    grain, vignette, tint, glow, sharpen, soften, photoEffect, texture,
};
inline constexpr std::array<Kind, 14> allKindsInOrder{
    Kind::colorMatrix, Kind::colorControls, Kind::exposure, Kind::gamma,  Kind::whitePoint,
    Kind::colorGrade,  Kind::grain,         Kind::vignette, Kind::tint,   Kind::glow,
    Kind::sharpen,     Kind::soften,        Kind::photoEffect, Kind::texture};
using Kinds = std::set<Kind>;

enum class Blend { normal, multiply, screen, overlay, softLight, hardLight, color, luminosity, lighten };
inline constexpr std::array<Blend, 9> allBlends{Blend::normal,    Blend::multiply, Blend::screen,
                                                Blend::overlay,   Blend::softLight, Blend::hardLight,
                                                Blend::color,     Blend::luminosity, Blend::lighten};
enum class BlurType { gaussian, box, disc };
inline constexpr std::array<BlurType, 3> allBlurTypes{BlurType::gaussian, BlurType::box, BlurType::disc};
enum class PhotoStyle { instant, process, noir };
inline constexpr std::array<PhotoStyle, 3> allPhotoStyles{PhotoStyle::instant, PhotoStyle::process,
                                                          PhotoStyle::noir};

struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
};
struct TextureRef {
    std::optional<std::string> name;
    std::optional<std::string> tag;
    // Neither a name nor a tag: no texture.
    bool isNone() const;
    bool operator==(const TextureRef&) const = default;
};

// The layers' values; the intensity slider fades amounts towards 0 and moves the colour kinds'
// values towards their identities.
struct ColorMatrix {
    std::array<double, 4> r{1, 0, 0, 0}, g{0, 1, 0, 0}, b{0, 0, 1, 0}, a{0, 0, 0, 1}, bias{0, 0, 0, 0};
    bool operator==(const ColorMatrix&) const = default;
};
struct ColorControls {
    double saturation = 1, brightness = 0, contrast = 1;
    bool operator==(const ColorControls&) const = default;
};
struct Exposure {
    double ev = 0;
    bool operator==(const Exposure&) const = default;
};
struct Gamma {
    double power = 1;
    bool operator==(const Gamma&) const = default;
};
struct WhitePoint {
    double r = 1, g = 1, b = 1;
    bool operator==(const WhitePoint&) const = default;
};
struct Grain {
    double amount = 0;
    Blend blend = Blend::overlay;
    std::optional<TextureRef> mask;
    bool operator==(const Grain&) const = default;
};
// Radii are fractions of the long edge, centred.
struct Vignette {
    double inner = 0, outer = 1;
    Color innerColor{0, 0, 0, 0}, outerColor{0, 0, 0, 1};
    double amount = 0;
    Blend blend = Blend::multiply;
    std::optional<TextureRef> mask;
    bool operator==(const Vignette&) const = default;
};
struct Tint {
    Color color;
    double amount = 0;
    Blend blend = Blend::softLight;
    std::optional<TextureRef> mask;
    bool operator==(const Tint&) const = default;
};
// Radii of glow, sharpen and soften are measured on a 1000-pixel long edge.
struct Glow {
    double radius = 0;
    BlurType blur = BlurType::gaussian;
    double amount = 0;
    Blend blend = Blend::screen;
    std::optional<TextureRef> mask;
    bool operator==(const Glow&) const = default;
};
struct Sharpen {
    double radius = 0, amount = 0;
    bool operator==(const Sharpen&) const = default;
};
// Not faded by the intensity slider.
struct Soften {
    double radius = 0;
    BlurType blur = BlurType::gaussian;
    bool operator==(const Soften&) const = default;
};
struct PhotoEffect {
    PhotoStyle style = PhotoStyle::instant;
    double amount = 0;
    Blend blend = Blend::normal;
    std::optional<TextureRef> mask;
    bool operator==(const PhotoEffect&) const = default;
};
struct TextureLayer {
    TextureRef texture;
    double amount = 0;
    Blend blend = Blend::screen;
    bool matchOrientation = true;
    std::optional<TextureRef> mask;
    bool operator==(const TextureLayer&) const = default;
};
// One alternative per kind, in the kinds' order.
using Layer = std::variant<ColorMatrix, ColorControls, Exposure, Gamma, WhitePoint, ColorGradeParameters, Grain,
                           Vignette, Tint, Glow, Sharpen, Soften, PhotoEffect, TextureLayer>;

} // namespace recipe

struct EffectRecipe {
    using Kind = recipe::Kind;
    using Kinds = recipe::Kinds;
    using Blend = recipe::Blend;
    using BlurType = recipe::BlurType;
    using PhotoStyle = recipe::PhotoStyle;
    using Color = recipe::Color;
    using TextureRef = recipe::TextureRef;
    using Point = pluff::Point;
    using ColorMatrix = recipe::ColorMatrix;
    using ColorControls = recipe::ColorControls;
    using Exposure = recipe::Exposure;
    using Gamma = recipe::Gamma;
    using WhitePoint = recipe::WhitePoint;
    using Grain = recipe::Grain;
    using Vignette = recipe::Vignette;
    using Tint = recipe::Tint;
    using Glow = recipe::Glow;
    using Sharpen = recipe::Sharpen;
    using Soften = recipe::Soften;
    using PhotoEffect = recipe::PhotoEffect;
    using TextureLayer = recipe::TextureLayer;
    using Layer = recipe::Layer;
    static constexpr const auto& allKindsInOrder = recipe::allKindsInOrder;
    static constexpr const auto& allBlends = recipe::allBlends;
    static constexpr const auto& allBlurTypes = recipe::allBlurTypes;
    static constexpr const auto& allPhotoStyles = recipe::allPhotoStyles;
    // The six colour kinds and all fourteen, made once.
    static const Kinds& colourKinds();
    static const Kinds& allKinds();

    struct Step {
        Layer layer;
        std::optional<std::vector<Point>> intensity;
        Kind kind() const { return Kind(layer.index()); }
        bool operator==(const Step&) const = default;
    };

    std::string name;
    std::string summary;
    std::vector<Step> steps;

    // A recipe and the notes made while it was built (one line each).
    struct WithNotes;

    // The most steps a recipe keeps (`clamped()`).
    static constexpr std::size_t maximumSteps = 12;

    // Reads a recipe from JSON text or value (see the header comment).
    static EffectRecipe fromJsonString(std::string_view text);
    // Pretty-printed (two-space indent) and compact JSON text (see the header comment).
    std::string jsonString() const;
    std::string compactJsonString() const;

    // At most the first 12 steps, every value in its range: amounts and colours 0…1, vignette radii
    // 0…2, glow radius 0…100, sharpen and soften radii 0…20, sharpen amount 0…1, the colour kinds'
    // values within their filters' ranges, colour grades through ColorGradeParameters::clamped().
    // A value that is not finite becomes the value's identity (0 for amounts and radii).
    EffectRecipe clamped() const;
    // Only the steps of those kinds.
    EffectRecipe keeping(const Kinds& kinds) const;
    // Without the texture steps and masks that name no texture of the library (all of them without
    // a library), with one note per dropped reference: "Dropped a texture step: the pack has no "
    // or "Removed the <kind> mask: the pack has no ", then the reference (`describe`).
    WithNotes resolvingTextures(const Textures* textures) const;

    // The recipe of an effect's steps whose layers are of the given kinds, in order, named after the
    // effect, with an empty summary; with a note for every step of the effect that no recipe step
    // can express: "<step's display name>: <why>" (RecipeConversion.cpp). Main thread.
    static WithNotes fromEffect(const Effect& effect, const Kinds& kinds);

    // How a reference reads in a note: “Dust.png”, a texture tagged “leak”, or an unnamed texture.
    static std::string describe(const TextureRef& reference);

    bool operator==(const EffectRecipe&) const = default;
};

struct EffectRecipe::WithNotes {
    EffectRecipe recipe;
    std::vector<std::string> notes;
};

namespace recipe {
std::string_view textValue(Kind kind);
std::string_view textValue(Blend blend);
std::string_view textValue(BlurType blur);
std::string_view textValue(PhotoStyle style);
} // namespace recipe

// A step's JSON (see the header comment); keys in no particular order until a recipe's writer sorts
// them.
void to_json(Json& json, const EffectRecipe::Step& step);
void from_json(const Json& json, EffectRecipe::Step& step);
void to_json(Json& json, const EffectRecipe& recipe);
void from_json(const Json& json, EffectRecipe& recipe);

// The compact text of one step, keys sorted (how the recipe-language prompt lists its examples).
std::string compactJsonString(const EffectRecipe::Step& step);

// What pasting text into a pack gives: a recipe, clamped and resolved against the pack's textures,
// or an alert when the text holds none. An alert beside a recipe tells what was dropped.
struct PastedRecipe {
    struct Alert {
        std::string title;
        std::string message;
        bool operator==(const Alert&) const = default;
    };
    std::optional<EffectRecipe> recipe;
    std::optional<Alert> alert;
};

// No text (or only white space): “There’s no recipe to paste” / “Copy an effect recipe’s JSON
// first.”; text that is no recipe: “That isn’t an effect recipe” with the decoder's message;
// otherwise the recipe, clamped and resolved against `textures`, and when that dropped anything
// “Some textures aren’t in this pack” listing the notes one per line.
PastedRecipe pastedRecipe(std::optional<std::string_view> text, const Textures* textures);

} // namespace pluff

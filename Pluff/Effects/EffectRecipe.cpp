/*
 * Turns effect recipes into JSON and back, and fits them to their allowed ranges and to a pack's
 * textures. Reading finds the one member of a step that names a layer kind and passes its values
 * to that kind's `read` overload, which throws at the first field that does not fit. Writing runs
 * the matching `write` and puts the result in a canonical text form. A layer kind therefore needs
 * a text, a `read`, a `write` and a `Clamp` overload, with the enum and the variant in the same
 * order. `pastedRecipe` joins the parts: parse, clamp, then resolve textures.
 */
#include "Pluff/Effects/EffectRecipe.h"

#include "Pluff/Filters/ColorFilters.h"
#include "Pluff/Filters/CompositeFilters.h"
#include "Pluff/Filters/Texture.h"

#include "PluffCore/Base/EnumText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pluff {

using Recipe = EffectRecipe;

// Takes the first six entries of `allKindsInOrder`, so the colour kinds have to stay at its front;
// a kind inserted among them would push the sixth out of this set.
const Recipe::Kinds& EffectRecipe::colourKinds() {
    static const Kinds kinds(allKindsInOrder.begin(), allKindsInOrder.begin() + 6);
    return kinds;
}

const Recipe::Kinds& EffectRecipe::allKinds() {
    static const Kinds kinds(allKindsInOrder.begin(), allKindsInOrder.end());
    return kinds;
}

// An empty text counts as absent, so {"name": ""} refers to nothing.
bool recipe::TextureRef::isNone() const { return name.value_or("").empty() && tag.value_or("").empty(); }

// Indexed by the enum's value without a bounds check, so a new kind needs its text at the same
// position and a larger array. Steps are written under these names and looked up by them; changing
// one makes existing recipe JSON unreadable.
std::string_view recipe::textValue(Kind kind) {
    static constexpr std::array<std::string_view, 14> texts{
        "colorMatrix", "colorControls", "exposure", "gamma", "whitePoint", "colorGrade", "grain",
        "vignette",    "tint",          "glow",     "sharpen", "soften",   "photoEffect", "texture"};
    return texts[std::size_t(kind)];
}

std::string_view recipe::textValue(Blend blend) {
    static constexpr std::array<std::string_view, 9> texts{"normal",    "multiply",  "screen", "overlay",  "softLight",
                                                           "hardLight", "color",     "luminosity", "lighten"};
    return texts[std::size_t(blend)];
}

std::string_view recipe::textValue(BlurType blur) {
    static constexpr std::array<std::string_view, 3> texts{"gaussian", "box", "disc"};
    return texts[std::size_t(blur)];
}

std::string_view recipe::textValue(PhotoStyle style) {
    static constexpr std::array<std::string_view, 3> texts{"instant", "process", "noir"};
    return texts[std::size_t(style)];
}

// ---- reading: every field required, numbers only as JSON numbers

namespace {

// `find` on anything but an object gives `end()`, so a value of the wrong shape is also reported
// as a missing key. The result refers into `json`, which must outlive it.
const Json& member(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) throwDecoding(key, "missing key");
    return *it;
}

double numberValue(const Json& value, std::string_view key) {
    // Whole numbers pass as well as fractions, which the writer relies on because it stores 1.0 as
    // 1. A quoted "1" is refused.
    if (!value.is_number()) throwDecoding(key, "expected a number");
    return value.get<double>();
}

double number(const Json& json, const char* key) { return numberValue(member(json, key), key); }

bool boolean(const Json& json, const char* key) {
    const Json& value = member(json, key);
    if (!value.is_boolean()) throwDecoding(key, "expected true or false");
    return value.get<bool>();
}

std::array<double, 4> row(const Json& json, const char* key) {
    const Json& value = member(json, key);
    if (!value.is_array() || value.size() != 4) throwDecoding(key, "expected a list of four numbers");
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = numberValue(value[i], key);
    return out;
}

// A bad component is reported under its own key, such as "g", and not under the key of the colour.
Recipe::Color colour(const Json& json, const char* key) {
    const Json& value = member(json, key);
    requireObject(value, key);
    return {number(value, "r"), number(value, "g"), number(value, "b"), number(value, "a")};
}

template <class E, std::size_t N>
E enumValue(const Json& json, const char* key, const std::array<E, N>& all) {
    return readEnumText(member(json, key), all, key);
}

// Absent and null both mean none, while a value of another type is refused instead of being
// ignored.
std::optional<std::string> optionalText(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throwDecoding(key, "expected a text");
    return it->get<std::string>();
}

Recipe::TextureRef textureRef(const Json& value, const char* key) {
    requireObject(value, key);
    return {optionalText(value, "name"), optionalText(value, "tag")};
}

// A mask of {} is not the same as no mask: it gives a reference without name or tag, which
// `resolvingTextures` leaves in place.
std::optional<Recipe::TextureRef> mask(const Json& json) {
    auto it = json.find("mask");
    if (it == json.end() || it->is_null()) return std::nullopt;
    return textureRef(*it, "mask");
}

Recipe::Blend blend(const Json& json) { return enumValue(json, "blend", Recipe::allBlends); }
Recipe::BlurType blur(const Json& json) { return enumValue(json, "blur", Recipe::allBlurTypes); }

// The `read` overloads that assign a braced list fill the struct by position, so the list must
// follow the order of its fields; two swapped numbers would still compile. The list is evaluated
// from left to right before the assignment, so the first bad field is the one reported and `v`
// keeps its old value on a throw.
void read(const Json& j, Recipe::ColorMatrix& v) {
    v = {row(j, "r"), row(j, "g"), row(j, "b"), row(j, "a"), row(j, "bias")};
}
void read(const Json& j, Recipe::ColorControls& v) {
    v = {number(j, "saturation"), number(j, "brightness"), number(j, "contrast")};
}
void read(const Json& j, Recipe::Exposure& v) { v.ev = number(j, "ev"); }
void read(const Json& j, Recipe::Gamma& v) { v.power = number(j, "power"); }
void read(const Json& j, Recipe::WhitePoint& v) { v = {number(j, "r"), number(j, "g"), number(j, "b")}; }
// The grade has its own JSON reader; this overload only lets `readLayer` treat it like the other
// kinds.
void read(const Json& j, ColorGradeParameters& v) { from_json(j, v); }
void read(const Json& j, Recipe::Grain& v) { v = {number(j, "amount"), blend(j), mask(j)}; }
void read(const Json& j, Recipe::Vignette& v) {
    v = {number(j, "inner"), number(j, "outer"), colour(j, "innerColor"), colour(j, "outerColor"),
         number(j, "amount"), blend(j), mask(j)};
}
void read(const Json& j, Recipe::Tint& v) { v = {colour(j, "color"), number(j, "amount"), blend(j), mask(j)}; }
void read(const Json& j, Recipe::Glow& v) { v = {number(j, "radius"), blur(j), number(j, "amount"), blend(j), mask(j)}; }
void read(const Json& j, Recipe::Sharpen& v) { v = {number(j, "radius"), number(j, "amount")}; }
void read(const Json& j, Recipe::Soften& v) { v = {number(j, "radius"), blur(j)}; }
void read(const Json& j, Recipe::PhotoEffect& v) {
    v = {enumValue(j, "style", Recipe::allPhotoStyles), number(j, "amount"), blend(j), mask(j)};
}
void read(const Json& j, Recipe::TextureLayer& v) {
    v = {textureRef(member(j, "texture"), "texture"), number(j, "amount"), blend(j), boolean(j, "matchOrientation"),
         mask(j)};
}

// A layer of the kind at `index` (the variant's alternative of that index), read from its values.
template <std::size_t index = 0>
Recipe::Layer readLayer(std::size_t kind, const Json& values) {
    // The recursion turns a run-time number into a compile-time type. For kind 2, instances 0 and
    // 1 pass it on and instance 2 builds and reads that alternative. The order of `Kind` must
    // equal the order of the alternatives in `Layer`, or values would be read as a different
    // layer.
    if constexpr (index < std::variant_size_v<Recipe::Layer>) {
        if (kind != index) return readLayer<index + 1>(kind, values);
        std::variant_alternative_t<index, Recipe::Layer> layer{};
        requireObject(values, textValue(Recipe::Kind(index)));
        read(values, layer);
        return Recipe::Layer(std::in_place_index<index>, std::move(layer));
    } else {
        throwDecoding("step", "unknown layer kind");
    }
}

// ---- writing

Json colourJson(const Recipe::Color& c) { return Json{{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}}; }

// An absent part is left out rather than written as null, and an empty but present text is kept,
// so the reference reads back unchanged.
Json textureRefJson(const Recipe::TextureRef& ref) {
    Json json = Json::object();
    if (ref.name) json["name"] = *ref.name;
    if (ref.tag) json["tag"] = *ref.tag;
    return json;
}

// The members every composite layer ends with.
template <class L>
Json layered(Json json, const L& layer) {
    json["amount"] = layer.amount;
    json["blend"] = textValue(layer.blend);
    if (layer.mask) json["mask"] = textureRefJson(*layer.mask);
    return json;
}

// The order of members in the `write` overloads does not reach the text, since `sortedForWriting`
// orders them. The names must match those in the `read` overload of the same type.
Json write(const Recipe::ColorMatrix& v) {
    return Json{{"r", v.r}, {"g", v.g}, {"b", v.b}, {"a", v.a}, {"bias", v.bias}};
}
Json write(const Recipe::ColorControls& v) {
    return Json{{"saturation", v.saturation}, {"brightness", v.brightness}, {"contrast", v.contrast}};
}
Json write(const Recipe::Exposure& v) { return Json{{"ev", v.ev}}; }
Json write(const Recipe::Gamma& v) { return Json{{"power", v.power}}; }
Json write(const Recipe::WhitePoint& v) { return Json{{"r", v.r}, {"g", v.g}, {"b", v.b}}; }
Json write(const ColorGradeParameters& v) {
    Json json = Json::object();
    to_json(json, v);
    return json;
}
Json write(const Recipe::Grain& v) { return layered(Json::object(), v); }
Json write(const Recipe::Vignette& v) {
    return layered(Json{{"inner", v.inner}, {"outer", v.outer}, {"innerColor", colourJson(v.innerColor)},
                        {"outerColor", colourJson(v.outerColor)}},
                   v);
}
Json write(const Recipe::Tint& v) { return layered(Json{{"color", colourJson(v.color)}}, v); }
Json write(const Recipe::Glow& v) { return layered(Json{{"radius", v.radius}, {"blur", textValue(v.blur)}}, v); }
Json write(const Recipe::Sharpen& v) { return Json{{"radius", v.radius}, {"amount", v.amount}}; }
Json write(const Recipe::Soften& v) { return Json{{"radius", v.radius}, {"blur", textValue(v.blur)}}; }
Json write(const Recipe::PhotoEffect& v) { return layered(Json{{"style", textValue(v.style)}}, v); }
Json write(const Recipe::TextureLayer& v) {
    return layered(Json{{"texture", textureRefJson(v.texture)}, {"matchOrientation", v.matchOrientation}}, v);
}

// The text form: every object's keys sorted, whole numbers without a fraction, nothing non-finite.
nlohmann::json sortedForWriting(const Json& json, std::string_view key = {}) {
    // Rebuilding the value as `nlohmann::json` does the sorting, because its objects are ordered
    // by key. The nearest member name travels down with the recursion, so a number inside a list
    // is checked under the key of that list.
    switch (json.type()) {
    case Json::value_t::object: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, v] : json.items()) out[k] = sortedForWriting(v, k);
        return out;
    }
    case Json::value_t::array: {
        nlohmann::json out = nlohmann::json::array();
        for (const Json& v : json) out.push_back(sortedForWriting(v, key));
        return out;
    }
    case Json::value_t::number_float: {
        const double d = finite(json.get<double>(), key);
        // Below 2^53 in size a whole double converts to an integer exactly: 2.0 is written as 2,
        // while 0.5 stays 0.5. Larger values stay floating, which also keeps the cast within the
        // range of int64. Minus zero becomes 0.
        if (d == std::trunc(d) && std::abs(d) < 0x1p53) return std::int64_t(d);
        return d;
    }
    case Json::value_t::string: return json.get<std::string>();
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: return json.get<std::uint64_t>();
    default: return nullptr;
    }
}

std::string written(const Json& json, int indent) {
    // Invalid UTF-8 in a text is replaced by U+FFFD; the default handler would throw here. A
    // negative indent puts everything on one line.
    return sortedForWriting(json).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- ranges

double inRange(double value, double minimum, double maximum, double fallback) {
    // The finite test has to come first: NaN would pass through `clamp`, and an infinity would
    // land on a bound. Infinity therefore gives the fallback, not the maximum.
    return std::isfinite(value) ? std::clamp(value, minimum, maximum) : fallback;
}
// 1.7 becomes 1 and -0.2 becomes 0; a non-finite value becomes 0 too, so a broken amount never
// turns into full strength.
double unit(double value) { return inRange(value, 0, 1, 0); }

template <class T>
double inRange(double value, const FilterParameter<T>& p) {
    // The parameter's own identity is the fallback, so a non-finite setting becomes the value
    // declared as neutral for that filter.
    return inRange(value, p.minimum, p.maximum, p.identity);
}

// Alpha falls back to 1 where the other components fall back to 0, so a colour with no finite
// parts becomes opaque black and not transparent.
Recipe::Color clampedColour(const Recipe::Color& c) { return {unit(c.r), unit(c.g), unit(c.b), inRange(c.a, 0, 1, 1)}; }

// Has one overload for each alternative of `Layer`; `std::visit` in `clamped` does not compile
// while a new kind lacks one. The layers are changed in place, so it is given a copy's steps.
struct Clamp {
    void operator()(Recipe::ColorMatrix& v) const {
        // Matrix entries have no range here: a 5 stays 5, and only non-finite entries are
        // replaced, each by the identity's entry at that place. NaN at the start of the first row
        // becomes 1, and NaN next to it becomes 0.
        const std::array<std::array<double, 4>, 5> identity{
            {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}};
        std::array<std::array<double, 4>*, 5> rows{&v.r, &v.g, &v.b, &v.a, &v.bias};
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t c = 0; c < 4; ++c) (*rows[i])[c] = finiteOr((*rows[i])[c], identity[i][c]);
    }
    void operator()(Recipe::ColorControls& v) const {
        v.saturation = inRange(v.saturation, ColorControlsParams::saturationParameter);
        v.brightness = inRange(v.brightness, ColorControlsParams::brightnessParameter);
        v.contrast = inRange(v.contrast, ColorControlsParams::contrastParameter);
    }
    void operator()(Recipe::Exposure& v) const { v.ev = inRange(v.ev, ExposureAdjustParams::evParameter); }
    void operator()(Recipe::Gamma& v) const { v.power = inRange(v.power, GammaAdjustParams::powerParameter); }
    void operator()(Recipe::WhitePoint& v) const {
        // A non-finite component becomes 1 here, unlike in `clampedColour`, where it becomes 0.
        for (double* c : {&v.r, &v.g, &v.b}) *c = inRange(*c, 0, 1, 1);
    }
    void operator()(ColorGradeParameters& v) const { v = v.clamped(); }
    void operator()(Recipe::Grain& v) const { v.amount = unit(v.amount); }
    void operator()(Recipe::Vignette& v) const {
        v.inner = inRange(v.inner, GradientCompositeParams::radius0Parameter);
        v.outer = inRange(v.outer, GradientCompositeParams::radius1Parameter);
        v.innerColor = clampedColour(v.innerColor);
        v.outerColor = clampedColour(v.outerColor);
        v.amount = unit(v.amount);
    }
    void operator()(Recipe::Tint& v) const {
        v.color = clampedColour(v.color);
        v.amount = unit(v.amount);
    }
    void operator()(Recipe::Glow& v) const {
        // A radius of 150 becomes 100, and a non-finite one becomes 0.
        v.radius = inRange(v.radius, 0, 100, 0);
        v.amount = unit(v.amount);
    }
    void operator()(Recipe::Sharpen& v) const {
        v.radius = inRange(v.radius, 0, 20, 0);
        v.amount = unit(v.amount);
    }
    void operator()(Recipe::Soften& v) const { v.radius = inRange(v.radius, 0, 20, 0); }
    void operator()(Recipe::PhotoEffect& v) const { v.amount = unit(v.amount); }
    void operator()(Recipe::TextureLayer& v) const { v.amount = unit(v.amount); }
};

// ---- texture references

bool isInLibrary(const Recipe::TextureRef& ref, const Textures* textures) {
    // Without a library nothing is found, so `resolvingTextures` then drops each texture step and
    // each mask that names something.
    if (!textures) return false;
    // A non-empty name decides alone: the tag is not tried when the library lacks that name.
    if (!ref.name.value_or("").empty()) return textures->texture(*ref.name) != nullptr;
    if (!ref.tag.value_or("").empty()) return !textures->textures(*ref.tag).empty();
    return false;
}

// Holds for layer types with a `mask` member, so `resolvingTextures` can leave out the mask code
// for the others at compile time.
template <class L>
concept Masked = requires(L layer) { layer.mask; };

} // namespace

// ---- steps and recipes as JSON

void to_json(Json& json, const Recipe::Step& step) {
    json = Json::object();
    // The kind's text becomes the member name, so a step looks like {"exposure": {"ev": 0.5}},
    // with any intensity beside that member.
    json[std::string(textValue(step.kind()))] = std::visit([](const auto& layer) { return write(layer); }, step.layer);
    // An empty list is written too, because it is not the same as no intensity and reads back as
    // an empty list.
    if (step.intensity) {
        Json points = Json::array();
        for (const Recipe::Point& p : *step.intensity) points.push_back(Json{{"x", p.x}, {"y", p.y}});
        json["intensity"] = std::move(points);
    }
}

void from_json(const Json& json, Recipe::Step& step) {
    requireObject(json, "step");
    std::optional<Recipe::Kind> kind;
    // The search goes on after the first match, so a step with two layers is refused instead of
    // one being picked by order. A member that is neither a kind nor "intensity" is ignored.
    for (Recipe::Kind k : Recipe::allKindsInOrder) {
        if (!json.contains(std::string(textValue(k)))) continue;
        if (kind)
            throwDecoding("step", "more than one layer: “" + std::string(textValue(*kind)) + "” and “" +
                                      std::string(textValue(k)) + "”");
        kind = k;
    }
    if (!kind) throwDecoding("step", "no layer: expected one member named after a layer kind");
    step.layer = readLayer(std::size_t(*kind), json.at(std::string(textValue(*kind))));
    // Clears what a reused step held before; an absent or null intensity then leaves it without
    // one.
    step.intensity.reset();
    if (auto it = json.find("intensity"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) throwDecoding("intensity", "expected a list of points");
        std::vector<Recipe::Point> points;
        for (const Json& point : *it) {
            requireObject(point, "intensity");
            points.push_back({number(point, "x"), number(point, "y")});
        }
        step.intensity = std::move(points);
    }
}

void to_json(Json& json, const EffectRecipe& recipe) {
    Json steps = Json::array();
    for (const Recipe::Step& step : recipe.steps) steps.push_back(step);
    json = Json{{"name", recipe.name}, {"summary", recipe.summary}, {"steps", std::move(steps)}};
}

// Fields are replaced as they are read, so a throw can leave `recipe` partly changed.
// `fromJsonString` reads into a fresh recipe, which is discarded in that case.
void from_json(const Json& json, EffectRecipe& recipe) {
    requireObject(json, "recipe");
    recipe.name = readRequired<std::string>(json, "name");
    recipe.summary = readRequired<std::string>(json, "summary");
    const Json& steps = member(json, "steps");
    if (!steps.is_array()) throwDecoding("steps", "expected a list of steps");
    recipe.steps.clear();
    for (const Json& step : steps) {
        Recipe::Step read;
        from_json(step, read);
        recipe.steps.push_back(std::move(read));
    }
}

// Throws on text that does not fit. Numbers come back as they stand in the text; bringing them
// into range is a separate call to `clamped`, as in `pastedRecipe`.
EffectRecipe EffectRecipe::fromJsonString(std::string_view text) {
    EffectRecipe recipe;
    from_json(parseJson(text), recipe);
    return recipe;
}

// The two text forms hold the same sorted keys and the same numbers and differ only in white
// space.
std::string EffectRecipe::jsonString() const { return written(Json(*this), 2); }
std::string EffectRecipe::compactJsonString() const { return written(Json(*this), -1); }
std::string compactJsonString(const Recipe::Step& step) { return written(Json(step), -1); }

// ---- operations

EffectRecipe EffectRecipe::clamped() const {
    EffectRecipe out = *this;
    // Steps beyond the limit are cut from the end, and first, so no clamping is spent on steps
    // that are dropped.
    if (out.steps.size() > maximumSteps) out.steps.resize(maximumSteps);
    for (Step& step : out.steps) std::visit(Clamp{}, step.layer);
    return out;
}

EffectRecipe EffectRecipe::keeping(const Kinds& kinds) const {
    EffectRecipe out = *this;
    // The steps that remain keep their relative order and their intensity.
    std::erase_if(out.steps, [&](const Step& step) { return !kinds.contains(step.kind()); });
    return out;
}

// Name before tag, the same precedence as in `isInLibrary`, so a note names the reference that was
// looked up.
std::string EffectRecipe::describe(const TextureRef& reference) {
    if (!reference.name.value_or("").empty()) return "“" + *reference.name + "”";
    if (!reference.tag.value_or("").empty()) return "texture tagged “" + *reference.tag + "”";
    return "unnamed texture";
}

EffectRecipe::WithNotes EffectRecipe::resolvingTextures(const Textures* textures) const {
    WithNotes out{*this, {}};
    out.recipe.steps.clear();
    // Each step is taken as a copy, since its mask may be removed while this recipe has to stay as
    // it is.
    for (Step step : steps) {
        // The whole step goes when its texture is not found, and also when its reference names
        // nothing, because `isInLibrary` answers false for that.
        if (const auto* layer = std::get_if<TextureLayer>(&step.layer); layer && !isInLibrary(layer->texture, textures)) {
            out.notes.push_back("Dropped a texture step: the pack has no " + describe(layer->texture));
            continue;
        }
        std::visit(
            [&](auto& layer) {
                if constexpr (Masked<std::decay_t<decltype(layer)>>) {
                    // A missing mask costs the step only its mask. A mask that refers to nothing
                    // is left alone and gives no note. Texture steps that were kept pass through
                    // here as well, as they can carry a mask.
                    if (layer.mask && !layer.mask->isNone() && !isInLibrary(*layer.mask, textures)) {
                        out.notes.push_back("Removed the " + std::string(textValue(step.kind())) +
                                            " mask: the pack has no " + describe(*layer.mask));
                        layer.mask.reset();
                    }
                }
            },
            step.layer);
        out.recipe.steps.push_back(std::move(step));
    }
    return out;
}

// Has three outcomes: an alert alone when there is no text or it cannot be read, a recipe alone
// when everything fits, and a recipe with an alert when textures or masks had to go.
PastedRecipe pastedRecipe(std::optional<std::string_view> text, const Textures* textures) {
    if (!text || text->find_first_not_of(" \t\r\n") == std::string_view::npos)
        return {std::nullopt, PastedRecipe::Alert{"There’s no recipe to paste", "Copy an effect recipe’s JSON first."}};
    EffectRecipe recipe;
    try {
        recipe = EffectRecipe::fromJsonString(*text);
    } catch (const Error& e) {
        return {std::nullopt, PastedRecipe::Alert{"That isn’t an effect recipe", e.message()}};
    }
    // Clamping first removes the steps beyond the limit before any texture is looked up, so they
    // cause no notes. Steps dropped for a missing texture are not made up for from that cut tail.
    auto resolved = recipe.clamped().resolvingTextures(textures);
    PastedRecipe pasted{std::move(resolved.recipe), std::nullopt};
    if (!resolved.notes.empty()) {
        std::string message;
        // The line break goes before each note but the first, so the message has no empty line at
        // either end.
        for (const std::string& note : resolved.notes) message += (message.empty() ? "" : "\n") + note;
        pasted.alert = PastedRecipe::Alert{"Some textures aren’t in this pack", std::move(message)};
    }
    return pasted;
}

} // namespace pluff

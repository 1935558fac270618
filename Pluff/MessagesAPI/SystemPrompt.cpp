/*
 * Builds the system prompt that teaches the model to write recipes for a given pack. systemPrompt
 * joins fixed pieces of text with parts worked out from its arguments: the texture list, the
 * example steps and the pack's own effects as style samples. The set of allowed step kinds runs
 * through all of this, so finishing layers are explained and shown just when at least one is
 * allowed. The examples are real steps put through the recipe serialiser, which keeps the formats
 * shown in line with the code. The pieces depend on each other's line ends, so their order and
 * edges matter.
 */
#include "Pluff/MessagesAPI/SystemPrompt.h"

#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Filters/Texture.h"

#include <algorithm>
#include <set>
#include <vector>

namespace pluff {

namespace {

// The prompt's fixed pieces, in the order they appear.
constexpr const char* piece1 = R"(You design looks for Pluff, a desktop app that applies "effects" to photos. You write an effect as a recipe: an ordered list of filter steps. Each step is a compact JSON string in one of the formats listed under "Step formats" below; use exactly those keys.

Be decisive. A look exists to be seen: commit to a clear idea (a palette, a contrast shape, a mood) and push it to the Strength each request names. Timid, near-identity recipes are the most common failure. The limits further down are limits, not the goal.

Strength scale. Each request names one; Pluff measures the renders (mean ΔE between before and after, in Lab) and tells you whether you hit it. Typical values at each strength:
)";

// Continues right after the line break that ends piece1. The ΔE ranges overlap on purpose of
// scale: a mean of 6.5 fits both Subtle and Balanced. As in the other raw strings, a closing
// bracket directly followed by a double quote would end the literal early.
constexpr const char* piece2 = R"(- Subtle (mean ΔE 2–7): contrast 1.03–1.1, saturation ±0.05–0.2, split-tone amount 0.1–0.3, curve points moved 0.02–0.05, band hue ±3–10°.
- Balanced (ΔE 6–12): contrast 1.08–1.2, saturation ±0.15–0.35, split-tone 0.25–0.5, curve points moved 0.04–0.08, band hue ±8–20°.
- Bold (ΔE 11–24): contrast 1.15–1.4, saturation ±0.3–0.6, split-tone 0.45–0.8, curve points moved 0.06–0.12, band hue ±15–35°, band saturation ±0.3–0.7.
- Extreme (ΔE 20+): contrast 1.3–1.8, saturation ±0.5–1 (down to near monochrome), split-tone 0.7–1, curve points moved 0.1–0.2, band hue ±30–60°; cross-processed and stylised colour are welcome.)";

// Stops inside an open bracket, after "hue (degrees, ". systemPrompt puts the hue range there.
constexpr const char* piece3 = R"(

Named directions to draw on (adapt them to the brief; don't copy them literally):
Kodak Portra (warm skin, soft pastel highlights, gentle contrast); Fuji Velvia (dense saturated greens and blues, deep contrast); Fuji 400H (mint highlights, green-cyan shadows, airy); Kodachrome (rich reds and yellows, deep blue skies, punchy contrast); CineStill 800T (cool tungsten cast, red halation around highlights); Tri-X or HP5 (black and white, Tri-X contrastier, with grain); cross-process (cyan-green shadows, yellow highlights, shifted hues, hard contrast); bleach bypass (desaturated, high contrast, silvery); teal and orange (teal shadows, orange skin and highlights); golden hour (amber highlights, warm lifted shadows); Nordic cool (muted blues and greens, cool whites, matte blacks); matte fade (lifted blacks from the curve's first point, soft contrast); day for night (dark, blue, low saturation); lo-fi or Lomo (vignette, saturated shifted colour); sepia and cyanotype toning; autumn (orange and red foliage, greens moved to olive and amber).

How Pluff applies a recipe:
- Steps run in order, in LINEAR RGB (not gamma-encoded sRGB). Matrices and offsets copied from sRGB, CSS or Photoshop references are too strong in the shadows, so keep the matrix bias small (usually within ±0.03) and get strength from weights, curves and colorGrade instead.
- colorMatrix: each output channel is r/g/b/a = weights · (R, G, B, A) + bias. Identity is r [1,0,0,0], g [0,1,0,0], b [0,0,1,0], a [0,0,0,1], bias [0,0,0,0]. Each row should sum to about 1 unless you intend a colour cast or a brightness change. Leave alpha as identity.
- colorControls: saturation (identity 1, 0...2), brightness (identity 0, -1...1, adds to every channel), contrast (identity 1, 0...4).
- exposure: ev in stops (identity 0).
- gamma: power (identity 1; below 1 lifts shadows and midtones, above 1 deepens them).
- whitePoint: r, g, b (each 0...1) of the colour that becomes white (identity 1, 1, 1); lowering a channel boosts it.
- colorGrade: unlike the steps above, it works in sRGB terms (gamma-encoded, as in Lightroom or Resolve), so values from grading references apply as they are. curve: 2-8 points from x 0 to x 1 applied to r, g and b (identity y = x; lift the first point's y to fade blacks, an S for contrast). bands: red, orange, yellow, green, aqua, blue, purple, magenta, each with hue (degrees, )";

// Starts with the bracket that closes the hue range, so it reads properly only after piece3 and
// the inserted range.
constexpr const char* piece4 = R"(), saturation and lightness (-1...1, identity 0); greys are never changed by bands. shadows and highlights: split toning, hue in degrees (0...360) and amount (0...1, identity 0; 0.3 is a clear tint, 0.6 and up a strong one); balance -1...1 gives more of the range to the highlight tint. saturation 0...2 (identity 1). highlightDesaturation 0...1 fades the brightest colours towards white. Prefer colorGrade for hue-selective changes (warmer skin, teal skies, muted greens), split toning and tone curves; prefer colorMatrix for global channel mixing. Leave unused settings at identity.
- Some effects contain a Color Cube (an imported LUT). It isn't a recipe step: Pluff keeps it where it is, and you can't write or change one.
- Values outside a filter's range are clamped.
- Every effect has an Intensity slider that moves every value linearly towards identity. Design at full strength: people dial looks back, never up.)";

// Used just when a finishing kind is allowed. It opens with its own blank line because piece4 ends
// without a line break.
constexpr const char* piece5 = R"(

Finishing layers. Each is a layer composited over the image so far with a blend mode, at amount 0...1 (the Intensity slider fades amount towards 0):
- grain: monochrome noise sized for the image. overlay or softLight at 0.05...0.25 reads as film grain.
- vignette: a radial gradient from innerColor at radius inner to outerColor at radius outer (fractions of the long edge, centred). For a classic vignette: inner 0.3...0.5, outer 0.8...1.2, innerColor transparent (a 0), outerColor black, multiply or normal, amount 0.2...0.6. Coloured edges make burns and radial tints.
- tint: a flat colour. softLight or color for washes; for a split tone, pair a warm tint with a mask or use colorMatrix instead.
- glow: a blurred copy of the image so far. screen or lighten at 0.1...0.4 with radius 10...40 gives bloom; a warm-red tint before or after a glow suggests halation.
- photoEffect: Pluff's instant (faded warm print), process (cool cross-process) or noir (contrasty black and white), blended in. Use as a base under colour steps, or at a low amount.
- texture: one of the pack's textures (dust, light leaks, paper) stretched over the image. Name it exactly as listed, or by tag for a random pick per image. screen for light leaks, multiply for paper and dust.
- mask: any layer above can take a texture as a mask (white shows the layer, black hides it). Usually none: name and tag both "".
Sharpening and blur:
- sharpen: unsharp mask; radius 1...3, amount 0.2...0.6 for crisp digital looks.
- soften: blurs the whole image and is NOT faded by the Intensity slider. Only for deliberately soft or lo-fi looks, radius 1...4.
Radii are measured on a 1000px image and scale with the photo, so what you see on the 768px renders is what full-size exports get.

intensity: each step can have its own intensity graph, points from x 0 to x 1 mapping the Intensity slider to how much of the step applies. [] is the usual straight line. Use a curve only with a reason, e.g. grain that arrives late: [{"x":0,"y":0},{"x":0.6,"y":0.1},{"x":1,"y":1}].

Put colour steps first and finishing layers after (grain last). Add layers only when the description calls for texture, grain, glow or a vignette; a pure colour grade needs none.)";

// Takes the place of the texture list, so the model is told not to invent texture names.
constexpr const char* piece6 = R"(

The pack has no textures, so don't use texture steps or masks.)";

// Ends in a line break, so the first line of stepFormats starts on its own line. The words "two
// for colorGrade" rely on exampleLayers holding gradeA and gradeB; change them together.
constexpr const char* piece7 = R"(

Step formats (an example of each, two for colorGrade; every field is required, except that a mask with name and tag both "" and an intensity of [] mean none):
)";

// Ends in a colon and a line break, so something must follow: style lines or a bracketed note from
// systemPrompt.
constexpr const char* piece8 = R"(

Limits (not the goal): a look must work across all the reference photos. Don't newly clip more than a few percent of highlights or crush shadows to flat black unless the look is about that. Keep skin plausible for the look: stylised skin is fine at Bold and Extreme, but never grey, green or plastic unless asked. Avoid banding and posterisation. Use as many steps as the look needs, usually 2-6.

When you're shown renders, judge them honestly against the description and the measured Strength, correct what's off, and set done to true only when no further change is needed and the measurement passes. Always return the complete recipe.

The pack's existing effects, as recipes. They show its style (palette, finish, which steps it likes); they are NOT a guide to strength, so follow the requested Strength even if they are mild:
)";

using Recipe = EffectRecipe;

// Puts the separator between items, not after the last. An empty list gives an empty text, and an
// empty item still gets its separators.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += separator;
        text += items[i];
    }
    return text;
}

// True when at least one kind lies outside the colour kinds, and false for an empty set.
// systemPrompt and stepFormats both ask this, so the explanation of layers and the list of blend
// modes appear together.
bool allowsFinishing(const Recipe::Kinds& kinds) {
    return std::any_of(kinds.begin(), kinds.end(), [](Recipe::Kind kind) { return !Recipe::colourKinds().contains(kind); });
}

// Empty name and tag are what the prompt defines as "no mask". The examples use it so that the
// mask field is shown in its usual form.
Recipe::TextureRef noMask() { return {std::string(), std::string()}; }

// Pairs values with bands by position, in the order of allBands. The list must hold at least one
// value per band, as the loop does not check for its end; both callers give eight. Reordering
// allBands would move these settings to other hues.
ColorGradeParameters::Bands bands(std::initializer_list<ColorGradeParameters::HueAdjustment> values) {
    ColorGradeParameters::Bands made;
    auto it = values.begin();
    for (auto band : ColorGradeParameters::allBands) made[band] = *it++;
    return made;
}

// The two colour-grade examples, made once.
const ColorGradeParameters& gradeA() {
    static const ColorGradeParameters grade = [] {
        ColorGradeParameters g;
        // A gentle S: 0.25 goes down to 0.21 and 0.75 up to 0.8 around a fixed middle, which adds
        // contrast. The ends, 0.04 and 0.97, keep black and white slightly soft.
        g.curve = {{0, 0.04}, {0.25, 0.21}, {0.5, 0.5}, {0.75, 0.8}, {1, 0.97}};
        g.bands = bands({{0, 0, 0}, {-4, 0.25, 0.1}, {-12, -0.1, 0}, {25, -0.45, -0.1}, {10, 0.3, 0},
                         {-12, 0.35, -0.2}, {0, 0, 0}, {0, 0, 0}});
        // Cool shadows against warm highlights. The balance of -0.1 gives slightly more of the
        // range to the shadow tint.
        g.shadows = {190, 0.55};
        g.highlights = {32, 0.45};
        g.balance = -0.1;
        g.saturation = 1.05;
        g.highlightDesaturation = 0.2;
        return g;
    }();
    return grade;
}

// A second grade with a different character, so that the model sees the format's range and not a
// single look to copy.
const ColorGradeParameters& gradeB() {
    static const ColorGradeParameters grade = [] {
        ColorGradeParameters g;
        // A matte fade: black is lifted to 0.12 and white lowered to 0.92, while the middle stays
        // close to y = x.
        g.curve = {{0, 0.12}, {0.3, 0.3}, {0.7, 0.72}, {1, 0.92}};
        g.bands = bands({{6, 0.2, 0}, {4, 0.35, 0.1}, {-18, 0.25, 0}, {-35, -0.4, -0.15}, {0, -0.5, 0},
                         {0, -0.35, -0.1}, {0, 0, 0}, {0, 0, 0}});
        // Both tints are warm here, unlike in gradeA, and the positive balance favours the
        // highlight one.
        g.shadows = {25, 0.35};
        g.highlights = {45, 0.4};
        g.balance = 0.2;
        g.saturation = 0.9;
        g.highlightDesaturation = 0.3;
        return g;
    }();
    return grade;
}

// The fifteen example steps, in order.
std::vector<Recipe::Layer> exampleLayers() {
    Recipe::TextureLayer texture;
    // Chosen by name, with the tag left empty; the prompt offers the tag as the other way to pick
    // a texture.
    texture.texture = {std::string("Dust.png"), std::string()};
    texture.amount = 0.3;
    texture.blend = Recipe::Blend::screen;
    texture.matchOrientation = true;
    texture.mask = noMask();
    // ColorControls, Exposure, Gamma and WhitePoint stand at identity, so they show the keys
    // without suggesting a strength. The finishing layers carry moderate amounts, because an
    // amount of 0 would show a layer that does nothing.
    return {
        Recipe::ColorMatrix{},
        Recipe::ColorControls{1, 0, 1},
        Recipe::Exposure{0},
        Recipe::Gamma{1},
        Recipe::WhitePoint{1, 1, 1},
        gradeA(),
        gradeB(),
        Recipe::Grain{0.15, Recipe::Blend::overlay, noMask()},
        Recipe::Vignette{0.4, 1, {0, 0, 0, 0}, {0, 0, 0, 1}, 0.4, Recipe::Blend::multiply, noMask()},
        Recipe::Tint{{1, 0.85, 0.7, 1}, 0.2, Recipe::Blend::softLight, noMask()},
        Recipe::Glow{20, Recipe::BlurType::gaussian, 0.25, Recipe::Blend::screen, noMask()},
        Recipe::Sharpen{2, 0.4},
        Recipe::Soften{2, Recipe::BlurType::gaussian},
        Recipe::PhotoEffect{Recipe::PhotoStyle::instant, 0.3, Recipe::Blend::normal, noMask()},
        texture,
    };
}

// Lists the values by the words of recipe::textValue, so a value added to one of the lists turns
// up in the prompt without an edit here.
template <class Values>
std::string namesOf(const Values& values) {
    std::vector<std::string> names;
    for (auto value : values) names.emplace_back(recipe::textValue(value));
    return joined(names, ", ");
}

// Accepts null, which is treated like a pack without textures.
std::string textureSection(const Textures* textures) {
    const auto list = textures ? textures->textures() : std::vector<std::shared_ptr<Texture>>{};
    if (list.empty()) return piece6;
    // Sets drop duplicates and sort, so two textures with the tag "paper" list it once, and the
    // text does not depend on the order in the pack. A stable prompt also suits the cache mark
    // that requestBody puts on the system block.
    std::set<std::string> names;
    std::set<std::string> tags;
    for (const auto& texture : list) {
        names.insert(texture->displayName());
        for (const auto& tag : texture->tags()) tags.insert(tag);
    }
    std::string text = "\n\nThe pack's textures (names): ";
    text += joined(std::vector<std::string>(names.begin(), names.end()), ", ");
    text += "\nTags: ";
    text += tags.empty() ? std::string("(none)") : joined(std::vector<std::string>(tags.begin(), tags.end()), ", ");
    return text;
}

// Takes the first effects in the pack's order, up to eight lines. Effects that give no steps under
// `kinds` are passed over without using up a place: if the first two of twelve give none, the
// third to the tenth are shown.
std::vector<std::string> houseStyleLines(const PluffPack& pack, const Recipe::Kinds& kinds) {
    std::vector<std::string> lines;
    for (const auto& effect : pack.effects()) {
        if (lines.size() == 8) break;
        // Read with the same kinds as the rest of the prompt, so that the style samples are made
        // under the same limits as the step formats.
        const Recipe recipe = Recipe::fromEffect(*effect, kinds).recipe;
        if (recipe.steps.empty()) continue;
        // A recipe that can't be written still takes one of the eight places, as an empty line.
        try {
            lines.push_back(recipe.compactJsonString());
        } catch (const std::exception&) {
            lines.emplace_back();
        }
    }
    return lines;
}

} // namespace

// One "- " line per example whose kind is allowed. With Exposure as the sole allowed kind the
// result is a single line, without the lists of blend modes and ranges.
std::string stepFormats(const EffectRecipe::Kinds& kinds) {
    std::vector<std::string> lines;
    for (auto& layer : exampleLayers()) {
        // The layer can be moved out because exampleLayers() returns a fresh vector on each call.
        // The intensity is an empty list and not nullopt, in line with the prompt's rule that []
        // means none.
        Recipe::Step step{std::move(layer), std::vector<Point>{}};
        if (!kinds.contains(step.kind())) continue;
        // An example that can't be written is left out, and the others still appear.
        try {
            lines.push_back("- " + compactJsonString(step));
        } catch (const std::exception&) {
        }
    }
    // Colour steps use none of these words, so a colour-only prompt leaves them out. The names are
    // generated, but the ranges are plain text and have to be edited by hand when a filter's
    // limits change.
    if (allowsFinishing(kinds))
        lines.push_back("blend is one of: " + namesOf(Recipe::allBlends) + ". " + "blur is one of: " +
                        namesOf(Recipe::allBlurTypes) + ". " + "style is one of: " + namesOf(Recipe::allPhotoStyles) +
                        ". " +
                        "Ranges: amounts and colours 0...1, vignette radii 0...2, glow radius 0...100, sharpen and "
                        "soften radius 0...20, sharpen amount 0...1.");
    return joined(lines, "\n");
}

// The result depends on the three arguments alone. The order is fixed: rules, finishing layers and
// textures where allowed, step formats, limits, and last the pack's style samples.
std::string systemPrompt(const PluffPack& pack, const EffectRecipe::Kinds& kinds, bool houseStyle) {
    std::string text = std::string(piece1) + piece2 + piece3;
    // Fills the gap between piece3 and piece4, giving "hue (degrees, -60...60)".
    text += "-60...60";
    text += piece4;
    if (allowsFinishing(kinds)) {
        text += piece5;
        // The raw pointer is used just during this call and may be null.
        text += textureSection(pack.textures().get());
    }
    text += piece7;
    text += stepFormats(kinds);
    text += piece8;
    // Both branches write something after piece8's closing colon. Switching the samples off is
    // said outright, so the model does not take the gap for an empty pack, which has its own note,
    // "(none yet)".
    if (!houseStyle) {
        text += "(not used for this request)";
    } else {
        const auto lines = houseStyleLines(pack, kinds);
        text += lines.empty() ? std::string("(none yet)") : joined(lines, "\n");
    }
    return text;
}

} // namespace pluff

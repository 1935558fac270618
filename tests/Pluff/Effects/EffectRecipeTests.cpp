/*
 * Checks effect recipes from their JSON text through to drawable filter steps and back. Recipes
 * are read and written as strict JSON, clamped to ranges, filtered by kind, resolved against a
 * texture library, turned into the filters of an effect and recovered from them, and finally taken
 * from pasted text, where reading, clamping and resolving meet. Most groups build on one list of
 * example steps that is addressed by position, so its order matters to several tests at once. A
 * distinction that runs through the groups is between an absent value and an empty one, for
 * intensities, masks and texture names alike.
 */
#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Effects/RecipeConversion.h"
#include "Pluff/Filters/BlendModes.h"
#include "Pluff/Filters/BlurFilters.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pluff {
namespace {

using namespace test;
using Recipe = EffectRecipe;
using Step = EffectRecipe::Step;
using Kind = EffectRecipe::Kind;
using Blend = EffectRecipe::Blend;
using Ref = EffectRecipe::TextureRef;

// A mask written out as none: both texts are present but empty. It differs from an absent mask,
// which is an empty optional and leaves no member in the JSON, so expectations have to pick the
// right one of the two.
const Ref noMask{"", ""};

// Fractions and negative numbers in many fields make a lost or swapped grade value show up in the
// round trips. The red band is left at its default here and set in gradeB, so the two grades cover
// different members.
ColorGradeParameters gradeA() {
    ColorGradeParameters g;
    g.curve = {{0, 0.04}, {0.25, 0.21}, {0.5, 0.5}, {0.75, 0.8}, {1, 0.97}};
    g.bands.orange = {-4, 0.25, 0.1};
    g.bands.yellow = {-12, -0.1, 0};
    g.bands.green = {25, -0.45, -0.1};
    g.bands.aqua = {10, 0.3, 0};
    g.bands.blue = {-12, 0.35, -0.2};
    g.shadows = {190, 0.55};
    g.highlights = {32, 0.45};
    g.balance = -0.1;
    g.saturation = 1.05;
    g.highlightDesaturation = 0.2;
    return g;
}

ColorGradeParameters gradeB() {
    ColorGradeParameters g;
    g.curve = {{0, 0.12}, {0.3, 0.3}, {0.7, 0.72}, {1, 0.92}};
    g.bands.red = {6, 0.2, 0};
    g.bands.orange = {4, 0.35, 0.1};
    g.bands.yellow = {-18, 0.25, 0};
    g.bands.green = {-35, -0.4, -0.15};
    g.bands.aqua = {0, -0.5, 0};
    g.bands.blue = {0, -0.35, -0.1};
    g.shadows = {25, 0.35};
    g.highlights = {45, 0.4};
    g.balance = 0.2;
    g.saturation = 0.9;
    g.highlightDesaturation = 0.3;
    return g;
}

// The fifteen example steps of the recipe language, without intensities.
std::vector<Step> exampleSteps() {
    // The positions are relied on elsewhere. Colour steps fill indices 0 to 6, with the two grades
    // at 5 and 6, and twelveSteps picks its steps by index. Insert or move an entry and the kind
    // check, the count of colour steps and that selection have to follow.
    return {
        {Recipe::ColorMatrix{}, {}},
        {Recipe::ColorControls{1, 0, 1}, {}},
        {Recipe::Exposure{0}, {}},
        {Recipe::Gamma{1}, {}},
        {Recipe::WhitePoint{1, 1, 1}, {}},
        {gradeA(), {}},
        {gradeB(), {}},
        {Recipe::Grain{0.15, Blend::overlay, noMask}, {}},
        {Recipe::Vignette{0.4, 1, {0, 0, 0, 0}, {0, 0, 0, 1}, 0.4, Blend::multiply, noMask}, {}},
        {Recipe::Tint{{1, 0.85, 0.7, 1}, 0.2, Blend::softLight, noMask}, {}},
        {Recipe::Glow{20, Recipe::BlurType::gaussian, 0.25, Blend::screen, noMask}, {}},
        {Recipe::Sharpen{2, 0.4}, {}},
        {Recipe::Soften{2, Recipe::BlurType::gaussian}, {}},
        {Recipe::PhotoEffect{Recipe::PhotoStyle::instant, 0.3, Blend::normal, noMask}, {}},
        {Recipe::TextureLayer{{"Dust.png", ""}, 0.3, Blend::screen, true, noMask}, {}},
    };
}

// Errors from parsing the text and from decoding the step both leave through here, which lets the
// strictness cases treat malformed text and wrong shapes alike.
Step readStep(const std::string& text) {
    Step step;
    from_json(parseJson(text), step);
    return step;
}

// Turns an outcome into a text that can be compared: the kind of a thrown Error, or "no error"
// when f returns. An exception of another type is not caught, so it fails the test instead of
// passing for an expected refusal.
std::string errorKind(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    return "no error";
}

// ---- the step language

TEST(RecipeSteps, TheFifteenExamplesRoundTripThroughTheCompactForm) {
    std::vector<Step> steps = exampleSteps();
    ASSERT_EQ(steps.size(), 15u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // An empty list, unlike an absent one, is written as "intensity":[], so the expected texts
        // below contain that member for steps the examples leave without an intensity.
        steps[i].intensity = std::vector<Point>{};
        SCOPED_TRACE(i + 1);
        // Fifteen examples cover fourteen kinds because colour grades appear twice. Index 5 gives
        // Kind(5), index 6 gives Kind(5) again, and index 14 gives Kind(13). The enumerators must
        // therefore stay in the order of the examples.
        EXPECT_EQ(steps[i].kind(), i < 6 ? Kind(i) : Kind(i - 1));
        const std::string text = compactJsonString(steps[i]);
        const Step read = readStep(text);
        // Comparing values and then texts catches two different losses: a field that is written
        // but not read back, and a form that changes when it is written a second time.
        EXPECT_EQ(read, steps[i]);
        EXPECT_EQ(compactJsonString(read), text);
    }
    // Sorted keys, whole numbers without a fraction, the mask of none as two empty texts.
    EXPECT_EQ(compactJsonString(steps[2]), R"({"exposure":{"ev":0},"intensity":[]})");
    EXPECT_EQ(compactJsonString(steps[14]),
              R"({"intensity":[],"texture":{"amount":0.3,"blend":"screen","mask":{"name":"","tag":""},)"
              R"("matchOrientation":true,"texture":{"name":"Dust.png","tag":""}}})");
    EXPECT_EQ(compactJsonString(steps[0]),
              R"({"colorMatrix":{"a":[0,0,0,1],"b":[0,0,1,0],"bias":[0,0,0,0],"g":[0,1,0,0],"r":[1,0,0,0]},)"
              R"("intensity":[]})");
}

TEST(RecipeSteps, AStepWithoutIntensityReadsAndKeepsItAbsent) {
    // The intensity is optional, and its absence has to survive the trip. Were it filled in on
    // reading, the text written back would gain a member that the recipe did not have.
    const Step step = readStep(R"({"exposure":{"ev":0.3}})");
    EXPECT_EQ(step.layer, Recipe::Layer(Recipe::Exposure{0.3}));
    EXPECT_FALSE(step.intensity.has_value());
    EXPECT_EQ(compactJsonString(step), R"({"exposure":{"ev":0.3}})");
    // Members that are no kind are ignored; a null intensity is none.
    EXPECT_EQ(readStep(R"({"gamma":{"power":2},"intensity":null,"why":"deeper"})"), (Step{Recipe::Gamma{2}, {}}));
}

TEST(RecipeSteps, ReadingIsStrict) {
    // Cases without a mask are legal in that respect, since masks are optional, so the refusal
    // comes from the fault in the case's name. The two matrix rows sit on both sides of the
    // required length of four: a short row is not padded and a long one is not cut.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a list", "[]"},
        {"a text", R"("x")"},
        {"no kind", "{}"},
        {"an unknown kind", R"({"posterize":{"levels":4}})"},
        {"two kinds", R"({"exposure":{"ev":0},"gamma":{"power":1}})"},
        {"a missing field", R"({"colorControls":{"saturation":1,"brightness":0}})"},
        {"a matrix row of three", R"({"colorMatrix":{"r":[1,0,0],"g":[0,1,0,0],"b":[0,0,1,0],"a":[0,0,0,1],"bias":[0,0,0,0]}})"},
        {"a matrix row of five", R"({"colorMatrix":{"r":[1,0,0,0,0],"g":[0,1,0,0],"b":[0,0,1,0],"a":[0,0,0,1],"bias":[0,0,0,0]}})"},
        {"a Boolean for a number", R"({"exposure":{"ev":true}})"},
        {"a text for a number", R"({"exposure":{"ev":"0.3"}})"},
        {"values that are no object", R"({"exposure":0.3})"},
        {"an unknown blend", R"({"grain":{"amount":0.1,"blend":"dissolve"}})"},
        {"an unknown blur", R"({"soften":{"radius":2,"blur":"motion"}})"},
        {"an unknown style", R"({"photoEffect":{"style":"chrome","amount":0.3,"blend":"normal"}})"},
        {"a colour without alpha", R"({"tint":{"color":{"r":1,"g":0,"b":0},"amount":0.2,"blend":"color"}})"},
        {"a mask that is no object", R"({"grain":{"amount":0.1,"blend":"overlay","mask":"Dust.png"}})"},
        {"a mask name that is no text", R"({"grain":{"amount":0.1,"blend":"overlay","mask":{"name":3}}})"},
        {"a texture step without texture", R"({"texture":{"amount":0.3,"blend":"screen","matchOrientation":true}})"},
        {"an intensity point without y", R"({"exposure":{"ev":1},"intensity":[{"x":0}]})"},
        {"an intensity that is no list", R"({"exposure":{"ev":1},"intensity":{"x":0,"y":0}})"},
        {"a grade tone without amount", R"({"colorGrade":{"shadows":{"hue":20}}})"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The step that is read is thrown away, as the kind of error is the whole result. A case
        // that decoded without complaint would give "no error" and be reported under its name
        // through the trace.
        EXPECT_EQ(errorKind([&] { readStep(text); }), "decodingFailed");
    }
    // The decoder's message names what is wrong.
    try {
        readStep(R"({"colorControls":{"saturation":1,"brightness":0}})");
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("contrast"), std::string::npos) << e.what();
    }
}

TEST(RecipeSteps, MasksAndTextureReferencesKeepWhatWasWritten) {
    // An absent mask stays absent; a reference with only a tag keeps only its tag.
    const Step step = readStep(R"({"texture":{"amount":0.3,"blend":"multiply","matchOrientation":false,)"
                               R"("texture":{"tag":"paper"}}})");
    // std::get throws when the variant holds another kind, so this line also checks that the
    // member "texture" selected the texture layer.
    const auto& layer = std::get<Recipe::TextureLayer>(step.layer);
    // The name is nullopt here, not an empty text. If reading turned one into the other, the
    // compact form below would gain a "name" member that nobody wrote.
    EXPECT_EQ(layer.texture, (Ref{std::nullopt, "paper"}));
    EXPECT_FALSE(layer.mask.has_value());
    EXPECT_EQ(compactJsonString(step),
              R"({"texture":{"amount":0.3,"blend":"multiply","matchOrientation":false,"texture":{"tag":"paper"}}})");
}

// ---- recipes as text

TEST(RecipeText, PrettyAndCompactFormsSortKeysAndLeaveSlashesAlone) {
    // The members are given as name, summary, steps, while the sorted text puts steps before
    // summary. That difference is what lets the order checks tell sorting from plain declaration
    // order.
    Recipe recipe{"Film/Print", "Warm fade", {{Recipe::Gamma{0.9}, std::vector<Point>{{0, 0}, {1, 1}}}}};
    const std::string pretty = recipe.jsonString();
    EXPECT_NE(pretty.find("Film/Print"), std::string::npos);
    EXPECT_LT(pretty.find("\"name\""), pretty.find("\"steps\""));
    EXPECT_LT(pretty.find("\"steps\""), pretty.find("\"summary\""));
    // Pins the layout of the pretty form: a line break, an indent of two spaces and a space after
    // the colon. The slash must also stay bare, although JSON would allow it to be escaped.
    EXPECT_NE(pretty.find("\n  \"name\": \"Film/Print\""), std::string::npos) << pretty;
    EXPECT_EQ(recipe.compactJsonString(),
              R"({"name":"Film/Print","steps":[{"gamma":{"power":0.9},"intensity":[{"x":0,"y":0},{"x":1,"y":1}]}],)"
              R"("summary":"Warm fade"})");
    // Both forms must read back to the same recipe, so the layout carries no meaning and either
    // text can be stored or pasted.
    EXPECT_EQ(Recipe::fromJsonString(pretty), recipe);
    EXPECT_EQ(Recipe::fromJsonString(recipe.compactJsonString()), recipe);
}

TEST(RecipeText, ARecipeNeedsItsThreeMembersAndANonFiniteValueCannotBeWritten) {
    // The summary is missing here, and an empty summary further down is accepted: the member has
    // to exist, but its text may be empty.
    EXPECT_EQ(errorKind([] { Recipe::fromJsonString(R"({"name":"A","steps":[]})"); }), "decodingFailed");
    EXPECT_EQ(errorKind([] { Recipe::fromJsonString(R"({"name":"A","summary":"","steps":{}})"); }), "decodingFailed");
    // One undecodable step refuses the whole recipe. Reading does not skip the bad step and keep
    // the others.
    EXPECT_EQ(errorKind([] { Recipe::fromJsonString(R"({"name":"A","summary":"","steps":[{}]})"); }), "decodingFailed");
    // Text that breaks off in the middle gives the same kind of error as well-formed JSON of the
    // wrong shape, so callers need to handle just one kind.
    EXPECT_EQ(errorKind([] { Recipe::fromJsonString("{\"name\":"); }), "decodingFailed");
    EXPECT_EQ(Recipe::fromJsonString(R"({"name":"A","summary":"","steps":[]})"), (Recipe{"A", "", {}}));

    // JSON has no notation for NaN, so writing must fail rather than put out text that cannot be
    // read back. Clamping replaces the value with one that can be written, which is why the same
    // recipe passes after clamped().
    Recipe broken{"A", "", {{Recipe::Exposure{std::nan("")}, {}}}};
    EXPECT_EQ(errorKind([&] { (void)broken.jsonString(); }), "encodingFailed");
    EXPECT_EQ(errorKind([&] { (void)broken.clamped().jsonString(); }), "no error");
}

// ---- ranges and kinds

TEST(RecipeRanges, ClampedKeepsTwelveStepsAndBringsValuesIntoRange) {
    // Nine steps with values out of range are followed by grains up to a count of thirteen, at
    // indices 9 to 12. One step is thus over the limit, and the last grain is the one to go,
    // leaving a grain at index 11.
    Recipe recipe{"Loud", "", {}};
    ColorGradeParameters grade;
    // A hue is an angle, so it wraps instead of stopping at an end: -30 becomes 330. Clamping it
    // to 0 would give a different colour.
    grade.shadows.hue = -30;
    recipe.steps.push_back({Recipe::Glow{250, Recipe::BlurType::box, 1.4, Blend::screen, {}}, {}});
    recipe.steps.push_back({Recipe::Sharpen{35, 1.5}, {}});
    recipe.steps.push_back({grade, {}});
    recipe.steps.push_back({Recipe::Vignette{-1, 3, {2, -1, 0.5, 1.5}, {0, 0, 0, 1}, -0.2, Blend::normal, {}}, {}});
    recipe.steps.push_back({Recipe::ColorControls{5, -3, 9}, {}});
    recipe.steps.push_back({Recipe::Gamma{0}, {}});
    recipe.steps.push_back({Recipe::Exposure{-40}, {}});
    recipe.steps.push_back({Recipe::WhitePoint{1.2, -0.1, 0.5}, {}});
    recipe.steps.push_back({Recipe::Soften{99, Recipe::BlurType::disc}, {}});
    while (recipe.steps.size() < 13) recipe.steps.push_back({Recipe::Grain{7, Blend::overlay, {}}, {}});

    const Recipe clamped = recipe.clamped();
    ASSERT_EQ(clamped.steps.size(), 12u);
    const auto& glow = std::get<Recipe::Glow>(clamped.steps[0].layer);
    // The limit for a radius depends on the kind. A glow of 250 comes down to 100, while sharpen
    // and soften stop at 20, so a shared limit would break one or the other.
    EXPECT_EQ(glow.radius, 100);
    EXPECT_EQ(glow.amount, 1);
    EXPECT_EQ(std::get<Recipe::Sharpen>(clamped.steps[1].layer), (Recipe::Sharpen{20, 1}));
    EXPECT_EQ(std::get<ColorGradeParameters>(clamped.steps[2].layer).shadows.hue, 330);
    // Numbers and colour components are limited one by one: -1 rises to 0, 3 falls to 2, and the
    // colour {2, -1, 0.5, 1.5} becomes {1, 0, 0.5, 1}. The component already in range stays
    // untouched.
    EXPECT_EQ(std::get<Recipe::Vignette>(clamped.steps[3].layer),
              (Recipe::Vignette{0, 2, {1, 0, 0.5, 1}, {0, 0, 0, 1}, 0, Blend::normal, {}}));
    EXPECT_EQ(std::get<Recipe::ColorControls>(clamped.steps[4].layer), (Recipe::ColorControls{2, -1, 4}));
    // The lower end for the power is 0.1 rather than 0, so a power of zero does not get through
    // clamping.
    EXPECT_EQ(std::get<Recipe::Gamma>(clamped.steps[5].layer).power, 0.1);
    EXPECT_EQ(std::get<Recipe::Exposure>(clamped.steps[6].layer).ev, -10);
    EXPECT_EQ(std::get<Recipe::WhitePoint>(clamped.steps[7].layer), (Recipe::WhitePoint{1, 0, 0.5}));
    EXPECT_EQ(std::get<Recipe::Soften>(clamped.steps[8].layer).radius, 20);
    EXPECT_EQ(std::get<Recipe::Grain>(clamped.steps[11].layer).amount, 1);
    // Clamping a second time must change nothing. A limit whose result fell outside its own range,
    // or a hue that wrapped again, would show here.
    EXPECT_EQ(clamped.clamped(), clamped);
}

TEST(RecipeRanges, KeepingColourKindsLeavesOnlyColourSteps) {
    Recipe recipe{"All", "", exampleSteps()};
    const Recipe colour = recipe.keeping(Recipe::colourKinds());
    // Seven steps from six colour kinds, because both grades are kept. Filtering goes by kind and
    // does not remove repeated kinds.
    ASSERT_EQ(colour.steps.size(), 7u);
    for (const Step& step : colour.steps) EXPECT_TRUE(Recipe::colourKinds().contains(step.kind()));
    EXPECT_EQ(recipe.keeping(Recipe::allKinds()), recipe);
    // An empty set of kinds keeps nothing; it does not stand for "no restriction".
    EXPECT_TRUE(recipe.keeping({}).steps.empty());
    EXPECT_EQ(Recipe::colourKinds().size(), 6u);
    EXPECT_EQ(Recipe::allKinds().size(), 14u);
}

// ---- textures

std::shared_ptr<Textures> dustOnly() {
    // The library knows one texture, which can be found by the name Dust.png or by the tag dust.
    // Tests pass it on as a raw pointer, so the shared pointer returned here has to be held for as
    // long as the calls run.
    auto dust = std::make_shared<Texture>("Dust.png", "Dust.png");
    dust->setTags({"dust"});
    return std::make_shared<Textures>(std::vector<std::shared_ptr<Texture>>{dust});
}

TEST(RecipeTextures, ReferencesThePackLacksAreDroppedWithANote) {
    const auto textures = dustOnly();
    // Four situations in order: a texture step whose name is missing, a mask whose tag is missing,
    // a step whose tag and mask name are both known, and a mask of none. The first loses the step,
    // the second loses the mask and keeps its step, and the other two pass unchanged.
    Recipe recipe{"Leaks", "", {}};
    recipe.steps.push_back({Recipe::TextureLayer{{"Grain.png", ""}, 0.3, Blend::screen, true, noMask}, {}});
    recipe.steps.push_back({Recipe::Tint{{1, 0.5, 0, 1}, 0.4, Blend::screen, Ref{"", "leak"}}, {}});
    recipe.steps.push_back({Recipe::TextureLayer{{"", "dust"}, 0.2, Blend::multiply, false, Ref{"Dust.png", ""}}, {}});
    recipe.steps.push_back({Recipe::Grain{0.1, Blend::overlay, noMask}, {}});

    const auto resolved = recipe.resolvingTextures(textures.get());
    ASSERT_EQ(resolved.notes.size(), 2u);
    EXPECT_EQ(resolved.notes[0], "Dropped a texture step: the pack has no “Grain.png”");
    EXPECT_EQ(resolved.notes[1], "Removed the tint mask: the pack has no texture tagged “leak”");
    // With the first step gone the remaining ones move up by one, so resolved step 0 is the tint
    // that stood at index 1.
    ASSERT_EQ(resolved.recipe.steps.size(), 3u);
    EXPECT_FALSE(std::get<Recipe::Tint>(resolved.recipe.steps[0].layer).mask.has_value());
    EXPECT_EQ(resolved.recipe.steps[1], recipe.steps[2]); // by tag and by name, both present
    EXPECT_EQ(resolved.recipe.steps[2], recipe.steps[3]); // a mask of none stays as written

    // Without a library every reference goes.
    const auto none = recipe.resolvingTextures(nullptr);
    // Both texture steps go, which leaves the tint and the grain. There are three notes rather
    // than four: the Dust.png mask belonged to a step that was itself dropped and gets no note of
    // its own.
    EXPECT_EQ(none.recipe.steps.size(), 2u);
    EXPECT_EQ(none.notes.size(), 3u);
    EXPECT_EQ(none.notes[2], "Dropped a texture step: the pack has no texture tagged “dust”");
    // Two empty texts mean different things by position. As a mask they stand for none and are
    // kept; as the texture of a layer they leave nothing to draw, so the step is dropped and the
    // note has no name to quote.
    Recipe unnamed{"", "", {{Recipe::TextureLayer{noMask, 0.3, Blend::screen, true, {}}, {}}}};
    EXPECT_EQ(unnamed.resolvingTextures(textures.get()).notes,
              std::vector<std::string>{"Dropped a texture step: the pack has no unnamed texture"});
}

// ---- effects to recipes and back

// The language's examples without grade B, the photo effect and the texture, grain with a late curve.
Recipe twelveSteps() {
    // Leaving out index 6 shifts what follows: the grain, example 7, lands at 6, the tint at 8,
    // the glow at 9, the sharpen at 10 and the soften at 11. The conversion test looks up filters
    // by these new positions.
    std::vector<Step> examples = exampleSteps();
    Recipe recipe{"Twelve", "", {}};
    for (std::size_t i : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}) recipe.steps.push_back(examples[i]);
    recipe.steps[6].intensity = std::vector<Point>{{0, 0}, {0.6, 0.1}, {1, 1}};
    // This step gets an explicitly empty curve while the others, apart from the grain, have none
    // at all. The recipe thereby holds all three forms of intensity, and the conversion must keep
    // them apart.
    recipe.steps[1].intensity = std::vector<Point>{};
    return recipe;
}

TEST(RecipeConversion, TwelveStepsBecomeAnEffectAndComeBackEqual) {
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Pack", std::vector<std::shared_ptr<Effect>>{});
    const Recipe recipe = twelveSteps();
    auto effect = pack->addEffect(recipe);
    ASSERT_EQ(pack->effects().size(), 1u);
    EXPECT_EQ(effect->name(), "Twelve");
    // The effect draws from the pack's own library, so the names and tags in its steps are looked
    // up among the textures of the pack it was added to.
    EXPECT_EQ(effect->textures(), pack->textures());
    ASSERT_EQ(effect->filters().size(), 12u);

    const auto back = Recipe::fromEffect(*effect, Recipe::allKinds());
    EXPECT_TRUE(back.notes.empty());
    // Equality covers the intensities too. A step without one receives the default curve in the
    // effect, and the way back has to turn that curve into an absent intensity again; writing out
    // its points would make the recipes differ.
    EXPECT_EQ(back.recipe, recipe);

    // Intensities: absent is the default curve, [] an empty one, points the same points.
    EXPECT_EQ(effect->filters()[0]->intensityModel().points(), defaultIntensityCurve());
    EXPECT_TRUE(effect->filters()[1]->intensityModel().points().empty());
    EXPECT_EQ(effect->filters()[6]->intensityModel().points(), (IntensityCurve{{0, 0}, {0.6, 0.1}, {1, 1}}));
    // Radii and grain scale with the image; soften is never faded.
    const auto& soften = *effect->filters()[11];
    ASSERT_EQ(soften.name(), FilterName::OVFilterBlur);
    // The curve is held at 1 from end to end, so the intensity does not act on this step. Reading
    // the effect back must still give a soften without intensity, or the equality above would
    // fail.
    EXPECT_EQ(soften.intensityModel().points(), (IntensityCurve{{0, 1}, {1, 1}}));
    // This flag is also what permits the way back: a blur, sharpen or grain that does not scale
    // with the image has no recipe form and would end up as a note.
    EXPECT_EQ(soften.filter()->encode()["scalesWithImage"], true);
    EXPECT_EQ(effect->filters()[10]->filter()->encode()["scalesWithImage"], true);
    EXPECT_EQ(effect->filters()[9]->filter()->encode()["blurFilterName"], "CIGaussianBlur");
    EXPECT_EQ(effect->filters()[8]->filter()->encode()["compositeFilterName"], "CISoftLightBlendMode");

    // A recipe without a name makes a "New Effect".
    EXPECT_EQ(pack->addEffect(Recipe{"", "", {}})->name(), "New Effect");
}

TEST(RecipeConversion, SoftenRendersTheSameAtEveryIntensity) {
    // The intensity asks for a fade from 0 to 1, and the conversion must pass over it for this
    // kind. Had it been used, intensity 0 would return the untouched picture.
    const Recipe recipe{"Soft", "", {{Recipe::Soften{20, Recipe::BlurType::gaussian}, std::vector<Point>{{0, 0}, {1, 1}}}}};
    Effect effect;
    // A library is needed even though no texture is used: an effect without one gives its input
    // back, and both renders would then be equal for the wrong reason.
    effect.setTextures(std::make_shared<Textures>());
    effect.apply(recipe, Recipe::allKinds());
    const Image picture = testPicture();
    const Image atZero = effect.apply(picture, 0), atOne = effect.apply(picture, 1);
    // Guards the comparison that follows. Without it, a soften that did nothing at all would pass,
    // since both renders would equal the picture.
    EXPECT_GT(maxDifference(atOne, picture), 0);
    EXPECT_EQ(maxDifference(atZero, atOne), 0);
}

TEST(RecipeConversion, StepsTheLanguageCannotExpressAreLeftOutAndKeptInPlace) {
    // Steps with a recipe form, exposure and grain, alternate with steps that have none, cube and
    // zoom blur. This arrangement shows whether replaced steps return to their own place among
    // those that must stay.
    auto effect = makeEffect({
        StepSpec(FilterName::OVFilterColorCube),
        StepSpec(FilterName::OVFilterExposureAdjust, R"({"ev":0.5})"),
        StepSpec(FilterName::OVFilterZoomBlur, R"({"radius":30})"),
        StepSpec(FilterName::OVFilterNoiseComposite,
                 R"({"scalesWithImage":true,"compositeAlpha":0.2,"compositeFilterName":"CIOverlayBlendMode"})"),
    });
    const auto converted = Recipe::fromEffect(*effect, Recipe::allKinds());
    // The notes follow the order of the filters and use a readable name for the kind. They are
    // reported beside a usable recipe, so a step that cannot be expressed does not fail the
    // conversion.
    EXPECT_EQ(converted.notes, (std::vector<std::string>{"Color Cube: recipes have no step of this kind",
                                                         "Zoom Blur: recipes have no step of this kind"}));
    ASSERT_EQ(converted.recipe.steps.size(), 2u);
    EXPECT_EQ(converted.recipe.steps[0], (Step{Recipe::Exposure{0.5}, {}}));
    EXPECT_EQ(converted.recipe.steps[1], (Step{Recipe::Grain{0.2, Blend::overlay, noMask}, {}}));
    EXPECT_EQ(converted.recipe.name, "Test");
    EXPECT_EQ(converted.recipe.summary, "");

    // Kinds outside the set are passed over without a note; steps of no kind are still noted.
    const auto colour = Recipe::fromEffect(*effect, Recipe::colourKinds());
    // The exposure remains. The grain could be expressed but is outside the requested kinds, so it
    // is left out silently, and the two notes are again those for the cube and the zoom blur.
    EXPECT_EQ(colour.recipe.steps.size(), 1u);
    EXPECT_EQ(colour.notes.size(), 2u);

    // Shared pointers taken before the edit let the test check identity afterwards: the untouched
    // steps must be the same objects, not rebuilt copies with equal parameters.
    const auto cube = effect->filters()[0], zoom = effect->filters()[2], grain = effect->filters()[3];
    // The set of kinds limits both sides. In the effect just the exposure may be replaced, so the
    // gamma takes index 1; in the recipe the grain is outside the set and is ignored, so the
    // effect's own grain survives at index 3.
    effect->apply(Recipe{"Gamma", "", {{Recipe::Gamma{0.8}, {}}, {Recipe::Grain{0.5, Blend::screen, {}}, {}}}},
                  Recipe::colourKinds());
    ASSERT_EQ(effect->filters().size(), 4u);
    EXPECT_EQ(effect->filters()[0], cube);
    EXPECT_EQ(effect->filters()[1]->name(), FilterName::OVFilterGammaAdjust);
    EXPECT_EQ(effect->filters()[1]->filter()->encode()["power"], 0.8);
    EXPECT_EQ(effect->filters()[2], zoom);
    EXPECT_EQ(effect->filters()[3], grain);
}

TEST(RecipeConversion, NewStepsGoToTheEndWhenNothingIsReplaced) {
    auto effect = makeEffect({StepSpec(FilterName::OVFilterColorCube)});
    // The cube has no recipe form and is not replaced, which leaves no gap to fill. The new steps
    // are then appended behind it in the order of the recipe.
    effect->apply(Recipe{"", "", {{Recipe::Exposure{1}, {}}, {Recipe::Gamma{2}, {}}}}, Recipe::allKinds());
    ASSERT_EQ(effect->filters().size(), 3u);
    EXPECT_EQ(effect->filters()[0]->name(), FilterName::OVFilterColorCube);
    EXPECT_EQ(effect->filters()[1]->name(), FilterName::OVFilterExposureAdjust);
    EXPECT_EQ(effect->filters()[2]->name(), FilterName::OVFilterGammaAdjust);
}

TEST(RecipeConversion, EveryReasonALayerKindCannotBeExpressedHasItsNote) {
    struct Case {
        const char* name;
        FilterName filter;
        // A null pointer leaves the filter at the defaults of its class.
        const char* params;
        const char* note;
    };
    // Each case sets the other parameters the conversion asks for and leaves one reason standing.
    // The unscaled glow, for example, has a known blur and a known blend, so its single note must
    // be about the radius.
    const std::vector<Case> cases = {
        {"unscaled glow", FilterName::OVFilterBlurComposite,
         R"({"radius":5,"blurFilterName":"CIGaussianBlur","compositeFilterName":"CIScreenBlendMode"})",
         "Blur Composite: its radius doesn’t scale with the image"},
        {"zoom glow", FilterName::OVFilterBlurComposite,
         R"({"radius":5,"blurFilterName":"OVFilterZoomBlur","scalesWithImage":true,"compositeFilterName":"CIScreenBlendMode"})",
         "Blur Composite: its blur “OVFilterZoomBlur” has no recipe form"},
        {"blend outside the nine", FilterName::OVFilterColorComposite,
         R"({"compositeAlpha":0.3,"compositeFilterName":"CIDifferenceBlendMode"})",
         "Color Composite: its blend “CIDifferenceBlendMode” has no recipe form"},
        {"no blend", FilterName::OVFilterGradientComposite, R"({"compositeAlpha":0.3})",
         "Gradient Composite: it has no blend"},
        {"unscaled grain", FilterName::OVFilterNoiseComposite, R"({"compositeFilterName":"CIOverlayBlendMode"})",
         "Noise Composite: its grain doesn’t scale with the image"},
        {"unscaled sharpen", FilterName::OVFilterUnsharpMask, R"({"radius":2})",
         "Unsharp Mask: its radius doesn’t scale with the image"},
        {"soften without blur", FilterName::OVFilterBlur, R"({"radius":2,"scalesWithImage":true})",
         "Blur: it has no blur"},
        {"scale composite", FilterName::OVFilterScaleComposite, nullptr, "Scale Composite: recipes have no step of this kind"},
        {"mask keeping its own orientation", FilterName::OVFilterColorComposite,
         R"({"compositeAlpha":0.3,"compositeFilterName":"CISoftLightBlendMode","maskTextureName":"Dust.png",)"
         R"("maskTextureSearchType":"name","maskTextureShouldMatchInputImageOrientation":false})",
         "Color Composite: its mask doesn’t turn with the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto effect = makeEffect({StepSpec(c.filter, c.params)});
        const auto converted = Recipe::fromEffect(*effect, Recipe::allKinds());
        EXPECT_TRUE(converted.recipe.steps.empty());
        // Comparing the whole list also rules out a second note for the same step.
        EXPECT_EQ(converted.notes, std::vector<std::string>{c.note});
        // Applying a recipe of every kind keeps the step.
        const auto kept = effect->filters()[0];
        // An empty recipe for all kinds would remove steps that can be expressed. A step that
        // cannot be expressed would be lost for good, as no recipe could bring it back, so it has
        // to stay.
        effect->apply(Recipe{"", "", {}}, Recipe::allKinds());
        ASSERT_EQ(effect->filters().size(), 1u);
        EXPECT_EQ(effect->filters()[0], kept);
        // The same pointer alone would not reveal parameters changed in place, so the encoded form
        // is compared with that of a freshly built step.
        EXPECT_EQ(kept->filter()->encode(), makeEffect({StepSpec(c.filter, c.params)})->filters()[0]->filter()->encode());
    }

    // A gamma step has a recipe form, so being switched off is the one thing that keeps it out.
    // Recipes have no member for that state, and converting the step would turn it on again.
    auto off = makeEffect({StepSpec(FilterName::OVFilterGammaAdjust)});
    off->filters()[0]->setEnabled(false);
    EXPECT_EQ(Recipe::fromEffect(*off, Recipe::allKinds()).notes, std::vector<std::string>{"Gamma Adjust: it is turned off"});

    auto unknown = makeEffect({});
    // The step has to come in through JSON, because makeStep takes a FilterName and this name is
    // meant to be one that the reader does not know.
    unknown->appendFilter(Filter::fromJson(Json::parse(R"({"name":"OVFilterPosterize","filter":{}})")));
    EXPECT_EQ(Recipe::fromEffect(*unknown, Recipe::allKinds()).notes,
              std::vector<std::string>{"An unknown step: this version can’t read it"});
}

TEST(RecipeConversion, MasksAndTexturesMapToNamesAndTags) {
    Recipe recipe{"Masked", "", {}};
    // The library behind makeEffect is empty, yet the references must arrive in the filters as
    // written. Applying a recipe does not look textures up; dropping missing ones is the work of
    // resolvingTextures.
    recipe.steps.push_back({Recipe::TextureLayer{{"", "paper"}, 0.5, Blend::multiply, false, Ref{"Dust.png", ""}}, {}});
    recipe.steps.push_back({Recipe::PhotoEffect{Recipe::PhotoStyle::noir, 1, Blend::luminosity, Ref{"", "leak"}}, {}});
    recipe.steps.push_back({Recipe::PhotoEffect{Recipe::PhotoStyle::process, 0.5, Blend::hardLight, noMask}, {}});
    auto effect = makeEffect({});
    effect->apply(recipe, Recipe::allKinds());
    ASSERT_EQ(effect->filters().size(), 3u);
    const Json texture = effect->filters()[0]->filter()->encode();
    EXPECT_EQ(texture["textureName"], "paper");
    EXPECT_EQ(texture["textureSearchType"], "tag");
    EXPECT_EQ(texture["maskTextureName"], "Dust.png");
    EXPECT_EQ(texture["maskTextureSearchType"], "name");
    // The layer itself asks not to match the orientation, and the mask still does. The two flags
    // are independent, and a mask that keeps its own orientation could not be converted back.
    EXPECT_EQ(texture["maskTextureShouldMatchInputImageOrientation"], true);
    EXPECT_EQ(texture["compositeFilterName"], "CIMultiplyBlendMode");
    // The style of a photo effect is carried by the kind of filter, not by a parameter, so the way
    // back has to recover noir and process from the filter names.
    EXPECT_EQ(effect->filters()[1]->name(), FilterName::OVFilterEffectNoir);
    EXPECT_EQ(effect->filters()[2]->name(), FilterName::OVFilterEffectProcess);
    // A mask of none is stored as the search type "none", which is what allows the comparison
    // below to find two empty texts again instead of an absent mask.
    EXPECT_EQ(effect->filters()[2]->filter()->encode()["maskTextureSearchType"], "none");
    EXPECT_EQ(Recipe::fromEffect(*effect, Recipe::allKinds()).recipe.steps, recipe.steps);
}

TEST(RecipeConversion, BlendsAndBlursNameWhatTheFiltersDraw) {
    const std::vector<std::pair<Blend, BlendMode>> blends = {
        {Blend::normal, BlendMode::sourceOver},   {Blend::multiply, BlendMode::multiply},
        {Blend::screen, BlendMode::screen},       {Blend::overlay, BlendMode::overlay},
        {Blend::softLight, BlendMode::softLight}, {Blend::hardLight, BlendMode::hardLight},
        {Blend::color, BlendMode::color},         {Blend::luminosity, BlendMode::luminosity},
        {Blend::lighten, BlendMode::lighten}};
    // Ties the table to the language: a blend added to allBlends fails here until it has a row of
    // its own.
    ASSERT_EQ(blends.size(), Recipe::allBlends.size());
    for (const auto& [blend, mode] : blends) {
        SCOPED_TRACE(std::string(textValue(blend)));
        const auto step = filterStep({Recipe::Tint{{1, 0, 0, 1}, 0.5, blend, {}}, {}});
        // The stored name goes back through the lookup from name to blend mode, so the test fails
        // for a name that is spelled plausibly but not recognised there, as well as for one that
        // selects another mode.
        EXPECT_EQ(blendMode(step->filter()->encode()["compositeFilterName"].get<std::string>()), mode);
    }
    const std::vector<std::pair<Recipe::BlurType, BlurKind>> blurs = {
        {Recipe::BlurType::gaussian, BlurKind::gaussian}, {Recipe::BlurType::box, BlurKind::box},
        {Recipe::BlurType::disc, BlurKind::disc}};
    for (const auto& [blur, kind] : blurs) {
        const auto step = filterStep({Recipe::Soften{2, blur}, {}});
        EXPECT_EQ(blurKind(step->filter()->encode()["blurFilterName"].get<std::string>()), kind);
    }
}

// ---- pasting

TEST(RecipePaste, EmptyTextNoRecipeAndMissingTexturesGiveTheirMessages) {
    const auto textures = dustOnly();
    // No text, an empty text and pure white space count as the same situation. They get their own
    // advice rather than the message for text that cannot be read as a recipe.
    for (std::optional<std::string_view> text : {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
                                                 std::optional<std::string_view>{" \n\t"}}) {
        const PastedRecipe pasted = pastedRecipe(text, textures.get());
        EXPECT_FALSE(pasted.recipe.has_value());
        EXPECT_EQ(pasted.alert, (PastedRecipe::Alert{"There’s no recipe to paste", "Copy an effect recipe’s JSON first."}));
    }

    const PastedRecipe hello = pastedRecipe("hello", textures.get());
    EXPECT_FALSE(hello.recipe.has_value());
    ASSERT_TRUE(hello.alert.has_value());
    EXPECT_EQ(hello.alert->title, "That isn’t an effect recipe");
    EXPECT_NE(hello.alert->message.find("correct format"), std::string::npos) << hello.alert->message;

    // One paste with two things to correct: a radius of 500, which is clamped to 100 without a
    // word, and a texture the library lacks, which is dropped and reported.
    const PastedRecipe missing = pastedRecipe(
        R"({"name":"Paper","summary":"","steps":[{"glow":{"radius":500,"blur":"box","amount":0.2,"blend":"screen"}},)"
        R"({"texture":{"texture":{"name":"Paper.png","tag":""},"amount":0.5,"blend":"multiply","matchOrientation":true}}]})",
        textures.get());
    ASSERT_TRUE(missing.recipe.has_value());
    ASSERT_EQ(missing.recipe->steps.size(), 1u);
    EXPECT_EQ(std::get<Recipe::Glow>(missing.recipe->steps[0].layer).radius, 100);
    // An alert can accompany a recipe. Callers have to look at the recipe to learn whether the
    // paste worked, since an alert by itself does not mean failure.
    EXPECT_EQ(missing.alert, (PastedRecipe::Alert{"Some textures aren’t in this pack",
                                                  "Dropped a texture step: the pack has no “Paper.png”"}));

    // The pretty form is pasted here and compact text above, so both must be accepted. With
    // nothing dropped the alert stays empty.
    const PastedRecipe clean = pastedRecipe(Recipe{"Fine", "", {{Recipe::Exposure{0.3}, {}}}}.jsonString(), textures.get());
    ASSERT_TRUE(clean.recipe.has_value());
    EXPECT_FALSE(clean.alert.has_value());
}

} // namespace
} // namespace pluff

/*
 * Checks the prompt text that teaches a service which recipe steps it may write, built from a pack
 * and a set of allowed step kinds. The parametrised cases build one small fixed pack and compare
 * the whole prompt with a golden file, so a change of wording shows up as a difference in text.
 * The other tests look at two parts on their own: the house style list, whose length and filter
 * the small pack cannot show, and the step formats, which depend on the kinds alone.
 */
#include "Pluff/MessagesAPI/SystemPrompt.h"

#include "Pluff/Effects/PluffPack.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pluff {
namespace {

using Kind = EffectRecipe::Kind;

// Each layer becomes one step in the order given, with the step's second member left unset. Layers
// are moved out of the by-value vector, so the caller's braces are the sole source.
EffectRecipe recipeOf(std::string name, std::vector<EffectRecipe::Layer> layers) {
    EffectRecipe recipe{std::move(name), "", {}};
    for (auto& layer : layers) recipe.steps.push_back({std::move(layer), std::nullopt});
    return recipe;
}

std::shared_ptr<Texture> texture(std::string name, std::vector<std::string> tags) {
    auto made = std::make_shared<Texture>(name, name);
    made->setTags(std::move(tags));
    return made;
}

// A pack with two effects (one colour and one finishing step each) and, when asked, textures: two
// with the same name and overlapping tags, and one without tags.
std::shared_ptr<PluffPack> filmPack(bool withTextures) {
    test::coreApp();
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Film", std::vector<std::shared_ptr<Effect>>{});
    EffectRecipe::Grain grain{0.1, EffectRecipe::Blend::overlay, std::nullopt};
    pack->addEffect(recipeOf("Warm", {EffectRecipe::ColorControls{1.1, 0, 1.05}, grain}));
    pack->addEffect(recipeOf("Dim/Blue", {EffectRecipe::Exposure{-0.25}, EffectRecipe::WhitePoint{0.9, 0.95, 1}}));
    if (withTextures)
        pack->addTextures({texture("Dust.png", {"film", "dust"}), texture("Dust.png", {"dust"}), texture("Leak", {})});
    return pack;
}

// The name serves twice, as the stem of the golden file and as the suffix of the generated test
// name. It must therefore be unique and hold nothing but letters, digits and underscores, which
// GoogleTest demands of parameter names.
struct PromptCase {
    const char* name;
    EffectRecipe::Kinds kinds;
    bool textures;
    bool houseStyle;
};

class SystemPromptText : public ::testing::TestWithParam<PromptCase> {};

// The golden files were read against the text the service must be taught; set
// PLUFF_UPDATE_GOLDEN=1 to write them again after a deliberate change, and read the difference.
TEST_P(SystemPromptText, MatchesItsGoldenFileOnEveryCall) {
    const PromptCase& c = GetParam();
    auto pack = filmPack(c.textures);
    const std::string text = systemPrompt(*pack, c.kinds, c.houseStyle);
    // Building the prompt a second time from the same pack must give identical text. This catches
    // output that depends on state kept between calls.
    EXPECT_EQ(systemPrompt(*pack, c.kinds, c.houseStyle), text);

    const auto golden = std::filesystem::path(PLUFF_PROMPT_GOLDEN_DIR) / (std::string(c.name) + ".txt");
    // Writing comes before reading, so a run with the variable set compares the text with itself
    // and passes. It proves nothing until the file's difference has been read.
    if (qEnvironmentVariableIsSet("PLUFF_UPDATE_GOLDEN")) test::writeFile(golden, text);
    EXPECT_EQ(text, test::readFile(golden)) << "golden file " << golden;
}

INSTANTIATE_TEST_SUITE_P(
    LookAssistant, SystemPromptText,
    ::testing::Values(PromptCase{"colour_only", EffectRecipe::colourKinds(), true, true},
                      PromptCase{"all_kinds_no_textures", EffectRecipe::allKinds(), false, false},
                      PromptCase{"grain_only", {Kind::grain}, true, true},
                      PromptCase{"no_kinds", {}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemPrompt, HouseStyleListsTheFirstEightEffectsWithSteps) {
    test::coreApp();
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Many", std::vector<std::shared_ptr<Effect>>{});
    // This effect is added first on purpose. If it used up one of the eight places, Look 8 would
    // drop out of the list and the checks below would fail.
    pack->addEffect(recipeOf("Only Grain", {EffectRecipe::Grain{0.2, EffectRecipe::Blend::overlay, std::nullopt}}));
    // Ten looks are two more than the limit. Look 8 gets 0.1 * 8, which is exactly the double
    // nearest 0.8 and so prints without stray digits.
    for (int i = 1; i <= 10; ++i) pack->addEffect(recipeOf("Look " + std::to_string(i), {EffectRecipe::Exposure{0.1 * i}}));
    const std::string text = systemPrompt(*pack, EffectRecipe::colourKinds(), true);
    EXPECT_NE(text.find(R"({"name":"Look 8","steps":[{"exposure":{"ev":0.8}}],"summary":""})"), std::string::npos);
    EXPECT_EQ(text.find("Look 9"), std::string::npos);
    EXPECT_EQ(text.find("Only Grain"), std::string::npos); // its only step is not a colour kind
    // The house style list closes the prompt, with no text after its last effect.
    EXPECT_TRUE(text.ends_with(R"({"name":"Look 8","steps":[{"exposure":{"ev":0.8}}],"summary":""})"));
}

TEST(SystemPrompt, StepFormatsFollowTheAllowedKinds) {
    // With no kinds allowed the result is empty, without even the notes on blend names and ranges.
    // A single exposure step has no such notes either, while grain brings them in.
    EXPECT_EQ(stepFormats({}), "");
    EXPECT_EQ(stepFormats({Kind::exposure}), R"(- {"exposure":{"ev":0},"intensity":[]})");
    const std::string grain = stepFormats({Kind::grain});
    EXPECT_TRUE(grain.starts_with(R"(- {"grain":{"amount":0.15,"blend":"overlay","mask":{"name":"","tag":""}},"intensity":[]})"
                                  "\nblend is one of: normal, multiply, screen, overlay, softLight, hardLight, color, "
                                  "luminosity, lighten. blur is one of: gaussian, box, disc. style is one of: instant, "
                                  "process, noir. Ranges:"))
        << grain;
    // Counting starts at one because the last line has no newline after it: 15 newlines make 16
    // lines.
    std::size_t lines = 1;
    for (char c : stepFormats(EffectRecipe::allKinds())) lines += c == '\n';
    EXPECT_EQ(lines, 16u);
}

} // namespace
} // namespace pluff

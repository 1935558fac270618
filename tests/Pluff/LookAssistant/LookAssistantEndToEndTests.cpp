// A design from the description to the pack on three photo files, with one correction round that
// shows the service the renders and the measurements; and an editor window closing mid-round.

#include "tests/Pluff/LookAssistant/AssistantFixture.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace test;

TEST(LookAssistantEndToEnd, DesignWithOneCorrectionRound) {
    AssistantFixture f;
    f.usePhotos({"harbour.jpg", "market.jpg", "street.jpg"});
    f.options.correctionRounds = 1;
    f.options.strength = LookStrength::bold;
    f.reply(lookReply("Dusk", {warmStep}));
    f.reply(lookReply("Dusk Glow", {warmStep, brightStep}, false, "Brighter."));
    f.assistant->startDesign(f.editor, f.options);
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(f.assistant->errorMessage(), std::nullopt);
    EXPECT_EQ(f.assistant->status(), "Done");
    EXPECT_EQ(f.assistant->notes(), "Brighter.");

    // The effect in the pack follows the second reply's steps and keeps the first reply's name.
    ASSERT_EQ(f.pack->effects().size(), 1u);
    const auto effect = f.pack->effects()[0];
    EXPECT_EQ(effect->name(), "Dusk");
    EXPECT_EQ(f.editor.selectedEffect(), effect);
    const auto steps = EffectRecipe::fromEffect(*effect, EffectRecipe::allKinds()).recipe.steps;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].kind(), EffectRecipe::Kind::exposure);

    // The second request: the whole conversation, then the renders and the measurements.
    ASSERT_EQ(f.server.requests().size(), 2u);
    const auto messages = f.messagesOf(1);
    ASSERT_EQ(messages.size(), 3u);
    const JSONValue& check = messages[2];
    for (const char* photo : {"Photo 1: harbour.jpg", "Photo 2: market.jpg", "Photo 3: street.jpg"})
        EXPECT_EQ(imageSizesAfter(check, photo), (std::vector<PixelSize>{{776, 256}})) << photo;
    EXPECT_EQ(imageSizesAfter(check, "Chart through the look, before (left) and after (right)"),
              (std::vector<PixelSize>{{488, 80}}));
    const std::string text = textsOf(check);
    EXPECT_NE(text.find("This is how your recipe renders now. Compare it with the description:\n\nWarm dusk with teal "
                        "shadows.\n\nEach photo is shown before (left) and after (right)"),
              std::string::npos);
    EXPECT_NE(text.find("Measured on the renders (Strength: Bold."), std::string::npos);
    for (const char* row : {"\n1 harbour.jpg | ", "\n2 market.jpg | ", "\n3 street.jpg | "})
        EXPECT_NE(text.find(row), std::string::npos) << row;
    EXPECT_NE(text.find("\nAverage \u0394E "), std::string::npos);
    EXPECT_EQ(bodyOf(f.server.requests()[1]).at("system"), bodyOf(f.server.requests()[0]).at("system"));
    EXPECT_EQ(f.server.requests()[1].headers.value("x-api-key"), "sk-test-key");
    EXPECT_EQ(f.assistant->usage().input, 20);
}

TEST(LookAssistantEndToEnd, ClosingTheWindowMidRoundStopsTheCommand) {
    AssistantFixture f;
    f.usePhotos({"harbour.jpg"}, 256, 192);
    f.options.correctionRounds = 3;
    f.reply(lookReply("Dusk", {warmStep}));
    f.hold();
    f.reply(lookReply("Dusk", {brightStep})); // must never be asked for
    f.assistant->startDesign(f.editor, f.options);
    ASSERT_TRUE(runEventsUntil([&] { return f.server.heldCount() == 1; }));
    ASSERT_EQ(f.pack->effects().size(), 1u);
    const auto effect = f.pack->effects()[0];
    const auto filters = effect->filters();
    int packChanges = 0, effectChanges = 0;
    QObject::connect(f.pack.get(), &PluffPack::changed, [&] { ++packChanges; });
    QObject::connect(effect.get(), &Effect::changed, [&] { ++effectChanges; });

    f.assistant.reset();
    EXPECT_TRUE(runEventsUntil([&] { return f.server.closedByClientCount() == 1; })); // the request was aborted
    // Answering the held request now finds no one to apply it.
    f.server.releaseHeld(textReply(lookReply("Dusk", {brightStep})));
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(f.server.requests().size(), 2u);
    EXPECT_EQ(packChanges, 0);
    EXPECT_EQ(effectChanges, 0);
    EXPECT_EQ(effect->filters(), filters);
}

} // namespace
} // namespace pluff

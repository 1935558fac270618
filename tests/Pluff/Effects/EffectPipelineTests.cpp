// Effects in the render-and-encode step: the installed renderer, and the edited-effect channel's
// drop of cached encodings.

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectEdits.h"
#include "Pluff/Encode/ItemGeometry.h"
#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Encode/RenderSteps.h"
#include "Pluff/Items/OutputSizeGeneration.h"
#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Params/ProcessParams.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"
#include "tests/Pluff/Encode/EncodeFixtures.h"
#include "tests/Pluff/Params/FakePacks.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace test;

// Checks how chosen effects reach the rendered image, and what sending an edited effect does to
// cached encodings and to listeners. The fixture builds two effects and registers them with a fake
// resolver under the ids that the settings use to choose them. Tests then render or store through
// the normal entry points and compare with the same effect objects. The renderer and resolver are
// installed globally, so they are cleared after each test.
class EffectPipeline : public ::testing::Test {
protected:
    // The id set on each effect, its key in the resolver and the string given to EffectChoice must
    // agree. Saturation 0 makes the border's work easy to recognise, as it leaves only grey.
    void SetUp() override {
        initImageLayer();
        look = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":2})"}});
        look->setID("look");
        frame = makeEffect({{FilterName::OVFilterColorControls, R"({"saturation":0})"}}, EffectType::border);
        frame->setID("frame");
        auto resolver = std::make_shared<FakePacks>();
        resolver->effects = {{"look", look}, {"frame", frame}};
        setEffectResolver(resolver);
    }
    // Without this reset, an installed renderer would outlive its test and break the check that
    // nothing is drawn before installation.
    void TearDown() override {
        setEffectRenderer({});
        setEffectResolver(nullptr);
    }

    std::shared_ptr<Effect> look, frame;
};

TEST_F(EffectPipeline, TheInstalledRendererDrawsTheEffectAtItsIntensityAndTheBorderAtFull) {
    ProcessParams settings;
    settings.effects.enabled = true;
    settings.effects.intensity = 0.25;
    settings.effects.effect = EffectChoice("look");
    settings.border.enabled = true;
    settings.border.border = EffectChoice("frame");
    const Image input = quadrantImage(40, 30);

    // Until a renderer is installed effects draw nothing.
    EXPECT_EQ(maxDifference(renderProcessedImage(input, ImageGeometry{}, settings, {}), input), 0);

    installEffectRenderer();
    const Image out = renderProcessedImage(input, ImageGeometry{}, settings, {});
    // The order matters: the effect is drawn first at 0.25, then the border over its result at 1,
    // although the settings give the border no intensity.
    const Image expected = frame->apply(look->apply(input, 0.25), 1);
    EXPECT_EQ(maxDifference(out, expected), 0);
    // Shows that 0.25 and 1 give clearly different pictures here, so the exact match above can't
    // pass with the intensity ignored.
    EXPECT_GT(maxDifference(out, frame->apply(look->apply(input, 1), 1)), 10);
    // The border alone turns the quadrants grey.
    Pixels grey(out);
    // Grey means equal channels. Each neighbouring pair may differ by 1 for rounding, so 120, 121,
    // 121 passes and 120, 123, 121 fails.
    const Rgba c = grey.at(5, 5);
    EXPECT_LE(std::abs(int(c[0]) - int(c[1])), 1);
    EXPECT_LE(std::abs(int(c[1]) - int(c[2])), 1);

    // The border stays chosen and only its switch goes off, so a choice alone must not draw.
    settings.border.enabled = false;
    EXPECT_EQ(maxDifference(renderProcessedImage(input, ImageGeometry{}, settings, {}), look->apply(input, 0.25)), 0);
}

TEST_F(EffectPipeline, AnEditDropsTheEncodingsThatUseTheEffectAndKeepsTheOthers) {
    ScratchDir dir;
    const auto source = dir.path() / "photo.jpg";
    writeOrientedJpeg(source, quadrantImage(60, 40), 1, false);

    ProcessParams plain, asEffect, asBorder, other;
    asEffect.effects.effect = EffectChoice("look");
    asBorder.border.border = EffectChoice("look");
    other.effects.effect = EffectChoice("frame");
    std::vector<std::pair<std::shared_ptr<Item>, ProcessParams>> stored;
    // The order here fixes the indices checked below: 0 has no effect chosen, 1 uses "look" as
    // effect, 2 uses it as border, and 3 uses "frame".
    for (const ProcessParams* settings : {&plain, &asEffect, &asBorder, &other}) {
        auto item = itemFor(source);
        ProcessedImageEncoder::storeEncoding(
            EncodedImage{Bytes(10, 7), quadrantImage(30, 20), settings->compression.format, geometry(*item, *settings)},
            *item, *settings, {});
        stored.emplace_back(item, *settings);
    }
    // Read after the storing loop, so that only a change made by the send can satisfy the check.
    const auto generation = outputSizeGeneration();

    effectEditedSubject().send(look);
    EXPECT_GT(outputSizeGeneration(), generation);
    // The two entries that remain also show that storing worked, so the two misses come from the
    // edit and not from a failed store.
    EXPECT_TRUE(ProcessedImageEncoder::cachedData(*stored[0].first, stored[0].second));
    EXPECT_FALSE(ProcessedImageEncoder::cachedData(*stored[1].first, stored[1].second));
    EXPECT_FALSE(ProcessedImageEncoder::cachedData(*stored[2].first, stored[2].second));
    EXPECT_TRUE(ProcessedImageEncoder::cachedData(*stored[3].first, stored[3].second));
}

TEST_F(EffectPipeline, TheChannelCarriesTheEditedEffectToItsListeners) {
    std::vector<std::string> heard;
    // The connection has no context object, so Qt calls the lambda directly during send. It
    // captures a local by reference and must be disconnected before that local goes away.
    auto connection = QObject::connect(&effectEditedSubject(), &EffectEditedSubject::effectEdited,
                                       [&](const std::shared_ptr<const Effect>& e) { heard.push_back(e->id()); });
    effectEditedSubject().send(frame);
    // A null effect must not reach listeners: the lambda would dereference it, and the list must
    // hold just the one id.
    effectEditedSubject().send(nullptr);
    QObject::disconnect(connection);
    EXPECT_EQ(heard, std::vector<std::string>{"frame"});
}

} // namespace
} // namespace pluff

/*
 * Checks filter steps and the effects that hold them: their JSON, their drawing and the snapshots
 * taken for rendering. A step that cannot be understood is kept in its stored form and written
 * back, but left out of drawing, so loading and saving an effect does not lose it. Rendering runs
 * the drawable steps in order, each with a strength that its curve derives from the overall
 * intensity. Edits to a step, its filter or its curve reach the effect, which announces them and
 * replaces its snapshot, while a render that holds the earlier snapshot is unaffected.
 */
#include "Pluff/Effects/Effect.h"

#include "Pluff/Filters/OVFilterColorCube.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace pluff {
namespace {

using test::makeEffect;
using test::makeStep;
using test::StepSpec;

// In sRGB: out = 1 − in.
ColorCube invertingCube() {
    // Every entry of an identity cube holds its own position, so subtracting it from 1 gives the
    // inverse: 0.25 becomes 0.75. The mapping is a straight line, and a coarse grid of nine points
    // is therefore enough under linear interpolation.
    std::vector<float> values = ColorCube::identity(9).values();
    for (float& v : values) v = 1 - v;
    return ColorCube(9, std::move(values));
}

std::shared_ptr<Filter> invertingStep() {
    auto step = std::make_shared<Filter>(FilterName::OVFilterColorCube);
    // The cast is valid because the step was created with the colour cube's name one line earlier.
    // The parameters are then taken as a copy, changed and handed back with setParams; altering
    // the copy alone would have no effect on the filter.
    auto& cube = static_cast<OVFilterColorCube&>(*step->filter());
    auto params = cube.params();
    params.cube = invertingCube();
    cube.setParams(params);
    return step;
}

// ---- steps and their JSON

TEST(FilterStep, ANewStepIsOnWithTheDefaultCurveAndItsClassAtDefaults) {
    Filter step(FilterName::OVFilterGammaAdjust);
    EXPECT_TRUE(step.isEnabled());
    EXPECT_EQ(step.name(), FilterName::OVFilterGammaAdjust);
    EXPECT_EQ(step.intensityModel().points(), defaultIntensityCurve());
    ASSERT_NE(step.filter(), nullptr);
    EXPECT_EQ(step.filter()->encode(), makeFilter(FilterName::OVFilterGammaAdjust)->encode());
    EXPECT_TRUE(Uuid::isValid(step.id()));
    // Identity belongs to the step object and not to its kind, so two steps of one kind must
    // differ here.
    EXPECT_NE(Filter(FilterName::OVFilterGammaAdjust).id(), step.id());

    const Json json = step.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // The keys come in the order they are written, not sorted as in recipes. There is also no
    // "enabled" member: it appears when a step is off, and its absence reads as on.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "intensityPoints", "filter"}));
    EXPECT_EQ(json["name"], "OVFilterGammaAdjust");
    // A step stores its points as pairs of numbers, unlike a recipe, which writes objects with x
    // and y.
    EXPECT_EQ(json["intensityPoints"].dump(), "[[0.0,0.0],[1.0,1.0]]");
}

TEST(FilterStep, StoredCurvesReplaceTheDefaultEvenWhenEmpty) {
    // A missing curve falls back to the default, but an empty one is a value of its own and must
    // stay empty. Treating both alike would change how a stored step draws after loading.
    auto absent = Filter::fromJson(Json::parse(R"({"name":"OVFilterGammaAdjust","filter":{"power":2}})"));
    EXPECT_EQ(absent->intensityModel().points(), defaultIntensityCurve());
    EXPECT_EQ(absent->filter()->encode()["power"], 2);

    auto empty = Filter::fromJson(Json::parse(R"({"name":"OVFilterGammaAdjust","intensityPoints":[]})"));
    EXPECT_TRUE(empty->intensityModel().points().empty());
    EXPECT_EQ(empty->toJson()["intensityPoints"], Json::array());
    // The JSON has no "filter" member either, and the step still gets a filter of its class rather
    // than being kept as unreadable.
    ASSERT_NE(empty->filter(), nullptr);

    auto bent = Filter::fromJson(Json::parse(R"({"name":"OVFilterGammaAdjust","intensityPoints":[[0,0],[0.6,0.1],[1,1]]})"));
    EXPECT_EQ(bent->intensityModel().points(), (IntensityCurve{{0, 0}, {0.6, 0.1}, {1, 1}}));
}

TEST(FilterStep, RoundTripsEveryInsertableKind) {
    for (FilterName name : insertableCases()) {
        auto step = std::make_shared<Filter>(name);
        // The curve differs from the default, so a curve lost in writing or reading would change
        // the JSON compared below.
        step->intensityModel().setPoints({{0, 0.1}, {0.4, 0.8}, {1, 0.9}});
        const Json json = step->toJson();
        auto read = Filter::fromJson(json);
        ASSERT_NE(read->filter(), nullptr) << textValue(name);
        EXPECT_EQ(read->toJson(), json) << textValue(name);
        // A stored form is held for steps that could not be read. A step that was understood must
        // not have one, since its JSON comes from its live values.
        EXPECT_FALSE(read->storedForm());
        // A copy is equal in all but its identity.
        auto copy = read->copy();
        EXPECT_EQ(copy->toJson(), json);
        EXPECT_NE(copy->id(), read->id());
        // The copy has to own its filter. With a shared one, editing the copy would change the
        // original as well.
        EXPECT_NE(copy->filter(), read->filter());
    }
}

TEST(FilterStep, ASwitchedOffStepSaysSoAndIsDrawnNoMore) {
    auto step = makeStep({FilterName::OVFilterExposureAdjust, R"({"ev":1})"});
    step->setEnabled(false);
    const Json json = step->toJson();
    EXPECT_EQ(json["enabled"], false);
    EXPECT_FALSE(Filter::fromJson(json)->isEnabled());
    // Files without the member mean a step that is on, which matches how a step that is on is
    // written.
    EXPECT_TRUE(Filter::fromJson(Json::parse(R"({"name":"OVFilterBlur"})"))->isEnabled());
}

struct KeptStepCase {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores and nothing else.
    const char* name;
    const char* json;
};

class KeptStep : public ::testing::TestWithParam<KeptStepCase> {};

TEST_P(KeptStep, HasNoFilterAndIsWrittenBackAsRead) {
    const Json json = Json::parse(GetParam().json);
    auto step = Filter::fromJson(json);
    // Having no filter is how callers recognise a kept step, so code that walks over the steps
    // must check for null before using it.
    EXPECT_EQ(step->filter(), nullptr);
    EXPECT_EQ(step->toJson(), json);
    // A copy has to carry the stored form along, or duplicating an effect would drop the content
    // of steps it cannot read.
    EXPECT_EQ(step->copy()->toJson(), json);

    // The rest of the effect loads and draws.
    Json effectJson = Json::parse(R"({"id":"E","filters":[]})");
    effectJson["filters"].push_back(json);
    effectJson["filters"].push_back(Json::parse(R"({"name":"OVFilterExposureAdjust","filter":{"ev":1}})"));
    auto effect = Effect::fromJson(effectJson, std::make_shared<Textures>());
    // The kept step counts as a filter and holds its place, while the snapshot contains just the
    // exposure. Indices into the snapshot therefore need not match indices into filters().
    ASSERT_EQ(effect->filters().size(), 2u);
    EXPECT_EQ(effect->snapshot()->steps.size(), 1u);
    EXPECT_EQ(effect->toJson()["filters"][0], json);
}

// The values fail at different depths: the name, the class behind it, the filter's parameters, the
// curve, a missing name, and a value that is no object. A broken curve is enough to keep the whole
// step unread, even though its filter object is valid.
INSTANTIATE_TEST_SUITE_P(FilterStep, KeptStep, ::testing::Values(
    KeptStepCase{"unknown_kind", R"({"name":"OVFilterFromTheFuture","intensityPoints":[[0,0],[1,1]],"filter":{"x":1}})"},
    KeptStepCase{"kind_without_class", R"({"name":"CIColorMatrix","filter":{"inputRVector":[1,0,0,0]}})"},
    KeptStepCase{"filter_does_not_decode", R"({"name":"OVFilterGammaAdjust","filter":{"power":"strong"}})"},
    KeptStepCase{"curve_does_not_decode", R"({"name":"OVFilterGammaAdjust","intensityPoints":[[0]],"filter":{}})"},
    KeptStepCase{"no_name", R"({"filter":{}})"},
    KeptStepCase{"not_an_object", R"(7)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterStep, AKeptStepStoresItsEditedCurve) {
    auto step = Filter::fromJson(Json::parse(R"({"name":"CIColorControls","intensityPoints":[[0,0],[1,1]]})"));
    // The kind has no class, but its curve can be read and edited. Writing must put the new points
    // into the stored form instead of returning the old text unchanged.
    step->intensityModel().setPoints({{0, 0.5}, {1, 0.5}});
    EXPECT_EQ(step->toJson()["intensityPoints"].dump(), "[[0.0,0.5],[1.0,0.5]]");
}

// ---- effects and their JSON

TEST(EffectJson, RoundTripsWithItsStepsAndIcon) {
    auto effect = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1.5})", IntensityCurve{{0, 0}, {0.5, 1}, {1, 1}}},
                              {FilterName::OVFilterBlur}});
    effect->setName("Warm Film");
    effect->setType(EffectType::border);
    effect->setVersion(3);
    effect->setBuild(42);
    void* buffer = nullptr;
    std::size_t length = 0;
    // vips allocates the buffer and leaves it to the caller. The bytes are copied into png before
    // g_free, after which the buffer must not be touched.
    test::testPicture(4, 4).vips().write_to_buffer(".png", &buffer, &length);
    const Bytes png(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    ASSERT_TRUE(effect->setIcon(png));
    EXPECT_FALSE(effect->setIcon(Bytes{1, 2, 3}));
    // Three arbitrary bytes are no image and are refused, and the refusal leaves the icon set
    // before in place.
    EXPECT_EQ(effect->iconPNG(), png);

    const Json json = effect->toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "type", "version", "build", "iconPNG", "filters"}));
    EXPECT_EQ(json["type"], "border");

    auto read = Effect::fromJson(json);
    EXPECT_EQ(read->toJson(), json);
    // Loading keeps the stored id, so an effect is still the same one after it has been saved and
    // read.
    EXPECT_EQ(read->id(), effect->id());
    EXPECT_EQ(read->name(), "Warm Film");
    ASSERT_TRUE(read->icon());
    EXPECT_EQ(read->icon()->size(), (PixelSize{4, 4}));
}

TEST(EffectJson, NeedsAnIdAndRefusesWrongTypes) {
    auto minimal = Effect::fromJson(Json::parse(R"({"id":"look"})"));
    EXPECT_EQ(minimal->name(), "");
    EXPECT_EQ(minimal->type(), EffectType::effect);
    EXPECT_EQ(minimal->version(), 1);
    EXPECT_TRUE(minimal->filters().empty());
    EXPECT_FALSE(minimal->iconPNG());
    // Members may be absent, apart from the id, but one that is present must have the right type.
    // The version "1" as text is refused rather than converted, and so is an icon that is not
    // valid base64.
    for (const char* bad : {R"({})", R"({"id":3})", R"({"id":"a","filters":{}})", R"({"id":"a","type":"frame"})",
                            R"({"id":"a","iconPNG":"%%%"})", R"({"id":"a","version":"1"})", R"([])"})
        EXPECT_THROW(Effect::fromJson(Json::parse(bad)), Error) << bad;
}

// ---- rendering

TEST(EffectRendering, TheDefaultCurveAtIntensityZeroGivesTheInput) {
    const Image input = test::testPicture();
    auto effect = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"},
                              {FilterName::OVFilterColorControls, R"({"saturation":0,"contrast":1.5})"},
                              {FilterName::OVFilterGammaAdjust, R"({"power":2})"}});
    effect->appendFilter(invertingStep());
    // The steps change the picture strongly at full intensity, yet the default curve turns 0 into
    // a strength of 0. A difference of one level is allowed for rounding on the way through.
    EXPECT_LE(test::maxDifference(effect->apply(input, 0), input), 1);
    EXPECT_GT(test::maxDifference(effect->apply(input, 1), input), 60);
}

TEST(EffectRendering, ACubeStepAboveFullIntensityIsFullyMapped) {
    const Image input = test::testPicture();
    auto effect = makeEffect({});
    effect->appendFilter(invertingStep());
    const Image full = effect->apply(input, 1);
    test::Pixels in(input), out(full);
    // Samples spread over the picture are compared with 255 minus the input, so 100 should come
    // out near 155; two levels of tolerance cover interpolation and rounding.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{32, 24}, std::pair{63, 47}})
        for (int band = 0; band < 3; ++band) EXPECT_NEAR(out.at(x, y)[band], 255 - in.at(x, y)[band], 2);
    // An intensity of 1.5 must stop at the full mapping. Blending past it would push colours
    // beyond the inverse.
    EXPECT_EQ(test::maxDifference(effect->apply(input, 1.5), full), 0);
}

TEST(EffectRendering, StepsRunInOrderAndOnlyWhenOnWithAFilter) {
    const Image input = test::testPicture();
    auto exposeThenInvert = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    exposeThenInvert->appendFilter(invertingStep());
    auto invertThenExpose = makeEffect({});
    invertThenExpose->appendFilter(invertingStep());
    invertThenExpose->appendFilter(makeStep({FilterName::OVFilterExposureAdjust, R"({"ev":1})"}));
    // Shows that order counts. A value of 100 that is brightened first ends above 125 and inverts
    // to less than 130, whereas inverted first it is 155 and gets brighter still.
    EXPECT_GT(test::maxDifference(exposeThenInvert->apply(input, 1), invertThenExpose->apply(input, 1)), 20);

    // A switched-off step, one whose curve stays at 0 and one that cannot be drawn leave the input.
    auto idle = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})", IntensityCurve{{0, 0}, {1, 0}}}});
    auto off = makeStep({FilterName::OVFilterExposureAdjust, R"({"ev":1})"});
    off->setEnabled(false);
    idle->appendFilter(off);
    idle->appendFilter(Filter::fromJson(Json::parse(R"({"name":"CIColorMatrix"})")));
    EXPECT_LE(test::maxDifference(idle->apply(input, 1), input), 1);
}

TEST(EffectRendering, WithoutTexturesOrStepsTheSameImageComesBack) {
    const Image input = test::testPicture();
    auto effect = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    effect->setTextures(nullptr);
    // isSame asks for the same image rather than equal pixels, so an effect with nothing to draw
    // must hand its input back. Without a library the exposure is skipped too, although it uses no
    // texture.
    EXPECT_TRUE(effect->apply(input, 1).isSame(input));
    EXPECT_TRUE(makeEffect({})->apply(input, 1).isSame(input));
    EXPECT_TRUE(makeEffect({{FilterName::OVFilterBlur}})->apply(Image(), 1).isEmpty());
}

TEST(EffectRendering, KeepsTheInputsDepthAndAlpha) {
    auto effect = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    // The test picture has an alpha band, and taking three bands from band 0 leaves it out.
    const Image opaque(test::testPicture(16, 12).vips().extract_band(0, vips::VImage::option()->set("n", 3)));
    ASSERT_FALSE(opaque.hasAlpha());
    const Image drawn = effect->apply(opaque, 1);
    EXPECT_EQ(drawn.size(), opaque.size());
    EXPECT_FALSE(drawn.hasAlpha());
    EXPECT_EQ(drawn.bitsPerSample(), 8);

    // Multiplying by 257 spreads eight bits over sixteen exactly, as 255 × 257 = 65535. linear
    // works in floating point, hence the second cast, and the interpretation is set so that the
    // values are read as sixteen-bit colour.
    const Image deep(opaque.vips().cast(VIPS_FORMAT_USHORT).linear(257.0, 0.0).cast(VIPS_FORMAT_USHORT).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)));
    EXPECT_EQ(effect->apply(deep, 1).bitsPerSample(), 16);

    // The left half is fully transparent and the right half has an alpha of 128, so one render
    // checks both. The samples at x = 1 and x = 6 lie one on either side of the edge at x = 4.
    const Image translucent = test::makeImage(8, 8, [](std::int64_t x, std::int64_t) {
        return test::Rgba{100, 100, 100, std::uint8_t(x < 4 ? 0 : 128)};
    });
    const Image over = effect->apply(translucent, 1);
    ASSERT_TRUE(over.hasAlpha());
    test::Pixels pixels(over);
    // regression: source-over of a translucent picture onto itself made it more opaque.
    EXPECT_EQ(pixels.at(1, 1)[3], 0);
    EXPECT_EQ(pixels.at(6, 1)[3], 128);
    EXPECT_GT(pixels.at(6, 1)[0], 125); // 100 brightened by one stop in linear light
    EXPECT_EQ(test::maxDifference(effect->apply(translucent, 0), translucent), 0);
}

// ---- the render snapshot

TEST(EffectSnapshot, EveryEditReplacesItWholeAndIsAnnounced) {
    auto effect = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    int changes = 0;
    QObject::connect(effect.get(), &Effect::changed, [&] { ++changes; });
    // Holding the snapshot keeps the old state alive through the edits below, as a render running
    // at the same time would.
    const auto before = effect->snapshot();
    const Image input = test::testPicture();
    const Image drawnBefore = renderEffect(*before, input, 1);

    // The edits go through the filter, the curve point, the list of steps and the effect itself.
    // Each must be announced exactly once: a missing signal would leave a view out of date, and a
    // doubled one would cause needless redrawing.
    effect->filters()[0]->filter()->decode(Json::parse(R"({"ev":-1})"));
    EXPECT_EQ(changes, 1);
    effect->filters()[0]->intensityModel().intensityPoints()[1]->setPoint({1, 0.5});
    EXPECT_EQ(changes, 2);
    effect->appendFilter(makeStep({FilterName::OVFilterBlur}));
    EXPECT_EQ(changes, 3);
    // The blur was appended at index 1 and is removed again, so the exposure is step 0 in the
    // later snapshot.
    effect->removeFilter(*effect->filters()[1]);
    EXPECT_EQ(changes, 4);
    effect->setName("Renamed");
    EXPECT_EQ(changes, 5);

    // What a render took before the edits draws as it did.
    EXPECT_EQ(test::maxDifference(renderEffect(*before, input, 1), drawnBefore), 0);
    const auto after = effect->snapshot();
    EXPECT_NE(after, before);
    // The new snapshot holds the moved end point, so at intensity 1 the exposure of -1 works at a
    // strength of 0.5.
    EXPECT_EQ(*after->steps[0].curve, (IntensityCurve{{0, 0}, {1, 0.5}}));
    // −1 EV at half strength darkens.
    test::Pixels now(effect->apply(input, 1)), was(input);
    EXPECT_LT(now.at(40, 30)[0], was.at(40, 30)[0]);
}

} // namespace
} // namespace pluff

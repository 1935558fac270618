/*
 * Checks how export settings turn into usage counters and how shortcut runs send them. The first
 * tests compare makeExportMetrics with exact tables, starting from settings with the features off,
 * so an extra key fails as surely as a missing one. The later ones pass recipes to
 * recordShortcutMetrics with a tracker pointed at a fake server, then use waitForShortcutMetrics
 * and pendingShortcutMetricsCount to follow the request to its end. Effect names need a resolver
 * that is installed while a test runs.
 */
#include "Pluff/Telemetry/ExportMetrics.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "tests/Pluff/Params/FakePacks.h"
#include "tests/Pluff/Telemetry/UsageTestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Settings with every feature off: no resize, adjustments, effect, border, watermarks, metadata,
// rename or export folder; JPEG.
ProcessParams plainSettings() {
    ProcessParams settings;
    settings.compression.format = CompressionFormat::jpeg;
    settings.metadata.setMode(MetadataMode::removeAll);
    return settings;
}

// Effects by name, resolved by their ids while the object lives.
struct Packs {
    std::shared_ptr<test::FakePacks> packs = std::make_shared<test::FakePacks>();
    // The resolver is set through a free function, not passed to makeExportMetrics, so it has to
    // be cleared again or later tests would still find these effects.
    Packs() { setEffectResolver(packs); }
    ~Packs() { setEffectResolver(nullptr); }
    std::string add(const std::string& name, EffectType type = EffectType::effect) {
        auto effect = std::make_shared<Effect>(name, type);
        packs->effects[effect->id()] = effect;
        return effect->id();
    }
};

TEST(ExportMetrics, AllFeaturesOffGiveTheCountAndTheFormatOnly) {
    EXPECT_EQ(makeExportMetrics(3, plainSettings()), (Metrics{{"exCount", 3}, {"exFormat|JPEG", 3}}));
    ProcessParams jxl = plainSettings();
    jxl.compression.format = CompressionFormat::jpegXL;
    jxl.compression.enabled = false; // the format counts whether or not compression is on
    EXPECT_EQ(makeExportMetrics(1, jxl), (Metrics{{"exCount", 1}, {"exFormat|JPEG XL", 1}}));
}

TEST(ExportMetrics, EveryFeatureHasItsKey) {
    Packs packs;
    ProcessParams settings = plainSettings();
    settings.resize.enabled = true;
    settings.adjustments.setBrightness(0.2);
    settings.effects.enabled = true;
    // Three spaces go, after Film, after the full stop and at the end, while the tab stays:
    // FilmGrain, tab, No.2.
    settings.effects.effect = EffectChoice(packs.add("Film Grain\tNo. 2 "));
    settings.border.enabled = true;
    settings.border.border = EffectChoice(packs.add("Polaroid Frame", EffectType::border));
    settings.metadata.keep(false, false, true, false, false);
    settings.rename.enabled = true;
    settings.exportParams.enabled = true;
    Metrics metrics = makeExportMetrics(2, settings);
    EXPECT_EQ(metrics, (Metrics{{"exCount", 2},
                                {"exResize", 2},
                                {"exAdjust", 2},
                                {"exEff|FilmGrain\tNo.2", 2}, // only U+0020 goes
                                {"exBor", 2},
                                {"exBor|PolaroidFrame", 2},
                                {"exFormat|JPEG", 2},
                                {"exMetadata", 2},
                                {"exRename", 2},
                                {"exExport", 2}}));
}

TEST(ExportMetrics, EffectsWithoutANameToReadAddNoEffectKey) {
    Packs packs;
    ProcessParams settings = plainSettings();
    settings.effects.enabled = true; // no effect chosen
    settings.border.enabled = true;  // no border effect chosen
    // A border switched on counts under exBor even with nothing chosen; effects switched on
    // without a choice add nothing.
    EXPECT_EQ(makeExportMetrics(1, settings), (Metrics{{"exCount", 1}, {"exBor", 1}, {"exFormat|JPEG", 1}}));
    settings.effects.effect = EffectChoice("no-pack-has-this-id");
    EXPECT_EQ(makeExportMetrics(1, settings).count("exEff|"), 0u);
    // Three keys are left, exCount, exBor and exFormat|JPEG, so the unknown id added no key under
    // another spelling either.
    EXPECT_EQ(makeExportMetrics(1, settings).size(), 3u);
}

TEST(ExportMetrics, ABypassedSectionCountsAsItsDefault) {
    ProcessParams settings = plainSettings();
    settings.resize.enabled = true;
    settings.rename.enabled = true;
    // Both sections stay enabled; the bypass list alone has to keep exResize and exRename out.
    settings.bypassed = {"resize", "rename"};
    EXPECT_EQ(makeExportMetrics(1, settings), (Metrics{{"exCount", 1}, {"exFormat|JPEG", 1}}));
}

TEST(ExportMetrics, OnlyWatermarksThatDrawCountOncePerKind) {
    ProcessParams settings = plainSettings();
    settings.watermarks.enabled = true;
    // Two text entries draw, yet exWat|Text is 4, the count of the export, and not 8. The image
    // without data and the text of white space alone add nothing.
    settings.watermarks.watermarks = {WatermarkParams(true, WatermarkKind::text, "© Ada"),
                                      WatermarkParams(true, WatermarkKind::text, "Second"),
                                      WatermarkParams(true, WatermarkKind::image, ""), // no image stored
                                      WatermarkParams(true, WatermarkKind::text, " \n\t ")};
    settings.watermark = WatermarkParams(true, WatermarkKind::image, ""); // the older single one is not read
    EXPECT_EQ(makeExportMetrics(4, settings), (Metrics{{"exCount", 4}, {"exWat|Text", 4}, {"exFormat|JPEG", 4}}));
    settings.watermarks.enabled = false;
    EXPECT_EQ(makeExportMetrics(4, settings).count("exWat|Text"), 0u);
}

// The shared statistics settings in a scratch file, a fake service and a sender that may send.
struct Service : test::ServiceFixture {
    std::unique_ptr<AppTracking> tracking;

    explicit Service(bool consent) {
        // The base struct is complete by now, so its settings and server can be used. The tracker
        // belongs to the derived struct and is destroyed first, before the defaults it was given a
        // pointer to.
        settings->setValue("statisticsBaseURL", server.baseURL());
        settings->setValue(AppTracking::consentKey.name, consent);
        AppTracking::Options options;
        options.defaults = &defaults;
        tracking = std::make_unique<AppTracking>(options);
        tracking->setAppId("0D6F1C2A-7B4E-4C8D-9A21-5E3F8B7C6D40");
    }
};

TEST(ShortcutMetrics, ARunSendsOneRequestWithTheCountsSummed) {
    Service s(true);
    ProcessParams resized = plainSettings();
    resized.resize.enabled = true;
    // Resize is on in two of the three recipes, so the sums are 2 for exResize and 3 for the other
    // two keys.
    recordShortcutMetrics({resized, plainSettings(), resized}, s.tracking.get());
    EXPECT_EQ(pendingShortcutMetricsCount(), 1u);
    ASSERT_TRUE(waitForShortcutMetrics(std::chrono::seconds(20), s.tracking.get()));
    EXPECT_EQ(pendingShortcutMetricsCount(), 0u);
    ASSERT_EQ(s.server.requests().size(), 1u);
    const QByteArray& raw = s.server.requests()[0].body;
    EXPECT_EQ(Json::parse(raw.begin(), raw.end())["metrics"],
              Json::parse(R"({"exCount":3.0,"exFormat|JPEG":3.0,"exResize":2.0})"));
}

TEST(ShortcutMetrics, NoRecipesOrNoConsentSendNothingAndLeaveNothingPending) {
    Service consented(true);
    recordShortcutMetrics({}, consented.tracking.get());
    Service refused(false);
    recordShortcutMetrics({plainSettings()}, refused.tracking.get());
    // The count takes no tracker, so this one zero covers both runs above.
    EXPECT_EQ(pendingShortcutMetricsCount(), 0u);
    // Gives a request sent by mistake time to reach a server before the lists are checked.
    test::runEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(consented.server.requests().empty());
    EXPECT_TRUE(refused.server.requests().empty());
}

TEST(ShortcutMetrics, AFailedRequestStillLeavesThePendingTable) {
    Service s(true);
    s.server.setResponder([](const test::HttpRequest&) { return test::HttpResponse{500, "down"}; });
    recordShortcutMetrics({plainSettings()}, s.tracking.get());
    // The wait has to report success although the answer is 500: it follows the end of the
    // request, not its acceptance.
    ASSERT_TRUE(waitForShortcutMetrics(std::chrono::seconds(20), s.tracking.get()));
    EXPECT_EQ(s.server.requests().size(), 1u);
}

} // namespace
} // namespace pluff

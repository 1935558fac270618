#include "Pluff/Encode/RenderSteps.h"

#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Metadata/MetadataKeys.h"

#include "tests/Pluff/Encode/EncodeFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pluff {
namespace {

using namespace test;

// Effects are opaque here: the renderer under test only sees their addresses.
struct FakeEffects {
    int effectToken = 0;
    int borderToken = 0;
    std::shared_ptr<const Effect> effect{reinterpret_cast<const Effect*>(&effectToken), [](const Effect*) {}};
    std::shared_ptr<const Effect> border{reinterpret_cast<const Effect*>(&borderToken), [](const Effect*) {}};
    std::vector<std::pair<std::string, double>> drawn; // which, at what intensity

    FakeEffects() {
        setEffectRenderer([this](const Effect& e, const Image& image, double intensity) {
            drawn.emplace_back(&e == effect.get() ? "effect" : "border", intensity);
            return image;
        });
    }
    ~FakeEffects() { setEffectRenderer({}); }

    EffectChoice choice(const std::shared_ptr<const Effect>& which, const char* id) const {
        EffectChoice c;
        c.id = id;
        c.effect = which;
        return c;
    }
};

TEST(RenderSteps, ACropThatSetsTheOutputSizeSkipsTheResize) {
    ProcessParams settings;
    settings.crop.enabled = true;
    settings.crop.ratio = "instagram.square";
    settings.crop.resizeToPreset = true;
    settings.crop.allowUpscale = true;
    settings.resize.enabled = true;
    settings.resize.mode = ResizeMode::percent;
    settings.resize.percent = 0.5;
    const Image out = renderProcessedImage(quadrantImage(300, 200), ImageGeometry{}, settings, {});
    EXPECT_EQ(out.size(), (PixelSize{1080, 1080}));

    settings.crop.ratio = "1:1"; // no fixed size: the resize runs after the crop
    EXPECT_EQ(renderProcessedImage(quadrantImage(300, 200), ImageGeometry{}, settings, {}).size(),
              (PixelSize{100, 100}));
}

TEST(RenderSteps, TurnsByTheGeometryNotByTheSettings) {
    ProcessParams settings;
    ImageGeometry geometry;
    geometry.rotation = 90;
    const Image out = renderProcessedImage(quadrantImage(40, 20), geometry, settings, {});
    ASSERT_EQ(out.size(), (PixelSize{20, 40}));
    EXPECT_TRUE(near(Pixels(out).at(15, 5), quadrantRed, 8)); // the top left went to the top right
}

struct EffectCase {
    const char* name;
    bool effectOn, withEffect, borderOn, withBorder;
    std::vector<std::pair<std::string, double>> drawn;
};

class EffectSteps : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectSteps, DrawOnlyWhenOnAndSet) {
    const EffectCase& c = GetParam();
    FakeEffects effects;
    ProcessParams settings;
    settings.effects.enabled = c.effectOn;
    settings.effects.intensity = 0.3;
    if (c.withEffect) settings.effects.effect = effects.choice(effects.effect, "grain");
    settings.border.enabled = c.borderOn;
    if (c.withBorder) settings.border.border = effects.choice(effects.border, "frame");
    renderProcessedImage(quadrantImage(8, 8), ImageGeometry{}, settings, {});
    EXPECT_EQ(effects.drawn, c.drawn);
}

INSTANTIATE_TEST_SUITE_P(
    RenderSteps, EffectSteps,
    ::testing::Values(EffectCase{"onWithoutEffect", true, false, true, false, {}},
                      EffectCase{"effectWhileOff", false, true, false, true, {}},
                      EffectCase{"borderAtFullIntensity", true, true, true, true, {{"effect", 0.3}, {"border", 1.0}}},
                      EffectCase{"borderAlone", false, false, true, true, {{"border", 1.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderSteps, ABypassedSectionDrawsNothing) {
    FakeEffects effects;
    ProcessParams settings;
    settings.effects.enabled = true;
    settings.effects.effect = effects.choice(effects.effect, "grain");
    settings.resize.enabled = true;
    settings.resize.percent = 0.5;
    settings.bypassed = {"effects", "resize"};
    EXPECT_EQ(renderProcessedImage(quadrantImage(40, 40), ImageGeometry{}, settings, {}).size(), (PixelSize{40, 40}));
    EXPECT_TRUE(effects.drawn.empty());
}

TEST(RenderSteps, WatermarkTextTagsTakeTheGivenValues) {
    ProcessParams settings;
    settings.watermarks.enabled = true;
    settings.watermarks.watermarks.front().enabled = true;
    settings.watermarks.watermarks.front().text = "{{var:client}}";
    settings.watermarks.watermarks.front().size = 60;
    settings.watermarks.watermarks.front().color = Color::rgba(0, 0, 0, 1);
    const Image plain = solidImage(120, 60, {255, 255, 255, 255});
    // An empty value draws nothing; a value draws dark text.
    const Image empty = renderProcessedImage(plain, ImageGeometry{}, settings, {});
    auto values = NameTemplate::textValues({"{{var:client}}"}, std::chrono::system_clock::now(), TimeZone::current(),
                                           [] { return Variables{{"client", "ACME"}}; });
    const Image drawn = renderProcessedImage(plain, ImageGeometry{}, settings, values);
    auto darkest = [](const Image& image) {
        Pixels p(image);
        int lowest = 255;
        for (std::int64_t y = 0; y < p.height(); ++y)
            for (std::int64_t x = 0; x < p.width(); ++x)
                lowest = std::min(lowest, int(p.at(x, y)[0]));
        return lowest;
    };
    EXPECT_EQ(darkest(empty), 255);
    EXPECT_LT(darkest(drawn), 128);
}

class IptcLimits : public ::testing::TestWithParam<CompressionFormat> {};

TEST_P(IptcLimits, CutOnlyForJpegAndTiff) {
    MetadataParams metadata;
    metadata.setMode(MetadataMode::replace);
    metadata.write.copyright = std::string(200, 'c');
    const PropertyDict written = preparedMetadata(metadata, makePropertyDict(), MetadataValues{}, false, GetParam());
    const auto notice = valueForCFKey(written, kCGImagePropertyIPTCCopyrightNotice, kCGImagePropertyIPTCDictionary);
    ASSERT_TRUE(notice && notice->is_string());
    const bool limited = GetParam() == CompressionFormat::jpeg || GetParam() == CompressionFormat::tiff;
    EXPECT_EQ(notice->get<std::string>().size(), limited ? MetadataParams::iptcCopyrightLimit : 200u);
}

INSTANTIATE_TEST_SUITE_P(RenderSteps, IptcLimits, ::testing::ValuesIn(allCompressionFormats),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

// ---- encoding

TEST(EncodeRendered, AFailedPngTreatmentGivesNothingRatherThanThePlainPng) {
    CompressionParams compression;
    compression.format = CompressionFormat::png;
    compression.algorithm = CompressionAlgorithm::crush; // treated through temporary files
    const Image image = quadrantImage(16, 16);
    ScratchDir dir;
    EXPECT_FALSE(encodeRenderedImage(image, compression, makePropertyDict(), dir / "missing"));
    auto treated = encodeRenderedImage(image, compression, makePropertyDict(), dir.path());
    ASSERT_TRUE(treated);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file outlives the encode";
}

struct WebPCase {
    const char* name;
    CompressionMode mode;
    const char* chunk; // VP8L is lossless, "VP8 " lossy
};

class WebPMode : public ::testing::TestWithParam<WebPCase> {};

TEST_P(WebPMode, LosslessExactlyWhenTheModeSaysSo) {
    CompressionParams compression;
    compression.format = CompressionFormat::webp;
    compression.mode = GetParam().mode;
    compression.enabled = false; // plays no part
    auto bytes = encodeRenderedImage(quadrantImage(16, 16), compression, makePropertyDict());
    ASSERT_TRUE(bytes);
    const std::string data(bytes->begin(), bytes->end());
    EXPECT_NE(data.find(GetParam().chunk), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EncodeRendered, WebPMode,
                         ::testing::Values(WebPCase{"lossless", CompressionMode::lossless, "VP8L"},
                                           WebPCase{"lossy", CompressionMode::lossy, "VP8 "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeRendered, AnEmptyPictureGivesNothing) {
    EXPECT_FALSE(encodeRenderedImage(Image(), CompressionParams{}, makePropertyDict()));
}

} // namespace
} // namespace pluff

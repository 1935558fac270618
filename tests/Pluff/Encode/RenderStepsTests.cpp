/*
 * Renders small generated pictures and temporary JPEGs, then checks sizes, sample colours, decode
 * counts and encoded bytes against known results. The plan tests first ask planRender how a source
 * would be read, reduced or in one pass, from its header alone; several then render by that plan
 * and compare with a full, random-access render. Two hooks reach into the code under test, the
 * effect renderer and the decoded-pixel counter. A test that installs one must take it out again,
 * or later renders would report to objects that are gone.
 */
#include "Pluff/Encode/RenderSteps.h"

#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Compression/OutputFormats.h"
#include "PluffCore/Pixels/WorkerThreads.h"
#include "PluffCore/Image/ImageWork.h"
#include "PluffCore/Metadata/MetadataKeys.h"

#include "tests/Pluff/Encode/EncodeFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pluff {
namespace {

using namespace test;

// Effects are opaque here: the renderer under test only sees their addresses.
struct FakeEffects {
    // The tokens are never read. Only their addresses matter, and these differ, so the two effects
    // can be told apart.
    int effectToken = 0;
    int borderToken = 0;
    // The pointer does not own the token, which is a member of this object, so the deleter does
    // nothing; the default one would try to delete an int that was never allocated by itself.
    std::shared_ptr<const Effect> effect{reinterpret_cast<const Effect*>(&effectToken), [](const Effect*) {}};
    std::shared_ptr<const Effect> border{reinterpret_cast<const Effect*>(&borderToken), [](const Effect*) {}};
    std::vector<std::pair<std::string, double>> drawn; // which, at what intensity

    // The installed renderer captures this object by address, so a FakeEffects must stay where it
    // was built until its destructor runs; a copy would leave the renderer writing to the first
    // one.
    FakeEffects() {
        setEffectRenderer([this](const Effect& e, const Image& image, double intensity) {
            // Identity decides the name: whatever is not the effect's address is noted as
            // "border". A third effect added here would be misnamed unless this comparison grows
            // too.
            drawn.emplace_back(&e == effect.get() ? "effect" : "border", intensity);
            // The picture goes back unchanged, so output sizes depend on the other steps alone.
            return image;
        });
    }
    // An empty renderer replaces the one holding this object's address, so that a render in a
    // later test cannot write to a destroyed list.
    ~FakeEffects() { setEffectRenderer({}); }

    EffectChoice choice(const std::shared_ptr<const Effect>& which, const char* id) const {
        EffectChoice c;
        c.id = id;
        c.effect = which;
        return c;
    }
};

// The square preset takes 200 × 200 out of 300 × 200 and enlarges it to 1080 × 1080. Had the 50
// percent resize run as well, the result would be 540 × 540.
TEST(RenderSteps, ACropThatSetsTheOutputSizeSkipsTheResize) {
    ProcessParams settings;
    settings.crop.enabled = true;
    settings.crop.ratio = "instagram.square";
    settings.crop.resizeToPreset = true;
    // Needed because the 200-pixel square has to grow to reach 1080.
    settings.crop.allowUpscale = true;
    settings.resize.enabled = true;
    settings.resize.mode = ResizeMode::percent;
    settings.resize.percent = 0.5;
    const Image out = renderProcessedImage(quadrantImage(300, 200), ImageGeometry{}, settings, {});
    EXPECT_EQ(out.size(), (PixelSize{1080, 1080}));

    // The crop now leaves 200 × 200, and the resize at 0.5, which is a fraction and not a
    // percentage, halves it to 100 × 100.
    settings.crop.ratio = "1:1"; // no fixed size: the resize runs after the crop
    EXPECT_EQ(renderProcessedImage(quadrantImage(300, 200), ImageGeometry{}, settings, {}).size(),
              (PixelSize{100, 100}));
}

// The settings stay at their defaults, so the quarter turn can come only from the geometry. It
// swaps 40 × 20 into 20 × 40, and the red quadrant then covers x 10 to 19 and y 0 to 19, with the
// sampled point (15, 5) well inside it.
TEST(RenderSteps, TurnsByTheGeometryNotByTheSettings) {
    ProcessParams settings;
    ImageGeometry geometry;
    geometry.rotation = 90;
    const Image out = renderProcessedImage(quadrantImage(40, 20), geometry, settings, {});
    ASSERT_EQ(out.size(), (PixelSize{20, 40}));
    EXPECT_TRUE(near(Pixels(out).at(15, 5), quadrantRed, 8)); // the top left went to the top right
}

// One combination of a section being switched on and having something chosen in it. The expected
// list holds the calls in order, so it checks the sequence as well as the intensities.
struct EffectCase {
    const char* name;
    bool effectOn, withEffect, borderOn, withBorder;
    std::vector<std::pair<std::string, double>> drawn;
};

class EffectSteps : public ::testing::TestWithParam<EffectCase> {};

// Both conditions are needed: a section switched on with nothing chosen draws nothing, and so does
// a choice in a section that is off. The effect takes its set intensity of 0.3, while the border
// is drawn at 1.0 whatever that setting says.
TEST_P(EffectSteps, DrawOnlyWhenOnAndSet) {
    const EffectCase& c = GetParam();
    FakeEffects effects;
    ProcessParams settings;
    settings.effects.enabled = c.effectOn;
    settings.effects.intensity = 0.3;
    if (c.withEffect) settings.effects.effect = effects.choice(effects.effect, "grain");
    settings.border.enabled = c.borderOn;
    if (c.withBorder) settings.border.border = effects.choice(effects.border, "frame");
    // The returned picture is dropped on purpose. The calls noted by the fake are the result, so
    // they must have been made by the time the render returns.
    renderProcessedImage(quadrantImage(8, 8), ImageGeometry{}, settings, {});
    EXPECT_EQ(effects.drawn, c.drawn);
}

// The case names become test names, which GoogleTest requires to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    RenderSteps, EffectSteps,
    ::testing::Values(EffectCase{"onWithoutEffect", true, false, true, false, {}},
                      EffectCase{"effectWhileOff", false, true, false, true, {}},
                      EffectCase{"borderAtFullIntensity", true, true, true, true, {{"effect", 0.3}, {"border", 1.0}}},
                      EffectCase{"borderAlone", false, false, true, true, {{"border", 1.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both sections are enabled and would act: without the bypass the effect would be noted once and
// the 40 × 40 picture would come out at 20 × 20.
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

// The same settings are rendered twice, first with no values and then with "client" set to "ACME",
// so any difference between the pictures comes from the tag's value.
TEST(RenderSteps, WatermarkTextTagsTakeTheGivenValues) {
    ProcessParams settings;
    settings.watermarks.enabled = true;
    settings.watermarks.watermarks.front().enabled = true;
    settings.watermarks.watermarks.front().text = "{{var:client}}";
    settings.watermarks.watermarks.front().size = 60;
    settings.watermarks.watermarks.front().color = Color::rgba(0, 0, 0, 1);
    // White under black text lets a single sample show whether anything was drawn.
    const Image plain = solidImage(120, 60, {255, 255, 255, 255});
    // An empty value draws nothing; a value draws dark text.
    const Image empty = renderProcessedImage(plain, ImageGeometry{}, settings, {});
    // The variables come through a callback rather than as a ready value. The tag is listed in the
    // same spelling as the watermark text uses, braces included.
    auto values = NameTemplate::textValues({"{{var:client}}"}, std::chrono::system_clock::now(), TimeZone::current(),
                                           [] { return Variables{{"client", "ACME"}}; });
    const Image drawn = renderProcessedImage(plain, ImageGeometry{}, settings, values);
    // Finds the lowest red sample. One channel is enough, since the background is white and the
    // text black: 255 means that no text was drawn.
    auto darkest = [](const Image& image) {
        Pixels p(image);
        int lowest = 255;
        for (std::int64_t y = 0; y < p.height(); ++y)
            for (std::int64_t x = 0; x < p.width(); ++x)
                lowest = std::min(lowest, int(p.at(x, y)[0]));
        return lowest;
    };
    EXPECT_EQ(darkest(empty), 255);
    // Half of the range leaves room for soft glyph edges, which need not reach full black.
    EXPECT_LT(darkest(drawn), 128);
}

class IptcLimits : public ::testing::TestWithParam<CompressionFormat> {};

// The text of 200 characters has to be longer than iptcCopyrightLimit, or a cut could not be told
// from an uncut notice. JPEG and TIFF are expected at the limit, the other formats at the full
// 200.
TEST_P(IptcLimits, CutOnlyForJpegAndTiff) {
    MetadataParams metadata;
    metadata.setMode(MetadataMode::replace);
    metadata.write.copyright = std::string(200, 'c');
    // The source properties are empty, so the notice read back can come only from the values to
    // write.
    const PropertyDict written = preparedMetadata(metadata, makePropertyDict(), MetadataValues{}, false, GetParam());
    const auto notice = valueForCFKey(written, kCGImagePropertyIPTCCopyrightNotice, kCGImagePropertyIPTCDictionary);
    ASSERT_TRUE(notice && notice->is_string());
    const bool limited = GetParam() == CompressionFormat::jpeg || GetParam() == CompressionFormat::tiff;
    EXPECT_EQ(notice->get<std::string>().size(), limited ? MetadataParams::iptcCopyrightLimit : 200u);
}

// The formats come from outputFormats(), so a newly added one is tested without a change here, and
// is expected to keep the whole text unless the test's condition names it.
INSTANTIATE_TEST_SUITE_P(RenderSteps, IptcLimits, ::testing::ValuesIn([] {
                             std::vector<CompressionFormat> formats;
                             for (const OutputFormat& format : outputFormats()) formats.push_back(format.format);
                             return formats;
                         }()),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

// ---- the render plan

// A 2400 × 1600 photo-like JPEG: smooth colour with fine texture, so a scaling fault would show.
std::filesystem::path writeLargeJpeg(const ScratchDir& dir) {
    const std::filesystem::path path = dir / "large.jpg";
    // The divisors make both gradients end at exactly 255 in the last column and row. The blue
    // wave stays between 38 and 218, so no sample wraps around when narrowed to a byte.
    makeImage(2400, 1600, [](std::int64_t x, std::int64_t y) {
        return Rgba{std::uint8_t(x * 255 / 2399), std::uint8_t(y * 255 / 1599),
                    std::uint8_t(128 + 90 * std::sin(double(x) / 23) * std::cos(double(y) / 31)), 255};
    }).vips().write_to_file((path.string() + "[Q=90]").c_str());
    return path;
}

// Bounds the longest side and keeps the proportions: 2400 × 1600 within 300 becomes 300 × 200. The
// result is a whole new set of settings, so assigning it to existing ones discards what they held.
ProcessParams fittedWithin(int side) {
    ProcessParams settings;
    settings.resize.enabled = true;
    settings.resize.mode = ResizeMode::max;
    settings.resize.size = side;
    return settings;
}

// The mean absolute difference of two pictures of one size, per sample.
double meanDifference(const Image& a, const Image& b) {
    // Taking absolute values before averaging keeps opposite errors from cancelling: +3 and -3
    // average to 3, not 0.
    return a.vips().cast(VIPS_FORMAT_FLOAT).subtract(b.vips().cast(VIPS_FORMAT_FLOAT)).abs().avg();
}

// A quick stand-in kept to a longest side decodes its file once: the next stand-in of the same
// file, or a smaller one, reuses that decode, and a file written anew at the same path is decoded
// again, never shown from the old pixels.
TEST(RenderPlan, QuickStandInsOfOneFileDecodeItOnceUntilItChanges) {
    // The steps depend on each other: the first call fills the kept decode, the next two must find
    // it, and only then is the file replaced. The directory is new, so nothing can be kept for
    // this path beforehand.
    ScratchDir dir;
    const std::filesystem::path path = dir / "standin.jpg";
    // The JPEG is written under another name and then renamed over the path, so the path never
    // holds a half-written file and the change arrives in one step.
    const auto write = [&](Rgba colour) {
        const std::filesystem::path next = dir / "next.jpg";
        solidImage(2400, 1600, colour).vips().write_to_file((next.string() + "[Q=90]").c_str());
        std::filesystem::rename(next, path);
    };
    const auto standIn = [&](std::int64_t& decodedPixels, std::int64_t side = 300) {
        auto decoded = std::make_shared<std::atomic<std::int64_t>>(0);
        work::countDecodedPixels(decoded);
        const Image picture = renderProcessedFile(path, ImageGeometry{}, ProcessParams{}, {}, true, side);
        // libvips computes pixels only when they are asked for. Copying to memory forces that
        // while the counter is still installed; without it a decode could happen later and go
        // uncounted.
        const Image copy(picture.vips().copy_memory());
        work::countDecodedPixels(nullptr);
        decodedPixels = decoded->load();
        return copy;
    };
    write({200, 30, 30, 255});
    std::int64_t first = 0, second = 0, third = 0;
    const Image red = standIn(first);
    EXPECT_GT(first, 0);
    EXPECT_EQ(standIn(second).size(), red.size());
    EXPECT_EQ(second, 0) << "the second stand-in reuses the decode";
    std::int64_t smaller = 0;
    // The 2400 × 1600 picture within 150 gives 150 × 100.
    EXPECT_EQ(standIn(smaller, 150).size(), (PixelSize{150, 100}));
    EXPECT_EQ(smaller, 0) << "a smaller stand-in is scaled from the kept decode";

    write({30, 30, 200, 255});
    const Image blue = standIn(third);
    EXPECT_GT(third, 0) << "a file written anew is decoded again";
    // The new picture has blue near 200 and red near 30, the old one the reverse. The bounds of
    // 150 and 80 allow for JPEG rounding and still reject the old pixels.
    EXPECT_GT(blue.vips().extract_band(2).avg(), 150.0);
    EXPECT_LT(blue.vips().extract_band(0).avg(), 80.0);
}

// The bound is 2400 × 1600 / 4 = 960,000 pixels. A decode at a quarter of each side, 600 × 400,
// counts 240,000 and passes; one at half of each side counts exactly 960,000 and fails, as the
// comparison is strict.
TEST(RenderPlan, AFitRenderNeverAsksTheDecoderForTheFullSize) {
    ScratchDir dir;
    const auto path = writeLargeJpeg(dir);
    const ProcessParams settings = fittedWithin(300);
    auto decoded = std::make_shared<std::atomic<std::int64_t>>(0);
    work::countDecodedPixels(decoded);
    const Image fitted = renderProcessedFile(path, ImageGeometry{}, settings, {}, true);
    // The encode is what pulls the pixels through the pipeline, so the counter stays installed
    // until it is done and is removed before the full-size render below, which would otherwise add
    // to it.
    const auto jpeg = encodeRenderedImage(fitted, settings.compression, makePropertyDict());
    work::countDecodedPixels(nullptr);

    ASSERT_TRUE(jpeg);
    EXPECT_EQ(fitted.size(), (PixelSize{300, 200}));
    EXPECT_GT(decoded->load(), 0);
    EXPECT_LT(decoded->load(), 2400 * 1600 / 4) << "a reduced decode (1/4 on each side) serves a 300-pixel output";

    // The same pixels as the full-size render, but for the scaling filter's rounding.
    const Image full = renderProcessedImage(Image::load(path), ImageGeometry{}, settings, {});
    ASSERT_EQ(full.size(), fitted.size());
    const auto fullJpeg = encodeRenderedImage(full, settings.compression, makePropertyDict());
    ASSERT_TRUE(fullJpeg);
    // Both sides have been through the same JPEG settings, so the allowed mean of 2 levels out of
    // 255 covers the different decode and scaling, not a difference in quality.
    EXPECT_LT(meanDifference(Image::load(*jpeg), Image::load(*fullJpeg)), 2.0);
}

// Encoded bytes can be compared directly because both sides use the same encoder settings and
// empty metadata, so a difference points to the pixels.
TEST(RenderPlan, AOnePassEncodeEqualsTheRandomAccessOneBitForBit) {
    ScratchDir dir;
    const auto path = writeLargeJpeg(dir);
    ProcessParams settings;
    settings.crop.enabled = true;
    settings.crop.ratio = "1:1";
    settings.adjustments.setBrightness(0.1);
    settings.adjustments.setSharpen(0.5);
    ImageGeometry geometry;
    // The fractions give 1200 × 1200 pixels of 2400 × 1600, which agrees with the 1:1 ratio.
    geometry.cropRect = Rect(0.2, 0.1, 0.5, 0.75);
    // Without this check the test could pass for nothing: if the plan fell back to random access,
    // both renders would take the same path.
    ASSERT_TRUE(planRender(Image::probe(path), geometry, settings, true).load.sequential);

    const auto streamed = encodeRenderedImage(renderProcessedFile(path, geometry, settings, {}, true),
                                              settings.compression, makePropertyDict());
    const auto whole = encodeRenderedImage(renderProcessedImage(Image::load(path), geometry, settings, {}),
                                           settings.compression, makePropertyDict());
    ASSERT_TRUE(streamed && whole);
    EXPECT_EQ(*streamed, *whole);
}

// Straightening and redactions read in one pass too (a window of rows, a second decode of the
// marked part): the same pixels as the render of a picture decoded whole. The picture is tall, so
// that the window for a slight turn holds well under half of it.
struct OnePassCase {
    const char* name;
    // Edits geometry and settings that start at their defaults, so a case names only what it
    // changes.
    std::function<void(ImageGeometry&, ProcessParams&)> change;
};

class OnePassRender : public ::testing::TestWithParam<OnePassCase> {};

TEST_P(OnePassRender, EqualsTheRandomAccessRenderBitForBit) {
    // Both statics are shared by the cases, so the large picture is written once. The directory is
    // declared first and is therefore destroyed after the path that lies in it.
    static ScratchDir dir;
    static const std::filesystem::path path = [] {
        const std::filesystem::path tall = dir / "tall.jpg";
        makeImage(1400, 4200, [](std::int64_t x, std::int64_t y) {
            // The green texture changes from pixel to pixel, so a window that is off by one row
            // alters the bytes rather than passing unseen.
            return Rgba{std::uint8_t(x * 255 / 1399), std::uint8_t((x * y) % 251),
                        std::uint8_t(128 + 90 * std::sin(double(x) / 23) * std::cos(double(y) / 31)), 255};
        }).vips().write_to_file((tall.string() + "[Q=90]").c_str());
        return tall;
    }();
    ImageGeometry geometry;
    ProcessParams settings;
    GetParam().change(geometry, settings);
    // The window grows with the threads libvips computes on at once.
    if (PFJXLProcessorCount() > 16) GTEST_SKIP() << "the window would hold most of this picture";
    // Makes sure that the one-pass route is really the one compared; a case that no longer
    // qualifies fails here.
    ASSERT_TRUE(planRender(Image::probe(path), geometry, settings, true).load.sequential);

    // The two calls differ only in the last flag, which lets the first read the file in one pass
    // and keeps the second at random access.
    const Image streamed = renderProcessedFile(path, geometry, settings, {}, true);
    const Image whole = renderProcessedFile(path, geometry, settings, {}, false);
    ASSERT_EQ(streamed.size(), whole.size());
    // Compared inside EXPECT_TRUE so that a failure does not print the bytes of a picture of some
    // six million pixels.
    EXPECT_TRUE(streamed.rgba8().bytes == whole.rgba8().bytes);
}

// Builds a mark from fractions of the picture; what is not passed keeps its default appearance.
ResolvedRedaction redaction(Rect rect, RedactStyle style, double angle = 0) {
    ResolvedRedaction mark;
    mark.rect = rect;
    mark.angle = angle;
    mark.appearance.style = style;
    return mark;
}

INSTANTIATE_TEST_SUITE_P(
    RenderPlan, OnePassRender,
    ::testing::Values(
        OnePassCase{"straightened", [](ImageGeometry& g, auto&) { g.straighten = 3; }},
        OnePassCase{"straightened_back_cropped_and_sharpened",
                    [](ImageGeometry& g, ProcessParams& s) {
                        g.straighten = -7.5;
                        s.crop.enabled = true;
                        s.crop.ratio = "3:2";
                        g.cropRect = Rect(0.02, 0.4, 0.96, 0.2);
                        s.adjustments.setSharpen(0.5);
                    }},
        OnePassCase{"straightened_and_slightly_reduced",
                    [](ImageGeometry& g, ProcessParams& s) {
                        // The limit of 3600 is well over half of the 4200-pixel height, so this
                        // scales the picture without a reduced decode. The assignment comes first
                        // because it replaces the settings as a whole.
                        s = fittedWithin(3600);
                        g.straighten = 1.5;
                    }},
        OnePassCase{"redacted_in_every_style",
                    [](ImageGeometry& g, auto&) {
                        // The blurred and solid rectangles overlap, so the one-pass render must
                        // also apply the marks in the same order to give the same bytes.
                        g.redactions = {redaction(Rect(0.1, 0.2, 0.3, 0.1), RedactStyle::blur),
                                        redaction(Rect(0.2, 0.25, 0.4, 0.05), RedactStyle::solid, 0.3),
                                        redaction(Rect(0.5, 0.5, 0.3, 0.1), RedactStyle::pixelate, 0.5),
                                        redaction(Rect(0.6, 0.1, 0.2, 0.05), RedactStyle::highlight)};
                    }},
        OnePassCase{"straightened_and_redacted",
                    [](ImageGeometry& g, auto&) {
                        g.straighten = 2;
                        g.redactions = {redaction(Rect(0.1, 0.7, 0.3, 0.1), RedactStyle::pixelate)};
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

struct AccessCase {
    const char* name;
    std::function<void(ImageGeometry&, ProcessParams&, ImageInfo&)> change;
    // Passed to planRender as the caller's word that the rendered picture will be read a single
    // time. When it is false, one pass is ruled out even for a plain encode.
    bool readsOnce;
    bool onePass;
};

class RenderAccess : public ::testing::TestWithParam<AccessCase> {};

// Only the header is filled in and only the plan is checked, so no pixels are needed. The effect
// and border are chosen but left off: their cases flip just the switch, and the plain case shows
// that a choice alone does not cost the single pass.
TEST_P(RenderAccess, OnePassOnlyWhenEveryStepReadsRowsInOrderOnce) {
    FakeEffects effects;
    ImageInfo source;
    source.size = {4000, 3000};
    source.format = "jpeg";
    ImageGeometry geometry;
    ProcessParams settings = fittedWithin(1000);
    settings.effects.effect = effects.choice(effects.effect, "look");
    settings.border.border = effects.choice(effects.border, "frame");
    GetParam().change(geometry, settings, source);
    EXPECT_EQ(planRender(source, geometry, settings, GetParam().readsOnce).load.sequential, GetParam().onePass);
}

INSTANTIATE_TEST_SUITE_P(
    RenderPlan, RenderAccess,
    ::testing::Values(
        AccessCase{"plain_encode", [](auto&, auto&, auto&) {}, true, true},
        AccessCase{"picture_read_again", [](auto&, auto&, auto&) {}, false, false},
        AccessCase{"turned", [](ImageGeometry& g, auto&, auto&) { g.rotation = 90; }, true, false},
        AccessCase{"straightened", // a large photo: the window holds a small share of it on any machine
                   [](ImageGeometry& g, ProcessParams& s, ImageInfo& i) {
                       // Resetting the settings removes the fit within 1000 that the test puts in,
                       // as the case below shows that a fit rules out one pass for the same turn.
                       g.straighten = 2;
                       s = ProcessParams{};
                       i.size = {16000, 12000};
                   },
                   true, true},
        AccessCase{"straightened_steeply", [](ImageGeometry& g, auto&, auto&) { g.straighten = 30; }, true, false},
        AccessCase{"straightened_and_fitted", // the window would reach most of the picture
                   [](ImageGeometry& g, ProcessParams& s, auto&) {
                       g.straighten = 2;
                       s = fittedWithin(1000);
                   },
                   true, false},
        AccessCase{"redacted", [](ImageGeometry& g, auto&, auto&) { g.redactions.push_back({Rect(0.1, 0.1, 0.2, 0.2)}); },
                   true, true},
        AccessCase{"effect", [](auto&, ProcessParams& s, auto&) { s.effects.enabled = true; }, true, false},
        AccessCase{"border", [](auto&, ProcessParams& s, auto&) { s.border.enabled = true; }, true, false},
        AccessCase{"png_with_alpha",
                   [](auto&, ProcessParams& s, ImageInfo& i) {
                       // This case and the next differ only in format: with alpha, PNG needs
                       // random access while WebP still reads in one pass.
                       s.compression.format = CompressionFormat::png;
                       i.hasAlpha = true;
                   },
                   true, false},
        AccessCase{"webp_with_alpha",
                   [](auto&, ProcessParams& s, ImageInfo& i) {
                       s.compression.format = CompressionFormat::webp;
                       i.hasAlpha = true;
                   },
                   true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReductionCase {
    const char* name;
    std::function<void(ImageGeometry&, ProcessParams&)> change;
    std::optional<PixelSize> output; // none: decoded at full size
};

class RenderReduction : public ::testing::TestWithParam<ReductionCase> {};

// The header of a 4000 × 3000 JPEG.
ImageInfo largeJpegHeader() {
    // Size and format are enough for planning, so no file of this size has to exist.
    ImageInfo source;
    source.size = {4000, 3000};
    source.format = "jpeg";
    return source;
}

// When no reduction is worthwhile, the plan has neither an output size nor a minimum decode size;
// the two appear together. The threshold is half: 2500 from 4000 is decoded whole, 1000 is not.
TEST_P(RenderReduction, ReducedOnlyWhenTheOutputIsAtMostHalfTheCroppedPicture) {
    const ImageInfo source = largeJpegHeader();
    ImageGeometry geometry;
    ProcessParams settings;
    GetParam().change(geometry, settings);
    const RenderPlan plan = planRender(source, geometry, settings, true);
    EXPECT_EQ(plan.outputSize, GetParam().output);
    EXPECT_EQ(plan.load.atLeast.has_value(), GetParam().output.has_value());
    if (plan.load.atLeast) {
        // The decode keeps the cropped part larger than the output.
        EXPECT_LE(plan.load.atLeast->width, 4000 / 2);
        // A picture of the planned decode size stands in for the reduced decode. Passing the plan
        // along makes the render aim at the planned output instead of applying the settings to the
        // smaller input: 10 percent must still mean 400 × 300 of the original 4000 × 3000.
        const Image sample = quadrantImage(plan.load.atLeast->width, plan.load.atLeast->height);
        const Image rendered = renderProcessedImage(sample, geometry, settings, {}, plan);
        EXPECT_EQ(rendered.size(), *GetParam().output);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RenderPlan, RenderReduction,
    ::testing::Values(
        ReductionCase{"no_resize", [](auto&, auto&) {}, std::nullopt},
        ReductionCase{"slight_reduction",
                      [](auto&, ProcessParams& s) { s = fittedWithin(2500); }, std::nullopt},
        ReductionCase{"fit", [](auto&, ProcessParams& s) { s = fittedWithin(1000); }, PixelSize{1000, 750}},
        ReductionCase{"percent_of_the_full_size",
                      [](auto&, ProcessParams& s) {
                          s.resize.enabled = true;
                          s.resize.mode = ResizeMode::percent;
                          s.resize.percent = 0.1;
                      },
                      PixelSize{400, 300}},
        ReductionCase{"turned_then_fitted",
                      [](ImageGeometry& g, ProcessParams& s) {
                          // The turn comes before the fit: 4000 × 3000 becomes 3000 × 4000, which
                          // within 600 gives 450 × 600.
                          s = fittedWithin(600);
                          g.rotation = 90;
                      },
                      PixelSize{450, 600}},
        ReductionCase{"cropped_then_fitted",
                      [](ImageGeometry& g, ProcessParams& s) {
                          s = fittedWithin(500);
                          s.crop.enabled = true;
                          s.crop.ratio = "1:1";
                          // The crop is 1500 × 1500 pixels, and fitting it within 500 reduces it
                          // to a third, so a reduced decode pays off.
                          g.cropRect = Rect(0.5, 0.5, 0.375, 0.5);
                      },
                      PixelSize{500, 500}},
        ReductionCase{"a_small_crop_at_full_size",
                      [](ImageGeometry& g, ProcessParams& s) {
                          s = fittedWithin(1000);
                          s.crop.enabled = true;
                          s.crop.ratio = "1:1";
                          // The crop is only 600 × 600 pixels, already within 1000. A reduced
                          // decode would lose detail that the output keeps, although the whole
                          // picture is far larger than the limit.
                          g.cropRect = Rect(0.1, 0.1, 0.15, 0.2);
                      },
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A render kept to a longest side frames its output as the full render does, at that size (never
// enlarged), decoded reduced where the reduction is at least half.
struct LongestSideCase {
    const char* name;
    std::function<void(ImageGeometry&, ProcessParams&)> change;
    // An upper bound on the longest side of the output, not a target: a smaller output keeps its
    // size.
    std::int64_t side;
    PixelSize output;
    bool reducedDecode;
};

class RenderLongestSide : public ::testing::TestWithParam<LongestSideCase> {};

// The size alone would not reveal a shifted or wrongly turned frame, so the corners are also
// compared with those of a full render without the bound.
TEST_P(RenderLongestSide, KeepsTheFullRendersFramingAtTheLongestSide) {
    const ImageInfo source = largeJpegHeader();
    ImageGeometry geometry;
    ProcessParams settings;
    GetParam().change(geometry, settings);
    const RenderPlan plan = planRender(source, geometry, settings, true, GetParam().side);
    ASSERT_TRUE(plan.outputSize);
    EXPECT_EQ(*plan.outputSize, GetParam().output);
    EXPECT_EQ(plan.load.atLeast.has_value(), GetParam().reducedDecode);
    // Without a reduced decode the render starts from the full 4000 × 3000 picture, as it would
    // after loading the file.
    const PixelSize decoded = plan.load.atLeast.value_or(source.size);
    const Image rendered = renderProcessedImage(quadrantImage(decoded.width, decoded.height), geometry, settings, {}, plan);
    EXPECT_EQ(rendered.size(), GetParam().output);
    const Image full = renderProcessedImage(quadrantImage(4000, 3000), geometry, settings, {});
    const test::Pixels reduced(rendered), whole(full);
    // Samples one pixel in from each corner, clear of the outermost row and column, where scaling
    // can blend in edge effects.
    const auto corner = [](const test::Pixels& p, bool right, bool bottom) {
        return p.at(right ? p.width() - 2 : 1, bottom ? p.height() - 2 : 1);
    };
    for (bool right : {false, true})
        for (bool bottom : {false, true})
            EXPECT_TRUE(test::near(corner(reduced, right, bottom), corner(whole, right, bottom), 8)) << "the same framing";
}

// A side of 800 is a fifth of 4000 and allows a reduced decode; 3000 is three quarters and does
// not. With the fit at 500 the bound of 800 changes nothing, and 500 × 375 stays.
INSTANTIATE_TEST_SUITE_P(
    RenderPlan, RenderLongestSide,
    ::testing::Values(
        LongestSideCase{"full_size", [](auto&, auto&) {}, 800, PixelSize{800, 600}, true},
        LongestSideCase{"slightly_smaller", [](auto&, auto&) {}, 3000, PixelSize{3000, 2250}, false},
        LongestSideCase{"a_smaller_output_stays", [](auto&, ProcessParams& s) { s = fittedWithin(500); }, 800,
                        PixelSize{500, 375}, true},
        LongestSideCase{"turned",
                        [](ImageGeometry& g, auto&) { g.rotation = 90; }, 400, PixelSize{300, 400}, true},
        LongestSideCase{"cropped",
                        [](ImageGeometry& g, ProcessParams& s) {
                            s.crop.enabled = true;
                            s.crop.ratio = "1:1";
                            // The frame starts at the exact centre, (2000, 1500), and is 1500
                            // pixels square. One that began too far left or up would show a
                            // neighbouring quadrant's colour in a corner.
                            g.cropRect = Rect(0.5, 0.5, 0.375, 0.5);
                        },
                        300, PixelSize{300, 300}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- encoding

TEST(EncodeRendered, AFailedPngTreatmentGivesNothingRatherThanThePlainPng) {
    CompressionParams compression;
    compression.format = CompressionFormat::png;
    compression.algorithm = CompressionAlgorithm::crush; // treated through temporary files
    const Image image = quadrantImage(16, 16);
    ScratchDir dir;
    // The directory for temporary files does not exist, so the treatment cannot run. The result
    // has to be empty, since a plain PNG would pass for a treated one.
    EXPECT_FALSE(encodeRenderedImage(image, compression, makePropertyDict(), dir / "missing"));
    // The same picture and settings succeed with a real directory, which ties the failure above to
    // the missing one.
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
    // The chunk code is searched for as text. The trailing space in "VP8 " matters: without it the
    // search would also match "VP8L".
    const std::string data(bytes->begin(), bytes->end());
    EXPECT_NE(data.find(GetParam().chunk), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EncodeRendered, WebPMode,
                         ::testing::Values(WebPCase{"lossless", CompressionMode::lossless, "VP8L"},
                                           WebPCase{"lossy", CompressionMode::lossy, "VP8 "}),
                         [](const auto& info) { return std::string(info.param.name); });

// A default-built picture has no pixels, and the encode answers with an empty result instead of
// bytes.
TEST(EncodeRendered, AnEmptyPictureGivesNothing) {
    EXPECT_FALSE(encodeRenderedImage(Image(), CompressionParams{}, makePropertyDict()));
}

} // namespace
} // namespace pluff

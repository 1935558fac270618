/*
 * Checks the colour statistics of pixel buffers, the grade fitted from them and the icon made from
 * a photo. Buffers hold four bytes a pixel; `ImageStatistics::of` pools them, `fittedGrade`
 * compares a reference with a source, in that order, and `applyingGrade` puts the grade back on
 * bytes so that `fitError` can measure what is left. Several fit tests fill in the statistics by
 * hand, so that an expected value can be worked out from a few numbers. The icon tests render a
 * photo through an effect, decode the PNG and look at its pixels.
 */
#include "Pluff/LookAssistant/ImageStatistics.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/LookAssistant/EffectIcon.h"
#include "Pluff/LookAssistant/LookMetrics.h"

#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

using namespace pluff;
using Band = ColorGradeParameters::Band;

namespace {

// A varied, colourful buffer: a gradient of hues and lightness.
Bytes gradient(int count = 400) {
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
        // The channels advance by different steps and wrap at 256, which spreads the hues. Pixel 0
        // is (0, 40, 90); pixel 7 is (3, 117, 125), since 7 × 37 = 259 wraps to 3.
        bytes.push_back(std::uint8_t((i * 37) % 256));
        bytes.push_back(std::uint8_t((i * 11 + 40) % 256));
        bytes.push_back(std::uint8_t((i * 5 + 90) % 256));
        bytes.push_back(255);
    }
    return bytes;
}

struct BandCase {
    double hue;
    Band band;
};
class NearestBand : public ::testing::TestWithParam<BandCase> {};
// Hues are in degrees and wrap around: red takes 15 at one end and both 330 and 350 at the other.
TEST_P(NearestBand, TiesGoToTheEarlierBand) {
    EXPECT_EQ(ImageStatistics::nearestBand(GetParam().hue), GetParam().band) << GetParam().hue;
}
INSTANTIATE_TEST_SUITE_P(ImageStatistics, NearestBand,
                         ::testing::Values(BandCase{15, Band::red}, BandCase{45, Band::orange},
                                           BandCase{90, Band::yellow}, BandCase{150, Band::green},
                                           BandCase{255, Band::blue}, BandCase{285, Band::purple},
                                           BandCase{330, Band::red}, BandCase{350, Band::red},
                                           BandCase{181, Band::aqua}));

TEST(ImageStatistics, NoOpaquePixelGivesTheZeroStatistics) {
    const ImageStatistics zero;
    EXPECT_EQ(zero.luma, std::vector<double>(5, 0.0));
    EXPECT_EQ(ImageStatistics::of({}), zero);
    // The first buffer has two pixels, both with alpha 0, and the second has three bytes, too few
    // for a pixel. Neither may leave a trace in the result.
    EXPECT_EQ(ImageStatistics::of({Bytes{10, 20, 30, 0, 200, 200, 200, 0}, Bytes{1, 2, 3}}), zero);
}

TEST(ImageStatistics, OneGreyPixel) {
    const ImageStatistics grey = ImageStatistics::of({Bytes{128, 128, 128, 255}});
    // With a single pixel the five luma values coincide, at 128 / 255 or about 0.502.
    for (double q : grey.luma) EXPECT_NEAR(q, 128.0 / 255, 1e-12);
    EXPECT_EQ(grey.shadowColour, (ImageStatistics::AB{0, 0}));
    EXPECT_EQ(grey.highlightColour, (ImageStatistics::AB{0, 0}));
    // A bound instead of zero, since the conversion to Lab can leave a tiny remainder for a grey.
    EXPECT_LT(grey.chroma, 0.02);
    EXPECT_DOUBLE_EQ(grey.highlightChroma, grey.chroma);
    EXPECT_TRUE(grey.bands.empty());
}

TEST(ImageStatistics, PoolsBuffers) {
    const Bytes a = gradient(120), b = gradient(300);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    // The buffers differ in length, 120 and 300 pixels, so averaging two separate results would
    // weigh the pixels unevenly and fail here. The comparison is exact.
    EXPECT_EQ(ImageStatistics::of({a, b}), ImageStatistics::of({both}));
}

TEST(ImageStatisticsFit, SelfFitIsNeutral) {
    const ImageStatistics s = ImageStatistics::of({gradient()});
    // Without bands in the statistics, the neutral bands expected below would prove nothing.
    ASSERT_FALSE(s.bands.empty());
    const ColorGradeParameters grade = ImageStatistics::fittedGrade(s, s);
    EXPECT_TRUE(grade.hasDiagonalCurve());
    EXPECT_NEAR(grade.curve.front().y, 0, 1e-12);
    EXPECT_NEAR(grade.curve.back().y, 1, 1e-12);
    EXPECT_DOUBLE_EQ(grade.saturation, 1);
    EXPECT_TRUE(grade.bands.isNeutral());
    EXPECT_EQ(grade.shadows.amount, 0);
    EXPECT_EQ(grade.highlights.amount, 0);
    EXPECT_EQ(grade.highlightDesaturation, 0);
}

// Builds statistics in which one band stands out. The luma values are fixed and the shadow and
// highlight colours keep their defaults, so two results differ only in what the caller passes.
// Highlight chroma follows the overall chroma.
ImageStatistics withBand(Band band, double share, double hue, double chroma, double overallChroma = 20) {
    ImageStatistics s;
    s.luma = {0.05, 0.25, 0.5, 0.75, 0.95};
    s.chroma = overallChroma;
    s.highlightChroma = overallChroma;
    s.bands[band] = {share, hue, chroma};
    return s;
}

TEST(ImageStatisticsFit, BandHueShiftsAreHalvedAndClamped) {
    struct Case { double reference, source, expected; };
    // From 10 to 110 is 100 degrees, half of that is 50, and the limit makes it 30; the reverse
    // gives -30. From 5 to 355 the short way round is -10, hence -5 and not 175. From 20 to 40
    // gives 10, which needs no limit.
    for (Case c : {Case{110, 10, 30}, Case{10, 110, -30}, Case{355, 5, -5}, Case{40, 20, 10}}) {
        const auto grade = ImageStatistics::fittedGrade(withBand(Band::red, 0.5, c.reference, 20),
                                                        withBand(Band::red, 0.5, c.source, 20));
        EXPECT_DOUBLE_EQ(grade.bands[Band::red].hue, c.expected) << c.reference << " from " << c.source;
    }
}

TEST(ImageStatisticsFit, SmallBandsAreNotFitted) {
    // The source's share decides here: 0.019 is too small to fit, while 0.02 below is just enough.
    // The hue then moves by half of 260 - 240, which is 10.
    const auto small = ImageStatistics::fittedGrade(withBand(Band::blue, 0.5, 260, 20), withBand(Band::blue, 0.019, 240, 20));
    EXPECT_EQ(small.bands[Band::blue].hue, 0);
    const auto enough = ImageStatistics::fittedGrade(withBand(Band::blue, 0.5, 260, 20), withBand(Band::blue, 0.02, 240, 20));
    EXPECT_DOUBLE_EQ(enough.bands[Band::blue].hue, 10);
}

TEST(ImageStatisticsFit, SaturationFollowsTheChromaRatio) {
    // The reference has three times the source's chroma, 30 against 10, yet the fitted saturation
    // is 2 and not 3.
    ImageStatistics source = withBand(Band::red, 0.5, 0, 10, 10), reference = withBand(Band::red, 0.5, 0, 30, 30);
    EXPECT_DOUBLE_EQ(ImageStatistics::fittedGrade(reference, source).saturation, 2);
    // Taken at face value the ratio would be 30 / 0.5 = 60, far too strong for a nearly grey
    // source.
    source.chroma = 0.5; // no usable source chroma: no change
    EXPECT_DOUBLE_EQ(ImageStatistics::fittedGrade(reference, source).saturation, 1);
}

TEST(ImageStatisticsFit, SplitTones) {
    // Shifts as small as 0.9 and 0.5 are not worth a tint: the amount is 0, and the hue is a fixed
    // one, 210 here and 40 in the next check, instead of one derived from the shift.
    EXPECT_EQ(ImageStatistics::fittedTone({0.9, 0}, 0.2), (std::pair<double, double>{210, 0}));
    EXPECT_EQ(ImageStatistics::fittedTone({0, 0.5}, 0.8), (std::pair<double, double>{40, 0}));
    // A warm (b* up) highlight shift finds a yellowish hue with some amount.
    const auto [hue, amount] = ImageStatistics::fittedTone({0, 6}, 0.8);
    EXPECT_GT(hue, 20);
    EXPECT_LT(hue, 100);
    EXPECT_GT(amount, 0);
    EXPECT_LE(amount, 1);
}

TEST(ImageStatisticsFit, GradingKeepsAlphaAndGradesTransparentPixels) {
    ColorGradeParameters grade;
    grade.saturation = 0;
    // Two pixels, the first with alpha 0 and the second with 77. Zero saturation makes a graded
    // pixel easy to recognise, as its channels become equal.
    const Bytes graded = ImageStatistics::applyingGrade(grade, Bytes{250, 10, 10, 0, 10, 250, 10, 77});
    EXPECT_EQ(graded[3], 0);
    EXPECT_EQ(graded[7], 77);
    EXPECT_EQ(graded[0], graded[1]); // transparent pixels are grey now too
    // Three bytes make no whole pixel and come back as they were.
    EXPECT_EQ(ImageStatistics::applyingGrade(grade, Bytes{1, 2, 3}), (Bytes{1, 2, 3}));
}

TEST(ImageStatisticsFit, FitLinePrintsOneDecimal) {
    ImageStatistics reference;
    reference.luma = {0.12, 0.12, 0.12, 0.12, 0.12};
    reference.chroma = 10;
    ImageStatistics before;
    before.chroma = 15;
    // The reference is also passed as the state after the fit, so the second numbers are 0.0.
    // Before it, luma is 0 against 0.12, which prints as 12.0, and chroma is 15 against 10, which
    // is 50.0% off.
    const std::string line = ImageStatistics::fitReport(reference, before, reference);
    EXPECT_EQ(line, "Fit to the reference (before \u2192 after): tone error 12.0 \u2192 0.0 (luma %), shadow and "
                    "highlight colour error 0.0 \u2192 0.0 (Lab ab), saturation error 50.0% \u2192 0.0%.");
}

TEST(ImageStatisticsFit, FittingMovesPhotosTowardsTheReference) {
    // Photos a neutral gradient; the reference the same gradient warmed and brightened.
    Bytes photo, reference;
    for (int i = 0; i < 256; ++i) {
        photo.insert(photo.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 255});
        // Red gains most and blue least, which warms the grey. The limit matters because 250 + 40
        // = 290 would wrap to 34 in a byte and put dark red values among the highlights.
        reference.insert(reference.end(), {std::uint8_t(std::min(255, i + 40)), std::uint8_t(std::min(255, i + 25)),
                                           std::uint8_t(std::min(255, i + 5)), 255});
    }
    const ColorGradeFit fit = fitColorGrade({photo}, reference);
    const auto before = ImageStatistics::fitError(ImageStatistics::of({photo}), ImageStatistics::of({reference}));
    const auto after = ImageStatistics::fitError(ImageStatistics::of({ImageStatistics::applyingGrade(fit.grade, photo)}),
                                                 ImageStatistics::of({reference}));
    // Only the tone error has to fall; the colour errors are left open.
    EXPECT_LT(after.tone, before.tone);
    // `rfind` from position 0 tests for a prefix, so the numbers that follow are not pinned down.
    EXPECT_EQ(fit.summary.rfind("Fit to the reference (before \u2192 after): tone error ", 0), 0u);
}

// MARK: - Icon

TEST(EffectIcon, TakesTheCentredSquare) {
    // Red left of x 128, green up to 640, blue beyond: the icon is the green square.
    LookAssistantPhoto landscape;
    // The square has the short side of 512, so it starts at (768 - 512) / 2 = 128 and ends before
    // 640.
    landscape.image = test::makeImage(768, 512, [](std::int64_t x, std::int64_t) {
        return x < 128 ? test::Rgba{255, 0, 0, 255} : x < 640 ? test::Rgba{0, 255, 0, 255} : test::Rgba{0, 0, 255, 255};
    });
    Effect effect("Plain");
    const auto png = makeEffectIcon(effect, landscape);
    ASSERT_TRUE(png);
    const test::Pixels icon(Image::load(*png));
    ASSERT_EQ(icon.width(), 256);
    ASSERT_EQ(icon.height(), 256);
    // The corners matter most: a square that is a few pixels off would show red or blue there.
    for (auto [x, y] : {std::pair{0, 0}, {255, 255}, {0, 255}, {128, 128}})
        EXPECT_TRUE(test::near(icon.at(x, y), {0, 255, 0, 255}, 2)) << x << "," << y;
}

TEST(EffectIcon, PortraitAndSmallPhotos) {
    LookAssistantPhoto portrait;
    // The same layout turned upright, with red above y 128 and from 640 on. The first and last
    // rows of the icon must both be blue.
    portrait.image = test::makeImage(512, 768, [](std::int64_t, std::int64_t y) {
        return y < 128 || y >= 640 ? test::Rgba{255, 0, 0, 255} : test::Rgba{0, 0, 255, 255};
    });
    Effect effect;
    const test::Pixels icon(Image::load(*makeEffectIcon(effect, portrait)));
    EXPECT_TRUE(test::near(icon.at(128, 0), {0, 0, 255, 255}, 2));
    EXPECT_TRUE(test::near(icon.at(128, 255), {0, 0, 255, 255}, 2));

    LookAssistantPhoto small;
    // 200 pixels are fewer than the icon's 256, so the photo has to be enlarged. The last corner
    // shows that it fills the whole icon.
    small.image = test::solidImage(200, 200, {40, 90, 200, 255});
    const test::Pixels enlarged(Image::load(*makeEffectIcon(effect, small)));
    EXPECT_EQ(enlarged.width(), 256);
    EXPECT_TRUE(test::near(enlarged.at(255, 255), {40, 90, 200, 255}, 2));
}

TEST(EffectIcon, EmptyPhotoGivesNoneAndTheIconStays) {
    Effect effect;
    LookAssistantPhoto small;
    small.image = test::solidImage(300, 200, {40, 90, 200, 255});
    // A real icon is set first, so that there is something to lose.
    ASSERT_TRUE(effect.setIcon(*makeEffectIcon(effect, small)));
    const auto before = effect.iconPNG();
    const auto none = makeEffectIcon(effect, LookAssistantPhoto{});
    EXPECT_FALSE(none);
    // The icon is replaced only when a new one was made, so an empty photo leaves the earlier PNG
    // in place.
    if (none) effect.setIcon(*none);
    EXPECT_EQ(effect.iconPNG(), before);
}

} // namespace

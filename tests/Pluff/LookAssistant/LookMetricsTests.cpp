/*
 * Checks how a look is measured, judged and put into words. Pairs of RGBA buffers, before and
 * after, go through LookMetrics::between; the resulting metrics go to verdict, which compares
 * their mean colour difference and new clipping with the target of a strength, and to report,
 * which prints them as a table. The measuring and judging tests are tables of named cases, with
 * expected values worked out by hand or from labComponents. The last tests cover the strength
 * texts, the colour chart and the conversion of an image to pixels.
 */
#include "Pluff/LookAssistant/LookMetrics.h"

#include "tests/Support/CommaLocale.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace pluff;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Four bytes a pixel with no padding between rows, the layout the measure reads.
Bytes bytesOf(const std::vector<Pixel>& pixels) {
    Bytes bytes;
    for (const auto& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
}

// Lab hue of a pixel in degrees, 0–360.
double labHue(Pixel p) {
    const auto [l, a, b] = labComponents(p[0], p[1], p[2]);
    // The arc tangent gives -180 to 180 degrees, so negative angles are moved up by a full turn:
    // -5 becomes 355.
    double h = std::atan2(b, a) * 180 / M_PI;
    return h < 0 ? h + 360 : h;
}

// The reddish pixel whose Lab hue is nearest `target`, on a coarse grid.
Pixel pixelNearHue(double target) {
    Pixel best{0, 0, 0, 255};
    double bestDistance = 1e9;
    for (int r = 150; r <= 255; r += 5)
        for (int g = 0; g <= 120; g += 5)
            for (int b = 0; b <= 160; b += 5) {
                Pixel p{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255};
                // The remainder takes the short way round the circle: a hue of 359 is 6 degrees
                // from a target of 5, not 354.
                double d = std::abs(std::remainder(labHue(p) - target, 360.0));
                // The starting distance is larger than any angle, so the first candidate always
                // replaces the black default; among equals the earlier one stays.
                if (d < bestDistance) bestDistance = d, best = p;
            }
    return best;
}

TEST(LookColour, MidGreyHasTheLightnessOfTheColourModel) {
    const auto [l, a, b] = labComponents(128, 128, 128);
    // 128 is about 0.216 in linear light, and 116 times its cube root, 0.600, less 16 gives 53.6.
    EXPECT_NEAR(l, 53.6, 0.05);
    EXPECT_NEAR(a, 0, 0.01);
    EXPECT_NEAR(b, 0, 0.01);
    const auto white = labComponents(255, 255, 255);
    EXPECT_NEAR(white[0], 100, 0.01);
}

// The buffers are functions so that they are built when the case runs, not while the cases are
// being registered. This matters most for those that search for a hue.
struct PairCase {
    const char* name;
    std::function<Bytes()> before;
    std::function<Bytes()> after;
    std::function<void(const LookMetrics&)> check;
};
class MeasuringAPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(MeasuringAPair, GivesTheNumbersItShould) {
    GetParam().check(LookMetrics::between(GetParam().before(), GetParam().after()));
}

// At namespace scope, because the lambdas in the table capture nothing and could not use local
// variables.
const Pixel orange{220, 120, 40, 255}, teal{30, 150, 140, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};

// The case names become part of the test names, so they may hold only letters, digits and
// underscores and must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    LookMetrics, MeasuringAPair,
    ::testing::Values(
        PairCase{"identical_colourful_buffers",
                 [] { return bytesOf({orange, teal, white, black, {90, 60, 200, 255}}); },
                 [] { return bytesOf({orange, teal, white, black, {90, 60, 200, 255}}); },
                 [](const LookMetrics& m) {
                     // With nothing changed, differences are 0 and ratios are 1. The clipping
                     // figures are shares of each picture, not changes, so one white pixel in five
                     // still gives 20.
                     EXPECT_EQ(m.deltaE, 0);
                     EXPECT_DOUBLE_EQ(m.contrast, 1);
                     EXPECT_DOUBLE_EQ(m.saturation, 1);
                     EXPECT_EQ(m.hueShift, 0);
                     EXPECT_EQ(m.lightness, 0);
                     EXPECT_EQ(m.highlightsClipped, m.highlightsClippedBefore);
                     EXPECT_EQ(m.shadowsCrushed, m.shadowsCrushedBefore);
                     EXPECT_DOUBLE_EQ(m.highlightsClipped, 20);
                 }},
        PairCase{"transparent_before_visible_after_counts",
                 [] { return bytesOf({{0, 0, 0, 0}, {10, 10, 10, 0}}); },
                 [] { return bytesOf({{255, 255, 255, 255}, {10, 10, 10, 0}}); },
                 [](const LookMetrics& m) {
                     // One pixel counted (the other is transparent in both): black to white.
                     EXPECT_NEAR(m.deltaE, 100, 0.01);
                     // The transparent pixel counts as black before, so lightness goes from 0 to
                     // 100. Percentages are taken over the one counted pixel, not the two in the
                     // buffer.
                     EXPECT_NEAR(m.lightness, 100, 0.01);
                     EXPECT_DOUBLE_EQ(m.highlightsClipped, 100);
                     EXPECT_DOUBLE_EQ(m.shadowsCrushedBefore, 100);
                 }},
        PairCase{"transparent_in_both_is_no_pixel",
                 [] { return bytesOf({{0, 0, 0, 0}}); }, [] { return bytesOf({{255, 0, 0, 0}}); },
                 [](const LookMetrics& m) { EXPECT_EQ(m, LookMetrics{}); }},
        PairCase{"unequal_lengths_compare_up_to_the_shorter",
                 [] { return bytesOf({white}); }, [] { return bytesOf({white, black, black}); },
                 [](const LookMetrics& m) {
                     EXPECT_EQ(m.deltaE, 0);
                     EXPECT_DOUBLE_EQ(m.highlightsClipped, 100);
                     // The two extra black pixels have no partner and are ignored; counted, they
                     // would make this 67.
                     EXPECT_EQ(m.shadowsCrushed, 0);
                 }},
        PairCase{"a_pixel_measures_as_its_colours_convert",
                 [] { return bytesOf({orange}); }, [] { return bytesOf({teal}); },
                 [](const LookMetrics& m) {
                     // Delta E is the straight distance between the two Lab colours, lightness is
                     // after minus before, and saturation is the ratio of the distances from the
                     // grey axis.
                     const auto one = labComponents(orange[0], orange[1], orange[2]);
                     const auto two = labComponents(teal[0], teal[1], teal[2]);
                     EXPECT_NEAR(m.deltaE, std::hypot(two[0] - one[0], two[1] - one[1], two[2] - one[2]), 1e-4);
                     EXPECT_NEAR(m.lightness, two[0] - one[0], 1e-4);
                     EXPECT_NEAR(m.saturation, std::hypot(two[1], two[2]) / std::hypot(one[1], one[2]), 1e-5);
                 }},
        PairCase{"three_bytes_are_no_pixel", [] { return Bytes{255, 255, 255}; },
                 [] { return bytesOf({black}); }, [](const LookMetrics& m) { EXPECT_EQ(m, LookMetrics{}); }},
        PairCase{"flat_grey_before_keeps_contrast_one",
                 [] { return bytesOf({{128, 128, 128, 255}, {128, 128, 128, 255}}); },
                 [] { return bytesOf({{20, 20, 20, 255}, {240, 240, 240, 255}}); },
                 [](const LookMetrics& m) { EXPECT_EQ(m.contrast, 1); }},
        PairCase{"near_neutral_before_keeps_saturation_one",
                 [] { return bytesOf({{128, 128, 128, 255}, {60, 60, 60, 255}}); },
                 [] { return bytesOf({orange, teal}); },
                 [](const LookMetrics& m) {
                     // The greys have almost no colour to divide by, so the ratio stays at 1
                     // instead of growing without limit.
                     EXPECT_EQ(m.saturation, 1);
                     EXPECT_EQ(m.hueShift, 0); // no pixel colourful on both sides
                 }},
        PairCase{"hue_change_across_zero_is_taken_the_short_way",
                 [] { return bytesOf({pixelNearHue(355)}); }, [] { return bytesOf({pixelNearHue(5)}); },
                 [](const LookMetrics& m) {
                     // 5 - 355 is -350, which the remainder turns into +10. The wider tolerance
                     // below allows for the coarse grid the two pixels come from.
                     const double expected = std::remainder(labHue(pixelNearHue(5)) - labHue(pixelNearHue(355)), 360.0);
                     EXPECT_NEAR(m.hueShift, expected, 1e-4); // the measure's hues are single precision
                     EXPECT_NEAR(m.hueShift, 10, 1.5);
                 }},
        PairCase{"clipped_and_crushed_pixels",
                 [] { return bytesOf({{128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255},
                                      {128, 128, 128, 255}, {128, 128, 128, 255}}); },
                 [] { return bytesOf({white, {254, 0, 0, 255}, {2, 2, 2, 255}, {0, 0, 2, 255}, {3, 0, 0, 255}}); },
                 [](const LookMetrics& m) {
                     // One channel at 254 is enough to clip, so white and the red pixel make 2 of
                     // 5, or 40%.
                     EXPECT_DOUBLE_EQ(m.highlightsClipped, 40);
                     // Crushed needs every channel at 2 or less: (2, 2, 2) and (0, 0, 2) count,
                     // while (3, 0, 0) doesn't because of its red.
                     EXPECT_DOUBLE_EQ(m.shadowsCrushed, 40);
                     EXPECT_EQ(m.highlightsClippedBefore, 0);
                     EXPECT_EQ(m.shadowsCrushedBefore, 0);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// The other fields keep their defaults, so only delta E can decide the verdict.
LookMetrics withDeltaE(double deltaE) {
    LookMetrics m;
    m.deltaE = deltaE;
    return m;
}

struct VerdictCase {
    const char* name;
    std::vector<double> deltaEs;
    double newClipping;
    LookStrength strength;
    LookVerdict expected;
};
class Judging : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Judging, ComparesTheMeanWithTheTarget) {
    std::vector<LookMetrics> metrics;
    for (double d : GetParam().deltaEs) metrics.push_back(withDeltaE(d));
    // Only the last photo gets the clipping, and as its value before is 0, all of it is new. The
    // guard is needed because an empty list has no last element.
    if (!metrics.empty()) metrics.back().highlightsClipped = GetParam().newClipping;
    EXPECT_EQ(verdict(metrics, GetParam().strength), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    LookMetrics, Judging,
    ::testing::Values(VerdictCase{"empty_passes", {}, 0, LookStrength::extreme, LookVerdict::pass},
                      VerdictCase{"subtle_1_99", {1.99}, 0, LookStrength::subtle, LookVerdict::tooSubtle},
                      VerdictCase{"subtle_2_0", {2.0}, 0, LookStrength::subtle, LookVerdict::pass},
                      VerdictCase{"subtle_7_0", {6.0, 8.0}, 0, LookStrength::subtle, LookVerdict::pass},
                      VerdictCase{"subtle_7_01", {7.01}, 0, LookStrength::subtle, LookVerdict::tooStrong},
                      VerdictCase{"balanced_12_01", {12.01}, 0, LookStrength::balanced, LookVerdict::tooStrong},
                      VerdictCase{"bold_50", {50}, 0, LookStrength::bold, LookVerdict::pass},
                      VerdictCase{"extreme_19", {19}, 0, LookStrength::extreme, LookVerdict::tooSubtle},
                      VerdictCase{"new_clipping_3_0", {50}, 3.0, LookStrength::bold, LookVerdict::pass},
                      VerdictCase{"new_clipping_3_01", {50}, 3.01, LookStrength::bold, LookVerdict::clipping},
                      VerdictCase{"clipping_wins_over_too_subtle", {1}, 3.01, LookStrength::bold,
                                  LookVerdict::clipping}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty list passes, but a photo without any counted pixel has a delta E of 0, which is below
// the lowest target of each strength.
TEST(LookMetrics, NoPixelMetricsAreTooSubtleForEveryStrength) {
    for (LookStrength strength : allLookStrengths)
        EXPECT_EQ(verdict(std::vector<LookMetrics>{LookMetrics{}}, strength), LookVerdict::tooSubtle);
    // Pins the enum's number, so reordering the verdicts shows up here.
    EXPECT_EQ(int(LookVerdict::clipping), 3);
}

// Values picked to show in the report: highlights rise by 0.8 - 0.2 = 0.6, while the shadows are
// equal before and after and so give +0.0.
LookMetrics beach() {
    LookMetrics m;
    m.deltaE = 8.4;
    m.contrast = 1.12;
    m.saturation = 1.3;
    m.hueShift = 4;
    m.lightness = -2.5;
    m.highlightsClipped = 0.8;
    m.highlightsClippedBefore = 0.2;
    m.shadowsCrushed = 1.2;
    m.shadowsCrushedBefore = 1.2;
    return m;
}

TEST(LookReport, RowReadsTheSameUnderACommaLocale) {
    const std::string expected = "1 beach.jpg | 8.4 | 1.12 | 1.30 | +4 | -2.5 | 0.8 (+0.6) | 1.2 (+0.0)";
    EXPECT_EQ(reportRow(1, "beach.jpg", beach()), expected);
    // The same row was checked just before without this locale. Under it, formatting that follows
    // the locale would print 8,4 for 8.4.
    test::CommaLocale comma;
    EXPECT_EQ(reportRow(1, "beach.jpg", beach()), expected);
    const std::string text = report({{"beach.jpg", beach()}}, LookStrength::balanced);
    EXPECT_NE(text.find("\n" + expected + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Average \u0394E 8.4: PASS for Balanced."), std::string::npos) << text;
}

TEST(LookReport, HasHeadingColumnsRowsAndVerdict) {
    // Without photos there is no average to judge, so the whole report is empty, heading included.
    EXPECT_EQ(report({}, LookStrength::bold), "");
    LookMetrics zero;
    // Without a strength there is neither a target in the heading nor a verdict at the end. The
    // average is (8.4 + 0.0) / 2 = 4.2, and a change of zero still gets its plus sign.
    const std::string plain = report({{"a.jpg", beach()}, {"b.jpg", zero}}, std::nullopt);
    EXPECT_EQ(plain,
              "Measured on the renders:\n"
              "photo | \u0394E | contrast \u00d7 | saturation \u00d7 | hue shift \u00b0 | lightness \u0394 | "
              "highlights clipped % (new) | shadows crushed % (new)\n"
              "1 a.jpg | 8.4 | 1.12 | 1.30 | +4 | -2.5 | 0.8 (+0.6) | 1.2 (+0.0)\n"
              "2 b.jpg | 0.0 | 1.00 | 1.00 | +0 | +0.0 | 0.0 (+0.0) | 0.0 (+0.0)\n"
              "Average \u0394E 4.2.");
    // An average of 0 is below bold's 11, so the verdict also tells the service to strengthen the
    // look.
    const std::string subtle = report({{"a.jpg", zero}}, LookStrength::bold);
    EXPECT_EQ(subtle.substr(0, subtle.find('\n')),
              "Measured on the renders (Strength: Bold. Target: mean \u0394E at least 11 between before and after on "
              "the renders, and someone glancing at a small thumbnail next to the original sees the look "
              "immediately.)");
    EXPECT_NE(subtle.find("FAIL, too subtle for Bold. Strengthen"), std::string::npos);
    LookMetrics clipped = beach();
    // New clipping is 10 - 0.2 = 9.8, over the limit of 3. The delta E of 8.4 is too low for bold
    // as well, but clipping is reported first.
    clipped.highlightsClipped = 10;
    EXPECT_NE(report({{"a.jpg", clipped}}, LookStrength::bold)
                  .find(": FAIL, clipping. Some photos newly clip more than 3% of highlights or crush more than 4% of "
                        "shadows."),
              std::string::npos);
}

TEST(LookStrength, TextsAndTargets) {
    EXPECT_EQ(guidance(LookStrength::subtle),
              "Strength: Subtle. Target: mean \u0394E 2\u20137 between before and after on the renders, and side by "
              "side with the original the difference is clear, but the photo still reads as natural.");
    // The lookup is case-sensitive and takes the lower-case form, not the capitalised one used in
    // the texts.
    EXPECT_EQ(lookStrength("bold"), LookStrength::bold);
    EXPECT_EQ(lookStrength("Bold"), std::nullopt);
    EXPECT_EQ(meanDeltaETarget(LookStrength::extreme), "at least 20");
}

TEST(LookChart, GreysOnTopColoursBelow) {
    const test::Pixels chart(chartImage());
    ASSERT_EQ(chart.width(), 240);
    ASSERT_EQ(chart.height(), 80);
    // 0.04 of 255 is 10.2, rounded to 10; at the other end 0.96 gives 244.8, rounded to 245.
    EXPECT_EQ(chart.at(5, 5), (test::Rgba{10, 10, 10, 255}));       // 0.04
    EXPECT_EQ(chart.at(205, 35), (test::Rgba{245, 245, 245, 255})); // 0.96
    // Points at heights 5 and 35 hit the greys and those at 45 and 79 the colours, so swapped rows
    // or an upside-down chart would fail.
    EXPECT_EQ(chart.at(5, 45), (test::Rgba{115, 82, 66, 255}));     // dark skin
    EXPECT_EQ(chart.at(235, 79), (test::Rgba{235, 201, 46, 255}));  // yellow
}

TEST(LookMetrics, PixelsOfAnEmptyImageAreEmpty) {
    EXPECT_TRUE(rgba8Pixels(Image()).empty());
    // 3 by 2 pixels of four bytes make 24, which leaves no room for padding at the end of a row.
    EXPECT_EQ(rgba8Pixels(test::solidImage(3, 2, {1, 2, 3, 255})).size(), 24u);
}

} // namespace

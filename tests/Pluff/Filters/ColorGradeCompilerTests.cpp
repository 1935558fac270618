/*
 * Checks the arithmetic that turns grade parameters into a 33-point colour cube, from its parts up
 * to the whole. Single colours, tints, HSV conversion and tone curves are compared with figures
 * worked out by hand. Compiled cubes are then checked for entry order and for values within 0 to
 * 1, even with absurd or NaN settings. The last tests cover the cache behind cube(), which hands
 * out the same object for an equal grade, drops the oldest insertion after twelve, and may be
 * called from several threads.
 */
#include "Pluff/Filters/ColorGradeCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace pluff;
using namespace pluff::ColorGradeCompiler;

namespace {

using Params = ColorGradeParameters;
using Edit = std::function<void(Params&)>;

// Starts from default parameters, so each case differs from neutral only in what its edit touches.
Params edited(const Edit& edit) {
    Params p;
    edit(p);
    return p;
}

void expectNear(const RGB& actual, const RGB& expected, double tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// NaN fails too, because comparisons with it are false. A failed ASSERT leaves only this helper,
// and the calling test carries on.
void expectUnitValues(const ColorCube& cube) {
    for (float v : cube.values()) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

struct MapCase {
    const char* name;
    Edit edit;
    RGB in;
    RGB out;
    double tolerance;
};
class MapColour : public ::testing::TestWithParam<MapCase> {};
TEST_P(MapColour, GradesOneColour) {
    const auto& c = GetParam();
    expectNear(Grade(edited(c.edit)).map(c.in), c.out, c.tolerance);
}
// Two cases traced: at hue 15 red has half weight, so saturation falls from 1 to 0.5, which lifts
// blue to 0.5 and green to 1 − 0.5 · 0.75 = 0.625. For mid grey the shadow tint also has half
// weight, so red becomes 0.5 − 0.15043 / 2 ≈ 0.424785.
INSTANTIATE_TEST_SUITE_P(ColorGradeCompiler, MapColour,
    ::testing::Values(
        MapCase{"red_band_hue_shifts_red_to_orange", [](Params& p) { p.bands.red.hue = 30; }, {1, 0, 0}, {1, 0.5, 0}, 1e-12},
        // Hue 15 lies halfway from red to orange, hue 330 halfway from magenta to red.
        MapCase{"hue_15_takes_half_of_red", [](Params& p) { p.bands.red.saturation = -1; }, {1, 0.25, 0}, {1, 0.625, 0.5}, 1e-12},
        MapCase{"hue_330_takes_half_of_magenta", [](Params& p) { p.bands.magenta.saturation = -1; }, {1, 0, 0.5}, {1, 0.5, 0.75}, 1e-12},
        MapCase{"band_lightness_scaled_by_saturation", [](Params& p) { p.bands.green.lightness = -0.5; }, {0, 0.8, 0}, {0, 0.48, 0}, 1e-12},
        MapCase{"saturation_zero_gives_luma", [](Params& p) { p.saturation = 0; }, {1, 0, 0}, {0.2126, 0.2126, 0.2126}, 1e-12},
        MapCase{"highlight_desaturation", [](Params& p) { p.highlightDesaturation = 1; }, {1, 1, 0}, {0.93188, 0.93188, 0.87535}, 1e-5},
        MapCase{"highlight_desaturation_spares_darks", [](Params& p) { p.highlightDesaturation = 1; }, {0.4, 0.2, 0.1}, {0.4, 0.2, 0.1}, 1e-15},
        MapCase{"shadow_tint_at_mid_grey", [](Params& p) { p.shadows.amount = 1; }, {0.5, 0.5, 0.5}, {0.424785, 0.512285, 0.599785}, 1e-6},
        MapCase{"balance_moves_the_split", [](Params& p) { p.shadows.amount = 1, p.balance = 1; }, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 1e-12},
        MapCase{"curve_first", [](Params& p) { p.curve = {{0, 0.2}, {1, 0.8}}; }, {0, 0.5, 1}, {0.2, 0.5, 0.8}, 1e-12},
        MapCase{"clamped_to_unit", [](Params& p) { p.saturation = 2; }, {1, 0, 0}, {1, 0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorGradeCompiler, BandsNeverTouchGreys) {
    Params p;
    // Every band gets a strong edit, yet the tolerance below is 0: a grey has no saturation for a
    // band to act on and must come back bit for bit.
    for (auto band : Params::allBands) p.bands[band] = {45, 1, -1};
    const Grade grade(p);
    for (double v : {0.0, 0.001, 0.2, 0.5, 0.99, 1.0}) expectNear(grade.map({v, v, v}), {v, v, v}, 0);
}

TEST(ColorGradeCompiler, TintsKeepLuma) {
    // The hue's pure colour (0, 0.5, 1) has luma 0.4298. Subtracting that and scaling by 0.35
    // gives the expected figures, for example 0.35 · (0 − 0.4298) ≈ −0.15043 for red. Taking the
    // luma away is what keeps a tint from changing brightness.
    expectNear(tint(210, 1), {-0.15043, 0.02457, 0.19957}, 1e-5);
    expectNear(tint(40, 1), {0.10871, -0.00796, -0.24129}, 1e-5);
    EXPECT_NEAR(luma(tint(123, 0.7)), 0, 1e-15);
    // Hues outside a turn wrap before use.
    expectNear(tint(-150, 1), tint(210, 1), 1e-12);
    // 930 is 210 plus two full turns, and −150 above is 210 less one.
    expectNear(tint(930, 1), tint(210, 1), 1e-12);
}

TEST(ColorGradeCompiler, HsvRoundTrips) {
    // Steps of 0.125 are exact in binary, so the loops land on 1 itself and cover the corners and
    // edges of the cube.
    for (double r = 0; r <= 1; r += 0.125)
        for (double g = 0; g <= 1; g += 0.125)
            for (double b = 0; b <= 1; b += 0.125) {
                const HSV hsv = hsvComponents(r, g, b);
                EXPECT_GE(hsv.hue, 0);
                EXPECT_LT(hsv.hue, 360);
                expectNear(rgbComponents(hsv.hue, hsv.saturation, hsv.value), {r, g, b}, 1e-12);
            }
    // A grey has no hue of its own. Zero is the fixed answer, which avoids dividing by a zero
    // spread.
    const HSV grey = hsvComponents(0.3, 0.3, 0.3);
    EXPECT_EQ(grey.hue, 0);
    EXPECT_EQ(grey.saturation, 0);
    EXPECT_EQ(grey.value, 0.3);
    expectNear(rgbComponents(400, 1, 1), rgbComponents(40, 1, 1), 1e-12);
}

TEST(ColorGradeCompiler, HugeAndNaNHuesStayDefined) {
    // regression: the sector of a huge hue was an out-of-range integer conversion.
    for (double hue : {1e300, 1e20, std::numeric_limits<double>::quiet_NaN()}) {
        const RGB rgb = rgbComponents(hue, 1, 1);
        // NaN may pass through here. The wide limits only rule out the wild results a bad sector
        // number would give.
        for (double c : rgb) EXPECT_TRUE(std::isnan(c) || (c >= -1 && c <= 2));
    }
}

TEST(ColorGradeCompiler, ToneCurves) {
    const ToneCurve line({{0, 0.2}, {1, 0.8}});
    EXPECT_DOUBLE_EQ(line.value(0.5), 0.5);
    // Outside its end points the curve holds the end values and does not continue the slope.
    EXPECT_DOUBLE_EQ(line.value(-1), 0.2);
    EXPECT_DOUBLE_EQ(line.value(7), 0.8);

    // The middle points are out of order and only 0.00005 apart, so they become one. It takes its
    // x from the lower point, 0.5, and its y from the higher one, 0.9.
    const ToneCurve merged({{0, 0}, {0.50005, 0.9}, {0.5, 0.1}, {1, 1}});
    EXPECT_EQ(merged.xs(), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(merged.ys(), (std::vector<double>{0, 0.9, 1}));

    // Monotone: an S-curve through steep points never overshoots between them.
    const ToneCurve s({{0, 0}, {0.2, 0.01}, {0.5, 0.5}, {0.8, 0.99}, {1, 1}});
    double previous = s.value(0);
    for (double x = 0.001; x <= 1; x += 0.001) {
        const double v = s.value(x);
        // The small allowance covers rounding only. A real dip between two points would be far
        // larger.
        EXPECT_GE(v, previous - 1e-12) << x;
        previous = v;
    }
    // A flat segment stays flat.
    const ToneCurve flat({{0, 0.3}, {0.4, 0.3}, {1, 1}});
    EXPECT_DOUBLE_EQ(flat.value(0.2), 0.3);
}

TEST(ColorGradeCompiler, OffDiagonalSinglePointChangesNothing) {
    Params p;
    p.curve = {{0.5, 0.9}};
    // The point lies off the diagonal, so the grade does not count as an identity and is really
    // compiled. The result still has to match the identity cube, within float precision.
    EXPECT_FALSE(p.isIdentity());
    const ColorCube cube = compile(p);
    const ColorCube identity = ColorCube::identity(33);
    for (std::size_t i = 0; i < cube.values().size(); ++i) ASSERT_NEAR(cube.values()[i], identity.values()[i], 1e-6);
}

TEST(ColorGradeCompiler, CompilesInRedFastestOrder) {
    EXPECT_EQ(compile(Params::neutral()), ColorCube::identity(33));
    Params p;
    p.bands.red.hue = 30;
    const ColorCube cube = compile(p);
    ASSERT_EQ(cube.size(), 33);
    const auto& v = cube.values();
    // Grid point (r = 32, g = 0, b = 0) is entry 32: pure red, now orange.
    EXPECT_FLOAT_EQ(v[3 * 32], 1);
    // Each entry takes three floats, so entry 32 starts at index 96 and its green value is at 97.
    EXPECT_FLOAT_EQ(v[3 * 32 + 1], 0.5);
    EXPECT_FLOAT_EQ(v[3 * 32 + 2], 0);
    // Grid point (0, 0, 32) is entry 32 · 33²: pure blue, untouched by the red band.
    const std::size_t blue = 3 * 32 * 33 * 33;
    EXPECT_FLOAT_EQ(v[blue], 0);
    EXPECT_FLOAT_EQ(v[blue + 2], 1);
}

TEST(ColorGradeCompiler, EveryCompiledValueLiesInTheUnitRange) {
    Params wild;
    wild.curve = {{0, 1}, {0.3, 0}, {0.6, 1}, {1, 0}};
    for (auto band : Params::allBands) wild.bands[band] = {60, 1, 1};
    wild.shadows = {0, 1};
    wild.highlights = {180, 1};
    wild.saturation = 2;
    expectUnitValues(compile(wild));

    // regression: huge stored values turned into NaN that the last clamp kept.
    Params huge;
    huge.shadows.amount = 1e300;
    huge.saturation = 1e300;
    huge.highlightDesaturation = 1;
    expectUnitValues(compile(huge));

    Params hugeHues;
    hugeHues.shadows = {-1e300, 1};
    // Hues this large must be wrapped before a band or sector is picked from them, or the choice
    // is meaningless.
    hugeHues.bands.red.hue = 1e300;
    hugeHues.bands.orange.lightness = 1e300;
    expectUnitValues(compile(hugeHues));
}

TEST(ColorGradeCompiler, CacheKeepsTheLastTwelveInserted) {
    auto grade = [](int i) {
        Params p;
        // Both values depend on i, so the thirteen grades are distinct cache keys.
        p.balance = 0.01 * i;
        p.saturation = 1.0 + 0.01 * i;
        return p;
    };
    std::vector<ColorCube> first;
    // The thirteenth insertion pushes out grade 0 and leaves 1 to 12. The vector keeps its own
    // hold on every cube, so later identity checks compare against objects that still exist.
    for (int i = 0; i < 13; ++i) first.push_back(cube(grade(i)));
    for (int i = 1; i < 13; ++i) EXPECT_TRUE(cube(grade(i)).isSameObject(first[std::size_t(i)])) << i;
    // The first was evicted: asking again compiles it anew, which evicts the second.
    const ColorCube again = cube(grade(0));
    EXPECT_FALSE(again.isSameObject(first[0]));
    EXPECT_EQ(again, first[0]);
    EXPECT_FALSE(cube(grade(1)).isSameObject(first[1]));
    // Compiling grade 1 again pushed out grade 2, so the newer entry for grade 0 must still be
    // there.
    EXPECT_TRUE(cube(grade(0)).isSameObject(again));
}

TEST(ColorGradeCompiler, CacheFindsGradesHoldingNaN) {
    // regression: a NaN never equals itself, so such a grade was stored again on every render
    // and never evicted.
    Params p;
    p.saturation = 1.5;
    p.balance = std::numeric_limits<double>::quiet_NaN();
    const ColorCube a = cube(p);
    EXPECT_TRUE(cube(p).isSameObject(a));
    expectUnitValues(a);
}

TEST(ColorGradeCompiler, ThreadsCompileSideBySide) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates. The results are read only after all threads have joined.
    std::vector<ColorCube> results(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &results] {
            Params p;
            p.saturation = 1.2 + 0.1 * (t % 2); // two grades, four threads each
            results[std::size_t(t)] = cube(p);
        });
    for (auto& t : threads) t.join();
    // Compares values and not objects, because two threads may both miss the cache and compile the
    // same grade. Even results are checked against the first, odd ones against the second.
    for (int t = 2; t < 8; ++t) EXPECT_EQ(results[std::size_t(t)], results[std::size_t(t % 2)]);
}

} // namespace

/*
 * Checks how two tilt measurements become one correction. SmartStraighten::decide gets an optional
 * vision tilt and an optional horizon line, and suggests an angle when both exist, agree and are
 * modest; otherwise it gives 0. The last test covers the resulting value: its limits, its rounding
 * and its JSON form.
 */
#include "PluffCore/Straighten/SmartStraighten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pluff;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct DecideCase {
    const char* name;
    std::optional<double> vision;
    std::optional<HorizonLine> line;
    double expected;
};
class SmartStraightenDecide : public ::testing::TestWithParam<DecideCase> {};
TEST_P(SmartStraightenDecide, CorrectsOnlyAgreedModestTilts) {
    const auto& c = GetParam();
    StraightenAnalysis got = SmartStraighten::decide(c.vision, c.line);
    EXPECT_DOUBLE_EQ(got.degrees, c.expected);
    // Negative zero equals zero, so the comparison above would let it through; the sign bit has to
    // be tested separately.
    EXPECT_FALSE(std::signbit(got.degrees) && got.degrees == 0) << "negative zero";
}
INSTANTIATE_TEST_SUITE_P(Straighten, SmartStraightenDecide, ::testing::Values(
    DecideCase{"no_vision_tilt", std::nullopt, HorizonLine{2, 5}, 0},
    DecideCase{"no_line", 2.0, std::nullopt, 0},
    DecideCase{"weak_line", 2.0, HorizonLine{2.5, 1.79}, 0},
    DecideCase{"strength_at_minimum_rounds_halves_away", 2.0, HorizonLine{2.5, 1.8}, -2.3},
    DecideCase{"disagree_by_point_eight", 2.0, HorizonLine{2.8, 5}, 0},
    DecideCase{"disagree_by_exactly_three_quarters", 2.0, HorizonLine{2.75, 5}, -2.4},
    DecideCase{"too_small", 0.4, HorizonLine{0.5, 5}, 0},
    DecideCase{"half_a_degree_passes", -0.5, HorizonLine{-0.5, 5}, 0.5},
    DecideCase{"seven_passes", 7.0, HorizonLine{7.0, 5}, -7.0},
    DecideCase{"too_large", 7.2, HorizonLine{7.2, 5}, 0},
    DecideCase{"measured_steps_down", 2.345, HorizonLine{2.345, 5}, -2.3},
    DecideCase{"negative_measure_corrects_upward", -0.55, HorizonLine{-0.55, 5}, 0.6},
    DecideCase{"nan_vision", nan, HorizonLine{2, 5}, 0},
    DecideCase{"nan_strength", 2.0, HorizonLine{2, nan}, 0},
    DecideCase{"nan_tilt", 2.0, HorizonLine{nan, 5}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmartStraighten, AnalysisValueAndJson) {
    // The constructor limits to 45 degrees, rounds to tenths and turns NaN into 0.
    EXPECT_EQ(StraightenAnalysis(60).degrees, 45);
    EXPECT_EQ(StraightenAnalysis(50).degrees, 45);
    EXPECT_DOUBLE_EQ(StraightenAnalysis(2.04).degrees, 2.0);
    EXPECT_EQ(StraightenAnalysis(nan).degrees, 0);
    StraightenAnalysis tiny(-0.04);
    EXPECT_FALSE(tiny.straightens());
    EXPECT_FALSE(std::signbit(tiny.degrees));
    EXPECT_EQ(StraightenAnalysis::none(), StraightenAnalysis());

    EXPECT_EQ(dumpJson(Json(StraightenAnalysis(-2.3))), R"({"degrees":-2.3})");
    // Reading JSON skips that limit: a stored 50 stays 50, though the constructor would make it
    // 45.
    EXPECT_EQ(parseJson(R"({"degrees":50})").get<StraightenAnalysis>().degrees, 50);
    EXPECT_THROW(parseJson("{}").get<StraightenAnalysis>(), Error);
    EXPECT_THROW(parseJson(R"({"degrees":"2"})").get<StraightenAnalysis>(), Error);
    EXPECT_THROW(parseJson(R"({"degrees":true})").get<StraightenAnalysis>(), Error);
}

} // namespace

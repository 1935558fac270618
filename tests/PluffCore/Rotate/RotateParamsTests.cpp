/*
 * Tests the arithmetic that turns rotation settings and per-image values into one final angle.
 * Quarter turns are normalised to 0, 90, 180 or 270, while straightening angles are clamped and
 * stepped separately. The later tests combine stored settings with two optional per-image angles,
 * then check the orientation, size and activity derived from them. Reading JSON is lenient about
 * absent keys but not about wrong types.
 */
#include "PluffCore/Rotate/RotateParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pluff;

namespace {

struct NormalizeCase {
    const char* name;
    int in;
    int out;
};
class Normalize : public ::testing::TestWithParam<NormalizeCase> {};
TEST_P(Normalize, SnapsToQuarterTurns) { EXPECT_EQ(RotateParams::normalized(GetParam().in), GetParam().out); }
// The angle is divided by 90, rounded with halves away from zero, and wrapped into one turn. So
// 225 / 90 = 2.5 becomes 3, or 270; -45 becomes -1 quarter, or 270; 450 is five quarters, or 90.
INSTANTIATE_TEST_SUITE_P(Rotate, Normalize,
    ::testing::Values(NormalizeCase{"just_below_half", 44, 0}, NormalizeCase{"half_rounds_up", 45, 90},
                      NormalizeCase{"negative_half_rounds_away", -45, 270}, NormalizeCase{"three_halves", 135, 180},
                      NormalizeCase{"five_halves", 225, 270}, NormalizeCase{"minus_quarter", -90, 270},
                      NormalizeCase{"over_a_turn", 450, 90}),
    [](const auto& info) { return std::string(info.param.name); });

struct StraightenCase {
    const char* name;
    double in;
    double out;
};
class NormalizeStraighten : public ::testing::TestWithParam<StraightenCase> {};
TEST_P(NormalizeStraighten, ClampsAndSteps) {
    double result = RotateParams::normalizedStraighten(GetParam().in);
    EXPECT_DOUBLE_EQ(result, GetParam().out);
    // Negative zero compares equal to zero, so the check above can't detect it; the sign bit can.
    EXPECT_FALSE(std::signbit(result) && result == 0) << "negative zero";
}
INSTANTIATE_TEST_SUITE_P(Rotate, NormalizeStraighten,
    ::testing::Values(StraightenCase{"quarter_up", 0.25, 0.3}, StraightenCase{"quarter_down", -0.25, -0.3},
                      StraightenCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), 0},
                      StraightenCase{"infinity", std::numeric_limits<double>::infinity(), 0},
                      StraightenCase{"tiny_negative_is_positive_zero", -0.04, 0},
                      StraightenCase{"clamped", 60, 45}, StraightenCase{"clamped_negative", -60, -45}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rotate, DefaultJsonIsExact) {
    EXPECT_EQ(dumpJson(Json(RotateParams())), R"({"enabled":false,"auto":true,"straighten":false,"degrees":0})");
    // Absent keys keep their defaults, unlike ResizeParams, where a missing key throws.
    EXPECT_EQ(parseJson("{}").get<RotateParams>(), RotateParams());
}

TEST(Rotate, JsonRoundTripAndNormalisesDegrees) {
    RotateParams p{true, false, true, 270};
    EXPECT_EQ(Json(p).get<RotateParams>(), p);
    // Degrees are normalised while reading, so a stored 450 never reaches the caller. Unknown keys
    // are ignored, as the last line of this test shows.
    EXPECT_EQ(parseJson(R"({"degrees":450})").get<RotateParams>().degrees, 90);
    EXPECT_EQ(parseJson(R"({"degrees":-90})").get<RotateParams>().degrees, 270);
    EXPECT_THROW(parseJson(R"({"auto":"yes"})").get<RotateParams>(), Error);
    EXPECT_EQ(parseJson(R"({"other":1})").get<RotateParams>(), RotateParams());
}

TEST(Rotate, RotationOfOneImage) {
    RotateParams off{false, true, true, 90};
    EXPECT_EQ(off.rotation(90, 180), 0);

    RotateParams manual{true, false, false, 180};
    // The first argument is added whenever rotation is enabled; the second counts only with auto
    // set. Here auto is off, so 90 is dropped and 180 remains, while the automatic case gives 180
    // + 90 = 270.
    EXPECT_EQ(manual.rotation(std::nullopt, 90), 180);
    RotateParams automatic{true, true, false, 180};
    EXPECT_EQ(automatic.rotation(std::nullopt, 90), 270);
    RotateParams plain{true, false, false, 0};
    EXPECT_EQ(plain.rotation(-90, 90), 270);
    // The sum is rounded once, not each part on its own.
    RotateParams odd{true, true, false, 44};
    // 44 + 44 = 88 rounds to 90, whereas each 44 alone would round to 0.
    EXPECT_EQ(odd.rotation(44, std::nullopt), 90);
}

TEST(Rotate, StraighteningOfOneImage) {
    RotateParams p{true, true, false, 0};
    // An explicit first angle applies even with straighten off and is clamped from 60 to 45. The
    // second angle needs the straighten flag, so 3.14 gives 0 here and 3.1 once it is set.
    EXPECT_DOUBLE_EQ(p.straightening(60.0, std::nullopt), 45.0);
    EXPECT_DOUBLE_EQ(p.straightening(std::nullopt, 3.14), 0.0);
    p.straighten = true;
    EXPECT_DOUBLE_EQ(p.straightening(std::nullopt, 3.14), 3.1);
    EXPECT_DOUBLE_EQ(p.straightening(std::nullopt, -0.04), 0.0);
    EXPECT_FALSE(std::signbit(p.straightening(std::nullopt, -0.04)));
    RotateParams off;
    EXPECT_DOUBLE_EQ(off.straightening(10.0, 10.0), 0.0);
}

TEST(Rotate, OrientationsAndSizes) {
    // Angles are normalised before the lookup: -90 becomes 270, hence left, and 45 becomes 90,
    // hence right.
    EXPECT_EQ(RotateParams::orientation(-90), ImageOrientation::left);
    EXPECT_EQ(RotateParams::orientation(45), ImageOrientation::right);
    EXPECT_EQ(RotateParams::orientation(180), ImageOrientation::down);
    EXPECT_EQ(RotateParams::orientation(0), ImageOrientation::up);
    EXPECT_EQ(RotateParams::rotatedSize(Size{400, 300}, 90), (Size{300, 400}));
    EXPECT_EQ(RotateParams::rotatedSize(Size{400, 300}, 180), (Size{400, 300}));
    // Enabled alone isn't enough: with auto and straighten off and zero degrees there is nothing
    // to apply. Conversely, a disabled set stays inactive whatever its other fields hold.
    EXPECT_TRUE((RotateParams{true, false, false, 0}).isActive() == false);
    EXPECT_TRUE((RotateParams{true, false, false, 90}).isActive());
    EXPECT_FALSE((RotateParams{false, true, true, 90}).isActive());
}

} // namespace

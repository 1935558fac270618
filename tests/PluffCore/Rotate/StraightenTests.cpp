/*
 * Checks the geometry of straightening: how large an upright frame fits inside a picture turned by
 * a given angle, the scale behind that frame, and where a relative point lands when the angle
 * changes. The table covers whole-pixel sizes, the tests after it the unrounded values and the
 * point mapping.
 */
#include "PluffCore/Rotate/Straighten.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pluff;

namespace {

struct FrameCase {
    const char* name;
    Size in;
    double degrees;
    Size out;
};
class FrameSize : public ::testing::TestWithParam<FrameCase> {};
TEST_P(FrameSize, IsTheLargestUprightWholePixelFrame) {
    EXPECT_EQ(Straighten::frameSize(GetParam().in, GetParam().degrees), GetParam().out);
}
// At 10 degrees 400 × 300 scales by 0.822139 to 328.86 × 246.64, which is cut down to 328 × 246.
// Input fractions go first: 400.7 × 300.2 at 5 degrees gives 359 wide, where the uncut size would
// reach 360. For 1 × 1000 at 45 the width would fall to 0, so it is held at 1.
INSTANTIATE_TEST_SUITE_P(Straighten, FrameSize,
    ::testing::Values(FrameCase{"square_at_45", {1000, 1000}, 45, {707, 707}},
                      FrameCase{"landscape_at_10", {400, 300}, 10, {328, 246}},
                      FrameCase{"landscape_at_minus_10", {400, 300}, -10, {328, 246}},
                      FrameCase{"fractions_dropped_first", {400.7, 300.2}, 5, {359, 269}},
                      FrameCase{"photo_at_1", {4000, 3000}, 1, {3909, 2932}},
                      FrameCase{"clamped_to_45", {1000, 1000}, 60, {707, 707}},
                      FrameCase{"rounds_to_zero", {4000, 3000}, 0.04, {4000, 3000}},
                      FrameCase{"not_finite", {4000, 3000}, std::numeric_limits<double>::infinity(), {4000, 3000}},
                      FrameCase{"below_one_pixel_wide", {0.5, 300}, 10, {0.5, 300}},
                      FrameCase{"never_below_one", {1, 1000}, 45, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Straighten, ScaleAndExactFrame) {
    EXPECT_NEAR(Straighten::trimScale({400, 300}, 10), 0.822139, 1e-6);
    EXPECT_DOUBLE_EQ(Straighten::trimScale({400, 300}, 10), Straighten::trimScale({400, 300}, -10));
    Size exact = Straighten::exactFrameSize({400, 300}, 10);
    EXPECT_NEAR(exact.width, 328.856, 1e-3);
    EXPECT_NEAR(exact.height, 246.642, 1e-3);
    EXPECT_EQ(Straighten::exactFrameSize({400, 300}, -10), exact);
    // An empty side and an angle that rounds to zero both give the neutral scale 1, so callers can
    // multiply by it without a special case.
    EXPECT_EQ(Straighten::trimScale({0, 300}, 10), 1);
    EXPECT_EQ(Straighten::trimScale({400, 300}, 0.04), 1);
}

TEST(Straighten, MovedKeepsTheCentreAndIsIdentityForEqualAngles) {
    for (auto [from, to] : {std::pair{0.0, 10.0}, {-7.3, 12.0}, {45.0, -45.0}}) {
        Point c = Straighten::moved({0.5, 0.5}, from, to, {400, 300});
        EXPECT_NEAR(c.x, 0.5, 1e-12);
        EXPECT_NEAR(c.y, 0.5, 1e-12);
    }
    // An off-centre point shows that equal angles cancel out; the centre would stay put under any
    // turn.
    Point p = Straighten::moved({0.1, 0.8}, 3.3, 3.3, {400, 300});
    EXPECT_NEAR(p.x, 0.1, 1e-12);
    EXPECT_NEAR(p.y, 0.8, 1e-12);
    // A point right of the centre moves down when the picture turns clockwise.
    EXPECT_GT(Straighten::moved({0.9, 0.5}, 0, 10, {400, 300}).y, 0.5);
}

} // namespace

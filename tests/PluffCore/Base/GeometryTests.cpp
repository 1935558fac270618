/*
 * Pins down the arithmetic of sizes, rectangles and points with small numbers that show rounding,
 * clamping and direction. One test body fits or fills a size depending on the case, while
 * rectangle cases are worked out as their table is built and the test only compares. Separate
 * tests cover points, scale ratios, the JSON form and pixel counts.
 */
#include "PluffCore/Base/Geometry.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

struct SizeCase {
    const char* name;
    Size size;
    Rect target;
    bool fill;
    Size expected;
};

class AspectSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AspectSize, FitsAndFills) {
    const auto& c = GetParam();
    EXPECT_EQ(c.fill ? c.size.aspectFill(c.target) : c.size.aspectFit(c.target), c.expected);
}

// For 400×200 in 100×100 the ratios are 0.25 and 0.5. Fit takes the smaller and gives 100×50, fill
// takes the larger and gives 200×100. Only fill may go above a ratio of 1.
INSTANTIATE_TEST_SUITE_P(Geometry, AspectSize,
    ::testing::Values(
        SizeCase{"fit_never_enlarges", {400, 200}, {0, 0, 1000, 1000}, false, {400, 200}},
        SizeCase{"fit_shrinks", {400, 200}, {0, 0, 100, 100}, false, {100, 50}},
        SizeCase{"fill_shrinks", {400, 200}, {0, 0, 100, 100}, true, {200, 100}},
        SizeCase{"fill_enlarges", {400, 200}, {0, 0, 1000, 1000}, true, {2000, 1000}},
        SizeCase{"fit_floors", {3, 3}, {0, 0, 2, 1000}, false, {2, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RectCase {
    const char* name;
    // Already the result of the operation, since the case calls it in its own initializer.
    Rect value;
    Rect expected;
};

class RectOps : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectOps, GiveTheExpectedRect) { EXPECT_EQ(GetParam().value, GetParam().expected); }

// Centring 3 in 11 floors the middle from 5.5 to 5, then 5 − 1.5 = 3.5 to 3; flooring once would
// give 4. A rectangle too large for its bounds is aligned to the far edge: 100 − 120 = −20.
INSTANTIATE_TEST_SUITE_P(Geometry, RectOps,
    ::testing::Values(
        RectCase{"centred_3_in_10", Rect(0, 0, 3, 3).centeredIn({0, 0, 10, 10}), {3, 3, 3, 3}},
        RectCase{"centred_3_in_11_floors_twice", Rect(0, 0, 3, 3).centeredIn({0, 0, 11, 11}), {3, 3, 3, 3}},
        RectCase{"constrained_left", Rect(-10, 5, 20, 20).constrainedWithin({0, 0, 100, 100}), {0, 5, 20, 20}},
        RectCase{"constrained_far", Rect(90, 90, 20, 20).constrainedWithin({0, 0, 100, 100}), {80, 80, 20, 20}},
        RectCase{"constrained_larger_goes_negative", Rect(0, 0, 120, 50).constrainedWithin({0, 0, 100, 100}),
                 {-20, 0, 120, 50}},
        RectCase{"centre_fit_enlarges", Rect(0, 0, 10, 5).centerAspectFit({0, 0, 100, 100}), {0, 25, 100, 50}},
        RectCase{"centre_fill_covers", Rect(0, 0, 10, 5).centerAspectFill({0, 0, 100, 100}), {-50, 0, 200, 100}},
        RectCase{"centred_at_point", Rect(0, 0, 4, 4).centeredAt({5.5, 5.5}), {3, 3, 4, 4}},
        RectCase{"scaled", Rect(1, 2, 3, 4) * 2, {2, 4, 6, 8}},
        RectCase{"negative_size_standardised", Rect(10, 10, -4, -2).standardized(), {6, 8, 4, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Geometry, PointsAndMidPoints) {
    EXPECT_EQ(Rect(0, 0, 5, 7).midPoint(), (Point{2, 3}));
    // The vertical axis is flipped: y = 0 lands at (1 − 0) × 50 = 50.
    EXPECT_EQ((Point{0, 0}).pointIn({100, 50}), (Point{0, 50}));
    EXPECT_EQ((Point{1, 1}).pointIn({100, 50}), (Point{100, 0}));
    // 250 / 100 = 2.5 is limited to 1, and −20 lies past the edge that maps to 1 after the flip.
    EXPECT_EQ((Point{250, -20}).normalizedPointIn({100, 50}), (Point{1, 1}));
    EXPECT_EQ((Point{-3, 2}).constrained(), (Point{0, 1}));
    EXPECT_EQ((Point{-3, 0.5}).min0(), (Point{0, 0.5}));
    EXPECT_EQ((Point{3, 0.5}).max1(), (Point{1, 0.5}));
}

TEST(Geometry, RatiosIgnoreNotANumber) {
    // 0/0 on one axis yields the other axis' ratio.
    EXPECT_DOUBLE_EQ(Rect(0, 0, 0, 10).minScale({0, 0, 0, 20}), 2.0);
    EXPECT_DOUBLE_EQ(Rect(0, 0, 0, 10).maxScale({0, 0, 0, 20}), 2.0);
    // The direction picks the axis: 30 / 10 = 3 across, 10 / 20 = 0.5 down.
    EXPECT_DOUBLE_EQ(Size(10, 20).scaledTo({30, 10}, Direction::horizontal), 3.0);
    EXPECT_DOUBLE_EQ(Size(10, 20).scaledTo({30, 10}, Direction::vertical), 0.5);
}

TEST(Geometry, RectJsonIsNestedPairs) {
    Json j = Rect(1, 2, 3.5, 4);
    EXPECT_EQ(dumpJson(j), "[[1.0,2.0],[3.5,4.0]]");
    EXPECT_EQ(j.get<Rect>(), Rect(1, 2, 3.5, 4));
    EXPECT_THROW(parseJson("[1,2]").get<Rect>(), Error);
    // JSON has no form for NaN, so the conversion throws.
    EXPECT_THROW(Json(Rect(0, 0, std::nan(""), 1)), Error);
}

TEST(Geometry, PixelSizesAre64Bit) {
    // The product is 10,000,000,000, past the 32-bit limit of 2,147,483,647, so it must be
    // multiplied in 64 bits.
    PixelSize huge{100000, 100000};
    EXPECT_EQ(huge.pixelCount(), 10000000000LL);
}

} // namespace

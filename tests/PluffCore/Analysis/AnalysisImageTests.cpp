/*
 * Checks the geometry and pixel preparation around the detectors: clipping normalised rectangles
 * to the picture, turning a detected quad into a box with an angle, and scaling, greying or
 * cropping images. Rectangles and quads are in fractions of the image's width and height, whereas
 * croppedImage takes pixels.
 */
#include "PluffCore/Analysis/AnalysisImage.h"

#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace pluff;
using namespace pluff::analysis;

namespace {

constexpr double degree = std::numbers::pi / 180;

struct ClipCase {
    const char* name;
    Rect in;
    Rect out;
};

class Clip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(Clip, ToTheUnitSquare) { EXPECT_EQ(clippedToImage(GetParam().in), GetParam().out); }

const double nan = std::numeric_limits<double>::quiet_NaN();

// The second case spans -0.25 to 0.25 across and 0.75 to 1.25 down, which leaves a quarter each
// way. Quarters are exact in binary, so the results can be compared without a tolerance. Nothing
// left, or a value that is not finite, gives the default rectangle.
INSTANTIATE_TEST_SUITE_P(Analysis, Clip, ::testing::Values(
    ClipCase{"inside_unchanged", {0.25, 0.5, 0.25, 0.25}, {0.25, 0.5, 0.25, 0.25}},
    ClipCase{"over_the_edge_cut", {-0.25, 0.75, 0.5, 0.5}, {0, 0.75, 0.25, 0.25}},
    ClipCase{"outside_is_zero", {1.5, 0.5, 0.25, 0.25}, {}},
    ClipCase{"not_finite_is_zero", {nan, 0.5, 0.25, 0.25}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A quad of a 200 × 50 pixel box centred at (500, 250) of a 1000 × 500 image, turned by `angle`.
Quad turnedBox(double angle) {
    // The turn is done in pixels and only then divided by width and height. On a 1000 × 500 image,
    // turning the fractions themselves would skew the box.
    const double c = std::cos(angle), s = std::sin(angle);
    auto at = [&](double x, double y) { return Point{(500 + x * c - y * s) / 1000, (250 + x * s + y * c) / 500}; };
    return {at(-100, -25), at(100, -25), at(100, 25), at(-100, 25)};
}

TEST(DetectionBox, UprightBoxesAreBoundingBoxes) {
    // Half a degree counts as no turn: the box is the corners' bounding box, a little larger.
    Quad q = turnedBox(0.5 * degree);
    RedactBox box = detectionBox(q, {1000, 500});
    EXPECT_EQ(box.angle, 0);
    EXPECT_EQ(box.rect, q.boundingBox());
    // Over the image's edge the bounding box is clipped.
    RedactBox edge = detectionBox(Quad::of({0.9, 0.9, 0.2, 0.2}), {1000, 500});
    EXPECT_NEAR(edge.rect.maxX(), 1, 1e-12);
    EXPECT_NEAR(edge.rect.maxY(), 1, 1e-12);
    EXPECT_NEAR(edge.rect.minX(), 0.9, 1e-12);
}

TEST(DetectionBox, TurnedBoxesKeepTheirSize) {
    // The sides are those of the box before turning: 200 / 1000 = 0.2 and 50 / 500 = 0.1. The
    // corners' bounding box at 12 degrees would be about 0.206 by 0.181.
    RedactBox box = detectionBox(turnedBox(12 * degree), {1000, 500});
    EXPECT_NEAR(box.angle, 12 * degree, 1e-12);
    EXPECT_NEAR(box.rect.width(), 0.2, 1e-12);
    EXPECT_NEAR(box.rect.height(), 0.1, 1e-12);
    EXPECT_NEAR(box.rect.midX(), 0.5, 1e-12);
    // A given angle wins over the corners'.
    EXPECT_NEAR(detectionBox(turnedBox(12 * degree), {1000, 500}, 10 * degree).angle, 10 * degree, 1e-12);
}

TEST(AnalysisImage, ScalesDownToTheBoundOnly) {
    Image large = test::solidImage(3000, 2000, {10, 20, 30, 255});
    // The longer side becomes 2048 and the other follows: 2000 * 2048 / 3000 = 1365.3, giving
    // 1365.
    EXPECT_EQ(analysisImage(large, redactionBound).size(), (PixelSize{2048, 1365}));
    Image small = test::solidImage(300, 200, {10, 20, 30, 255});
    EXPECT_TRUE(analysisImage(small, redactionBound).isSame(small));
    EXPECT_TRUE(analysisImage(Image(), redactionBound).isEmpty());
}

TEST(AnalysisImage, GreyPixelsLayTransparencyOnWhite) {
    // The return type is spelled out because a lambda cannot deduce one from braced lists. The
    // middle pixel is black but fully transparent, so it must come out as 255; ignoring alpha
    // would give 0.
    Image image = test::makeImage(3, 1, [](std::int64_t x, std::int64_t) -> test::Rgba {
        if (x == 0) return {0, 0, 0, 255};
        if (x == 1) return {0, 0, 0, 0};
        return {255, 255, 255, 255};
    });
    GreyPixels grey = greyPixels(image);
    ASSERT_EQ(grey.size, (PixelSize{3, 1}));
    EXPECT_EQ(grey.samples, (std::vector<std::uint8_t>{0, 255, 255}));
    EXPECT_TRUE(greyPixels(Image()).isEmpty());
}

TEST(AnalysisImage, CropsClipToThePicture) {
    Image image = test::solidImage(100, 50, {1, 2, 3, 255});
    // Columns 80 to 120 are cut at 100, leaving 20; rows 10 to 30 fit.
    EXPECT_EQ(croppedImage(image, {80, 10, 40, 20}).size(), (PixelSize{20, 20}));
    EXPECT_TRUE(croppedImage(image, {0, 0, 100, 50}).isSame(image));
    EXPECT_TRUE(croppedImage(image, {200, 0, 10, 10}).isEmpty());
}

} // namespace

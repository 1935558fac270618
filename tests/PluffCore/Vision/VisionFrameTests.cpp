/*
 * Checks the helpers that prepare a picture for analysis: fitting a size to a bound, making and
 * shrinking grey planes, moving rectangles from a lower-left to an upper-left origin, and turning
 * planes by quarters. Rectangles are fractions of the picture, planes hold one sample per pixel.
 * Expected values come from plain grey images and tiny planes that can be worked out by hand.
 */
#include "PluffCore/Vision/VisionFrame.h"

#include <gtest/gtest.h>

namespace pluff::vision {
namespace {

Image plainImage(int width, int height)
{
    initImageLayer();
    // Adding 128 to black gives a float image in libvips, so it is cast back to 8 bits before
    // being tagged as sRGB.
    vips::VImage v = (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 128)
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return Image(v);
}

TEST(VisionFrame, AnalysisSizesNeverEnlarge)
{
    EXPECT_EQ(analysisSize({4000, 3000}, subjectBound), (PixelSize{1024, 768}));
    EXPECT_EQ(analysisSize({1024, 768}, lumaLineBound), (PixelSize{384, 288}));
    EXPECT_EQ(analysisSize({3000, 4000}, subjectBound), (PixelSize{768, 1024}));
    EXPECT_EQ(analysisSize({800, 600}, subjectBound), (PixelSize{800, 600}));
    // In proportion the height would be 0.01 pixels; a side that exists is kept at 1 or more.
    EXPECT_EQ(analysisSize({100000, 1}, subjectBound), (PixelSize{1024, 1}));
    // A side of zero gives the empty size, not one rounded up to 1.
    EXPECT_EQ(analysisSize({0, 600}, subjectBound), (PixelSize{}));
}

TEST(VisionFrame, LargePictureIsLookedAtSmall)
{
    const GreyPlane plane = greyPlane(plainImage(4000, 3000), subjectBound);
    ASSERT_EQ(plane.size, (PixelSize{1024, 768}));
    EXPECT_EQ(plane.samples.size(), 1024u * 768u);
    // Averaging a uniform grey cannot change it, so a different value would point to the
    // conversion or the scaling.
    EXPECT_EQ(plane.at(500, 400), 128);
    const GreyPlane luma = scaledPlane(plane, lumaLineBound);
    EXPECT_EQ(luma.size, (PixelSize{384, 288}));
    EXPECT_EQ(luma.at(100, 100), 128);
    EXPECT_TRUE(greyPlane(Image(), subjectBound).isEmpty());
}

struct FlipCase {
    const char* name;
    Rect lowerLeft;
    Rect upperLeft;
};

class FromLowerLeft : public testing::TestWithParam<FlipCase> {};

TEST_P(FromLowerLeft, FlipsAndClips)
{
    // The new top is 1 - y - height: in the first case 1 - 0.2 - 0.4 = 0.4.
    const Rect r = fromLowerLeft(GetParam().lowerLeft);
    const Rect& e = GetParam().upperLeft;
    EXPECT_NEAR(r.minX(), e.minX(), 1e-12);
    EXPECT_NEAR(r.minY(), e.minY(), 1e-12);
    EXPECT_NEAR(r.width(), e.width(), 1e-12);
    EXPECT_NEAR(r.height(), e.height(), 1e-12);
}

// PastTop reaches from 0.8 to 1.2, so 0.2 of its height survives and touches the top.
// PastLeftAndBottom keeps 0 to 0.2 on both axes, which puts its top at 0.8 after the flip. A
// rectangle wholly outside becomes the empty one.
INSTANTIATE_TEST_SUITE_P(
    VisionFrame, FromLowerLeft,
    testing::Values(FlipCase{"Inside", {0.1, 0.2, 0.3, 0.4}, {0.1, 0.4, 0.3, 0.4}},
                    FlipCase{"PastTop", {0.5, 0.8, 0.2, 0.4}, {0.5, 0, 0.2, 0.2}},
                    FlipCase{"PastLeftAndBottom", {-0.2, -0.1, 0.4, 0.3}, {0, 0.8, 0.2, 0.2}},
                    FlipCase{"WholeImage", {0, 0, 1, 1}, {0, 0, 1, 1}},
                    FlipCase{"Outside", {1.5, 0.2, 0.3, 0.3}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VisionFrame, QuarterTurnsMoveTheCornerClockwise)
{
    GreyPlane plane{{3, 2}, {9, 0, 0, 0, 0, 0}}; // bright top-left corner
    // Turning 3 × 2 by 90 swaps the sides, so the last column is now 1 and the last row 2.
    const GreyPlane q90 = turnedPlane(plane, 90);
    ASSERT_EQ(q90.size, (PixelSize{2, 3}));
    EXPECT_EQ(q90.at(1, 0), 9); // top-right
    const GreyPlane q180 = turnedPlane(plane, 180);
    EXPECT_EQ(q180.at(2, 1), 9); // bottom-right
    const GreyPlane q270 = turnedPlane(plane, 270);
    EXPECT_EQ(q270.at(0, 2), 9); // bottom-left
    EXPECT_EQ(turnedPlane(plane, 0).samples, plane.samples);
}

} // namespace
} // namespace pluff::vision

/*
 * Checks the sizes at which pictures are analysed, and the helpers that work on the small grey
 * plane. A picture is scaled once to a grey plane, which can then be scaled further or turned in
 * quarter steps without going back to the image. Rectangles measured from the lower left are
 * converted to the upper-left origin used elsewhere.
 */
#include "PluffCore/Analysis/AnalysisImage.h"

#include <gtest/gtest.h>

namespace pluff::analysis {
namespace {

Image plainImage(int width, int height)
{
    initImageLayer();
    // Adding a constant makes libvips compute in floating point, so the result is cast back to
    // bytes. The sRGB tag marks the three bands as colour.
    vips::VImage v = (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 128)
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return Image(v);
}

TEST(AnalysisSize, NeverEnlarges)
{
    // The bound applies to the longer side: 1024 / 4000 = 0.256, and 3000 * 0.256 = 768. A picture
    // already within its bound keeps its size, and an empty one gets scale 1.
    EXPECT_EQ(analysisSize({4000, 3000}, cropBound), (Size{1024, 768}));
    EXPECT_EQ(analysisSize({1024, 768}, horizonLineBound), (Size{384, 288}));
    EXPECT_EQ(analysisSize({3000, 4000}, rotationBound), (Size{768, 1024}));
    EXPECT_EQ(analysisSize({800, 600}, straightenBound), (Size{800, 600}));
    EXPECT_EQ(analysisScale({0, 600}, cropBound), 1);
}

TEST(AnalysisSize, LargePictureIsLookedAtSmall)
{
    const GreyPixels plane = greyPixels(plainImage(4000, 3000), cropBound);
    ASSERT_EQ(plane.size, (PixelSize{1024, 768}));
    EXPECT_EQ(plane.samples.size(), 1024u * 768u);
    EXPECT_EQ(plane.at(500, 400), 128);
    const GreyPixels luma = scaledGrey(plane, horizonLineBound);
    EXPECT_EQ(luma.size, (PixelSize{384, 288}));
    EXPECT_EQ(luma.at(100, 100), 128);
    EXPECT_TRUE(greyPixels(Image(), cropBound).isEmpty());
}

struct FlipCase {
    const char* name;
    Rect lowerLeft;
    Rect upperLeft;
};

class FromLowerLeft : public testing::TestWithParam<FlipCase> {};

// The new top is 1 - y - height, so 0.2 with height 0.4 gives 0.4. In "PastTop" that is 1 - 0.8 -
// 0.4 = -0.2, and clipping leaves 0 to 0.2.
TEST_P(FromLowerLeft, FlipsAndClips)
{
    const Rect r = fromLowerLeft(GetParam().lowerLeft);
    const Rect& e = GetParam().upperLeft;
    EXPECT_NEAR(r.minX(), e.minX(), 1e-12);
    EXPECT_NEAR(r.minY(), e.minY(), 1e-12);
    EXPECT_NEAR(r.width(), e.width(), 1e-12);
    EXPECT_NEAR(r.height(), e.height(), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    AnalysisSize, FromLowerLeft,
    testing::Values(FlipCase{"Inside", {0.1, 0.2, 0.3, 0.4}, {0.1, 0.4, 0.3, 0.4}},
                    FlipCase{"PastTop", {0.5, 0.8, 0.2, 0.4}, {0.5, 0, 0.2, 0.2}},
                    FlipCase{"PastLeftAndBottom", {-0.2, -0.1, 0.4, 0.3}, {0, 0.8, 0.2, 0.2}},
                    FlipCase{"WholeImage", {0, 0, 1, 1}, {0, 0, 1, 1}},
                    FlipCase{"Outside", {1.5, 0.2, 0.3, 0.3}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnalysisSize, QuarterTurnsMoveTheCornerClockwise)
{
    // Samples run row by row, so the 9 is at (0, 0). A clockwise quarter turn moves (x, y) to
    // (height - 1 - y, x), here (1, 0), and swaps the sides. A turn of -90 equals 270.
    GreyPixels plane{{3, 2}, {9, 0, 0, 0, 0, 0}}; // bright top-left corner
    const GreyPixels q90 = turnedGrey(plane, 90);
    ASSERT_EQ(q90.size, (PixelSize{2, 3}));
    EXPECT_EQ(q90.at(1, 0), 9); // top-right
    const GreyPixels q180 = turnedGrey(plane, 180);
    EXPECT_EQ(q180.at(2, 1), 9); // bottom-right
    const GreyPixels q270 = turnedGrey(plane, 270);
    EXPECT_EQ(q270.at(0, 2), 9); // bottom-left
    EXPECT_EQ(turnedGrey(plane, 0).samples, plane.samples);
    EXPECT_EQ(turnedGrey(plane, -90).samples, q270.samples);
    // Back through an image and out again, unchanged.
    initImageLayer();
    EXPECT_EQ(greyPixels(greyImage(q90)).samples, q90.samples);
}

} // namespace
} // namespace pluff::analysis

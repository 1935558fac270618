/*
 * Pins the arithmetic and texts behind the preview: fitting an image to its pane, placing the
 * split labels and line, wording size changes and formats, and limiting column widths and the
 * before picture. The tests call free functions with literal values and share no state. Label
 * placement alone depends on an earlier result, so its cases run as a parameterised table that
 * supplies the previous placement.
 */
#include "Pluff/Preview/PreviewLayout.h"
#include "Pluff/Preview/PreviewRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

TEST(PreviewLayout, FitsTheImageWithATwentyPointMargin) {
    const Size fitted = previewFittedSize({1040, 740}, {2000, 1000});
    EXPECT_DOUBLE_EQ(fitted.width, 1000);
    EXPECT_DOUBLE_EQ(fitted.height, 500);
    EXPECT_DOUBLE_EQ(previewFitScale({1040, 740}, {2000, 1000}), 0.5);
    // Small images are enlarged.
    EXPECT_DOUBLE_EQ(previewFitScale({1040, 740}, {100, 50}), 10);
}

// A side of 40 is used up by the two margins of 20. One such side is enough to give an empty size
// and a scale of 0, and so is an image without pixels.
TEST(PreviewLayout, APaneNoLargerThanTheMarginsFitsNothing) {
    for (Size pane : {Size{40, 500}, Size{500, 40}, Size{30, 30}}) {
        EXPECT_EQ(previewFittedSize(pane, {2000, 1000}), Size{}) << pane.width << "×" << pane.height;
        EXPECT_EQ(previewFitScale(pane, {2000, 1000}), 0);
    }
    EXPECT_EQ(previewFittedSize({800, 600}, {0, 0}), Size{});
}

struct PlacementCase {
    const char* name;
    // Empty the first time, when the plain needed width decides without the extra eight points.
    std::optional<SplitLabelPlacement> previous;
    double visible;
    double pane;
    SplitLabelPlacement expected;
};

class LabelPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Labels 120 and 140 points wide need 120 + 12 + 140 + 24 = 296.
TEST_P(LabelPlacement, MovesWithRoomAndNeedsEightMoreToMoveBack) {
    const auto& c = GetParam();
    EXPECT_EQ(splitLabelPlacement(c.previous, splitLabelsNeededWidth(120, 140, true), c.visible, c.pane), c.expected);
}

// With 296 needed, labels sit on the image while its visible width suffices, else in the corners
// while the pane does, else stacked. Going back to a roomier placement takes 304, so a width
// hovering around 296 doesn't make the labels flicker: a stacked pane of 300 stays stacked
// although 296 would fit.
INSTANTIATE_TEST_SUITE_P(
    Preview, LabelPlacement,
    ::testing::Values(
        PlacementCase{"first_time_fits", std::nullopt, 300, 600, SplitLabelPlacement::onImage},
        PlacementCase{"stays_on_image_at_exact_fit", SplitLabelPlacement::onImage, 296, 600, SplitLabelPlacement::onImage},
        PlacementCase{"too_narrow_moves_to_corners", SplitLabelPlacement::onImage, 290, 600, SplitLabelPlacement::paneCorners},
        PlacementCase{"corners_stay_below_304", SplitLabelPlacement::paneCorners, 303, 600, SplitLabelPlacement::paneCorners},
        PlacementCase{"corners_back_at_304", SplitLabelPlacement::paneCorners, 304, 600, SplitLabelPlacement::onImage},
        PlacementCase{"narrow_pane_stacks", SplitLabelPlacement::paneCorners, 200, 295, SplitLabelPlacement::stacked},
        PlacementCase{"stacked_needs_eight_more_for_corners", SplitLabelPlacement::stacked, 200, 300, SplitLabelPlacement::stacked},
        PlacementCase{"stacked_to_corners", SplitLabelPlacement::stacked, 200, 304, SplitLabelPlacement::paneCorners}),
    [](const auto& info) { return std::string(info.param.name); });

// A width of 0 means not measured yet and adds neither itself nor the gap of 12, so (0, 140) needs
// 140 + 24 = 164. The 24 is counted even with no label.
TEST(PreviewLayout, NeededWidthCountsOnlyMeasuredLabelsAndTheBeforeOneOnlyInTheSplit) {
    EXPECT_EQ(splitLabelsNeededWidth(120, 140, true), 296);
    EXPECT_EQ(splitLabelsNeededWidth(120, 140, false), 164);
    EXPECT_EQ(splitLabelsNeededWidth(0, 0, true), 24);
    EXPECT_EQ(splitLabelsNeededWidth(0, 140, true), 164);
}

TEST(PreviewLayout, SplitLineSitsOnTheHalfPixelOfTheRoundedPosition) {
    const SplitLineGeometry line = splitLineGeometry(200.3);
    EXPECT_DOUBLE_EQ(line.lineLeft, 199.5);
    EXPECT_DOUBLE_EQ(line.shadowLeft, 198.5);
    // The handle keeps the unrounded position; only the two lines snap to 200.
    EXPECT_DOUBLE_EQ(line.handleLeft + 6, 200.3);
    // Both lines are centred on 200: the white one 1 wide, the dark one 3 wide.
    EXPECT_DOUBLE_EQ(line.lineLeft + 0.5, 200);
    EXPECT_DOUBLE_EQ(line.shadowLeft + 1.5, 200);
}

TEST(PreviewLayout, SplitFollowsThePointerWithinTheImage) {
    EXPECT_DOUBLE_EQ(splitFraction(250, 1000), 0.25);
    EXPECT_EQ(splitFraction(-30, 1000), 0);
    EXPECT_EQ(splitFraction(1300, 1000), 1);
    EXPECT_EQ(splitFraction(0.5, 1), 0.5) << "a width of 1 or less does not divide";
    // NaN fails every comparison, so ordinary clamping could let it through; it has to end as 0.
    EXPECT_EQ(splitFraction(NAN, 1000), 0);
}

TEST(PreviewLayout, SplitIsSpokenAsWholePercentBefore) {
    EXPECT_EQ(splitAccessibilityValue(0.33), "33 percent before");
    // The percentage is cut off, not rounded, so 56.99… is spoken as 56.
    EXPECT_EQ(splitAccessibilityValue(0.57), "56 percent before") << "0.57 × 100 is just below 57";
    EXPECT_EQ(splitAccessibilityValue(1), "100 percent before");
}

// The change is measured against the first size: (4,000,000 − 1,000,000) / 4,000,000 is 75%
// smaller. A first size of 0 allows no ratio and gives no text.
TEST(PreviewLayout, SizeChangeTextSaysHowMuchSmallerOrLarger) {
    EXPECT_EQ(sizeChangeText(4'000'000, 1'000'000), "75% smaller");
    EXPECT_EQ(sizeChangeText(1'000'000, 1'200'000), "20% larger");
    EXPECT_EQ(sizeChangeText(1'000'000, 996'000), std::nullopt) << "rounds to 0";
    EXPECT_EQ(sizeChangeText(1'000'000, 995'000), "1% smaller") << "0.5 rounds away from zero";
    EXPECT_EQ(sizeChangeText(0, 5), std::nullopt);
    EXPECT_EQ(sizeChangeText(10, 0), "100% smaller");
}

TEST(PreviewLayout, PixelSizesUseTheMultiplicationSign) {
    EXPECT_EQ(pixelSizeText({3000, 2000}), "3000\u00D72000");
}

TEST(PreviewLayout, FormatTitlesFromExtensions) {
    EXPECT_EQ(imageFormatTitle("/photos/IMG_1.JPG"), "JPEG");
    EXPECT_EQ(imageFormatTitle("/photos/a.jpeg"), "JPEG");
    EXPECT_EQ(imageFormatTitle("/photos/a.tif"), "TIFF");
    EXPECT_EQ(imageFormatTitle("/photos/a.jxl"), "JPEG XL");
    EXPECT_EQ(imageFormatTitle("/photos/a.webp"), "WebP");
    EXPECT_EQ(imageFormatTitle("/photos/a.gif"), "GIF");
    EXPECT_EQ(imageFormatTitle("/photos/a.heif"), "HEIF");
    // An unknown extension is shown in capitals as it stands.
    EXPECT_EQ(imageFormatTitle("/photos/a.xyz"), "XYZ");
    EXPECT_EQ(imageFormatTitle("/photos/noextension"), "");
}

// The ideal width is held within 240 to 520, and 320 stands in when there is no usable number.
TEST(PreviewLayout, ListColumnWidthIsClampedAndStoredRounded) {
    EXPECT_EQ(listColumnIdealWidth(700), 520);
    EXPECT_EQ(listColumnIdealWidth(100), 240);
    EXPECT_EQ(listColumnIdealWidth(std::nullopt), 320);
    EXPECT_EQ(listColumnIdealWidth(NAN), 320);
    // The lower limit is tested before rounding: 239.6 is refused although it would round to 240.
    EXPECT_EQ(listColumnStoredWidth(239.6), std::nullopt);
    EXPECT_EQ(listColumnStoredWidth(240.4), 240);
    EXPECT_EQ(listColumnStoredWidth(300.5), 301);
}

TEST(PreviewLayout, TheBeforePictureIsAtMost2400PixelsLong) {
    EXPECT_EQ(previewOriginalSize({3000, 2000}), (PixelSize{2400, 1600}));
    // 2000 × 2400 / 3001 is about 1599.47, yet 1600 is expected, so the shorter side is not
    // rounded to the nearest pixel but up.
    EXPECT_EQ(previewOriginalSize({2000, 3001}), (PixelSize{1600, 2400}));
    EXPECT_EQ(previewOriginalSize({1200, 800}), (PixelSize{1200, 800})) << "never enlarged";
}

} // namespace
} // namespace pluff

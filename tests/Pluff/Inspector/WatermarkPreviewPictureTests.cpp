/*
 * Checks how a click on the watermark preview becomes a location and how the preview picture is
 * drawn. The first test feeds points and box sizes straight to the location function, then
 * compares titles. The render tests go through a fixture that supplies the clock, the time zone,
 * empty variables and a watermark store in a scratch directory, so each test varies just the
 * source, the watermarks and the item width. Results are judged by size and by single pixels.
 */
#include "Pluff/Inspector/WatermarkPreviewPicture.h"

#include "tests/PluffCore/Watermark/WatermarkTestSupport.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

using test::Rgba;
namespace Picture = WatermarkPreviewPicture;

TEST(WatermarkPreviewPicture, ClicksChooseTheThirdTheyFallIn) {
    using L = WatermarkLocation;
    // Each axis is split into thirds on its own: x = 99.9 of 300 is still the left column, while y
    // = 100 is already the middle row. With a width of 0.2 counted as 1, x = 0.5 falls in the
    // middle third.
    const struct {
        double x, y, width, height;
        L expected;
    } cases[] = {
        {10, 10, 300, 300, L::topLeft},       {150, 150, 300, 300, L::middleCenter},
        {300, 10, 300, 300, L::topRight},     {10, 300, 300, 300, L::bottomLeft},     // edges: last third
        {99.9, 100, 300, 300, L::middleLeft}, {500, 500, 300, 300, L::bottomRight},   // outside: clamped
        {-5, -5, 300, 300, L::topLeft},       {0.5, 0.5, 0.2, 0.2, L::middleCenter}, // sizes below 1 count as 1
        {0.9, 0.1, 0, 0, L::topRight},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Picture::location(c.x, c.y, c.width, c.height), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(Picture::title(L::middleCenter), "Center");
    EXPECT_EQ(Picture::title(L::bottomRight), "Bottom Right");
    for (L whole : {L::none, L::fit, L::fill, L::diagonal, L::tile})
        EXPECT_EQ(Picture::title(whole), "Click the preview to place it");
}

class WatermarkPreviewRender : public ::testing::Test {
protected:
    test::ScratchDir dir;
    Watermarks store{dir.path()};
    std::optional<Image> render(const Image& source, const WatermarksParams& watermarks,
                                std::optional<double> itemWidth) {
        return Picture::render(source, watermarks, itemWidth, std::chrono::system_clock::now(), TimeZone::current(),
                               [] { return Variables(); }, store);
    }
};

TEST_F(WatermarkPreviewRender, AQuarterOf1600PixelsWhateverTheSource) {
    // The sources are all 4:3, one larger than the result and two smaller, so both shrinking and
    // enlarging must end at 400 × 300.
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{4000, 3000}, {100, 75}, {256, 192}}) {
        auto picture = render(test::solidImage(width, height, {0, 0, 255, 255}), {}, std::nullopt);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->size(), (PixelSize{400, 300})) << width;
    }
}

TEST_F(WatermarkPreviewRender, PixelInsetsAreLengthsOfTheRealImage) {
    // The source is the item's small grid image; the item itself is 6000 pixels wide.
    WatermarkParams mark(true, WatermarkKind::image, "");
    mark.setImage(test::pngBytes(test::solidImage(40, 40, {255, 0, 0, 255})), store);
    mark.size = 10;
    // The inset scales with the item width passed to render, not with the 256-pixel grid image:
    // 600 / 6000 × 400 = 40 preview pixels.
    mark.inset = 600;
    mark.insetUnit = WatermarkInsetUnit::pixels;
    mark.location = WatermarkLocation::bottomRight;
    const WatermarksParams watermarks{true, {mark}};
    const Image grid = test::solidImage(256, 192, {0, 0, 255, 255});
    auto picture = render(grid, watermarks, 6000.0);
    ASSERT_TRUE(picture);
    test::Pixels pixels(*picture);
    auto red = [&](int x, int y) {   // resampling leaves a pixel or two of blend
        const Rgba p = pixels.at(x, y);
        return p[0] > 240 && p[2] < 15;
    };
    // 10 % of 400 = 40 pixels wide, 40 pixels in from the right and bottom edges.
    EXPECT_TRUE(red(359 - 2, 259 - 2));
    // The mark should cover x 320 to 359 and y 220 to 259. The probes keep a few pixels away from
    // each edge, on both sides, so blending cannot decide the result.
    EXPECT_EQ(pixels.at(361 + 2, 259 - 2), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixels.at(359 - 2, 261 + 2), (Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(red(320 + 2, 220 + 2));
    EXPECT_EQ(pixels.at(318 - 2, 240), (Rgba{0, 0, 255, 255}));

    WatermarksParams off = watermarks;
    off.enabled = false;
    test::Pixels bare(*render(grid, off, 6000.0));
    // This point lies inside the area that was red above, so blue here shows that the mark is
    // gone.
    EXPECT_EQ(bare.at(340, 240), (Rgba{0, 0, 255, 255})) << "switched off: the image alone";
    EXPECT_FALSE(render(Image(), watermarks, 6000.0)) << "no width, no picture";
}

} // namespace
} // namespace pluff

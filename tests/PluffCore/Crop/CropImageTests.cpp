/*
 * Runs real images through applyCrop and checks the resulting size, the pixels and when the input
 * comes back untouched. Blank images serve where only the size matters, and painted ones where the
 * position of the crop or the quality of its edges has to show in the colours. Sizes are also held
 * against CropParams::outputSize, so that the size announced and the size produced can't drift
 * apart.
 */
#include "PluffCore/Crop/CropImage.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

using namespace pluff;
using namespace pluff::test;

namespace {

// Sizes only: libvips images are lazy, so large inputs cost nothing until exported.
Image blank(int w, int h) {
    // libvips has to be set up before the first image is made, and a test run on its own may start
    // here.
    initImageLayer();
    return Image(vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3))
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
}

// Square only by default: other ratios can be passed in, and the presets and the free crop below
// do so.
CropParams square(bool resizeToPreset = false, bool allowUpscale = false, const char* ratio = "1:1") {
    CropParams p;
    p.enabled = true;
    p.ratio = ratio;
    p.resizeToPreset = resizeToPreset;
    p.allowUpscale = allowUpscale;
    return p;
}

TEST(CropImage, InactiveCropReturnsTheInputEvenWithARect) {
    Image in = blank(400, 300);
    CropParams off = square();
    off.enabled = false;
    EXPECT_TRUE(applyCrop(in, off, Rect(0, 0, 0.5, 0.5)).isSame(in));
    CropParams noShape = square();
    noShape.ratio = "custom";
    // A zero side gives no aspect, so the crop counts as off although enabled is true.
    noShape.customWidth = 0;
    EXPECT_TRUE(applyCrop(in, noShape, Rect(0, 0, 0.5, 0.5)).isSame(in));
    EXPECT_TRUE(applyCrop(Image(), square()).isEmpty());
    EXPECT_TRUE(applyCrop(in, square(), Rect(0, 0, 1, 1)).isSame(in)) << "a rectangle of the whole image";
}

TEST(CropImage, WithoutARectCropsTheCentredSquare) {
    EXPECT_EQ(applyCrop(blank(4000, 3000), square()).size(), (PixelSize{3000, 3000}));
    // Content: red grows with x, so the first column tells where the crop starts (x = 50).
    Image in = makeImage(400, 300, [](auto x, auto y) { return Rgba{std::uint8_t(x / 2), std::uint8_t(y / 2), 0, 255}; });
    // The crop starts at (400 - 300) / 2 = 50, so its first red value is 50 / 2 = 25. The last
    // column is 349 in the source, giving 174, and the last row gives 299 / 2 = 149.
    Pixels p(applyCrop(in, square()));
    ASSERT_EQ(p.width(), 300);
    EXPECT_EQ(p.at(0, 0)[0], 25);
    EXPECT_EQ(p.at(299, 299), (Rgba{174, 149, 0, 255}));
}

TEST(CropImage, TopLeftQuarterKeepsTheTopLeftOfThePicture) {
    Image in = makeImage(40, 20, [](auto x, auto y) {
        return x < 20 && y < 10 ? Rgba{230, 20, 20, 255} : Rgba{20, 20, 230, 255};
    });
    // The free ratio imposes no other shape, so half of each side comes out as 20 × 10.
    CropParams free = square(false, false, "free");
    Image out = applyCrop(in, free, Rect(0, 0, 0.5, 0.5));
    ASSERT_EQ(out.size(), (PixelSize{20, 10}));
    Pixels p(out);
    // Looks at every pixel, since a crop shifted by even one would let in a blue row or column.
    for (std::int64_t y = 0; y < 10; ++y)
        for (std::int64_t x = 0; x < 20; ++x) EXPECT_EQ(p.at(x, y), (Rgba{230, 20, 20, 255})) << x << "," << y;
}

struct PresetCase {
    const char* name;
    CropParams crop;
    Size image;
    std::optional<Rect> rect;
    PixelSize out;
};
class SocialPreset : public ::testing::TestWithParam<PresetCase> {};
TEST_P(SocialPreset, GivesThePlannedOutputSize) {
    const auto& c = GetParam();
    Image out = applyCrop(blank(int(c.image.width), int(c.image.height)), c.crop, c.rect);
    EXPECT_EQ(out.size(), c.out);
    // The planned size is worked out from the same crop, image and rectangle, and has to match the
    // real output exactly.
    EXPECT_EQ(out.size().size(), c.crop.outputSize(c.image, c.rect));
}
// 800 × 800 pixels of a 4000 × 3000 image.
const Rect small{0.1, 0.1, 0.2, 800.0 / 3000.0};
// The row preset_size_off_small allows upscaling but still gives 800, as there is no preset size
// to grow to. The portrait preset stays upright on a landscape picture: 1080 / 1350 = 0.8.
INSTANTIATE_TEST_SUITE_P(CropImage, SocialPreset,
    ::testing::Values(
        PresetCase{"large_crop_scaled_down", square(true, false, "instagram.square"), {4000, 3000}, std::nullopt, {1080, 1080}},
        PresetCase{"small_crop_kept", square(true, false, "instagram.square"), {4000, 3000}, small, {800, 800}},
        PresetCase{"small_crop_upscaled_when_allowed", square(true, true, "instagram.square"), {4000, 3000}, small, {1080, 1080}},
        PresetCase{"preset_size_off_large", square(false, false, "instagram.square"), {4000, 3000}, std::nullopt, {3000, 3000}},
        PresetCase{"preset_size_off_small", square(false, true, "instagram.square"), {4000, 3000}, small, {800, 800}},
        PresetCase{"portrait_preset", square(true, false, "instagram.portrait"), {4000, 3000}, std::nullopt, {1080, 1350}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropImage, ScaledPresetHasNoDarkEdge) {
    // One flat colour, so any change at the border comes from the scaling by 1080 / 1500 = 0.72
    // and not from the picture.
    Image in = makeImage(1500, 1500, [](auto x, auto y) { return Rgba{180, 200, 220, 255}; });
    Pixels p(applyCrop(in, square(true, false, "instagram.square")));
    ASSERT_EQ(p.width(), 1080);
    // The four corners and the middle of the bottom edge, where blending with pixels outside the
    // picture would show first. One step per channel is allowed for rounding.
    for (auto [x, y] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {1079, 0}, {0, 1079}, {1079, 1079}, {540, 1079}})
        EXPECT_TRUE(near(p.at(x, y), Rgba{180, 200, 220, 255}, 1)) << x << "," << y;
}

} // namespace

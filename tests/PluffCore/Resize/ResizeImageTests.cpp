/*
 * Renders resized images and compares them with the plan that ResizeParams::outputSize gives for
 * the same input. The parameterised test crosses a list of modes with a sweep of input sizes,
 * feeds a gradient that holds no dark pixels, and inspects the border of the result, where a
 * resampler that mixes in pixels from outside the image would show dark or transparent samples.
 * The remaining tests cover inputs returned unchanged, truncation of sides, blending next to
 * transparency, and bit depth.
 */
#include "PluffCore/Resize/ResizeImage.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

using namespace pluff;
using namespace pluff::test;

namespace {

// A fixture without dark pixels: a soft gradient between 120 and 250.
Image bright(std::int64_t w, std::int64_t h, std::uint8_t alpha = 255) {
    return makeImage(w, h, [=](std::int64_t x, std::int64_t y) {
        return Rgba{std::uint8_t(120 + (x * 130) / std::max<std::int64_t>(1, w)),
                    std::uint8_t(250 - (y * 130) / std::max<std::int64_t>(1, h)), 200, alpha};
    });
}

// The darkest sample and the lowest alpha along the image's border.
std::pair<int, int> borderMinimum(const Image& image) {
    Pixels p(image);
    int dark = 255, alpha = 255;
    auto look = [&](std::int64_t x, std::int64_t y) {
        Rgba c = p.at(x, y);
        dark = std::min({dark, int(c[0]), int(c[1]), int(c[2])});
        alpha = std::min(alpha, int(c[3]));
    };
    // The comma runs look for both opposite edges in one pass; on a side of one pixel the same
    // sample is read twice, which doesn't change a minimum.
    for (std::int64_t x = 0; x < p.width(); ++x) look(x, 0), look(x, p.height() - 1);
    for (std::int64_t y = 0; y < p.height(); ++y) look(0, y), look(p.width() - 1, y);
    return {dark, alpha};
}

// Holds no expected size: the test asks params.outputSize for it, so a case checks agreement
// between plan and rendering. GoogleTest uses name as the test's suffix, so names must be unique
// and made of letters, digits and underscores.
struct RenderCase {
    const char* name;
    ResizeParams params;
    std::vector<PixelSize> sizes;
};
class RenderedSize : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderedSize, EqualsThePlannedSizeWithoutADarkEdge) {
    for (PixelSize size : GetParam().sizes) {
        Image in = bright(size.width, size.height);
        Image out = applyResize(in, GetParam().params);
        Size planned = GetParam().params.outputSize(size.size());
        EXPECT_EQ(out.size().size(), planned) << size.width << "×" << size.height;
        auto [dark, alpha] = borderMinimum(out);
        // The source never goes below 120, so 110 leaves ten levels for resampling error while a
        // border blended with black still fails.
        EXPECT_GE(dark, 110) << size.width << "×" << size.height;
        EXPECT_EQ(alpha, 255) << size.width << "×" << size.height;
    }
}

ResizeParams on(ResizeMode mode, int size, int width = 1024, int height = 768, double percent = 0.8) {
    return {true, mode, size, width, height, percent};
}
const std::vector<PixelSize> sweep{{1, 1}, {7, 3}, {3, 7}, {100, 40}, {333, 777}, {1000, 1}};

INSTANTIATE_TEST_SUITE_P(Resize, RenderedSize,
    ::testing::Values(
        RenderCase{"width_down_and_up", on(ResizeMode::width, 50), sweep},
        RenderCase{"height_down_and_up", on(ResizeMode::height, 50), sweep},
        RenderCase{"max", on(ResizeMode::max, 64), sweep},
        RenderCase{"max_thin_strip_floor", on(ResizeMode::max, 100), {{10000, 10}, {10, 10000}}},
        RenderCase{"fit_box", on(ResizeMode::maxWidthHeight, 0, 90, 60), sweep},
        RenderCase{"percent_floor", on(ResizeMode::percent, 0, 0, 0, 0.01), sweep},
        RenderCase{"percent_odd", on(ResizeMode::percent, 0, 0, 0, 0.37), sweep},
        RenderCase{"percent_up", on(ResizeMode::percent, 0, 0, 0, 2.3), sweep},
        RenderCase{"free_size", on(ResizeMode::freeSize, 0, 97, 13), sweep},
        RenderCase{"free_size_zero", on(ResizeMode::freeSize, 0, 0, 0), sweep},
        RenderCase{"zero_target_side", on(ResizeMode::width, 0), sweep}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResizeImage, NothingToDoReturnsTheInput) {
    Image in = bright(40, 30);
    EXPECT_TRUE(applyResize(in, ResizeParams()).isSame(in));
    EXPECT_TRUE(applyResize(in, on(ResizeMode::max, 100)).isSame(in)) << "already within the limit";
    EXPECT_TRUE(applyResize(Image(), on(ResizeMode::width, 100)).isEmpty());
    EXPECT_TRUE(applyResize(in, on(ResizeMode::width, -1)).isSame(in));
    // A zero side passed straight to scaledTo returns the input, whereas a zero target in the
    // params is planned as one pixel.
    EXPECT_TRUE(scaledTo(in, {0, 10}).isSame(in));
}

TEST(ResizeImage, ResizeWithAspectRatioTruncatesEachSide) {
    // 100 × 2.0 × 0.333 = 66.6 and 50 × 0.333 = 16.65; rounding would give 67×17.
    Image out = resize(bright(100, 50), 2.0, 0.333);
    EXPECT_EQ(out.size(), (PixelSize{66, 16}));
}

TEST(ResizeImage, TransparentPixelsLendNoColour) {
    // Left half opaque red, right half fully transparent black.
    Image in = makeImage(64, 16, [](auto x, auto) { return x < 32 ? Rgba{230, 20, 20, 255} : Rgba{0, 0, 0, 0}; });
    // The colour edge falls at 32 / 64 × 13 = 6.5, inside output column 6. Averaging without
    // weighting by alpha would pull red there from 230 towards 115, well under the limit of 215.
    Pixels p(scaledTo(in, {13, 5}));
    for (std::int64_t x = 0; x < p.width(); ++x) {
        Rgba c = p.at(x, 2);
        if (c[3] < 8) continue; // colour of an almost transparent pixel is rounding noise
        EXPECT_GE(c[0], 215) << "x=" << x << " alpha " << int(c[3]);
        EXPECT_LE(c[1], 35) << "x=" << x;
    }
}

TEST(ResizeImage, SixteenBitImagesStaySixteenBit) {
    // 8×8 pixels of four two-byte samples; equal bytes make each sample 0x8080 in either byte
    // order.
    std::vector<std::uint8_t> pixels(8 * 8 * 8, 0x80);
    Image deep = Image::fromPixels(pixels, {8, 8}, 0, AlphaMode::straight, 16);
    Image out = scaledTo(deep, {3, 3});
    EXPECT_EQ(out.bitsPerSample(), 16);
    EXPECT_EQ(out.size(), (PixelSize{3, 3}));
}

} // namespace

/*
 * Checks the image adjustments on small pictures made in code, comparing result pixels with
 * worked-out values or with the result of another adjustment. Filters are reached in two ways:
 * singly through the adjust functions, or together through applyAdjustments, where an
 * AdjustmentsParams carries the values. Pixels gives access to single samples of a result, while
 * isSame is used where an adjustment has nothing to do and the input should come back. The
 * parameterised cases send one flat colour through one filter each; the gradient and step pictures
 * cover what varies across a picture or depends on neighbouring pixels.
 */
#include "PluffCore/Adjust/AdjustImage.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pluff;
using namespace pluff::test;

namespace {

// Red and green stay in range over the 24 × 16 pixels: red ends at 30 + 23 * 9 = 237 and green at
// 200 - 15 * 10 = 50. Only blue needs the modulo to fit a byte.
Image colourful(std::uint8_t alpha = 255) {
    return makeImage(24, 16, [=](std::int64_t x, std::int64_t y) {
        return Rgba{std::uint8_t(30 + x * 9), std::uint8_t(200 - y * 10), std::uint8_t((x * y * 7) % 256), alpha};
    });
}

// Takes the setter as a member pointer so that a test can name a single adjustment inline. The
// setter itself switches the section on when the value is not neutral, so no separate enabling
// call is needed.
AdjustmentsParams with(void (AdjustmentsParams::*set)(double), double value) {
    AdjustmentsParams p;
    (p.*set)(value);
    return p;
}

TEST(AdjustImage, OffReturnsTheInputAndOnKeepsSizeDepthAndAlpha) {
    Image in = colourful(200);
    EXPECT_TRUE(applyAdjustments(in, AdjustmentsParams()).isSame(in));
    AdjustmentsParams all;
    all.setBrightness(0.05);
    all.setContrast(1.1);
    all.setSharpen(0.4);
    all.setMonochrome(0.3);
    all.setSepia(0.2);
    all.setVibrance(0.3);
    Image out = applyAdjustments(in, all);
    EXPECT_EQ(out.size(), in.size());
    EXPECT_EQ(out.bitsPerSample(), 8);
    EXPECT_TRUE(out.hasAlpha());
    EXPECT_EQ(Pixels(out).at(5, 5)[3], 200);

    // Eight bytes per pixel are four channels of two bytes each. With every byte 0x40, a sample is
    // 0x4040 in either byte order.
    std::vector<std::uint8_t> deep(10 * 10 * 8, 0x40);
    Image sixteen = Image::fromPixels(deep, {10, 10}, 0, AlphaMode::straight, 16);
    EXPECT_EQ(applyAdjustments(sixteen, all).bitsPerSample(), 16);
    EXPECT_TRUE(applyAdjustments(Image(), all).isEmpty());
}

TEST(AdjustImage, MonochromeOneGivesGrey) {
    Pixels p(applyAdjustments(colourful(), with(&AdjustmentsParams::setMonochrome, 1)));
    for (std::int64_t y = 0; y < p.height(); ++y)
        for (std::int64_t x = 0; x < p.width(); ++x) {
            Rgba c = p.at(x, y);
            // Grey means equal channels; one level of difference is left for rounding.
            EXPECT_LE(std::abs(int(c[0]) - int(c[1])), 1) << x << "," << y;
            EXPECT_LE(std::abs(int(c[1]) - int(c[2])), 1) << x << "," << y;
        }
}

TEST(AdjustImage, DesaturateIsTheMonoImageAtOneAndTheInputAtZero) {
    Image in = colourful();
    EXPECT_TRUE(adjust::desaturate(in, 0).isSame(in));
    EXPECT_EQ(Pixels(adjust::desaturate(in, 1)).buffer.bytes, Pixels(adjust::mono(in)).buffer.bytes);
    // Half way, an opaque pixel lies half way between itself and its grey.
    Rgba c = Pixels(in).at(3, 3), g = Pixels(adjust::mono(in)).at(3, 3), h = Pixels(adjust::desaturate(in, 0.5)).at(3, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(h[i], (c[i] + g[i]) / 2.0, 1.0);
}

TEST(AdjustImage, SharpeningRaisesEdgeContrastWithoutADarkBorder) {
    // A vertical step from grey 100 to grey 150.
    Image step = makeImage(40, 20, [](auto x, auto) { return x < 20 ? Rgba{100, 100, 100, 255} : Rgba{150, 150, 150, 255}; });
    Pixels p(applyAdjustments(step, with(&AdjustmentsParams::setSharpen, 1)));
    EXPECT_LT(p.at(19, 10)[0], 100) << "dark side of the edge gets darker";
    EXPECT_GT(p.at(20, 10)[0], 150) << "light side gets lighter";
    // Pixels beyond the picture must not count as black: the outer columns would then lie on an
    // edge that is not in the picture and move away from 100 and 150.
    for (std::int64_t y = 0; y < p.height(); ++y) {
        EXPECT_TRUE(near(p.at(0, y), Rgba{100, 100, 100, 255}, 1)) << "left border, y=" << y;
        EXPECT_TRUE(near(p.at(39, y), Rgba{150, 150, 150, 255}, 1)) << "right border, y=" << y;
    }
    // These columns are at least 14 pixels from the step between 19 and 20, which keeps the step's
    // own overshoot out of the check on the top and bottom rows.
    for (std::int64_t x : {0, 5, 34, 39}) {
        EXPECT_TRUE(near(p.at(x, 0), Pixels(step).at(x, 0), 1)) << "top border, x=" << x;
        EXPECT_TRUE(near(p.at(x, 19), Pixels(step).at(x, 19), 1)) << "bottom border, x=" << x;
    }
}

struct PixelCase {
    const char* name;
    std::function<Image(const Image&)> op;
    Rgba in;
    Rgba out;
    int tolerance;
};
class SingleFilter : public ::testing::TestWithParam<PixelCase> {};
TEST_P(SingleFilter, ChangesAFlatColourAsExpected) {
    const auto& c = GetParam();
    Image in = solidImage(6, 6, c.in);
    Rgba got = Pixels(c.op(in)).at(3, 3);
    EXPECT_TRUE(near(got, c.out, c.tolerance))
        << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " " << int(got[3]);
}
// Strengths are fractions of the full range: brightness 0.2 adds 0.2 * 255 = 51, so 100 becomes
// 151, and 0.5 adds 127.5, so 10 becomes 138 after rounding while 200 stops at 255. Contrast 2
// doubles the distance from mid grey, which takes 64 to about 0 and 191 to about 255. An opacity
// above 1 acts as 1, so alpha 100 stays 100.
INSTANTIATE_TEST_SUITE_P(AdjustImage, SingleFilter,
    ::testing::Values(
        PixelCase{"brightness_adds", [](const Image& i) { return adjust::brightness(i, 0.2); }, {100, 100, 100, 255}, {151, 151, 151, 255}, 0},
        PixelCase{"brightness_clamps", [](const Image& i) { return adjust::brightness(i, 0.5); }, {200, 10, 100, 255}, {255, 138, 228, 255}, 0},
        PixelCase{"contrast_about_mid_grey", [](const Image& i) { return adjust::contrast(i, 2); }, {64, 191, 128, 255}, {0, 255, 128, 255}, 1},
        PixelCase{"sepia_full", [](const Image& i) { return adjust::sepia(i, 1); }, {100, 100, 100, 255}, {135, 120, 94, 255}, 1},
        PixelCase{"opacity_halves_alpha_only", [](const Image& i) { return adjust::opacity(i, 0.5); }, {10, 20, 30, 255}, {10, 20, 30, 128}, 0},
        PixelCase{"opacity_clamped", [](const Image& i) { return adjust::opacity(i, 3); }, {10, 20, 30, 100}, {10, 20, 30, 100}, 0},
        PixelCase{"mono_of_grey_is_grey", [](const Image& i) { return adjust::mono(i); }, {77, 77, 77, 255}, {77, 77, 77, 255}, 0},
        PixelCase{"vibrance_zero_changes_nothing", [](const Image& i) { return adjust::vibrance(i, 0); }, {120, 90, 60, 255}, {120, 90, 60, 255}, 0},
        PixelCase{"blur_of_flat_is_flat_to_the_edge", [](const Image& i) { return adjust::blur(i, 3); }, {90, 140, 190, 180}, {90, 140, 190, 180}, 1},
        PixelCase{"desaturate_keeps_alpha", [](const Image& i) { return adjust::desaturate(i, 1); }, {200, 200, 200, 100}, {200, 200, 200, 100}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdjustImage, VibranceMovesWeakColoursMoreThanStrongOnes) {
    // The gap between the strongest and weakest channel stands for colourfulness: 140 - 100 = 40
    // for the muted colour and 240 - 20 = 220 for the vivid one.
    auto spread = [](Rgba c) { return int(std::max({c[0], c[1], c[2]})) - int(std::min({c[0], c[1], c[2]})); };
    Rgba muted{140, 120, 100, 255}, vivid{240, 30, 20, 255};
    Rgba m = Pixels(adjust::vibrance(solidImage(4, 4, muted), 0.5)).at(1, 1);
    Rgba v = Pixels(adjust::vibrance(solidImage(4, 4, vivid), 0.5)).at(1, 1);
    // Gains are ratios because the two colours start from very different spreads. A muted gain
    // above 1.2 means that its spread of 40 grows beyond 48.
    double mutedGain = double(spread(m)) / spread(muted), vividGain = double(spread(v)) / spread(vivid);
    EXPECT_GT(mutedGain, 1.2);
    EXPECT_GT(mutedGain, vividGain);
    Rgba less = Pixels(adjust::vibrance(solidImage(4, 4, muted), -0.5)).at(1, 1);
    EXPECT_LT(spread(less), spread(muted));
}

TEST(AdjustImage, ZeroAndNonFiniteParametersReturnTheInput) {
    Image in = colourful();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero leaves the picture alone even for adjust::contrast, although the neutral contrast in
    // AdjustmentsParams is 1.
    for (double v : {0.0, nan}) {
        EXPECT_TRUE(adjust::brightness(in, v).isSame(in)) << v;
        EXPECT_TRUE(adjust::contrast(in, v).isSame(in)) << v;
        EXPECT_TRUE(adjust::sepia(in, v).isSame(in)) << v;
        EXPECT_TRUE(adjust::sharpen(in, v).isSame(in)) << v;
        EXPECT_TRUE(adjust::blur(in, v).isSame(in)) << v;
    }
    // Opacity gets no zero case here because it scales alpha, as 0.5 turning 255 into 128 shows,
    // so zero is not its neutral value.
    EXPECT_TRUE(adjust::opacity(in, nan).isSame(in));
    EXPECT_TRUE(adjust::vibrance(in, nan).isSame(in));
    EXPECT_EQ(applyAdjustments(in, with(&AdjustmentsParams::setBrightness, nan)).size(), in.size());
}

} // namespace

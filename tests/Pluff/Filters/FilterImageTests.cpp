/*
 * Checks the conversion between stored pictures and the working image, which holds linear light in
 * floating point with straight alpha. Pictures enter through fromImage, where sRGB is decoded, and
 * leave through toImage, which encodes, clamps and rounds. In between, values may lie outside 0 to
 * 1.
 */
#include "Pluff/Filters/FilterImage.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

using test::linearAt;

// The 256 columns run through each 8-bit value in red, green and alpha, and no difference at all
// is allowed.
TEST(FilterImage, EightBitPicturesSurviveTheRoundTripExactly) {
    Image picture = test::makeImage(256, 2, [](std::int64_t x, std::int64_t y) {
        auto v = std::uint8_t(x);
        return test::Rgba{v, std::uint8_t(255 - v), std::uint8_t(y * 200), std::uint8_t(x)};
    });
    Image back = FilterImage::fromImage(picture).toImage(8);
    EXPECT_EQ(test::maxDifference(picture, back), 0);
}

TEST(FilterImage, SixteenBitPicturesKeepTheirDepth) {
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < 64; ++i) {
        // Runs from 7 to 63007 in steps that 8 bits cannot hold, so a detour through 8 bits would
        // be far outside the tolerance of 1.
        auto v = std::uint16_t(i * 1000 + 7);
        samples.insert(samples.end(), {v, std::uint16_t(65535 - v), 1234, 65535});
    }
    Image picture = Image::fromPixels({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2},
                                      {64, 1}, 0, AlphaMode::straight, 16);
    Image back = FilterImage::fromImage(picture).toImage(16);
    ASSERT_EQ(back.bitsPerSample(), 16);
    PixelBuffer a = picture.rgba16(), b = back.rgba16();
    auto* pa = reinterpret_cast<const std::uint16_t*>(a.bytes.data());
    auto* pb = reinterpret_cast<const std::uint16_t*>(b.bytes.data());
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(pa[i], pb[i], 1) << i;
}

TEST(FilterImage, DecodesSRGBToLinearLight) {
    FilterImage w = FilterImage::fromImage(test::solidImage(2, 2, {255, 188, 0, 255}));
    test::Linear p = linearAt(w, 1, 1);
    EXPECT_NEAR(p[0], 1.0, 1e-6);
    EXPECT_NEAR(p[1], linearFromSRGB(188 / 255.0), 1e-6);
    // 188/255 is about 0.737 encoded, which decodes to about 0.503.
    EXPECT_NEAR(p[1], 0.5, 0.01);
    EXPECT_NEAR(p[2], 0.0, 1e-9);
    EXPECT_NEAR(p[3], 1.0, 1e-9);
    // An opaque picture gets an opaque alpha band, and leaves without one when asked.
    EXPECT_FALSE(w.toImage(8, false).hasAlpha());
    EXPECT_TRUE(w.toImage(8, true).hasAlpha());
}

TEST(FilterImage, TransferCurvesAreInversesEvenOutsideTheUnitRange) {
    // 0.002 lies on the straight part of the sRGB curve near black, 0.04 and above on the power
    // part.
    for (double v : {-0.5, 0.0, 0.002, 0.04, 0.2, 0.5, 1.0, 1.7})
        EXPECT_NEAR(linearFromSRGB(encodedSRGB(v)), v, 1e-12) << v;
    FilterImage w = test::linearSolid(1, 1, {-0.25, 0.2, 1.5, 1});
    vips::VImage round = linearFromSRGB(encodedSRGB(w.rgb()));
    std::vector<double> p = round.getpoint(0, 0);
    EXPECT_NEAR(p[0], -0.25, 1e-5);
    EXPECT_NEAR(p[1], 0.2, 1e-5);
    EXPECT_NEAR(p[2], 1.5, 1e-5);
}

TEST(FilterImage, ValuesOutsideTheRangeAreClampedOnlyOnTheWayBack) {
    FilterImage w = test::linearSolid(1, 1, {2.0, -1.0, 0.5, 1.5});
    test::Pixels px(w.toImage(8));
    // Red 2.0 and alpha 1.5 clamp to 255 and green -1.0 to 0. Linear 0.5 encodes to about 0.7354,
    // and times 255 that rounds to 188.
    EXPECT_EQ(px.at(0, 0), (test::Rgba{255, 0, 188, 255}));
}

TEST(FilterImage, DissolveMixesPremultipliedPixels) {
    FilterImage a = test::linearSolid(2, 2, {1, 0, 0, 1});
    FilterImage b = test::linearSolid(2, 2, {0, 0, 1, 0}); // transparent blue lends no blue
    test::Linear half = linearAt(dissolve(a, b, 0.5), 0, 0);
    // Premultiplied, the mix is red 0.5 with alpha 0.5, and dividing by alpha gives red 1 again.
    // Mixing straight values would give half red and half blue.
    EXPECT_NEAR(half[0], 1.0, 1e-6);
    EXPECT_NEAR(half[2], 0.0, 1e-6);
    EXPECT_NEAR(half[3], 0.5, 1e-6);
    EXPECT_TRUE(dissolve(a, b, 0).isSame(a));
    EXPECT_TRUE(dissolve(a, b, 1).isSame(b));
}

TEST(FilterImage, FullyTransparentPixelsHaveNoColour) {
    vips::VImage premultiplied = vips::VImage::black(1, 1, vips::VImage::option()->set("bands", 4)).cast(VIPS_FORMAT_FLOAT);
    test::Linear p = linearAt(FilterImage::fromPremultiplied(premultiplied), 0, 0);
    // Dividing by an alpha of 0 would leave NaN, which is not equal to 0.
    for (double v : p) EXPECT_EQ(v, 0.0);
}

TEST(FilterImage, EmptyStaysEmpty) {
    FilterImage empty = FilterImage::fromImage(Image());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.toImage().isEmpty());
    // One zero side is enough to make an image empty.
    EXPECT_TRUE(FilterImage::solid({0, 3}, {}).isEmpty());
}

} // namespace
} // namespace pluff

/*
 * Checks the tone filters and the blurs on small pictures whose results can be worked out by hand.
 * Input goes through render(), or straight through blurred(), and single pixels are read back as
 * linear values, so the expected numbers are plain arithmetic on light rather than on encoded
 * bytes. Where a filter has nothing to do, the tests ask for the same image back, not just an
 * equal one. A parameterised suite runs the gaussian, box and disc blurs at a small and a wide
 * radius; zoom has tests of its own.
 */
#include "Pluff/Filters/BlurFilters.h"
#include "Pluff/Filters/ColorFilters.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

using test::Linear;
using test::linearAt;
using test::linearSolid;

// One stop multiplies colour by 2, so 0.2 becomes 0.4, while alpha stays at 1.
TEST(ToneFilters, ExposureOfOneStopDoublesLinearLight) {
    Linear out = linearAt(render(linearSolid(2, 2, {0.2, 0.1, 0.05, 1}), ExposureAdjustParams{1}, nullptr), 0, 0);
    EXPECT_NEAR(out[0], 0.4, 1e-6);
    EXPECT_NEAR(out[1], 0.2, 1e-6);
    EXPECT_NEAR(out[2], 0.1, 1e-6);
    EXPECT_NEAR(out[3], 1.0, 1e-6);
}

// The power 0.5 is a square root: 0.25 gives 0.5. A negative value keeps its sign and the power
// acts on its size, so -0.25 gives -0.5. Alpha is left out, as its unchanged 0.5 shows.
TEST(ToneFilters, GammaPowerActsOnLinearLight) {
    Linear out = linearAt(render(linearSolid(2, 2, {0.25, 0.0, -0.25, 0.5}), GammaAdjustParams{0.5}, nullptr), 0, 0);
    EXPECT_NEAR(out[0], 0.5, 1e-6);
    EXPECT_NEAR(out[1], 0.0, 1e-6);
    EXPECT_NEAR(out[2], -0.5, 1e-6); // mirrored below 0, never NaN
    EXPECT_NEAR(out[3], 0.5, 1e-6);
}

// Each channel is divided by the white point's: 0.2 / 0.5 = 0.4 for red, while green and blue are
// divided by 1.
TEST(ToneFilters, WhitePointHalfRedDoublesRed) {
    WhitePointAdjustParams p;
    p.color = {0.5, 1, 1, 1};
    Linear out = linearAt(render(linearSolid(2, 2, {0.2, 0.3, 0.4, 1}), p, nullptr), 0, 0);
    EXPECT_NEAR(out[0], 0.4, 1e-6);
    EXPECT_NEAR(out[1], 0.3, 1e-6);
    EXPECT_NEAR(out[2], 0.4, 1e-6);
}

// The gain for a zero channel is capped at 1024, so red becomes 0.2 * 1024 = 204.8 instead of
// infinity. A NaN channel counts as 1 and leaves blue alone.
TEST(ToneFilters, WhitePointOfZeroStaysFinite) {
    WhitePointAdjustParams p;
    p.color = {0, 1, std::nan(""), 1};
    Linear out = linearAt(render(linearSolid(2, 2, {0.2, 0.3, 0.4, 1}), p, nullptr), 0, 0);
    EXPECT_NEAR(out[0], 0.2 * 1024, 1e-3);
    EXPECT_NEAR(out[2], 0.4, 1e-6);
}

// The default rows are the identity, so only the bias of 0.03 shows, and only in red.
TEST(ToneFilters, MatrixBiasAdds) {
    ColorMatrixParams p;
    p.biasVector = {0.03, 0, 0, 0};
    Linear out = linearAt(render(linearSolid(2, 2, {0.2, 0.3, 0.4, 1}), p, nullptr), 0, 0);
    EXPECT_NEAR(out[0], 0.23, 1e-6);
    EXPECT_NEAR(out[1], 0.3, 1e-6);
}

TEST(ToneFilters, MatrixRowsMixChannels) {
    ColorMatrixParams p;
    p.rVector = {0, 0, 1, 0}; // red takes blue
    p.aVector = {0, 0, 0, 0.5};
    Linear out = linearAt(render(linearSolid(2, 2, {0.2, 0.3, 0.4, 1}), p, nullptr), 0, 0);
    EXPECT_NEAR(out[0], 0.4, 1e-6);
    EXPECT_NEAR(out[3], 0.5, 1e-6);
    FilterImage same = linearSolid(2, 2, {0.2, 0.3, 0.4, 1});
    // Default parameters must hand the input through as the same image.
    EXPECT_TRUE(render(same, ColorMatrixParams{}, nullptr).isSame(same));
}

TEST(ToneFilters, ColorControls) {
    FilterImage colour = linearSolid(2, 2, {0.6, 0.2, 0.1, 1});
    // The weighted sum is 0.12756 + 0.14304 + 0.00722 = 0.27782, the grey that all three channels
    // take at saturation 0.
    const double y = 0.2126 * 0.6 + 0.7152 * 0.2 + 0.0722 * 0.1;
    Linear grey = linearAt(render(colour, ColorControlsParams{0, 0, 1}, nullptr), 0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(grey[i], y, 1e-6);
    Linear brighter = linearAt(render(colour, ColorControlsParams{1, 0.1, 1}, nullptr), 0, 0);
    EXPECT_NEAR(brighter[0], 0.7, 1e-6);
    // Contrast 2 doubles the distance from 0.5: 0.6 goes to 0.7 and 0.2 goes to -0.1. The negative
    // value is kept, not clamped.
    Linear contrasty = linearAt(render(colour, ColorControlsParams{1, 0, 2}, nullptr), 0, 0);
    EXPECT_NEAR(contrasty[0], 0.7, 1e-6);
    EXPECT_NEAR(contrasty[1], -0.1, 1e-6);
}

TEST(ToneFilters, NonFiniteParametersCountAsIdentities) {
    FilterImage input = linearSolid(2, 2, {0.2, 0.3, 0.4, 1});
    EXPECT_TRUE(render(input, ExposureAdjustParams{std::nan("")}, nullptr).isSame(input));
    EXPECT_TRUE(render(input, GammaAdjustParams{INFINITY}, nullptr).isSame(input));
    EXPECT_TRUE(render(input, ColorControlsParams{NAN, NAN, NAN}, nullptr).isSame(input));
}

// Rendering tolerates such a value, as the test above shows, but encoding refuses it, so it can't
// end up in saved settings.
TEST(ToneFilters, NonFiniteValuesCannotBeSaved) {
    OVFilterExposureAdjust filter;
    filter.setParams({std::nan("")});
    EXPECT_THROW(filter.encode(), Error);
}

// --- blurs

struct BlurCase {
    const char* name;
    BlurKind kind;
    double radius;
};

class Blur : public ::testing::TestWithParam<BlurCase> {};

// A blur that read black or transparent pixels beyond the border would darken the corners or lower
// their alpha. The four corners and one inner point must keep their values.
TEST_P(Blur, ASolidPictureStaysSolidToItsEdges) {
    FilterImage input = linearSolid(40, 30, {0.5, 0.25, 0.125, 1});
    FilterImage out = blurred(input, GetParam().kind, GetParam().radius);
    ASSERT_EQ(out.size(), input.size());
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}, {20, 15}}) {
        Linear p = linearAt(out, x, y);
        EXPECT_NEAR(p[0], 0.5, 1e-4) << x << "," << y;
        EXPECT_NEAR(p[2], 0.125, 1e-4);
        EXPECT_NEAR(p[3], 1.0, 1e-4);
    }
}

TEST_P(Blur, SoftensAnEdge) {
    // Left half black, right half white.
    FilterImage input = FilterImage::fromImage(test::makeImage(60, 40, [](std::int64_t x, std::int64_t) {
        return x < 30 ? test::Rgba{0, 0, 0, 255} : test::Rgba{255, 255, 255, 255};
    }));
    FilterImage out = blurred(input, GetParam().kind, GetParam().radius);
    // Column 29 is the last black one, so light found there has come across the edge.
    Linear nearEdge = linearAt(out, 29, 20);
    EXPECT_GT(nearEdge[0], 0.02);
    EXPECT_LT(nearEdge[0], 0.98);
    EXPECT_LT(linearAt(out, 0, 20)[0], nearEdge[0]);
    // Column 0 lies 30 columns from the white half. Only the small radii are sure to leave it
    // black; the wide ones need merely be darker there than at the edge.
    if (GetParam().radius < 10) {
        EXPECT_NEAR(linearAt(out, 0, 20)[0], 0.0, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(BlurFilters, Blur,
                         ::testing::Values(BlurCase{"gaussian", BlurKind::gaussian, 3},
                                           BlurCase{"wide_gaussian", BlurKind::gaussian, 25},
                                           BlurCase{"box", BlurKind::box, 3}, BlurCase{"wide_box", BlurKind::box, 30},
                                           BlurCase{"disc", BlurKind::disc, 4},
                                           BlurCase{"wide_disc", BlurKind::disc, 22}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names are matched with their case. A name that matches no blur gives back the input unchanged,
// and so does an empty one.
TEST(BlurFilters, NamesSelectTheBlurAndUnknownNamesDrawNothing) {
    EXPECT_EQ(blurFilterNames().back(), "OVFilterZoomBlur");
    for (const auto& name : blurFilterNames()) EXPECT_TRUE(blurKind(name)) << name;
    FilterImage input = FilterImage::fromImage(test::testPicture());
    for (const char* name : {"", "CIMotionBlur", "cigaussianblur"}) {
        BlurParams p{5, name, false};
        EXPECT_TRUE(render(input, p, nullptr).isSame(input)) << name;
    }
    EXPECT_FALSE(render(input, BlurParams{5, "CIGaussianBlur", false}, nullptr).isSame(input));
}

// With scaling on, the radius counts thousandths of the long edge: 3 * 2000 / 1000 = 6 pixels. The
// short edge of 10 plays no part.
TEST(BlurFilters, RadiusScalesWithTheLongEdgeWhenAsked) {
    FilterImage image = linearSolid(2000, 10, {0, 0, 0, 1});
    EXPECT_DOUBLE_EQ(blurRadiusInPixels(3, true, image), 6);
    EXPECT_DOUBLE_EQ(blurRadiusInPixels(3, false, image), 3);
}

TEST(BlurFilters, HostileRadiiAreBounded) {
    FilterImage input = FilterImage::fromImage(test::testPicture(32, 24));
    for (double r : {1e300, double(INFINITY), -5.0}) {
        for (BlurKind kind : {BlurKind::gaussian, BlurKind::box, BlurKind::disc, BlurKind::zoom}) {
            FilterImage out = blurred(input, kind, r);
            ASSERT_EQ(out.size(), input.size());
            // libvips computes lazily, so avg() is what makes the pixels be worked out. A NaN or
            // an infinity in the result would show up in the average.
            EXPECT_TRUE(std::isfinite(out.vips().avg()));
        }
    }
    // NaN has no nearest usable radius, so it means no blur, whereas infinite and negative radii
    // still give a picture of the same size.
    EXPECT_TRUE(blurred(input, BlurKind::gaussian, std::nan("")).isSame(input));
    ZoomBlurParams zoom{1e9, {NAN, 1e300}};
    EXPECT_TRUE(std::isfinite(render(input, zoom, nullptr).vips().avg()));
}

TEST(BlurFilters, ZoomBlurKeepsItsCentreAndStreaksTheCorners) {
    // A white dot ring around the middle on black: the centre stays, the rest smears outward.
    FilterImage input = FilterImage::fromImage(test::makeImage(81, 81, [](std::int64_t x, std::int64_t y) {
        // Draws vertical stripes, four columns white and four black. Column 40 is white since 40 %
        // 8 is 0, and so is column 2.
        const bool stripe = x % 8 < 4;
        return stripe ? test::Rgba{255, 255, 255, 255} : test::Rgba{0, 0, 0, 255};
    }));
    FilterImage out = render(input, ZoomBlurParams{30, {0.5, 0.5}}, nullptr);
    EXPECT_NEAR(linearAt(out, 40, 40)[0], linearAt(input, 40, 40)[0], 1e-4);
    // Along the horizontal through the centre the stripes blur; along the vertical they don't.
    Linear corner = linearAt(out, 2, 40);
    EXPECT_GT(corner[0], 0.1);
    EXPECT_LT(corner[0], 0.9);
    // Above the centre the streak runs along column 40, which has one colour from top to bottom,
    // so the smear changes next to nothing.
    EXPECT_NEAR(linearAt(out, 40, 2)[0], linearAt(input, 40, 2)[0], 0.02);
}

TEST(BlurFilters, UnsharpMaskRaisesEdgeContrast) {
    FilterImage input = FilterImage::fromImage(test::makeImage(40, 20, [](std::int64_t x, std::int64_t) {
        return x < 20 ? test::Rgba{60, 60, 60, 255} : test::Rgba{180, 180, 180, 255};
    }));
    // Columns 19 and 20 are the two sides of the edge: the dark side must get darker and the light
    // side lighter. Column 2 is too far from the edge to change.
    FilterImage out = render(input, UnsharpMaskParams{3, 1, false}, nullptr);
    EXPECT_LT(linearAt(out, 19, 10)[0], linearAt(input, 19, 10)[0] - 0.01);
    EXPECT_GT(linearAt(out, 20, 10)[0], linearAt(input, 20, 10)[0] + 0.01);
    EXPECT_NEAR(linearAt(out, 2, 10)[0], linearAt(input, 2, 10)[0], 1e-3);
}

TEST(BlurFilters, BlurKeepsTransparentPixelsFromLendingColour) {
    // Opaque red beside fully transparent green: the blur shows no green.
    FilterImage input = FilterImage::fromImage(test::makeImage(20, 10, [](std::int64_t x, std::int64_t) {
        return x < 10 ? test::Rgba{255, 0, 0, 255} : test::Rgba{0, 255, 0, 0};
    }));
    // Column 10 is the first transparent one. It gains part of the red side's alpha, but green
    // must stay at 0, which calls for weighting colour by alpha before the averaging.
    Linear p = linearAt(blurred(input, BlurKind::gaussian, 3), 10, 5);
    EXPECT_NEAR(p[1], 0.0, 1e-5);
    EXPECT_GT(p[3], 0.1);
    EXPECT_LT(p[3], 0.9);
}

} // namespace
} // namespace pluff

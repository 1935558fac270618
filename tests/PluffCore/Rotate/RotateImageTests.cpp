/*
 * Checks quarter turns pixel by pixel and free-angle straightening through geometry and corner
 * samples. Quarter turns move a single marked pixel, which reveals both direction and mirroring.
 * Straightening crops to a smaller frame, so its tests look for corners that stay opaque and
 * bright, and follow a dot to the place where trigonometry puts it. Both operations must return
 * the input itself when the angle comes to nothing.
 */
#include "PluffCore/Rotate/RotateImage.h"
#include "PluffCore/Rotate/Straighten.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pluff;
using namespace pluff::test;

namespace {

constexpr Rgba mark{250, 10, 10, 255}, ground{40, 120, 200, 255};

Image marked4x2() { return makeImage(4, 2, [](auto x, auto y) { return x == 0 && y == 0 ? mark : ground; }); }

// Size and mark position describe the result, with y pointing down and the origin at the top left.
struct TurnCase {
    const char* name;
    int degrees;
    PixelSize size;
    std::int64_t markX, markY;
};
class Turn : public ::testing::TestWithParam<TurnCase> {};
TEST_P(Turn, MovesTheTopLeftMarkClockwise) {
    const auto& c = GetParam();
    Image out = applyRotation(marked4x2(), c.degrees);
    // Stops the test on a wrong size, since the loop below takes its bounds from the output.
    ASSERT_EQ(out.size(), c.size);
    Pixels p(out);
    for (std::int64_t y = 0; y < p.height(); ++y)
        for (std::int64_t x = 0; x < p.width(); ++x)
            EXPECT_EQ(p.at(x, y), (x == c.markX && y == c.markY) ? mark : ground) << x << "," << y;
}
// In the 4×2 source a clockwise quarter sends (x, y) to (1 - y, x), so the mark at (0, 0) lands at
// (1, 0). Three quarters send it to (y, 3 - x), which is (0, 3). An angle of 45 rounds up to a
// quarter.
INSTANTIATE_TEST_SUITE_P(Rotate, Turn,
    ::testing::Values(TurnCase{"quarter", 90, {2, 4}, 1, 0}, TurnCase{"half", 180, {4, 2}, 3, 1},
                      TurnCase{"three_quarters", 270, {2, 4}, 0, 3}, TurnCase{"forty_five_is_quarter", 45, {2, 4}, 1, 0},
                      TurnCase{"minus_quarter", -90, {2, 4}, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RotateImage, FullTurnsReturnTheInputAndFourQuartersComeBack) {
    Image in = marked4x2();
    for (int d : {0, 360, -360, 44}) EXPECT_TRUE(applyRotation(in, d).isSame(in)) << d;
    Image back = in;
    for (int i = 0; i < 4; ++i) back = applyRotation(back, 90);
    // Byte equality holds because quarter turns only move pixels; resampling would leave
    // differences after four passes.
    EXPECT_EQ(Pixels(back).buffer.bytes, Pixels(in).buffer.bytes);
    EXPECT_TRUE(applyRotation(Image(), 90).isEmpty());
}

// A photo-sized opaque image without dark pixels, made by libvips directly.
Image photo(int w, int h) {
    // xyz stores x in band 0 and y in band 1. The linear steps turn them into red from 140 to
    // below 240 and green from 120 to below 220; blue is a constant 180.
    vips::VImage xy = vips::VImage::xyz(w, h);
    vips::VImage r = xy.extract_band(0).linear(100.0 / w, 140.0);
    vips::VImage g = xy.extract_band(1).linear(100.0 / h, 120.0);
    vips::VImage rgb = r.bandjoin(g).bandjoin(vips::VImage::black(w, h).linear(1.0, 180.0)).cast(VIPS_FORMAT_UCHAR);
    return Image(rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).copy_memory());
}

TEST(RotateImage, StraightenKeepsTheFrameWithOpaqueCorners) {
    Image out = applyStraighten(photo(4000, 3000), 1);
    // The frame keeps the 4:3 shape and must fit inside the turned picture. The height limits it:
    // 3000 / (3000 cos 1° + 4000 sin 1°) is about 0.9774, giving 3909.6×2932.2, cut to 3909×2932.
    ASSERT_EQ(out.size(), (PixelSize{3909, 2932}));
    Pixels p(out);
    for (auto [x, y] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {3908, 0}, {0, 2931}, {3908, 2931}}) {
        Rgba c = p.at(x, y);
        EXPECT_EQ(c[3], 255) << x << "," << y;
        EXPECT_GE(std::min({c[0], c[1], c[2]}), 115) << "dark corner at " << x << "," << y;
    }
}

TEST(RotateImage, StraightenWithAlphaKeepsCornersOpaque) {
    Image in = makeImage(300, 200, [](auto x, auto y) { return Rgba{200, 180, 160, 255}; });
    Pixels p(applyStraighten(in, -7.5));
    for (auto [x, y] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {p.width() - 1, 0}, {0, p.height() - 1},
                        {p.width() - 1, p.height() - 1}})
        EXPECT_TRUE(near(p.at(x, y), Rgba{200, 180, 160, 255}, 1)) << x << "," << y;
}

TEST(RotateImage, StraightenTurnsClockwiseAboutTheCentre) {
    // A bright 3×3 dot right of the centre of a dark image.
    Image in = makeImage(200, 100, [](auto x, auto y) {
        return (x >= 149 && x <= 151 && y >= 49 && y <= 51) ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    });
    Image out = applyStraighten(in, 10);
    Size frame = Straighten::frameSize({200, 100}, 10);
    ASSERT_EQ(out.size().size(), frame);
    // Where the dot's centre lands: rotated about (100, 50), then moved into the centred frame.
    const double x0 = std::round((200 - frame.width) / 2), y0 = (100 - frame.height) - std::round((100 - frame.height) / 2);
    const double t = 10 * 3.141592653589793 / 180;
    // The dot's centre pixel (150, 50) has its middle at (150.5, 50.5), hence the offsets 50.5 and
    // 0.5 from the centre; the final -0.5 converts back to a pixel index. The result is about
    // (124.1, 46.8). An anticlockwise turn would put the dot near row 29.
    const double ex = 50.5 * std::cos(t) - 0.5 * std::sin(t) + 100 - x0 - 0.5;
    const double ey = 50.5 * std::sin(t) + 0.5 * std::cos(t) + 50 - y0 - 0.5;
    Pixels p(out);
    std::int64_t bx = 0, by = 0;
    // Starting below zero makes the first pixel count even when it is black.
    int best = -1;
    for (std::int64_t y = 0; y < p.height(); ++y)
        for (std::int64_t x = 0; x < p.width(); ++x)
            if (p.at(x, y)[0] > best) best = p.at(x, y)[0], bx = x, by = y;
    EXPECT_NEAR(double(bx), ex, 1.0);
    EXPECT_NEAR(double(by), ey, 1.0);
}

TEST(RotateImage, StraightenReturnsTheInputWhenNothingToDo) {
    Image in = makeImage(30, 20, [](auto, auto) { return ground; });
    // Angles move in steps of a tenth of a degree, so 0.04 rounds to zero.
    EXPECT_TRUE(applyStraighten(in, 0.04).isSame(in));
    EXPECT_TRUE(applyStraighten(in, std::numeric_limits<double>::quiet_NaN()).isSame(in));
    EXPECT_TRUE(applyStraighten(in, -std::numeric_limits<double>::infinity()).isSame(in));
    EXPECT_TRUE(applyStraighten(Image(), 5).isEmpty());
    // A square's frame side is 100 / (cos a + sin a), about 70.98 at 50° and 70.7 at 45°, cut to
    // 70.
    EXPECT_EQ(applyStraighten(makeImage(100, 100, [](auto, auto) { return ground; }), 50).size(), (PixelSize{70, 70}));
}

} // namespace

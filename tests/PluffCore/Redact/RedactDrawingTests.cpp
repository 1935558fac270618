/*
 * Draws marks on small generated images with applyRedactions and compares the result pixel by
 * pixel with the input, or with geometry worked out on its own in the test. The local makeImage,
 * noise and mark build the inputs, and Pixels reads images back for comparison. Later tests hand
 * applyRedactions a second image to take the marked pixels from, and check that the result stays
 * the same, how much of that copy is read and what happens when it is damaged. Mark rectangles are
 * fractions of the image with a top-left origin, and angles are radians.
 */
#include "PluffCore/Redact/RedactDrawing.h"

#include "PluffCore/Image/ImageWork.h"

#include "PluffCore/Redact/RedactGeometry.h"
#include "PluffCore/Redact/RedactParams.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <set>

using namespace pluff;

namespace {

using test::Pixels;
using test::Rgba;

// The casts keep only the low eight bits, so callers must stay within 0 to 255. The steepest ramp
// used here peaks at 29 × 7 = 203.
Rgba rgba(int r, int g, int b, int a = 255) { return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)}; }

// An 8-bit image whose pixel (x, y) is `colour(x, y)`; opaque RGB unless `alpha`.
Image makeImage(int width, int height, const std::function<Rgba(int, int)>& colour, bool alpha = false) {
    // The fixture hands the callback 64-bit coordinates and asks for four channels. Without alpha,
    // the first three bands are cut out afterwards, so the fourth value of the callback's colour
    // is lost.
    Image image = test::makeImage(width, height, [&](std::int64_t x, std::int64_t y) { return colour(int(x), int(y)); });
    if (!alpha) image = Image(image.vips().extract_band(0, vips::VImage::option()->set("n", 3)));
    return image;
}

// Noise that differs from pixel to pixel, so copies and averages are easy to tell apart.
Rgba noise(int x, int y) {
    // Unsigned overflow wraps by definition, so the hash gives the same picture on each run and
    // platform with 32-bit unsigned. The three channels take separate bytes of it, so they differ
    // from one another too.
    unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return rgba(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF);
}

// Colour and amount keep the defaults of RedactAppearance. Tests that check a painted colour
// either set it themselves or expect the default orange, and the pixelation tests rely on the
// default amount of 0.5.
ResolvedRedaction mark(Rect rect, RedactStyle style, RedactShape shape = RedactShape::rectangle, double angle = 0) {
    ResolvedRedaction r;
    r.rect = rect;
    r.angle = angle;
    r.appearance.style = style;
    r.appearance.shape = shape;
    return r;
}

// A normalised rectangle from whole pixels (top-left origin) of a width × height image.
Rect pixels(double x, double y, double w, double h, double width, double height) {
    // The division and the later multiplication by the image size can leave a tiny rounding error.
    // A cover that rounds outward would then take in one more pixel, so tests that need exact
    // edges use power-of-two image sizes.
    return {x / width, y / height, w / width, h / height};
}

// isSame asks for the very same image, not merely equal pixels, so a caller can tell cheaply that
// nothing was drawn.
TEST(RedactDrawing, NothingToDrawReturnsTheInputItself) {
    Image image = makeImage(20, 10, noise);
    EXPECT_TRUE(applyRedactions(image, {}).isSame(image));
    // Wholly outside, or turned and thinner than a pixel.
    EXPECT_TRUE(applyRedactions(image, {mark({1.5, 0.2, 0.3, 0.3}, RedactStyle::solid)}).isSame(image));
    // 0.02 × 20 is 0.4 pixels wide. Only a turned mark this thin is dropped: an upright one still
    // covers each pixel it touches, as the narrow-mark test below shows.
    EXPECT_TRUE(applyRedactions(image, {mark({0.2, 0.2, 0.02, 0.5}, RedactStyle::solid, RedactShape::rectangle, 0.5)}).isSame(image));
    EXPECT_TRUE(applyRedactions(Image(), {mark({0, 0, 1, 1}, RedactStyle::solid)}).isEmpty());
}

// The small offsets of 0.001 push the far edges just over a pixel boundary, so the last column and
// row are touched by only 0.04 and 0.03 of a pixel and must still be painted in full. The colour's
// alpha of 0.5 must not let the picture show through.
TEST(RedactDrawing, SolidCoverIsOpaqueAndCoversEveryTouchedPixel) {
    for (bool alpha : {false, true}) {
        Image image = makeImage(40, 30, [](int x, int y) { return rgba(x * 5, y * 7, 100, 128); }, alpha);
        ResolvedRedaction m = mark({0.2 + 0.001, 0.3 + 0.001, 0.5, 0.4}, RedactStyle::solid);
        m.appearance.color = Color::rgba(0, 0, 1, 0.5);
        Image out = applyRedactions(image, {m});
        EXPECT_EQ(out.size(), image.size());
        EXPECT_EQ(out.hasAlpha(), alpha);
        Pixels before(image), after(out);
        // x 8.04…28.04 → pixels 8…28; y 9.03…21.03 → pixels 9…21.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // Both ends are inclusive, giving 21 × 13 painted pixels for a box that measures
                // 20 × 12.
                bool inside = x >= 8 && x <= 28 && y >= 9 && y <= 21;
                // Alpha is compared as well. With an alpha channel the input holds 128, so the
                // cover has to raise it to 255; without one, Pixels is expected to report 255.
                if (inside) EXPECT_EQ(after.at(x, y), (Rgba{0, 0, 255, 255})) << x << "," << y << " alpha " << alpha;
                else EXPECT_EQ(after.at(x, y), before.at(x, y)) << x << "," << y << " alpha " << alpha;
            }
    }
}

// The mark runs from 5.1 to 5.11 on both axes, a hundredth of a pixel, yet pixel (5, 5) is filled
// completely and the neighbours to the left and above stay as they were.
TEST(RedactDrawing, NarrowAxisAlignedMarkCoversTheWholePixel) {
    Image image = makeImage(10, 10, noise);
    Image out = applyRedactions(image, {mark({0.51, 0.51, 0.001, 0.001}, RedactStyle::solid)});
    Pixels after(out), before(image);
    Rgba orange{250, 141, 13, 255};
    EXPECT_EQ(after.at(5, 5), orange);
    EXPECT_EQ(after.at(4, 5), before.at(4, 5));
    EXPECT_EQ(after.at(5, 4), before.at(5, 4));
}

// White leaves the picture untouched and black darkens it to 0.3 of its value, so a sample of 200
// becomes 60. Black therefore does not hide what lies under it. The colour's alpha of 0.2 is not
// used as a plain blend, which would leave 0.8.
TEST(RedactDrawing, HighlightMultipliesByTheTint) {
    Image image = makeImage(30, 30, noise);
    ResolvedRedaction white = mark({0, 0, 1, 1}, RedactStyle::highlight);
    white.appearance.color = Color::rgba(1, 1, 1, 1);
    ResolvedRedaction black = white;
    black.appearance.color = Color::rgba(0, 0, 0, 0.2);
    Pixels before(image), unchanged(applyRedactions(image, {white})), darker(applyRedactions(image, {black}));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            EXPECT_EQ(unchanged.at(x, y), before.at(x, y));
            // The tolerance of 0.51 allows for rounding to a whole sample value, plus a little for
            // floating-point error.
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(darker.at(x, y)[b], before.at(x, y)[b] * 0.3, 0.51) << x << "," << y;
        }
}

// The arguments are style, amount and the side length in pixels; the pixelation test below, with a
// 100 × 60 box and 20-pixel blocks, shows that the shorter side counts. Pixelation sets only the
// first number, blur sets both, and solid needs neither, so its plan equals the default one. The
// third case shows both numbers held at a minimum of 2 when the amount is 0.
TEST(RedactDrawing, FillPlans) {
    EXPECT_EQ(redactFillPlan(RedactStyle::pixelate, 0.5, 60), (RedactFillPlan{20, 0}));
    EXPECT_EQ(redactFillPlan(RedactStyle::blur, 0.5, 60), (RedactFillPlan{9, 18.75}));
    EXPECT_EQ(redactFillPlan(RedactStyle::blur, 0, 10), (RedactFillPlan{2, 2}));
    EXPECT_EQ(redactFillPlan(RedactStyle::solid, 0.5, 60), (RedactFillPlan{}));
}

// The shorter side of 60 at the default amount gives 20-pixel blocks, so the box holds 5 × 3 of
// them. Its corner at 32 is no multiple of 20, so a grid counted from the image's origin would
// fail here.
TEST(RedactDrawing, PixelationUsesBlocksAlignedToTheBoxCorner) {
    // Sizes whose fractions are exact in binary, so the box lands on whole pixels.
    const int w = 256, h = 128;
    Image image = makeImage(w, h, noise);
    Image out = applyRedactions(image, {mark(pixels(32, 32, 100, 60, w, h), RedactStyle::pixelate)});
    Pixels before(image), after(out);
    std::set<Rgba> blockColours;
    for (int by = 0; by < 3; ++by)
        for (int bx = 0; bx < 5; ++bx) {
            int x0 = 32 + bx * 20, y0 = 32 + by * 20;
            std::array<double, 3> mean{};
            for (int y = y0; y < y0 + 20; ++y)
                for (int x = x0; x < x0 + 20; ++x) {
                    EXPECT_EQ(after.at(x, y), after.at(x0, y0)) << "block " << bx << "," << by;
                    // Each block has 20 × 20 = 400 pixels, so dividing as they are added leaves
                    // the mean in the array.
                    for (int b = 0; b < 3; ++b) mean[b] += before.at(x, y)[b] / 400.0;
                }
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(after.at(x0, y0)[b], mean[b], 0.51);
            blockColours.insert(after.at(x0, y0));
        }
    // Without this check, one flat colour within each block could still pass for blocks that had
    // wrongly been given the same value.
    EXPECT_EQ(blockColours.size(), 15u) << "every block has its own mean";
    // These three pixels lie just outside the left, right and bottom edges: the box covers columns
    // 32 to 131 and rows 32 to 91.
    EXPECT_EQ(after.at(31, 40), before.at(31, 40));
    EXPECT_EQ(after.at(132, 91), before.at(132, 91));
    EXPECT_EQ(after.at(40, 92), before.at(40, 92));
}

// The inside is judged by how much neighbouring red samples differ, which drops sharply when noise
// is smoothed. The pixels just outside must be identical to the input, so the blur may not spread
// beyond the mark.
TEST(RedactDrawing, BlurHidesDetailInsideTheMarkOnly) {
    const int w = 256, h = 128;
    Image image = makeImage(w, h, noise);
    Image out = applyRedactions(image, {mark(pixels(32, 32, 100, 60, w, h), RedactStyle::blur)});
    Pixels before(image), after(out);
    // Noise has neighbouring differences of about 85 on average; blurred, they nearly vanish.
    double sum = 0;
    // Counted in the inner loop's header beside x, and declared out here so that the total
    // survives both loops: 50 rows of 89 differences make 4450. The ranges stay 5 pixels inside
    // the box, away from its edges.
    int count = 0;
    for (int y = 37; y < 87; ++y)
        for (int x = 37; x < 126; ++x, ++count) sum += std::abs(after.at(x + 1, y)[0] - after.at(x, y)[0]);
    EXPECT_LT(sum / count, 3.0);
    EXPECT_EQ(after.at(31, 40), before.at(31, 40));
    EXPECT_EQ(after.at(40, 92), before.at(40, 92));
}

// Whether the unit square of pixel (x, y) lies wholly inside the box turned about its centre, and
// how far its centre lies outside it.
struct TurnedBox {
    // Centre and half sizes are in pixels and the angle is in radians. With y pointing down, a
    // positive angle turns the box clockwise on screen.
    double cx, cy, hw, hh, angle;
    // Turns the point back by the angle about the centre, so that the box becomes upright and
    // centred on the origin. Both tests below then need only compare absolute coordinates with the
    // half sizes.
    Point upright(double x, double y) const {
        double dx = x - cx, dy = y - cy, c = std::cos(angle), s = std::sin(angle);
        return {dx * c + dy * s, -dx * s + dy * c};
    }
    // A box is convex, so a pixel whose four corners all lie inside it lies inside as a whole.
    bool containsPixel(int x, int y) const {
        for (auto [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
            Point p = upright(x + dx, y + dy);
            if (std::abs(p.x) > hw || std::abs(p.y) > hh) return false;
        }
        return true;
    }
    // The excess along each axis counts as zero within the half size, so the result is 0 inside,
    // the distance to the nearest side beside the box and the distance to the corner beyond a
    // corner.
    double distanceOutside(double x, double y) const {
        Point p = upright(x, y);
        return std::hypot(std::max(0.0, std::abs(p.x) - hw), std::max(0.0, std::abs(p.y) - hh));
    }
};

TEST(RedactDrawing, TurnedSolidCoversTheTurnedBoxAndLittleMore) {
    const int w = 120, h = 100;
    Image image = makeImage(w, h, noise);
    const double angle = 30 * std::numbers::pi / 180;
    ResolvedRedaction m = mark(pixels(30.3, 35.6, 60, 25, w, h), RedactStyle::solid, RedactShape::rectangle, angle);
    m.appearance.color = Color::rgba(0, 1, 0, 1);
    Pixels before(image), after(Image(applyRedactions(image, {m})));
    // Written out by hand from the mark: 30.3 + 60 / 2 = 60.3 and 35.6 + 25 / 2 = 48.1, with half
    // sizes 30 and 12.5.
    TurnedBox box{60.3, 48.1, 30, 12.5, angle};
    int inside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixels wholly inside must have the full colour, and those well outside must be
            // unchanged. Between them lies a band that is not checked, as the edge may blend
            // there: half a pixel's diagonal, about 0.7071, plus one pixel of leeway.
            if (box.containsPixel(x, y)) {
                ++inside;
                EXPECT_EQ(after.at(x, y), (Rgba{0, 255, 0, 255})) << x << "," << y;
            } else if (box.distanceOutside(x + 0.5, y + 0.5) > 1 + 0.7072) {
                EXPECT_EQ(after.at(x, y), before.at(x, y)) << x << "," << y;
            }
        }
    // Makes sure that the inner check really ran on many pixels and did not pass because none
    // qualified.
    EXPECT_GT(inside, 1300); // most of the 1500-pixel box
}

TEST(RedactDrawing, TurnedMarkIsPixelatedInItsOwnFrame) {
    // A quarter turn of a square box on whole pixels: the blocks are whole-pixel squares again.
    const int w = 100, h = 100;
    Image image = makeImage(w, h, noise);
    // The box is square, so a quarter turn about its centre at (50, 60) lands on the same pixels,
    // and its 20-pixel blocks fall on a known grid.
    ResolvedRedaction m = mark(pixels(20, 30, 60, 60, w, h), RedactStyle::pixelate, RedactShape::rectangle,
                               std::numbers::pi / 2);
    Pixels after(applyRedactions(image, {m}));
    for (int by = 0; by < 3; ++by)
        for (int bx = 0; bx < 3; ++bx) {
            int x0 = 20 + bx * 20, y0 = 30 + by * 20;
            // Leaves out the outermost pixel of each block, where sampling the turned picture may
            // mix two neighbouring blocks, and compares the inner 18 × 18 with the middle.
            for (int y = y0 + 1; y < y0 + 19; ++y)
                for (int x = x0 + 1; x < x0 + 19; ++x)
                    EXPECT_EQ(after.at(x, y), after.at(x0 + 10, y0 + 10)) << "block " << bx << "," << by;
        }
}

TEST(RedactDrawing, EllipseAndRoundedShapes) {
    const int w = 100, h = 100;
    Image image = makeImage(w, h, [](int, int) { return rgba(255, 255, 255); });
    // The ellipse is centred at (50, 40) with half axes 40 and 30. The far corner of pixel (88,
    // 40) is at (89, 41), where (39/40)² + (1/30)² is about 0.95, so the pixel is still wholly
    // inside.
    ResolvedRedaction ellipse = mark(pixels(10, 10, 80, 60, w, h), RedactStyle::solid, RedactShape::ellipse);
    ellipse.appearance.color = Color::rgba(0, 0, 0, 1);
    Pixels e(applyRedactions(image, {ellipse}));
    EXPECT_EQ(e.at(50, 40), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(e.at(88, 40), (Rgba{0, 0, 0, 255})) << "near the rim, still wholly inside";
    EXPECT_EQ(e.at(11, 11), (Rgba{255, 255, 255, 255})) << "box corner";
    ResolvedRedaction rounded = ellipse;
    rounded.appearance.shape = RedactShape::rounded;
    Pixels r(applyRedactions(image, {rounded}));
    // Radius min(0.2 × 60, max(3, 0.007 × 100)) = 3: the corner pixel is mostly left, the next
    // one along the diagonal wholly covered.
    EXPECT_GT(r.at(10, 10)[0], 200);
    // The corner arc is centred at (13, 13). The farthest point of this pixel is 2.83 away, just
    // under the radius of 3, while pixel (10, 10) only touches the arc with its inner corner.
    EXPECT_EQ(r.at(11, 11), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(r.at(10, 40), (Rgba{0, 0, 0, 255}));
}

// Red covers pixels 5 to 29 and blue 20 to 44 on both axes. Pixel 25 lies in both, and the mark
// that comes later in the list wins.
TEST(RedactDrawing, LaterMarksLieOnTop) {
    Image image = makeImage(50, 50, noise);
    ResolvedRedaction red = mark({0.1, 0.1, 0.5, 0.5}, RedactStyle::solid);
    red.appearance.color = Color::rgba(1, 0, 0, 1);
    ResolvedRedaction blue = mark({0.4, 0.4, 0.5, 0.5}, RedactStyle::solid);
    blue.appearance.color = Color::rgba(0, 0, 1, 1);
    Pixels after(applyRedactions(image, {red, blue}));
    EXPECT_EQ(after.at(10, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(after.at(25, 25), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(after.at(40, 40), (Rgba{0, 0, 255, 255}));
}

TEST(RedactDrawing, TurnedMarkPastTheEdgeKeepsTheSize) {
    Image image = makeImage(64, 48, noise);
    Image out = applyRedactions(image, {mark({0.8, -0.2, 0.5, 0.5}, RedactStyle::blur, RedactShape::ellipse, 0.7),
                                        mark({-0.1, 0.7, 0.4, 0.5}, RedactStyle::pixelate, RedactShape::rounded, -1.1)});
    EXPECT_EQ(out.size(), image.size());
    // libvips computes pixels on demand, so a mark that cannot be rendered may show up only when
    // the samples are read.
    EXPECT_NO_THROW(out.rgba8());
}

TEST(RedactDrawing, SixteenBitImagesStayDeep) {
    std::vector<std::uint16_t> samples(8 * 8 * 4, 30000);
    // The span counts bytes, hence the factor of 2 for 16-bit samples.
    Image image = Image::fromPixels({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2},
                                    {8, 8}, 0, AlphaMode::straight, 16);
    ResolvedRedaction m = mark({0, 0, 0.5, 1}, RedactStyle::solid);
    m.appearance.color = Color::rgba(1, 0, 0.5, 1);
    Image out = applyRedactions(image, {m});
    EXPECT_EQ(out.bitsPerSample(), 16);
    PixelBuffer px = out.rgba16();
    // The stride is in bytes, so the row offset is added before the cast to 16-bit samples.
    auto at = [&](int x, int y, int b) { return reinterpret_cast<const std::uint16_t*>(px.bytes.data() + y * px.stride)[x * 4 + b]; };
    EXPECT_EQ(at(0, 0, 0), 65535);
    EXPECT_EQ(at(0, 0, 1), 0);
    // 0.5 × 65535 rounds to 32768. A colour first rounded to eight bits would give 128 × 257 =
    // 32896 instead, so this value shows that the depth is kept.
    EXPECT_EQ(at(0, 0, 2), 32768);
    EXPECT_EQ(at(7, 0, 0), 30000);
}

// Marks drawn on a picture read once in row order, with the pixels under them from a copy, give
// the very pixels of marks drawn on the picture itself, and read only the marked part of the copy.
struct CopyCase {
    // Becomes part of the test's name, so GoogleTest accepts only letters, digits and underscores
    // here.
    const char* name;
    bool alpha;
    // The picture is widened to 16 bits before the marks are drawn.
    bool deep;
    std::vector<ResolvedRedaction> marks;
    bool coversAll = false; // the marks' bounds span the whole picture
};

class RedactionsFromACopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(RedactionsFromACopy, EqualTheMarksDrawnOnThePictureItself) {
    const CopyCase& c = GetParam();
    Image image = makeImage(96, 80, noise, c.alpha);
    // 257 × 255 = 65535, so the 8-bit noise fills the whole 16-bit range. The cast is needed
    // because linear yields floating-point samples.
    if (c.deep) image = Image(work::tagged(image.vips().linear(257.0, 0.0).cast(VIPS_FORMAT_USHORT)));
    // Counts the pixels pulled through the copy. It is atomic because libvips may compute parts of
    // an image on several threads, and shared so that the pass-through can hold on to it.
    const auto read = std::make_shared<std::atomic<std::int64_t>>(0);
    const Image copy(work::passThrough(image.vips(), read));

    const Image direct = applyRedactions(image, c.marks);
    const Image fromCopy = applyRedactions(image, c.marks, copy);
    ASSERT_EQ(fromCopy.size(), image.size());
    EXPECT_EQ(fromCopy.bitsPerSample(), image.bitsPerSample());
    EXPECT_EQ(fromCopy.hasAlpha(), image.hasAlpha());
    EXPECT_EQ(direct.rgba16().bytes, fromCopy.rgba16().bytes);
    // Checked after both results have been rendered, so the count includes whatever the drawing
    // read on demand.
    EXPECT_GT(read->load(), 0);
    if (!c.coversAll) {
        EXPECT_LT(read->load(), 96 * 80) << "only the marked rows of the copy are read";
    }
}

// After the name come alpha and deep, then the marks and, in one row, coversAll. Each row holds at
// least one blur or pixelate mark, which needs the pixels beneath it. A row of solid marks alone
// might leave the copy unread and fail the check that the count is above 0.
INSTANTIATE_TEST_SUITE_P(
    RedactDrawing, RedactionsFromACopy,
    ::testing::Values(
        CopyCase{"pixelated", false, false, {mark({0.1, 0.2, 0.3, 0.3}, RedactStyle::pixelate)}},
        CopyCase{"blurred_ellipse", false, false, {mark({0.5, 0.1, 0.3, 0.4}, RedactStyle::blur, RedactShape::ellipse)}},
        CopyCase{"overlapping_all_styles",
                 false,
                 false,
                 {mark({0.1, 0.1, 0.4, 0.3}, RedactStyle::solid), mark({0.3, 0.2, 0.3, 0.3}, RedactStyle::blur),
                  mark({0.2, 0.3, 0.3, 0.3}, RedactStyle::pixelate, RedactShape::rounded),
                  mark({0.25, 0.25, 0.2, 0.2}, RedactStyle::highlight)}},
        CopyCase{"turned_past_the_edge",
                 false,
                 false,
                 {mark({0.8, -0.2, 0.3, 0.4}, RedactStyle::blur, RedactShape::ellipse, 0.7),
                  mark({-0.1, 0.6, 0.3, 0.3}, RedactStyle::pixelate, RedactShape::rounded, -1.1)},
                 true},
        CopyCase{"far_apart_corners", // two parts held apart
                 false,
                 false,
                 {mark(pixels(2, 2, 10, 8, 96, 80), RedactStyle::blur), mark(pixels(80, 66, 12, 10, 96, 80), RedactStyle::pixelate)}},
        CopyCase{"with_alpha", true, false,
                 {mark({0.2, 0.2, 0.3, 0.3}, RedactStyle::blur), mark({0.5, 0.5, 0.2, 0.3}, RedactStyle::highlight)}},
        CopyCase{"sixteen_bits", false, true,
                 {mark({0.2, 0.5, 0.3, 0.3}, RedactStyle::pixelate, RedactShape::rectangle, 0.3)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedactDrawing, ACopyThatCannotBeDecodedFailsAsAnUnreadableImage) {
    const Image image = makeImage(96, 80, noise);
    void* data = nullptr;
    std::size_t size = 0;
    // libvips allocates the buffer and leaves it to the caller, so the bytes are copied into the
    // vector before g_free. Keeping the first third leaves a file that begins properly and breaks
    // off early.
    image.vips().write_to_buffer(".jpg", &data, &size);
    std::vector<std::uint8_t> cut(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size / 3);
    g_free(data);
    LoadOptions once;
    once.sequential = true;
    // The result is dropped, so the error has to come out of this block itself and not from a
    // later read of the pixels.
    try {
        // The mark spans nearly the whole height, so its rows reach well past where the file ends.
        applyRedactions(image, {mark({0.1, 0.05, 0.3, 0.9}, RedactStyle::blur)}, Image::load(cut, once));
        FAIL() << "a damaged copy gave pixels";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), "unreadableImage") << "not a failed mark: the file is damaged";
    }
}

// Passing a copy must not turn an empty job into a new image.
TEST(RedactDrawing, NothingToDrawFromACopyReturnsTheInputItself) {
    Image image = makeImage(20, 10, noise);
    EXPECT_TRUE(applyRedactions(image, {}, image).isSame(image));
    EXPECT_TRUE(applyRedactions(image, {mark({1.5, 0.2, 0.3, 0.3}, RedactStyle::solid)}, image).isSame(image));
}

} // namespace

namespace {

TEST(RedactDrawingLimits, HugeTurnedMarkIsCoveredInItsColour) {
    // The mark is about 12.8 million pixels wide and 19 high. Its centre works out at (0.5, 0.5),
    // so pixel (32, 24) at the middle of the image is covered whatever the angle.
    Image image = makeImage(64, 48, noise);
    // regression: a damaged stored mark far larger than any image must neither fail nor leak.
    ResolvedRedaction m = mark({-1e5, 0.3, 2e5 + 1, 0.4}, RedactStyle::pixelate, RedactShape::rectangle, 0.01);
    // The style asks for pixelation, but the pixel checked below must have this plain colour: at
    // such a size the content is covered rather than pixelated.
    m.appearance.color = Color::rgba(0, 0, 0, 1);
    Image out = applyRedactions(image, {m});
    Pixels after(out);
    EXPECT_EQ(after.at(32, 24), rgba(0, 0, 0));
    EXPECT_EQ(out.size(), image.size());
}

} // namespace

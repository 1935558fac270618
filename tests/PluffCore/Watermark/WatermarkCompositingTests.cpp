/*
 * Checks where watermarks land, what they do to the pixels and which font a text watermark gets.
 * The compositing tests put a bitmap into a store in a scratch directory, ask watermarkFrame for
 * the rectangle, then draw with applyWatermarks and sample pixels on both sides of the expected
 * edges. Both calls need the store that holds the bitmap. The font tests expect the DejaVu
 * families to be installed and cover face lists, fallbacks and weight names.
 */
#include "PluffCore/Watermark/WatermarkCompositing.h"

#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Watermark/WatermarkFonts.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/PluffCore/Watermark/WatermarkTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pluff;
using test::Rgba;

namespace {

class WatermarkCompositing : public ::testing::Test {
protected:
    test::ScratchDir dir;
    // Declared after dir because it is built from its path; members are destroyed in reverse
    // order, so the directory also outlives the store.
    Watermarks store{dir.path()};

    // An image watermark of a solid bitmap, drawn bare (no plate) at grid places.
    WatermarkParams imageWatermark(Rgba colour, int width, int height) {
        WatermarkParams w(true, WatermarkKind::image, "");
        // Encodes the bitmap as PNG and hands it to the fixture's store, so a test has to pass
        // that same store when measuring or drawing.
        w.setImage(test::pngBytes(test::solidImage(width, height, colour)), store);
        return w;
    }
    WatermarksParams list(std::vector<WatermarkParams> watermarks) { return {true, std::move(watermarks)}; }
};

TEST_F(WatermarkCompositing, NothingToDrawReturnsTheInput) {
    Image base = test::solidImage(40, 30, {9, 9, 9, 255});
    WatermarksParams off = list({WatermarkParams(true, WatermarkKind::text, "x")});
    // Switches off the list as a whole while its watermark stays enabled. The other two ways to
    // draw nothing are an empty list and a text of white space alone.
    off.enabled = false;
    EXPECT_TRUE(applyWatermarks(base, off, nullptr, store).isSame(base));
    EXPECT_TRUE(applyWatermarks(base, list({}), nullptr, store).isSame(base));
    EXPECT_TRUE(applyWatermarks(base, list({WatermarkParams(true, WatermarkKind::text, " \n ")}), nullptr, store).isSame(base));
}

TEST_F(WatermarkCompositing, TextIsSizePercentOfTheWidthWhateverTheFont) {
    for (const char* family : {"System", "DejaVu Serif", "DejaVu Sans Mono"}) {
        // The texts differ in length, line count and characters that have a meaning in markup, yet
        // they must come out equally wide.
        for (const char* text : {"© Jane Doe", "Two lines\nof text", "<b>A & B</b>"}) {
            WatermarkParams w(true, WatermarkKind::text, text);
            w.fontName = family;
            // Without a named face the family alone decides the font.
            w.fontMember.clear();
            auto frame = watermarkFrame(w, {6000, 4000}, nullptr, store);
            ASSERT_TRUE(frame) << family << " " << text;
            // The default size is 20 percent: 0.2 × 6000 = 1200.
            EXPECT_NEAR(frame->width(), 1200, 1) << family << " " << text;
            // Bottom right, 20 pixels from both edges.
            EXPECT_NEAR(frame->maxX(), 6000 - 20, 1);
            EXPECT_NEAR(frame->maxY(), 4000 - 20, 1);
        }
    }
}

TEST_F(WatermarkCompositing, GridPlaceWithPercentInset) {
    WatermarkParams w = imageWatermark({255, 0, 0, 255}, 50, 25);
    w.size = 10;
    w.inset = 5;
    w.insetUnit = WatermarkInsetUnit::percent;
    Image base = test::solidImage(2000, 1000, {0, 0, 255, 255});
    auto frame = watermarkFrame(w, base.size(), nullptr, store);
    ASSERT_TRUE(frame);
    // 10 percent of 2000 is 200 wide, and the 2:1 bitmap makes that 100 high. The inset is 5
    // percent of the width on both axes, 100 pixels, so x = 2000 - 100 - 200 = 1700 and y = 1000 -
    // 100 - 100 = 800.
    EXPECT_EQ(*frame, Rect(1700, 800, 200, 100));
    test::Pixels out(applyWatermarks(base, list({w}), nullptr, store));
    // The frame covers columns 1700 to 1899 and rows 800 to 899. The samples take its first and
    // last pixels and then the neighbours just outside.
    EXPECT_EQ(out.at(1899, 899), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out.at(1700, 800), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out.at(1900, 899), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(out.at(1899, 900), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(out.at(1699, 850), (Rgba{0, 0, 255, 255}));

    w.location = WatermarkLocation::topLeft;
    EXPECT_EQ(*watermarkFrame(w, base.size(), nullptr, store), Rect(100, 100, 200, 100));
    w.size = 120; // wider than the image: aligned with the right edge, hanging out to the left
    // The frame is 2400 × 1200 on a 2000 × 1000 base, so the inset of 100 can no longer be kept.
    Rect wide = *watermarkFrame(w, base.size(), nullptr, store);
    EXPECT_EQ(wide.maxX(), 2000);
    EXPECT_EQ(wide.minY(), 0) << "taller than the image: aligned with the top edge";
}

TEST_F(WatermarkCompositing, PlateOfAnImageWatermark) {
    // 3000 × 2000 at size 20: k = 100, so 100 pixels of padding around the bitmap.
    WatermarkParams w = imageWatermark({255, 0, 0, 255}, 100, 100);
    w.backgroundColor = Color::rgba(0, 1, 0, 1);
    w.inset = 0;
    w.location = WatermarkLocation::bottomLeft;
    Image base = test::solidImage(3000, 2000, {0, 0, 0, 255});
    auto frame = watermarkFrame(w, base.size(), nullptr, store);
    ASSERT_TRUE(frame);
    // 20 percent of 3000 is 600, twice the plate of 100 + 100 + 100 pixels. With no inset its top
    // lies at 2000 - 600 = 1400.
    EXPECT_EQ(*frame, Rect(0, 1400, 600, 600)) << "a 300-pixel plate scaled to 600 wide";
    test::Pixels out(applyWatermarks(base, list({w}), nullptr, store));
    // After doubling, the padding is 200 pixels wide and the bitmap fills columns 200 to 399 and
    // rows 1600 to 1799, so this is inside it and column 100 is not.
    EXPECT_EQ(out.at(300, 1700), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out.at(100, 1700), (Rgba{0, 255, 0, 255})) << "padding shows the plate";
    EXPECT_EQ(out.at(2, 1402), (Rgba{0, 0, 0, 255})) << "rounded corner (radius 150 after scaling)";

    // A fully transparent plate colour counts as no plate: padding and rounding fall away and the
    // bitmap itself is scaled to the 600 pixels, right into the corner.
    w.backgroundColor = Color::rgba(0, 1, 0, 0);
    EXPECT_EQ(*watermarkFrame(w, base.size(), nullptr, store), Rect(0, 1400, 600, 600)) << "the bare bitmap";
    test::Pixels bare(applyWatermarks(base, list({w}), nullptr, store));
    EXPECT_EQ(bare.at(2, 1402), (Rgba{255, 0, 0, 255}));
}

TEST_F(WatermarkCompositing, FitFillAndDiagonalKeepTheOffsetMargin) {
    WatermarkParams w = imageWatermark({255, 0, 0, 255}, 40, 20);
    w.backgroundPadding = 0;
    w.offset = 0.15; // 30 pixels on a 1000-pixel-high base
    PixelSize size{1000, 1000};
    w.location = WatermarkLocation::fit;
    // The margin of 30 on each side leaves 940. Fit makes the 2:1 bitmap 940 wide and 470 high,
    // centred at (1000 - 470) / 2 = 265.
    EXPECT_EQ(*watermarkFrame(w, size, nullptr, store), Rect(30, 265, 940, 470));
    w.location = WatermarkLocation::fill;
    // Fill makes the height 940 instead, so the width of 1880 hangs out by 440 on the left and on
    // the right.
    EXPECT_EQ(*watermarkFrame(w, size, nullptr, store), Rect(-440, 30, 1880, 940));
    w.location = WatermarkLocation::diagonal;
    Rect d = *watermarkFrame(w, size, nullptr, store);
    // The frame is that of the turned watermark, so its width fills the space between the margins.
    EXPECT_NEAR(d.width(), 940, 1);
    EXPECT_NEAR(d.midX(), 500, 1);
    EXPECT_NEAR(d.midY(), 500, 1);
    Image base = test::solidImage(1000, 1000, {0, 0, 0, 255});
    test::Pixels out(applyWatermarks(base, list({w}), nullptr, store));
    EXPECT_EQ(out.at(700, 300)[0], 255) << "rises towards the upper right";
    EXPECT_EQ(out.at(300, 300)[0], 0);
}

TEST_F(WatermarkCompositing, TilesWithoutSpacingTouch) {
    WatermarkParams w = imageWatermark({255, 0, 0, 255}, 10, 10);
    w.location = WatermarkLocation::tile;
    w.backgroundPadding = 0;
    w.backgroundRadius = 0; // square plates, so touching tiles leave no gap at their corners
    // For tiles the size is a percentage of the height: 0.25 × 200 = 50, and the square bitmap
    // makes them 50 wide too.
    w.size = 25; // tiles 50 pixels high on a 200-pixel base
    w.tileSpacing = 0;
    Image base = test::solidImage(300, 200, {0, 0, 255, 255});
    test::Pixels touching(applyWatermarks(base, list({w}), nullptr, store));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) ASSERT_EQ(touching.at(x, y), (Rgba{255, 0, 0, 255})) << x << "," << y;

    w.tileSpacing = 20; // s = 10: tiles every 70 pixels, the first 5 pixels in from the bottom left
    test::Pixels spaced(applyWatermarks(base, list({w}), nullptr, store));
    // The first tile covers columns 5 to 54 and rows 145 to 194, and its neighbour starts at 5 +
    // 70 = 75. The samples sit on those edges and just beyond them.
    EXPECT_EQ(spaced.at(4, 150), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(spaced.at(5, 194), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(spaced.at(54, 194), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(spaced.at(55, 194), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(spaced.at(75, 194), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(spaced.at(5, 195), (Rgba{0, 0, 255, 255}));
}

TEST_F(WatermarkCompositing, MissingImageIsSkippedAndLaterOnesDraw) {
    // No bitmap is ever set, so there is nothing in the store to measure or draw.
    WatermarkParams gone(true, WatermarkKind::image, "");
    gone.location = WatermarkLocation::bottomLeft;
    WatermarkParams later = imageWatermark({255, 255, 0, 255}, 10, 10);
    later.location = WatermarkLocation::topLeft;
    later.inset = 0;
    Image base = test::solidImage(100, 100, {0, 0, 0, 255});
    EXPECT_FALSE(watermarkFrame(gone, base.size(), nullptr, store));
    test::Pixels out(applyWatermarks(base, list({gone, later}), nullptr, store));
    EXPECT_EQ(out.at(5, 5), (Rgba{255, 255, 0, 255}));
    // The corner where the skipped watermark would have been stays as it was.
    EXPECT_EQ(out.at(5, 95), (Rgba{0, 0, 0, 255}));
}

// regression: a padding of 4e9 (or a size of −7.1e9) overflowed the plate's size, the image library
// refused the plate, and the picture came out without its watermark as if all was well.
struct ExtremeCase {
    const char* name;
    WatermarkLocation location;
    // Raw values in the units of WatermarkParams: size, padding and radius are scaled with the
    // picture, so they can grow further before they reach a pixel count.
    double size, padding, radius, spacing;
};
class ExtremeWatermark : public ::testing::TestWithParam<ExtremeCase> {};
// Two outcomes are accepted: at least one pixel changed, or an Error of kind watermarkFailed. An
// untouched picture without an error fails the test.
TEST_P(ExtremeWatermark, IsDrawnOrRefusedNeverDropped) {
    test::ScratchDir dir;
    Watermarks store(dir.path());
    const ExtremeCase& c = GetParam();
    WatermarkParams w(true, WatermarkKind::image, "");
    w.setImage(test::pngBytes(test::solidImage(8, 8, {255, 0, 0, 255})), store);
    w.backgroundColor = Color::rgba(0, 1, 0, 1);
    w.location = c.location;
    w.size = c.size;
    w.backgroundPadding = c.padding;
    w.backgroundRadius = c.radius;
    w.tileSpacing = c.spacing;
    // Copied before drawing, so that a value clamped on the way and written back would show up
    // below.
    const WatermarkParams stored = w;
    const Image base = test::solidImage(60, 40, {0, 0, 255, 255});
    try {
        // Reading the pixels belongs inside the try block: libvips computes them lazily, so a
        // refusal may surface here rather than while the operations are set up.
        test::Pixels out(applyWatermarks(base, WatermarksParams{true, {w}}, nullptr, store));
        int changed = 0;
        // Each comparison adds 1 for a pixel that is no longer the plain blue of the base.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) changed += out.at(x, y) != Rgba{0, 0, 255, 255};
        EXPECT_GT(changed, 0) << "the watermark was left out";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), "watermarkFailed");
    }
    EXPECT_EQ(w, stored) << "the stored values are kept";
}
// 4e9 and 7.1e9 lie beyond the range of a 32-bit signed integer, which ends at 2147483647. They
// are combined with corner, fit and tile placement because each of these derives its scale
// differently.
INSTANTIATE_TEST_SUITE_P(WatermarkCompositing, ExtremeWatermark, ::testing::Values(
    ExtremeCase{"huge_padding_fit", WatermarkLocation::fit, 20, 4e9, 15, 50},
    ExtremeCase{"huge_padding_corner", WatermarkLocation::bottomLeft, 20, 4e9, 15, 50},
    ExtremeCase{"huge_padding_tile", WatermarkLocation::tile, 20, 4e9, 15, 50},
    ExtremeCase{"negative_padding", WatermarkLocation::fit, 20, -4e9, -1e12, 50},
    ExtremeCase{"huge_negative_size_corner", WatermarkLocation::bottomLeft, -7.1e9, 20, 15, 50},
    ExtremeCase{"huge_negative_size_fit", WatermarkLocation::fit, -7.1e9, 20, 15, 50},
    ExtremeCase{"huge_negative_size_tile", WatermarkLocation::tile, -7.1e9, 20, 15, 50},
    ExtremeCase{"huge_size_corner", WatermarkLocation::topRight, 7.1e9, 20, 0, 50}, // square: the corner shows
    ExtremeCase{"huge_radius_and_spacing", WatermarkLocation::tile, 20, 20, 1e15, 1e15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatermarkCompositing, OpacityOrderAlphaAndProperties) {
    WatermarkParams red = imageWatermark({255, 0, 0, 255}, 10, 10);
    red.location = WatermarkLocation::middleCenter;
    red.size = 50;
    WatermarkParams blue = imageWatermark({0, 0, 255, 255}, 10, 10);
    blue.location = WatermarkLocation::middleCenter;
    blue.size = 20;
    blue.opacity = 0.5;
    // The note is set on a copy, since libvips images are shared and their metadata should not be
    // changed in place.
    vips::VImage raw = test::solidImage(100, 100, {0, 0, 0, 128}).vips().copy();
    raw.set("pluff-test-note", "kept");
    Image base(raw);
    Image out = applyWatermarks(base, list({red, blue}), nullptr, store);
    EXPECT_STREQ(out.vips().get_string("pluff-test-note"), "kept");
    test::Pixels px(out);
    // Red covers 25 to 74 on both axes and blue 40 to 59, so this point has red alone.
    EXPECT_EQ(px.at(30, 30), (Rgba{255, 0, 0, 255}));
    // Blue comes later in the list and lies on top at half opacity, so red and blue each
    // contribute about half of 255. The tolerance of 1 allows for rounding.
    EXPECT_TRUE(test::near(px.at(50, 50), {128, 0, 127, 255}, 1));
    // Outside the watermarks the base keeps its own alpha of 128.
    EXPECT_EQ(px.at(5, 5), (Rgba{0, 0, 0, 128}));
}

TEST_F(WatermarkCompositing, EightThreadsGiveTheSameImage) {
    WatermarkParams text(true, WatermarkKind::text, "© Pluff {{year}}");
    text.color = Color::rgba(1, 1, 1, 0.8);
    WatermarkParams tile = imageWatermark({200, 30, 30, 255}, 12, 8);
    tile.location = WatermarkLocation::tile;
    tile.size = 10;
    tile.opacity = 0.3;
    WatermarksParams p = list({tile, text});
    // Fetched once before the threads start and then shared by pointer, so it has to stay alive
    // until they are joined.
    WatermarkImages pinned = p.pinnedImages(store);
    Image base = test::makeImage(320, 240, [](std::int64_t x, std::int64_t y) {
        // The casts wrap at 256, so column 300 gives red 44; the pattern varies enough to expose a
        // misplaced strip.
        return Rgba{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), 255};
    });
    // Sized up front, so each thread assigns to its own element and no lock is needed; growing the
    // vector meanwhile would move the elements.
    std::vector<std::vector<std::uint8_t>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Three rounds raise the chance that the threads overlap; the last result is kept for
            // comparison.
            for (int i = 0; i < 3; ++i) results[t] = applyWatermarks(base, p, &pinned, store).rgba8().bytes;
        });
    for (auto& t : threads) t.join();
    for (int t = 1; t < 8; ++t) EXPECT_EQ(results[t], results[0]) << "thread " << t;
    // Without this, eight equal results with no watermark in them would pass.
    EXPECT_NE(results[0], base.rgba8().bytes);
}

// MARK: Fonts

TEST(WatermarkFonts, FacesOfAFamily) {
    auto faces = WatermarkFontFace::faces("DejaVu Sans");
    // Both the regular and the bold face are looked up below.
    ASSERT_GE(faces.size(), 2u);
    std::vector<std::string> names;
    for (const auto& f : faces) {
        names.push_back(f.postScriptName);
        EXPECT_EQ(f.postScriptName.find("Oblique"), std::string::npos) << "upright only";
        EXPECT_EQ(f.postScriptName.find("Condensed"), std::string::npos) << "normal width only";
    }
    auto book = std::find(names.begin(), names.end(), "DejaVuSans");
    auto bold = std::find(names.begin(), names.end(), "DejaVuSans-Bold");
    ASSERT_NE(book, names.end());
    ASSERT_NE(bold, names.end());
    EXPECT_LT(book, bold) << "lightest first";
    // The names were collected in the order of the faces, so the position of the bold name is also
    // the index of its face.
    EXPECT_EQ(faces[std::size_t(bold - names.begin())].name, "Bold");
    EXPECT_TRUE(WatermarkFontFace::faces("No Such Family Anywhere").empty());
}

TEST(WatermarkFonts, FallbacksOfAWatermarksFont) {
    WatermarkParams w; // "SF Pro" / "SFPro-Heavy": not installed here
    WatermarkFont system = watermarkFont(w, 30);
    // The substitute depends on what is installed, so its weight is compared with some tolerance
    // and its name is only reported.
    EXPECT_NEAR(system.weight, fontWeightValue(WatermarkFontWeight::bold), 0.15) << system.postScriptName;
    EXPECT_FALSE(system.italic);
    EXPECT_EQ(system.size, 30);

    w.fontName = "DejaVu Serif";
    // The family exists but this face does not, so the family is kept and the face replaced.
    w.fontMember = "Gone-Face";
    EXPECT_EQ(watermarkFont(w, 12).postScriptName, "DejaVuSerif-Bold") << "the family's bold face";
    w.fontMember = "DejaVuSerif";
    EXPECT_EQ(watermarkFont(w, 12).postScriptName, "DejaVuSerif");

    // Choosing the system font clears the named face and resets the weight to regular.
    selectFontFamily(w, "System");
    EXPECT_EQ(w.fontMember, "");
    EXPECT_EQ(w.systemFontWeight, WatermarkFontWeight::regular);
    // Choosing a family next looks for the face nearest to this weight, and of the DejaVu Sans
    // faces bold comes closest to heavy.
    w.systemFontWeight = WatermarkFontWeight::heavy;
    selectFontFamily(w, "DejaVu Sans");
    EXPECT_EQ(w.fontMember, "DejaVuSans-Bold") << "nearest in weight";
}

TEST(WatermarkFonts, InstalledFontsOnly) {
    WatermarkParams w; // not installed here
    // Unlike watermarkFont, this lookup offers no substitute and returns empty when the font is
    // missing.
    EXPECT_FALSE(installedWatermarkFont(w, 12));
    w.fontName = WatermarkParams::systemFontName;
    w.fontMember.clear();
    EXPECT_FALSE(installedWatermarkFont(w, 12)) << "the system font is no installed family";
    w.fontMember = "DejaVuSerif";
    ASSERT_TRUE(installedWatermarkFont(w, 12)) << "a named face wins";
    EXPECT_EQ(installedWatermarkFont(w, 12)->family, "DejaVu Serif");

    const std::vector<std::string> families = installedFontFamilies();
    EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
    std::vector<std::string> unique = families;
    std::sort(unique.begin(), unique.end());
    // std::unique finds equal neighbours, which is why the copy is sorted first; it returns the
    // end when there were no duplicates.
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "each family once";
}

struct StyleCase {
    const char* name;
    const char* style;
    // Empty when the style name is not recognised as a weight.
    std::optional<WatermarkFontWeight> weight;
};
class StyleName : public ::testing::TestWithParam<StyleCase> {};
TEST_P(StyleName, ReadsAsWeight) { EXPECT_EQ(watermarkFontWeight(GetParam().style), GetParam().weight); }
// Spaces and hyphens do not matter, and Demi Bold reads as semibold. Extra Light gets no weight
// although Ultra Light does, so near synonyms are not guessed.
INSTANTIATE_TEST_SUITE_P(Watermark, StyleName, ::testing::Values(
    StyleCase{"ultra_light", "Ultra Light", WatermarkFontWeight::ultralight},
    StyleCase{"demi_bold", "Demi Bold", WatermarkFontWeight::semibold},
    StyleCase{"semi_hyphen_bold", "Semi-Bold", WatermarkFontWeight::semibold},
    StyleCase{"bold", "Bold", WatermarkFontWeight::bold},
    StyleCase{"extra_light", "Extra Light", std::nullopt},
    StyleCase{"book", "Book", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatermarkFonts, WeightTitles) {
    EXPECT_EQ(title(WatermarkFontWeight::semibold), "Semibold");
    EXPECT_EQ(title(WatermarkFontWeight::ultralight), "Ultralight");
}

} // namespace

namespace {

TEST(WatermarkCompositingLimits, VeryLongTextStaysBounded) {
    test::ScratchDir dir;
    Watermarks store(dir.path());
    std::string text;
    // Together with the last word this makes 2001 lines, so the text is far taller than it is
    // wide.
    for (int i = 0; i < 2000; ++i) text += "line\n";
    text += "last";
    WatermarkParams w(true, WatermarkKind::text, text);
    w.size = 50;
    auto frame = watermarkFrame(w, {4000, 3000}, nullptr, store);
    ASSERT_TRUE(frame);
    // The width still follows the size alone, 50 percent of 4000, however far the height runs past
    // the picture.
    EXPECT_NEAR(frame->width(), 2000, 1);
    Image base = test::solidImage(400, 300, {0, 0, 0, 255});
    WatermarksParams p{true, {w}};
    // rgba8() forces the pixels to be computed; without it a failure in the lazy libvips pipeline
    // could go unnoticed.
    EXPECT_NO_THROW(applyWatermarks(base, p, nullptr, store).rgba8());
}

} // namespace

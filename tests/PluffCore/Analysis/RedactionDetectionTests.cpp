/*
 * Checks which tiles and scaled copies of a picture are read for codes and text, how the results
 * map back to the picture, and in what order detections come out. Parameterised tests pin the size
 * and angle arithmetic with worked values. The others run whole searches on blank pictures with
 * scripted readers, which hand out prepared results and record the size of each image they are
 * given. The recorded sizes thus show which passes ran, and the returned codes show what mapping
 * and duplicate removal did.
 */
#include "PluffCore/Analysis/RedactionDetection.h"

#include "tests/PluffCore/Analysis/AnalysisFakes.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

using namespace pluff;
using namespace pluff::analysis;
using namespace pluff::test;

namespace {

constexpr double degree = std::numbers::pi / 180;

struct TileCase {
    const char* name;
    std::int64_t width;
    std::int64_t height;
    std::vector<double> columns;
    std::vector<double> rows;
};

class Tiles : public ::testing::TestWithParam<TileCase> {};

TEST_P(Tiles, PositionsAndSizes) {
    const auto& c = GetParam();
    std::vector<Rect> tiles = barcodeSearchTiles(c.width, c.height);
    ASSERT_EQ(tiles.size(), c.columns.size() * c.rows.size());
    std::size_t i = 0;
    // Tiles come row by row, so the column loop is the inner one.
    for (double y : c.rows)
        for (double x : c.columns) {
            SCOPED_TRACE(i);
            // A side shorter than 2048 pixels gives tiles of that side's own length: 2100 × 1000
            // has tiles of 2048 × 1000.
            EXPECT_EQ(tiles[i], Rect(x, y, double(std::min<std::int64_t>(c.width, 2048)), double(std::min<std::int64_t>(c.height, 2048))));
            ++i;
        }
    // Every tile lies inside the picture and the last of a row or column ends at its edge.
    for (const Rect& t : tiles) {
        EXPECT_LE(t.maxX(), double(c.width));
        EXPECT_LE(t.maxY(), double(c.height));
    }
    EXPECT_EQ(tiles.back().maxX(), double(c.width));
    EXPECT_EQ(tiles.back().maxY(), double(c.height));
}

// Tiles start 768 pixels apart, so neighbours overlap by 1280, and the last is pulled back to end
// at the edge. For a width of 5000 a start at 3072 would reach 5120, so 5000 − 2048 = 2952 is
// used. At 2816 the second tile already ends at the edge (768 + 2048) and no third follows.
INSTANTIATE_TEST_SUITE_P(Analysis, Tiles, ::testing::Values(
    TileCase{"w5000_h3000", 5000, 3000, {0, 768, 1536, 2304, 2952}, {0, 768, 952}},
    TileCase{"w2100_h1000", 2100, 1000, {0, 52}, {0}},
    TileCase{"w2048_h2048", 2048, 2048, {0}, {0}},
    TileCase{"w2049_h500", 2049, 500, {0, 1}, {0}},
    TileCase{"w2816_exact_step", 2816, 600, {0, 768}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScaleCase {
    const char* name;
    PixelSize size;
    Size analysed;
    std::optional<double> upscale;
};

class Scales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scales, AnalysisSizeAndBarcodeUpscale) {
    const auto& c = GetParam();
    Size analysed = analysisSize(c.size, redactionBound);
    EXPECT_NEAR(analysed.width, c.analysed.width, 1e-9);
    EXPECT_NEAR(analysed.height, c.analysed.height, 1e-9);
    std::optional<double> s = barcodeUpscale(c.size);
    ASSERT_EQ(s.has_value(), c.upscale.has_value());
    if (s) {
        EXPECT_NEAR(*s, *c.upscale, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Analysis, Scales, ::testing::Values(
    ScaleCase{"w1000_h800_own_size_doubled", {1000, 800}, {1000, 800}, 2.0},
    ScaleCase{"w3000_h2000", {3000, 2000}, {2048, 2000 * 2048.0 / 3000}, 4096.0 / 3000},
    ScaleCase{"w4000_h3000_no_second_pass", {4000, 3000}, {2048, 1536}, std::nullopt},
    ScaleCase{"portrait_1200_h3400", {1200, 3400}, {1200 * 2048.0 / 3400, 2048}, 4096.0 / 3400},
    ScaleCase{"w3414_just_too_large", {3414, 100}, {2048, 100 * 2048.0 / 3414}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

BarcodeObservation code(std::optional<std::string> payload, const Rect& rect) { return {std::move(payload), Quad::of(rect)}; }

Rect boxOf(const BarcodeObservation& c) { return c.quad.boundingBox(); }

void expectRectNear(const Rect& a, const Rect& b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.minX(), b.minX(), tolerance);
    EXPECT_NEAR(a.minY(), b.minY(), tolerance);
    EXPECT_NEAR(a.width(), b.width(), tolerance);
    EXPECT_NEAR(a.height(), b.height(), tolerance);
}

TEST(TileSearch, MapsTileCodesToThePictureAndDropsRepeats) {
    // 2100 × 1000: two tiles, at x = 0 and x = 52, both 2048 × 1000.
    Image picture = solidImage(2100, 1000, {255, 255, 255, 255});
    ScriptedBarcodeReader reader({
        // First tile: a code, a second code overlapping it with another payload, and a code
        // over the first pass's one.
        {code("A", {0.5, 0.5, 0.1, 0.1}), code("B", {0.55, 0.55, 0.1, 0.1}), code("C", {0.0, 0.0, 0.05, 0.05})},
        // Second tile: code A again (same payload, overlapping) and a new code without payload.
        {code("A", {0.5 - 52.0 / 2048, 0.5, 0.1, 0.1}), code(std::nullopt, {0.9, 0.9, 0.05, 0.05})},
    });
    // In the picture X spans 0.01 to 0.03 and C spans 0 to about 0.049, so C is dropped although
    // its payload differs. B overlaps A in the same way but stays, because neither comes from the
    // first pass and their payloads differ.
    std::vector<BarcodeObservation> firstPass{code("X", {0.01, 0.01, 0.02, 0.02})};
    auto found = searchBarcodesInTiles(picture, firstPass, reader);

    ASSERT_EQ(reader.sizes.size(), 2u);
    EXPECT_EQ(reader.sizes[0], (PixelSize{2048, 1000}));
    // A in the second tile lies at (0.5 − 52 / 2048) × 2048 + 52 = 1024 pixels, exactly where the
    // first tile has it, so it counts once.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].payload, "A");
    expectRectNear(boxOf(found[0]), {0.5 * 2048 / 2100, 0.5, 0.1 * 2048 / 2100, 0.1});
    EXPECT_EQ(found[1].payload, "B");
    EXPECT_EQ(found[2].payload, std::nullopt);
    // A tile's x becomes pixels, gains the tile's left edge and is divided by the picture's width.
    // The tile is as high as the picture, so y stays as it was.
    expectRectNear(boxOf(found[2]), {(0.9 * 2048 + 52) / 2100, 0.9, 0.05 * 2048 / 2100, 0.05});
}

TEST(TileSearch, SmallPictureIsOneTile) {
    ScriptedBarcodeReader reader;
    searchBarcodesInTiles(solidImage(300, 200, {255, 255, 255, 255}), {}, reader);
    ASSERT_EQ(reader.sizes.size(), 1u);
    EXPECT_EQ(reader.sizes[0], (PixelSize{300, 200}));
}

TEST(UpscaledSearch, EnlargesAndKeepsOnlyNewCodes) {
    Image picture = solidImage(100, 80, {255, 255, 255, 255});
    ScriptedBarcodeReader reader({{code("A", {0.1, 0.1, 0.2, 0.2}), code("B", {0.6, 0.6, 0.2, 0.2}),
                                   code("B", {0.65, 0.65, 0.2, 0.2})}});
    // A spans 0.1 to 0.3 and encloses the code already known at 0.15 to 0.25, so it is dropped in
    // spite of its other payload.
    auto found = searchBarcodesUpscaled(picture, {code("first", {0.15, 0.15, 0.1, 0.1})}, reader);
    ASSERT_EQ(reader.sizes.size(), 1u);
    EXPECT_EQ(reader.sizes[0], (PixelSize{200, 160}));
    // Codes of this pass are not compared with each other.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].payload, "B");
    EXPECT_EQ(found[1].payload, "B");
}

TEST(UpscaledSearch, LargePictureGetsNoPass) {
    ScriptedBarcodeReader reader({{code("A", {0.1, 0.1, 0.2, 0.2})}});
    // 4096 / 3500 ≈ 1.17 is too small a gain, so the reader is not called and its scripted code
    // does not appear.
    EXPECT_TRUE(searchBarcodesUpscaled(solidImage(3500, 10, {255, 255, 255, 255}), {}, reader).empty());
    EXPECT_TRUE(reader.sizes.empty());
}

// A detection of kind text centred at `centre` (normalised) turned by `angle`.
RedactDetection textAt(Point centre, double angle) {
    RedactDetection d;
    d.kind = RedactDetection::Kind::text;
    d.rect = Rect(centre.x - 0.05, centre.y - 0.01, 0.1, 0.02);
    d.angle = angle;
    return d;
}

struct AngleCase {
    const char* name;
    std::vector<RedactDetection> texts;
    std::optional<double> angle;
};

class NearbyAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P(NearbyAngle, TakesTheMedianWhenClose) {
    // An upright 100 × 100 pixel code at the centre of a 1000 × 1000 image: reach 100 pixels.
    Quad q = Quad::of({0.45, 0.45, 0.1, 0.1});
    std::optional<double> a = codeAngleFromNearbyText(q, GetParam().texts, {1000, 1000});
    ASSERT_EQ(a.has_value(), GetParam().angle.has_value());
    if (a) {
        EXPECT_DOUBLE_EQ(*a, *GetParam().angle);
    }
}

// Sorted, 2, 3 and 5 degrees give 3; of 2 and 6 the element at index 2 / 2 = 1 is taken, not the
// mean. 9 degrees is too far from the code's own angle of 0, while 6 still counts. The text at
// 0.62 is centred 120 pixels from the code's centre, past the reach; those at 0.42 and 0.58 are 80
// away.
INSTANTIATE_TEST_SUITE_P(Analysis, NearbyAngle, ::testing::Values(
    AngleCase{"no_text", {}, std::nullopt},
    AngleCase{"median_of_three", {textAt({0.5, 0.42}, 2 * degree), textAt({0.5, 0.58}, 5 * degree), textAt({0.45, 0.5}, 3 * degree)}, 3 * degree},
    AngleCase{"even_count_takes_upper", {textAt({0.5, 0.42}, 2 * degree), textAt({0.5, 0.58}, 6 * degree)}, 6 * degree},
    AngleCase{"too_far_from_own_angle", {textAt({0.5, 0.42}, 9 * degree)}, std::nullopt},
    AngleCase{"out_of_reach", {textAt({0.5, 0.62}, 3 * degree)}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetectRedactions, CodesThenTextDetectionsWithAspect) {
    // 1000 × 800: analysed at its own size; the enlarged pass reads 2000 × 1600.
    Image picture = solidImage(1000, 800, {255, 255, 255, 255});
    const Size size{1000, 800};
    // A line at 3 degrees beside the code, and an empty line (dropped at the end).
    ScriptedTextRecognizer text({textLine("Order no. 12345", {0.3, 0.2, 0.3, 0.05}, size, 3 * degree),
                                 textLine("", {0.1, 0.9, 0, 0}, size)});
    ScriptedBarcodeReader barcodes({{code("first", {0.4, 0.25, 0.1, 0.125})}, {code("small", {0.8, 0.8, 0.05, 0.05})}});
    // The first code is 100 × 100 pixels centred at (450, 250), and the line's centre at (450,
    // 180) is 70 pixels away. The second code, centred at (825, 820), has no text near it.
    RedactAnalysis analysis = detectRedactions(picture, false, {text, barcodes});

    ASSERT_EQ(barcodes.sizes.size(), 2u);
    EXPECT_EQ(barcodes.sizes[0], (PixelSize{1000, 800}));
    EXPECT_EQ(barcodes.sizes[1], (PixelSize{2000, 1600}));
    EXPECT_DOUBLE_EQ(analysis.aspect, 1.25);
    using Kind = RedactDetection::Kind;
    std::vector<Kind> kinds;
    for (const auto& d : analysis.detections) kinds.push_back(d.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::code, Kind::code, Kind::text, Kind::writtenCode}));
    // The first code sits within reach of the tilted line and takes its angle; the second is far.
    EXPECT_NEAR(analysis.detections[0].angle, 3 * degree, 1e-9);
    EXPECT_EQ(analysis.detections[1].angle, 0);
    expectRectNear(analysis.detections[1].rect, {0.8, 0.8, 0.05, 0.05});
    // Every detection has an identifier of its own.
    std::set<Uuid> ids;
    for (const auto& d : analysis.detections) ids.insert(d.id);
    EXPECT_EQ(ids.size(), analysis.detections.size());
}

TEST(DetectRedactions, FullSizeSearchTilesOnlyLargePictures) {
    ScriptedTextRecognizer text;
    ScriptedBarcodeReader small;
    detectRedactions(solidImage(1500, 1000, {255, 255, 255, 255}), true, {text, small});
    // Not larger than 2048: the enlarged pass runs instead of tiles.
    ASSERT_EQ(small.sizes.size(), 2u);
    EXPECT_EQ(small.sizes[1], (PixelSize{3000, 2000}));

    ScriptedBarcodeReader large;
    RedactAnalysis analysis = detectRedactions(solidImage(2100, 1000, {255, 255, 255, 255}), true, {text, large});
    ASSERT_EQ(large.sizes.size(), 3u);   // the analysis copy, then two tiles
    EXPECT_EQ(large.sizes[0], (PixelSize{2048, 975}));
    EXPECT_EQ(large.sizes[1], (PixelSize{2048, 1000}));
    // The aspect comes from the picture and not from the analysis copy, whose 2048 / 975 ≈ 2.1005
    // would fail here.
    EXPECT_NEAR(analysis.aspect, 2.1, 1e-12);
}

TEST(DetectRedactions, EmptyPictureGivesNothing) {
    ScriptedTextRecognizer text({textLine("Ann", {0.1, 0.1, 0.2, 0.1}, {10, 10})});
    ScriptedBarcodeReader barcodes;
    // With no pixels to read, not even the scripted line may come through, and the aspect is 1
    // because there is no height to divide by.
    RedactAnalysis analysis = detectRedactions(Image(), true, {text, barcodes});
    EXPECT_TRUE(analysis.detections.empty());
    EXPECT_EQ(analysis.aspect, 1);
    EXPECT_TRUE(barcodes.sizes.empty());
}

} // namespace

/*
 * Checks the conversion of pictures to indexed PNGs of at most 256 colours. Most tests go from an
 * RGBA file through PngQuantEncoder::encodePNGData and read the result back as palette, alpha and
 * indices; others call the steps in pq, where a histogram of colour bins feeds the median cut that
 * makes the palette. Pictures that already have few enough colours must survive exactly, and
 * richer ones must keep flat areas flat. The last test covers the variant that works on files and
 * must leave its destination alone on failure.
 */
#include "PluffCore/EncoderGlue/PngQuantEncoder.h"

#include "PngFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

using namespace pluff;
using namespace pluff::test;

namespace {

Bytes solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> colour) {
    Bytes px;
    for (std::uint64_t i = 0; i < std::uint64_t(w) * h; ++i) px.insert(px.end(), colour.begin(), colour.end());
    return px;
}

// A chart as a plotting program draws one: white ground, a purple and a green bar, black axes
// and strokes standing in for text, every edge antialiased (blends of the two colours it
// separates, in four steps). `photoCorner` pastes a photo-like patch into the top-right corner,
// which takes the picture past 256 colours.
constexpr std::array<std::uint8_t, 3> chartWhite{255, 255, 255}, chartPurple{160, 100, 200}, chartGreen{60, 170, 80},
    chartBlack{0, 0, 0};
Bytes chart(std::uint32_t w, std::uint32_t h, bool photoCorner) {
    // Filling with 255 gives an opaque white ground; put changes the three colour bytes alone, so
    // alpha stays 255.
    Bytes px(std::size_t(w) * h * 4, 255);
    const auto put = [&](std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 3> c, int coverage /* of 4 */) {
        std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
        // Blends in quarters, with 2 added for rounding. Purple's red of 160 at coverage 1 on
        // white gives (160 + 255 * 3 + 2) / 4 = 231; coverage 4 gives the colour itself.
        for (int i = 0; i < 3; ++i) p[i] = std::uint8_t((c[std::size_t(i)] * coverage + p[i] * (4 - coverage) + 2) / 4);
    };
    // The far edges x1 and y1 are exclusive. The soft border is drawn at x0 - 1, x1 and y0 - 1, so
    // x0 and y0 must be at least 1, or the unsigned values wrap, and x1 must be below w.
    const auto box = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::array<std::uint8_t, 3> c) {
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x) put(x, y, c, 4);
        for (std::uint32_t y = y0; y < y1; ++y) put(x0 - 1, y, c, 1), put(x1, y, c, 3);
        for (std::uint32_t x = x0; x < x1; ++x) put(x, y0 - 1, c, 2);
    };
    // Order matters, since put blends with what is already there. The axes come after the bars so
    // that the soft upper edge of the x axis, on row h - 13, mixes black with purple and green
    // where the bars stand.
    box(20, 30, 50, h - 12, chartPurple);
    box(70, 50, 100, h - 12, chartGreen);
    box(10, h - 12, w - 4, h - 11, chartBlack); // x axis
    box(10, 8, 11, h - 11, chartBlack);         // y axis
    for (std::uint32_t i = 0; i < 40; ++i) {     // slanted strokes, like letters
        const std::uint32_t x = 110 + i / 2, y = 20 + i;
        put(x, y, chartBlack, 4), put(x + 1, y, chartBlack, 2), put(x + 5, y, chartBlack, 3), put(x + 6, y, chartBlack, 1);
    }
    if (photoCorner) {
        const std::uint32_t pw = 40, ph = 30;
        const Bytes photo = photoPixels(pw, ph, false, 3, 20);
        // Pasted last, so it replaces the last 40 columns of the top 30 rows, including the tip of
        // a stroke that reaches into them in the 160-pixel chart.
        for (std::uint32_t y = 0; y < ph; ++y)
            std::memcpy(px.data() + (std::size_t(y) * w + (w - pw)) * 4, photo.data() + std::size_t(y) * pw * 4, pw * 4);
    }
    return px;
}

// The RGBA pixels an indexed PNG decodes to (alpha from tRNS, 255 elsewhere).
Bytes decodedPixels(const IndexedPng& png) {
    Bytes px;
    for (std::uint8_t i : png.indices) {
        // The checked access throws on an index past the palette, so a bad file fails the test
        // instead of reading outside the vector.
        const auto& c = png.palette.at(i);
        px.insert(px.end(), {c[0], c[1], c[2], std::uint8_t(i < png.alpha.size() ? png.alpha[i] : 255)});
    }
    return px;
}

// Packs red, green and blue into one number and ignores alpha, so two pixels that differ in alpha
// alone count as one colour.
std::size_t distinctColours(const Bytes& px) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < px.size(); i += 4) colours.insert(std::uint32_t(px[i]) << 16 | px[i + 1] << 8 | px[i + 2]);
    return colours.size();
}

int idatCount(ByteView png) {
    const auto types = chunkTypes(png);
    return int(std::count(types.begin(), types.end(), "IDAT"));
}

} // namespace

TEST(PngQuant, SingleColourGivesOneEntryAndNoTransparency) {
    auto out = PngQuantEncoder::encodePNGData(rgbaPng(7, 5, solid(7, 5, {10, 200, 30, 255})));
    ASSERT_TRUE(out);
    const IndexedPng decoded = readIndexedPng(*out);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.palette, (std::vector<std::array<std::uint8_t, 3>>{{10, 200, 30}}));
    // With no transparent pixel there must be no reserved entry: the one colour sits at index 0,
    // which all 35 pixels use.
    EXPECT_TRUE(decoded.alpha.empty());
    EXPECT_EQ(decoded.indices, Bytes(35, 0));
    const auto types = chunkTypes(*out);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

TEST(PngQuant, AllAlphaBelowSixteenGivesNothing) {
    // Alpha 15 is the highest value still below the limit, and the first pixel goes down to 0, so
    // the result must be nothing for both.
    Bytes px = solid(4, 4, {255, 0, 0, 15});
    px[3] = 0;
    EXPECT_FALSE(PngQuantEncoder::encodePNGData(rgbaPng(4, 4, px)));
}

TEST(PngQuant, UndecodableInputGivesNothing) {
    EXPECT_FALSE(PngQuantEncoder::encodePNGData(Bytes{}));
    EXPECT_FALSE(PngQuantEncoder::encodePNGData(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
}

TEST(PngQuant, OneTransparentPixelReservesEntryZero) {
    Bytes px = photoPixels(64, 64, false);
    px[3] = 0; // top-left transparent
    auto out = PngQuantEncoder::encodePNGData(rgbaPng(64, 64, px));
    ASSERT_TRUE(out);
    const IndexedPng decoded = readIndexedPng(*out);
    ASSERT_EQ(decoded.error, "");
    ASSERT_FALSE(decoded.palette.empty());
    EXPECT_EQ(decoded.palette[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
    // One alpha byte is enough, as the entries after the first are opaque and tRNS may stop early.
    EXPECT_EQ(decoded.alpha, Bytes{0});
    EXPECT_LE(decoded.palette.size(), 256u);
    EXPECT_GT(decoded.palette.size(), 100u) << "a photo keeps many colours";
    EXPECT_EQ(decoded.indices[0], 0);
    EXPECT_EQ(std::count(decoded.indices.begin(), decoded.indices.end(), 0), 1) << "only the transparent pixel uses entry 0";
}

TEST(PngQuant, HalfTransparentPixelsSplitAtAlpha128) {
    // Two pixels on either side of the limit, both above the 16 below which a picture counts as
    // empty.
    const Bytes px = {200, 10, 10, 100, 10, 10, 200, 200};
    auto out = PngQuantEncoder::encodePNGData(rgbaPng(2, 1, px));
    ASSERT_TRUE(out);
    const IndexedPng decoded = readIndexedPng(*out);
    ASSERT_EQ(decoded.indices.size(), 2u);
    EXPECT_EQ(decoded.indices[0], 0) << "alpha 100 is written transparent";
    EXPECT_NE(decoded.indices[1], 0) << "alpha 200 is an opaque colour";
    // The alpha-100 pixel still counts toward the colours: two boxes, two colours after entry 0.
    EXPECT_EQ(decoded.palette.size(), 3u);
}

TEST(PngQuant, ColoursOfOneBinMergeIntoTheirWeightedMean) {
    const Bytes px = {8, 40, 40, 255, 8, 40, 40, 255, 8, 40, 40, 255, 15, 40, 40, 255};
    // Bins keep the top five bits of a channel, so reds 8 and 15 share bin 1. Their mean is (8 * 3
    // + 15) / 4 = 9.75, which is cut to 9.
    const auto palette = pq::medianCutPalette(pq::histogram(px));
    EXPECT_EQ(palette, (std::vector<std::array<std::uint8_t, 3>>{{9, 40, 40}}));
}

TEST(PngQuant, EverySplitLeavesPixelsOnBothSides) {
    // regression: along red, one pixel in slice 0 and three in slice 2 of a box reaching to 31:
    // the walk over the box's whole range split it into itself and an empty box, which kept both
    // colours as their mean, (12, 0, 0), a colour neither pixel has.
    const Bytes px = {0, 0, 0, 255, 16, 0, 0, 255, 16, 0, 0, 255, 16, 0, 0, 255};
    // Red 0 is in slice 0 and red 16 in slice 2, so the cut has to leave one pixel on one side and
    // three on the other. Each box then has a single colour and its mean is exact.
    const auto palette = pq::medianCutPalette(pq::histogram(px));
    EXPECT_EQ(palette, (std::vector<std::array<std::uint8_t, 3>>{{0, 0, 0}, {16, 0, 0}}));
}

// regression: a chart's purple bar came out as a dither of far colours, its green bar slate-blue.
struct FewColoursCase {
    const char* name;
    // Must hold width * height RGBA pixels in rows.
    Bytes pixels;
    std::uint32_t width, height;
};
class PngQuantFewColours : public ::testing::TestWithParam<FewColoursCase> {};

TEST_P(PngQuantFewColours, KeepEveryPixelExactly) {
    const auto& c = GetParam();
    // Guards the case itself: past 256 colours an exact result is impossible and the test would
    // prove nothing.
    ASSERT_LE(distinctColours(c.pixels), 256u);
    auto out = PngQuantEncoder::encodePNGData(rgbaPng(c.width, c.height, c.pixels));
    ASSERT_TRUE(out);
    const IndexedPng decoded = readIndexedPng(*out);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decodedPixels(decoded), c.pixels);
}

Bytes rampOf(std::uint32_t levels) {
    Bytes px;
    // Red differs at each level, so rampOf(256) has exactly the 256 colours a palette can hold.
    // Eight neighbours share a 15-bit bin: levels 0 to 7 all have red bin 0, green bin 31 and blue
    // bin 0. An exact result therefore cannot come from bin means.
    for (std::uint32_t i = 0; i < levels; ++i) px.insert(px.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 255});
    return px;
}

INSTANTIATE_TEST_SUITE_P(
    PngQuant, PngQuantFewColours,
    ::testing::Values(FewColoursCase{"chart", chart(160, 100, false), 160, 100},
                      // Two colours of one 15-bit bin, which the histogram alone merges.
                      FewColoursCase{"one_bin", {8, 40, 40, 255, 15, 40, 40, 255, 8, 40, 40, 255}, 3, 1},
                      FewColoursCase{"all_256", rampOf(256), 256, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngQuant, FlatFillsKeepTheirColourBesideAPhoto) {
    // More than 256 colours: median cut chooses. Each fill is one colour of the palette within a
    // few levels of its own, the same on every pixel: never a dither of distant colours.
    const std::uint32_t w = 160, h = 100;
    const Bytes px = chart(w, h, true);
    ASSERT_GT(distinctColours(px), 256u);
    auto out = PngQuantEncoder::encodePNGData(rgbaPng(w, h, px));
    ASSERT_TRUE(out);
    const IndexedPng decoded = readIndexedPng(*out);
    ASSERT_EQ(decoded.error, "");
    const Bytes result = decodedPixels(decoded);
    for (const auto& fill : {chartWhite, chartPurple, chartGreen, chartBlack}) {
        std::set<std::uint32_t> shown;
        int worst = 0;
        for (std::size_t i = 0; i < px.size(); i += 4) {
            // Looks at pixels that had exactly the fill colour in the source, which leaves out the
            // blended edges.
            if (px[i] != fill[0] || px[i + 1] != fill[1] || px[i + 2] != fill[2]) continue;
            // Collects what those pixels became; a dither would put more than one colour in the
            // set.
            shown.insert(std::uint32_t(result[i]) << 16 | result[i + 1] << 8 | result[i + 2]);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(result[i + std::size_t(k)] - fill[std::size_t(k)]));
        }
        EXPECT_EQ(shown.size(), 1u) << "fill " << int(fill[0]) << "," << int(fill[1]) << "," << int(fill[2]);
        EXPECT_LE(worst, 4) << "fill " << int(fill[0]) << "," << int(fill[1]) << "," << int(fill[2]);
    }
}

TEST(PngQuant, LongestChannelTiesGoRedThenGreen) {
    // Value 80 falls in slice 10, so red and green are equally long here and the lower channel
    // number wins. In the next picture green ties with blue. A lone pixel has no length in any
    // channel, which gives -1: nothing to split.
    pq::Histogram h = pq::histogram(Bytes{0, 0, 0, 255, 80, 80, 0, 255});
    EXPECT_EQ(pq::PQLongestChannel(pq::Box{}, h.counts.data()), 0);
    h = pq::histogram(Bytes{0, 0, 0, 255, 0, 80, 80, 255});
    EXPECT_EQ(pq::PQLongestChannel(pq::Box{}, h.counts.data()), 1);
    h = pq::histogram(Bytes{1, 2, 3, 255});
    EXPECT_EQ(pq::PQLongestChannel(pq::Box{}, h.counts.data()), -1);
}

TEST(PngQuant, OutputPassesLibpngChecksAndDecodesToTheIndexImage) {
    const Bytes px = photoPixels(50, 30, true, 7);
    auto out = PngQuantEncoder::encodePNGData(rgbaPng(50, 30, px));
    ASSERT_TRUE(out);
    EXPECT_EQ(idatCount(*out), 1);
    const IndexedPng decoded = readIndexedPng(*out);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.depth, 8);
    EXPECT_EQ(decoded.colourType, 3);

    // The same steps by hand on the drawn (premultiplied) bitmap.
    Bytes drawn = px;
    // Scales the colours by alpha with rounding help: 200 at alpha 100 gives (20000 + 127) / 255 =
    // 78. Opaque pixels are skipped. The encoder's output must match a palette made from these
    // values, not from the unscaled ones.
    for (std::size_t i = 0; i < drawn.size(); i += 4)
        for (int c = 0; c < 3 && drawn[i + 3] != 255; ++c) drawn[i + c] = std::uint8_t((drawn[i + c] * drawn[i + 3] + 127) / 255);
    auto expected = pq::quantize(50, 30, drawn);
    ASSERT_TRUE(expected);
    EXPECT_EQ(decoded.indices, expected->indices);
    EXPECT_EQ(decoded.palette, expected->palette);
}

TEST(PngQuant, TwoColoursStillWriteEightBitIndexedData) {
    Bytes px = solid(8, 1, {0, 0, 0, 255});
    // Turns the first four pixels red and leaves four black. One bit per pixel would be enough,
    // yet the file must keep 8.
    for (int i = 0; i < 4; ++i) px[4 * i] = 255;
    auto out = PngQuantEncoder::encodePNGData(rgbaPng(8, 1, px));
    ASSERT_TRUE(out);
    EXPECT_EQ(bitDepthOf(*out), 8);
    EXPECT_EQ(colourTypeOf(*out), 3);
    EXPECT_EQ(idatCount(*out), 1);
}

TEST(PngQuant, FileVariantWritesAtomicallyAndLeavesDestinationOnFailure) {
    ScratchDir dir;
    const auto source = dir / "in.png";
    const auto destination = dir / "out.png";
    const Bytes png = rgbaPng(16, 16, photoPixels(16, 16, false));
    writeFile(source, std::string(png.begin(), png.end()));
    ASSERT_TRUE(PngQuantEncoder::pluffFileAtPath(source, destination));
    // Kept to prove below that two failed conversions to the same path leave the earlier output as
    // it was, byte for byte.
    const std::string written = readFile(destination);
    EXPECT_EQ(readIndexedPng(Bytes(written.begin(), written.end())).error, "");

    writeFile(dir / "bad.png", "garbage");
    EXPECT_FALSE(PngQuantEncoder::pluffFileAtPath(dir / "bad.png", destination));
    EXPECT_FALSE(PngQuantEncoder::pluffFileAtPath(dir / "missing.png", destination));
    EXPECT_EQ(readFile(destination), written);
    // Here the source is good and the destination's folder does not exist, so the failure comes
    // from writing.
    EXPECT_FALSE(PngQuantEncoder::pluffFileAtPath(source, dir / "no-such-folder" / "x.png"));
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    // Compares the whole folder listing, so a leftover from the successful run or from one of the
    // failed ones would show as an extra name.
    EXPECT_EQ(names, (std::set<std::string>{"in.png", "out.png", "bad.png"})) << "no temporary file left behind";
}

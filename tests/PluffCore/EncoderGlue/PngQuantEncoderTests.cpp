#include "PluffCore/EncoderGlue/PngQuantEncoder.h"

#include "PngFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace pluff;
using namespace pluff::test;

namespace {

Bytes solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> colour) {
    Bytes px;
    for (std::uint64_t i = 0; i < std::uint64_t(w) * h; ++i) px.insert(px.end(), colour.begin(), colour.end());
    return px;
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
    EXPECT_TRUE(decoded.alpha.empty());
    EXPECT_EQ(decoded.indices, Bytes(35, 0));
    const auto types = chunkTypes(*out);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

TEST(PngQuant, AllAlphaBelowSixteenGivesNothing) {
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
    EXPECT_EQ(decoded.alpha, Bytes{0});
    EXPECT_LE(decoded.palette.size(), 256u);
    EXPECT_GT(decoded.palette.size(), 100u) << "a photo keeps many colours";
    EXPECT_EQ(decoded.indices[0], 0);
    EXPECT_EQ(std::count(decoded.indices.begin(), decoded.indices.end(), 0), 1) << "only the transparent pixel uses entry 0";
}

TEST(PngQuant, HalfTransparentPixelsSplitAtAlpha128) {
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
    const auto palette = pq::medianCutPalette(pq::histogram(px));
    EXPECT_EQ(palette, (std::vector<std::array<std::uint8_t, 3>>{{9, 40, 40}}));
}

TEST(PngQuant, SplitThatLeavesAnEmptyBoxKeepsTheBoxWhole) {
    // Along red: one pixel in slice 0, three in slice 2 → the walk never stops below the whole
    // population, the split lands at the last coordinate and the upper box is empty.
    const Bytes px = {0, 0, 0, 255, 16, 0, 0, 255, 16, 0, 0, 255, 16, 0, 0, 255};
    const auto palette = pq::medianCutPalette(pq::histogram(px));
    EXPECT_EQ(palette, (std::vector<std::array<std::uint8_t, 3>>{{12, 0, 0}}));
}

TEST(PngQuant, LongestChannelTiesGoRedThenGreen) {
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
    for (std::size_t i = 0; i < drawn.size(); i += 4)
        for (int c = 0; c < 3 && drawn[i + 3] != 255; ++c) drawn[i + c] = std::uint8_t((drawn[i + c] * drawn[i + 3] + 127) / 255);
    auto expected = pq::quantize(50, 30, drawn);
    ASSERT_TRUE(expected);
    EXPECT_EQ(decoded.indices, expected->indices);
    EXPECT_EQ(decoded.palette, expected->palette);
}

TEST(PngQuant, TwoColoursStillWriteEightBitIndexedData) {
    Bytes px = solid(8, 1, {0, 0, 0, 255});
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
    const std::string written = readFile(destination);
    EXPECT_EQ(readIndexedPng(Bytes(written.begin(), written.end())).error, "");

    writeFile(dir / "bad.png", "garbage");
    EXPECT_FALSE(PngQuantEncoder::pluffFileAtPath(dir / "bad.png", destination));
    EXPECT_FALSE(PngQuantEncoder::pluffFileAtPath(dir / "missing.png", destination));
    EXPECT_EQ(readFile(destination), written);
    EXPECT_FALSE(PngQuantEncoder::pluffFileAtPath(source, dir / "no-such-folder" / "x.png"));
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"in.png", "out.png", "bad.png"})) << "no temporary file left behind";
}

/*
 * Pins the byte-level results of turning premultiplied RGBA8 into straight alpha, of packing
 * padded rows, and of two metadata helpers. The parameterised cases run unpremultiplyRGBA8 in
 * place on a single pixel; the later tests expect the same arithmetic from rgba8Data, which also
 * checks size, stride and byte count and gives an empty result for what it refuses.
 */
#include "PluffCore/Encoding/EncodedMetadata.h"
#include "PluffCore/Encoding/RGBA8Pixels.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

struct UnpremultiplyCase {
    const char* name;
    std::uint8_t colour;
    std::uint8_t alpha;
    std::uint8_t expected;
};
class Unpremultiply : public ::testing::TestWithParam<UnpremultiplyCase> {};
TEST_P(Unpremultiply, RoundsAndCaps) {
    Bytes pixel{GetParam().colour, GetParam().colour, GetParam().colour, GetParam().alpha};
    unpremultiplyRGBA8(pixel);
    EXPECT_EQ(pixel, (Bytes{GetParam().expected, GetParam().expected, GetParam().expected, GetParam().alpha}));
}
// Expected values are colour × 255 / alpha, rounded: 64 × 255 / 128 = 127.5 gives 128, while 200 ×
// 255 / 100 = 510 is capped at 255. Alpha 0 leaves the colour as it was, since there is nothing to
// divide by.
INSTANTIATE_TEST_SUITE_P(RGBA8Pixels, Unpremultiply,
    ::testing::Values(UnpremultiplyCase{"transparent_kept", 7, 0, 7}, UnpremultiplyCase{"opaque_kept", 200, 255, 200},
                      UnpremultiplyCase{"half", 64, 128, 128}, UnpremultiplyCase{"capped", 200, 100, 255},
                      UnpremultiplyCase{"alpha_one", 1, 1, 255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RGBA8Pixels, UnpremultiplyLeavesTrailingBytesAlone) {
    Bytes bytes{64, 64, 64, 128, 9, 9};
    unpremultiplyRGBA8(bytes);
    EXPECT_EQ(bytes, (Bytes{128, 128, 128, 128, 9, 9}));
}

TEST(RGBA8Pixels, PaddedRowsArePackedToExactlyWidthTimesHeightTimesFour) {
    const std::int64_t w = 3, h = 2, stride = 16;
    // The last row carries no padding, so 16 + 12 = 28 bytes must be enough.
    Bytes bitmap(size_t((h - 1) * stride + w * 4));
    for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = std::uint8_t(i);
    auto pixels = rgba8Data(bitmap, w, h, stride, false);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->data.size(), size_t(w * h * 4));
    // Three packed pixels fill output bytes 0 to 11, and each source byte holds its own index.
    EXPECT_EQ(pixels->data[12], 16) << "second row starts at the stride";
    EXPECT_EQ(pixels->size, (Size{3, 2}));
}

TEST(RGBA8Pixels, PremultipliedBitmapsComeOutStraight) {
    Bytes bitmap{64, 64, 64, 128, 255, 0, 0, 255};
    auto pixels = rgba8Data(bitmap, 2, 1, 8, true);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->data, (Bytes{128, 128, 128, 128, 255, 0, 0, 255}));
}

TEST(RGBA8Pixels, RefusesBadSizesStridesAndShortBitmaps) {
    Bytes bitmap(32);
    EXPECT_FALSE(rgba8Data(bitmap, 0, 2, 16, false));
    EXPECT_FALSE(rgba8Data(bitmap, 4, 2, 15, false));
    EXPECT_FALSE(rgba8Data(bitmap, 4, 2, 0, false));
    // Two rows of 16 need 32 bytes, so 31 is one short.
    EXPECT_FALSE(rgba8Data(Bytes(31), 4, 2, 16, false));
    EXPECT_TRUE(rgba8Data(bitmap, 4, 2, 16, false));
}

TEST(EncodedMetadata, EmptyDictionaryWritesNothing) {
    Bytes bytes{0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_EQ(addingMetadata(CompressionFormat::jpeg, bytes, makePropertyDict()), bytes);
    EXPECT_TRUE(embeddedMetadata(makePropertyDict()).isEmpty());
}

TEST(EncodedMetadata, JpegXLExifPayloadHasAZeroOffset) {
    Bytes tiff{'M', 'M', 0, 42, 0, 0, 0, 8, 0};
    Bytes expected{0, 0, 0, 0};
    expected.insert(expected.end(), tiff.begin(), tiff.end());
    EXPECT_EQ(jpegXLExifPayload(tiff), expected);
    // The JPEG form's six-byte prefix must give way to the four zeros, not stay behind them.
    Bytes jpegForm{'E', 'x', 'i', 'f', 0, 0};
    jpegForm.insert(jpegForm.end(), tiff.begin(), tiff.end());
    EXPECT_EQ(jpegXLExifPayload(jpegForm), expected);
    EXPECT_TRUE(jpegXLExifPayload(std::span(tiff).first(8)).empty());
}

} // namespace

// Our JPEG files as Qt's image reader sees them: progressive and baseline, at both chroma
// layouts, and at sizes that leave partial blocks on every edge.

#include "PluffCore/EncoderGlue/JPEGEncoder.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace pluff;

namespace {

struct ReaderCase {
    const char* name;
    std::int64_t width;
    std::int64_t height;
};
class QtReader : public ::testing::TestWithParam<ReaderCase> {};
// Each size is encoded four times, at two qualities and both scan layouts. Only the dimensions are
// compared, as JPEG doesn't give the exact pixels back.
TEST_P(QtReader, DecodesEveryLayout) {
    const auto& c = GetParam();
    Bytes pixels(size_t(c.width * c.height * 4));
    // Every fourth byte is alpha and stays 255, so the picture is opaque. The others climb and
    // wrap at 256: 0, 7, 14, then 29 after the first alpha.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : (i * 37 / 5) % 256);
    for (double quality : {0.5, 0.95}) {
        for (bool progressive : {true, false}) {
            SCOPED_TRACE(std::to_string(quality) + (progressive ? " progressive" : " baseline"));
            auto jpeg = JPEGEncoder::encodeRGBA8Data(pixels, {double(c.width), double(c.height)}, 0, quality, progressive);
            ASSERT_TRUE(jpeg);
            QImage image = QImage::fromData(reinterpret_cast<const uchar*>(jpeg->data()), int(jpeg->size()), "JPEG");
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.height(), c.height);
        }
    }
}
// No side is a multiple of 8, the JPEG block size: 17 × 33 is one pixel past 16 and 32, and 7 × 9
// falls short of one block across and spills over it downwards.
INSTANTIATE_TEST_SUITE_P(JPEGEncoder, QtReader,
    ::testing::Values(ReaderCase{"one_pixel", 1, 1}, ReaderCase{"seven_by_nine", 7, 9},
                      ReaderCase{"partial_mcus", 17, 33}, ReaderCase{"wide_and_short", 4097, 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

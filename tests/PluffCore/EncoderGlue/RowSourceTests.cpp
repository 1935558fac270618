/*
 * Checks that JPEG, PNG and TIFF encoders give a result that does not depend on how their rows
 * arrive. A gradient is wrapped in a source that hands it to the encoder's consumer in bands, and
 * one table of formats runs through the same parameterised tests. Files made from small bands are
 * compared byte for byte with the file made from one full-height band, and a source that ends
 * early or leaves a gap must yield no file. A separate JPEG test counts scans to tell which side
 * of the pixel limit an encode took.
 */
#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/Pixels/RowSource.h"
#include "PluffCore/EncoderGlue/TIFFEncoder.h"
#include "tests/PluffCore/EncoderGlue/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace pluff;
using namespace pluff::test;

namespace {

// Rows of a buffer handed over in bands of `bandRows`, as libvips hands over a computed image; it
// can stop after `failAfter` bands (as a damaged file does) or skip a band (a faulty producer).
class ChoppedRows final : public RowSource {
public:
    ChoppedRows(const Bytes& data, std::int64_t width, std::int64_t height, int bits, std::int64_t bandRows)
        : data_(data), width_(width), height_(height), bits_(bits), bandRows_(bandRows) {}

    std::int64_t width() const override { return width_; }
    std::int64_t height() const override { return height_; }
    int bitsPerSample() const override { return bits_; }
    // Judges the whole buffer at once, so the answer is the same whatever `failAfter` and
    // `skipped` say.
    bool isOpaque() override { return BufferRows(data_, {width_, height_, bytesPerRow()}, bits_).isOpaque(); }
    bool readRows(const RowConsumer& consume) override {
        int band = 0;
        for (std::int64_t top = 0; top < height_; top += bandRows_, ++band) {
            if (band == failAfter) return false;
            // The loop still advances `top`, so later bands keep their true positions and readRows
            // returns true. Only the gap itself can tell the consumer: with 8-row bands and
            // `skipped` = 2, row 24 follows row 15.
            if (band == skipped) continue;
            // The last band may be short: 61 rows in bands of 7 give eight full bands and one of
            // 5.
            const std::int64_t rows = std::min(bandRows_, height_ - top);
            if (!consume(RowBand{top, rows, data_.data() + top * bytesPerRow(), bytesPerRow()})) return false;
        }
        return true;
    }

    // Bands count from 0, so -1 matches none and the source delivers every row.
    int failAfter = -1;
    int skipped = -1;

private:
    // Held by reference: the buffer must outlive this source.
    const Bytes& data_;
    std::int64_t width_, height_;
    int bits_;
    std::int64_t bandRows_;
};

// 16-bit samples of the 8-bit gradient (v × 257), native byte order.
Bytes widened(const Bytes& eight) {
    Bytes sixteen(eight.size() * 2);
    for (size_t i = 0; i < eight.size(); ++i) {
        // 257 is 0x0101, so the byte is repeated: 0xAB becomes 0xABAB and 255 becomes 65535, full
        // scale in both depths.
        const std::uint16_t v = std::uint16_t(eight[i] * 257);
        std::memcpy(sixteen.data() + i * 2, &v, 2);
    }
    return sixteen;
}

using Encode = std::function<std::optional<Bytes>(RowSource&)>;
struct FormatCase {
    const char* name;
    int bits;
    Encode encode;
};

// The extra argument 1 is a limit of one pixel, which puts the test picture above it and forces
// the streaming path.
const FormatCase formats[] = {
    {"jpeg_whole_image", 8, [](RowSource& rows) { return JPEGEncoder::encode(rows, 0.8, true); }},
    {"jpeg_streaming", 8, [](RowSource& rows) { return JPEGEncoder::encode(rows, 0.8, true, 1); }},
    {"png", 8, [](RowSource& rows) { return PNGEncoder::encode(rows).data; }},
    {"png_sixteen_bit", 16, [](RowSource& rows) { return PNGEncoder::encode(rows).data; }},
    {"tiff", 16, [](RowSource& rows) { return TIFFEncoder::encode(rows).data; }},
    {"tiff_eight_bit", 8, [](RowSource& rows) { return TIFFEncoder::encode(rows).data; }},
};

class RowSources : public ::testing::TestWithParam<FormatCase> {
protected:
    // Neither side is a multiple of 8, so JPEG blocks are left partly filled at the right and
    // bottom edges.
    static constexpr std::int64_t w = 45, h = 61;
    Bytes pixels() const {
        Bytes eight = gradientRGBA8(w, h);
        return GetParam().bits == 16 ? widened(eight) : eight;
    }
};

TEST_P(RowSources, BandsOfAnySizeGiveTheSameFile) {
    const Bytes data = pixels();
    const int bits = GetParam().bits;
    ChoppedRows whole(data, w, h, bits, h);
    const auto reference = GetParam().encode(whole);
    ASSERT_TRUE(reference);
    // 60 leaves a final band of a single row; 1 and 7 never line up with 8-row JPEG blocks for
    // long.
    for (std::int64_t band : {1, 7, 16, 60}) {
        ChoppedRows chopped(data, w, h, bits, band);
        EXPECT_EQ(GetParam().encode(chopped), reference) << band << " rows a band";
    }
}

TEST_P(RowSources, ASourceThatStopsOrSkipsGivesNoFile) {
    const Bytes data = pixels();
    ChoppedRows stopping(data, w, h, GetParam().bits, 8);
    stopping.failAfter = 3;
    EXPECT_FALSE(GetParam().encode(stopping));
    ChoppedRows skipping(data, w, h, GetParam().bits, 8);
    skipping.skipped = 2;
    EXPECT_FALSE(GetParam().encode(skipping));
}

TEST_P(RowSources, RowsOfTheWrongDepthAreRefused) {
    const std::string name = GetParam().name;
    // `rfind` with position 0 tests for a prefix, so only the JPEG cases go on.
    if (name.rfind("tiff", 0) == 0 || name.rfind("png", 0) == 0) GTEST_SKIP() << "PNG and TIFF are written at either depth";
    const Bytes data = pixels();
    // Samples of twice the size need half the width to stay inside the buffer: 22 × 8 = 176 bytes
    // a row against 45 × 4 = 180.
    ChoppedRows other(data, w / 2, h, GetParam().bits == 16 ? 8 : 16, h);
    EXPECT_FALSE(GetParam().encode(other));
}

INSTANTIATE_TEST_SUITE_P(EncoderGlue, RowSources, ::testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts start-of-scan markers. Compressed data cannot add false ones, because JPEG follows a 0xFF
// data byte with a zero.
size_t scans(const Bytes& jpeg) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) ++n;
    return n;
}

TEST(JPEGEncoder, AboveTheWholeImageLimitWritesOneBaselineScan) {
    const Bytes data = gradientRGBA8(64, 48, 0, true);
    BufferRows rows(data, {64, 48, 64 * 4});
    auto whole = JPEGEncoder::encode(rows, 0.8, true);
    // One pixel below the picture's 3072, the smallest excess that must switch to streaming.
    auto streamed = JPEGEncoder::encode(rows, 0.8, true, 64 * 48 - 1);
    auto exactlyAtLimit = JPEGEncoder::encode(rows, 0.8, true, 64 * 48);
    ASSERT_TRUE(whole && streamed);
    EXPECT_GT(scans(*whole), 1u);
    EXPECT_EQ(scans(*streamed), 1u);
    // At the limit the picture is still whole (though without room to choose its chroma resolution).
    ASSERT_TRUE(exactlyAtLimit);
    EXPECT_GT(scans(*exactlyAtLimit), 1u);
    // Standard tables: the same picture costs more bytes but decodes as well.
    auto decoded = decodeWithVips(*streamed);
    ASSERT_TRUE(decoded);
    EXPECT_GT(psnr(data, 64 * 4, *decoded, 3), 35);
}

} // namespace

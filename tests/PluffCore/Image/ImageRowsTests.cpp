/*
 * Checks that pixels handed over in bands equal pixels held in one buffer, and that a bounded
 * window of rows can stand in for a whole decode. A lazy picture, decoded from a generated JPEG
 * and scaled, goes through ImageRows into the encoders, and the bytes are compared with those made
 * from the picture's exported buffer. Other tests separate the two ways a read ends early, a
 * decoding failure and a consumer that stops. The window tests then read forwards, slightly back,
 * and too far back.
 */
#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/EncoderGlue/TIFFEncoder.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Image/ImageRows.h"
#include "PluffCore/Image/RowWindow.h"
#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Rotate/RotateImage.h"
#include "tests/Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pluff;
using namespace pluff::test;

namespace {

// A tall JPEG with detail everywhere, so a row served from the wrong place would show.
const Bytes& tallJpeg() {
    // Built on the first call and shared by the tests after it, as making and encoding 480 × 1800
    // pixels is slow to repeat.
    static const Bytes jpeg = [] {
        Image source = makeImage(480, 1800, [](std::int64_t x, std::int64_t y) {
            // Red depends on the column, blue on the row and green on both, so a band shifted
            // either way changes the encoded result.
            return Rgba{std::uint8_t(x * 255 / 479), std::uint8_t((x * y) % 251),
                        std::uint8_t(128 + 100 * std::sin(double(y) / 37)), 255};
        });
        void* data = nullptr;
        std::size_t size = 0;
        source.vips().write_to_buffer(".jpg[Q=90]", &data, &size);
        Bytes bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        // libvips allocates the output and leaves it to the caller, so it is freed once the bytes
        // are copied.
        g_free(data);
        return bytes;
    }();
    return jpeg;
}

// A lazy pipeline over a decoded JPEG, tall enough that libvips hands it over in many bands.
Image decodedAndScaled() { return scaledTo(Image::load(tallJpeg()), {400, 1500}); }

struct PathCase {
    const char* name;
    bool progressive;
    // Pixel count handed to the encoder as its limit for whole-image work. The picture has 400 ×
    // 1500 = 600,000 pixels, so a limit of 1 is certain to be exceeded.
    std::int64_t wholeImageLimit;
};
class StreamedJPEG : public ::testing::TestWithParam<PathCase> {};

TEST_P(StreamedJPEG, EqualsTheBufferedOneBitForBit) {
    const Image image = decodedAndScaled();
    const PixelBuffer buffer = image.rgba8();
    BufferRows buffered(buffer.bytes, {buffer.size.width, buffer.size.height, buffer.stride});

    ImageRows rows(image, 8);
    int bands = 0;
    // Forwards each query to the real rows and counts the bands on their way through, which proves
    // that the encoder did not get the picture in one piece.
    struct CountingRows final : RowSource {
        ImageRows& rows;
        int& bands;
        CountingRows(ImageRows& r, int& b) : rows(r), bands(b) {}
        std::int64_t width() const override { return rows.width(); }
        std::int64_t height() const override { return rows.height(); }
        int bitsPerSample() const override { return rows.bitsPerSample(); }
        bool isOpaque() override { return rows.isOpaque(); }
        bool readRows(const RowConsumer& consume) override {
            // The comma operator counts the band first and then returns the consumer's own answer,
            // so a request to stop still reaches the source.
            return rows.readRows([&](const RowBand& band) { return ++bands, consume(band); });
        }
    } counting(rows, bands);

    const auto& path = GetParam();
    auto streamed = JPEGEncoder::encode(counting, 0.75, path.progressive, path.wholeImageLimit);
    auto reference = JPEGEncoder::encode(buffered, 0.75, path.progressive, path.wholeImageLimit);
    ASSERT_TRUE(streamed && reference);
    EXPECT_EQ(*streamed, *reference);
    EXPECT_GT(bands, 1) << "the image should arrive in several bands";
}

INSTANTIATE_TEST_SUITE_P(ImageRows, StreamedJPEG,
                         ::testing::Values(PathCase{"whole_image_progressive", true, JPEGEncoder::wholeImagePixelLimit},
                                           PathCase{"whole_image_baseline", false, JPEGEncoder::wholeImagePixelLimit},
                                           PathCase{"streaming", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageRows, TheFormatEncodersGiveWhatTheGlueGivesForTheBufferedPixels) {
    const Image image = decodedAndScaled();
    const PixelBuffer eight = image.rgba8();
    const PixelBuffer sixteen = image.rgba16();
    const Size size{double(eight.size.width), double(eight.size.height)};
    const PropertyDict none;

    EXPECT_EQ(jpegData(image, 0.6, true, none), JPEGEncoder::encodeRGBA8Data(eight.bytes, size, eight.stride, 0.6, true));
    EXPECT_EQ(pngData(image, 1, none), PNGEncoder::encodeRGBA8Data(eight.bytes, size, eight.stride).data);
    // The TIFF comparison below uses 8-bit rows, which is right only while the scaled picture is
    // itself 8 bits deep.
    ASSERT_EQ(image.bitsPerSample(), 8);
    BufferRows rows(eight.bytes, RGBA8Layout{eight.size.width, eight.size.height, eight.stride}, 8);
    EXPECT_EQ(tiffData(image, 1, none), TIFFEncoder::encode(rows).data) << "TIFF at the picture's own depth";
    (void)sixteen;
}

TEST(ImageRows, OpaqueWithoutReadingUnlessThereIsAnAlphaBand) {
    EXPECT_TRUE(ImageRows(solidImage(8, 8, {10, 20, 30, 255}), 8).isOpaque());
    Image halfTransparent = makeImage(8, 8, [](std::int64_t x, std::int64_t) {
        return Rgba{10, 20, 30, std::uint8_t(x < 4 ? 255 : 128)};
    });
    EXPECT_FALSE(ImageRows(halfTransparent, 8).isOpaque());
    EXPECT_FALSE(ImageRows(halfTransparent, 16).isOpaque());
}

TEST(ImageRows, DamagedPixelsFailTheReadWithLibvipsReason) {
    initImageLayer();
    Bytes png = [] {
        void* data = nullptr;
        std::size_t size = 0;
        // Noise barely compresses, so the middle of the file is sure to be pixel data; the two
        // constant bands turn the grey into three channels.
        vips::VImage::gaussnoise(256, 512).cast(VIPS_FORMAT_UCHAR).bandjoin_const({9, 10}).write_to_buffer(".png", &data, &size);
        Bytes bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        g_free(data);
        return bytes;
    }();
    png[png.size() / 2] ^= 0xff;
    ImageRows rows(Image::load(png), 8);
    // The consumer accepts every band, so a false result can come only from the read itself.
    EXPECT_FALSE(rows.readRows([](const RowBand&) { return true; }));
    EXPECT_FALSE(rows.failure().empty());
    EXPECT_FALSE(jpegData(Image::load(png), 0.8, false, PropertyDict()));
}

TEST(ImageRows, AConsumerThatStopsEndsTheReadWithoutAFailure) {
    ImageRows rows(decodedAndScaled(), 8);
    int bands = 0;
    // The first band gives 1 < 2 and goes on, the second gives 2 < 2 and stops. The result is
    // false as it is for damage; the empty failure text is what tells the two apart.
    EXPECT_FALSE(rows.readRows([&](const RowBand&) { return ++bands < 2; }));
    EXPECT_EQ(bands, 2);
    EXPECT_TRUE(rows.failure().empty());
}

// ---- a window of rows over a one-pass decode

TEST(RowWindow, AOnePassDecodeTurnedSlightlyThroughAWindowEqualsTheWholeDecode) {
    LoadOptions once;
    once.sequential = true;
    // Turning by 2.5° makes one output row cross about 480 × sin 2.5° ≈ 21 source rows, far fewer
    // than the 1000 the window keeps.
    const Image windowed = applyStraighten(rowWindow(Image::load(tallJpeg(), once), 1000), 2.5);
    const Image whole = applyStraighten(Image::load(tallJpeg()), 2.5);
    ASSERT_EQ(windowed.size(), whole.size());
    EXPECT_EQ(windowed.rgba8().bytes, whole.rgba8().bytes);
}

TEST(RowWindow, ARowThatLeftTheWindowFailsRatherThanGivingWrongPixels) {
    const Image picture = makeImage(64, 400, [](std::int64_t x, std::int64_t y) {
        // Green holds the row number modulo 256, so a single sample shows which row was really
        // served.
        return Rgba{std::uint8_t(x), std::uint8_t(y), std::uint8_t(y >> 8), 255};
    });
    const Image windowed = rowWindow(picture, 100);
    VipsRegion* region = vips_region_new(windowed.vips().get_image());
    // The sample is taken at column 5, and the added 1 steps from red to green.
    const auto greenAt = [&](int y) { return int(*(VIPS_REGION_ADDR(region, 5, y) + 1)); };

    VipsRect near{0, 10, 64, 20};
    ASSERT_EQ(vips_region_prepare(region, &near), 0);
    EXPECT_EQ(greenAt(10), 10);
    VipsRect ahead{0, 300, 64, 16};
    ASSERT_EQ(vips_region_prepare(region, &ahead), 0) << "reading on skips rows";
    EXPECT_EQ(greenAt(310), 310 % 256);
    // Rows up to 315 have been read, so a window of 100 reaches back to about row 216: 230 to 237
    // are still held, while 100 to 107 below are gone.
    VipsRect kept{0, 230, 64, 8};
    ASSERT_EQ(vips_region_prepare(region, &kept), 0) << "rows still in the window are served";
    EXPECT_EQ(greenAt(233), 233);
    VipsRect gone{0, 100, 64, 8};
    EXPECT_NE(vips_region_prepare(region, &gone), 0);
    EXPECT_NE(std::string(vips_error_buffer()).find("window"), std::string::npos);
    // The libvips error buffer is shared and keeps its text, so it is emptied before later tests
    // look at it.
    vips_error_clear();
    g_object_unref(region);
}

TEST(RowWindow, AWindowAsTallAsThePictureHoldsItAll) {
    const Image picture = makeImage(16, 40, [](std::int64_t x, std::int64_t y) {
        return Rgba{std::uint8_t(x), std::uint8_t(y), 0, 255};
    });
    const Image windowed = rowWindow(picture, 1000);
    EXPECT_EQ(windowed.rgba8().bytes, picture.rgba8().bytes);
    // An empty picture must come back empty and not fail for want of rows.
    EXPECT_TRUE(rowWindow(Image(), 10).isEmpty());
}

} // namespace

/*
 * Encodes generated pictures in every output format and reads the files back, mostly through
 * libvips, to check colour, alpha, sample depth and file structure. Large fixtures are built once
 * and shared by a table of quality floors, while small pictures with known samples test exact
 * values. Some tests call a format's own function, which returns an empty optional on failure;
 * others go through `encodeImage`, which throws. The last tests hold the table of output formats
 * to its lookups, its encoders and the bytes they really write.
 */
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Encoding/FormatEncoders.h"
#include "tests/PluffCore/EncoderGlue/CodecTestSupport.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace pluff;
using namespace pluff::test;

namespace {

Image gradientImage(std::int64_t width, std::int64_t height, bool opaque = false) {
    Bytes pixels = gradientRGBA8(width, height, 0, opaque);
    return Image::fromPixels(pixels, {width, height});
}

// The big fixture is made once for the whole table.
const Image& photoSizedGradient() {
    // Must describe the same picture as `photoSizedPixels`, since decoded files are measured
    // against that buffer. Changing the size or the generator in one place means changing it in
    // the other.
    static const Image image = gradientImage(4000, 3000);
    return image;
}
const Bytes& photoSizedPixels() {
    static const Bytes pixels = gradientRGBA8(4000, 3000);
    return pixels;
}
// The same as a format without alpha must show it: every pixel over white.
const Bytes& photoSizedPixelsOnWhite() {
    // The lambda runs once, on the first call, and blends a copy so that the shared straight-alpha
    // pixels stay as they are.
    static const Bytes pixels = [] {
        Bytes over = photoSizedPixels();
        for (std::size_t i = 0; i < over.size(); i += 4) {
            const double alpha = over[i + 3] / 255.0;
            // Straight-alpha blend over white: a level of 100 at alpha 51 (0.2) gives 100 × 0.2 +
            // 255 × 0.8 = 224. The result stays within 0 to 255, so the cast cannot wrap.
            for (std::size_t c = 0; c < 3; ++c) over[i + c] = std::uint8_t(std::lround(over[i + c] * alpha + 255 * (1 - alpha)));
            over[i + 3] = 255;
        }
        return over;
    }();
    return pixels;
}

struct FormatCase {
    const char* name;
    CompressionFormat format;
    CompressionMode mode;
    double quality;
    // Selects the expected band count and the reference picture. When false, `minAlphaPSNR` is not
    // read, which is why the JPEG rows give 0.
    bool keepsAlpha;
    double minColourPSNR; // dB over pixels at least half opaque; floors a few dB under what the
                          // codecs reach today, so a real regression (wrong channel order, lost
                          // quality mapping, premultiplied colour) trips them
    double minAlphaPSNR;
};
class EveryFormat : public ::testing::TestWithParam<FormatCase> {};
TEST_P(EveryFormat, PhotoSizedGradientWithAlphaRampSurvives) {
    const auto& c = GetParam();
    CompressionParams params;
    params.format = c.format;
    params.mode = c.mode;
    params.quality = c.quality;
    params.compressionStrength = 0; // fastest AVIF: the test is about correctness, not size
    Bytes encoded = encodeImage(photoSizedGradient(), params, makePropertyDict());
    auto decoded = decodeWithVips(encoded);
    ASSERT_TRUE(decoded) << "libvips cannot read the " << c.name << " output";
    EXPECT_EQ(decoded->width, 4000);
    EXPECT_EQ(decoded->height, 3000);
    // Must stop the test on a mismatch, because the comparisons below rely on the decoded channel
    // layout.
    ASSERT_EQ(decoded->bands, c.keepsAlpha ? 4 : 3);
    // Without alpha, every pixel shows its colour over white.
    double colour = c.keepsAlpha ? colourPSNR(photoSizedPixels(), 4000 * 4, *decoded)
                                 : colourPSNR(photoSizedPixelsOnWhite(), 4000 * 4, *decoded, 0);
    EXPECT_GT(colour, c.minColourPSNR);
    if (c.keepsAlpha) {
        EXPECT_GT(alphaPSNR(photoSizedPixels(), 4000 * 4, *decoded), c.minAlphaPSNR);
    }
    // The name depends only on the format, so when two rows of one format fail, such as the two
    // JPEG ones, the later file replaces the earlier.
    if (HasFailure()) writeFile(outputDir() / ("out." + std::string(fileExtension(c.format))), std::string(encoded.begin(), encoded.end()));
}
// An average squared error of 1 is about 48 dB at 8 bits, so a floor of 99 leaves room for almost
// no change. PNG and TIFF must meet it even though their rows ask for the lossy mode.
INSTANTIATE_TEST_SUITE_P(Encoding, EveryFormat,
    ::testing::Values(
        FormatCase{"jpeg_default", CompressionFormat::jpeg, CompressionMode::lossy, 0.5, false, 43, 0},
        FormatCase{"jpeg_high", CompressionFormat::jpeg, CompressionMode::lossy, 0.9, false, 48, 0},
        FormatCase{"png", CompressionFormat::png, CompressionMode::lossy, 0.5, true, 99, 99},
        FormatCase{"tiff", CompressionFormat::tiff, CompressionMode::lossy, 0.5, true, 99, 99},
        FormatCase{"heic_default", CompressionFormat::heic, CompressionMode::lossy, 0.5, true, 47, 60},
        FormatCase{"webp_default", CompressionFormat::webp, CompressionMode::lossy, 0.5, true, 43, 60},
        FormatCase{"webp_lossless", CompressionFormat::webp, CompressionMode::lossless, 0.5, true, 99, 99},
        FormatCase{"avif_default", CompressionFormat::avif, CompressionMode::lossy, 0.5, true, 44, 50},
        // JPEG XL at the calibrated default (distance ≈ 4.1) smooths this gradient to about 42.7 dB.
        FormatCase{"jpegxl_default", CompressionFormat::jpegXL, CompressionMode::lossy, 0.5, true, 40, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker bytes of a JPEG up to its first scan.
std::vector<std::uint8_t> headerMarkers(const Bytes& jpeg) {
    // The start-of-image marker has no length field, so it is recorded by itself and the walk
    // begins at byte 2. `at` throws if the data is shorter than two bytes.
    std::vector<std::uint8_t> markers{jpeg.at(1)};
    size_t p = 2;
    // Each step reads a marker and its two length bytes, hence the bound of `p + 3`. Anything but
    // 0xFF at a segment start ends the walk.
    while (p + 3 < jpeg.size() && jpeg[p] == 0xFF) {
        markers.push_back(jpeg[p + 1]);
        // Compressed data follows the scan header, so segment lengths cannot be followed beyond
        // it. The marker has already been added to the list.
        if (jpeg[p + 1] == 0xDA) break;
        // The length is big-endian and counts its own two bytes but not the marker. A JFIF segment
        // of length 16 at position 2 therefore moves `p` to 20.
        p += 2 + (size_t(jpeg[p + 2]) << 8 | jpeg[p + 3]);
    }
    return markers;
}

TEST(ImageEncoders, JpegWithEmptyDictionaryHasOnlyTheJFIFHeader) {
    auto jpeg = jpegData(gradientImage(64, 64), 0.5, true, makePropertyDict());
    ASSERT_TRUE(jpeg);
    auto markers = headerMarkers(*jpeg);
    ASSERT_GE(markers.size(), 2u);
    EXPECT_EQ(markers[0], 0xD8);
    EXPECT_EQ(markers[1], 0xE0);
    // Counts application segments (0xE0 to 0xEF) and comments (0xFE). Exactly one, the JFIF header
    // checked above, means that no Exif, colour profile or comment was written.
    EXPECT_EQ(std::count_if(markers.begin(), markers.end(), [](auto m) { return (m >= 0xE0 && m <= 0xEF) || m == 0xFE; }),
              1);
}

// regression: JPEG dropped the alpha channel, so transparent pixels came out in whatever colour
// they stored (black, mostly) and half-transparent ones fully opaque.
struct OnWhiteCase {
    const char* name;
    int bits;
};
class TransparencyOnWhite : public ::testing::TestWithParam<OnWhiteCase> {};
TEST_P(TransparencyOnWhite, JpegShowsTransparentPixelsOverWhite) {
    // Left half transparent black, right half red at half opacity.
    const int bits = GetParam().bits;
    const std::int64_t width = 32, height = 16, max = bits == 16 ? 65535 : 255;
    // Sized in bytes: 32 × 16 × 4 samples need 2048 bytes at 8 bits and 4096 at 16.
    std::vector<std::uint8_t> pixels(std::size_t(width * height * 4 * bits / 8));
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            // Half opacity is 128 of 255 or 32768 of 65535. Over white, red stays at full level
            // while green and blue come to about half, the 128 expected below.
            const std::int64_t rgba[4] = {x < width / 2 ? 0 : max, 0, 0, x < width / 2 ? 0 : (max + 1) / 2};
            for (int c = 0; c < 4; ++c) {
                // An index in samples, not bytes; the 16-bit pointer doubles it by itself.
                const std::size_t at = std::size_t((y * width + x) * 4 + c);
                if (bits == 16) reinterpret_cast<std::uint16_t*>(pixels.data())[at] = std::uint16_t(rgba[c]);
                else pixels[at] = std::uint8_t(rgba[c]);
            }
        }
    const Image image = Image::fromPixels(pixels, {width, height}, 0, AlphaMode::straight, bits);
    // Flattening has to drop the alpha without reducing the depth, so a 16-bit picture must remain
    // 16-bit.
    const Image onWhite = composedOnWhite(image);
    EXPECT_FALSE(onWhite.hasAlpha());
    EXPECT_EQ(onWhite.bitsPerSample(), bits);

    // Receives the picture with its alpha, not `onWhite`, so this tests that the JPEG path does
    // the blending itself.
    auto jpeg = jpegData(image, 0.95, false, makePropertyDict());
    ASSERT_TRUE(jpeg);
    auto decoded = decodeWithVips(*jpeg);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->bands, 3);
    auto at = [&](int x, int y, int c) { return int(decoded->pixels[std::size_t((y * decoded->width + x) * 3 + c)]); };
    // Columns 4 and 28 each lie 12 pixels from the border at column 16, away from the smearing
    // that lossy blocks cause along an edge. The tolerances absorb the remaining rounding and
    // compression error.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(4, 8, c), 255, 3) << "transparent, channel " << c;
    EXPECT_NEAR(at(28, 8, 0), 255, 3);
    EXPECT_NEAR(at(28, 8, 1), 128, 4);
    EXPECT_NEAR(at(28, 8, 2), 128, 4);
}
INSTANTIATE_TEST_SUITE_P(ImageEncoders, TransparencyOnWhite,
                         ::testing::Values(OnWhiteCase{"eight_bit", 8}, OnWhiteCase{"sixteen_bit", 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageEncoders, APictureWithoutAlphaIsNotComposited) {
    const Image flat = composedOnWhite(gradientImage(8, 8));
    EXPECT_FALSE(flat.hasAlpha());
    // The first call already removed the alpha, so the second has nothing to blend and must hand
    // back the same picture.
    EXPECT_TRUE(composedOnWhite(flat).isSame(flat));
}

TEST(ImageEncoders, NothingToDrawGivesNothing) {
    // A default-constructed image has no extent. Each writer must answer it with an empty
    // optional, while a single pixel is already enough to draw.
    Image empty;
    EXPECT_FALSE(hasDrawableExtent(empty));
    EXPECT_TRUE(hasDrawableExtent(gradientImage(1, 1)));
    EXPECT_FALSE(renderRGBA8(empty));
    auto none = makePropertyDict();
    EXPECT_FALSE(jpegData(empty, 0.5, true, none));
    EXPECT_FALSE(pngData(empty, 0.5, none));
    EXPECT_FALSE(tiffData(empty, 0.5, none));
    EXPECT_FALSE(heifData(empty, 0.5, none));
    EXPECT_FALSE(avifData(empty, 0.5, 0, none));
    EXPECT_FALSE(webpData(empty, 0.5, false, none));
    EXPECT_FALSE(jpegXLData(empty, 0.5, none));
}

// A PNG too large for the optimiser to hold is optimised while it is written: a gradient and a
// two-level picture come back exact, the second at one bit a pixel.
TEST(ImageEncoders, LargePngsAreOptimisedWhileTheyAreWritten) {
    EXPECT_FALSE(optimisesPNGWhileWriting(gradientImage(8, 8), CompressionAlgorithm::oxipng));
    // 10001 × 10000 is 100,010,000 pixels. libvips computes pixels on demand and this image is
    // only asked about, never encoded, so its size costs little.
    const Image wide(vips::VImage::black(10001, 10000, vips::VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR));
    // If the limit is ever raised past this fixture, the test stops here instead of blaming the
    // decision below.
    ASSERT_GT(wide.size().pixelCount(), largestOptimisedPNGPixels);
    EXPECT_TRUE(optimisesPNGWhileWriting(wide, CompressionAlgorithm::oxipng));
    EXPECT_FALSE(optimisesPNGWhileWriting(wide, CompressionAlgorithm::none));
    auto none = makePropertyDict();
    const Image gradient = gradientImage(40, 30);
    // Calls the writer directly, since the size rule lies in `optimisesPNGWhileWriting` and small
    // pictures are enough to check the output.
    const auto png = optimisedPNGData(gradient, none);
    ASSERT_TRUE(png);
    // Compared as straight alpha, so that colours are not altered by multiplying with the alpha
    // ramp.
    EXPECT_EQ(Image::load(*png).rgba8(AlphaMode::straight).bytes, gradient.rgba8(AlphaMode::straight).bytes);
    const Image twoLevels = makeImage(50, 20, [](std::int64_t x, std::int64_t y) {
        // White where x + y is a multiple of 3, black elsewhere: diagonal stripes with just two
        // levels, which one bit a pixel can hold.
        const std::uint8_t v = (x + y) % 3 ? 0 : 255;
        return Rgba{v, v, v, 255};
    });
    const auto bits = optimisedPNGData(twoLevels, none);
    ASSERT_TRUE(bits);
    // Byte 24 of a PNG is the bit depth: 8 signature bytes, 4 of length, 4 of chunk type, then 4
    // each of width and height come before it.
    EXPECT_EQ((*bits)[24], 1) << "one bit a pixel";
    EXPECT_EQ(Image::load(*bits).rgba8(AlphaMode::straight).bytes, twoLevels.rgba8(AlphaMode::straight).bytes);
}

TEST(ImageEncoders, TiffDoesNotDependOnQuality) {
    Image image = gradientImage(40, 30);
    auto none = makePropertyDict();
    // Compares the whole files, so even a tag that varied with quality would fail the test.
    EXPECT_EQ(tiffData(image, 0.1, none), tiffData(image, 0.9, none));
}

TEST(ImageEncoders, SixteenBitSourcesKeepTheirDepthInTiff) {
    std::vector<std::uint16_t> samples(8 * 4 * 4);
    // The low bytes must carry information. Sample 4 is 4007 (0x0FA7), which would come back as
    // 3855 (0x0F0F) after a trip through 8 bits. Larger products wrap around at 65536, which does
    // no harm to the test.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(i * 1000 + 7);
    // Full alpha in every pixel makes the picture opaque, so the file is expected to have three
    // bands.
    for (size_t i = 3; i < samples.size(); i += 4) samples[i] = 0xFFFF;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2);
    Image deep = Image::fromPixels(bytes, {8, 4}, 0, AlphaMode::straight, 16);
    auto tiff = tiffData(deep, 0.5, makePropertyDict());
    ASSERT_TRUE(tiff);
    ensureVips();
    auto decoded = vips::VImage::new_from_buffer(tiff->data(), tiff->size(), "");
    EXPECT_EQ(decoded.format(), VIPS_FORMAT_USHORT);
    EXPECT_EQ(decoded.bands(), 3) << "opaque: no alpha channel";
    // Pixel (1, 0) starts at sample 4 of the RGBA source, so its first band must be exactly 4007.
    EXPECT_EQ(int(decoded(1, 0)[0]), samples[4]);
}

// regression: lossless PNG was always written at 8 bits, so a 16-bit picture lost its low bits.
// Both PNG writers keep 16 bits; the one for pictures too large to optimise afterwards drops to
// 8 only when every sample is an 8-bit level widened.
TEST(ImageEncoders, SixteenBitSourcesKeepTheirDepthInPng) {
    ensureVips();
    std::vector<std::uint16_t> samples(8 * 4 * 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(i * 1000 + 7);
    // Index 7 is the alpha of the second pixel. Leaving that one half transparent keeps the
    // picture from being opaque, so both writers have to store four bands.
    for (size_t i = 3; i < samples.size(); i += 4) samples[i] = std::uint16_t(i == 7 ? 0x8000 : 0xFFFF);
    std::vector<std::uint16_t> widened(samples.size());
    // Keeps the high byte and repeats it: 4007 becomes 15 × 257 = 3855. Every sample is then an
    // 8-bit level widened, which the banded writer may store at 8 bits without loss.
    for (size_t i = 0; i < samples.size(); ++i) widened[i] = std::uint16_t((samples[i] >> 8) * 257);
    const auto image = [](const std::vector<std::uint16_t>& s) {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size() * 2);
        return Image::fromPixels(bytes, {8, 4}, 0, AlphaMode::straight, 16);
    };
    struct Case {
        const char* name;
        std::optional<Bytes> png;
        // A reference to one of the vectors above, which outlive the loop; no copy of the samples
        // is made.
        const std::vector<std::uint16_t>& expected;
        VipsBandFormat format;
    };
    for (const Case& c : {Case{"plain", pngData(image(samples), 0.5, makePropertyDict()), samples, VIPS_FORMAT_USHORT},
                          Case{"banded", optimisedPNGData(image(samples), makePropertyDict()), samples, VIPS_FORMAT_USHORT},
                          Case{"banded_8bit_levels", optimisedPNGData(image(widened), makePropertyDict()), widened,
                               VIPS_FORMAT_UCHAR}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.png);
        auto decoded = vips::VImage::new_from_buffer(c.png->data(), c.png->size(), "");
        EXPECT_EQ(decoded.format(), c.format);
        ASSERT_EQ(decoded.bands(), 4);
        // An 8-bit file gives back levels such as 15, which are widened again to 3855 before they
        // are compared.
        const double scale = c.format == VIPS_FORMAT_UCHAR ? 257 : 1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const auto pixel = decoded(x, y);
                // The match is exact for colour and alpha alike, so a writer that premultiplied
                // the half-transparent pixel would fail.
                for (int b = 0; b < 4; ++b) EXPECT_EQ(pixel[size_t(b)] * scale, c.expected[size_t((y * 8 + x) * 4 + b)]);
            }
    }
}

// An 8-bit picture is written with 8-bit samples, in strips of many rows (libtiff's default
// would give a wide picture one row per strip).
TEST(ImageEncoders, EightBitSourcesGiveEightBitTiffInWideStrips) {
    // An opaque row takes 2400 × 3 = 7200 bytes. libtiff aims at strips of about 8 KB by default,
    // which would hold only one such row.
    Image image = gradientImage(2400, 200, true);
    auto tiff = tiffData(image, 0.5, makePropertyDict());
    ASSERT_TRUE(tiff);
    // The process id keeps test processes running at the same time from sharing a file.
    const fs::path path = fs::temp_directory_path() / ("pluff-strips-" + std::to_string(::getpid()) + ".tiff");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before libtiff opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(tiff->data()), std::streamsize(tiff->size()));
    TIFF* file = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(file);
    // `TIFFGetField` takes untyped variadic pointers, so these widths must match the tags: 16 bits
    // for the sample depth and 32 for the rows per strip.
    std::uint16_t bits = 0;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(file, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(file, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFClose(file);
    fs::remove(path);
    EXPECT_EQ(bits, 8);
    EXPECT_GE(rowsPerStrip, 30u);
    ensureVips();
    auto decoded = vips::VImage::new_from_buffer(tiff->data(), tiff->size(), "");
    const PixelBuffer original = image.rgba8();
    EXPECT_EQ(decoded.format(), VIPS_FORMAT_UCHAR);
    // Compares the green sample of pixel (7, 5). The row offset uses `stride`, as a buffer's rows
    // may be longer than their pixels.
    EXPECT_EQ(int(decoded(7, 5)[1]), int(original.bytes[std::size_t(5 * original.stride + 7 * 4 + 1)]));
}

TEST(OutputFormats, EveryFormatHasOneRowAndItsEncoder) {
    auto formats = outputFormats();
    // Ids and extensions are kept in separate sets, so an id may equal an extension but neither
    // kind may repeat within itself.
    std::set<std::string_view> ids, extensions;
    for (size_t i = 0; i < formats.size(); ++i) {
        // The table is ordered by enum value, so a format added to the enum needs its row at the
        // same position.
        EXPECT_EQ(std::size_t(formats[i].format), i);
        // Addresses are compared, so the lookup must return the table's own row and not a copy.
        EXPECT_EQ(&outputFormat(formats[i].format), &formats[i]);
        EXPECT_EQ(formatEncoder(formats[i].format).format, formats[i].format);
        EXPECT_TRUE(ids.insert(formats[i].id).second) << formats[i].id;
        EXPECT_EQ(compressionFormatFromRaw(formats[i].id), formats[i].format);
        EXPECT_FALSE(formats[i].extension.empty()) << formats[i].id;
        for (auto extension : {formats[i].extension, formats[i].otherExtension}) {
            // A format may lack a second extension; an empty one is neither counted as a duplicate
            // nor looked up.
            if (extension.empty()) continue;
            EXPECT_TRUE(extensions.insert(extension).second) << extension;
            EXPECT_EQ(findOutputFormat(extension), &formats[i]) << extension;
        }
    }
}

// What a row says its format holds is what its encoder writes: the alpha (or white beneath a
// clear picture), and a 16-bit picture's depth.
TEST(OutputFormats, EachRowHoldsWhatItsEncoderWrites) {
    ensureVips();
    // All-zero samples are transparent black, so the alpha channel has to be written wherever the
    // format can hold one.
    const Image clear = Image::fromPixels(Bytes(8 * 8 * 4, 0), {8, 8});
    // `shift` scales the levels up to the 16-bit range; a plain cast would leave 255 as 255,
    // nearly black at that depth.
    const Image deep(Image::fromPixels(gradientRGBA8(8, 8, 0, true), {8, 8}).vips().cast(
        VIPS_FORMAT_USHORT, vips::VImage::option()->set("shift", true)));
    for (const OutputFormat& format : outputFormats()) {
        // Rows whose encoder reports itself unavailable are passed over, so the test covers only
        // the formats that can be written where it runs.
        if (!formatEncoder(format.format).isAvailable()) continue;
        SCOPED_TRACE(format.id);
        CompressionParams params;
        params.format = format.format;
        // Asks for the plain PNG writer: an indexed PNG, as pngquant gives, cannot hold 16-bit
        // samples and would contradict the row.
        params.algorithm = CompressionAlgorithm::none;
        const Bytes clearFile = encodeImage(format.alpha ? clear : composedOnWhite(clear), params, {});
        const vips::VImage clearDecoded = vips::VImage::new_from_buffer(clearFile.data(), clearFile.size(), "");
        EXPECT_EQ(clearDecoded.has_alpha(), format.alpha);
        const Bytes deepFile = encodeImage(deep, params, {});
        const vips::VImage deepDecoded = vips::VImage::new_from_buffer(deepFile.data(), deepFile.size(), "");
        // Works in both directions: a row that promises 16 bits must deliver them, and one that
        // does not must yield another sample format.
        EXPECT_EQ(deepDecoded.format() == VIPS_FORMAT_USHORT, format.sixteenBits);
    }
}

struct LookupCase {
    const char* text;
    // An empty optional means that the lookup must return a null pointer.
    std::optional<CompressionFormat> format;
};
class FindFormat : public ::testing::TestWithParam<LookupCase> {};
TEST_P(FindFormat, ByIdOrExtensionIgnoringCase) {
    const auto* found = findOutputFormat(GetParam().text);
    if (!GetParam().format) {
        EXPECT_EQ(found, nullptr);
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->format, *GetParam().format);
    }
}
// Test names may not be empty, so the empty text is given a name of its own. The texts also serve
// as test names and must therefore stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(OutputFormats, FindFormat,
    ::testing::Values(LookupCase{"JPG", CompressionFormat::jpeg}, LookupCase{"jpeg", CompressionFormat::jpeg},
                      LookupCase{"tif", CompressionFormat::tiff}, LookupCase{"HEIF", CompressionFormat::heic},
                      LookupCase{"jxl", CompressionFormat::jpegXL}, LookupCase{"jpegxl", CompressionFormat::jpegXL},
                      LookupCase{"gif", std::nullopt}, LookupCase{"", std::nullopt}),
    [](const auto& info) { return std::string(*info.param.text ? info.param.text : "empty"); });

TEST(OutputFormats, PngGetsThePresetsTreatment) {
    // Opaque on purpose: with alpha, a plain PNG would have colour type 6 and not the 2 expected
    // below.
    Image image = gradientImage(48, 32, true);
    CompressionParams params;
    params.format = CompressionFormat::png;
    params.algorithm = CompressionAlgorithm::none;
    Bytes plain = encodeImage(image, params, makePropertyDict());
    params.algorithm = CompressionAlgorithm::pngquant;
    Bytes palette = encodeImage(image, params, makePropertyDict());
    // Makes sure byte 25 can be read. It is the PNG colour type, directly after the bit depth.
    ASSERT_GT(palette.size(), 25u);
    EXPECT_EQ(plain[25], 2) << "plain PNG is truecolour";
    EXPECT_EQ(palette[25], 3) << "pngquant gives an indexed-colour PNG";
    ASSERT_TRUE(decodeWithVips(palette));
}

TEST(OutputFormats, FailedEncodeNamesTheFormat) {
    CompressionParams params;
    params.format = CompressionFormat::jpegXL;
    try {
        // An image without extent makes the encode fail whatever the codec can do. Reaching the
        // next line means that nothing was thrown.
        encodeImage(Image(), params, makePropertyDict());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "encodingFailed");
        EXPECT_NE(e.message().find("JPEG XL"), std::string::npos) << e.message();
    }
}

TEST(OutputFormats, EachFormatWritesItsOwnSignature) {
    Image image = gradientImage(33, 17);
    // `offset` skips leading bytes that vary or are not text: PNG's first byte, the box size
    // before `ftyp` in HEIC and AVIF, and the RIFF tag and length before `WEBP`.
    struct Signature {
        CompressionFormat format;
        size_t offset;
        std::string bytes;
    };
    // `II*` is a little-endian TIFF and FF 0A a bare JPEG XL codestream without a container. The
    // strings are built from literals that end at the first zero byte, so a signature containing
    // one would be cut short.
    const Signature signatures[] = {
        {CompressionFormat::jpeg, 0, "\xFF\xD8"},      {CompressionFormat::png, 1, "PNG"},
        {CompressionFormat::tiff, 0, "II*"},           {CompressionFormat::heic, 4, "ftypheic"},
        {CompressionFormat::webp, 8, "WEBP"},          {CompressionFormat::avif, 4, "ftypavif"},
        {CompressionFormat::jpegXL, 0, "\xFF\x0A"},
    };
    for (const auto& s : signatures) {
        CompressionParams params;
        params.format = s.format;
        params.compressionStrength = 0;
        Bytes bytes = encodeImage(image, params, makePropertyDict());
        // Must come before the slice below, whose iterators would otherwise run past the end of a
        // short file.
        ASSERT_GE(bytes.size(), s.offset + s.bytes.size());
        EXPECT_EQ(std::string(bytes.begin() + std::ptrdiff_t(s.offset), bytes.begin() + std::ptrdiff_t(s.offset + s.bytes.size())),
                  s.bytes)
            << title(s.format);
    }
}

} // namespace

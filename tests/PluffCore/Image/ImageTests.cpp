#include "PluffCore/Base/Error.h"
#include "PluffCore/Image/Image.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>

using namespace pluff;
using namespace pluff::test;

namespace {

std::vector<std::uint8_t> encode(const vips::VImage& image, const char* suffix) {
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(suffix, &data, &size);
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    g_free(data);
    return bytes;
}

std::vector<std::uint8_t> encode(const Image& image, const char* suffix) { return encode(image.vips(), suffix); }

// Four flat quadrants (red, green, blue, white from the top-left, clockwise) survive JPEG.
constexpr Rgba red{230, 20, 20, 255}, green{20, 200, 40, 255}, blue{30, 40, 220, 255}, white{245, 245, 245, 255};
Image quadrants(std::int64_t w, std::int64_t h) {
    return makeImage(w, h, [=](std::int64_t x, std::int64_t y) {
        bool right = x >= w / 2, bottom = y >= h / 2;
        return !bottom ? (right ? green : red) : (right ? white : blue);
    });
}
void expectQuadrants(const Image& image, int tolerance) {
    Pixels p(image);
    const std::int64_t w = p.width(), h = p.height();
    EXPECT_TRUE(near(p.at(w / 4, h / 4), red, tolerance)) << "top-left";
    EXPECT_TRUE(near(p.at(3 * w / 4, h / 4), green, tolerance)) << "top-right";
    EXPECT_TRUE(near(p.at(3 * w / 4, 3 * h / 4), white, tolerance)) << "bottom-right";
    EXPECT_TRUE(near(p.at(w / 4, 3 * h / 4), blue, tolerance)) << "bottom-left";
}

std::string kindOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& e) {
        return e.kind();
    }
    return "no error";
}

// ---- formats

struct FormatCase {
    const char* name;
    const char* suffix;
    const char* format;
    int tolerance;
};
class LoadFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LoadFormat, LoadsUprightRGBWithSizeFromHeader) {
    const auto& c = GetParam();
    initImageLayer();
    // The layer blocks libvips' JPEG XL saver with the other untrusted operations; the test
    // needs it to make its fixture.
    vips_operation_block_set("VipsForeignSaveJxl", FALSE);
    std::vector<std::uint8_t> bytes;
    try {
        bytes = encode(quadrants(64, 48), c.suffix);
    } catch (const vips::VError& e) {
        GTEST_SKIP() << "no encoder here for " << c.suffix << ": " << e.what();
    }
    ImageInfo info = Image::probe(bytes);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.size, (PixelSize{64, 48}));

    Image image = Image::load(bytes);
    EXPECT_EQ(image.size(), (PixelSize{64, 48}));
    EXPECT_EQ(image.bitsPerSample(), 8);
    expectQuadrants(image, c.tolerance);
}
INSTANTIATE_TEST_SUITE_P(Image, LoadFormat,
    ::testing::Values(FormatCase{"jpeg", ".jpg[Q=95]", "jpeg", 12}, FormatCase{"png", ".png", "png", 0},
                      FormatCase{"tiff", ".tif", "tiff", 0}, FormatCase{"webp", ".webp[lossless]", "webp", 0},
                      FormatCase{"gif", ".gif", "gif", 12}, FormatCase{"jxl", ".jxl[lossless]", "jxl", 2},
                      FormatCase{"avif", ".avif[Q=95]", "heif", 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Image, GifLoadsItsFirstFrame) {
    initImageLayer();
    // Two frames stacked as pages: red then blue.
    vips::VImage frames = solidImage(8, 16, red).vips().copy();
    frames = makeImage(8, 16, [](auto, auto y) { return y < 8 ? red : blue; }).vips().copy();
    frames.set("page-height", 8);
    std::vector<std::uint8_t> bytes = encode(frames, ".gif");
    Image image = Image::load(bytes);
    EXPECT_EQ(image.size(), (PixelSize{8, 8}));
    EXPECT_TRUE(near(Pixels(image).at(4, 4), red, 12));
}

// ---- orientation

class Orientation : public ::testing::TestWithParam<int> {};

// The stored pixels for an orientation tag: the inverse of what the tag asks a viewer to do.
vips::VImage storedFor(const vips::VImage& upright, int orientation) {
    switch (orientation) {
    case 2: return upright.fliphor();
    case 3: return upright.rot180();
    case 4: return upright.flipver();
    case 5: return upright.rot90().fliphor();  // transpose
    case 6: return upright.rot270();
    case 7: return upright.rot90().flipver();  // transverse
    case 8: return upright.rot90();
    default: return upright;
    }
}

TEST_P(Orientation, JpegLoadsUpright) {
    initImageLayer();
    vips::VImage stored = storedFor(quadrants(64, 32).vips(), GetParam()).copy();
    stored.set(VIPS_META_ORIENTATION, GetParam());
    std::vector<std::uint8_t> bytes = encode(stored, ".jpg[Q=95]");

    EXPECT_EQ(Image::probe(bytes).size, (PixelSize{64, 32}));
    EXPECT_EQ(int(Image::probe(bytes).orientation), GetParam());
    Image image = Image::load(bytes);
    ASSERT_EQ(image.size(), (PixelSize{64, 32}));
    expectQuadrants(image, 12);
}
INSTANTIATE_TEST_SUITE_P(Image, Orientation, ::testing::Range(1, 9),
                         [](const auto& info) { return "exif_" + std::to_string(info.param); });

// ---- colour

std::vector<std::uint8_t> adobeRGBProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

TEST(Image, EmbeddedProfileIsConvertedToSRGB) {
    initImageLayer();
    const Rgba adobe{40, 180, 90, 255};
    std::vector<std::uint8_t> icc = adobeRGBProfile();
    vips::VImage stored = solidImage(16, 16, adobe).vips().extract_band(0, vips::VImage::option()->set("n", 3)).copy();
    stored.set(VIPS_META_ICC_NAME, nullptr, icc.data(), icc.size());
    Image image = Image::load(encode(stored, ".png"));

    // What the colour-management library itself makes of that colour.
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::uint8_t in[3] = {adobe[0], adobe[1], adobe[2]}, out[3];
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);

    Rgba loaded = Pixels(image).at(8, 8);
    EXPECT_TRUE(near(loaded, Rgba{out[0], out[1], out[2], 255}, 3))
        << int(loaded[0]) << " " << int(loaded[1]) << " " << int(loaded[2]) << " vs " << int(out[0]) << " "
        << int(out[1]) << " " << int(out[2]);
    EXPECT_FALSE(near(loaded, adobe, 10)) << "the profile was ignored";
}

TEST(Image, GreyAndDeepSourcesKeepTheirAlphaAndDepth) {
    initImageLayer();
    vips::VImage grey = vips::VImage::black(4, 4).linear(1.0, 100.0).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    Image g = Image::load(encode(grey, ".png"));
    EXPECT_FALSE(g.hasAlpha());
    EXPECT_EQ(Pixels(g).at(1, 1), (Rgba{100, 100, 100, 255}));

    vips::VImage greyAlpha = grey.bandjoin_const({128.0}).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    Image ga = Image::load(encode(greyAlpha, ".png"));
    EXPECT_TRUE(ga.hasAlpha());
    EXPECT_EQ(Pixels(ga).at(1, 1), (Rgba{100, 100, 100, 128}));

    vips::VImage deep = vips::VImage::black(4, 4, vips::VImage::option()->set("bands", 3))
                            .linear(1.0, 12345.0)
                            .cast(VIPS_FORMAT_USHORT)
                            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    Image d = Image::load(encode(deep, ".png"));
    EXPECT_EQ(d.bitsPerSample(), 16);
    PixelBuffer b = d.rgba16();
    const auto* s = reinterpret_cast<const std::uint16_t*>(b.bytes.data());
    EXPECT_EQ(s[0], 12345);
    EXPECT_EQ(s[3], 65535);
}

// ---- damaged and refused input

struct BadCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
};
class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, FailsWithAnErrorNotACrash) {
    initImageLayer();
    std::vector<std::uint8_t> bytes = GetParam().bytes();
    std::string kind = kindOf([&] {
        Image image = Image::load(bytes);
        image.rgba8();
    });
    EXPECT_EQ(kind, "unreadableImage");
}

std::vector<std::uint8_t> goodJpeg() {
    initImageLayer();
    return encode(makeImage(256, 256, [](auto x, auto y) { return Rgba{std::uint8_t(x), std::uint8_t(y), 9, 255}; }),
                  ".jpg[Q=90]");
}

INSTANTIATE_TEST_SUITE_P(Image, BadInput,
    ::testing::Values(
        BadCase{"empty", [] { return std::vector<std::uint8_t>{}; }},
        BadCase{"garbage", [] { return std::vector<std::uint8_t>(1000, 0x5a); }},
        BadCase{"truncated_jpeg",
                [] {
                    auto b = goodJpeg();
                    b.resize(b.size() / 2);
                    return b;
                }},
        BadCase{"jpeg_header_only",
                [] {
                    auto b = goodJpeg();
                    b.resize(200);
                    return b;
                }},
        // libvips 8.14 can lose an error in the last strip of a PNG, so the damage sits mid-file.
        BadCase{"png_with_damaged_data",
                [] {
                    auto b = encode(vips::VImage::gaussnoise(256, 256).cast(VIPS_FORMAT_UCHAR).bandjoin_const({9, 10}),
                                    ".png");
                    b[b.size() / 2] ^= 0xff;
                    return b;
                }},
        BadCase{"truncated_png",
                [] {
                    auto b = encode(vips::VImage::gaussnoise(256, 256).cast(VIPS_FORMAT_UCHAR).bandjoin_const({9, 10}),
                                    ".png");
                    b.resize(b.size() / 2);
                    return b;
                }},
        // A format the layer does not open: its loader is blocked.
        BadCase{"portable_pixmap",
                [] {
                    std::string ppm = "P6\n2 2\n255\n" + std::string(12, '\x40');
                    return std::vector<std::uint8_t>(ppm.begin(), ppm.end());
                }},
        BadCase{"svg",
                [] {
                    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"></svg>)";
                    return std::vector<std::uint8_t>(svg.begin(), svg.end());
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Image, MissingFileIsNotFound) {
    ScratchDir dir;
    EXPECT_EQ(kindOf([&] { Image::load(dir / "nothing.jpg"); }), "fileNotFound");
    EXPECT_EQ(kindOf([&] { Image::probe(dir / "nothing.jpg"); }), "fileNotFound");
}

TEST(Image, LoadsFromAFileAndReadsItAgainWhenReplaced) {
    ScratchDir dir;
    initImageLayer();
    auto path = dir / "a.png";
    auto first = encode(solidImage(8, 8, red), ".png");
    writeFile(path, std::string(first.begin(), first.end()));
    EXPECT_TRUE(near(Pixels(Image::load(path)).at(1, 1), red, 0));
    auto second = encode(solidImage(8, 8, blue), ".png");
    writeFile(path, std::string(second.begin(), second.end()));
    EXPECT_TRUE(near(Pixels(Image::load(path)).at(1, 1), blue, 0)) << "a stale cached decode";
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG whose header claims width × height but holds no pixel data at all.
std::vector<std::uint8_t> pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
    };
    auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        be32(std::uint32_t(data.size()));
        std::size_t start = b.size();
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), data.begin(), data.end());
        be32(crc32(b.data() + start, b.size() - start));
    };
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(std::uint8_t(v >> s));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}); // an empty zlib stream
    chunk("IEND", {});
    return b;
}

TEST(Image, RefusesImagesAboveTheLimitBeforeDecoding) {
    initImageLayer();
    auto huge = pngHeaderClaiming(50000, 50000); // 2.5 gigapixels in 45 bytes
    EXPECT_EQ(Image::probe(huge).size, (PixelSize{50000, 50000}));
    EXPECT_EQ(kindOf([&] { Image::load(huge); }), "imageTooLarge");

    Image image = solidImage(101, 100, red);
    auto bytes = encode(image, ".png");
    struct LowLimit {
        std::int64_t saved = maxImagePixels();
        LowLimit() { setMaxImagePixels(100 * 100); }
        ~LowLimit() { setMaxImagePixels(saved); }
    };
    {
        LowLimit low;
        EXPECT_EQ(kindOf([&] { Image::load(bytes); }), "imageTooLarge");
        EXPECT_EQ(kindOf([&] { solidImage(101, 100, red); }), "imageTooLarge");
        EXPECT_EQ(kindOf([&] { image.rgba8(); }), "imageTooLarge");
    }
    EXPECT_EQ(Image::load(bytes).size(), (PixelSize{101, 100}));
}

// ---- shrink on load

struct ShrinkCase {
    const char* name;
    int orientation;
    PixelSize atLeast;
    PixelSize expected;
};
class ShrinkOnLoad : public ::testing::TestWithParam<ShrinkCase> {};
TEST_P(ShrinkOnLoad, KeepsAtLeastTheAskedSize) {
    const auto& c = GetParam();
    initImageLayer();
    vips::VImage stored = storedFor(quadrants(400, 300).vips(), c.orientation).copy();
    stored.set(VIPS_META_ORIENTATION, c.orientation);
    Image image = Image::load(encode(stored, ".jpg[Q=95]"), LoadOptions{c.atLeast});
    EXPECT_EQ(image.size(), c.expected);
    expectQuadrants(image, 16);
}
INSTANTIATE_TEST_SUITE_P(Image, ShrinkOnLoad,
    ::testing::Values(ShrinkCase{"half", 1, {100, 100}, {200, 150}}, ShrinkCase{"eighth", 1, {50, 30}, {50, 37}},
                      ShrinkCase{"none_when_close", 1, {399, 10}, {400, 300}},
                      ShrinkCase{"turned_source", 6, {100, 100}, {200, 150}},
                      ShrinkCase{"turned_source_wide_ask", 8, {200, 10}, {200, 150}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- export

TEST(Image, ExportsStraightPremultipliedStridedAndDeep) {
    Image image = makeImage(3, 2, [](auto x, auto y) { return Rgba{200, 100, 50, std::uint8_t(x == 0 ? 128 : 255)}; });
    EXPECT_EQ(Pixels(image).at(0, 0), (Rgba{200, 100, 50, 128}));

    PixelBuffer pre = image.rgba8(AlphaMode::premultiplied);
    EXPECT_EQ(pre.bytes[0], 100); // 200 × 128/255 = 100.4
    EXPECT_EQ(pre.bytes[1], 50);
    EXPECT_EQ(pre.bytes[2], 25);
    EXPECT_EQ(pre.bytes[3], 128);
    EXPECT_EQ(pre.bytes[4], 200) << "opaque pixels are unchanged";

    PixelBuffer strided = image.rgba8(AlphaMode::straight, 16);
    ASSERT_EQ(strided.bytes.size(), 32u);
    EXPECT_EQ(strided.stride, 16);
    EXPECT_EQ(strided.bytes[16 + 4], 200) << "second row starts at the stride";
    EXPECT_EQ(strided.bytes[16 + 3], 128);
    EXPECT_EQ(kindOf([&] { image.rgba8(AlphaMode::straight, 8); }), "unreadableImage");

    PixelBuffer deep = image.rgba16();
    const auto* s = reinterpret_cast<const std::uint16_t*>(deep.bytes.data());
    EXPECT_EQ(s[0], 200 * 257);
    EXPECT_EQ(s[3], 128 * 257);
    EXPECT_EQ(s[7], 65535);

    // Premultiplied pixels in, the same straight pixels out (within rounding).
    Image back = Image::fromPixels(pre.bytes, pre.size, 0, AlphaMode::premultiplied);
    EXPECT_TRUE(near(Pixels(back).at(0, 0), (Rgba{200, 100, 50, 128}), 2));

    std::vector<std::uint8_t> mine(6 * 2 * 4);
    image.renderRGBA8(mine, 24);
    EXPECT_EQ(mine[24], 200);
    EXPECT_EQ(kindOf([&] { Image().rgba8(); }), "unreadableImage");
    EXPECT_EQ(kindOf([&] { Image::fromPixels(mine, {100, 100}); }), "unreadableImage");
}

} // namespace

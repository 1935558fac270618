/*
 * Tests loading, probing and exporting pictures, mostly with files built in memory. A drawn
 * picture is encoded by libvips, at times patched byte by byte, then given to Image::probe for its
 * header and Image::load for its pixels, which are compared with the drawing. Failures are
 * compared by the kind of the thrown Error. Decoding can be lazy, so tests of damaged data also
 * ask for pixels before they expect an error. Several tests call initImageLayer before using
 * libvips directly, and the JPEG XL fixtures unblock their saver after it.
 */
#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Image/ImageRows.h"
#include "PluffCore/Image/ImageWork.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace pluff;
using namespace pluff::test;

namespace {

// Writes the picture in the format named by the suffix, options in brackets included, and returns
// a copy of the bytes; the buffer libvips allocated is freed here. A missing or failing saver
// throws vips::VError, which some callers turn into a skip.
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
// Each quadrant has its own colour, so a turned, mirrored or wrongly cropped picture puts at least
// one sample of expectQuadrants on the wrong colour.
Image quadrants(std::int64_t w, std::int64_t h) {
    return makeImage(w, h, [=](std::int64_t x, std::int64_t y) {
        bool right = x >= w / 2, bottom = y >= h / 2;
        return !bottom ? (right ? green : red) : (right ? white : blue);
    });
}
// Samples the middle of each quadrant, away from the edges where lossy formats blend colours. The
// positions scale with the picture, so the same check serves reduced decodes.
void expectQuadrants(const Image& image, int tolerance) {
    Pixels p(image);
    const std::int64_t w = p.width(), h = p.height();
    EXPECT_TRUE(near(p.at(w / 4, h / 4), red, tolerance)) << "top-left";
    EXPECT_TRUE(near(p.at(3 * w / 4, h / 4), green, tolerance)) << "top-right";
    EXPECT_TRUE(near(p.at(3 * w / 4, 3 * h / 4), white, tolerance)) << "bottom-right";
    EXPECT_TRUE(near(p.at(w / 4, 3 * h / 4), blue, tolerance)) << "bottom-left";
}

// Runs the body and gives the kind of the Error it threw, or "no error". Exceptions of other types
// pass through and fail the test, so a stray libvips exception is not mistaken for a proper
// refusal.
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
    // The name the probe reports, which need not match the suffix: an AVIF file is reported as
    // "heif".
    const char* format;
    // Largest difference allowed when colours are compared: 0 where the round trip must be exact,
    // more for lossy or palette formats.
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
        // A libvips built without this saver says nothing about loading, so the case is skipped,
        // not failed.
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
    // Splits the 16 rows into two frames of 8; without it the file would hold one tall picture.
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
    // Tag 6 asks the viewer for a quarter turn clockwise, so the stored pixels are turned 270° to
    // cancel it, and tag 8 is the reverse. Tags 2 to 5 and 7 undo themselves. For 5 to 8 a 64 × 32
    // picture is stored as 32 × 64.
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
    // The tag is set on a copy, so the picture it was made from keeps its own metadata.
    vips::VImage stored = storedFor(quadrants(64, 32).vips(), GetParam()).copy();
    stored.set(VIPS_META_ORIENTATION, GetParam());
    std::vector<std::uint8_t> bytes = encode(stored, ".jpg[Q=95]");

    // The probe must give the size after turning, though for tags 5 to 8 the header itself says 32
    // × 64.
    EXPECT_EQ(Image::probe(bytes).size, (PixelSize{64, 32}));
    EXPECT_EQ(int(Image::probe(bytes).orientation), GetParam());
    Image image = Image::load(bytes);
    ASSERT_EQ(image.size(), (PixelSize{64, 32}));
    expectQuadrants(image, 12);
}
// The end of Range is exclusive, so this runs tags 1 to 8.
INSTANTIATE_TEST_SUITE_P(Image, Orientation, ::testing::Range(1, 9),
                         [](const auto& info) { return "exif_" + std::to_string(info.param); });

// ---- colour

std::vector<std::uint8_t> adobeRGBProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    // 563 / 256 = 2.19921875, the exact gamma of the Adobe RGB (1998) encoding.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The curve can go now, because the profile has stored its own copy of it.
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size needed; the second one below fills
    // it.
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
    // Keeps the three colour bands and drops any alpha, so the PNG is plain RGB like the profile.
    vips::VImage stored = solidImage(16, 16, adobe).vips().extract_band(0, vips::VImage::option()->set("n", 3)).copy();
    // With no free function libvips does not take ownership of the profile bytes, so icc has to
    // outlive the stored picture and its encoding.
    stored.set(VIPS_META_ICC_NAME, nullptr, icc.data(), icc.size());
    Image image = Image::load(encode(stored, ".png"));

    // What the colour-management library itself makes of that colour.
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The reference goes from 8-bit RGB to 8-bit RGB with the relative colorimetric intent; the
    // tolerance of 3 below leaves room for rounding in the loader's own conversion.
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
    // Without this check the comparison above would prove little if the profile hardly moved this
    // colour.
    EXPECT_FALSE(near(loaded, adobe, 10)) << "the profile was ignored";
}

TEST(Image, GreyAndDeepSourcesKeepTheirAlphaAndDepth) {
    initImageLayer();
    // black gives zeros and linear turns them into 0 × 1 + 100 as floats, hence the cast back to
    // bytes. The interpretation marks the single band as grey.
    vips::VImage grey = vips::VImage::black(4, 4).linear(1.0, 100.0).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    Image g = Image::load(encode(grey, ".png"));
    EXPECT_FALSE(g.hasAlpha());
    // The one grey value must appear in all three channels, with an opaque alpha although the file
    // has none.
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
    // The 16-bit value must come through unscaled; a detour through 8 bits would have lost its low
    // byte.
    EXPECT_EQ(s[0], 12345);
    // Fourth sample of the first pixel: alpha is filled in as fully opaque at the 16-bit maximum.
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
        // Load may succeed from the header alone, so the pixels are asked for inside the same
        // body; the error counts wherever it arises.
        image.rgba8();
    });
    EXPECT_EQ(kind, "unreadableImage");
}

std::vector<std::uint8_t> goodJpeg() {
    initImageLayer();
    // Gradients give the file enough scan data that half of it, or its first 200 bytes, is clearly
    // not the whole picture.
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
                    // Flips all eight bits of one byte in the middle. The noise hardly compresses,
                    // so this byte lies in the pixel data and not in the header.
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
                    // The file is well formed, as 2 × 2 pixels of 3 bytes are the 12 bytes given,
                    // so the refusal cannot be blamed on damage.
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
    // A missing file has a kind of its own, apart from "unreadableImage", for loading and probing
    // alike.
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
    // The path stays the same while the content changes, which is the case where a result
    // remembered by file name would be out of date.
    writeFile(path, std::string(second.begin(), second.end()));
    EXPECT_TRUE(near(Pixels(Image::load(path)).at(1, 1), blue, 0)) << "a stale cached decode";
}

// An image inside a larger file (a recipe's data) is read where it lies, in every format the
// loaders stream: the pixels of the file it was, its header, and the first byte past the range
// never read as part of it.
TEST(Image, LoadsAnImageFromARangeOfAFile) {
    ScratchDir dir;
    initImageLayer();
    // The leading bytes put the picture at offset 333, so a loader that ignores the offset meets
    // filler; the trailing text catches one that ignores the length.
    const std::string before(333, 'x'), after = "and then something else entirely";
    for (const char* extension : {".png", ".jpg", ".tif"}) {
        SCOPED_TRACE(extension);
        const auto image = encode(solidImage(40, 24, red), extension);
        const auto path = dir / (std::string("inside") + extension);
        writeFile(path, before + std::string(image.begin(), image.end()) + after);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Descriptor, start offset, byte count and a name. The descriptor is closed by the test,
        // after both ranges have been used.
        const FileRange range{fd, before.size(), image.size(), "inside"};
        EXPECT_EQ(Image::probe(range).size, (PixelSize{40, 24}));
        LoadOptions once;
        once.sequential = true;
        const Image loaded = Image::load(range, once);
        EXPECT_EQ(loaded.width(), 40);
        EXPECT_TRUE(near(Pixels(loaded).at(20, 12), red, 3));
        // Cut short: the decoder meets the end of its data, not the file's next bytes.
        const FileRange cut{fd, before.size(), 60, "inside"};
        // Load and pixel access are both inside the check, because a format may notice the missing
        // data at either step.
        EXPECT_THROW((void)Pixels(Image::load(cut)).at(20, 20), Error);
        ::close(fd);
    }
}

// The CRC-32 that PNG uses, one bit at a time with the reflected polynomial. The mask 0 − (c & 1)
// is all ones when the low bit is set and zero otherwise, so it applies the polynomial without a
// branch. The register starts as all ones and is inverted at the end.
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
    // Appends one chunk: length, four-letter type, data, CRC. The length counts the data alone,
    // while the CRC covers type and data, which is why start is taken after the length is written.
    // Correct CRCs keep a reader from rejecting the file for a reason other than its size.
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
    // Bit depth 8, colour type 2, then compression, filter and interlace methods, all 0.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}); // an empty zlib stream
    chunk("IEND", {});
    return b;
}

TEST(Image, RefusesImagesAboveTheLimitBeforeDecoding) {
    initImageLayer();
    auto huge = pngHeaderClaiming(50000, 50000); // 2.5 gigapixels in 45 bytes
    // Probing still reports the size of a picture that loading refuses, so a caller can tell how
    // large it is.
    EXPECT_EQ(Image::probe(huge).size, (PixelSize{50000, 50000}));
    EXPECT_EQ(kindOf([&] { Image::load(huge); }), "imageTooLarge");

    // Made and encoded before the limit drops, as 101 × 100 = 10,100 pixels is just above the
    // 10,000 set below.
    Image image = solidImage(101, 100, red);
    auto bytes = encode(image, ".png");
    // Restores the old limit when the scope ends, even if a check throws. The member initialiser
    // saves the current limit before the constructor body changes it; a low limit left behind
    // would make later tests fail.
    struct LowLimit {
        std::int64_t saved = maxImagePixels();
        LowLimit() { setMaxImagePixels(100 * 100); }
        ~LowLimit() { setMaxImagePixels(saved); }
    };
    {
        LowLimit low;
        EXPECT_EQ(kindOf([&] { Image::load(bytes); }), "imageTooLarge");
        EXPECT_EQ(kindOf([&] { solidImage(101, 100, red); }), "imageTooLarge");
        // The export checks the limit too, even for a picture that was made while the limit was
        // higher.
        EXPECT_EQ(kindOf([&] { image.rgba8(); }), "imageTooLarge");
    }
    EXPECT_EQ(Image::load(bytes).size(), (PixelSize{101, 100}));
}

// ---- headers that claim far more than the file holds

// A small real file of the format, made by libvips; empty when this libvips cannot write it.
std::vector<std::uint8_t> small(const vips::VImage& image, const char* suffix) {
    // Turns a failed save into an empty vector and clears the libvips error text, so the missing
    // encoder leaves no trace for later checks. Callers must test for empty before they patch
    // bytes or run a case.
    initImageLayer();
    vips_operation_block_set("VipsForeignSaveJxl", FALSE);
    try {
        return encode(image, suffix);
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}
// One value throughout compresses to very little, which keeps the gap between the bytes held and
// the size claimed wide.
vips::VImage flat(int width, int height) { return vips::VImage::black(width, height).linear(1, 90).cast(VIPS_FORMAT_UCHAR); }

// Gives the offset of the first match at or after from, or npos. Characters are compared as
// unsigned bytes, since a plain char such as 0xff may be negative and would then never match.
std::size_t find(const std::vector<std::uint8_t>& b, std::string_view what, std::size_t from = 0) {
    auto at = std::search(b.begin() + std::ptrdiff_t(from), b.end(), what.begin(), what.end(),
                          [](std::uint8_t x, char y) { return x == std::uint8_t(y); });
    return at == b.end() ? std::string_view::npos : std::size_t(at - b.begin());
}
// Writes the low 16 bits, high byte first, over two existing bytes; larger values must be split by
// the caller. The vector does not grow, so later offsets stay valid.
void putBE16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { b[at] = std::uint8_t(v >> 8), b[at + 1] = std::uint8_t(v); }
void putLE16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8); }

// Each file is a few hundred bytes whose header claims tens to hundreds of megapixels.
std::vector<std::uint8_t> jpegClaiming(std::uint32_t side) {
    auto b = small(flat(64, 64), ".jpg");
    // Start of a baseline frame header. Marker (2), length (2) and precision (1) come first, so
    // the height is at 5 and the width at 7.
    const std::size_t sof = find(b, "\xff\xc0");
    putBE16(b, sof + 5, side);
    putBE16(b, sof + 7, side);
    return b;
}
std::vector<std::uint8_t> gifClaiming(std::uint32_t side) {
    auto b = small(flat(64, 64), ".gif");
    if (b.empty()) return b;
    putLE16(b, 6, side); // the canvas
    putLE16(b, 8, side);
    // The search starts past the 13 bytes of signature and screen descriptor. After the 0x2c byte
    // come left and top, two bytes each, so width and height are at 5 and 7.
    const std::size_t frame = find(b, "\x2c", 13); // the first frame's descriptor
    putLE16(b, frame + 5, side);
    putLE16(b, frame + 7, side);
    return b;
}
// A lossy (VP8) or lossless (VP8L) WebP, in a container with or without the extended header.
std::vector<std::uint8_t> webpClaiming(std::uint32_t side, bool lossless) {
    auto b = small(flat(64, 64), lossless ? ".webp[lossless]" : ".webp");
    // The extended header stores width − 1 and height − 1 as 24-bit little-endian numbers, 12
    // bytes after the chunk name. i % 3 restarts the shift for the second number: 16383 becomes FE
    // 3F 00, written twice. The canvas has to agree with the frame patched below.
    if (const std::size_t x = find(b, "VP8X"); x != std::string_view::npos)
        for (std::size_t i = 0; i < 6; ++i) b[x + 12 + i] = std::uint8_t((side - 1) >> (8 * (i % 3)));
    if (lossless) {
        // Skips the chunk name (4), its size (4) and the signature byte to reach the packed size
        // fields.
        const std::size_t l = find(b, "VP8L") + 9;
        std::uint32_t v = b[l] | b[l + 1] << 8 | b[l + 2] << 16 | std::uint32_t(b[l + 3]) << 24;
        // The low 28 bits are width − 1 and height − 1, 14 bits each; the top 4 bits hold other
        // fields and are kept.
        v = (v & ~((1u << 28) - 1)) | (side - 1) | (side - 1) << 14;
        for (int i = 0; i < 4; ++i) b[l + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    } else {
        // The three-byte start code of a VP8 key frame, followed by width and height. Each uses 14
        // bits with a scale in the top two, so 16383, the largest value, leaves the scale at 0.
        const std::size_t start = find(b, "\x9d\x01\x2a");
        putLE16(b, start + 3, side);
        putLE16(b, start + 5, side);
    }
    return b;
}
std::vector<std::uint8_t> heifClaiming(std::uint32_t side, const char* suffix) {
    auto b = small(flat(64, 64), suffix);
    if (b.empty()) return b;
    const std::size_t ispe = find(b, "ispe");
    // The box name and the version and flags take 8 bytes; the 32-bit width and height follow,
    // each written here as two 16-bit halves.
    for (std::size_t at : {ispe + 8, ispe + 12}) {
        putBE16(b, at, side >> 16);
        putBE16(b, at + 2, side & 0xffff);
    }
    return b;
}
// An 8 × 8193 JPEG XL codestream whose size fields are widened in place to 512 × 262144.
std::vector<std::uint8_t> jxlClaiming() {
    // A height of 8193 makes the encoder store 8192, which does not fit in 13 bits, so it has to
    // choose the 18-bit field. That field can hold 262143 as well, so the claim grows without
    // moving the bits after it.
    auto b = small(flat(8, 8193), ".jxl");
    // Goes on only with a bare codestream, which starts with FF 0A. In a container the size bits
    // would lie elsewhere, and the empty result makes the test skip.
    if (b.size() < 10 || b[0] != 0xff || b[1] != 0x0a) return {};
    std::uint64_t bits = 0;
    // Header fields are packed from the lowest bit up, so the 8 bytes after the signature are
    // joined as a little-endian number to make bit positions plain shifts.
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t(b[2 + std::size_t(i)]) << (8 * i);
    // Clears count bits at position at, then sets them to value, which must fit in count bits.
    const auto put = [&](int at, int count, std::uint64_t value) {
        bits = (bits & ~(((std::uint64_t(1) << count) - 1) << at)) | value << at;
    };
    put(3, 18, 262143); // height − 1, after the small-size bit and its 2-bit selector
    put(26, 9, 511);    // width − 1, after the ratio and its selector
    for (int i = 0; i < 8; ++i) b[2 + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
    return b;
}
// An 8-bit grey TIFF of one deflated strip that holds a thousand bytes.
std::vector<std::uint8_t> tiffClaiming(std::uint32_t side) {
    auto strip = small(vips::VImage::black(1000, 1).cast(VIPS_FORMAT_UCHAR), ".png"); // any short data
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    struct Entry { std::uint16_t tag, type; std::uint32_t value; };
    // Header (8), entry count (2), nine entries of 12 and the offset of the next directory (4) put
    // the strip at byte 122. Adding an entry changes this sum, the count written below and the
    // number of rows in the table.
    const std::uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
    // Entries stand in ascending tag order, as TIFF requires. Tags 256, 257 and 278 all take the
    // claimed side, so a single strip is said to cover the whole picture.
    const Entry entries[] = {{256, 4, side}, {257, 4, side}, {258, 3, 8},    {259, 3, 8}, {262, 3, 1},
                             {273, 4, dataAt}, {277, 3, 1}, {278, 4, side}, {279, 4, std::uint32_t(strip.size())}};
    le(9, 2);
    for (const auto& e : entries) {
        le(e.tag, 2), le(e.type, 2), le(1, 4);
        // A 16-bit value sits in the first bytes of the 4-byte field; in little-endian order,
        // writing it as 32 bits puts it there and zeroes the rest.
        le(e.value, 4);
    }
    le(0, 4);
    b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

struct ClaimCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    // True means that load itself must throw; false also allows the failure to come later, when
    // rows are read.
    bool refusedFromHeader; // refused before a decoder starts
};
class ClaimedSize : public ::testing::TestWithParam<ClaimCase> {};

// Whether loaded for one pass (an encode) or for random access, such a file fails, and its
// decoder never makes up the picture its header promises.
TEST_P(ClaimedSize, FailsWithoutDecodingThePicture) {
    const auto& c = GetParam();
    std::vector<std::uint8_t> bytes = c.bytes();
    if (bytes.empty()) GTEST_SKIP() << "this libvips cannot write the format";
    const ImageInfo info = Image::probe(bytes);
    // Makes sure the patch really took: if it had missed the size field, the file would simply
    // load and the test would prove nothing about large claims.
    ASSERT_GE(info.size.pixelCount(), 100'000'000) << "the header should claim a large picture";
    for (bool sequential : {true, false}) {
        // The decoders add to this counter as they work; it is shared so that it stays alive for
        // as long as any of them holds it.
        auto decoded = std::make_shared<std::atomic<std::int64_t>>(0);
        work::countDecodedPixels(decoded);
        bool loaded = false;
        std::string kind = kindOf([&] {
            Image image = Image::load(bytes, LoadOptions{std::nullopt, sequential});
            // Reached only when load returns, which tells a refusal from the header apart from a
            // failure while rows are read.
            loaded = true;
            ImageRows rows(image, 8);
            // readRows reports failure by returning false, so it is turned into an Error here and
            // kindOf sees both stages in the same way.
            if (!rows.readRows([](const RowBand&) { return true; }))
                throw Error("unreadableImage", rows.failure());
        });
        // Detaches the counter, so that later loads do not add to it.
        work::countDecodedPixels(nullptr);
        EXPECT_EQ(kind, "unreadableImage") << (sequential ? "one pass" : "random access");
        if (c.refusedFromHeader) EXPECT_FALSE(loaded);
        // Under one per cent of the claim: for 30000 × 30000 that is fewer than 9 million of 900
        // million pixels.
        EXPECT_LT(decoded->load(), info.size.pixelCount() / 100) << (sequential ? "one pass" : "random access");
    }
}
INSTANTIATE_TEST_SUITE_P(Image, ClaimedSize,
    ::testing::Values(ClaimCase{"jpeg", [] { return jpegClaiming(30000); }, true},
                      ClaimCase{"png", [] { return pngHeaderClaiming(30000, 30000); }, true},
                      ClaimCase{"gif", [] { return gifClaiming(30000); }, true},
                      ClaimCase{"tiff", [] { return tiffClaiming(30000); }, false},
                      ClaimCase{"webp_lossy", [] { return webpClaiming(16383, false); }, false},
                      ClaimCase{"webp_lossless", [] { return webpClaiming(16383, true); }, false},
                      ClaimCase{"heic", [] { return heifClaiming(16000, ".heic"); }, false},
                      ClaimCase{"avif", [] { return heifClaiming(16000, ".avif[compression=av1]"); }, false},
                      ClaimCase{"jpeg_xl", [] { return jxlClaiming(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Image, AFileThatHoldsItsPictureIsNotRefused) {
    // The bounds are the formats' own best compression: a flat picture of these sizes still opens.
    for (const char* suffix : {".png[compression=9]", ".jpg[Q=1]", ".gif"}) {
        // 1.2 million equal pixels give about the smallest files these formats can make, so a
        // bound on size against bytes that is too strict fails here first.
        auto bytes = small(flat(1200, 1000), suffix);
        if (bytes.empty()) continue;
        EXPECT_EQ(Image::load(bytes).size(), (PixelSize{1200, 1000})) << suffix << ", " << bytes.size() << " bytes";
    }
}

// ---- shrink on load

struct ShrinkCase {
    const char* name;
    int orientation;
    // Asked and expected sizes are both in upright terms, after the orientation has been applied.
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
// The source is 400 × 300 and a JPEG shrinks by 2, 4 or 8. For 100 × 100 a quarter would be 100 ×
// 75, too low, so half is used. For 399 wide even half is too small. The last case is stored as
// 300 × 400: comparing 200 with the stored width would forbid halving (150), but upright it gives
// 200 × 150.
INSTANTIATE_TEST_SUITE_P(Image, ShrinkOnLoad,
    ::testing::Values(ShrinkCase{"half", 1, {100, 100}, {200, 150}}, ShrinkCase{"eighth", 1, {50, 30}, {50, 37}},
                      ShrinkCase{"none_when_close", 1, {399, 10}, {400, 300}},
                      ShrinkCase{"turned_source", 6, {100, 100}, {200, 150}},
                      ShrinkCase{"turned_source_wide_ask", 8, {200, 10}, {200, 150}}),
    [](const auto& info) { return std::string(info.param.name); });

// The other formats' reduced decodes: WebP at a scale, a TIFF pyramid's level (pages or
// sub-images), a HEIF's stored thumbnail; each keeps at least the asked size.
struct ReducedCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    PixelSize atLeast;
    PixelSize expected;
};
class ReducedDecode : public ::testing::TestWithParam<ReducedCase> {};
TEST_P(ReducedDecode, KeepsAtLeastTheAskedSize) {
    const auto& c = GetParam();
    initImageLayer();
    std::vector<std::uint8_t> bytes = c.bytes();
    // An empty vector means that no encoder for the format was found, not that the decode failed.
    if (bytes.empty()) GTEST_SKIP() << "no encoder here for the format";
    EXPECT_EQ(Image::probe(bytes).size, (PixelSize{400, 300}));
    Image image = Image::load(bytes, LoadOptions{c.atLeast});
    EXPECT_EQ(image.size(), c.expected);
    expectQuadrants(image, 24);
    // Without an asked size the full picture must come back, not a thumbnail or a pyramid level.
    EXPECT_EQ(Image::load(bytes).size(), (PixelSize{400, 300}));
}

// A HEIF (HEVC or AV1, whichever this libheif writes) with a thumbnail of `thumbnail` pixels on
// its longer side.
std::vector<std::uint8_t> heifWithThumbnail(int thumbnail) {
    // Draws the quadrants into a libheif image, encodes it, attaches a thumbnail to that encoded
    // picture and writes the file to memory. Each step runs only if the ones before it succeeded,
    // and all paths reach the releases at the end, so a failure gives an empty vector and no leak.
    const PixelBuffer pixels = quadrants(400, 300).rgba8();
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    std::vector<std::uint8_t> out;
    // Tries HEVC first and AV1 only if that gave no encoder; the pointer is reset after a failure
    // so that the tests of encoder stay valid.
    for (heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1})
        if (!encoder && heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok) encoder = nullptr;
    heif_image* image = nullptr;
    if (encoder && heif_image_create(400, 300, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image).code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, 400, 300, 8).code == heif_error_Ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Copied row by row, because libheif chooses its own stride, which may be longer than the
        // 1600 bytes of a row.
        for (int y = 0; y < 300; ++y) std::memcpy(plane + y * stride, pixels.bytes.data() + y * pixels.stride, 400 * 4);
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image_handle* handle = nullptr;
        heif_image_handle* thumb = nullptr;
        if (heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok &&
            heif_context_encode_thumbnail(context, image, handle, encoder, nullptr, thumbnail, &thumb).code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            // libheif hands over the finished file through this callback; user is the address of
            // out, passed to heif_context_write below.
            writer.write = [](heif_context*, const void* data, size_t size, void* user) {
                auto* bytes = static_cast<std::vector<std::uint8_t>*>(user);
                bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            heif_context_write(context, &writer, &out);
        }
        if (thumb) heif_image_handle_release(thumb);
        if (handle) heif_image_handle_release(handle);
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

// Expected sizes follow from 400 × 300: a sixth is 66.7 × 50, rounded to 67 × 50. The pyramid
// levels are 200 × 150 and 100 × 75, and for 60 × 40 the next halving, 50 × 37, would be too
// small. A thumbnail of 200 × 150 serves 100 × 70, but one of 100 × 75 cannot serve 150 × 100, so
// the full picture is decoded.
INSTANTIATE_TEST_SUITE_P(Image, ReducedDecode,
    ::testing::Values(
        ReducedCase{"webp_half", [] { return encode(quadrants(400, 300), ".webp[Q=95]"); }, {100, 100}, {200, 150}},
        ReducedCase{"webp_sixth", [] { return encode(quadrants(400, 300), ".webp[Q=95]"); }, {50, 30}, {67, 50}},
        ReducedCase{"webp_none_when_close", [] { return encode(quadrants(400, 300), ".webp[Q=95]"); }, {300, 10}, {400, 300}},
        ReducedCase{"tiff_pyramid_pages",
                    [] { return encode(quadrants(400, 300), ".tif[tile,pyramid,tile-width=64,tile-height=64]"); },
                    {100, 70}, {100, 75}},
        ReducedCase{"tiff_pyramid_subimages",
                    [] { return encode(quadrants(400, 300), ".tif[tile,pyramid,subifd,tile-width=64,tile-height=64]"); },
                    {60, 40}, {100, 75}},
        ReducedCase{"tiff_pages_that_are_no_pyramid",
                    [] {
                        // Two pages of the same size: a document, read whole.
                        vips::VImage page = quadrants(400, 300).vips();
                        vips::VImage both = page.arrayjoin({page}, vips::VImage::option()->set("across", 1)).copy();
                        both.set(VIPS_META_PAGE_HEIGHT, 300);
                        return encode(both, ".tif");
                    },
                    {100, 70}, {400, 300}},
        ReducedCase{"heif_thumbnail", [] { return heifWithThumbnail(200); }, {100, 70}, {200, 150}},
        ReducedCase{"heif_thumbnail_too_small", [] { return heifWithThumbnail(100); }, {150, 100}, {400, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- export

TEST(Image, ExportsStraightPremultipliedStridedAndDeep) {
    // The first column is half transparent and the rest opaque, so premultiplying must change some
    // pixels and leave others alone.
    Image image = makeImage(3, 2, [](auto x, auto y) { return Rgba{200, 100, 50, std::uint8_t(x == 0 ? 128 : 255)}; });
    EXPECT_EQ(Pixels(image).at(0, 0), (Rgba{200, 100, 50, 128}));

    PixelBuffer pre = image.rgba8(AlphaMode::premultiplied);
    EXPECT_EQ(pre.bytes[0], 100); // 200 × 128/255 = 100.4
    EXPECT_EQ(pre.bytes[1], 50);
    EXPECT_EQ(pre.bytes[2], 25);
    EXPECT_EQ(pre.bytes[3], 128);
    EXPECT_EQ(pre.bytes[4], 200) << "opaque pixels are unchanged";

    PixelBuffer strided = image.rgba8(AlphaMode::straight, 16);
    // Both rows take the full stride, the last one included: 2 × 16 = 32, although a packed row is
    // 12 bytes.
    ASSERT_EQ(strided.bytes.size(), 32u);
    EXPECT_EQ(strided.stride, 16);
    EXPECT_EQ(strided.bytes[16 + 4], 200) << "second row starts at the stride";
    EXPECT_EQ(strided.bytes[16 + 3], 128);
    // A stride of 8 is less than the 12 bytes of three pixels, so rows would overlap; it is
    // refused.
    EXPECT_EQ(kindOf([&] { image.rgba8(AlphaMode::straight, 8); }), "unreadableImage");

    PixelBuffer deep = image.rgba16();
    const auto* s = reinterpret_cast<const std::uint16_t*>(deep.bytes.data());
    // Multiplying by 257 widens 8 bits to 16 exactly, with 255 × 257 = 65535 at the top.
    EXPECT_EQ(s[0], 200 * 257);
    EXPECT_EQ(s[3], 128 * 257);
    EXPECT_EQ(s[7], 65535);

    // Premultiplied pixels in, the same straight pixels out (within rounding).
    Image back = Image::fromPixels(pre.bytes, pre.size, 0, AlphaMode::premultiplied);
    // Premultiplying rounded 100.4 down to 100, and 100 × 255 / 128 = 199.2, so the way back can
    // miss the original 200 by a little.
    EXPECT_TRUE(near(Pixels(back).at(0, 0), (Rgba{200, 100, 50, 128}), 2));

    // Two rows of 24 bytes, twice the packed 12, in memory the test owns; the first pixel of the
    // second row must land at byte 24.
    std::vector<std::uint8_t> mine(6 * 2 * 4);
    image.renderRGBA8(mine, 24);
    EXPECT_EQ(mine[24], 200);
    EXPECT_EQ(kindOf([&] { Image().rgba8(); }), "unreadableImage");
    // The 48 bytes are far below the 100 × 100 × 4 = 40,000 that this size needs.
    EXPECT_EQ(kindOf([&] { Image::fromPixels(mine, {100, 100}); }), "unreadableImage");
}

} // namespace

/*
 * Checks that a PNG rewritten by the optimiser decodes to the pixels it had before, in a simpler
 * format where the picture allows one. The functions at the top build small pictures that each put
 * one kind of reduction to the test, and the tests send them through pngopt::optimize directly or
 * through the pluff_oxipng_optimize bridge, whose output buffer goes back through
 * pluff_oxipng_free. Results are judged by decoding input and output with pngopt::decodePixels, by
 * a strict libpng reading, and by the colour type, bit depth and chunk list. Later tests cover the
 * banded writer PNGEncoder::encodeReduced, thread counts and cancelled work.
 */
#include "PluffCore/Base/EncodeAbort.h"
#include "PluffCore/EncoderGlue/OxipngBridge.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/EncoderGlue/PngOptimizer.h"

#include "PngFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

using namespace pluff;
using namespace pluff::test;

namespace {

// Scanlines of 8-bit RGBA pixels written in another format by a per-pixel function.
PngSpec spec(std::uint32_t w, std::uint32_t h, int colourType, int depth) {
    // Sets the header fields alone. Callers append their own rows, top to bottom and without
    // filter bytes, packed as the colour type and depth demand.
    PngSpec s;
    s.width = w, s.height = h, s.colourType = colourType, s.depth = depth;
    return s;
}

// Opaque pixels in an RGBA file: the suite below expects the alpha channel to go, leaving colour
// type 2, while the variant with alpha has to stay type 6.
Bytes photoRgba() { return rgbaPng(96, 64, photoPixels(96, 64, false)); }
Bytes photoWithAlpha() { return rgbaPng(96, 64, photoPixels(96, 64, true)); }

Bytes greyImage() {
    PngSpec s = spec(80, 40, PNG_COLOR_TYPE_GRAY, 8);
    // The ramp reaches 79 * 3 + 39 * 5 = 432 in the last corner, so the modulo wraps it round to
    // dark again.
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 80; ++x) s.rows.push_back(std::uint8_t((x * 3 + y * 5) % 256));
    return makePng(s);
}

// An RGBA file whose pixels are only black and white: becomes 1-bit grey.
Bytes blackAndWhiteRgba() {
    Bytes px;
    for (int i = 0; i < 64 * 64; ++i) {
        // Squares of 8 by 8 pixels: at i = 8 the sum is 0 + 1, odd, so white; at row 8, column 8
        // it is 1 + 1, even, so black again.
        const std::uint8_t v = ((i / 64) / 8 + (i % 64) / 8) % 2 ? 255 : 0;
        px.insert(px.end(), {v, v, v, 255});
    }
    return rgbaPng(64, 64, px);
}

Bytes sixteenBit(bool reducible) {
    PngSpec s = spec(40, 30, PNG_COLOR_TYPE_RGB, 16);
    const Bytes base = photoPixels(40, 30, false, 3);
    for (std::size_t i = 0; i < 40 * 30; ++i)
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t v = base[4 * i + std::size_t(c)];
            s.rows.push_back(v);
            // A 16-bit sample fits in 8 bits without loss when both of its bytes are equal, since
            // 8-bit v stands for v * 257: 0x12 for 0x1212. The XOR with a nonzero value makes the
            // low byte differ from the high one in every sample, so that depth must stay 16.
            s.rows.push_back(reducible ? v : std::uint8_t(v ^ 0x5A));
        }
    return makePng(s);
}

Bytes greyAlpha16() {
    PngSpec s = spec(20, 20, PNG_COLOR_TYPE_GRAY_ALPHA, 16);
    // Each pixel is grey high byte, grey low byte, alpha high byte, alpha low byte. Pixel 1 has
    // the grey bytes 1 and 7, which differ, so the image cannot drop to 8 bits without loss.
    for (int i = 0; i < 400; ++i) s.rows.insert(s.rows.end(), {std::uint8_t(i), std::uint8_t(i * 7), std::uint8_t(i / 2), 0x11});
    return makePng(s);
}

Bytes paletteImage(bool withAlpha) {
    PngSpec s = spec(48, 48, PNG_COLOR_TYPE_PALETTE, 8);
    for (int i = 0; i < 20; ++i) s.palette.push_back({std::uint8_t(i * 12), std::uint8_t(255 - i * 12), std::uint8_t(i * 5)});
    s.palette.push_back({1, 2, 3}); // never used
    // Five alpha values for 21 palette entries: a tRNS chunk may be shorter than the palette, and
    // the entries past its end are opaque.
    if (withAlpha) s.paletteAlpha = {255, 0, 128, 255, 64};
    // The seed is fixed and the generator's output is set by the C++ standard, so the picture is
    // the same on every run. The remainder by 20 keeps indices in 0 to 19 and leaves entry 20
    // unused.
    std::mt19937 random(4);
    for (int i = 0; i < 48 * 48; ++i) s.rows.push_back(std::uint8_t(random() % 20));
    return makePng(s);
}

Bytes keyedRgb() {
    PngSpec s = spec(32, 32, PNG_COLOR_TYPE_RGB, 8);
    const Bytes base = photoPixels(32, 32, false, 9);
    for (std::size_t i = 0; i < 32 * 32; ++i) s.rows.insert(s.rows.end(), {base[4 * i], base[4 * i + 1], base[4 * i + 2]});
    // Gives the first pixel the key colour, so at least one pixel really is transparent and losing
    // the key would change the decoded picture.
    s.rows[0] = 7, s.rows[1] = 7, s.rows[2] = 7;
    s.key = {7, 7, 7};
    return makePng(s);
}

// Neither 33 nor 17 is a multiple of 8, so the Adam7 passes end in incomplete blocks at the right
// and bottom edges.
Bytes interlaced() {
    PngSpec s = spec(33, 17, PNG_COLOR_TYPE_RGBA, 8);
    s.rows = photoPixels(33, 17, true, 5);
    s.interlaced = true;
    return makePng(s);
}

Bytes lowGreyKeyed() {
    PngSpec s = spec(16, 16, PNG_COLOR_TYPE_GRAY, 4);
    // Packs two 4-bit pixels into a byte, the left one in the high half: i = 13 gives 13 and (13 +
    // 3) % 16 = 0, so 0xD0. All sixteen levels occur, which rules out a smaller grey depth, and
    // level 5 is the transparent key.
    for (int i = 0; i < 16 * 16 / 2; ++i) s.rows.push_back(std::uint8_t(((i % 16) << 4) | ((i + 3) % 16)));
    s.key = {5};
    return makePng(s);
}

Bytes fewColoursWithAlpha() {
    Bytes px;
    for (int i = 0; i < 64 * 32; ++i) {
        // Runs of seven pixels cycle through five colours. Colour 2 is (100, 140, 20) at alpha 90
        // and the other four are opaque, so a palette needs transparency for a single entry.
        const int k = (i / 7) % 5;
        px.insert(px.end(), {std::uint8_t(k * 50), std::uint8_t(200 - k * 30), std::uint8_t(k * 10), std::uint8_t(k == 2 ? 90 : 255)});
    }
    return rgbaPng(64, 32, px);
}

struct OptimiseCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    // Called in the test body, so a picture is built when its test runs and not when the cases are
    // registered.
    std::function<Bytes()> make;
    int expectedColourType; // −1: any
};

class Optimise : public ::testing::TestWithParam<std::tuple<OptimiseCase, int>> {};

TEST_P(Optimise, DecodesToIdenticalPixelsAndIsNeverLarger) {
    // The parameter pairs a picture with a preset, so a failure names both through the generated
    // test name.
    const auto& [c, preset] = GetParam();
    const Bytes input = c.make();
    ASSERT_FALSE(input.empty());
    std::uint8_t* out = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(pluff_oxipng_optimize(input.data(), input.size(), std::uint8_t(preset), &out, &length), 0);
    ASSERT_NE(out, nullptr);
    // Copies the result before the buffer is handed back. The release call takes the same length
    // that the optimiser reported.
    const Bytes result(out, out + length);
    pluff_oxipng_free(out, length);

    EXPECT_LE(result.size(), input.size());
    auto before = pngopt::decodePixels(input);
    auto after = pngopt::decodePixels(result);
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(pngopt::samePixels(*before, *after));
    // A second opinion from libpng, so that a mistake shared by the optimiser and its own decoder
    // does not go unseen.
    EXPECT_EQ(readIndexedPng(result).error, "") << "libpng's strict CRC checks";
    // When nothing smaller is found the input comes back with its own colour type, 6 for the
    // opaque RGBA photo instead of the expected 2, so the type is compared for shrunken results
    // only.
    if (c.expectedColourType >= 0 && result.size() < input.size()) {
        EXPECT_EQ(colourTypeOf(result), c.expectedColourType);
    }
    if (result.size() < input.size()) {
        const auto types = chunkTypes(result);
        // Image data may be spread over several IDAT chunks in a PNG; a rewritten file has exactly
        // one.
        EXPECT_EQ(std::count(types.begin(), types.end(), "IDAT"), 1);
    } else {
        EXPECT_EQ(result, input) << "nothing smaller found: the input itself";
    }
}

// Thirteen pictures at three presets make 39 tests, with names such as rgba_photo_preset0. The
// numbers are PNG colour types: 0 grey, 2 RGB, 3 palette, 6 RGBA.
INSTANTIATE_TEST_SUITE_P(PngOptimizer, Optimise,
    ::testing::Combine(::testing::Values(
        OptimiseCase{"rgba_photo", photoRgba, 2},
        OptimiseCase{"rgba_photo_alpha", photoWithAlpha, 6},
        OptimiseCase{"grey", greyImage, 0},
        OptimiseCase{"black_and_white_rgba", blackAndWhiteRgba, 0},
        OptimiseCase{"sixteen_bit_reducible", [] { return sixteenBit(true); }, 2},
        OptimiseCase{"sixteen_bit", [] { return sixteenBit(false); }, 2},
        OptimiseCase{"grey_alpha_sixteen", greyAlpha16, -1},
        OptimiseCase{"palette", [] { return paletteImage(false); }, 3},
        OptimiseCase{"palette_alpha", [] { return paletteImage(true); }, 3},
        OptimiseCase{"rgb_with_key", keyedRgb, 2},
        OptimiseCase{"interlaced", interlaced, 6},
        OptimiseCase{"grey4_with_key", lowGreyKeyed, 0},
        OptimiseCase{"few_colours_alpha", fewColoursWithAlpha, 3}),
        ::testing::Values(0, 2, 4)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_preset" + std::to_string(std::get<1>(info.param)); });

// The quotient is rounded down: 32 / 6 gives 5 rounds at 6 MiB, and one byte over 32 MiB gives 0.
// At 2 MiB it would be 16, which the preset's 15 caps, and an empty picture must get 15 without a
// division by zero.
TEST(PngOptimizer, ZopfliRoundsShrinkAsThePictureGrows) {
    const pngopt::Options strongest = pngopt::presetOptions(6);
    constexpr std::size_t MiB = std::size_t(1) << 20;
    struct Case {
        std::size_t bytes;
        int rounds;
    };
    // Up to about 2 MiB the preset's 15 rounds; then rounds × bytes stays within 32 MiB.
    for (const Case& c : {Case{0, 15}, Case{MiB, 15}, Case{2 * MiB, 15}, Case{4 * MiB, 8}, Case{6 * MiB, 5},
                          Case{24 * MiB, 1}, Case{32 * MiB, 1}, Case{32 * MiB + 1, 0}, Case{72 * MiB, 0}})
        EXPECT_EQ(pngopt::zopfliRounds(strongest, c.bytes), c.rounds) << c.bytes << " bytes";
    EXPECT_EQ(pngopt::zopfliRounds(pngopt::presetOptions(2), MiB), 0) << "a preset without zopfli gets none";
}

// The last check before a result goes out reads it a row at a time against the pixels it must
// hold; anything but the same values in the same size is a failure.
TEST(PngOptimizer, RowByRowCheckFindsEveryDifference) {
    const Bytes photo = photoRgba();
    const auto pixels = pngopt::decodePixels(photo);
    ASSERT_TRUE(pixels);
    pngopt::Pixels changed = *pixels;
    // Second from the end is the blue of the last pixel, as samples are stored as RGBA. A check
    // that stopped before the final row would miss it.
    changed.samples[changed.samples.size() - 2] ^= 1; // one sample of the last row
    const auto wideReducible = pngopt::decodePixels(sixteenBit(true));
    ASSERT_TRUE(wideReducible && wideReducible->wide);
    const auto interlacedPixels = pngopt::decodePixels(interlaced());
    ASSERT_TRUE(interlacedPixels);
    pngopt::Pixels interlacedChanged = *interlacedPixels;
    interlacedChanged.samples[0] ^= 1;
    // A file at another depth that holds the same values, which the check has to accept.
    const Bytes narrowed = pngopt::optimize(sixteenBit(true), pngopt::presetOptions(2)).png;
    ASSERT_EQ(bitDepthOf(narrowed), 8);

    // Most cases pair a file with pixels from elsewhere. The narrowed file must match the wide
    // pixels because 8-bit v equals 16-bit v * 257. An interlaced file completes its rows over
    // several passes, so both outcomes are tried for it. The truncated file and the non-PNG must
    // count as a difference and not as a match of the part that could be read.
    struct Case {
        const char* name;
        Bytes png;
        // A reference, so the pixel objects above must outlive this array; they are locals
        // declared before it.
        const pngopt::Pixels& expected;
        bool same;
    } cases[] = {
        {"same pixels", photo, *pixels, true},
        {"one sample differs", photo, changed, false},
        {"8-bit file of 16-bit pixels", narrowed, *wideReducible, true},
        {"interlaced, same", interlaced(), *interlacedPixels, true},
        {"interlaced, one sample differs", interlaced(), interlacedChanged, false},
        {"other size", greyImage(), *pixels, false},
        {"cut short", Bytes(photo.begin(), photo.begin() + std::ptrdiff_t(photo.size() / 2)), *pixels, false},
        {"not a PNG", Bytes(64, 7), *pixels, false},
    };
    for (const Case& c : cases) EXPECT_EQ(pngopt::decodesTo(c.png, c.expected), c.same) << c.name;
}

// Unlike the parameterised test, this one also fails when the input comes back unreduced: the RGBA
// source would show type 6 where grey of depth 1 is demanded.
TEST(PngOptimizer, ReducesWhatItCan) {
    auto run = [](const Bytes& in) { return pngopt::optimize(in, pngopt::presetOptions(2)).png; };
    const Bytes bw = run(blackAndWhiteRgba());
    EXPECT_EQ(colourTypeOf(bw), 0);
    EXPECT_EQ(bitDepthOf(bw), 1);
    EXPECT_EQ(bitDepthOf(run(sixteenBit(true))), 8);
    EXPECT_EQ(bitDepthOf(run(sixteenBit(false))), 16);
    // The source has 21 entries and its pixels use indices 0 to 19.
    const Bytes palette = run(paletteImage(false));
    EXPECT_EQ(colourTypeOf(palette), 3);
    EXPECT_EQ(readIndexedPng(palette).palette.size(), 20u) << "the unused entry goes";
}

TEST(PngOptimizer, BridgeRejectsMissingArgumentsWithoutTouchingOutputs) {
    const Bytes png = greyImage();
    std::uint8_t marker = 0;
    // Starts at a known address, and the length at 77, so that a write to either output shows up
    // in the two checks after the calls.
    std::uint8_t* out = &marker;
    std::size_t length = 77;
    EXPECT_EQ(pluff_oxipng_optimize(nullptr, png.size(), 2, &out, &length), 1);
    EXPECT_EQ(pluff_oxipng_optimize(png.data(), 0, 2, &out, &length), 1);
    EXPECT_EQ(pluff_oxipng_optimize(png.data(), png.size(), 2, nullptr, &length), 1);
    EXPECT_EQ(pluff_oxipng_optimize(png.data(), png.size(), 2, &out, nullptr), 1);
    EXPECT_EQ(out, &marker);
    EXPECT_EQ(length, 77u);
    // Both calls must do nothing. The second passes the address of a local variable, which would
    // be an error to release, and relies on the zero length to stop that.
    pluff_oxipng_free(nullptr, 10);
    pluff_oxipng_free(&marker, 0);
}

// Code 2 differs from code 1 in its effect on the outputs: here they are cleared to null and zero,
// while a missing argument leaves them as they were.
TEST(PngOptimizer, BridgeReportsInvalidInputAsTwo) {
    std::uint8_t marker = 0;
    std::uint8_t* out = &marker;
    std::size_t length = 77;
    const Bytes text{'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(pluff_oxipng_optimize(text.data(), text.size(), 2, &out, &length), 2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0u);

    Bytes damaged = greyImage();
    // IEND takes the last 12 bytes and the CRC of the image data the 4 before it, so the byte at
    // size - 20 lies four bytes ahead of that CRC.
    damaged[damaged.size() - 20] ^= 0xFF; // inside the image data: CRC no longer matches
    EXPECT_EQ(pluff_oxipng_optimize(damaged.data(), damaged.size(), 2, &out, &length), 2);
    // The signature and IHDR fill 8 + 25 = 33 bytes, so 60 bytes break off inside what follows
    // them.
    const Bytes truncated(damaged.begin(), damaged.begin() + 60);
    EXPECT_EQ(pluff_oxipng_optimize(truncated.data(), truncated.size(), 2, &out, &length), 2);
}

// Pictures above one row group (256 KiB of scanlines) are filtered group by group on several
// threads, and the written stream is deflated in pieces joined into one zlib stream: whatever the
// thread count and piece size, the file decodes to the same pixels.
struct SplitCase {
    const char* name;
    int threads;
    // How much of the filtered stream one deflate piece covers; a value above the stream's length
    // gives a single piece.
    std::size_t pieceBytes;
    bool alpha;
};
class SplitWork : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWork, DecodesToIdenticalPixels) {
    const SplitCase& c = GetParam();
    // As RGB the scanlines take (420 * 3 + 1) * 300 = 378,300 bytes and as RGBA 504,300. Both
    // exceed the 262,144 of one row group, so the filtering has more than one group to share out.
    const Bytes input = rgbaPng(420, 300, photoPixels(420, 300, c.alpha, 7, 20));
    pngopt::Options options = pngopt::presetOptions(2);
    options.threads = c.threads;
    options.pieceBytes = c.pieceBytes;
    const auto result = pngopt::optimize(input, options);
    ASSERT_EQ(result.status, pngopt::Status::ok) << result.message;
    auto before = pngopt::decodePixels(input), after = pngopt::decodePixels(result.png);
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(pngopt::samePixels(*before, *after));
    EXPECT_EQ(readIndexedPng(result.png).error, "") << "libpng's strict CRC checks";
}

// A piece size of 1 << 30 is far beyond the stream, so it stays whole. Sizes 1000 and 1 are below
// one RGB scanline of 1,261 bytes and ask for cuts. The cases mix these with one to eight threads,
// and with and without alpha.
INSTANTIATE_TEST_SUITE_P(PngOptimizer, SplitWork, ::testing::Values(
    SplitCase{"one_thread_one_piece", 1, std::size_t(1) << 30, false},
    SplitCase{"three_threads_three_pieces", 3, 1000, false},
    SplitCase{"eight_threads_tiny_pieces", 8, 1, true},
    SplitCase{"two_threads_one_piece", 2, std::size_t(1) << 30, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngOptimizer, SplitWorkCostsLittle) {
    const Bytes input = rgbaPng(420, 300, photoPixels(420, 300, false, 7, 20));
    // The copy is taken within the same declaration, after whole has its preset, so the two differ
    // in nothing but the thread count and piece size set next.
    pngopt::Options whole = pngopt::presetOptions(2), split = whole;
    whole.threads = 1, whole.pieceBytes = std::size_t(1) << 30;
    split.threads = 4, split.pieceBytes = 1;
    const auto a = pngopt::optimize(input, whole), b = pngopt::optimize(input, split);
    ASSERT_EQ(a.status, pngopt::Status::ok);
    ASSERT_EQ(b.status, pngopt::Status::ok);
    // Allows under one percent for the joins: if the whole stream gives 200,000 bytes, the split
    // one must stay below 202,000.
    EXPECT_LT(double(b.png.size()), double(a.png.size()) * 1.01);
}

TEST(PngOptimizer, PresetsAboveSixAreSix) {
    const Bytes input = fewColoursWithAlpha();
    auto run = [&](std::uint8_t preset) {
        std::uint8_t* out = nullptr;
        std::size_t length = 0;
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value and
        // so does not compile in a lambda that returns one.
        EXPECT_EQ(pluff_oxipng_optimize(input.data(), input.size(), preset, &out, &length), 0);
        Bytes result(out, out + length);
        pluff_oxipng_free(out, length);
        return result;
    };
    const Bytes six = run(6);
    EXPECT_EQ(run(7), six);
    // The preset is a single byte, so 255 is the highest value a caller can pass.
    EXPECT_EQ(run(255), six);
    EXPECT_LE(six.size(), run(2).size());
}

TEST(PngOptimizer, KeepsChunksAndConvertsColourDependentOnes) {
    PngSpec s = spec(32, 32, PNG_COLOR_TYPE_RGB, 16);
    for (int i = 0; i < 32 * 32; ++i) {
        const std::uint8_t v = std::uint8_t(i % 3 == 0 ? 255 : 0);
        // Equal bytes make the samples 0x0000 or 0xFFFF, pure black or white, so the 16-bit RGB
        // picture can become 1-bit grey. That change of format is what forces the background and
        // significant-bit chunks to be rewritten.
        s.rows.insert(s.rows.end(), {v, v, v, v, v, v});
    }
    s.extra = [](png_structp png, png_infop info) {
        addText(png, info, "Author", "Someone");
        png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
        png_color_16 background{};
        background.red = background.green = background.blue = 0xFFFF;
        png_set_bKGD(png, info, &background);
        png_color_8 bits{};
        bits.red = bits.green = bits.blue = 16;
        png_set_sBIT(png, info, &bits);
        static png_byte priv[] = "kept";
        static png_unknown_chunk chunks[2] = {};
        // Five bytes are the four letters and the terminating zero. The two names differ in the
        // case of the last letter, by which PNG marks whether a chunk may be carried over by a
        // program that changes the image without knowing the chunk.
        std::memcpy(chunks[0].name, "prVt", 5);
        chunks[0].data = priv, chunks[0].size = 4, chunks[0].location = PNG_HAVE_IHDR;
        std::memcpy(chunks[1].name, "prVT", 5); // unsafe to copy: dropped when the image data changes
        chunks[1].data = priv, chunks[1].size = 4, chunks[1].location = PNG_HAVE_IHDR;
        // Without this libpng would not write the unknown prVT chunk, and the later check that it
        // is gone would pass without proving anything.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
        png_set_unknown_chunks(png, info, chunks, 2);
    };
    const Bytes input = makePng(s);
    const auto result = pngopt::optimize(input, pngopt::presetOptions(2));
    ASSERT_EQ(result.status, pngopt::Status::ok) << result.message;
    EXPECT_EQ(colourTypeOf(result.png), 0);
    EXPECT_EQ(bitDepthOf(result.png), 1);
    const auto types = chunkTypes(result.png);
    for (const char* kept : {"tEXt", "pHYs", "bKGD", "sBIT", "prVt"})
        EXPECT_NE(std::find(types.begin(), types.end(), kept), types.end()) << kept;
    EXPECT_EQ(std::find(types.begin(), types.end(), "prVT"), types.end());
    const auto chunks = *EncodedImageIO::parsePngChunks(result.png);
    for (const auto& c : chunks) {
        if (c.is("bKGD")) {
            // A grey background is one 16-bit value, high byte first, on the scale of the image's
            // depth: 0xFFFF at 16 bits becomes 1 at depth 1.
            EXPECT_EQ(Bytes(c.data.begin(), c.data.end()), (Bytes{0, 1})) << "white in 1-bit grey";
        }
        if (c.is("sBIT")) {
            // Grey needs one byte in place of three, and the number of significant bits may not
            // exceed the depth, so 16 falls to 1.
            EXPECT_EQ(Bytes(c.data.begin(), c.data.end()), (Bytes{1}));
        }
    }
}

TEST(PngOptimizer, ColourProfileKeepsColourImagesInColour) {
    // An RGB profile may not describe a grey image: with iCCP present a grey-looking RGB image stays RGB.
    PngSpec s = spec(16, 16, PNG_COLOR_TYPE_RGB, 8);
    for (int i = 0; i < 256; ++i) s.rows.insert(s.rows.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    const Bytes plain = makePng(s);
    // The control: without a profile this very picture does turn grey, so the result further down
    // is due to the profile.
    EXPECT_EQ(colourTypeOf(pngopt::optimize(plain, pngopt::presetOptions(2)).png), 0);

    // The same file with an iCCP chunk right after IHDR.
    Bytes withProfile(plain.begin(), plain.begin() + 33);
    const Bytes profile{'p', 0, 0, 0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk. The profile must go
    // in here, as iCCP has to come before any palette and the image data.
    EncodedImageIO::appendPNGChunk(withProfile, "iCCP", profile);
    withProfile.insert(withProfile.end(), plain.begin() + 33, plain.end());
    const auto result = pngopt::optimize(withProfile, pngopt::presetOptions(2));
    ASSERT_EQ(result.status, pngopt::Status::ok) << result.message;
    EXPECT_EQ(colourTypeOf(result.png), 2);
    const auto types = chunkTypes(result.png);
    EXPECT_NE(std::find(types.begin(), types.end(), "iCCP"), types.end());
}

// Feeds a finished result back in at the same preset; the second pass must succeed and may not
// make the file larger.
TEST(PngOptimizer, AnAlreadyOptimalFileComesBackAsItIs) {
    const Bytes once = pngopt::optimize(blackAndWhiteRgba(), pngopt::presetOptions(4)).png;
    const auto twice = pngopt::optimize(once, pngopt::presetOptions(4));
    ASSERT_EQ(twice.status, pngopt::Status::ok);
    EXPECT_LE(twice.png.size(), once.size());
}

} // namespace

namespace pluff {
namespace {

// The banded writer of pictures too large for the optimiser: every kind of picture comes back
// sample for sample, in the smallest exact format, whatever the band size.
struct ReducedCase {
    const char* name;
    // The format the writer has to choose, not one it is asked for.
    int colourType, depth;
    std::function<std::array<std::uint8_t, 4>(int x, int y)> pixel;
};
class ReducedPNG : public ::testing::TestWithParam<ReducedCase> {};
TEST_P(ReducedPNG, WritesTheSmallestExactFormatInBands) {
    const ReducedCase& c = GetParam();
    // An odd width leaves the last byte of a packed row partly filled: 37 pixels take 5 bytes at 1
    // bit, with 3 bits spare, and 10 bytes at 2 bits, with 6 spare.
    const int width = 37, height = 29;
    Bytes rgba(std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = c.pixel(x, y);
            std::copy(p.begin(), p.end(), rgba.begin() + (y * width + x) * 4);
        }
    // One RGBA row is 148 bytes, so the first two sizes are smaller than a single row and the
    // writer must still move forward. The last holds the whole picture of 4,292 bytes. Format and
    // pixels must come out the same in each case.
    for (std::int64_t bandBytes : {std::int64_t(1), std::int64_t(100), std::int64_t(1) << 20}) {
        BufferRows rows(rgba, *validatedRGBA8Layout(rgba, width, height, 0));
        const EncoderOutcome png = PNGEncoder::encodeReduced(rows, 9, bandBytes);
        ASSERT_TRUE(png.data) << png.error;
        // IHDR: bit depth at byte 24, colour type at 25.
        EXPECT_EQ((*png.data)[24], c.depth) << bandBytes;
        EXPECT_EQ((*png.data)[25], c.colourType) << bandBytes;
        const auto decoded = pngopt::decodePixels(*png.data);
        ASSERT_TRUE(decoded);
        ASSERT_FALSE(decoded->wide);
        EXPECT_EQ(decoded->samples, rgba) << bandBytes;
    }
}
// Greys 0, 85, 170 and 255 are exactly the four steps of 2-bit grey. Greys 7 and 200 lie on no
// low-depth scale, so a 1-bit palette is smaller than 8-bit grey. The translucent case has 3 reds,
// 2 blues and 2 alphas, 12 colours in all, which need 4-bit indices.
INSTANTIATE_TEST_SUITE_P(PNGEncoder, ReducedPNG, ::testing::Values(
    ReducedCase{"black_and_white", 0, 1, [](int x, int y) { std::uint8_t v = (x * y) % 3 ? 255 : 0; return std::array<std::uint8_t, 4>{v, v, v, 255}; }},
    ReducedCase{"four_greys", 0, 2, [](int x, int) { std::uint8_t v = std::uint8_t(85 * (x % 4)); return std::array<std::uint8_t, 4>{v, v, v, 255}; }},
    ReducedCase{"two_greys_off_the_scale", 3, 1, [](int x, int) { std::uint8_t v = x % 2 ? 200 : 7; return std::array<std::uint8_t, 4>{v, v, v, 255}; }},
    ReducedCase{"many_greys", 0, 8, [](int x, int y) { std::uint8_t v = std::uint8_t(x * 7 + y); return std::array<std::uint8_t, 4>{v, v, v, 255}; }},
    ReducedCase{"few_colours_translucent", 3, 4, [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x % 3 * 100), 20, std::uint8_t(y % 2), std::uint8_t(x % 2 ? 255 : 128)}; }},
    ReducedCase{"grey_with_alpha", 4, 8, [](int x, int y) { std::uint8_t v = std::uint8_t(x * 7 + y); return std::array<std::uint8_t, 4>{v, v, v, std::uint8_t(y * 8)}; }},
    ReducedCase{"colour", 2, 8, [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x * 7), std::uint8_t(y * 9), std::uint8_t(x ^ y), 255}; }},
    ReducedCase{"colour_with_alpha", 6, 8, [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x * 7), std::uint8_t(y * 9), std::uint8_t(x ^ y), std::uint8_t(x + y)}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The same picture gives the same file whatever the threads: the window's estimate, made while
// other encodes hold threads, must match the exported file byte for byte.
TEST(PngOptimizer, TheFileDoesNotDependOnTheThreadCount) {
    // As RGB the scanlines take 2,701 * 700 = 1,890,700 bytes, over seven times the 256 KiB of a
    // row group, so the threads do have groups to divide.
    const Bytes input = rgbaPng(900, 700, photoPixels(900, 700, false, 5, 20));
    pngopt::Options options = pngopt::presetOptions(2);
    std::vector<Bytes> outputs;
    for (const int threads : {1, 2, 3, 8}) {
        // Nothing else changes between runs. The piece size keeps its preset value, since cutting
        // the stream elsewhere may change the bytes written.
        options.threads = threads;
        const auto result = pngopt::optimize(input, options);
        ASSERT_EQ(result.status, pngopt::Status::ok) << result.message;
        outputs.push_back(result.png);
    }
    for (std::size_t i = 1; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], outputs[0]) << "run " << i;
}

// The optimiser whose caller gives up partway says so and gives no PNG; asked again without the
// scope, the same input optimises.
TEST(PngOptimizer, AnAbandonedOptimisationSaysItWasCancelled) {
    const Bytes input = rgbaPng(420, 300, photoPixels(420, 300, false, 3, 20));
    const pngopt::Options options = pngopt::presetOptions(2);
    {
        // The scope needs a name: an unnamed temporary would end with its statement, before
        // optimize runs. The callback is not passed to optimize, which is affected just by the
        // scope being alive.
        const EncodeAbortScope giveUp([] { return true; });
        const auto abandoned = pngopt::optimize(input, options);
        EXPECT_EQ(abandoned.status, pngopt::Status::cancelled);
        EXPECT_TRUE(abandoned.png.empty());
    }
    EXPECT_EQ(pngopt::optimize(input, options).status, pngopt::Status::ok);
}

} // namespace
} // namespace pluff

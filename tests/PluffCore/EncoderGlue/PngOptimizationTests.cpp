/*
 * Tests PNG optimisation from the single lossless pass up to the routes that work through files.
 * Most tests take a small generated photo, send it down one route and check two things: that the
 * pixels survived, by decoding both files, and which chunks the result carries, sRGB above all.
 * Fake recompressors passed in through PngRecompressors stand for the crush and zopfli steps, so
 * failing, missing and wrong output can be tried at will; one test runs the real ones.
 */
#include "PluffCore/EncoderGlue/OxipngEncoder.h"
#include "PluffCore/EncoderGlue/PngOptimization.h"
#include "PluffCore/EncoderGlue/PngOptimizer.h"
#include "PluffCore/Base/Error.h"

#include "PngFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pluff;
using namespace pluff::test;

namespace {

// The fixed seed 11 gives the same bytes on each call, so separate calls can be compared. Noise of
// 1 keeps the picture easy to compress.
Bytes photo() { return rgbaPng(40, 30, photoPixels(40, 30, true, 11, 1)); }

bool hasChunk(ByteView png, const char* type) {
    const auto types = chunkTypes(png);
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool sameImage(ByteView a, ByteView b) {
    // A file that doesn't decode makes the answer false, even when both sides hold the same bytes.
    auto x = pngopt::decodePixels(a), y = pngopt::decodePixels(b);
    return x && y && pngopt::samePixels(*x, *y);
}

// A PNG that cannot shrink further, carrying colour chunks.
Bytes optimalWithColourChunks() {
    Bytes png = OxipngEncoder::optimizePNGData(photo(), 6);
    // The first 33 bytes are the signature (8) and the whole header chunk (4 length, 4 type, 13
    // data, 4 CRC), so the colour chunks land right after the header.
    Bytes out(png.begin(), png.begin() + 33);
    EncodedImageIO::appendPNGChunk(out, "gAMA", Bytes{0, 0, 0xB1, 0x8F});
    EncodedImageIO::appendPNGChunk(out, "cHRM", Bytes(32, 0));
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

std::size_t entriesIn(const std::filesystem::path& folder) {
    // Counts direct entries only and throws if the folder doesn't exist.
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

} // namespace

TEST(OxipngEncoder, EmptyAndForeignBytesComeBackUnchanged) {
    EXPECT_TRUE(OxipngEncoder::optimizePNGData(Bytes{}).empty());
    const Bytes text{'n', 'o', 't', ' ', 'p', 'n', 'g'};
    EXPECT_EQ(OxipngEncoder::optimizePNGData(text), text);
}

TEST(OxipngEncoder, DefaultPresetIsTwo) {
    EXPECT_EQ(OxipngEncoder::defaultPreset(), 2);
    const Bytes input = photo();
    EXPECT_EQ(OxipngEncoder::optimizePNGData(input), OxipngEncoder::optimizePNGData(input, 2));
    EXPECT_LT(OxipngEncoder::optimizePNGData(input).size(), input.size());
}

TEST(PngOptimization, InMemoryRoutes) {
    const Bytes input = photo();
    // Without an algorithm the input comes back as it is, and unlike on the other routes it isn't
    // tagged as sRGB.
    EXPECT_EQ(optimizedPNGData(input, CompressionAlgorithm::none), input);
    EXPECT_FALSE(hasChunk(*optimizedPNGData(input, CompressionAlgorithm::none), "sRGB"));
    // These two algorithms have no in-memory route and give nothing; they work from file to file
    // through writePNGData.
    EXPECT_FALSE(optimizedPNGData(input, CompressionAlgorithm::crush));
    EXPECT_FALSE(optimizedPNGData(input, CompressionAlgorithm::zopfli));

    const Bytes lossless = *optimizedPNGData(input, CompressionAlgorithm::oxipng);
    EXPECT_TRUE(hasChunk(lossless, "sRGB"));
    EXPECT_TRUE(sameImage(input, lossless));

    const Bytes quantized = *optimizedPNGData(input, CompressionAlgorithm::pngquant);
    // Colour type 3 is a palette image, which shows that the quantised version was kept. Index 1
    // below is the chunk right after the header.
    EXPECT_EQ(colourTypeOf(quantized), 3);
    EXPECT_EQ(chunkTypes(quantized)[1], "sRGB");
}

TEST(PngOptimization, QuantiserFailureGivesTheInputUntagged) {
    const Bytes garbage{'x', 'y', 'z'};
    EXPECT_EQ(optimizedPNGData(garbage, CompressionAlgorithm::pngquant), garbage);
    // Sixteen fully transparent pixels: a valid PNG, yet one that must come back unchanged and
    // untagged, just like the garbage above.
    Bytes transparent(16 * 4, 0);
    const Bytes png = rgbaPng(4, 4, transparent);
    EXPECT_EQ(optimizedPNGData(png, CompressionAlgorithm::pngquant), png);
}

TEST(PngOptimization, QuantisedFileGetsTheInputsMetadata) {
    PngSpec s;
    s.width = 40, s.height = 30, s.rows = photoPixels(40, 30, false);
    s.extra = [](png_structp png, png_infop info) {
        addText(png, info, "Copyright", "Me");
    };
    // The quantiser builds a new file, so the text chunk can be in it only if it was copied over
    // from the input.
    const Bytes quantized = *optimizedPNGData(makePng(s), CompressionAlgorithm::pngquant);
    EXPECT_TRUE(hasChunk(quantized, "tEXt"));
}

TEST(PngOptimization, UnshrinkableFileIsStillDeclaredSrgb) {
    const Bytes input = optimalWithColourChunks();
    const Bytes out = *optimizedPNGData(input, CompressionAlgorithm::oxipng);
    // Even when recompression gains nothing, the old colour chunks have to give way to sRGB with
    // the pixels unchanged.
    EXPECT_TRUE(hasChunk(out, "sRGB"));
    EXPECT_FALSE(hasChunk(out, "gAMA"));
    EXPECT_FALSE(hasChunk(out, "cHRM"));
    EXPECT_TRUE(sameImage(input, out));
}

struct FileCase {
    const char* name;
    CompressionAlgorithm algorithm;
    // What the fake recompressor does: write this (empty: nothing) and answer that.
    std::function<Bytes(const Bytes& input)> writes;
    bool answer;
    bool expectInput; // the written file decodes like the input and is the input (tagged)
};

class WriteFile : public ::testing::TestWithParam<FileCase> {};

// Runs each case through writePNGData with a fake in place of the real recompressor, then compares
// the output with the tagged version of whichever file should have won.
TEST_P(WriteFile, RecompressorResultIsCheckedAndTagged) {
    const FileCase& c = GetParam();
    ScratchDir dir;
    const Bytes input = photo();
    const auto from = dir / "from.png", to = dir / "to.png";
    writeFile(from, std::string(input.begin(), input.end()));
    Bytes planted;
    PngRecompressors fake;
    auto run = [&](const std::filesystem::path&, const std::filesystem::path& dest) {
        // An empty function writes nothing, which plays a recompressor that reports success
        // without leaving a file.
        if (c.writes) {
            planted = c.writes(input);
            writeFile(dest, std::string(planted.begin(), planted.end()));
        }
        return c.answer;
    };
    // The same fake serves both slots, and the case's algorithm decides which one is called.
    fake.crush = run;
    fake.zopfli = run;
    writePNGData(input, c.algorithm, from, to, fake);
    const std::string text = readFile(to);
    const Bytes written(text.begin(), text.end());
    EXPECT_EQ(chunkTypes(written)[1], "sRGB");
    EXPECT_TRUE(sameImage(written, input));
    // planted holds what the fake wrote. Tagging is applied to the expected file too, so the
    // comparison can be byte for byte.
    const Bytes expected = *EncodedImageIO::taggingPNGAsSRGB(c.expectInput ? input : planted);
    EXPECT_EQ(written, expected);
}

// The two algorithms treat the answer differently: after false from crush its file is dropped and
// the input used, while a good file from zopfli is kept despite false. A true answer isn't enough
// either: a missing file, other pixels (seed 12 instead of 11) or bytes that aren't a PNG all lead
// back to the input.
INSTANTIATE_TEST_SUITE_P(PngOptimization, WriteFile, ::testing::Values(
    FileCase{"crush_false", CompressionAlgorithm::crush, [](const Bytes& in) { return OxipngEncoder::optimizePNGData(in, 1); }, false, true},
    FileCase{"crush_true", CompressionAlgorithm::crush, [](const Bytes& in) { return OxipngEncoder::optimizePNGData(in, 1); }, true, false},
    FileCase{"crush_true_but_no_file", CompressionAlgorithm::crush, nullptr, true, true},
    FileCase{"zopfli_false_with_file_kept", CompressionAlgorithm::zopfli, [](const Bytes& in) { return OxipngEncoder::optimizePNGData(in, 1); }, false, false},
    FileCase{"zopfli_wrong_pixels_replaced", CompressionAlgorithm::zopfli, [](const Bytes&) { return rgbaPng(40, 30, photoPixels(40, 30, true, 12, 1)); }, true, true},
    FileCase{"zopfli_not_a_png_replaced", CompressionAlgorithm::zopfli, [](const Bytes&) { return Bytes{'n', 'o'}; }, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngOptimization, RealRecompressorsKeepPixels) {
    ScratchDir dir;
    const Bytes input = photo();
    writeFile(dir / "from.png", std::string(input.begin(), input.end()));
    for (auto algorithm : {CompressionAlgorithm::crush, CompressionAlgorithm::zopfli}) {
        // No fakes are passed, so the real recompressors run. The second round writes to a to.png
        // that already exists.
        writePNGData(input, algorithm, dir / "from.png", dir / "to.png");
        const std::string text = readFile(dir / "to.png");
        const Bytes written(text.begin(), text.end());
        EXPECT_TRUE(sameImage(written, input));
        EXPECT_LT(written.size(), input.size());
    }
}

TEST(PngOptimization, ZopfliIsNeverLargerThanTheDefault) {
    // regression: zopfli kept the input's colour type, so a grey or few-colour picture stored as
    // RGBA came out far larger than the default optimiser's reduced file (and photos 2 % larger).
    Bytes grey = photoPixels(48, 32, false, 5, 3), fewColours(48 * 32 * 4, 255);
    // Copies red into green and blue, which leaves an opaque grey picture stored as RGBA.
    for (std::size_t i = 0; i < grey.size(); i += 4) grey[i + 1] = grey[i + 2] = grey[i];
    // i / 4 % 48 is the column: red is 160 in columns 0 to 19 and 60 in the rest, while the other
    // channels stay 255, so the picture has exactly two colours.
    for (std::size_t i = 0; i < fewColours.size(); i += 4) fewColours[i] = std::uint8_t(i / 4 % 48 < 20 ? 160 : 60);
    ScratchDir dir;
    for (const Bytes& input : {rgbaPng(48, 32, grey), rgbaPng(48, 32, fewColours), photo()}) {
        writeFile(dir / "from.png", std::string(input.begin(), input.end()));
        writePNGData(input, CompressionAlgorithm::zopfli, dir / "from.png", dir / "to.png");
        const std::string text = readFile(dir / "to.png");
        const Bytes zopfli(text.begin(), text.end());
        const auto standard = optimizedPNGData(input, CompressionAlgorithm::oxipng);
        ASSERT_TRUE(standard);
        EXPECT_TRUE(sameImage(zopfli, input));
        // Equal sizes are fine; the zopfli file just must not be larger than the default
        // optimiser's.
        EXPECT_LE(zopfli.size(), standard->size());
    }
}

TEST(PngOptimization, WriteFailureThrows) {
    ScratchDir dir;
    const Bytes input = photo();
    // The target's folder doesn't exist, so the write has to fail, and the caller must learn of it
    // through an exception.
    EXPECT_THROW(writePNGData(input, CompressionAlgorithm::none, dir / "from.png", dir / "missing" / "to.png"), Error);
}

TEST(PngOptimization, FallbackUsesTwoTemporaryFilesAndRemovesThem) {
    ScratchDir temp;
    const Bytes input = photo();
    // Returns the input without leaving anything in the temporary folder.
    EXPECT_EQ(optimizedPNG(input, CompressionAlgorithm::none, temp.path()), input);
    EXPECT_EQ(entriesIn(temp.path()), 0u);

    for (bool succeed : {true, false}) {
        std::size_t filesDuring = 0;
        PngRecompressors fake;
        fake.crush = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
            // Searches subfolders too, so the input file is counted wherever below the temporary
            // folder it was put.
            for (const auto& e : std::filesystem::recursive_directory_iterator(temp.path()))
                filesDuring += e.is_regular_file();
            // The exception must not reach the caller: the result still has to be a file with the
            // input's pixels, and the temporary files have to be gone.
            if (!succeed) throw std::runtime_error("recompressor crashed");
            // copy_file throws if the target exists, so the output path must still be free when
            // the recompressor is called.
            std::filesystem::copy_file(from, to);
            return true;
        };
        auto out = optimizedPNG(input, CompressionAlgorithm::crush, temp.path(), fake);
        ASSERT_TRUE(out);
        EXPECT_TRUE(sameImage(*out, input));
        EXPECT_EQ(filesDuring, 1u) << "the input file, before the recompressor writes the output";
        EXPECT_EQ(entriesIn(temp.path()), 0u) << "nothing left behind";
    }
    // With no folder to put the temporary files in, the result is empty instead of an exception.
    EXPECT_FALSE(optimizedPNG(input, CompressionAlgorithm::crush, temp.path() / "missing"));
}


/*
 * Tests how PNG files are parsed, tagged as sRGB and given another file's metadata, using tiny
 * files built chunk by chunk. pngWithChunks puts the chunks under test between header and image
 * data; the tests then check the order of the chunks that come out, or that a damaged file is
 * refused. Pixels are never decoded here.
 */
#include "PluffCore/EncoderGlue/PngChunks.h"

#include "PngFixtures.h"

#include <gtest/gtest.h>

using namespace pluff;
using namespace pluff::test;

namespace {

Bytes pngWithChunks(const std::vector<std::pair<std::string, Bytes>>& extra) {
    Bytes out(kPngSignature, kPngSignature + 8);
    const Bytes ihdr{0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0};
    PQAppendChunk(out, "IHDR", ihdr);
    // Keeps the given order and checks nothing, so a test can build files that a real encoder
    // wouldn't write.
    for (const auto& [type, data] : extra) PQAppendChunk(out, type, data);
    const Bytes idat{0x78, 0x01, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};
    PQAppendChunk(out, "IDAT", idat);
    PQAppendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace

TEST(PngChunks, ChunkCrcMatchesTheStandardValue) {
    Bytes out;
    PQAppendChunk(out, "IEND", nullptr, 0);
    // A chunk's CRC covers its type and data but not its length, so an empty IEND has the same
    // four CRC bytes in every PNG.
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngChunks, TaggingAsSrgbReplacesColourChunksRightAfterHeader) {
    const Bytes png = pngWithChunks({{"gAMA", {0, 0, 0xB1, 0x8F}}, {"tEXt", {'a', 0, 'b'}}, {"iCCP", {'x', 0, 0, 1}},
                                     {"cHRM", Bytes(32, 1)}, {"sRGB", {1}}, {"cICP", {1, 13, 0, 1}}});
    auto tagged = taggingPNGAsSRGB(png);
    ASSERT_TRUE(tagged);
    EXPECT_EQ(chunkTypes(*tagged), (std::vector<std::string>{"IHDR", "sRGB", "tEXt", "IDAT", "IEND"}));
    const auto chunks = parsePngChunks(*tagged);
    ASSERT_TRUE(chunks);
    EXPECT_EQ((*chunks)[1].data.size(), 1u);
    // The input's own sRGB chunk holds 1, so a 0 shows that it was replaced and not kept.
    EXPECT_EQ((*chunks)[1].data[0], 0);
    for (const auto& c : *chunks) EXPECT_TRUE(c.crcValid) << c.name();
}

TEST(PngChunks, TaggingGivesNothingForBrokenFiles) {
    const Bytes png = pngWithChunks({});
    // IEND takes 12 bytes; without the last 5 its length is whole but its type is cut short.
    EXPECT_FALSE(taggingPNGAsSRGB(Bytes(png.begin(), png.end() - 5)));
    EXPECT_FALSE(taggingPNGAsSRGB(Bytes{1, 2, 3}));
    Bytes noHeader(kPngSignature, kPngSignature + 8);
    PQAppendChunk(noHeader, "IEND", nullptr, 0);
    EXPECT_FALSE(taggingPNGAsSRGB(noHeader));
}

TEST(PngChunks, LengthBeyondTheDataIsRefused) {
    Bytes png = pngWithChunks({});
    // Lengths are big-endian and follow the 8-byte signature, so this is the lowest byte of the
    // header's length. The whole file is shorter than 255 bytes.
    png[8 + 3] = 0xFF; // IHDR claims 255 bytes
    EXPECT_FALSE(parsePngChunks(png));
    png[8] = 0x80; // and more than 2^31 − 1
    EXPECT_FALSE(parsePngChunks(png));
}

TEST(PngChunks, MetadataIsCopiedBeforeTheImageData) {
    const Bytes from = pngWithChunks({{"tEXt", {'A', 'u', 't', 'h', 'o', 'r', 0, 'x'}}, {"pHYs", Bytes(9, 2)},
                                      {"eXIf", {'M', 'M', 0, 42}}, {"gAMA", {0, 0, 0xB1, 0x8F}}});
    const Bytes onto = pngWithChunks({{"PLTE", {0, 0, 0}}});
    const Bytes merged = copyingPNGMetadata(from, onto);
    // The copied chunks follow PLTE and keep their order, while gAMA stays behind because it
    // describes the colours of the source's pixels.
    EXPECT_EQ(chunkTypes(merged), (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "pHYs", "eXIf", "IDAT", "IEND"}));
    // If the source can't be parsed, the target comes back byte for byte.
    EXPECT_EQ(copyingPNGMetadata(Bytes{1, 2}, onto), onto);
}

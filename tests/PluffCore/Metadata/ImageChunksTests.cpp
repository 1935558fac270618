// Byte-level container edits on small hand-built files. These tests need nothing but the chunk
// code, so they also run in a build with the address and undefined-behaviour sanitizers.

#include "PluffCore/Metadata/ImageChunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace pluff;
using namespace pluff::EncodedImageIO;

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// ---- PNG fixtures ----

struct Chunk {
    // Four characters in each fixture. The RIFF fixtures share this struct, and there a short type
    // keeps its trailing blank, as in "VP8 ".
    std::string type;
    Bytes data;
};

// The 13 data bytes are width 2 and height 2 as big-endian 32-bit numbers, then bit depth 8,
// colour type 6 (RGBA) and three zero method bytes. pngPixelSize is checked against this 2 × 2
// size further down.
Bytes ihdr() { return Bytes{0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0}; }

// Joins the signature and the chunks in the order given and checks nothing, so a case can put IDAT
// before IHDR or leave IEND out. Lengths and CRCs come from pngChunk, which makes a fixture wrong
// only where its case wants it to be.
Bytes png(const std::vector<Chunk>& chunks) {
    Bytes out(std::begin(pngSignature), std::end(pngSignature));
    for (const auto& c : chunks) {
        Bytes chunk = pngChunk(c.type, c.data);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// The chunk types of a PNG (with their data), or what the walk found before it stopped.
std::vector<Chunk> chunksOf(const Bytes& file) {
    std::vector<Chunk> out;
    std::size_t pos = 8;
    // 12 bytes is the smallest chunk: length, type and CRC of 4 bytes each around empty data.
    while (pos + 12 <= file.size()) {
        // PNG numbers are big-endian. The top byte is widened first because a plain byte promotes
        // to int, where a value of 0x80 or more shifted by 24 would not fit.
        std::uint32_t n = std::uint32_t(file[pos]) << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
        // A length that runs past the end stops the walk, and the chunks found so far are still
        // returned.
        if (pos + 12 + n > file.size()) break;
        Chunk c{std::string(reinterpret_cast<const char*>(&file[pos + 4]), 4), Bytes(file.begin() + long(pos + 8), file.begin() + long(pos + 8 + n))};
        // Every chunk written must carry its correct CRC.
        std::uint32_t crc = std::uint32_t(file[pos + 8 + n]) << 24 | file[pos + 9 + n] << 16 | file[pos + 10 + n] << 8 | file[pos + 11 + n];
        // The CRC covers the type and the data but not the length field, hence 4 + n bytes from
        // pos + 4. A mismatch is reported without ending the walk.
        EXPECT_EQ(crc, pngCRC32(std::span(file).subspan(pos + 4, 4 + n))) << c.type;
        out.push_back(std::move(c));
        pos += 12 + n;
    }
    return out;
}

// Goes through chunksOf, so every comparison of type lists also checks the CRCs of the chunks it
// lists.
std::vector<std::string> typesOf(const Bytes& file) {
    std::vector<std::string> types;
    for (const auto& c : chunksOf(file)) types.push_back(c.type);
    return types;
}

// The layout of a tEXt chunk: keyword, one zero byte, text. Edits that look for a keyword depend
// on that zero byte to know where it ends.
Bytes textData(std::string_view keyword, std::string_view text) {
    Bytes d = bytesOf(keyword);
    d.push_back(0);
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

// chunksOf compares CRCs with pngCRC32 itself, so a mistake in that function could go unnoticed
// there. These fixed values pin it from outside: the CRC stored in an empty IEND chunk and the
// usual CRC-32 check value for "123456789".
TEST(PngChunks, CrcIsTheStandardOne) {
    EXPECT_EQ(pngCRC32(bytesOf("IEND")), 0xAE426082u);
    EXPECT_EQ(pngCRC32(bytesOf("123456789")), 0xCBF43926u);
}

// One input file and what three independent edits make of it. Each edit starts from the same file,
// not from the result of the one before.
struct PngCase {
    const char* name;
    std::vector<Chunk> chunks;
    bool truncate = false;
    std::optional<std::vector<std::string>> stripped;   // nothing: cannot be stripped
    std::optional<std::vector<std::string>> tagged;     // nothing: cannot be tagged
    std::vector<std::string> dated;                     // after adding a creation time (input when unchanged)
};
class PngEdits : public ::testing::TestWithParam<PngCase> {};
TEST_P(PngEdits, StripTagAndDate) {
    const PngCase& c = GetParam();
    Bytes file = png(c.chunks);
    // Takes 6 of the 12 bytes of an empty closing IEND: its whole CRC and the last two letters of
    // its type.
    if (c.truncate) file.resize(file.size() - 6);
    auto stripped = strippingPNGMetadata(file);
    // Has to be an ASSERT: it ends the test when only one side holds a value, so the dereference
    // of c.stripped below is reached only when there is one. The check for tagged works the same
    // way.
    ASSERT_EQ(stripped.has_value(), c.stripped.has_value());
    if (stripped) {
        EXPECT_EQ(typesOf(*stripped), *c.stripped);
    }
    auto tagged = taggingPNGAsSRGB(file);
    ASSERT_EQ(tagged.has_value(), c.tagged.has_value());
    if (tagged) {
        EXPECT_EQ(typesOf(*tagged), *c.tagged);
        // Compares whole files, so the second run must find its own sRGB chunk and neither add
        // another nor move it.
        EXPECT_EQ(taggingPNGAsSRGB(*tagged), tagged) << "tagging twice changes nothing more";
        for (const auto& chunk : chunksOf(*tagged)) {
            if (chunk.type == "sRGB") {
                // The chunk holds a single byte, the rendering intent; 0 stands for perceptual.
                EXPECT_EQ(chunk.data, Bytes{0});
            }
        }
    }
    // Unlike the other two edits this one has no empty result: where it can do nothing it hands
    // the input back, which is why an empty expected list means an unchanged file.
    Bytes dated = replacingPNGCreationTime("2024-05-02T10:00:00", file);
    if (c.dated.empty()) {
        EXPECT_EQ(dated, file);
    } else {
        EXPECT_EQ(typesOf(dated), c.dated);
        // The type list cannot tell one tEXt from another. Counting the chunks with exactly this
        // keyword and text shows that the new date is present once, also where an old date was
        // replaced.
        int creationChunks = 0;
        for (const auto& chunk : chunksOf(dated))
            if (chunk.type == "tEXt" && chunk.data == textData("Creation Time", "2024-05-02T10:00:00")) ++creationChunks;
        EXPECT_EQ(creationChunks, 1);
    }
}
using V = std::vector<std::string>;
// Stripping keeps palette, transparency and colour chunks but refuses an unknown critical chunk,
// one whose type starts with a capital, such as ABCD. Tagging keeps that chunk and puts sRGB right
// after IHDR, ahead of PLTE, dropping iCCP and gAMA. Both refuse a misplaced or 12-byte IHDR and
// an IEND with data. Dating is more lenient: it accepts those three and inserts after IHDR
// wherever that stands. A cut-off file or one without IEND is refused by all three.
INSTANTIATE_TEST_SUITE_P(Metadata, PngEdits,
    ::testing::Values(
        PngCase{"text_exif_and_phys_go_palette_stays",
                {{"IHDR", ihdr()}, {"PLTE", Bytes(6, 1)}, {"tRNS", Bytes{0}}, {"tEXt", textData("Comment", "x")},
                 {"zTXt", textData("Comment", "\0\0")}, {"iTXt", textData("Title", "\0\0\0\0t")}, {"eXIf", Bytes(8, 0)},
                 {"pHYs", Bytes(9, 0)}, {"IDAT", Bytes{1, 2}}, {"IEND", {}}},
                false,
                V{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"},
                V{"IHDR", "sRGB", "PLTE", "tRNS", "tEXt", "zTXt", "iTXt", "eXIf", "pHYs", "IDAT", "IEND"},
                V{"IHDR", "tEXt", "PLTE", "tRNS", "tEXt", "zTXt", "iTXt", "eXIf", "pHYs", "IDAT", "IEND"}},
        PngCase{"unknown_critical_chunk",
                {{"IHDR", ihdr()}, {"ABCD", Bytes{1}}, {"IDAT", Bytes{1}}, {"IEND", {}}},
                false, std::nullopt,
                V{"IHDR", "sRGB", "ABCD", "IDAT", "IEND"},
                V{"IHDR", "tEXt", "ABCD", "IDAT", "IEND"}},
        PngCase{"first_chunk_not_ihdr", {{"IDAT", Bytes{1}}, {"IHDR", ihdr()}, {"IEND", {}}}, false, std::nullopt,
                std::nullopt, V{"IDAT", "IHDR", "tEXt", "IEND"}},
        PngCase{"short_ihdr", {{"IHDR", Bytes(12, 0)}, {"IDAT", Bytes{1}}, {"IEND", {}}}, false, std::nullopt,
                std::nullopt, V{"IHDR", "tEXt", "IDAT", "IEND"}},
        PngCase{"iend_with_data", {{"IHDR", ihdr()}, {"IDAT", Bytes{1}}, {"IEND", Bytes{1}}}, false, std::nullopt,
                std::nullopt, V{"IHDR", "tEXt", "IDAT", "IEND"}},
        PngCase{"old_creation_time_replaced",
                {{"IHDR", ihdr()}, {"tEXt", textData("Author", "Ann")}, {"tEXt", textData("Creation Time", "old")},
                 {"IDAT", Bytes{1}}, {"IEND", {}}},
                false, V{"IHDR", "IDAT", "IEND"}, V{"IHDR", "sRGB", "tEXt", "tEXt", "IDAT", "IEND"},
                V{"IHDR", "tEXt", "tEXt", "IDAT", "IEND"}},
        PngCase{"colour_chunks_replaced_by_srgb",
                {{"IHDR", ihdr()}, {"iCCP", textData("icc", "\0xx")}, {"gAMA", Bytes{0, 0, 0xB1, 0x8F}},
                 {"IDAT", Bytes{1}}, {"IEND", {}}},
                false, V{"IHDR", "iCCP", "gAMA", "IDAT", "IEND"}, V{"IHDR", "sRGB", "IDAT", "IEND"},
                V{"IHDR", "tEXt", "iCCP", "gAMA", "IDAT", "IEND"}},
        PngCase{"truncated", {{"IHDR", ihdr()}, {"IDAT", Bytes(20, 1)}, {"IEND", {}}}, true, std::nullopt,
                std::nullopt, {}},
        PngCase{"no_iend", {{"IHDR", ihdr()}, {"IDAT", Bytes(20, 1)}}, false, std::nullopt, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixes how each function reports input it cannot use: strippingPNGMetadata, taggingPNGAsSRGB,
// parsePngChunks and pngPixelSize give nullopt, while replacingPNGCreationTime returns the bytes
// it was given.
TEST(PngChunks, ForeignOrDamagedInput) {
    EXPECT_EQ(replacingPNGCreationTime("x", bytesOf("not a png")), bytesOf("not a png"));
    EXPECT_EQ(strippingPNGMetadata(bytesOf("\x89PNG")), std::nullopt);
    EXPECT_EQ(taggingPNGAsSRGB(Bytes{1, 2, 3}), std::nullopt);
    Bytes file = png({{"IHDR", ihdr()}, {"IDAT", Bytes{1}}, {"IEND", {}}});
    Bytes huge = file;
    // Bytes 8 to 11 are the length field right behind the signature. An end computed in 32 bits
    // would wrap: 8 + 12 + 0xFFFFFFFF becomes 19, which looks as if it lay inside the file.
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF; // IHDR claims about 4 GB
    EXPECT_EQ(strippingPNGMetadata(huge), std::nullopt);
    EXPECT_EQ(taggingPNGAsSRGB(huge), std::nullopt);
    EXPECT_EQ(replacingPNGCreationTime("x", huge), huge);
    EXPECT_EQ(parsePngChunks(huge), std::nullopt);
    Bytes claims255 = file;
    // Changes the length from 13 to 255. Nothing can wrap here; the chunk simply ends beyond the
    // 58 bytes of the file.
    claims255[11] = 0xFF;
    EXPECT_EQ(parsePngChunks(claims255), std::nullopt);
    EXPECT_EQ(pngPixelSize(file), (PixelSize64{2, 2}));
    // The first 20 bytes end right after the width (8 signature, 4 length, 4 type, 4 width), so
    // the height is missing.
    EXPECT_EQ(pngPixelSize(Bytes(file.begin(), file.begin() + 20)), std::nullopt);
}

TEST(PngChunks, ParsedChunksCarryTheirCrcState) {
    Bytes file = png({{"IHDR", ihdr()}, {"tEXt", textData("a", "b")}, {"IDAT", Bytes{1}}, {"IEND", {}}});
    // The offset is 8 for the signature, 25 for the IHDR chunk (12 + 13), 8 for the length and
    // type of tEXt, and 1 more. That byte is the zero between keyword "a" and text "b".
    file[8 + 25 + 8 + 1] ^= 1; // one data byte of the text chunk
    auto chunks = parsePngChunks(file);
    // A wrong CRC does not make parsing fail. It is recorded per chunk, so callers that care have
    // to look at crcValid.
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 4u);
    EXPECT_TRUE((*chunks)[0].crcValid);
    EXPECT_FALSE((*chunks)[1].crcValid);
    EXPECT_EQ(parsePngChunks(png({{"IHDR", ihdr()}, {"ID1T", Bytes{1}}, {"IEND", {}}})), std::nullopt)
        << "chunk types are four letters";
}

// Copied chunks keep their source order and land directly before the first IDAT, behind the
// target's PLTE. The gAMA chunk of the source is not carried over.
TEST(PngChunks, MetadataIsCopiedBeforeTheImageData) {
    const Bytes from = png({{"IHDR", ihdr()}, {"tEXt", textData("Author", "x")}, {"pHYs", Bytes(9, 2)},
                            {"eXIf", bytesOf("MM\0*")}, {"gAMA", Bytes{0, 0, 0xB1, 0x8F}}, {"IDAT", Bytes{1}},
                            {"IEND", {}}});
    const Bytes onto = png({{"IHDR", ihdr()}, {"PLTE", Bytes{0, 0, 0}}, {"IDAT", Bytes{1}}, {"IEND", {}}});
    EXPECT_EQ(typesOf(copyingPNGMetadata(from, onto)), (V{"IHDR", "PLTE", "tEXt", "pHYs", "eXIf", "IDAT", "IEND"}));
    // An unreadable source leaves the target exactly as it was.
    EXPECT_EQ(copyingPNGMetadata(Bytes{1, 2}, onto), onto);
    // The target already has a pHYs, so that of the source is skipped, while its tEXt and eXIf
    // still come across.
    const Bytes withPhys = png({{"IHDR", ihdr()}, {"pHYs", Bytes(9, 1)}, {"IDAT", Bytes{1}}, {"IEND", {}}});
    EXPECT_EQ(typesOf(copyingPNGMetadata(from, withPhys)), (V{"IHDR", "pHYs", "tEXt", "eXIf", "IDAT", "IEND"}))
        << "a single chunk the target has is not doubled";
}

TEST(PngChunks, MetadataChunksGoAfterTheHeaderReplacingOldOnes) {
    const Bytes file = png({{"IHDR", ihdr()}, {"eXIf", bytesOf("II*\0")}, {"tEXt", textData("Author", "old")},
                            {"iTXt", textData("Comment", "kept")}, {"IDAT", Bytes{1}}, {"IEND", {}}});
    // The arguments are the finished chunks, the text keywords whose old chunks must go, and the
    // file. The old eXIf is replaced without being listed. The iTXt stays because its keyword
    // "Comment" is not in the list.
    const Bytes out = insertingPNGMetadataChunks(
        {pngChunk("eXIf", bytesOf("MM\0*")), pngChunk("tEXt", textData("Author", "new"))}, {"Author"}, file);
    EXPECT_EQ(typesOf(out), (V{"IHDR", "eXIf", "tEXt", "iTXt", "IDAT", "IEND"}));
    // Index 2 is the tEXt behind IHDR and eXIf; its data shows that the new author survived and
    // not the old one.
    EXPECT_EQ(chunksOf(out)[2].data, textData("Author", "new"));
    EXPECT_EQ(insertingPNGMetadataChunks({pngChunk("eXIf", Bytes{1})}, {}, bytesOf("junk")), bytesOf("junk"));
}

// ---- WebP fixtures ----

Bytes riff(const std::vector<Chunk>& chunks) {
    // The form type belongs to the body because the RIFF size counts it.
    Bytes body = bytesOf("WEBP");
    for (const auto& c : chunks) {
        body.insert(body.end(), c.type.begin(), c.type.end());
        std::uint32_t s = std::uint32_t(c.data.size());
        // RIFF sizes are little-endian, the reverse of PNG lengths.
        for (int i = 0; i < 4; ++i) body.push_back(std::uint8_t(s >> (8 * i)));
        body.insert(body.end(), c.data.begin(), c.data.end());
        // Chunks start at even offsets. The padding byte is not part of the chunk's own size but
        // does count in the RIFF size: one byte of data gives size 1 and takes 8 + 1 + 1 = 10
        // bytes.
        if (s % 2) body.push_back(0);
    }
    Bytes out = bytesOf("RIFF");
    // Counts what follows the size field, so it is the file size less 8.
    std::uint32_t s = std::uint32_t(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(s >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A lossless header for a width × height image, with or without its alpha hint.
Bytes vp8l(int width, int height, bool alpha) {
    // Width - 1 fills bits 0 to 13, height - 1 bits 14 to 27, and bit 28 is the alpha hint. For 3
    // × 2 without alpha that is 2 | 1 << 14 = 0x4002, stored as 02 40 00 00. Each side must be
    // from 1 to 16384, or it spills into its neighbour's bits.
    std::uint32_t bits = std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14 | (alpha ? 1u << 28 : 0u);
    // The signature byte of a lossless bitstream.
    Bytes b{0x2F};
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(bits >> (8 * i)));
    b.push_back(0x00);
    return b;
}

// regression: a range-for over `*webPChunks(file)` read a destroyed temporary; hold the result.
std::vector<WebPChunk> chunksOfWebP(const Bytes& file) {
    auto chunks = webPChunks(file);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
    // and an empty list goes back to the caller.
    EXPECT_TRUE(chunks);
    return chunks ? std::move(*chunks) : std::vector<WebPChunk>{};
}

std::vector<std::string> webPTypes(const Bytes& file) {
    std::vector<std::string> types;
    for (const auto& c : chunksOfWebP(file)) types.push_back(c.type);
    return types;
}

std::uint8_t vp8xFlags(const Bytes& file) {
    for (const auto& c : chunksOfWebP(file))
        if (c.type == "VP8X" && !c.payload.empty()) return c.payload[0];
    // Stands for a file without a usable VP8X chunk; it equals none of the flags expected in the
    // cases.
    return 0xFF;
}

// What the WebP writer does with an XMP packet and an Exif block: XMP first, then EXIF.
Bytes withXmpAndExif(const Bytes& file) {
    // Written in the opposite order to the expected layout, where EXIF comes before XMP, so the
    // position must come from the edit itself and not from the order of the calls.
    auto withXmp = replacingWebPChunk("XMP ", bytesOf("<x:xmpmeta/>"), file);
    // After a refused edit the input goes back unchanged, and the missing chunks then show up in
    // the type comparison.
    if (!withXmp) return file;
    auto withExif = replacingWebPChunk("EXIF", bytesOf("II*\0\x08\0\0\0\0\0"), *withXmp);
    return withExif ? *withExif : *withXmp;
}

// The types and flags describe the file after both edits, not the input.
struct WebPCase {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<std::string> types;
    std::uint8_t flags;
};
class WebPEdits : public ::testing::TestWithParam<WebPCase> {};
TEST_P(WebPEdits, ChunksFollowTheContainerLayout) {
    Bytes out = withXmpAndExif(riff(GetParam().chunks));
    EXPECT_EQ(webPTypes(out), GetParam().types);
    EXPECT_EQ(vp8xFlags(out), GetParam().flags);
    // Little-endian again, with the top byte widened before its shift. The size has to be
    // rewritten after each edit, as chunks and padding change the length.
    std::uint32_t riffSize = out[4] | out[5] << 8 | out[6] << 16 | std::uint32_t(out[7]) << 24;
    EXPECT_EQ(riffSize, out.size() - 8);
    // Each fixture describes a 3 × 2 image, so a VP8X that the edit had to create must take its
    // canvas from the bitstream header.
    EXPECT_EQ(webPCanvasSize(chunksOfWebP(out)), (PixelSize64{3, 2}));
}
// Flag bits are 0x20 ICC, 0x10 alpha, 0x08 Exif and 0x04 XMP, so 0x0C means Exif and XMP, 0x1C
// adds alpha and 0x2C adds ICC. VP8X stores each side less one in three bytes: 2, 0, 0 and 1, 0, 0
// are 3 × 2. In the lossy file without VP8X the size follows the start code 9D 01 2A as plain
// 16-bit values. Old XMP chunks go from both sides of the image data.
INSTANTIATE_TEST_SUITE_P(Metadata, WebPEdits,
    ::testing::Values(
        WebPCase{"lossless_opaque", {{"VP8L", vp8l(3, 2, false)}}, {"VP8X", "VP8L", "EXIF", "XMP "}, 0x0C},
        WebPCase{"lossless_with_alpha", {{"VP8L", vp8l(3, 2, true)}}, {"VP8X", "VP8L", "EXIF", "XMP "}, 0x1C},
        WebPCase{"lossy_with_alpha_chunk",
                 {{"VP8X", Bytes{0x10, 0, 0, 0, 2, 0, 0, 1, 0, 0}}, {"ALPH", Bytes{1, 2, 3}}, {"VP8 ", Bytes(10, 0)}},
                 {"VP8X", "ALPH", "VP8 ", "EXIF", "XMP "}, 0x1C},
        WebPCase{"lossy_without_vp8x",
                 {{"VP8 ", Bytes{0, 0, 0, 0x9D, 0x01, 0x2A, 3, 0, 2, 0}}},
                 {"VP8X", "VP8 ", "EXIF", "XMP "}, 0x0C},
        WebPCase{"old_xmp_replaced_icc_kept_first",
                 {{"VP8X", Bytes{0x24, 0, 0, 0, 2, 0, 0, 1, 0, 0}}, {"ICCP", Bytes{9}}, {"XMP ", Bytes{1}},
                  {"VP8L", vp8l(3, 2, false)}, {"XMP ", Bytes{2, 3}}},
                 {"VP8X", "ICCP", "VP8L", "EXIF", "XMP "}, 0x2C},
        WebPCase{"unknown_chunk_stays_last",
                 {{"VP8L", vp8l(3, 2, false)}, {"ABCD", Bytes{7}}},
                 {"VP8X", "VP8L", "EXIF", "XMP ", "ABCD"}, 0x0C}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebPChunks, CanvasSizeAndPadding) {
    auto chunks = webPChunks(riff({{"VP8L", vp8l(300, 200, false)}}));
    ASSERT_TRUE(chunks);
    EXPECT_EQ(webPCanvasSize(*chunks), (PixelSize64{300, 200}));
    // The three bytes need padding: 12 (header) + 18 (VP8X) + 14 (VP8L) + 12 (EXIF) = 56 bytes.
    auto replaced = replacingWebPChunk("EXIF", Bytes{1, 2, 3}, riff({{"VP8L", vp8l(300, 200, false)}}));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(webPCanvasSize(chunksOfWebP(*replaced)), (PixelSize64{300, 200}));
    EXPECT_EQ(replaced->size() % 2, 0u) << "odd payloads are padded";
    // Index 2 follows VP8X and VP8L. The payload must come back without the padding byte.
    EXPECT_EQ(chunksOfWebP(*replaced).at(2).payload, (Bytes{1, 2, 3}));
    // A container without chunks is valid and gives an empty list, which differs from nullopt for
    // a damaged one.
    EXPECT_EQ(webPChunks(riff({})), std::vector<WebPChunk>{});
}

// Holds a function rather than bytes because some files are damaged in further steps after riff()
// has built them.
struct HostileWebP {
    const char* name;
    std::function<Bytes()> file;
};
class WebPHostile : public ::testing::TestWithParam<HostileWebP> {};
// The assertion covers only the refusal; a read outside the buffer is for a sanitizer build to
// report.
TEST_P(WebPHostile, GivesNothingAndReadsNothingOutside) {
    const Bytes file = GetParam().file();
    EXPECT_EQ(replacingWebPChunk("XMP ", Bytes{1}, file), std::nullopt);
}
// The short headers miss what the size needs: a lossless one takes 5 bytes and has 2, a lossy one
// takes 10 and has 9. A file whose only chunk is ICCP is well formed but has no image to attach
// metadata to.
INSTANTIATE_TEST_SUITE_P(Metadata, WebPHostile,
    ::testing::Values(
        HostileWebP{"no_image_chunk", [] { return riff({{"ICCP", Bytes{1}}}); }},
        HostileWebP{"truncated_chunk",
                    [] {
                        Bytes f = riff({{"VP8L", vp8l(3, 2, false)}, {"EXIF", Bytes(40, 1)}});
                        // Leaves 30 of the 40 bytes that EXIF declares, and the RIFF size still
                        // says 66 where 56 bytes follow.
                        f.resize(f.size() - 10);
                        return f;
                    }},
        HostileWebP{"size_near_4_GB",
                    [] {
                        Bytes f = riff({{"VP8L", vp8l(3, 2, false)}});
                        // Bytes 16 to 19 hold the size of the first chunk, behind the 12-byte file
                        // header and the type. In 32 bits both the end (20 + 0xFFFFFFFF = 19) and
                        // the rounding up to an even size (0) would wrap.
                        f[16] = f[17] = f[18] = f[19] = 0xFF;
                        return f;
                    }},
        HostileWebP{"not_riff", [] { return bytesOf("RIFX\x04\0\0\0WEBP"); }},
        HostileWebP{"header_only", [] { return bytesOf("RIFF\x04\0\0\0WEB"); }},
        HostileWebP{"short_lossless_header", [] { return riff({{"VP8L", Bytes{0x2F, 1}}}); }},
        HostileWebP{"short_lossy_header", [] { return riff({{"VP8 ", Bytes(9, 0)}}); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG segments ----

Bytes segment(std::uint8_t marker, std::string_view payload) {
    // The length field counts its own two bytes but not the marker: "JFIF" gives 6, written high
    // byte first as 00 06. The payload may have at most 65533 bytes to fit the field.
    std::size_t length = payload.size() + 2;
    Bytes s{0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes jpeg(const std::vector<Bytes>& segments) {
    Bytes out{0xFF, 0xD8};
    for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
    // A start-of-scan segment with an empty header, three bytes of image data and the end marker.
    // Segment walks have to stop at 0xDA, since what follows is not divided into segments.
    Bytes tail{0xFF, 0xDA, 0, 2, 1, 2, 3, 0xFF, 0xD9};
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<std::pair<std::uint8_t, std::string>> segmentsOf(const Bytes& file) {
    std::vector<std::pair<std::uint8_t, std::string>> out;
    std::size_t p = 2;
    // Starts behind the two-byte start marker and ends at the scan or at anything that is not a
    // marker.
    while (p + 4 <= file.size() && file[p] == 0xFF && file[p + 1] != 0xDA) {
        std::size_t length = std::size_t(file[p + 2]) << 8 | file[p + 3];
        // Needs a length of at least 2 that ends inside the file, as the payload is cut out
        // without a further check. Use it on well-formed files.
        out.push_back({file[p + 1], std::string(file.begin() + long(p + 4), file.begin() + long(p + 2 + length))});
        p += 2 + length;
    }
    return out;
}

std::string xmpPayload(std::string_view packet) { return std::string(jpegXMPIdentifier) + std::string(packet); }
// The dereference relies on this short packet fitting into one segment.
Bytes newXmpSegment() { return *jpegApplicationSegment(0xE1, jpegXMPIdentifier, bytesOf("<new/>")); }

TEST(JpegSegments, OneXmpSegmentAfterTheOtherApplicationSegments) {
    // Exif and XMP share marker 0xE1, so only the identifier tells them apart. The explicit length
    // 8 keeps the two zero bytes inside the Exif string.
    Bytes file = jpeg({segment(0xE0, "JFIF"), segment(0xE1, xmpPayload("<old1/>")), segment(0xE1, std::string("Exif\0\0II", 8)),
                       segment(0xE1, xmpPayload("<old2/>")), segment(0xDB, "qt")});
    auto out = replacingJPEGSegment(newXmpSegment(), jpegXMPIdentifier, file);
    ASSERT_TRUE(out);
    auto segs = segmentsOf(*out);
    // Five segments went in; both old packets are gone and one new one was added.
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[0].first, 0xE0);
    EXPECT_EQ(segs[1].second.substr(0, 4), "Exif");
    EXPECT_EQ(segs[2].second, xmpPayload("<new/>"));
    EXPECT_EQ(segs[3].first, 0xDB);
    const Bytes written = newXmpSegment();
    // jpegSegment returns the segment without its two marker bytes, so the result begins with the
    // length field.
    EXPECT_EQ(jpegSegment(0xE1, jpegXMPIdentifier, *out), Bytes(written.begin() + 2, written.end()));
}

// With no application segment to follow, the new one goes directly behind the start marker, before
// the tables.
TEST(JpegSegments, QuantisationTableFirst) {
    Bytes file = jpeg({segment(0xDB, "qt"), segment(0xC0, "sof")});
    auto out = replacingJPEGSegment(newXmpSegment(), jpegXMPIdentifier, file);
    ASSERT_TRUE(out);
    auto segs = segmentsOf(*out);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].first, 0xE1);
    EXPECT_EQ(segs[1].first, 0xDB);
}

TEST(JpegSegments, SegmentsLongerThanTheFieldAreRefused) {
    // 29 is the length of the identifier, so the largest packet is 65504 bytes: 2 + 29 + 65504 =
    // 65535, the most a 16-bit length can hold. One byte more must be refused rather than wrap to
    // 0.
    EXPECT_TRUE(jpegApplicationSegment(0xE1, jpegXMPIdentifier, Bytes(65535 - 2 - 29, 'a')));
    EXPECT_EQ(jpegApplicationSegment(0xE1, jpegXMPIdentifier, Bytes(65535 - 2 - 29 + 1, 'a')), std::nullopt);
}

TEST(JpegSegments, FrameHeaderGivesThePixelSize) {
    // SOF0: precision 8, height 0x0102, width 0x0304, one component.
    Bytes file = jpeg({segment(0xE0, "JFIF"), segment(0xC0, std::string("\x08\x01\x02\x03\x04\x01\x01\x11\x00", 9))});
    // The frame header stores the height first while PixelSize64 takes the width first. The sides
    // differ, so swapping them would fail here.
    EXPECT_EQ(jpegPixelSize(file), (PixelSize64{0x0304, 0x0102}));
    EXPECT_EQ(jpegPixelSize(jpeg({segment(0xE0, "JFIF")})), std::nullopt);
}

struct HostileJpeg {
    const char* name;
    Bytes file;
};
class JpegHostile : public ::testing::TestWithParam<HostileJpeg> {};
// All three functions must give nullopt on the same bytes, the replacement included: it does not
// hand back its input as the PNG date edit does.
TEST_P(JpegHostile, SearchesStopInsideTheData) {
    const Bytes& file = GetParam().file;
    EXPECT_EQ(jpegSegment(0xE1, jpegXMPIdentifier, file), std::nullopt);
    EXPECT_EQ(replacingJPEGSegment(newXmpSegment(), jpegXMPIdentifier, file), std::nullopt);
    EXPECT_EQ(jpegPixelSize(file), std::nullopt);
}
// The first length, 0xF000, claims 61440 bytes in a file of 8. The second is 1, less than the
// field's own two bytes, so taking 2 off for the payload would wrap.
INSTANTIATE_TEST_SUITE_P(Metadata, JpegHostile,
    ::testing::Values(
        HostileJpeg{"length_past_the_end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xF0, 0x00, 'h', 't'}},
        HostileJpeg{"length_below_two", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xE1, 0x00, 0x01}},
        HostileJpeg{"not_a_jpeg", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        HostileJpeg{"start_marker_only", Bytes{0xFF, 0xD8}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

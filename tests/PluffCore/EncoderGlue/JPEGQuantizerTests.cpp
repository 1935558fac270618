#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/JPEGQuantizer.h"
#include "PluffCore/Pixels/WorkerThreads.h"
#include "tests/PluffCore/EncoderGlue/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <jpeglib.h>

using namespace pluff;
using namespace pluff::test;

namespace {

// ---- Transform and quantisation --------------------------------------------------------------

TEST(JPEGQuantizer, ScaledTablesAreLibjpegsAtWholeQualities) {
    const auto base = jpeg::baseTable(jpeg::TableSet::annexK, false);
    EXPECT_EQ(jpeg::scaledTable(base, 50), base);
    for (auto step : jpeg::scaledTable(base, 100)) EXPECT_EQ(step, 1);
    EXPECT_EQ(jpeg::scaledTable(base, 75)[0], 8);                         // (16 × 50 + 50) ÷ 100
    EXPECT_EQ(jpeg::scaledTable(base, 10)[63], 255) << "baseline-limited"; // 99 × 500 %
    EXPECT_EQ(jpeg::scaledTable(base, -5), jpeg::scaledTable(base, 1));
    // Fractions sit between their neighbours.
    const auto lower = jpeg::scaledTable(base, 77), between = jpeg::scaledTable(base, 77.5), upper = jpeg::scaledTable(base, 78);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_LE(between[i], lower[i]);
        EXPECT_GE(between[i], upper[i]);
    }
}

TEST(JPEGQuantizer, DCTOfAFlatBlockIsItsDCAlone) {
    float samples[64];
    std::fill_n(samples, 64, 20.0f);
    std::int16_t out[64];
    jpeg::forwardDCT(samples, out);
    EXPECT_EQ(out[0], 8 * 20 * jpeg::coefficientScale) << "orthonormal: 8 × the mean";
    for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(JPEGQuantizer, DCTKeepsEnergy) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-128, 127);
    float samples[64];
    double energy = 0;
    for (float& s : samples) {
        s = sample(random);
        energy += double(s) * s;
    }
    std::int16_t out[64];
    jpeg::forwardDCT(samples, out);
    double transformed = 0;
    for (auto c : out) transformed += double(c) * c / (jpeg::coefficientScale * jpeg::coefficientScale);
    EXPECT_NEAR(transformed, energy, energy * 1e-3);
}

// Random blocks whose AC energy falls with frequency, like a photograph's.
std::vector<std::array<std::int16_t, 64>> photoLikeBlocks(int count) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 1);
    std::vector<std::array<std::int16_t, 64>> blocks(static_cast<size_t>(count));
    for (auto& block : blocks)
        for (int i = 0; i < 64; ++i) {
            const int u = i % 8, v = i / 8;
            block[size_t(i)] = std::int16_t(std::lround(noise(random) * 600 / (1 + u * u + v * v)));
        }
    return blocks;
}

// DC stays as rounded, except where no AC is left: there it is the value shown nearest the mean.
TEST(JPEGQuantizer, TrellisNeverGrowsOrFlipsAValueAndKeepsDC) {
    const auto table = jpeg::scaledTable(jpeg::baseTable(jpeg::TableSet::robidoux, false), 80);
    jpeg::SymbolCounts counts;
    for (const auto& block : photoLikeBlocks(200)) {
        std::int16_t q[64];
        jpeg::quantizeRounded(block.data(), table, q);
        counts.countBlock(q, 0);
    }
    const auto costs = jpeg::symbolCostsFromCounts(counts);
    for (float lambda : {0.0f, 0.03f, 1.0f, 100.0f}) {
        for (const auto& block : photoLikeBlocks(200)) {
            std::int16_t rounded[64], trellis[64];
            jpeg::quantizeRounded(block.data(), table, rounded);
            jpeg::quantizeTrellis(block.data(), table, costs, lambda, trellis);
            const bool flat = std::all_of(trellis + 1, trellis + 64, [](std::int16_t v) { return v == 0; });
            EXPECT_EQ(trellis[0], flat ? jpeg::flatBlockDC(block[0], table[0]) : rounded[0]);
            for (int i = 1; i < 64; ++i) {
                EXPECT_LE(std::abs(trellis[i]), std::abs(rounded[i]));
                EXPECT_GE(trellis[i] * rounded[i], 0) << "sign of " << i;
            }
            if (lambda == 0.0f) {
                // No weight on bits: as close as rounding (a value halfway between two may go either way).
                for (int i = 1; i < 64; ++i) {
                    const double input = std::abs(block[size_t(i)]) / double(table[size_t(i)] * jpeg::coefficientScale);
                    EXPECT_DOUBLE_EQ(std::abs(input - std::abs(trellis[i])), std::abs(input - std::abs(rounded[i]))) << i;
                }
            }
        }
    }
}

// A flat block's DC is the one a decoder shows nearest the block's mean: its rounded mean wherever
// the step reaches every level (8 or less), and never farther than plain rounding's.
TEST(JPEGQuantizer, FlatBlocksShowTheirMeanRounded) {
    auto shown = [](int value, int step) { return std::floor(value * step / 8.0 + 0.5); };
    for (int step = 1; step <= 24; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        int worse = 0;
        for (int raw = -128 * 64; raw < 128 * 64; ++raw) {
            const double mean = raw / 64.0;
            const int value = jpeg::flatBlockDC(raw, step);
            const int rounded = int(std::lround(raw / double(jpeg::coefficientScale * step)));
            EXPECT_LE(std::abs(value - rounded), 1);
            const double miss = std::abs(shown(value, step) - mean);
            worse += miss > std::abs(shown(rounded, step) - mean);
            if (step <= 8) worse += miss > 0.5;
        }
        EXPECT_EQ(worse, 0);
    }
}

TEST(JPEGQuantizer, TrellisTradesErrorForBits) {
    const auto table = jpeg::scaledTable(jpeg::baseTable(jpeg::TableSet::robidoux, false), 80);
    const auto blocks = photoLikeBlocks(500);
    jpeg::SymbolCounts counts;
    for (const auto& block : blocks) {
        std::int16_t q[64];
        jpeg::quantizeRounded(block.data(), table, q);
        counts.countBlock(q, 0);
    }
    const auto costs = jpeg::symbolCostsFromCounts(counts);
    // Estimated bits and squared error (in coefficient units) over all blocks.
    auto measure = [&](float lambda) {
        double bits = 0, error = 0;
        for (const auto& block : blocks) {
            std::int16_t q[64];
            jpeg::quantizeTrellis(block.data(), table, costs, lambda, q);
            jpeg::SymbolCounts one;
            one.countBlock(q, q[0]);
            for (size_t s = 0; s < 256; ++s) bits += double(one.ac[s]) * (costs.ac[s] + (s & 15));
            for (int i = 0; i < 64; ++i) {
                const double d = double(block[size_t(i)]) / jpeg::coefficientScale - q[i] * table[size_t(i)];
                error += d * d;
            }
        }
        return std::pair{bits, error};
    };
    auto [bits0, error0] = measure(0);
    auto [bits1, error1] = measure(0.1f);
    auto [bits2, error2] = measure(1.0f);
    EXPECT_LT(bits1, bits0);
    EXPECT_LT(bits2, bits1);
    EXPECT_GT(error1, error0);
    EXPECT_GT(error2, error1);
}

TEST(JPEGQuantizer, SymbolCountsFollowTheSequentialCode) {
    std::int16_t block[64] = {};
    block[0] = 5;                         // DC difference 5 from 0: category 3
    block[jpeg::zigzagOrder[1]] = -1;     // run 0, size 1
    block[jpeg::zigzagOrder[20]] = 3;     // run 18: one ZRL, then run 2, size 2
    jpeg::SymbolCounts counts;
    counts.countBlock(block, 0);
    EXPECT_EQ(counts.dc[3], 1u);
    EXPECT_EQ(counts.ac[0x01], 1u);
    EXPECT_EQ(counts.ac[0xF0], 1u);
    EXPECT_EQ(counts.ac[0x22], 1u);
    EXPECT_EQ(counts.ac[0x00], 1u) << "end of block";
    block[jpeg::zigzagOrder[63]] = 1;     // ends on the last coefficient: no EOB
    jpeg::SymbolCounts full;
    full.countBlock(block, 5);
    EXPECT_EQ(full.dc[0], 1u);
    EXPECT_EQ(full.ac[0x00], 0u);
}

// ---- Whole files --------------------------------------------------------------------------

// Decodes with libjpeg-turbo itself; nothing on any error.
struct TurboDecoded {
    int width = 0, height = 0, components = 0;
    bool progressive = false;
};
struct TurboErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
// A decode by libjpeg-turbo: `setUp` takes the decoder after the header, `read` reads the picture
// and gives the result. Nothing on any error, corrupt data included.
template <typename Result, typename SetUp, typename Read>
std::optional<Result> decodeByTurbo(const Bytes& jpeg, SetUp&& setUp, Read&& read) {
    jpeg_decompress_struct cinfo;
    TurboErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<TurboErrors*>(c->err)->jump, 1); };
    errors.base.emit_message = [](j_common_ptr c, int level) {
        if (level < 0) std::longjmp(reinterpret_cast<TurboErrors*>(c->err)->jump, 1); // corrupt data is an error here
    };
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    setUp(cinfo);
    jpeg_start_decompress(&cinfo);
    Result out = read(cinfo);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

std::optional<TurboDecoded> decodeWithTurbo(const Bytes& jpeg) {
    return decodeByTurbo<TurboDecoded>(jpeg, [](jpeg_decompress_struct&) {}, [](jpeg_decompress_struct& cinfo) {
        std::vector<JSAMPLE> row(size_t(cinfo.output_width * cinfo.output_components));
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&cinfo, rows, 1);
        }
        return TurboDecoded{int(cinfo.output_width), int(cinfo.output_height), cinfo.num_components, cinfo.progressive_mode != 0};
    });
}

// A picture with detail in every channel: a gradient with noise and a sharp coloured square.
Bytes detailedRGBA8(std::int64_t width, std::int64_t height, bool grey = false) {
    Bytes data = gradientRGBA8(width, height, 0, true);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint8_t* p = &data[size_t((y * width + x) * 4)];
            const bool square = x > width / 4 && x < width / 2 && y > height / 4 && y < height / 2;
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::clamp((square ? 220 - 90 * c : p[c]) + noise(random), 0, 255));
            if (grey) p[1] = p[2] = p[0];
        }
    return data;
}

struct FileCase {
    const char* name;
    std::int64_t width;
    std::int64_t height;
    bool grey;
};
class Decodes : public ::testing::TestWithParam<FileCase> {};
TEST_P(Decodes, WithLibjpegTurboAndLibvipsProgressiveAndBaseline) {
    const auto& c = GetParam();
    const Bytes pixels = detailedRGBA8(c.width, c.height, c.grey);
    auto rowsOf = [&] { return BufferRows(span(pixels), RGBA8Layout{c.width, c.height, c.width * 4}); };
    for (double quality : {0.5, 0.8, 0.95, 1.0}) {
        // In luma as close to the source as libjpeg's own quantisation of the same tables (its
        // streaming path), edges included; beyond 40 dB (an error of a level or two) is close
        // enough for any picture. Chroma gives up more (its errors show far less, Cb's least of
        // all), most in noise like this picture's, within bounds.
        auto libjpegRows = rowsOf();
        auto reference = JPEGEncoder::encode(libjpegRows, quality, false, 1, JPEGEncoder::ScanWriter::libjpeg);
        ASSERT_TRUE(reference);
        const double referencePSNR = lumaPSNR(pixels, c.width * 4, *decodeWithVips(*reference));
        const double referenceColourPSNR = psnr(pixels, c.width * 4, *decodeWithVips(*reference), 3);
        // Our streaming path (trellis, our writer) decodes and is as close.
        auto streamingRows = rowsOf();
        auto streamed = JPEGEncoder::encode(streamingRows, quality, false, 1);
        ASSERT_TRUE(streamed);
        auto streamedTurbo = decodeWithTurbo(*streamed);
        ASSERT_TRUE(streamedTurbo);
        EXPECT_FALSE(streamedTurbo->progressive);
        auto streamedVips = decodeWithVips(*streamed);
        ASSERT_TRUE(streamedVips);
        EXPECT_GT(lumaPSNR(pixels, c.width * 4, *streamedVips), std::min(referencePSNR - 1.0, 40.0)) << quality;
        for (bool progressive : {true, false}) {
            SCOPED_TRACE(std::to_string(quality) + (progressive ? " progressive" : " baseline"));
            auto jpeg = JPEGEncoder::encodeRGBA8Data(span(pixels), {double(c.width), double(c.height)}, 0, quality, progressive);
            ASSERT_TRUE(jpeg);
            // Our scan writer writes libjpeg's bytes.
            auto again = rowsOf();
            EXPECT_EQ(JPEGEncoder::encode(again, quality, progressive, JPEGEncoder::wholeImagePixelLimit,
                                          JPEGEncoder::ScanWriter::libjpeg),
                      jpeg);
            auto turbo = decodeWithTurbo(*jpeg);
            ASSERT_TRUE(turbo);
            EXPECT_EQ(turbo->width, c.width);
            EXPECT_EQ(turbo->height, c.height);
            EXPECT_EQ(turbo->components, 3);
            EXPECT_EQ(turbo->progressive, progressive);
            auto vips = decodeWithVips(*jpeg);
            ASSERT_TRUE(vips);
            ASSERT_EQ(vips->width, c.width);
            ASSERT_EQ(vips->height, c.height);
            EXPECT_GT(lumaPSNR(pixels, c.width * 4, *vips), std::min(referencePSNR - 1.0, 40.0));
            EXPECT_GT(psnr(pixels, c.width * 4, *vips, 3), std::min(referenceColourPSNR - 4.0, 38.0));
        }
    }
}
INSTANTIATE_TEST_SUITE_P(JPEGEncoder, Decodes,
    ::testing::Values(FileCase{"one_pixel", 1, 1, false}, FileCase{"seven_by_nine", 7, 9, false},
                      FileCase{"partial_mcus", 17, 33, false}, FileCase{"wide_and_short", 4097, 3, false},
                      FileCase{"grey", 40, 30, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame header's first component: its sampling byte (h << 4 | v), 0x22 at 4:2:0, 0x11 at 4:4:4.
int lumaSampling(const Bytes& jpeg) {
    for (size_t p = 2; p + 12 < jpeg.size(); ++p)
        if (jpeg[p] == 0xFF && (jpeg[p + 1] == 0xC0 || jpeg[p + 1] == 0xC2)) return int(jpeg[p + 11]);
    return -1;
}

// Red strokes one and two pixels wide, like small text, on blue.
Bytes redTextOnBlueRGBA8(std::int64_t width, std::int64_t height) {
    Bytes data(size_t(width * height * 4), 255);
    std::mt19937 random(7);
    std::vector<int> glyphs(size_t((width / 6 + 1) * (height / 9 + 1)));
    for (int& g : glyphs) g = int(random() & 0x3F);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            // Each 6 × 9 cell draws some of a glyph's strokes: three bars across, three down.
            const int glyph = glyphs[size_t(y / 9 * (width / 6 + 1) + x / 6)];
            const int cx = int(x % 6), cy = int(y % 9);
            const bool across = cx < 4 && ((cy == 1 && glyph & 1) || (cy == 4 && glyph & 2) || (cy == 7 && glyph & 4));
            const bool down = cy >= 1 && cy <= 7 && ((cx == 0 && glyph & 8) || (cx == 3 && glyph & 16) || (cx == 1 && glyph & 32));
            std::uint8_t* p = &data[size_t((y * width + x) * 4)];
            const bool stroke = across || down;
            p[0] = stroke ? 220 : 20;
            p[1] = stroke ? 30 : 50;
            p[2] = stroke ? 40 : 190;
        }
    return data;
}

// Smooth light and colour with grain in brightness only, like a photo of the sky or a wall.
Bytes smoothPhotoRGBA8(std::int64_t width, std::int64_t height) {
    Bytes data(size_t(width * height * 4), 255);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> grain(-6, 6);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const double u = double(x) / double(width), v = double(y) / double(height);
            const int g = grain(random);
            std::uint8_t* p = &data[size_t((y * width + x) * 4)];
            p[0] = std::uint8_t(std::clamp(int(90 + 120 * u * v) + g, 0, 255));
            p[1] = std::uint8_t(std::clamp(int(120 + 60 * std::sin(3 * u + v)) + g, 0, 255));
            p[2] = std::uint8_t(std::clamp(int(200 - 90 * v) + g, 0, 255));
        }
    return data;
}

// A red rectangle on a blue-grey ramp of about the same brightness, from x 40 to the right edge
// and y 16 to 48: its edges lie between 2 × 2 groups of pixels.
Bytes colourEdgesRGBA8(std::int64_t width, std::int64_t height) {
    Bytes data(size_t(width * height * 4), 255);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint8_t* p = &data[size_t((y * width + x) * 4)];
            const bool inside = x >= 40 && y >= 16 && y < 48;
            const double u = double(x) / double(width);
            p[0] = std::uint8_t(inside ? 200 : 60 + 40 * u);
            p[1] = std::uint8_t(inside ? 70 : 120);
            p[2] = std::uint8_t(inside ? 60 : 170 - 30 * u);
        }
    return data;
}

// Above the whole-image limit the trellis quantises too (priced by the standard tables the scan
// is written with): fewer bytes than libjpeg's own quantisation at the same tables, and bands of
// any height give the same file.
TEST(JPEGEncoder, StreamingQuantisesByTheTrellisToo) {
    const std::int64_t w = 300, h = 200;
    const Bytes pixels = detailedRGBA8(w, h);
    for (double quality : {0.5, 0.8, 0.95, 1.0}) {
        SCOPED_TRACE(quality);
        BufferRows libjpegRows(span(pixels), RGBA8Layout{w, h, w * 4}), ourRows(span(pixels), RGBA8Layout{w, h, w * 4});
        const auto libjpeg = JPEGEncoder::encode(libjpegRows, quality, false, 1, JPEGEncoder::ScanWriter::libjpeg);
        const auto ours = JPEGEncoder::encode(ourRows, quality, false, 1);
        ASSERT_TRUE(libjpeg && ours);
        EXPECT_LT(ours->size(), libjpeg->size());
        EXPECT_GT(lumaPSNR(pixels, w * 4, *decodeWithVips(*ours)), lumaPSNR(pixels, w * 4, *decodeWithVips(*libjpeg)) - 1.0);
    }
}

// Whether chroma keeps its full resolution follows what subsampling would cost the picture: fine
// colour detail keeps it at any quality, a smooth photo is subsampled even at 95. Pictures too large to hold at full chroma resolution follow the quality (4:4:4
// from 90, streamed), baseline and progressive alike.
TEST(JPEGEncoder, ChromaResolutionFollowsThePicture) {
    const std::int64_t w = 96, h = 72;
    const Bytes text = redTextOnBlueRGBA8(w, h), smooth = smoothPhotoRGBA8(w, h);
    struct Case {
        const char* name;
        const Bytes& pixels;
        double quality;
        std::int64_t limit;
        int sampling;
    };
    const std::int64_t held = JPEGEncoder::wholeImagePixelLimit, whole = w * h; // w * h fits only at 4:2:0
    for (const Case& c : {Case{"text", text, 0.5, held, 0x11}, Case{"text", text, 0.8, held, 0x11},
                          Case{"smooth", smooth, 0.5, held, 0x22}, Case{"smooth", smooth, 0.85, held, 0x22},
                          Case{"smooth", smooth, 0.95, held, 0x22}, Case{"text", text, 0.89, whole, 0x22},
                          Case{"smooth", smooth, 0.9, whole, 0x11}}) {
        for (bool progressive : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.quality) + " limit " + std::to_string(c.limit) +
                         (progressive ? " progressive" : " baseline"));
            BufferRows rows(span(c.pixels), RGBA8Layout{w, h, w * 4});
            auto jpeg = JPEGEncoder::encode(rows, c.quality, progressive, c.limit);
            ASSERT_TRUE(jpeg);
            EXPECT_EQ(lumaSampling(*jpeg), c.sampling);
            ASSERT_TRUE(decodeWithTurbo(*jpeg));
        }
    }
}

// libjpeg-turbo's decode of a 4:2:0 file's chroma (Cb and Cr): the samples as the file codes them
// (raw), or upsampled to the picture's size as it decodes by default. Nothing on any error.
struct TurboChroma {
    int width = 0, height = 0; // of each plane
    std::array<std::vector<int>, 2> planes;
};
std::optional<TurboChroma> turboChroma(const Bytes& jpeg, bool raw) {
    auto setUp = [raw](jpeg_decompress_struct& cinfo) {
        cinfo.out_color_space = JCS_YCbCr;
        cinfo.raw_data_out = raw ? TRUE : FALSE;
    };
    return decodeByTurbo<TurboChroma>(jpeg, setUp, [raw](jpeg_decompress_struct& cinfo) {
        TurboChroma out;
        if (raw) {
            // An MCU row at a time: 16 rows of luma, 8 of each chroma component.
            const auto* chroma = &cinfo.comp_info[1];
            out.width = int(chroma->downsampled_width);
            out.height = int(chroma->downsampled_height);
            std::vector<std::vector<JSAMPLE>> rows(40, std::vector<JSAMPLE>(size_t(chroma->width_in_blocks * 16 + 16)));
            JSAMPROW pointers[40];
            for (size_t i = 0; i < 40; ++i) pointers[i] = rows[i].data();
            JSAMPARRAY components[3] = {pointers, pointers + 16, pointers + 24};
            for (auto& plane : out.planes) plane.resize(size_t(out.width * out.height));
            for (int top = 0; cinfo.output_scanline < cinfo.output_height; top += 8) {
                jpeg_read_raw_data(&cinfo, components, 16);
                for (int c = 0; c < 2; ++c)
                    for (int y = 0; y < 8 && top + y < out.height; ++y)
                        for (int x = 0; x < out.width; ++x)
                            out.planes[size_t(c)][size_t((top + y) * out.width + x)] = components[c + 1][y][x];
            }
            return out;
        }
        out.width = int(cinfo.output_width);
        out.height = int(cinfo.output_height);
        std::vector<JSAMPLE> row(size_t(out.width * 3));
        for (auto& plane : out.planes) plane.resize(size_t(out.width * out.height));
        for (int y = 0; cinfo.output_scanline < cinfo.output_height; ++y) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&cinfo, rows, 1);
            for (int c = 0; c < 2; ++c)
                for (int x = 0; x < out.width; ++x) out.planes[size_t(c)][size_t(y * out.width + x)] = row[size_t(x * 3 + c + 1)];
        }
        return out;
    });
}

// The encoder makes 4:2:0 chroma for the upsampling libjpeg-turbo applies by default: over each
// 2 × 2 group of pixels, the decoded chroma's mean is 3/4 of the group's own sample and 1/8 of each
// of the four beside it (along each axis 1/8, 6/8, 1/8), the picture's first and last samples
// repeated beyond its edges; at an odd last column or row, whose group has one pixel inside the
// picture, that pixel's value, 3/4 of its sample and 1/4 of the one before. Here the model is held
// against libjpeg-turbo's own decode, on a picture of odd sides whose chroma changes everywhere.
TEST(JPEGEncoder, DecodersUpsampleChromaAsTheSubsamplingAssumes) {
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{34, 18}}) {
        SCOPED_TRACE(std::to_string(w) + " × " + std::to_string(h));
        const Bytes pixels = detailedRGBA8(w, h);
        BufferRows rows(span(pixels), RGBA8Layout{w, h, w * 4});
        const auto jpeg = JPEGEncoder::encode(rows, 0.5, false, w * h); // whole only at 4:2:0
        ASSERT_TRUE(jpeg);
        ASSERT_EQ(lumaSampling(*jpeg), 0x22);
        const auto coded = turboChroma(*jpeg, true), decoded = turboChroma(*jpeg, false);
        ASSERT_TRUE(coded && decoded);
        ASSERT_EQ(coded->width, (w + 1) / 2);
        ASSERT_EQ(coded->height, (h + 1) / 2);
        // Along one axis, the weights in eighths of samples i − 1, i and i + 1 in the mean of
        // group i's pixels inside the picture.
        auto weights = [](int i, int samples, int pixels) -> std::array<int, 3> {
            if (samples == 1) return {0, 8, 0};
            if (i == samples - 1) return pixels % 2 ? std::array{2, 6, 0} : std::array{1, 7, 0};
            return i == 0 ? std::array{0, 7, 1} : std::array{1, 6, 1};
        };
        double largest = 0;
        for (int c = 0; c < 2; ++c)
            for (int gy = 0; gy < coded->height; ++gy)
                for (int gx = 0; gx < coded->width; ++gx) {
                    const auto across = weights(gx, coded->width, w), down = weights(gy, coded->height, h);
                    double model = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int sx = std::clamp(gx + dx, 0, coded->width - 1), sy = std::clamp(gy + dy, 0, coded->height - 1);
                            model += across[size_t(dx + 1)] * down[size_t(dy + 1)] *
                                     coded->planes[size_t(c)][size_t(sy * coded->width + sx)] / 64.0;
                        }
                    double sum = 0;
                    int count = 0;
                    for (int y = 2 * gy; y < std::min(2 * gy + 2, h); ++y)
                        for (int x = 2 * gx; x < std::min(2 * gx + 2, w); ++x, ++count)
                            sum += decoded->planes[size_t(c)][size_t(y * w + x)];
                    largest = std::max(largest, std::abs(sum / count - model));
                }
        // Each decoded pixel is rounded to a whole level.
        EXPECT_LE(largest, 0.5);
    }
}

// Colour edges on smooth ground, decoded by libjpeg-turbo, keep closer to the original's chroma
// than with plain 2 × 2 means (what a picture too large to hold its chroma gets): over each 2 × 2
// group the decoded chroma keeps the original's mean, where the means upsampled smear a quarter
// of each edge's step into the next group. The edges lie between groups, so averaging alone loses
// nothing and 4:2:0 is chosen; one reaches the picture's odd right edge.
TEST(JPEGEncoder, SubsampledChromaKeepsColourEdgesThroughTheDecodersUpsampling) {
    const std::int64_t w = 95, h = 64;
    const Bytes pixels = colourEdgesRGBA8(w, h);
    std::array<std::vector<double>, 2> original;
    for (auto& plane : original) plane.resize(size_t(w * h));
    for (size_t i = 0; i < size_t(w * h); ++i) {
        const std::uint8_t* p = &pixels[i * 4];
        original[0][i] = 128 - 0.168735892 * p[0] - 0.331264108 * p[1] + 0.5 * p[2];
        original[1][i] = 128 + 0.5 * p[0] - 0.418687589 * p[1] - 0.081312411 * p[2];
    }
    // The RMS error of the decoded chroma, per pixel and per group mean (whole groups).
    auto errors = [&](std::int64_t limit) -> std::pair<double, double> {
        BufferRows rows(span(pixels), RGBA8Layout{w, h, w * 4});
        const auto jpeg = JPEGEncoder::encode(rows, 0.85, true, limit);
        EXPECT_TRUE(jpeg);
        if (!jpeg) return {};
        EXPECT_EQ(lumaSampling(*jpeg), 0x22);
        const auto decoded = turboChroma(*jpeg, false);
        EXPECT_TRUE(decoded);
        if (!decoded) return {};
        double pixelSum = 0, groupSum = 0;
        for (size_t c = 0; c < 2; ++c)
            for (std::int64_t gy = 0; gy < h / 2; ++gy)
                for (std::int64_t gx = 0; gx < w / 2; ++gx) {
                    double group = 0;
                    for (std::int64_t y = 2 * gy; y < 2 * gy + 2; ++y)
                        for (std::int64_t x = 2 * gx; x < 2 * gx + 2; ++x) {
                            const double error = decoded->planes[c][size_t(y * w + x)] - original[c][size_t(y * w + x)];
                            pixelSum += error * error;
                            group += error / 4;
                        }
                    groupSum += group * group;
                }
        const double groups = double(2 * (w / 2) * (h / 2));
        return {std::sqrt(pixelSum / groups / 4), std::sqrt(groupSum / groups)};
    };
    const auto [averagedPixels, averagedGroups] = errors(w * h);
    const auto [pixels420, groups420] = errors(JPEGEncoder::wholeImagePixelLimit);
    EXPECT_LT(groups420, 0.5 * averagedGroups) << averagedGroups;
    EXPECT_LT(pixels420, 0.9 * averagedPixels) << averagedPixels;
}

// A lossless photograph that opencv-doc ships (scripts/setup installs it), as opaque RGBA.
std::optional<DecodedImage> shippedPhoto(const char* name) {
    std::ifstream in(std::string("/usr/share/doc/opencv-doc/examples/data/") + name, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto decoded = decodeWithVips(file);
    if (!decoded || decoded->bands < 3) return std::nullopt;
    Bytes rgba(size_t(decoded->width) * size_t(decoded->height) * 4, 255);
    for (size_t i = 0; i < rgba.size() / 4; ++i) std::copy_n(&decoded->pixels[i * size_t(decoded->bands)], 3, &rgba[i * 4]);
    decoded->pixels = std::move(rgba);
    decoded->bands = 4;
    return decoded;
}

// At 4:2:0 and at 4:4:4 (the choice measures chroma on whichever threads fill the blocks, and
// 4:2:0's samples near an MCU row's edges follow the rows beside it), and on a photograph, whose
// luma blocks take dead zones of many sizes (measured on whichever threads).
TEST(JPEGEncoder, SameBytesWhateverTheThreadCount) {
    const std::int64_t w = 300, h = 200;
    const auto photo = shippedPhoto("chicky_512.png");
    ASSERT_TRUE(photo) << "install opencv-doc (scripts/setup)";
    struct Case {
        const char* name;
        Bytes pixels;
        std::int64_t width, height;
        int sampling;
    };
    for (const auto& [name, pixels, width, height, sampling] :
         {Case{"smooth", smoothPhotoRGBA8(w, h), w, h, 0x22}, Case{"colour edges", colourEdgesRGBA8(w, h), w, h, 0x22},
          Case{"detailed", detailedRGBA8(w, h), w, h, 0x11}, Case{"photograph", photo->pixels, photo->width, photo->height, 0x22}}) {
        SCOPED_TRACE(name);
        auto encode = [&] { return JPEGEncoder::encodeRGBA8Data(span(pixels), {double(width), double(height)}, 0, 0.8, true); };
        auto first = encode();
        ASSERT_TRUE(first);
        EXPECT_EQ(lumaSampling(*first), sampling);
        EXPECT_EQ(encode(), first);
        // Every processor lent elsewhere: the encode runs on the caller's thread alone.
        std::vector<std::int64_t> held;
        for (std::int64_t i = 0; i < PFJXLProcessorCount(); ++i) held.push_back(PFJXLBeginEncode());
        auto alone = encode();
        for (auto lent : held) PFJXLReturnThreads(lent);
        EXPECT_EQ(alone, first);
    }
}

// No step anywhere on the scale: over 50–95 each 5 qualities up give a larger file, at most 1.4
// times as large, on a photograph that takes full chroma resolution within the range (graf1, a
// painted wall: 4:2:0 up to 55 at least, 4:4:4 from 75 at the latest) and on one that keeps 4:2:0
// throughout (a chick on straw).
TEST(JPEGEncoder, BytesGrowSmoothlyWithQuality) {
    struct Photo {
        const char* name;
        int subsampledTo, fullFrom;
    };
    for (const auto& [name, subsampledTo, fullFrom] : {Photo{"graf1.png", 55, 75}, Photo{"chicky_512.png", 95, 100}}) {
        const auto photo = shippedPhoto(name);
        ASSERT_TRUE(photo) << "install opencv-doc (scripts/setup)";
        size_t last = 0;
        for (int q = 50; q <= 95; q += 5) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(q));
            auto jpeg = JPEGEncoder::encodeRGBA8Data(span(photo->pixels), {double(photo->width), double(photo->height)}, 0,
                                                     q / 100.0, true);
            ASSERT_TRUE(jpeg);
            if (q <= subsampledTo) EXPECT_EQ(lumaSampling(*jpeg), 0x22);
            if (q >= fullFrom) EXPECT_EQ(lumaSampling(*jpeg), 0x11);
            if (last) {
                EXPECT_GT(jpeg->size(), last);
                EXPECT_LE(double(jpeg->size()), 1.4 * double(last));
            }
            last = jpeg->size();
        }
    }
}

// An RGBA picture through the encoder on the whole-image path or streamed (limit 1), as libvips
// decodes it.
std::optional<DecodedImage> encodedAndDecoded(const Bytes& pixels, std::int64_t w, std::int64_t h, double quality,
                                              std::int64_t limit) {
    BufferRows rows(span(pixels), RGBA8Layout{w, h, w * 4});
    const auto jpeg = JPEGEncoder::encode(rows, quality, true, limit);
    if (!jpeg) return std::nullopt;
    return decodeWithVips(*jpeg);
}

// Where a smooth gradient meets texture, the gradient keeps its levels (no bands, no ringing in
// its blocks) and the texture gives up more, on either path and at 4:2:0 and 4:4:4 alike.
TEST(JPEGEncoder, SmoothLightKeepsItsLevelsBesideTexture) {
    const std::int64_t w = 160, h = 64;
    Bytes pixels(size_t(w * h * 4), 255);
    std::mt19937 random(9);
    std::uniform_int_distribution<int> noise(-45, 45);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            std::uint8_t* p = &pixels[size_t((y * w + x) * 4)];
            const double ramp = 70 + 0.6 * double(x) + 0.4 * double(y);
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(x < 80 ? std::lround(ramp + 12 * c) : std::clamp(128 + 30 * c - 30 + noise(random), 0, 255));
        }
    auto lumaOf = [](const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
    // Quality; the gradient's largest and RMS luma error allowed (an encode that gave every block
    // six times the trellis weight of a bit errs 3, 1.14 at 0.6 and 2 at 0.92).
    struct Case {
        double quality, largest, rms;
    };
    for (const Case& c : {Case{0.6, 2.5, 1.02}, Case{0.8, 2.5, 0.74}, Case{0.92, 1.5, 0.6}})
        for (std::int64_t limit : {JPEGEncoder::wholeImagePixelLimit, std::int64_t(1)}) {
            SCOPED_TRACE(std::to_string(c.quality) + (limit == 1 ? " streaming" : " whole image"));
            const auto decoded = encodedAndDecoded(pixels, w, h, c.quality, limit);
            ASSERT_TRUE(decoded);
            // The gradient's blocks away from the texture (x 0–63), and the texture's.
            double smoothMax = 0, smoothSum = 0, busySum = 0;
            std::int64_t smoothCount = 0, busyCount = 0;
            for (std::int64_t y = 0; y < h; ++y)
                for (std::int64_t x = 0; x < w; ++x) {
                    const double error = std::abs(lumaOf(&pixels[size_t((y * w + x) * 4)]) -
                                                  lumaOf(&decoded->pixels[size_t((y * w + x) * decoded->bands)]));
                    if (x < 64) {
                        smoothMax = std::max(smoothMax, error);
                        smoothSum += error * error;
                        ++smoothCount;
                    } else if (x >= 96) {
                        busySum += error * error;
                        ++busyCount;
                    }
                }
            const double smoothRMS = std::sqrt(smoothSum / double(smoothCount)), busyRMS = std::sqrt(busySum / double(busyCount));
            EXPECT_LE(smoothMax, c.largest);
            EXPECT_LE(smoothRMS, c.rms);
            EXPECT_GT(busyRMS, 4 * smoothRMS);
        }
}

// Grey blocks of faint dither (each a level and the next, in a share that differs block by block)
// lose their dither and show flat: at the level nearest their mean wherever luma's DC step reaches
// every level (8 or finer, from quality 60 on), on either path. Plain rounding of the DC put some
// 0.9 of a level off at a step of 7 or 9.
TEST(JPEGEncoder, FlatBlocksShowTheLevelNearestTheirMean) {
    const std::int64_t w = 256, h = 128;
    Bytes pixels(size_t(w * h * 4), 255);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> share(0, 1);
    std::vector<double> means(size_t(w / 8 * h / 8));
    for (std::int64_t by = 0; by < h / 8; ++by)
        for (std::int64_t bx = 0; bx < w / 8; ++bx) {
            const int level = 100 + int((by * (w / 8) + bx) % 40);
            const double ones = share(random);
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int v = level + (share(random) < ones ? 1 : 0);
                    sum += v;
                    std::uint8_t* p = &pixels[size_t(((by * 8 + y) * w + bx * 8 + x) * 4)];
                    p[0] = p[1] = p[2] = std::uint8_t(v);
                }
            means[size_t(by * (w / 8) + bx)] = sum / 64;
        }
    for (double quality : {0.6, 0.7, 0.75, 0.85, 0.92})
        for (std::int64_t limit : {JPEGEncoder::wholeImagePixelLimit, std::int64_t(1)}) {
            SCOPED_TRACE(std::to_string(quality) + (limit == 1 ? " streaming" : " whole image"));
            const auto decoded = encodedAndDecoded(pixels, w, h, quality, limit);
            ASSERT_TRUE(decoded);
            int flat = 0;
            double worst = 0;
            for (std::int64_t by = 0; by < h / 8; ++by)
                for (std::int64_t bx = 0; bx < w / 8; ++bx) {
                    auto at = [&](int x, int y) {
                        return decoded->pixels[size_t(((by * 8 + y) * w + bx * 8 + x) * decoded->bands)];
                    };
                    bool same = true;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) same = same && at(x, y) == at(0, 0);
                    if (!same) continue;
                    ++flat;
                    worst = std::max(worst, std::abs(at(0, 0) - means[size_t(by * (w / 8) + bx)]));
                }
            EXPECT_GT(flat, int(w / 8 * h / 8) / 2);
            EXPECT_LE(worst, 0.5);
        }
}

TEST(JPEGEncoder, HigherQualityIsCloserAndLarger) {
    const Bytes pixels = detailedRGBA8(96, 64);
    double lastPSNR = 0;
    size_t lastSize = 0;
    for (double quality : {0.2, 0.5, 0.8, 0.95}) {
        auto jpeg = JPEGEncoder::encodeRGBA8Data(span(pixels), {96, 64}, 0, quality, true);
        ASSERT_TRUE(jpeg);
        auto decoded = decodeWithVips(*jpeg);
        ASSERT_TRUE(decoded);
        const double p = psnr(pixels, 96 * 4, *decoded, 3);
        EXPECT_GT(p, lastPSNR) << quality;
        EXPECT_GT(jpeg->size(), lastSize) << quality;
        lastPSNR = p;
        lastSize = jpeg->size();
    }
}

} // namespace

namespace {

// The transform and the activity as plain loops, operation for operation what the vector code
// must compute, so that the bytes never depend on the processor the encoder runs on.
void plainDCT(const std::int16_t block[64], std::int16_t out[64]) {
    float basis[8][8], samples[64], pass[64], turned[64];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            basis[u][x] = float((u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16));
    for (int i = 0; i < 64; ++i) samples[i] = float(block[i]) * (1.0f / jpeg::coefficientScale);
    auto columns = [&](const float* in, float* result) {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                float half[4];
                for (int y = 0; y < 4; ++y)
                    half[y] = u % 2 == 0 ? in[y * 8 + x] + in[(7 - y) * 8 + x] : in[y * 8 + x] - in[(7 - y) * 8 + x];
                result[u * 8 + x] = basis[u][0] * half[0] + basis[u][1] * half[1] + basis[u][2] * half[2] + basis[u][3] * half[3];
            }
    };
    auto transpose = [](const float* in, float* result) {
        for (int i = 0; i < 64; ++i) result[(i % 8) * 8 + i / 8] = in[i];
    };
    columns(samples, pass);
    transpose(pass, turned);
    columns(turned, pass);
    transpose(pass, turned);
    for (int i = 0; i < 64; ++i) {
        const float scaled = turned[i] * jpeg::coefficientScale;
        out[i] = std::int16_t(scaled + std::copysign(0.5f, scaled));
    }
}

std::array<int, 4> plainQuarters(const std::int16_t samples[64]) {
    std::array<int, 4> quarter{};
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 7; ++x) {
            const std::int16_t* s = samples + y * 8 + x;
            quarter[size_t((y / 4) * 2 + x / 4)] += std::abs(4 * s[0] - s[-1] - s[1] - s[-8] - s[8]);
        }
    return quarter;
}

float plainActivity(const std::int16_t samples[64]) {
    const std::array<int, 4> quarter = plainQuarters(samples);
    const float least = float(*std::min_element(quarter.begin(), quarter.end())) / 9;
    const float mean = float(quarter[0] + quarter[1] + quarter[2] + quarter[3]) / 36;
    return (least + mean) / (2 * jpeg::coefficientScale);
}

// The mean squared error of rounding over the AC coefficients, in squared levels, plainly.
float plainRoundingError(const std::int16_t raw[64], const jpeg::QuantTable& table, const std::int16_t rounded[64]) {
    std::int64_t sum = 0;
    for (int i = 1; i < 64; ++i) {
        const std::int64_t error = raw[i] - std::int64_t(rounded[i]) * table[size_t(i)] * jpeg::coefficientScale;
        sum += error * error;
    }
    return float(sum) / (64 * jpeg::coefficientScale * jpeg::coefficientScale);
}

TEST(JPEGQuantizer, VectorTransformAndActivityAreThePlainLoopsToTheBit) {
    // Noise of every amplitude up to the full sample range, and the range's extremes.
    std::mt19937 random(11);
    for (int trial = 0; trial < 2000; ++trial) {
        const int amplitude = trial < 1990 ? 1 + trial % 128 : 128;
        std::uniform_int_distribution<int> sample(-amplitude * jpeg::coefficientScale, (amplitude - 1) * jpeg::coefficientScale);
        std::int16_t block[64], expected[64], fromFloats[64];
        float samples[64];
        for (int i = 0; i < 64; ++i) {
            block[i] = std::int16_t(trial >= 1995 ? (i % 2 ? -1024 : 1016) : sample(random));
            samples[i] = float(block[i]) * (1.0f / jpeg::coefficientScale);
        }
        EXPECT_EQ(jpeg::blockActivity(block), plainActivity(block)) << trial;
        std::array<int, 4> quarters;
        jpeg::quarterLaplacians(block, quarters.data());
        EXPECT_EQ(quarters, plainQuarters(block)) << trial;
        plainDCT(block, expected);
        jpeg::forwardDCT(samples, fromFloats);
        jpeg::forwardDCT(block);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(block[i], expected[i]) << "trial " << trial << " coefficient " << i;
            ASSERT_EQ(fromFloats[i], expected[i]) << "trial " << trial << " coefficient " << i;
        }
        // The rounding error, at the finest and coarsest steps.
        for (double quality : {100.0, 50.0, 5.0}) {
            const auto steps = jpeg::trellisSteps(jpeg::scaledTable(jpeg::baseTable(jpeg::TableSet::robidoux, false), quality));
            std::int16_t rounded[64];
            jpeg::quantizeRounded(block, steps, rounded);
            EXPECT_EQ(jpeg::roundingError(block, steps, rounded), plainRoundingError(block, steps.table, rounded)) << trial;
        }
    }
}

// Held chroma's means and the upsampled chroma rows (whichever vectors the processor has) are the
// plain loops to the bit, for samples over the whole range and rows that end anywhere in a vector.
TEST(JPEGQuantizer, VectorChromaRowsAreThePlainLoopsToTheBit) {
    std::mt19937 random(23);
    const jpeg::UpsampledStep limits{8, -128 * 8, 127 * 8};
    for (std::int64_t count : {1, 7, 8, 9, 15, 16, 17, 33, 64, 100}) {
        for (int trial = 0; trial < 40; ++trial) {
            // Each row with a sample before it and room for the eight after its end.
            const std::int64_t room = count + 24;
            const int amplitude = trial < 30 ? 1 + trial * 34 : 1024;
            std::uniform_int_distribution<int> sample(-std::min(amplitude, 1024), std::min(amplitude, 1016));
            auto row = [&] {
                std::vector<std::int16_t> values(static_cast<size_t>(room));
                for (auto& v : values) v = std::int16_t(trial >= 38 ? (random() % 2 ? -1024 : 1016) : sample(random));
                return values;
            };
            // Held chroma: bytes over whole MCUs of 16 samples, each MCU with its own base and shift.
            const std::int64_t mcus = (count + 7) / 8;
            std::vector<std::uint8_t> upper(size_t(16 * mcus)), lower(size_t(16 * mcus)), shifts(size_t(2 * mcus));
            std::vector<std::int16_t> bases(size_t(2 * mcus)), means(size_t(8 * mcus));
            for (auto* held : {&upper, &lower})
                for (auto& v : *held) v = std::uint8_t(trial >= 38 ? (random() % 2 ? 0 : 255) : random() % 256);
            for (std::int64_t mx = 0; mx < mcus; ++mx) {
                shifts[size_t(2 * mx)] = std::uint8_t(random() % 4);
                bases[size_t(2 * mx)] = std::int16_t(-1024 + int(random() % 1024));
            }
            jpeg::heldChromaMeans(upper.data(), lower.data(), bases.data(), shifts.data(), count, means.data());
            for (std::int64_t x = 0; x < 8 * mcus; ++x) {
                const int sum = upper[size_t(2 * x)] + upper[size_t(2 * x + 1)] + lower[size_t(2 * x)] + lower[size_t(2 * x + 1)];
                const int expected = (4 * bases[size_t(2 * (x / 8))] + (sum << shifts[size_t(2 * (x / 8))]) + 2) >> 2;
                ASSERT_EQ(means[size_t(x)], expected) << count << " " << x;
            }
            const auto in = row(), mean = row(), value = row();
            std::vector<std::int16_t> across(static_cast<size_t>(room)), acrossBelow(static_cast<size_t>(room)), acrossAbove(static_cast<size_t>(room));
            jpeg::upsampledAcross(in.data() + 1, across.data() + 1, count);
            for (std::int64_t x = 0; x < count; ++x)
                ASSERT_EQ(across[size_t(x + 1)], in[size_t(x)] + 6 * in[size_t(x + 1)] + in[size_t(x + 2)]) << count << " " << x;
            // Three rows of `across` sums within what 8-bit samples give.
            for (auto* plane : {&across, &acrossBelow, &acrossAbove})
                for (auto& v : *plane) v = std::int16_t(8 * sample(random));
            for (std::int64_t groupStride : {8, 64}) {
                std::vector<std::int16_t> out(size_t((count / 8 + 2) * groupStride), 0);
                jpeg::upsampledStep(acrossAbove.data(), across.data(), acrossBelow.data(), mean.data(), value.data(), out.data(),
                                    groupStride, count, limits);
                for (std::int64_t x = 0; x < count; ++x) {
                    const int upsampled = (acrossAbove[size_t(x)] + acrossBelow[size_t(x)] + 6 * across[size_t(x)] + 32) >> 6;
                    const int miss = mean[size_t(x)] - upsampled;
                    const int expected = std::clamp(value[size_t(x)] + miss - std::clamp(miss, -8, 8), -1024, 1016);
                    ASSERT_EQ(out[size_t(x / 8 * groupStride + x % 8)], expected) << count << " " << groupStride << " " << x;
                }
            }
        }
    }
}

TEST(JPEGQuantizer, BlockActivityIsZeroOnGradientsAndHalfOnHalfTexture) {
    // Samples in coefficientScale units.
    std::int16_t flat[64], ramp[64], texture[64], half[64];
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-30 * jpeg::coefficientScale, 30 * jpeg::coefficientScale);
    for (int i = 0; i < 64; ++i) {
        const int x = i % 8, y = i / 8;
        flat[i] = 40 * jpeg::coefficientScale;
        ramp[i] = std::int16_t((7 * x - 4 * y - 40) * jpeg::coefficientScale / 2);
        texture[i] = std::int16_t(noise(random));
        half[i] = x < 4 ? std::int16_t(10 * jpeg::coefficientScale) : texture[i];
    }
    EXPECT_EQ(jpeg::blockActivity(flat), 0);
    EXPECT_EQ(jpeg::blockActivity(ramp), 0);
    const float busy = jpeg::blockActivity(texture), mixed = jpeg::blockActivity(half);
    EXPECT_GT(busy, 20);
    // The quiet half weighs like quiet: less than half the busy block's.
    EXPECT_LT(mixed, busy / 2);
    EXPECT_GT(mixed, 0);
}

// Luma's dead zone drops faint fine detail only: values that round to ±1 below the zone, from
// zig-zag position 20 on wholly and not at all up to 5.
TEST(JPEGQuantizer, TheDeadZoneDropsFaintFineDetailOnly) {
    const auto table = jpeg::scaledTable(jpeg::baseTable(jpeg::TableSet::robidoux, false), 80);
    jpeg::SymbolCosts costs;
    costs.ac.fill(4);
    costs.dc.fill(4);
    // 0.7 steps at position 2, 0.62 at 12, 0.6 at 30 and 1.2 at 35.
    std::int16_t raw[64] = {};
    auto place = [&](int position, double steps) {
        const int n = jpeg::zigzagOrder[size_t(position)];
        raw[n] = std::int16_t(std::lround(steps * table[size_t(n)] * jpeg::coefficientScale));
        return n;
    };
    const int low = place(2, 0.7), middle = place(12, 0.62), fine = place(30, 0.6), firm = place(35, 1.2);
    struct Case {
        float deadZone;
        int low, middle, fine, firm;
    };
    for (const Case& c : {Case{0.5f, 1, 1, 1, 1}, Case{0.65f, 1, 1, 0, 1}, Case{0.8f, 1, 0, 0, 1}}) {
        SCOPED_TRACE(c.deadZone);
        std::int16_t out[64];
        jpeg::quantizeTrellis(raw, jpeg::trellisSteps(table), costs, 0, out, c.deadZone);
        EXPECT_EQ(out[low], c.low);
        EXPECT_EQ(out[middle], c.middle) << "at 12 the zone is 0.5 + 7/15 of its rise above 0.5";
        EXPECT_EQ(out[fine], c.fine);
        EXPECT_EQ(out[firm], c.firm);
    }
}

// A field of luma blocks: texture on the left (much detail, much rounding error), flat on the right.
// Texture beside the flat part counts as flat (ringing shows in the flat part), so its error
// shows in full; inside the texture the detail hides some of it; the flat part's error shows
// most in the dark; and only blocks well below the worst get a dead zone.
TEST(JPEGQuantizer, VisibleErrorCountsTextureBesideFlatAsFlat) {
    constexpr std::int64_t wide = 8, high = 4;
    auto field = [](float level) {
        jpeg::LumaBlockField f;
        f.wide = wide;
        f.high = high;
        for (std::int64_t by = 0; by < high; ++by)
            for (std::int64_t bx = 0; bx < wide; ++bx) {
                const bool texture = bx < 4;
                for (int q = 0; q < 4; ++q) f.cells.push_back(texture ? 100.0f : 0.0f);
                f.error.push_back(texture ? 20.0f : 0.5f);
                f.level.push_back(level);
            }
        return f;
    };
    const auto mid = field(128).visibleErrors(), dark = field(32).visibleErrors();
    auto at = [](const std::vector<float>& v, std::int64_t bx) { return v[size_t(1 * wide + bx)]; };
    // Inside the texture the detail hides error; at its edge it does not.
    EXPECT_NEAR(at(mid, 1), std::sqrt(20.0f) * std::pow(102.0f, -0.3f), 1e-4);
    EXPECT_NEAR(at(mid, 3), std::sqrt((6 * 20.0f + 3 * 0.5f) / 9) * std::pow(2.0f, -0.3f), 1e-4);
    EXPECT_GT(at(mid, 3), 2.5f * at(mid, 1));
    // The flat block beside the texture sees the texture's error around it.
    EXPECT_GT(at(mid, 4), 3 * at(mid, 7));
    for (std::int64_t bx = 0; bx < wide; ++bx) EXPECT_FLOAT_EQ(at(dark, bx), 4 * at(mid, bx)) << bx;
    // The worst is the texture's edge: the edge and the flat block beside it keep plain rounding,
    // the inside of the texture and the far flat blocks get a dead zone.
    const float worst = at(mid, 3);
    EXPECT_EQ(jpeg::deadZoneFor(at(mid, 3), worst, 0.3f), 0.5f);
    EXPECT_EQ(jpeg::deadZoneFor(at(mid, 4), worst, 0.3f), 0.5f);
    EXPECT_GT(jpeg::deadZoneFor(at(mid, 1), worst, 0.3f), 0.55f);
    EXPECT_GT(jpeg::deadZoneFor(at(mid, 7), worst, 0.3f), 0.65f);
    EXPECT_FLOAT_EQ(jpeg::deadZoneFor(0, worst, 0.3f), 0.8f);
    EXPECT_EQ(jpeg::deadZoneFor(0, worst, 0), 0.5f);
    EXPECT_EQ(jpeg::deadZoneFor(1, 0, 0.3f), 0.5f);
}

} // namespace

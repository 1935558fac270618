/*
 * Checks the choice of progressive JPEG scans in two ways. One test encodes textured pictures, has
 * libjpeg rewrite the same coefficients with its standard script and compares the file sizes; the
 * coefficients are copied, not requantised, so picture quality plays no part in the comparison.
 * The other hands synthetic blocks straight to the scan search and checks that the answer is a
 * candidate, costs no more bits than the others and stays the same on one thread and on four.
 * Fixed seeds make the inputs repeatable.
 */
#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/JPEGQuantizer.h"
#include "PluffCore/EncoderGlue/JPEGScans.h"
#include "tests/PluffCore/EncoderGlue/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <jpeglib.h>

using namespace pluff;
using namespace pluff::test;

namespace {

// base has to stay the first member: libjpeg hands error_exit a pointer to base, which the handler
// casts back to Errors to reach jump.
struct Errors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// The same coefficients rewritten by libjpeg with its standard progressive script and optimised
// tables; nothing on any error.
std::optional<Bytes> withStandardScript(const Bytes& jpeg) {
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    Errors inErrors, outErrors;
    in.err = jpeg_std_error(&inErrors.base);
    out.err = jpeg_std_error(&outErrors.base);
    auto jumpBack = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); };
    // libjpeg's default error_exit ends the whole process; jumping back turns an error into an
    // empty optional that the test can report.
    inErrors.base.error_exit = jumpBack;
    outErrors.base.error_exit = jumpBack;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(inErrors.jump) || setjmp(outErrors.jump)) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(buffer);
        return std::nullopt;
    }
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    // Calls jpeg_set_defaults on the output, so optimize_coding and the progressive script have to
    // be set after it or they would be reset.
    jpeg_copy_critical_parameters(&in, &out);
    out.optimize_coding = TRUE;
    jpeg_simple_progression(&out);
    jpeg_mem_dest(&out, &buffer, &size);
    jpeg_write_coefficients(&out, coefficients);
    // The coefficient arrays belong to the reading side's memory pool, so the output is finished
    // before the input is.
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    // jpeg_mem_dest allocates the buffer with malloc and jpeg_destroy_compress doesn't release it;
    // size is final only after jpeg_finish_compress.
    Bytes result(buffer, buffer + size);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(buffer);
    return result;
}

// Noise over a gradient, with a sharp-edged square.
Bytes texturedRGBA8(std::int64_t width, std::int64_t height, int noiseLevel) {
    Bytes data = gradientRGBA8(width, height, 0, true);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-noiseLevel, noiseLevel);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint8_t* p = &data[size_t((y * width + x) * 4)];
            // At 200 x 136 this covers columns 67 to 99 and rows 46 to 67. None of its edges falls
            // on a multiple of 8, so they cut through DCT blocks and give them strong high
            // frequencies.
            const bool square = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
            // The square's channels start from 40, 120 and 200. Noise is added in int and clamped
            // before the cast, which would otherwise wrap; the alpha byte stays as the gradient
            // made it.
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::clamp((square ? 40 + 80 * c : p[c]) + noise(random), 0, 255));
        }
    return data;
}

TEST(JPEGScans, ChosenScansAreNeverLargerThanTheStandardScript) {
    for (int noise : {0, 6, 40}) {
        for (double quality : {0.4, 0.8, 0.95}) {
            SCOPED_TRACE("noise " + std::to_string(noise) + " quality " + std::to_string(quality));
            const Bytes pixels = texturedRGBA8(200, 136, noise);
            auto ours = JPEGEncoder::encodeRGBA8Data(span(pixels), {200, 136}, 0, quality, true);
            ASSERT_TRUE(ours);
            auto standard = withStandardScript(*ours);
            ASSERT_TRUE(standard);
            EXPECT_LE(ours->size(), standard->size());
        }
    }
}

// Blocks of one component: rows of `wide` blocks with random values falling with frequency.
struct Blocks {
    std::vector<std::array<std::int16_t, 64>> storage;
    // Pointers into storage, which must not be resized once they are set. The rows of a copied
    // Blocks would still point into the original.
    std::vector<jpeg::BlockRow> rows;
    std::int64_t wide;

    Blocks(std::int64_t wide, std::int64_t high, double scale) : storage(size_t(wide * high)), wide(wide) {
        std::mt19937 random(9);
        std::normal_distribution<double> value(0, 1);
        // The divisor is 1 + column + row, so it runs from 1 for the DC value to 15 for the last
        // coefficient: scale 40 gives standard deviations from 40 down to about 2.7.
        for (auto& block : storage)
            for (int i = 0; i < 64; ++i)
                block[size_t(i)] = std::int16_t(std::lround(value(random) * scale / (1 + i % 8 + i / 8)));
        for (std::int64_t r = 0; r < high; ++r)
            rows.push_back(reinterpret_cast<jpeg::BlockRow>(storage[size_t(r * wide)].data()));
    }
    // The row pointers lead into storage, so the Blocks must outlive the view.
    jpeg::ComponentBlocks view() const { return {rows, wide}; }
};

TEST(JPEGScans, TheChoiceIsACandidateAndTheSameOnAnyThreadCount) {
    // Scale 0 gives blocks of nothing but zeros, 3 rounds most high frequencies to zero, and 40
    // leaves large values throughout.
    for (double scale : {0.0, 3.0, 40.0}) {
        Blocks blocks(30, 20, scale);
        for (bool luma : {true, false}) {
            const auto one = jpeg::bestScans(blocks.view(), luma, 1);
            EXPECT_EQ(jpeg::bestScans(blocks.view(), luma, 4), one);
            const auto candidates = jpeg::candidateScans(luma);
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), one), candidates.end());
            // Equality has to be allowed, since the chosen scans are themselves among the
            // candidates.
            for (const auto& c : candidates) EXPECT_LE(jpeg::scanBits(blocks.view(), one), jpeg::scanBits(blocks.view(), c));
        }
    }
    // Nothing but zeros: one scan, nothing held back (every extra scan only adds headers).
    EXPECT_EQ(jpeg::bestScans(Blocks(10, 10, 0).view(), true, 2), (jpeg::ACScans{63, 0}));
}

} // namespace

#pragma once
// The JPEG encoder's own transform and quantisation (JPEGEncoder.cpp hands the result to
// libjpeg-turbo's coefficient interface): the forward DCT of 8 × 8 blocks of level-shifted
// samples, quantisation tables scaled by quality, and rate-distortion optimised ("trellis")
// quantisation of each block.
//
// Conventions:
// - Blocks are 64 values in natural (row-major) order unless a name says zig-zag.
// - The DCT is the orthonormal 2-D DCT-II that JPEG uses, so squared error is the same in
//   coefficients and in samples. Raw coefficients are kept as int16 in units of 1/8
//   (`coefficientScale`), which holds every coefficient of 8-bit samples exactly enough.
// - Quantised values are what the file stores: round(coefficient ÷ step), signed.
// - Pure functions; reentrant; no threads.
//
// Trellis quantisation: for each block, choose the quantised AC values (each between 0 and the
// rounded value, never larger in magnitude) that minimise distortion + λ · bits, where bits are
// the Huffman code lengths of the run/size symbols (plus ZRL and EOB) that the block would
// produce, plus the magnitude bits. Distortion is measured in quantiser steps, so the table's
// own weighting of frequencies carries into the choice. A dynamic programme over the positions
// of the zig-zag order finds the exact optimum for the given code lengths: the state is "the last
// nonzero coefficient is at position k", and within one magnitude category only the value nearest
// the input needs considering (equal bits, less error).

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLUFF_JPEG_AVX 1
#endif

namespace pluff::jpeg {

constexpr int coefficientScale = 8;

// The natural index of the k-th coefficient in zig-zag order, and the zig-zag position of each
// natural index.
extern const std::array<int, 64> zigzagOrder;
extern const std::array<std::uint8_t, 64> zigzagPosition;

#if defined(PLUFF_JPEG_AVX)
// Whether the processor runs AVX, for the code that is written for it as well (chosen at run
// time; AVX alone brings no fused multiply-add, so results are those of the SSE2 code).
extern const bool processorHasAVX;
// Whether it runs AVX2 as well (integer vectors of 16 lanes).
extern const bool processorHasAVX2;
#endif

// Row steps of 4:2:0 chroma made for the decoder's upsampling (JPEGEncoder's ChromaSubsampler),
// on samples in 1/8 units. Both write whole eights of samples from 0 on, up to the first eight
// at or past `count`, and read one sample either side of what they write.
//
// Chroma held a byte a sample averaged over 2 × 2 pixels, in 1/8 units rounded half up: from two
// rows of held samples, `count` means (whole eights of them). Each MCU (16 held samples, 8 means)
// has its samples as steps of 2^shifts[2 mx] above bases[2 mx].
void heldChromaMeans(const std::uint8_t* upper, const std::uint8_t* lower, const std::int16_t* bases, const std::uint8_t* shifts,
                     std::int64_t count, std::int16_t* out);
// Along a row, 8 × the upsampled picture's means over the groups: in[x − 1] + 6 in[x] + in[x + 1].
void upsampledAcross(const std::int16_t* in, std::int16_t* out, std::int64_t count);
// One round for a row: from the rows upsampledAcross gave above, here and below, the upsampled
// means ((above + below + 6 here + 32) >> 6); each `value` moves by what they miss of `mean`
// beyond ±`deadZone`, kept within [lowest, highest]. `out` takes each eight samples
// `groupStride` apart (8 for a row, 64 for a row of blocks).
struct UpsampledStep {
    std::int16_t deadZone, lowest, highest;
};
void upsampledStep(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, const std::int16_t* mean,
                   const std::int16_t* value, std::int16_t* out, std::int64_t groupStride, std::int64_t count,
                   const UpsampledStep& limits);

// Which of a block's 64 values are nonzero: bit i for natural index i.
inline std::uint64_t nonzeroMask(const std::int16_t block[64]) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        mask |= std::uint64_t(std::uint16_t(~_mm_movemask_epi8(zeros))) << (16 * i);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t(block[i] != 0) << i;
    return mask;
#endif
}

// Which AC values of a block are nonzero: bit k for zig-zag position k (bit 0 is never set).
inline std::uint64_t nonzeroACZigzag(const std::int16_t block[64]) {
    std::uint64_t zigzag = 0;
    for (std::uint64_t left = nonzeroMask(block) & ~std::uint64_t(1); left; left &= left - 1)
        zigzag |= std::uint64_t(1) << zigzagPosition[size_t(std::countr_zero(left))];
    return zigzag;
}

using QuantTable = std::array<std::uint16_t, 64>; // natural order, each 1…255

enum class TableSet {
    annexK,   // the example tables of the JPEG standard (libjpeg's defaults)
    robidoux, // N. Robidoux's perceptually tuned table, for luma and chroma alike
};

// The base table (quality 50) of a set; `chroma` picks the second table.
QuantTable baseTable(TableSet set, bool chroma);

// The usual quality scaling: quality 1…100 (clamped; fractions allowed) to a percentage of the
// base table (5000 ÷ q below 50, 200 − 2q from 50 on), each step rounded and kept within 1…255.
// At whole qualities the steps are libjpeg's.
QuantTable scaledTable(const QuantTable& base, double quality);

// Forward DCT of one block of level-shifted samples (−128…127), in coefficientScale units.
void forwardDCT(const float samples[64], std::int16_t out[64]);
// The same in place, from samples in coefficientScale units.
void forwardDCT(std::int16_t block[64]);

// How much a block's own detail hides error in it, in sample levels, from its samples in
// coefficientScale units: from the magnitude of the
// samples' discrete Laplacian (each sample against its four neighbours, inside the block's edge),
// the mean of its quietest quarter's mean and the whole block's. Flat light and even gradients
// give 0, texture tens; a block half sky, half branches counts as half quiet, since ringing shows
// in its quiet part.
float blockActivity(const std::int16_t samples[64]);
// The sums behind it: the Laplacian's magnitude over each quarter's 3 × 3 samples inside the
// block's edge (quarters row by row), in coefficientScale units.
void quarterLaplacians(const std::int16_t samples[64], int quarter[4]);
// blockActivity from those sums.
float blockActivity(const int quarter[4]);

// The bits each symbol costs in one component class: code lengths indexed by run/size byte for
// AC (0x00 is EOB, 0xF0 is ZRL), not counting magnitude bits; each between 0 and maxSymbolCost.
constexpr float maxSymbolCost = 16;
struct SymbolCosts {
    std::array<float, 256> ac{};
    std::array<float, 16> dc{};
};

// Symbol counts gathered from quantised blocks, for SymbolCosts::fromCounts.
struct SymbolCounts {
    std::array<std::uint64_t, 256> ac{};
    std::array<std::uint64_t, 16> dc{};
    void add(const SymbolCounts& other);
    // Counts one quantised block's symbols (sequential coding; DC as the difference from
    // `previousDC`).
    void countBlock(const std::int16_t quantised[64], int previousDC);
};

// Estimated code lengths of optimal Huffman codes for these counts: −log2 of each symbol's share,
// between 1 and 16 bits; symbols never seen cost 16.
SymbolCosts symbolCostsFromCounts(const SymbolCounts& counts);

// The bit count of a magnitude: 0 for 0, else floor(log2 |v|) + 1.
inline int magnitudeCategory(int value) { return int(std::bit_width(unsigned(value < 0 ? -value : value))); }

// Plain rounding quantisation of raw coefficients.
void quantizeRounded(const std::int16_t raw[64], const QuantTable& table, std::int16_t out[64]);

// What the trellis derives from a table, made once per table: each step's reciprocal (in raw
// units) and error weight, both in natural order.
struct TrellisSteps {
    QuantTable table{};
    std::array<float, 64> inverse{};
    std::array<float, 64> weight{};
};
TrellisSteps trellisSteps(const QuantTable& table);

// Plain rounding by the reciprocals: the same as quantizeRounded but where a value lies exactly
// halfway, which may go either way.
void quantizeRounded(const std::int16_t raw[64], const TrellisSteps& steps, std::int16_t out[64]);

// What luma's dead zones follow, per block row by row: each block's detail in its four quarters
// (quarterLaplacians, in sample levels a sample: four a block), the mean squared error of plain
// rounding of its AC (roundingError) and its mean level (0…255).
//
// The error a viewer (and butteraugli) sees in a block grows with the error around it and shows
// most in dark and in quiet areas; detail hides it, but far less than in proportion, and only where
// the detail is all around: a block beside a flat area counts as flat, since ringing shows there.
// visibleErrors estimates that; where it is well below the picture's worst (deadZoneFor), the block
// can lose its faintest fine detail without raising the worst. Measured on photographs: detail
// divided out in proportion (classic adaptive quantisation, sparing smooth areas) or a dead zone
// at all frequencies made the worst spots worse.
struct LumaBlockField {
    std::int64_t wide = 0, high = 0;
    std::vector<float> cells, error, level;

    // Each block's error as it shows, row by row: the root of the mean error over the block and
    // its eight neighbours, ÷ (2 + the least detail of the 4 × 4 cells over the block and the ring
    // of cells around it)^0.3, × 128 ÷ the block's level (at least 8). Beyond the picture's edge
    // the edge blocks repeat.
    std::vector<float> visibleErrors() const;
};

// The mean squared error of plain rounding `raw` to `rounded` over the AC coefficients, in
// squared sample levels.
float roundingError(const std::int16_t raw[64], const TrellisSteps& steps, const std::int16_t rounded[64]);

// The dead zone of a block whose visible error is `visible` in a picture whose worst is `worst`:
// 0.5 (plain rounding) from half the worst up, rising by `rise` as the error falls to nothing.
float deadZoneFor(float visible, float worst, float rise);

// The quantised DC of a block whose AC all quantise to zero: of the two values either side of the
// exact one, the one a decoder shows nearest the block's mean. A flat block decodes to
// floor(value × step ÷ 8 + ½) levels, so plain rounding may land up to step ÷ 16 + ½ levels off
// (0.94 at a step of 7, where whole levels need 0.5), and a smooth gradient shows bands.
int flatBlockDC(int rawDC, int step);

// Trellis quantisation of one block's AC coefficients (DC is rounded, or flatBlockDC where no AC
// is left). `lambda` is in squared quantiser steps per bit. A `deadZone` above one half drops the
// values that round to ±1 but lie below it (in steps) before the trellis runs, at the fine
// frequencies only: from none at zig-zag position 5 to all of it from 20 on.
void quantizeTrellis(const std::int16_t raw[64], const TrellisSteps& steps, const SymbolCosts& costs, float lambda,
                     std::int16_t out[64], float deadZone = 0.5f);
inline void quantizeTrellis(const std::int16_t raw[64], const QuantTable& table, const SymbolCosts& costs, float lambda,
                            std::int16_t out[64]) {
    quantizeTrellis(raw, trellisSteps(table), costs, lambda, out);
}

} // namespace pluff::jpeg

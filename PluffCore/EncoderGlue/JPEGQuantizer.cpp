#include "PluffCore/EncoderGlue/JPEGQuantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pluff::jpeg {

const std::array<int, 64> zigzagOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

const std::array<std::uint8_t, 64> zigzagPosition = [] {
    std::array<std::uint8_t, 64> position{};
    for (int k = 0; k < 64; ++k) position[size_t(zigzagOrder[size_t(k)])] = std::uint8_t(k);
    return position;
}();

namespace {

// Table K.1 and K.2 of the JPEG standard.
constexpr QuantTable annexKLuma = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64,  78,  87,  103, 121, 120, 101, 72, 92,  95,  98,  112, 100, 103, 99,
};
constexpr QuantTable annexKChroma = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};
// N. Robidoux's table, tuned by eye on photographs and published for use at every quality;
// symmetric, and used for chroma too.
constexpr QuantTable robidoux = {
    16, 16, 16,  18,  25,  37,  56,  85,  16, 17,  20,  27,  34,  40,  53,  75,  16, 20,  24,  31,  43,  62,
    91, 135, 18, 27,  31,  40,  53,  74,  106, 156, 25, 34,  43,  53,  69,  94,  131, 189, 37, 40,  62,  74,
    94, 124, 169, 238, 56, 53,  91,  106, 131, 169, 226, 311, 85, 75,  135, 156, 189, 238, 311, 418,
};

// The DCT basis: basis[u][x] = c(u) / 2 · cos((2x + 1) u π / 16), c(0) = 1/√2, else 1.
struct Basis {
    float m[8][8];
    Basis() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                m[u][x] = float((u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16));
    }
};
const Basis basis;

} // namespace

QuantTable baseTable(TableSet set, bool chroma) {
    switch (set) {
    case TableSet::annexK: return chroma ? annexKChroma : annexKLuma;
    case TableSet::robidoux: return robidoux;
    }
    return annexKLuma;
}

QuantTable scaledTable(const QuantTable& base, double quality) {
    quality = std::clamp(quality, 1.0, 100.0);
    const double scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    QuantTable out{};
    for (int i = 0; i < 64; ++i)
        out[size_t(i)] = std::uint16_t(std::clamp(std::floor((base[size_t(i)] * scale + 50) / 100), 1.0, 255.0));
    return out;
}

namespace {

#if defined(__SSE2__)

// The transform on SSE2 vectors: a block is eight rows of two vectors (x 0…3 and 4…7). The
// operations are the scalar version's, one for one in the same order (no fused multiply-add), so
// the coefficients are the same to the bit.
struct BlockRows {
    __m128 half[8][2];
};

// Each basis value of the first four columns spread across a vector: broadcast[u][i] = basis[u][i].
struct BroadcastBasis {
    alignas(16) float m[8][4][4];
    BroadcastBasis() {
        for (int u = 0; u < 8; ++u)
            for (int i = 0; i < 4; ++i)
                for (int lane = 0; lane < 4; ++lane) m[u][i][lane] = basis.m[u][i];
    }
};
const BroadcastBasis broadcastBasis;

// out = basis · in, down the columns (see transformColumns below), each half of the columns on
// its own so that its sums, differences and outputs stay in registers.
inline BlockRows transformColumns(const BlockRows& in) {
    BlockRows out;
    for (int h = 0; h < 2; ++h) {
        __m128 sum[4], difference[4];
        for (int y = 0; y < 4; ++y) {
            sum[y] = _mm_add_ps(in.half[y][h], in.half[7 - y][h]);
            difference[y] = _mm_sub_ps(in.half[y][h], in.half[7 - y][h]);
        }
        for (int u = 0; u < 8; ++u) {
            const __m128* half = u % 2 == 0 ? sum : difference;
            const float(*b)[4] = broadcastBasis.m[u];
            out.half[u][h] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(b[0]), half[0]),
                                                              _mm_mul_ps(_mm_load_ps(b[1]), half[1])),
                                                   _mm_mul_ps(_mm_load_ps(b[2]), half[2])),
                                        _mm_mul_ps(_mm_load_ps(b[3]), half[3]));
        }
    }
    return out;
}

inline BlockRows transpose(const BlockRows& in) {
    BlockRows out;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            __m128 r0 = in.half[4 * qy][qx], r1 = in.half[4 * qy + 1][qx], r2 = in.half[4 * qy + 2][qx],
                   r3 = in.half[4 * qy + 3][qx];
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            out.half[4 * qx][qy] = r0;
            out.half[4 * qx + 1][qy] = r1;
            out.half[4 * qx + 2][qy] = r2;
            out.half[4 * qx + 3][qy] = r3;
        }
    return out;
}

// The transform of `rows`, in coefficientScale units rounded half away from zero.
inline void transformBlock(const BlockRows& rows, std::int16_t out[64]) {
    const BlockRows result = transpose(transformColumns(transpose(transformColumns(rows))));
    const __m128 scale = _mm_set1_ps(float(coefficientScale)), half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int y = 0; y < 8; ++y) {
        __m128i rounded[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 scaled = _mm_mul_ps(result.half[y][h], scale);
            rounded[h] = _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_or_ps(half, _mm_and_ps(scaled, sign))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * y), _mm_packs_epi32(rounded[0], rounded[1]));
    }
}

#else

// One pass of the transform down the columns of a block, all eight columns at once (the inner
// loops run across a row, which the compiler turns into vector operations): out = basis · in.
// Even basis rows are symmetric about the middle and odd ones antisymmetric, so each output row
// needs only four multiplied rows of sums or differences.
inline void transformColumns(const float in[64], float out[64]) {
    float sum[4][8], difference[4][8];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            sum[y][x] = in[y * 8 + x] + in[(7 - y) * 8 + x];
            difference[y][x] = in[y * 8 + x] - in[(7 - y) * 8 + x];
        }
    for (int u = 0; u < 8; ++u) {
        const float(*half)[8] = u % 2 == 0 ? sum : difference;
        const float* b = basis.m[u];
        for (int x = 0; x < 8; ++x)
            out[u * 8 + x] = b[0] * half[0][x] + b[1] * half[1][x] + b[2] * half[2][x] + b[3] * half[3][x];
    }
}

inline void transpose(const float in[64], float out[64]) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) out[x * 8 + y] = in[y * 8 + x];
}

#endif

} // namespace

void forwardDCT(const float samples[64], std::int16_t out[64]) {
#if defined(__SSE2__)
    BlockRows rows;
    for (int y = 0; y < 8; ++y)
        for (int h = 0; h < 2; ++h) rows.half[y][h] = _mm_loadu_ps(samples + 8 * y + 4 * h);
    transformBlock(rows, out);
#else
    // basis · samples · basisᵀ = (basis · (basis · samples)ᵀ)ᵀ: the columns, then the columns of
    // the transposed result, turned back.
    float columns[64], turned[64];
    transformColumns(samples, columns);
    transpose(columns, turned);
    transformColumns(turned, columns);
    transpose(columns, turned);
    // Rounded half away from zero, without a branch.
    for (int i = 0; i < 64; ++i) {
        const float scaled = turned[i] * coefficientScale;
        out[i] = std::int16_t(scaled + std::copysign(0.5f, scaled));
    }
#endif
}

#if defined(PLUFF_JPEG_AVX)

namespace {

// The transform on AVX where the processor has it: a row a vector, otherwise as the SSE2 version
// (the same operations in the same order; AVX alone brings no fused multiply-add).
__attribute__((target("avx"))) inline void columnsAVX(__m256 (&r)[8]) {
    __m256 sum[4], difference[4];
    for (int y = 0; y < 4; ++y) {
        sum[y] = _mm256_add_ps(r[y], r[7 - y]);
        difference[y] = _mm256_sub_ps(r[y], r[7 - y]);
    }
    for (int u = 0; u < 8; ++u) {
        const __m256* half = u % 2 == 0 ? sum : difference;
        const float* b = basis.m[u];
        r[u] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(b[0]), half[0]),
                                                         _mm256_mul_ps(_mm256_set1_ps(b[1]), half[1])),
                                           _mm256_mul_ps(_mm256_set1_ps(b[2]), half[2])),
                             _mm256_mul_ps(_mm256_set1_ps(b[3]), half[3]));
    }
}

__attribute__((target("avx"))) inline void transposeAVX(__m256 (&r)[8]) {
    __m256 t[8], tt[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        tt[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
        tt[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
        tt[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
        tt[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2f128_ps(tt[i], tt[4 + i], 0x20);
        r[4 + i] = _mm256_permute2f128_ps(tt[i], tt[4 + i], 0x31);
    }
}

__attribute__((target("avx"))) void transformBlockAVX(std::int16_t block[64]) {
    __m256 rows[8];
    const __m256 unit = _mm256_set1_ps(1.0f / coefficientScale);
    for (int y = 0; y < 8; ++y) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
        const __m128 low = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(row, row), 16));
        const __m128 high = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(row, row), 16));
        rows[y] = _mm256_mul_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1), unit);
    }
    columnsAVX(rows);
    transposeAVX(rows);
    columnsAVX(rows);
    transposeAVX(rows);
    const __m256 scale = _mm256_set1_ps(float(coefficientScale)), half = _mm256_set1_ps(0.5f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int y = 0; y < 8; ++y) {
        const __m256 scaled = _mm256_mul_ps(rows[y], scale);
        const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(scaled, _mm256_or_ps(half, _mm256_and_ps(scaled, sign))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * y),
                         _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extractf128_si256(rounded, 1)));
    }
}

} // namespace

// Set while the library is loaded, perhaps before the compiler's own processor check has run.
const bool processorHasAVX = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

const bool processorHasAVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

namespace {

__attribute__((target("avx2"))) inline __m256i loadAVX2(const std::int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// upsampledAcross and upsampledStep sixteen samples at a time on AVX2, with the SSE2 code's
// operations lane for lane; each returns how far it went (whole sixteens within `count`).
__attribute__((target("avx2"))) std::int64_t upsampledAcrossAVX2(const std::int16_t* in, std::int16_t* out, std::int64_t count) {
    std::int64_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m256i here = loadAVX2(in + x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_add_epi16(_mm256_add_epi16(loadAVX2(in + x - 1), loadAVX2(in + x + 1)),
                                             _mm256_add_epi16(_mm256_slli_epi16(here, 2), _mm256_slli_epi16(here, 1))));
    }
    return x;
}

__attribute__((target("avx2"))) std::int64_t upsampledStepAVX2(const std::int16_t* above, const std::int16_t* here,
                                                                const std::int16_t* below, const std::int16_t* mean,
                                                                const std::int16_t* value, std::int16_t* out,
                                                                std::int64_t groupStride, std::int64_t count,
                                                                const UpsampledStep& limits) {
    const __m256i weights = _mm256_set1_epi32(1 | 6 << 16), half = _mm256_set1_epi32(32);
    const __m256i zone = _mm256_set1_epi16(limits.deadZone), negativeZone = _mm256_set1_epi16(std::int16_t(-limits.deadZone));
    const __m256i lowest = _mm256_set1_epi16(limits.lowest), highest = _mm256_set1_epi16(limits.highest);
    std::int64_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m256i outer = _mm256_add_epi16(loadAVX2(above + x), loadAVX2(below + x)), middle = loadAVX2(here + x);
        // Unpacking and packing both work within each half, so the order comes back.
        const __m256i low =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(outer, middle), weights), half), 6);
        const __m256i high =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(outer, middle), weights), half), 6);
        const __m256i miss = _mm256_sub_epi16(loadAVX2(mean + x), _mm256_packs_epi32(low, high));
        const __m256i moved =
            _mm256_add_epi16(loadAVX2(value + x), _mm256_sub_epi16(miss, _mm256_min_epi16(_mm256_max_epi16(miss, negativeZone), zone)));
        const __m256i result = _mm256_min_epi16(_mm256_max_epi16(moved, lowest), highest);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x / 8 * groupStride), _mm256_castsi256_si128(result));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (x / 8 + 1) * groupStride), _mm256_extracti128_si256(result, 1));
    }
    return x;
}

// heldChromaMeans two MCUs at a time on AVX2 (one a half, each with its own shift and base), with
// the SSE2 code's operations lane for lane; returns the MCUs it did.
__attribute__((target("avx2"))) std::int64_t heldChromaMeansAVX2(const std::uint8_t* upper, const std::uint8_t* lower,
                                                                  const std::int16_t* bases, const std::uint8_t* shifts,
                                                                  std::int64_t count, std::int16_t* out) {
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
    std::int64_t mx = 0;
    for (; 8 * mx + 16 <= count; mx += 2) {
        const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + 16 * mx));
        const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 16 * mx));
        const __m256i shift = _mm256_setr_epi32(shifts[2 * mx], shifts[2 * mx], shifts[2 * mx], shifts[2 * mx], shifts[2 * mx + 2],
                                                shifts[2 * mx + 2], shifts[2 * mx + 2], shifts[2 * mx + 2]);
        const int first = 4 * bases[2 * mx] + 2, second = 4 * bases[2 * mx + 2] + 2;
        const __m256i offset = _mm256_setr_epi32(first, first, first, first, second, second, second, second);
        const __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero));
        const __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero));
        const __m256i lowMeans = _mm256_srai_epi32(_mm256_add_epi32(_mm256_sllv_epi32(_mm256_madd_epi16(low, ones), shift), offset), 2);
        const __m256i highMeans = _mm256_srai_epi32(_mm256_add_epi32(_mm256_sllv_epi32(_mm256_madd_epi16(high, ones), shift), offset), 2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * mx), _mm256_packs_epi32(lowMeans, highMeans));
    }
    return mx;
}

// roundingError's sum sixteen coefficients at a time on AVX2, with the SSE2 code's integer
// operations (so the same sum).
__attribute__((target("avx2"))) std::int32_t roundingErrorSumAVX2(const std::int16_t raw[64], const std::int16_t table[64],
                                                                   const std::int16_t rounded[64]) {
    __m256i sums = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        const __m256i steps = _mm256_slli_epi16(loadAVX2(table + i), 3);
        __m256i error = _mm256_sub_epi16(loadAVX2(raw + i), _mm256_mullo_epi16(loadAVX2(rounded + i), steps));
        if (i == 0) error = _mm256_insert_epi16(error, 0, 0); // AC only
        sums = _mm256_add_epi32(sums, _mm256_madd_epi16(error, error));
    }
    const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), half);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// quarterLaplacians' sums of rows 1–3 and 4–6 on AVX2, two rows a vector (one a half), with the
// SSE2 code's 16-bit operations lane for lane, so the same totals.
__attribute__((target("avx2"))) void laplacianSumsAVX2(const std::int16_t samples[64], __m128i sums[2]) {
    __m256i absolute[3];
    for (int pair = 0; pair < 3; ++pair) {
        const int y = 1 + 2 * pair; // rows y and y + 1
        const __m256i centre = loadAVX2(samples + 8 * y);
        const __m256i laplacian =
            _mm256_sub_epi16(_mm256_sub_epi16(_mm256_slli_epi16(centre, 2), _mm256_add_epi16(loadAVX2(samples + 8 * (y - 1)),
                                                                                              loadAVX2(samples + 8 * (y + 1)))),
                             _mm256_add_epi16(_mm256_slli_si256(centre, 2), _mm256_srli_si256(centre, 2)));
        absolute[pair] = _mm256_abs_epi16(laplacian);
    }
    // Rows 1, 2 | 3, 4 | 5, 6: row 3 goes to the first sums, row 4 to the second.
    const __m256i upper = absolute[0], lower = absolute[2];
    sums[0] = _mm_add_epi16(_mm_add_epi16(_mm256_castsi256_si128(upper), _mm256_extracti128_si256(upper, 1)),
                            _mm256_castsi256_si128(absolute[1]));
    sums[1] = _mm_add_epi16(_mm256_extracti128_si256(absolute[1], 1),
                            _mm_add_epi16(_mm256_castsi256_si128(lower), _mm256_extracti128_si256(lower, 1)));
}

} // namespace

#endif

void heldChromaMeans(const std::uint8_t* upper, const std::uint8_t* lower, const std::int16_t* bases, const std::uint8_t* shifts,
                     std::int64_t count, std::int16_t* out) {
    std::int64_t mx = 0;
#if defined(PLUFF_JPEG_AVX)
    if (processorHasAVX2) mx = heldChromaMeansAVX2(upper, lower, bases, shifts, count, out);
#endif
    for (; mx * 8 < count; ++mx) {
        const int base = bases[2 * mx], shift = shifts[2 * mx];
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 16 * mx));
        const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 16 * mx));
        const __m128i amount = _mm_cvtsi32_si128(shift), offset = _mm_set1_epi32(4 * base + 2);
        __m128i halves[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i columns = half == 0 ? _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero))
                                              : _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
            const __m128i sums = _mm_sll_epi32(_mm_madd_epi16(columns, _mm_set1_epi16(1)), amount);
            halves[half] = _mm_srai_epi32(_mm_add_epi32(sums, offset), 2);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * mx), _mm_packs_epi32(halves[0], halves[1]));
#else
        for (std::int64_t x = 8 * mx; x < 8 * mx + 8; ++x)
            out[x] = std::int16_t((4 * base + ((upper[2 * x] + upper[2 * x + 1] + lower[2 * x] + lower[2 * x + 1]) << shift) + 2) >> 2);
#endif
    }
}

void upsampledAcross(const std::int16_t* in, std::int16_t* out, std::int64_t count) {
    std::int64_t x = 0;
#if defined(PLUFF_JPEG_AVX)
    if (processorHasAVX2) x = upsampledAcrossAVX2(in, out, count);
#endif
#if defined(__SSE2__)
    for (; x < count; x += 8) {
        auto load = [&](std::int64_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)); };
        const __m128i here = load(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_add_epi16(_mm_add_epi16(load(x - 1), load(x + 1)), _mm_add_epi16(_mm_slli_epi16(here, 2), _mm_slli_epi16(here, 1))));
    }
#endif
    for (; x < count; ++x) out[x] = std::int16_t(in[x - 1] + 6 * in[x] + in[x + 1]);
}

void upsampledStep(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, const std::int16_t* mean,
                   const std::int16_t* value, std::int16_t* out, std::int64_t groupStride, std::int64_t count,
                   const UpsampledStep& limits) {
    std::int64_t x = 0;
#if defined(PLUFF_JPEG_AVX)
    if (processorHasAVX2) x = upsampledStepAVX2(above, here, below, mean, value, out, groupStride, count, limits);
#endif
#if defined(__SSE2__)
    const __m128i weights = _mm_set1_epi32(1 | 6 << 16), half = _mm_set1_epi32(32);
    const __m128i zone = _mm_set1_epi16(limits.deadZone), negativeZone = _mm_set1_epi16(std::int16_t(-limits.deadZone));
    for (; x < count; x += 8) {
        auto load = [&](const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)); };
        const __m128i outer = _mm_add_epi16(load(above), load(below)), middle = load(here);
        const __m128i low = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(outer, middle), weights), half), 6);
        const __m128i high = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(outer, middle), weights), half), 6);
        const __m128i miss = _mm_sub_epi16(load(mean), _mm_packs_epi32(low, high));
        const __m128i moved = _mm_add_epi16(load(value), _mm_sub_epi16(miss, _mm_min_epi16(_mm_max_epi16(miss, negativeZone), zone)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x / 8 * groupStride),
                         _mm_min_epi16(_mm_max_epi16(moved, _mm_set1_epi16(limits.lowest)), _mm_set1_epi16(limits.highest)));
    }
#endif
    for (; x < count; ++x) {
        const int upsampled = (above[x] + below[x] + 6 * here[x] + 32) >> 6;
        const int miss = mean[x] - upsampled;
        out[x / 8 * groupStride + x % 8] =
            std::int16_t(std::clamp(value[x] + miss - std::clamp<int>(miss, -limits.deadZone, limits.deadZone), int(limits.lowest),
                                    int(limits.highest)));
    }
}

void forwardDCT(std::int16_t block[64]) {
#if defined(PLUFF_JPEG_AVX)
    if (processorHasAVX) {
        transformBlockAVX(block);
        return;
    }
#endif
#if defined(__SSE2__)
    BlockRows rows;
    const __m128 unit = _mm_set1_ps(1.0f / coefficientScale);
    for (int y = 0; y < 8; ++y) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
        // Sign-extended to 32 bits: each value into the high half of a lane, shifted down.
        rows.half[y][0] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(row, row), 16)), unit);
        rows.half[y][1] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(row, row), 16)), unit);
    }
    transformBlock(rows, block);
#else
    float samples[64];
    for (int i = 0; i < 64; ++i) samples[i] = float(block[i]) * (1.0f / coefficientScale);
    forwardDCT(samples, block);
#endif
}

void quarterLaplacians(const std::int16_t samples[64], int quarter[4]) {
    // Over the 6 × 6 samples inside the edge, so that a ramp gives 0 everywhere.
    quarter[0] = quarter[1] = quarter[2] = quarter[3] = 0;
#if defined(__SSE2__)
    // A row of eight at a time in 16 bits (samples within ±1,024, so a Laplacian within ±8,192 and
    // three rows of them within 16 bits); integer sums, so the same totals as the loop below.
    auto row = [&](int y) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * y)); };
    __m128i sums[2] = {_mm_setzero_si128(), _mm_setzero_si128()}; // rows 1–3 and 4–6
    int firstRow = 1; // past the last when AVX2 summed them
#if defined(PLUFF_JPEG_AVX)
    if (processorHasAVX2) {
        laplacianSumsAVX2(samples, sums);
        firstRow = 7;
    }
#endif
    for (int y = firstRow; y < 7; ++y) {
        const __m128i centre = row(y);
        const __m128i laplacian = _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(centre, 2), _mm_add_epi16(row(y - 1), row(y + 1))),
                                                _mm_add_epi16(_mm_slli_si128(centre, 2), _mm_srli_si128(centre, 2)));
        sums[y / 4] = _mm_add_epi16(sums[y / 4], _mm_max_epi16(laplacian, _mm_sub_epi16(_mm_setzero_si128(), laplacian)));
    }
    // Columns 1–3 and 4–6 of each (0 and 7 are the edge).
    const __m128i left = _mm_setr_epi16(0, 1, 1, 1, 0, 0, 0, 0), right = _mm_setr_epi16(0, 0, 0, 0, 1, 1, 1, 0);
    for (int half = 0; half < 2; ++half)
        for (int side = 0; side < 2; ++side) {
            alignas(16) std::int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_madd_epi16(sums[half], side == 0 ? left : right));
            quarter[half * 2 + side] = lanes[0] + lanes[1] + lanes[2] + lanes[3];
        }
#else
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 7; ++x) {
            const std::int16_t* s = samples + y * 8 + x;
            quarter[(y / 4) * 2 + x / 4] += std::abs(4 * s[0] - s[-1] - s[1] - s[-8] - s[8]);
        }
#endif
}

float blockActivity(const std::int16_t samples[64]) {
    int quarter[4];
    quarterLaplacians(samples, quarter);
    return blockActivity(quarter);
}

float blockActivity(const int quarter[4]) {
    const float least = float(*std::min_element(quarter, quarter + 4)) / 9;
    const float mean = float(quarter[0] + quarter[1] + quarter[2] + quarter[3]) / 36;
    return (least + mean) / (2 * coefficientScale);
}

float roundingError(const std::int16_t raw[64], const TrellisSteps& steps, const std::int16_t rounded[64]) {
    // In integers (coefficientScale units; each error within half a step, so within 16 bits and its
    // square sums within 32), so the vector sums are the loop's exactly.
    std::int32_t sum = 0;
#if defined(PLUFF_JPEG_AVX)
    if (processorHasAVX2) {
        sum = roundingErrorSumAVX2(raw, reinterpret_cast<const std::int16_t*>(steps.table.data()), rounded);
        return float(sum) / (64 * coefficientScale * coefficientScale);
    }
#endif
#if defined(__SSE2__)
    __m128i sums = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps.table.data() + i));
        const __m128i back = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rounded + i)),
                                             _mm_slli_epi16(table, 3));
        __m128i error = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i)), back);
        if (i == 0) error = _mm_insert_epi16(error, 0, 0); // AC only
        sums = _mm_add_epi32(sums, _mm_madd_epi16(error, error));
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#else
    for (int i = 1; i < 64; ++i) {
        const std::int32_t error = raw[i] - rounded[i] * std::int32_t(steps.table[size_t(i)]) * coefficientScale;
        sum += error * error;
    }
#endif
    return float(sum) / (64 * coefficientScale * coefficientScale);
}

std::vector<float> LumaBlockField::visibleErrors() const {
    std::vector<float> visible(size_t(wide * high));
    if (visible.empty()) return visible;
    const size_t w = size_t(wide), h = size_t(high);
    // Per row of cells, the least detail of the four cells from one left of each block to one
    // right of it (the edge cells repeated); per row of blocks, the error summed over each block
    // and its two sides.
    std::vector<float> padded(2 * w + 2), least(2 * h * w), across(h * w);
    for (size_t cy = 0; cy < 2 * h; ++cy) {
        const float* blocks = &cells[(cy / 2) * w * 4 + (cy % 2) * 2];
        for (size_t bx = 0; bx < w; ++bx) {
            padded[2 * bx + 1] = blocks[4 * bx];
            padded[2 * bx + 2] = blocks[4 * bx + 1];
        }
        padded[0] = padded[1];
        padded[2 * w + 1] = padded[2 * w];
        float* out = &least[cy * w];
        for (size_t bx = 0; bx < w; ++bx)
            out[bx] = std::min(std::min(padded[2 * bx], padded[2 * bx + 1]), std::min(padded[2 * bx + 2], padded[2 * bx + 3]));
    }
    for (size_t by = 0; by < h; ++by) {
        const float* row = &error[by * w];
        float* out = &across[by * w];
        for (size_t bx = 0; bx < w; ++bx) out[bx] = row[bx == 0 ? 0 : bx - 1] + row[bx] + row[bx + 1 == w ? bx : bx + 1];
    }
    // The power's base takes few values: each cell is a whole number ÷ (9 × coefficientScale). Those
    // of the first `remembered` whole numbers are worked out once each, by the same expression.
    constexpr int remembered = 4096;
    std::vector<float> powers(remembered, -1.0f);
    auto power = [&](float masking) {
        const long whole = std::lrint(masking * (9 * coefficientScale));
        if (whole >= 0 && whole < remembered && float(whole) / (9 * coefficientScale) == masking) {
            float& p = powers[size_t(whole)];
            if (p < 0) p = std::pow(2 + masking, -0.3f);
            return p;
        }
        return std::pow(2 + masking, -0.3f);
    };
    for (size_t by = 0; by < h; ++by) {
        const float* above = &across[(by == 0 ? 0 : by - 1) * w];
        const float* here = &across[by * w];
        const float* below = &across[(by + 1 == h ? by : by + 1) * w];
        const float* l0 = &least[(by == 0 ? 0 : 2 * by - 1) * w];
        const float* l1 = &least[2 * by * w];
        const float* l2 = &least[(2 * by + 1) * w];
        const float* l3 = &least[(by + 1 == h ? 2 * by + 1 : 2 * by + 2) * w];
        for (size_t bx = 0; bx < w; ++bx) {
            const float masking = std::min(std::min(l0[bx], l1[bx]), std::min(l2[bx], l3[bx]));
            const float around = above[bx] + here[bx] + below[bx];
            visible[by * w + bx] = std::sqrt(around / 9) * power(masking) * 128 / std::max(level[by * w + bx], 8.0f);
        }
    }
    return visible;
}

float deadZoneFor(float visible, float worst, float rise) {
    const float room = worst > 0 ? std::clamp(1 - 2 * visible / worst, 0.0f, 1.0f) : 0.0f;
    return 0.5f + rise * room;
}

void SymbolCounts::add(const SymbolCounts& other) {
    for (size_t i = 0; i < ac.size(); ++i) ac[i] += other.ac[i];
    for (size_t i = 0; i < dc.size(); ++i) dc[i] += other.dc[i];
}

void SymbolCounts::countBlock(const std::int16_t quantised[64], int previousDC) {
    dc[size_t(magnitudeCategory(quantised[0] - previousDC))] += 1;
    int previous = 0;
    for (std::uint64_t left = nonzeroACZigzag(quantised); left; left &= left - 1) {
        const int k = std::countr_zero(left);
        int run = k - previous - 1;
        for (; run > 15; run -= 16) ac[0xF0] += 1;
        ac[size_t(run << 4 | magnitudeCategory(quantised[zigzagOrder[size_t(k)]]))] += 1;
        previous = k;
    }
    if (previous < 63) ac[0x00] += 1;
}

SymbolCosts symbolCostsFromCounts(const SymbolCounts& counts) {
    auto fill = [](const auto& in, auto& out) {
        double total = 0;
        for (auto n : in) total += double(n);
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = in[i] ? float(std::clamp(-std::log2(double(in[i]) / total), 1.0, 16.0)) : 16.0f;
    };
    SymbolCosts costs;
    fill(counts.ac, costs.ac);
    fill(counts.dc, costs.dc);
    return costs;
}

void quantizeRounded(const std::int16_t raw[64], const QuantTable& table, std::int16_t out[64]) {
    // round(|raw| ÷ step) = floor((2|raw| + step) ÷ 2 step): estimated in floating point, then
    // made exact.
    for (int i = 0; i < 64; ++i) {
        const int divisor = 2 * table[size_t(i)] * coefficientScale;
        const int dividend = 2 * std::abs(raw[i]) + divisor / 2;
        int magnitude = int(float(dividend) / float(divisor));
        if ((magnitude + 1) * divisor <= dividend) ++magnitude;
        else if (magnitude * divisor > dividend) --magnitude;
        out[i] = std::int16_t(raw[i] < 0 ? -magnitude : magnitude);
    }
}

namespace {

// Plain rounding by the reciprocals, with each input's magnitude in steps; returns whether any AC
// value rounds to nonzero.
inline bool roundByReciprocals(const std::int16_t raw[64], const float inverse[64], float input[64], std::int16_t out[64]) {
#if defined(__SSE2__)
    // Eight at a time, with the scalar operations below in their order.
    const __m128i zero = _mm_setzero_si128();
    const __m128 half = _mm_set1_ps(0.5f);
    __m128i any = zero;
    for (int i = 0; i < 64; i += 8) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
        const __m128i sign = _mm_srai_epi16(values, 15);
        const __m128i magnitudes = _mm_sub_epi16(_mm_xor_si128(values, sign), sign);
        const __m128 low = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(magnitudes, zero)), _mm_loadu_ps(inverse + i));
        const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(magnitudes, zero)), _mm_loadu_ps(inverse + i + 4));
        _mm_storeu_ps(input + i, low);
        _mm_storeu_ps(input + i + 4, high);
        const __m128i rounded = _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(low, half)), _mm_cvttps_epi32(_mm_add_ps(high, half)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi16(_mm_xor_si128(rounded, sign), sign));
        any = _mm_or_si128(any, i == 0 ? _mm_slli_si128(_mm_srli_si128(rounded, 2), 2) : rounded);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) != 0xFFFF;
#else
    int any = 0;
    for (int i = 0; i < 64; ++i) {
        input[i] = float(std::abs(raw[i])) * inverse[i];
        const int magnitude = int(input[i] + 0.5f);
        out[i] = std::int16_t(raw[i] < 0 ? -magnitude : magnitude);
        any |= i > 0 ? magnitude : 0;
    }
    return any != 0;
#endif
}

} // namespace

void quantizeRounded(const std::int16_t raw[64], const TrellisSteps& steps, std::int16_t out[64]) {
    float input[64];
    roundByReciprocals(raw, steps.inverse.data(), input, out);
}

TrellisSteps trellisSteps(const QuantTable& table) {
    TrellisSteps steps;
    steps.table = table;
    for (int i = 0; i < 64; ++i) steps.inverse[size_t(i)] = 1.0f / float(table[size_t(i)] * coefficientScale);
    // Errors count in steps, weighted by the step against the first AC step's: the coarse high
    // frequencies of a perceptually tuned table stay costly to drop.
    for (int i = 1; i < 64; ++i) steps.weight[size_t(i)] = float(table[size_t(i)]) / float(table[1]);
    return steps;
}

namespace {

// How much of the dead zone applies at each natural index: none up to zig-zag position 5, all from
// 20 on, in between in proportion.
const std::array<float, 64> deadZoneShare = [] {
    std::array<float, 64> share{};
    for (int i = 0; i < 64; ++i) share[size_t(i)] = std::clamp(float(zigzagPosition[size_t(i)] - 5) / 15, 0.0f, 1.0f);
    return share;
}();

} // namespace

int flatBlockDC(int rawDC, int step) {
    // In coefficientScale units the DC is 64 times the block's level-shifted mean, and value v
    // decodes to floor(v step / 8 + 1/2); compared in 64ths of a level to stay in integers.
    const int unit = coefficientScale * step;
    const int below = rawDC >= 0 ? rawDC / unit : -((-rawDC + unit - 1) / unit);
    auto miss = [&](int v) {
        const int shown = int(std::floor(double(v) * step / 8 + 0.5));
        return std::abs(shown * 8 * coefficientScale - rawDC);
    };
    const int rounded = int(std::lround(double(rawDC) / unit));
    int best = rounded;
    for (int v : {below, below + 1})
        if (miss(v) < miss(best)) best = v;
    return best;
}

void quantizeTrellis(const std::int16_t raw[64], const TrellisSteps& steps, const SymbolCosts& costs, float lambda,
                     std::int16_t out[64], float deadZone) {
    // Plain rounding first (as quantizeRounded by the reciprocals), with each input in steps.
    float input[64];
    if (!roundByReciprocals(raw, steps.inverse.data(), input, out)) {
        out[0] = std::int16_t(flatBlockDC(raw[0], steps.table[0]));
        return; // nothing to trade
    }
    if (deadZone > 0.5f) {
        std::uint64_t left = nonzeroMask(out) & ~std::uint64_t(1);
        for (std::uint64_t ones = left; ones; ones &= ones - 1) {
            const int i = std::countr_zero(ones);
            if (input[i] < 0.5f + (deadZone - 0.5f) * deadZoneShare[size_t(i)]) {
                out[i] = 0;
                left &= ~(std::uint64_t(1) << i);
            }
        }
        if (!left) {
            out[0] = std::int16_t(flatBlockDC(raw[0], steps.table[0]));
            return;
        }
    }

    // Per zig-zag position: the running sum of the weighted error of zeroing everything up to
    // it, and which positions round to nonzero (bit k).
    const float* weight = steps.weight.data();
    float zeroError[64], zeroed[64];
    for (int i = 0; i < 64; ++i) zeroError[i] = weight[i] * input[i] * input[i];
    zeroed[0] = 0;
#pragma GCC unroll 63
    for (int k = 1; k < 64; ++k) zeroed[k] = zeroed[k - 1] + zeroError[zigzagOrder[size_t(k)]];
    const std::uint64_t nonzero = nonzeroACZigzag(out);

    // best[k]: the least cost of positions 1…k with k the last nonzero one (k = 0: the start);
    // from[j] = best[j] − zeroed[j], what a start at j carries into any later position.
    float best[64], from[64];
    int previous[64], chosen[64];
    int candidates[64];
    int candidateCount = 0;
    best[0] = from[0] = 0;
    candidates[candidateCount++] = 0;
    const float zrl = lambda * costs.ac[0xF0];
    // A start j can be forgotten once a later start k carries so much less that no choice of
    // symbols could make j the cheaper way to any later position (or to the end): a path from k
    // has the shorter zero run, so no more ZRLs, and its symbol costs at most the spread of code
    // lengths more.
    const float forgetAbove = lambda * maxSymbolCost;
    // The ZRLs of a run, by run ÷ 16.
    const float zrls[4] = {0.0f * zrl, 1.0f * zrl, 2.0f * zrl, 3.0f * zrl};
    for (std::uint64_t left = nonzero; left; left &= left - 1) {
        const int k = std::countr_zero(left);
        const int n = zigzagOrder[size_t(k)];
        const int rounded = std::abs(out[n]);
        const int category = magnitudeCategory(rounded);
        float bestCost = std::numeric_limits<float>::infinity();
        int bestFrom = 0;
        if (category == 1) {
            // The common case, 1 kept or dropped: one value to try.
            const float error = input[n] - 1.0f;
            const float own = weight[n] * error * error + lambda * 1.0f;
            for (int c = 0; c < candidateCount; ++c) {
                const int j = candidates[c];
                const int run = k - j - 1;
                const float cost = from[j] + zrls[run >> 4] + own + lambda * costs.ac[size_t((run & 15) << 4 | 1)];
                if (cost < bestCost) {
                    bestCost = cost;
                    bestFrom = j;
                }
            }
            chosen[k] = 1;
        } else {
            // The error and magnitude bits of each value tried, whatever the start: the largest
            // of each smaller category, and the rounded value.
            float own[16];
            int value[16];
            for (int s = 1; s <= category; ++s) {
                value[s] = s == category ? rounded : (1 << s) - 1;
                const float error = input[n] - float(value[s]);
                own[s] = weight[n] * error * error + lambda * float(s);
            }
            int bestSize = category;
            for (int c = 0; c < candidateCount; ++c) {
                const int j = candidates[c];
                const int run = k - j - 1;
                const float base = from[j] + zrls[run >> 4];
                const float* symbol = &costs.ac[size_t((run & 15) << 4)];
                for (int s = 1; s <= category; ++s) {
                    const float cost = base + own[s] + lambda * symbol[s];
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestFrom = j;
                        bestSize = s;
                    }
                }
            }
            chosen[k] = value[bestSize];
        }
        best[k] = bestCost + zeroed[k - 1];
        from[k] = best[k] - zeroed[k];
        previous[k] = bestFrom;
        int kept = 0;
        for (int c = 0; c < candidateCount; ++c)
            if (from[candidates[c]] < from[k] + forgetAbove) candidates[kept++] = candidates[c];
        candidateCount = kept;
        candidates[candidateCount++] = k;
    }

    float bestTotal = std::numeric_limits<float>::infinity();
    int last = 0;
    for (int c = 0; c < candidateCount; ++c) {
        const int j = candidates[c];
        const float total = best[j] + (zeroed[63] - zeroed[j]) + (j < 63 ? lambda * costs.ac[0x00] : 0.0f);
        if (total < bestTotal) {
            bestTotal = total;
            last = j;
        }
    }

    std::fill(out + 1, out + 64, std::int16_t(0));
    if (last == 0) out[0] = std::int16_t(flatBlockDC(raw[0], steps.table[0]));
    for (int k = last; k > 0; k = previous[k]) {
        const int n = zigzagOrder[size_t(k)];
        out[n] = std::int16_t(raw[n] < 0 ? -chosen[k] : chosen[k]);
    }
}

} // namespace pluff::jpeg

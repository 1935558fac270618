/*
 * Narrows 8-bit images with a Lanczos filter in integer arithmetic. reducedWidth checks the image,
 * has makePlan work out the weights once, and attaches generate to a new lazy libvips image. When
 * pixels are wanted, generate fetches the input columns a region needs, reduceRows splits each row
 * into bands, and reduceBand sums samples times weights with the widest vectors the processor has.
 * The plan is only read after it is built, so libvips' worker threads can share it.
 */
#include "PluffCore/Resize/WidthReduce.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pluff {

namespace {

constexpr int weightBits = 14;
// A weight of 1.0 is stored as 16384, which leaves room in 16 bits for weights up to just under 2
// and for the filter's negative ones.
constexpr int one = 1 << weightBits;
constexpr int tapStep = 8; // taps are padded to whole 128-bit vectors of 16-bit weights…
constexpr int wideStep = 16; // …and beyond one such vector to whole 256-bit ones

// The Lanczos kernel sinc(x) × sinc(x / 3), zero from 3 outwards. The early return at the centre
// avoids 0 / 0. Between 1 and 2 it is negative: at 1.5 it gives about -0.135, which is why sums
// can leave the byte range and need clamping.
double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1;
    if (x >= 3) return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Where each output pixel's taps start in the input row, and their weights (`taps` per pixel).
struct Plan {
    int taps = 0;
    // Absolute input columns that never decrease from one output pixel to the next; start + taps
    // stays within the input width.
    std::vector<int> start;
    // Those of output pixel x begin at x × taps, and each set adds up to exactly `one`.
    std::vector<std::int16_t> weights;
};

// Works out the window and weights of each output pixel, or nothing when the input is narrower
// than one window. The kernel is stretched by the reduction factor, so it spans 3 × factor input
// pixels each way: a factor of 2 needs 13 taps, padded to 16, and a factor of 1.2 needs 8. Unused
// taps keep weight 0.
std::optional<Plan> makePlan(int inWidth, int outWidth) {
    const double factor = double(inWidth) / double(outWidth);
    const double radius = 3 * factor;
    Plan plan;
    const int needed = int(std::floor(2 * radius)) + 1;
    plan.taps = needed <= tapStep ? tapStep : (needed + wideStep - 1) / wideStep * wideStep;
    if (inWidth < plan.taps) return std::nullopt;
    plan.start.resize(size_t(outWidth));
    plan.weights.assign(size_t(outWidth) * size_t(plan.taps), 0);
    std::vector<double> folded(size_t(plan.taps));
    for (int x = 0; x < outWidth; ++x) {
        // Pixel centres sit at half positions, so at factor 2 output pixel 0 is centred on 0.5,
        // between input columns 0 and 1, and its taps run from -5 to 6.
        const double centre = (x + 0.5) * factor - 0.5;
        const int first = int(std::ceil(centre - radius)), last = int(std::floor(centre + radius));
        // The window: the clamped taps, moved inside the row where it would stick out.
        const int low = std::clamp(first, 0, inWidth - 1), high = std::clamp(last, 0, inWidth - 1);
        const int start = std::clamp(low, 0, inWidth - plan.taps);
        // Guards the writes to `folded`, which has room for `taps` entries only.
        if (high - start >= plan.taps) return std::nullopt;
        std::fill(folded.begin(), folded.end(), 0.0);
        double total = 0;
        for (int t = first; t <= last; ++t) {
            const double w = lanczos3((t - centre) / factor);
            // A tap outside the row adds its weight to the nearest edge column, which acts as if
            // the edge pixel were repeated. In the example above, taps -5 to -1 all land on column
            // 0.
            folded[size_t(std::clamp(t, 0, inWidth - 1) - start)] += w;
            total += w;
        }
        std::int16_t* out = &plan.weights[size_t(x) * size_t(plan.taps)];
        int sum = 0, largest = 0;
        for (int i = 0; i < plan.taps; ++i) {
            out[i] = std::int16_t(std::lround(folded[size_t(i)] / total * one));
            sum += out[i];
            if (out[i] > out[largest]) largest = i;
        }
        // Rounding can leave the sum slightly off `one`; the largest weight takes the difference,
        // where it matters least. With an exact sum a flat area keeps its value: v × 16384 plus
        // half, shifted right by 14, is v again.
        out[largest] = std::int16_t(out[largest] + (one - sum));
        plan.start[size_t(x)] = start;
    }
    return plan;
}

// Adding half of `one` before the shift rounds to nearest instead of down.
std::uint8_t clampedSample(int sum) { return std::uint8_t(std::clamp((sum + one / 2) >> weightBits, 0, 255)); }

#if defined(__x86_64__)
// Four sums, rounded, shifted and clamped to bytes, into out[0], out[stride], … out[3 × stride].
void storeFour(__m128i sums, std::uint8_t* out, int stride) {
    sums = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(one / 2)), weightBits);
    // The two packs saturate, first to signed 16 bits and then to 0…255, so they clamp just as
    // clampedSample does.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums, sums), _mm_setzero_si128());
    const auto four = std::uint32_t(_mm_cvtsi128_si32(bytes));
    for (int j = 0; j < 4; ++j) out[j * stride] = std::uint8_t(four >> (8 * j));
}

// Output pixels four at a time with 256-bit vectors: two pixels a vector at 8 taps, else one.
// Returns the first pixel left over.
__attribute__((target("avx2"))) int reduceFoursAVX2(const Plan& plan, const std::int16_t* row, int origin, int begin,
                                                    int end, std::uint8_t* out, int stride) {
    const int taps = plan.taps;
    const std::int16_t* weights = plan.weights.data();
    const int* start = plan.start.data();
    int x = begin;
    for (; x + 4 <= end; x += 4) {
        // The starts are absolute columns while `row` begins at column `origin`, hence the
        // subtraction.
        const std::int16_t* p0 = row + (start[x] - origin);
        const std::int16_t* p1 = row + (start[x + 1] - origin);
        const std::int16_t* p2 = row + (start[x + 2] - origin);
        const std::int16_t* p3 = row + (start[x + 3] - origin);
        const std::int16_t* w = weights + size_t(x) * size_t(taps);
        __m128i sums;
        if (taps == tapStep) {
            // The weights of pixels x and x + 1 lie side by side, so one 16-value load covers
            // both; p0 goes into the low half and p1 into the high half to match.
            const __m256i a = _mm256_madd_epi16(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p1), reinterpret_cast<const __m128i*>(p0)),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
            const __m256i b = _mm256_madd_epi16(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p3), reinterpret_cast<const __m128i*>(p2)),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 2 * tapStep)));
            // Lanes: low half pixels x and x + 2, high half x + 1 and x + 3.
            const __m256i h = _mm256_hadd_epi32(a, b);
            const __m256i hh = _mm256_hadd_epi32(h, h);
            // After the second add the low half holds x, x + 2 and the high half x + 1, x + 3;
            // interleaving them restores the pixel order.
            sums = _mm_unpacklo_epi32(_mm256_castsi256_si128(hh), _mm256_extracti128_si256(hh, 1));
        } else {
            __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
#define PLUFF_AT(q) _mm256_loadu_si256(reinterpret_cast<const __m256i*>((q) + i))
            // `taps` is a multiple of 16 here, so the loop ends exactly at the window's edge and
            // reads no sample beyond it.
            for (int i = 0; i < taps; i += wideStep) {
                a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(PLUFF_AT(p0), PLUFF_AT(w)));
                a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(PLUFF_AT(p1), PLUFF_AT(w + taps)));
                a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(PLUFF_AT(p2), PLUFF_AT(w + 2 * taps)));
                a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(PLUFF_AT(p3), PLUFF_AT(w + 3 * taps)));
            }
#undef PLUFF_AT
            // The horizontal adds work within each 128-bit half, leaving a partial sum for all
            // four pixels in both; adding the halves completes them.
            const __m256i g = _mm256_hadd_epi32(_mm256_hadd_epi32(a0, a1), _mm256_hadd_epi32(a2, a3));
            sums = _mm_add_epi32(_mm256_castsi256_si128(g), _mm256_extracti128_si256(g, 1));
        }
        storeFour(sums, out + (x - begin) * stride, stride);
    }
    return x;
}

// reduceFoursAVX2 is compiled for AVX2 whatever the build's target, so it may run only where this
// is true.
const bool hasAVX2 = __builtin_cpu_supports("avx2");

// The same with 128-bit vectors.
int reduceFoursSSE2(const Plan& plan, const std::int16_t* row, int origin, int begin, int end, std::uint8_t* out,
                    int stride) {
    const int taps = plan.taps;
    // Returns four partial sums for one pixel; they are added together only after four pixels are
    // transposed below, which saves a horizontal add for each.
    auto dot = [&](int at) {
        const std::int16_t* p = row + (plan.start[size_t(at)] - origin);
        const std::int16_t* w = &plan.weights[size_t(at) * size_t(taps)];
        __m128i acc = _mm_setzero_si128();
        for (int i = 0; i < taps; i += tapStep)
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i))));
        return acc;
    };
    int x = begin;
    for (; x + 4 <= end; x += 4) {
        const __m128i a0 = dot(x), a1 = dot(x + 1), a2 = dot(x + 2), a3 = dot(x + 3);
        const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
        const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
        storeFour(_mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23)), out + (x - begin) * stride,
                  stride);
    }
    return x;
}
#endif

// One band of one row: out[(x − begin) × stride] for the output pixels [begin, end), from a planar
// 16-bit input row whose first sample is input column `origin`.
void reduceBand(const Plan& plan, const std::int16_t* row, int origin, int begin, int end, std::uint8_t* out, int stride) {
    const int taps = plan.taps;
    int x = begin;
#if defined(__x86_64__)
    x = hasAVX2 ? reduceFoursAVX2(plan, row, origin, begin, end, out, stride)
                : reduceFoursSSE2(plan, row, origin, begin, end, out, stride);
#endif
    // Takes the last one to three pixels after the vector code, or the whole range on other
    // processors. The sums are exact integers in every path, so the bytes don't depend on which
    // one ran.
    for (; x < end; ++x) {
        const std::int16_t* p = row + (plan.start[size_t(x)] - origin);
        const std::int16_t* w = &plan.weights[size_t(x) * size_t(taps)];
        int sum = 0;
        for (int i = 0; i < taps; ++i) sum += p[i] * w[i];
        out[(x - begin) * stride] = clampedSample(sum);
    }
}

// The rows of `r` for images of `Bands` bands: each input row split into 16-bit planes, each band
// reduced into its place among the output's interleaved samples.
template <int Bands>
void reduceRows(const Plan& plan, VipsRegion* in, VipsRegion* out, const VipsRect& r, int origin, int columns) {
    std::vector<std::int16_t> planes(size_t(columns) * Bands);
    const int begin = r.left, end = r.left + r.width;
    for (int y = r.top; y < r.top + r.height; ++y) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(in, origin, y));
        std::int16_t* plane[Bands];
        for (int b = 0; b < Bands; ++b) plane[b] = &planes[size_t(b) * size_t(columns)];
        // Widened to 16 bits because the vector multiply-add takes signed 16-bit pairs.
        for (int i = 0; i < columns; ++i)
            for (int b = 0; b < Bands; ++b) plane[b][i] = src[i * Bands + b];
        auto* dst = reinterpret_cast<std::uint8_t*>(VIPS_REGION_ADDR(out, begin, y));
        for (int b = 0; b < Bands; ++b) reduceBand(plan, plane[b], origin, begin, end, dst + b, Bands);
    }
}

// Fills one output region for libvips; a non-zero result reports failure. With factor 2 and 16
// taps, away from the edges, output columns 10 to 19 start at input columns 15 to 33, so columns
// 15 to 48 are requested.
int generate(VipsRegion* out, void* sequence, void*, void* user, gboolean*) {
    auto* in = static_cast<VipsRegion*>(sequence);
    const Plan& plan = *static_cast<const Plan*>(user);
    const VipsRect& r = out->valid;
    // The starts never decrease, so the leftmost pixel has the smallest one.
    const int origin = plan.start[size_t(r.left)];
    int limit = origin;
    for (int x = r.left; x < r.left + r.width; ++x) limit = std::max(limit, plan.start[size_t(x)] + plan.taps);
    VipsRect need{origin, r.top, limit - origin, r.height};
    if (vips_region_prepare(in, &need)) return -1;
    switch (out->im->Bands) {
    case 1: reduceRows<1>(plan, in, out, r, origin, need.width); break;
    case 2: reduceRows<2>(plan, in, out, r, origin, need.width); break;
    case 3: reduceRows<3>(plan, in, out, r, origin, need.width); break;
    // Four bands, since reducedWidth lets only one to four through.
    default: reduceRows<4>(plan, in, out, r, origin, need.width); break;
    }
    return 0;
}

void freePlan(VipsImage*, Plan* plan) { delete plan; }

} // namespace

std::optional<vips::VImage> reducedWidth(const vips::VImage& image, int width) {
    VipsImage* in = image.get_image();
    if (image.format() != VIPS_FORMAT_UCHAR || image.bands() < 1 || image.bands() > 4 ||
        in->Coding != VIPS_CODING_NONE || width < 1)
        return std::nullopt;
    const double factor = double(image.width()) / double(width);
    // makePlan's windows are at most 32 taps within this range. The negated form also turns away a
    // NaN.
    if (!(factor >= 1.01 && factor <= 4)) return std::nullopt;
    std::optional<Plan> plan = makePlan(image.width(), width);
    if (!plan) return std::nullopt;

    VipsImage* out = vips_image_new();
    auto* owned = new Plan(std::move(*plan));
    // Connected before anything can fail, so dropping `out` on the error paths below frees the
    // plan as well.
    g_signal_connect(out, "close", G_CALLBACK(freePlan), owned);
    // `out` keeps its input alive until it closes.
    g_object_ref(in);
    // Hands the reference just taken to `out`; without the extra one, closing `out` would release
    // a reference that belongs to the caller's image.
    vips_object_local(out, in);
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr)) {
        g_object_unref(out);
        throw vips::VError();
    }
    // The pipeline call copied the input's header, width included, so the new width must be set
    // after it and before generate is attached.
    out->Xsize = width;
    if (vips_image_generate(out, vips_start_one, generate, vips_stop_one, in, owned)) {
        g_object_unref(out);
        throw vips::VError();
    }
    // The wrapper takes over the only reference to `out`, so no unref follows.
    return vips::VImage(out);
}

} // namespace pluff

/*
 * Encodes generated pictures with the JPEG, JPEG XL, WebP, AVIF, HEIC, PNG and TIFF encoders and
 * checks the results. Bytes from an encoder are either decoded with libvips and compared with the
 * source, or walked directly for markers, boxes and configuration records. Other tests cover the
 * shared buffer validation, the quality mappings and the lending of worker threads. The thread
 * counters are shared by the whole process, so tests that use them expect zero at the start and
 * must give back what they borrow.
 */
#include "PluffCore/Base/EncodeAbort.h"
#include "PluffCore/EncoderGlue/AVIFEncoder.h"
#include "PluffCore/EncoderGlue/HEIFEncoder.h"
#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/JXLEncoder.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/Compression/QualityCalibration.h"
#include "PluffCore/EncoderGlue/TIFFEncoder.h"
#include "PluffCore/EncoderGlue/WebPEncoder.h"
#include "PluffCore/Pixels/WorkerThreads.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "tests/PluffCore/EncoderGlue/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

using namespace pluff;
using namespace pluff::test;

namespace {

// The marker bytes of a JPEG in file order (SOI, APPn, DQT, SOF, DHT, SOS …, EOI), walking
// segment lengths and skipping entropy-coded data.
std::vector<std::uint8_t> jpegMarkers(const Bytes& jpeg) {
    std::vector<std::uint8_t> markers;
    size_t p = 0;
    while (p + 1 < jpeg.size()) {
        // A marker was due here, so the walk has lost its place. The list so far is returned, and
        // a damaged file shows up as one that does not end in EOI.
        if (jpeg[p] != 0xFF) return markers;
        std::uint8_t marker = jpeg[p + 1];
        markers.push_back(marker);
        // SOI stands alone, with no length field to skip.
        if (marker == 0xD8) {
            p += 2;
            continue;
        }
        // EOI also has no length, and a segment cut off before its length cannot be stepped over.
        if (marker == 0xD9 || p + 3 >= jpeg.size()) return markers;
        // The big-endian length counts its own two bytes but not the marker, hence 2 + length
        // below. A segment FF E0 00 10 is 18 bytes long in total.
        size_t length = size_t(jpeg[p + 2]) << 8 | jpeg[p + 3];
        p += 2 + length;
        // Entropy-coded data follows the scan header and has no length. The search passes over FF
        // 00, which is a stuffed data byte, and FF D0 to FF D7, which are restart markers inside
        // the scan. It stops at the next real marker, so the later scans of a progressive file are
        // counted too.
        if (marker == 0xDA) {
            while (p + 1 < jpeg.size() && !(jpeg[p] == 0xFF && jpeg[p + 1] != 0 && (jpeg[p + 1] < 0xD0 || jpeg[p + 1] > 0xD7))) ++p;
        }
    }
    return markers;
}

size_t count(const std::vector<std::uint8_t>& markers, std::uint8_t marker) {
    return size_t(std::count(markers.begin(), markers.end(), marker));
}

// ---- Pixel buffers -------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    double width;
    double height;
    // Zero means packed rows of width × 4 bytes.
    std::int64_t bytesPerRow;
    size_t bufferSize;
    bool accepted;
};
class Layout : public ::testing::TestWithParam<LayoutCase> {};
// Only acceptance is compared. The buffer's contents play no part, so it is left zeroed.
TEST_P(Layout, ValidatesSizeStrideAndLength) {
    Bytes buffer(GetParam().bufferSize);
    EXPECT_EQ(validatedRGBA8Layout(span(buffer), GetParam().width, GetParam().height, GetParam().bytesPerRow).has_value(),
              GetParam().accepted);
}
// The last row needs no padding: 10 × 2 pixels with a stride of 52 need 52 + 40 = 92 bytes, so 91
// is refused. A size of 10.9 counts as 10, giving 10 × 10 × 4 = 400 bytes. In the overflow row two
// strides of 2^62 make 2^63, more than a signed 64-bit integer holds, so the check must not wrap
// around and accept it.
INSTANTIATE_TEST_SUITE_P(PixelBuffer, Layout,
    ::testing::Values(LayoutCase{"one_pixel_packed", 1, 1, 0, 4, true}, LayoutCase{"one_pixel_short", 1, 1, 0, 3, false},
                      LayoutCase{"zero_width", 0, 1, 0, 4, false}, LayoutCase{"negative_height", 1, -1, 0, 4, false},
                      LayoutCase{"not_a_number", NAN, 1, 0, 4, false},
                      LayoutCase{"stride_below_row", 10, 2, 39, 80, false},
                      LayoutCase{"last_row_unpadded", 10, 2, 52, 52 + 40, true},
                      LayoutCase{"one_byte_short", 10, 2, 52, 52 + 39, false},
                      LayoutCase{"fractional_size_truncates", 10.9, 10.9, 0, 400, true},
                      LayoutCase{"absurd_size", 1e12, 1e12, 0, 16, false},
                      LayoutCase{"stride_overflow", 2, 3, std::int64_t(1) << 62, 16, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PixelBuffer, PercentQualityRoundsHalvesAwayAndClamps) {
    EXPECT_EQ(percentQuality(0.5), 50);
    // 0.125 is exact in binary, so this really tests the half: 12.5 goes up to 13.
    EXPECT_EQ(percentQuality(0.125), 13);
    EXPECT_EQ(percentQuality(1.7), 100);
    EXPECT_EQ(percentQuality(-0.2), 0);
    // NaN passes through ordinary comparisons unclamped, and converting it to an integer is
    // undefined, so it needs this defined result.
    EXPECT_EQ(percentQuality(NAN), 0);
}

// ---- JPEG ----------------------------------------------------------------------------------

TEST(JPEGEncoder, OnePixelPackedEncodesAndShortBufferDoesNot) {
    Bytes pixel{10, 20, 30, 255};
    EXPECT_TRUE(JPEGEncoder::encodeRGBA8Data(span(pixel), {1, 1}, 0, 0.5, true));
    Bytes shortPixel{10, 20, 30};
    EXPECT_FALSE(JPEGEncoder::encodeRGBA8Data(span(shortPixel), {1, 1}, 0, 0.5, true));
    // A stride of 3 is less than the 4 bytes of one pixel.
    EXPECT_FALSE(JPEGEncoder::encodeRGBA8Data(span(pixel), {1, 1}, 3, 0.5, true));
}

TEST(JPEGEncoder, ProgressiveHasSeveralScansSingleScanExactlyOne) {
    Bytes data = gradientRGBA8(64, 48, 0, true);
    auto progressive = JPEGEncoder::encodeRGBA8Data(span(data), {64, 48}, 0, 0.8, true);
    auto sequential = JPEGEncoder::encodeRGBA8Data(span(data), {64, 48}, 0, 0.8, false);
    ASSERT_TRUE(progressive && sequential);
    auto p = jpegMarkers(*progressive), s = jpegMarkers(*sequential);
    // 0xDA starts a scan. 0xC2 is the progressive frame header and 0xC0 the baseline one, so the
    // frame type and the number of scans are checked separately.
    EXPECT_GT(count(p, 0xDA), 1u);
    EXPECT_EQ(count(p, 0xC2), 1u) << "progressive frame header";
    EXPECT_EQ(count(s, 0xDA), 1u);
    EXPECT_EQ(count(s, 0xC0), 1u) << "baseline frame header";
    for (const auto* bytes : {&*progressive, &*sequential}) {
        auto decoded = decodeWithVips(*bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 64);
        EXPECT_EQ(decoded->height, 48);
    }
}

TEST(JPEGEncoder, HasNoMetadataSegmentsBesidesJFIF) {
    Bytes data = gradientRGBA8(32, 32);
    auto jpeg = JPEGEncoder::encodeRGBA8Data(span(data), {32, 32}, 0, 0.5, true);
    ASSERT_TRUE(jpeg);
    auto markers = jpegMarkers(*jpeg);
    ASSERT_GE(markers.size(), 3u);
    EXPECT_EQ(markers.front(), 0xD8);
    EXPECT_EQ(markers[1], 0xE0);
    // The identifier starts at byte 6, after SOI (2), the APP0 marker (2) and its length (2). The
    // explicit length of 5 keeps the terminating zero in the expected string.
    EXPECT_EQ(std::string(jpeg->begin() + 6, jpeg->begin() + 11), std::string("JFIF\0", 5));
    EXPECT_EQ(markers.back(), 0xD9);
    // Starts at 2 because SOI and the one permitted APP0 take the first two places.
    for (size_t i = 2; i < markers.size(); ++i) {
        EXPECT_FALSE(markers[i] >= 0xE0 && markers[i] <= 0xEF) << "APP" << int(markers[i] - 0xE0);
        EXPECT_NE(markers[i], 0xFE) << "comment";
    }
}

TEST(JPEGEncoder, PaddedStrideGivesIdenticalBytesEvenWithoutLastRowPadding) {
    // The padded stride is 37 × 4 + 12 = 160 bytes. The padding is filled with 0xEE, so an encoder
    // reading it as pixels would give different bytes.
    const std::int64_t w = 37, h = 21, padded = w * 4 + 12;
    Bytes packed = gradientRGBA8(w, h);
    Bytes padding = gradientRGBA8(w, h, padded);
    auto reference = JPEGEncoder::encodeRGBA8Data(span(packed), {double(w), double(h)}, 0, 0.7, true);
    auto fromPadded = JPEGEncoder::encodeRGBA8Data(span(padding), {double(w), double(h)}, padded, 0.7, true);
    // Cuts off the final 12 padding bytes, leaving 20 × 160 + 148 = 3348, the smallest buffer that
    // still holds the picture.
    padding.resize(size_t((h - 1) * padded + w * 4));
    auto lastRowUnpadded = JPEGEncoder::encodeRGBA8Data(span(padding), {double(w), double(h)}, padded, 0.7, true);
    // Without this, two failed encodes would compare as equal.
    ASSERT_TRUE(reference);
    EXPECT_EQ(fromPadded, reference);
    EXPECT_EQ(lastRowUnpadded, reference);
    // One byte less cuts into the last pixel's alpha. JPEG does not store it, but the buffer must
    // still be refused.
    padding.pop_back();
    EXPECT_FALSE(JPEGEncoder::encodeRGBA8Data(span(padding), {double(w), double(h)}, padded, 0.7, true));
}

TEST(JPEGEncoder, SizeTruncatesAndQualityClamps) {
    Bytes data = gradientRGBA8(10, 10, 0, true);
    auto truncated = JPEGEncoder::encodeRGBA8Data(span(data), {10.9, 10.9}, 0, 0.5, false);
    ASSERT_TRUE(truncated);
    auto decoded = decodeWithVips(*truncated);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 10);
    EXPECT_EQ(decoded->height, 10);
    EXPECT_EQ(JPEGEncoder::encodeRGBA8Data(span(data), {10, 10}, 0, 1.7, false),
              JPEGEncoder::encodeRGBA8Data(span(data), {10, 10}, 0, 1.0, false));
    EXPECT_EQ(JPEGEncoder::encodeRGBA8Data(span(data), {10, 10}, 0, -0.2, false),
              JPEGEncoder::encodeRGBA8Data(span(data), {10, 10}, 0, 0.0, false));
    // Shows that quality does reach the encoder. The clamping checks above would also hold if it
    // were ignored.
    EXPECT_NE(JPEGEncoder::encodeRGBA8Data(span(data), {10, 10}, 0, 0.3, false),
              JPEGEncoder::encodeRGBA8Data(span(data), {10, 10}, 0, 0.9, false));
}

TEST(JPEGEncoder, AlphaHasNoEffect) {
    // Both pictures have the same colours and differ only in alpha, 255 against 0. Equal output
    // means colour is neither multiplied by alpha nor blended onto a background.
    Bytes opaque = gradientRGBA8(16, 16, 0, true);
    Bytes transparent = opaque;
    for (size_t i = 3; i < transparent.size(); i += 4) transparent[i] = 0;
    EXPECT_EQ(JPEGEncoder::encodeRGBA8Data(span(opaque), {16, 16}, 0, 0.5, true),
              JPEGEncoder::encodeRGBA8Data(span(transparent), {16, 16}, 0, 0.5, true));
}

// ---- JPEG XL -------------------------------------------------------------------------------

bool isBareCodestream(const Bytes& b) { return b.size() > 2 && b[0] == 0xFF && b[1] == 0x0A; }
// A container opens with a fixed 12-byte signature box: its length 0x0C, the type "JXL " and four
// set bytes. A bare codestream starts with FF 0A instead.
bool isContainer(const Bytes& b) {
    static const std::uint8_t signature[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return b.size() > 12 && std::equal(std::begin(signature), std::end(signature), b.begin());
}
// Box types at the top level of a container.
std::vector<std::string> boxTypes(const Bytes& b) {
    std::vector<std::string> types;
    size_t p = 0;
    // A box header is a 32-bit big-endian size, which includes the header, followed by a
    // four-character type.
    while (p + 8 <= b.size()) {
        std::uint64_t size = std::uint64_t(b[p]) << 24 | std::uint64_t(b[p + 1]) << 16 | std::uint64_t(b[p + 2]) << 8 | b[p + 3];
        types.emplace_back(b.begin() + std::ptrdiff_t(p + 4), b.begin() + std::ptrdiff_t(p + 8));
        // Size 0 means the box runs to the end of the file, so nothing can follow it.
        if (size == 0) break;
        // Size 1 means the real size is in the eight bytes after the type.
        if (size == 1 && p + 16 <= b.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = size << 8 | b[p + 8 + size_t(i)];
        }
        // A size below the 8-byte header is damaged. Stopping here also keeps a zero 64-bit size
        // from looping on the spot forever.
        if (size < 8) break;
        p += size;
    }
    return types;
}

// From 30 up to just below 100 the values fit 0.1 + (100 − q) × 0.09, so 90 gives 1.0 and 50 gives
// 4.6, while 100 is exactly 0, meaning lossless. Below 30 a quadratic takes over: 20 gives about
// 9.07. Both pieces give 6.4 at 30, so the curve has no jump there.
TEST(JXLEncoder, DistanceFollowsTheQualityCurve) {
    EXPECT_FLOAT_EQ(jxlDistance(100), 0);
    EXPECT_FLOAT_EQ(jxlDistance(90), 1.0f);
    EXPECT_FLOAT_EQ(jxlDistance(50), 4.6f);
    EXPECT_FLOAT_EQ(jxlDistance(30), 6.4f);
    EXPECT_NEAR(jxlDistance(0), 25.0f, 1e-5);
    EXPECT_NEAR(jxlDistance(20), 53.0f / 3000 * 400 - 23.0f / 20 * 20 + 25, 1e-4);
}

TEST(JXLEncoder, LosslessDecodesPixelExact) {
    Bytes data = gradientRGBA8(67, 45);
    auto jxl = JXLEncoder::encodeRGBA8Data(span(data), {67, 45}, 0, 1.0);
    ASSERT_TRUE(jxl);
    EXPECT_TRUE(isBareCodestream(*jxl));
    auto decoded = decodeWithVips(*jxl);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->bands, 4);
    // Compares the colour under fully transparent pixels as well, which the right edge of the
    // gradient has, so lossless may not clear it.
    EXPECT_EQ(decoded->pixels, data);
    auto lossy = JXLEncoder::encodeRGBA8Data(span(data), {67, 45}, 0, 0.9);
    ASSERT_TRUE(lossy);
    auto lossyDecoded = decodeWithVips(*lossy);
    ASSERT_TRUE(lossyDecoded);
    // Confirms that 0.9 takes the lossy path. Otherwise the quality check below would pass without
    // testing it.
    EXPECT_NE(lossyDecoded->pixels, data);
    EXPECT_GT(psnr(data, 67 * 4, *lossyDecoded, 4), 30);
}

TEST(JXLEncoder, OpaquePicturesHaveNoAlphaChannel) {
    Bytes data = gradientRGBA8(67, 45, 0, true);
    // The source without its alpha bytes, to match the three packed bands expected from the
    // decoder.
    Bytes rgb;
    for (std::size_t i = 0; i < data.size(); i += 4) rgb.insert(rgb.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i) + 3);
    for (double quality : {1.0, 0.8}) {
        auto jxl = JXLEncoder::encodeRGBA8Data(span(data), {67, 45}, 0, quality);
        ASSERT_TRUE(jxl) << quality;
        auto decoded = decodeWithVips(*jxl);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->bands, 3) << quality;
        if (quality == 1.0) {
            EXPECT_EQ(decoded->pixels, rgb) << "lossless";
        }
    }
}

TEST(JXLEncoder, PaddedStrideEncodesTheSamePicture) {
    const std::int64_t w = 29, h = 13, padded = w * 4 + 16;
    Bytes packed = gradientRGBA8(w, h), padding = gradientRGBA8(w, h, padded);
    auto a = JXLEncoder::encodeRGBA8Data(span(packed), {double(w), double(h)}, 0, 1.0);
    auto b = JXLEncoder::encodeRGBA8Data(span(padding), {double(w), double(h)}, padded, 1.0);
    padding.resize(size_t((h - 1) * padded + w * 4));
    auto c = JXLEncoder::encodeRGBA8Data(span(padding), {double(w), double(h)}, padded, 1.0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(decodeWithVips(*b)->pixels, packed);
    EXPECT_EQ(decodeWithVips(*c)->pixels, packed);
}

TEST(JXLEncoder, MetadataBoxesOnlyWhenGiven) {
    Bytes data = gradientRGBA8(16, 16);
    // In JPEG XL the Exif payload begins with a four-byte offset to the TIFF header. Four bytes
    // alone therefore hold no metadata, and the result must stay a bare codestream.
    Bytes fourBytes{0, 0, 0, 0};
    // The four-byte offset, then a big-endian TIFF header whose first directory, at 8, has no
    // entries.
    Bytes exif{0, 0, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    Bytes xmp(xmpText.begin(), xmpText.end());

    auto bare = JXLEncoder::encodeRGBA8Data(span(data), {16, 16}, 0, 0.8, span(fourBytes), {});
    ASSERT_TRUE(bare);
    EXPECT_TRUE(isBareCodestream(*bare));

    auto xmpOnly = JXLEncoder::encodeRGBA8Data(span(data), {16, 16}, 0, 0.8, {}, span(xmp));
    ASSERT_TRUE(xmpOnly);
    ASSERT_TRUE(isContainer(*xmpOnly));
    auto types = boxTypes(*xmpOnly);
    // Box types are always four characters, hence the trailing space.
    EXPECT_EQ(std::count(types.begin(), types.end(), "xml "), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "Exif"), 0);

    auto both = JXLEncoder::encodeRGBA8Data(span(data), {16, 16}, 0, 0.8, span(exif), span(xmp));
    ASSERT_TRUE(both);
    types = boxTypes(*both);
    EXPECT_EQ(std::count(types.begin(), types.end(), "Exif"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "xml "), 1);
    auto decoded = decodeWithVips(*both);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 16);
}

// A loan is the encode's share, processors ÷ running encodes − 1, cut to what is left of the
// processors. The first gets 8 ÷ 1 − 1 = 7. The second's share is 3, but 8 − 7 leaves 1. Nothing
// remains for the third and fourth, which run on their own thread. The counters then read 4
// encodes and 8 lent threads.
TEST(WorkerThreads, FourEncodesOnEightProcessorsBorrowSevenOneZeroZero) {
    // A leftover loan from an earlier test would change the shares below, so there is no point in
    // going on.
    ASSERT_EQ(PFJXLCurrentCounters(), PFJXLCounters{});
    std::vector<std::int64_t> lent;
    for (int i = 0; i < 4; ++i) lent.push_back(PFJXLBeginEncode(8));
    EXPECT_EQ(lent, (std::vector<std::int64_t>{7, 1, 0, 0}));
    EXPECT_EQ(PFJXLCurrentCounters(), (PFJXLCounters{4, 8}));
    // Loans of zero are returned too, because the call also takes the encode off the running
    // count.
    for (auto l : lent) PFJXLReturnThreads(l);
    EXPECT_EQ(PFJXLCurrentCounters(), PFJXLCounters{});
    EXPECT_EQ(PFJXLBeginEncode(1), 0) << "one processor never gets a runner";
    PFJXLReturnThreads(0);
    EXPECT_GE(PFJXLProcessorCount(), 1);
}

// An encode that starts while a render holds the processors gets its share anyway (it outlasts
// the render); a render never takes what encodes hold.
TEST(WorkerThreads, AnEncodeBesideARenderGetsItsShareARenderBesideAnEncodeDoesNot) {
    ASSERT_EQ(PFJXLCurrentCounters(), PFJXLCounters{});
    const std::int64_t render = PFJXLBeginRender(8);
    EXPECT_EQ(render, 7);
    const std::int64_t encode = PFJXLBeginEncode(8);
    EXPECT_EQ(encode, 3) << "8 ÷ 2 − 1, though the render holds seven";
    // Returned before the next render begins, so that one competes with the encode alone: its
    // share is 8 ÷ 2 − 1 = 3, and 8 − 3 = 5 are free.
    PFJXLReturnRenderThreads(render);
    const std::int64_t late = PFJXLBeginRender(8);
    EXPECT_EQ(late, 3) << "the share, within what the encode left";
    const std::int64_t crowded = PFJXLBeginRender(8);
    EXPECT_EQ(crowded, 1) << "8 ÷ 3 − 1, and only two are free";
    PFJXLReturnRenderThreads(crowded);
    PFJXLReturnRenderThreads(late);
    // Renders and encodes have separate return calls, and each loan goes back through the one that
    // matches how it began.
    PFJXLReturnThreads(encode);
    EXPECT_EQ(PFJXLCurrentCounters(), PFJXLCounters{});
}

// A team serves run after run; every item handed out through a shared counter is done exactly
// once, worker 0 is the caller, and the caller's run returns only after every call made returned.
TEST(WorkerThreads, ATeamDoesEveryItemOnceInRunAfterRun) {
    // With one thread the caller does the work alone. Four threads bring in real handover between
    // workers.
    for (int threads : {1, 4}) {
        ThreadTeam team(threads);
        EXPECT_EQ(team.threads(), threads);
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> done(500);
            std::atomic<size_t> next{0};
            // Raised on entry and lowered on exit, so a value other than zero after run would mean
            // that a worker was still using this round's local variables.
            std::atomic<int> inside{0};
            bool callerIsWorkerZero = true;
            const auto caller = std::this_thread::get_id();
            team.run([&](int worker) {
                ++inside;
                if (worker == 0 && std::this_thread::get_id() != caller) callerIsWorkerZero = false;
                // fetch_add gives every caller a different index. Workers push the counter past
                // 500 as they finish, so the test is on the index received, not on the shared
                // counter.
                for (size_t i; (i = next.fetch_add(1)) < done.size();) ++done[i];
                --inside;
            });
            EXPECT_EQ(inside.load(), 0);
            EXPECT_TRUE(callerIsWorkerZero);
            EXPECT_TRUE(std::all_of(done.begin(), done.end(), [](const auto& n) { return n.load() == 1; }));
        }
    }
}

TEST(WorkerThreads, CountersReturnToZeroAfterMixedEncodes) {
    Bytes data = gradientRGBA8(48, 32);
    // Refused by the buffer check, which must leave the counters balanced just as a successful
    // encode does.
    Bytes oneShort(data.begin(), data.end() - 1);
    // Wider than any codestream level allows: refused by libjxl after thread accounting.
    Bytes wide(size_t(300000) * 4, 128);
    std::vector<std::thread> threads;
    std::atomic<int> successes{0};
    for (int i = 0; i < 6; ++i) {
        // The loop index is captured by value because it changes while the threads run.
        threads.emplace_back([&, i] {
            std::optional<Bytes> r;
            switch (i % 3) {
            case 0: r = JXLEncoder::encodeRGBA8Data(span(data), {48, 32}, 0, 0.6); break;
            case 1: r = JXLEncoder::encodeRGBA8Data(span(oneShort), {48, 32}, 0, 0.6); break;
            default: r = AVIFEncoder::encodeRGBA8Data(span(data), {48, 32}, 0, 0.6, 0.0).data; break;
            }
            if (r) ++successes;
        });
    }
    // Starts out holding a value, so the check for an empty result below proves that the encode
    // ran and failed.
    std::optional<Bytes> wideResult = Bytes{};
    threads.emplace_back([&] { wideResult = JXLEncoder::encodeRGBA8Data(span(wide), {300000, 1}, 0, 0.5); });
    for (auto& t : threads) t.join();
    // Indexes 0 and 3 encode JPEG XL and 2 and 5 encode AVIF, which makes four. Indexes 1 and 4
    // have the short buffer.
    EXPECT_EQ(successes.load(), 4);
    EXPECT_FALSE(wideResult);
    EXPECT_EQ(PFJXLCurrentCounters(), PFJXLCounters{});
}

// ---- Formats with alpha --------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    std::function<EncoderOutcome(const Bytes&, std::int64_t w, std::int64_t h, std::int64_t stride)> encode;
    bool keepsAlpha;
    // In decibels. A limit of 99 means exact: one sample of the 97 × 61 × 3 = 17751 off by one
    // level already gives about 90.6 dB, and an exact match gives infinity. Lossy formats ask for
    // 30.
    double minColourPSNR;
    double minAlphaPSNR;
};
class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};
TEST_P(RoundTrip, DecodesAtTheSameSizeWithItsAlpha) {
    // The stride is 97 × 4 + 8 = 396 bytes. Odd sides matter for encoders that halve the chroma,
    // as the last column and row have no partner.
    const std::int64_t w = 97, h = 61, stride = w * 4 + 8; // odd sizes, padded rows
    Bytes data = gradientRGBA8(w, h, stride);
    auto outcome = GetParam().encode(data, w, h, stride);
    ASSERT_TRUE(outcome.data) << outcome.error;
    auto decoded = decodeWithVips(*outcome.data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, w);
    EXPECT_EQ(decoded->height, h);
    ASSERT_EQ(decoded->bands, GetParam().keepsAlpha ? 4 : 3);
    // Leaves out pixels with alpha below 128, whose colour a lossy encoder may change freely.
    EXPECT_GT(colourPSNR(data, stride, *decoded), GetParam().minColourPSNR);
    if (GetParam().keepsAlpha) {
        EXPECT_GT(alphaPSNR(data, stride, *decoded), GetParam().minAlphaPSNR);
    }
}
// The lossless WebP row passes quality 0.5 on purpose: the picture must come back exact whatever
// the quality says. TIFF takes 16-bit samples, so its row packs the padded rows first and passes 0
// as the stride.
INSTANTIATE_TEST_SUITE_P(EncoderGlue, RoundTrip,
    ::testing::Values(
        RoundTripCase{"webp_lossy", [](const Bytes& d, auto w, auto h, auto s) {
            return WebPEncoder::encodeRGBA8Data(span(d), {double(w), double(h)}, s, 0.8, false); }, true, 30, 30},
        RoundTripCase{"webp_lossless", [](const Bytes& d, auto w, auto h, auto s) {
            return WebPEncoder::encodeRGBA8Data(span(d), {double(w), double(h)}, s, 0.5, true); }, true, 99, 99},
        RoundTripCase{"avif", [](const Bytes& d, auto w, auto h, auto s) {
            return AVIFEncoder::encodeRGBA8Data(span(d), {double(w), double(h)}, s, 0.8, 0.0); }, true, 30, 30},
        RoundTripCase{"heic", [](const Bytes& d, auto w, auto h, auto s) {
            return HEIFEncoder::encodeRGBA8Data(span(d), {double(w), double(h)}, s, 0.8); }, true, 30, 30},
        RoundTripCase{"png", [](const Bytes& d, auto w, auto h, auto s) {
            return PNGEncoder::encodeRGBA8Data(span(d), {double(w), double(h)}, s); }, true, 99, 99},
        RoundTripCase{"tiff", [](const Bytes& d, auto w, auto h, auto s) {
            std::vector<std::uint16_t> samples(size_t(h * w * 4));
            for (std::int64_t y = 0; y < h; ++y) {
                // Multiplying by 257 spreads 0–255 over 0–65535 exactly, as 255 × 257 = 65535. The
                // decoder divides by 257 again, so the round trip can be checked for equality.
                for (std::int64_t i = 0; i < w * 4; ++i) samples[size_t(y * w * 4 + i)] = std::uint16_t(d[size_t(y * s + i)] * 257);
            }
            return TIFFEncoder::encodeRGBA16Data(samples, {double(w), double(h)}, 0); }, true, 99, 99}),
    [](const auto& info) { return std::string(info.param.name); });

// A WebP encode whose caller gives up stops part-way with no bytes; one whose caller goes on, or
// one outside any scope, is unaffected. Scopes nest, the inner one deciding while it lives.
TEST(EncoderGlue, AnAbandonedWebPEncodeStopsWithNoBytes) {
    Bytes data = gradientRGBA8(256, 192, 0, true);
    const Size size{256, 192};
    for (const bool lossless : {false, true}) {
        std::atomic<int> asked{0};
        {
            // The comma expression counts the question and answers false, which means carry on.
            const EncodeAbortScope goOn([&] { return ++asked, false; });
            {
                // Hides the outer test while it lives. The block around it ends that life before
                // the second encode.
                const EncodeAbortScope giveUp([&] { return true; });
                const auto abandoned = WebPEncoder::encodeRGBA8Data(span(data), size, 0, 0.7, lossless);
                EXPECT_FALSE(abandoned.data) << "lossless " << lossless;
            }
            const auto kept = WebPEncoder::encodeRGBA8Data(span(data), size, 0, 0.7, lossless);
            EXPECT_TRUE(kept.data) << "lossless " << lossless;
            EXPECT_GT(asked.load(), 0) << "the outer scope asks again once the inner one is gone";
        }
        // With both scopes gone no test is installed, so the last encode runs without being asked
        // anything.
        EXPECT_EQ(encodeAbortTest(), nullptr);
        EXPECT_TRUE(WebPEncoder::encodeRGBA8Data(span(data), size, 0, 0.7, lossless).data);
    }
}

// The input has four channels throughout. The encoders must notice that every alpha is 255 and
// leave the channel out.
TEST(EncoderGlue, OpaquePicturesCarryNoAlphaChannel) {
    Bytes data = gradientRGBA8(24, 24, 0, true);
    Size size{24, 24};
    std::vector<std::pair<const char*, EncoderOutcome>> outcomes;
    outcomes.emplace_back("png", PNGEncoder::encodeRGBA8Data(span(data), size, 0));
    outcomes.emplace_back("webp", WebPEncoder::encodeRGBA8Data(span(data), size, 0, 0.7, false));
    outcomes.emplace_back("avif", AVIFEncoder::encodeRGBA8Data(span(data), size, 0, 0.7, 0));
    outcomes.emplace_back("heic", HEIFEncoder::encodeRGBA8Data(span(data), size, 0, 0.7));
    for (auto& [name, outcome] : outcomes) {
        ASSERT_TRUE(outcome.data) << name << ": " << outcome.error;
        auto decoded = decodeWithVips(*outcome.data);
        ASSERT_TRUE(decoded) << name;
        EXPECT_EQ(decoded->bands, 3) << name;
    }
}

TEST(EncoderGlue, BadBuffersFailWithAReason) {
    Bytes data = gradientRGBA8(8, 8);
    // 8 × 8 × 4 − 1 = 255 bytes, one fewer than the picture needs.
    Bytes oneShort(data.begin(), data.end() - 1);
    std::vector<std::pair<const char*, EncoderOutcome>> outcomes;
    outcomes.emplace_back("png", PNGEncoder::encodeRGBA8Data(span(oneShort), {8, 8}, 0));
    outcomes.emplace_back("webp", WebPEncoder::encodeRGBA8Data(span(oneShort), {8, 8}, 0, 0.7, false));
    outcomes.emplace_back("avif", AVIFEncoder::encodeRGBA8Data(span(oneShort), {8, 8}, 0, 0.7, 0));
    // HEIC gets the full buffer but a width of zero, so the size alone has to cause the failure.
    outcomes.emplace_back("heic", HEIFEncoder::encodeRGBA8Data(span(data), {0, 8}, 0, 0.7));
    std::vector<std::uint16_t> samples(8 * 8 * 4 - 1);
    outcomes.emplace_back("tiff", TIFFEncoder::encodeRGBA16Data(samples, {8, 8}, 0));
    for (auto& [name, outcome] : outcomes) {
        EXPECT_FALSE(outcome.data) << name;
        EXPECT_FALSE(outcome.error.empty()) << name;
    }
    // JPEG XL returns just an optional, so there is no reason text to check.
    EXPECT_FALSE(JXLEncoder::encodeRGBA8Data(span(oneShort), {8, 8}, 0, 0.5));
}

// From kSharpColourQuality up colour is converted inside libwebp's encode (from ARGB): opaque and
// translucent pictures both come back whole.
TEST(WebPEncoder, SharpColourConversionAtTheTop) {
    for (bool opaque : {true, false}) {
        Bytes data = gradientRGBA8(40, 30, 0, opaque);
        auto webp = WebPEncoder::encodeRGBA8Data(span(data), {40, 30}, 0, kSharpColourQuality, false);
        ASSERT_TRUE(webp.data) << webp.error;
        auto decoded = decodeWithVips(*webp.data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->bands, opaque ? 3 : 4);
        // Unlike colourPSNR, this counts transparent pixels as well, so colour has to survive even
        // where alpha is 0.
        EXPECT_GT(psnr(data, 40 * 4, *decoded, 3), 35) << opaque;
    }
}

TEST(WebPEncoder, TooLargeForWebPSaysSo) {
    // One pixel wider than the limit of 16383 that the error must name. A height of 1 keeps the
    // buffer at 64 KiB.
    Bytes row(size_t(16384) * 4, 200);
    auto outcome = WebPEncoder::encodeRGBA8Data(span(row), {16384, 1}, 0, 0.5, false);
    EXPECT_FALSE(outcome.data);
    EXPECT_NE(outcome.error.find("16383"), std::string::npos) << outcome.error;
}

// Every calibration table rises with the stored quality, stays within 0–1 and keeps 1 at 1.
TEST(QualityCalibration, TablesRiseAndKeepTheEnds) {
    // Walks the scale in steps of 0.005. Equal neighbours are allowed, but a drop is not, since a
    // higher stored quality would then encode worse. The lower bound is checked once at 0, as the
    // rise carries it through the rest.
    for (auto format : {CalibratedFormat::webp, CalibratedFormat::avif, CalibratedFormat::heic, CalibratedFormat::jpegXL}) {
        double previous = encoderQuality(format, 0);
        EXPECT_GE(previous, 0);
        for (int i = 1; i <= 200; ++i) {
            const double q = encoderQuality(format, i / 200.0);
            EXPECT_GE(q, previous) << i;
            EXPECT_LE(q, 1);
            previous = q;
        }
        EXPECT_EQ(encoderQuality(format, 1), 1);
        // Input outside the scale takes the value at the nearer end, and NaN is treated as 0.
        EXPECT_EQ(encoderQuality(format, 7), 1);
        EXPECT_EQ(encoderQuality(format, -3), encoderQuality(format, 0));
        EXPECT_EQ(encoderQuality(format, std::nan("")), encoderQuality(format, 0));
    }
}

// The quantizer runs backwards, 0 being best and 63 worst: quality 0.5 gives 63 × 0.5 = 31.5,
// rounded to 32. Speed also falls as effort grows, but not evenly: the first half of the scale
// takes it from 10 to 8, the second from 8 to 2. Effort above 1 counts as 1.
TEST(AVIFEncoder, QualityAndEffortMapping) {
    EXPECT_EQ(avifQuantizer(1.0), 0);
    EXPECT_EQ(avifQuantizer(0.0), 63);
    EXPECT_EQ(avifQuantizer(0.5), 32);
    EXPECT_EQ(avifSpeed(0.0), 10);
    EXPECT_EQ(avifSpeed(0.3), 9);
    EXPECT_EQ(avifSpeed(0.5), 8);
    EXPECT_EQ(avifSpeed(0.75), 6);
    EXPECT_EQ(avifSpeed(0.9), 4);
    EXPECT_EQ(avifSpeed(1.0), 2);
    EXPECT_EQ(avifSpeed(2.0), 2);
}

} // namespace

namespace {

// The chroma layout an HEIC or AVIF file declares in its decoder configuration ("hvcC":
// chroma_format_idc, 1 for 4:2:0 and 3 for 4:4:4; "av1C": the two subsampling bits).
std::string storedChroma(const Bytes& file) {
    // Searches the raw bytes for the record's name instead of parsing the boxes. The first match
    // decides, and offsets count from the end of the four-letter name.
    const std::string text(file.begin(), file.end());
    // The format is in the low two bits of byte 16 of the record. The bounds check keeps a name
    // near the end of the file from causing a read past it.
    if (auto at = text.find("hvcC"); at != std::string::npos && at + 4 + 16 < text.size()) {
        const int idc = std::uint8_t(text[at + 4 + 16]) & 3;
        return idc == 1 ? "420" : idc == 3 ? "444" : "other";
    }
    if (auto at = text.find("av1C"); at != std::string::npos && at + 4 + 2 < text.size()) {
        // After the shift the two bits are horizontal and vertical subsampling. Both set gives 3,
        // halved each way. Neither set gives 0, full resolution.
        const int bits = (std::uint8_t(text[at + 4 + 2]) >> 2) & 3;
        return bits == 3 ? "420" : bits == 0 ? "444" : "other";
    }
    return "none";
}

// At the top of the quality scale colour keeps its full resolution; below it chroma is halved.
TEST(EncoderGlue, HeicAndAvifKeepFullChromaAtTheHighestQualities) {
    Bytes data = gradientRGBA8(32, 32, 0, false);
    struct Case { double quality; const char* expected; };
    // 0.79 and 0.8 sit on either side of the switch, so moving the threshold in one encoder but
    // not the other fails here.
    for (const Case c : {Case{0.5, "420"}, Case{0.79, "420"}, Case{0.8, "444"}, Case{1.0, "444"}}) {
        auto heic = HEIFEncoder::encodeRGBA8Data(span(data), {32, 32}, 0, c.quality);
        auto avif = AVIFEncoder::encodeRGBA8Data(span(data), {32, 32}, 0, c.quality, 1.0);
        ASSERT_TRUE(heic.data && avif.data) << heic.error << avif.error;
        EXPECT_EQ(storedChroma(*heic.data), c.expected) << "heic at " << c.quality;
        EXPECT_EQ(storedChroma(*avif.data), c.expected) << "avif at " << c.quality;
    }
}

// HEIC and AVIF store the Exif block and XMP packet they are given as metadata items.
TEST(EncoderGlue, HeicAndAvifCarryGivenExifAndXMP) {
    // The Exif block below starts directly with its TIFF header, without the four-byte offset used
    // for JPEG XL above. Its text is at offset 26: 8 for the header, 2 for the entry count, 12 for
    // the entry and 4 for the next-directory pointer.
    Bytes data = gradientRGBA8(16, 16, 0, true);
    // A big-endian TIFF header with one IFD holding ImageDescription "pluff".
    Bytes exif{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x0E, 0, 2, 0, 0, 0, 6, 0, 0, 0, 26, 0, 0, 0, 0,
               'p', 'l', 'u', 'f', 'f', 0};
    std::string xmpText = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                          "</x:xmpmeta><?xpacket end=\"w\"?>";
    Bytes xmp(xmpText.begin(), xmpText.end());
    std::vector<std::pair<const char*, EncoderOutcome>> outcomes;
    outcomes.emplace_back("heic", HEIFEncoder::encodeRGBA8Data(span(data), {16, 16}, 0, 0.7, span(exif), span(xmp)));
    outcomes.emplace_back("avif", AVIFEncoder::encodeRGBA8Data(span(data), {16, 16}, 0, 0.7, 0, span(exif), span(xmp)));
    // This test calls libvips directly instead of through decodeWithVips, so it has to start the
    // library itself.
    ensureVips();
    for (auto& [name, outcome] : outcomes) {
        ASSERT_TRUE(outcome.data) << name << ": " << outcome.error;
        auto image = vips::VImage::new_from_buffer(outcome.data->data(), outcome.data->size(), "");
        EXPECT_NE(image.get_typeof("exif-data"), 0u) << name;
        std::string file(outcome.data->begin(), outcome.data->end());
        EXPECT_NE(file.find("application/rdf+xml"), std::string::npos) << name << ": XMP item";
        // The packet must be in the file byte for byte, which also means it is stored
        // uncompressed.
        EXPECT_NE(file.find(xmpText), std::string::npos) << name << ": XMP packet";
    }
}

} // namespace

namespace {

// The encoders keep no state between calls: the same input encoded on several threads at once
// gives the same bytes as one encode alone.
TEST(EncoderGlue, ConcurrentEncodesMatchSerialOnes) {
    Bytes data = gradientRGBA8(64, 40);
    Size size{64, 40};
    std::vector<std::function<std::optional<Bytes>()>> encoders{
        [&] { return JPEGEncoder::encodeRGBA8Data(span(data), size, 0, 0.6, true); },
        [&] { return PNGEncoder::encodeRGBA8Data(span(data), size, 0).data; },
        [&] { return WebPEncoder::encodeRGBA8Data(span(data), size, 0, 0.6, false).data; },
        [&] { return JXLEncoder::encodeRGBA8Data(span(data), size, 0, 1.0); },
    };
    // The reference results are made first, one after another, before any other thread exists to
    // disturb them.
    std::vector<std::optional<Bytes>> serial;
    for (auto& encode : encoders) serial.push_back(encode());
    // Sized in advance to 4 × 3 = 12 places, so each thread writes its own element and the vector
    // never moves while they run.
    std::vector<std::optional<Bytes>> parallel(encoders.size() * 3);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < parallel.size(); ++i) {
        threads.emplace_back([&, i] { parallel[i] = encoders[i % encoders.size()](); });
    }
    // The results may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < parallel.size(); ++i) {
        ASSERT_TRUE(parallel[i]) << i;
        EXPECT_EQ(parallel[i], serial[i % encoders.size()]) << i;
    }
    EXPECT_EQ(PFJXLCurrentCounters(), PFJXLCounters{});
}

// regression: an AVIF 100 × 25600 was written though libheif, which most programs read it with,
// refuses it.
TEST(HeifContainers, ASideCommonDecodersRefuseIsAnErrorNotAFile) {
    // One past the limit of 16384, on each side in turn, so a check of width alone or height alone
    // would fail. The short side of 8 keeps the buffer at about half a megabyte.
    for (const Size size : {Size{8, 16385}, Size{16385, 8}}) {
        const Bytes data(std::size_t(size.width * size.height * 4), 0x80);
        const EncoderOutcome avif = AVIFEncoder::encodeRGBA8Data(span(data), size, 0, 0.5, 1.0);
        const EncoderOutcome heic = HEIFEncoder::encodeRGBA8Data(span(data), size, 0, 0.5);
        EXPECT_FALSE(avif.data);
        EXPECT_FALSE(heic.data);
        // An encoder that is not available also returns no file, but its error need not mention
        // the limit. The text is therefore checked only when the encoder is there.
        if (AVIFEncoder::isAvailable()) { EXPECT_NE(avif.error.find("16384"), std::string::npos) << avif.error; }
        if (HEIFEncoder::isAvailable()) { EXPECT_NE(heic.error.find("16384"), std::string::npos) << heic.error; }
    }
    EXPECT_EQ(longestReadableSide(CompressionFormat::avif), 16384);
    // No value means that no such limit applies to the format.
    EXPECT_EQ(longestReadableSide(CompressionFormat::jpeg), std::nullopt);
}

} // namespace

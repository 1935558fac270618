// What decodes tell and hold: the losses their decoders report (DecodeWatch.h) and the memory they
// take out of the decode budget while their pictures live (Image.h).

#include "PluffCore/Base/Error.h"
#include "PluffCore/Image/DecodeWatch.h"
#include "PluffCore/Image/Image.h"
#include "tests/Support/DamagedImages.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <thread>

using namespace pluff;

namespace {

std::span<const std::uint8_t> span(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string encoded(const vips::VImage& image, const char* suffix, vips::VOption* options = nullptr) {
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(suffix, &data, &size, options);
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    return bytes;
}

struct LossCase {
    const char* name;
    std::function<std::string()> bytes;
    const char* says; // empty: nothing is lost
    // libvips copies some pictures for random access on threads of its own, whose warnings
    // belong to no decode.
    bool inOnePassOnly = false;
};
class DecoderLoss : public ::testing::TestWithParam<LossCase> {};

// regression: a JPEG whose entropy data was damaged in the middle decoded to grey or garbled rows
// with no word, in one pass and for random access alike; so did a damaged JPEG strip of a TIFF.
// What loses nothing, as camera files often carry it, stays quiet.
TEST_P(DecoderLoss, IsToldWhenThePixelsAreMade) {
    const LossCase& c = GetParam();
    const std::string bytes = c.bytes();
    for (const bool sequential : {true, false}) {
        if (!sequential && c.inOnePassOnly) continue;
        SCOPED_TRACE(sequential ? "one pass" : "random access");
        const DecodeWatch watch;
        bool exported = true;
        try {
            Image::load(span(bytes), LoadOptions{std::nullopt, sequential}).rgba8();
        } catch (const Error&) {
            exported = false;
        }
        const auto failure = watch.failure();
        if (!*c.says) {
            EXPECT_TRUE(exported);
            EXPECT_FALSE(failure) << *failure;
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->find("Pluff couldn’t read the image data because its data is damaged ("), std::string::npos)
            << *failure;
        EXPECT_NE(failure->find(c.says), std::string::npos) << *failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Decode, DecoderLoss, ::testing::Values(
    LossCase{"jpeg_data_left_out", [] { return test::withDataLeftOut(test::noiseJpeg()); },
             "Corrupt JPEG data: premature end of data segment"},
    LossCase{"jpeg_restart_marker_out_of_turn", [] { return test::withRestartMarkerRenumbered(test::noiseJpeg(4)); },
             "instead of RST"},
    LossCase{"jpeg_data_left_over", [] { return test::withBytesBeforeEnd(test::noiseJpeg(), 64); },
             "extraneous bytes before marker 0xd9"},
    LossCase{"jpeg_strip_of_a_tiff", [] { return test::damagedJpegTiff(); }, "Corrupt JPEG data: ", true},
    LossCase{"jpeg_whole", [] { return test::noiseJpeg(4); }, ""},
    LossCase{"jpeg_padded_header", [] { return test::withHeaderPadding(test::noiseJpeg()); }, ""},
    LossCase{"jpeg_padded_end", [] { return test::withBytesBeforeEnd(test::noiseJpeg(), 2); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A watch sees only the loads made on its thread while it lives.
TEST(DecodeWatch, SeesTheLoadsOfItsOwnThreadWhileItLives) {
    const std::string damaged = test::withDataLeftOut(test::noiseJpeg());
    const auto decode = [&] {
        try {
            Image::load(span(damaged)).rgba8();
        } catch (const Error&) {
        }
    };
    const DecodeWatch watch;
    std::thread(decode).join();
    EXPECT_FALSE(watch.failure()) << "another thread's load";
    {
        const DecodeWatch inner;
        decode();
        EXPECT_TRUE(inner.failure());
    }
    EXPECT_TRUE(watch.failure()) << "an inner watch's load is the outer one's too";
}

struct HeldCase {
    const char* name;
    std::function<std::string()> bytes;
    bool sequential;
    std::int64_t held; // bytes of the decode budget while the picture lives
};
class DecodeMemory : public ::testing::TestWithParam<HeldCase> {};

// A decode that holds its picture whole takes that out of the budget until the picture (and all
// made from it) is gone; a streamed one takes nothing.
TEST_P(DecodeMemory, IsHeldWhileThePictureLives) {
    const HeldCase& c = GetParam();
    const std::string bytes = c.bytes();
    MemoryBudget& budget = decodeMemory();
    const std::int64_t before = budget.inUse();
    std::optional<Image> made;
    {
        const Image image = Image::load(span(bytes), LoadOptions{std::nullopt, c.sequential});
        EXPECT_EQ(budget.inUse() - before, c.held);
        made = Image(image.vips().copy());
    }
    EXPECT_EQ(budget.inUse() - before, c.held) << "an image made from the picture keeps it";
    (void)made->rgba8();
    made.reset();
    EXPECT_EQ(budget.inUse(), before);
}

vips::VImage noise(int width, int height) {
    initImageLayer();
    const vips::VImage grey = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("seed", 3));
    return grey.bandjoin(grey).bandjoin(grey).cast(VIPS_FORMAT_UCHAR);
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeMemory, ::testing::Values(
    HeldCase{"webp_lossless", [] { return encoded(noise(256, 128), ".webp", vips::VImage::option()->set("lossless", true)); },
             true, 8 * 256 * 128},
    HeldCase{"jpeg_in_one_pass", [] { return encoded(noise(256, 128), ".jpg"); }, true, 0},
    // 4:2:0: the luma's 32 × 16 blocks and two chroma planes of 16 × 8, 128 bytes each.
    HeldCase{"jpeg_progressive", [] { return encoded(noise(256, 128), ".jpg", vips::VImage::option()->set("interlace", true)); },
             true, (512 + 2 * 128) * 128},
    HeldCase{"jpeg_for_random_access", [] { return encoded(noise(256, 128), ".jpg"); }, false, 3 * 256 * 128},
    HeldCase{"png_interlaced", [] { return encoded(noise(256, 128), ".png", vips::VImage::option()->set("interlace", true)); },
             true, 3 * 256 * 128},
    HeldCase{"png_in_one_pass", [] { return encoded(noise(256, 128), ".png"); }, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

/*
 * Encodes 8-bit RGBA pixels as JPEG XL through libjxl, giving the bytes or an empty optional on
 * failure. The entry point checks the layout, makes the encoder, takes a count of lent threads and
 * turns quality into a distance; a helper then configures the encoder, queues metadata and one
 * frame, and drains the output. The helper frees nothing itself, so each way out of it leads to
 * the single teardown call that also returns the threads.
 */
#include "PluffCore/EncoderGlue/JXLEncoder.h"

#include "PluffCore/Pixels/WorkerThreads.h"

#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pluff {

// Maps quality 0…100 to libjxl's distance, where 0 is lossless and larger is coarser. Quality 90
// gives 0.1 + 10 · 0.09 = 1.0. The two lower branches meet at 30: the line gives 6.4, and the
// curve 15.9 - 34.5 + 25 = 6.4. Quality 0 gives 25.
float jxlDistance(float quality) {
    if (quality >= 100) return 0;
    if (quality >= 30) return 0.1f + (100 - quality) * 0.09f;
    return 53.0f / 3000.0f * quality * quality - 23.0f / 20.0f * quality + 25.0f;
}

// The encoder goes first because it still refers to the runner; the thread count is handed back
// only once the runner's threads have ended.
void PFJXLEndEncode(JxlEncoderStruct* encoder, void* runner, std::int64_t lent) {
    JxlEncoderDestroy(encoder);
    if (runner) JxlThreadParallelRunnerDestroy(runner);
    PFJXLReturnThreads(lent);
}

namespace {

// Everything after thread accounting; false on any library failure. Leaves the encoder and
// runner for the caller to end.
bool encodeWith(JxlEncoder* encoder, std::span<const std::uint8_t> data, const RGBA8Layout& layout, float distance,
                std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp, int effort, Bytes& output) {
    // An Exif box starts with a 4-byte offset, so four bytes or fewer hold no metadata. Boxes need
    // the container format, chosen here before any output.
    bool hasExif = exif.size() > 4;
    bool hasXMP = !xmp.empty();
    if (hasExif || hasXMP) {
        if (JxlEncoderUseContainer(encoder, JXL_TRUE) != JXL_ENC_SUCCESS) return false;
        if (JxlEncoderUseBoxes(encoder) != JXL_ENC_SUCCESS) return false;
    }

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(layout.width);
    info.ysize = std::uint32_t(layout.height);
    info.bits_per_sample = 8;
    info.exponent_bits_per_sample = 0;
    // An opaque picture is written without an alpha channel, from a copy of its red, green and
    // blue bytes; one with transparency keeps 8-bit straight alpha.
    const bool opaque = isOpaqueRGBA8(data, layout);
    info.num_color_channels = 3;
    info.num_extra_channels = opaque ? 0 : 1;
    info.alpha_bits = opaque ? 0 : 8;
    info.alpha_exponent_bits = 0;
    info.alpha_premultiplied = JXL_FALSE;
    // Lossless coding must keep the original colour space; lossy coding may convert to libjxl's
    // own.
    info.uses_original_profile = distance <= 0 ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) return false;

    JxlColorEncoding color;
    JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(encoder, &color) != JXL_ENC_SUCCESS) return false;

    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (!settings) return false;
    // Zero or a negative effort keeps the library's default; 12 becomes 9.
    if (effort > 0 &&
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, std::clamp(effort, 1, 9)) != JXL_ENC_SUCCESS)
        return false;
    if (distance <= 0) {
        if (JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS) return false;
    } else if (JxlEncoderSetFrameDistance(settings, distance) != JXL_ENC_SUCCESS) {
        return false;
    }

    if (hasExif && JxlEncoderAddBox(encoder, "Exif", exif.data(), exif.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
        return false;
    }
    if (hasXMP && JxlEncoderAddBox(encoder, "xml ", xmp.data(), xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
        return false;
    }
    if (hasExif || hasXMP) JxlEncoderCloseBoxes(encoder);

    if (opaque) {
        Bytes rgb(std::size_t(layout.width * layout.height * 3));
        std::uint8_t* out = rgb.data();
        for (std::int64_t y = 0; y < layout.height; ++y) {
            const std::uint8_t* row = data.data() + layout.rowOffset(y);
            for (std::int64_t x = 0; x < layout.width; ++x, out += 3) std::memcpy(out, row + 4 * x, 3);
        }
        JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS) return false;
    } else {
        // The last field is an alignment: libjxl rounds each row up to a multiple of it. With a
        // width of 10 and a stride of 64, 40 bytes round up to 64, the stride itself.
        JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, layout.isPacked() ? 0 : size_t(layout.stride)};
        size_t available = std::min<std::uint64_t>(data.size(), std::uint64_t(layout.height * layout.stride));
        if (JxlEncoderAddImageFrame(settings, &format, data.data(), available) != JXL_ENC_SUCCESS) return false;
    }
    JxlEncoderCloseInput(encoder);

    output.assign(64, 0);
    std::uint8_t* next = output.data();
    size_t freeBytes = output.size();
    for (;;) {
        JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &freeBytes);
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) return false;
        // Resizing may move the buffer, so the position is kept as an offset. When all 64 bytes
        // are used, the buffer grows to 128 and writing resumes at 64 with 64 free.
        size_t offset = size_t(next - output.data());
        output.resize(output.size() * 2);
        next = output.data() + offset;
        freeBytes = output.size() - offset;
    }
    output.resize(size_t(next - output.data()));
    return true;
}

} // namespace

std::optional<Bytes> JXLEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                                 std::int64_t bytesPerRow, double quality,
                                                 std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp,
                                                 int effort) {
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout) return std::nullopt;

    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    if (!encoder) return std::nullopt;

    std::int64_t lent = PFJXLBeginEncode();
    void* runner = nullptr;
    if (lent >= 1) {
        runner = JxlThreadParallelRunnerCreate(nullptr, size_t(lent + 1));
        // A refused runner is destroyed and nulled so that teardown doesn't destroy it again;
        // encoding goes on without one.
        if (runner && JxlEncoderSetParallelRunner(encoder, JxlThreadParallelRunner, runner) != JXL_ENC_SUCCESS) {
            JxlThreadParallelRunnerDestroy(runner);
            runner = nullptr;
        }
    }

    // NaN would pass through clamp, so it's made 0 first.
    double clamped = std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 1.0);
    float distance = jxlDistance(float(clamped * 100.0));
    std::optional<Bytes> result;
    try {
        Bytes output;
        if (encodeWith(encoder, data, *layout, distance, exif, xmp, effort, output)) result = std::move(output);
    } catch (...) {
        result.reset();
    }
    PFJXLEndEncode(encoder, runner, lent);
    return result;
}

} // namespace pluff

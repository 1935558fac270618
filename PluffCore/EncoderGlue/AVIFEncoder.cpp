/*
 * Turns an RGBA8 pixel buffer into a complete AVIF file in memory. The request passes three
 * refusals (layout, output size, missing encoder) before libavif allocates anything; then the
 * pixels become a YUV image, metadata is attached, and the encoder writes into a libavif buffer
 * that is copied to the outcome. The three small mapping functions turn the 0–1 settings into
 * libavif's own scales. Image and encoder are raw pointers here, so each exit has to release what
 * exists by then.
 */
#include "PluffCore/EncoderGlue/AVIFEncoder.h"

#include "PluffCore/Pixels/WorkerThreads.h"
#include "PluffCore/Compression/CompressionParams.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace pluff {

// Integer arithmetic in which the + 50 rounds to the nearest step. With the worst quantizer at 63,
// 80 percent gives (20 × 63 + 50) / 100 = 13, 100 percent gives 0 and 0 percent gives 63.
int avifQuantizer(double quality) {
    int percent = percentQuality(quality);
    return ((100 - percent) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

int avifSpeed(double effort) {
    // std::clamp passes NaN through and lround has no defined result for it, so NaN is mapped to 0
    // first, which means the fastest speed.
    double clamped = std::isnan(effort) ? 0.0 : std::clamp(effort, 0.0, 1.0);
    // A square curve from 10 down to 2, so that the default strength (0.75, "High") lands on 6,
    // the speed AV1 encoders' own tools default to; the "Extreme" band (0.9 and up) spends the
    // slower speeds 4 to 2 for their few per cent. Speeds 0 and 1 take many minutes on a
    // camera-sized picture and are never used.
    return int(std::lround(AVIF_SPEED_FASTEST - clamped * clamped * (AVIF_SPEED_FASTEST - 2)));
}

bool avifFullChroma(double quality) { return !std::isnan(quality) && quality >= kFullChromaQuality; }

bool AVIFEncoder::isAvailable() { return avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE) != nullptr; }

namespace {

// The diagnostic text lives inside the encoder, so this has to run before avifEncoderDestroy; pass
// nullptr where no encoder exists.
std::string describe(avifResult result, const avifEncoder* encoder) {
    std::string text = avifResultToString(result);
    if (encoder && encoder->diag.error[0]) text += std::string(": ") + encoder->diag.error;
    return text;
}

} // namespace

EncoderOutcome AVIFEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                            std::int64_t bytesPerRow, double quality, double effort,
                                            std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp) {
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout) return EncoderOutcome::failure("invalid pixel buffer");
    if (auto refused = unreadableOutputReason(CompressionFormat::avif, layout->width, layout->height))
        return EncoderOutcome::failure(std::move(*refused));
    if (!isAvailable()) return EncoderOutcome::failure("this system’s libavif has no AV1 encoder");
    Bytes packed;
    // `pixels` may refer to `packed`, so `packed` has to live until the YUV conversion has read
    // the rows.
    auto pixels = withFullRows(data, *layout, packed);
    bool opaque = isOpaqueRGBA8(pixels, *layout);

    avifImage* image = avifImageCreate(std::uint32_t(layout->width), std::uint32_t(layout->height), 8,
                                       avifFullChroma(quality) ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420);
    if (!image) return EncoderOutcome::failure(describe(AVIF_RESULT_OUT_OF_MEMORY, nullptr));
    // The conversion below reads the matrix and range from the image, so these are set before
    // avifImageRGBToYUV; set later, they would describe samples made with other values.
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    image->yuvRange = AVIF_RANGE_FULL;

    if (!exif.empty()) {
        // The flags are cleared after this call because it is the call that sets them.
        avifImageSetMetadataExif(image, exif.data(), exif.size());
        // libavif turns an Exif orientation into rotation properties; the pixels are upright.
        image->transformFlags &= ~avifTransformFlags(AVIF_TRANSFORM_IROT | AVIF_TRANSFORM_IMIR);
    }
    if (!xmp.empty()) avifImageSetMetadataXMP(image, xmp.data(), xmp.size());

    avifRGBImage rgb;
    // Fills every field from the image, so the specific settings have to follow it.
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    // An ignored alpha makes the conversion allocate no alpha plane, so an opaque picture is
    // stored without one.
    rgb.ignoreAlpha = opaque ? AVIF_TRUE : AVIF_FALSE;
    // avifRGBImage serves both directions and so has a mutable pointer; this direction only reads
    // through it.
    rgb.pixels = const_cast<std::uint8_t*>(pixels.data());
    rgb.rowBytes = std::uint32_t(layout->stride);
    avifResult result = avifImageRGBToYUV(image, &rgb);
    if (result != AVIF_RESULT_OK) {
        avifImageDestroy(image);
        return EncoderOutcome::failure(describe(result, nullptr));
    }

    avifEncoder* encoder = avifEncoderCreate();
    if (!encoder) {
        avifImageDestroy(image);
        return EncoderOutcome::failure(describe(AVIF_RESULT_OUT_OF_MEMORY, nullptr));
    }
    // No return stands between here and PFJXLReturnThreads, so the borrowed threads go back after
    // success and failure alike. The calling thread counts too: 3 lent threads give maxThreads 4.
    std::int64_t lent = PFJXLBeginEncode();
    encoder->maxThreads = int(lent + 1);
    encoder->speed = avifSpeed(effort);
    // Equal minimum and maximum pin the quantizer, so quality alone decides it.
    encoder->minQuantizer = encoder->maxQuantizer = avifQuantizer(quality);
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = avifQuantizer(quality);
    encoder->autoTiling = AVIF_TRUE;

    avifRWData output = AVIF_DATA_EMPTY;
    result = avifEncoderWrite(encoder, image, &output);
    EncoderOutcome outcome;
    if (result == AVIF_RESULT_OK) {
        // The copy can run out of memory; catching that here lets the releases below still run.
        try {
            outcome.data.emplace(output.data, output.data + output.size);
        } catch (...) {
            outcome = EncoderOutcome::failure(describe(AVIF_RESULT_OUT_OF_MEMORY, nullptr));
        }
    } else {
        outcome = EncoderOutcome::failure(describe(result, encoder));
    }
    // The encoder may own worker threads, so it is destroyed before their count is handed back.
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    PFJXLReturnThreads(lent);
    avifImageDestroy(image);
    return outcome;
}

} // namespace pluff

/*
 * Turns an RGBA buffer into WebP bytes: validate the buffer, fill a config, import the pixels into
 * a picture, encode into a growing memory writer, copy the result out. libwebp allocates the
 * picture's planes and the writer's buffer, so the ways out after those steps have to free them.
 * Failures come back as messages, libwebp's own codes through describe. When encodeAbortTest gives
 * a test, it is polled during the encode.
 */
#include "PluffCore/EncoderGlue/WebPEncoder.h"

#include "PluffCore/Base/EncodeAbort.h"
#include "PluffCore/Compression/CompressionParams.h"

#include <webp/encode.h>

#include <cmath>
#include <string>

namespace pluff {

namespace {

std::string describe(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_OK: return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while writing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture is too large for WebP (at most 16383 × 16383 pixels)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "first partition larger than 512 KB";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition larger than 16 MB";
    case VP8_ENC_ERROR_BAD_WRITE: return "could not write the output";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than 4 GB";
    case VP8_ENC_ERROR_USER_ABORT: return "cancelled";
    default: return "unknown error " + std::to_string(int(error));
    }
}

} // namespace

EncoderOutcome WebPEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                            std::int64_t bytesPerRow, double quality, bool lossless) {
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout) return EncoderOutcome::failure("invalid pixel buffer");
    if (auto refused = unreadableOutputReason(CompressionFormat::webp, layout->width, layout->height))
        return EncoderOutcome::failure(std::move(*refused));

    WebPConfig config;
    if (!WebPConfigInit(&config)) return EncoderOutcome::failure("libwebp version mismatch");
    int percent = percentQuality(quality);
    if (lossless) {
        // The preset also switches lossless coding on. Its level is rounded: 80 percent gives 7.2
        // and so 7, 50 percent gives 4.5 and so 5.
        if (!WebPConfigLosslessPreset(&config, int(std::lround(percent * 9 / 100.0)))) {
            return EncoderOutcome::failure(describe(VP8_ENC_ERROR_INVALID_CONFIGURATION));
        }
    } else {
        // The sharp test below compares the unrounded quality, so rounding to percent cannot carry
        // a picture over the threshold.
        config.quality = float(percent);
        config.method = 4;
        // At the top of the scale the colour conversion's own loss shows: libwebp's iterative
        // ("sharp") RGB→YUV conversion keeps colour edges that the plain one blurs.
        config.use_sharp_yuv = quality >= kSharpColourQuality ? 1 : 0;
    }
    // A second thread for the analysis pass: the same bytes, a little sooner.
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) return EncoderOutcome::failure(describe(VP8_ENC_ERROR_INVALID_CONFIGURATION));

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return EncoderOutcome::failure("libwebp version mismatch");
    // Sharp conversion happens inside the encode, from ARGB.
    picture.use_argb = lossless || config.use_sharp_yuv ? 1 : 0;
    // Size and use_argb must be set before the import, which allocates by them; with use_argb 0 it
    // converts to YUV on the spot, too early for the sharp conversion.
    picture.width = int(layout->width);
    picture.height = int(layout->height);
    // The RGBX import skips the fourth byte, so an opaque picture gets no alpha plane.
    bool opaque = isOpaqueRGBA8(data, *layout);
    int imported = opaque ? WebPPictureImportRGBX(&picture, data.data(), int(layout->stride))
                          : WebPPictureImportRGBA(&picture, data.data(), int(layout->stride));
    if (!imported) {
        WebPPictureFree(&picture);
        return EncoderOutcome::failure(describe(VP8_ENC_ERROR_OUT_OF_MEMORY));
    }

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // An encode its caller abandons stops at the next step libwebp reports.
    if (const std::function<bool()>* abort = encodeAbortTest()) {
        // user_data takes only a mutable pointer; the hook restores the const. Its 0 makes
        // WebPEncode fail with the user-abort code, reported as "cancelled".
        picture.user_data = const_cast<std::function<bool()>*>(abort);
        picture.progress_hook = [](int, const WebPPicture* encoding) -> int {
            return encodeAborted(static_cast<const std::function<bool()>*>(encoding->user_data)) ? 0 : 1;
        };
    }
    bool ok = WebPEncode(&config, &picture) != 0;
    WebPEncodingError error = picture.error_code;
    // The finished bytes lie in the writer, so the picture can go first.
    WebPPictureFree(&picture);

    EncoderOutcome outcome;
    if (ok) {
        // The copy may run out of memory; catching that here lets the writer still be cleared.
        try {
            outcome.data.emplace(writer.mem, writer.mem + writer.size);
        } catch (...) {
            outcome = EncoderOutcome::failure(describe(VP8_ENC_ERROR_OUT_OF_MEMORY));
        }
    } else {
        outcome = EncoderOutcome::failure(describe(error));
    }
    WebPMemoryWriterClear(&writer);
    return outcome;
}

} // namespace pluff

/*
 * Turns a picture into the bytes of one file, along two routes. JPEG, PNG and TIFF go through
 * `streamed`, which gives the codec a row source, and get their metadata added to the finished
 * bytes. HEIC, AVIF, WebP and JPEG XL must pass `fitsEncoder` before `renderRGBA8` makes one
 * buffer for the codec; of these only WebP gets its metadata afterwards, while the others take
 * Exif and XMP along with the pixels. A step that gives nothing ends the encode with nothing,
 * except where the PNG optimiser or JPEG XL has a second attempt.
 */
#include "PluffCore/Encoding/ImageEncoders.h"

#include "PluffCore/Base/EncodeAbort.h"

#include "PluffCore/Base/Log.h"
#include "PluffCore/EncoderGlue/AVIFEncoder.h"
#include "PluffCore/EncoderGlue/HEIFEncoder.h"
#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/JXLEncoder.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/EncoderGlue/PngOptimization.h"
#include "PluffCore/Compression/QualityCalibration.h"
#include "PluffCore/EncoderGlue/TIFFEncoder.h"
#include "PluffCore/EncoderGlue/WebPEncoder.h"
#include "PluffCore/Encoding/EncodedMetadata.h"
#include "PluffCore/Image/ImageRows.h"
#include "PluffCore/Image/ImageWork.h"

#include <new>

namespace pluff {

namespace {

// The row-writing encoders take the image's rows as libvips computes them.
template <class Encode>
std::optional<Bytes> streamed(const Image& image, int bits, Encode&& encode) {
    if (!hasDrawableExtent(image)) return std::nullopt;
    // Rows are computed while the codec runs, so an error can surface midway through `encode`; the
    // row source and the encode therefore both sit inside the try. Only Error and bad_alloc become
    // an absent result; other exceptions reach the caller.
    try {
        ImageRows rows(image, bits);
        return encode(rows);
    } catch (const Error&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The whole-picture encoders refuse, before anything is rendered, a picture they could not
// encode within the memory one image may take (CompressionParams.h).
bool fitsEncoder(const Image& image, CompressionFormat format, double quality, bool lossless = false) {
    // The check reads a CompressionParams, so one is filled with format, quality and mode, and its
    // other fields keep their defaults. The quality is the preset's own, not the calibrated one
    // the codec gets later.
    CompressionParams compression;
    compression.format = format;
    compression.quality = quality;
    compression.mode = lossless ? CompressionMode::lossless : CompressionMode::lossy;
    const auto refused = unreadableOutputReason(compression, image.width(), image.height());
    if (refused) logs::encoding().error(std::string(title(format)) + " encoding refused: " + *refused);
    return !refused;
}

// The span borrows the buffer's bytes, so the buffer must outlive the codec call; the encoders
// below keep it in `rendered` until they return.
std::span<const std::uint8_t> pixelsOf(const PixelBuffer& buffer) { return buffer.bytes; }
Size sizeOf(const PixelBuffer& buffer) { return buffer.size.size(); }

// PNG and TIFF keep a 16-bit picture's 16 bits (the PNG optimiser drops to 8 only where no
// sample changes); an 8-bit picture written as 16-bit samples would only double the file.
int losslessDepth(const Image& image) { return image.bitsPerSample() > 8 ? 16 : 8; }

} // namespace

bool hasDrawableExtent(const Image& image) { return !image.isEmpty() && image.width() >= 1 && image.height() >= 1; }

std::optional<PixelBuffer> renderRGBA8(const Image& image) {
    if (!hasDrawableExtent(image)) return std::nullopt;
    try {
        return image.rgba8(AlphaMode::straight);
    } catch (const Error&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

Image composedOnWhite(const Image& image) {
    if (!image.hasAlpha()) return image;
    return work::guarded(image, [&] {
        const vips::VImage& in = image.vips();
        // White is the top sample value of the picture's own format. A fixed 255 would be almost
        // black in a 16-bit picture, where white is 65535. The same value serves as `max_alpha`,
        // so that full alpha counts as opaque.
        const double white = work::sampleMax(in.format());
        const vips::VImage flat = in.flatten(vips::VImage::option()
                                                 ->set("background", std::vector<double>{white, white, white})
                                                 ->set("max_alpha", white));
        // Casting back to the input's format keeps the depth the picture came with.
        return Image(work::tagged(work::castRounded(flat, in.format())));
    });
}

std::optional<Bytes> jpegData(const Image& image, double quality, bool progressive, const PropertyDict& metadata) {
    // JPEG has no alpha, so the picture is flattened before its rows are read. The flattened
    // temporary lives until `streamed` returns, which covers the whole time the row source needs
    // it.
    auto jpeg = streamed(composedOnWhite(image), 8, [&](RowSource& rows) { return JPEGEncoder::encode(rows, quality, progressive); });
    if (!jpeg) return std::nullopt;
    return addingMetadata(CompressionFormat::jpeg, std::move(*jpeg), metadata);
}

namespace {

std::optional<Bytes> plainPNGData(const Image& image, int level, const PropertyDict& metadata) {
    auto png = streamed(image, losslessDepth(image), [level](RowSource& rows) { return PNGEncoder::encode(rows, level).data; });
    if (!png) return std::nullopt;
    return addingMetadata(CompressionFormat::png, std::move(*png), metadata);
}

} // namespace

std::optional<Bytes> pngData(const Image& image, double, const PropertyDict& metadata) {
    return plainPNGData(image, 6, metadata);
}

std::optional<Bytes> losslessOptimisedPNGData(const Image& image, const PropertyDict& metadata) {
    // Level 1 costs little time, and these bytes are only the optimiser's input and the size it
    // has to beat; they are never returned themselves.
    auto quick = plainPNGData(image, 1, metadata);
    if (!quick) return std::nullopt;
    auto optimised = optimizedPNGData(*quick, CompressionAlgorithm::oxipng);
    // The optimised file must be strictly smaller: at 700 KB against a quick 900 KB it is
    // returned, at 900 KB against 900 KB the code goes on to the level 6 PNG.
    if (optimised && optimised->size() < quick->size()) return optimised;
    // Without this test a stopped job whose optimiser run came back empty would start compressing
    // the whole picture a second time.
    if (encodeAborted(encodeAbortTest())) return std::nullopt;
    return pngData(image, 0, metadata);
}

bool optimisesPNGWhileWriting(const Image& image, CompressionAlgorithm algorithm) {
    // The limit itself still belongs to the in-memory optimiser: 10,000 × 10,000 pixels gives
    // false, 10,001 × 10,000 gives true. With no algorithm chosen the size does not matter, since
    // the plain PNG is streamed anyway.
    return algorithm != CompressionAlgorithm::none && image.size().pixelCount() > largestOptimisedPNGPixels;
}

std::optional<Bytes> optimisedPNGData(const Image& image, const PropertyDict& metadata) {
    // The reduction happens during the writing, so there is no plain PNG to fall back on; a
    // failure here gives nothing.
    auto png = streamed(image, losslessDepth(image), [](RowSource& rows) { return PNGEncoder::encodeReduced(rows).data; });
    if (!png) return std::nullopt;
    return addingMetadata(CompressionFormat::png, std::move(*png), metadata);
}

std::optional<Bytes> tiffData(const Image& image, double, const PropertyDict& metadata) {
    auto tiff = streamed(image, losslessDepth(image),
                         [](RowSource& rows) { return TIFFEncoder::encode(rows).data; });
    if (!tiff) return std::nullopt;
    return addingMetadata(CompressionFormat::tiff, std::move(*tiff), metadata);
}

std::optional<Bytes> heifData(const Image& image, double quality, const PropertyDict& metadata) {
    // Asked before rendering, because the RGBA8 buffer alone takes 4 bytes a pixel: 400 MB for 100
    // million pixels.
    if (!fitsEncoder(image, CompressionFormat::heic, quality)) return std::nullopt;
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    // The size handed over is that of the rendered pixels, so the metadata is prepared for the
    // picture that is really written.
    auto embedded = embeddedMetadata(metadata, sizeOf(*rendered));
    auto heic = HEIFEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride,
                                             encoderQuality(CalibratedFormat::heic, quality), embedded.exif,
                                             embedded.xmp);
    return heic.data;
}

std::optional<Bytes> avifData(const Image& image, double quality, double effort, const PropertyDict& metadata) {
    if (!fitsEncoder(image, CompressionFormat::avif, quality)) return std::nullopt;
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    auto embedded = embeddedMetadata(metadata, sizeOf(*rendered));
    auto avif = AVIFEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride,
                                             encoderQuality(CalibratedFormat::avif, quality), effort, embedded.exif,
                                             embedded.xmp);
    if (!avif.data) logs::encoding().error("AVIF encoding failed: " + avif.error);
    return avif.data;
}

std::optional<Bytes> webpData(const Image& image, double quality, bool lossless, const PropertyDict& metadata) {
    if (!fitsEncoder(image, CompressionFormat::webp, quality, lossless)) return std::nullopt;
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    // Lossless WebP reads the quality as its effort, which has no look to match.
    auto webp = WebPEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride,
                                             lossless ? quality : encoderQuality(CalibratedFormat::webp, quality),
                                             lossless);
    if (!webp.data) {
        // A stopped encode also ends without data; it is not a codec failure, so it leaves no
        // error in the log.
        if (!encodeAborted(encodeAbortTest())) logs::encoding().error("WebP encoding failed: " + webp.error);
        return std::nullopt;
    }
    return addingMetadata(CompressionFormat::webp, std::move(*webp.data), metadata);
}

std::optional<Bytes> jpegXLData(const Image& image, double quality, const PropertyDict& metadata) {
    if (!fitsEncoder(image, CompressionFormat::jpegXL, quality)) return std::nullopt;
    // The library's default effort where its memory fits, a lighter one where that fits.
    const int effort = jpegXLEffort(image.size().pixelCount(), isLosslessJPEGXL(quality)).value_or(1);
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    auto embedded = embeddedMetadata(metadata, sizeOf(*rendered));
    Bytes exif = jpegXLExifPayload(embedded.exif);
    // Replaced once, for both attempts below; running the calibrated value through the table again
    // would shift the quality.
    quality = encoderQuality(CalibratedFormat::jpegXL, quality);
    auto jxl = JXLEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride, quality, exif,
                                           embedded.xmp, effort);
    // Returns a success at once, and also a failure that had no metadata to blame, since a second
    // attempt would then repeat exactly the same call.
    if (jxl || (exif.empty() && embedded.xmp.empty())) return jxl;
    // Pixels, quality and effort are unchanged, so only the absent Exif and XMP can make the
    // difference. If this fails too, the result is absent and no notice is logged.
    jxl = JXLEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride, quality, {}, {}, effort);
    if (jxl) logs::encoding().notice("JPEG XL encoding with metadata failed; the file was written without its metadata");
    return jxl;
}

} // namespace pluff

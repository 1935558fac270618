#include "PluffCore/Encoding/ImageEncoders.h"

#include "PluffCore/Base/Log.h"
#include "PluffCore/EncoderGlue/AVIFEncoder.h"
#include "PluffCore/EncoderGlue/HEIFEncoder.h"
#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/JXLEncoder.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/EncoderGlue/TIFFEncoder.h"
#include "PluffCore/EncoderGlue/WebPEncoder.h"
#include "PluffCore/Encoding/EncodedMetadata.h"

#include <new>

namespace pluff {

namespace {

std::optional<PixelBuffer> render(const Image& image, int bits) {
    if (!hasDrawableExtent(image)) return std::nullopt;
    try {
        return bits == 16 ? image.rgba16(AlphaMode::straight) : image.rgba8(AlphaMode::straight);
    } catch (const Error&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::span<const std::uint8_t> pixelsOf(const PixelBuffer& buffer) { return buffer.bytes; }
Size sizeOf(const PixelBuffer& buffer) { return buffer.size.size(); }

} // namespace

bool hasDrawableExtent(const Image& image) { return !image.isEmpty() && image.width() >= 1 && image.height() >= 1; }

std::optional<PixelBuffer> renderRGBA8(const Image& image) { return render(image, 8); }

std::optional<Bytes> jpegData(const Image& image, double quality, bool progressive, const PropertyDict& metadata) {
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    auto jpeg = JPEGEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride, quality,
                                             progressive);
    if (!jpeg) return std::nullopt;
    return addingMetadata(CompressionFormat::jpeg, std::move(*jpeg), metadata);
}

std::optional<Bytes> pngData(const Image& image, double, const PropertyDict& metadata) {
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    auto png = PNGEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride);
    if (!png.data) return std::nullopt;
    return addingMetadata(CompressionFormat::png, std::move(*png.data), metadata);
}

std::optional<Bytes> tiffData(const Image& image, double, const PropertyDict& metadata) {
    auto rendered = render(image, 16);
    if (!rendered || rendered->stride % 2 != 0) return std::nullopt;
    std::span<const std::uint16_t> samples(reinterpret_cast<const std::uint16_t*>(rendered->bytes.data()),
                                           rendered->bytes.size() / 2);
    auto tiff = TIFFEncoder::encodeRGBA16Data(samples, sizeOf(*rendered), rendered->stride / 2);
    if (!tiff.data) return std::nullopt;
    return addingMetadata(CompressionFormat::tiff, std::move(*tiff.data), metadata);
}

std::optional<Bytes> heifData(const Image& image, double quality, const PropertyDict& metadata) {
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    auto embedded = embeddedMetadata(metadata, sizeOf(*rendered));
    auto heic = HEIFEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride, quality,
                                             embedded.exif, embedded.xmp);
    return heic.data;
}

std::optional<Bytes> avifData(const Image& image, double quality, double effort, const PropertyDict& metadata) {
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    auto embedded = embeddedMetadata(metadata, sizeOf(*rendered));
    auto avif = AVIFEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride, quality,
                                             effort, embedded.exif, embedded.xmp);
    if (!avif.data) logs::encoding().error("AVIF encoding failed: " + avif.error);
    return avif.data;
}

std::optional<Bytes> webpData(const Image& image, double quality, bool lossless, const PropertyDict& metadata) {
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    auto webp = WebPEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride, quality,
                                             lossless);
    if (!webp.data) {
        logs::encoding().error("WebP encoding failed: " + webp.error);
        return std::nullopt;
    }
    return addingMetadata(CompressionFormat::webp, std::move(*webp.data), metadata);
}

std::optional<Bytes> jpegXLData(const Image& image, double quality, const PropertyDict& metadata) {
    auto rendered = renderRGBA8(image);
    if (!rendered) return std::nullopt;
    auto embedded = embeddedMetadata(metadata, sizeOf(*rendered));
    Bytes exif = jpegXLExifPayload(embedded.exif);
    auto jxl = JXLEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride, quality, exif,
                                           embedded.xmp);
    if (jxl || (exif.empty() && embedded.xmp.empty())) return jxl;
    jxl = JXLEncoder::encodeRGBA8Data(pixelsOf(*rendered), sizeOf(*rendered), rendered->stride, quality);
    if (jxl) logs::encoding().notice("JPEG XL encoding with metadata failed; the file was written without its metadata");
    return jxl;
}

} // namespace pluff

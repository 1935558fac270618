/*
 * Forwards to EncodedImageIO, either rewriting finished bytes or collecting Exif and XMP payloads
 * for the encoder to store.
 */
#include "PluffCore/Encoding/EncodedMetadata.h"

#include "PluffCore/Metadata/EncodedImageIO.h"

namespace pluff {

Bytes addingMetadata(CompressionFormat format, Bytes encoded, const PropertyDict& metadata) {
    return EncodedImageIO::addingMetadata(format, std::move(encoded), metadata);
}

EmbeddedMetadata embeddedMetadata(const PropertyDict& metadata, std::optional<Size> pixelSize) {
    if (!metadata.is_object() || metadata.empty()) return {};
    std::optional<EncodedImageIO::PixelSize64> size;
    // A side below 1 counts as no size, so the Exif then states none.
    if (pixelSize && pixelSize->width >= 1 && pixelSize->height >= 1)
        size = EncodedImageIO::PixelSize64{std::int64_t(pixelSize->width), std::int64_t(pixelSize->height)};
    EmbeddedMetadata embedded;
    // The two parts are independent: a missing Exif block leaves the XMP in place.
    if (auto exif = EncodedImageIO::exifData(metadata, size)) embedded.exif = std::move(*exif);
    if (auto xmp = EncodedImageIO::writtenXMP(metadata)) embedded.xmp.assign(xmp->begin(), xmp->end());
    return embedded;
}

} // namespace pluff

#include "PluffCore/Encoding/EncodedMetadata.h"

namespace pluff {

namespace {

bool writesNothing(const PropertyDict& metadata) { return !metadata.is_object() || metadata.empty(); }

} // namespace

// Metadata hand-off. Until the metadata writer for encoded files is part of PluffCore, files are
// written without metadata; these two functions are the only place to connect it.
Bytes addingMetadata(CompressionFormat format, Bytes encoded, const PropertyDict& metadata) {
    if (writesNothing(metadata)) return encoded;
    return encoded;
}

EmbeddedMetadata embeddedMetadata(const PropertyDict& metadata) {
    if (writesNothing(metadata)) return {};
    return {};
}

Bytes jpegXLExifPayload(std::span<const std::uint8_t> exif) {
    static constexpr std::uint8_t jpegPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= 6 && std::equal(std::begin(jpegPrefix), std::end(jpegPrefix), exif.begin())) {
        exif = exif.subspan(6);
    }
    if (exif.size() < 9) return {};
    Bytes payload(4, 0);
    payload.insert(payload.end(), exif.begin(), exif.end());
    return payload;
}

} // namespace pluff

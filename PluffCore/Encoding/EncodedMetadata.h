#pragma once
// The one hand-off between the encoders and the metadata writer: every encoder passes its
// property dictionary (the one the metadata policy and writer made for this image) through these
// two functions and nowhere else.
//
// - Formats whose files are rewritten after encoding (JPEG, PNG, TIFF, WebP) call
//   `addingMetadata` with the finished bytes.
// - Formats whose encoders store metadata themselves (JPEG XL boxes, HEIC and AVIF items) call
//   `embeddedMetadata` before encoding and pass the payloads to the encoder.
// - An empty dictionary writes nothing: the bytes come back as the encoder made them.
// - The writing itself is EncodedImageIO's (PluffCore/Metadata/EncodedImageIO.h).
// - Never throws, but for a TIFF whose metadata cannot be written (EncodedImageIO.h): the output
//   fails then. Elsewhere the encoded bytes stand as they are when the metadata cannot be written.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Metadata/ImageChunks.h"

#include <optional>

namespace pluff {

struct EmbeddedMetadata {
    Bytes exif; // TIFF-structured Exif data, from its byte-order mark on; empty for none
    Bytes xmp;  // a serialised XMP packet; empty for none
    bool isEmpty() const { return exif.empty() && xmp.empty(); }
};

// The finished file of `format` with the dictionary's metadata written into it.
Bytes addingMetadata(CompressionFormat format, Bytes encoded, const PropertyDict& metadata);

// The Exif block and XMP packet that the dictionary asks for. The Exif states `pixelSize` as the
// image's size when given, else no size at all.
EmbeddedMetadata embeddedMetadata(const PropertyDict& metadata, std::optional<Size> pixelSize = {});

// The Exif payload of a JPEG XL "Exif" box (ImageChunks.h).
using EncodedImageIO::jpegXLExifPayload;

} // namespace pluff

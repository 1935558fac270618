#pragma once
// Metadata in encoded files. The encoders write pixels; these functions put a property
// dictionary (made by `MetadataParams::processMetadata` and `writingValues`) into the encoded
// bytes, or make the Exif and XMP payloads the HEIC, AVIF and JPEG XL encoders store themselves.
//
// - Exif, IPTC and XMP are built with exiv2 from the dictionary; JPEG segments, PNG chunks and
//   WebP chunks are spliced here byte by byte; TIFF is rewritten by exiv2.
// - Exif never carries a thumbnail (IFD1), and states the file's real pixel size or none.
// - `kCGImageMetadataShouldExcludeXMP` true: the source XMP ("{XMP}") is not carried.
//   `MetadataParams::webStatementKey` and `xmpDateKey` become XMP properties, never keys.
// - The container edits are those of ImageChunks.h: truncated or hostile input comes back
//   unchanged, never read past its end.
// - Nothing throws but `addingMetadata` for a TIFF, which is rewritten whole: when that fails it
//   throws Error ("metadataNotWritten") rather than give the file without its metadata. What is
//   left out (a maker's note too large for a JPEG) is logged. Every function is reentrant and
//   safe on any thread.

#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Metadata/ImageChunks.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pluff::EncodedImageIO {

// ---- Whole files ------------------------------------------------------------------------------

// The file of `format` (JPEG, PNG, TIFF or WebP) with the dictionary's metadata in it: Exif (with
// the file's own pixel size), IPTC and XMP in the places the format keeps them. The input when the
// dictionary is empty or the bytes cannot take it. HEIC, AVIF and JPEG XL come back unchanged:
// their encoders store `exifData` and `writtenXMP` themselves.
Bytes addingMetadata(CompressionFormat format, Bytes encoded, const PropertyDict& metadata);

// The dictionary's Exif as TIFF-structured data (from the byte-order mark on), no thumbnail;
// dimension tags only when `pixelSize` is given; the maker's notes ("{MakerNote}") rebuilt by exiv2
// for the makers it knows. Nothing when the dictionary holds no Exif.
std::optional<Bytes> exifData(const PropertyDict& metadata, std::optional<PixelSize64> pixelSize = {});
// The XMP packet: the source XMP (unless excluded) with its structs and arrays, the Dublin Core
// values the dictionary's descriptive fields give where the XMP holds none of its own, and the two
// written values. A property the XMP toolkit refuses is left out alone. Nothing when it would be
// empty.
std::optional<std::string> writtenXMP(const PropertyDict& metadata);
// True when the dictionary holds either XMP placeholder, whatever its value.
bool hasWrittenXMPValues(const PropertyDict& metadata);
// The IPTC record as a complete JPEG APP13 segment (marker included); nothing without IPTC.
std::optional<Bytes> iptcSegment(const PropertyDict& metadata);

// ---- Per container ----------------------------------------------------------------------------

// The XMP packet of `writtenXMP` as the JPEG's only XMP segment, after its other application
// segments; the input when there is no packet, it does not fit one segment, or the bytes are not
// a JPEG.
Bytes addingWrittenXMP(const PropertyDict& metadata, Bytes jpeg);
// The written date (`MetadataParams::xmpDateKey` present and the PNG creation time a text) as the
// PNG's "Creation Time" text chunk; the input otherwise or when the file is damaged.
Bytes addingPNGCreationTime(const PropertyDict& metadata, Bytes png);
// The dictionary's XMP and EXIF chunks added or replaced (EXIF holds the TIFF-structured data and
// the file's own canvas size); the input when the dictionary is empty or the file cannot take them.
Bytes applyingWebPMetadata(const PropertyDict& metadata, Bytes webp);
// The payload of a JPEG XL "Exif" box for the dictionary (see `jpegXLExifPayload`); nothing when
// the dictionary holds no Exif.
std::optional<Bytes> jpegXLExif(const PropertyDict& metadata, std::optional<PixelSize64> pixelSize = {});

} // namespace pluff::EncodedImageIO

#pragma once
// Reading an image file's metadata into a property dictionary, the form the metadata policy
// filters and the encoders write (PropertyDict.h).
//
// - Exif IFD0 tags go under "{TIFF}" (the orientation and resolution also as the top-level
//   "Orientation", "DPIWidth" and "DPIHeight"), the Exif IFD under "{Exif}", GPS under "{GPS}"
//   with latitude and longitude as unsigned decimal degrees beside their "N"/"S", "E"/"W"
//   references; comments (UserComment) as their text; IPTC under "{IPTC}" by its property names
//   ("Caption/Abstract", "Keywords" as a list), as UTF-8 whatever character set the record uses
//   (its 1:90 dataset; without one, Latin-1 when the bytes are not UTF-8); XMP under "{XMP}" in
//   the model of XmpKeys.h, structs and arrays of structs included; a PNG's text chunks
//   ("Title", "Author", "Creation Time"…) under "{PNG}".
// - The maker's notes as exiv2 decodes them under "{MakerNote}" (MetadataKeys.h), so that exiv2
//   can write them again, and their bytes (a list of byte values) as "{Exif}" "MakerNote", copied
//   as they are where exiv2 cannot.
// - Undefined tags (SceneType, CFAPattern…) as their byte values; unsigned rationals as
//   unsigned. A text of spaces, and a coordinate with a zero denominator (a receiver without a
//   fix), are no value.
// - HEIF and AVIF files (which exiv2 does not read) give the Exif and XMP of their primary image
//   through libheif; JPEG XL containers their uncompressed Exif and XMP boxes.
// - Thumbnails (IFD1) and tags that describe the file's own layout are not read.
// - Nothing throws: an unreadable file or one without metadata gives the empty dictionary.
// - Reentrant; any thread.

#include "PluffCore/Base/PropertyDict.h"

#include <filesystem>

namespace pluff {

PropertyDict readImageProperties(const std::filesystem::path& path);

} // namespace pluff

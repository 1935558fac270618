#pragma once
// Reading an image file's metadata into a property dictionary, the form the metadata policy
// filters and the encoders write (PropertyDict.h).
//
// - Exif IFD0 tags go under "{TIFF}" (the orientation and resolution also as the top-level
//   "Orientation", "DPIWidth" and "DPIHeight"), the Exif IFD under "{Exif}", GPS under "{GPS}"
//   with latitude and longitude as unsigned decimal degrees beside their "N"/"S", "E"/"W"
//   references; IPTC under "{IPTC}" by its property names ("Caption/Abstract", "Keywords" as a
//   list); XMP under "{XMP}" keyed by XMP property keys ("Xmp.dc.creator").
// - Thumbnails (IFD1), maker notes and tags that describe the file's own layout are not read.
// - Nothing throws: an unreadable file or one without metadata gives the empty dictionary.
// - Reentrant; any thread.

#include "PluffCore/Base/PropertyDict.h"

#include <filesystem>

namespace pluff {

PropertyDict readImageProperties(const std::filesystem::path& path);

} // namespace pluff

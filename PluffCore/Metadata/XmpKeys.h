#pragma once
// The source's XMP as a property dictionary carries it, and the XMP properties the policy and the
// writer treat by what they mean.
//
// The XMP sits under the top-level entry `kPluffPropertyXMPDictionary` ("{XMP}"), one entry per
// node of exiv2's model, keyed by exiv2's key and in document order:
// - a simple property is a text ("Xmp.exif.GPSLatitude": "51,30.441N");
// - an array of simple items is a list of texts ("Xmp.dc.subject": ["tower"]), of the kind
//   exiv2's tables give the property (a bag when they know none);
// - language alternatives are a text when only "x-default" is there and exiv2's tables know the
//   property as such, otherwise an object of language → text;
// - a struct, or an array of structs, is its container node, valued with exiv2's own text for it
//   (`type="Struct"`, `type="Bag"`, `type="Seq"`, `type="Alt"`), followed by its fields and items
//   ("Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City").
// A property and every node under it share the key up to the first "/" or "[" (`xmpProperty`).
// Helpers here never throw and treat a missing or malformed "{XMP}" entry as empty.

#include "PluffCore/Base/PropertyDict.h"

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pluff {

// "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City" → "Xmp.iptcExt.LocationCreated".
std::string_view xmpProperty(std::string_view key);
// The last step of a key: "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City" → "Iptc4xmpExt:City",
// "Xmp.exif.GPSLatitude" → "GPSLatitude".
std::string_view xmpLeafName(std::string_view key);
// exiv2's text for a container node: type="Struct", "Bag", "Seq" or "Alt".
bool isXmpContainerText(std::string_view text);

// Removes every "{XMP}" entry for which `matches(key)` holds, and "{XMP}" itself when emptied.
void eraseXmpEntries(PropertyDict& properties, const std::function<bool(std::string_view key)>& matches);
// Removes the listed properties with every node under them.
void eraseXmpProperties(PropertyDict& properties, std::span<const std::string_view> propertyKeys);
inline void eraseXmpProperties(PropertyDict& properties, std::initializer_list<std::string_view> propertyKeys) {
    eraseXmpProperties(properties, std::span<const std::string_view>(propertyKeys.begin(), propertyKeys.size()));
}
// The value of a top-level property, when "{XMP}" holds it.
const Json* xmpValue(const PropertyDict& properties, std::string_view key);
// Its text: a text, the first item of a list, or the "x-default" (else first) alternative.
std::optional<std::string> xmpText(const PropertyDict& properties, std::string_view key);

namespace xmp_keys {
// Twins of the dictionary's descriptive values.
inline constexpr std::string_view title = "Xmp.dc.title";
inline constexpr std::string_view description = "Xmp.dc.description";
inline constexpr std::string_view creator = "Xmp.dc.creator";
inline constexpr std::string_view rights = "Xmp.dc.rights";
inline constexpr std::string_view subject = "Xmp.dc.subject";
inline constexpr std::string_view city = "Xmp.photoshop.City";
inline constexpr std::string_view state = "Xmp.photoshop.State";
inline constexpr std::string_view country = "Xmp.photoshop.Country";
inline constexpr std::string_view countryCode = "Xmp.iptc.CountryCode";
inline constexpr std::string_view subLocation = "Xmp.iptc.Location";
// Capture and creation dates.
inline constexpr std::string_view dateTimeOriginal = "Xmp.exif.DateTimeOriginal";
inline constexpr std::string_view dateTimeDigitized = "Xmp.exif.DateTimeDigitized";
inline constexpr std::string_view dateCreated = "Xmp.photoshop.DateCreated";
inline constexpr std::string_view createDate = "Xmp.xmp.CreateDate";
inline constexpr std::string_view modifyDate = "Xmp.xmp.ModifyDate";
inline constexpr std::string_view tiffDateTime = "Xmp.tiff.DateTime";
// The position, as exif:GPSLatitude "DDD,MM,SSk" or "DDD,MM.mmk".
inline constexpr std::string_view gpsLatitude = "Xmp.exif.GPSLatitude";
inline constexpr std::string_view gpsLongitude = "Xmp.exif.GPSLongitude";
// The places of the IPTC extension: structs holding names and a position.
inline constexpr std::string_view locationCreated = "Xmp.iptcExt.LocationCreated";
inline constexpr std::string_view locationShown = "Xmp.iptcExt.LocationShown";
} // namespace xmp_keys

// Every property where editors and systems keep keywords: Dublin Core subjects, Lightroom's and
// digiKam's hierarchies, the MWG keyword tree, PDF keywords and the Windows photo gallery's.
inline constexpr std::array<std::string_view, 10> xmpKeywordProperties{
    "Xmp.dc.subject", "Xmp.lr.hierarchicalSubject", "Xmp.lr.weightedFlatSubject", "Xmp.digiKam.TagsList",
    "Xmp.mwg-kw.Keywords", "Xmp.pdf.Keywords", "Xmp.MicrosoftPhoto.LastKeywordXMP",
    "Xmp.MicrosoftPhoto.LastKeywordIPTC", "Xmp.mediapro.CatalogSets", "Xmp.acdsee.categories"};

// Every node that names or holds the place of the picture: the exif:GPS values (the time stamp
// too, as the GPS dictionary holds it), the IPTC core and Photoshop place names and the IPTC
// extension's location structs.
bool isXmpLocationKey(std::string_view key);
// The nodes that hold a position: exif:GPS values other than the time stamp, and the GPS fields
// inside location structs.
bool isXmpPositionKey(std::string_view key);

} // namespace pluff

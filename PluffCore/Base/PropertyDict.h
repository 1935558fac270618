#pragma once
// Image property dictionaries: how metadata travels between reading, filtering, writing and the
// encoders. A dictionary is an ordered tree of text keys mapping to values (text, integer, double,
// bool, binary data, arrays) or to nested dictionaries ("{Exif}", "{GPS}", "{TIFF}", "{IPTC}", …).
//
// - Keys are spelled exactly as the image-property texts everyone exchanges: "{Exif}",
//   "DateTimeOriginal", "Orientation", "Caption/Abstract"; the named constants below hold the
//   common ones. Entry order is insertion order, kept through every helper.
// - `PropertyDict` is a `Json` object (nlohmann JSON with ordered keys), so `dict["{Exif}"]["ExposureTime"]`
//   reads and writes naturally; binary data is `Json::binary(...)`.
// - The helpers never throw: a nested entry that is missing or is not a dictionary counts as
//   absent, and a receiver that is not an object is treated as an empty dictionary.
// - Values, not shared state: safe on any thread as long as each dictionary has one writer.

#include "PluffCore/Base/Json.h"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pluff {

using PropertyValue = Json;
using PropertyDict = Json; // always an object

// An empty dictionary.
inline PropertyDict makePropertyDict() { return PropertyDict::object(); }

// A nested dictionary under `key`, when there is one (and it is a dictionary).
const PropertyDict* nestedDict(const PropertyDict& dict, std::string_view key);

// The value under `key` inside the nested dictionary under `inDict`; nothing when that entry is
// missing or not a dictionary, or when it holds no such key.
std::optional<PropertyValue> valueForCFKey(const PropertyDict& dict, std::string_view key, std::string_view inDict);

// Removes each key from the nested dictionary under `fromDict` and stores it back; nothing happens
// when that entry is missing or not a dictionary.
void removeCFKeys(PropertyDict& dict, const std::vector<std::string_view>& keys, std::string_view fromDict);
// Removes each key from the dictionary itself.
void removeCFKeys(PropertyDict& dict, const std::vector<std::string_view>& keys);
void removeCFKey(PropertyDict& dict, std::string_view key);

using PropertyEntries = std::vector<std::pair<std::string, PropertyValue>>;

// Sets every key and value in the nested dictionary under `toDict` (a new empty one when the entry
// is missing or not a dictionary), replacing existing values, and stores it back.
void addCFKeyValues(PropertyDict& dict, const PropertyEntries& values, std::string_view toDict);
// Sets every key and value in the dictionary itself, replacing existing values.
void addCFKeyValues(PropertyDict& dict, const PropertyEntries& values);
// Stores a text under a key.
void addCFValue(PropertyDict& dict, std::string_view value, std::string_view forKey);

// The common key texts. Sub-dictionaries first, then top-level keys, then keys inside the
// sub-dictionaries; the subsystems that need more add their own beside their code.
inline constexpr std::string_view kCGImagePropertyExifDictionary = "{Exif}";
inline constexpr std::string_view kCGImagePropertyExifAuxDictionary = "{ExifAux}";
inline constexpr std::string_view kCGImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr std::string_view kCGImagePropertyIPTCDictionary = "{IPTC}";
inline constexpr std::string_view kCGImagePropertyGPSDictionary = "{GPS}";
inline constexpr std::string_view kCGImagePropertyPNGDictionary = "{PNG}";
inline constexpr std::string_view kCGImagePropertyJFIFDictionary = "{JFIF}";
inline constexpr std::string_view kCGImagePropertyGIFDictionary = "{GIF}";
inline constexpr std::string_view kCGImagePropertyDNGDictionary = "{DNG}";
inline constexpr std::string_view kCGImagePropertyCIFFDictionary = "{CIFF}";
inline constexpr std::string_view kCGImagePropertyMakerAppleDictionary = "{MakerApple}";
inline constexpr std::string_view kCGImagePropertyMakerCanonDictionary = "{MakerCanon}";
inline constexpr std::string_view kCGImagePropertyMakerNikonDictionary = "{MakerNikon}";
inline constexpr std::string_view kCGImagePropertyMakerMinoltaDictionary = "{MakerMinolta}";
inline constexpr std::string_view kCGImagePropertyMakerFujiDictionary = "{MakerFuji}";
inline constexpr std::string_view kCGImagePropertyMakerOlympusDictionary = "{MakerOlympus}";
inline constexpr std::string_view kCGImagePropertyMakerPentaxDictionary = "{MakerPentax}";

inline constexpr std::string_view kCGImagePropertyOrientation = "Orientation";
inline constexpr std::string_view kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr std::string_view kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr std::string_view kCGImagePropertyDPIWidth = "DPIWidth";
inline constexpr std::string_view kCGImagePropertyDPIHeight = "DPIHeight";
inline constexpr std::string_view kCGImagePropertyColorModel = "ColorModel";
inline constexpr std::string_view kCGImagePropertyProfileName = "ProfileName";
// Set inside a dictionary: write no XMP packet.
inline constexpr std::string_view kCGImageMetadataShouldExcludeXMP = "ExcludeXMP";

inline constexpr std::string_view kCGImagePropertyExifDateTimeOriginal = "DateTimeOriginal";
inline constexpr std::string_view kCGImagePropertyExifDateTimeDigitized = "DateTimeDigitized";
inline constexpr std::string_view kCGImagePropertyTIFFOrientation = "Orientation";
inline constexpr std::string_view kCGImagePropertyTIFFDateTime = "DateTime";
inline constexpr std::string_view kCGImagePropertyGPSLatitude = "Latitude";
inline constexpr std::string_view kCGImagePropertyGPSLatitudeRef = "LatitudeRef";
inline constexpr std::string_view kCGImagePropertyGPSLongitude = "Longitude";
inline constexpr std::string_view kCGImagePropertyGPSLongitudeRef = "LongitudeRef";
inline constexpr std::string_view kCGImagePropertyIPTCKeywords = "Keywords";

} // namespace pluff

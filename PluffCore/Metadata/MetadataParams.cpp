/*
 * Decides which parts of a picture's property dictionary an output keeps, from five switches
 * (location, camera, date, author, everything else) or an explicitly chosen mode. processMetadata
 * does the work: with `other` on it copies the source and takes away the groups that are off, with
 * `other` off it starts empty and adds the groups that are on. Maker notes and XMP have filters of
 * their own, driven by a bit mask of the kept groups, and values about orientation and colour are
 * corrected last. The mode follows from the switches unless one was chosen, and keep() drops that
 * choice.
 */
#include "PluffCore/Metadata/MetadataParams.h"

#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/XmpKeys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace pluff {

namespace {

constexpr std::array<std::pair<MetadataMode, std::string_view>, 4> modeNames{{{MetadataMode::removeAll, "removeAll"},
                                                                              {MetadataMode::keepAll, "keepAll"},
                                                                              {MetadataMode::replace, "replace"},
                                                                              {MetadataMode::custom, "custom"}}};

// An entry with a dictionary names a key inside it. The entries topLevel makes have none and stand
// for a whole value of the outer dictionary, which may itself be a dictionary; removeKeyList and
// copyKeyList tell the two apart by this.
MetadataKeyList inDict(std::string_view dict, std::initializer_list<std::string_view> keys) {
    MetadataKeyList list;
    for (auto k : keys) list.push_back({dict, k});
    return list;
}
MetadataKeyList topLevel(std::initializer_list<std::string_view> keys) {
    MetadataKeyList list;
    for (auto k : keys) list.push_back({std::nullopt, k});
    return list;
}
// Repeated entries are not merged; removing or copying the same key twice ends in the same result
// as doing it once.
MetadataKeyList joined(std::initializer_list<MetadataKeyList> lists) {
    MetadataKeyList all;
    for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
    return all;
}

bool isMakerDictionaryKey(std::string_view key) { return key.substr(0, 6) == "{Maker"; }

// Every maker-note dictionary (of any maker) and the raw Exif maker note: the camera group beyond
// the listed keys, so no serial or owner hidden in maker data survives with the camera group off.
void removeMakerData(PropertyDict& dict) {
    if (!dict.is_object()) return;
    // The keys are gathered first, because erasing inside the loop would invalidate its iterator.
    std::vector<std::string> makers;
    for (auto it = dict.begin(); it != dict.end(); ++it)
        if (isMakerDictionaryKey(it.key())) makers.push_back(it.key());
    for (const auto& k : makers) dict.erase(k);
    removeKeyList(dict, {{kCGImagePropertyExifDictionary, kCGImagePropertyExifMakerNote}});
}
// The counterpart of removeMakerData for a result built up from nothing. It copies the notes
// whole; filterMakerNotes has to run afterwards to take out the entries of groups that are off.
void copyMakerData(const PropertyDict& source, PropertyDict& target) {
    for (auto it = source.begin(); it != source.end(); ++it)
        if (isMakerDictionaryKey(it.key())) target[it.key()] = it.value();
    copyKeyList(source, target, {{kCGImagePropertyExifDictionary, kCGImagePropertyExifMakerNote}});
}

void setToOneIfPresent(PropertyDict& dict, std::string_view sub, std::string_view key) {
    // Looking first keeps the next line from creating the sub-dictionary, since [] inserts a
    // missing key. A value that is absent stays absent.
    if (!nestedDict(dict, sub)) return;
    PropertyDict& nested = dict[std::string(sub)];
    if (nested.contains(std::string(key))) nested[std::string(key)] = 1;
}

// XMP properties by group. A property may sit in several groups, as the Exif lists overlap.
constexpr unsigned xmpLocation = 1, xmpCamera = 2, xmpDateTime = 4, xmpAuthor = 8, xmpBase = 16;

// The groups a name says by itself (without its prefix), in any namespace, vendors' own included,
// and inside structs: dates and times ("DateCreated", an edit's "when"), places ("CountryCode",
// "City", positions) and owners. A word counts where a name's words begin ("ModifyDate",
// "dateCreated"), never inside one ("Update", "Opacity").
unsigned groupsByName(std::string_view name) {
    // Only the first letter is lowered, and that form counts only at the start of the name:
    // "dateCreated" begins with "date" and matches, "Update" merely contains it and does not.
    auto word = [&](std::string_view w) {
        std::string lower(w);
        lower[0] = char(std::tolower((unsigned char)lower[0]));
        return name.find(w) != std::string_view::npos || name.rfind(lower, 0) == 0;
    };
    // For words too common to look for inside a name: searching for "Time" would make a date of
    // "ExposureTime", and "State" has the same problem.
    auto is = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    unsigned groups = 0;
    if (name == "when" || word("Date") || word("TimeCreated") || word("TimeStamp") || word("TimeZone") ||
        is({"Time", "time", "CreationTime", "CreateTime", "ModifyTime"}))
        groups |= xmpDateTime;
    // A time zone sets the date bit above and the location bit here, so switching off either group
    // removes it. "SubjectLocation" is left out because it is a position within the image, not on
    // the map.
    if (word("City") || word("Country") || word("Province") || is({"State", "state", "ProvinceState"}) ||
        word("WorldRegion") || word("Latitude") || word("Longitude") || word("Altitude") || word("GPS") ||
        word("TimeZone") || ((word("Location") || word("SubLocation")) && !word("SubjectLocation")))
        groups |= xmpLocation;
    // Two bits again: an owner's name goes when the author or the camera group is off.
    if (word("OwnerName")) groups |= xmpAuthor | xmpCamera;
    return groups;
}

// The groups the last step of a node's key names (a struct's field, an array item's field): the
// creator's own contact address is the author's, not a place of the picture.
unsigned leafGroups(std::string_view key) {
    // A key that is its own property has no inner step; xmpGroups already judges its name.
    if (xmpProperty(key) == key) return 0;
    std::string_view leaf = xmpLeafName(key);
    if (leaf.rfind("Iptc4xmpCore:Ci", 0) == 0) return 0;
    // The leaf may carry a namespace prefix. Without a colon find() gives npos, and npos + 1 wraps
    // to 0, so the whole leaf is used.
    return groupsByName(leaf.substr(leaf.find(':') + 1));
}

// Judges a node by the property it belongs to, so the parts of a struct share its groups:
// "Xmp.tiff.Make" splits into "tiff" and "Make" and gives xmpCamera. The fixed lists come first
// and groupsByName adds what the name says. A result of 0 means no group claims the key;
// filteredXMP then keeps it only with `other` on.
unsigned xmpGroups(std::string_view key) {
    if (key.substr(0, 4) != "Xmp.") return 0;
    std::string_view property = xmpProperty(key).substr(4);
    auto dot = property.find('.');
    if (dot == std::string_view::npos) return 0;
    std::string_view prefix = property.substr(0, dot);
    std::string_view name = property.substr(dot + 1);
    auto is = [&](std::string_view p, std::initializer_list<std::string_view> names) {
        return prefix == p && std::find(names.begin(), names.end(), name) != names.end();
    };
    unsigned groups = 0;
    if (isXmpLocationKey(key)) groups |= xmpLocation;
    // The whole aux namespace counts as camera data, so "Xmp.aux.OwnerName" ends up in both the
    // camera and the author group.
    if (is("tiff", {"Make", "Model"}) || prefix == "aux" ||
        is("exifEX", {"BodySerialNumber", "LensSpecification", "LensMake", "LensModel", "LensSerialNumber", "CameraOwnerName"}))
        groups |= xmpCamera;
    if (is("exif", {"DateTimeOriginal", "DateTimeDigitized", "GPSTimeStamp"}) ||
        is("xmp", {"CreateDate", "ModifyDate", "MetadataDate"}) || is("photoshop", {"DateCreated"}) ||
        is("tiff", {"DateTime"}))
        groups |= xmpDateTime;
    if (is("dc", {"creator", "rights"}) || prefix == "xmpRights" || prefix == "plus" ||
        is("photoshop", {"AuthorsPosition", "Credit", "Source", "CaptionWriter"}) || is("iptc", {"CreatorContactInfo"}) ||
        is("exifEX", {"CameraOwnerName"}) || is("aux", {"OwnerName"}) || is("tiff", {"Artist", "Copyright"}))
        groups |= xmpAuthor;
    if (is("tiff", {"Orientation", "XResolution", "YResolution", "ResolutionUnit"})) groups |= xmpBase;
    else groups |= groupsByName(name);
    return groups;
}

// The pixels of every output are converted to sRGB: what described the source's colour no longer
// holds (orientation is reset for the same reason: the pixels are turned upright).
void describeConvertedPixels(PropertyDict& result) {
    // Only values already there are changed. In Exif an orientation of 1 means upright and a
    // colour space of 1 means sRGB.
    if (result.contains(std::string(kCGImagePropertyOrientation))) result[std::string(kCGImagePropertyOrientation)] = 1;
    setToOneIfPresent(result, kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFOrientation);
    setToOneIfPresent(result, kCGImagePropertyExifDictionary, kCGImagePropertyExifColorSpace);
    removeKeyList(result, {{kCGImagePropertyTIFFDictionary, "WhitePoint"},
                           {kCGImagePropertyTIFFDictionary, "PrimaryChromaticities"},
                           {kCGImagePropertyTIFFDictionary, "TransferFunction"},
                           {kCGImagePropertyExifDictionary, "Gamma"}});
    eraseXmpProperties(result, {"Xmp.photoshop.ICCProfile", "Xmp.photoshop.ICCProfileName", "Xmp.tiff.WhitePoint",
                                "Xmp.tiff.PrimaryChromaticities", "Xmp.tiff.TransferFunction"});
    if (!nestedDict(result, kPluffPropertyXMPDictionary)) return;
    PropertyDict& xmp = result[std::string(kPluffPropertyXMPDictionary)];
    // XMP values are set as text here, unlike the number 1 in the dictionaries above.
    if (xmp.contains("Xmp.tiff.Orientation")) xmp["Xmp.tiff.Orientation"] = "1";
    if (xmp.contains("Xmp.exif.ColorSpace")) xmp["Xmp.exif.ColorSpace"] = "1";
}

// Keeps an XMP property when `other` is on and none of its groups is off, or when `other` is off
// and it is a base property or all its groups are on (a group that is off wins). A node inside a
// struct also goes when what its own name says is off (an edit's time with the date removed).
PropertyDict filteredXMP(const PropertyDict& xmp, unsigned kept, bool other) {
    PropertyDict out = PropertyDict::object();
    for (auto it = xmp.begin(); it != xmp.end(); ++it) {
        const unsigned all = xmpGroups(it.key());
        // The base bit is no switch and never appears in `kept`, so leaving it in would make each
        // base property look switched off.
        unsigned groups = all & ~xmpBase;
        // The GPS time stamp is kept with the date as its twin in the GPS dictionary is.
        if (!other && xmpProperty(it.key()) == "Xmp.exif.GPSTimeStamp") groups &= ~xmpLocation;
        const bool base = all & xmpBase;
        // Worked example with `other` on: everything but the date kept is 1 | 2 | 8 = 11, and
        // "Xmp.xmp.ModifyDate" has the bit 4. 4 & ~11 is 4, so it goes. An owner's name with 2 | 8
        // and only the camera kept leaves 8 and goes as well.
        bool keep = other ? (groups & ~kept) == 0 : (base || (groups != 0 && (groups & ~kept) == 0));
        // Applied last and without regard to `other`, so a field inside a struct can be dropped
        // although the struct's own property is kept.
        if ((leafGroups(it.key()) & ~kept) != 0) keep = false;
        if (keep) out[it.key()] = it.value();
    }
    return out;
}

// Maker-note entries (exiv2's group and tag names) that hold what another group stands for:
// capture dates and time zones, places, owners. A name ending in "." stands for its whole group.
struct MakerNoteEntries {
    unsigned groups;
    std::initializer_list<std::string_view> names;
};
// An entry listed under several bits goes as soon as one of those groups is off. The names leave
// out the leading "Exif.", and none may be empty, since makerNoteEntryGroups reads their last
// character.
const MakerNoteEntries makerNoteEntries[] = {
    {xmpDateTime,
     {"Canon.TimeInfo", "MinoltaCsOld.MinoltaDate", "MinoltaCsOld.MinoltaTime", "MinoltaCsNew.MinoltaDate",
      "MinoltaCsNew.MinoltaTime", "Sony1MltCsOld.MinoltaDate", "Sony1MltCsOld.MinoltaTime", "Sony1MltCsNew.MinoltaDate",
      "Sony1MltCsNew.MinoltaTime", "Sony2010e.SonyDateTime", "Pentax.Date", "Pentax.Time", "PentaxDng.Date",
      "PentaxDng.Time", "NikonPreview.DateTime", "NikonPreview.DateTimeOriginal", "NikonPreview.PreviewDateTime",
      "SamsungPreview.DateTime", "SamsungPreview.DateTimeOriginal", "SamsungPreview.PreviewDateTime"}},
    // Time zones and world-time settings tell both when and where.
    {xmpDateTime | xmpLocation,
     {"CanonTi.", "Nikon3.WorldTime", "NikonWt.", "NikonPreview.TimeZoneOffset", "SamsungPreview.TimeZoneOffset",
      "Pentax.HometownDST", "Pentax.DestinationDST", "PentaxDng.HometownDST", "PentaxDng.DestinationDST",
      "Panasonic.WorldTimeLocation"}},
    {xmpLocation,
     {"Pentax.Location", "PentaxDng.Location", "Panasonic.Location", "Panasonic.Country", "Panasonic.City",
      "Panasonic.City2", "Casio2.HometownCity", "Samsung2.LocalLocationName", "Samsung2.LocationName",
      "NikonPreview.GPSTag", "SamsungPreview.GPSTag"}},
    {xmpAuthor,
     {"Canon.OwnerName", "NikonPreview.Artist", "NikonPreview.Copyright", "NikonPreview.XPAuthor",
      "NikonPreview.ProfileCopyright", "SamsungPreview.Artist", "SamsungPreview.Copyright", "SamsungPreview.XPAuthor",
      "SamsungPreview.ProfileCopyright"}},
};

// "Exif.Canon.OwnerName" is looked up as "Canon.OwnerName" and gives xmpAuthor; "CanonTi." matches
// every key of that group by its beginning. Bits from all matching rows are joined, and a key
// found nowhere gives 0, which filterMakerNotes leaves alone.
unsigned makerNoteEntryGroups(std::string_view key) {
    if (key.rfind("Exif.", 0) != 0) return 0;
    const std::string_view name = key.substr(5);
    unsigned groups = 0;
    for (const auto& entries : makerNoteEntries)
        for (std::string_view n : entries.names)
            if (n.back() == '.' ? name.rfind(n, 0) == 0 : name == n) groups |= entries.groups;
    return groups;
}

// The camera group is kept while another group is off: the maker's notes lose the entries of that
// group, so a switch that removes something removes it there too. A maker's note kept only as its
// bytes cannot be looked into and goes whole.
void filterMakerNotes(PropertyDict& result, unsigned kept) {
    constexpr unsigned looked = xmpDateTime | xmpLocation | xmpAuthor;
    // With date, location and author all kept there is nothing to look for, and even the raw note
    // stays. With only the date off, kept is 11 and 13 & ~11 = 4, so filtering goes on.
    if ((looked & ~kept) == 0) return;
    removeKeyList(result, {{kCGImagePropertyExifDictionary, kCGImagePropertyExifMakerNote}});
    if (!nestedDict(result, kPluffPropertyMakerNoteDictionary)) return;
    PropertyDict& notes = result[std::string(kPluffPropertyMakerNoteDictionary)];
    std::vector<std::string> doomed;
    for (auto it = notes.begin(); it != notes.end(); ++it)
        if ((makerNoteEntryGroups(it.key()) & ~kept) != 0) doomed.push_back(it.key());
    for (const auto& key : doomed) notes.erase(key);
    // A byte order alone describes notes that are no longer there, so the dictionary goes with its
    // last real entry.
    if (notes.empty() || (notes.size() == 1 && notes.contains("Exif.MakerNote.ByteOrder")))
        result.erase(std::string(kPluffPropertyMakerNoteDictionary));
}

// A missing or null key takes the fallback, but any other type throws, so a damaged switch is
// never silently read as on or off.
bool readFlag(const Json& j, const char* key, bool fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throwDecoding(key, "expected a Boolean");
    return it->get<bool>();
}

} // namespace

std::string_view toString(MetadataMode mode) {
    for (auto& [m, name] : modeNames)
        if (m == mode) return name;
    return {};
}

// The match is exact, including case. from_json relies on an unknown name giving nothing: the mode
// then follows from the switches.
std::optional<MetadataMode> metadataModeFromString(std::string_view text) {
    for (auto& [m, name] : modeNames)
        if (name == text) return m;
    return std::nullopt;
}

// The list is built on the first call and shared from then on, as are the four lists below. The
// GPS dictionary is a single top-level entry, so removing or copying this group takes all of it,
// including the time stamps dateTimeKeys lists on their own. The IPTC dictionary also holds dates
// and authors, so its place names are listed one by one.
const MetadataKeyList& MetadataParams::locationKeys() {
    static const MetadataKeyList keys = joined(
        {topLevel({kCGImagePropertyGPSDictionary}),
         inDict(kCGImagePropertyIPTCDictionary,
                {kCGImagePropertyIPTCSubLocation, kCGImagePropertyIPTCCity, kCGImagePropertyIPTCProvinceState,
                 kCGImagePropertyIPTCCountryPrimaryLocationName, kCGImagePropertyIPTCCountryPrimaryLocationCode})});
    return keys;
}

// The maker dictionaries named here are not the full set: removeMakerData and copyMakerData handle
// the others by prefix. The camera owner's name is also in authorKeys, so it survives only when
// both groups are kept, whichever way processMetadata builds its result.
const MetadataKeyList& MetadataParams::cameraKeys() {
    static const MetadataKeyList keys = joined(
        {topLevel({kCGImagePropertyMakerAppleDictionary, kCGImagePropertyMakerCanonDictionary,
                   kCGImagePropertyMakerFujiDictionary, kCGImagePropertyMakerMinoltaDictionary,
                   kCGImagePropertyMakerNikonDictionary, kCGImagePropertyMakerOlympusDictionary,
                   kCGImagePropertyMakerPentaxDictionary}),
         inDict(kCGImagePropertyExifDictionary,
                {kCGImagePropertyExifCameraOwnerName, kCGImagePropertyExifBodySerialNumber,
                 kCGImagePropertyExifLensSpecification, kCGImagePropertyExifLensMake, kCGImagePropertyExifLensModel,
                 kCGImagePropertyExifLensSerialNumber}),
         inDict(kCGImagePropertyExifAuxDictionary,
                {kCGImagePropertyExifAuxLensInfo, kCGImagePropertyExifAuxLensModel, kCGImagePropertyExifAuxSerialNumber,
                 kCGImagePropertyExifAuxLensID, kCGImagePropertyExifAuxLensSerialNumber,
                 kCGImagePropertyExifAuxImageNumber, kCGImagePropertyExifAuxOwnerName, kCGImagePropertyExifAuxFirmware}),
         inDict(kCGImagePropertyDNGDictionary,
                {kCGImagePropertyDNGUniqueCameraModel, kCGImagePropertyDNGLocalizedCameraModel,
                 kCGImagePropertyDNGCameraSerialNumber, kCGImagePropertyDNGLensInfo}),
         inDict(kCGImagePropertyTIFFDictionary, {kCGImagePropertyTIFFMake, kCGImagePropertyTIFFModel}),
         // The Exif camera tags as some programs put them in IFD0, where exiv2 knows them by number.
         inDict(kCGImagePropertyTIFFDictionary, {"0xa430", "0xa431", "0xa432", "0xa433", "0xa434", "0xa435"}),
         // The text chunk in which cameras and scanners name themselves.
         inDict(kCGImagePropertyPNGDictionary, {kPluffPropertyPNGSource}),
         inDict(kCGImagePropertyCIFFDictionary,
                {kCGImagePropertyCIFFDescription, kCGImagePropertyCIFFFirmware, kCGImagePropertyCIFFOwnerName,
                 kCGImagePropertyCIFFCameraSerialNumber, kCGImagePropertyCIFFLensModel, kCGImagePropertyCIFFLensMaxMM,
                 kCGImagePropertyCIFFLensMinMM, kCGImagePropertyCIFFWhiteBalanceIndex,
                 kCGImagePropertyCIFFFlashExposureComp, kCGImagePropertyCIFFMeasuredEV})});
    return keys;
}

// The GPS stamps are listed inside their dictionary, not with it. With `other` and the location
// off and the date on, the result therefore has a GPS dictionary holding just these two keys and
// no position.
const MetadataKeyList& MetadataParams::dateTimeKeys() {
    static const MetadataKeyList keys = joined(
        {inDict(kCGImagePropertyExifDictionary,
                {kCGImagePropertyExifDateTimeOriginal, kCGImagePropertyExifDateTimeDigitized,
                 kCGImagePropertyExifSubsecTime, kCGImagePropertyExifSubsecTimeOriginal,
                 kCGImagePropertyExifSubsecTimeDigitized, kCGImagePropertyExifOffsetTime,
                 kCGImagePropertyExifOffsetTimeOriginal, kCGImagePropertyExifOffsetTimeDigitized}),
         inDict(kCGImagePropertyTIFFDictionary, {kCGImagePropertyTIFFDateTime}),
         inDict(kCGImagePropertyGPSDictionary, {kCGImagePropertyGPSDateStamp, kCGImagePropertyGPSTimeStamp}),
         inDict(kCGImagePropertyIPTCDictionary,
                {kCGImagePropertyIPTCDateCreated, kCGImagePropertyIPTCTimeCreated,
                 kCGImagePropertyIPTCDigitalCreationDate, kCGImagePropertyIPTCDigitalCreationTime,
                 kCGImagePropertyIPTCReleaseDate, kCGImagePropertyIPTCReleaseTime, kCGImagePropertyIPTCExpirationDate,
                 kCGImagePropertyIPTCExpirationTime}),
         inDict(kCGImagePropertyPNGDictionary, {kCGImagePropertyPNGCreationTime, kCGImagePropertyPNGModificationTime})});
    return keys;
}

const MetadataKeyList& MetadataParams::authorKeys() {
    static const MetadataKeyList keys = joined(
        {inDict(kCGImagePropertyTIFFDictionary, {kCGImagePropertyTIFFArtist, kCGImagePropertyTIFFCopyright}),
         inDict(kCGImagePropertyIPTCDictionary,
                {kCGImagePropertyIPTCByline, kCGImagePropertyIPTCBylineTitle, kCGImagePropertyIPTCCopyrightNotice,
                 kCGImagePropertyIPTCCredit, kCGImagePropertyIPTCSource, kCGImagePropertyIPTCContact,
                 kCGImagePropertyIPTCCreatorContactInfo, kCGImagePropertyIPTCRightsUsageTerms}),
         inDict(kCGImagePropertyPNGDictionary, {kCGImagePropertyPNGAuthor, kCGImagePropertyPNGCopyright}),
         inDict(kCGImagePropertyExifDictionary, {kCGImagePropertyExifCameraOwnerName}),
         // Windows' author tag, which goes where its XMP twin dc:creator goes.
         inDict(kCGImagePropertyTIFFDictionary, {kPluffPropertyTIFFXPAuthor}),
         // The owner in IFD0 (see cameraKeys) and the IPTC writer or editor, a person.
         inDict(kCGImagePropertyTIFFDictionary, {"0xa430"}),
         inDict(kCGImagePropertyIPTCDictionary, {kPluffPropertyIPTCWriterEditor})});
    return keys;
}

// Used only when `other` is off: these values are copied whatever the switches say. The
// orientation copied here is still the source's, and describeConvertedPixels corrects it later.
const MetadataKeyList& MetadataParams::baseKeys() {
    static const MetadataKeyList keys =
        joined({topLevel({kCGImagePropertyOrientation, kCGImagePropertyDPIWidth, kCGImagePropertyDPIHeight,
                          kCGImagePropertyColorModel, kCGImagePropertyProfileName}),
                inDict(kCGImagePropertyTIFFDictionary, {kCGImagePropertyTIFFOrientation})});
    return keys;
}

void removeKeyList(PropertyDict& dict, const MetadataKeyList& keys) {
    if (!dict.is_object()) return;
    for (const auto& k : keys) {
        if (!k.dict) {
            dict.erase(std::string(k.key));
            continue;
        }
        // Without this test the [] below would add an empty dictionary for each key that was never
        // there.
        if (!nestedDict(dict, *k.dict)) continue;
        PropertyDict& nested = dict[std::string(*k.dict)];
        nested.erase(std::string(k.key));
        // No empty dictionaries are left behind: taking Make and Model from a TIFF dictionary that
        // holds nothing else removes the dictionary as well.
        if (nested.empty()) dict.erase(std::string(*k.dict));
    }
}

// Adds to the target and leaves its other keys alone. A key the source lacks is skipped, so no
// nulls appear.
void copyKeyList(const PropertyDict& source, PropertyDict& target, const MetadataKeyList& keys) {
    if (!source.is_object()) return;
    if (!target.is_object()) target = PropertyDict::object();
    for (const auto& k : keys) {
        if (!k.dict) {
            auto it = source.find(std::string(k.key));
            if (it != source.end()) target[std::string(k.key)] = *it;
            continue;
        }
        auto value = valueForCFKey(source, k.key, *k.dict);
        if (!value) continue;
        // The sub-dictionary is made only once there is a value for it, so a group without any
        // match leaves no empty dictionary.
        if (!nestedDict(target, *k.dict)) target[std::string(*k.dict)] = PropertyDict::object();
        target[std::string(*k.dict)][std::string(k.key)] = std::move(*value);
    }
}

// A chosen mode wins over the switches. Without one, all on means keepAll, all off means removeAll
// and any mix means custom; `replace` never follows from the switches and has to be chosen.
MetadataMode MetadataParams::mode() const {
    if (chosenMode_) return *chosenMode_;
    if (gps && camera && dateTime && author && other) return MetadataMode::keepAll;
    if (!gps && !camera && !dateTime && !author && !other) return MetadataMode::removeAll;
    return MetadataMode::custom;
}

// Tells whether anything of the source is kept. It is false for `replace`, although that mode may
// write new values. A custom mode with every switch off can only come from an explicit choice and
// counts as not enabled.
bool MetadataParams::enabled() const {
    switch (mode()) {
    case MetadataMode::keepAll: return true;
    case MetadataMode::custom: return gps || camera || dateTime || author || other;
    default: return false;
    }
}

// Overwrites the single switches, so turning it off and on again ends with everything kept and not
// with the earlier mix.
void MetadataParams::setEnabled(bool on) { keep(on, on, on, on, on); }

void MetadataParams::keep(bool g, bool c, bool d, bool a, bool o) {
    gps = g;
    camera = c;
    dateTime = d;
    author = a;
    other = o;
    // An old choice would otherwise go on overriding the switches just set.
    chosenMode_.reset();
}

// removeAll writes no fields, so values entered there would be lost. `replace` still drops
// everything from the source but lets them be written. The switches stay as they are, and other
// modes are not touched.
void MetadataParams::makeRoomForWrites() {
    if (mode() == MetadataMode::removeAll && !write.isEmpty()) chosenMode_ = MetadataMode::replace;
}

bool MetadataParams::writesFields() const {
    MetadataMode m = mode();
    return m == MetadataMode::replace || m == MetadataMode::custom;
}

bool MetadataParams::removesKeywords() const {
    if (write.keywordsMode != MetadataWriteParams::KeywordsMode::remove) return false;
    MetadataMode m = mode();
    // Keywords belong to none of the four groups, so they come through only with `other` on or in
    // keepAll. In the remaining cases processMetadata has already left them out.
    return m == MetadataMode::keepAll || (m == MetadataMode::custom && other);
}

// In `replace` and `custom` any field to write counts, and with none the removal of keywords still
// does. In keepAll only the date and location settings and the keyword removal are looked at;
// other fields in `write` have no effect there.
bool MetadataParams::writesValues() const {
    if (writesFields()) return write.isEmpty() ? removesKeywords() : true;
    if (mode() == MetadataMode::keepAll) {
        if (write.date.mode != MetadataDateParams::Mode::keep || write.location.mode != MetadataLocationParams::Mode::keep)
            return true;
        return removesKeywords();
    }
    return false;
}

// Compares the resulting mode and not how it came about, so a chosen keepAll with every switch on
// equals the same switches without a choice, although to_json writes a "mode" key for only one of
// them.
bool MetadataParams::matchesIgnoringWrittenValues(const MetadataParams& o) const {
    return mode() == o.mode() && gps == o.gps && camera == o.camera && dateTime == o.dateTime && author == o.author &&
           other == o.other;
}

bool MetadataParams::operator==(const MetadataParams& o) const { return matchesIgnoringWrittenValues(o) && write == o.write; }

PropertyDict MetadataParams::processMetadata(const PropertyDict& source, bool redacted) const {
    MetadataMode m = mode();
    bool anyFlag = gps || camera || dateTime || author || other;
    // Nothing of the source is to be kept, or there is nothing to read. This comes before the
    // redaction step, so the result is then a plain empty object without the keys redactionSafe
    // adds.
    if (m == MetadataMode::removeAll || m == MetadataMode::replace || (m == MetadataMode::custom && !anyFlag) ||
        !source.is_object())
        return PropertyDict::object();
    // The usual filter runs first and redaction narrows its result; passing false ends the
    // recursion after one step.
    if (redacted) return redactionSafe(processMetadata(source, false));

    // A chosen keepAll holds even if single switches are off, so from here on the keep values are
    // used in place of the members.
    bool all = m == MetadataMode::keepAll;
    bool keepGps = all || gps, keepCamera = all || camera, keepDate = all || dateTime, keepAuthor = all || author;
    bool keepOther = all || other;
    const std::pair<bool, const MetadataKeyList*> groups[] = {
        {keepGps, &locationKeys()}, {keepCamera, &cameraKeys()}, {keepDate, &dateTimeKeys()}, {keepAuthor, &authorKeys()}};
    // The same decisions as a mask for XMP and maker notes: location and date kept gives 1 | 4 =
    // 5. `other` has no bit and is passed separately.
    unsigned keptXmp = (keepGps ? xmpLocation : 0) | (keepCamera ? xmpCamera : 0) | (keepDate ? xmpDateTime : 0) |
                       (keepAuthor ? xmpAuthor : 0);

    PropertyDict result;
    if (keepOther) {
        // Taking away from a full copy keeps entries no list knows, which is what `other` stands
        // for.
        result = source;
        for (const auto& [on, keys] : groups)
            if (!on) removeKeyList(result, *keys);
        // cameraKeys names only some makers, and the raw note is not in it either.
        if (!keepCamera) removeMakerData(result);
    } else {
        // Here an entry no list knows is dropped, because only listed keys are copied over.
        result = PropertyDict::object();
        copyKeyList(source, result, baseKeys());
        for (const auto& [on, keys] : groups)
            if (on) copyKeyList(source, result, *keys);
        if (keepCamera) copyMakerData(source, result);
        // What a group that is off lists goes also where a kept group lists it: the GPS time
        // stamps from the kept GPS dictionary with the date off, the owner from the camera's tags
        // with the author off. (A whole dictionary a group removes stays: the GPS dictionary
        // holds the time stamps of a kept date.)
        for (const auto& [on, keys] : groups) {
            if (on) continue;
            MetadataKeyList inside;
            // Only entries inside a dictionary are taken. With the location off and the date on,
            // the top-level GPS entry would otherwise delete the time stamps just copied.
            for (const auto& k : *keys)
                if (k.dict) inside.push_back(k);
            removeKeyList(result, inside);
        }
    }
    // Has to follow both branches, since each may have brought in whole maker notes. With the
    // camera group off they were removed or never copied.
    if (keepCamera) filterMakerNotes(result, keptXmp);
    // Filtered from the source and not from the result: with `other` on, the result still holds
    // the full XMP copy, which is replaced here, or erased when nothing passes the filter.
    if (const PropertyDict* xmp = nestedDict(source, kPluffPropertyXMPDictionary)) {
        PropertyDict filtered = filteredXMP(*xmp, keptXmp, keepOther);
        if (filtered.empty()) result.erase(std::string(kPluffPropertyXMPDictionary));
        else result[std::string(kPluffPropertyXMPDictionary)] = std::move(filtered);
    }

    // Must come last: the XMP put in just above still carries the source's orientation and colour
    // space.
    describeConvertedPixels(result);
    return result;
}

PropertyDict MetadataParams::redactionSafe(const PropertyDict& dict) {
    // An empty dictionary is returned as it is, so the two options below do not turn "no metadata"
    // into something to write.
    if (!dict.is_object() || dict.empty()) return dict;
    PropertyDict result = dict;
    removeMakerData(result);
    // A thumbnail taken over from the source could still show the picture as it was before
    // redaction. XMP goes whole, whatever the switches kept of it.
    removeKeyList(result, topLevel({kCGImagePropertyThumbnailImages, kCGImagePropertyImages, kPluffPropertyXMPDictionary}));
    removeKeyList(result, inDict(kCGImagePropertyExifDictionary, {kCGImagePropertyExifSubjectArea,
                                                                  kCGImagePropertyExifSubjectLocation,
                                                                  kCGImagePropertyExifMakerNote}));
    // These two are ImageIO destination options rather than picture properties: they ask the
    // writer to leave out XMP and to embed no thumbnail.
    result[std::string(kCGImageMetadataShouldExcludeXMP)] = true;
    result[std::string(kCGImageDestinationEmbedThumbnail)] = false;
    return result;
}

// "enabled" is derived, but from_json needs it when there is no "mode". "mode" is written only for
// an explicit choice, so a mode that follows from the switches still does after reading. "write"
// is left out while it equals the default.
void to_json(Json& j, const MetadataParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled();
    j["gps"] = p.gps;
    j["camera"] = p.camera;
    j["dateTime"] = p.dateTime;
    j["author"] = p.author;
    j["other"] = p.other;
    if (auto chosen = p.chosenMode()) j["mode"] = toString(*chosen);
    if (!(p.write == MetadataWriteParams())) j["write"] = p.write;
}

void from_json(const Json& j, MetadataParams& p) {
    requireObject(j, "MetadataParams");
    MetadataParams r;
    // The presence of the key decides, even if its value is null or unknown: each missing switch
    // is then read as off.
    if (j.contains("mode")) {
        r.gps = readFlag(j, "gps", false);
        r.camera = readFlag(j, "camera", false);
        r.dateTime = readFlag(j, "dateTime", false);
        r.author = readFlag(j, "author", false);
        r.other = readFlag(j, "other", false);
    } else if (readFlag(j, "enabled", false)) {
        // Without "mode", enabled settings must state both of these; a missing or null one throws
        // instead of guessing what to keep. The three switches below may be missing and then count
        // as on. If "enabled" is false, no switch is read and r keeps its defaults.
        for (const char* key : {"gps", "camera"}) {
            auto it = j.find(key);
            if (it == j.end() || it->is_null()) throwDecoding(key, "missing key");
        }
        r.gps = readFlag(j, "gps", false);
        r.camera = readFlag(j, "camera", false);
        r.dateTime = readFlag(j, "dateTime", true);
        r.author = readFlag(j, "author", true);
        r.other = readFlag(j, "other", true);
    }
    if (auto it = j.find("mode"); it != j.end() && it->is_string()) r.chosenMode_ = metadataModeFromString(it->get<std::string>());
    if (auto it = j.find("write"); it != j.end()) {
        // Written values that cannot be read do not spoil the rest: get() throws before the
        // assignment, so r.write keeps its default while the switches stand.
        try {
            r.write = it->get<MetadataWriteParams>();
        } catch (...) {
        }
    }
    // Assigned only at the end, so p is unchanged when a switch or a missing key throws.
    p = std::move(r);
}

} // namespace pluff

// Turning a property dictionary into Exif, IPTC and XMP with exiv2, and putting them into
// encoded files of each format.

#include "PluffCore/Metadata/EncodedImageIO.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Metadata/Exiv2Access.h"
#include "PluffCore/Metadata/MetadataDate.h"
#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/MetadataNames.h"
#include "PluffCore/Metadata/MetadataParams.h"
#include "PluffCore/Metadata/XmpKeys.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>

namespace pluff::EncodedImageIO {

namespace {

// How the maker's notes go into the Exif: rebuilt by exiv2 from their decoded tags (the bytes when
// exiv2 did not decode them), as the bytes the source held, or not at all.
enum class MakerNoteForm { decoded, raw, none };

// Declared ahead of its definition because addingJPEGMetadata calls it first. `form` is only where
// the attempts start: when an encoding fails, it goes on to the plainer forms by itself.
std::optional<Bytes> exifBytes(const PropertyDict& metadata, std::optional<PixelSize64> pixelSize, MakerNoteForm form);

// Null, arrays and objects give an empty text, which callers treat as no value. Booleans become
// "1" and "0", so a true flag still reads as a number later.
std::string textOf(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number_float()) {
        std::ostringstream out;
        // The classic locale keeps the decimal point a dot whatever locale the program runs in.
        // The stream's default precision applies, so 1.23456789 comes out as "1.23457".
        out.imbue(std::locale::classic());
        out << v.get<double>();
        return out.str();
    }
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    return {};
}

// A scalar gives one text, and an array one text for each item that is not itself a list or an
// object. A lone null gives no text, but a null inside an array gives an empty one, so callers
// still have to test for empty texts.
std::vector<std::string> textsOf(const Json& v) {
    std::vector<std::string> out;
    if (v.is_array()) {
        for (const auto& item : v)
            if (!item.is_object() && !item.is_array()) out.push_back(textOf(item));
    } else if (!v.is_object() && !v.is_null()) {
        out.push_back(textOf(v));
    }
    return out;
}

// The length is taken from the string, so a zero byte inside a packet does not cut it short.
ByteSpan bytesOf(const std::string& text) {
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A text counts when it begins with a number: "2.8 mm" gives 2.8 and "mm" gives nothing. Booleans
// are not numbers here.
std::optional<double> numberOf(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        std::istringstream in(v.get<std::string>());
        in.imbue(std::locale::classic());
        double d;
        if (in >> d) return d;
    }
    return std::nullopt;
}

// A value as an exact-enough rational "n/d", its numerator at most `largest` (2^31 − 1 for signed
// rationals, 2^32 − 1 for unsigned ones).
std::string rationalText(double v, double largest = 2147483647.0) {
    // Infinity and NaN both turn into zero, so a caller for whom zero would be a false value has
    // to test first, as addGPS does for its coordinates.
    if (!std::isfinite(v)) return "0/1";
    bool negative = v < 0;
    double a = std::fabs(v);
    std::int64_t den = 1;
    while (den < 1000000 && std::fabs(a * double(den) - std::round(a * double(den))) > 1e-9) den *= 10;
    // The denominator is now the first power of ten that makes the value whole within 1e-9, or a
    // million when none does: 2.8 stops at 10 with the numerator 28.
    double num = std::round(a * double(den));
    // Precision is given up to fit the range. 5000.123456 wants 5000123456/1000000, which is over
    // the signed limit, so it becomes 500012346/100000 and, reduced below, 250006173/50000.
    while (num > largest && den > 1) {
        den /= 10;
        num = std::round(a * double(den));
    }
    // Reached with the denominator already at 1: a value beyond the range is held at the largest
    // numerator.
    if (num > largest) num = largest;
    std::int64_t n = std::int64_t(num);
    // Reduces 28/10 to 14/5. For a zero numerator the gcd is the denominator itself, which gives
    // 0/1.
    std::int64_t g = std::gcd(n, den);
    if (g > 1) {
        n /= g;
        den /= g;
    }
    return (negative ? "-" : "") + std::to_string(n) + "/" + std::to_string(den);
}

// Sets `key` from a dictionary value by the tag's own type; false when the value does not fit.
bool setExif(Exiv2::ExifData& exif, const std::string& key, const Json& value) {
    // Keys are built from dictionary names unchecked, and exiv2 throws for a tag it does not know.
    // The catch turns that into false, so an unknown name costs only itself.
    try {
        Exiv2::ExifKey k(key);
        // The tag's type decides how the value is read, not the JSON type: for a rational tag, the
        // text "2.8" and the number 2.8 both become 14/5.
        Exiv2::TypeId type = k.defaultTypeId();
        if (type == Exiv2::invalidTypeId) return false;
        std::string text;
        if (type == Exiv2::undefined) {
            // Undefined bytes travel as their byte values (SceneType 1, CFAPattern 2 0 2 0 0 1 1 2).
            for (const auto& item : value.is_array() ? value : Json::array({value})) {
                // One item that is not a byte refuses the whole tag, since leaving it out would
                // shift the bytes after it.
                if (!item.is_number_integer() || item.get<long long>() < 0 || item.get<long long>() > 255) return false;
                text += (text.empty() ? "" : " ") + std::to_string(item.get<long long>());
            }
            if (text.empty()) return false;
        } else if (type == Exiv2::asciiString || type == Exiv2::comment) {
            // These tags hold a single text, so only the first of a list is used.
            text = value.is_array() ? (textsOf(value).empty() ? "" : textsOf(value).front()) : textOf(value);
            if (text.empty()) return false;
            // A comment states its character set: ASCII when it can, else UCS-2.
            if (type == Exiv2::comment) {
                // The cast matters where char is signed: bytes of 0x80 and above would be negative
                // there and pass as ASCII.
                const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
                text = (ascii ? "charset=Ascii " : "charset=Unicode ") + text;
            }
        } else {
            std::vector<std::string> parts;
            // A single value is wrapped into a list of one, so that scalars and lists take the
            // same path.
            for (const auto& item : value.is_array() ? value : Json::array({value})) {
                auto n = numberOf(item);
                // As with bytes, a component that is no number refuses the whole tag, because the
                // place of each component carries its meaning.
                if (!n) return false;
                if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
                    if (type == Exiv2::unsignedRational && *n < 0) return false;
                    parts.push_back(type == Exiv2::unsignedRational ? rationalText(*n, 4294967295.0) : rationalText(*n));
                } else {
                    // Integer tags take the nearest whole number, with halves going away from
                    // zero: 2.5 is stored as 3.
                    parts.push_back(std::to_string(std::llround(*n)));
                }
            }
            for (const auto& p : parts) text += (text.empty() ? "" : " ") + p;
            if (text.empty()) return false;
        }
        auto v = Exiv2::Value::create(type);
        if (v->read(text) != 0) return false;
        // exiv2 appends here and does not look for an earlier entry with the same key. Callers
        // that only fill gaps therefore ask findKey first.
        exif.add(k, v.get());
        return true;
    } catch (...) {
        return false;
    }
}

// Built on the first call and shared afterwards; the language makes that first build happen once
// even with several threads. std::less<> lets a lookup use a string view without making a string.
const std::map<std::string, std::string, std::less<>>& exifNameFixes() {
    static const auto fixes = [] {
        std::map<std::string, std::string, std::less<>> map;
        for (auto [key, tagName] : exifPropertyNameFixes) map.emplace(key, tagName);
        return map;
    }();
    return fixes;
}

// Exif tags never copied from a dictionary: the image's own structure, its size (stated afresh),
// maker notes (opaque) and anything that points elsewhere.
bool isSkippedExifName(std::string_view name) {
    // Names are matched exactly and without their group. The list is used in exifFrom on
    // dictionary names and again in tiffWithMetadata on finished tags, so a name added here is
    // kept out in both places.
    static const std::vector<std::string_view> skipped{
        "PixelXDimension", "PixelYDimension", "MakerNote", "ExifVersion", "FlashPixVersion", "ComponentsConfiguration",
        "InteroperabilityTag", "ExifTag", "GPSTag", "ImageWidth", "ImageLength", "BitsPerSample", "Compression",
        "PhotometricInterpretation", "StripOffsets", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
        "PlanarConfiguration", "TileWidth", "TileLength", "TileOffsets", "TileByteCounts", "ExtraSamples",
        "SampleFormat", "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "SubIFDs", "NewSubfileType",
        // One value per sample of the source's layout, which the output's samples need not match.
        "MinSampleValue", "MaxSampleValue", "SMinSampleValue", "SMaxSampleValue", "TransferRange",
        "0x0118", "0x0119", "0x0154", "0x0155", "0x0156",   // the same, as exiv2 names them by number
        "YCbCrCoefficients", "YCbCrSubSampling", "YCbCrPositioning", "ReferenceBlackWhite"};
    return std::find(skipped.begin(), skipped.end(), name) != skipped.end();
}

// Degrees as degrees and decimal minutes: "51/1 30441000/1000000 0/1".
std::string degreesText(double degrees) {
    // The sign is dropped because Exif keeps the hemisphere in separate reference tags. -33.25
    // gives "33/1 15/1 0/1": 33 whole degrees, then 0.25 times 60 minutes.
    double a = std::fabs(degrees);
    double whole = std::floor(a);
    return rationalText(whole) + " " + rationalText((a - whole) * 60) + " 0/1";
}

// Dictionary names lack the "GPS" that exiv2's tag names begin with, so it is put in front. Each
// entry has its own try, and one that cannot be read leaves the others in place.
void addGPS(Exiv2::ExifData& exif, const PropertyDict& gps) {
    bool any = false;
    for (auto it = gps.begin(); it != gps.end(); ++it) {
        const std::string& name = it.key();
        const Json& value = it.value();
        std::string key = "Exif.GPSInfo.GPS" + name;
        try {
            if (name == "Latitude" || name == "Longitude" || name == "DestLatitude" || name == "DestLongitude") {
                auto n = numberOf(value);
                // The finite test has to come before the conversion, because rationalText would
                // turn NaN into a real position at zero degrees.
                if (!n || !std::isfinite(*n)) continue;
                auto v = Exiv2::Value::create(Exiv2::unsignedRational);
                if (v->read(degreesText(*n)) == 0) {
                    exif.add(Exiv2::ExifKey(key), v.get());
                    any = true;
                }
            } else if (name == "TimeStamp") {
                int h = 0, m = 0;
                double s = 0;
                std::string t = textOf(value);
                // All three parts are required, and the seconds may have a fraction: "12:34:56.5"
                // is stored as 12/1 34/1 113/2.
                if (std::sscanf(t.c_str(), "%d:%d:%lf", &h, &m, &s) != 3 || h < 0 || m < 0 || s < 0) continue;
                auto v = Exiv2::Value::create(Exiv2::unsignedRational);
                if (v->read(rationalText(h) + " " + rationalText(m) + " " + rationalText(s)) == 0) {
                    exif.add(Exiv2::ExifKey(key), v.get());
                    any = true;
                }
            } else if (name == "Version") {
                // A version given by the source is ignored, as the one matching what is written
                // here is added at the end.
                continue;
            } else {
                // The call stands first so that it still runs once `any` is true; the other way
                // round, the short circuit would skip every later tag.
                any = setExif(exif, key, value) || any;
            }
        } catch (...) {
        }
    }
    // The version is added only beside a real tag. Otherwise a dictionary with nothing usable
    // would still produce a GPS directory.
    if (any) {
        auto v = Exiv2::Value::create(Exiv2::unsignedByte);
        v->read("2 2 0 0");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), v.get());
    }
}

// The maker's notes as read (see kPluffPropertyMakerNoteDictionary): exiv2 writes them again
// for the makers it knows, with the Exif's Make telling which.
void addMakerNote(Exiv2::ExifData& exif, const PropertyDict& notes) {
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        const Json& typed = it.value();
        // Each entry is a pair of texts, the name of an exiv2 type and the value in exiv2's text
        // form. Anything of another shape is passed over.
        if (!typed.is_array() || typed.size() != 2 || !typed[0].is_string() || !typed[1].is_string()) continue;
        try {
            Exiv2::ExifKey key(it.key());
            // Holds this dictionary to maker groups, so that it cannot add tags to the image,
            // photo or GPS groups that exifFrom fills by its own rules.
            if (!Exiv2::ExifTags::isMakerGroup(key.groupName())) continue;
            const Exiv2::TypeId type = Exiv2::TypeInfo::typeId(typed[0].get<std::string>());
            if (type == Exiv2::invalidTypeId) continue;
            auto value = Exiv2::Value::create(type);
            if (value->read(typed[1].get<std::string>()) == 0) exif.add(key, value.get());
        } catch (...) {
        }
    }
}

// The order of the steps is the order of precedence. The TIFF and Exif dictionaries are copied
// first, and the top-level and PNG values then fill only the tags still missing. Maker notes come
// last, in the form asked for. Entries that do not fit are dropped silently, so the result may be
// empty.
Exiv2::ExifData exifFrom(const PropertyDict& metadata, std::optional<PixelSize64> pixelSize, MakerNoteForm form) {
    Exiv2::ExifData exif;
    if (!metadata.is_object()) return exif;
    if (const PropertyDict* tiff = nestedDict(metadata, kCGImagePropertyTIFFDictionary))
        for (auto it = tiff->begin(); it != tiff->end(); ++it)
            if (!isSkippedExifName(it.key())) setExif(exif, "Exif.Image." + it.key(), it.value());
    // The camera tags of DNG's that live in IFD0.
    if (const PropertyDict* dng = nestedDict(metadata, kCGImagePropertyDNGDictionary))
        for (auto key : {kCGImagePropertyDNGUniqueCameraModel, kCGImagePropertyDNGLocalizedCameraModel,
                         kCGImagePropertyDNGCameraSerialNumber, kCGImagePropertyDNGLensInfo})
            if (auto it = dng->find(std::string(key)); it != dng->end()) setExif(exif, "Exif.Image." + it.key(), *it);
    // Looks at what was stored rather than at the dictionary: a TIFF Orientation of 6 wins over a
    // top-level 1, but one that did not fit its tag leaves room for the top-level value.
    auto topLevel = [&](std::string_view key, const char* exifKey) {
        auto it = metadata.find(std::string(key));
        if (it != metadata.end() && exif.findKey(Exiv2::ExifKey(exifKey)) == exif.end()) setExif(exif, exifKey, *it);
    };
    topLevel(kCGImagePropertyOrientation, "Exif.Image.Orientation");
    topLevel(kCGImagePropertyDPIWidth, "Exif.Image.XResolution");
    topLevel(kCGImagePropertyDPIHeight, "Exif.Image.YResolution");
    // A resolution means little without its unit. 2 stands for inches, which agrees with the dots
    // per inch of the top-level values.
    if (exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution")) != exif.end() &&
        exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit")) == exif.end())
        setExif(exif, "Exif.Image.ResolutionUnit", 2);

    // A PNG's own texts where Exif has a place for them and holds none of its own.
    if (nestedDict(metadata, kCGImagePropertyPNGDictionary)) {
        auto absent = [&](const char* key) { return exif.findKey(Exiv2::ExifKey(key)) == exif.end(); };
        if (auto software = propertyText(metadata, kPluffPropertyPNGSoftware, kCGImagePropertyPNGDictionary);
            software && absent("Exif.Image.Software"))
            setExif(exif, "Exif.Image.Software", Json(*software));
    }

    // Tells whether a tag went into the photo group, which decides below whether ExifVersion has
    // to be stated.
    bool photo = false;
    if (const PropertyDict* e = nestedDict(metadata, kCGImagePropertyExifDictionary)) {
        for (auto it = e->begin(); it != e->end(); ++it) {
            if (isSkippedExifName(it.key())) continue;
            // Some property names differ from exiv2's tag names; the table translates those, and
            // every other name is used as it is.
            auto fix = exifNameFixes().find(it.key());
            std::string name = fix != exifNameFixes().end() ? fix->second : it.key();
            photo = setExif(exif, "Exif.Photo." + name, it.value()) || photo;
        }
    }
    // Runs after the Exif dictionary has been copied, so that a UserComment found there is kept
    // over the PNG's comment.
    if (auto comment = propertyText(metadata, kPluffPropertyPNGComment, kCGImagePropertyPNGDictionary);
        comment && exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment")) == exif.end())
        photo = setExif(exif, "Exif.Photo.UserComment", Json(*comment)) || photo;
    if (auto created = propertyText(metadata, kCGImagePropertyPNGCreationTime, kCGImagePropertyPNGDictionary);
        created && exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")) == exif.end())
        if (auto date = MetadataDateFormat::parse(*created))
            photo = setExif(exif, "Exif.Photo.DateTimeOriginal", Json(MetadataDateFormat::exif(*date))) || photo;
    // The size is added only to an Exif that already holds something. On its own it would give an
    // Exif block to an image that has no metadata.
    if (pixelSize && pixelSize->first > 0 && pixelSize->second > 0 && (photo || !exif.empty())) {
        setExif(exif, "Exif.Photo.PixelXDimension", Json(pixelSize->first));
        setExif(exif, "Exif.Photo.PixelYDimension", Json(pixelSize->second));
        photo = true;
    }
    if (photo) {
        auto v = Exiv2::Value::create(Exiv2::undefined);
        // exiv2 reads undefined bytes as decimal numbers, so the characters are given by code: 48
        // is '0', 50 is '2' and 51 is '3'.
        v->read("48 50 51 50");   // "0232"
        exif.add(Exiv2::ExifKey("Exif.Photo.ExifVersion"), v.get());
    }
    if (const PropertyDict* gps = nestedDict(metadata, kCGImagePropertyGPSDictionary)) addGPS(exif, *gps);
    // When the decoded form is asked for but no decoded notes exist, control goes on to the branch
    // below and the raw bytes are used instead.
    if (const PropertyDict* notes = nestedDict(metadata, kPluffPropertyMakerNoteDictionary);
        notes && form == MakerNoteForm::decoded) {
        addMakerNote(exif, *notes);
    } else if (form != MakerNoteForm::none) {
        // The maker's note as the source held it, byte for byte.
        if (auto raw = valueForCFKey(metadata, kCGImagePropertyExifMakerNote, kCGImagePropertyExifDictionary);
            raw && raw->is_array() && !raw->empty()) {
            Bytes bytes;
            for (const auto& b : *raw)
                if (b.is_number_integer() && b.get<long long>() >= 0 && b.get<long long>() <= 255)
                    bytes.push_back(std::uint8_t(b.get<long long>()));
            // The sizes differ when an item was not a byte. The note is then left out whole, since
            // a missing byte would move everything behind it.
            if (bytes.size() == raw->size()) {
                Exiv2::DataValue note(bytes.data(), long(bytes.size()), Exiv2::invalidByteOrder, Exiv2::undefined);
                // exiv2 stores its own copy of the value, so the local one may go out of scope.
                exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
            }
        }
    }
    return exif;
}

// IPTC dates "YYYYMMDD" and times "HHMMSS±HHMM" in the forms exiv2 reads.
std::string iptcDateText(const std::string& t) {
    // Only digits count, so "20240131" and "2024-01-31" both give "2024-01-31". A text without
    // exactly eight digits is returned unchanged, and exiv2's own reader decides on it.
    std::string d;
    for (char c : t)
        if (c >= '0' && c <= '9') d += c;
    if (d.size() != 8) return t;
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}
std::string iptcTimeText(const std::string& t) {
    // "143005+0200" becomes "14:30:05+02:00". Separators are ignored, and a text without exactly
    // six digits before the sign is returned unchanged.
    std::string digits, sign = "+";
    std::string zone;
    for (char c : t) {
        if (c == '+' || c == '-') {
            sign = c;
            // The letter only marks that the offset has begun, so that the digits after it go to
            // `zone`. It is why a full offset is five characters long below and is read from
            // position 1.
            zone = "z";
        } else if (c >= '0' && c <= '9') {
            (zone.empty() ? digits : zone) += c;
        }
    }
    if (digits.size() != 6) return t;
    std::string out = digits.substr(0, 2) + ":" + digits.substr(2, 2) + ":" + digits.substr(4, 2);
    // An offset without all four digits is left out, and the time then counts as one whose offset
    // is unknown.
    if (zone.size() == 5) out += sign + zone.substr(1, 2) + ":" + zone.substr(3, 2);
    return out;
}
// Expects the result of iptcTimeText: "HH:MM:SS" is eight characters, so anything longer has an
// offset behind it. A text that function could not parse may be longer too, and is then left to
// exiv2's reader.
bool hasZone(const std::string& iptcTime) { return iptcTime.size() > 8; }

// Maps dictionary keys to exiv2's data set names. It is built once, on first use, like the table
// of Exif names.
const std::map<std::string, std::string, std::less<>>& iptcNames() {
    static const auto names = [] {
        std::map<std::string, std::string, std::less<>> map;
        for (const auto& property : iptcPropertyNames) map.emplace(property.key, property.dataSet);
        return map;
    }();
    return names;
}

// Names missing from the table are dropped. A list gives one data set for each text, which is how
// IPTC stores several keywords. Each text has its own try, so a bad one does not cost its
// neighbours.
Exiv2::IptcData iptcFrom(const PropertyDict& metadata) {
    Exiv2::IptcData iptc;
    const PropertyDict* dict = nestedDict(metadata, kCGImagePropertyIPTCDictionary);
    if (!dict) return iptc;
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        auto name = iptcNames().find(it.key());
        if (name == iptcNames().end()) continue;
        // Taken by value because dates and times are rewritten in place below.
        for (std::string text : textsOf(it.value())) {
            if (text.empty()) continue;
            try {
                Exiv2::IptcKey key("Iptc.Application2." + name->second);
                auto value = Exiv2::Value::create(Exiv2::IptcDataSets::dataSetType(key.tag(), key.record()));
                if (value->typeId() == Exiv2::date) text = iptcDateText(text);
                if (value->typeId() == Exiv2::time) {
                    text = iptcTimeText(text);
                    if (!hasZone(text)) {
                        // A time whose offset is not known is stored as "HHMMSS" alone (exiv2's
                        // own time always states one, claiming UTC).
                        Exiv2::TimeValue time;
                        // Reading through exiv2's time type checks the text before it is stored as
                        // plain characters, where nothing else would refuse a malformed time.
                        if (time.read(text) != 0) continue;
                        // Room for six digits and the closing zero. The remainders by 100 below
                        // keep each part to two digits, so the text fits.
                        char plain[7];
                        std::snprintf(plain, sizeof plain, "%02d%02d%02d", time.getTime().hour % 100,
                                      time.getTime().minute % 100, time.getTime().second % 100);
                        Exiv2::StringValue unzoned(plain);
                        iptc.add(key, &unzoned);
                        continue;
                    }
                }
                // For a data set that may not repeat, exiv2 refuses the second one, so the first
                // text of a list is the one kept.
                if (value->read(text) == 0) iptc.add(key, value.get());
            } catch (...) {
            }
        }
    }
    // Stated only when there is something to describe. Otherwise the result would not be empty,
    // and iptcSegment would write a segment holding nothing but the character set.
    if (!iptc.empty()) {
        auto charset = Exiv2::Value::create(Exiv2::string);
        charset->read("\x1b%G");   // the texts are UTF-8
        iptc.add(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"), charset.get());
    }
    return iptc;
}

// Properties of the source XMP that describe the source file itself, never carried.
bool isSourceOnlyXmpKey(std::string_view key) {
    // Matching by prefix also catches the nodes beneath a property, such as the items and fields
    // under Xmp.xmp.Thumbnails, which would otherwise be left behind without their parent.
    for (std::string_view prefix : {"Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension", "Xmp.tiff.ImageWidth",
                                    "Xmp.tiff.ImageLength", "Xmp.xmp.Thumbnails", "Xmp.xmpGImg"})
        if (key.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// Language alternatives have a type of their own in exiv2, langAlt, which is not counted here and
// which setXmp handles apart.
bool isXmpArrayType(Exiv2::TypeId type) { return type == Exiv2::xmpBag || type == Exiv2::xmpSeq || type == Exiv2::xmpAlt; }

// Adds one node of the dictionary's XMP model (see XmpKeys.h) as exiv2 models it: a container
// node's text makes an empty struct or array, a list an array of the kind exiv2's tables give the
// property (a bag when they know none), an object language alternatives, anything else a text
// (language alternatives or a one-item array when exiv2's tables know the property as such).
void setXmp(Exiv2::XmpData& xmp, const std::string& key, const Json& value) {
    // exiv2 throws for a key whose namespace prefix it does not know. The node is then left out
    // and the others are still added.
    try {
        Exiv2::XmpKey k(key);
        // exiv2's tables describe whole properties, not the items and fields inside them. For a
        // nested node the type is therefore taken as plain text instead of being looked up.
        const bool topLevel = xmpProperty(key) == key;
        const Exiv2::TypeId known = topLevel ? Exiv2::XmpProperties::propertyType(k) : Exiv2::xmpText;
        if (value.is_object()) {
            Exiv2::LangAltValue alternatives;
            for (auto it = value.begin(); it != value.end(); ++it)
                if (it.value().is_string()) alternatives.value_[it.key()] = it.value().get<std::string>();
            // Members that are not texts were skipped, so an object may leave nothing to add; the
            // property is then not written at all.
            if (!alternatives.value_.empty()) xmp.add(k, &alternatives);
            return;
        }
        std::vector<std::string> texts = textsOf(value);
        if (value.is_array()) {
            Exiv2::XmpArrayValue items(isXmpArrayType(known) ? known : Exiv2::xmpBag);
            // For an array value, each read appends one item and does not replace those before it.
            for (const auto& t : texts) items.read(t);
            if (items.count() > 0) xmp.add(k, &items);
            return;
        }
        if (texts.empty()) return;
        const std::string& text = texts.front();
        if (isXmpContainerText(text)) {
            Exiv2::XmpTextValue container;
            // Goes through read, unlike the plain text below, so that exiv2 takes the text as the
            // kind of container and not as content.
            container.read(text);
            xmp.add(k, &container);
        } else if (known == Exiv2::langAlt) {
            Exiv2::LangAltValue alternatives;
            // A text without a language is filed under x-default, the entry XMP readers fall back
            // on.
            alternatives.value_["x-default"] = text;
            xmp.add(k, &alternatives);
        } else if (isXmpArrayType(known)) {
            Exiv2::XmpArrayValue items(known);
            items.read(text);
            xmp.add(k, &items);
        } else {
            // Set directly: a text that happens to begin with type= stays a text.
            Exiv2::XmpTextValue simple;
            simple.value_ = text;
            xmp.add(k, &simple);
        }
    } catch (...) {
    }
}

// Does nothing when the key is absent. It matches the exact key, so nodes stored under longer
// paths are not touched.
void eraseXmpKey(Exiv2::XmpData& xmp, const char* key) {
    auto old = xmp.findKey(Exiv2::XmpKey(key));
    if (old != xmp.end()) xmp.erase(old);
}

// Compares the property each key belongs to, so a structure or array counts as present when only
// one of its inner nodes is there. A search for the exact key would miss that.
bool holdsXmpProperty(const Exiv2::XmpData& xmp, std::string_view property) {
    for (const auto& datum : xmp)
        if (xmpProperty(datum.key()) == property) return true;
    return false;
}

// A refusal by return code and one by exception both come back as no packet, so callers have a
// single case to test.
std::optional<std::string> encodedXmp(const Exiv2::XmpData& xmp) {
    std::string packet;
    try {
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) == 0) return packet;
    } catch (...) {
    }
    return std::nullopt;
}

// The packet of `xmp`; when the toolkit refuses it, the packet without the properties it refuses
// on their own, so one odd property never costs the rest.
std::optional<std::string> packetKeepingWhatEncodes(const Exiv2::XmpData& xmp) {
    // Usually the whole set encodes at once; the costlier trial of each property below runs only
    // after a refusal.
    if (auto packet = encodedXmp(xmp)) return packet;
    std::vector<std::string> properties;
    for (const auto& datum : xmp) {
        std::string property(xmpProperty(datum.key()));
        // Keeps the order in which the properties first appear, so the reduced packet follows the
        // original.
        if (std::find(properties.begin(), properties.end(), property) == properties.end()) properties.push_back(property);
    }
    Exiv2::XmpData kept;
    for (const auto& property : properties) {
        // A property is tried together with all its nested nodes, since items and fields cannot be
        // encoded without their container.
        Exiv2::XmpData alone;
        for (const auto& datum : xmp)
            if (xmpProperty(datum.key()) == property) alone.add(datum);
        if (encodedXmp(alone))
            for (const auto& datum : alone) kept.add(datum);
    }
    if (kept.empty()) return std::nullopt;
    // Properties that encode on their own may still be refused together, in which case there is no
    // packet.
    return encodedXmp(kept);
}

// The places are tried in the order given, and the first with a usable text wins. Only the first
// text of a list is looked at, and it is returned with its spaces untrimmed.
std::optional<std::string> firstText(const PropertyDict& metadata,
                                     std::initializer_list<std::pair<std::string_view, std::string_view>> places) {
    for (auto [dict, key] : places) {
        auto value = valueForCFKey(metadata, key, dict);
        if (!value) continue;
        auto texts = textsOf(*value);
        // A text of spaces is no value: it never hides one given elsewhere.
        if (!texts.empty() && texts.front().find_first_not_of(" \t\r\n") != std::string::npos) return texts.front();
    }
    return std::nullopt;
}

// IPTC fields and their XMP twins (IPTC Core and Photoshop), beyond those of the descriptive
// values; `list` for a bag of texts.
struct IptcXmpTwin {
    std::string_view iptcKey;
    std::string_view xmpKey;
    // When true the whole value is handed on with all its items; when false only its first text
    // that is not blank is used.
    bool list;
};
constexpr IptcXmpTwin iptcXmpTwins[] = {
    {"Headline", "Xmp.photoshop.Headline", false},
    {"SpecialInstructions", "Xmp.photoshop.Instructions", false},
    {kPluffPropertyIPTCWriterEditor, "Xmp.photoshop.CaptionWriter", false},
    {kCGImagePropertyIPTCCity, xmp_keys::city, false},
    {kCGImagePropertyIPTCProvinceState, xmp_keys::state, false},
    {kCGImagePropertyIPTCCountryPrimaryLocationName, xmp_keys::country, false},
    {kCGImagePropertyIPTCCountryPrimaryLocationCode, xmp_keys::countryCode, false},
    {kCGImagePropertyIPTCSubLocation, xmp_keys::subLocation, false},
    {kCGImagePropertyIPTCCredit, "Xmp.photoshop.Credit", false},
    {kCGImagePropertyIPTCSource, "Xmp.photoshop.Source", false},
    {kCGImagePropertyIPTCBylineTitle, "Xmp.photoshop.AuthorsPosition", false},
    {"Category", "Xmp.photoshop.Category", false},
    {"SupplementalCategory", "Xmp.photoshop.SupplementalCategories", true},
    {"OriginalTransmissionReference", "Xmp.photoshop.TransmissionReference", false},
    {"Urgency", "Xmp.photoshop.Urgency", false},
    {"LanguageIdentifier", "Xmp.dc.language", true},
};

// The IPTC creation date with its time, as an XMP date.
std::optional<std::string> iptcDateTimeText(const PropertyDict& metadata) {
    // "20240131" with the time "143005+0200" gives "2024-01-31T14:30:05+02:00". Without a usable
    // time the date stands alone, and without eight digits in the date there is no result.
    auto date = propertyText(metadata, kCGImagePropertyIPTCDateCreated, kCGImagePropertyIPTCDictionary);
    if (!date) return std::nullopt;
    std::string digits;
    for (char c : *date)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() != 8) return std::nullopt;
    std::string text = digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
    if (auto time = propertyText(metadata, kCGImagePropertyIPTCTimeCreated, kCGImagePropertyIPTCDictionary)) {
        std::string t = iptcTimeText(*time);
        // iptcTimeText returns what it cannot parse unchanged, so the length and the colon are
        // tested before the text is joined to the date.
        if (t.size() >= 8 && t[2] == ':') text += "T" + t;
    }
    return text;
}

// Only a JSON true counts. A missing key, the number 1 or the text "true" all leave the flag off.
bool flagIsTrue(const PropertyDict& metadata, std::string_view key) {
    auto it = metadata.find(std::string(key));
    return it != metadata.end() && it->is_boolean() && it->get<bool>();
}

// A missing, empty or non-text value gives nothing, and writtenXMP then leaves the matching XMP
// properties as they are.
std::optional<std::string> placeholder(const PropertyDict& metadata, std::string_view key) {
    auto it = metadata.find(std::string(key));
    if (it == metadata.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

// ---- PNG metadata chunks ----

bool isLatin1Printable(const std::string& text) {
    // Bytes of 0x80 and above are refused because the texts are UTF-8 while a tEXt chunk is read
    // as Latin-1. "é" is the two bytes C3 A9 and would show as two characters, so such texts go
    // into an iTXt chunk.
    for (unsigned char c : text)
        if (c >= 0x80 || (c < 0x20 && c != '\n')) return false;
    return true;
}

Bytes pngTextChunk(const std::string& keyword, const std::string& text) {
    Bytes data(keyword.begin(), keyword.end());
    if (isLatin1Printable(text)) {
        // A single zero byte separates the keyword from the text; the text itself runs to the end
        // of the chunk and needs no terminator.
        data.push_back(0);
        data.insert(data.end(), text.begin(), text.end());
        return pngChunk("tEXt", data);
    }
    // International text: keyword, 0, no compression (0, 0), no language tag, 0, no keyword translation, 0.
    for (std::uint8_t b : {0, 0, 0, 0, 0}) data.push_back(b);
    data.insert(data.end(), text.begin(), text.end());
    return pngChunk("iTXt", data);
}

// All chunks are built first and put in with one call, so the file is rewritten once. The keywords
// of the text chunks are passed along, but only those for which a new chunk was made; a keyword
// without a value is not listed.
Bytes addingPNGMetadata(const PropertyDict& metadata, Bytes png) {
    std::vector<Bytes> chunks;
    std::vector<std::string> replacedKeywords;
    // The size comes from the encoded file itself and not from the dictionary, whose values may
    // describe the source before it was resized.
    if (auto exif = exifData(metadata, pngPixelSize(png))) chunks.push_back(pngChunk("eXIf", *exif));
    if (auto packet = writtenXMP(metadata)) {
        // International text, uncompressed, no language tag, no translated keyword.
        const std::string keyword = "XML:com.adobe.xmp";
        Bytes data(keyword.begin(), keyword.end());
        for (std::uint8_t b : {0, 0, 0, 0, 0}) data.push_back(b);
        data.insert(data.end(), packet->begin(), packet->end());
        chunks.push_back(pngChunk("iTXt", data));
        replacedKeywords.push_back(keyword);
    }
    static const std::pair<std::string_view, const char*> textKeys[] = {
        {kCGImagePropertyPNGTitle, "Title"}, {kCGImagePropertyPNGAuthor, "Author"},
        {kCGImagePropertyPNGDescription, "Description"}, {kCGImagePropertyPNGCopyright, "Copyright"},
        {kCGImagePropertyPNGCreationTime, "Creation Time"}, {"Software", "Software"}, {"Comment", "Comment"},
        {"Disclaimer", "Disclaimer"}, {"Warning", "Warning"}, {"Source", "Source"}};
    for (auto [key, keyword] : textKeys) {
        auto text = propertyText(metadata, key, kCGImagePropertyPNGDictionary);
        if (!text || text->empty()) continue;
        chunks.push_back(pngTextChunk(keyword, *text));
        replacedKeywords.push_back(keyword);
    }
    // With nothing to add, the file is returned as it came.
    if (chunks.empty()) return png;
    return insertingPNGMetadataChunks(chunks, replacedKeywords, png);
}

// ---- JPEG and TIFF ----

// `packet` as the JPEG's only XMP segment; the input when it does not fit or the file is damaged.
Bytes withXMPSegment(const std::string& packet, Bytes jpeg) {
    // 0xE1 is the APP1 marker. Exif and XMP both use it, so the identifier is what tells their
    // segments apart when one is replaced.
    auto segment = jpegApplicationSegment(0xE1, jpegXMPIdentifier, bytesOf(packet));
    if (!segment) return jpeg;
    auto replaced = replacingJPEGSegment(*segment, jpegXMPIdentifier, jpeg);
    return replaced ? std::move(*replaced) : jpeg;
}

// Says only that notes are present in one of the two forms, not that they can be written. It
// decides whether an attempt in a plainer form, or a message about lost notes, makes sense.
bool holdsMakerNote(const PropertyDict& metadata) {
    return nestedDict(metadata, kPluffPropertyMakerNoteDictionary) ||
           valueForCFKey(metadata, kCGImagePropertyExifMakerNote, kCGImagePropertyExifDictionary);
}

Bytes addingJPEGMetadata(const PropertyDict& metadata, Bytes jpeg) {
    // The Exif must fit one segment: a maker's notes too large for it are left out, never the rest.
    const auto size = jpegPixelSize(jpeg);
    std::optional<Bytes> segment;
    // exifBytes already moves to a plainer form when encoding fails. This loop is for size: notes
    // that encode but make the Exif too large for a segment are tried again as bytes and then left
    // out.
    for (MakerNoteForm form : {MakerNoteForm::decoded, MakerNoteForm::raw, MakerNoteForm::none}) {
        if (segment) break;
        if (auto exif = exifBytes(metadata, size, form)) segment = jpegApplicationSegment(0xE1, jpegExifIdentifier, *exif);
        // Logged once, after the decoded and raw forms have both failed and before the attempt
        // without notes. The test for notes keeps an image that simply has no Exif from being
        // reported.
        if (!segment && form == MakerNoteForm::raw && holdsMakerNote(metadata))
            logs::encoding().notice("The maker's notes of " +
                                    propertyText(metadata, kCGImagePropertyTIFFMake, kCGImagePropertyTIFFDictionary)
                                        .value_or(std::string("an unnamed maker")) +
                                    " do not fit a JPEG's Exif and are left out.");
    }
    // With no segment, or when the replacement fails, the JPEG goes on unchanged and the IPTC and
    // XMP steps below still run.
    if (segment)
        if (auto replaced = replacingJPEGSegment(*segment, jpegExifIdentifier, jpeg)) jpeg = std::move(*replaced);
    if (auto segment = iptcSegment(metadata))
        if (auto replaced = replacingJPEGSegment(*segment, jpegIPTCIdentifier, jpeg)) jpeg = std::move(*replaced);
    // The same packet every other format carries (source XMP unless excluded, the Dublin Core
    // values, the written values), not only the written values.
    if (auto packet = writtenXMP(metadata)) return withXMPSegment(*packet, std::move(jpeg));
    return jpeg;
}

// The TIFF rewritten by exiv2 with the dictionary's metadata; throws whatever exiv2 throws.
Bytes tiffWithMetadata(const PropertyDict& metadata, const Bytes& tiff, MakerNoteForm form) {
    auto image = Exiv2::ImageFactory::open(tiff.data(), long(tiff.size()));
    if (image.get() == nullptr || image->imageType() != Exiv2::ImageType::tiff) throw std::runtime_error("not a TIFF file");
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    // No pixel size is passed, because the TIFF already states its own in its structure tags.
    // Those must survive, so the dictionary's tags are merged into the file's Exif instead of
    // replacing it.
    for (const auto& datum : exifFrom(metadata, std::nullopt, form)) {
        // exifFrom tested the dictionary's names; this tests the name exiv2 gives the finished
        // tag. It also catches a structure tag the dictionary named by number, which would
        // otherwise overwrite the layout of the pixels.
        if (datum.groupName() == "Image" && isSkippedExifName(datum.tagName())) continue;
        // By tag number: two tags may share a name (Nikon's SaturationAdj and Saturation).
        auto same = std::find_if(exif.begin(), exif.end(), [&](const Exiv2::Exifdatum& d) {
            return d.tag() == datum.tag() && d.groupName() == datum.groupName();
        });
        // Changing the existing entry keeps a tag from standing in the directory twice.
        if (same != exif.end()) same->setValue(&datum.value());
        else exif.add(datum);
    }
    image->setIptcData(iptcFrom(metadata));
    // Without a packet the old one is cleared, so the file does not keep XMP that the dictionary
    // no longer gives.
    if (auto packet = writtenXMP(metadata)) image->setXmpPacket(*packet);
    else image->clearXmpPacket();
    // Makes exiv2 write the packet text just set. Otherwise it would encode its own list of XMP
    // properties, which does not hold these values.
    image->writeXmpFromPacket(true);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    Bytes out(std::size_t(io.size()));
    io.seek(0, Exiv2::BasicIo::beg);
    // A short read counts as a failure, so that a cut-off file is never returned as the result.
    if (io.read(out.data(), long(out.size())) != long(out.size())) throw std::runtime_error("the rewritten file could not be read");
    io.close();
    return out;
}

// The file is rewritten whole: a rewrite that fails leaves no TIFF with its metadata, and the
// output fails rather than stand without it. Maker notes exiv2 cannot rebuild are copied as their
// bytes, or left out, before that.
Bytes addingTIFFMetadata(const PropertyDict& metadata, Bytes tiff) {
    // Held over all the attempts. tiffWithMetadata calls writtenXMP, which takes the lock again,
    // so it has to be one the same thread may take more than once.
    const auto lock = lockedExiv2();
    std::string reason;
    for (MakerNoteForm form : {MakerNoteForm::decoded, MakerNoteForm::raw, MakerNoteForm::none}) {
        // Without maker notes the other forms would write the same file and fail the same way, so
        // the loop ends and the failure is reported.
        if (form != MakerNoteForm::decoded && !holdsMakerNote(metadata)) break;
        try {
            Bytes out = tiffWithMetadata(metadata, tiff, form);
            // `reason` still holds the error of the raw attempt, since this form is reached only
            // after the two before it have failed.
            if (form == MakerNoteForm::none)
                logs::encoding().notice("The maker's notes could not be written into the TIFF and are left out: " + reason);
            return out;
        } catch (const Exiv2::AnyError& e) {
            reason = "exiv2 error " + std::to_string(e.code()) + " " + e.what();
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
            reason = "unknown error";
        }
    }
    logs::encoding().error("The TIFF's metadata could not be written: " + reason);
    throw Error("metadataNotWritten", "Pluff couldn’t write the metadata of this image into its TIFF file.");
}

} // namespace

// Asks only whether a key is present; its value may still be empty, which writtenXMP sorts out
// later.
bool hasWrittenXMPValues(const PropertyDict& metadata) {
    return metadata.is_object() && (metadata.contains(std::string(MetadataParams::webStatementKey)) ||
                                    metadata.contains(std::string(MetadataParams::xmpDateKey)));
}

namespace {

// A maker's note exiv2 fails to rebuild is copied as its bytes, and left out when those fail too,
// never the rest of the Exif.
std::optional<Bytes> exifBytes(const PropertyDict& metadata, std::optional<PixelSize64> pixelSize, MakerNoteForm form) {
    if (!metadata.is_object() || metadata.empty()) return std::nullopt;
    // Still held when the function calls itself below, which is a second reason why one thread
    // must be able to take this lock repeatedly.
    const auto lock = lockedExiv2();
    try {
        Exiv2::ExifData exif = exifFrom(metadata, pixelSize, form);
        // An Exif without a single tag needs no further attempt, as the plainer forms only take
        // the maker notes away.
        if (exif.empty()) return std::nullopt;
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        if (!blob.empty()) return Bytes(blob.begin(), blob.end());
    } catch (...) {
    }
    if (form == MakerNoteForm::none) return std::nullopt;
    // Goes from decoded to raw to none, so there are at most three encodings. An empty result from
    // the encoder is treated like an exception.
    return exifBytes(metadata, pixelSize, form == MakerNoteForm::decoded ? MakerNoteForm::raw : MakerNoteForm::none);
}

} // namespace

// Starts with the fullest form of the maker notes. Callers cannot see from the result whether the
// notes had to be simplified or dropped on the way.
std::optional<Bytes> exifData(const PropertyDict& metadata, std::optional<PixelSize64> pixelSize) {
    return exifBytes(metadata, pixelSize, MakerNoteForm::decoded);
}

// Works in three layers: the source's XMP, then values derived from other dictionaries where a
// property is still missing, then the web statement and date, which replace what is there. The
// layers must stay in this order, since the second looks at the first and the third overrides
// both. An exception at any point gives no packet.
std::optional<std::string> writtenXMP(const PropertyDict& metadata) {
    if (!metadata.is_object() || metadata.empty()) return std::nullopt;
    const auto lock = lockedExiv2();
    try {
        Exiv2::XmpData xmp;
        // The flag holds back only the source's own XMP; derived and written values still go into
        // the packet.
        if (!flagIsTrue(metadata, kCGImageMetadataShouldExcludeXMP)) {
            if (const PropertyDict* source = nestedDict(metadata, kPluffPropertyXMPDictionary))
                for (auto it = source->begin(); it != source->end(); ++it)
                    if (!isSourceOnlyXmpKey(it.key())) setXmp(xmp, it.key(), it.value());
        }
        // The Dublin Core values the descriptive fields give, where the XMP holds none of its own
        // (a value the user writes has already replaced the source's); whole texts before IPTC's
        // cut ones.
        auto setDerived = [&](std::string_view key, std::optional<std::string> text) {
            // Presence is tested for the whole property, so a derived title never joins one the
            // source gave in another language.
            if (text && !holdsXmpProperty(xmp, key)) setXmp(xmp, std::string(key), Json(*text));
        };
        using std::pair;
        setDerived(xmp_keys::title, firstText(metadata, {pair{kCGImagePropertyPNGDictionary, kCGImagePropertyPNGTitle},
                                                         pair{kCGImagePropertyIPTCDictionary, kCGImagePropertyIPTCObjectName}}));
        setDerived(xmp_keys::description,
                   firstText(metadata, {pair{kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFImageDescription},
                                        pair{kCGImagePropertyPNGDictionary, kCGImagePropertyPNGDescription},
                                        pair{kCGImagePropertyIPTCDictionary, kCGImagePropertyIPTCCaptionAbstract}}));
        setDerived(xmp_keys::creator, firstText(metadata, {pair{kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFArtist},
                                                           pair{kCGImagePropertyPNGDictionary, kCGImagePropertyPNGAuthor},
                                                           pair{kCGImagePropertyIPTCDictionary, kCGImagePropertyIPTCByline}}));
        setDerived(xmp_keys::rights, firstText(metadata, {pair{kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFCopyright},
                                                          pair{kCGImagePropertyPNGDictionary, kCGImagePropertyPNGCopyright},
                                                          pair{kCGImagePropertyIPTCDictionary, kCGImagePropertyIPTCCopyrightNotice}}));
        // Passed as the whole list and not through firstText, so that every keyword is kept.
        if (auto keywords = valueForCFKey(metadata, kCGImagePropertyIPTCKeywords, kCGImagePropertyIPTCDictionary);
            keywords && !holdsXmpProperty(xmp, xmp_keys::subject))
            setXmp(xmp, std::string(xmp_keys::subject), *keywords);
        // Every other IPTC field with an XMP twin, so that formats without IPTC keep it too.
        for (const auto& [iptcKey, xmpKey, list] : iptcXmpTwins) {
            auto value = valueForCFKey(metadata, iptcKey, kCGImagePropertyIPTCDictionary);
            if (!value || holdsXmpProperty(xmp, xmpKey)) continue;
            // Lists bypass the test for blank texts that single values go through in firstText.
            if (list) setXmp(xmp, std::string(xmpKey), *value);
            else setDerived(xmpKey, firstText(metadata, {pair{kCGImagePropertyIPTCDictionary, iptcKey}}));
        }
        // Comes after the source's XMP has been copied, so a date already there, perhaps more
        // exact, is kept over the one put together from IPTC.
        if (!holdsXmpProperty(xmp, xmp_keys::dateCreated))
            if (auto date = iptcDateTimeText(metadata)) setXmp(xmp, std::string(xmp_keys::dateCreated), Json(*date));
        // A PNG's creation time, as the XMP creation date.
        if (!holdsXmpProperty(xmp, xmp_keys::createDate))
            if (auto created = propertyText(metadata, kCGImagePropertyPNGCreationTime, kCGImagePropertyPNGDictionary))
                if (auto date = MetadataDateFormat::parse(*created))
                    setXmp(xmp, std::string(xmp_keys::createDate), Json(MetadataDateFormat::iso(*date)));
        if (auto website = placeholder(metadata, MetadataParams::webStatementKey)) {
            // Erased first because setXmp appends; without this the property would be there twice.
            eraseXmpKey(xmp, "Xmp.xmpRights.WebStatement");
            setXmp(xmp, "Xmp.xmpRights.WebStatement", Json(*website));
        }
        if (auto date = placeholder(metadata, MetadataParams::xmpDateKey)) {
            // Both dates get the same value, so that programs reading either one agree.
            for (const char* key : {"Xmp.photoshop.DateCreated", "Xmp.xmp.CreateDate"}) {
                eraseXmpKey(xmp, key);
                xmp[key] = *date;
            }
        }
        if (xmp.empty()) return std::nullopt;
        return packetKeepingWhatEncodes(xmp);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Bytes> iptcSegment(const PropertyDict& metadata) {
    if (!metadata.is_object()) return std::nullopt;
    const auto lock = lockedExiv2();
    try {
        Exiv2::IptcData iptc = iptcFrom(metadata);
        if (iptc.empty()) return std::nullopt;
        // Starting from no existing block gives a Photoshop resource block that holds the IPTC
        // data alone.
        Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
        if (irb.size_ <= 0) return std::nullopt;
        // 0xED is the APP13 marker, where JPEG files keep Photoshop's resource block.
        return jpegApplicationSegment(0xED, jpegIPTCIdentifier, ByteSpan(irb.pData_, std::size_t(irb.size_)));
    } catch (...) {
        return std::nullopt;
    }
}

Bytes addingWrittenXMP(const PropertyDict& metadata, Bytes jpeg) {
    // Without one of the two written keys the JPEG is left alone. With one, the full packet of
    // writtenXMP goes in, not just the values under those keys.
    if (!hasWrittenXMPValues(metadata)) return jpeg;
    auto packet = writtenXMP(metadata);
    return packet ? withXMPSegment(*packet, std::move(jpeg)) : jpeg;
}

Bytes addingPNGCreationTime(const PropertyDict& metadata, Bytes png) {
    // Runs only when the dictionary has the date key. Other PNGs keep the creation time that
    // addingPNGMetadata gave them.
    if (!metadata.is_object() || !metadata.contains(std::string(MetadataParams::xmpDateKey))) return png;
    auto date = propertyText(metadata, kCGImagePropertyPNGCreationTime, kCGImagePropertyPNGDictionary);
    if (!date) return png;
    return replacingPNGCreationTime(*date, png);
}

Bytes applyingWebPMetadata(const PropertyDict& metadata, Bytes webp) {
    if (!metadata.is_object() || metadata.empty()) return webp;
    // Data that cannot be read as WebP chunks is returned unchanged before anything is built for
    // it.
    auto parsed = webPChunks(webp);
    if (!parsed) return webp;
    // Read before any chunk is replaced, while `parsed` still describes the file at hand.
    const auto canvas = webPCanvasSize(*parsed);
    // Chunk names are four characters, hence the space in "XMP ". A replacement that fails leaves
    // the file as it was, and the Exif step still follows.
    if (auto packet = writtenXMP(metadata))
        if (auto replaced = replacingWebPChunk("XMP ", bytesOf(*packet), webp)) webp = std::move(*replaced);
    if (auto exif = exifData(metadata, canvas))
        if (auto replaced = replacingWebPChunk("EXIF", *exif, webp)) webp = std::move(*replaced);
    return webp;
}

// Gives the payload alone and does not touch a file, since addingMetadata returns formats without
// a case of their own unchanged. An empty payload counts as no Exif.
std::optional<Bytes> jpegXLExif(const PropertyDict& metadata, std::optional<PixelSize64> pixelSize) {
    auto exif = exifData(metadata, pixelSize);
    if (!exif) return std::nullopt;
    Bytes payload = jpegXLExifPayload(*exif);
    if (payload.empty()) return std::nullopt;
    return payload;
}

Bytes addingMetadata(CompressionFormat format, Bytes encoded, const PropertyDict& metadata) {
    // Applies to every format: without metadata the encoded bytes are handed back and no file is
    // parsed or rewritten.
    if (!metadata.is_object() || metadata.empty()) return encoded;
    switch (format) {
    case CompressionFormat::jpeg: return addingJPEGMetadata(metadata, std::move(encoded));
    // The inner call runs first, so the creation time is set on a file that already has its other
    // chunks.
    case CompressionFormat::png: return addingPNGCreationTime(metadata, addingPNGMetadata(metadata, std::move(encoded)));
    // A failure here is thrown as an Error, while the other branches are built to hand back the
    // file without the part that failed.
    case CompressionFormat::tiff: return addingTIFFMetadata(metadata, std::move(encoded));
    case CompressionFormat::webp: return applyingWebPMetadata(metadata, std::move(encoded));
    default: return encoded;
    }
}

} // namespace pluff::EncodedImageIO

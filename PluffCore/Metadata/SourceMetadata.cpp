#include "PluffCore/Metadata/SourceMetadata.h"

#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/MetadataNames.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>

namespace pluff {

namespace {

// exiv2 stays quiet, and its XMP toolkit (not thread-safe by itself) runs under one lock.
void prepareExiv2() {
    static std::mutex xmpLock;
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(
            [](void* data, bool lock) {
                auto* m = static_cast<std::mutex*>(data);
                if (lock) m->lock();
                else m->unlock();
            },
            &xmpLock);
    });
}

// Tags that describe the file's own layout, stated afresh by every writer.
bool isLayoutTag(std::string_view name) {
    static constexpr std::string_view layout[] = {
        "ExifTag", "GPSTag", "InteroperabilityTag", "MakerNote", "ImageWidth", "ImageLength", "BitsPerSample",
        "Compression", "PhotometricInterpretation", "StripOffsets", "SamplesPerPixel", "RowsPerStrip",
        "StripByteCounts", "PlanarConfiguration", "TileWidth", "TileLength", "TileOffsets", "TileByteCounts",
        "ExtraSamples", "SampleFormat", "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "SubIFDs",
        "NewSubfileType", "PixelXDimension", "PixelYDimension", "ExifVersion", "FlashpixVersion",
        "ComponentsConfiguration", "XMLPacket", "IPTCNAA", "ImageResources", "InterColorProfile"};
    return std::find(std::begin(layout), std::end(layout), name) != std::end(layout);
}

bool isRational(Exiv2::TypeId type) { return type == Exiv2::unsignedRational || type == Exiv2::signedRational; }

bool isInteger(Exiv2::TypeId type) {
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong: return true;
    default: return false;
    }
}

double rationalValue(const Exiv2::Value& value, long i) {
    const Exiv2::Rational r = value.toRational(i);
    return r.second == 0 ? 0.0 : double(r.first) / double(r.second);
}

// A tag's value as the dictionary holds it: a number, a list of numbers, or a text. Nothing for
// opaque bytes.
std::optional<Json> exifValue(const Exiv2::Exifdatum& datum) {
    const Exiv2::Value& value = datum.value();
    const Exiv2::TypeId type = value.typeId();
    const long count = value.count();
    if (type == Exiv2::asciiString || type == Exiv2::comment) {
        std::string text = type == Exiv2::comment ? datum.print() : value.toString();
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return Json(text);
    }
    if (!isRational(type) && !isInteger(type) && type != Exiv2::tiffFloat && type != Exiv2::tiffDouble) {
        return std::nullopt;
    }
    if (count <= 0) return std::nullopt;
    auto element = [&](long i) -> Json {
        if (isInteger(type)) return Json(std::int64_t(value.toLong(i)));
        if (isRational(type)) return Json(rationalValue(value, i));
        return Json(double(value.toFloat(i)));
    };
    if (count == 1) return element(0);
    Json list = Json::array();
    for (long i = 0; i < count; ++i) list.push_back(element(i));
    return list;
}

// Degrees, minutes and seconds as unsigned decimal degrees.
std::optional<double> degrees(const Exiv2::Value& value) {
    if (!isRational(value.typeId()) || value.count() < 1) return std::nullopt;
    double result = 0;
    double scale = 1;
    for (long i = 0; i < std::min(value.count(), 3L); ++i, scale *= 60) result += rationalValue(value, i) / scale;
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

// IFD0 tags that describe the camera (DNG's own): they sit in "{DNG}", with the camera group.
bool isDngCameraTag(std::string_view name) {
    for (std::string_view tag : {kCGImagePropertyDNGUniqueCameraModel, kCGImagePropertyDNGLocalizedCameraModel,
                                 kCGImagePropertyDNGCameraSerialNumber, kCGImagePropertyDNGLensInfo})
        if (name == tag) return true;
    return false;
}

void readExif(const Exiv2::ExifData& exif, PropertyDict& dict) {
    PropertyDict tiff = makePropertyDict(), photo = makePropertyDict(), gps = makePropertyDict(),
                 dng = makePropertyDict();
    for (const auto& datum : exif) {
        const std::string group = datum.groupName();
        const std::string name = datum.tagName();
        if (isLayoutTag(name)) continue;
        if (group == "GPSInfo") {
            if (name.rfind("GPS", 0) != 0 || name == "GPSVersionID") continue;
            const std::string key = name.substr(3);
            if (key == "Latitude" || key == "Longitude" || key == "DestLatitude" || key == "DestLongitude") {
                if (auto d = degrees(datum.value())) gps[key] = *d;
            } else if (key == "TimeStamp" && datum.value().count() == 3) {
                char text[32];
                std::snprintf(text, sizeof text, "%02d:%02d:%05.2f", int(rationalValue(datum.value(), 0)),
                              int(rationalValue(datum.value(), 1)), rationalValue(datum.value(), 2));
                gps[key] = text;
            } else if (auto v = exifValue(datum)) {
                gps[key] = *v;
            }
        } else if (group == "Image") {
            if (auto v = exifValue(datum)) (isDngCameraTag(name) ? dng : tiff)[name] = *v;
        } else if (group == "Photo") {
            std::string key = name;
            for (auto [dictionaryName, tagName] : exifPropertyNameFixes)
                if (tagName == name) key = dictionaryName;
            if (auto v = exifValue(datum)) photo[key] = *v;
        }
        // Thumbnail (IFD1), maker-note and other groups are not carried.
    }
    auto topLevel = [&](const char* tag, std::string_view key) {
        if (auto it = tiff.find(tag); it != tiff.end()) dict[std::string(key)] = *it;
    };
    topLevel("Orientation", kCGImagePropertyOrientation);
    topLevel("XResolution", kCGImagePropertyDPIWidth);
    topLevel("YResolution", kCGImagePropertyDPIHeight);
    if (!tiff.empty()) dict[std::string(kCGImagePropertyTIFFDictionary)] = std::move(tiff);
    if (!photo.empty()) dict[std::string(kCGImagePropertyExifDictionary)] = std::move(photo);
    if (!gps.empty()) dict[std::string(kCGImagePropertyGPSDictionary)] = std::move(gps);
    if (!dng.empty()) dict[std::string(kCGImagePropertyDNGDictionary)] = std::move(dng);
}

void readIptc(const Exiv2::IptcData& iptc, PropertyDict& dict) {
    PropertyDict result = makePropertyDict();
    for (const auto& datum : iptc) {
        if (datum.recordName() != "Application2") continue;
        const std::string dataSet = datum.tagName();
        for (const auto& property : iptcPropertyNames) {
            if (property.dataSet != dataSet) continue;
            const std::string key(property.key);
            std::string text = datum.toString();
            if (property.repeatable) {
                if (!result.contains(key)) result[key] = Json::array();
                result[key].push_back(std::move(text));
            } else if (!result.contains(key)) {
                result[key] = std::move(text);
            }
        }
    }
    if (!result.empty()) dict[std::string(kCGImagePropertyIPTCDictionary)] = std::move(result);
}

void readXmp(const Exiv2::XmpData& xmp, PropertyDict& dict) {
    PropertyDict result = makePropertyDict();
    for (const auto& datum : xmp) {
        const Exiv2::Value& value = datum.value();
        const Exiv2::TypeId type = value.typeId();
        if (type == Exiv2::xmpBag || type == Exiv2::xmpSeq) {
            Json list = Json::array();
            for (long i = 0; i < value.count(); ++i) list.push_back(value.toString(i));
            result[datum.key()] = std::move(list);
        } else if (type == Exiv2::langAlt) {
            const auto& alternatives = static_cast<const Exiv2::LangAltValue&>(value);
            auto fallback = alternatives.value_.find("x-default");
            if (fallback == alternatives.value_.end()) fallback = alternatives.value_.begin();
            if (fallback != alternatives.value_.end()) result[datum.key()] = fallback->second;
        } else {
            result[datum.key()] = value.toString();
        }
    }
    if (!result.empty()) dict[std::string(kPluffPropertyXMPDictionary)] = std::move(result);
}

} // namespace

PropertyDict readImageProperties(const std::filesystem::path& path) {
    PropertyDict dict = makePropertyDict();
    try {
        prepareExiv2();
        auto image = Exiv2::ImageFactory::open(path.string());
        if (!image.get()) return dict;
        image->readMetadata();
        readExif(image->exifData(), dict);
        readIptc(image->iptcData(), dict);
        readXmp(image->xmpData(), dict);
    } catch (...) {
        return makePropertyDict();
    }
    return dict;
}

} // namespace pluff

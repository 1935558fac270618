#include "PluffCore/Metadata/SourceMetadata.h"

#include "PluffCore/Metadata/Exiv2Access.h"
#include "PluffCore/Metadata/ImageChunks.h"
#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/MetadataNames.h"
#include "PluffCore/Metadata/MetadataText.h"
#include "PluffCore/Metadata/XmpKeys.h"

#include <exiv2/exiv2.hpp>
#include <libdeflate.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>
#include <string>
#include <string_view>

namespace pluff {

namespace {

// Tags that describe the file's own layout, stated afresh by every writer.
bool isLayoutTag(std::string_view name) {
    static constexpr std::string_view layout[] = {
        "ExifTag", "GPSTag", "InteroperabilityTag", "MakerNote", "ImageWidth", "ImageLength", "BitsPerSample",
        "Compression", "PhotometricInterpretation", "StripOffsets", "SamplesPerPixel", "RowsPerStrip",
        "StripByteCounts", "PlanarConfiguration", "TileWidth", "TileLength", "TileOffsets", "TileByteCounts",
        "ExtraSamples", "SampleFormat", "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "SubIFDs",
        "NewSubfileType", "PixelXDimension", "PixelYDimension", "ExifVersion", "FlashpixVersion",
        "ComponentsConfiguration", "XMLPacket", "IPTCNAA", "ImageResources", "InterColorProfile",
        // One value per sample of the source's own layout: another file's samples differ.
        "MinSampleValue", "MaxSampleValue", "SMinSampleValue", "SMaxSampleValue", "TransferRange",
        "0x0118", "0x0119", "0x0154", "0x0155", "0x0156",   // the same, as exiv2 names them by number
        "YCbCrCoefficients", "YCbCrSubSampling", "YCbCrPositioning", "ReferenceBlackWhite"};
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

// The rational at `i` as a number; nothing when its denominator is 0 (what cameras write for a value
// they do not have). Unsigned rationals stay unsigned: exiv2's `toRational` turns a numerator of
// 2^31 or more negative.
std::optional<double> exactRational(const Exiv2::Value& value, long i) {
    if (value.typeId() == Exiv2::unsignedRational) {
        if (const auto* u = dynamic_cast<const Exiv2::URationalValue*>(&value); u && i >= 0 && std::size_t(i) < u->value_.size()) {
            const Exiv2::URational r = u->value_[std::size_t(i)];
            if (r.second == 0) return std::nullopt;
            return double(r.first) / double(r.second);
        }
    }
    const Exiv2::Rational r = value.toRational(i);
    if (r.second == 0) return std::nullopt;
    return double(r.first) / double(r.second);
}

double rationalValue(const Exiv2::Value& value, long i) { return exactRational(value, i).value_or(0.0); }

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; });
}

// A tag's value as the dictionary holds it: a number, a list of numbers, or a text. Nothing for
// opaque bytes.
std::optional<Json> exifValue(const Exiv2::Exifdatum& datum) {
    const Exiv2::Value& value = datum.value();
    const Exiv2::TypeId type = value.typeId();
    const long count = value.count();
    // Comments (UserComment, GPSProcessingMethod…): stored as undefined bytes behind a character
    // set code, read as their text.
    if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value)) {
        std::string text = comment->comment();
        while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
        if (isBlank(text)) return std::nullopt;
        return Json(metadata_text::utf8Text(text));
    }
    if (type == Exiv2::asciiString) {
        std::string text = value.toString();
        while (!text.empty() && text.back() == '\0') text.pop_back();
        // A camera's field of spaces is no text.
        if (isBlank(text)) return std::nullopt;
        return Json(text);
    }
    // Undefined bytes (SceneType, FileSource, CFAPattern…) as their byte values, like BYTE tags.
    constexpr long largestUndefined = 65535;
    if (type == Exiv2::undefined && count > largestUndefined) return std::nullopt;
    if (!isRational(type) && !isInteger(type) && type != Exiv2::tiffFloat && type != Exiv2::tiffDouble &&
        type != Exiv2::undefined) {
        return std::nullopt;
    }
    if (count <= 0) return std::nullopt;
    auto element = [&](long i) -> Json {
        if (isInteger(type) || type == Exiv2::undefined) return Json(std::int64_t(value.toLong(i)));
        if (isRational(type)) return Json(rationalValue(value, i));
        return Json(double(value.toFloat(i)));
    };
    if (count == 1) return element(0);
    Json list = Json::array();
    for (long i = 0; i < count; ++i) list.push_back(element(i));
    return list;
}

// Degrees, minutes and seconds as unsigned decimal degrees. Nothing for an empty or unreadable
// value (a receiver without a fix writes 0/0): that is no coordinate, never 0°.
std::optional<double> degrees(const Exiv2::Value& value) {
    if (!isRational(value.typeId()) || value.count() < 1) return std::nullopt;
    double result = 0;
    double scale = 1;
    for (long i = 0; i < std::min(value.count(), 3L); ++i, scale *= 60) {
        auto part = exactRational(value, i);
        if (!part) return std::nullopt;
        result += *part / scale;
    }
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
                 dng = makePropertyDict(), makerNote = makePropertyDict();
    for (const auto& datum : exif) {
        const std::string group = datum.groupName();
        const std::string name = datum.tagName();
        // The maker's notes as exiv2 decodes them, so that it can write them again; where they
        // sat in the source file is of no use to another file.
        if (Exiv2::ExifTags::isMakerGroup(group)) {
            if (datum.key() == "Exif.MakerNote.Offset") continue;
            // A tag whose name exiv2 gives to another tag as well (Nikon's SaturationAdj and
            // Saturation) is kept under its number, so that it is written again as itself.
            std::string key = datum.key();
            if (makerNote.contains(key) || Exiv2::ExifKey(key).tag() != datum.tag()) {
                char number[8];
                std::snprintf(number, sizeof number, "0x%04x", unsigned(datum.tag()));
                key = "Exif." + group + "." + number;
            }
            makerNote[key] = Json::array({Exiv2::TypeInfo::typeName(datum.typeId()), datum.value().toString()});
            continue;
        }
        // A maker's note exiv2 does not decode, as its bytes: copied unparsed.
        if (group == "Photo" && name == "MakerNote") {
            if (datum.size() > 0 && datum.size() <= 65535) {
                Bytes bytes(std::size_t(datum.size()));
                datum.value().copy(bytes.data(), Exiv2::invalidByteOrder);
                photo[std::string(kCGImagePropertyExifMakerNote)] = Json(bytes);
            }
            continue;
        }
        if (isLayoutTag(name)) continue;
        if (group == "GPSInfo") {
            if (name.rfind("GPS", 0) != 0 || name == "GPSVersionID") continue;
            const std::string key = name.substr(3);
            if (key == "Latitude" || key == "Longitude" || key == "DestLatitude" || key == "DestLongitude") {
                if (auto d = degrees(datum.value())) gps[key] = *d;
            } else if (key == "TimeStamp") {
                if (datum.value().count() != 3 || !exactRational(datum.value(), 0) || !exactRational(datum.value(), 1) ||
                    !exactRational(datum.value(), 2))
                    continue;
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
        // Thumbnail (IFD1) and other groups are not carried.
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
    const bool onlyByteOrder = makerNote.size() == 1 && makerNote.contains("Exif.MakerNote.ByteOrder");
    if (!makerNote.empty() && !onlyByteOrder) dict[std::string(kPluffPropertyMakerNoteDictionary)] = std::move(makerNote);
}

// The character set the record's 1:90 dataset names: UTF-8, ISO 8859-1, or not said.
enum class IptcCharset { unstated, utf8, latin1 };

IptcCharset iptcCharset(const Exiv2::IptcData& iptc) {
    auto it = iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"));
    if (it == iptc.end()) return IptcCharset::unstated;
    const std::string escape = it->toString();
    if (escape == "\x1b%G") return IptcCharset::utf8;
    if (escape == "\x1b.A" || escape == "\x1b-A") return IptcCharset::latin1;
    return IptcCharset::unstated;
}

// The record-2 datasets of a raw IPTC record stored as six bytes: times written "HHMMSS" without
// an offset, which exiv2 reads as "+00:00".
std::set<std::uint16_t> unzonedIptcTimes(const std::uint8_t* data, std::size_t size) {
    std::set<std::uint16_t> found;
    for (std::size_t p = 0; p + 5 <= size && data[p] == 0x1C;) {
        const std::uint8_t record = data[p + 1], dataSet = data[p + 2];
        std::size_t length = std::size_t(data[p + 3]) << 8 | data[p + 4];
        p += 5;
        if (length & 0x8000) {   // an extended length: that many bytes of length follow
            const std::size_t bytes = length & 0x7FFF;
            if (bytes > 4 || p + bytes > size) break;
            length = 0;
            for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | data[p + i];
            p += bytes;
        }
        if (record == 2 && length == 6) found.insert(dataSet);
        if (length > size - p) break;
        p += length;
    }
    return found;
}

// The same for the IPTC record of a JPEG (APP13) or TIFF (the IPTC tag) file.
std::set<std::uint16_t> unzonedIptcTimes(Exiv2::Image& image, const std::filesystem::path& path) {
    if (image.imageType() == Exiv2::ImageType::jpeg) {
        // The application segments come first; a megabyte holds them in any real file.
        std::ifstream in(path, std::ios::binary);
        Bytes prefix(std::size_t(1) << 20);
        in.read(reinterpret_cast<char*>(prefix.data()), std::streamsize(prefix.size()));
        prefix.resize(std::size_t(in.gcount()));
        auto segment = EncodedImageIO::jpegSegment(0xED, EncodedImageIO::jpegIPTCIdentifier, prefix);
        const std::size_t skipped = 2 + EncodedImageIO::jpegIPTCIdentifier.size();
        if (!segment || segment->size() <= skipped) return {};
        const Exiv2::byte* record = nullptr;
        std::uint32_t header = 0, length = 0;
        if (Exiv2::Photoshop::locateIptcIrb(segment->data() + skipped, long(segment->size() - skipped), &record, &header,
                                            &length) != 0)
            return {};
        const std::size_t start = std::size_t(record - segment->data()) + header;
        if (start > segment->size() || length > segment->size() - start) return {};
        return unzonedIptcTimes(segment->data() + start, length);
    }
    if (image.imageType() == Exiv2::ImageType::tiff) {
        auto tag = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.IPTCNAA"));
        if (tag == image.exifData().end()) return {};
        std::vector<std::uint8_t> bytes(std::size_t(tag->size()));
        tag->value().copy(bytes.data(), image.byteOrder());
        return unzonedIptcTimes(bytes.data(), bytes.size());
    }
    return {};
}

void readIptc(const Exiv2::IptcData& iptc, PropertyDict& dict, const std::set<std::uint16_t>& unzonedTimes) {
    PropertyDict result = makePropertyDict();
    const IptcCharset charset = iptcCharset(iptc);
    for (const auto& datum : iptc) {
        if (datum.recordName() != "Application2") continue;
        const std::string dataSet = datum.tagName();
        for (const auto& property : iptcPropertyNames) {
            if (property.dataSet != dataSet) continue;
            const std::string key(property.key);
            // Texts become UTF-8: as the record says, else as themselves when they are UTF-8
            // and as Latin-1 when they are not (older programs wrote Latin-1 and said nothing).
            std::string text = datum.toString();
            if (isBlank(text)) continue;
            if (datum.typeId() == Exiv2::time && unzonedTimes.count(datum.tag())) text = text.substr(0, 8);
            if (charset == IptcCharset::latin1) text = metadata_text::utf8FromLatin1(text);
            else if (charset == IptcCharset::unstated) text = metadata_text::utf8Text(text);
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

// The XMP in the dictionary's model (see XmpKeys.h): one entry per node of exiv2's model, structs
// and arrays of structs as their container node followed by their fields and items.
void readXmp(const Exiv2::XmpData& xmp, PropertyDict& dict) {
    PropertyDict result = makePropertyDict();
    for (const auto& datum : xmp) {
        const Exiv2::Value& value = datum.value();
        const Exiv2::TypeId type = value.typeId();
        if (type == Exiv2::xmpBag || type == Exiv2::xmpSeq || type == Exiv2::xmpAlt) {
            Json list = Json::array();
            for (long i = 0; i < value.count(); ++i) list.push_back(value.toString(i));
            result[datum.key()] = std::move(list);
        } else if (type == Exiv2::langAlt) {
            const auto& alternatives = static_cast<const Exiv2::LangAltValue&>(value).value_;
            const bool plain = alternatives.size() == 1 && alternatives.count("x-default") &&
                               xmpProperty(datum.key()) == datum.key() &&
                               Exiv2::XmpProperties::propertyType(Exiv2::XmpKey(datum.key())) == Exiv2::langAlt;
            if (plain) {
                result[datum.key()] = alternatives.begin()->second;
            } else {
                Json byLanguage = Json::object();
                for (const auto& [language, text] : alternatives) byLanguage[language] = text;
                result[datum.key()] = std::move(byLanguage);
            }
        } else {
            result[datum.key()] = value.toString();
        }
    }
    if (!result.empty()) dict[std::string(kPluffPropertyXMPDictionary)] = std::move(result);
}

// ---- PNG text chunks ----

std::optional<std::string> inflated(std::string_view zlib) {
    constexpr std::size_t limit = std::size_t(4) << 20;
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor) return std::nullopt;
    for (std::size_t size = std::max<std::size_t>(zlib.size() * 4, 256); size <= limit; size *= 4) {
        std::string out(size, '\0');
        std::size_t written = 0;
        const auto result = libdeflate_zlib_decompress(decompressor.get(), zlib.data(), zlib.size(), out.data(),
                                                       out.size(), &written);
        if (result == LIBDEFLATE_SUCCESS) {
            out.resize(written);
            return out;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return std::nullopt;
    }
    return std::nullopt;
}

// The keyword and UTF-8 text of a tEXt, zTXt or iTXt chunk's data.
std::optional<std::pair<std::string, std::string>> pngText(std::string_view type, std::string_view data) {
    const auto nul = data.find('\0');
    if (nul == std::string_view::npos || nul == 0 || nul > 79) return std::nullopt;
    std::string keyword(data.substr(0, nul));
    std::string_view rest = data.substr(nul + 1);
    if (type == "tEXt") return std::pair{keyword, metadata_text::utf8FromLatin1(rest)};
    if (type == "zTXt") {
        if (rest.empty() || rest[0] != 0) return std::nullopt;
        auto text = inflated(rest.substr(1));
        if (!text) return std::nullopt;
        return std::pair{keyword, metadata_text::utf8FromLatin1(*text)};
    }
    // iTXt: compression flag and method, language tag, translated keyword, text.
    if (rest.size() < 2) return std::nullopt;
    const bool compressed = rest[0] != 0;
    rest.remove_prefix(2);
    for (int skipped = 0; skipped < 2; ++skipped) {
        const auto end = rest.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
    std::optional<std::string> text = compressed ? inflated(rest) : std::optional<std::string>(std::string(rest));
    if (!text || !metadata_text::isUTF8(*text)) return std::nullopt;
    return std::pair{keyword, std::move(*text)};
}

// The PNG's text chunks under the PNG dictionary's keys, read chunk by chunk from the file so the
// pixels are never loaded. Other keywords (the XMP packet, raw profiles) are exiv2's.
void readPngTexts(const std::filesystem::path& path, PropertyDict& dict) {
    static const std::pair<std::string_view, std::string_view> keys[] = {
        {"Title", kCGImagePropertyPNGTitle},         {"Author", kCGImagePropertyPNGAuthor},
        {"Description", kCGImagePropertyPNGDescription}, {"Copyright", kCGImagePropertyPNGCopyright},
        {"Creation Time", kCGImagePropertyPNGCreationTime}, {"Software", "Software"},
        {"Comment", "Comment"}, {"Disclaimer", "Disclaimer"}, {"Warning", "Warning"}, {"Source", "Source"}};
    constexpr std::uint32_t largestText = 1u << 20;
    std::ifstream in(path, std::ios::binary);
    char signature[8];
    if (!in.read(signature, 8) || std::memcmp(signature, EncodedImageIO::pngSignature, 8) != 0) return;
    PropertyDict png = makePropertyDict();
    unsigned char header[8];
    while (in.read(reinterpret_cast<char*>(header), 8)) {
        const std::uint32_t length = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                                     std::uint32_t(header[2]) << 8 | header[3];
        const std::string type(reinterpret_cast<const char*>(header + 4), 4);
        if (length > 0x7FFFFFFFu || type == "IEND") break;
        if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && length <= largestText) {
            std::string data(length, '\0');
            if (!in.read(data.data(), length)) break;
            if (auto text = pngText(type, data); text && !isBlank(text->second))
                for (auto [keyword, key] : keys)
                    if (text->first == keyword && !png.contains(std::string(key))) png[std::string(key)] = text->second;
            in.seekg(4, std::ios::cur);
        } else {
            in.seekg(std::streamoff(length) + 4, std::ios::cur);
        }
    }
    if (!png.empty()) dict[std::string(kCGImagePropertyPNGDictionary)] = std::move(png);
}

// ---- HEIF, AVIF and JPEG XL ----

// An Exif item or box: a big-endian offset from the end of its four bytes to the TIFF header, then
// the Exif (phones put "Exif" and two zero bytes in between).
void decodeExifBlock(const std::vector<std::uint8_t>& block, Exiv2::ExifData& exif) {
    if (block.size() <= 4) return;
    const std::uint32_t offset = std::uint32_t(block[0]) << 24 | std::uint32_t(block[1]) << 16 |
                                 std::uint32_t(block[2]) << 8 | block[3];
    if (offset < block.size() - 4) Exiv2::ExifParser::decode(exif, block.data() + 4 + offset, long(block.size() - 4 - offset));
}

constexpr std::size_t largestMetadataBlock = std::size_t(16) << 20;

// The Exif and XMP boxes of a JPEG XL container, read box by box from the file (exiv2 does not
// read JPEG XL). Brotli-compressed boxes ("brob") are not read. False when the file is not a
// JPEG XL container.
bool readJpegXLMetadata(const std::filesystem::path& path, PropertyDict& dict) {
    static constexpr std::uint8_t signature[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    std::ifstream in(path, std::ios::binary);
    std::uint8_t start[12];
    if (!in.read(reinterpret_cast<char*>(start), 12) || std::memcmp(start, signature, 12) != 0) return false;
    const auto lock = lockedExiv2();
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    std::uint8_t header[16];
    while (in.read(reinterpret_cast<char*>(header), 8)) {
        std::uint64_t size = EncodedImageIO::readBigEndian32(header);
        const std::string type(reinterpret_cast<const char*>(header + 4), 4);
        std::uint64_t headerSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) break;
            size = std::uint64_t(EncodedImageIO::readBigEndian32(header + 8)) << 32 | EncodedImageIO::readBigEndian32(header + 12);
            headerSize = 16;
        }
        if (size == 0) break;   // the last box, to the end of the file: the code stream
        if (size < headerSize) break;
        const std::uint64_t payload = size - headerSize;
        if ((type == "Exif" || type == "xml ") && payload <= largestMetadataBlock) {
            std::vector<std::uint8_t> block(payload);
            if (!in.read(reinterpret_cast<char*>(block.data()), std::streamsize(payload))) break;
            if (type == "Exif" && exif.empty()) decodeExifBlock(block, exif);
            if (type == "xml " && xmp.empty()) Exiv2::XmpParser::decode(xmp, std::string(block.begin(), block.end()));
        } else if (payload > std::uint64_t(std::numeric_limits<std::streamoff>::max()) ||
                   !in.seekg(std::streamoff(payload), std::ios::cur)) {
            break;
        }
    }
    readExif(exif, dict);
    readXmp(xmp, dict);
    return true;
}

// The Exif and XMP of a HEIF or AVIF file's primary image, which exiv2 0.27 does not find: libheif
// gives the blocks, exiv2 decodes them. False when the file is not one libheif reads.
bool readHeifMetadata(const std::filesystem::path& path, PropertyDict& dict) {
    std::ifstream in(path, std::ios::binary);
    char start[32] = {};
    in.read(start, sizeof start);
    if (heif_check_filetype(reinterpret_cast<const std::uint8_t*>(start), int(in.gcount())) != heif_filetype_yes_supported)
        return false;
    in.close();
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok) return true;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) return true;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(primary, heif_image_handle_release);
    std::vector<heif_item_id> ids(std::size_t(std::max(0, heif_image_handle_get_number_of_metadata_blocks(handle.get(), nullptr))));
    ids.resize(std::size_t(heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), nullptr, ids.data(), int(ids.size()))));
    const auto lock = lockedExiv2();
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    for (heif_item_id id : ids) {
        const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
        if (size == 0 || size > largestMetadataBlock) continue;
        std::vector<std::uint8_t> block(size);
        if (heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok) continue;
        const std::string type = heif_image_handle_get_metadata_type(handle.get(), id);
        const std::string contentType = heif_image_handle_get_metadata_content_type(handle.get(), id);
        if (type == "Exif" && exif.empty()) {
            decodeExifBlock(block, exif);
        } else if (type == "mime" && contentType == "application/rdf+xml" && xmp.empty()) {
            Exiv2::XmpParser::decode(xmp, std::string(block.begin(), block.end()));
        }
    }
    readExif(exif, dict);
    readXmp(xmp, dict);
    return true;
}

} // namespace

PropertyDict readImageProperties(const std::filesystem::path& path) {
    PropertyDict dict = makePropertyDict();
    try {
        if (readHeifMetadata(path, dict) || readJpegXLMetadata(path, dict)) return dict;
        const auto lock = lockedExiv2();
        auto image = Exiv2::ImageFactory::open(path.string());
        if (!image.get()) return dict;
        image->readMetadata();
        readExif(image->exifData(), dict);
        readIptc(image->iptcData(), dict, unzonedIptcTimes(*image, path));
        readXmp(image->xmpData(), dict);
        if (image->imageType() == Exiv2::ImageType::png) readPngTexts(path, dict);
    } catch (...) {
        return makePropertyDict();
    }
    return dict;
}

} // namespace pluff

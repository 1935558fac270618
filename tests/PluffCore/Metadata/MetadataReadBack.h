#pragma once
// Reading the metadata of encoded files back, as other programs do, for the tests of the metadata
// writer: exiv2 for JPEG, PNG, TIFF, WebP, AVIF and JPEG XL; libheif's own reader for HEIC (exiv2
// 0.27 does not find the Exif item libheif writes). And the seven encoders as a test table.

#include "PluffCore/Encoding/ImageEncoders.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pluff::test {

struct ReadBack {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    long width = 0;
};

inline ReadBack readBackHEIC(const Bytes& bytes) {
    ReadBack r;
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code)
        return r;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code) return r;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, heif_image_handle_release);
    heif_item_id ids[8];
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), nullptr, ids, 8);
    for (int i = 0; i < count; ++i) {
        Bytes block(heif_image_handle_get_metadata_size(handle.get(), ids[i]));
        if (heif_image_handle_get_metadata(handle.get(), ids[i], block.data()).code) continue;
        const std::string type = heif_image_handle_get_metadata_type(handle.get(), ids[i]);
        if (type == "Exif" && block.size() > 4) {
            Exiv2::ExifParser::decode(r.exif, block.data() + 4, long(block.size() - 4));
        } else if (type == "mime") {
            Exiv2::XmpParser::decode(r.xmp, std::string(block.begin(), block.end()));
        }
    }
    return r;
}

inline ReadBack readBack(const Bytes& bytes) {
    static const bool bmff = Exiv2::enableBMFF(true);
    (void)bmff;
    if (bytes.size() > 12 && std::string(bytes.begin() + 8, bytes.begin() + 12) == "heic") return readBackHEIC(bytes);
    // A bare JPEG XL code stream (no container) has no place for metadata.
    if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0x0A) return {};
    auto image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
    image->readMetadata();
    return {image->exifData(), image->iptcData(), image->xmpData(), image->pixelWidth()};
}

inline std::string exifText(const ReadBack& r, const char* key) {
    auto it = r.exif.findKey(Exiv2::ExifKey(key));
    return it == r.exif.end() ? std::string() : it->toString();
}
inline std::string xmpText(const ReadBack& r, const char* key) {
    auto it = r.xmp.findKey(Exiv2::XmpKey(key));
    return it == r.xmp.end() ? std::string() : it->toString();
}
inline std::string iptcText(const ReadBack& r, const char* key) {
    auto it = r.iptc.findKey(Exiv2::IptcKey(key));
    return it == r.iptc.end() ? std::string() : it->toString();
}

// Whether the file holds the key, in whichever of Exif, IPTC and XMP it names.
inline bool holds(const ReadBack& r, const std::string& key) {
    if (key.rfind("Exif.", 0) == 0) return r.exif.findKey(Exiv2::ExifKey(key)) != r.exif.end();
    if (key.rfind("Iptc.", 0) == 0) return r.iptc.findKey(Exiv2::IptcKey(key)) != r.iptc.end();
    for (const auto& datum : r.xmp)
        if (datum.key() == key || datum.key().rfind(key + "[", 0) == 0 || datum.key().rfind(key + "/", 0) == 0)
            return true;
    return false;
}

struct FormatCase {
    const char* name;
    std::function<std::optional<Bytes>(const Image&, const PropertyDict&)> encode;
    bool statesPixelSize;   // the Exif gives the file's own pixel size
    bool carriesIPTC;       // the format keeps an IPTC record (JPEG and TIFF)
};

inline const std::vector<FormatCase>& sevenFormats() {
    static const std::vector<FormatCase> formats{
        {"jpeg", [](const Image& i, const PropertyDict& m) { return jpegData(i, 0.8, false, m); }, true, true},
        {"png", [](const Image& i, const PropertyDict& m) { return pngData(i, 1, m); }, true, false},
        {"tiff", [](const Image& i, const PropertyDict& m) { return tiffData(i, 1, m); }, false, true},
        {"webp", [](const Image& i, const PropertyDict& m) { return webpData(i, 0.8, false, m); }, true, false},
        {"heic", [](const Image& i, const PropertyDict& m) { return heifData(i, 0.8, m); }, false, false},
        {"avif", [](const Image& i, const PropertyDict& m) { return avifData(i, 0.8, 0.2, m); }, false, false},
        {"jpeg_xl", [](const Image& i, const PropertyDict& m) { return jpegXLData(i, 0.8, m); }, false, false}};
    return formats;
}

inline void PrintTo(const FormatCase& format, std::ostream* out) { *out << format.name; }
inline std::string formatCaseName(const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

} // namespace pluff::test

/*
 * Keeps one table that ties each format to its names, its encode call and its availability test,
 * and answers lookups from it. `encodeImage` finds the row for the settings' format, asks whether
 * the encoder is available, then runs it. The encoders report failure as an absent result;
 * `encodeImage` turns that into a thrown Error with a localised text from `withTitle`.
 */
#include "PluffCore/Encoding/OutputFormats.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Localized.h"
#include "PluffCore/EncoderGlue/AVIFEncoder.h"
#include "PluffCore/EncoderGlue/HEIFEncoder.h"
#include "PluffCore/EncoderGlue/PngOptimization.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include <algorithm>
#include <cctype>

namespace pluff {

namespace {

// `encodeImage` calls `isAvailable` without testing for null, so a row with nothing to check still
// needs a function here.
bool always() { return true; }

// Built on the first call and never changed, so references and pointers to its rows stay valid
// afterwards. The lambdas must not capture anything, or they would no longer convert to the plain
// function pointer of `encode`.
const std::vector<OutputFormat>& table() {
    static const std::vector<OutputFormat> formats{
        {CompressionFormat::jpeg, "jpeg", {"jpg", "jpeg"},
         [](const Image& i, const CompressionParams& p, const PropertyDict& m) {
             return jpegData(i, p.quality, p.progressiveJPEG, m);
         },
         always, false},
        {CompressionFormat::png, "png", {"png"},
         [](const Image& i, const CompressionParams& p, const PropertyDict& m) -> std::optional<Bytes> {
             // The preset's PNG treatment (palette, lossless optimiser, recompressors) runs here,
             // so estimates and exports get the same bytes; a treatment that fails keeps the PNG.
             if (optimisesPNGWhileWriting(i, p.algorithm)) return optimisedPNGData(i, m);
             // With an algorithm set, only pictures of up to 100,000,000 pixels get this far; one
             // of 12,000 × 9,000 (108,000,000) has already returned above.
             if (p.algorithm == CompressionAlgorithm::oxipng) return losslessOptimisedPNGData(i, m);
             auto png = pngData(i, p.quality, m);
             if (!png || p.algorithm == CompressionAlgorithm::none) return png;
             auto treated = optimizedPNG(*png, p.algorithm);
             return treated ? treated : png;
         },
         always},
        {CompressionFormat::tiff, "tiff", {"tiff", "tif"},
         [](const Image& i, const CompressionParams& p, const PropertyDict& m) { return tiffData(i, p.quality, m); },
         always},
        {CompressionFormat::heic, "heic", {"heic", "heif"},
         [](const Image& i, const CompressionParams& p, const PropertyDict& m) { return heifData(i, p.quality, m); },
         HEIFEncoder::isAvailable},
        {CompressionFormat::webp, "webp", {"webp"},
         [](const Image& i, const CompressionParams& p, const PropertyDict& m) {
             return webpData(i, p.quality, p.mode == CompressionMode::lossless, m);
         },
         always},
        {CompressionFormat::avif, "avif", {"avif"},
         [](const Image& i, const CompressionParams& p, const PropertyDict& m) {
             return avifData(i, p.quality, p.compressionStrength, m);
         },
         AVIFEncoder::isAvailable},
        {CompressionFormat::jpegXL, "jpegXL", {"jxl"},
         [](const Image& i, const CompressionParams& p, const PropertyDict& m) { return jpegXLData(i, p.quality, m); },
         always},
    };
    return formats;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char can hold for
               // non-ASCII text, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Fills the format's title into every "%@" of a localised message.
std::string withTitle(std::string_view english, CompressionFormat format) {
    std::string text = localized(english);
    // The search resumes behind the inserted title, so a title is never searched itself and the
    // loop ends.
    for (auto at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + title(format).size())) {
        text.replace(at, 2, title(format));
    }
    return text;
}

} // namespace

std::span<const OutputFormat> outputFormats() { return table(); }

const OutputFormat& outputFormat(CompressionFormat format) {
    for (const auto& entry : table()) {
        if (entry.format == format) return entry;
    }
    // Reached only by a value without a row; the first row, JPEG, answers then.
    return table().front();
}

const OutputFormat* findOutputFormat(std::string_view idOrExtension) {
    for (const auto& entry : table()) {
        // "TIF" differs from the identifier "tiff" in length but matches that row's second
        // extension. Text with a leading dot, such as ".jpg", matches nothing.
        if (equalIgnoringCase(entry.id, idOrExtension)) return &entry;
        for (auto extension : entry.extensions) {
            if (equalIgnoringCase(extension, idOrExtension)) return &entry;
        }
    }
    return nullptr;
}

Bytes encodeImage(const Image& image, const CompressionParams& params, const PropertyDict& metadata) {
    const auto& entry = outputFormat(params.format);
    // Tested before encoding, so a missing encoder gets its own message instead of the general
    // "encodingFailed".
    if (!entry.isAvailable()) {
        throw Error("encoderUnavailable",
                    withTitle("Pluff can’t write %@ files on this computer: no %@ encoder is installed.", params.format));
    }
    auto bytes = entry.encode(image, params, metadata);
    if (!bytes) throw Error("encodingFailed", withTitle("Pluff couldn’t encode this image as %@.", params.format));
    return std::move(*bytes);
}

} // namespace pluff

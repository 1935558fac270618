/*
 * Routes an image to the encoder of its output format through a constant table indexed by
 * CompressionFormat. encodedInFormat and previewEncodedInFormat return nothing when the encoder
 * does, while encodeImage checks availability first and turns both kinds of failure into localised
 * errors. A row may carry a separate preview encoder; without one the normal encoder serves
 * previews too. PNG has such a row, and its route also depends on the compression algorithm.
 */
#include "PluffCore/Encoding/FormatEncoders.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Localized.h"
#include "PluffCore/Compression/OutputFormats.h"
#include "PluffCore/EncoderGlue/AVIFEncoder.h"
#include "PluffCore/EncoderGlue/HEIFEncoder.h"
#include "PluffCore/EncoderGlue/PngOptimization.h"
#include "PluffCore/EncoderGlue/PngQuantEncoder.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include <array>

namespace pluff {

namespace {

bool always() { return true; }

using Folder = const std::filesystem::path&;

std::optional<Bytes> encodePNG(const Image& i, const CompressionParams& p, const PropertyDict& m, Folder temporaryFolder) {
    // The first match wins, so oxipng reaches the second line only when the first test turns the
    // image down.
    if (optimisesPNGWhileWriting(i, p.algorithm)) return optimisedPNGData(i, m);
    if (p.algorithm == CompressionAlgorithm::oxipng) return losslessOptimisedPNGData(i, m);
    auto png = pngData(i, p.quality, m);
    if (!png) return std::nullopt;
    // The preset asked for treated bytes: a treatment that fails fails the encode.
    return optimizedPNG(*png, p.algorithm, temporaryFolder);
}

// The preview's PNG: plain, or the palette one when that succeeds.
std::optional<Bytes> previewPNG(const Image& i, const CompressionParams& p, const PropertyDict& m, Folder) {
    auto png = pngData(i, p.quality, m);
    // Other algorithms are ignored, so such a preview's byte count can differ from the final
    // file's.
    if (png && p.algorithm == CompressionAlgorithm::pngquant) {
        if (auto quantised = PngQuantEncoder::encodePNGData(*png)) return quantised;
    }
    return png;
}

// In the order of CompressionFormat, as the rows of OutputFormats.h.
constexpr std::array<FormatEncoder, outputFormatCount> encoders{{
    {CompressionFormat::jpeg,
     [](const Image& i, const CompressionParams& p, const PropertyDict& m, Folder) {
         return jpegData(i, p.quality, p.progressiveJPEG, m);
     },
     always},
    {CompressionFormat::png, encodePNG, always, previewPNG},
    {CompressionFormat::tiff,
     [](const Image& i, const CompressionParams& p, const PropertyDict& m, Folder) { return tiffData(i, p.quality, m); },
     always},
    {CompressionFormat::heic,
     [](const Image& i, const CompressionParams& p, const PropertyDict& m, Folder) { return heifData(i, p.quality, m); },
     HEIFEncoder::isAvailable},
    {CompressionFormat::webp,
     [](const Image& i, const CompressionParams& p, const PropertyDict& m, Folder) {
         return webpData(i, p.quality, p.mode == CompressionMode::lossless, m);
     },
     always},
    {CompressionFormat::avif,
     [](const Image& i, const CompressionParams& p, const PropertyDict& m, Folder) {
         return avifData(i, p.quality, p.compressionStrength, m);
     },
     AVIFEncoder::isAvailable},
    {CompressionFormat::jpegXL,
     [](const Image& i, const CompressionParams& p, const PropertyDict& m, Folder) { return jpegXLData(i, p.quality, m); },
     always},
}};

// Run at compile time: formatEncoder indexes by enum value, so a row out of place would silently
// encode another format, and a null encode would be called.
constexpr bool everyFormatHasItsEncoder() {
    for (std::size_t index = 0; index < encoders.size(); ++index)
        if (static_cast<std::size_t>(encoders[index].format) != index || !encoders[index].encode) return false;
    return true;
}
static_assert(everyFormatHasItsEncoder(), "each format's encoder stands at its place in CompressionFormat");

// Fills the format's title into every "%@" of a localised message.
std::string withTitle(std::string_view english, CompressionFormat format) {
    std::string text = localized(english);
    // The search resumes behind the inserted title, so a title that itself held "%@" could not
    // make this loop for ever.
    for (auto at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + title(format).size())) {
        text.replace(at, 2, title(format));
    }
    return text;
}

} // namespace

// A value outside the table falls back to the first row, JPEG, rather than reading past the end.
const FormatEncoder& formatEncoder(CompressionFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return index < encoders.size() ? encoders[index] : encoders.front();
}

// Does not ask isAvailable; callers get nothing when the encoder fails.
std::optional<Bytes> encodedInFormat(const Image& image, const CompressionParams& params, const PropertyDict& metadata,
                                     const std::filesystem::path& temporaryFolder) {
    return formatEncoder(params.format).encode(image, params, metadata, temporaryFolder);
}

std::optional<Bytes> previewEncodedInFormat(const Image& image, const CompressionParams& params) {
    const FormatEncoder& encoder = formatEncoder(params.format);
    // The preview gets an empty dictionary, so no metadata is passed to the encoder.
    return (encoder.previewEncode ? encoder.previewEncode : encoder.encode)(image, params, {}, Folders::tempDir());
}

Bytes encodeImage(const Image& image, const CompressionParams& params, const PropertyDict& metadata) {
    const auto& encoder = formatEncoder(params.format);
    // Asked first so that a missing encoder is reported as such and not as a failed encode.
    if (!encoder.isAvailable()) {
        throw Error("encoderUnavailable",
                    withTitle("Pluff can’t write %@ files on this computer: no %@ encoder is installed.", params.format));
    }
    auto bytes = encoder.encode(image, params, metadata, Folders::tempDir());
    if (!bytes) throw Error("encodingFailed", withTitle("Pluff couldn’t encode this image as %@.", params.format));
    // Dereferencing the optional gives an lvalue, so without the move the bytes would be copied.
    return std::move(*bytes);
}

} // namespace pluff

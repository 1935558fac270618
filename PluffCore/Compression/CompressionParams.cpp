/*
 * Connects the compression settings to their stored texts, their slider labels, their JSON form
 * and the limits on output size. Facts about a format come from its row in the format table, while
 * modes and algorithms use small text arrays here. A size check goes from the sides to the memory
 * budget: the format's limits are tested first, then the pixel count against the budget divided by
 * the encoder's cost per pixel. The JPEG XL effort is chosen from the same costs, so a picture
 * that passes the check also has an effort that fits.
 */
#include "PluffCore/Compression/CompressionParams.h"

#include "PluffCore/Base/Localized.h"
#include "PluffCore/Compression/OutputFormats.h"
#include "PluffCore/Compression/QualityCalibration.h"

namespace pluff {

namespace {

// A value outside the enumeration gets the first row, JPEG, so the readers built on this return
// something for any input.
const OutputFormat& row(CompressionFormat format) { return outputFormat(format); }

// Both arrays are indexed by the enumeration's number, so their order must follow the cases; a
// text out of place would change the meaning of stored settings.
constexpr std::array<std::string_view, 2> modeTexts{"lossy", "lossless"};
constexpr std::array<std::string_view, 5> algorithmTexts{"none", "crush", "zopfli", "pngquant", "oxipng"};

// The one non-localised label of the lowest band: U+1F4A9 PILE OF POO.
constexpr std::string_view pileOfPoo = "\xF0\x9F\x92\xA9";

// The label of the first band whose upper bound lies strictly above `value`; every label but
// the pile of poo is localised.
std::string bandLabel(double value, std::string_view lowest, std::string_view top) {
    // The tests run upwards and are strict, so 0.3 fails the second and reads "Medium". NaN fails
    // them all and gets the top label.
    if (value < 0.1) return lowest == pileOfPoo ? std::string(pileOfPoo) : localized(lowest);
    if (value < 0.3) return localized("Low");
    if (value < 0.6) return localized("Medium");
    if (value < 0.9) return localized("High");
    return localized(top);
}

} // namespace

// The case whose stored text is `text`, from the list of all cases.
template <class Enum, size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& cases, std::string_view text) {
    // Comparing through rawValue lets reading and writing share one text array, so they can't
    // drift apart.
    for (auto value : cases) {
        if (rawValue(value) == text) return value;
    }
    return std::nullopt;
}

// Reads a stored text; anything else (another type, an unknown text) throws.
template <class Enum>
Enum enumFromJson(const Json& j, std::optional<Enum> (*fromText)(std::string_view), const char* key) {
    if (!j.is_string()) throwDecoding(key, "expected a text");
    auto text = j.get<std::string>();
    auto value = fromText(text);
    // The dereference below relies on throwDecoding not returning.
    if (!value) throwDecoding(key, "unknown value “" + text + "”");
    return *value;
}

std::string_view rawValue(CompressionFormat format) { return row(format).id; }
std::string_view rawValue(CompressionMode mode) { return modeTexts[size_t(mode)]; }
std::string_view rawValue(CompressionAlgorithm algorithm) { return algorithmTexts[size_t(algorithm)]; }

// Only the exact identifier matches here; findOutputFormat is the looser lookup, which ignores
// case and takes extensions too.
std::optional<CompressionFormat> compressionFormatFromRaw(std::string_view text) {
    for (const OutputFormat& format : outputFormats())
        if (format.id == text) return format.format;
    return std::nullopt;
}
std::optional<CompressionMode> compressionModeFromRaw(std::string_view text) { return fromRaw(allCompressionModes, text); }
std::optional<CompressionAlgorithm> compressionAlgorithmFromRaw(std::string_view text) {
    return fromRaw(allCompressionAlgorithms, text);
}

std::string_view title(CompressionFormat format) { return row(format).title; }
std::string_view fileExtension(CompressionFormat format) { return row(format).extension; }

std::optional<std::int64_t> longestReadableSide(CompressionFormat format) {
    // The row writes "no limit" as 0, which becomes an empty optional here so that callers can't
    // take it for a length.
    const std::int64_t side = row(format).longestReadableSide;
    return side > 0 ? std::optional(side) : std::nullopt;
}
std::optional<std::string> unreadableOutputReason(CompressionFormat format, std::int64_t width, std::int64_t height) {
    // A limit of 0 never refuses, and a side equal to the limit passes: for AVIF 16384 is accepted
    // and 16385 is not.
    const auto over = [&](std::int64_t side) { return side > 0 && (width > side || height > side); };
    const std::string result = "the result would be " + std::to_string(width) + " × " + std::to_string(height) +
                               " pixels, and " + std::string(title(format)) + " images ";
    // The limit of what can be written is tested before the limit of what can be opened, so a
    // format with both would be refused for the stronger reason.
    if (const std::int64_t side = row(format).longestSide; over(side))
        return result + "can’t have a side over " + std::to_string(side) + " pixels.";
    if (const std::int64_t side = row(format).longestReadableSide; over(side))
        return result + "with a side over " + std::to_string(side) + " pixels can’t be opened by most programs.";
    return std::nullopt;
}
namespace {

// Bytes an encoder holds per pixel of its picture, the rendered RGBA picture included.
constexpr double jpegXLDefaultCost = 176, jpegXLLossyEffort3Cost = 45, jpegXLLosslessEffort1Cost = 68;
constexpr double webpCost = 7, webpSharpOrLosslessCost = 18, avifCost = 14, heicCost = 20;

// The budget is 2,411,724,800 bytes, which at 20 bytes per pixel allows 120,586,240 pixels. The
// cast drops the fraction, so the result stays within the budget.
std::int64_t pixelsWithin(double costPerPixel) { return std::int64_t(double(encoderMemoryBudget) / costPerPixel); }

// Adding half a million before the whole division rounds to the nearest megapixel: 35,466,541
// pixels read as 35.
std::string megapixels(std::int64_t pixels) { return std::to_string((pixels + 500'000) / 1'000'000) + " megapixels"; }

} // namespace

// Decided on the encoder's calibrated scale, not on the slider's fraction; the mode plays no part
// for JPEG XL.
bool isLosslessJPEGXL(double quality) { return encoderQuality(CalibratedFormat::jpegXL, quality) >= 1.0; }

// The default effort fits up to 13,702,981 pixels. A picture of 20,000,000 gets effort 3 if lossy
// or 1 if lossless; one of 40,000,000 still gets 3 if lossy, but nothing if lossless, where the
// limit is 35,466,541.
std::optional<int> jpegXLEffort(std::int64_t pixels, bool lossless) {
    if (pixels <= pixelsWithin(jpegXLDefaultCost)) return 0;
    if (pixels <= pixelsWithin(lossless ? jpegXLLosslessEffort1Cost : jpegXLLossyEffort3Cost)) return lossless ? 1 : 3;
    return std::nullopt;
}

// The JPEG XL limits must use the costs of the lighter efforts that jpegXLEffort falls back to;
// with the default effort's cost, pictures it can still handle would be refused.
std::optional<std::int64_t> mostEncodablePixels(const CompressionParams& compression) {
    switch (compression.format) {
    case CompressionFormat::jpegXL:
        return pixelsWithin(isLosslessJPEGXL(compression.quality) ? jpegXLLosslessEffort1Cost : jpegXLLossyEffort3Cost);
    case CompressionFormat::webp:
        // Lossless, and lossy from kSharpColourQuality up, work on an ARGB copy.
        return pixelsWithin(compression.mode == CompressionMode::lossless ||
                                    encoderQuality(CalibratedFormat::webp, compression.quality) >= kSharpColourQuality
                                ? webpSharpOrLosslessCost
                                : webpCost);
    case CompressionFormat::avif: return pixelsWithin(avifCost);
    case CompressionFormat::heic: return pixelsWithin(heicCost);
    default: return std::nullopt;
    }
}

std::optional<std::string> unreadableOutputReason(const CompressionParams& compression, std::int64_t width,
                                                  std::int64_t height) {
    if (auto reason = unreadableOutputReason(compression.format, width, height)) return reason;
    const auto most = mostEncodablePixels(compression);
    // A count equal to the limit passes. As JPEG XL, 7000 × 7000 is 49,000,000 pixels: within the
    // lossy limit of 53,593,884, but over the lossless one.
    if (!most || width * height <= *most) return std::nullopt;
    return "the result would be " + std::to_string(width) + " × " + std::to_string(height) + " pixels (" +
           megapixels(width * height) + "), and Pluff encodes " + std::string(title(compression.format)) +
           " images of at most " + megapixels(*most) + ", so as to stay within the memory one image may take.";
}

std::string_view typeIdentifier(CompressionFormat format) { return row(format).typeIdentifier; }
std::string_view mimeType(CompressionFormat format) { return row(format).mimeType; }

std::string CompressionParams::qualityText() const { return bandLabel(quality, pileOfPoo, "Best"); }
// For lossless output the same `quality` value is read as effort, so the words at both ends differ
// from those of qualityText.
std::string CompressionParams::losslessEffortText() const { return bandLabel(quality, "Low", "Extreme"); }
std::string CompressionParams::compressionStrengthText() const {
    return bandLabel(compressionStrength, pileOfPoo, "Extreme");
}

void to_json(Json& j, CompressionFormat format) { j = std::string(rawValue(format)); }
// The key passed here only goes into the error, so a failure names "format" wherever the value
// stood in the JSON.
void from_json(const Json& j, CompressionFormat& format) { format = enumFromJson(j, compressionFormatFromRaw, "format"); }
void to_json(Json& j, CompressionMode mode) { j = std::string(rawValue(mode)); }
void from_json(const Json& j, CompressionMode& mode) { mode = enumFromJson(j, compressionModeFromRaw, "mode"); }
void to_json(Json& j, CompressionAlgorithm algorithm) { j = std::string(rawValue(algorithm)); }
void from_json(const Json& j, CompressionAlgorithm& algorithm) {
    algorithm = enumFromJson(j, compressionAlgorithmFromRaw, "algorithm");
}

void to_json(Json& j, const CompressionParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled;
    j["format"] = p.format;
    j["mode"] = p.mode;
    j["algorithm"] = p.algorithm;
    // JSON has no notation for NaN or infinity, so both fractions go through `finite` before they
    // are stored.
    j["quality"] = finite(p.quality, "quality");
    j["progressiveJPEG"] = p.progressiveJPEG;
    j["compressionStrength"] = finite(p.compressionStrength, "compressionStrength");
}

void from_json(const Json& j, CompressionParams& p) {
    requireObject(j, "CompressionParams");
    // Filled separately and assigned at the end, so that a missing key or a bad value throws with
    // `p` still unchanged.
    CompressionParams r;
    r.enabled = readRequired<bool>(j, "enabled");
    r.format = readRequired<CompressionFormat>(j, "format");
    r.mode = readRequired<CompressionMode>(j, "mode");
    r.algorithm = readRequired<CompressionAlgorithm>(j, "algorithm");
    r.quality = readRequired<double>(j, "quality");
    r.progressiveJPEG = readRequired<bool>(j, "progressiveJPEG");
    r.compressionStrength = readRequired<double>(j, "compressionStrength");
    p = r;
}

} // namespace pluff

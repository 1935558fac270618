#pragma once
// The compression section of a preset: output format, lossy or lossless, the PNG optimiser that
// runs after a PNG encode, and the quality, progressive and strength values the encoders read.
//
// - The three enumerations are stored as fixed texts equal to their case names.
// - `quality` and `compressionStrength` are fractions 0–1; callers keep them in range, the type
//   stores whatever it is given. The encoders never read `enabled`.
// - JSON: every one of the seven keys is required; a missing key or an unknown enumeration text
//   throws pluff::Error("decodingFailed", …).
// - Plain values; safe on any thread.

#include "PluffCore/Base/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pluff {

// Each format's identifier, names, limits and encoder come from its row (OutputFormats.h).
enum class CompressionFormat { jpeg, png, tiff, heic, webp, avif, jpegXL };
enum class CompressionMode { lossy, lossless };
enum class CompressionAlgorithm { none, crush, zopfli, pngquant, oxipng };

inline constexpr std::array<CompressionMode, 2> allCompressionModes{CompressionMode::lossy,
                                                                    CompressionMode::lossless};
inline constexpr std::array<CompressionAlgorithm, 5> allCompressionAlgorithms{
    CompressionAlgorithm::none, CompressionAlgorithm::crush, CompressionAlgorithm::zopfli,
    CompressionAlgorithm::pngquant, CompressionAlgorithm::oxipng};

// Stored texts ("jpeg", "jpegXL", "lossless", "oxipng", …) and their inverse; any other text
// gives no value.
std::string_view rawValue(CompressionFormat format);
std::string_view rawValue(CompressionMode mode);
std::string_view rawValue(CompressionAlgorithm algorithm);
std::optional<CompressionFormat> compressionFormatFromRaw(std::string_view text);
std::optional<CompressionMode> compressionModeFromRaw(std::string_view text);
std::optional<CompressionAlgorithm> compressionAlgorithmFromRaw(std::string_view text);

// Readers of the format's row: its fixed title ("JPEG XL"; not localised), file extension
// without the dot ("jxl") and type identifier ("public.jpeg-xl").
std::string_view title(CompressionFormat format);
std::string_view fileExtension(CompressionFormat format);
// The longest side an output of `format` may have and still open in the common decoders: libheif,
// which reads HEIC and AVIF for most programs, refuses a side over 16384 pixels unless told
// otherwise, and libpng one over 1000000. Nothing where only the format's own limits apply.
std::optional<std::int64_t> longestReadableSide(CompressionFormat format);
struct CompressionParams;
// Why an output of `width` × `height` pixels in `format` is refused rather than written, as the
// end of a sentence: "the result would be 8 × 16385 pixels, and AVIF images with a side over 16384
// pixels can’t be opened by most programs." Nothing when both sides are within the format's
// limits. The encoders, pluff-cli and the window's export word a refusal with it. A side past what
// the format (or the library that writes it) can hold at all reads "the result would be 1 × 100000
// pixels, and JPEG images can’t have a side over 65500 pixels." (WebP: 16383).
std::optional<std::string> unreadableOutputReason(CompressionFormat format, std::int64_t width, std::int64_t height);

// Memory. JPEG, TIFF and PNG take their rows as they are made; the other encoders take the whole
// picture, and what they hold grows with its pixels. Each output is kept within
// `encoderMemoryBudget` by what these libraries (Debian 12's) are known to take per pixel,
// counting the rendered picture handed to them:
// - WebP about 7 bytes, 18 lossless or from its sharp colour conversion's quality up (and at most
//   16383 × 16383 pixels anyway); AVIF about 14; HEIC about 20;
// - JPEG XL about 176 at the library's default effort, 45 at effort 3 (lossy) and 68 at effort 1
//   (lossless): a picture gets the default effort where it fits, the lighter one where that fits.
inline constexpr std::int64_t encoderMemoryBudget = std::int64_t(2300) << 20;
// The JPEG XL effort for an output of `pixels`: 0 for the library's default, else the lighter
// effort that fits; nothing when none fits.
std::optional<int> jpegXLEffort(std::int64_t pixels, bool lossless);
// Whether the settings' JPEG XL quality is lossless.
bool isLosslessJPEGXL(double quality);
// The most pixels an output of these settings may have; nothing where the encoder takes rows.
std::optional<std::int64_t> mostEncodablePixels(const CompressionParams& compression);
// unreadableOutputReason, and past mostEncodablePixels: "the result would be 30000 × 30000 pixels
// (900 megapixels), and Pluff encodes JPEG XL images of at most 51 megapixels, so as to stay within
// the memory one image may take." Checked before anything is rendered.
std::optional<std::string> unreadableOutputReason(const CompressionParams& compression, std::int64_t width,
                                                  std::int64_t height);
std::string_view typeIdentifier(CompressionFormat format);
// The format's MIME type ("image/jpeg", "image/jxl"), under which clipboards and drags offer it.
std::string_view mimeType(CompressionFormat format);

struct CompressionParams {
    bool enabled = true;
    CompressionFormat format = CompressionFormat::jpeg;
    CompressionMode mode = CompressionMode::lossy;
    CompressionAlgorithm algorithm = CompressionAlgorithm::oxipng;
    double quality = 0.5;
    bool progressiveJPEG = true;
    double compressionStrength = 0.75; // the AVIF encoder's effort

    bool operator==(const CompressionParams&) const = default;

    bool isLosslessWebP() const { return format == CompressionFormat::webp && mode == CompressionMode::lossless; }

    // The labels next to the sliders. Each reads one value against the bands
    // [0.1) [0.3) [0.6) [0.9) and above, a value on a threshold falling into the next band.
    // The words are localised (English as fallback); the pile of poo (U+1F4A9) is not.
    std::string qualityText() const;             // "💩", "Low", "Medium", "High", "Best"
    std::string losslessEffortText() const;      // "Low", "Low", "Medium", "High", "Extreme"
    std::string compressionStrengthText() const; // "💩", "Low", "Medium", "High", "Extreme"
};

void to_json(Json& j, CompressionFormat format);
void from_json(const Json& j, CompressionFormat& format);
void to_json(Json& j, CompressionMode mode);
void from_json(const Json& j, CompressionMode& mode);
void to_json(Json& j, CompressionAlgorithm algorithm);
void from_json(const Json& j, CompressionAlgorithm& algorithm);
void to_json(Json& j, const CompressionParams& params);
void from_json(const Json& j, CompressionParams& params);

} // namespace pluff

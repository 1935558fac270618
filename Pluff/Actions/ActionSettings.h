#pragma once
// What each automation action does to a recipe's settings, with the option lists it offers.
//
// - Every option list is stored by its raw text; `...FromRaw` gives nothing for any other text
//   (compared exactly, as stored).
// - Out-of-range numbers are never rejected: each action clamps as its comment says.
// - Each function changes only its own section (the compress action only compression) and keeps
//   every other section and the bypassed set. Pure; any thread.

#include "Pluff/Params/ProcessParams.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

template <class E>
struct RawChoice {
    std::string_view raw;
    E value;
};

template <class E, std::size_t N>
std::optional<E> choiceFromRaw(const std::array<RawChoice<E>, N>& table, std::string_view raw) {
    for (const auto& choice : table)
        if (choice.raw == raw) return choice.value;
    return std::nullopt;
}

// MARK: Compress

enum class ShortcutQuality { low, medium, high, best, custom };
enum class ShortcutPNGOptimization { oxipng, pngquant, zopfli, crush, none };

// The output format choices: "original" (each image's own format), then every format's identifier
// in its row's command-line place.
inline constexpr std::string_view originalFormatChoice = "original";
std::vector<std::string> outputFormatChoices();
// The format a choice names; none for "original".
std::optional<CompressionFormat> chosenOutputFormat(std::string_view choice);
inline constexpr std::array<RawChoice<ShortcutQuality>, 5> shortcutQualities{{
    {"low", ShortcutQuality::low},   {"medium", ShortcutQuality::medium}, {"high", ShortcutQuality::high},
    {"best", ShortcutQuality::best}, {"custom", ShortcutQuality::custom},
}};
inline constexpr std::array<RawChoice<ShortcutPNGOptimization>, 5> shortcutPNGOptimizations{{
    {"oxipng", ShortcutPNGOptimization::oxipng}, {"pngquant", ShortcutPNGOptimization::pngquant},
    {"zopfli", ShortcutPNGOptimization::zopfli}, {"crush", ShortcutPNGOptimization::crush},
    {"none", ShortcutPNGOptimization::none},
}};

struct CompressOptions {
    std::optional<CompressionFormat> format = CompressionFormat::jpeg; // none: each image's own
    ShortcutQuality quality = ShortcutQuality::medium;
    double customQuality = 50; // per cent, for `custom`
    bool webpLossless = false;
    ShortcutPNGOptimization pngOptimization = ShortcutPNGOptimization::oxipng;
    bool progressive = true;
};

// The output format that keeps an image's own type: png, tiff, heic (HEIC and HEIF), webp, avif,
// jpegXL; jpeg for JPEG, camera raw, GIF and anything unknown.
CompressionFormat compressionFormat(std::string_view typeIdentifier);
// low 0.2, medium 0.5, high 0.75, best 0.9; custom: the per cent clamped to 0–100, as a fraction.
double compressionQuality(ShortcutQuality quality, double customQuality);
// Switches compression on and sets format, quality, mode, algorithm and progressive; the AVIF
// effort stays. `typeIdentifier` is the recipe's image type, read for `original`.
void applyCompress(ProcessParams& params, std::string_view typeIdentifier, const CompressOptions& options);

// MARK: Preset

// The settings a recipe is rendered with under a preset: the preset's effective settings, with the
// recipe's rotate, crop, resize, adjustments and metadata sections wherever the preset's section is
// inactive; the preset's bypassed set.
ProcessParams mergedSettings(const ProcessParams& preset, const ProcessParams& recipe);

// MARK: Resize

enum class ShortcutResizeMode { width, height, longestSide, fitWithin, percent, exactSize };
inline constexpr std::array<RawChoice<ShortcutResizeMode>, 6> shortcutResizeModes{{
    {"width", ShortcutResizeMode::width},         {"height", ShortcutResizeMode::height},
    {"longestSide", ShortcutResizeMode::longestSide}, {"fitWithin", ShortcutResizeMode::fitWithin},
    {"percent", ShortcutResizeMode::percent},     {"exactSize", ShortcutResizeMode::exactSize},
}};

struct ResizeOptions {
    ShortcutResizeMode mode = ShortcutResizeMode::longestSide;
    long long width = 1024;
    long long height = 768;
    long long longestSide = 1024;
    long long maxWidth = 1024;
    long long maxHeight = 768;
    double percent = 80;
    long long exactWidth = 1024;
    long long exactHeight = 768;
};

// Switches resize on and writes the mode and the values it uses; integers below 1 become 1 (and
// above the largest int, the largest int); the per cent is brought into 1–100 and stored as a
// fraction. Values the mode does not use stay.
void applyResize(ProcessParams& params, const ResizeOptions& options);

// MARK: Rotate

enum class ShortcutRotation { automatic, left, right, upsideDown };
inline constexpr std::array<RawChoice<ShortcutRotation>, 4> shortcutRotations{{
    {"auto", ShortcutRotation::automatic}, {"left", ShortcutRotation::left},
    {"right", ShortcutRotation::right},    {"upsideDown", ShortcutRotation::upsideDown},
}};

// A disabled section starts afresh (on, auto off, straighten off, 0°); straighten is only ever
// switched on; auto sets auto on and 0°, a turn adds to the degrees.
void applyRotate(ProcessParams& params, ShortcutRotation rotation, bool straighten);

// MARK: Crop

// The ratio identifiers offered, in order ("custom" last).
inline constexpr std::array<std::string_view, 14> shortcutCropRatios{
    "1:1", "4:5", "5:4", "3:4", "4:3", "2:3", "3:2", "9:16", "16:9", "1.91:1", "2:1", "3:1", "21:9", "custom"};

struct CropOptions {
    std::string ratio = "1:1";
    long long customWidth = 3;
    long long customHeight = 2;
    CropPlacement position = CropPlacement::smart;
};

// Switches crop on with the ratio and placement; custom sizes (at least 1) only for "custom".
// The three flags stay.
void applyCrop(ProcessParams& params, const CropOptions& options);

// MARK: Adjust

// Percentages, as the sliders show them.
struct AdjustOptions {
    double brightness = 0; // -50 … 50
    double contrast = 100; // 1 … 200
    double vibrance = 0;   // 0 … 100, as the three below
    double sharpen = 0;
    double sepia = 0;
    double monochrome = 0;
};

// Writes all six values (clamped, as fractions); the section is on exactly when they are not neutral.
void applyAdjust(ProcessParams& params, const AdjustOptions& options);

// MARK: Metadata

struct ChooseMetadataOptions {
    bool gps = false;
    bool camera = false;
    bool dateTime = false;
    bool author = false;
    bool other = false;
};

// Sets the five keep flags, clears the chosen mode, then makes room for values to write.
void applyChooseMetadata(ProcessParams& params, const ChooseMetadataOptions& options);

inline constexpr std::array<RawChoice<MetadataDateParams::Mode>, 4> shortcutCaptureDates{{
    {"keep", MetadataDateParams::Mode::keep},
    {"shift", MetadataDateParams::Mode::shift},
    {"set", MetadataDateParams::Mode::set},
    {"fromFile", MetadataDateParams::Mode::fromFile},
}};
inline constexpr std::array<RawChoice<MetadataDateParams::FileDate>, 2> shortcutFileDates{{
    {"created", MetadataDateParams::FileDate::created},
    {"modified", MetadataDateParams::FileDate::modified},
}};
inline constexpr std::array<RawChoice<MetadataDateParams::FileDateUse>, 2> shortcutFileDateUses{{
    {"whenMissing", MetadataDateParams::FileDateUse::whenMissing},
    {"always", MetadataDateParams::FileDateUse::always},
}};
inline constexpr std::array<RawChoice<MetadataLocationParams::Mode>, 3> shortcutLocations{{
    {"keep", MetadataLocationParams::Mode::keep},
    {"set", MetadataLocationParams::Mode::set},
    {"approximate", MetadataLocationParams::Mode::approximate},
}};

struct EditMetadataOptions {
    MetadataDateParams::Mode captureDate = MetadataDateParams::Mode::keep;
    int shiftDays = 0;
    int shiftHours = 0;
    int shiftMinutes = 0;
    std::optional<std::string> timeZone;
    // The picked wall-clock date and time, already as Exif date text ("yyyy:MM:dd HH:mm:ss").
    std::optional<std::string> setDate;
    MetadataDateParams::FileDate fileDate = MetadataDateParams::FileDate::created;
    MetadataDateParams::FileDateUse fileDateUse = MetadataDateParams::FileDateUse::whenMissing;
    MetadataLocationParams::Mode location = MetadataLocationParams::Mode::keep;
    std::optional<std::string> coordinates;
    bool fillsPlaceNames = false;
    bool removesKeywords = false;
};

// The date setting the options describe: the time zone trimmed of spaces and tabs, no second per
// image.
MetadataDateParams metadataDateSetting(const EditMetadataOptions& options);
// Replaces the date and location settings whole, switches keyword removal on when asked, then
// makes room for the writes.
void applyEditMetadata(ProcessParams& params, const EditMetadataOptions& options);

// Reads a wall-clock date and time typed as "YYYY-MM-DD HH:MM[:SS]" (a "T" may stand for the
// space) or in Exif form; gives the Exif text, or nothing when it is not a real date and time.
std::optional<std::string> exifDateText(std::string_view typed);

} // namespace pluff

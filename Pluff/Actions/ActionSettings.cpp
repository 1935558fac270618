/*
 * Translates the options of the actions into ProcessParams. Each apply function changes one
 * section of the settings in place and leaves the others alone, so several can be applied to the
 * same recipe in turn. Sizes and percentages out of range are clamped instead of refused.
 * mergedSettings instead joins two complete settings, choosing section by section between a preset
 * and a recipe. Nothing is kept between calls; what an earlier call left in the params matters
 * mostly to applyRotate, which adds to a turn already there.
 */
#include "Pluff/Actions/ActionSettings.h"

#include "Pluff/Actions/RecipeDocument.h"
#include "PluffCore/Compression/OutputFormats.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pluff {

namespace {

int atLeastOne(long long value) {
    // Clamped while still a long long, so 0 and -5 give 1 and a huge value gives the largest int
    // instead of wrapping.
    return int(std::clamp<long long>(value, 1, std::numeric_limits<int>::max()));
}

// A percentage above `floor`, capped at `ceiling`, as a fraction; `floor` itself below it.
double clampedFraction(double percent, double floor, double ceiling, double atFloor) {
    // `atFloor` is already a fraction, while `floor` and `ceiling` are percentages. With floor 0
    // and ceiling 100, 75 gives 0.75 and 150 gives 1.0.
    if (!(percent > floor)) return atFloor; // NaN counts as the floor
    return std::min(percent, ceiling) / 100.0;
}

} // namespace

// MARK: Compress

std::vector<std::string> outputFormatChoices() {
    // Slot 0 is the original format and a format with commandLinePlace 0 lands in slot 1. The
    // places must run from 0 without gaps or duplicates: a duplicate would overwrite one name and
    // leave another slot empty, and a larger place would write past the end.
    std::vector<std::string> choices(outputFormats().size() + 1);
    choices.front() = originalFormatChoice;
    for (const OutputFormat& format : outputFormats()) choices[std::size_t(format.commandLinePlace) + 1] = format.id;
    return choices;
}

std::optional<CompressionFormat> chosenOutputFormat(std::string_view choice) {
    // An empty result, passed on as the format option, makes applyCompress choose by the image's
    // own type.
    return choice == originalFormatChoice ? std::nullopt : compressionFormatFromRaw(choice);
}

CompressionFormat compressionFormat(std::string_view type) {
    // Raw types are settled before the table is searched. A type that matches nothing also ends as
    // JPEG, so the caller always gets a format.
    if (isRawImageType(type)) return CompressionFormat::jpeg;
    // A recipe's image type names WebP as its makers do; a HEIF image is kept as HEIC.
    if (type == "org.webmproject.webp") return CompressionFormat::webp;
    if (type == "public.heif") return CompressionFormat::heic;
    for (const OutputFormat& format : outputFormats())
        if (format.typeIdentifier == type) return format.format;
    return CompressionFormat::jpeg;
}

double compressionQuality(ShortcutQuality quality, double customQuality) {
    switch (quality) {
    case ShortcutQuality::low: return 0.2;
    case ShortcutQuality::medium: return 0.5;
    case ShortcutQuality::high: return 0.75;
    case ShortcutQuality::best: return 0.9;
    // Only this case reads customQuality: 85 gives 0.85, and a negative number or NaN gives 0.
    case ShortcutQuality::custom: return clampedFraction(customQuality, 0, 100, 0);
    }
    // Reached only by a value outside the enum; the same quality as medium.
    return 0.5;
}

void applyCompress(ProcessParams& params, std::string_view typeIdentifier, const CompressOptions& options) {
    CompressionParams& c = params.compression;
    c.enabled = true;
    c.format = options.format.value_or(compressionFormat(typeIdentifier));
    c.quality = compressionQuality(options.quality, options.customQuality);
    // Mode and algorithm are set whatever the format is, so choices from an earlier compress step
    // do not linger.
    c.mode = options.webpLossless ? CompressionMode::lossless : CompressionMode::lossy;
    switch (options.pngOptimization) {
    case ShortcutPNGOptimization::oxipng: c.algorithm = CompressionAlgorithm::oxipng; break;
    case ShortcutPNGOptimization::pngquant: c.algorithm = CompressionAlgorithm::pngquant; break;
    case ShortcutPNGOptimization::zopfli: c.algorithm = CompressionAlgorithm::zopfli; break;
    case ShortcutPNGOptimization::crush: c.algorithm = CompressionAlgorithm::crush; break;
    case ShortcutPNGOptimization::none: c.algorithm = CompressionAlgorithm::none; break;
    }
    c.progressiveJPEG = options.progressive;
}

// MARK: Preset

ProcessParams mergedSettings(const ProcessParams& preset, const ProcessParams& recipe) {
    // The tests below look at the effective settings of both sides, not at the stored ones.
    ProcessParams merged = preset.effective();
    ProcessParams r = recipe.effective();
    const RotateParams& rotate = merged.rotate;
    // An enabled rotation that neither turns nor straightens counts as unset, so it does not hide
    // the recipe's rotation.
    bool rotateInactive = !rotate.enabled ||
                          (!rotate.automatic && !rotate.straighten && RotateParams::normalized(rotate.degrees) == 0);
    // A section comes whole from one side, never mixed field by field: a preset's active resize
    // replaces the recipe's entirely. Sections without a test here, compression among them, stay
    // the preset's.
    if (rotateInactive) merged.rotate = r.rotate;
    if (!merged.crop.isActive()) merged.crop = r.crop;
    if (!merged.resize.enabled) merged.resize = r.resize;
    if (!merged.adjustments.enabled()) merged.adjustments = r.adjustments;
    // Mode removeAll counts as "nothing chosen", so a preset in that mode leaves the recipe's
    // metadata settings in force.
    if (merged.metadata.mode() == MetadataMode::removeAll) merged.metadata = r.metadata;
    // Taken from the preset as passed in, not from its effective form; the recipe's own flag is
    // not carried over.
    merged.bypassed = preset.bypassed;
    return merged;
}

// MARK: Resize

void applyResize(ProcessParams& params, const ResizeOptions& options) {
    ResizeParams& resize = params.resize;
    resize.enabled = true;
    // Only the fields of the chosen mode are written; those of other modes keep their old values.
    switch (options.mode) {
    case ShortcutResizeMode::width:
        resize.mode = ResizeMode::width;
        resize.size = atLeastOne(options.width);
        break;
    case ShortcutResizeMode::height:
        resize.mode = ResizeMode::height;
        resize.size = atLeastOne(options.height);
        break;
    case ShortcutResizeMode::longestSide:
        resize.mode = ResizeMode::max;
        resize.size = atLeastOne(options.longestSide);
        break;
    case ShortcutResizeMode::fitWithin:
        resize.mode = ResizeMode::maxWidthHeight;
        resize.width = atLeastOne(options.maxWidth);
        resize.height = atLeastOne(options.maxHeight);
        break;
    case ShortcutResizeMode::percent:
        resize.mode = ResizeMode::percent;
        // 50 gives 0.5, 1 or less gives 0.01, and anything above 100 gives 1.0, so this mode does
        // not enlarge.
        resize.percent = clampedFraction(options.percent, 1, 100, 0.01);
        break;
    case ShortcutResizeMode::exactSize:
        resize.mode = ResizeMode::freeSize;
        resize.width = atLeastOne(options.exactWidth);
        resize.height = atLeastOne(options.exactHeight);
        break;
    }
}

// MARK: Rotate

void applyRotate(ProcessParams& params, ShortcutRotation rotation, bool straighten) {
    RotateParams& rotate = params.rotate;
    // A disabled rotation may still hold an old angle, which enabling alone would bring back. An
    // enabled one is kept, so turns add up: right after a stored 90 makes 180.
    if (!rotate.enabled) {
        rotate = RotateParams();
        rotate.enabled = true;
        rotate.automatic = false;
        rotate.straighten = false;
        rotate.degrees = 0;
    }
    // Can only switch straightening on; false leaves an earlier choice standing.
    if (straighten) rotate.straighten = true;
    switch (rotation) {
    case ShortcutRotation::automatic:
        rotate.automatic = true;
        rotate.degrees = 0;
        break;
    // Adding 270 turns left without going below zero: from 0 it gives 270, not -90. Manual turns
    // leave `automatic` as it was.
    case ShortcutRotation::left: rotate.degrees = RotateParams::normalized(rotate.degrees + 270); break;
    case ShortcutRotation::right: rotate.degrees = RotateParams::normalized(rotate.degrees + 90); break;
    case ShortcutRotation::upsideDown: rotate.degrees = RotateParams::normalized(rotate.degrees + 180); break;
    }
}

// MARK: Crop

void applyCrop(ProcessParams& params, const CropOptions& options) {
    CropParams& crop = params.crop;
    crop.enabled = true;
    crop.ratio = options.ratio;
    // For a named ratio the custom sides keep their earlier values; for "custom" a side of 0
    // becomes 1.
    if (options.ratio == "custom") {
        crop.customWidth = atLeastOne(options.customWidth);
        crop.customHeight = atLeastOne(options.customHeight);
    }
    crop.placement = options.position;
}

// MARK: Adjust

void applyAdjust(ProcessParams& params, const AdjustOptions& options) {
    AdjustmentsParams& a = params.adjustments;
    double brightness = options.brightness;
    // The one adjustment with a signed range: 30 gives 0.3, -80 gives -0.5, and NaN takes the
    // lower end because the comparison is negated.
    a.setBrightness(!(brightness > -50) ? -0.5 : std::min(brightness, 50.0) / 100.0);
    // 100 gives 1.0, and 0 is raised to 0.01.
    a.setContrast(clampedFraction(options.contrast, 1, 200, 0.01));
    a.setVibrance(clampedFraction(options.vibrance, 0, 100, 0));
    a.setSharpen(clampedFraction(options.sharpen, 0, 100, 0));
    a.setSepia(clampedFraction(options.sepia, 0, 100, 0));
    a.setMonochrome(clampedFraction(options.monochrome, 0, 100, 0));
}

// MARK: Metadata

void applyChooseMetadata(ProcessParams& params, const ChooseMetadataOptions& options) {
    MetadataParams& m = params.metadata;
    m.keep(options.gps, options.camera, options.dateTime, options.author, options.other);
    // Runs after keep so that it works on the new selection; applyEditMetadata likewise calls it
    // once its writes are stored.
    m.makeRoomForWrites();
}

MetadataDateParams metadataDateSetting(const EditMetadataOptions& options) {
    MetadataDateParams date;
    date.mode = options.captureDate;
    date.shiftDays = options.shiftDays;
    date.shiftHours = options.shiftHours;
    date.shiftMinutes = options.shiftMinutes;
    if (options.timeZone) {
        const std::string& zone = *options.timeZone;
        auto first = zone.find_first_not_of(" \t");
        auto last = zone.find_last_not_of(" \t");
        // " UTC\t" gives first 1 and last 3, hence "UTC". Text of blanks only has no first
        // position, and substr would throw on npos, so it becomes empty.
        date.timeZone = first == std::string::npos ? std::string() : zone.substr(first, last - first + 1);
    }
    date.setDate = options.setDate.value_or(std::string());
    date.addsSecondPerImage = false;
    date.fileDate = options.fileDate;
    date.fileDateUse = options.fileDateUse;
    return date;
}

void applyEditMetadata(ProcessParams& params, const EditMetadataOptions& options) {
    MetadataWriteParams& write = params.metadata.write;
    write.date = metadataDateSetting(options);
    // Starts from defaults, so nothing of an earlier location edit survives.
    write.location = MetadataLocationParams();
    write.location.mode = options.location;
    write.location.text = options.coordinates.value_or(std::string());
    write.location.fillsPlaceNames = options.fillsPlaceNames;
    // Without the option the keywords mode stays as an earlier step left it.
    if (options.removesKeywords) write.keywordsMode = MetadataWriteParams::KeywordsMode::remove;
    params.metadata.makeRoomForWrites();
}

std::optional<std::string> exifDateText(std::string_view typed) {
    QString text = QString::fromUtf8(typed.data(), qsizetype(typed.size())).trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm",
                               "yyyy:MM:dd HH:mm:ss"}) {
        // The whole text must fit a format: "2024-05-01 14:30" fails the first for want of
        // seconds, fits the second and returns "2024:05:01 14:30:00".
        QDateTime date = QDateTime::fromString(text, QString::fromLatin1(format));
        if (date.isValid()) return date.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
    }
    // Also the answer for a date without a time, or an impossible one such as February 30.
    return std::nullopt;
}

} // namespace pluff

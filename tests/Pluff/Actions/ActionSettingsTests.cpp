/*
 * Runs the functions that write one action's options into a ProcessParams, then reads the fields
 * back, and checks how mergedSettings combines a preset with the edits made before it. Most cases
 * start from a fresh ProcessParams, so a field nobody set shows its default. Several apply a
 * second set of options to the same params, which tells what adds up, what is overwritten and what
 * is left alone. Value tables drive the quality, format and rotation checks; the two builders near
 * the end supply the preset and the recipe for the merge checks.
 */
#include "Pluff/Actions/ActionSettings.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

// MARK: Compress

struct QualityCase {
    // Becomes the test's name suffix, so it needs letters, digits and underscores only, and must
    // be unique within its suite.
    const char* name;
    // In per cent, as the option gives it, with no limit on its range.
    double custom;
    // The expected fraction, from 0 to 1.
    double quality;
};

class CustomQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(CustomQuality, IsClampedToAFraction) {
    EXPECT_DOUBLE_EQ(compressionQuality(ShortcutQuality::custom, GetParam().custom), GetParam().quality);
}

INSTANTIATE_TEST_SUITE_P(ActionSettings, CustomQuality,
                         ::testing::Values(QualityCase{"negative", -5, 0}, QualityCase{"zero", 0, 0},
                                           QualityCase{"inside", 37, 0.37}, QualityCase{"full", 100, 1.0},
                                           QualityCase{"above", 150, 1.0}, QualityCase{"not_a_number", std::nan(""), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OriginalFormatCase {
    const char* name;
    // The source image's uniform type identifier.
    const char* type;
    CompressionFormat format;
};

class OriginalFormat : public ::testing::TestWithParam<OriginalFormatCase> {};

// With "original" chosen, the type identifier of the source decides the format. HEIF and HEIC both
// become heic; the raw, GIF and generic image types in the table have no counterpart and fall back
// to JPEG.
TEST_P(OriginalFormat, KeepsEachImagesOwnFormatWhereItCan) {
    ProcessParams params;
    CompressOptions options;
    options.format = chosenOutputFormat("original");
    applyCompress(params, GetParam().type, options);
    EXPECT_EQ(params.compression.format, GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    ActionSettings, OriginalFormat,
    ::testing::Values(OriginalFormatCase{"png", "public.png", CompressionFormat::png},
                      OriginalFormatCase{"heif", "public.heif", CompressionFormat::heic},
                      OriginalFormatCase{"heic", "public.heic", CompressionFormat::heic},
                      OriginalFormatCase{"webp", "org.webmproject.webp", CompressionFormat::webp},
                      OriginalFormatCase{"jxl", "public.jpeg-xl", CompressionFormat::jpegXL},
                      OriginalFormatCase{"tiff", "public.tiff", CompressionFormat::tiff},
                      OriginalFormatCase{"raw", "com.sony.arw-raw-image", CompressionFormat::jpeg},
                      OriginalFormatCase{"gif", "com.compuserve.gif", CompressionFormat::jpeg},
                      OriginalFormatCase{"unknown", "public.image", CompressionFormat::jpeg}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActionSettings, CompressDefaultsGiveProgressiveJpegAtHalfQualityAndKeepTheRest) {
    ProcessParams params;
    // Set before the call so the checks below can tell what applyCompress overwrites (enabled)
    // from what it leaves alone (the strength and the crop).
    params.compression.compressionStrength = 0.3;
    params.compression.enabled = false;
    params.crop.enabled = true;
    // The source is a PNG and the result still JPEG: default options pick a format of their own
    // and do not follow the source.
    applyCompress(params, "public.png", CompressOptions());
    EXPECT_TRUE(params.compression.enabled);
    EXPECT_EQ(params.compression.format, CompressionFormat::jpeg);
    EXPECT_DOUBLE_EQ(params.compression.quality, 0.5);
    EXPECT_TRUE(params.compression.progressiveJPEG);
    EXPECT_EQ(params.compression.mode, CompressionMode::lossy);
    EXPECT_EQ(params.compression.algorithm, CompressionAlgorithm::oxipng);
    EXPECT_DOUBLE_EQ(params.compression.compressionStrength, 0.3);
    EXPECT_TRUE(params.crop.enabled);
}

// MARK: Resize

TEST(ActionSettings, ResizeWritesOnlyWhatTheModeUsesAndClamps) {
    ProcessParams params;
    ResizeOptions options;
    options.mode = ShortcutResizeMode::longestSide;
    options.longestSide = 2048;
    applyResize(params, options);
    EXPECT_TRUE(params.resize.enabled);
    EXPECT_EQ(params.resize.mode, ResizeMode::max);
    EXPECT_EQ(params.resize.size, 2048);
    // Width, height and percent belong to other modes, so they must still hold the defaults of a
    // fresh ProcessParams. Changing those defaults means changing these numbers.
    EXPECT_EQ(params.resize.width, 1024);
    EXPECT_EQ(params.resize.height, 768);
    EXPECT_DOUBLE_EQ(params.resize.percent, 0.8);

    options.mode = ShortcutResizeMode::width;
    // Zero and negative widths are raised to 1, and 1 itself passes unchanged, so a stored side is
    // at least one pixel.
    for (long long width : {0LL, -5LL, 1LL}) {
        options.width = width;
        applyResize(params, options);
        EXPECT_EQ(params.resize.size, 1) << width;
    }
    options.width = 250000; // no upper bound
    applyResize(params, options);
    EXPECT_EQ(params.resize.size, 250000);

    options.mode = ShortcutResizeMode::exactSize;
    options.exactWidth = 800;
    // Each side is raised to 1 on its own: the zero height does not disturb the width of 800.
    options.exactHeight = 0;
    applyResize(params, options);
    EXPECT_EQ(params.resize.mode, ResizeMode::freeSize);
    EXPECT_EQ(params.resize.width, 800);
    EXPECT_EQ(params.resize.height, 1);
    EXPECT_EQ(params.resize.size, 250000); // left from the earlier run
}

TEST(ActionSettings, ResizePercentIsBroughtIntoOneToAHundred) {
    ProcessParams params;
    ResizeOptions options;
    options.mode = ShortcutResizeMode::percent;
    // The percentage is limited to 1 to 100 and stored as a fraction: 150 becomes 1.0, and 0.5
    // becomes 0.01 rather than 0.005. The same params serve each pair, so a run must replace the
    // earlier value and not multiply it.
    for (auto [given, stored] : std::vector<std::pair<double, double>>{{80, 0.8}, {100, 1.0}, {150, 1.0}, {1, 0.01}, {0.5, 0.01}}) {
        options.percent = given;
        applyResize(params, options);
        EXPECT_DOUBLE_EQ(params.resize.percent, stored) << given;
    }
}

// MARK: Rotate

struct RotateCase {
    const char* name;
    // Applied in this order to the same params; the flag in each pair is the straighten option.
    std::vector<std::pair<ShortcutRotation, bool>> runs;
    bool automatic;
    bool straighten;
    // The total turn left after the last run, kept from 0 up to but not including 360.
    int degrees;
};

class RotateRuns : public ::testing::TestWithParam<RotateCase> {};

// Turns add up modulo 360: right then left is 90 + 270 = 360, stored as 0. An automatic run clears
// the turn so far, but a turn after it adds to 0 and leaves automatic on. Straighten, once on, is
// not switched off by a later run without it.
TEST_P(RotateRuns, AddUp) {
    ProcessParams params;
    for (auto [rotation, straighten] : GetParam().runs) applyRotate(params, rotation, straighten);
    // Holds even where the turns cancel out to 0 degrees, so enabled alone does not mean the image
    // will be turned.
    EXPECT_TRUE(params.rotate.enabled);
    EXPECT_EQ(params.rotate.automatic, GetParam().automatic);
    EXPECT_EQ(params.rotate.straighten, GetParam().straighten);
    EXPECT_EQ(params.rotate.degrees, GetParam().degrees);
}

using R = ShortcutRotation;
INSTANTIATE_TEST_SUITE_P(
    ActionSettings, RotateRuns,
    ::testing::Values(RotateCase{"right", {{R::right, false}}, false, false, 90},
                      RotateCase{"automatic", {{R::automatic, false}}, true, false, 0},
                      RotateCase{"right_twice", {{R::right, false}, {R::right, false}}, false, false, 180},
                      RotateCase{"right_then_left", {{R::right, false}, {R::left, false}}, false, false, 0},
                      RotateCase{"upside_down_twice", {{R::upsideDown, false}, {R::upsideDown, false}}, false, false, 0},
                      RotateCase{"left_fresh", {{R::left, false}}, false, false, 270},
                      RotateCase{"auto_drops_earlier_turn", {{R::right, false}, {R::automatic, false}}, true, false, 0},
                      RotateCase{"turn_after_auto_keeps_auto", {{R::automatic, false}, {R::right, false}}, true, false, 90},
                      RotateCase{"straighten_stays_on", {{R::right, true}, {R::right, false}}, false, true, 180},
                      RotateCase{"straighten_with_auto", {{R::automatic, true}}, true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: Crop and adjust

TEST(ActionSettings, CropSetsRatioAndPlacementAndKeepsTheFlags) {
    ProcessParams params;
    params.crop.matchOrientation = false;
    CropOptions options;
    options.ratio = "16:9";
    options.position = CropPlacement::center;
    applyCrop(params, options);
    EXPECT_TRUE(params.crop.enabled);
    EXPECT_EQ(params.crop.ratio, "16:9");
    EXPECT_EQ(params.crop.placement, CropPlacement::center);
    // The ratio is not "custom", so the custom width keeps its default.
    EXPECT_EQ(params.crop.customWidth, 3);
    EXPECT_FALSE(params.crop.matchOrientation);

    options.ratio = "custom";
    // Raised to 1, so that neither side of a custom ratio is zero.
    options.customWidth = 0;
    options.customHeight = 5;
    applyCrop(params, options);
    EXPECT_EQ(params.crop.customWidth, 1);
    EXPECT_EQ(params.crop.customHeight, 5);

    options.ratio = "1:1"; // custom sizes stay
    applyCrop(params, options);
    EXPECT_EQ(params.crop.customHeight, 5);
}

TEST(ActionSettings, AdjustClampsAndEnablesOnlyWhenNotNeutral) {
    ProcessParams params;
    // An earlier adjustment that the neutral options below must wipe: applyAdjust replaces the
    // values instead of adding to them.
    params.adjustments.setSepia(0.4);
    applyAdjust(params, AdjustOptions());
    EXPECT_FALSE(params.adjustments.enabled());
    EXPECT_DOUBLE_EQ(params.adjustments.sepia(), 0);
    // Contrast is a factor, so its neutral value is 1.0, where sepia's is 0.
    EXPECT_DOUBLE_EQ(params.adjustments.contrast(), 1.0);

    AdjustOptions options;
    // Beyond the lower limit: -80 per cent would be -0.8, and is stored as -0.5.
    options.brightness = -80;
    options.contrast = 1;
    applyAdjust(params, options);
    EXPECT_DOUBLE_EQ(params.adjustments.brightness(), -0.5);
    EXPECT_DOUBLE_EQ(params.adjustments.contrast(), 0.01);
    EXPECT_TRUE(params.adjustments.enabled());

    // Starts over from neutral options; the brightness and contrast above would otherwise keep the
    // section enabled whatever the sharpening.
    options = AdjustOptions();
    options.sharpen = 0.3; // below half a per cent still counts as neutral
    applyAdjust(params, options);
    EXPECT_FALSE(params.adjustments.enabled());
    // One per cent is stored as 0.01 and is enough to enable the section.
    options.sharpen = 1;
    applyAdjust(params, options);
    EXPECT_DOUBLE_EQ(params.adjustments.sharpen(), 0.01);
    EXPECT_TRUE(params.adjustments.enabled());
}

// MARK: Metadata

TEST(ActionSettings, ChooseMetadataFollowsTheFlagsAndMakesRoomForWrites) {
    // With nothing to write, all flags off removes everything, all on keeps everything, and a
    // mixture is custom.
    ProcessParams params;
    applyChooseMetadata(params, {});
    EXPECT_EQ(params.metadata.mode(), MetadataMode::removeAll);
    applyChooseMetadata(params, {true, true, true, true, true});
    EXPECT_EQ(params.metadata.mode(), MetadataMode::keepAll);
    applyChooseMetadata(params, {false, true, false, false, false});
    EXPECT_EQ(params.metadata.mode(), MetadataMode::custom);

    EditMetadataOptions edit;
    edit.captureDate = MetadataDateParams::Mode::set;
    edit.setDate = "2024:07:01 14:30:00";
    ProcessParams withDate;
    applyEditMetadata(withDate, edit);
    EXPECT_EQ(withDate.metadata.mode(), MetadataMode::replace);
    // No flag is set, which gave removeAll above. Here a capture date waits to be written, so the
    // mode has to stay replace, or the date would have no place in the result.
    applyChooseMetadata(withDate, {});
    EXPECT_EQ(withDate.metadata.mode(), MetadataMode::replace);
    // A flag that keeps something gives custom, with or without a pending write.
    applyChooseMetadata(withDate, {true, false, false, false, false});
    EXPECT_EQ(withDate.metadata.mode(), MetadataMode::custom);
}

TEST(ActionSettings, EditMetadataStoresTheSettingsAsGiven) {
    ProcessParams params;
    // Both values are set ahead to show which one survives: the keywords mode does while
    // removesKeywords is off, whereas the date settings are written anew and lose
    // addsSecondPerImage.
    params.metadata.write.keywordsMode = MetadataWriteParams::KeywordsMode::replace;
    params.metadata.write.date.addsSecondPerImage = true;
    EditMetadataOptions edit;
    edit.captureDate = MetadataDateParams::Mode::shift;
    edit.shiftDays = -1;
    edit.shiftMinutes = 30;
    // The time zone is trimmed of spaces and tabs, but the coordinates below are stored exactly as
    // typed, even with the location mode at keep.
    edit.timeZone = "  +02:00\t";
    edit.location = MetadataLocationParams::Mode::keep;
    edit.coordinates = " 48.85, 2.35 ";
    applyEditMetadata(params, edit);
    const auto& write = params.metadata.write;
    EXPECT_EQ(write.date.mode, MetadataDateParams::Mode::shift);
    EXPECT_EQ(write.date.shiftDays, -1);
    EXPECT_EQ(write.date.shiftHours, 0);
    EXPECT_EQ(write.date.shiftMinutes, 30);
    EXPECT_EQ(write.date.timeZone, "+02:00");
    EXPECT_FALSE(write.date.addsSecondPerImage);
    EXPECT_EQ(write.date.setDate, "");
    EXPECT_EQ(write.location.text, " 48.85, 2.35 ");
    EXPECT_EQ(write.keywordsMode, MetadataWriteParams::KeywordsMode::replace);

    // Overrides the replace mode that the first call left in place.
    edit.removesKeywords = true;
    applyEditMetadata(params, edit);
    EXPECT_EQ(params.metadata.write.keywordsMode, MetadataWriteParams::KeywordsMode::remove);
}

// Dashes or colons in the date and a space or T before the time are accepted, and missing seconds
// become 00. The calendar is checked as well as the shape: 30 February gives no value, just like
// text that is no date.
TEST(ActionSettings, TypedDatesBecomeExifText) {
    EXPECT_EQ(exifDateText("2024-07-01 14:30"), "2024:07:01 14:30:00");
    EXPECT_EQ(exifDateText("2024-07-01T14:30:05"), "2024:07:01 14:30:05");
    EXPECT_EQ(exifDateText("2024:07:01 14:30:05"), "2024:07:01 14:30:05");
    EXPECT_FALSE(exifDateText("2024-02-30 10:00"));
    EXPECT_FALSE(exifDateText("yesterday"));
}

// MARK: Preset merge

ProcessParams presetBase() {
    // WebP marks the preset's compression, so a merge shows whether it came through.
    ProcessParams preset;
    preset.compression.format = CompressionFormat::webp;
    return preset;
}

// Puts an edit into rotation, crop, resize, adjustments and metadata, through the same functions
// the tests above check. Compression stays untouched.
ProcessParams recipeWithEdits() {
    ProcessParams recipe;
    applyRotate(recipe, ShortcutRotation::right, false);
    CropOptions crop;
    crop.ratio = "4:5";
    applyCrop(recipe, crop);
    ResizeOptions resize;
    resize.longestSide = 640;
    applyResize(recipe, resize);
    AdjustOptions adjust;
    adjust.sepia = 40;
    applyAdjust(recipe, adjust);
    applyChooseMetadata(recipe, {true, false, false, false, false});
    return recipe;
}

// A section counts as inactive by its effect: the rotation is enabled but turns nothing, and the
// resize is switched off. The preset's crop, adjustments and metadata stay at their defaults and
// give way too, so all five sections come from the recipe.
TEST(ActionSettings, PresetLetsEarlierEditsThroughWhereItsSectionsAreInactive) {
    ProcessParams preset = presetBase();
    preset.rotate.enabled = true; // on, but turning nothing
    preset.rotate.automatic = false;
    preset.rotate.straighten = false;
    preset.rotate.degrees = 0;
    preset.resize.enabled = false;
    ProcessParams recipe = recipeWithEdits();
    ProcessParams merged = mergedSettings(preset, recipe);
    EXPECT_EQ(merged.rotate, recipe.rotate);
    EXPECT_EQ(merged.crop, recipe.crop);
    EXPECT_EQ(merged.resize, recipe.resize);
    EXPECT_EQ(merged.adjustments, recipe.adjustments);
    EXPECT_EQ(merged.metadata, recipe.metadata);
    // Compression is the preset's own and does not fall back to the recipe's.
    EXPECT_EQ(merged.compression.format, CompressionFormat::webp);
}

// The recipe brings a 4:5 crop and custom metadata; the preset's 1:1 crop and keepAll replace
// them.
TEST(ActionSettings, ActivePresetSectionsWin) {
    ProcessParams preset = presetBase();
    CropOptions crop;
    crop.ratio = "1:1";
    applyCrop(preset, crop);
    applyChooseMetadata(preset, {true, true, true, true, true});
    ProcessParams recipe = recipeWithEdits();
    ProcessParams merged = mergedSettings(preset, recipe);
    EXPECT_EQ(merged.crop.ratio, "1:1");
    EXPECT_EQ(merged.metadata.mode(), MetadataMode::keepAll);
}

// The bypass list is carried into the merged settings, and effective() then leaves the crop
// inactive. The recipe's 4:5 crop must not show through, although the preset has no active crop of
// its own.
TEST(ActionSettings, ABypassedPresetSectionEndsAtItsDefault) {
    ProcessParams preset = presetBase();
    preset.bypassed = {"crop"};
    ProcessParams merged = mergedSettings(preset, recipeWithEdits());
    EXPECT_EQ(merged.bypassed, preset.bypassed);
    EXPECT_FALSE(merged.effective().crop.isActive());
}

} // namespace
} // namespace pluff

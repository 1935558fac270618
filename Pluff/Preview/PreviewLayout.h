#pragma once
// The arithmetic of the main window's before/after preview, kept apart from the widget so that it
// can be checked without drawing: the fitted image size, the placement of the two labels, the
// drawn split line, and the texts of the labels.
//
// Units: points (device-independent pixels) for everything on screen, pixels for image sizes.
// The split is a fraction of the image width from the left edge, 0…1. Pure functions, any thread.

#include "PluffCore/Base/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pluff {

// The image keeps this margin on every side of the pane when it is fitted.
inline constexpr double previewFitMargin = 20;

// The image scaled to fit inside `area` whole, enlarged when smaller (the before side is drawn so
// over the after side's frame); (0, 0) when either has no size.
Size previewScaledToFit(Size area, Size pixels);
// The image fitted into the pane with the margin, enlarged when smaller; (0, 0) when the pane is
// no larger than the margins or the image has no size.
Size previewFittedSize(Size pane, Size pixels);
// The fitted width over the pixel width (taken as at least 1): 0 for an empty fit.
double previewFitScale(Size pane, Size pixels);

// Where the before and after labels go: on the visible part of the image, in the pane's top
// corners, or one above the other at the pane's top left.
enum class SplitLabelPlacement { onImage, paneCorners, stacked };

// Width the labels need: the measured widths that are positive, 12 between them, 12 either side.
// The before label counts only while the split shows.
double splitLabelsNeededWidth(double beforeWidth, double afterWidth, bool showsBeforeAfter);
// The placement for the visible image width and the pane width. Moving to a roomier placement
// than the previous one needs 8 points more than staying, so the labels do not flicker.
SplitLabelPlacement splitLabelPlacement(std::optional<SplitLabelPlacement> previous, double neededWidth,
                                        double visibleWidth, double paneWidth);

// The split line drawn at x: a dark 3-point shadow, a white 1-point line on the half pixel of the
// rounded position, and the 12 × 40 grip centred on x itself.
struct SplitLineGeometry {
    double shadowLeft = 0; // left edge of the dark band
    double lineLeft = 0;   // left edge of the white line
    double handleLeft = 0; // left edge of the grip
};
SplitLineGeometry splitLineGeometry(double x);

// The split for a pointer `offset` points right of the image's left edge, clamped to 0…1; the
// offset is divided by the width only when the width exceeds 1.
double splitFraction(double offset, double imageWidth);

// The spoken value of the split: "33 percent before" (the percentage truncated toward zero).
std::string splitAccessibilityValue(double split);

// "− 75%" as text: "75% smaller", "20% larger"; none when the original is 0 or the change rounds
// to 0. The percentage rounds half away from zero and follows the locale's percent style.
std::optional<std::string> sizeChangeText(std::uint64_t originalBytes, std::uint64_t newBytes);
// The saving in whole per cent, (1 − new ÷ original) × 100 rounded half away from zero: positive
// when smaller, negative when larger; none when the original is 0.
std::optional<std::int64_t> sizeChangePercent(std::uint64_t originalBytes, std::uint64_t newBytes);

// "3000×2000" (U+00D7 between plain decimal integers).
std::string pixelSizeText(PixelSize size);

// The display name of an image file's format from its extension: the output format's title when
// the extension names one ("JPG" → "JPEG"), else the type's preferred extension in upper case
// ("GIF"), else the extension itself in upper case.
std::string imageFormatTitle(const std::filesystem::path& file);

// The list column of the main window: its width in points, stored under "imagePreviewListWidth".
inline constexpr double listColumnMinimumWidth = 240;
inline constexpr double listColumnMaximumWidth = 520;
inline constexpr double listColumnDefaultWidth = 320;
// The width the column starts at: the stored width clamped to 240…520, 320 when none is stored.
double listColumnIdealWidth(std::optional<double> stored);
// What a reported width stores: rounded half away from zero when at least 240, else nothing.
std::optional<double> listColumnStoredWidth(double reported);

} // namespace pluff

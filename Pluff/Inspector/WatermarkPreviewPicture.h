#pragma once
// The small picture of the Watermark section: the current image with every watermark of the
// settings drawn on it, and the nine places a click on it chooses.
//
// - render(): the source scaled (same factor both ways) to 1600 pixels wide, the text tags of the
//   text watermarks resolved from the date, time zone and variables alone (no item), the
//   watermarks composited as every output composites them, and the result reduced to a quarter
//   (400 pixels wide). Pixel insets are lengths of the real image, so they are scaled by 1600 /
//   the item's width (the source's own width when the item's is unknown): the source is a small
//   grid image, and a mark 600 pixels in from the corner of a 6000-pixel photo lands 40 pixels in
//   on the 400-pixel picture. None for a source without width. Switched-off watermarks give the
//   image alone.
// - location(): the third of the width and of the height a point falls in (edges count to the
//   last third; sizes below 1 count as 1) → topLeft … bottomRight.
// - title(): the caption of a place; the whole-image placements and none read "Click the
//   preview to place it".
//
// Pure; render() may run on any thread.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Naming/DateParts.h"
#include "PluffCore/Naming/NameTemplateContext.h"
#include "PluffCore/Watermark/WatermarksParams.h"

#include <QString>

#include <functional>
#include <optional>

namespace pluff::WatermarkPreviewPicture {

inline constexpr double workingWidth = 1600;

std::optional<Image> render(const Image& source, const WatermarksParams& watermarks, std::optional<double> itemWidth,
                            Instant now, const TimeZone& timeZone, const std::function<Variables()>& variables,
                            Watermarks& store = Watermarks::shared());

WatermarkLocation location(double x, double y, double width, double height);

QString title(WatermarkLocation location);

} // namespace pluff::WatermarkPreviewPicture

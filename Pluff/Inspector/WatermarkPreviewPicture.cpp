/*
 * Renders the watermark preview and maps a click on it to one of nine places. render() works on an
 * enlarged or reduced copy of the source, expands the text tags, converts pixel insets to the
 * scale of that copy, draws the marks and shrinks the result. The insets have to be converted
 * before the marks are drawn. location() and title() are independent of render() and turn a point
 * into a place and a place into its caption.
 */
#include "Pluff/Inspector/WatermarkPreviewPicture.h"

#include "PluffCore/Naming/ExportTextValues.h"
#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Watermark/WatermarkCompositing.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace pluff::WatermarkPreviewPicture {

namespace {

PixelSize widthKeepingAspect(const Image& image, double width) {
    // A 4000 by 3000 image at width 1600 gets the height 1200. The minimum of 1 keeps a very flat
    // image from losing its height. The image must have a width, which render() checks first.
    const double height = std::max(1.0, std::round(double(image.height()) * width / double(image.width())));
    return {static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
}

} // namespace

std::optional<Image> render(const Image& source, const WatermarksParams& watermarks, std::optional<double> itemWidth,
                            Instant now, const TimeZone& timeZone, const std::function<Variables()>& variables,
                            Watermarks& store) {
    if (source.width() <= 0) return std::nullopt;
    const Image working = scaledTo(source, widthKeepingAspect(source, workingWidth));

    std::vector<std::string> texts;
    for (const WatermarkParams& watermark : watermarks.watermarks)
        if (watermark.kind == WatermarkKind::text) texts.push_back(watermark.text);
    WatermarksParams shown = watermarks.expandingText(NameTemplate::textValues(texts, now, timeZone, variables));

    const double realWidth = itemWidth && *itemWidth > 0 ? *itemWidth : double(source.width());
    // For an item 3200 wide the factor is 0.5: an inset of 100 becomes 50 here and 12.5 in the
    // final picture. Insets in other units are left alone.
    for (WatermarkParams& watermark : shown.watermarks)
        if (watermark.insetUnit == WatermarkInsetUnit::pixels) watermark.inset *= workingWidth / realWidth;

    Image marked;
    try {
        marked = applyWatermarks(working, shown, nullptr, store);
    } catch (const Error&) {
        return std::nullopt; // a watermark the exports could not draw either
    }
    return scaledTo(marked, widthKeepingAspect(marked, workingWidth / 4));
}

WatermarkLocation location(double x, double y, double width, double height) {
    static constexpr WatermarkLocation grid[3][3] = {
        {WatermarkLocation::topLeft, WatermarkLocation::topCenter, WatermarkLocation::topRight},
        {WatermarkLocation::middleLeft, WatermarkLocation::middleCenter, WatermarkLocation::middleRight},
        {WatermarkLocation::bottomLeft, WatermarkLocation::bottomCenter, WatermarkLocation::bottomRight},
    };
    auto third = [](double at, double length) {
        // At 250 of 300 the result is 2.5, cut to 2. A point on the far edge gives 3 and is
        // clamped to 2, a negative one is clamped to 0, and NaN ends at 0 before the cast to int.
        const double part = std::trunc(at / std::max(1.0, length) * 3);
        return std::isfinite(part) ? static_cast<int>(std::clamp(part, 0.0, 2.0)) : 0;
    };
    // Rows come first in the grid, so y selects before x.
    return grid[third(y, height)][third(x, width)];
}

QString title(WatermarkLocation location) {
    const char* text = QT_TRANSLATE_NOOP("WatermarkLocation", "Click the preview to place it");
    switch (location) {
    case WatermarkLocation::topLeft: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Top Left"); break;
    case WatermarkLocation::topCenter: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Top Center"); break;
    case WatermarkLocation::topRight: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Top Right"); break;
    case WatermarkLocation::middleLeft: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Middle Left"); break;
    case WatermarkLocation::middleCenter: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Center"); break;
    case WatermarkLocation::middleRight: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Middle Right"); break;
    case WatermarkLocation::bottomLeft: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Bottom Left"); break;
    case WatermarkLocation::bottomCenter: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Bottom Center"); break;
    case WatermarkLocation::bottomRight: text = QT_TRANSLATE_NOOP("WatermarkLocation", "Bottom Right"); break;
    default: break;
    }
    return QCoreApplication::translate("WatermarkLocation", text);
}

} // namespace pluff::WatermarkPreviewPicture

#pragma once
// Where the stock-photo windows put things, as pure functions of sizes, and the texts that count.
//
// Rectangles are in points with Qt's axes: x grows to the right, y grows downwards (so a window's
// top is its smallest y). Any thread.

#include "Pluff/Unsplash/UnsplashAttribution.h"
#include "Pluff/Unsplash/UnsplashPhoto.h"
#include "PluffCore/Base/Geometry.h"

#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

// The search window's first place: 12 points right of the main window, tops aligned (or the
// screen's top, whichever is lower); failing room there 12 points left of it; failing that 40
// points in from its left edge and 40 below its top; without a main window centred on the screen.
// Always inside the screen's visible area, and never larger than it.
Rect unsplashWindowFrame(Size frameSize, const std::optional<Rect>& mainWindowFrame, const Rect& visibleFrame);

// The enlarged preview's rectangle for a photo of w × h pixels: the largest picture of the
// photo's shape (4:3 when a side is not positive) within 90 % of the container less the padding
// and caption bar, never wider than the photo, plus 24 × 68 points around it, in whole points,
// centred on the anchor and kept inside the container.
Rect unsplashPreviewHUDFrame(double width, double height, const Rect& anchor, const Rect& container);

// The result grid: as many columns as fit `width` less `padding` on both sides, each at least
// `minimumColumn` wide and `spacing` apart, sharing the width between them (no maximum), at least
// one; the columns stand centred. Cells keep the tile's 4:3. Whole points.
struct UnsplashGridColumns {
    int count = 1;
    double cellWidth = 0;
    double cellHeight = 0;
    double left = 0; // the first column's left edge
};
UnsplashGridColumns unsplashGridColumns(double width, double minimumColumn = 220, double spacing = 16,
                                        double padding = 20);

// Where the list of picked photos, of `size`, stands by `anchor` within `bounds` (its window):
// above the anchor with 6 points between when it fits there, else below it; its left edge on the
// anchor's, pushed back within the bounds less 8 points on every side.
Rect unsplashPopoverFrame(Size size, const Rect& anchor, const Rect& bounds);

// The drag image's size: 96 points along the longer side, the other in proportion (whole points);
// 96 × 64 when a side is not positive.
Size unsplashDragImageSize(long long width, long long height);

// What a drag of `photo` takes: all picked photos when it is one of them, with it last (the others
// in pick order), else it alone.
std::vector<UnsplashPhoto> unsplashDraggedPhotos(const UnsplashPhoto& photo, const std::vector<UnsplashPhoto>& selection);

// The photo's colour "#RRGGBB" (either case) as red, green and blue 0–255; none for anything else.
std::optional<std::array<int, 3>> unsplashPlaceholderRGB(const std::optional<std::string>& color);

// Where an added photo's credit stands over the preview.
enum class SourceCreditPlacement { besideBar, aboveBar, aboveBarShort };
// From the pane's width, the preview's control bar width (0 before it is measured) and the full
// credit's width.
SourceCreditPlacement sourceCreditPlacement(double paneWidth, double hudWidth, double fullWidth);
// The credit's distance from the pane's bottom edge: 12 beside the bar, 58 above it.
double sourceCreditBottomInset(SourceCreditPlacement placement);

// Whether a credit's link may be followed: https to the configured web host only.
bool isCreditLink(const std::optional<QUrl>& link, const std::optional<QUrl>& webBase);
// A credit as rich text for a label: every text escaped, and only credit links (above) made
// links; anything else shows as plain text.
QString creditHTML(const CreditText& credit, const std::optional<QUrl>& webBase, const QString& linkColor = {});

// Count texts, singular and plural chosen by count.
QString addPhotosTitle(std::size_t count);         // "Add Photos", "Add 1 Photo", "Add 3 Photos"
QString selectedCountText(std::size_t count);      // "1 Selected"
QString downloadingPhotosText(std::size_t count);  // "Downloading 1 Photo…", "Downloading 3 Photos…"

} // namespace pluff

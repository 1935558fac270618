/*
 * Computes where the search window, preview, result grid, popover, drag image and credit stand,
 * and builds the credit's rich text and the count titles. Nothing here keeps state: callers hand
 * in sizes and rectangles and get a value back. The placing functions choose a preferred spot
 * first and then clamp it, and the nesting of min and max decides which edge wins. For a credit,
 * sourceCreditPlacement picks the spot, sourceCreditBottomInset turns it into a distance, and
 * creditHTML asks isCreditLink about each run.
 */
#include "Pluff/Unsplash/UnsplashLayout.h"

#include "Pluff/Unsplash/UnsplashConfiguration.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

// Halves away from zero.
double whole(double value) { return std::round(value); }

} // namespace

Rect unsplashWindowFrame(Size frameSize, const std::optional<Rect>& mainWindow, const Rect& visible) {
    // Cutting the size to the visible area first is what makes the final clamp work: right - width
    // is then never less than left, so both edges can be kept.
    const double width = std::min(frameSize.width, visible.size.width);
    const double height = std::min(frameSize.height, visible.size.height);
    const double left = visible.origin.x, right = visible.origin.x + visible.size.width;
    const double top = visible.origin.y, bottom = visible.origin.y + visible.size.height;
    if (!mainWindow) return Rect(left + (visible.size.width - width) / 2, top + (visible.size.height - height) / 2, width, height);
    const Rect& main = *mainWindow;
    // The lower of the two tops, in a y axis that points down.
    const double alignedTop = std::max(main.origin.y, top);
    double x = main.origin.x + main.size.width + 12;
    double y = alignedTop;
    // With a visible area from 0 to 1440, a window 800 wide and a main window 500 wide at x 600,
    // the right side would end at 1912 and the left side would start at -212, so x becomes 640.
    if (x + width > right) {
        x = main.origin.x - 12 - width;
        if (x < left) {
            x = main.origin.x + 40;
            y = alignedTop + 40;
        }
    }
    x = std::min(std::max(x, left), right - width);
    y = std::min(std::max(y, top), bottom - height);
    return Rect(x, y, width, height);
}

Rect unsplashPreviewHUDFrame(double w, double h, const Rect& anchor, const Rect& container) {
    // The 24 and 68 are taken off before fitting and added back at the end, so the whole frame
    // obeys the 90 % limit. A 1000 × 800 container leaves 876 × 652; a 6000 × 4000 photo becomes
    // 876 × 584 and the frame 900 × 652.
    const double maxW = 0.9 * container.size.width - 24;
    const double maxH = 0.9 * container.size.height - 68;
    double pictureWidth = 0, pictureHeight = 0;
    if (w > 0 && h > 0) {
        const double r = w / h;
        pictureWidth = maxH < maxW / r ? r * maxH : maxW;
        // A photo smaller than the room is not enlarged: 300 × 200 keeps its size and gets a 324 ×
        // 268 frame.
        if (pictureWidth > w) {
            pictureWidth = w;
            pictureHeight = w / r;
        } else {
            pictureHeight = std::min(maxH, maxW / r);
        }
    } else {
        const double q = 4.0 / 3.0;
        if (maxW / q > maxH) {
            pictureHeight = maxH;
            pictureWidth = maxH * q;
        } else {
            pictureWidth = maxW;
            pictureHeight = maxW / q;
        }
        if (w > 0 && pictureWidth > w) {
            pictureWidth = w;
            pictureHeight = w / q;
        }
    }
    const double width = whole(pictureWidth + 24);
    const double height = whole(pictureHeight + 68);
    const double midX = anchor.origin.x + anchor.size.width / 2, midY = anchor.origin.y + anchor.size.height / 2;
    const double x = std::min(container.origin.x + container.size.width - width, std::max(container.origin.x, midX - width / 2));
    const double y = std::min(container.origin.y + container.size.height - height, std::max(container.origin.y, midY - height / 2));
    return Rect(x, y, width, height);
}

UnsplashGridColumns unsplashGridColumns(double width, double minimumColumn, double spacing, double padding) {
    const double room = std::max(0.0, width - 2 * padding);
    UnsplashGridColumns columns;
    // n columns have n - 1 gaps, so one spacing is added to the room before dividing. With the
    // defaults and width 1000, 976 / 236 gives 4 columns, each 228 × 171. A room below the minimum
    // still gets one column, narrower than minimumColumn.
    columns.count = std::max(1, int(std::floor((room + spacing) / (minimumColumn + spacing))));
    columns.cellWidth = std::max(1.0, std::floor((room - spacing * (columns.count - 1)) / columns.count));
    columns.cellHeight = std::round(columns.cellWidth * 3 / 4);
    const double used = columns.cellWidth * columns.count + spacing * (columns.count - 1);
    columns.left = std::floor(padding + (room - used) / 2);
    return columns;
}

Rect unsplashPopoverFrame(Size size, const Rect& anchor, const Rect& bounds) {
    const double inset = 8;
    const double left = bounds.origin.x + inset, right = bounds.origin.x + bounds.size.width - inset;
    const double top = bounds.origin.y + inset, bottom = bounds.origin.y + bounds.size.height - inset;
    const double above = anchor.origin.y - 6 - size.height;
    double y = above >= top ? above : anchor.origin.y + anchor.size.height + 6;
    double x = anchor.origin.x;
    // max is outermost, so a popover larger than the bounds keeps its left and top edges inside
    // and runs over at the right and bottom.
    x = std::max(left, std::min(x, right - size.width));
    y = std::max(top, std::min(y, bottom - size.height));
    return Rect(x, y, size.width, size.height);
}

Size unsplashDragImageSize(long long width, long long height) {
    if (width <= 0 || height <= 0) return {96, 64};
    const double ratio = double(width) / double(height);
    if (ratio >= 1) return {96, whole(96 / ratio)};
    return {whole(ratio * 96), 96};
}

std::vector<UnsplashPhoto> unsplashDraggedPhotos(const UnsplashPhoto& photo, const std::vector<UnsplashPhoto>& selection) {
    // Matching is by id alone: with A, B and C picked, dragging A gives B, C, A.
    const bool picked = std::any_of(selection.begin(), selection.end(), [&](const UnsplashPhoto& p) { return p.id == photo.id; });
    if (!picked) return {photo};
    std::vector<UnsplashPhoto> dragged;
    for (const auto& other : selection)
        if (other.id != photo.id) dragged.push_back(other);
    dragged.push_back(photo);
    return dragged;
}

std::optional<std::array<int, 3>> unsplashPlaceholderRGB(const std::optional<std::string>& color) {
    // The length is tested before the first character is read, and six digits keep value within
    // 0xFFFFFF. "#1A2b3C" gives 26, 43, 60; "#abc" gives none.
    if (!color || color->size() != 7 || (*color)[0] != '#') return std::nullopt;
    int value = 0;
    for (char c : color->substr(1)) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + digit;
    }
    return std::array<int, 3>{(value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF};
}

SourceCreditPlacement sourceCreditPlacement(double paneWidth, double hudWidth, double fullWidth) {
    // A pane of 1000 and a hudWidth of 432 give a bar of 400, leaving 276 beside it and 976 above.
    // While hudWidth is 0, beside equals above, so the answer is besideBar or aboveBarShort, never
    // aboveBar.
    const double bar = hudWidth - 32;
    const double beside = bar > 0 ? (paneWidth - bar) * 0.5 - 12 - 12 : paneWidth - 24;
    const double above = paneWidth - 24;
    if (fullWidth <= beside) return SourceCreditPlacement::besideBar;
    if (fullWidth <= above) return SourceCreditPlacement::aboveBar;
    return SourceCreditPlacement::aboveBarShort;
}

double sourceCreditBottomInset(SourceCreditPlacement placement) {
    return placement == SourceCreditPlacement::besideBar ? 12 : 58;
}

bool isCreditLink(const std::optional<QUrl>& link, const std::optional<QUrl>& webBase) {
    return link && webBase && link->scheme() == QLatin1String("https") && hasOriginOf(*link, *webBase);
}

QString creditHTML(const CreditText& credit, const std::optional<QUrl>& webBase, const QString& linkColor) {
    QString html;
    for (const CreditRun& run : credit) {
        const QString text = run.text.toHtmlEscaped();
        const bool linked = isCreditLink(run.link, webBase);
        if (!linked) {
            html += text;
            continue;
        }
        const QString style = linkColor.isEmpty() ? QString()
                                                  : QStringLiteral(" style=\"color:%1\"").arg(linkColor.toHtmlEscaped());
        // The three values go in through one arg call, which replaces all markers in a single
        // pass; chained calls would take a "%20" in the link for a marker. Reading run.link is
        // sound because isCreditLink is false without a link.
        html += QStringLiteral("<a href=\"%1\"%2>%3</a>")
                    .arg(run.link->toString(QUrl::FullyEncoded).toHtmlEscaped(), style, text);
    }
    return html;
}

QString addPhotosTitle(std::size_t count) {
    if (count == 0)
        return QCoreApplication::translate("Unsplash", "Add Photos", "Unsplash search button, disabled until photos are selected");
    // Singular and plural are separate source texts, so a translation can word each one on its
    // own.
    return count == 1 ? QCoreApplication::translate("Unsplash", "Add %1 Photo", "Unsplash search button; singular").arg(count)
                      : QCoreApplication::translate("Unsplash", "Add %1 Photos", "Unsplash search button; plural").arg(count);
}

QString selectedCountText(std::size_t count) {
    return QCoreApplication::translate("Unsplash", "%1 Selected",
                                       "Unsplash window footer: how many photos are picked, across searches")
        .arg(count);
}

QString downloadingPhotosText(std::size_t count) {
    return count == 1 ? QCoreApplication::translate("Unsplash", "Downloading %1 Photo…",
                                                    "Unsplash search, while one photo downloads")
                            .arg(count)
                      : QCoreApplication::translate("Unsplash", "Downloading %1 Photos…",
                                                    "Unsplash search, while photos download")
                            .arg(count);
}

} // namespace pluff

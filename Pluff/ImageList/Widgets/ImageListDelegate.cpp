/*
 * Draws image-list rows and tiles in three stages: the row and settings become texts, marks and
 * badge data, those become rectangles, and the painter fills the rectangles. Painting and
 * hit-testing build content and layout through the same two functions, so a tooltip or click lands
 * where the part was drawn. The delegate keeps no row state; each call fetches the row and
 * settings again through callbacks. Text is measured in one place and drawn in another, so fonts,
 * gaps and line heights must change in both together.
 */
#include "Pluff/ImageList/Widgets/ImageListDelegate.h"

#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/ImageList/ImageListLayout.h"
#include "Pluff/Interface/Widgets/Spinner.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Preview/PreviewLayout.h"

#include "PluffCore/Base/Localized.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace pluff {

// Covers every field of the struct; a field added later must be added here too, or a change in it
// won't cause a redraw. Items are compared by pointer, so a change inside the same item shows only
// through `itemGeneration`.
bool ImageListRow::operator==(const ImageListRow& other) const {
    return item == other.item && style == other.style && uniqueName == other.uniqueName && selected == other.selected &&
           selectedAbove == other.selectedAbove && selectedBelow == other.selectedBelow && index == other.index &&
           selectionCount == other.selectionCount && settingsGeneration == other.settingsGeneration &&
           autoEstimateCompressedSize == other.autoEstimateCompressedSize &&
           showEffectOnThumbnails == other.showEffectOnThumbnails && estimate == other.estimate &&
           originalPixels == other.originalPixels && originalBytes == other.originalBytes && isEstimating == other.isEstimating && isFailed == other.isFailed &&
           failureReason == other.failureReason &&
           estimateIsCurrent == other.estimateIsCurrent && descriptionStatus == other.descriptionStatus &&
           describingNow == other.describingNow && itemGeneration == other.itemGeneration;
}

// MARK: Content

ImageListRowContent ImageListRowContent::make(const ImageListRow& row, const ProcessParams& settings) {
    // Needs a row with an item, since the pointer is dereferenced without a check. The description
    // flags come first because the name, the tooltip and the mark all depend on them.
    ImageListRowContent c;
    const Item& item = *row.item;
    c.values = ImageListRowValues(item, settings, row.index);
    const bool usesDescriptions = settings.usesDescriptions();
    // The row's status counts only while the settings use descriptions, so a status left from
    // earlier settings neither holds back the name nor shows a retry mark.
    c.pending = usesDescriptions && row.descriptionStatus == ImageDescriptionStatus::pending;
    c.failedDescription = usesDescriptions && row.descriptionStatus == ImageDescriptionStatus::failed;
    // Being described now is not enough: without `pending` there is no shimmer.
    c.describing = row.describingNow && c.pending;

    // While the description is pending the item's own name shows; afterwards the list's unique
    // name, or the output name if the row has none.
    c.displayedName = c.pending ? c.values.name : row.uniqueName.value_or(c.values.outputName);
    // A pending name is compared with itself, so it has no difference to split at. Otherwise the
    // shown name is split against the plain output name, from which a unique name may differ.
    const std::string comparison = c.pending ? c.displayedName : c.values.outputName;
    c.segments = nameSegments(c.displayedName, comparison);
    if (c.describing)
        c.nameTooltip = localized("Describing…");
    else if (c.displayedName == c.values.name)
        c.nameTooltip = c.displayedName;
    else
        c.nameTooltip = localized("Original: ") + c.values.name;

    // There is room for one mark, and a failed description takes it before the overwrite warning.
    // A row with both therefore shows only the retry mark.
    if (c.failedDescription) {
        c.mark = Mark::retry;
        const auto error = ImageDescribeService::shared().lastError(item);
        // A missing error and an empty one are treated alike, which avoids a tooltip with nothing
        // after its colon.
        c.markTooltip = error && !error->empty()
                            ? localized("Couldn't describe this image: ") + *error + localized(". Click to try again.")
                            : localized("Couldn't describe this image. Click to try again.");
    } else if (c.values.overwritesOriginal && !c.pending) {
        // Held back while the description is pending, when the row still shows the item's own
        // name.
        c.mark = Mark::replace;
        c.markTooltip = localized("Saving will replace the original file");
    }

    c.editBadge = pluff::editBadge(item, settings);
    const ProcessParams effective = settings.effective();
    // Whether redaction is on, its fill and its mode come from the effective settings, while the
    // regions are asked for with the settings as passed. With redaction off the count stays 0, and
    // that is what hides the badge later.
    if (effective.redact.enabled) {
        const auto regions = item.redactRegions(settings);
        c.redactionCount = regions.size();
        c.redactionFill = redactionBadgeColor(regions, effective.redact);
        c.redactMode = effective.redact.mode;
    }

    // An estimate's size wins when both sides are at least 1 pixel, so an estimate of 0×0 falls
    // back to the original's size. With neither, the details line is the format alone, without the
    // separator.
    std::optional<PixelSize> pixels;
    if (row.estimate && row.estimate->pixelWidth >= 1 && row.estimate->pixelHeight >= 1)
        pixels = PixelSize{row.estimate->pixelWidth, row.estimate->pixelHeight};
    else if (row.originalPixels)
        pixels = row.originalPixels;
    const std::string format(title(effective.compression.format));
    c.details = pixels ? pixelSizeText(*pixels) + " \u00B7 " + format : format;

    // The style set here picks the branch in both `captionWidth` and `drawCaption`, so it has to
    // be set before the layout is made.
    c.caption.style = row.style == ImageListStyle::list ? SizeCaption::Style::column : SizeCaption::Style::compact;
    c.caption.originalBytes = item.fileSize();
    c.caption.phase = SizeCaptionPhase::choose(row.estimate, row.estimateIsCurrent, row.isEstimating, row.isFailed);
    c.caption.failureReason = row.failureReason;
    return c;
}

// MARK: Metrics and layout

namespace {

struct Metrics {
    // Height of a badge, and the least width of the count badge.
    double badge;
    double badgeSymbol;
    double countFont;
    // Positive moves a badge outwards from the thumbnail's corner, negative moves it inwards.
    double badgeOffset;
    double nameFont;
};

Metrics metrics(ImageListStyle style) {
    if (style == ImageListStyle::list) return {18, 10, 9, 4, 13};
    return {22, 12, 11, -6, 12};
}

// Qt takes whole pixel sizes above zero only, hence the rounding and the lower limit of 1.
// Measuring and drawing both go through this function, so equal arguments give equal widths.
QFont pixelFont(double pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(weight);
    return font;
}

// Shared by `imageListTileHeight` and the tile branch of the layout, which must add up to the same
// height.
constexpr double tilePadding = 4;
constexpr double tileCaptionLine = 15;
constexpr double tileSizeLine = 14;

// The compact caption's width as it is drawn: the size, then the spinner or the change.
double compactCaptionWidth(const SizeCaption& caption) {
    // Follows the steps of `drawCaption`: an 11-pixel font, a gap of 6, then either an 11-point
    // spinner or the change in semibold. The spinner takes precedence, so a change is not measured
    // while it shows.
    double width = QFontMetricsF(pixelFont(11)).horizontalAdvance(QString::fromStdString(caption.primaryText()));
    if (caption.showsSpinner())
        width += 6 + 11;
    else if (const auto delta = caption.deltaText())
        width += 6 + QFontMetricsF(pixelFont(11, QFont::DemiBold)).horizontalAdvance(QString::fromStdString(*delta));
    return width;
}

double captionWidth(const SizeCaption& caption) {
    if (caption.style == SizeCaption::Style::compact) return std::ceil(compactCaptionWidth(caption));
    // A failed caption uses a smaller, lighter font for its first line; `drawCaption` makes the
    // same choice, and the two must agree or the text would not fit its column.
    const QFontMetricsF primary(pixelFont(caption.phase.kind == SizeCaptionPhase::Kind::failed ? 11 : 12,
                                          caption.phase.kind == SizeCaptionPhase::Kind::failed ? QFont::Normal
                                                                                               : QFont::DemiBold));
    double width = primary.horizontalAdvance(QString::fromStdString(caption.primaryText()));
    // The spinner stands beside the first line only, so its 11 points and the gap of 4 are added
    // before the second line is compared. A first line of 50 with a spinner gives 65; a second
    // line of 60 leaves it at 65.
    if (caption.showsSpinner()) width += 11 + 4;
    if (const auto second = caption.secondaryText())
        width = std::max(width, QFontMetricsF(pixelFont(11)).horizontalAdvance(QString::fromStdString(*second)));
    return std::ceil(width);
}

// Badges sit on the thumbnail's trailing corners, moved by the offset: out past a row's
// thumbnail, in from a tile's corner.
QRectF badgeRect(const ImageListRow& row, const QRectF& thumbnail, bool bottom, double width) {
    // The width grows to the left, as the right edge is fixed. For a thumbnail whose bottom is at
    // 40, a list badge has its top at 40 + 4 - 18 = 26 and ends at 44, 4 outside; a tile badge
    // starts at 40 - 6 - 22 = 12 and ends at 34, 6 inside.
    const Metrics m = metrics(row.style);
    const double right = thumbnail.right() + m.badgeOffset;
    const double top = bottom ? thumbnail.bottom() + m.badgeOffset - m.badge : thumbnail.top() - m.badgeOffset;
    return {right - width, top, width, m.badge};
}

double countBadgeWidth(const ImageListRow& row, std::size_t count) {
    const Metrics m = metrics(row.style);
    const QFontMetricsF font(pixelFont(m.countFont, QFont::Bold));
    // Leaves 4 points on either side of the number, but never gets narrower than it is high. In a
    // list row a text 7 wide needs 15 and gets 18, a circle; one 14 wide gets 22, a pill.
    return std::max(m.badge, std::ceil(font.horizontalAdvance(QString::fromStdString(redactionCountText(count)))) + 8);
}

} // namespace

// Adds up the vertical steps of the tile layout: padding, square, gap of 4, then the caption block
// of 2 + 15 + 1 + 14 + 2, and padding. That is `side` + 46, so a square of 100 needs 146. A
// changed step in the layout must be changed here as well.
double imageListTileHeight(double side) {
    return tilePadding + side + 4 + 2 + tileCaptionLine + 1 + tileSizeLine + 2 + tilePadding;
}

// Rectangles of parts that aren't present stay empty. Badges come last in both styles because they
// hang on the finished thumbnail rectangle.
ImageListRowLayout ImageListRowLayout::make(const QRectF& rect, const ImageListRow& row, const ImageListRowContent& c) {
    ImageListRowLayout l;
    const Metrics m = metrics(row.style);
    if (row.style == ImageListStyle::list) {
        l.background = rect;
        const QRectF inner = rect.adjusted(8, 0, -8, 0);
        l.thumbnail = QRectF(inner.left(), rect.center().y() - imageListRowThumbnail / 2, imageListRowThumbnail,
                             imageListRowThumbnail);
        // The size column gets its natural width first; name and details share what is left
        // between it and the thumbnail, with 10 points of air on both sides.
        const double capWidth = captionWidth(c.caption);
        l.caption = QRectF(inner.right() - capWidth, rect.top(), capWidth, rect.height());
        const double textLeft = l.thumbnail.right() + 10;
        const double textRight = l.caption.left() - 10;
        const double nameHeight = 17;
        const double detailsHeight = 14;
        // Centres the two text lines as one block of 17 + 1 + 14 = 32. In a row 48 high the name
        // runs from 8 to 25 and the details from 26 to 40.
        const double top = rect.center().y() - (nameHeight + 1 + detailsHeight) / 2;
        double nameLeft = textLeft;
        // The mark pushes only the name aside, by 12 + 4 points; the details line keeps its left
        // edge.
        if (c.mark != ImageListRowContent::Mark::none) {
            l.mark = QRectF(textLeft, top + (nameHeight - 12) / 2, 12, 12);
            nameLeft = l.mark.right() + 4;
        }
        // In a very narrow row the right limit can fall left of the text's start; the width then
        // becomes zero instead of negative.
        l.name = QRectF(nameLeft, top, std::max(0.0, textRight - nameLeft), nameHeight);
        l.details = QRectF(textLeft, top + nameHeight + 1, std::max(0.0, textRight - textLeft), detailsHeight);
    } else {
        const QRectF inner = rect.adjusted(tilePadding, tilePadding, -tilePadding, -tilePadding);
        // The square follows from the width alone. The height of `rect` is not looked at, so the
        // caller has to supply a cell high enough for `imageListTileHeight`.
        const double side = inner.width();
        l.thumbnail = QRectF(inner.left(), inner.top(), side, side);
        const double captionTop = l.thumbnail.bottom() + 4;
        const double lineWidth = inner.width() - 10;
        const QFontMetricsF nameFont(pixelFont(m.nameFont));
        // Whole points, a little over: a name that fits is never shortened by rounding.
        double nameWidth = std::ceil(nameFont.horizontalAdvance(QString::fromStdString(c.displayedName))) + 1;
        double markWidth = c.mark != ImageListRowContent::Mark::none ? 12 + 4 : 0;
        // Mark and name are centred as one group, no wider than the line. With a line of 110, a
        // name of 60 and a mark, the group is 76 wide; a name of 200 is held to 110, of which the
        // mark takes 16 and the name keeps 94.
        const double used = std::min(lineWidth, nameWidth + markWidth);
        const double left = inner.center().x() - used / 2;
        if (markWidth > 0) l.mark = QRectF(left, captionTop + 2 + (tileCaptionLine - 12) / 2, 12, 12);
        l.name = QRectF(left + markWidth, captionTop + 2, std::max(0.0, used - markWidth), tileCaptionLine);
        // Takes the whole line whatever its text measures, because `drawCaption` centres the text
        // itself.
        l.caption = QRectF(inner.left() + 5, l.name.bottom() + 1, lineWidth, tileSizeLine);
        // Wraps the wider of the two lines with 5 points on each side, but doesn't go past the
        // tile's inner width.
        const double backWidth = std::min(inner.width(), std::max(used, captionWidth(c.caption)) + 10);
        l.captionBackground = QRectF(inner.center().x() - backWidth / 2, captionTop, backWidth,
                                     2 + tileCaptionLine + 1 + tileSizeLine + 2);
    }
    if (c.editBadge) l.editBadge = badgeRect(row, l.thumbnail, true, m.badge);
    if (c.redactionCount > 0) l.countBadge = badgeRect(row, l.thumbnail, false, countBadgeWidth(row, c.redactionCount));
    return l;
}

// MARK: Painting

namespace {

QColor qcolor(const Color& color) {
    return QColor::fromRgbF(float(std::clamp(color.red, 0.0, 1.0)), float(std::clamp(color.green, 0.0, 1.0)),
                            float(std::clamp(color.blue, 0.0, 1.0)), float(std::clamp(color.alpha, 0.0, 1.0)));
}

const QColor orange = QColor(255, 149, 0);

// Ease-in-out over 0…1.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

// Multiplies the alpha the colour already has, so a translucent colour becomes fainter still.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

struct Colors {
    QColor accent;
    QColor unemphasized;
    QColor primary;
    QColor secondary;
    QColor tertiary;
};

Colors colorsOf(const QPalette& palette) {
    Colors c;
    // Reads the active group even for an inactive window; `paint` decides between the accent and
    // the grey.
    c.accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    // Light or dark is judged from the palette's window colour, so the grey follows the palette
    // the view passes in.
    const bool dark = window.lightnessF() < 0.5;
    c.unemphasized = dark ? QColor(70, 70, 74) : QColor(220, 220, 222);
    c.primary = text;
    c.secondary = withAlpha(text, 0.55);
    c.tertiary = withAlpha(text, 0.3);
    return c;
}

QColor captionColor(CaptionColor role, const Colors& colors) {
    switch (role) {
    case CaptionColor::primary: return colors.primary;
    case CaptionColor::secondary: return colors.secondary;
    case CaptionColor::tertiary: return colors.tertiary;
    case CaptionColor::orange: return orange;
    case CaptionColor::white: return Qt::white;
    case CaptionColor::whiteSecondary: return withAlpha(Qt::white, 0.85);
    case CaptionColor::whiteTertiary: return withAlpha(Qt::white, 0.6);
    }
    // Reached only for a value outside the listed roles; text then still gets a readable colour.
    return colors.primary;
}

// The fill covers the whole rectangle and the white outline is drawn on top. A 1.5-point pen
// straddles its path, so the path is moved in by 0.75 to keep the stroke's outer edge on the
// badge's edge.
void drawBadge(QPainter& painter, const QRectF& rect, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1.5));
    const QRectF border = rect.adjusted(0.75, 0.75, -0.75, -0.75);
    painter.drawRoundedRect(border, border.height() / 2, border.height() / 2);
    painter.restore();
}

// Asks for the pixmap at the device's pixel ratio so that it stays sharp on high-density screens.
// A null pixmap draws nothing.
void drawSymbol(QPainter& painter, const QRectF& rect, std::string_view name, const QColor& color) {
    const QPixmap pixmap = symbolPixmap(name, rect.size().toSize(), color, painter.device()->devicePixelRatioF());
    if (!pixmap.isNull()) painter.drawPixmap(rect.topLeft(), pixmap);
}

// The selection band of a list row: square corners where a selected neighbour joins it.
QPainterPath bandPath(const QRectF& rect, bool squareTop, bool squareBottom) {
    // Runs clockwise from the top left. Qt counts angles counter-clockwise from three o'clock, so
    // each corner sweeps by -90: the top right one goes from 90 to 0. Each line ends where the
    // next arc begins, since `arcTo` would otherwise add a connecting line.
    constexpr double r = 6;
    QPainterPath path;
    path.moveTo(rect.left() + (squareTop ? 0 : r), rect.top());
    if (squareTop) {
        path.lineTo(rect.right(), rect.top());
    } else {
        path.lineTo(rect.right() - r, rect.top());
        path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    }
    if (squareBottom) {
        path.lineTo(rect.right(), rect.bottom());
        path.lineTo(rect.left(), rect.bottom());
    } else {
        path.lineTo(rect.right(), rect.bottom() - r);
        path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        path.lineTo(rect.left() + r, rect.bottom());
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    }
    if (squareTop) {
        path.lineTo(rect.left(), rect.top());
    } else {
        path.lineTo(rect.left(), rect.top() + r);
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    }
    path.closeSubpath();
    return path;
}

// The first part of the name as it fits before the second in `width`: whole when the two fit
// (measured together, as they are laid out), else shortened in its middle, so that both its start
// and its end (where a rename or a number shows) stay readable.
QString shownNameHead(const QFontMetricsF& metrics, double width, const NameSegments& segments) {
    const QString head = QString::fromStdString(segments.head);
    const QString tail = QString::fromStdString(segments.tail);
    // The half point absorbs rounding between the measured and the laid-out width, so a name that
    // just fits isn't shortened.
    if (metrics.horizontalAdvance(head + tail) <= width + 0.5) return head;
    // The tail's width is set aside first. In a width of 100, a head of 90 and a tail of 30 don't
    // fit, so the head is shortened to 70. A tail wider than the space leaves the head a width of
    // zero.
    return metrics.elidedText(head, Qt::ElideMiddle, std::max(0.0, width - metrics.horizontalAdvance(tail)));
}

// The name in two parts: the first shortened when space is short, the second never.
void drawName(QPainter& painter, const QRectF& rect, const NameSegments& segments, const QFont& font, bool centred) {
    // Sets the font but not the colour: the caller must have set the painter's pen.
    const QFontMetricsF metrics(font);
    const QString tail = QString::fromStdString(segments.tail);
    const double tailWidth = metrics.horizontalAdvance(tail);
    const QString shownHead = shownNameHead(metrics, rect.width(), segments);
    const double headWidth = metrics.horizontalAdvance(shownHead);
    double x = rect.left();
    // Centres the text as shown, after any shortening, so an elided name is centred by its visible
    // width.
    if (centred) x = rect.center().x() - (headWidth + tailWidth) / 2;
    painter.setFont(font);
    // Puts the middle of the glyph box on the middle of the rectangle. With a centre of 20, an
    // ascent of 12 and a descent of 4 the baseline is 24, and the text spans 12 to 28.
    const double baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(x, baseline), shownHead);
    painter.drawText(QPointF(x + headWidth, baseline), tail);
}

// Draws the name twice: whole in the base colour, then in the highlight colour on a separate layer
// that is kept only under a moving band. Both passes use `drawName` with the same size and font,
// so the glyphs coincide.
void drawShimmeringName(QPainter& painter, const QRectF& rect, const NameSegments& segments, const QFont& font,
                        bool centred, const QColor& base, const QColor& highlight, double seconds) {
    painter.setPen(base);
    drawName(painter, rect, segments, font, centred);
    // Without a width there is nothing to build a layer from.
    if (rect.width() <= 0) return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Sized in device pixels, with the ratio set before a painter opens on it, so drawing below
    // can use the same logical coordinates as the row. The transparent fill is needed because a
    // new `QImage` has undefined contents.
    QImage layer((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // Scoped so that the painter has finished with the layer before the layer is drawn.
        QPainter p(&layer);
        p.setPen(highlight);
        drawName(p, QRectF(QPointF(0, 0), rect.size()), segments, font, centred);
        const ShimmerBand band = shimmerBand(rect.width(), seconds);
        QLinearGradient mask(band.left, 0, band.left + band.width, 0);
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(0.5, Qt::white);
        mask.setColorAt(1, Qt::transparent);
        // Keeps the drawn text in proportion to the mask's alpha: full in the band's middle, gone
        // at its edges. The fill covers the whole layer, as text beyond the band must be erased
        // too. A band without width erases everything and leaves the base name.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(QPointF(0, 0), rect.size()), band.width > 0 ? QBrush(mask) : QBrush(Qt::transparent));
    }
    painter.drawImage(rect.topLeft(), layer);
}

void drawThumbnail(QPainter& painter, const QRectF& frame, const QImage& image, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, radius, radius);
    painter.setClipPath(clip);
    // A null image leaves a faint grey square, so the row keeps its shape until there is a
    // picture.
    if (image.isNull()) {
        painter.fillRect(frame, QColor(128, 128, 128, 40));
    } else {
        // Kept at its aspect ratio within the frame.
        QSizeF size = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        // Centres the scaled image: one of 400×200 in a 40-point frame becomes 40×20 with 10
        // points free above and below. The second clip rounds the image's own corners, which the
        // frame's clip would miss in that case.
        const QRectF target(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
        QPainterPath rounded;
        rounded.addRoundedRect(target, radius, radius);
        painter.setClipPath(rounded, Qt::IntersectClip);
        painter.drawImage(target, image);
    }
    painter.restore();
}

void drawCaption(QPainter& painter, const QRectF& rect, const SizeCaption& caption, const Colors& colors,
                 bool increasedContrast, double seconds) {
    painter.save();
    // Multiplied into the current opacity rather than replacing it, so the row's reveal and a
    // caption fade still apply.
    painter.setOpacity(painter.opacity() * caption.opacity(increasedContrast));
    const QString primary = QString::fromStdString(caption.primaryText());
    if (caption.style == SizeCaption::Style::compact) {
        const QFont font = pixelFont(11);
        const QFont bold = pixelFont(11, QFont::DemiBold);
        const QFontMetricsF fm(font);
        const auto delta = caption.deltaText();
        const double primaryWidth = fm.horizontalAdvance(primary);
        const double total = std::min(rect.width(), compactCaptionWidth(caption));
        // Centres the size and what follows it as one group, using the width `compactCaptionWidth`
        // measured with the same fonts and gaps.
        double x = rect.center().x() - total / 2;
        const double baseline = rect.center().y() + (fm.ascent() - fm.descent()) / 2;
        painter.setFont(font);
        painter.setPen(captionColor(caption.primaryColor(), colors));
        painter.drawText(QPointF(x, baseline), fm.elidedText(primary, Qt::ElideRight, rect.width()));
        x += primaryWidth + 6;
        if (caption.showsSpinner()) {
            drawSpinner(painter, QRectF(x, rect.center().y() - 5.5, 11, 11), captionColor(caption.primaryColor(), colors),
                        seconds);
        } else if (delta) {
            painter.setFont(bold);
            painter.setPen(captionColor(caption.changeColor(), colors));
            painter.drawText(QPointF(x, baseline), QString::fromStdString(*delta));
        }
    } else {
        const bool failed = caption.phase.kind == SizeCaptionPhase::Kind::failed;
        const QFont font = pixelFont(failed ? 11 : 12, failed ? QFont::Normal : QFont::DemiBold);
        const QFontMetricsF fm(font);
        const auto second = caption.secondaryText();
        const double lineHeight = 15;
        // Centres one line of 15, or two as a block of 15 + 1 + 13 = 29, so the first line moves
        // up by 7 when a second appears.
        const double top = rect.center().y() - (second ? (lineHeight + 1 + 13) / 2 : lineHeight / 2);
        const double width = fm.horizontalAdvance(primary);
        const double baseline = top + lineHeight / 2 + (fm.ascent() - fm.descent()) / 2;
        painter.setFont(font);
        painter.setPen(captionColor(caption.primaryColor(), colors));
        // Both lines end at the right edge, so sizes line up down the list. The spinner goes to
        // the left of the text and doesn't shift it.
        painter.drawText(QPointF(rect.right() - width, baseline), primary);
        if (caption.showsSpinner())
            drawSpinner(painter, QRectF(rect.right() - width - 4 - 11, top + (lineHeight - 11) / 2, 11, 11),
                        captionColor(caption.primaryColor(), colors), seconds);
        if (second) {
            const QFont small = pixelFont(11);
            const QFontMetricsF sm(small);
            const QString text = QString::fromStdString(*second);
            painter.setFont(small);
            painter.setPen(captionColor(caption.changeColor(), colors));
            painter.drawText(QPointF(rect.right() - sm.horizontalAdvance(text),
                                     top + lineHeight + 1 + 6.5 + (sm.ascent() - sm.descent()) / 2),
                             text);
        }
    }
    painter.restore();
}

} // namespace

// `row`, `settings` and `thumbnail` must be set, as they are called without a test and an empty
// `std::function` throws. The other callbacks are optional and have a fallback where they are
// used.
ImageListDelegate::ImageListDelegate(Source source, QObject* parent)
    : QStyledItemDelegate(parent), m_source(std::move(source)) {}

// An index without a row gets the height of a list row. A tile takes the view's cell when that is
// valid; otherwise one is worked out from the narrowest column, with the spacing that `paint`
// takes off again. A column of 120 would give a square of 112 and a height of 158 plus spacing.
QSize ImageListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ImageListRow* row = m_source.row(index.row());
    if (!row || row->style == ImageListStyle::list) return {std::max(1, option.rect.width()), int(imageListRowMinimumHeight)};
    if (m_source.tileCell && m_source.tileCell().isValid()) return m_source.tileCell();
    const double side = imageListMinimumColumn - 2 * tilePadding;
    return {int(imageListMinimumColumn + imageListGridSpacing), int(std::ceil(imageListTileHeight(side) + imageListGridSpacing))};
}

// Never calls the base class, so selection comes from the row and not from the option's state.
// Draws from back to front: selection, thumbnail, badges, mark and name, then details and size.
void ImageListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ImageListRow* row = m_source.row(index.row());
    if (!row) return;
    const ProcessParams& settings = m_source.settings();
    const ImageListRowContent c = ImageListRowContent::make(*row, settings);
    const bool list = row->style == ImageListStyle::list;
    QRectF rect = option.rect;
    // The grid's spacing is part of the cell, at its right and bottom. `laidOut` must trim it in
    // the same way, or hits would drift from the drawing.
    if (!list) rect.adjust(0, 0, -imageListGridSpacing, -imageListGridSpacing);

    const double opacity = m_source.opacity ? m_source.opacity(index.row()) : 1.0;
    // Returns before `save`, so the painter's state stack stays balanced.
    if (opacity <= 0) return;
    painter->save();
    painter->setOpacity(opacity);
    // The row slides into place as it appears: at an opacity of 0.25 it is still three quarters of
    // `rowHiddenOffset` away.
    if (opacity < 1) painter->translate(0, rowHiddenOffset * (1 - opacity));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    const ImageListRowLayout l = ImageListRowLayout::make(rect, *row, c);
    const Colors colors = colorsOf(option.palette);
    const bool key = m_source.windowActive ? m_source.windowActive() : true;
    const bool emphasized = row->selected && key;
    const QColor selectionFill = row->selected ? (key ? colors.accent : colors.unemphasized) : QColor(Qt::transparent);
    const double seconds = m_source.clock ? m_source.clock() : 0;
    SizeCaption caption = c.caption;
    // Emphasis depends on the window being active, which the row's content doesn't know, so it is
    // set on a copy here.
    caption.emphasized = emphasized;

    // Background or ring.
    if (list && row->selected) painter->fillPath(bandPath(l.background, row->selectedAbove, row->selectedBelow), selectionFill);
    // Rows ask for one fixed pixel size; a tile's request follows its width.
    const int pixelSize = list ? imageListRowThumbnailPixels : effectThumbnailPixelSize(l.thumbnail.width());
    drawThumbnail(*painter, l.thumbnail, m_source.thumbnail(*row, pixelSize), list ? 7 : 6);
    if (!list && row->selected) {
        painter->save();
        // Half the 3-point pen lies on each side of its path. Moving the path in by 1.5, and
        // lowering the radius by the same amount, keeps the ring's outer edge on the thumbnail's.
        const QRectF ring = l.thumbnail.adjusted(1.5, 1.5, -1.5, -1.5);
        painter->setPen(QPen(key ? colors.accent : colors.unemphasized, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->drawRoundedRect(ring, 6 - 1.5, 6 - 1.5);
        painter->restore();
        painter->setPen(Qt::NoPen);
        painter->setBrush(selectionFill);
        painter->drawRoundedRect(l.captionBackground, 5, 5);
        // Later rounded shapes or paths drawn on this painter would otherwise be filled with the
        // selection colour.
        painter->setBrush(Qt::NoBrush);
    }

    // Badges.
    const Metrics m = metrics(row->style);
    if (c.editBadge) {
        drawBadge(*painter, l.editBadge, c.editBadge->orange ? orange : colors.accent);
        const double s = m.badgeSymbol + 2;
        drawSymbol(*painter, QRectF(l.editBadge.center() - QPointF(s / 2, s / 2), QSizeF(s, s)), c.editBadge->symbol, Qt::white);
    }
    if (c.redactionCount > 0) {
        drawBadge(*painter, l.countBadge, qcolor(c.redactionFill));
        painter->setFont(pixelFont(m.countFont, QFont::Bold));
        painter->setPen(qcolor(badgeTextColor(c.redactionFill)));
        painter->drawText(l.countBadge, Qt::AlignCenter, QString::fromStdString(redactionCountText(c.redactionCount)));
    }

    // Status mark and name.
    if (c.mark != ImageListRowContent::Mark::none)
        drawSymbol(*painter, l.mark,
                   c.mark == ImageListRowContent::Mark::retry ? "exclamationmark.circle.fill" : "exclamationmark.triangle.fill",
                   emphasized ? QColor(Qt::white) : orange);
    const QFont nameFont = pixelFont(m.nameFont);
    const QColor nameColor = emphasized ? QColor(Qt::white) : colors.primary;
    const auto nameChange = m_source.nameChange ? m_source.nameChange(index.row()) : std::nullopt;
    // No change, or a finished one, gives 1 and skips the old name. Halfway values are eased:
    // progress 0.25 gives 0.125, so the old name is drawn at 0.875 and the new one at 0.125 of the
    // row's opacity.
    const double nameShown = nameChange && nameChange->second < 1 ? easeInOut(nameChange->second) : 1;
    if (nameShown < 1) {
        painter->save();
        painter->setOpacity(painter->opacity() * (1 - nameShown));
        painter->setPen(nameColor);
        // Compared with itself, like a pending name, because only the old text is known here. It
        // is laid into the new name's rectangle and shortened to fit that.
        drawName(*painter, l.name, nameSegments(nameChange->first, nameChange->first), nameFont, !list);
        painter->restore();
    }
    painter->save();
    painter->setOpacity(painter->opacity() * nameShown);
    // Without a clock the shimmer could not move, so the name is drawn plainly.
    if (c.describing && !(m_source.clock == nullptr)) {
        drawShimmeringName(*painter, l.name, c.segments, nameFont, !list,
                           emphasized ? withAlpha(Qt::white, 0.5) : colors.secondary, nameColor, seconds);
    } else {
        painter->setPen(nameColor);
        drawName(*painter, l.name, c.segments, nameFont, !list);
    }
    painter->restore();

    // Details and size.
    if (list) {
        // Tiles have no details line, and their layout leaves that rectangle empty.
        const QFont font = pixelFont(11);
        const QFontMetricsF fm(font);
        painter->setFont(font);
        painter->setPen(emphasized ? withAlpha(Qt::white, 0.85) : colors.secondary);
        painter->drawText(QPointF(l.details.left(), l.details.center().y() + (fm.ascent() - fm.descent()) / 2),
                          fm.elidedText(QString::fromStdString(c.details), Qt::ElideRight, l.details.width()));
    }
    const bool contrast = m_source.increasedContrast && m_source.increasedContrast();
    const auto change = m_source.captionChange ? m_source.captionChange(index.row()) : std::nullopt;
    if (change && change->second < 1) {
        // The old text fades out while the new one fades in.
        SizeCaption before = change->first;
        // The old caption takes the present emphasis, not the one it was stored with, so both
        // texts suit the background that is drawn now.
        before.emphasized = emphasized;
        const double eased = easeInOut(change->second);
        painter->save();
        painter->setOpacity(painter->opacity() * (1 - eased));
        drawCaption(*painter, l.caption, before, colors, contrast, seconds);
        painter->restore();
        painter->save();
        painter->setOpacity(painter->opacity() * eased);
        drawCaption(*painter, l.caption, caption, colors, contrast, seconds);
        painter->restore();
    } else {
        drawCaption(*painter, l.caption, caption, colors, contrast, seconds);
    }
    painter->restore();
}

// Repeats the content and layout steps of `paint`, so `viewRect` must be the same cell rectangle,
// spacing included. The row's pointer still belongs to the source and should not be kept beyond
// the call. The layout is made before the content is moved into the result.
std::optional<ImageListDelegate::LaidOutRow> ImageListDelegate::laidOut(const QRectF& viewRect, int rowIndex) const {
    const ImageListRow* row = m_source.row(rowIndex);
    if (!row) return std::nullopt;
    ImageListRowContent c = ImageListRowContent::make(*row, m_source.settings());
    QRectF rect = viewRect;
    if (row->style == ImageListStyle::grid) rect.adjust(0, 0, -imageListGridSpacing, -imageListGridSpacing);
    ImageListRowLayout l = ImageListRowLayout::make(rect, *row, c);
    return LaidOutRow{row, std::move(c), l};
}

// Badges are tested first because they lie over the thumbnail. Each optional part is checked for
// presence before its rectangle. An empty result tells `helpEvent` to hide the tooltip.
QString ImageListDelegate::tooltipAt(const QRectF& viewRect, int rowIndex, const QPointF& point) const {
    const auto row = laidOut(viewRect, rowIndex);
    if (!row) return {};
    const ImageListRowContent& c = row->content;
    const ImageListRowLayout& l = row->layout;
    if (c.editBadge && l.editBadge.contains(point)) return QString::fromStdString(c.editBadge->text);
    if (c.redactionCount > 0 && l.countBadge.contains(point))
        return QString::fromStdString(redactMarkCountText(c.redactionCount, c.redactMode));
    if (c.mark != ImageListRowContent::Mark::none && l.mark.contains(point)) return QString::fromStdString(c.markTooltip);
    if (l.name.contains(point)) return QString::fromStdString(c.nameTooltip);
    if (l.caption.contains(point)) return QString::fromStdString(c.caption.tooltip());
    return {};
}

// Uses the font and the shortening that `paint` uses, so the result includes the ellipsis of a
// shortened name. A name still fading out is not considered.
QString ImageListDelegate::shownName(const QRectF& viewRect, int rowIndex) const {
    const auto row = laidOut(viewRect, rowIndex);
    if (!row) return {};
    const QFontMetricsF fm(pixelFont(metrics(row->row->style).nameFont));
    return shownNameHead(fm, row->layout.name.width(), row->content.segments) +
           QString::fromStdString(row->content.segments.tail);
}

// False for a missing row and for the replace mark, which is only informative. The target reaches
// 2 points past the 12-point mark on each side, making it 16 wide, so a click beside the mark can
// hit where no mark tooltip shows.
bool ImageListDelegate::hitsRetryMark(const QRectF& viewRect, int rowIndex, const QPointF& point) const {
    const auto row = laidOut(viewRect, rowIndex);
    return row && row->content.mark == ImageListRowContent::Mark::retry &&
           row->layout.mark.adjusted(-2, -2, 2, 2).contains(point);
}

bool ImageListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // Everything but a tooltip request goes to the base class, as do calls without an event or a
    // view.
    if (!event || !view || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = tooltipAt(option.rect, index.row(), event->pos());
    if (text.isEmpty()) {
        // Moving from a part with a tooltip to one without must take the old text away. Returning
        // true keeps the request handled here, so the base class shows nothing instead.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view->viewport());
    return true;
}

} // namespace pluff

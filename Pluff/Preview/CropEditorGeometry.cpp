/*
 * Computes the layout, hit areas, drags, settings changes and captions of the crop and straighten
 * editor, keeping no state between calls. A drag takes the rectangle and an offset and returns a
 * new rectangle. Free ratios limit each axis alone, while fixed ratios size one axis and derive
 * the other from the frame's pixel shape. Captions follow the order turn, straighten, crop,
 * because each step defines the frame the next one measures.
 */
#include "Pluff/Preview/CropEditorGeometry.h"

#include "PluffCore/Crop/SmartCrop.h"
#include "PluffCore/Rotate/RotateParams.h"
#include "PluffCore/Rotate/Straighten.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pluff {

// Fits the picture inside the margins, then enlarges, centres and pans it. A 4000×2000 picture
// with margin 20 in a 1040×840 frame fits at min(1000/4000, 800/2000) = 0.25, so 1000×500; a scale
// of 0.5 displays it at 2000×1000.
EditorCanvasLayout EditorCanvasLayout::make(QSizeF pixelSize, double margin, const QRectF& frame,
                                            const QRectF& extended, std::optional<double> scale, QSizeF pan) {
    EditorCanvasLayout layout;
    const double w = frame.width();
    const double h = frame.height();
    const double pw = pixelSize.width();
    const double ph = pixelSize.height();
    if (pw > 0 && ph > 0 && w - 2 * margin > 0 && h - 2 * margin > 0) {
        const double s = std::min((w - 2 * margin) / pw, (h - 2 * margin) / ph);
        layout.fitted = QSizeF(pw * s, ph * s);
    } else {
        layout.fitted = QSizeF(0, 0);
    }
    // The floor of 1 avoids dividing by zero for an empty picture, whose scale becomes 0.
    layout.fitScale = layout.fitted.width() / std::max(1.0, pw);
    layout.displayed = layout.fitted;
    // The slack of 0.001 keeps a scale that matches the fit up to rounding at exactly the fitted
    // size; smaller scales are ignored as well.
    if (scale && *scale > layout.fitScale + 0.001) layout.displayed = QSizeF(pw * *scale, ph * *scale);
    const QPointF offset(std::max(0.0, frame.x() - extended.x()), std::max(0.0, frame.y() - extended.y()));
    layout.visible = QRectF(offset, QSizeF(w, h));
    // A picture larger than the area gives a negative difference and hangs over both sides
    // equally: 1040 against 2000 starts at −480 before offset and pan.
    layout.origin = offset + QPointF((w - layout.displayed.width()) / 2 + pan.width(),
                                     (h - layout.displayed.height()) / 2 + pan.height());
    layout.visibleInContent = layout.visible.translated(-layout.origin);
    return layout;
}

namespace EditorTurn {

double drawnAngle(double straighten) {
    // Needed before the clamp, which would turn infinity into 45 and let NaN through.
    if (!std::isfinite(straighten)) return 0;
    const double rounded = std::round(std::clamp(straighten, -45.0, 45.0) * 10) / 10;
    // −0.04 rounds to −0.0, which compares equal to 0, so the plain 0 is returned and the sign is
    // dropped.
    return rounded == 0 ? 0 : rounded;
}

// A trim scale of 0.8 gives an enlargement of 1.25; the floor of 0.01 limits the result to 100.
double enlargement(QSizeF fit, double straighten) {
    const double k = Straighten::trimScale(Size{fit.width(), fit.height()}, straighten);
    return 1 / std::max(0.01, k);
}

QSizeF uprightBox(QSizeF fit, int rotation) {
    return RotateParams::normalized(rotation) % 180 == 0 ? fit : fit.transposed();
}

} // namespace EditorTurn

// A 40×100 box gets arms of 10 points; a 200×100 box would get 25 and is held to 18.
double CropFrameMarks::armLength(const QRectF& box) {
    return std::clamp(std::min(box.width(), box.height()) * 0.25, 2.0, 18.0);
}

// Distances are positive outside the rectangle and negative inside, so for an inner point the
// nearest edge wins. The strict comparisons leave a tie with the side tested first.
EditorCursorSide editorCursorSide(QPointF p, const QRectF& r) {
    const double right = p.x() - r.right();
    const double left = r.left() - p.x();
    const double bottom = p.y() - r.bottom();
    const double top = r.top() - p.y();
    EditorCursorSide side = EditorCursorSide::right;
    double best = right;
    if (left > best) { side = EditorCursorSide::left; best = left; }
    if (bottom > best) { side = EditorCursorSide::bottom; best = bottom; }
    if (top > best) side = EditorCursorSide::top;
    return side;
}

namespace CropEditorGeometry {

// Each square reaches 4 points outward and 22 inward on both axes: a right edge at 200 is hit from
// 178 to 204.
QRectF cornerHitRect(Corner corner, const QRectF& r) {
    switch (corner) {
    case Corner::topLeft: return {r.left() - 4, r.top() - 4, 26, 26};
    case Corner::topRight: return {r.right() - 22, r.top() - 4, 26, 26};
    case Corner::bottomLeft: return {r.left() - 4, r.bottom() - 22, 26, 26};
    case Corner::bottomRight: return {r.right() - 22, r.bottom() - 22, 26, 26};
    }
    return {};
}

// Subtracting 44 leaves 22 points at each end to the corner squares. On a side shorter than 64
// points the minimum of 20 makes the bar overlap them, so the order in which handles are tested
// then matters.
QRectF sideHitRect(Side side, const QRectF& r) {
    const double w = std::max(20.0, r.width() - 44);
    const double h = std::max(20.0, r.height() - 44);
    const double midX = r.center().x();
    const double midY = r.center().y();
    switch (side) {
    case Side::top: return {midX - w / 2, r.top() - 4, w, 22};
    case Side::bottom: return {midX - w / 2, r.bottom() - 18, w, 22};
    case Side::left: return {r.left() - 4, midY - h / 2, 22, h};
    case Side::right: return {r.right() - 18, midY - h / 2, 22, h};
    }
    return {};
}

QRectF floatingControlsZone(const QRectF& v) {
    return {v.center().x() - floatingControlsWidth / 2, v.bottom() - floatingControlsHeight, floatingControlsWidth,
            floatingControlsHeight};
}

namespace {

// One axis of a free corner drag: the span between the anchor and the moved coordinate.
std::pair<double, double> freeSpan(double anchor, double moving) {
    // Crossing the anchor swaps the ends, so the span turns over instead of getting a negative
    // length.
    const double p = std::clamp(moving, 0.0, 1.0);
    if (std::abs(p - anchor) >= freeMinimum) return {std::min(anchor, p), std::max(anchor, p)};
    if (anchor <= p) {
        // Near the frame's edge the anchor gives way to keep the minimum: anchor 0.99 with the
        // pointer at 1 yields 0.98 to 1.
        const double end = std::min(1.0, anchor + freeMinimum);
        return {end - freeMinimum, end};
    }
    const double begin = std::max(0.0, anchor - freeMinimum);
    return {begin, begin + freeMinimum};
}

} // namespace

// The opposite corner is the anchor. A fixed ratio is left to SmartCrop::resized, since its axes
// depend on each other; a free one is solved per axis.
Rect draggedCorner(Corner corner, const Rect& s, double dx, double dy, std::optional<double> aspect,
                   const Size& frameSize) {
    const bool left = corner == Corner::topLeft || corner == Corner::bottomLeft;
    const bool top = corner == Corner::topLeft || corner == Corner::topRight;
    const Point anchor{left ? s.maxX() : s.minX(), top ? s.maxY() : s.minY()};
    const Point moving{(left ? s.minX() : s.maxX()) + dx, (top ? s.minY() : s.maxY()) + dy};
    if (aspect) return SmartCrop::resized(anchor, moving, *aspect, frameSize, fixedMinimum);
    const auto [x0, x1] = freeSpan(anchor.x, moving.x);
    const auto [y0, y1] = freeSpan(anchor.y, moving.y);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect draggedSide(Side side, const Rect& s, double dx, double dy, std::optional<double> aspect, const Size& frameSize) {
    if (!aspect) {
        // Only the dragged edge moves. Pulled past the opposite edge, it stops at freeMinimum
        // rather than turning over as a corner does.
        double minX = s.minX(), maxX = s.maxX(), minY = s.minY(), maxY = s.maxY();
        switch (side) {
        case Side::bottom: maxY = std::max(minY + freeMinimum, std::min(1.0, maxY + dy)); break;
        case Side::top: minY = std::min(maxY - freeMinimum, std::max(0.0, minY + dy)); break;
        case Side::left: minX = std::min(maxX - freeMinimum, std::max(0.0, minX + dx)); break;
        case Side::right: maxX = std::max(minX + freeMinimum, std::min(1.0, maxX + dx)); break;
        }
        return Rect(minX, minY, maxX - minX, maxY - minY);
    }
    // Written as negated comparisons so that NaN also returns the start unchanged.
    if (!(*aspect > 0) || !(frameSize.width > 0) || !(frameSize.height > 0)) return s;
    // Normalised height per normalised width. On a 3000×2000 frame a square has k = 1.5: width 0.4
    // gives height 0.6, and both are 1200 pixels.
    const double k = (frameSize.width / frameSize.height) / *aspect;
    if (side == Side::left || side == Side::right) {
        const bool right = side == Side::right;
        const double room = right ? 1 - s.minX() : s.maxX();
        // 1 / k is the width at which the height fills the frame; room is the distance from the
        // fixed edge to the frame's edge.
        const double maxW = std::min(1 / k, room);
        // Where the room is below fixedMinimum the minimum shrinks with it, so it never exceeds
        // the maximum.
        const double minW = std::min(maxW, fixedMinimum);
        const double proposed = right ? s.width() + dx : s.width() - dx;
        const double width = std::min(maxW, std::max(minW, proposed));
        const double height = width * k;
        const double x = right ? s.minX() : s.maxX() - width;
        // Keeps the vertical centre until the frame's edge pushes the rectangle back. The inner
        // max keeps the upper bound from falling below 0 if rounding makes the height exceed 1, as
        // std::clamp requires ordered bounds.
        const double y = std::clamp(s.midY() - height / 2, 0.0, std::max(0.0, 1 - height));
        return Rect(x, y, width, height);
    }
    const bool bottom = side == Side::bottom;
    const double room = bottom ? 1 - s.minY() : s.maxY();
    // The same rule solved for height: width is height / k, so k is the height at full width and
    // fixedMinimum * k the height at the narrowest width.
    const double maxH = std::min(k, room);
    const double minH = std::min(fixedMinimum * k, maxH);
    const double proposed = bottom ? s.height() + dy : s.height() - dy;
    const double height = std::min(maxH, std::max(minH, proposed));
    const double width = height / k;
    const double x = std::clamp(s.midX() - width / 2, 0.0, std::max(0.0, 1 - width));
    const double y = bottom ? s.minY() : s.maxY() - height;
    return Rect(x, y, width, height);
}

Rect moved(const Rect& s, double dx, double dy) {
    return SmartCrop::clamped(Rect(s.minX() + dx, s.minY() + dy, s.width(), s.height()));
}

// With y pointing down, the angle grows clockwise on screen: a point to the right gives 0, one
// below gives 90.
double bearing(QPointF p, QPointF c) {
    return std::atan2(p.y() - c.y(), p.x() - c.x()) * 180 / std::numbers::pi;
}

// Takes the shorter way round where bearings jump at ±180: from 170 to −170 is −340 + 540 = 200,
// less 180 is 20 degrees. Bearings from bearing() differ by at most 360, so fmod gets no negative
// value.
double tiltAngle(double base, double startBearing, double now) {
    return RotateParams::normalizedStraighten(base + (std::fmod(now - startBearing + 540, 360) - 180));
}

std::optional<double> storedAspect(const CropParams& crop, const Rect& draft, const Size& frameSize) {
    const auto aspect = crop.aspect(frameSize);
    if (!aspect) return std::nullopt;
    // A half-by-half draft on a 3000×2000 frame stores 1500 / 1000 = 1.5. Without a height to
    // divide by, the crop's own aspect is kept.
    if (crop.isFree() && frameSize.height > 0 && draft.height() > 0)
        return (draft.width() * frameSize.width) / (frameSize.height * draft.height());
    return aspect;
}

} // namespace CropEditorGeometry

namespace CropEditorEdits {

std::optional<ProcessParams> enablingCrop(ProcessParams settings) {
    // Must precede the check below: effective() puts bypassed sections at their defaults, so it
    // would judge the default crop instead of this one.
    settings.bypassed.erase(sectionID(Section::crop));
    if (settings.crop.ratio == CropRatios::originalID) settings.crop.ratio = CropParams().ratio;
    settings.crop.enabled = true;
    if (!settings.effective().crop.isActive()) return std::nullopt;
    return settings;
}

ProcessParams enablingRotate(ProcessParams settings) {
    settings.bypassed.erase(sectionID(Section::rotate));
    // A section already enabled keeps its values; a disabled one is cleared first, so that an old
    // turn does not take effect along with the switch.
    if (!settings.rotate.enabled) {
        settings.rotate.enabled = true;
        settings.rotate.automatic = false;
        settings.rotate.straighten = false;
        settings.rotate.degrees = 0;
    }
    return settings;
}

} // namespace CropEditorEdits

namespace CropRatioTexts {

QString free() {
    return QCoreApplication::translate("CropRatioMenu", "Free",
                                       "Crop ratio with no fixed shape: each crop is drawn by hand");
}

QString custom() { return QCoreApplication::translate("CropRatioMenu", "Custom"); }

// Tries social presets, free, custom and generic ratios in turn; an id none of them knows is shown
// as stored.
QString menuTitle(const CropParams& crop) {
    if (const CropSocialPreset* preset = CropRatios::social(crop.ratio)) {
        return QCoreApplication::translate("CropRatioMenu", "%1 %2 · %3",
                                           "Crop menu title for a social preset: platform, preset name, ratio")
            .arg(QString::fromStdString(preset->platform), QString::fromStdString(preset->title),
                 QString::fromStdString(preset->ratioLabel()));
    }
    if (crop.isFree()) return free();
    if (crop.ratio == CropRatios::customID) {
        return QCoreApplication::translate("CropRatioMenu", "Custom %1:%2", "Crop menu title for a custom ratio")
            .arg(crop.customWidth)
            .arg(crop.customHeight);
    }
    if (const CropRatio* ratio = CropRatios::generic(crop.ratio)) return QString::fromStdString(ratio->title);
    return QString::fromStdString(crop.ratio);
}

QString socialEntry(const CropSocialPreset& preset) {
    return QCoreApplication::translate("CropRatioMenu", "%1 — %2 · %3",
                                       "Social crop menu item: preset name, ratio, pixel size")
        .arg(QString::fromStdString(preset.title), QString::fromStdString(preset.ratioLabel()),
             QString::fromStdString(preset.sizeLabel()));
}

} // namespace CropRatioTexts

namespace CropHUDTexts {

QString angleText(double degrees, const QLocale& locale) {
    return QCoreApplication::translate("PreviewCropHUD", "%1°", "A straightening angle in degrees, such as −2.3°")
        .arg(locale.toString(RotateParams::normalizedStraighten(degrees), 'f', 1));
}

namespace {

// The casts cut off fractions rather than round: 1080.9 shows as 1080.
QString pixels(double width, double height) {
    return QCoreApplication::translate("PreviewCropHUD", "%1×%2", "Pixel size, width × height")
        .arg(qint64(width))
        .arg(qint64(height));
}

} // namespace

QString sizeCaption(std::optional<PixelSize> pixelSize, int rotation, double angle, const CropParams& crop,
                    std::optional<Rect> rect) {
    if (!pixelSize) return {};
    const Size turned = RotateParams::rotatedSize(pixelSize->size(), rotation);
    const Size frame = Straighten::frameSize(turned, angle);
    // With no active crop the whole straightened frame is the result; an active crop without a
    // rectangle has no size to show yet.
    if (!crop.isActive()) return pixels(frame.width, frame.height);
    if (!rect) return {};
    const Rect r = CropParams::pixelRect(*rect, frame);
    const Size output = crop.outputSize(frame, *rect);
    QString text = pixels(r.width(), r.height());
    if (output.width != r.width() || output.height != r.height()) {
        text = QCoreApplication::translate("PreviewCropHUD", "%1 → %2", "Crop size → exported pixel size")
                   .arg(text, pixels(output.width, output.height));
    }
    return text;
}

} // namespace CropHUDTexts

} // namespace pluff

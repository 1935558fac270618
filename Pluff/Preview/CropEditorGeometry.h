#pragma once
// The rules of the crop and straighten editor that need no window: the layout of the zoomable
// editor canvas, the turn of the editor's picture, the crop frame's marks, the handles and drags
// of the crop frame, the straightening drag, the settings an editor switches on, and the texts of
// the ratio menu and the floating controls.
//
// Units: content points with the origin at the picture's top left, y down; crop rectangles are
// normalised to the straightened frame (0…1, origin top left); angles in degrees, clockwise on
// screen. Pure functions; the texts follow the application's translations. Main thread or any.

#include "Pluff/Params/ProcessParams.h"
#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Crop/CropParams.h"

#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace pluff {

// Where the canvas puts a picture of `pixelSize` pixels. `frame` is the visible area in the
// window (G), `extended` the same area reaching under the top and side insets (X).
struct EditorCanvasLayout {
    QSizeF fitted;            // F: zero when the picture or the area minus the margins has no size
    QSizeF displayed;         // D: never smaller than F
    QPointF origin;           // P: the picture's top left in the extended area
    QRectF visible;           // R: the visible area in the extended area's coordinates
    QRectF visibleInContent;  // V: R in content coordinates
    double fitScale = 0;      // F.width / max(1, picture width)

    static EditorCanvasLayout make(QSizeF pixelSize, double margin, const QRectF& frame, const QRectF& extended,
                                   std::optional<double> scale, QSizeF pan);
};

namespace EditorTurn {
// The straightening turn drawn: clamped to ±45, rounded to 0.1 (halves away from zero), 0 for
// non-finite angles, never −0.
double drawnAngle(double straighten);
// 1 / max(0.01, trim scale of `fit` at the angle).
double enlargement(QSizeF fit, double straighten);
// The picture's box before its quarter turns: `fit` with its sides swapped for odd quarter turns.
QSizeF uprightBox(QSizeF fit, int rotation);
} // namespace EditorTurn

namespace CropFrameMarks {
// The corner arm length: a quarter of the shorter side, within 2…18 points.
double armLength(const QRectF& box);
} // namespace CropFrameMarks

// The side of a rectangle a point lies farthest beyond; ties go right, left, bottom, top.
enum class EditorCursorSide { right, bottom, left, top };
EditorCursorSide editorCursorSide(QPointF point, const QRectF& rect);

namespace CropEditorGeometry {

enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
enum class Side { top, bottom, left, right };

inline constexpr double freeMinimum = 0.02;   // the smallest free frame, per axis
inline constexpr double fixedMinimum = 0.05;  // the narrowest fixed-ratio frame
inline constexpr double floatingControlsWidth = 460;
inline constexpr double floatingControlsHeight = 58;

// Hit rectangles of the handles of a crop rectangle in content points; each reaches 4 points out.
QRectF cornerHitRect(Corner corner, const QRectF& rect);
QRectF sideHitRect(Side side, const QRectF& rect);
// The floating controls' zone at the bottom of the visible rectangle.
QRectF floatingControlsZone(const QRectF& visible);

// A corner of `start` dragged by the normalised (dx, dy). `aspect` none: a free ratio; otherwise
// the fixed aspect on a frame of `frameSize` pixels.
Rect draggedCorner(Corner corner, const Rect& start, double dx, double dy, std::optional<double> aspect,
                   const Size& frameSize);
// A side of `start` dragged; a fixed ratio keeps the centre on the other axis.
Rect draggedSide(Side side, const Rect& start, double dx, double dy, std::optional<double> aspect,
                 const Size& frameSize);
// `start` moved, stopping at the edges.
Rect moved(const Rect& start, double dx, double dy);

// The bearing of `point` seen from `centre`, degrees.
double bearing(QPointF point, QPointF centre);
// The straightening angle after the pointer turned from `startBearing` to `bearing` about the
// centre, starting from `base`; normalised.
double tiltAngle(double base, double startBearing, double bearing);

// The aspect stored with a drawn crop: the crop's aspect on the frame, or for a free ratio the
// drawn rectangle's own aspect in pixels. None when the crop has no aspect.
std::optional<double> storedAspect(const CropParams& crop, const Rect& draft, const Size& frameSize);

} // namespace CropEditorGeometry

namespace CropEditorEdits {
// The settings with the crop switched on ("crop" no longer bypassed, "original" made "custom",
// enabled); none when the crop would still do nothing.
std::optional<ProcessParams> enablingCrop(ProcessParams settings);
// The settings with rotation usable for a hand angle: "rotate" no longer bypassed, a disabled
// section enabled with no automatic turn, no automatic straightening and no turn.
ProcessParams enablingRotate(ProcessParams settings);
} // namespace CropEditorEdits

namespace CropRatioTexts {
// The ratio menu's title while closed: "Instagram Portrait · 4:5", "Free", "Custom 3:2", "16:9",
// or the ratio id itself.
QString menuTitle(const CropParams& crop);
// A social preset's entry: "Portrait — 4:5 · 1080×1350".
QString socialEntry(const CropSocialPreset& preset);
QString free();
QString custom();
} // namespace CropRatioTexts

namespace CropHUDTexts {
// "-2.3°": one fraction digit in the locale's digits and signs.
QString angleText(double degrees, const QLocale& locale = QLocale());
// "3000×2000", "1080×1350 → 1080×1350": see ImagePreviewPane's floating controls. `pixelSize`
// none: empty. `rect`: the draft, else the smart crop.
QString sizeCaption(std::optional<PixelSize> pixelSize, int rotation, double angle, const CropParams& crop,
                    std::optional<Rect> rect);
} // namespace CropHUDTexts

} // namespace pluff

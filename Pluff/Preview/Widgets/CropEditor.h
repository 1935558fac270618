#pragma once
// The crop and straighten editor over the preview: one item's picture turned and straightened,
// dimmed outside the crop rectangle, with a frame dragged by its corners, sides or inside, and
// straightening by dragging anywhere outside the frame or with the arrow keys.
//
// - Layout: the straightened frame on the zoomable editor canvas, fitted with a 48-point margin.
// - The picture outside the frame is dimmed and casts a soft shadow (black at 35 % in the dark
//   appearance, 18 % in the light one, radius 8, 3 points down).
// - During a gesture only the drafts change (draft(), tilt()); the item's hand crop, its angle and
//   the stored settings change once when the gesture ends, or 0.4 s after the last arrow key.
//   Each change of the item is one step of the history given with setHistory() ("Crop",
//   "Straighten"); an angle still waiting for its commit is committed before any undo or redo.
// - Dragging a corner or side with the crop off switches it on, stores the settings and asks the
//   inspector to reveal "crop"; moving the inside with the crop off does nothing. Undoing such a
//   drawn crop switches the crop section back as it was.
// - Arrow keys (TiltKeys): only key presses of this editor's window, without Ctrl, Alt or Meta and
//   not into a focused text input; Shift steps 1°, else 0.1°.
// - Cursors: EditorCursors; the arrow over the floating controls' zone.
// Main thread.

#include "Pluff/Items/Item.h"
#include "Pluff/Preview/CropEditorGeometry.h"
#include "Pluff/Preview/Widgets/PreviewFade.h"
#include "Pluff/Preview/Widgets/ZoomableEditorCanvas.h"

#include <QCursor>
#include <QPainter>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace pluff {

class EditHistory;
class InspectorReveal;
class PreviewZoom;
class UserDefaults;

// The cursors the platform lacks, drawn once each at 1× and 2× (32 × 32 points, hot spot at the
// centre) and kept for the life of the process.
namespace EditorCursors {
enum class Resize { horizontal, vertical, diagonalUp, diagonalDown };
const QCursor& resize(Resize kind);
const QCursor& straighten(EditorCursorSide side);
// The drawing of a cursor at a device pixel ratio (for tests and screenshots).
QPixmap resizeImage(Resize kind, qreal ratio);
QPixmap straightenImage(EditorCursorSide side, qreal ratio);
} // namespace EditorCursors

// The crop frame: thirds grid, border, corner marks and side bars; or only the fine grid shown
// while the angle is edited. Draws only.
namespace CropFrameOverlay {
void paint(QPainter& painter, const QRectF& box, bool gridOnly, bool showsPills);
} // namespace CropFrameOverlay

// The source picture turned by its quarter turns and the straightening angle, enlarged to cover
// the straightened frame `fit` (points, origin at the painter's origin), dimmed by `dimming`.
namespace EditorTurnedImage {
void paint(QPainter& painter, const QImage& image, QSizeF fit, int rotation, double straighten, bool smooth,
           bool clips, double dimming);
// The soft shadow the editors' picture casts (radius 8, 3 points down, black at 35 % in the dark
// appearance, 18 % in the light one): of a `box` centred on the painter's origin, turned by
// `degrees`. One small blurred box, stretched, so it costs the same at every zoom.
void paintShadow(QPainter& painter, QSizeF box, double degrees, bool dark);
} // namespace EditorTurnedImage

// Arrow keys of one window straighten the picture; the commit runs 0.4 s after the last press.
class TiltKeys : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(double step)>;
    explicit TiltKeys(QObject* parent = nullptr);
    ~TiltKeys() override;

    // Listens to the key presses of `window`'s widgets; a second start does nothing.
    void start(QWidget* window, Handler handler);
    void stop();
    bool isListening() const { return m_window != nullptr; }
    // Replaces the pending commit by `work`, run 0.4 s from now.
    void schedule(std::function<void()> work);
    // Runs the pending commit now.
    void flush();
    bool hasPending() const { return bool(m_pending); }

    std::weak_ptr<Item> item;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    Handler m_handler;
    std::function<void()> m_pending;
    QTimer m_timer;
};

class CropEditor : public ZoomableEditorCanvas {
    Q_OBJECT
public:
    // `reveal`: none means the application's. None of the references is owned.
    CropEditor(std::shared_ptr<Item> item, UserDefaults& defaults, PreviewZoom& zoom,
               InspectorReveal* reveal = nullptr, QWidget* parent = nullptr);
    ~CropEditor() override;

    // The picture before turning; none: the item's grid image.
    void setImage(QImage image);
    const QImage& image() const { return m_image; }
    void setItem(std::shared_ptr<Item> item);
    const std::shared_ptr<Item>& item() const { return m_item; }
    // The window's undo history, where the crop and angle commits register.
    void setHistory(std::weak_ptr<EditHistory> history);

    const std::optional<Rect>& draft() const { return m_draft; }
    const std::optional<double>& tilt() const { return m_tilt; }
    // A draft angle from elsewhere (the floating slider), and its commit.
    void setTilt(std::optional<double> tilt);
    void commitStraighten(double angle);
    TiltKeys& keys() { return m_keys; }

    // The fine grid's opacity: it fades in (0.12 s) while the angle is edited and out (0.3 s) after.
    PreviewFade& gridFade() { return m_gridFade; }
    // The crop rectangle in widget coordinates.
    QRectF frameRectInWidget() const;
    // The cursor for a widget point.
    QCursor cursorAt(QPointF position) const;

signals:
    void draftsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QSizeF canvasPixelSize() const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Gesture { none, corner, side, move, tilt };
    struct Context {
        CropParams crop;
        std::optional<double> aspect; // none: free
        Rect start;
    };

    ProcessParams settings() const;
    Size turnedSize() const;
    Size canvasSize() const;
    Size frameSize() const;
    int rotation() const;
    double straighten() const;
    QRectF frameRect(QSizeF content) const;
    std::optional<Context> beginCropDrag(bool enablingCrop);
    void commitCrop();
    void nudgeTilt(double step);
    void commitStraightenOf(const std::shared_ptr<Item>& item, double angle);
    QImage picture() const;

    std::shared_ptr<Item> m_item;
    UserDefaults& m_defaults;
    InspectorReveal* m_reveal;
    QImage m_image;
    std::optional<Rect> m_draft;
    std::optional<double> m_tilt;
    std::optional<Rect> m_dragStart;
    // The stored settings before the running gesture switched the crop on.
    std::optional<ProcessParams> m_settingsBeforeCrop;
    std::optional<std::pair<double, double>> m_tiltStart;
    Gesture m_gesture = Gesture::none;
    CropEditorGeometry::Corner m_corner{};
    CropEditorGeometry::Side m_side{};
    QPointF m_pressPosition;
    bool m_moved = false;
    TiltKeys m_keys;
    int m_editsToken = -1;
    std::weak_ptr<EditHistory> m_history;
    int m_committer = -1;
    PreviewFade m_gridFade;
};

} // namespace pluff

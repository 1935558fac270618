#pragma once
// The one zoom and pan state of the main window's preview (and of the on-preview editors, which
// show the same image): the scale, or none for "fit to the view", the pan offset, and the geometry
// the showing view reports. It implements the zoom steps, zooming about an anchor and pan clamping,
// and watches the application's input for keyboard zoom, Space-drag hand panning, Alt-wheel
// zooming and wheel panning over the preview.
//
// Units: scale in points per image pixel; pan is the offset of the image centre from the view
// centre in points, x to the right, y downwards; anchors are relative to the view centre.
//
// Input it takes (each only for events of the hover view's window, and only with a current image
// unless said otherwise):
// - Ctrl+= zooms in one step (Qt reports no Caps Lock modifier, so Caps Lock does not matter).
// - Space over the preview, while no text input has focus, holds the hand: a press then drags the
//   image (panning never starts on its own in fit). Releasing Space lets go. Space never ends a
//   text edit; a plain click on the preview does, and still reaches the preview.
// - Alt+wheel over the preview zooms by e^(0.01 × delta): the precise pixel delta when the device
//   has one, else 8 per wheel notch (120 eighths of a degree). A plain wheel pans while zoomed.
//
// Main thread only.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>

class QInputEvent;
class QWidget;

namespace pluff {

class Model;

class PreviewZoom : public QObject {
    Q_OBJECT
public:
    static constexpr double maximumScale = 8;
    static constexpr double panMargin = 20;
    // The zoom steps, ascending.
    static std::span<const double> levels();

    // The application's instance, made on first use; it watches the application's input.
    static PreviewZoom& shared();

    // `watchInput`: install the watcher of the application's input (the shared one does).
    explicit PreviewZoom(bool watchInput = false, QObject* parent = nullptr);
    ~PreviewZoom() override;

    // Published: every change emits `changed`.
    const std::optional<double>& scale() const { return m_scale; }
    void setScale(std::optional<double> scale);
    QSizeF pan() const { return m_pan; }
    void setPan(QSizeF pan);
    bool spaceHeld() const { return m_spaceHeld; }

    // Reported by the showing view. The fit scale is published too: it changes with the image
    // shown, and what the zoom steps can do changes with it.
    double fitScale() const { return m_fitScale; }
    void setFitScale(double scale);
    QSizeF viewSize() const { return m_viewSize; }
    void setViewSize(QSizeF size) { m_viewSize = size; }
    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(QSizeF size) { m_contentSize = size; }
    QSizeF pixelSize() const { return m_pixelSize; }
    void setPixelSize(QSizeF size) { m_pixelSize = size; }
    QRectF viewFrame() const { return m_viewFrame; }
    void setViewFrame(QRectF frame) { m_viewFrame = frame; }
    bool pointerInside() const { return m_pointerInside; }
    void setPointerInside(bool inside) { m_pointerInside = inside; }
    QWidget* hoverView() const { return m_hoverView; }
    void setHoverView(QWidget* view) { m_hoverView = view; }
    double split() const { return m_split; }
    void setSplit(double split) { m_split = split; }
    bool zoomsAroundPointer() const { return m_zoomsAroundPointer; }
    void setZoomsAroundPointer(bool value) { m_zoomsAroundPointer = value; }
    // Where "is there a current image" is asked; none: the shared model.
    void setModel(Model* model) { m_model = model; }

    // max(scale or fit, fit): the scale the image is drawn at.
    double scaleAtLeastFit() const;
    // Sets the scale, keeping the image point under `anchor` where it is; a scale at or below the
    // fit scale returns to fit (no scale, no pan).
    void zoomTo(double scale, QPointF anchor);
    void zoomIn();
    void zoomOut();
    void zoomToActualSize();
    // Fit: no scale, pan zero.
    void zoomToFit();
    // Moves the image by `delta` while zoomed, within the limits.
    void panBy(QSizeF delta);
    // Keeps the pan within (content − view) / 2 + 20 on each axis (0 when the content is smaller).
    void clampPan();

    // The pointer is over the showing view (by its tracking, or the cursor's position in it).
    bool pointerIsOverPreview(QObject* receiver) const;
    // The cursor relative to the view centre, when it lies on the image.
    std::optional<QPointF> pointerAnchor() const;
    // One input event (the watcher's work): true when it is taken.
    bool handle(QObject* receiver, QEvent* event);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointF stepAnchor() const;
    QSizeF panLimit() const;
    bool hasImage() const;
    bool sameWindow(QObject* receiver) const;
    void setSpaceHeld(bool held);
    void setCursorShape(Qt::CursorShape shape);

    std::optional<double> m_scale;
    QSizeF m_pan{0, 0};
    bool m_spaceHeld = false;
    double m_fitScale = 1;
    QSizeF m_viewSize{0, 0};
    QSizeF m_contentSize{0, 0};
    bool m_pointerInside = false;
    QPointer<QWidget> m_hoverView;
    double m_split = 0.5;
    QRectF m_viewFrame;
    QSizeF m_pixelSize{0, 0};
    std::optional<QPointF> m_panLastLocation;
    bool m_zoomsAroundPointer = false;
    QPointer<Model> m_model;
    bool m_watching = false;
};

} // namespace pluff

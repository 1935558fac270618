#pragma once
// The base of the on-preview editors (crop and straighten, redact and highlight): it lays one
// picture-sized content out in its area at the shared zoom and pan (PreviewZoom), fitted with a
// margin and never shown smaller than fitted, and keeps the zoom informed of that geometry so the
// zoom commands, keys, Alt-wheel zooming and panning act on an open editor as on the preview.
//
// - The subclass gives the picture's size in pixels (canvasPixelSize) and paints its content with
//   the layout of canvasLayout(): D (displayed), P (origin), V (visible rectangle in content
//   points). Whatever it paints outside D shows where it falls inside the widget.
// - The widget's area is both the visible frame and the extended frame: the preview pane gives
//   the editor its whole area, which no toolbar or side panel overlaps.
// - While shown, step zooms anchor at the pointer (PreviewZoom::zoomsAroundPointer); the pointer's
//   presence is reported to the zoom as for the preview.
// - A pinch (native zoom gesture) zooms about the point where it began, from the scale it began at.
// - The canvas never resets the zoom; its first report clamps the pan to its own layout.
// Main thread.

#include "Pluff/Preview/CropEditorGeometry.h"

#include <QWidget>

#include <optional>

namespace pluff {

class PreviewZoom;

class ZoomableEditorCanvas : public QWidget {
    Q_OBJECT
public:
    ZoomableEditorCanvas(PreviewZoom& zoom, double margin, QWidget* parent = nullptr);
    ~ZoomableEditorCanvas() override;

    PreviewZoom& zoom() const { return m_zoom; }
    double margin() const { return m_margin; }
    // The geometry for the current size, zoom and picture.
    EditorCanvasLayout canvasLayout() const;
    // Hands F, D and the frame to the zoom (pixel size, fit scale, view size and frame, content
    // size), then clamps the pan.
    void publishLayout();
    // One change of a pinch: `magnification` relative to its start at `start` (widget points).
    void pinchChanged(double magnification, QPointF start);
    void pinchEnded() { m_pinchBase.reset(); }
    const std::optional<double>& pinchBase() const { return m_pinchBase; }

protected:
    // The size in pixels of the frame shown (the straightened frame of the turned picture).
    virtual QSizeF canvasPixelSize() const = 0;
    // The subclass calls this when its picture size may have changed.
    void canvasPixelSizeChanged();

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void zoomChanged();

    PreviewZoom& m_zoom;
    double m_margin;
    std::optional<double> m_pinchBase;
    bool m_pinching = false;
    double m_pinchMagnification = 1;
    QPointF m_pinchStart;
    QSizeF m_publishedFitted{-1, -1};
    QSizeF m_publishedDisplayed{-1, -1};
};

} // namespace pluff

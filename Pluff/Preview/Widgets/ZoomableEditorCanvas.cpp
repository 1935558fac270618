/*
 * Keeps the picture layout of a widget and a shared PreviewZoom in step. Geometry goes out through
 * publishLayout, while the zoom's changed signal comes back into zoomChanged, which passes on a
 * new displayed size and repaints. Native pinch events are gathered into one magnification and end
 * in a zoomTo call. The widget's own handlers report no sizes while it is hidden, so showEvent has
 * to publish them afresh.
 */
#include "Pluff/Preview/Widgets/ZoomableEditorCanvas.h"

#include "Pluff/Interface/Widgets/RowHoverTracker.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"

#include <QNativeGestureEvent>

#include <cmath>

namespace pluff {

ZoomableEditorCanvas::ZoomableEditorCanvas(PreviewZoom& zoom, double margin, QWidget* parent)
    : QWidget(parent), m_zoom(zoom), m_margin(margin) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Pointer presence is passed on in any state, but a hover view only while the canvas is
    // visible.
    new RowHoverTracker(
        this, [this](bool inside) { m_zoom.setPointerInside(inside); },
        [this](QWidget* view) { if (isVisible()) m_zoom.setHoverView(view); });
    connect(&m_zoom, &PreviewZoom::changed, this, &ZoomableEditorCanvas::zoomChanged);
}

ZoomableEditorCanvas::~ZoomableEditorCanvas() = default;

EditorCanvasLayout ZoomableEditorCanvas::canvasLayout() const {
    const QRectF area(QPointF(0, 0), QSizeF(size()));
    return EditorCanvasLayout::make(canvasPixelSize(), m_margin, area, area, m_zoom.scale(), m_zoom.pan());
}

void ZoomableEditorCanvas::publishLayout() {
    const EditorCanvasLayout layout = canvasLayout();
    // Recorded before the setters run: if one of them emits changed, zoomChanged runs inside this
    // function and compares against these sizes.
    m_publishedFitted = layout.fitted;
    m_publishedDisplayed = layout.displayed;
    m_zoom.setPixelSize(canvasPixelSize());
    m_zoom.setFitScale(layout.fitScale);
    m_zoom.setViewSize(QSizeF(size()));
    // The frame is in window coordinates, so a canvas that is itself the window starts at (0, 0).
    m_zoom.setViewFrame(QRectF(isWindow() ? QPointF(0, 0) : QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size())));
    m_zoom.setContentSize(layout.displayed);
    m_zoom.clampPan();
}

void ZoomableEditorCanvas::canvasPixelSizeChanged() {
    if (!isVisible()) return;
    const EditorCanvasLayout layout = canvasLayout();
    // Pictures of 4000 x 3000 and 2000 x 1500 can fit to the same size, so the pixel size is
    // compared as well.
    if (layout.fitted != m_publishedFitted || QSizeF(canvasPixelSize()) != m_zoom.pixelSize()) publishLayout();
    else zoomChanged();
    update();
}

void ZoomableEditorCanvas::zoomChanged() {
    if (isVisible()) {
        // A new displayed size (a zoom step) becomes the zoom's content size, within the pan limits.
        const QSizeF displayed = canvasLayout().displayed;
        // A change that leaves the displayed size alone, such as a pan, only repaints. Storing the
        // size first also stops a repeat if the calls below emit changed.
        if (displayed != m_publishedDisplayed) {
            m_publishedDisplayed = displayed;
            m_zoom.setContentSize(displayed);
            m_zoom.clampPan();
        }
    }
    update();
}

void ZoomableEditorCanvas::pinchChanged(double magnification, QPointF start) {
    // The base is taken once per pinch because magnification counts from its start: from base 2,
    // magnifications 1.1 and then 1.5 give 2.2 and 3, not 3.3.
    if (!m_pinchBase) m_pinchBase = m_zoom.scaleAtLeastFit();
    // zoomTo is given an offset from the centre: in an 800 x 600 widget, a start at (500, 300)
    // becomes (100, 0).
    m_zoom.zoomTo(*m_pinchBase * magnification, start - QPointF(width() / 2.0, height() / 2.0));
}

bool ZoomableEditorCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
        case Qt::EndNativeGesture:
            // Begin clears the state as well as end, so a pinch whose end never arrived cannot
            // lend its base to the next one.
            pinchEnded();
            m_pinching = false;
            return true;
        case Qt::ZoomNativeGesture:
            if (!m_pinching) {
                m_pinching = true;
                m_pinchMagnification = 1;
                m_pinchStart = gesture->position();
            }
            // Each event carries only its own increment, so the factors multiply: two values of
            // 0.1 give 1.21. Once a base exists, changes under the threshold count too, which lets
            // a pinch return to its starting scale.
            m_pinchMagnification *= 1 + gesture->value();
            // A pinch begins once the magnification moved by 1 %.
            if (m_pinchBase || std::abs(m_pinchMagnification - 1) >= 0.01) pinchChanged(m_pinchMagnification, m_pinchStart);
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void ZoomableEditorCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) publishLayout();
}

void ZoomableEditorCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_zoom.setZoomsAroundPointer(true);
    m_zoom.setHoverView(this);
    // Resizes and picture changes that came while hidden were skipped, so the zoom may still hold
    // older sizes.
    publishLayout();
}

void ZoomableEditorCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_zoom.setZoomsAroundPointer(false);
}

} // namespace pluff

/*
 * Turns zoom steps, pans and application input into one scale and one pan offset, and emits
 * changed so that whoever draws the image can follow. The steps pick a level and an anchor and
 * hand both to zoomTo, which settles scale, content size and pan in that order, since the pan
 * limits depend on the content size. Input arrives through an event filter on the application;
 * handle then decides by window, pointer position and current image whether to take an event. A
 * hand drag spans several events and lives in the held Space flag and the last drag location.
 */
#include "Pluff/Preview/Widgets/PreviewZoom.h"

#include "Pluff/Model/Model.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace pluff {

namespace {

// Must stay ascending: zoomIn takes the first level above the current scale and zoomOut searches
// from the back. The last level equals maximumScale.
constexpr std::array<double, 12> zoomLevels{0.25, 0.33, 0.5, 0.67, 0.75, 1, 1.5, 2, 3, 4, 6, 8};

// A widget the user types into: a focused, editable text field, text view or spin box.
bool isTextInput(const QWidget* widget) {
    if (!widget) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    // A spin box counts even when it is read-only, unlike the text widgets above.
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

bool plainModifiers(Qt::KeyboardModifiers modifiers) {
    return !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// The limit must not be negative, as std::clamp needs ordered bounds; panLimit ensures that by
// stopping at 0.
double clampedAxis(double value, double limit) { return std::clamp(value, -limit, limit); }

} // namespace

std::span<const double> PreviewZoom::levels() { return zoomLevels; }

PreviewZoom& PreviewZoom::shared() {
    // Held by pointer and not deleted here, so no destructor runs during static teardown, when the
    // application object may already be gone.
    static auto* zoom = new PreviewZoom(true);
    return *zoom;
}

PreviewZoom::PreviewZoom(bool watchInput, QObject* parent) : QObject(parent), m_watching(watchInput) {
    // Without an application object nothing is installed, and it is not tried again later, so the
    // application has to exist before a watching instance is made.
    if (m_watching && qApp) qApp->installEventFilter(this);
}

PreviewZoom::~PreviewZoom() {
    if (m_watching && qApp) qApp->removeEventFilter(this);
}

void PreviewZoom::setScale(std::optional<double> scale) {
    if (m_scale == scale) return;
    m_scale = scale;
    emit changed();
}

void PreviewZoom::setPan(QSizeF pan) {
    if (m_pan == pan) return;
    m_pan = pan;
    emit changed();
}

void PreviewZoom::setFitScale(double scale) {
    if (m_fitScale == scale) return;
    m_fitScale = scale;
    emit changed();
}

void PreviewZoom::setSpaceHeld(bool held) {
    if (m_spaceHeld == held) return;
    m_spaceHeld = held;
    emit changed();
}

double PreviewZoom::scaleAtLeastFit() const { return std::max(m_scale.value_or(m_fitScale), m_fitScale); }

QSizeF PreviewZoom::panLimit() const {
    // The margin is added before the cut at 0. With a view 400 wide, content of 1000 may move 300
    // + 20 = 320 either way, content of 380 still 10, and content of 360 or less not at all.
    return {std::max(0.0, (m_contentSize.width() - m_viewSize.width()) / 2 + panMargin),
            std::max(0.0, (m_contentSize.height() - m_viewSize.height()) / 2 + panMargin)};
}

void PreviewZoom::clampPan() {
    const QSizeF limit = panLimit();
    const QSizeF clamped(clampedAxis(m_pan.width(), limit.width()), clampedAxis(m_pan.height(), limit.height()));
    if (clamped != m_pan) setPan(clamped);
}

void PreviewZoom::zoomTo(double requested, QPointF anchor) {
    const double before = scaleAtLeastFit();
    // The floor is the fit scale or 0.25, whichever is smaller, so a request can't go below what
    // fits a large image, and the ceiling is 8.
    const double s = std::min(maximumScale, std::max(requested, std::min(m_fitScale, 0.25)));
    if (!(s > m_fitScale + 0.001)) {
        zoomToFit();
        return;
    }
    // The pan from before the change is kept, because clampPan below may alter m_pan while the
    // anchor formula needs the old offset.
    const QSizeF p0 = m_pan;
    m_scale = s;
    // The content size is updated here rather than left to the view's next report, because
    // panLimit has to work with the new scale at once.
    m_contentSize = m_pixelSize * s;
    clampPan();
    // A view too small to fit the image in (fit scale 0) has no scale to keep the anchor from:
    // the pan only stays within its limits.
    if (before > 0) {
        // The point under the anchor lies anchor − pan from the image centre, and that distance
        // grows by k. Going from scale 1 to 2 with the anchor at 100 and pan 0 gives 100 − 2 × 100
        // = −100, which leaves the point at 100.
        const double k = s / before;
        const QSizeF limit = panLimit();
        m_pan = QSizeF(clampedAxis(anchor.x() - k * (anchor.x() - p0.width()), limit.width()),
                       clampedAxis(anchor.y() - k * (anchor.y() - p0.height()), limit.height()));
    }
    emit changed();
}

void PreviewZoom::zoomToFit() {
    const bool same = !m_scale && m_pan == QSizeF(0, 0);
    m_scale.reset();
    m_pan = QSizeF(0, 0);
    if (!same) emit changed();
}

QPointF PreviewZoom::stepAnchor() const {
    // Falls back to the view centre when the pointer is not on the image.
    if (m_zoomsAroundPointer) return pointerAnchor().value_or(QPointF(0, 0));
    // The split is a fraction of the image width, so this is its place relative to the view
    // centre: split 0.75, content 400 wide and pan 10 give 0.25 × 400 + 10 = 110.
    return {(m_split - 0.5) * m_contentSize.width() + m_pan.width(), 0};
}

void PreviewZoom::zoomIn() {
    const double e = scaleAtLeastFit();
    double next = maximumScale;
    // The 0.001 tolerance keeps a scale that already sits on a level from choosing that level
    // again. From a fit scale of 0.4 the next step is 0.5.
    for (double level : zoomLevels)
        if (level > e + 0.001) {
            next = level;
            break;
        }
    zoomTo(next, stepAnchor());
}

void PreviewZoom::zoomOut() {
    const double e = scaleAtLeastFit();
    // Used when no level is lower; zoomTo turns it into fit. A level below the fit scale ends in
    // fit as well: with fit 0.4, a step down from 0.5 asks for 0.33.
    double next = std::min(m_fitScale, 0.25);
    for (auto it = zoomLevels.rbegin(); it != zoomLevels.rend(); ++it)
        if (*it < e - 0.001) {
            next = *it;
            break;
        }
    zoomTo(next, stepAnchor());
}

void PreviewZoom::zoomToActualSize() { zoomTo(1, stepAnchor()); }

void PreviewZoom::panBy(QSizeF delta) {
    if (!m_scale) return;
    const QSizeF limit = panLimit();
    setPan(QSizeF(clampedAxis(m_pan.width() + delta.width(), limit.width()),
                  clampedAxis(m_pan.height() + delta.height(), limit.height())));
}

bool PreviewZoom::hasImage() const {
    const Model* model = m_model ? m_model.data() : &Model::shared();
    return model->item() != nullptr;
}

bool PreviewZoom::sameWindow(QObject* receiver) const {
    auto* widget = qobject_cast<QWidget*>(receiver);
    return m_hoverView && widget && widget->window() == m_hoverView->window();
}

bool PreviewZoom::pointerIsOverPreview(QObject* receiver) const {
    // The reported flag is enough by itself; the cursor position is consulted only when it is
    // unset.
    if (m_pointerInside) return true;
    if (!m_hoverView || !sameWindow(receiver) || !m_hoverView->isVisible()) return false;
    return m_hoverView->rect().contains(m_hoverView->mapFromGlobal(QCursor::pos()));
}

std::optional<QPointF> PreviewZoom::pointerAnchor() const {
    if (!m_hoverView || !m_hoverView->isVisible()) return std::nullopt;
    const QPoint local = m_hoverView->mapFromGlobal(QCursor::pos());
    if (!m_hoverView->rect().contains(local)) return std::nullopt;
    const QPointF point(local.x() - m_hoverView->width() / 2.0, local.y() - m_hoverView->height() / 2.0);
    // The image centre sits at the pan offset, so the pointer is on the image when it is within
    // half the content size of that offset.
    if (std::abs(point.x() - m_pan.width()) > m_contentSize.width() / 2 ||
        std::abs(point.y() - m_pan.height()) > m_contentSize.height() / 2)
        return std::nullopt;
    return point;
}

void PreviewZoom::setCursorShape(Qt::CursorShape shape) {
    if (m_hoverView) m_hoverView->setCursor(shape);
}

bool PreviewZoom::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        break;
    default:
        return false;
    }
    // Input reaches the window object first and then its widgets: only widgets count here. An
    // event a widget ignores goes on to its parents and passes here again; whatever is acted on
    // is taken, and what is let through is safe to see twice.
    if (!watched->isWidgetType()) return false;
    return handle(watched, event);
}

bool PreviewZoom::handle(QObject* receiver, QEvent* event) {
    if (!sameWindow(receiver)) return false;
    const bool image = hasImage();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !image) return false;
        if (m_spaceHeld) {
            if (!pointerIsOverPreview(receiver)) return false;
            // A set location also marks the drag as running for the move and release cases. Scene
            // positions are relative to the window, so they stay comparable if another widget
            // receives the next event.
            m_panLastLocation = mouse->scenePosition();
            setCursorShape(Qt::ClosedHandCursor);
            return true;
        }
        QWidget* focus = QApplication::focusWidget();
        if (pointerIsOverPreview(receiver) && isTextInput(focus)) focus->clearFocus();
        // Not taken, so the click that ends a text edit still reaches its widget.
        return false;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_panLastLocation || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        m_panLastLocation.reset();
        setCursorShape(m_spaceHeld ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_panLastLocation) return false;
        const QPointF location = static_cast<QMouseEvent*>(event)->scenePosition();
        panBy(QSizeF(location.x() - m_panLastLocation->x(), location.y() - m_panLastLocation->y()));
        m_panLastLocation = location;
        return true;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is removed so that the keypad's equals key matches too.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::ControlModifier && (key->key() == Qt::Key_Equal || key->text() == QLatin1String("="))) {
            if (!image) return false;
            zoomIn();
            return true;
        }
        if (key->key() == Qt::Key_Space && plainModifiers(modifiers)) {
            // Comes before the other checks, so repeats are still swallowed after the pointer has
            // left the preview.
            if (m_spaceHeld) return true; // key repeat
            if (!image || !pointerIsOverPreview(receiver) || isTextInput(QApplication::focusWidget())) return false;
            setSpaceHeld(true);
            setCursorShape(Qt::OpenHandCursor);
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space || !m_spaceHeld) return false;
        // Holding a key can produce release and press pairs; acting on such a release would drop
        // the hand while Space is still down.
        if (key->isAutoRepeat()) return true;
        setSpaceHeld(false);
        // During a drag the closed hand stays, and the later button release sets the arrow because
        // Space is no longer held.
        if (!m_panLastLocation) setCursorShape(Qt::ArrowCursor);
        return true;
    }
    case QEvent::Wheel: {
        if (!image || !pointerIsOverPreview(receiver)) return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const bool precise = !wheel->pixelDelta().isNull();
        // A notch is 120 eighths of a degree; a precise device gives points.
        const QPointF delta = precise ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta()) / 120.0;
        if (wheel->modifiers() & Qt::AltModifier) {
            // Some platforms turn Alt+wheel into a sideways wheel.
            const double d = delta.y() != 0 ? delta.y() : delta.x();
            // One notch counts as 8, so it scales by e^0.08, about 1.083; a notch back divides by
            // the same factor.
            const double dy = precise ? d : d * 8;
            QPointF anchor(0, 0);
            if (m_hoverView) {
                const QPointF local = m_hoverView->mapFromGlobal(wheel->globalPosition());
                anchor = QPointF(local.x() - m_hoverView->width() / 2.0, local.y() - m_hoverView->height() / 2.0);
            }
            zoomTo(scaleAtLeastFit() * std::exp(dy * 0.01), anchor);
            return true;
        }
        // In fit there is nothing to pan, so the wheel event is left to other widgets.
        if (!m_scale) return false;
        // A notch moves the image as far as a line of text scrolls.
        const QPointF move = precise ? delta : delta * 20.0;
        panBy(QSizeF(move.x(), move.y()));
        return true;
    }
    default:
        return false;
    }
}

} // namespace pluff

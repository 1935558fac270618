/*
 * Draws and drives small floating controls: round symbol buttons, a rotate button whose direction
 * follows the Alt key, compact sliders, and the capsule behind such controls. Input handlers
 * change a widget's state and ask for a repaint; painting reads that state back. Slider edits by
 * mouse leave through signals, while values set by code only repaint. The rotate button watches
 * the application's key events while it is shown, so its symbol, help and emitted angle stay in
 * step. Colours come from the widget's palette at each paint.
 */
#include "Pluff/Preview/Widgets/HUDViews.h"

#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/Symbols.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace pluff {

namespace {

QColor primaryColor(const QWidget& widget) { return widget.palette().color(QPalette::WindowText); }

bool isDark(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Draws a symbol centred on `centre`, `side` points square.
void drawSymbol(QPainter& p, const QWidget& widget, std::string_view symbol, QPointF centre, double side,
                const QColor& color) {
    // Rounded up to whole points, and the rounded size is also the one drawn: a side of 14.5 gives
    // a 15-point symbol, still centred on `centre`.
    const QSize size(int(std::ceil(side)), int(std::ceil(side)));
    const QPixmap pixmap = symbolPixmap(symbol, size, color, widget.devicePixelRatioF());
    p.drawPixmap(QRectF(centre - QPointF(size.width() / 2.0, size.height() / 2.0), QSizeF(size)), pixmap,
                 QRectF(pixmap.rect()));
}

} // namespace

// ---- Glyph button ----

HUDGlyphButton::HUDGlyphButton(std::string symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)) {
    // Clicking leaves the keyboard focus where it was, so key presses keep going to the widget
    // being edited.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(30, 30);
    setAttribute(Qt::WA_Hover);
    setHelp(help);
}

void HUDGlyphButton::setSymbol(std::string symbol) {
    if (symbol == m_symbol) return;
    m_symbol = std::move(symbol);
    update();
}

void HUDGlyphButton::setHelp(const QString& help) {
    setToolTip(help);
    setAccessibleName(help);
}

void HUDGlyphButton::setTint(std::optional<QColor> tint) {
    m_tint = tint;
    update();
}

// Only the inscribed circle reacts: the corner (0, 0) lies about 21.2 points from the centre (15,
// 15), so a press there misses.
bool HUDGlyphButton::hitButton(const QPoint& position) const {
    const QPointF d = QPointF(position) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= 15;
}

void HUDGlyphButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    updateCursor();
    update();
    QAbstractButton::enterEvent(event);
}

void HUDGlyphButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    updateCursor();
    update();
    QAbstractButton::leaveEvent(event);
}

// Enabling or disabling under a resting pointer brings no enter or leave event, so the cursor has
// to be recomputed here.
void HUDGlyphButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) updateCursor();
    QAbstractButton::changeEvent(event);
}

void HUDGlyphButton::updateCursor() {
    if (m_hovering && isEnabled()) setCursor(Qt::PointingHandCursor);
    else setCursor(Qt::ArrowCursor);
}

void HUDGlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const QColor primary = primaryColor(*this);
    if (m_hovering && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(primary, isDown() ? 0.14 : 0.08));
        p.drawEllipse(QRectF(rect()));
    }
    // The tint replaces the text colour for the symbol only; the hover disc keeps the palette's
    // colour.
    drawSymbol(p, *this, m_symbol, QRectF(rect()).center(), 19, m_tint.value_or(primary));
}

// ---- Rotate button ----

HUDRotateButton::HUDRotateButton(QWidget* parent) : HUDGlyphButton("rotate.left", tr("Rotate Left"), parent) {
    setAltHeld(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    connect(this, &QAbstractButton::clicked, this, [this] { emit rotateRequested(m_altHeld ? 90 : -90); });
}

// Once the base destructors run, this class's hideEvent() is no longer reached, so a button
// destroyed while shown removes its filter here.
HUDRotateButton::~HUDRotateButton() {
    if (m_monitoring) qApp->removeEventFilter(this);
}

void HUDRotateButton::setAltHeld(bool held) {
    m_altHeld = held;
    setSymbol(held ? "rotate.right" : "rotate.left");
    setHelp(held ? tr("Rotate Right") : tr("Rotate Left"));
}

void HUDRotateButton::mouseReleaseEvent(QMouseEvent* event) {
    // The click reads the modifiers it was made with.
    setAltHeld(event->modifiers() & Qt::AltModifier);
    // The base class emits clicked() from this call, and the constructor's handler then picks 90
    // or -90 from the flag, so the flag must be set before it.
    HUDGlyphButton::mouseReleaseEvent(event);
}

// Installed on the application, this sees the events of all its widgets; only key events sent to
// widgets in the button's own window count.
bool HUDRotateButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // For Alt itself the event type decides, as the modifier flags of a modifier's own
            // event can differ between platforms. Any other key resynchronises the flag, for
            // instance after Alt was released in another window.
            if (key->key() == Qt::Key_Alt) setAltHeld(event->type() == QEvent::KeyPress);
            else setAltHeld(key->modifiers() & Qt::AltModifier);
        }
    }
    return false; // passed on
}

void HUDRotateButton::showEvent(QShowEvent* event) {
    HUDGlyphButton::showEvent(event);
    if (m_monitoring) return;
    // Alt may have changed while the button was hidden and no filter was running.
    setAltHeld(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    qApp->installEventFilter(this);
    m_monitoring = true;
}

void HUDRotateButton::hideEvent(QHideEvent* event) {
    if (m_monitoring) qApp->removeEventFilter(this);
    m_monitoring = false;
    HUDGlyphButton::hideEvent(event);
}

// ---- Sliders ----

namespace {
constexpr double symbolSide = 15;
constexpr double symbolSpacing = 6;
constexpr double knobSide = 14;
} // namespace

HUDSlider::HUDSlider(std::string symbol, double minimum, double maximum, double trackWidth, double leading,
                     double trailing, const QString& help, const QString& accessibleName, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_minimum(minimum), m_maximum(maximum), m_trackWidth(trackWidth),
      m_leading(leading), m_trailing(trailing), m_value(minimum) {
    setToolTip(help);
    setAccessibleName(accessibleName);
    setFixedSize(sizeHint());
}

// The straighten slider, for example, is 8 + 15 + 6 + 120 + 0 = 149 points wide. The constructor
// fixes the widget to this size, so the layout members must be initialised before it is called.
QSize HUDSlider::sizeHint() const {
    return {int(std::ceil(m_leading + symbolSide + symbolSpacing + m_trackWidth + m_trailing)), 30};
}

// Emits nothing, so code can set the value without triggering an edit. Out-of-range values are
// clamped, and NaN or either infinity becomes the minimum: with -45 to 45, 60 gives 45 and NaN
// gives -45. The minimum must not exceed the maximum, as std::clamp requires.
void HUDSlider::setValue(double value) {
    value = std::isfinite(value) ? std::clamp(value, m_minimum, m_maximum) : m_minimum;
    if (value == m_value) return;
    m_value = value;
    update();
}

QRectF HUDSlider::trackRect() const {
    return {m_leading + symbolSide + symbolSpacing, height() / 2.0 - knobSide / 2, m_trackWidth, knobSide};
}

// Maps x to a value over the path of the knob's centre, which stays half a knob inside the track.
// On the straighten slider that path runs from 36 to 142, so x = 89 gives t = 0.5 and the value 0.
// Emits on every call, even when the value stays the same.
void HUDSlider::editTo(double x) {
    const QRectF track = trackRect().adjusted(knobSide / 2, 0, -knobSide / 2, 0);
    const double t = track.width() > 0 ? std::clamp((x - track.left()) / track.width(), 0.0, 1.0) : 0;
    const double value = m_minimum + t * (m_maximum - m_minimum);
    m_value = value;
    update();
    emit valueEdited(value);
}

void HUDSlider::mousePressEvent(QMouseEvent* event) {
    // The grab zone is slightly larger than the track. A press outside it is ignored, which lets
    // Qt offer it to the parent widget.
    if (event->button() != Qt::LeftButton || !trackRect().adjusted(-2, -4, 2, 4).contains(event->position())) {
        event->ignore();
        return;
    }
    m_editing = true;
    editTo(event->position().x());
}

void HUDSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_editing) editTo(event->position().x());
}

void HUDSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button does not end the drag. A plain click still gives valueEdited() from
    // the press and editingEnded() here.
    if (event->button() != Qt::LeftButton || !m_editing) return;
    m_editing = false;
    emit editingEnded();
}

void HUDSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(*this);
    const QColor secondary = withAlpha(primaryColor(*this), dark ? 0.55 : 0.5);
    drawSymbol(p, *this, m_symbol, QPointF(m_leading + symbolSide / 2, height() / 2.0), symbolSide, secondary);
    const QRectF track = trackRect();
    const QRectF groove(track.left(), track.center().y() - 2, track.width(), 4);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(primaryColor(*this), dark ? 0.25 : 0.15));
    p.drawRoundedRect(groove, 2, 2);
    const double span = m_maximum - m_minimum;
    // An empty range puts the knob at the left end instead of dividing by zero.
    const double t = span > 0 ? (m_value - m_minimum) / span : 0;
    // The inverse of editTo(), so the knob's centre lands under the pointer; both must use the
    // same half-knob inset.
    const double x = track.left() + knobSide / 2 + t * (track.width() - knobSide);
    p.setBrush(palette().color(QPalette::Highlight));
    p.drawRoundedRect(QRectF(groove.left(), groove.top(), x - groove.left(), groove.height()), 2, 2);
    const QRectF knob(x - knobSide / 2, track.center().y() - knobSide / 2, knobSide, knobSide);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(knob.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(dark ? QColor(205, 205, 208) : QColor(Qt::white));
    p.drawEllipse(knob);
}

HUDSlider* makeHUDStraightenSlider(QWidget* parent) {
    auto* slider = new HUDSlider("level", -45, 45, 120, 8, 0, HUDSlider::tr("Straighten"), HUDSlider::tr("Straighten"),
                                 parent);
    // The constructor starts at the minimum, here -45, so the middle has to be set explicitly.
    slider->setValue(0);
    return slider;
}

HUDSlider* makeHUDWidthSlider(QWidget* parent) {
    return new HUDSlider("lineweight", 0.005, 0.15, 90, 6, 6, HUDSlider::tr("Thickness of the marks you draw"),
                         HUDSlider::tr("Width"), parent);
}

// ---- Capsule ----

void paintHUDCapsule(QPainter& p, const QRectF& rect, const QWidget& widget) {
    const bool dark = isDark(widget);
    const qreal ratio = widget.devicePixelRatioF();
    const double radius = rect.height() / 2;
    // The shadow: the capsule's shape blurred, kept per size.
    static std::map<std::tuple<int, int, int>, QImage> shadows;
    // Sizes are rounded to whole points, so nearly equal capsules share one picture. The
    // appearance is not part of the key because the shadow is the same black in both.
    const auto key = std::tuple{int(std::lround(rect.width())), int(std::lround(rect.height())), int(ratio * 100)};
    auto found = shadows.find(key);
    if (found == shadows.end()) {
        // Bounds the memory while a capsule changes size: with 17 pictures held, the next new size
        // empties the map first.
        if (shadows.size() > 16) shadows.clear();
        constexpr int reach = 8;
        // Device pixels, with 8 points around the shape for the blur to spread into: 120 × 30
        // points at 2× makes 272 × 92 pixels.
        QImage shape((QSizeF(rect.width() + 2 * reach, rect.height() + 2 * reach) * ratio).toSize(),
                     QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            // The block ends this painter before the blur reads the image.
            QPainter s(&shape);
            s.setRenderHint(QPainter::Antialiasing);
            s.scale(ratio, ratio);
            s.setPen(Qt::NoPen);
            s.setBrush(QColor::fromRgbF(0, 0, 0, 0.2f));
            s.drawRoundedRect(QRectF(reach, reach, rect.width(), rect.height()), radius, radius);
        }
        QImage blurred = blurredImage(shape, 3 * ratio);
        // Makes drawImage() measure the picture in points; without it, a 2× shadow would come out
        // twice as large.
        blurred.setDevicePixelRatio(ratio);
        found = shadows.emplace(key, std::move(blurred)).first;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The 8 takes back the margin and must equal `reach`; the 2 drops the shadow below the
    // capsule.
    p.drawImage(QPointF(rect.left() - 8, rect.top() - 8 + 2), found->second);
    QPainterPath capsule;
    capsule.addRoundedRect(rect, radius, radius);
    QColor material = widget.palette().color(QPalette::Window);
    material.setAlphaF(dark ? 0.92f : 0.85f);
    p.fillPath(capsule, material);
    // In the light appearance this second coat raises the coverage from 85 % to about 96 %, since
    // 0.15 × 0.25 leaves under 4 % showing through.
    if (!dark) p.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.75f));
    p.setPen(QPen(withAlpha(primaryColor(widget), dark ? 0.15 : 0.1), 0.5));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the 0.5-point border stays inside the filled shape.
    p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
    p.restore();
}

} // namespace pluff

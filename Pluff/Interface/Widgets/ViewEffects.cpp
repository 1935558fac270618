/*
 * Draws fading discs that spread from clicks on a target widget, and centres a widget in a square
 * cell. PulseModifier watches the target's events without consuming them: a release turns the
 * remembered press into a pulse, then advance() drops expired pulses, renews the mask and repaints
 * the overlay. After that, schedule() restarts the single-shot timer that leads back to advance(),
 * until nothing is left to remove. Pulses are kept newest first and their removal times oldest
 * first, so the two lists are consumed from opposite ends.
 */
#include "Pluff/Interface/Widgets/ViewEffects.h"

#include "Pluff/Interface/Widgets/InspectorControls.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QUuid>

#include <algorithm>

namespace pluff {

// Draws the rings over the target; takes no input. While the target renders itself as the mask,
// the overlay draws nothing.
class PulseModifier::Overlay : public QWidget {
public:
    Overlay(PulseModifier& modifier, QWidget* target) : QWidget(target), m_modifier(modifier) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(target->rect());
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_renderingMask || m_modifier.m_pulses.empty()) return;
        const qint64 now = m_modifier.m_clock();
        const qreal ratio = devicePixelRatioF();
        // The discs go into an image of their own first, so that the mask below cuts only them and
        // not what the target has already painted.
        QImage rings(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        rings.setDevicePixelRatio(ratio);
        rings.fill(Qt::transparent);
        bool visible = false;
        {
            QPainter painter(&rings);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            for (const auto& pulse : m_modifier.m_pulses) {
                const qint64 elapsed = now - pulse.startMs;
                const qreal opacity = opacityAt(elapsed);
                const qreal radius = diameterAt(elapsed) / 2;
                if (opacity <= 0 || radius <= 0) continue;
                QColor color = m_modifier.ringColor();
                // Multiplied, so a translucent ring colour keeps its own alpha: 0.5 at a pulse
                // opacity of 0.3 gives 0.15.
                color.setAlphaF(float(color.alphaF() * opacity));
                painter.setBrush(color);
                painter.drawEllipse(pulse.point, radius, radius);
                visible = true;
            }
            if (visible && m_modifier.m_masked && !m_mask.isNull()) {
                // DestinationIn keeps the discs only where the mask has alpha, and in proportion
                // to it.
                painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                painter.drawImage(QPoint(0, 0), m_mask);
            }
        }
        if (!visible) return;
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), rings);
    }

public:
    // The target's own pixels, drawn without the rings; taken outside painting (a widget cannot
    // render itself while it paints).
    void takeMask() {
        const qreal ratio = devicePixelRatioF();
        QImage mask(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(ratio);
        mask.fill(Qt::transparent);
        // The overlay is itself a child of the target and gets rendered along with it; the flag
        // makes its paintEvent() return early, keeping the rings out of their own mask.
        m_renderingMask = true;
        // DrawChildren alone leaves out the target's window background, so places where nothing is
        // painted stay transparent and cut the rings off.
        parentWidget()->render(&mask, QPoint(), QRegion(), QWidget::DrawChildren);
        m_renderingMask = false;
        m_mask = mask;
    }

private:
    PulseModifier& m_modifier;
    bool m_renderingMask = false;
    QImage m_mask;
};

PulseModifier::PulseModifier(QWidget* target, std::optional<QColor> color, bool masked)
    : QObject(target), m_target(target), m_overlay(new Overlay(*this, target)), m_color(std::move(color)),
      m_masked(masked) {
    m_elapsed.start();
    // Milliseconds since construction. Start and removal times are compared with this clock, so
    // one set through setClock() should be in place before the first pulse.
    m_clock = [this] { return m_elapsed.elapsed(); };
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PulseModifier::advance);
    target->installEventFilter(this);
}

QColor PulseModifier::ringColor() const {
    if (m_color) return *m_color;
    return isDarkPalette(m_target->palette()) ? QColor(Qt::white) : QColor(Qt::black);
}

// OutCubic is fast at first: halfway through the duration it has reached 1 - 0.5³ = 0.875, so the
// disc already has 87.5 % of its full diameter. Times outside the duration are clamped to its
// ends.
qreal PulseModifier::diameterAt(qint64 elapsedMs) {
    const qreal t = std::clamp(qreal(elapsedMs) / durationMs, 0.0, 1.0);
    return baseDiameter * scale * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

// Runs against the growth on the same curve: 0.3 at the start, 0.3 × 0.125 = 0.0375 halfway, and 0
// from the end on.
qreal PulseModifier::opacityAt(qint64 elapsedMs) {
    const qreal t = std::clamp(qreal(elapsedMs) / durationMs, 0.0, 1.0);
    return 0.3 * (1 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
}

void PulseModifier::setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

bool PulseModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target) return false;
    switch (event->type()) {
    case QEvent::Resize:
        m_overlay->setGeometry(m_target->rect());
        break;
    case QEvent::ChildAdded:
        // A new child is stacked on top of its siblings and would hide the rings.
        m_overlay->raise();
        break;
    case QEvent::MouseButtonPress:
        // Only the first press is kept until a release, so a second button pressed meanwhile does
        // not move the point. The pulse appears there, even if the pointer was dragged before the
        // release.
        if (!m_press) m_press = static_cast<QMouseEvent*>(event)->position();
        break;
    case QEvent::MouseButtonRelease:
        if (m_press) {
            const qint64 now = m_clock();
            m_pulses.insert(m_pulses.begin(), Pulse{QUuid::createUuid().toString(QUuid::WithoutBraces), *m_press, now});
            // Each pulse gets one removal time. All have the same lifetime, so the list stays in
            // ascending order and its front is the next one due.
            m_removals.push_back(now + lifetimeMs);
            m_press.reset();
            m_overlay->raise();
            advance();
        }
        break;
    default:
        break;
    }
    return false;
}

void PulseModifier::advance() {
    const qint64 now = m_clock();
    // Several pulses may have expired since the last call. The front removal time belongs to the
    // oldest pulse, which is the last one in the list.
    while (!m_removals.empty() && m_removals.front() <= now) {
        m_removals.erase(m_removals.begin());
        if (!m_pulses.empty()) m_pulses.pop_back();
    }
    const bool ringsShow = std::any_of(m_pulses.begin(), m_pulses.end(),
                                       [now](const Pulse& pulse) { return now - pulse.startMs < durationMs; });
    // Taken here because the overlay cannot render its parent while painting. Renewing it at each
    // step lets the rings follow content that changes under them.
    if (ringsShow && m_masked) m_overlay->takeMask();
    m_overlay->update();
    schedule();
}

void PulseModifier::schedule() {
    const qint64 now = m_clock();
    const bool animating = std::any_of(m_pulses.begin(), m_pulses.end(),
                                       [now](const Pulse& pulse) { return now - pulse.startMs < durationMs; });
    if (animating) {
        // About 60 steps a second while a ring is still visible.
        m_timer.start(16);
    } else if (!m_removals.empty()) {
        // Rings have faded but pulses remain, so the timer sleeps until the next removal: one due
        // at 5000 with the clock at 4200 waits 800 ms. The lower bound of 0 covers one already
        // due.
        m_timer.start(int(std::max<qint64>(0, m_removals.front() - now)));
    } else {
        m_timer.stop();
    }
}

// MARK: - Rectangular

Rectangular::Rectangular(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    // Makes the cell the content's parent, so the content is deleted with it.
    content->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A space 100 wide and 60 high gives a side of 60, moved 20 to the right and 0 down.
QRect Rectangular::square(const QRect& space) {
    const int side = std::min(space.width(), space.height());
    return QRect(space.x() + (space.width() - side) / 2, space.y() + (space.height() - side) / 2, side, side);
}

QSize Rectangular::sizeHint() const {
    const QSize content = m_content->sizeHint();
    const int side = std::max(content.width(), content.height());
    return {side, side};
}

void Rectangular::resizeEvent(QResizeEvent*) {
    const QRect cell = square(rect());
    // The hint is fitted to the content's limits, with the maximum applied last. A content of
    // fixed size therefore always gets that size, whatever its hint.
    const QSize size = (m_content->sizeHint().isValid() ? m_content->sizeHint() : m_content->size())
                           .expandedTo(m_content->minimumSize())
                           .boundedTo(m_content->maximumSize());
    m_content->resize(size);
    // A content of 12 in a cell of 50 starts at 19. One larger than the cell gets a negative
    // offset and is cut off evenly on both sides.
    m_content->move(cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2);
}

} // namespace pluff

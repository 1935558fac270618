/*
 * Draws a ring of eight ticks whose bright end goes round once a second. The timer only asks for
 * repaints while the widget is shown; the position comes from the clock, so a late or missed tick
 * does not slow the turn.
 */
#include "Pluff/Interface/Widgets/Spinner.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pluff {

void drawSpinner(QPainter& painter, const QRectF& rect, const QColor& color, double seconds) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect.center();
    const double scale = std::max(1.0, std::min(rect.width(), rect.height()) / 11.0);
    const double phase = std::fmod(seconds, 1.0);
    for (int i = 0; i < 8; ++i) {
        const double angle = (i / 8.0) * 2 * M_PI;
        // Half a second in, int(phase * 8) is 4: tick 4 gets step 0 and alpha 0.25, tick 3 gets
        // step 7 and alpha 1. Adding 8 keeps the remainder from going negative.
        const int step = (i - int(phase * 8) + 8) % 8;
        QColor tick = color;
        tick.setAlphaF(float(0.25 + 0.75 * (step / 7.0)));
        painter.setPen(QPen(tick, 1.4 * scale, Qt::SolidLine, Qt::RoundCap));
        // Angle 0 points up, since y grows downwards, and larger angles go clockwise.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * 2.4 * scale, centre + direction * 5.0 * scale);
    }
    painter.restore();
}

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tick.setInterval(1000 / 8);
    connect(&m_tick, &QTimer::timeout, this, [this] { update(); });
    m_clock.start();
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    drawSpinner(painter, QRectF(rect()), color, double(m_clock.elapsed()) / 1000.0);
}

void Spinner::showEvent(QShowEvent* event) {
    m_tick.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    m_tick.stop();
    QWidget::hideEvent(event);
}

} // namespace pluff

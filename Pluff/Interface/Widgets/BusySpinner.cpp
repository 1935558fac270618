#include "Pluff/Interface/Widgets/BusySpinner.h"

#include <QPainter>

#include <cmath>

namespace pluff {

namespace {
constexpr int spokes = 12;
}

BusySpinner::BusySpinner(int side, QWidget* parent) : QWidget(parent), m_side(side) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Working"));
    m_turn.setStartValue(0);
    m_turn.setEndValue(spokes);
    m_turn.setDuration(1000);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

int BusySpinner::leadingSpoke() const { return m_turn.currentValue().toInt() % spokes; }

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_turn.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_turn.stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0, inner = side * 0.22;
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(std::max(1.5, side / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    const int lead = leadingSpoke();
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke at full strength, the ones behind it fading.
        const int behind = (lead - i + spokes) % spokes;
        colour.setAlphaF(float(1.0 - 0.75 * behind / double(spokes - 1)));
        pen.setColor(colour);
        painter.setPen(pen);
        const double angle = i * 2 * M_PI / spokes;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * inner, direction * (outer - pen.widthF() / 2));
    }
}

} // namespace pluff

/*
 * Paints a rounded rectangle whose colours are asked from the palette at each paint, so a changed
 * palette needs no new look.
 */
#include "Pluff/Unsplash/Widgets/RoundedGround.h"

#include <QPainter>

#include <algorithm>

namespace pluff {

RoundedGround::RoundedGround(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look)) {}

void RoundedGround::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen's width of 1, so the edge isn't clipped at the widget's border.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_look.radius > 0 ? m_look.radius : bounds.height() / 2;
    painter.setPen(m_look.edge ? QPen(m_look.edge(palette()), 1) : QPen(Qt::NoPen));
    painter.setBrush(m_look.fill(palette()));
    painter.drawRoundedRect(bounds, radius, radius);
}

} // namespace pluff

/*
 * Keeps an editable whole number within a range: typed values and arrow keys both pass through
 * write(), which limits, shows and reports them, while setLength() shows an outside value without
 * limiting it.
 */
#include "Pluff/Inspector/Widgets/WatermarkNumberField.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace pluff {

WatermarkNumberField::WatermarkNumberField(qint64 minimum, qint64 maximum, QWidget* parent)
    : IntField(0, parent), m_minimum(minimum), m_maximum(maximum) {
    setFixedWidth(44);
    connect(this, &IntField::valueEdited, this, &WatermarkNumberField::write);
}

void WatermarkNumberField::setRange(qint64 minimum, qint64 maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
}

void WatermarkNumberField::setLength(double length) {
    // std::round rounds halves away from zero; lengths beyond the 64-bit range show as 0.
    const double rounded = std::round(length);
    // The bound of 9e18 stays below 2^63, about 9.22e18, so the cast cannot overflow; NaN and
    // infinities show as 0.
    setValue(std::isfinite(rounded) && std::abs(rounded) < 9e18 ? qint64(rounded) : 0);
}

void WatermarkNumberField::write(qint64 value) {
    const qint64 limited = std::clamp(value, m_minimum, m_maximum);
    setValue(limited);
    emit lengthEdited(double(limited));
}

void WatermarkNumberField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        const qint64 step = event->key() == Qt::Key_Up ? 1 : -1;
        // At or past the maximum, Up writes the maximum without adding, so the sum cannot
        // overflow: with a maximum of 2000, both 1999 and 2500 give 2000.
        write(value() > m_maximum - step && step > 0 ? m_maximum : value() + step);
        event->accept();
        return;
    }
    IntField::keyPressEvent(event);
}

} // namespace pluff

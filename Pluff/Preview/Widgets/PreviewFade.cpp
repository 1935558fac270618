#include "Pluff/Preview/Widgets/PreviewFade.h"

#include <QEasingCurve>
#include <QPointF>

namespace pluff {

namespace {

QEasingCurve easing(PreviewFade::Curve curve) {
    QEasingCurve easing(QEasingCurve::BezierSpline);
    const double in = curve == PreviewFade::Curve::easeInOut ? 0.42 : 0;
    easing.addCubicBezierSegment(QPointF(in, 0), QPointF(0.58, 1), QPointF(1, 1));
    return easing;
}

} // namespace

PreviewFade::PreviewFade(double value, std::function<void()> changed)
    : m_changed(std::move(changed)), m_value(value), m_target(value) {
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, [this](const QVariant& value) {
        m_value = value.toDouble();
        if (m_changed) m_changed();
    });
    // The animation reports only values that differ from its last one, and a run that ends on the
    // value the one before ended on reports no end: the fade then takes its target itself.
    QObject::connect(&m_animation, &QAbstractAnimation::finished, [this] {
        if (m_value == m_target) return;
        m_value = m_target;
        if (m_changed) m_changed();
    });
}

void PreviewFade::animateTo(double target, std::chrono::milliseconds duration, Curve curve, bool instant) {
    // A running fade keeps its course unless told to jump.
    if (target == m_target && (isRunning() ? !instant : m_value == target)) return;
    m_target = target;
    m_animation.stop();
    if (instant || duration.count() <= 0 || m_value == target) {
        m_value = target;
        if (m_changed) m_changed();
        return;
    }
    m_animation.setDuration(int(duration.count()));
    m_animation.setEasingCurve(easing(curve));
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(target);
    m_animation.start();
}

} // namespace pluff

#pragma once
// A value from 0 to 1 eased towards a target over a fraction of a second: the preview's fades
// (labels while the split is dragged, the busy veil, the split line when the split is turned on
// or off). It runs on a QVariantAnimation, so a test moves it with setCurrentTime instead of
// waiting. Main thread.

#include <QVariantAnimation>

#include <chrono>
#include <functional>

namespace pluff {

class PreviewFade {
public:
    // The usual ease-out (0, 0, 0.58, 1) and ease-in-out (0.42, 0, 0.58, 1) cubic curves.
    enum class Curve { easeOut, easeInOut };

    // `changed` runs on every new value, e.g. to repaint.
    PreviewFade(double value, std::function<void()> changed);

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isRunning() const { return m_animation.state() != QAbstractAnimation::Stopped; }

    // Eases from the present value to `target`. With `instant` (reduced motion, a hidden view)
    // the value jumps there, also when already running towards it. A target already set is
    // otherwise left alone.
    void animateTo(double target, std::chrono::milliseconds duration, Curve curve, bool instant);

    QVariantAnimation& animation() { return m_animation; }

private:
    QVariantAnimation m_animation;
    std::function<void()> m_changed;
    double m_value;
    double m_target;
};

} // namespace pluff

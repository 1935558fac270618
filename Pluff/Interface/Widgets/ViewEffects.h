#pragma once
// Small effects other views put on their controls:
//
// - PulseModifier: a ring where the user clicks a widget (an effect tile): when the button is
//   released after a press (a click or a drag), a filled circle centred on the press point grows
//   from nothing to 340 pixels across (17 × 20) while fading from 0.3 to 0 opacity, ease-out over
//   0.6 s; its entry goes 4 s after the click (removals take the oldest). White in a dark palette,
//   black in a light one, unless a colour is given. The widget's own clicks keep working: the
//   rings are drawn by an overlay that takes no input. Masked (the default), a ring shows only
//   where the widget itself draws, weighted by the widget's own rendered alpha.
// - Rectangular: a cell that is the largest square fitting the space it is given, with its
//   content centred in it at the content's own size; nothing is clipped.
//
// Main thread.

#include <QColor>
#include <QElapsedTimer>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pluff {

class PulseModifier : public QObject {
    Q_OBJECT
public:
    static constexpr qreal scale = 17;
    static constexpr qreal baseDiameter = 20;
    static constexpr int durationMs = 600;
    static constexpr int lifetimeMs = 4000;

    struct Pulse {
        QString id;
        QPointF point;   // in the widget
        qint64 startMs;  // on the modifier's clock
    };

    // Attaches to `target` (and is owned by it).
    explicit PulseModifier(QWidget* target, std::optional<QColor> color = std::nullopt, bool masked = true);

    const std::vector<Pulse>& pulses() const { return m_pulses; }
    QColor ringColor() const;
    bool isMasked() const { return m_masked; }

    // The ring of a pulse `elapsedMs` after its click: diameter and opacity.
    static qreal diameterAt(qint64 elapsedMs);
    static qreal opacityAt(qint64 elapsedMs);

    // The clock in milliseconds; a monotonic one unless a test sets its own. advance() brings
    // animation and removals up to the clock's time (the modifier's own timer calls it).
    void setClock(std::function<qint64()> clock);
    void advance();

private:
    class Overlay;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void schedule();

    QWidget* m_target;
    Overlay* m_overlay;
    std::optional<QColor> m_color;
    bool m_masked;
    std::vector<Pulse> m_pulses; // newest first
    std::vector<qint64> m_removals; // due times, oldest first
    std::optional<QPointF> m_press;
    std::function<qint64()> m_clock;
    QElapsedTimer m_elapsed;
    QTimer m_timer;
};

class Rectangular : public QWidget {
    Q_OBJECT
public:
    explicit Rectangular(QWidget* content, QWidget* parent = nullptr);

    // The largest square inside `space`, centred.
    static QRect square(const QRect& space);

    QWidget* content() const { return m_content; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
};

} // namespace pluff

#pragma once
// The small busy spinner: eight ticks round a centre, the brightest one stepping on clockwise once
// a second, the others fading behind it. Drawn into any rectangle (cells of item views paint it
// themselves), or shown by a small widget that turns while it is visible. Main thread.

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace pluff {

// The spinner at `seconds` into its turn, centred in `rect`, ticks 2.4 to 5 points from the centre
// (scaled up with the rectangle beyond 11 points).
void drawSpinner(QPainter& painter, const QRectF& rect, const QColor& color, double seconds);

class Spinner final : public QWidget {
    Q_OBJECT
public:
    // `side` in points; the colour follows the palette's text unless one is set.
    explicit Spinner(int side = 16, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QTimer m_tick;
    QElapsedTimer m_clock;
};

} // namespace pluff

#pragma once
// The small busy indicator of the windows: twelve spokes round a centre, the brightest one
// turning once a second while the spinner is on show (the turn stops while it is hidden, so a
// hidden spinner costs nothing). Drawn in the palette's text colour. Main thread.

#include <QVariantAnimation>
#include <QWidget>

namespace pluff {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int side = 16, QWidget* parent = nullptr);

    // The spoke drawn brightest now (0 … 11, clockwise from the top).
    int leadingSpoke() const;
    bool isSpinning() const { return m_turn.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override { return {m_side, m_side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    QVariantAnimation m_turn;
};

} // namespace pluff

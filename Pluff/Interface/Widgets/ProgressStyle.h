#pragma once
// The application's progress picture: a 200 × 200 drawing that fills with colour from the bottom
// up, the surface of the filling drawn as two moving waves. A faint outline (opacity 0.2; black,
// or white on a dark window so that it shows there too) is always shown; the coloured drawing shows below the wave lines — fully below the front wave, at half
// strength between it and the back wave. Both drawings are our own artwork in the resources
// (":/progress/pluff-progress-outline.svg", ":/progress/pluff-progress-color.svg").
//
// The waves lie in a 200 × 220 frame centred on the picture, so at 0 the whole wave lies below
// the picture (no colour) and at 1 above it (all colour). Indeterminate progress counts as 0. While
// shown, the front wave's phase runs 0 → 360° ease-in-out and the back wave's 180 → −180° linearly,
// 2 s each, for ever; showing the widget anew starts again from those phases. A new value redraws
// at the new level without an animation of its own.
//
// Main thread.

#include <QColor>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace pluff {

// The wave shape in a rectangle of `size` (origin top-left): amplitude A = 0.015 H, mean water
// line B = 2A + (H − 4A)(1 − percent) from the top, one sine period across the width starting at
// phase `offsetDegrees`, points at S + 5k degrees, closed along the bottom.
QPainterPath wavePath(const QSizeF& size, double offsetDegrees, double percent);

class PluffProgressStyle : public QWidget {
    Q_OBJECT
public:
    static constexpr int pictureSide = 200;
    static constexpr int waveHeight = 220;
    static constexpr int padding = 16;

    explicit PluffProgressStyle(QWidget* parent = nullptr);

    // The fraction completed; none: indeterminate.
    void setProgress(std::optional<double> fraction);
    double percent() const { return m_percent; }

    // Kept for callers that set them; the drawing does not depend on them.
    QColor strokeColor;
    double strokeWidth = 0;

    double waveOffset() const { return m_waveOffset; }
    double waveOffset2() const { return m_waveOffset2; }
    double outlineOpacity() const { return m_outlineOpacity; }
    // Sets both phases (tests draw fixed frames).
    void setPhases(double front, double back);
    bool isAnimating() const;

    // The picture as drawn now, 200 × 200 device-independent pixels, transparent around it.
    QImage picture(qreal devicePixelRatio = 1) const;

    QSize sizeHint() const override { return {pictureSide + 2 * padding, waveHeight + 2 * padding}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_percent = 0;
    double m_waveOffset = 0;
    double m_waveOffset2 = 180;
    const double m_outlineOpacity = 0.2;
    QVariantAnimation m_front;
    QVariantAnimation m_back;
};

} // namespace pluff

/*
 * Composes the progress picture from two SVG drawings and a mask of two waves, and repaints it as
 * the waves move. The animations, started and stopped by the show and hide events, write the two
 * phases and ask for a repaint; paintEvent then has picture() build the frame from those phases
 * and the stored fraction. wavePath supplies the shape of both waves, so they share one water
 * level and differ only in phase.
 */
#include "Pluff/Interface/Widgets/ProgressStyle.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <numbers>

namespace pluff {

namespace {

// Renders one SVG resource into a transparent square image. The ratio is set on the image only
// after painting, so the render rectangle above it is in real pixels.
QImage drawing(const QString& resource, qreal ratio) {
    QSvgRenderer renderer(resource);
    // The drawings ship with the program; without them it is broken.
    if (!renderer.isValid()) qFatal("The progress drawing %s is missing", qPrintable(resource));
    const int side = int(std::lround(PluffProgressStyle::pictureSide * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

} // namespace

QPainterPath wavePath(const QSizeF& size, double offsetDegrees, double percent) {
    const double width = size.width();
    const double height = size.height();
    const double amplitude = 0.015 * height;
    // In the 220-high frame the amplitude is 3.3. At 0 the line is 213.4 and its crests reach
    // 210.1, just under the picture's bottom at 210; at 1 it is 6.6 and its troughs reach 9.9,
    // just above the picture's top at 10.
    const double base = 2 * amplitude + (height - 4 * amplitude) * (1 - percent);
    const double start = offsetDegrees;
    const double end = start + 360;
    QPainterPath path;
    path.moveTo(0, std::sin(radians(start)) * amplitude + base);
    for (int k = 0;; ++k) {
        // Computed from k rather than summed step by step, so rounding does not build up. At k =
        // 72 the angle equals end, which puts the last point at the full width.
        const double angle = start + 5.0 * k;
        if (angle > end) break;
        path.lineTo((angle - start) / 360.0 * width, std::sin(radians(angle)) * amplitude + base);
    }
    path.lineTo(width, height);
    path.lineTo(0, height);
    path.closeSubpath();
    return path;
}

PluffProgressStyle::PluffProgressStyle(QWidget* parent) : QWidget(parent) {
    m_front.setDuration(2000);
    m_front.setEasingCurve(QEasingCurve::InOutQuad);
    m_front.setStartValue(0.0);
    m_front.setEndValue(360.0);
    // -1 repeats until stop() is called. The sine looks the same at 0 and 360 degrees, so the
    // restart does not show.
    m_front.setLoopCount(-1);
    m_back.setDuration(2000);
    m_back.setStartValue(180.0);
    m_back.setEndValue(-180.0);
    m_back.setLoopCount(-1);
    connect(&m_front, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_waveOffset = value.toDouble();
        update();
    });
    connect(&m_back, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_waveOffset2 = value.toDouble();
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PluffProgressStyle::setProgress(std::optional<double> fraction) {
    m_percent = fraction ? *fraction : 0.0;
    update();
}

// Phases set here last only until a running animation reports its next value, so a fixed frame
// needs the widget hidden.
void PluffProgressStyle::setPhases(double front, double back) {
    m_waveOffset = front;
    m_waveOffset2 = back;
    update();
}

bool PluffProgressStyle::isAnimating() const {
    return m_front.state() == QAbstractAnimation::Running && m_back.state() == QAbstractAnimation::Running;
}

void PluffProgressStyle::showEvent(QShowEvent* event) {
    // Reset here as well as by the animations, so that a first paint does not use the phases left
    // from the last showing.
    m_waveOffset = 0;
    m_waveOffset2 = 180;
    m_front.start();
    m_back.start();
    QWidget::showEvent(event);
}

void PluffProgressStyle::hideEvent(QHideEvent* event) {
    m_front.stop();
    m_back.stop();
    QWidget::hideEvent(event);
}

QImage PluffProgressStyle::picture(qreal ratio) const {
    // Both drawings at ratio 1 are rendered on the first call and kept for the life of the
    // program; another ratio renders its own on each call.
    static const QImage outline = drawing(QStringLiteral(":/progress/pluff-progress-outline.svg"), 1);
    static const QImage color = drawing(QStringLiteral(":/progress/pluff-progress-color.svg"), 1);
    const QImage outlineImage = ratio == 1 ? outline : drawing(QStringLiteral(":/progress/pluff-progress-outline.svg"), ratio);
    QImage colorImage = ratio == 1 ? color.copy() : drawing(QStringLiteral(":/progress/pluff-progress-color.svg"), ratio);

    // The mask: the back wave at half opacity under the front wave, in the 220-high frame whose
    // top lies 10 above the picture.
    const int side = int(std::lround(pictureSide * ratio));
    QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        // Shifts the frame up by (220 - 200) / 2 = 10, so that the wave levels line up with the
        // picture's edges.
        painter.translate(0, -(waveHeight - pictureSide) / 2.0);
        const QSizeF frame(pictureSide, waveHeight);
        painter.setPen(Qt::NoPen);
        // Only the alpha of these brushes matters, since the mask is used for its coverage alone.
        // The opaque front wave is drawn second and raises the half-covered area it overlaps to
        // full strength.
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.5f));
        painter.drawPath(wavePath(frame, m_waveOffset2, m_percent));
        painter.setBrush(Qt::black);
        painter.drawPath(wavePath(frame, m_waveOffset, m_percent));
    }
    {
        QPainter painter(&colorImage);
        // Multiplies the drawing's alpha by the mask's, which leaves its colours as they are and
        // clears what lies above both waves.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QPoint(0, 0), mask);
    }
    // The outline black on a light window, white on a dark one.
    QImage tinted = outlineImage.copy();
    if (palette().color(QPalette::Window).lightness() < 128) {
        QPainter painter(&tinted);
        // Paints white only where the outline has coverage and keeps its soft edges; a plain fill
        // would give a white square.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(0, 0), tinted.deviceIndependentSize().toSize()), Qt::white);
    }
    QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setOpacity(m_outlineOpacity);
        painter.drawImage(QPoint(0, 0), tinted);
        // Back to full before the coloured drawing, which would otherwise come out as faint as the
        // outline.
        painter.setOpacity(1);
        painter.drawImage(QPoint(0, 0), colorImage);
    }
    result.setDevicePixelRatio(ratio);
    return result;
}

void PluffProgressStyle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Centres the picture in the widget: at the size hint of 232 × 252 it starts at (16, 26).
    const QPointF origin((width() - pictureSide) / 2.0, (height() - pictureSide) / 2.0);
    painter.drawImage(origin, picture(devicePixelRatioF()));
}

} // namespace pluff

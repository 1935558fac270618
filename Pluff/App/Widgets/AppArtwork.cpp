/*
 * Draws two bundled SVG files into transparent images on request, keeping nothing between calls.
 * The logo is rendered first and then flooded with a single colour through its own alpha.
 */
#include "Pluff/App/Widgets/AppArtwork.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace pluff {

QColor accentColor() { return QColor::fromRgbF(0.96f, 0.45f, 0.09f); }

QImage applicationIconImage(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/com.orvanesoftware.Pluff.svg"));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

QPixmap makerLogoPixmap(int width, const QColor& color, qreal devicePixelRatio) {
    QSvgRenderer renderer(QStringLiteral(":/about/OrvaneLogo.svg"));
    const QSizeF natural = renderer.defaultSize();
    // An SVG that fails to load has an empty size, which would divide by zero below.
    if (width <= 0 || natural.isEmpty()) return {};
    const double height = width * natural.height() / natural.width();
    // Rounded up so a partial pixel is not cut off: width 101 at ratio 1.5 is 151.5, which gives
    // 152.
    QImage image(int(std::ceil(width * devicePixelRatio)), int(std::ceil(height * devicePixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), image.size()));
        // SourceIn keeps the alpha already drawn, edges included, and replaces the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace pluff

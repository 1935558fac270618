/*
 * Shows a rendered watermark picture with a caption under it and turns clicks on the picture into
 * a watermark location. refresh() renders the picture and then lays the caption out again, because
 * the picture's aspect ratio decides both the widget's height and where the caption sits.
 * setLocation() changes the caption and the highlighted marker, while a click only emits
 * locationChosen and leaves the stored location alone. Hovering drives one fade animation, whose
 * value paintEvent() reads through markerOpacity().
 */
#include "Pluff/Inspector/Widgets/WatermarkPreview.h"

#include "Pluff/Inspector/WatermarkPreviewPicture.h"
#include "Pluff/Inspector/Widgets/MetadataRows.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace pluff {

namespace {

constexpr int captionGap = 4;

// The conversion to RGBA8888 gives four bytes per pixel in a fixed order. A null placeholder gives
// nullopt, and refresh() then ends with an empty picture, drawn as the faint box.
std::optional<Image> placeholderSource() {
    const QImage image = filterPreviewPlaceholderImage().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return std::nullopt;
    return Image::fromPixels(std::span(image.constBits(), static_cast<std::size_t>(image.sizeInBytes())),
                             {image.width(), image.height()}, image.bytesPerLine());
}

} // namespace

WatermarkPreview::WatermarkPreview(QWidget* parent) : QWidget(parent), m_caption(new SecondaryCaption({}, this)) {
    setToolTip(tr("Click to position the watermark"));
    setMouseTracking(true);
    m_caption->setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Fills the caption for the default location, so it has its text and height before the first
    // refresh.
    setLocation(m_location);
    m_fade.setDuration(150);
    m_fade.setEasingCurve(QEasingCurve::OutCubic);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(0.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// A running fade gives its current value; otherwise the hover flag alone decides, which also
// covers reduced motion, where no fade is started.
qreal WatermarkPreview::markerOpacity() const {
    return m_fade.state() == QAbstractAnimation::Running ? m_fade.currentValue().toReal() : (m_hovering ? 1.0 : 0.0);
}

void WatermarkPreview::refresh(const WatermarksParams& watermarks, const std::optional<Image>& source,
                               std::optional<double> itemWidth) {
    const std::optional<Image> input = source && source->width() > 0 ? source : placeholderSource();
    std::optional<Image> rendered;
    if (input) {
        const auto settings = UserDefaults::shared().settings();
        // The current time and time zone are read on each refresh, so text that uses them is as
        // fresh as the last call. Without a source, no item width is passed along with the
        // placeholder.
        rendered = WatermarkPreviewPicture::render(*input, watermarks, source ? itemWidth : std::nullopt,
                                                   std::chrono::system_clock::now(), TimeZone::current(),
                                                   [settings] { return CustomVariableStore::variableValues(*settings); },
                                                   m_store ? *m_store : Watermarks::shared());
    }
    m_picture = rendered ? toQImage(*rendered) : QImage();
    updateGeometry();
    // A new aspect ratio moves the caption even when the widget keeps its size and Qt sends no
    // resize event. The handler ignores its argument, so null is fine here.
    resizeEvent(nullptr);
    update();
}

void WatermarkPreview::setLocation(WatermarkLocation location) {
    m_location = location;
    m_caption->setText(WatermarkPreviewPicture::title(location));
    update();
}

// The picture takes the full width and its height follows. At width 200 the empty box is 200 ×
// 150, and a 1600 × 900 picture is 200 × 112.5.
QRectF WatermarkPreview::pictureRect() const {
    const double aspect = m_picture.isNull() ? 0.75 : double(m_picture.height()) / m_picture.width();
    return {0, 0, double(width()), width() * aspect};
}

int WatermarkPreview::heightForWidth(int width) const {
    const double aspect = m_picture.isNull() ? 0.75 : double(m_picture.height()) / m_picture.width();
    // Rounds up exactly as resizeEvent() does, so the caption fits. A picture height of 112.5
    // counts as 113, and the caption starts at 117.
    return int(std::ceil(width * aspect)) + captionGap + m_caption->sizeHint().height();
}

QSize WatermarkPreview::sizeHint() const { return {200, heightForWidth(200)}; }

void WatermarkPreview::resizeEvent(QResizeEvent*) {
    const QRectF picture = pictureRect();
    m_caption->setGeometry(0, int(std::ceil(picture.bottom())) + captionGap, width(), m_caption->sizeHint().height());
}

void WatermarkPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect = pictureRect();
    QPainterPath shape;
    shape.addRoundedRect(rect, 6, 6);
    painter.save();
    painter.setClipPath(shape);
    if (m_picture.isNull()) {
        QColor box = secondaryTextColor(palette());
        box.setAlphaF(0.1f);
        painter.fillRect(rect, box);
    } else {
        painter.drawImage(rect, m_picture);
    }
    if (const qreal markers = markerOpacity(); markers > 0) {
        painter.setOpacity(markers);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const QPointF centre(rect.width() * (column + 0.5) / 3, rect.height() * (row + 0.5) / 3);
                // The cell's centre goes through the same mapping as a click, so the highlighted
                // marker is the one whose third yields the current location.
                const bool chosen = WatermarkPreviewPicture::location(centre.x(), centre.y(), rect.width(),
                                                                      rect.height()) == m_location;
                // The larger marker grows inwards: in the left column the centre is at 13 for
                // diameter 10 and at 11.5 for 7, so the outer edge stays at 8.
                const double diameter = chosen ? 10 : 7;
                // Corner markers sit 8 in from the picture's edges, the middle one at its centre.
                const double x = column == 0 ? 8 + diameter / 2
                               : column == 1 ? rect.width() / 2
                                             : rect.width() - 8 - diameter / 2;
                const double y = row == 0 ? 8 + diameter / 2
                               : row == 1 ? rect.height() / 2
                                          : rect.height() - 8 - diameter / 2;
                const QRectF marker(x - diameter / 2, y - diameter / 2, diameter, diameter);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, 102));
                painter.drawEllipse(marker.adjusted(-1, -1, 1, 1));
                painter.setBrush(chosen ? palette().color(QPalette::Highlight) : QColor(255, 255, 255, 217));
                painter.setPen(QPen(QColor(0, 0, 0, 89), 0.5));
                painter.drawEllipse(marker.adjusted(0.25, 0.25, -0.25, -0.25));
            }
        }
    }
    // Drops the clip and the marker opacity, so that neither affects the border.
    painter.restore();
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12f);
    painter.setPen(QPen(border, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
}

void WatermarkPreview::mouseReleaseEvent(QMouseEvent* event) {
    const QRectF rect = pictureRect();
    const QPointF at = event->position();
    // The caption belongs to the widget too, so clicks below the picture are ignored.
    if (event->button() != Qt::LeftButton || at.y() > rect.bottom()) return;
    emit locationChosen(WatermarkPreviewPicture::location(at.x(), at.y(), rect.width(), rect.height()));
}

void WatermarkPreview::enterEvent(QEnterEvent*) { setHovering(true); }

void WatermarkPreview::leaveEvent(QEvent*) { setHovering(false); }

void WatermarkPreview::setHovering(bool hovering) {
    // Must be read before the flag changes and the fade stops, or the markers would jump. Leaving
    // at opacity 0.4 fades from 0.4 to 0.
    const qreal from = markerOpacity();
    m_hovering = hovering;
    // start() does nothing on a running animation, so a fade in progress has to be stopped before
    // it can turn round.
    m_fade.stop();
    if (!InspectorToggle::reducesMotion()) {
        m_fade.setStartValue(from);
        m_fade.setEndValue(hovering ? 1.0 : 0.0);
        m_fade.start();
    }
    update();
}

} // namespace pluff

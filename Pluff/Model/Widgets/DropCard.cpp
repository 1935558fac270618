/*
 * Paints the drop card from the drag session's state, with every movement computed from timestamps
 * on one clock. A session change updates the cached pictures and their start times and starts a
 * repaint timer. Each paint then derives position, scale and opacity from the elapsed time, and
 * the timer stops itself once nothing moves. Pictures and start times share an index and must stay
 * the same length.
 */
#include "Pluff/Model/Widgets/DropCard.h"

#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

constexpr double dropInSeconds = 0.35;
constexpr double handOffSeconds = 0.2;
constexpr double areaHeight = 90;
constexpr double titleHeight = 22;

// Fast at first, then slowing: 0.5 gives 0.75. Inputs must lie in 0 to 1, so callers clamp.
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }

} // namespace

void drawFramedImage(QPainter& painter, const QImage& image, const QRectF& square) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Two soft shadows, then the white frame with the picture inside.
    for (const auto& [alpha, radius, dy] : {std::tuple{0.16, 8.0, 5.0}, std::tuple{0.08, 1.0, 1.0}}) {
        // Each shadow is a stack of translucent shapes: radius 8 gives 4 layers, while radius 1
        // would round to 0 and is raised to 1.
        const int steps = std::max(1, int(radius / 2));
        for (int i = steps; i >= 1; --i) {
            // For radius 8 the layers grow by 8, 6, 4 and 2, largest first. They overlap most near
            // the card, so the shadow fades outwards.
            const double grow = radius * i / steps;
            QPainterPath shadow;
            shadow.addRoundedRect(square.adjusted(-grow / 2, -grow / 2 + dy, grow / 2, grow / 2 + dy), 10 + grow / 2,
                                  10 + grow / 2);
            // The alpha is shared among the layers: 0.16 over 4 layers is 10 of 255 for each.
            painter.fillPath(shadow, QColor(0, 0, 0, int(255 * alpha / steps)));
        }
    }
    QPainterPath frame;
    frame.addRoundedRect(square, 10, 10);
    painter.fillPath(frame, Qt::white);
    // The frame is 4 wide, so the inner corner radius is 10 - 4 = 6 and both curves share a
    // centre.
    const QRectF inner = square.adjusted(4, 4, -4, -4);
    QPainterPath clip;
    clip.addRoundedRect(inner, 6, 6);
    painter.setClipPath(clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawImageFilling(painter, image, inner);
    painter.restore();
}

DropImagesPlaceholder::DropImagesPlaceholder(DragSession& session, QWidget* parent)
    : QWidget(parent), m_session(session) {
    setObjectName(QStringLiteral("pluff-drop-images-placeholder"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Must run before the first sessionChanged below, which reads this clock for the arrival
    // times.
    m_clock.start();
    m_animation.setInterval(16);
    // The repaint comes before the check, so the final state is requested even on the tick that
    // stops the timer.
    connect(&m_animation, &QTimer::timeout, this, [this] {
        update();
        const bool droppingIn = std::any_of(m_cardArrivals.begin(), m_cardArrivals.end(),
                                            [this](qint64 at) { return elapsed(at) < dropInSeconds; });
        const bool handingOff = m_handOffStart >= 0 && elapsed(m_handOffStart) < handOffSeconds;
        if (!droppingIn && !handingOff) m_animation.stop();
    });
    connect(&session, &DragSession::changed, this, &DropImagesPlaceholder::sessionChanged);
    // Picks up a drag that was already under way when the widget was made.
    sessionChanged();
}

double DropImagesPlaceholder::elapsed(qint64 since) const { return (m_clock.elapsed() - since) / 1000.0; }

void DropImagesPlaceholder::sessionChanged() {
    const auto& images = m_session.images();
    // Pictures are matched by position alone: a shorter list cuts the tail, a longer one adds to
    // it, and cards already held are not converted again.
    if (images.size() < m_images.size()) {
        m_images.resize(images.size());
        m_cardArrivals.resize(images.size());
    }
    while (m_images.size() < images.size()) {
        QImage picture;
        try {
            picture = toQImage(images[m_images.size()]);
        } catch (const Error&) {
        }
        // A picture that failed to convert is stored as a null image, so later cards keep their
        // index and the loop still ends.
        m_images.push_back(picture);
        m_cardArrivals.push_back(m_clock.elapsed());
        m_animation.start();
    }
    // The start is taken once per hand-off; further changes during it must not restart the fade.
    // -1 means no hand-off.
    if (m_session.isHandingOff() && m_handOffStart < 0) {
        m_handOffStart = m_clock.elapsed();
        m_animation.start();
    } else if (!m_session.isHandingOff()) {
        m_handOffStart = -1;
    }
    update();
}

QRectF DropImagesPlaceholder::cardRect() const {
    // 48 + 90 + 16 + 22 + 48 = 224 points, centred in the widget even when that is smaller.
    const double height = 48 + areaHeight + 16 + titleHeight + 48;
    return QRectF((width() - columnWidth) / 2, (this->height() - height) / 2, columnWidth, height);
}

std::vector<DropImagesPlaceholder::CardFrame> DropImagesPlaceholder::cardFrames() const {
    const QRectF card = cardRect();
    const QRectF area(card.left(), card.top() + 48, columnWidth, areaHeight);
    // The fan's 148-point frame stands on the area's bottom edge, moved 12 down.
    QPointF centre(area.center().x(), area.bottom() - 148.0 / 2 + 12);
    double stackScale = 1;
    if (m_session.isSettling()) {
        centre.ry() += 4;
        stackScale = 0.94;
    }
    const auto placements = m_session.placements();
    std::vector<CardFrame> frames;
    // The session's placements and the cached pictures may differ in number, so only cards that
    // have both are drawn.
    const std::size_t count = std::min(placements.size(), m_images.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& placement = placements[i];
        // A card is fully in place after 0.35 s; the clamp holds it there for later paints.
        const double p = easeOut(std::clamp(elapsed(m_cardArrivals[i]) / dropInSeconds, 0.0, 1.0));
        CardFrame frame;
        // Placement offsets are scaled by 108 / 112, so an offset of 56 becomes 54.
        const double unit = cardSize / 112;
        // A card starts 22 points above its place and falls as p nears 1.
        frame.centre = centre + QPointF(placement.dx * unit, placement.dy * unit) * stackScale +
                       QPointF(0, -22 * (1 - p));
        frame.rotation = placement.rotation;
        // Starts 12% too large: 1.12 at p = 0, 1 at the end, or 0.94 when settled.
        frame.scale = stackScale * (1 + 0.12 * (1 - p));
        frame.opacity = p;
        frames.push_back(frame);
    }
    return frames;
}

void DropImagesPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    double scale = 1;
    double opacity = 1;
    if (m_handOffStart >= 0) {
        // Halfway, at 0.1 s, t is 0.75, so the card is at scale 0.925 and opacity 0.25.
        const double t = easeOut(std::clamp(elapsed(m_handOffStart) / handOffSeconds, 0.0, 1.0));
        scale = 1 - 0.1 * t;
        opacity = 1 - t;
    }
    // After the fade the card stays unpainted until the session leaves the hand-off and the start
    // returns to -1.
    if (opacity <= 0) return;
    painter.setOpacity(opacity);
    // Moving the centre to the origin and back makes the card shrink towards its middle, not the
    // widget's corner.
    painter.translate(card.center());
    painter.scale(scale, scale);
    painter.translate(-card.center());

    const QRectF area(card.left(), card.top() + 48, columnWidth, areaHeight);
    const auto frames = cardFrames();
    if (frames.empty()) {
        const QRectF symbol(area.center().x() - 45, area.top(), 90, 90);
        const qreal ratio = devicePixelRatioF();
        const QPixmap pixmap = symbolPixmap("photo.on.rectangle.angled", QSize(90, 90), palette().color(QPalette::WindowText), ratio);
        // setOpacity replaces the earlier value, so the fade has to be multiplied in here and for
        // each card.
        painter.setOpacity(opacity * 0.2);
        painter.drawPixmap(symbol.topLeft(), pixmap);
        painter.setOpacity(opacity);
    }
    // Stacked by z: card i = 0 at the bottom.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const CardFrame& frame = frames[i];
        painter.save();
        painter.setOpacity(opacity * frame.opacity);
        painter.translate(frame.centre);
        painter.rotate(frame.rotation);
        painter.scale(frame.scale, frame.scale);
        drawFramedImage(painter, m_images[i], QRectF(-cardSize / 2, -cardSize / 2, cardSize, cardSize));
        painter.restore();
    }

    QFont font = textStyleFont(TextStyle::title3);
    const QRectF titleRect(card.left() + 32, area.bottom() + 16, columnWidth - 64, titleHeight);
    const QString title = m_session.title();
    // One step down only: 15 * 0.85 = 12.75, floored to 12 pixels. A title still too wide is
    // elided below.
    if (QFontMetricsF(font).horizontalAdvance(title) > titleRect.width()) font.setPixelSize(int(std::floor(15 * 0.85)));
    painter.setFont(font);
    painter.setPen(secondaryTextColor(palette()));
    const QString shown = QFontMetricsF(font).elidedText(title, Qt::ElideRight, titleRect.width());
    painter.drawText(titleRect, Qt::AlignCenter, shown);
}

} // namespace pluff

/*
 * Animates a decorative stage of picture cards around an icon. A 16 ms timer runs frame(), which
 * steps m_simulation, compares the items with those of the last frame and requests a repaint of
 * one rectangle round the changes; paintEvent then draws the simulation as it stands, without
 * stepping it. Costly pictures (cards, blurs, shadows, the icon) are made on first use and cached
 * until the device pixel ratio changes. Pointer events only feed the simulation and wake the
 * timer, which stops while the stage is hidden or at rest.
 */
#include "Pluff/App/Widgets/WelcomeStage.h"

#include "Pluff/App/Widgets/AppArtwork.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"

#include <QAccessibleWidget>
#include <QColorSpace>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <cmath>
#include <numbers>

namespace pluff {

namespace {

constexpr double cardMargin = 10;   // room for the blur around a card
constexpr double shadowMargin = 32; // room for the widest shadow
constexpr double iconShadowMargin = 60;
// Blur is rounded to steps of this size, so a card moving in depth needs few cached pictures: a
// blur of 1.3 becomes step 5 and is drawn as 1.25.
constexpr double blurStepSize = 0.25;

// The sun's place is given in fractions of the picture's width and height, so it fits a landscape
// of any size.
struct Palette {
    QColor skyTop, skyBottom, sun, far, near;
    QPointF sunAt;
};

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

const std::array<Palette, 5>& palettes() {
    static const std::array<Palette, 5> table = {{
        {rgb(0.99, 0.52, 0.36), rgb(1, 0.84, 0.5), rgb(1, 0.97, 0.82), rgb(0.72, 0.33, 0.4), rgb(0.42, 0.2, 0.36), {0.68, 0.44}},
        {rgb(0.3, 0.64, 0.95), rgb(0.74, 0.91, 1), rgb(1, 1, 1), rgb(0.2, 0.56, 0.78), rgb(0.1, 0.38, 0.64), {0.28, 0.3}},
        {rgb(0.56, 0.84, 0.8), rgb(0.92, 0.97, 0.8), rgb(1, 0.93, 0.55), rgb(0.38, 0.7, 0.42), rgb(0.16, 0.46, 0.3), {0.7, 0.28}},
        {rgb(0.34, 0.29, 0.7), rgb(0.96, 0.62, 0.7), rgb(1, 0.9, 0.86), rgb(0.32, 0.23, 0.52), rgb(0.17, 0.12, 0.33), {0.35, 0.42}},
        {rgb(0.99, 0.8, 0.5), rgb(1, 0.94, 0.78), rgb(1, 0.48, 0.3), rgb(0.9, 0.62, 0.36), rgb(0.72, 0.42, 0.26), {0.5, 0.36}},
    }};
    return table;
}

const std::array<QImage, 5>& welcomePhotos() {
    static const std::array<QImage, 5> photos = [] {
        std::array<QImage, 5> loaded;
        // A photo that fails to load stays a null image in its slot; pictureFor then chooses a
        // painted landscape.
        for (int i = 0; i < 5; ++i) loaded[size_t(i)] = QImage(QStringLiteral(":/welcome/WelcomePhoto%1.jpg").arg(i + 1));
        return loaded;
    }();
    return photos;
}

const QImage& welcomeIconImage() {
    static const QImage icon = [] {
        QImage trimmed = WelcomeStage::trimmedIcon(applicationIconImage(468));
        // Only labels the pixels as sRGB; their values are not converted.
        trimmed.setColorSpace(QColorSpace(QColorSpace::SRgb));
        return trimmed;
    }();
    return icon;
}

// The stage is decoration: assistive technology is told it is not there.
class HiddenStageAccessible final : public QAccessibleWidget {
public:
    explicit HiddenStageAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

QAccessibleInterface* stageAccessible(const QString&, QObject* object) {
    auto* stage = qobject_cast<WelcomeStage*>(object);
    // Qt asks the factory about objects of other classes too; null leaves those to the other
    // factories.
    return stage ? new HiddenStageAccessible(stage) : nullptr;
}

// A steady clock, so that setting the system time cannot make the animation jump.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QImage transparentImage(QSizeF points, qreal ratio) {
    // Rounded up so that no part of the area is lost: 10.5 points at a ratio of 1.25 are 13.125
    // pixels and get 14. With the ratio set on the image, painters on it work in points.
    QImage image(int(std::ceil(points.width() * ratio)), int(std::ceil(points.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    return image;
}

// An opaque copy of `shape`'s alpha in `color`.
QImage tinted(const QImage& shape, const QColor& color) {
    QImage result = shape;
    QPainter painter(&result);
    // SourceIn takes the colour from the fill and the alpha from what is already there, which
    // turns the picture into a one-coloured silhouette, the base of a shadow.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), result.deviceIndependentSize()), color);
    return result;
}

} // namespace

WelcomeStage::WelcomeStage(QWidget* parent)
    : QWidget(parent), m_clock(monotonicSeconds), m_reduceMotion([] { return PluffState::shared().reduceMotion(); }) {
    // A static initialiser runs once, so further stages do not install the factory again.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(stageAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    setFixedHeight(stageHeight);
    // Moves must arrive without a pressed button as well, because the simulation follows the bare
    // pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, &WelcomeStage::frame);
}

WelcomeStage::~WelcomeStage() = default;

void WelcomeStage::advanceFrame() {
    m_simulation.update(m_clock(), m_reduceMotion(), Size{double(width()), double(height())});
}

void WelcomeStage::setBackdrop(std::function<void(QPainter&, const QRect&)> paint) {
    // With a backdrop, Qt no longer clears the widget before painting, so the function must cover
    // every pixel of the rectangle it is given. An empty function brings the normal background
    // back.
    m_backdrop = std::move(paint);
    setAttribute(Qt::WA_OpaquePaintEvent, bool(m_backdrop));
    update();
}

// Compares by position in the list: an item whose look changed adds its old area, to be erased,
// and its new one, to be drawn. Items beyond the shorter list have appeared or gone and add the
// one area they have. If a glint in the middle goes, those after it move up and count as changed.
void WelcomeStage::frame() {
    const double before = m_simulation.time;
    advanceFrame();
    const bool stepped = m_simulation.time > before;
    std::vector<Drawn> items = drawnItems();
    QRegion changed;
    // One pixel more on each side takes in smoothed edges.
    auto add = [&](const QRectF& area) { changed += area.toAlignedRect().adjusted(-1, -1, 1, 1); };
    const size_t common = std::min(items.size(), m_drawn.size());
    for (size_t i = 0; i < common; ++i) {
        if (items[i].look == m_drawn[i].look) continue;
        add(m_drawn[i].area);
        add(items[i].area);
    }
    for (size_t i = common; i < m_drawn.size(); ++i) add(m_drawn[i].area);
    for (size_t i = common; i < items.size(); ++i) add(items[i].area);
    m_drawn = std::move(items);
    // One rectangle round all of it: a paint clipped to a rectangle stays on Qt's direct paths.
    m_lastFrameArea = changed.boundingRect() & rect();
    if (!m_lastFrameArea.isEmpty()) {
        // Any visible change starts the count anew; the timer stops only after 30 unchanged frames
        // in a row in which the simulation's time moved on.
        m_stillFrames = 0;
        update(m_lastFrameArea.boundingRect());
    } else if (stepped && ++m_stillFrames >= 30 && isAtRest()) {
        m_frames.stop(); // until the pointer comes back
    }
}

bool WelcomeStage::isAtRest() const {
    // Half a second of frames that changed nothing; only reduced motion ever rests (otherwise the
    // ring turns by itself), and only once every card is in and no glint is left to come.
    if (!m_simulation.reduceMotion || m_simulation.isPressing || !m_simulation.glints.empty()) return false;
    return std::all_of(m_simulation.cards.begin(), m_simulation.cards.end(),
                       [&](const auto& card) { return card.appearsAt <= m_simulation.time; });
}

// Each pointer event comes through here, since the timer may have stopped at rest. A hidden stage
// stays stopped; showEvent starts it.
void WelcomeStage::wake() {
    m_stillFrames = 0;
    if (isVisible() && !m_frames.isActive()) m_frames.start();
}

QRectF WelcomeStage::cardArea(const WelcomeStageSimulation::Card& card) const {
    const CardLook look = cardLook(card);
    if (look.scale <= 0) return {};
    // The white frame is 3 wide on each side. A 120 × 90 card is thus 126 × 96 outside, and its
    // extent with shadow 190 × 172.
    const QSizeF outer(card.size.width + 6, card.size.height + 6);
    // The wide shadow reaches furthest: its margin round the card, moved down by up to 12.
    const QRectF extent(-outer.width() / 2 - shadowMargin, -outer.height() / 2 - shadowMargin,
                        outer.width() + 2 * shadowMargin, outer.height() + 2 * shadowMargin + 12);
    // Must be the same move, turn and scale as in drawCard, or repaints would miss parts of the
    // card.
    QTransform transform;
    transform.translate(card.drawnPosition.x, card.drawnPosition.y);
    transform.rotate(card.angle * 180 / std::numbers::pi);
    transform.scale(look.scale, look.scale);
    return transform.mapRect(extent);
}

std::vector<WelcomeStage::Drawn> WelcomeStage::drawnItems() const {
    // What decides a drawing, to 1/1024: springs settle towards their rest without ever quite
    // reaching it, and a change that small shows nothing.
    auto look = [](std::initializer_list<double> values) {
        std::vector<double> rounded;
        // Positions are rounded, not differences, so a slow drift still shows once it crosses a
        // step; 0.5 becomes 512.
        for (double value : values) rounded.push_back(std::round(value * 1024));
        return rounded;
    };
    // The order matters to paintEvent: every card at its own index, then the icon at the index
    // equal to the number of cards, then the glints.
    std::vector<Drawn> items;
    for (const auto& card : m_simulation.cards) {
        const CardLook drawn = cardLook(card);
        items.push_back({look({double(card.art), card.drawnPosition.x, card.drawnPosition.y, card.angle, drawn.scale,
                               std::round(drawn.blur / blurStepSize), drawn.height, card.size.width, card.size.height}),
                         cardArea(card)});
    }
    const QPointF centre(m_simulation.iconCentre.x, m_simulation.iconCentre.y);
    const QRectF icon = iconRect(m_simulation.iconPluff, centre);
    // The shadows stretch with the icon, so their margin grows too: 60 at rest, 72 at an iconPluff
    // of 0.2. The 14 below is the wide shadow's drop.
    const double spread = iconShadowMargin * std::max(1.0, 1 + m_simulation.iconPluff);
    items.push_back({look({m_simulation.iconPluff, centre.x(), centre.y()}), icon.adjusted(-spread, -spread, spread, spread + 14)});
    for (const auto& glint : m_simulation.glints) {
        const auto e = glintExtent(glint);
        if (!e) {
            // A glint not yet begun keeps a placeholder, so that the ones behind it hold their
            // index.
            items.push_back({{0}, {}});
            continue;
        }
        // 1.5 is the scale at which drawGlints paints the glow round a glint: size 10 at full
        // extent reaches 16 from its centre.
        const double reach = 1.5 * glint.size * *e + 1;
        items.push_back({look({glint.position.x, glint.position.y, glint.age, glint.size}),
                         QRectF(glint.position.x - reach, glint.position.y - reach, 2 * reach, 2 * reach)});
    }
    return items;
}

WelcomeStage::CardLook WelcomeStage::cardLook(const WelcomeStageSimulation::Card& card) {
    CardLook look;
    // Nearer cards are larger. With no lift and a pop of 1, depth -1 gives scale 0.78, blur 2.6
    // and height 0; depth 1 gives scale 1.08, no blur and height 0.8. A negative pop counts as 0,
    // and callers skip a card whose scale is 0.
    look.scale = (1 + 0.06 * card.lift) * (0.93 + 0.15 * card.depth) * std::max(card.pop, 0.0);
    look.blur = card.depth <= 0 ? -2.6 * card.depth : 0;
    look.height = std::min(1.0, 0.5 * card.lift + 0.4 * (card.depth + 1));
    return look;
}

QRectF WelcomeStage::iconRect(double iconPluff, QPointF centre) {
    // Stretches about the foot: at 0.1 the icon is 94 % as wide and 110 % as high, with its bottom
    // edge in place. drawIcon applies the same scaling to the picture.
    const double width = iconSide * (1 - 0.6 * iconPluff);
    const double height = iconSide * (1 + iconPluff);
    const double bottom = centre.y() + iconSide / 2;
    return {centre.x() - width / 2, bottom - height, width, height};
}

std::optional<double> WelcomeStage::glintExtent(const WelcomeStageSimulation::Glint& glint) {
    if (!(glint.age > 0)) return std::nullopt;
    // Grows from 0 to 1 at half the life and shrinks back to 0; an age beyond the life counts as
    // its end.
    return std::sin(std::min(1.0, glint.age / glint.life) * std::numbers::pi);
}

QPainterPath WelcomeStage::glintPath(double r) {
    QPainterPath path;
    // A four-pointed star: each side bends towards a control point only 7 % of r from the centre,
    // which makes the points thin.
    path.moveTo(-r, 0);
    path.quadTo(-0.07 * r, -0.07 * r, 0, -r);
    path.quadTo(0.07 * r, -0.07 * r, r, 0);
    path.quadTo(0.07 * r, 0.07 * r, 0, r);
    path.quadTo(-0.07 * r, 0.07 * r, -r, 0);
    path.closeSubpath();
    return path;
}

int WelcomeStage::trimmedIconAlpha(int alpha) {
    if (alpha <= 0) return 0;
    // Cuts the faintest 30 % and stretches the rest over the full range: 76 becomes 0, 77 becomes
    // 1, 166 becomes 128, and 255 stays.
    const double a = (alpha / 255.0 - 0.3) / 0.7;
    if (a <= 0) return 0;
    return int(std::round(std::min(a, 1.0) * 255));
}

QImage WelcomeStage::trimmedIcon(const QImage& icon) {
    QImage image = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0) continue;
            const int d = trimmedIconAlpha(alpha);
            // In a premultiplied image no colour may exceed the alpha, so each channel is capped
            // at the lowered one.
            row[x] = qRgba(std::min(qRed(row[x]), d), std::min(qGreen(row[x]), d), std::min(qBlue(row[x]), d), d);
        }
    }
    return image;
}

WelcomeStage::Picture WelcomeStage::pictureFor(std::int64_t art, const std::array<QImage, 5>& photos) {
    // The second remainder brings negative numbers into range: -1 gives 4, not -1.
    const auto index = size_t(((art % 5) + 5) % 5);
    if (!photos[index].isNull()) return {photos[index], -1};
    // The number is passed on unreduced; paintLandscape wraps it into its own table in the same
    // way.
    return {QImage(), int(art)};
}

void WelcomeStage::paintLandscape(QPainter& painter, const QRectF& rect, int style) {
    const Palette& palette = palettes()[size_t(((style % 5) + 5) % 5)];
    const double w = rect.width(), h = rect.height();
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, palette.skyTop);
    sky.setColorAt(1, palette.skyBottom);
    painter.fillRect(QRectF(0, 0, w, h), sky);
    // The sun's diameter, 0.3 of the shorter side: 24 on a 100 × 80 picture.
    const double e = 0.3 * std::min(w, h);
    painter.setBrush(palette.sun);
    painter.drawEllipse(QRectF(palette.sunAt.x() * w - e / 2, palette.sunAt.y() * h - e / 2, e, e));
    // Sky, sun, far hills and near hills are painted back to front, each covering part of the one
    // before.
    QPainterPath far;
    far.moveTo(0, 0.7 * h);
    far.quadTo(0.25 * w, 0.4 * h, 0.55 * w, 0.62 * h);
    far.quadTo(0.8 * w, 0.8 * h, w, 0.58 * h);
    far.lineTo(w, h);
    far.lineTo(0, h);
    far.closeSubpath();
    painter.fillPath(far, palette.far);
    QPainterPath near;
    near.moveTo(0, 0.88 * h);
    near.quadTo(0.6 * w, 0.6 * h, w, 0.74 * h);
    near.lineTo(w, h);
    near.lineTo(0, h);
    near.closeSubpath();
    painter.fillPath(near, palette.near);
    painter.restore();
}

QColor WelcomeStage::glowColor(bool dark) {
    QColor color = dark ? accentColor() : QColor(Qt::white);
    color.setAlphaF(dark ? 0.45f : 0.7f);
    return color;
}

WelcomeStage::Sprite WelcomeStage::sprite(const QImage& picture, int clearAlpha) {
    // Two clear pixels stay round what is left, so that the outline of a draw without smoothing
    // never cuts through a visible pixel.
    const QRect visible = alphaBounds(picture, clearAlpha);
    if (visible.isEmpty()) return {};
    const QRect kept = visible.adjusted(-2, -2, 2, 2) & picture.rect();
    // The offset says, in points, where the cut piece lay in the whole picture: 12 pixels at ratio
    // 2 are 6. Callers add it to the whole picture's place, so cutting does not move the drawing.
    Sprite cut{picture.copy(kept), QPointF(kept.topLeft()) / picture.devicePixelRatio()};
    cut.image.setDevicePixelRatio(picture.devicePixelRatio());
    return cut;
}

WelcomeStage::Sprite WelcomeStage::turned(const Sprite& picture, QPointF at, const QTransform& transform, qreal ratio) {
    if (picture.image.isNull()) return {};
    const QRectF drawn(at + picture.offset, picture.image.deviceIndependentSize());
    // Whole device pixels round what the turned picture covers, one more on each side for its
    // smoothed edge.
    const QRectF bounds = transform.mapRect(drawn);
    // A left edge at -40.3 with ratio 2 is pixel -80.6, floored to -81 and widened to -82, so the
    // image begins at -41 points. Whole pixels here let the result be drawn later without
    // resampling.
    const QPoint topLeft(int(std::floor(bounds.left() * ratio)) - 1, int(std::floor(bounds.top() * ratio)) - 1);
    const QPoint bottomRight(int(std::ceil(bounds.right() * ratio)) + 1, int(std::ceil(bounds.bottom() * ratio)) + 1);
    QImage image(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    const QPointF origin = QPointF(topLeft) / ratio;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-origin);
    // Combined with the move already set, this turns the picture first and then shifts it into the
    // image.
    painter.setTransform(transform, true);
    drawImageInBands(painter, drawn.topLeft(), picture.image);
    painter.end();
    return {image, origin};
}

const WelcomeStage::Sprite& WelcomeStage::cardImage(std::int64_t art, QSizeF size, int blurStep) {
    // The size is not part of the key, so cards with the same art number must share one size while
    // the caches live; the first size asked for is the one kept.
    const auto key = std::tuple(art, blurStep);
    if (const auto found = m_cards.find(key); found != m_cards.end()) return found->second;
    const QImage& picture = cardPicture(art, size);
    return m_cards[key] =
               sprite(blurStep > 0 ? blurredImage(picture, blurStep * blurStepSize * m_pixelRatio) : picture);
}

// Builds the sharp card that every blur step starts from: close shadow, white frame, then the
// picture clipped to rounded corners. The margin round it gives the blur room and is taken off
// again in drawCard.
const QImage& WelcomeStage::cardPicture(std::int64_t art, QSizeF size) {
    auto& image = m_cardPictures[art];
    if (!image.isNull()) return image;
    const QSizeF outer(size.width() + 6, size.height() + 6);
    image = transparentImage(outer + QSizeF(2 * cardMargin, 2 * cardMargin), m_pixelRatio);
    QPainter painter(&image);
    // The close shadow: radius 3 at 0.1, one point down.
    {
        QImage shape = transparentImage(image.deviceIndependentSize(), m_pixelRatio);
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.setPen(Qt::NoPen);
        shapePainter.setBrush(rgb(0.45, 0.22, 0));
        shapePainter.drawRoundedRect(QRectF(QPointF(cardMargin, cardMargin), outer), 7.5, 7.5);
        shapePainter.end();
        painter.setOpacity(0.1);
        // Blurs take half the shadow's radius, in device pixels, so a shadow looks the same at
        // every ratio.
        painter.drawImage(QPointF(0, 1), blurredImage(shape, 1.5 * m_pixelRatio));
        painter.setOpacity(1);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(QPointF(cardMargin, cardMargin), outer), 7.5, 7.5);
    const QRectF pictureRect(cardMargin + 3, cardMargin + 3, size.width(), size.height());
    QPainterPath clip;
    clip.addRoundedRect(pictureRect, 5, 5);
    painter.setClipPath(clip);
    const Picture picture = pictureFor(art, welcomePhotos());
    if (!picture.photo.isNull()) {
        // Scaled to fill, cropped by the frame.
        const QSizeF photo = picture.photo.size();
        // The larger ratio fills the frame: a 300 × 200 photo in 120 × 90 is scaled by 0.45 to 135
        // × 90, and 7.5 are cut off at the left and right.
        const double scale = std::max(pictureRect.width() / photo.width(), pictureRect.height() / photo.height());
        const QSizeF drawn = photo * scale;
        painter.drawImage(QRectF(pictureRect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), picture.photo);
    } else {
        paintLandscape(painter, pictureRect, picture.landscapeStyle);
    }
    return image;
}

// The upright shadow at full size, one per card and whole radius. Turning and scaling it is left
// to turned(), so a moving card does not blur anew on every frame.
const WelcomeStage::Sprite& WelcomeStage::shadowImage(std::int64_t art, QSizeF size, int radius) {
    const auto key = std::tuple(art, radius);
    if (const auto found = m_shadows.find(key); found != m_shadows.end()) return found->second;
    const QSizeF outer(size.width() + 6, size.height() + 6);
    QImage shape = transparentImage(outer + QSizeF(2 * shadowMargin, 2 * shadowMargin), m_pixelRatio);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgb(0.45, 0.22, 0));
        painter.drawRoundedRect(QRectF(QPointF(shadowMargin, shadowMargin), outer), 7.5, 7.5);
    }
    // Drawn at an opacity of at most 0.19, an alpha of 2 moves no colour by half a level: the
    // faint rim of the blur is left out.
    return m_shadows[key] = sprite(blurredImage(shape, radius / 2.0 * m_pixelRatio), 2);
}

void WelcomeStage::drawCard(QPainter& painter, const WelcomeStageSimulation::Card& card) {
    const CardLook look = cardLook(card);
    if (look.scale <= 0) return;
    const QSizeF size(card.size.width, card.size.height);
    const QSizeF outer(size.width() + 6, size.height() + 6);
    // The wide shadow is soft: drawn from its turned and scaled picture, only moved.
    {
        // Higher cards throw wider shadows: height 0 gives radius 9, height 1 gives 20. Whole
        // radii keep the number of cached blurs at 12 per card in that range.
        const int radius = int(std::lround(9 + 11 * look.height));
        const double angle = card.angle * 180 / std::numbers::pi;
        // Turns that round to the same 1/1024 radian and scales that round to the same 1/256 reuse
        // the last turned shadow.
        const auto key = std::tuple(radius, std::lround(card.angle * 1024), std::lround(look.scale * 256));
        QTransform turn;
        turn.rotate(angle);
        turn.scale(look.scale, look.scale);
        auto found = m_turnedShadows.find(card.art);
        if (found == m_turnedShadows.end() || found->second.key != key) {
            const Sprite& shadow = shadowImage(card.art, size, radius);
            const QPointF at(-outer.width() / 2 - shadowMargin, -outer.height() / 2 - shadowMargin);
            // Only the latest turned shadow of a card is kept; a new key replaces it, so a turning
            // card does not fill memory.
            found = m_turnedShadows.insert_or_assign(card.art, TurnedShadow{key, turned(shadow, at, turn, m_pixelRatio)}).first;
        }
        const Sprite& shadow = found->second.sprite;
        if (!shadow.image.isNull()) {
            // Down by 5 + 7 height in the card's own turned and scaled frame.
            const QPointF at = QPointF(card.drawnPosition.x, card.drawnPosition.y) +
                               turn.map(QPointF(0, 5 + 7 * look.height)) + shadow.offset;
            const qreal ratio = m_pixelRatio;
            painter.save();
            painter.setOpacity(0.13 + 0.06 * look.height);
            // Snapped to whole device pixels, so the shadow is copied and not resampled: at ratio
            // 2, 10.3 becomes 10.5.
            drawImageInBands(painter, QPointF(std::round(at.x() * ratio) / ratio, std::round(at.y() * ratio) / ratio),
                             shadow.image);
            painter.restore();
        }
    }
    painter.save();
    painter.translate(card.drawnPosition.x, card.drawnPosition.y);
    painter.rotate(card.angle * 180 / std::numbers::pi);
    painter.scale(look.scale, look.scale);
    const int blurStep = int(std::lround(look.blur / blurStepSize));
    const Sprite& picture = cardImage(card.art, size, blurStep);
    drawImageInBands(painter, QPointF(-outer.width() / 2 - cardMargin, -outer.height() / 2 - cardMargin) + picture.offset,
               picture.image);
    painter.restore();
}

void WelcomeStage::drawIcon(QPainter& painter, bool dark) {
    // The icon over its two shadows, made once per appearance at the device's pixel ratio.
    Sprite& picture = m_iconPictures[dark ? 1 : 0];
    const QSizeF side(iconSide, iconSide);
    // Needed again only for the other appearance or after a change of pixel ratio; the stretch is
    // applied when drawing, so it needs no new picture.
    if (picture.image.isNull()) {
        QImage shape = transparentImage(side + QSizeF(2 * iconShadowMargin, 2 * iconShadowMargin), m_pixelRatio);
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(QPointF(iconShadowMargin, iconShadowMargin), side), welcomeIconImage());
        }
        const QColor colour = dark ? QColor(Qt::black) : rgb(0.5, 0.24, 0);
        const QImage wide = blurredImage(tinted(shape, colour), 12 * m_pixelRatio);
        const QImage close = blurredImage(tinted(shape, colour), 2.5 * m_pixelRatio);
        // The shadows go onto a fresh image, wide one first, with the icon last and at full
        // opacity.
        QImage whole = transparentImage(shape.deviceIndependentSize(), m_pixelRatio);
        QPainter p(&whole);
        p.setOpacity(dark ? 0.35 : 0.22);
        p.drawImage(QPointF(0, 14), wide);
        p.setOpacity(dark ? 0.2 : 0.1);
        p.drawImage(QPointF(0, 2), close);
        p.setOpacity(1);
        p.drawImage(QPointF(0, 0), shape);
        p.end();
        // Cut to what is not clear: each frame draws it.
        picture = sprite(whole);
    }
    const QPointF centre(m_simulation.iconCentre.x, m_simulation.iconCentre.y);
    const double p = m_simulation.iconPluff;
    painter.save();
    const QPointF anchor(centre.x(), centre.y() + iconSide / 2);
    // Moving the foot to the origin, scaling and moving back keeps the foot still, which matches
    // iconRect and so the area that frame() repaints.
    painter.translate(anchor);
    painter.scale(1 - 0.6 * p, 1 + p);
    painter.translate(-anchor);
    const QPointF topLeft = centre - QPointF(iconSide / 2, iconSide / 2);
    drawImageInBands(painter, topLeft - QPointF(iconShadowMargin, iconShadowMargin) + picture.offset, picture.image);
    painter.restore();
}

void WelcomeStage::drawGlints(QPainter& painter, bool dark) {
    QColor glow = rgb(1, 0.7, 0.2);
    glow.setAlphaF(dark ? 0.35f : 0.55f);
    for (const auto& glint : m_simulation.glints) {
        const auto e = glintExtent(glint);
        if (!e) continue;
        const QPainterPath path = glintPath(glint.size * *e);
        painter.save();
        painter.translate(glint.position.x, glint.position.y);
        // Age also turns the star, by 1.5 radians per unit. The glow is the same star 1.5 times as
        // large, drawn first so that the white one lies on it.
        painter.rotate(glint.age * 1.5 * 180 / std::numbers::pi);
        painter.setOpacity(*e);
        painter.save();
        painter.scale(1.5, 1.5);
        painter.fillPath(path, glow);
        painter.restore();
        painter.fillPath(path, Qt::white);
        painter.restore();
    }
}

void WelcomeStage::paintEvent(QPaintEvent* event) {
    // Cached pictures hold pixels for one ratio, so moving to another screen empties them all, the
    // icon's two included.
    if (devicePixelRatioF() != m_pixelRatio) {
        m_pixelRatio = devicePixelRatioF();
        m_cardPictures.clear();
        m_cards.clear();
        m_shadows.clear();
        m_turnedShadows.clear();
        m_iconPictures = {};
    }
    const bool dark = isDarkPalette(palette());
    QPainter painter(this);
    const QRect area = event->rect();
    if (m_backdrop) m_backdrop(painter, area);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Only what falls in the area is drawn again.
    const std::vector<Drawn> items = drawnItems();
    auto shown = [&](size_t index) { return index >= items.size() || items[index].area.intersects(area); };
    const size_t cardCount = m_simulation.cards.size();
    // Skipped when the glow has already been drawn behind the stage; painting it twice would
    // double its strength.
    if (!m_glowDrawnBehind) paintGlow(painter, dark);
    // Depth splits the cards: those below 0 go behind the icon and glints, the rest, from 0 up, in
    // front.
    for (size_t i = 0; i < cardCount; ++i)
        if (m_simulation.cards[i].depth < 0 && shown(i)) drawCard(painter, m_simulation.cards[i]);
    if (shown(cardCount)) drawIcon(painter, dark);
    drawGlints(painter, dark);
    for (size_t i = 0; i < cardCount; ++i)
        if (m_simulation.cards[i].depth >= 0 && shown(i)) drawCard(painter, m_simulation.cards[i]);
}

QRectF WelcomeStage::glowRect() const {
    // Round the icon's centre, which the simulation places by the stage's size.
    const QPointF centre(width() * 0.5, height() * 0.5 + 16);
    return {centre - QPointF(150, 150), QSizeF(300, 300)};
}

void WelcomeStage::paintGlow(QPainter& painter, bool dark) const {
    const QRectF square = glowRect();
    QRadialGradient glow(square.center(), 150);
    QColor colour = glowColor(dark);
    glow.setColorAt(0, colour);
    colour.setAlphaF(0);
    // The glow is clear at 150, the square's half side, so the square's edges and corners do not
    // show.
    glow.setColorAt(1, colour);
    painter.fillRect(square, glow);
}

void WelcomeStage::showEvent(QShowEvent* event) {
    // The timer runs only between show and hide, so a hidden stage costs nothing; its simulation
    // stands still meanwhile.
    QWidget::showEvent(event);
    m_frames.start();
}

void WelcomeStage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_frames.stop();
}

void WelcomeStage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    wake();
    const QPointF p = event->position();
    // Marks the press as begun on the stage; moves and releases without it do not drag.
    m_pressStart = p;
    m_simulation.pointer = Point{p.x(), p.y()};
    if (!m_simulation.isPressing) m_simulation.beginDrag({p.x(), p.y()});
    m_simulation.drag(p.x());
}

void WelcomeStage::mouseMoveEvent(QMouseEvent* event) {
    wake();
    const QPointF p = event->position();
    m_simulation.pointer = Point{p.x(), p.y()};
    if (!(event->buttons() & Qt::LeftButton) || !m_pressStart) return;
    // If the simulation has left the pressed state while the button is still down, the drag begins
    // again from where the press started, not from the present point.
    if (!m_simulation.isPressing) m_simulation.beginDrag({m_pressStart->x(), m_pressStart->y()});
    m_simulation.drag(p.x());
}

void WelcomeStage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressStart) return QWidget::mouseReleaseEvent(event);
    // Cleared first, so later moves only place the pointer; waking afterwards lets the cards
    // settle.
    m_pressStart.reset();
    m_simulation.endDrag();
    wake();
}

void WelcomeStage::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Without a pointer the cards go back to rest, which takes frames, hence the wake.
    m_simulation.pointer.reset();
    wake();
}

} // namespace pluff

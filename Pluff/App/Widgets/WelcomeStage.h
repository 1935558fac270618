#pragma once
// The animated strip at the top of the Welcome window: a soft glow and the application icon in
// the middle, five framed photo cards circling it (WelcomeStageSimulation), and glints. It takes
// the pointer (press, drag, release, hover) and is hidden from accessibility.
//
// - Every frame, before drawing, the simulation is updated with the frame clock, the reduce-motion
//   setting and the stage's size. Frames run at the display's pace while the stage is visible and
//   stop while it is hidden; tests hand their own frame clock and draw frames themselves.
// - Layers, back to front: the glow (radius 150 round the icon centre: the accent colour at 0.45
//   in a dark palette, white at 0.7 in a light one), the far cards (depth below 0), the icon
//   (squashed about its bottom centre: 1 − 0.6 p wide, 1 + p high), the glints, the near cards.
// - A card is drawn at scale (1 + 0.06 lift)(0.93 + 0.15 depth) max(pop, 0), turned by its
//   angle, blurred by −2.6 depth when it is on the far half, with a shadow that grows with its
//   height min(1, 0.5 lift + 0.4 (depth + 1)). Cards, their blurred forms and their shadows are
//   drawn once into images and reused; blur is taken from the nearest cached step of 0.25. A
//   card's close shadow is part of its picture (and blurred with it, as the card is blurred
//   whole); its wide shadow, already soft, is drawn without smoothing. The pictures kept for
//   drawing are cut to what is not transparent in them (each frame draws them turned and scaled,
//   which costs by the pixel, clear or not). A card's wide shadow is kept already turned and
//   scaled as it was last drawn, and made again only when its radius, angle or scale moves on by
//   a step (1/1024 radian, 1/256 of the scale) that a blur that wide never shows; a frame only
//   moves it, to whole device pixels, as a shadow drawn without smoothing lands anyway.
// - Only what moves is painted: each frame the simulation is advanced, and only the areas of the
//   cards, icon and glints whose drawing changed (where they were and where they are) are painted
//   again. With a backdrop (setBackdrop) the stage is opaque and copies its part of the window's
//   background under what it paints, so the window never paints beneath it. A frame in which
//   nothing changed paints nothing; under reduced motion, after half a second of such frames, the
//   frames stop until the pointer comes back.
// - A card shows the photo "WelcomePhoto<n>" of the resources (":/welcome/WelcomePhoto<n>.jpg",
//   n = art + 1) when there is one, else a drawn landscape of style art (five palettes).
// - The icon is the application icon with its soft edge cut away (trimmedIconAlpha), 156 points,
//   drawn once at 3× in sRGB.
//
// Main thread.

#include "Pluff/App/WelcomeStageSimulation.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace pluff {

class WelcomeStage : public QWidget {
    Q_OBJECT
public:
    static constexpr int stageHeight = 264;
    static constexpr double iconSide = 156;

    explicit WelcomeStage(QWidget* parent = nullptr);
    ~WelcomeStage() override;

    WelcomeStageSimulation& simulation() { return m_simulation; }
    // The frame clock in seconds (default: a monotonic clock) and the reduce-motion setting
    // (default: the appearance state's).
    void setFrameClock(std::function<double()> clock) { m_clock = std::move(clock); }
    void setReduceMotion(std::function<bool()> reduce) { m_reduceMotion = std::move(reduce); }
    bool isAnimating() const { return m_frames.isActive(); }
    // Advances the simulation to the frame clock's time, as a frame does.
    void advanceFrame();
    // One frame, as the frame timer runs it: advances the simulation and asks for a paint of what
    // changed; when nothing did under reduced motion, the frames stop until the pointer returns.
    void frame();
    // What lies under the stage: paints the window's background for `area` (stage points).
    void setBackdrop(std::function<void(QPainter&, const QRect&)> paint);
    // The area the last frame painted again (empty: none), in stage points.
    const QRegion& lastFrameArea() const { return m_lastFrameArea; }

    // How a card is drawn.
    struct CardLook {
        double scale = 1;
        double blur = 0;
        double height = 0;
    };
    static CardLook cardLook(const WelcomeStageSimulation::Card& card);
    // A picture cut to its pixels of an alpha above `clearAlpha` (two more pixels left round
    // them), and where its top-left corner lies in the uncut picture, in points. Drawn at that
    // offset, under any transform, it looks as the uncut picture does.
    struct Sprite {
        QImage image;
        QPointF offset;
    };
    static Sprite sprite(const QImage& picture, int clearAlpha = 0);
    // `picture` drawn at `at` under `transform` (no translation in it), made into a picture at
    // `ratio` that is drawn at its offset with no transform but a move to whole device pixels.
    static Sprite turned(const Sprite& picture, QPointF at, const QTransform& transform, qreal ratio);
    // The rectangle of the icon squashed by `iconPluff`, centred on `centre` at rest.
    static QRectF iconRect(double iconPluff, QPointF centre);
    // A glint's growth 0 … 1 … 0 over its life; none while it has not started.
    static std::optional<double> glintExtent(const WelcomeStageSimulation::Glint& glint);
    static QPainterPath glintPath(double radius);
    // The trimmed icon's alpha for an alpha of 0 … 255: at or below 0.3 transparent, the rest
    // stretched to full.
    static int trimmedIconAlpha(int alpha);
    // The icon with its soft edge cut away: alpha by trimmedIconAlpha, no colour above its alpha.
    static QImage trimmedIcon(const QImage& icon);
    // What a card shows: the photo at art modulo 5 when there is one, else the landscape `style`.
    struct Picture {
        QImage photo;
        int landscapeStyle = -1;
    };
    static Picture pictureFor(std::int64_t art, const std::array<QImage, 5>& photos);
    static void paintLandscape(QPainter& painter, const QRectF& rect, int style);
    static QColor glowColor(bool dark);
    // The glow round the icon centre, in the stage's coordinates. The window draws it behind the
    // stage (setGlowDrawnBehind) so that it fades out past the stage's bottom edge instead of
    // being cut there.
    void paintGlow(QPainter& painter, bool dark) const;
    // The square the glow covers, in the stage's coordinates.
    QRectF glowRect() const;
    void setGlowDrawnBehind(bool behind) { m_glowDrawnBehind = behind; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // One thing drawn on the stage: what decides its drawing, and the area it covers.
    struct Drawn {
        std::vector<double> look;
        QRectF area;
    };
    void wake();
    bool isAtRest() const;
    std::vector<Drawn> drawnItems() const;
    QRectF cardArea(const WelcomeStageSimulation::Card& card) const;
    void drawCard(QPainter& painter, const WelcomeStageSimulation::Card& card);
    void drawIcon(QPainter& painter, bool dark);
    void drawGlints(QPainter& painter, bool dark);
    const Sprite& cardImage(std::int64_t art, QSizeF size, int blurStep);
    const Sprite& shadowImage(std::int64_t art, QSizeF size, int radiusStep);
    const QImage& cardPicture(std::int64_t art, QSizeF size);

    WelcomeStageSimulation m_simulation;
    std::function<double()> m_clock;
    std::function<bool()> m_reduceMotion;
    QTimer m_frames;
    std::function<void(QPainter&, const QRect&)> m_backdrop;
    std::vector<Drawn> m_drawn;
    QRegion m_lastFrameArea;
    int m_stillFrames = 0; // frames in a row that moved the simulation on but changed nothing drawn
    std::optional<QPointF> m_pressStart;
    qreal m_pixelRatio = 1;
    bool m_glowDrawnBehind = false;
    std::map<std::int64_t, QImage> m_cardPictures; // uncut and sharp, what the blurred forms start from
    std::map<std::tuple<std::int64_t, int>, Sprite> m_cards;
    std::map<std::tuple<std::int64_t, int>, Sprite> m_shadows;
    // Each card's wide shadow as last drawn, already turned and scaled, and what it was made for
    // (radius, angle and scale in steps too small to show on so soft a picture).
    struct TurnedShadow {
        std::tuple<int, long, long> key;
        Sprite sprite;
    };
    std::map<std::int64_t, TurnedShadow> m_turnedShadows;
    std::array<Sprite, 2> m_iconPictures; // light, dark
};

} // namespace pluff

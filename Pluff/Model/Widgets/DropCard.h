#pragma once
// The empty image list's drop card: at rest a faint photo symbol and "Drop Images Here"; while a
// drag is over the window up to three thumbnails of it as white-framed cards, fanned out and
// dropping in one after another, under a title that counts the images; after a drop the cards
// settle into a pile, and the card shrinks to 0.9 and fades while the import fills the list.
// It draws the shared DragSession and takes no mouse input, so drops reach the catcher beneath.
//
// Layout in points: a column 304 wide, 48 above and below: the image area (90 high; the fan of
// 108-point cards rises above it, moved 12 down), 16 of space, the title (15 points, secondary,
// one line, shrinking to 0.85 before it is cut). Main thread.

#include "Pluff/Model/DragSession.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace pluff {

class DropImagesPlaceholder : public QWidget {
    Q_OBJECT
public:
    static constexpr double cardSize = 108;
    static constexpr double columnWidth = 304;

    explicit DropImagesPlaceholder(DragSession& session, QWidget* parent = nullptr);

    // Where card i is drawn now: its centre, rotation, scale and opacity (the drop-in effect and
    // the settling included).
    struct CardFrame {
        QPointF centre;
        double rotation = 0;
        double scale = 1;
        double opacity = 1;
    };
    std::vector<CardFrame> cardFrames() const;
    // The card's rectangle (the column) in widget coordinates.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sessionChanged();
    double elapsed(qint64 since) const;

    DragSession& m_session;
    std::vector<QImage> m_images;       // the session's card pictures
    std::vector<qint64> m_cardArrivals; // when each card began to drop in
    qint64 m_handOffStart = -1;
    QElapsedTimer m_clock;
    QTimer m_animation;
};

// One white-framed card `size` points square, its image filling the inner square.
void drawFramedImage(QPainter& painter, const QImage& image, const QRectF& square);

} // namespace pluff

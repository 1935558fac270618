/*
 * Checks two view helpers: PulseModifier, which adds a growing ring to a button at each click, and
 * Rectangular, which keeps its content in a centred square. The pulse tests replace the clock with
 * a local variable, so time moves only when a test changes it, and advance() then brings the rings
 * up to date without waiting. Clicks go through QTest to the button itself, which shows that its
 * own action still runs.
 */
#include "Pluff/Interface/Widgets/ViewEffects.h"

#include "Pluff/Interface/Widgets/PluffState.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// An effect tile: a rounded square that draws only inside its corners, transparent elsewhere.
class Tile : public QPushButton {
public:
    Tile() { setFixedSize(120, 120); }

protected:
    // The base class is not called, so no button frame is painted and the 10 pixels around the
    // square stay transparent.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(10, 10, 100, 100), 14, 14);
        painter.fillPath(shape, QColor(40, 110, 200));
    }
};

TEST(PulseModifier, AClickGrowsAMaskedRingAndItsEntryGoesFourSecondsLater) {
    test::widgetsApp();
    QWidget window;
    window.setPalette(PluffState::darkPalette());
    window.setAutoFillBackground(true);
    window.resize(140, 140);
    auto* tile = new Tile;
    tile->setParent(&window);
    tile->move(10, 10);
    int taps = 0;
    QObject::connect(tile, &QPushButton::clicked, [&] { ++taps; });
    qint64 now = 1000;
    auto* pulse = new PulseModifier(tile);
    // The clock reads now by reference, so changing the variable is enough to move time; it has to
    // outlive the pulse's last use of it.
    pulse->setClock([&] { return now; });
    window.show();
    test::widgetsApp().processEvents();

    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    EXPECT_EQ(taps, 1) << "the tile's own action still runs";
    ASSERT_EQ(pulse->pulses().size(), 1u);
    EXPECT_EQ(pulse->pulses()[0].point, QPointF(60, 60));
    EXPECT_EQ(pulse->ringColor(), QColor(Qt::white)) << "white in the dark appearance";

    // A ring grows from 0 to 340 across while it fades from 0.3 to 0, both within 600
    // milliseconds.
    EXPECT_EQ(PulseModifier::diameterAt(0), 0);
    EXPECT_DOUBLE_EQ(PulseModifier::diameterAt(600), 340);
    EXPECT_DOUBLE_EQ(PulseModifier::opacityAt(0), 0.3);
    EXPECT_DOUBLE_EQ(PulseModifier::opacityAt(600), 0);

    now += 50; // the ring is 78 across by now
    pulse->advance();
    const QImage before = window.grab().toImage();
    test::saveScreenshot(window, "pulse-ring");
    // This point is 20 below the click and so inside a ring with a radius of 39. The bare tile has
    // red 40 there, and white laid over it raises that.
    const QColor inside = before.pixelColor(tile->mapTo(&window, QPoint(60, 80)));
    EXPECT_GT(inside.blue(), 200 - 1) << "the ring lightens the tile";
    EXPECT_GT(inside.red(), 40 + 20);
    const QColor outside = before.pixelColor(tile->mapTo(&window, QPoint(3, 60)));
    EXPECT_EQ(outside, window.palette().color(QPalette::Window)) << "no ring where the tile draws nothing";

    // 750 milliseconds after the click the ring is past its 600 of fading, but its entry is still
    // listed.
    now += 700;
    pulse->advance();
    EXPECT_EQ(pulse->pulses().size(), 1u) << "faded, but kept until its removal";
    // The two sides of the limit: at an age of 3999 the entry is still there, at exactly 4000 it
    // is gone.
    now = 1000 + 3999;
    pulse->advance();
    EXPECT_EQ(pulse->pulses().size(), 1u);
    now = 1000 + 4000;
    pulse->advance();
    EXPECT_TRUE(pulse->pulses().empty());
}

TEST(PulseModifier, RingsComeNewestFirstAndGoOldestFirst) {
    test::widgetsApp();
    Tile tile;
    qint64 now = 0;
    auto* pulse = new PulseModifier(&tile, QColor(Qt::red));
    pulse->setClock([&] { return now; });
    tile.setPalette(PluffState::lightPalette());
    tile.show();
    for (int x : {20, 40, 60}) {
        QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(x, 30));
        // The clicks land at 0, 300 and 600, so each ring has its own age.
        now += 300;
    }
    ASSERT_EQ(pulse->pulses().size(), 3u);
    EXPECT_EQ(pulse->pulses().front().point.x(), 60);
    EXPECT_EQ(pulse->ringColor(), QColor(Qt::red)) << "a given colour wins";
    // The ages are now 4000, 3700 and 3400, so just the first ring has reached its end.
    now = 4000;
    pulse->advance();
    ASSERT_EQ(pulse->pulses().size(), 2u);
    EXPECT_EQ(pulse->pulses().back().point.x(), 40) << "the oldest went";
    // The last ring, clicked at 600, is exactly 4000 old now, and the one before it is 4300.
    now = 4600;
    pulse->advance();
    EXPECT_TRUE(pulse->pulses().empty());
}

TEST(Rectangular, ASymbolInAWideSpaceSitsInTheCentredSquare) {
    test::widgetsApp();
    auto* symbol = new QLabel;
    symbol->setFixedSize(12, 12);
    Rectangular cell(symbol);
    cell.resize(40, 30);
    cell.show();
    test::widgetsApp().processEvents();
    // The square takes the shorter side, 30, and the 10 left over in width are split: it starts at
    // 5.
    EXPECT_EQ(Rectangular::square(cell.rect()), QRect(5, 0, 30, 30));
    // In a square of 30 a symbol of 12 leaves 9 on each side, so it sits at 5 + 9 = 14 across and
    // 9 down.
    EXPECT_EQ(symbol->geometry(), QRect(14, 9, 12, 12));
    EXPECT_EQ(Rectangular::square(QRect(0, 0, 30, 50)), QRect(0, 10, 30, 30));
}

} // namespace
} // namespace pluff

/*
 * Tests the welcome window from the rule that opens it down to single pixels. The controller gets
 * its settings, timers, clock and motion preference from the fixture, so a test decides when time
 * passes and what was stored before. The stage's frames run on a clock of their own, which tests
 * replace with setFrameClock and move by hand. Other tests call the static drawing helpers
 * directly, or compare a picture made by a shortcut with the same picture drawn the plain way.
 */
#include "Pluff/App/Widgets/WelcomeWindow.h"

#include "Pluff/App/Widgets/WelcomeStage.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

// Gives each test its own settings file in a scratch folder and a light palette, whatever the
// desktop uses. The fields are built in order: the settings need the folder and the defaults need
// the settings.
class WelcomeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetsApp();
        QApplication::setPalette(PluffState::lightPalette());
    }
    // The palette belongs to the whole application, so a test that sets a dark one would otherwise
    // change the tests after it.
    void TearDown() override { QApplication::setPalette(QPalette()); }

    // The options point at the fixture's own fields, and the lambdas read them at each call, so a
    // test can change clock, testRun or reduceMotion after the controller is made. A controller
    // built from them must not outlive the fixture.
    WelcomeOptions options() {
        WelcomeOptions made;
        made.defaults = &defaults;
        made.timers = &timers;
        made.isTestRun = [this] { return testRun; };
        made.mainWindow = [] { return nullptr; };
        made.reduceMotion = [this] { return reduceMotion; };
        made.clock = [this] { return clock; };
        return made;
    }

    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
    test::ManualTimers timers;
    bool testRun = false;
    bool reduceMotion = false;
    double clock = 0;
};

// A clear picture of `size` points at `ratio` with one rounded rectangle in it.
QImage roundedRectPicture(QSizeF size, qreal ratio, const QRectF& rect, const QColor& colour) {
    QImage whole(int(size.width() * ratio), int(size.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds whatever was in memory, so it must be cleared before anything is drawn.
    whole.fill(Qt::transparent);
    // Set before the painter starts, so that the rectangle is given in points: at ratio 2 an edge
    // at 31 falls on pixel 62.
    whole.setDevicePixelRatio(ratio);
    QPainter painter(&whole);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(rect, 7.5, 7.5);
    return whole;
}

// The largest difference of a colour component between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    // The second picture must be at least as large as the first, whose size sets the loops. Alpha
    // is not compared.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

TEST_F(WelcomeWindow, FirstLaunchRule) {
    // One row of the rule: the flag as stored before the launch (none at all when empty), the
    // number of launches so far, whether this is a test run, and whether the window should open.
    struct Case {
        const char* name;
        std::optional<bool> flag;
        long long launchCount;
        bool testRun;
        bool opens;
    };
    const Case cases[] = {{"fresh_install", std::nullopt, 0, false, true},
                          {"upgrade", std::nullopt, 3, false, false},
                          {"test_run", std::nullopt, 0, true, false},
                          {"already_shown", true, 0, false, false},
                          {"flag_false", false, 0, false, true}};
    for (const Case& c : cases) {
        // All cases share one settings store, so the flag left by the case before has to go first.
        defaults.remove(welcomeWindowShownKey.name);
        if (c.flag) defaults.setValue(welcomeWindowShownKey.name, *c.flag);
        testRun = c.testRun;
        WelcomeController controller(options());
        // The spy starts after the case has stored its own flag, so it counts only what the
        // controller writes.
        QSignalSpy writes(&defaults, &UserDefaults::changed);
        controller.showIfFirstLaunch(c.launchCount);
        // An empty optional is not equal to true, so a missing flag and a false one both take the
        // other branch.
        if (c.flag == true) {
            EXPECT_EQ(writes.count(), 0) << c.name << ": nothing written";
        } else {
            // The flag is written at once, before the delay is over, and also where the window
            // stays closed, as after an upgrade or in a test run.
            EXPECT_EQ(defaults.truthValue(welcomeWindowShownKey.name), true) << c.name;
        }
        EXPECT_FALSE(controller.window()) << c.name << ": not at once";
        // 399 ms and then 1 ms more pin the delay to 400 ms.
        timers.advance(std::chrono::milliseconds(399));
        EXPECT_FALSE(controller.window()) << c.name;
        timers.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(controller.window() != nullptr, c.opens) << c.name;
        timers.advance(std::chrono::seconds(5));
        EXPECT_EQ(controller.window() != nullptr, c.opens) << c.name;
        // Once the flag is written the rule never opens the window again.
        if (controller.window()) controller.window()->close();
        test::widgetsApp().processEvents();
        // A count of 0 would open the window on a fresh install. Here the flag from the first call
        // stops it, even for the upgrade case, which had come with a count of 3.
        controller.showIfFirstLaunch(0);
        timers.advance(std::chrono::seconds(1));
        EXPECT_FALSE(controller.window()) << c.name;
    }
}

TEST_F(WelcomeWindow, ASecondShowRaisesTheSameWindowAndKeysOrTheButtonCloseIt) {
    struct Close {
        const char* name;
        std::function<void(WelcomeController&)> act;
    };
    const Close closes[] = {
        {"return", [](WelcomeController& c) { QTest::keyClick(c.window(), Qt::Key_Return); }},
        {"escape", [](WelcomeController& c) { QTest::keyClick(c.window(), Qt::Key_Escape); }},
        {"ctrl_w", [](WelcomeController& c) { QTest::keyClick(c.window(), Qt::Key_W, Qt::ControlModifier); }},
        {"get_started", [](WelcomeController& c) { c.view()->getStartedButton()->click(); }},
    };
    for (const Close& close : closes) {
        WelcomeController controller(options());
        controller.show();
        // A QPointer turns null when its object is destroyed. That lets the end of the loop tell a
        // controller that merely forgot its window from a window that is really gone.
        QPointer<EscapeClosableWindow> window = controller.window();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->width(), WelcomeView::width);
        controller.show();
        EXPECT_EQ(controller.window(), window) << close.name;
        test::widgetsApp().processEvents();
        close.act(controller);
        // The close is followed through by the event loop, so events run before the window is
        // looked for again.
        test::widgetsApp().processEvents();
        EXPECT_FALSE(controller.window()) << close.name;
        EXPECT_FALSE(window) << close.name << ": the window is gone";
    }
}

TEST_F(WelcomeWindow, CardDrawing) {
    struct Case {
        const char* name;
        double depth, lift, scale, blur, height;
    };
    // The scales fit 0.93 + 0.15 × depth, raised by up to 6% with the lift: a grabbed near card
    // gets 1.08 × 1.06 = 1.1448, and a half lifted one at the side 0.93 × 1.03.
    const Case cases[] = {{"far", -1, 0, 0.78, 2.6, 0},
                          {"near", 1, 0, 1.08, 0, 0.8},
                          {"grabbed_near", 1, 1, 1.1448, 0, 1},
                          {"side", 0, 0.5, 0.93 * 1.03, 0, 0.65}};
    for (const Case& c : cases) {
        WelcomeStageSimulation::Card card;
        card.depth = c.depth;
        card.lift = c.lift;
        // A fully popped card keeps the pop from shrinking the scale that is compared.
        card.pop = 1;
        const auto look = WelcomeStage::cardLook(card);
        EXPECT_NEAR(look.scale, c.scale, 1e-12) << c.name;
        EXPECT_NEAR(look.blur, c.blur, 1e-12) << c.name;
        EXPECT_NEAR(look.height, c.height, 1e-12) << c.name;
    }
    WelcomeStageSimulation::Card unpopped;
    unpopped.pop = -0.2; // an overshooting spring never draws a mirrored card
    EXPECT_EQ(WelcomeStage::cardLook(unpopped).scale, 0);
}

TEST_F(WelcomeWindow, IconSquashStandsOnItsBottomEdge) {
    const QPointF centre(284, 148);
    const QRectF rest = WelcomeStage::iconRect(0, centre);
    // A square of 156 round the centre: 284 − 78 = 206 and 148 − 78 = 70.
    EXPECT_EQ(rest, QRectF(206, 70, 156, 156));
    const QRectF flat = WelcomeStage::iconRect(-0.45, centre);
    // A squash of 0.45 takes 45% off the height and adds 27% to the width. The bottom edge stays
    // at 226, so the icon seems to be pressed against the ground.
    EXPECT_NEAR(flat.width(), 1.27 * 156, 1e-9);
    EXPECT_NEAR(flat.height(), 0.55 * 156, 1e-9);
    EXPECT_DOUBLE_EQ(flat.bottom(), rest.bottom());
    EXPECT_DOUBLE_EQ(flat.center().x(), centre.x());
}

TEST_F(WelcomeWindow, TrimmedIconCutsTheSoftEdge) {
    EXPECT_EQ(WelcomeStage::trimmedIconAlpha(0), 0);
    // 76 of 255 is about 0.298 and 77 about 0.302, so the cut falls between these two neighbours.
    EXPECT_EQ(WelcomeStage::trimmedIconAlpha(76), 0) << "alpha 0.3 and below";
    EXPECT_EQ(WelcomeStage::trimmedIconAlpha(77), 1);
    EXPECT_EQ(WelcomeStage::trimmedIconAlpha(255), 255);
    QImage icon(4, 1, QImage::Format_ARGB32_Premultiplied);
    icon.setPixel(0, 0, qRgba(76, 20, 0, 76));
    icon.setPixel(1, 0, qRgba(150, 200, 100, 200));
    icon.setPixel(2, 0, qRgba(255, 128, 0, 255));
    icon.setPixel(3, 0, qRgba(0, 0, 0, 0));
    const QImage trimmed = WelcomeStage::trimmedIcon(icon);
    EXPECT_EQ(trimmed.pixel(0, 0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(qAlpha(trimmed.pixel(2, 0)), 255);
    EXPECT_EQ(trimmed.pixel(2, 0), icon.pixel(2, 0));
    // The stored value is read straight from the scan line. In a premultiplied format no component
    // may exceed the alpha, and green starts equal to it at 200, so the colours have to shrink
    // along with the alpha.
    const QRgb middle = reinterpret_cast<const QRgb*>(trimmed.constScanLine(0))[1];
    const int alpha = qAlpha(middle);
    EXPECT_EQ(alpha, WelcomeStage::trimmedIconAlpha(200));
    EXPECT_LE(qRed(middle), alpha);
    EXPECT_LE(qGreen(middle), alpha);
    EXPECT_LE(qBlue(middle), alpha);
}

TEST_F(WelcomeWindow, PicturesGlintsAndGlows) {
    std::array<QImage, 5> photos;
    // Only the third photo is missing. The others are never filled, since the test asks only
    // whether they are null.
    for (size_t i = 0; i < 5; ++i)
        if (i != 2) photos[i] = QImage(8, 6, QImage::Format_RGB32);
    EXPECT_EQ(WelcomeStage::pictureFor(2, photos).landscapeStyle, 2) << "no WelcomePhoto3";
    EXPECT_FALSE(WelcomeStage::pictureFor(2, photos).photo.isNull() == false);
    EXPECT_FALSE(WelcomeStage::pictureFor(3, photos).photo.isNull());
    // Photos repeat every five cards, so card 7 falls on the missing one as well, but its
    // landscape is still chosen by the full number 7.
    EXPECT_EQ(WelcomeStage::pictureFor(7, photos).landscapeStyle, 7) << "a missing photo at 7 mod 5";

    // In order: position, size, age and life. An age of 0 or below means that the glint is still
    // waiting for its turn.
    WelcomeStageSimulation::Glint glint{{0, 0}, 8, 0, 0.6};
    EXPECT_FALSE(WelcomeStage::glintExtent(glint)) << "not started";
    glint.age = -0.07;
    EXPECT_FALSE(WelcomeStage::glintExtent(glint));
    glint.age = 0.3;
    EXPECT_NEAR(*WelcomeStage::glintExtent(glint), 1, 1e-12) << "full size at half its life";
    // The size is the reach from the centre, so a glint of 8 is 16 wide.
    EXPECT_NEAR(WelcomeStage::glintPath(8).boundingRect().width(), 16, 1e-9);

    const auto [a, b] = WelcomeBackground::glowCentres(0, QSizeF(640, 700));
    EXPECT_NEAR(a.x(), 0.3 * 640, 1e-9);
    EXPECT_NEAR(a.y(), 0.21 * 700, 1e-9);
    EXPECT_NEAR(b.x(), 0.85 * 640, 1e-9);
    EXPECT_NEAR(b.y(), 0.34 * 700, 1e-9);
    EXPECT_EQ(WelcomeStage::glowColor(false), QColor::fromRgbF(1, 1, 1, 0.7f));
    // QColor keeps its components as 16-bit integers, so 0.45 does not come back exactly.
    EXPECT_NEAR(WelcomeStage::glowColor(true).alphaF(), 0.45, 1e-3);
    EXPECT_GT(WelcomeBackground::noiseOpacity(true), WelcomeBackground::noiseOpacity(false));
    const QImage& noise = WelcomeBackground::noiseTexture();
    EXPECT_EQ(noise.size(), QSize(256, 256));
    // At ratio 2 the 256 pixels cover 128 points.
    EXPECT_EQ(noise.devicePixelRatio(), 2);
    // The two start at the wrong ends, so the first pixel already sets both. The noise must reach
    // exactly 32 to either side of 128.
    int low = 255, high = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            low = std::min(low, qGray(noise.pixel(x, y)));
            high = std::max(high, qGray(noise.pixel(x, y)));
        }
    EXPECT_EQ(low, 96);
    EXPECT_EQ(high, 160);
}

TEST_F(WelcomeWindow, StageRunsWhileVisibleAndFollowsThePointerInSteppedTime) {
    WelcomeController controller(options());
    controller.show();
    WelcomeStage* stage = controller.view()->stage();
    EXPECT_TRUE(stage->isAnimating());
    EXPECT_TRUE(controller.view()->isTicking());
    EXPECT_EQ(controller.view()->tickInterval(), 50) << "glows at most 20 times a second";
    double frame = 0;
    // From here on the stage's time is this variable, and a frame is as long as the loop makes it,
    // however slowly the test runs.
    stage->setFrameClock([&] { return frame; });
    // 90 frames make 1.5 s, by which time the cards exist and the last has begun to appear.
    for (int i = 0; i < 90; ++i, frame += 1.0 / 60) stage->advanceFrame();
    auto& sim = stage->simulation();
    ASSERT_EQ(sim.cards.size(), 5u);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stage);
    ASSERT_TRUE(accessible);
    EXPECT_TRUE(accessible->state().invisible) << "decoration, hidden from accessibility";
    EXPECT_EQ(sim.iconCentre, (Point{stage->width() / 2.0, stage->height() / 2.0 + 16}));
    QTest::mousePress(stage, Qt::LeftButton, Qt::NoModifier, QPoint(int(sim.iconCentre.x), int(sim.iconCentre.y)));
    EXPECT_TRUE(sim.isPressing);
    EXPECT_EQ(sim.glints.size(), 6u);
    QTest::mouseRelease(stage, Qt::LeftButton, Qt::NoModifier, QPoint(int(sim.iconCentre.x), int(sim.iconCentre.y)));
    EXPECT_FALSE(sim.isPressing);
    // Nine more frames, 0.15 s, let the press show in the screenshot.
    for (int i = 0; i < 9; ++i, frame += 1.0 / 60) stage->advanceFrame();
    test::saveScreenshot(*controller.window(), "welcome-pressed");
    controller.window()->hide();
    EXPECT_FALSE(stage->isAnimating()) << "no frames while hidden";
    EXPECT_FALSE(controller.view()->isTicking());
}

TEST_F(WelcomeWindow, ReducedMotionStopsTheGlowClock) {
    reduceMotion = true;
    WelcomeController controller(options());
    controller.show();
    // The glows are the only thing the view ticks for, so reduced motion stops its clock
    // altogether. The stage still has cards to pop in and a hand to answer.
    EXPECT_FALSE(controller.view()->isTicking());
    EXPECT_TRUE(controller.view()->stage()->isAnimating()) << "the stage still answers the hand";
}

// Counts the paint events a widget itself receives and keeps the last one's area.
class PaintCounter : public QObject {
public:
    // An event filter sees the events sent to this one widget and not those of its children, so
    // paints of the view and of the stage on top of it are counted apart.
    explicit PaintCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    int count = 0;
    QRegion lastArea;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++count;
            lastArea = static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false passes the event on, so the widget still paints as usual.
        return false;
    }

private:
    QWidget* m_widget;
};

TEST_F(WelcomeWindow, AFrameRepaintsOnlyTheStageAndNothingWhenNothingMoves) {
    // regression: every frame of the stage made the window paint its whole background beneath
    // it, and frames went on painting the same picture at rest.
    clock = 40;
    reduceMotion = true;
    WelcomeController controller(options());
    controller.show();
    WelcomeView* view = controller.view();
    WelcomeStage* stage = view->stage();
    double frame = 0;
    stage->setFrameClock([&] { return frame; });
    PaintCounter viewPaints(view), stagePaints(stage);
    // Runs one frame and, if it asked for any painting, waits until the paint has come, because Qt
    // paints later from the event loop. Without the wait, several frames could melt into one paint
    // and the counts would mean nothing.
    auto nextFrame = [&] {
        frame += 1.0 / 60;
        const int before = stagePaints.count;
        stage->frame();
        if (!stage->lastFrameArea().isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return stagePaints.count > before; }));
        }
    };
    // The first paint covers the newly shown window, so the counting starts after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stagePaints.count > 0; }));
    const int viewPaintsAtShow = viewPaints.count;

    // The cards pop in and settle: the stage paints, the window beneath it does not.
    int frames = 0;
    // The limit of 600 frames, 10 s, ends the loop if the stage never comes to rest; the check on
    // isAnimating below then fails instead of the test hanging.
    for (; stage->isAnimating() && frames < 600; ++frames) nextFrame();
    EXPECT_GT(stagePaints.count, 10);
    EXPECT_EQ(viewPaints.count, viewPaintsAtShow) << "the window never paints beneath the stage";
    EXPECT_FALSE(stage->isAnimating()) << "at rest under reduced motion the frames stop";
    EXPECT_TRUE(stage->lastFrameArea().isEmpty()) << "the last frame found nothing to paint";

    // A frame at rest asks for nothing: the next paint holds only what is asked for after it.
    nextFrame();
    const int painted = stagePaints.count;
    // Qt joins all areas waiting to be painted into one event. Had the frame at rest asked for
    // anything, the painted region would be larger than this single pixel.
    stage->update(QRect(0, 0, 1, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stagePaints.count > painted; }));
    EXPECT_EQ(stagePaints.lastArea, QRegion(0, 0, 1, 1));

    // The hand brings the frames back, and a hovered card lifts: only its part is painted.
    const auto& card = stage->simulation().cards.front();
    QTest::mouseMove(stage, QPoint(int(card.drawnPosition.x), int(card.drawnPosition.y)));
    EXPECT_TRUE(stage->isAnimating());
    nextFrame();
    const QRect lifted = stage->lastFrameArea().boundingRect();
    EXPECT_FALSE(lifted.isEmpty());
    EXPECT_LT(lifted.width() * lifted.height(), stage->width() * stage->height() / 2) << "one lifting card";
}

TEST_F(WelcomeWindow, TheStageLooksTheSameInTheWindowAsOnItsOwn) {
    // regression: cards drawn in bands were clipped by the stage's place in the window, which cut
    // their shadows off on one side.
    clock = 40;
    WelcomeController controller(options());
    controller.show();
    WelcomeView* view = controller.view();
    WelcomeStage* stage = view->stage();
    double frame = 0;
    stage->setFrameClock([&] { return frame; });
    for (int i = 0; i < 100; ++i, frame += 1.0 / 60) stage->advanceFrame();
    // Both pictures are taken with no frame advanced in between, so the cards stand in the same
    // places in each.
    const QImage alone = stage->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage inWindow = controller.window()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(
        QRect(stage->mapTo(controller.window(), QPoint(0, 0)), stage->size()));
    ASSERT_EQ(alone.size(), inWindow.size());
    int differing = 0;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x) {
            const QRgb a = alone.pixel(x, y), b = inWindow.pixel(x, y);
            // Two levels of rounding are let through; a shadow cut off at an edge would differ by
            // more over many pixels.
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2)
                ++differing;
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(WelcomeWindow, TheBackgroundIsDrawnAgainOnlyWhenAGlowReachesAnotherPoint) {
    clock = 40;
    WelcomeController controller(options());
    controller.show();
    WelcomeView* view = controller.view();
    // The first call makes sure that a backdrop exists, so the count read after it is a steady
    // base for the rest.
    view->backdrop();
    const int drawn = view->backdropDraws();
    clock = 40.02; // the glows move by far less than a point
    view->backdrop();
    EXPECT_EQ(view->backdropDraws(), drawn);
    // 20 s later a glow has reached another point, and that costs exactly one drawing.
    clock = 60;
    view->backdrop();
    EXPECT_EQ(view->backdropDraws(), drawn + 1);
    view->setPalette(PluffState::darkPalette());
    view->backdrop();
    EXPECT_EQ(view->backdropDraws(), drawn + 2) << "a new appearance draws it again";
}

TEST_F(WelcomeWindow, TheNoiseBlendsAsQtsOverlayDoes) {
    // The backdrop applies the noise itself; it must look as the overlay blend at the noise's opacity.
    for (bool dark : {false, true}) {
        // The blend takes the opacity as a whole number from 0 to 255, while the painter below
        // takes it as a fraction.
        const int alpha = int(std::lround(WelcomeBackground::noiseOpacity(dark) * 255));
        // Overlay darkens below the middle and lightens above it, so 127 and 128 test both sides
        // of the switch. The noise values span the 96 to 160 that the texture holds.
        for (int d : {0, 1, 40, 127, 128, 200, 254, 255})
            for (int n : {96, 120, 128, 140, 160}) {
                QImage base(1, 1, QImage::Format_RGB32);
                base.fill(QColor(d, d, d));
                QImage noise(1, 1, QImage::Format_RGB32);
                noise.fill(QColor(n, n, n));
                QPainter painter(&base);
                painter.setCompositionMode(QPainter::CompositionMode_Overlay);
                painter.setOpacity(WelcomeBackground::noiseOpacity(dark));
                painter.drawImage(0, 0, noise);
                painter.end();
                // Everything is grey, so the red component stands for all three. One level is
                // allowed for rounding.
                EXPECT_NEAR(WelcomeBackground::noiseBlend(d, n, alpha), qRed(base.pixel(0, 0)), 1)
                    << "component " << d << ", noise " << n << (dark ? ", dark" : ", light");
            }
    }
}

TEST_F(WelcomeWindow, ACutPictureDrawsAsTheWholeOneTurnedAndScaled) {
    // The stage keeps its card and shadow pictures cut to what is not clear in them; drawn at the
    // cut's offset they must land where the whole picture did, smoothed or not.
    for (qreal ratio : {1.0, 2.0}) {
        QImage whole = roundedRectPicture(QSizeF(120, 100), ratio, QRectF(31, 17, 40, 52), QColor(200, 80, 20, 160));
        // A small opaque mark below the half clear rectangle. It ends at 72 and the rectangle
        // starts at 17, which gives the height of 55 expected of the cut.
        QPainter(&whole).fillRect(QRectF(60, 70, 3, 2), QColor(10, 90, 200));
        const WelcomeStage::Sprite cut = WelcomeStage::sprite(whole);
        ASSERT_FALSE(cut.image.isNull());
        EXPECT_EQ(cut.image.size(), QSize(int(40 * ratio) + 4, int(55 * ratio) + 4))
            << "two clear pixels round the last visible ones, at ratio " << ratio;
        // The offset is in points while the clear border is two pixels wide, so at ratio 2 the cut
        // starts only one point further out, at 30 and 16.
        EXPECT_EQ(cut.offset, QPointF(31 - 2 / ratio, 17 - 2 / ratio));
        // The second argument is the highest alpha that still counts as clear. The rectangle has
        // exactly 160 and drops out, which leaves the mark of 3 by 2 points.
        const WelcomeStage::Sprite opaque = WelcomeStage::sprite(whole, 160);
        EXPECT_EQ(opaque.image.size(), QSize(int(3 * ratio) + 4, int(2 * ratio) + 4)) << "only the opaque mark";
        EXPECT_EQ(opaque.offset, QPointF(60 - 2 / ratio, 70 - 2 / ratio));
        for (bool smooth : {false, true}) {
            auto draw = [&](const QImage& picture, QPointF at) {
                QImage canvas(int(160 * ratio), int(160 * ratio), QImage::Format_RGB32);
                canvas.fill(QColor(240, 230, 200));
                canvas.setDevicePixelRatio(ratio);
                QPainter painter(&canvas);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                painter.setOpacity(0.6);
                painter.translate(80, 80);
                painter.rotate(-8);
                painter.scale(1.08, 1.08);
                // (−60, −50) puts the middle of the 120 by 100 picture on the turning point; the
                // cut's offset is added inside the same turned and scaled space.
                painter.drawImage(QPointF(-60, -50) + at, picture);
                painter.end();
                return canvas;
            };
            const int largest = largestDifference(draw(cut.image, cut.offset), draw(whole, QPointF()));
            // Smoothing samples from a grid that starts elsewhere in the cut picture: the fixed-point
            // weights round a level or four apart at sharp edges. A misplaced cut is off by tens.
            EXPECT_LE(largest, smooth ? 6 : 0) << (smooth ? "smoothed" : "not smoothed") << ", ratio " << ratio;
        }
    }
    QImage clear(10, 10, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    // With nothing visible there is nothing to cut, and the result is a null image.
    EXPECT_TRUE(WelcomeStage::sprite(clear).image.isNull());
}

TEST_F(WelcomeWindow, ATurnedShadowLandsWhereTheShadowDrawnTurnedDoes) {
    // The stage keeps each card's wide shadow already turned and scaled and only moves it; it
    // must cover what the shadow drawn under the card's transform does.
    for (qreal ratio : {1.0, 2.0}) {
        const QImage whole = roundedRectPicture(QSizeF(140, 120), ratio, QRectF(32, 30, 70, 50), QColor(115, 56, 0));
        // The blur works in pixels, so its radius grows with the ratio. Alpha values up to 2 count
        // as clear, which trims the faint outer rim of the shadow.
        const WelcomeStage::Sprite shadow = WelcomeStage::sprite(blurredImage(whole, 6 * ratio), 2);
        QTransform turn;
        // Qt applies the later call to a point first, so the picture is scaled and then turned.
        turn.rotate(-8);
        turn.scale(0.87, 0.87);
        const QPointF at(-70, -60), centre(83.3, 91.7);
        const WelcomeStage::Sprite made = WelcomeStage::turned(shadow, at, turn, ratio);
        ASSERT_FALSE(made.image.isNull());
        EXPECT_EQ(made.image.devicePixelRatio(), ratio);
        auto canvas = [&] {
            QImage image(int(180 * ratio), int(180 * ratio), QImage::Format_RGB32);
            image.fill(QColor(250, 225, 170));
            image.setDevicePixelRatio(ratio);
            return image;
        };
        QImage direct = canvas(), moved = canvas();
        {
            QPainter painter(&direct);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(centre);
            // The true adds the turn to the move already set; without it the shadow would be drawn
            // round the canvas corner.
            painter.setTransform(turn, true);
            painter.drawImage(at + shadow.offset, shadow.image);
        }
        {
            QPainter painter(&moved);
            const QPointF to = centre + made.offset;
            // Rounding to whole device pixels, which are half points at ratio 2, lets the finished
            // picture be copied without being smoothed again. It can shift by up to half a pixel
            // each way.
            painter.drawImage(QPointF(std::round(to.x() * ratio) / ratio, std::round(to.y() * ratio) / ratio), made.image);
        }
        const int largest = largestDifference(direct, moved);
        // Moved to whole device pixels and smoothed twice, a soft shadow is off by a few levels at
        // most; one placed wrongly is off by tens.
        EXPECT_LE(largest, 8) << "ratio " << ratio;
    }
}

TEST_F(WelcomeWindow, ScreenshotsLightAndDark) {
    // Run once more with QT_SCALE_FACTOR=2 (a CTest entry does) for the doubled screenshots.
    const std::string scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "@" + qEnvironmentVariable("QT_SCALE_FACTOR").toStdString() + "x" : "";
    for (const auto& [name, palette] : {std::pair{"light", PluffState::lightPalette()}, std::pair{"dark", PluffState::darkPalette()}}) {
        // The palette is set before the controller is made, so the window takes on its colours
        // from the start.
        QApplication::setPalette(palette);
        clock = 40;
        WelcomeController controller(options());
        controller.show();
        WelcomeStage* stage = controller.view()->stage();
        double frame = 0;
        stage->setFrameClock([&] { return frame; });
        for (int i = 0; i < 100; ++i, frame += 1.0 / 60) stage->advanceFrame();
        // The pointer rests on the nearest card, and the 20 frames after it, a third of a second,
        // let that card lift for the picture.
        stage->simulation().pointer = Point{stage->simulation().cards.back().drawnPosition};
        for (int i = 0; i < 20; ++i, frame += 1.0 / 60) stage->advanceFrame();
        test::saveScreenshot(*controller.window(), std::string("welcome-") + name + scale);
        // The stage shows its cards, and the Get Started button its title.
        QWidget& window = *controller.window();
        const QImage shown = test::picture(window);
        // The spread of greys tells a drawn area from an empty one: the plain background alone
        // should vary far less than cards or a title do.
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *stage)), 80) << "the cards show on the stage";
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *controller.view()->getStartedButton())), 80)
            << "Get Started shows";
    }
}

} // namespace
} // namespace pluff

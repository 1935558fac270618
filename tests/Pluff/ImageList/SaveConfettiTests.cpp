// The confetti: the particles and their formulas, and the overlay, the bursts and the emitter on
// the window platform the tests run on (offscreen, or an X server without a compositor).

#include "Pluff/ImageList/SaveConfetti.h"
#include "Pluff/ImageList/Widgets/SaveConfettiWindow.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pluff {
namespace {

// Seed 42 fixes the draw, so the ranges are checked on the same 64 particles in each run. A change
// to the order in which values are drawn gives other particles but must still keep them inside
// these bounds.
TEST(SaveConfetti, ParticlesAreDrawnWithinTheirRanges) {
    ConfettiRandom random(42);
    const auto particles = makeConfettiParticles(random);
    ASSERT_EQ(particles.size(), 64u);
    int circles = 0;
    for (const auto& p : particles) {
        // Speed and angle are worked back from the two velocity components, so their bounds carry
        // a small tolerance for rounding. Values that are drawn directly, such as the width and
        // the spin, are compared without one.
        const double speed = std::hypot(p.velocityX, p.velocityY);
        EXPECT_GE(speed, 380 - 1e-9);
        EXPECT_LE(speed, 720 + 1e-9);
        EXPECT_LT(p.velocityY, 0) << "upward, from up-left to up-right";
        // Screen y grows downward, so upward angles are negative: a velocity of (0, -500) gives
        // -90 degrees, straight up. The allowed fan runs 60 degrees to either side of that.
        const double degrees = std::atan2(p.velocityY, p.velocityX) * 180 / std::numbers::pi;
        EXPECT_GE(degrees, -150 - 1e-6);
        EXPECT_LE(degrees, -30 + 1e-6);
        if (p.shape == ConfettiParticle::Shape::circle) {
            ++circles;
            EXPECT_EQ(p.width, p.height);
            EXPECT_GE(p.width, 4);
            EXPECT_LE(p.width, 7);
        } else {
            EXPECT_GE(p.width, 5);
            EXPECT_LE(p.width, 9);
            // A piece that is no circle is flatter than it is wide: a width of 8 allows heights
            // from 3.6 to 6.4.
            EXPECT_GE(p.height, p.width * 0.45 - 1e-9);
            EXPECT_LE(p.height, p.width * 0.8 + 1e-9);
        }
        EXPECT_GE(p.colorIndex, 0);
        EXPECT_LE(p.colorIndex, 6);
        EXPECT_GE(p.spin, -10);
        EXPECT_LE(p.spin, 10);
        EXPECT_GE(p.wobbleRate, 8);
        EXPECT_LE(p.wobbleRate, 16);
    }
    // The strict bounds make sure that both shapes occurred, so both branches of the loop above
    // were really tested.
    EXPECT_GT(circles, 0);
    EXPECT_LT(circles, 64);

    // The repeat needs a new generator started from the same seed. Particle 17 is compared and not
    // the first, so two sequences that drift apart after a few draws would also be noticed.
    ConfettiRandom again(42);
    EXPECT_EQ(makeConfettiParticles(again)[17].velocityX, particles[17].velocityX) << "a seed repeats the burst";
}

TEST(SaveConfetti, PaletteScalesTheAccentAndCapsAtOne) {
    // Hue, saturation and brightness of the accent. The first colour's saturation becomes 0.9 ×
    // 0.35 = 0.315 and its brightness would be 1.0925 before the cap; the last one's brightness is
    // 0.95 × 0.55 = 0.5225. The hue passes through unchanged.
    const auto colors = confettiPalette({0.6, 0.9, 0.95});
    EXPECT_DOUBLE_EQ(colors[0].saturation, 0.9 * 0.35);
    EXPECT_DOUBLE_EQ(colors[0].brightness, 1.0) << "0.95 × 1.15 is capped";
    EXPECT_DOUBLE_EQ(colors[3].saturation, 0.9);
    EXPECT_DOUBLE_EQ(colors[6].brightness, 0.95 * 0.55);
    for (const auto& c : colors) EXPECT_EQ(c.hue, 0.6);
}

TEST(SaveConfetti, PosesFollowTheElapsedTimeAlone) {
    ConfettiParticle p;
    p.velocityX = 100;
    p.velocityY = -500;
    p.spin = 2;
    p.initialRotation = 1;
    p.wobbleRate = 10;
    p.wobblePhase = std::numbers::pi / 2; // cos = 0 at t = 0: the flip's floor
    const auto start = confettiPose(p, 50, 60, 0);
    ASSERT_TRUE(start);
    EXPECT_DOUBLE_EQ(start->x, 50);
    EXPECT_DOUBLE_EQ(start->y, 60);
    EXPECT_DOUBLE_EQ(start->rotation, 1);
    EXPECT_DOUBLE_EQ(start->scaleX, 0.15);
    EXPECT_EQ(start->opacity, 1);

    const auto later = confettiPose(p, 50, 60, 1);
    // Drag shrinks the launch velocity by e^(-1.8t), so the distance after one second is the
    // velocity times the integral k, about 0.464. That gives x ≈ 96.4. For y the launch lifts by
    // about 232 while the fall adds 450, so the particle is already below its start, at about 278.
    const double k = (1 - std::exp(-1.8)) / 1.8;
    EXPECT_DOUBLE_EQ(later->x, 50 + 100 * k);
    EXPECT_DOUBLE_EQ(later->y, 60 - 500 * k + 450);
    EXPECT_NEAR(confettiOpacity(1.32), 1.0, 1e-12) << "60 % of the life";
    // The fade starts at 60 % of the 2.2 seconds of life. 1.76 s is 80 %, half-way through what
    // remains, so half the opacity is left.
    EXPECT_NEAR(confettiOpacity(1.76), 0.5, 1e-12);

    const auto end = confettiPose(p, 0, 0, 2.2);
    ASSERT_TRUE(end) << "still drawn at 2.2 s";
    EXPECT_NEAR(end->opacity, 0, 1e-12);
    // The life is closed at both ends: 0 and 2.2 still give a pose, while times just outside give
    // none. A caller must therefore test the result before it reads it.
    EXPECT_FALSE(confettiPose(p, 0, 0, 2.2001));
    EXPECT_FALSE(confettiPose(p, 0, 0, -0.01));
}

// A window with a button, and a controller on a clock and removal queue of the test's own.
struct Stage {
    // Declared first, because members are initialised in order and the application object has to
    // exist before the window and the button are built. The comma operator only turns the call
    // into an initialiser.
    bool appReady = (test::widgetsApp(), true);
    double clock = 0;
    // Delayed actions are kept here with their delay and not timed. A test runs one by calling its
    // second part, so no test waits for real seconds.
    std::vector<std::pair<double, std::function<void()>>> removals;
    std::optional<bool> compositor = false; // none: ask the X server
    // The lambda runs at once, during member initialisation, so the members it uses stand above
    // the controller. The callbacks hold this and read the members when they are called: setting
    // clock moves the controller's time, and a Stage must not be moved to another address.
    SaveConfettiWindowController controller{[this] {
        SaveConfettiWindowController::Options options;
        if (compositor) options.hasCompositor = [this] { return *compositor; };
        options.seed = 7;
        options.clock = [this] { return clock; };
        options.after = [this](double seconds, std::function<void()> action) {
            removals.emplace_back(seconds, std::move(action));
        };
        options.accent = [] { return QColor(0, 122, 255); };
        return options;
    }()};
    QWidget window;
    // The window's layout reparents the button to the window in the constructor, which then owns
    // and deletes it.
    QPushButton* button = new QPushButton("Export Images");

    Stage() {
        window.setObjectName("main");
        window.setAutoFillBackground(true);
        window.setPalette(QPalette(QColor(240, 240, 240)));
        auto* layout = new QVBoxLayout(&window);
        layout->addStretch();
        layout->addWidget(button);
        window.resize(480, 360);
        window.show();
        // Tests read the button's centre straight after construction, which needs its final place
        // in the layout.
        test::settleLayout(window);
    }
    // In global screen coordinates, as launchBurst is given them. Tests map the point back into
    // the window or the screen to check a burst's origin.
    QPoint buttonCentre() const { return button->mapToGlobal(button->rect().center()); }
};

// Compares only the area that both images share. Rows or columns that one image has alone are not
// counted, and a null image gives 0.
int changedPixels(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
        for (int x = 0; x < a.width() && x < b.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

TEST(SaveConfetti, WithoutACompositorALayerOverTheWindowTakesNoClicks) {
    Stage s;
    s.compositor.reset(); // the real question: offscreen and a bare X server have no compositor
    const QImage before = s.window.grab().toImage();
    // Only a real X server has a screen worth comparing. On other platforms screenBefore stays
    // null and the block on the outside pixels is skipped.
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const QImage screenBefore = onX11 ? s.window.screen()->grabWindow(0).toImage() : QImage();
    s.controller.launchBurst(1, s.button, s.buttonCentre());
    ASSERT_EQ(s.controller.bursts().size(), 1u);
    const ConfettiBurst& burst = s.controller.bursts()[0];
    EXPECT_EQ(burst.particles.size(), 64u);
    // The layer fills the window, so the origin is in window coordinates here. With an overlay
    // over the whole screen it is relative to the screen instead.
    EXPECT_EQ(burst.origin, QPointF(s.window.mapFromGlobal(s.buttonCentre())));
    QWidget* overlay = s.controller.overlay();
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(s.controller.overlayIsWindow());
    EXPECT_FALSE(overlay->isWindow()) << "no window over the screen";
    EXPECT_EQ(overlay->window(), &s.window);
    EXPECT_EQ(overlay->geometry(), s.window.rect());
    EXPECT_TRUE(s.controller.isTicking());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_NE(top->objectName(), "pluff-confetti") << "no screen-wide window";
    // childAt passes over widgets that are transparent for mouse events, so finding the button
    // below the layer shows that a click would reach it too.
    EXPECT_EQ(s.window.childAt(s.window.mapFromGlobal(s.buttonCentre())), s.button) << "clicks pass through";

    // Poses follow the clock alone, so moving it and repainting puts the particles half a second
    // into their flight without waiting.
    s.clock = 0.5;
    s.window.repaint();
    const QImage during = s.window.grab().toImage();
    EXPECT_GT(changedPixels(before, during), 200) << "particles are drawn inside the window";
    if (onX11) {
        // On a real X server: nothing outside the window changed, so no window covers the screen.
        test::runEventsFor(std::chrono::milliseconds(100));
        const QImage screenDuring = s.window.screen()->grabWindow(0).toImage();
        screenDuring.save(QString::fromStdString((test::outputDir() / "confetti-screen.png").string()));
        QImage outsideBefore = screenBefore, outsideDuring = screenDuring;
        // Both copies get the same white block over the window and its frame, so that any
        // difference still counted lies outside. Painting detaches the copies, and the two grabs
        // stay as they were.
        QPainter(&outsideBefore).fillRect(s.window.frameGeometry(), Qt::white);
        QPainter(&outsideDuring).fillRect(s.window.frameGeometry(), Qt::white);
        EXPECT_EQ(changedPixels(outsideBefore, outsideDuring), 0);
    }
    test::saveScreenshot(s.window, "confetti-at-half-a-second");

    // One burst queues one removal, a tenth of a second after the 2.2 s of life, when the
    // particles are no longer drawn. Running it by hand stands for that time passing.
    ASSERT_EQ(s.removals.size(), 1u);
    EXPECT_DOUBLE_EQ(s.removals[0].first, 2.3);
    s.removals[0].second();
    EXPECT_TRUE(s.controller.bursts().empty());
    EXPECT_FALSE(s.controller.isTicking()) << "no timer while no burst lives";
    EXPECT_FALSE(overlay->isVisible());
}

TEST(SaveConfetti, WithACompositorAWindowOverTheScreenThatTakesNothing) {
    Stage s;
    s.compositor = true;
    s.controller.launchBurst(1, s.button, s.buttonCentre());
    QWidget* overlay = s.controller.overlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(s.controller.overlayIsWindow());
    EXPECT_TRUE(overlay->isWindow());
    EXPECT_EQ(overlay->geometry(), s.window.screen()->geometry()) << "the whole screen, not the work area";
    const Qt::WindowFlags flags = overlay->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));
    ASSERT_TRUE(overlay->windowHandle());
    EXPECT_EQ(overlay->windowHandle()->transientParent(), s.window.windowHandle()) << "kept above its window";
    // The overlay begins at the screen's top left, which need not be (0, 0). On a screen starting
    // at (1920, 0), a button centre at (2000, 300) becomes (80, 300).
    EXPECT_EQ(s.controller.bursts()[0].origin, QPointF(s.buttonCentre() - s.window.screen()->geometry().topLeft()));
    s.removals[0].second();
    EXPECT_FALSE(overlay->isVisible());
    // The hidden overlay is kept for later bursts, so its tie to the window has to be undone with
    // the last one.
    EXPECT_FALSE(overlay->windowHandle()->transientParent());
}

TEST(SaveConfetti, OneBurstPerIdentifierAndTheLayerStaysForTheLaterOne) {
    Stage s;
    s.controller.launchBurst(1, s.button, s.buttonCentre());
    s.controller.launchBurst(1, s.button, s.buttonCentre()); // a second emitter, same identifier
    EXPECT_EQ(s.controller.bursts().size(), 1u);
    s.clock = 1;
    s.controller.launchBurst(2, s.button, s.buttonCentre());
    ASSERT_EQ(s.controller.bursts().size(), 2u);
    // The repeated launch queued no removal of its own: entry 0 belongs to burst 1 and entry 1 to
    // burst 2. The indices used here rely on that.
    s.removals[0].second();
    EXPECT_EQ(s.controller.bursts().size(), 1u);
    EXPECT_TRUE(s.controller.overlay()->isVisible());
    s.removals[1].second();
    EXPECT_FALSE(s.controller.overlay()->isVisible());

    QWidget other;
    auto* otherButton = new QPushButton("Export", &other);
    other.resize(200, 100);
    other.show();
    s.controller.launchBurst(3, otherButton, otherButton->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(s.controller.overlay()->window(), &other) << "the layer moves to the new window";
    // Run while the other window still exists. Locals are destroyed in reverse order, so that
    // window goes before the stage and its controller.
    s.removals[2].second();
}

TEST(SaveConfetti, EmitterCelebratesOnlyNewIdentifiersWhileAllowed) {
    Stage s;
    bool enabled = true;
    std::optional<QPointF> click;
    // Made with identifier 3 already present. The two callbacks read the locals by reference, so
    // the test can change the press point and the switch between updates.
    SaveConfettiEmitter emitter(*s.button, 3, [&] { return click; }, [&] { return enabled; }, &s.controller);
    emitter.update(3);
    // An update only queues its launch, so an empty burst list means something only after the
    // queued calls have run.
    ASSERT_TRUE(test::runQueuedCalls(emitter));
    EXPECT_TRUE(s.controller.bursts().empty()) << "present when the emitter was made";

    // Identifier 4 arrives while the switch is off and is used up by that. Sending it again with
    // the switch on must not bring the burst after all.
    enabled = false;
    emitter.update(4);
    enabled = true;
    emitter.update(4);
    ASSERT_TRUE(test::runQueuedCalls(emitter));
    EXPECT_TRUE(s.controller.bursts().empty()) << "switched off: used up, not replayed";

    emitter.update(5);
    EXPECT_TRUE(s.controller.bursts().empty()) << "launched on the next turn";
    ASSERT_TRUE(test::runQueuedCalls(emitter));
    ASSERT_EQ(s.controller.bursts().size(), 1u);
    // The QRectF centre can lie between pixels while the launch may use whole ones, hence the
    // allowance of one pixel.
    const QPointF centre = s.button->mapTo(&s.window, QRectF(s.button->rect()).center());
    EXPECT_LE((s.controller.bursts()[0].origin - centre).manhattanLength(), 1.0)
        << "no press point: the button's centre";

    // The press point is in the button's own coordinates and has to be mapped into the window.
    click = QPointF(12, 7);
    emitter.update(6);
    ASSERT_TRUE(test::runQueuedCalls(emitter));
    ASSERT_EQ(s.controller.bursts().size(), 2u);
    EXPECT_EQ(s.controller.bursts()[1].origin, QPointF(s.button->mapTo(&s.window, QPoint(12, 7))));

    // Identifier 7 launches nothing but still counts as seen, so showing the button again later
    // would not set off a late burst for it.
    s.button->hide();
    emitter.update(7);
    ASSERT_TRUE(test::runQueuedCalls(emitter));
    EXPECT_EQ(s.controller.bursts().size(), 2u) << "a view in no shown window launches nothing";
    EXPECT_EQ(emitter.lastBurstID(), 7);
}

} // namespace
} // namespace pluff

/*
 * Checks how a zoom state turns steps, anchored zooms, keys, drags and wheel turns into a scale
 * and a pan. An empty scale means fit, where the pan stays at zero; a set scale is a factor on the
 * image's pixels. The first tests call the state directly after giving it view, pixel and fit
 * sizes. The later ones send Qt events to a real window and read back what the state made of them,
 * which needs a model with a current item.
 */
#include "Pluff/Preview/Widgets/PreviewZoom.h"

#include "Pluff/Model/Model.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

// A zoom state over a view of 1000 × 800 showing a 4000 × 2000 image.
void wideImage(PreviewZoom& zoom, double fitScale) {
    zoom.setViewSize({1000, 800});
    zoom.setPixelSize({4000, 2000});
    zoom.setFitScale(fitScale);
    // At a fit scale of 0.2 the content is 800 × 400, smaller than the view on both axes.
    zoom.setContentSize(QSizeF(4000, 2000) * fitScale);
}

// One zoom step: the fit scale and the current scale it starts from, its direction, and the scale
// it must end on. An empty `scale` starts from fit.
struct StepCase {
    const char* name;
    double fitScale;
    std::optional<double> scale;
    bool zoomIn;
    std::optional<double> expected; // none: fit
};

class ZoomSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(ZoomSteps, GoToTheNextLevel) {
    const auto& c = GetParam();
    test::widgetsApp();
    PreviewZoom zoom;
    zoom.setViewSize({1000, 800});
    zoom.setPixelSize({4000, 2000});
    zoom.setFitScale(c.fitScale);
    zoom.setScale(c.scale);
    c.zoomIn ? zoom.zoomIn() : zoom.zoomOut();
    EXPECT_EQ(zoom.scale(), c.expected);
    // Back in fit the image is centred, so no pan may remain.
    if (!c.expected) {
        EXPECT_EQ(zoom.pan(), QSizeF(0, 0));
    }
}

// From a fit of 0.4 the next level up is 0.5, and below 2 comes 1.5. The steps stop at 8, so a fit
// scale of 9 leaves nothing to zoom in to. Going out from 0.67 with a fit of 0.5 reaches the fit
// level itself, which must be stored as fit and not as a scale of 0.5.
INSTANTIATE_TEST_SUITE_P(
    Preview, ZoomSteps,
    ::testing::Values(StepCase{"in_from_fit_0_4", 0.4, std::nullopt, true, 0.5},
                      StepCase{"in_at_8_stays", 0.1, 8, true, 8},
                      StepCase{"out_at_0_25_with_fit_0_1_is_fit", 0.1, 0.25, false, std::nullopt},
                      StepCase{"out_from_2", 0.1, 2, false, 1.5},
                      StepCase{"fit_above_8_never_zooms", 9, std::nullopt, true, std::nullopt},
                      StepCase{"out_to_fit_level_is_fit", 0.5, 0.67, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Anchor and pan are both measured from the view's centre. The point 100 to the right lies 100
// from the image's centre at scale 1 and 200 from it at scale 2, so the image has to move by 100 −
// 200 = −100 to keep it in place.
TEST(PreviewZoom, ZoomKeepsTheImagePointUnderTheAnchor) {
    test::widgetsApp();
    PreviewZoom zoom;
    wideImage(zoom, 0.2);
    zoom.setScale(1);
    zoom.setContentSize({4000, 2000});
    zoom.zoomTo(2, QPointF(100, 0));
    EXPECT_EQ(zoom.scale(), 2);
    EXPECT_EQ(zoom.pan(), QSizeF(-100, 0));
    EXPECT_EQ(zoom.contentSize(), QSizeF(8000, 4000));
}

TEST(PreviewZoom, PanStaysWithinTheMargin) {
    test::widgetsApp();
    PreviewZoom zoom;
    wideImage(zoom, 0.2);
    zoom.zoomTo(1, {});
    zoom.panBy({5000, -5000});
    // The limit on each side is half of what overflows the view plus a margin of 20: 1500 + 20 =
    // 1520 across and 600 + 20 = 620 down. The pan of 5000 is cut to these, keeping its sign.
    EXPECT_EQ(zoom.pan(), QSizeF((4000 - 1000) / 2 + 20, -((2000 - 800) / 2 + 20)));
    // Content smaller than the view: no pan at all.
    zoom.setContentSize({500, 300});
    zoom.clampPan();
    EXPECT_EQ(zoom.pan(), QSizeF(0, 0));
    zoom.zoomToFit();
    zoom.panBy({10, 10});
    EXPECT_EQ(zoom.pan(), QSizeF(0, 0)) << "no panning in fit";
}

// regression: a pane too small to fit the image (fit scale 0) divided by zero.
TEST(PreviewZoom, ATinyPaneZoomsWithoutLosingThePan) {
    test::widgetsApp();
    PreviewZoom zoom;
    zoom.setViewSize({40, 40});
    zoom.setPixelSize({2000, 1000});
    zoom.setFitScale(0);
    zoom.zoomIn();
    // An empty scale would mean the step was refused; the assert also guards the dereference
    // below.
    ASSERT_TRUE(zoom.scale());
    EXPECT_EQ(*zoom.scale(), 0.25);
    // A scale ratio taken against 0 would give infinity or NaN here, and isfinite rejects both.
    EXPECT_TRUE(std::isfinite(zoom.pan().width()) && std::isfinite(zoom.pan().height()));
}

// A window with a preview stand-in, a text field and a zoom state that watches the input.
struct Watched {
    // Declared first because members are initialised in this order, and Qt needs the application
    // before any widget is constructed.
    QApplication& app = test::widgetsApp();
    test::ScratchDir dir;
    std::unique_ptr<Model> model;
    QWidget window;
    QWidget* preview;
    QLineEdit* field;
    // Declared last and so destroyed first, while the model and the preview handed to it still
    // exist.
    PreviewZoom zoom{true};
    Watched() {
        test::widgetsApp();
        Model::Options options;
        // Presets and settings live in the scratch directory, so a test neither reads nor changes
        // those of the user.
        options.presetsFile = dir / "presets.json";
        options.settings = std::make_shared<QSettings>(QString::fromStdString((dir / "s.conf").string()),
                                                       QSettings::NativeFormat);
        model = std::make_unique<Model>(std::move(options));
        auto* layout = new QVBoxLayout(&window);
        preview = new QWidget(&window);
        preview->setMinimumSize(400, 300);
        field = new QLineEdit(&window);
        layout->addWidget(preview);
        layout->addWidget(field);
        zoom.setModel(model.get());
        zoom.setHoverView(preview);
        zoom.setViewSize({400, 300});
        zoom.setPixelSize({4000, 3000});
        // Below 0.25, so that one step in from fit lands on 0.25.
        zoom.setFitScale(0.09);
        window.show();
        QApplication::setActiveWindow(&window);
        // Lets the showing and activation of the window be handled before a test sends input.
        test::widgetsApp().processEvents();
    }
    void select() {
        auto item = Item::make(VolatileFileURL::makeScratch("jpg"));
        model->enqueueImportedItem(item);
        model->flushImportedItems();
        model->setItem(item);
    }
    // Sends the wheel event straight to the preview, so its effect can be checked on return. A
    // null `pixel` stands for a mouse that reports only notches, where an angle of 120 is one
    // notch.
    void wheel(Qt::KeyboardModifiers modifiers, QPoint pixel, QPoint angle) {
        const QPointF local(200, 150);
        QWheelEvent event(local, preview->mapToGlobal(local), pixel, angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview, &event);
    }
};

TEST(PreviewZoom, CtrlEqualsZoomsOnlyWithACurrentImage) {
    Watched w;
    QTest::keyClick(w.preview, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_FALSE(w.zoom.scale()) << "no image";
    w.select();
    QTest::keyClick(w.preview, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(w.zoom.scale(), 0.25) << "one press, one step";
}

// An image is current here, so the window is the only thing that can keep the key from zooming.
TEST(PreviewZoom, KeysInAnotherWindowNeverZoom) {
    Watched w;
    w.select();
    QWidget other;
    auto* otherField = new QLineEdit(&other);
    other.show();
    QTest::keyClick(otherField, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_FALSE(w.zoom.scale());
}

TEST(PreviewZoom, SpaceDragPansTheZoomedImage) {
    Watched w;
    w.select();
    w.zoom.zoomTo(1, {});
    // Set by hand, as the test moves no real pointer over the preview.
    w.zoom.setPointerInside(true);
    w.field->clearFocus();
    // Pressed without a release, so that Space is held throughout the drag. The pointer then goes
    // from (100, 100) to (130, 90), and the pan follows it one to one.
    QTest::keyPress(w.preview, Qt::Key_Space);
    EXPECT_TRUE(w.zoom.spaceHeld());
    QTest::mousePress(w.preview, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(w.preview, QPoint(130, 90));
    QTest::mouseRelease(w.preview, Qt::LeftButton, {}, QPoint(130, 90));
    EXPECT_EQ(w.zoom.pan(), QSizeF(30, -10));
    QTest::keyRelease(w.preview, Qt::Key_Space);
    EXPECT_FALSE(w.zoom.spaceHeld());
}

TEST(PreviewZoom, SpaceTypedInAFocusedFieldStaysThere) {
    Watched w;
    w.select();
    w.zoom.setPointerInside(true);
    w.field->setFocus();
    QTest::keyClicks(w.field, "a b");
    EXPECT_EQ(w.field->text(), "a b");
    EXPECT_FALSE(w.zoom.spaceHeld());
    EXPECT_TRUE(w.field->hasFocus()) << "Space never ends a text edit";
    // A click on the preview does end it.
    QTest::mouseClick(w.preview, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(w.field->hasFocus());
}

// The scale grows by the exponential of the delta: a notch gives exp(0.08), about 1.083, and one
// pixel gives exp(0.01), about 1.010. When both deltas are present the pixels win. Each part
// starts again from scale 1 so the factors do not multiply up.
TEST(PreviewZoom, AltWheelZoomsByTheNotchOrThePixels) {
    Watched w;
    w.select();
    w.zoom.setPointerInside(true);
    w.zoom.setScale(1);
    w.wheel(Qt::AltModifier, {}, QPoint(0, 120));
    ASSERT_TRUE(w.zoom.scale());
    EXPECT_NEAR(*w.zoom.scale(), std::exp(0.08), 1e-9) << "a wheel notch";
    w.zoom.setScale(1);
    w.wheel(Qt::AltModifier, QPoint(0, 1), QPoint(0, 120));
    EXPECT_NEAR(*w.zoom.scale(), std::exp(0.01), 1e-9) << "a precise delta of 1";
    // Some platforms send Alt+wheel sideways.
    w.zoom.setScale(1);
    w.wheel(Qt::AltModifier, {}, QPoint(120, 0));
    EXPECT_NEAR(*w.zoom.scale(), std::exp(0.08), 1e-9);
}

TEST(PreviewZoom, APlainWheelPansOnlyWhileZoomed) {
    Watched w;
    w.select();
    w.zoom.setPointerInside(true);
    w.wheel(Qt::NoModifier, QPoint(0, 30), QPoint(0, 120));
    EXPECT_EQ(w.zoom.pan(), QSizeF(0, 0));
    w.zoom.zoomTo(1, {});
    // The same event that did nothing in fit now pans by its pixel delta, not by its angle of 120.
    w.wheel(Qt::NoModifier, QPoint(0, 30), QPoint(0, 120));
    EXPECT_EQ(w.zoom.pan(), QSizeF(0, 30));
}

} // namespace
} // namespace pluff

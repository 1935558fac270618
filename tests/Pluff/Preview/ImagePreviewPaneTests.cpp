/*
 * Drives the preview pane through real widget events and checks its split, labels, fades, zoom,
 * crop editor and highlighter. The tests share one fixture that owns the model, defaults and zoom,
 * and that stores settings in a scratch directory. Most use a fake renderer whose gates hold
 * renders back, while the screenshot tests use the application's own renderer with analysers that
 * find nothing. A typical test adds an item, makes it current, runs the event loop until its
 * render has settled, and only then measures. Animations are paused and stepped by setting their
 * time, so the results don't depend on how fast the machine is. The crop and redact editor states
 * and the effect resolver are global to the process, so a test that changes them has to leave them
 * reset.
 */
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"

#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectEdits.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/PreviewCropEditorState.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/CropEditor.h"
#include "Pluff/Preview/Widgets/HUDViews.h"
#include "Pluff/Preview/Widgets/PreviewCropHUD.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Pluff/Params/FakePacks.h"
#include "tests/Pluff/Preview/PreviewFakes.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include "PluffCore/Base/Values.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

using namespace std::chrono_literals;

// Answers each analysis with a value-initialised result, so the real renderer can run while
// nothing it draws depends on what a detector would find in the generated picture.
class NoAnalysers final : public ItemAnalysers {
public:
    // The parameters stay unnamed because the answer doesn't depend on the file or on the limits
    // passed in.
    RotationAnalysis analyzeRotation(const std::filesystem::path&) override { return {}; }
    StraightenAnalysis analyzeStraighten(const std::filesystem::path&, int) override { return {}; }
    CropAnalysis analyzeCropSubjects(const std::filesystem::path&, int, double) override { return {}; }
    RedactAnalysis detectRedactions(const std::filesystem::path&, int, double, bool) override { return {}; }
};

// A harbour at dusk, roughly: a sky gradient, a sun, water with stripes; 3000 × 2000 as a camera
// JPEG would be, named like a phone's file.
std::shared_ptr<Item> photoItem() {
    // A function-local static is built on the first call only, so later calls reuse the encoded
    // bytes and the 3000 × 2000 picture is drawn and compressed once per process.
    static const Bytes jpeg = [] {
        const Image picture = test::makeImage(3000, 2000, [](std::int64_t x, std::int64_t y) -> test::Rgba {
            const double dx = x - 2100.0, dy = y - 700.0;
            // The squared distance is compared with the squared radius, which gives a disc of
            // radius 260 around (2100, 700) without taking a root.
            if (dx * dx + dy * dy < 260.0 * 260.0) return {255, 214, 90, 255};
            // The sky covers rows 0 to 1199, and its gradients stay within a byte: at y = 1199 the
            // integer divisions give 40 + 149 = 189, 90 + 59 = 149 and 200 - 99 = 101.
            if (y < 1200) return {std::uint8_t(40 + y / 8), std::uint8_t(90 + y / 20), std::uint8_t(200 - y / 12), 255};
            // Each band is 40 rows high: y / 40 is 30 for rows 1200 to 1239, which is even and so
            // a lighter stripe, then 31 for the next 40 rows, which is darker.
            const bool stripe = (y / 40) % 2 == 0;
            return {std::uint8_t(20 + x / 60), std::uint8_t(stripe ? 110 : 80), std::uint8_t(stripe ? 150 : 120), 255};
        });
        CompressionParams params;
        params.quality = 0.9;
        return encodeImage(picture, params, {});
    }();
    // The source path only gives the item its name. The picture's bytes go to the item's temporary
    // file, so nothing has to exist at that path.
    auto item = Item::make(VolatileFileURL::makeForSource("/home/me/Pictures/IMG_2041.JPG"));
    test::writeFile(item->volatileURL()->tmpURL(), std::string(jpeg.begin(), jpeg.end()));
    return item;
}

// Holds what a pane or window needs, in an order that matters: members are destroyed in reverse,
// so the state goes before the defaults it refers to, and the scratch directory goes last. A test
// declares its Preview before its panes and windows, since those keep working with these objects
// until they are destroyed.
struct Preview {
    test::ScratchDir dir;
    // One QSettings object is shared by the model, the defaults and the tests' SettingsText, so
    // they all work on the same scratch file and not on the user's own settings.
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    std::unique_ptr<Model> model;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PluffState> state;
    PreviewZoom zoom;
    // Shared ownership lets a test go on adjusting the fake's output and gates after the pane has
    // received it as its renderer.
    std::shared_ptr<test::FakePreviewRenderer> fake = std::make_shared<test::FakePreviewRenderer>();

    // The application object has to exist before any widget is made, so it is requested first; the
    // model and the defaults then get the same settings object.
    Preview() {
        test::widgetsApp();
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        model = std::make_unique<Model>(std::move(options));
        defaults = std::make_unique<UserDefaults>(settings);
        state = std::make_unique<PluffState>(*defaults, nullptr);
    }
    // A test that stops early at a failed ASSERT may leave a gate closed. Opening both lets held
    // renders finish before the members go. The palette belongs to the whole application, so it is
    // put back to the default for the tests that follow.
    ~Preview() {
        fake->originals.open();
        fake->renders.open();
        QApplication::setPalette(QPalette());
    }
    // The theme has to be stored first, because applyInterfaceTheme takes no argument and works
    // from what the defaults hold.
    void setDark(bool dark) {
        storeInterfaceTheme(*defaults, dark ? InterfaceTheme::dark : InterfaceTheme::light);
        state->applyInterfaceTheme();
    }
    // The window gets plain pointers to the fixture's members and owns none of them, so it has to
    // be destroyed before the Preview.
    MainWindow::Parts parts(std::shared_ptr<PreviewRenderer> renderer) {
        return {model.get(), defaults.get(), state.get(), &zoom, std::move(renderer)};
    }
    // The pane is shown as well as sized, since a hidden pane skips its animations and jumps
    // straight to the end value.
    std::unique_ptr<ImagePreviewPane> pane(QSize size) {
        auto made = std::make_unique<ImagePreviewPane>(*model, *defaults, *state, zoom, fake);
        made->resize(size);
        made->show();
        return made;
    }
    // The default argument is evaluated anew for each call, so two calls without an argument add
    // two different items. Flushing puts the queued item into the model before returning. The item
    // doesn't become the current one here; the tests do that with setItem.
    std::shared_ptr<Item> addItem(std::shared_ptr<Item> item = Item::make(VolatileFileURL::makeScratch("jpg"))) {
        model->enqueueImportedItem(item);
        model->flushImportedItems();
        return item;
    }
    // Checking the shown item alone would not do: on a switch the before picture appears while the
    // new item's render is still going on. The render also has to be current for the item and
    // finished.
    static bool settled(const ImagePreviewPane& pane, const Item& item) {
        const auto& s = pane.renderState();
        // A slow render's veil fades out after the render ends.
        return s.shownItem() && s.shownItem()->id() == item.id() && s.isRenderCurrent(item) && !s.rendering() &&
               !pane.busyFade().isRunning();
    }
};

// Needs a settled pane, because renderedBytes is dereferenced without a check. A failing ASSERT in
// here leaves only this helper, and the calling test carries on.
void expectScreenshotMatchesState(MainWindow& window, const Item& item, const std::string& name) {
    ImagePreviewPane& pane = *window.preview();
    const QRectF rect = pane.imageRect();
    // The photo is 3000 × 2000, so its frame has to keep 3000 / 2000 = 1.5 at whatever size it is
    // drawn.
    EXPECT_NEAR(rect.width() / rect.height(), 1.5, 0.01);
    EXPECT_NEAR(rect.center().x(), pane.width() / 2.0, 0.5);
    const auto after = pane.afterLabel(item);
    // An ASSERT and not an EXPECT, since the next lines index the three segments.
    ASSERT_EQ(after.segments.size(), 3);
    EXPECT_EQ(after.segments[0], "After");
    EXPECT_EQ(after.segments[1], "JPEG");
    EXPECT_EQ(after.segments[2].toStdString(), binaryString(std::int64_t(*pane.renderState().renderedBytes())));
    EXPECT_EQ(after.detail, QString::fromUtf8("3000×2000"));
    const auto before = pane.beforeLabel(item);
    EXPECT_EQ(before.segments, (QStringList{"Before", "JPEG", QString::fromStdString(binaryString(std::int64_t(item.fileSize())))}));
    EXPECT_EQ(before.detail, QString::fromUtf8("3000×2000"));
    EXPECT_EQ(pane.labelPlacement(), SplitLabelPlacement::onImage);
    // At a ratio of 2 the name gets \"@2x\" added, so the run at double scale doesn't overwrite
    // the pictures of the ordinary run.
    const double ratio = pane.devicePixelRatioF();
    test::saveScreenshot(window, name + (ratio > 1 ? "@" + std::to_string(int(ratio)) + "x" : std::string()));
}

// The whole window offscreen at 1280 × 800 with a generated photo: the split in the middle of the
// image, the handle on it, the labels on the image; light and dark. Run again at QT_SCALE_FACTOR=2
// (a CTest entry of its own) for the sharp drawing at twice the pixels.
TEST(ImagePreviewPane, ScreenshotsOfTheSplitPreview) {
    Preview p;
    ProcessParams settings;
    settings.adjustments.setMonochrome(1);
    // The settings are stored before the window is made, so its first render already uses them.
    // Full monochrome makes the two sides of the split easy to tell apart in the screenshots.
    SettingsText(*p.settings).store(settings);
    for (bool dark : {false, true}) {
        p.setDark(dark);
        // Each appearance gets a new window, while the model, zoom and defaults of the fixture are
        // carried over from one pass to the next.
        MainWindow window(p.parts(makeApplicationPreviewRenderer(std::make_shared<NoAnalysers>())));
        window.resize(1280, 800);
        window.show();
        auto item = p.addItem(photoItem());
        p.model->setItem(item);
        ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*window.preview(), *item); }, 60s));
        // The picture held for display is shrunk from 3000 to 2400 wide, yet the labels checked
        // below still say 3000×2000: they give the file's size and not that of the loaded picture.
        EXPECT_EQ(window.preview()->renderState().original()->width(), 2400) << "shrunk on load";
        expectScreenshotMatchesState(window, *item, dark ? "preview-split-dark" : "preview-split-light");
        // The backdrop of the dark appearance, away from its grid lines (every 20 points from the
        // top left, so the pane's height does not move them under the point).
        const QImage shot = window.preview()->grab().toImage();
        if (dark) {
            EXPECT_EQ(shot.pixelColor(3, 3).rgb(), QColor(43, 43, 45).rgb());
        }
        // The model outlives the window, so the list is emptied to let the second pass start
        // without the first pass's item.
        p.model->removeAllItems(false);
    }
}

// A picture smaller than the frame is enlarged on both sides of the split alike: the before side
// reaches the frame's edges as the after side does, instead of keeping its own pixel size in the
// middle of the backdrop. Run again at QT_SCALE_FACTOR=2 with the screenshots.
TEST(ImagePreviewPane, ASmallPictureFillsTheFrameOnTheBeforeSideToo) {
    Preview p;
    // One flat colour fills the picture, so a pixel close to it belongs to the picture and the
    // frame's edges can be found by colour alone.
    const test::Rgba orange{230, 120, 40, 255};
    const Bytes jpeg = encodeImage(test::solidImage(240, 180, orange), CompressionParams{}, {});
    auto item = Item::make(VolatileFileURL::makeForSource("/home/me/Pictures/DSC_0012.JPG"));
    test::writeFile(item->volatileURL()->tmpURL(), std::string(jpeg.begin(), jpeg.end()));
    ImagePreviewPane pane(*p.model, *p.defaults, *p.state, p.zoom,
                          makeApplicationPreviewRenderer(std::make_shared<NoAnalysers>()));
    // Chosen so the picture is more than doubled: a frame 496 wide leaves 40 of the pane's 536
    // points, and 496 × 180 / 240 = 372 leaves the same 40 of its 412.
    pane.resize(536, 412);
    pane.show();
    p.addItem(item);
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(pane, *item); }, 30s));
    // Unlike the large photo, this one is loaded at its own size, so any enlargement happens in
    // the drawing.
    ASSERT_EQ(pane.renderState().original()->size(), QSize(240, 180));
    const QRectF rect = pane.imageRect();
    ASSERT_NEAR(rect.width(), 496, 0.5);

    const QImage shot = pane.grab().toImage();
    // The grabbed image counts device pixels while imageRect counts points, so positions have to
    // be scaled by this ratio in both directions.
    const double ratio = shot.devicePixelRatio();
    // The last point, walking from (x, y) by (dx, dy) device pixels, still showing the picture.
    auto edge = [&](double x, double y, int dx, int dy) {
        // Points become device pixels for the walk and are turned back at the end. The added half
        // gives the middle of the pixel: at a ratio of 2, pixel 100 comes back as 50.25 points.
        int px = int(x * ratio), py = int(y * ratio);
        auto picture = [&](int ax, int ay) {
            // Stops the walk at the image's border, where reading a pixel would be invalid.
            if (!shot.rect().contains(ax, ay)) return false;
            const QColor c = shot.pixelColor(ax, ay);
            // The three channel differences are summed and may reach 39, which allows for the
            // small colour shifts of JPEG compression.
            return std::abs(c.red() - orange[0]) + std::abs(c.green() - orange[1]) + std::abs(c.blue() - orange[2]) < 40;
        };
        // If the walk began outside the picture its end would mean nothing, so the starting point
        // is checked and reported first.
        EXPECT_TRUE(picture(px, py)) << "the picture at " << x << ", " << y;
        while (picture(px + dx, py + dy)) px += dx, py += dy;
        return QPointF((px + 0.5) / ratio, (py + 0.5) / ratio);
    };
    const double middle = rect.center().y();
    // A quarter and three quarters of the way across lie well clear of the split in the middle.
    // The sideways walks below go outwards from there, so they don't meet the line or its handle.
    const QPointF beforeSide(rect.left() + rect.width() / 4, middle), afterSide(rect.left() + rect.width() * 3 / 4, middle);
    EXPECT_NEAR(edge(afterSide.x(), middle, 0, 1).y(), rect.bottom(), 1.5);
    EXPECT_NEAR(edge(beforeSide.x(), middle, 0, 1).y(), rect.bottom(), 1.5) << "as low as the after side";
    EXPECT_NEAR(edge(afterSide.x(), middle, 1, 0).x(), rect.right(), 1.5);
    EXPECT_NEAR(edge(beforeSide.x(), middle, -1, 0).x(), rect.left(), 1.5) << "out to the frame's left edge";
    test::saveScreenshot(pane, std::string("preview-small-picture") + (ratio > 1 ? "@2x" : ""));
}

// Follows one drag from press to release. The line jumps to the pointer on the press and is then
// held between 0 and 1, even when the pointer leaves the image.
TEST(ImagePreviewPane, APressMovesTheSplitAndDragsItWithinTheImage) {
    Preview p;
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    const QRectF rect = pane->imageRect();
    const QPoint quarter(int(rect.left() + rect.width() / 4), int(rect.center().y()));
    QTest::mousePress(pane.get(), Qt::LeftButton, {}, quarter);
    // The pointer position was cut to whole points, so the split may be off by one point, which is
    // 1 / width as a fraction.
    EXPECT_NEAR(pane->split(), 0.25, 1.0 / rect.width());
    EXPECT_TRUE(pane->draggingSplit());
    QTest::mouseMove(pane.get(), QPoint(int(rect.right() + 80), quarter.y()));
    EXPECT_EQ(pane->split(), 1) << "pinned at the edge";
    QTest::mouseMove(pane.get(), QPoint(int(rect.left() - 80), quarter.y()));
    EXPECT_EQ(pane->split(), 0);
    QTest::mouseRelease(pane.get(), Qt::LeftButton, {}, QPoint(int(rect.left() - 80), quarter.y()));
    EXPECT_FALSE(pane->draggingSplit());
    // The zoom keeps its own copy of the split to anchor at, and it has to follow the drag.
    EXPECT_EQ(p.zoom.split(), 0);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane.get());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Before and after");
    // The spoken value is worked out from the split, which the drag left at 0.
    EXPECT_EQ(accessible->text(QAccessible::Value), "0 percent before");
}

// The fades run on their animations; the tests set the time by hand.
TEST(ImagePreviewPane, TheLabelsFadeOutWhileTheSplitIsDraggedAndBackAfter) {
    Preview p;
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    PreviewFade& fade = pane->labelsFade();
    EXPECT_EQ(fade.value(), 1);
    const QPoint centre = pane->imageRect().center().toPoint();
    QTest::mousePress(pane.get(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(fade.isRunning());
    EXPECT_EQ(fade.animation().duration(), 150);
    // Pausing keeps real time from moving the fade on. From here only setCurrentTime changes the
    // value, and it does so at once.
    fade.animation().pause();
    fade.animation().setCurrentTime(0);
    EXPECT_EQ(fade.value(), 1);
    fade.animation().setCurrentTime(75);
    // The fade runs from 1 to 0 and the curve has covered about 0.68 at half the time, which
    // leaves 1 - 0.68 = 0.32.
    EXPECT_NEAR(fade.value(), 0.32, 0.02) << "ease-out: two thirds of the way at half the time";
    test::saveScreenshot(*pane, "preview-labels-mid-fade");
    QTest::mouseMove(pane.get(), centre + QPoint(20, 0));
    EXPECT_TRUE(fade.animation().state() == QAbstractAnimation::Paused) << "moving does not restart it";
    // Setting the time to the full duration ends the animation, even though it was paused.
    fade.animation().setCurrentTime(150);
    EXPECT_EQ(fade.value(), 0);
    EXPECT_FALSE(fade.isRunning());

    QTest::mouseRelease(pane.get(), Qt::LeftButton, {}, centre + QPoint(20, 0));
    ASSERT_TRUE(fade.isRunning());
    EXPECT_EQ(fade.target(), 1);
    fade.animation().setCurrentTime(150);
    EXPECT_EQ(fade.value(), 1);

    // A release in the middle of the fade turns back from where it is.
    QTest::mousePress(pane.get(), Qt::LeftButton, {}, centre);
    // Stopping at half time gives a value strictly between the ends, so the next check can tell a
    // turn from a restart at 0 or 1.
    fade.animation().pause();
    fade.animation().setCurrentTime(75);
    const double midway = fade.value();
    QTest::mouseRelease(pane.get(), Qt::LeftButton, {}, centre);
    // Compared exactly: the way back has to start from the very value on screen, or the labels
    // would jump.
    EXPECT_EQ(fade.animation().startValue().toDouble(), midway);
    fade.animation().setCurrentTime(150);
    EXPECT_EQ(fade.value(), 1);
}

// Changing the default reaches the pane during the setValue call itself, so the fade can be
// checked straight after without running the event loop.
TEST(ImagePreviewPane, TurningTheSplitOffFadesTheLineAndSlidesTheBeforeSide) {
    Preview p;
    auto pane = p.pane({600, 400});
    PreviewFade& fade = pane->splitFade();
    EXPECT_EQ(fade.value(), 1);
    p.defaults->setValue(previewShowsBeforeAfterKey.name, false);
    ASSERT_TRUE(fade.isRunning());
    EXPECT_EQ(fade.animation().duration(), 200);
    fade.animation().pause();
    fade.animation().setCurrentTime(100);
    EXPECT_NEAR(fade.value(), 0.5, 1e-3) << "ease-in-out is symmetric";
    fade.animation().setCurrentTime(200);
    EXPECT_EQ(fade.value(), 0);
    // The previous run ended at its full duration, so this starts a new one, and a single jump to
    // 200 ms completes it.
    p.defaults->setValue(previewShowsBeforeAfterKey.name, true);
    fade.animation().setCurrentTime(200);
    EXPECT_EQ(fade.value(), 1);

    // A hidden pane, like reduced motion, changes at once.
    pane->hide();
    p.defaults->setValue(previewShowsBeforeAfterKey.name, false);
    EXPECT_FALSE(fade.isRunning());
    EXPECT_EQ(fade.value(), 0);
}

// The labels' moves, stepped through their animation: the frame drawn at a time t of the move.
QRectF afterFrameAt(ImagePreviewPane& pane, int milliseconds) {
    // The move has to be under way, since a stopped animation can't be paused. The repaint is
    // immediate, so the frame read afterwards belongs to the time just set. A label that wasn't
    // drawn gives an empty rectangle. Passing the full duration also ends the move.
    pane.labelMove().animation().pause();
    pane.labelMove().animation().setCurrentTime(milliseconds);
    pane.repaint();
    return pane.drawnAfterLabel() ? pane.drawnAfterLabel()->frame : QRectF();
}

// Holds for a symmetric curve at half its time: a left edge going from 100 to 300 has to be at
// 200. With an ease-out curve the same check would fail.
void expectHalfway(const QRectF& from, const QRectF& midway, const QRectF& to) {
    EXPECT_NEAR(midway.left(), (from.left() + to.left()) / 2, 0.01);
    EXPECT_NEAR(midway.top(), (from.top() + to.top()) / 2, 0.01);
    EXPECT_NEAR(midway.width(), (from.width() + to.width()) / 2, 0.01);
}

// Narrows the pane until the labels have to be stacked, then steps through the move from the old
// placement to the new one.
TEST(ImagePreviewPane, TheLabelsMoveToANewPlacement) {
    Preview p;
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    // The drawn labels are recorded by painting, so a repaint is needed before their frames can be
    // read.
    pane->repaint();
    ASSERT_EQ(pane->labelPlacement(), SplitLabelPlacement::onImage);
    ASSERT_TRUE(pane->drawnAfterLabel());
    const QRectF onImage = pane->drawnAfterLabel()->frame;
    EXPECT_FALSE(pane->labelMove().isRunning()) << "labels appearing do not move";

    pane->resize(200, 400); // too narrow for both labels side by side
    pane->repaint();
    EXPECT_EQ(pane->labelPlacement(), SplitLabelPlacement::stacked);
    ASSERT_TRUE(pane->labelMove().isRunning());
    EXPECT_EQ(pane->labelMove().animation().duration(), 200);
    EXPECT_EQ(afterFrameAt(*pane, 0), onImage) << "it starts where it was";
    const QRectF midway = afterFrameAt(*pane, 100);
    // The full duration both gives the final frame and finishes the move, which the check for
    // isRunning below relies on.
    const QRectF stacked = afterFrameAt(*pane, 200);
    EXPECT_NE(stacked.topLeft(), onImage.topLeft());
    expectHalfway(onImage, midway, stacked); // ease-in-out is symmetric
    EXPECT_FALSE(pane->labelMove().isRunning());

    pane->repaint();
    EXPECT_FALSE(pane->labelMove().isRunning()) << "the same placement does not move again";
}

// Starts with stacked labels in a narrow pane. Switching the split off leaves one label that finds
// room on the image, and switching it on again has to bring back the earlier frame exactly.
TEST(ImagePreviewPane, TurningTheSplitOffRearrangesTheStackedLabels) {
    Preview p;
    auto pane = p.pane({200, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    pane->repaint();
    ASSERT_EQ(pane->labelPlacement(), SplitLabelPlacement::stacked);
    const QRectF below = pane->drawnAfterLabel()->frame;
    const QRectF before = pane->drawnBeforeLabel()->frame;
    EXPECT_GT(below.top(), before.bottom());

    p.defaults->setValue(previewShowsBeforeAfterKey.name, false);
    ASSERT_TRUE(pane->labelMove().isRunning());
    EXPECT_EQ(pane->labelMove().animation().duration(), 200);
    // Switching the split off starts two animations. Holding this one still means the frames read
    // below differ only by the time of the labels' move.
    pane->splitFade().animation().pause();
    EXPECT_EQ(afterFrameAt(*pane, 0), below);
    const QRectF midway = afterFrameAt(*pane, 100);
    const QRectF single = afterFrameAt(*pane, 200);
    EXPECT_NE(single.topLeft(), below.topLeft()) << "the single label, alone, fits on the image";
    expectHalfway(below, midway, single);

    p.defaults->setValue(previewShowsBeforeAfterKey.name, true);
    EXPECT_TRUE(pane->labelMove().isRunning());
    EXPECT_EQ(afterFrameAt(*pane, 0), single) << "the new placement belongs to the same move";
    EXPECT_EQ(afterFrameAt(*pane, 200), below);

    // A hidden pane, like reduced motion, rearranges at once.
    pane->hide();
    p.defaults->setValue(previewShowsBeforeAfterKey.name, false);
    EXPECT_FALSE(pane->labelMove().isRunning());
    // A value of 1 means the move is complete, so the labels are drawn at their final places.
    EXPECT_EQ(pane->labelMove().value(), 1);
}

// Holds a render back to keep the pane busy, then steps through the after label's change to the
// busy form and its new width.
TEST(ImagePreviewPane, TheAfterLabelEasesIntoItsBusyForm) {
    Preview p;
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    pane->repaint();
    const QRectF idle = pane->drawnAfterLabel()->frame;
    EXPECT_FALSE(pane->drawnAfterLabel()->label.busy);

    // With the gate closed the render can't finish, so the busy state lasts as long as the checks
    // need it.
    p.fake->renders.close();
    ProcessParams changed;
    changed.compression.quality = 0.9;
    pane->rerender(changed);
    // The busy form doesn't appear with the rerender call itself, so the event loop has to run
    // until it does.
    ASSERT_TRUE(test::runEventsUntil([&] { return pane->renderState().showBusy(); }));
    ASSERT_TRUE(pane->labelMove().isRunning());
    EXPECT_EQ(pane->labelMove().animation().duration(), 200);
    EXPECT_EQ(afterFrameAt(*pane, 0), idle);
    EXPECT_TRUE(pane->drawnAfterLabel()->label.busy) << "the busy text fades in over the old";
    // Called only to set the time and repaint; the frame it returns isn't needed.
    afterFrameAt(*pane, 100);
    EXPECT_NEAR(pane->labelMove().value(), 0.68, 0.02) << "ease-out";
    test::saveScreenshot(*pane, "preview-label-turning-busy");
    const QRectF busy = afterFrameAt(*pane, 200);
    EXPECT_NE(busy.width(), idle.width());
    // The width changes while the right edge stays put, so the label has to grow or shrink at its
    // left.
    EXPECT_EQ(busy.right(), idle.right()) << "the after label keeps to the trailing edge";
    // The held render is released and awaited, so none is left running when the pane is destroyed.
    p.fake->renders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
}

// Tests the fade by itself, counting how often it reports a change. The last argument of animateTo
// chooses between a jump and an animated run.
TEST(PreviewFade, InstantJumpsAndARepeatedTargetKeepsItsCourse) {
    test::widgetsApp();
    int changes = 0;
    PreviewFade fade(1, [&] { ++changes; });
    fade.animateTo(0, 150ms, PreviewFade::Curve::easeOut, true);
    EXPECT_FALSE(fade.isRunning());
    EXPECT_EQ(fade.value(), 0);
    // A jump reports one change, from within the call.
    EXPECT_EQ(changes, 1);
    fade.animateTo(0, 150ms, PreviewFade::Curve::easeOut, false);
    EXPECT_EQ(changes, 1) << "already there";
    // A new target starts a run from the present value, here from 0 back to 1.
    fade.animateTo(1, 150ms, PreviewFade::Curve::easeOut, false);
    ASSERT_TRUE(fade.isRunning());
    fade.animation().pause();
    fade.animation().setCurrentTime(50);
    const double part = fade.value();
    fade.animateTo(1, 150ms, PreviewFade::Curve::easeOut, false);
    EXPECT_EQ(fade.animation().currentTime(), 50) << "the same target does not start over";
    EXPECT_EQ(fade.value(), part);

    // A second run to the end its first run reached still arrives there.
    fade.animation().setCurrentTime(150);
    EXPECT_EQ(fade.value(), 1);
    // The jump sets the value back to 0 without a run, so the next run ends at 1 just as the one
    // before it did.
    fade.animateTo(0, 0ms, PreviewFade::Curve::easeOut, true);
    fade.animateTo(1, 150ms, PreviewFade::Curve::easeOut, false);
    fade.animation().pause();
    fade.animation().setCurrentTime(150);
    EXPECT_EQ(fade.value(), 1);
}

// Works through Qt's accessibility interface as a screen reader would. It needs no item, since the
// split belongs to the pane and not to a picture.
TEST(ImagePreviewPane, AssistiveTechnologyMovesTheSplitByTenths) {
    Preview p;
    auto pane = p.pane({600, 400});
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane.get());
    ASSERT_TRUE(accessible && accessible->actionInterface());
    auto* actions = accessible->actionInterface();
    pane->setSplit(0.33);
    EXPECT_EQ(accessible->text(QAccessible::Value), "33 percent before");
    pane->setSplit(0.95);
    // A step of a tenth from 0.95 would reach 1.05, so the result has to be held at 1. In the same
    // way 0.05 less a tenth stops at 0 below.
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(pane->split(), 1);
    pane->setSplit(0.05);
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(pane->split(), 0);
    p.defaults->setValue(previewShowsBeforeAfterKey.name, false);
    EXPECT_EQ(accessible->text(QAccessible::Name), "After");
    EXPECT_TRUE(accessible->text(QAccessible::Value).isEmpty());
    // The action is no longer offered, and the call below checks that asking for it all the same
    // changes nothing.
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(pane->split(), 0) << "nothing happens with the split off";
}

// Without the split a press no longer moves the line; it shows the original for as long as the
// button is held.
TEST(ImagePreviewPane, WithTheSplitOffAPressShowsTheBeforeImageUntilRelease) {
    Preview p;
    // Set before the pane is made, so the pane starts without the split and has no fade to wait
    // for.
    p.defaults->setValue(previewShowsBeforeAfterKey.name, false);
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    pane->setSplit(0.3);
    // The pane remembers 0.3 for when the split returns, but hands the zoom 0.5 in the meantime.
    EXPECT_EQ(p.zoom.split(), 0.5) << "the zoom anchors at the middle while the split is off";
    const QPoint centre = pane->imageRect().center().toPoint();
    QTest::mousePress(pane.get(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(pane->peekingBefore());
    // value(0) gives an empty string for an empty list, so a missing segment fails the check
    // without an invalid index.
    EXPECT_EQ(pane->afterLabel(*item).segments.value(0), "Before");
    EXPECT_EQ(pane->split(), 0.3) << "the line does not move";
    QTest::mouseRelease(pane.get(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(pane->peekingBefore());
    EXPECT_NE(pane->afterLabel(*item).segments.value(0), "Before");
}

// Uses round sizes to check the saving: 1,000,000 bytes out of 4,000,000 is a quarter, so the
// label has to say 75% smaller.
TEST(ImagePreviewPane, TheSingleViewLabelSaysHowMuchSmallerTheOutputIs) {
    Preview p;
    p.defaults->setValue(previewShowsBeforeAfterKey.name, false);
    p.fake->output = test::solidImage(300, 200, {30, 90, 160, 255});
    // Brings the small encoded output up to exactly this many bytes, as the check of renderedBytes
    // confirms.
    p.fake->padTo = 1'000'000;
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    // The file has the wanted length but is no picture, so no input size in pixels can be read
    // from it and the label gives the output's size alone.
    test::writeFile(item->volatileURL()->tmpURL(), std::string(4'000'000, 'x'));
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    ASSERT_EQ(pane->renderState().renderedBytes(), 1'000'000u);
    const auto label = pane->afterLabel(*item);
    ASSERT_EQ(label.segments.size(), 1);
    EXPECT_EQ(label.segments[0].toStdString(), binaryString(1'000'000) + " · 75% smaller");
    EXPECT_EQ(label.detail, QString::fromUtf8("300×200")) << "no input pixel size known";
    test::saveScreenshot(*pane, "preview-single");
}

// The wording depends on whether the item already has a result: the first item was rendered before
// and says Updating…, while the second has none yet and says Pluffing….
TEST(ImagePreviewPane, BusyLabelsSayUpdatingOrPluffing) {
    Preview p;
    auto pane = p.pane({600, 400});
    auto a = p.addItem();
    auto b = p.addItem();
    p.model->setItem(a);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *a); }));
    p.fake->renders.close();
    ProcessParams changed;
    changed.compression.quality = 0.9;
    pane->rerender(changed);
    ASSERT_TRUE(test::runEventsUntil([&] { return pane->renderState().showBusy(); }));
    auto label = pane->afterLabel(*a);
    EXPECT_EQ(label.segments, (QStringList{"After", "Updating…"}));
    EXPECT_TRUE(label.busy);
    EXPECT_TRUE(pane->busyFade().isRunning()) << "the veil fades in";
    EXPECT_EQ(pane->busyFade().animation().duration(), 200);
    // Jumps to the end of the fade so that the veil is at full strength in the screenshot.
    pane->busyFade().animation().setCurrentTime(200);
    EXPECT_EQ(pane->busyFade().value(), 1);
    test::saveScreenshot(*pane, "preview-busy");
    EXPECT_TRUE(pane->isAnimating());
    pane->hide();
    // Being busy isn't enough to animate; the pane has to be visible as well, and showing it again
    // resumes the animation.
    EXPECT_FALSE(pane->isAnimating()) << "no drawing while not visible";
    pane->show();
    EXPECT_TRUE(pane->isAnimating());

    // Only the renders are held back, so the second item's original can still load and take the
    // first one's place.
    p.model->setItem(b);
    ASSERT_TRUE(test::runEventsUntil([&] { return pane->renderState().shownItem() == b; }))
        << "the before picture swaps in alone";
    label = pane->afterLabel(*b);
    EXPECT_EQ(label.segments, (QStringList{"After", "Pluffing…"}));
    // There is no output yet whose size in pixels could be given.
    EXPECT_TRUE(label.detail.isEmpty());
    p.fake->renders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *b); }));
}

// Counts the fake's encodes to see which edits start a render: one of the shown item does, one of
// another item in the list doesn't.
TEST(ImagePreviewPane, AHandEditOfTheShownItemRendersAgain) {
    Preview p;
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    // Read only after the pane has settled, so the first render isn't mistaken for the one the
    // edit causes.
    const int before = p.fake->encodes;
    item->setRotationOverride(90);
    ASSERT_TRUE(test::runEventsUntil([&] { return p.fake->encodes > before; }));
    // An edit of another item starts nothing.
    auto other = p.addItem();
    const int after = p.fake->encodes;
    other->setRotationOverride(90);
    // That nothing happens can't be awaited, so the loop runs for a fixed time in which a wrongly
    // started render would be counted.
    test::runEventsFor(100ms);
    EXPECT_EQ(p.fake->encodes, after);
}

// Three effects are available, one used as the effect, one as the border and one not at all. Only
// an edit to one of the first two may cause a render.
TEST(ImagePreviewPane, AnEditedEffectRendersAgainWhenTheSettingsUseIt) {
    Preview p;
    auto packs = std::make_shared<test::FakePacks>();
    for (const char* id : {"look-1", "frame-1", "other"}) {
        auto effect = std::make_shared<Effect>("Look");
        effect->setID(id);
        packs->effects[id] = effect;
    }
    // The resolver is global, so it has to be removed again at the end of the test.
    setEffectResolver(packs);
    // Its destructor also runs when a failed ASSERT returns early. It is declared before the pane
    // and therefore destroyed after it, so the resolver stays in place for as long as the pane
    // exists.
    struct Unset {
        ~Unset() { setEffectResolver(nullptr); }
    } unset;
    ProcessParams settings;
    settings.effects.enabled = true;
    settings.effects.effect = EffectChoice("look-1");
    settings.border.enabled = true;
    settings.border.border = EffectChoice("frame-1");
    SettingsText(*p.settings).store(settings);
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    // Announces an edit and tells whether a render followed. It returns as soon as the count
    // rises; for an unused effect it waits the full 300 ms and then gives false.
    auto edited = [&](const std::string& id) {
        const int before = p.fake->encodes;
        effectEditedSubject().send(packs->effects[id]);
        test::runEventsUntil([&] { return p.fake->encodes > before; }, 300ms);
        return p.fake->encodes > before;
    };
    EXPECT_TRUE(edited("look-1"));
    EXPECT_TRUE(edited("frame-1")) << "used only as the border";
    EXPECT_FALSE(edited("other"));
}

// Zoomed-in pixels stay sharp from a scale of 2 on; at 1.5 they are smoothed.
TEST(ImagePreviewPane, ZoomedPixelsAreSharpFromScaleTwo) {
    Preview p;
    p.defaults->setValue(previewShowsBeforeAfterKey.name, false);
    // A checkerboard of single black and white pixels shows up any smoothing: mixing neighbours
    // gives greys, while sharp drawing keeps to the two colours.
    p.fake->output = test::makeImage(400, 300, [](std::int64_t x, std::int64_t y) -> test::Rgba {
        return (x + y) % 2 ? test::Rgba{255, 255, 255, 255} : test::Rgba{0, 0, 0, 255};
    });
    auto pane = p.pane({200, 150});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    // Looks at 40 × 30 = 1200 pixels around the middle of the 200 × 150 pane and counts those from
    // 41 to 214, which are neither near black nor near white.
    auto greys = [&] {
        const QImage shot = pane->grab().toImage();
        int count = 0;
        for (int y = 60; y < 90; ++y)
            for (int x = 80; x < 120; ++x) {
                const int v = qGray(shot.pixel(x, y));
                if (v > 40 && v < 215) ++count;
            }
        return count;
    };
    p.zoom.zoomTo(2, {});
    EXPECT_EQ(greys(), 0);
    p.zoom.zoomTo(1.5, {});
    // Only a lower bound of 100 out of 1200, so the exact way of smoothing doesn't matter.
    EXPECT_GT(greys(), 100);
}

// Compares two kinds of emptiness: a list with an item but no selection shows the hint, while an
// empty list shows the bare backdrop.
TEST(ImagePreviewPane, ImagesWithoutASelectionShowTheHint) {
    Preview p;
    auto pane = p.pane({600, 400});
    p.addItem();
    p.model->setItem(nullptr);
    // Lets pending events be handled, so the grab shows the pane after the change of selection.
    test::widgetsApp().processEvents();
    const QImage empty = pane->grab().toImage();
    test::saveScreenshot(*pane, "preview-hint");
    // The hint's text darkens or lightens some pixels in the middle of the backdrop.
    const QRgb backdrop = empty.pixel(5, 5);
    int differing = 0;
    for (int x = 150; x < 450; ++x)
        if (empty.pixel(x, 200) != backdrop && empty.pixel(x, 200) != empty.pixel(x, 5)) ++differing;
    EXPECT_GT(differing, 0);
    p.model->removeAllItems(false);
    test::widgetsApp().processEvents();
    const QImage blank = pane->grab().toImage();
    // With grid lines every 20 points, neither point lies on one, as 310, 311, 210 and 5 aren't
    // multiples of 20. Both have to show the plain backdrop.
    EXPECT_EQ(blank.pixel(310, 210), blank.pixel(311, 5)) << "an empty list shows only the backdrop";
}

// Zooms in and then removes the item. The zoom's scale is optional, and having none means the
// picture is fitted to the pane.
TEST(ImagePreviewPane, EmptyingTheListReturnsToFit) {
    Preview p;
    p.fake->output = test::solidImage(1200, 800, {90, 90, 90, 255});
    auto pane = p.pane({600, 400});
    auto item = p.addItem();
    p.model->setItem(item);
    ASSERT_TRUE(test::runEventsUntil([&] { return Preview::settled(*pane, *item); }));
    // The scale is set explicitly and checked, since without it the final check would pass even if
    // emptying the list did nothing.
    p.zoom.zoomTo(4, {});
    ASSERT_TRUE(p.zoom.scale());
    p.model->removeAllItems(false);
    EXPECT_FALSE(p.zoom.scale());
    EXPECT_FALSE(pane->renderState().shownItem());
}

// The crop editor opens from the floating bar in the window's preview, shows the loaded original
// turned and straightened, reports its own geometry to the zoom, and closes with Done; the bar
// follows. Screenshots of the window with the editor open, light and dark.
TEST(ImagePreviewPane, TheCropEditorOpensFromTheBarAndClosesWithDone) {
    Preview p;
    ProcessParams settings;
    settings.crop.enabled = true;
    settings.crop.ratio = "free";
    SettingsText(*p.settings).store(settings);
    for (bool dark : {false, true}) {
        p.setDark(dark);
        MainWindow window(p.parts(makeApplicationPreviewRenderer(std::make_shared<NoAnalysers>())));
        window.resize(1280, 800);
        window.show();
        ImagePreviewPane& pane = *window.preview();
        PreviewCropHUD* hud = pane.hud();
        // The bar follows the current item: hidden here, shown once an item is loaded, and hidden
        // again when the list is emptied at the end of the pass.
        EXPECT_FALSE(hud->isVisible()) << "no current item";
        auto item = p.addItem(photoItem());
        p.model->setItem(item);
        // The editor needs the original picture, not the render.
        ASSERT_TRUE(test::runEventsUntil(
            [&] { return pane.renderState().originalItemID() == item->id() && pane.renderState().original(); }, 60s));
        ASSERT_TRUE(hud->isVisible());
        EXPECT_EQ(hud->mode(), PreviewCropHUD::Mode::idle);
        EXPECT_NEAR(hud->geometry().center().x(), pane.width() / 2.0, 1);
        // QRect's bottom is top + height - 1, so a bar flush with the pane's lower edge ends at
        // height - 1.
        EXPECT_EQ(hud->geometry().bottom(), pane.height() - 1);
        if (!dark) test::saveScreenshot(window, "preview-with-bar-light");

        QTest::mouseClick(hud->cropButton(), Qt::LeftButton);
        ASSERT_TRUE(pane.cropEditor());
        EXPECT_TRUE(pane.editingCrop());
        // The editing flag is shared by the whole process, so it has to be cleared by Done below
        // or the second pass would start with it set.
        EXPECT_TRUE(PreviewCropEditorState::shared().editing());
        EXPECT_EQ(hud->mode(), PreviewCropHUD::Mode::crop);
        EXPECT_EQ(pane.cropEditor()->image().width(), 2400) << "the loaded original";
        EXPECT_TRUE(p.zoom.zoomsAroundPointer());
        // The editor works on the picture shrunk to 2400 wide but reports the file's 3000 to the
        // zoom, so a scale refers to real pixels.
        EXPECT_NEAR(p.zoom.pixelSize().width(), 3000, 0.5) << "the editor's frame, not the preview's picture";
        item->setCropOverride(CropOverride{Rect(0.1, 0.15, 0.7, 0.7), 1.5});
        pane.cropEditor()->commitStraighten(4);
        // Lets the new crop and the straightening reach the widgets before the screenshot is
        // taken.
        QApplication::processEvents();
        test::saveScreenshot(window, dark ? "preview-crop-editor-dark" : "preview-crop-editor-light");

        // Zoom reaches the editor; the bar's buttons follow.
        p.zoom.setScale(2);
        // At a scale of 2 the content is twice the reported width. It is compared with the present
        // pixelSize and not with 3000, because the edits above came after that check.
        EXPECT_NEAR(p.zoom.contentSize().width(), p.zoom.pixelSize().width() * 2, 1)
            << p.zoom.contentSize().width() << " " << p.zoom.pixelSize().width() << " " << p.zoom.fitScale();

        QTest::mouseClick(hud->doneButton(), Qt::LeftButton);
        EXPECT_FALSE(pane.cropEditor());
        EXPECT_FALSE(PreviewCropEditorState::shared().editing());
        EXPECT_FALSE(p.zoom.zoomsAroundPointer());
        EXPECT_EQ(hud->mode(), PreviewCropHUD::Mode::idle);
        // The zoom belongs to the fixture and outlives the window, so the scale of 2 is undone
        // before the next pass.
        p.zoom.zoomToFit();
        p.model->removeAllItems(false);
        EXPECT_FALSE(hud->isVisible());
    }
}

// The highlighter's flag opens nothing without redaction on; turning redaction off closes it.
TEST(ImagePreviewPane, RedactionSwitchedOffEndsTheHighlighter) {
    Preview p;
    auto pane = p.pane(QSize(600, 400));
    auto item = p.addItem();
    p.model->setItem(item);
    RedactEditorState& redact = RedactEditorState::shared();
    // Sets the shared state directly, without the bar, so that there is an editing flag and a
    // selection to be cleared.
    redact.setEditing(true);
    redact.setSelection(Uuid::random());
    ProcessParams settings;
    settings.bypassed.insert("redact");
    SettingsText(*p.settings).store(settings);
    // SettingsText writes to the settings file's object directly, so the change is announced by
    // hand for the pane to notice it.
    p.defaults->announce(QString::fromLatin1(SettingsText::settingsKey));
    EXPECT_FALSE(redact.editing());
    // The selection has to go together with the flag, or it would still name a mark the next time
    // the highlighter opens.
    EXPECT_FALSE(redact.selection());
}

// The highlighter opens from the bar over the preview with the window's history, replaces the
// crop editor, and closes with Done.
TEST(ImagePreviewPane, TheHighlighterOpensFromTheBarAndClosesWithDone) {
    Preview p;
    auto pane = p.pane(QSize(600, 400));
    auto history = std::make_shared<EditHistory>();
    // The pane is given the history the test keeps, so the test can read which undo step the
    // deletion recorded.
    pane->setHistory(history);
    auto item = p.addItem();
    p.model->setItem(item);
    // Opens the editor through the pane itself. The test doesn't wait for a render, as only the
    // switching between editors matters here.
    pane->setEditingCrop(true);
    ASSERT_TRUE(pane->cropEditor());
    QTest::mouseClick(pane->hud()->doneButton(), Qt::LeftButton);
    ASSERT_FALSE(pane->cropEditor());
    QTest::mouseClick(pane->hud()->highlighterButton(), Qt::LeftButton);
    ASSERT_TRUE(pane->redactEditor());
    EXPECT_FALSE(pane->editingCrop());
    EXPECT_EQ(pane->hud()->mode(), PreviewCropHUD::Mode::redact);
    EXPECT_TRUE(RedactEditorState::shared().editing());
    // The Edit menu's Delete: a drawn mark selected, deleted as one step of the window's history.
    EXPECT_FALSE(pane->canDeleteRedaction());
    // The mark's id links the two halves: it is stored with the item and then named as the
    // selection. Deleting needs both, which is why it was refused before.
    RedactRegion mark;
    mark.rect = Rect(0.1, 0.1, 0.3, 0.1);
    item->setRedactions({mark}, 0);
    RedactEditorState::shared().setSelection(mark.id);
    EXPECT_TRUE(pane->canDeleteRedaction());
    EXPECT_EQ(pane->deleteRedactionTitle(), "Delete Redaction");
    pane->deleteRedaction();
    EXPECT_TRUE(item->redactions().empty());
    // The deletion is recorded as a step under the same name that the menu title shows.
    EXPECT_EQ(history->undoActionName(), "Delete Redaction");
    // With the mark gone there is nothing left to delete, so the command has to be disabled again.
    EXPECT_FALSE(pane->canDeleteRedaction());
    // Done closes the highlighter.
    QTest::mouseClick(pane->hud()->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(pane->redactEditor());
    EXPECT_FALSE(RedactEditorState::shared().editing());
}

} // namespace
} // namespace pluff

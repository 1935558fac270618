/*
 * Drives the crop editor, the floating bar and the zoom as real widgets, with synthetic mouse, key
 * and gesture events. Editor builds a window around one photo with its settings in a scratch
 * folder, and Bar adds the floating bar to that window. Input goes in through the widgets, and
 * results are read at three stages: the live tilt or draft, the item's overrides once an edit is
 * committed, and the stored settings that switch crop and rotation on. Drawing is checked on the
 * pixels of the rendered window, by brightness, spread of grey and nearness to a colour.
 */
#include "Pluff/Preview/Widgets/CropEditor.h"

#include "Pluff/Inspector/InspectorReveal.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/HUDViews.h"
#include "Pluff/Preview/Widgets/PreviewCropHUD.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Encoding/FormatEncoders.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QLabel>
#include <QNativeGestureEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

// A 3000 × 2000 photo: sky, sun and striped water, as a camera JPEG.
std::shared_ptr<Item> photoItem(QImage* picture = nullptr) {
    // Static, so the 3000 × 2000 pixels are computed and encoded once per process; each call then
    // writes the same JPEG bytes for an item of its own.
    static const Image image = test::makeImage(3000, 2000, [](std::int64_t x, std::int64_t y) -> test::Rgba {
        const double dx = x - 2100.0, dy = y - 700.0;
        if (dx * dx + dy * dy < 260.0 * 260.0) return {255, 214, 90, 255};
        // The divisors keep the channels inside a byte: at y = 1199 red is 40 + 149 = 189 and blue
        // is 200 - 99 = 101.
        if (y < 1200) return {std::uint8_t(40 + y / 8), std::uint8_t(90 + y / 20), std::uint8_t(200 - y / 12), 255};
        const bool stripe = (y / 40) % 2 == 0;
        return {std::uint8_t(20 + x / 60), std::uint8_t(stripe ? 110 : 80), std::uint8_t(stripe ? 150 : 120), 255};
    });
    static const Bytes jpeg = [] {
        CompressionParams params;
        params.quality = 0.8;
        return encodeImage(image, params, {});
    }();
    // The same scene at a tenth of the size, drawn directly so that the editor needs no decoding:
    // the sun moves from (2100, 700) to (210, 70), its radius shrinks from 260 to 26, and stripes
    // 40 rows high become 4.
    if (picture) {
        *picture = QImage(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const double dx = x - 210.0, dy = y - 70.0;
                QColor c = dx * dx + dy * dy < 26 * 26 ? QColor(255, 214, 90)
                           : y < 120 ? QColor(40 + y * 10 / 8, 90 + y * 10 / 20, 200 - y * 10 / 12)
                                     : QColor(20 + x / 6, (y / 4) % 2 ? 80 : 110, (y / 4) % 2 ? 120 : 150);
                picture->setPixelColor(x, y, c);
            }
    }
    auto item = Item::make(VolatileFileURL::makeScratch("jpg"));
    test::writeFile(item->volatileURL()->tmpURL(), std::string(jpeg.begin(), jpeg.end()));
    return item;
}

struct Editor {
    // Members are built in the order they stand in: the application object before the first
    // widget, the folder before the settings in it, and the picture before photoItem fills it.
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    InspectorReveal reveal{&defaults};
    PreviewZoom zoom;
    QImage picture;
    std::shared_ptr<Item> item = photoItem(&picture);
    // Standing after the settings, the reveal and the zoom, the window is destroyed before them
    // and takes the editor along while the objects handed to it still exist.
    QWidget window;
    CropEditor* editor = new CropEditor(item, defaults, zoom, &reveal);
    QLineEdit* field = new QLineEdit;
    std::vector<InspectorRevealRequest> reveals;

    Editor() {
        // Adding the two widgets to the layout makes the window their parent, and the window
        // deletes them.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(field);
        // Stretch 1 gives the editor the height the text field leaves over. The field is there to
        // take the keyboard focus away from the editor.
        layout->addWidget(editor, 1);
        editor->setImage(picture);
        window.resize(800, 600);
        window.show();
        QObject::connect(&reveal, &InspectorReveal::requested,
                         [this](const InspectorRevealRequest& r) { reveals.push_back(r); });
    }
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    // Turns a place in the crop frame into widget pixels, with (0, 0) at its top left and (1, 1)
    // at its bottom right. The frame is read on each call, so after a crop the same numbers point
    // elsewhere. Values outside 0 to 1 lie beyond the frame.
    QPoint widgetPoint(double nx, double ny) const {
        const QRectF r = editor->frameRectInWidget();
        return QPointF(r.left() + r.width() * nx, r.top() + r.height() * ny).toPoint();
    }
    // Both ends are fixed before the press, so a frame that changes during the drag does not shift
    // the target. The stop halfway gives the editor two moves to follow.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(editor, Qt::LeftButton, {}, from);
        QTest::mouseMove(editor, (from + to) / 2);
        QTest::mouseMove(editor, to);
        QTest::mouseRelease(editor, Qt::LeftButton, {}, to);
    }
};

TEST(CropEditor, ScreenshotsOfTheEditorAtFourDegrees) {
    Editor e;
    ProcessParams settings;
    settings.crop.enabled = true;
    settings.crop.ratio = "free";
    storeSettings(e.defaults, settings);
    e.item->setCropOverride(CropOverride{Rect(0.15, 0.1, 0.6, 0.7), 1.2});
    e.editor->commitStraighten(4);
    // The angle has to be on the item as soon as the call returns, with no turn of the event loop
    // in between.
    EXPECT_EQ(e.item->straightenOverride(), 4.0);
    const auto white = [](QColor c) { return qGray(c.rgb()) > 200; };
    for (const bool dark : {false, true}) {
        e.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        e.window.setAutoFillBackground(true);
        test::saveScreenshot(e.window, dark ? "crop-editor-dark" : "crop-editor-light");
        const QImage shown = test::picture(e.window);
        const QRectF frame = e.editor->frameRectInWidget();
        const auto at = [&](QRectF r) { return test::areaOf(shown, e.window, *e.editor, r); };
        // The ground at the corner the turned picture leaves bare is the palette's.
        EXPECT_EQ(test::drawnDark(shown, at(QRectF(2, 2, 6, 6))), dark);
        // The corner marks stand on the frame's corners, the side bars on its sides' middles.
        // Both are thick strokes across the frame's edge, where the plain border is one pixel.
        const auto thickAcross = [&](QPointF onEdge) {
            // The square is two points wide and centred on the edge. A border of one pixel fills
            // about half of it and stays under 0.8, while a thick stroke covers it.
            return test::shareOf(shown, at(QRectF(onEdge - QPointF(1, 1), QSizeF(2, 2))), white) > 0.8;
        };
        for (const QPointF corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
            // sx and sy point from the corner into the frame. Eight points along a side is still
            // on the corner mark; a quarter of the width is past the mark and short of the bar in
            // the middle.
            const double sx = corner.x() < frame.center().x() ? 1 : -1, sy = corner.y() < frame.center().y() ? 1 : -1;
            const QPointF edge = corner + QPointF(sx * 0.5, sy * 0.5);
            EXPECT_TRUE(thickAcross(edge + QPointF(sx * 8, 0))) << corner.x() << "," << corner.y();
            EXPECT_TRUE(thickAcross(edge + QPointF(0, sy * 8))) << corner.x() << "," << corner.y();
            EXPECT_FALSE(thickAcross(edge + QPointF(sx * frame.width() / 4, 0))) << "only a border between";
        }
        const QPointF middle = frame.center();
        for (const QPointF side : {QPointF(middle.x(), frame.top() + 0.5), QPointF(middle.x(), frame.bottom() - 0.5),
                                   QPointF(frame.left() + 0.5, middle.y()), QPointF(frame.right() - 0.5, middle.y())})
            EXPECT_TRUE(thickAcross(side)) << side.x() << "," << side.y();
        // The picture inside the frame is bright, the same picture beside it dimmed.
        const QRectF inside(frame.left() + frame.width() / 6 - 10, frame.top() + 12, 20, 20);
        // Moves the square up to frame.top() / 2, halfway between the editor's top and the frame.
        const QRectF outside = inside.translated(0, -frame.top() / 2 - 12);
        EXPECT_GT(qGray(test::meanColor(shown, at(inside)).rgb()), qGray(test::meanColor(shown, at(outside)).rgb()) + 30);
        // The picture is turned: its top edge lies lower on the right than on the left, by about
        // tan 4° of the way between.
        if (!dark) {
            // Goes down one column until something darker than 160 appears. This works on the
            // light ground; on the dark one the first row would already match. -1 means that
            // nothing was found.
            const auto top = [&](double x) {
                for (int y = 0; y < e.editor->height(); ++y)
                    if (qGray(test::meanColor(shown, at(QRectF(x, y, 1, 1))).rgb()) < 160) return y;
                return -1;
            };
            const double left = 100, right = e.editor->width() - 100;
            // At an editor width of 800 the two columns are 600 apart, and 600 × tan 4° is about
            // 42 points.
            EXPECT_NEAR(top(right) - top(left), (right - left) * std::tan(4 * M_PI / 180), 6);
        }
    }
    // While the angle is edited the fine grid shows: nine columns instead of three.
    e.editor->setTilt(4.5);
    // The fade needs the event loop to run. A picture taken before it ends could show the lines
    // half transparent.
    ASSERT_TRUE(test::runEventsUntil([&] { return !e.editor->gridFade().isRunning(); }));
    EXPECT_EQ(e.editor->gridFade().value(), 1.0);
    test::saveScreenshot(e.window, "crop-editor-grid");
    const QImage grid = test::picture(e.window);
    const QRectF frame = e.editor->frameRectInWidget();
    // The brightest pixel column near `x` against the picture half a ninth further on.
    const auto lineAt = [&](double x) {
        const QRect strip = test::areaOf(grid, e.window, *e.editor, QRectF(x - 2, frame.top() + 20, 4, frame.height() - 40));
        int brightest = 0;
        for (int column = strip.left(); column <= strip.right(); ++column)
            brightest = std::max(brightest, qGray(test::meanColor(grid, QRect(column, strip.top(), 1, strip.height())).rgb()));
        // Both averages cover the same rows, which takes the sky's gradient and the water's
        // stripes out of the comparison and leaves the grid line.
        const QRect beside = strip.translated(int(frame.width() / 18), 0);
        return brightest - qGray(test::meanColor(grid, beside).rgb());
    };
    // Ninths 3 and 6 are also thirds and would show with the coarse grid too, so other ninths are
    // needed to prove the fine one.
    for (const int ninth : {1, 2, 4}) EXPECT_GT(lineAt(frame.left() + frame.width() * ninth / 9), 20) << ninth;
}

TEST(CropEditor, ACornerDragSwitchesTheCropOnAndAnInsideDragDoesNothing) {
    Editor e;
    ProcessParams settings;
    settings.crop.ratio = "free";
    storeSettings(e.defaults, settings);
    // Crop off: moving the inside changes nothing.
    e.drag(e.widgetPoint(0.5, 0.5), e.widgetPoint(0.6, 0.6));
    EXPECT_FALSE(e.stored().crop.enabled);
    EXPECT_FALSE(e.item->cropOverride());
    EXPECT_TRUE(e.reveals.empty());

    // The press lies just inside the corner. The corner travels 0.495 of the frame, so a full-size
    // crop shrinks to about 0.505, which the tolerance of 0.02 allows.
    e.drag(e.widgetPoint(0.995, 0.995), e.widgetPoint(0.5, 0.5));
    EXPECT_TRUE(e.stored().crop.enabled);
    // Switching the crop on asks for its section once for the whole drag, not once for each move.
    ASSERT_EQ(e.reveals.size(), 1u);
    EXPECT_EQ(e.reveals[0].section, "crop");
    EXPECT_EQ(e.reveals[0].expandedKey, "inspectorSectionExpanded.Crop");
    ASSERT_TRUE(e.item->cropOverride());
    const Rect r = e.item->cropOverride()->rect;
    EXPECT_NEAR(r.width(), 0.5, 0.02);
    EXPECT_NEAR(r.height(), 0.5, 0.02);
    // The draft belongs to the drag; after the release the item's override holds the rectangle.
    EXPECT_FALSE(e.editor->draft());

    // A move stops at the edges.
    e.drag(e.widgetPoint(0.5, 0.5), e.widgetPoint(-2, -2));
    // The drag's points were relative to the smaller frame by now, and with the crop on an inside
    // drag moves it. Clamping at 0 must not cost it any width.
    const Rect movedRect = e.item->cropOverride()->rect;
    EXPECT_NEAR(movedRect.minX(), 0, 1e-9);
    EXPECT_NEAR(movedRect.minY(), 0, 1e-9);
    EXPECT_NEAR(movedRect.width(), r.width(), 1e-9);
}

TEST(CropEditor, AFixedRatioDragKeepsItsAspect) {
    Editor e;
    ProcessParams settings;
    settings.crop.enabled = true;
    settings.crop.ratio = "1:1";
    storeSettings(e.defaults, settings);
    // The pointer goes 0.69 of the frame across and 0.09 down, far from a square step, so the
    // ratio has to come from the editor and not from the path.
    e.drag(e.widgetPoint(0.99, 0.99), e.widgetPoint(0.3, 0.9));
    ASSERT_TRUE(e.item->cropOverride());
    const Rect r = e.item->cropOverride()->rect;
    // A square crop of a 3:2 photo has unequal fractions, hence the comparison in pixels.
    EXPECT_NEAR(r.width() * 3000 / (r.height() * 2000), 1.0, 0.01);
    EXPECT_GE(r.width(), 0.05 - 1e-9);
    EXPECT_EQ(e.item->cropOverride()->aspect, 1.0);
}

TEST(CropEditor, CursorsByPlace) {
    Editor e;
    const QRectF frame = e.editor->frameRectInWidget();
    const QCursor corner = e.editor->cursorAt(frame.topLeft() + QPointF(2, 2));
    // Equal cache keys mean that both cursors share one pixmap, which is enough to tell which
    // cursor was chosen.
    EXPECT_EQ(corner.pixmap().cacheKey(),
              EditorCursors::resize(EditorCursors::Resize::diagonalDown).pixmap().cacheKey());
    EXPECT_EQ(corner.hotSpot(), QPoint(16, 16));
    // Compares addresses: the cursor is handed out by reference and must not be built anew for
    // each call.
    EXPECT_EQ(&EditorCursors::resize(EditorCursors::Resize::vertical),
              &EditorCursors::resize(EditorCursors::Resize::vertical));
    EXPECT_EQ(e.editor->cursorAt(frame.center()).shape(), Qt::ArrowCursor) << "crop off";
    // The floating controls' zone at the bottom centre is the arrow, over the frame or not.
    EXPECT_EQ(e.editor->cursorAt(QPointF(e.editor->width() / 2.0, e.editor->height() - 10)).shape(),
              Qt::ArrowCursor);
    // 20 points is further out than the 4 points a handle reaches, so a drag from here would
    // straighten the picture.
    const QCursor outside = e.editor->cursorAt(QPointF(frame.right() + 20, frame.center().y()));
    EXPECT_EQ(outside.pixmap().cacheKey(), EditorCursors::straighten(EditorCursorSide::right).pixmap().cacheKey());
    QPixmap sheet(32 * 8, 32);
    sheet.fill(Qt::gray);
    QPainter p(&sheet);
    for (int i = 0; i < 4; ++i) p.drawPixmap(i * 32, 0, EditorCursors::resizeImage(EditorCursors::Resize(i), 1));
    for (int i = 0; i < 4; ++i) p.drawPixmap(128 + i * 32, 0, EditorCursors::straightenImage(EditorCursorSide(i), 1));
    // Painting has to end before the pixmap is scaled and converted below.
    p.end();
    QLabel label;
    label.setPixmap(sheet.scaled(sheet.size() * 3));
    label.resize(label.sizeHint());
    test::saveScreenshot(label, "editor-cursors");
    // Every cursor draws its dark shape with a light outline over the grey.
    const QImage drawn = sheet.toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 8; ++i) {
        const QRect cell(i * 32, 0, 32, 32);
        // Qt::gray is about 160 and lies between the limits of 60 and 200, so the background
        // counts for neither shape nor outline. A share of 0.02 in a 32 × 32 cell is about 20
        // pixels.
        EXPECT_GT(test::shareOf(drawn, cell, [](QColor c) { return qGray(c.rgb()) < 60; }), 0.02) << i;
        EXPECT_GT(test::shareOf(drawn, cell, [](QColor c) { return qGray(c.rgb()) > 200; }), 0.02) << i;
    }
}

TEST(CropEditor, StraighteningByDragAndByKeys) {
    Editor e;
    const QRectF frame = e.editor->frameRectInWidget();
    const QPointF c = frame.center();
    // The press falls 40 points to the right of the frame, beyond the handles, where a drag turns
    // the picture.
    const double radius = frame.width() / 2 + 40;
    // A drag outside the frame a full turn about the centre returns the start angle.
    const QPoint start = (c + QPointF(radius, 0)).toPoint();
    QTest::mousePress(e.editor, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 12; ++step) {
        const double a = step * 30 * M_PI / 180;
        // Twelve steps of 30° lead once around the centre and end where the press was.
        QTest::mouseMove(e.editor, (c + QPointF(radius * std::cos(a), radius * std::sin(a))).toPoint());
        ASSERT_TRUE(e.editor->tilt());
        EXPECT_LE(std::abs(*e.editor->tilt()), 45);
    }
    QTest::mouseRelease(e.editor, Qt::LeftButton, {}, start);
    // No override and an override of 0 both mean level, so either passes.
    EXPECT_EQ(e.item->straightenOverride().value_or(0), 0);
    EXPECT_FALSE(e.editor->tilt());

    int commits = 0;
    // The callback refers to the local counter, so the subscription has to be removed before the
    // test returns.
    const int token = Item::subscribeEditsChanged([&](const std::shared_ptr<Item>&) { ++commits; });
    e.editor->setFocus();
    for (int i = 0; i < 10; ++i) QTest::keyClick(e.editor, Qt::Key_Right);
    // Ten plain additions of 0.1 give 0.9999999999999999 in doubles, so this exact comparison also
    // asks for a rounded angle.
    EXPECT_EQ(e.editor->tilt(), 1.0);
    // The steps wait as one pending commit, so a run of key presses is not stored press by press.
    EXPECT_EQ(commits, 0);
    // Shift makes a step 1.0 instead of 0.1, so one press undoes the ten before it.
    QTest::keyClick(e.editor, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(e.editor->tilt(), 0.0);
    QTest::keyClick(e.editor, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(e.editor, Qt::Key_Right, Qt::ControlModifier);  // passed on
    EXPECT_EQ(e.editor->tilt(), 1.0);
    e.field->setFocus();
    QTest::keyClick(e.field, Qt::Key_Right);  // typing in a field
    EXPECT_EQ(e.editor->tilt(), 1.0);
    // Runs the event loop until the delayed commit has happened, for two seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(!e.editor->keys().hasPending(), 2000);
    EXPECT_EQ(e.item->straightenOverride(), 1.0);
    EXPECT_TRUE(e.stored().rotate.enabled);
    const int afterOne = commits;

    // Another item shown within 0.4 s commits to the first at once.
    e.editor->setFocus();
    QTest::keyClick(e.editor, Qt::Key_Right);
    auto other = photoItem();
    // The pending angle has to be settled before the item changes; otherwise 1.1 would be lost or
    // land on the new photo.
    e.editor->setItem(other);
    EXPECT_NEAR(*e.item->straightenOverride(), 1.1, 1e-9);
    EXPECT_FALSE(other->straightenOverride());
    EXPECT_GT(commits, afterOne);
    Item::unsubscribeEditsChanged(token);

    // Arrows of another window pass on.
    QWidget elsewhere;
    elsewhere.show();
    QTest::keyClick(&elsewhere, Qt::Key_Right);
    EXPECT_FALSE(e.editor->tilt());
}

// The floating bar beside an open crop editor, in the editor's window.
struct Bar : Editor {
    RedactEditorState redact;
    PreviewCropHUD* hud = new PreviewCropHUD(defaults, zoom, redact, &reveal);
    std::vector<bool> editingRequests;

    Bar() {
        window.layout()->addWidget(hud);
        hud->show();
        hud->setItem(item);
        hud->setCropEditor(editor);
        // Requests are recorded and not acted upon, so a test that wants the bar without its
        // editor calls setCropEditor(nullptr) itself.
        QObject::connect(hud, &PreviewCropHUD::cropEditingRequested, [this](bool on) { editingRequests.push_back(on); });
    }
    // Presses at the first value, moves through the rest and releases at the last. With `release`
    // off the button stays down, so a test can look at the state in mid-drag and send its own
    // release. The list must not be empty.
    void slide(HUDSlider* slider, std::initializer_list<double> values, bool release = true) {
        const QRectF track = slider->trackRect().adjusted(7, 0, -7, 0); // the knob's travel
        auto at = [&](double v) {
            // A linear map from value to track: the minimum lands on the left end of the knob's
            // travel, and a value halfway between the limits on its centre.
            const double t = (v - slider->minimum()) / (slider->maximum() - slider->minimum());
            return QPointF(track.left() + t * track.width(), track.center().y()).toPoint();
        };
        auto it = values.begin();
        QTest::mousePress(slider, Qt::LeftButton, {}, at(*it));
        for (++it; it != values.end(); ++it) QTest::mouseMove(slider, at(*it));
        if (release) QTest::mouseRelease(slider, Qt::LeftButton, {}, at(*(values.end() - 1)));
    }
};

TEST(PreviewCropHUD, ModesAndScreenshots) {
    Bar b;
    EXPECT_EQ(b.hud->mode(), PreviewCropHUD::Mode::crop);
    EXPECT_TRUE(b.hud->straightenSlider()->isVisible());
    EXPECT_FALSE(b.hud->zoomInButton()->isVisible());
    // A wide spread of grey inside a widget's area shows that something is drawn there, since an
    // even background has hardly any.
    const auto drawn = [&](const QImage& shown, const QWidget& part) {
        return test::greySpread(shown, test::areaOf(shown, *b.hud, part));
    };
    for (const bool dark : {false, true}) {
        b.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        b.window.setAutoFillBackground(true);
        test::saveScreenshot(*b.hud, dark ? "hud-crop-dark" : "hud-crop-light");
        // The capsule in the palette's appearance, with the size, the angle, the reset and the
        // done mark drawn, and the slider's track filled in the accent colour up to its knob.
        const QImage shown = test::picture(*b.hud);
        const QRect reset = test::areaOf(shown, *b.hud, *b.hud->resetButton());
        const QRect size = test::areaOf(shown, *b.hud, *b.hud->sizeLabel());
        // The gap between the reset button and the size label is bare capsule, so its brightness
        // tells the appearance with no text mixed in.
        EXPECT_EQ(test::drawnDark(shown, QRect(reset.right() + 1, size.top(), size.left() - reset.right() - 1, size.height())), dark);
        EXPECT_GT(drawn(shown, *b.hud->sizeLabel()), 60);
        EXPECT_GT(drawn(shown, *b.hud->angleLabel()), 60);
        EXPECT_GT(drawn(shown, *b.hud->doneButton()), 60);
        EXPECT_GT(drawn(shown, *b.hud->resetButton()), 20) << "drawn dimmed";
        HUDSlider& slider = *b.hud->straightenSlider();
        const QRectF track = slider.trackRect();
        // Covers 1/8 to 3/8 of the track. Moved on by half a track it covers 5/8 to 7/8, which
        // gives one piece on each side of a knob in the middle.
        const QRect filled = test::areaOf(shown, *b.hud, slider, QRectF(track.left() + track.width() / 8, track.center().y() - 1, track.width() / 4, 2));
        EXPECT_GT(test::shareNear(shown, filled, b.hud->palette().color(QPalette::Highlight), 40), 0.5);
        // The rectangle is in picture pixels while the track is in points, hence the device pixel
        // ratio.
        const QRect empty = filled.translated(int(track.width() / 2 * shown.devicePixelRatio()), 0);
        EXPECT_LT(test::shareNear(shown, empty, b.hud->palette().color(QPalette::Highlight), 40), 0.1) << "past the knob";
    }
    b.hud->setCropEditor(nullptr);
    EXPECT_EQ(b.hud->mode(), PreviewCropHUD::Mode::idle);
    EXPECT_TRUE(b.hud->zoomInButton()->isVisible());
    EXPECT_FALSE(b.hud->doneButton()->isVisible());
    // The loop ended on the dark palette, so the dark picture comes first and the light one needs
    // a switch.
    test::saveScreenshot(*b.hud, "hud-idle-dark");
    b.window.setPalette(PluffState::lightPalette());
    test::saveScreenshot(*b.hud, "hud-idle-light");
    // The idle bar's glyphs are drawn, zoom out (at fit) dimmed, and Before & After, which is on,
    // tinted in the accent colour.
    const QImage idle = test::picture(*b.hud);
    for (QWidget* glyph : std::initializer_list<QWidget*>{b.hud->zoomInButton(), b.hud->cropButton(),
                                                           b.hud->rotateButton(), b.hud->highlighterButton()})
        EXPECT_GT(drawn(idle, *glyph), 80) << glyph->toolTip().toStdString();
    EXPECT_LT(drawn(idle, *b.hud->zoomOutButton()), drawn(idle, *b.hud->zoomInButton()) - 40);
    // An unset value counts as on, and the tint expected next depends on it.
    ASSERT_TRUE(b.defaults.truthValue("previewShowsBeforeAfterKey").value_or(true));
    EXPECT_GT(test::shareNear(idle, test::areaOf(idle, *b.hud, *b.hud->beforeAfterButton()), b.hud->palette().color(QPalette::Highlight), 40), 0.01);
    // The counter-check: with no accent pixel on a button that is off, the tint above cannot come
    // from the bar's background.
    EXPECT_EQ(test::shareNear(idle, test::areaOf(idle, *b.hud, *b.hud->cropButton()), b.hud->palette().color(QPalette::Highlight), 40), 0.0);
    // The bar follows the redaction state it was given; no call on the bar itself is needed to
    // change its mode.
    b.redact.setEditing(true);
    EXPECT_EQ(b.hud->mode(), PreviewCropHUD::Mode::redact);
    EXPECT_TRUE(b.hud->widthSlider()->isVisible());
    EXPECT_EQ(b.hud->countLabel()->text(), "0 Redacted");
    EXPECT_EQ(b.hud->resetButton()->help(), "Reset to Detected");
    EXPECT_FALSE(b.hud->resetButton()->isEnabled()) << "nothing to reset";
}

TEST(PreviewCropHUD, ZoomButtonsStopAtFitAndAtEight) {
    Bar b;
    b.hud->setCropEditor(nullptr);
    // No scale has been set, which means fitted, and zooming out goes no further than that.
    EXPECT_FALSE(b.hud->zoomOutButton()->isEnabled()) << "at fit";
    EXPECT_TRUE(b.hud->zoomInButton()->isEnabled());
    EXPECT_DOUBLE_EQ(b.hud->zoomOutButton()->drawnOpacity(), 0.35);
    b.zoom.setScale(8);
    EXPECT_TRUE(b.hud->zoomOutButton()->isEnabled());
    EXPECT_FALSE(b.hud->zoomInButton()->isEnabled()) << "at 8";
    QTest::mouseClick(b.hud->zoomOutButton(), Qt::LeftButton);
    // One step out from the limit of 8 lands on 6.
    EXPECT_EQ(b.zoom.scale(), 6.0);
    // Help texts name Ctrl.
    EXPECT_EQ(b.hud->zoomOutButton()->toolTip(), "Zoom Out (Ctrl+-)");
    EXPECT_EQ(b.hud->beforeAfterButton()->toolTip(), "Hide Before & After (\\)");
    QTest::mouseClick(b.hud->beforeAfterButton(), Qt::LeftButton);
    // The click stores the choice in the settings, and the help text then offers the opposite
    // action.
    EXPECT_EQ(b.defaults.truthValue("previewShowsBeforeAfterKey"), false);
    EXPECT_EQ(b.hud->beforeAfterButton()->toolTip(), "Show Before & After (\\)");
}

TEST(PreviewCropHUD, TheSliderSnapsToLevelAndCommitsOnceOnRelease) {
    Bar b;
    int commits = 0;
    // The subscription reports other items' edits too, so the comparison adds 1 for this bar's
    // item and 0 for the rest.
    const int token = Item::subscribeEditsChanged([&](const std::shared_ptr<Item>& i) { commits += i == b.item; });
    EXPECT_FALSE(b.hud->resetButton()->isEnabled()) << "no hand crop, no hand angle";
    // The last value, 0.3, is close enough to level to snap to 0. The button stays down, so the
    // edit is still open for the checks that follow.
    b.slide(b.hud->straightenSlider(), {10, 5, 0.3}, false);
    EXPECT_EQ(b.hud->angleText(), "0.0°");
    EXPECT_EQ(b.editor->tilt(), 0.0);
    EXPECT_EQ(commits, 0) << "nothing stored while sliding";
    // The release comes near the slider's left end, far from the last move. Where the button comes
    // up must not change the angle, which stays level.
    QTest::mouseRelease(b.hud->straightenSlider(), Qt::LeftButton, {}, QPoint(10, 15));
    EXPECT_FALSE(b.editor->tilt());
    EXPECT_EQ(b.item->straightenOverride(), std::optional<double>()) << "level equals the automatic angle";
    // A real angle: the reset turns on; a click without moving still ends the edit once.
    b.hud->setTilt(-2.34);
    EXPECT_EQ(b.hud->angleText(), "-2.3°");
    b.hud->commitTilt();
    // -2.34 is stored as -2.3, so the item holds the angle that the label showed.
    EXPECT_NEAR(*b.item->straightenOverride(), -2.3, 1e-9);
    EXPECT_TRUE(b.hud->resetButton()->isEnabled());
    int ended = 0;
    QObject::connect(b.hud->straightenSlider(), &HUDSlider::editingEnded, [&] { ++ended; });
    const QPoint middle = b.hud->straightenSlider()->trackRect().center().toPoint();
    QTest::mouseClick(b.hud->straightenSlider(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(ended, 1);
    // Reset clears the hand crop and angle.
    QTest::mouseClick(b.hud->resetButton(), Qt::LeftButton);
    EXPECT_FALSE(b.item->straightenOverride());
    EXPECT_FALSE(b.item->cropOverride());
    Item::unsubscribeEditsChanged(token);
}

TEST(PreviewCropHUD, TheSizeCaptionShowsTheExportedSizeOnlyWhenItDiffers) {
    Bar b;
    EXPECT_EQ(b.hud->sizeCaption(), QString::fromUtf8("3000×2000")) << "crop off: the frame";
    ProcessParams settings;
    settings.crop.enabled = true;
    settings.crop.ratio = "16:9";
    storeSettings(b.defaults, settings);
    // 16:9 asks for a shape and no fixed size, so the crop's own size is the exported one and no
    // arrow appears. Storing the settings is enough to refresh the caption.
    EXPECT_FALSE(b.hud->sizeCaption().contains(QString::fromUtf8("→"))) << b.hud->sizeCaption().toStdString();
    EXPECT_EQ(b.hud->resetHelp(), "Reset to Smart");
    settings.crop.ratio = "instagram.portrait";
    storeSettings(b.defaults, settings);
    EXPECT_TRUE(b.hud->sizeCaption().endsWith(QString::fromUtf8(" → 1080×1350"))) << b.hud->sizeCaption().toStdString();
    settings.crop.ratio = "free";
    storeSettings(b.defaults, settings);
    EXPECT_EQ(b.hud->resetHelp(), "Reset");
}

TEST(PreviewCropHUD, AltTurnsTheRotateButtonRight) {
    Bar b;
    b.hud->setCropEditor(nullptr);
    HUDRotateButton* rotate = b.hud->rotateButton();
    ASSERT_TRUE(rotate->isVisible());
    EXPECT_EQ(rotate->toolTip(), "Rotate Left");
    // The key goes to the window and not to the button, so the button has to notice Alt without
    // having the focus.
    QTest::keyPress(&b.window, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(rotate->toolTip(), "Rotate Right");
    EXPECT_EQ(rotate->symbol(), "rotate.right");
    QTest::keyRelease(&b.window, Qt::Key_Alt);
    EXPECT_EQ(rotate->toolTip(), "Rotate Left");
    // The Alt key is up again by now, so it is the click's own modifier that makes this a right
    // turn, +90.
    QTest::mouseClick(rotate, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(b.item->rotationOverride(), 90);
    EXPECT_TRUE(b.stored().rotate.enabled) << "rotation switched on";
    QTest::mouseClick(rotate, Qt::LeftButton);
    // The left turn undoes the right one. A missing override, 0 and 360 all mean upright, hence
    // the remainder.
    EXPECT_EQ(b.item->rotationOverride().value_or(0) % 360, 0);
}

TEST(PreviewCropHUD, ReturnIsDoneAndTheEntriesOpenTheirEditors) {
    Bar b;
    QApplication::setActiveWindow(&b.window);
    QTest::keyClick(b.editor, Qt::Key_Return);
    // Return asks for the editor to be closed, but the bar keeps it until setCropEditor(nullptr)
    // is called.
    ASSERT_EQ(b.editingRequests, std::vector<bool>{false});
    b.hud->setCropEditor(nullptr);
    QTest::keyClick(b.editor, Qt::Key_Return);
    EXPECT_EQ(b.editingRequests.size(), 1u) << "idle: Return passes";
    // Crop and Straighten: a reveal only while the crop is on.
    QTest::mouseClick(b.hud->cropButton(), Qt::LeftButton);
    EXPECT_EQ(b.editingRequests.back(), true);
    // The crop is off in the settings here, so opening the editor reveals no section.
    EXPECT_TRUE(b.reveals.empty());
    // The highlighter switches redaction on, un-bypasses it and reveals its section.
    ProcessParams settings;
    settings.redact.enabled = false;
    settings.bypassed.insert("redact");
    storeSettings(b.defaults, settings);
    QTest::mouseClick(b.hud->highlighterButton(), Qt::LeftButton);
    EXPECT_TRUE(b.stored().redact.enabled);
    EXPECT_FALSE(b.stored().bypassed.contains("redact"));
    ASSERT_EQ(b.reveals.size(), 1u);
    EXPECT_EQ(b.reveals[0].expandedKey, "inspectorSectionExpanded.Highlighter");
    EXPECT_TRUE(b.redact.editing());
    EXPECT_EQ(b.editingRequests.back(), false) << "the crop editor closes";
    // The bar has no crop editor any more and is in redact mode, so the same key now ends
    // redaction.
    QTest::keyClick(b.editor, Qt::Key_Return);
    EXPECT_FALSE(b.redact.editing());
}

// The canvas: a pinch begins after 1 % and zooms from the fit scale about where it began; the
// editor hands its own layout to the zoom and step zooms anchor at the pointer while it shows.
TEST(ZoomableEditorCanvas, PinchAndPublishedLayout) {
    Editor e;
    EXPECT_TRUE(e.zoom.zoomsAroundPointer());
    const EditorCanvasLayout layout = e.editor->canvasLayout();
    EXPECT_DOUBLE_EQ(e.zoom.fitScale(), layout.fitScale);
    EXPECT_EQ(e.zoom.contentSize(), layout.displayed);
    EXPECT_EQ(e.zoom.viewSize(), QSizeF(e.editor->size()));
    const QPointF centre(e.editor->width() / 2.0, e.editor->height() / 2.0);
    auto pinch = [&](Qt::NativeGestureType type, double value) {
        // The gesture's value is a step relative to the scale so far: 0.005 enlarges by half a
        // percent and 1.0 doubles.
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, centre, centre,
                                  e.editor->mapToGlobal(centre), value, QPointF());
        QApplication::sendEvent(e.editor, &event);
    };
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.005);
    // An empty scale still means fitted: the canvas must not leave the fit for a touch this small.
    EXPECT_FALSE(e.zoom.scale()) << "under 1 %";
    pinch(Qt::ZoomNativeGesture, 1.0);
    ASSERT_TRUE(e.zoom.scale());
    // Steps multiply, so the result is 1.005 × 2 = 2.01 times the fit scale. The first step was
    // too small to begin the zoom, yet it is counted once the pinch has begun.
    EXPECT_NEAR(*e.zoom.scale(), layout.fitScale * 1.005 * 2, 1e-9);
    EXPECT_NEAR(e.zoom.contentSize().width(), e.zoom.pixelSize().width() * *e.zoom.scale(), 1e-6);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_FALSE(e.editor->pinchBase());
    e.editor->hide();
    // A hidden editor must give up the pointer anchoring, or step zooms would go on using it with
    // no canvas on screen.
    EXPECT_FALSE(e.zoom.zoomsAroundPointer());
}

} // namespace
} // namespace pluff

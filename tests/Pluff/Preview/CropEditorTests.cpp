#include "Pluff/Preview/Widgets/CropEditor.h"

#include "Pluff/App/UserDefaults.h"
#include "Pluff/App/Widgets/InspectorReveal.h"
#include "Pluff/App/Widgets/PluffState.h"
#include "PluffCore/Encoding/OutputFormats.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// A 3000 × 2000 photo: sky, sun and striped water, as a camera JPEG.
std::shared_ptr<Item> photoItem(QImage* picture = nullptr) {
    static const Image image = test::makeImage(3000, 2000, [](std::int64_t x, std::int64_t y) -> test::Rgba {
        const double dx = x - 2100.0, dy = y - 700.0;
        if (dx * dx + dy * dy < 260.0 * 260.0) return {255, 214, 90, 255};
        if (y < 1200) return {std::uint8_t(40 + y / 8), std::uint8_t(90 + y / 20), std::uint8_t(200 - y / 12), 255};
        const bool stripe = (y / 40) % 2 == 0;
        return {std::uint8_t(20 + x / 60), std::uint8_t(stripe ? 110 : 80), std::uint8_t(stripe ? 150 : 120), 255};
    });
    static const Bytes jpeg = [] {
        CompressionParams params;
        params.quality = 0.8;
        return encodeImage(image, params, {});
    }();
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
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    InspectorReveal reveal{&defaults};
    PreviewZoom zoom;
    QImage picture;
    std::shared_ptr<Item> item = photoItem(&picture);
    QWidget window;
    CropEditor* editor = new CropEditor(item, defaults, zoom, &reveal);
    QLineEdit* field = new QLineEdit;
    std::vector<InspectorRevealRequest> reveals;

    Editor() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(field);
        layout->addWidget(editor, 1);
        editor->setImage(picture);
        window.resize(800, 600);
        window.show();
        QObject::connect(&reveal, &InspectorReveal::requested,
                         [this](const InspectorRevealRequest& r) { reveals.push_back(r); });
    }
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    QPoint widgetPoint(double nx, double ny) const {
        const QRectF r = editor->frameRectInWidget();
        return QPointF(r.left() + r.width() * nx, r.top() + r.height() * ny).toPoint();
    }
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
    EXPECT_EQ(e.item->straightenOverride(), 4.0);
    for (const bool dark : {false, true}) {
        e.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        e.window.setAutoFillBackground(true);
        test::saveScreenshot(e.window, dark ? "crop-editor-dark" : "crop-editor-light");
    }
    e.editor->setTilt(4.5);
    test::saveScreenshot(e.window, "crop-editor-grid");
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

    e.drag(e.widgetPoint(0.995, 0.995), e.widgetPoint(0.5, 0.5));
    EXPECT_TRUE(e.stored().crop.enabled);
    ASSERT_EQ(e.reveals.size(), 1u);
    EXPECT_EQ(e.reveals[0].section, "crop");
    EXPECT_EQ(e.reveals[0].expandedKey, "inspectorSectionExpanded.Crop");
    ASSERT_TRUE(e.item->cropOverride());
    const Rect r = e.item->cropOverride()->rect;
    EXPECT_NEAR(r.width(), 0.5, 0.02);
    EXPECT_NEAR(r.height(), 0.5, 0.02);
    EXPECT_FALSE(e.editor->draft());

    // A move stops at the edges.
    e.drag(e.widgetPoint(0.5, 0.5), e.widgetPoint(-2, -2));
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
    e.drag(e.widgetPoint(0.99, 0.99), e.widgetPoint(0.3, 0.9));
    ASSERT_TRUE(e.item->cropOverride());
    const Rect r = e.item->cropOverride()->rect;
    EXPECT_NEAR(r.width() * 3000 / (r.height() * 2000), 1.0, 0.01);
    EXPECT_GE(r.width(), 0.05 - 1e-9);
    EXPECT_EQ(e.item->cropOverride()->aspect, 1.0);
}

TEST(CropEditor, CursorsByPlace) {
    Editor e;
    const QRectF frame = e.editor->frameRectInWidget();
    const QCursor corner = e.editor->cursorAt(frame.topLeft() + QPointF(2, 2));
    EXPECT_EQ(corner.pixmap().cacheKey(),
              EditorCursors::resize(EditorCursors::Resize::diagonalDown).pixmap().cacheKey());
    EXPECT_EQ(corner.hotSpot(), QPoint(16, 16));
    EXPECT_EQ(&EditorCursors::resize(EditorCursors::Resize::vertical),
              &EditorCursors::resize(EditorCursors::Resize::vertical));
    EXPECT_EQ(e.editor->cursorAt(frame.center()).shape(), Qt::ArrowCursor) << "crop off";
    // The floating controls' zone at the bottom centre is the arrow, over the frame or not.
    EXPECT_EQ(e.editor->cursorAt(QPointF(e.editor->width() / 2.0, e.editor->height() - 10)).shape(),
              Qt::ArrowCursor);
    const QCursor outside = e.editor->cursorAt(QPointF(frame.right() + 20, frame.center().y()));
    EXPECT_EQ(outside.pixmap().cacheKey(), EditorCursors::straighten(EditorCursorSide::right).pixmap().cacheKey());
    QPixmap sheet(32 * 8, 32);
    sheet.fill(Qt::gray);
    QPainter p(&sheet);
    for (int i = 0; i < 4; ++i) p.drawPixmap(i * 32, 0, EditorCursors::resizeImage(EditorCursors::Resize(i), 1));
    for (int i = 0; i < 4; ++i) p.drawPixmap(128 + i * 32, 0, EditorCursors::straightenImage(EditorCursorSide(i), 1));
    p.end();
    QLabel label;
    label.setPixmap(sheet.scaled(sheet.size() * 3));
    test::saveScreenshot(label, "editor-cursors");
}

TEST(CropEditor, StraighteningByDragAndByKeys) {
    Editor e;
    const QRectF frame = e.editor->frameRectInWidget();
    const QPointF c = frame.center();
    const double radius = frame.width() / 2 + 40;
    // A drag outside the frame a full turn about the centre returns the start angle.
    const QPoint start = (c + QPointF(radius, 0)).toPoint();
    QTest::mousePress(e.editor, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 12; ++step) {
        const double a = step * 30 * M_PI / 180;
        QTest::mouseMove(e.editor, (c + QPointF(radius * std::cos(a), radius * std::sin(a))).toPoint());
        ASSERT_TRUE(e.editor->tilt());
        EXPECT_LE(std::abs(*e.editor->tilt()), 45);
    }
    QTest::mouseRelease(e.editor, Qt::LeftButton, {}, start);
    EXPECT_EQ(e.item->straightenOverride().value_or(0), 0);
    EXPECT_FALSE(e.editor->tilt());

    int commits = 0;
    const int token = Item::subscribeEditsChanged([&](const std::shared_ptr<Item>&) { ++commits; });
    e.editor->setFocus();
    for (int i = 0; i < 10; ++i) QTest::keyClick(e.editor, Qt::Key_Right);
    EXPECT_EQ(e.editor->tilt(), 1.0);
    EXPECT_EQ(commits, 0);
    QTest::keyClick(e.editor, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(e.editor->tilt(), 0.0);
    QTest::keyClick(e.editor, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(e.editor, Qt::Key_Right, Qt::ControlModifier);  // passed on
    EXPECT_EQ(e.editor->tilt(), 1.0);
    e.field->setFocus();
    QTest::keyClick(e.field, Qt::Key_Right);  // typing in a field
    EXPECT_EQ(e.editor->tilt(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!e.editor->keys().hasPending(), 2000);
    EXPECT_EQ(e.item->straightenOverride(), 1.0);
    EXPECT_TRUE(e.stored().rotate.enabled);
    const int afterOne = commits;

    // Another item shown within 0.4 s commits to the first at once.
    e.editor->setFocus();
    QTest::keyClick(e.editor, Qt::Key_Right);
    auto other = photoItem();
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

} // namespace
} // namespace pluff

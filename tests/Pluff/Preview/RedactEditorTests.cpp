/*
 * Drives the redaction editor with synthetic mouse, key and menu input and checks what ends up in
 * the item, the undo history and the shared editor state. Most cases go through a fixture that
 * shows a drawn receipt in a real window. A drag becomes mouse events sent straight to the editor,
 * which commits a mark to the item, names an undo step and updates the selection. Settings reach
 * the editor through the stored defaults, and live width edits through the state object. Further
 * cases check mark shapes, corner radii and the cache of reduced copies without that window, and
 * the last one renders screenshots and samples their colours.
 */
#include "Pluff/Preview/Widgets/RedactEditor.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/PreviewCropHUD.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Encoding/FormatEncoders.h"
#include "PluffCore/Redact/RedactGeometry.h"
#include "PluffCore/Redact/RedactStyleSwitch.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <numbers>

namespace pluff {
namespace {

// A 600 × 400 receipt: paper, dark lines of "text" and a code square.
test::Rgba receipt(std::int64_t x, std::int64_t y) {
    // The code square is a checkerboard of 12 pixel cells, dark where the two cell numbers add up
    // to an odd number. At (432, 72) the cells are 36 and 6, whose sum of 42 is even, so that
    // pixel is light.
    if (x > 420 && x < 540 && y > 60 && y < 180) return ((x / 12 + y / 12) % 2) ? test::Rgba{20, 20, 20, 255} : test::Rgba{240, 240, 235, 255};
    // Text lines are 18 pixel bands, dark in the even ones. y = 72 falls in band 4 and is dark, y
    // = 90 in band 5 and is paper.
    if ((y / 18) % 2 == 0 && x > 40 && x < 360 && y > 40 && y < 360) return {60, 60, 70, 255};
    return {236, 232, 220, 255};
}

// Gives each caller its own scratch file, so a test can change its item without touching
// another's. The JPEG bytes are encoded once per run and shared, since encoding is the slow part.
std::shared_ptr<Item> receiptItem() {
    static const Bytes jpeg = [] {
        CompressionParams params;
        params.quality = 0.8;
        return encodeImage(test::makeImage(600, 400, receipt), params, {});
    }();
    auto item = Item::make(VolatileFileURL::makeScratch("jpg"));
    test::writeFile(item->volatileURL()->tmpURL(), std::string(jpeg.begin(), jpeg.end()));
    return item;
}

// The same pixels as the item's file but without JPEG loss, handed to the editor directly so that
// no test has to wait for a decoded preview.
QImage receiptPicture() {
    QImage picture(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) {
            const test::Rgba c = receipt(x, y);
            picture.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    return picture;
}

// The order of the members matters. The application object must exist before any widget, and the
// defaults, zoom and state must exist before the editor that is given them. Destruction runs in
// reverse, so the window takes the editor down while those objects are still alive.
struct Canvas {
    // The comma expression makes the application as a side effect of the first initialiser, ahead
    // of the QWidget member below.
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    PreviewZoom zoom;
    RedactEditorState state;
    std::shared_ptr<EditHistory> history = std::make_shared<EditHistory>();
    std::shared_ptr<Item> item = receiptItem();
    QWidget window;
    // A plain pointer because adding the editor to the layout makes it a child of the window,
    // which deletes it. Deleting it here as well would free it twice.
    RedactEditor* editor = new RedactEditor(item, defaults, zoom, state);

    Canvas() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor, 1);
        editor->setImage(receiptPicture());
        editor->setHistory(history);
        window.resize(700, 500);
        window.show();
        state.setEditing(true);
    }
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    // A normalised point of the frame in the editor's coordinates.
    QPointF at(double nx, double ny) const {
        // The layout is read anew on each call, so a point follows the frame after a resize or a
        // crop. With the frame displayed at 600 × 400, (0.5, 0.5) lies 300 right of and 200 below
        // its origin. Don't keep a point across a layout change.
        const EditorCanvasLayout layout = editor->canvasLayout();
        return layout.origin + QPointF(nx * layout.displayed.width(), ny * layout.displayed.height());
    }
    void mouse(QEvent::Type type, QPointF position, Qt::KeyboardModifiers modifiers = {}) {
        // Follows Qt's convention: a move names no causing button but reports the held one, and a
        // release names its button while the held set is already empty.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, position, editor->mapToGlobal(position), button, buttons, modifiers);
        // sendEvent delivers synchronously, so a test can check the result on the next line
        // without running the event loop.
        QApplication::sendEvent(editor, &event);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}) {
        mouse(QEvent::MouseButtonPress, from, modifiers);
        // The stop halfway gives the editor an intermediate move, as a real drag would, before the
        // one that decides the final position.
        mouse(QEvent::MouseMove, (from + to) / 2, modifiers);
        mouse(QEvent::MouseMove, to, modifiers);
        mouse(QEvent::MouseButtonRelease, to, modifiers);
    }
    // A code detection at (0.7, 0.15, 0.2, 0.3), switched on.
    RedactDetection detect() {
        // Starts from the stored settings so that a mode or width set earlier by the test
        // survives.
        ProcessParams settings = stored();
        settings.redact.detectCodes = true;
        storeSettings(defaults, settings);
        RedactDetection code;
        code.kind = RedactDetection::Kind::code;
        code.rect = Rect(0.7, 0.15, 0.2, 0.3);
        item->storeRedactAnalysis(RedactAnalysis{{code}, 1.5}, 0, false, 0);
        QApplication::processEvents();
        // The returned copy carries the same id as the stored detection, which is how tests
        // recognise it later among marks and dismissals.
        return code;
    }
};

// Covers the line between a click and a drag: a press that travels too little leaves neither a
// mark nor an undo step, while a longer one adds a mark and selects it.
TEST(RedactEditor, ABackgroundDragDrawsAMarkOnlyBeyondFourPoints) {
    Canvas c;
    const QPointF start = c.at(0.2, 0.5);
    c.mouse(QEvent::MouseButtonPress, start);
    // 3.5 points is under the limit of four, yet the preview already shows. The limit therefore
    // applies at release, not when the preview starts.
    c.mouse(QEvent::MouseMove, start + QPointF(3.5, 0));
    EXPECT_TRUE(c.editor->drawing()) << "a preview while dragging";
    c.mouse(QEvent::MouseButtonRelease, start + QPointF(3.5, 0));
    EXPECT_TRUE(c.item->redactions().empty());
    EXPECT_FALSE(c.history->canUndo());
    EXPECT_FALSE(c.editor->drawing());

    c.drag(start, start + QPointF(5, 0));
    ASSERT_EQ(c.item->redactions().size(), 1u);
    EXPECT_EQ(c.state.selection(), c.item->redactions()[0].id);
    EXPECT_EQ(c.history->undoActionName(), "Add Redaction");

    // Shift keeps the stroke at a multiple of 45°; the mode names the step.
    ProcessParams settings = c.stored();
    settings.redact.mode = RedactMode::highlight;
    storeSettings(c.defaults, settings);
    // (100, 80) points about 38.7° down from the horizontal. The nearest multiple of 45° is 45°
    // itself, hence the expected π/4.
    c.drag(c.at(0.3, 0.6), c.at(0.3, 0.6) + QPointF(100, 80), Qt::ShiftModifier);
    ASSERT_EQ(c.item->redactions().size(), 2u);
    EXPECT_NEAR(c.item->redactions()[1].angle, std::numbers::pi / 4, 1e-9);
    EXPECT_EQ(c.history->undoActionName(), "Add Highlight");
    // A click on the background deselects.
    c.mouse(QEvent::MouseButtonPress, c.at(0.05, 0.05));
    c.mouse(QEvent::MouseButtonRelease, c.at(0.05, 0.05));
    EXPECT_FALSE(c.state.selection());
}

TEST(RedactEditor, DrawingWithRedactionOffSwitchesItOn) {
    Canvas c;
    ProcessParams settings;
    settings.bypassed.insert("redact");
    storeSettings(c.defaults, settings);
    // The bypass is the pane's business; a drawn mark switches the section's own flag on.
    settings.redact.enabled = false;
    c.drag(c.at(0.2, 0.2), c.at(0.5, 0.2));
    EXPECT_TRUE(c.stored().redact.enabled);
    EXPECT_EQ(c.item->redactions().size(), 1u);
}

// A detected mark can't be moved in place. The drag puts a hand mark with the same id into the
// item and dismisses the detection, and both changes must form a single undo step.
TEST(RedactEditor, MovingADetectedMarkIsOneStepThatUndoRestores) {
    Canvas c;
    const RedactDetection code = c.detect();
    auto marks = c.editor->entries();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FALSE(marks[0].own);
    EXPECT_EQ(c.editor->toolTipAt(c.at(0.8, 0.3)), "Found by Auto-detect");
    const Rect before = marks[0].rect;
    // (0.8, 0.3) is the centre of the detected rectangle: 0.7 + 0.2 / 2 and 0.15 + 0.3 / 2.
    // Grabbing there, away from the ends, moves the mark instead of reshaping it.
    c.drag(c.at(0.8, 0.3), c.at(0.6, 0.5));
    ASSERT_EQ(c.item->redactions().size(), 1u);
    EXPECT_EQ(c.item->redactions()[0].id, code.id) << "the hand mark keeps the detection's id";
    // The dismissal is what hides the original. Without it the analysis would still supply the
    // detection beside the hand mark.
    EXPECT_TRUE(c.item->dismissedDetections().contains(code.id));
    EXPECT_EQ(c.history->undoActionName(), "Move Redaction");
    EXPECT_EQ(c.state.selection(), code.id);
    marks = c.editor->entries();
    ASSERT_EQ(marks.size(), 1u) << "the detection is not shown twice";
    EXPECT_TRUE(marks[0].own);
    EXPECT_EQ(c.editor->toolTipAt(c.editor->markPath(marks[0]).boundingRect().center()), "Redaction");
    // Each mark is one element for assistive technology, selected while it is the selection.
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(c.editor);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->text(QAccessible::Name), "Highlighter editor");
    ASSERT_EQ(canvas->childCount(), 1);
    EXPECT_EQ(canvas->child(0)->text(QAccessible::Name), "Redaction");
    EXPECT_TRUE(canvas->child(0)->state().selected);
    EXPECT_EQ(canvas->indexOfChild(canvas->child(0)), 0);
    // One undo has to bring back both halves, removing the hand mark and lifting the dismissal. If
    // only the first were undone, the code would have no mark at all.
    c.history->undo();
    EXPECT_FALSE(c.history->canUndo()) << "one step";
    // The same accessible interface is asked again after the undo, so its children must follow the
    // current entries and not those present at the first query.
    EXPECT_EQ(canvas->child(0)->text(QAccessible::Name), "Found by Auto-detect");
    EXPECT_TRUE(c.item->redactions().empty());
    EXPECT_TRUE(c.item->dismissedDetections().empty());
    marks = c.editor->entries();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].rect, before);
}

// The order of entries is relied on by other tests here that index them: hand marks come first,
// then the detections in the order of the analysis, without the dismissed ones.
TEST(RedactEditor, EntriesPutHandMarksFirstAndLeaveOutReplacedDetections) {
    Canvas c;
    const RedactDetection code = c.detect();
    RedactDetection second = code;
    // The copy would otherwise share its id with the first detection, and dismissing one would
    // then hide both.
    second.id = Uuid::random();
    second.rect = Rect(0.1, 0.7, 0.2, 0.2);
    c.item->storeRedactAnalysis(RedactAnalysis{{code, second}, 1.5}, 0, false, 0);
    RedactRegion drawn;
    drawn.rect = Rect(0.2, 0.2, 0.3, 0.05);
    c.item->setRedactions({drawn}, 0);
    auto marks = c.editor->entries();
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].id, drawn.id);
    EXPECT_EQ(marks[1].id, code.id);
    c.item->setDismissedDetections({code.id});
    marks = c.editor->entries();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].id, second.id);
    // An analysis of another turn shows only the hand marks.
    c.item->storeRedactAnalysis(RedactAnalysis{{code, second}, 1.5}, 90, false, 0);
    marks = c.editor->entries();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_TRUE(marks[0].own);
}

// Moving the width slider previews the selected mark, and only the end of the edit writes to the
// item. Each finished edit is one undo step, however many values the slider passed through.
TEST(RedactEditor, TwoWidthDragsAreTwoStepsAndOnlyTheSliderReshapes) {
    Canvas c;
    c.drag(c.at(0.2, 0.5), c.at(0.6, 0.5));
    ASSERT_EQ(c.item->redactions().size(), 1u);
    const RedactRegion drawn = c.item->redactions()[0];
    // Stores the setting first and announces the live width second. The order matters, because
    // settings stored after editWidth can drop the live width, as the end of this test shows.
    auto slide = [&](double width) {
        ProcessParams settings = c.stored();
        settings.redact.strokeWidth = width;
        storeSettings(c.defaults, settings);
        c.state.editWidth(width);
    };
    slide(0.06);
    slide(0.08);
    EXPECT_EQ(c.item->redactions()[0], drawn) << "live until the slider is let go";
    c.state.endWidthEdit();
    EXPECT_EQ(c.history->undoActionName(), "Change Width");
    const Rect afterFirst = c.item->redactions()[0].rect;
    // Compared in pixels of the 400 pixel high frame: a width of 0.08 must give a stroke 32 pixels
    // high, give or take half a pixel. The 0.06 passed on the way leaves no trace.
    EXPECT_NEAR(afterFirst.height() * 400, 0.08 * 400, 0.5);
    slide(0.1);
    c.state.endWidthEdit();
    c.history->undo();
    // With the second edit undone, the first is now on top. Had the two been merged, the name here
    // would be that of drawing the mark.
    EXPECT_EQ(c.history->undoActionName(), "Change Width") << "two steps";
    EXPECT_EQ(c.item->redactions()[0].rect, afterFirst);
    // A preset with another width reshapes nothing; settings replaced mid-edit drop the live width.
    ProcessParams preset = c.stored();
    preset.redact.strokeWidth = 0.14;
    storeSettings(c.defaults, preset);
    EXPECT_EQ(c.editor->entries()[0].rect, afterFirst);
    // Begins a live edit that is never finished. The next store replaces the settings under it, so
    // the entry must return to its old rectangle even before the edit ends.
    slide(0.02);
    preset.redact.strokeWidth = 0.12;
    storeSettings(c.defaults, preset);
    EXPECT_EQ(c.editor->entries()[0].rect, afterFirst) << "live width dropped";
    c.state.endWidthEdit();
    EXPECT_EQ(c.item->redactions()[0].rect, afterFirst) << "nothing committed";
}

// Counts the Escape presses that reach a widget.
struct EscapeCounter : QObject {
    int count = 0;
    // Returning false lets the event go on to the widget. The count therefore shows which presses
    // got as far as the editor's own filters, and a press that was consumed earlier doesn't raise
    // it.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++count;
        return false;
    }
};

// Escape is consumed only when it has something to clear: it must be meant for this window, no
// popup may be open and a selection must exist. In the other cases the key has to travel on, so
// that whatever else listens for it still works.
TEST(RedactEditor, EscapeClearsTheSelectionOnceAndOnlyForThisWindow) {
    Canvas c;
    EscapeCounter counter;
    c.editor->installEventFilter(&counter);
    // No mark has this id. Clearing depends on the selection in the state alone, not on a mark
    // being there.
    const Uuid id = Uuid::random();
    c.state.setSelection(id);
    // Another window's Escape passes.
    QWidget elsewhere;
    elsewhere.show();
    QTest::keyClick(&elsewhere, Qt::Key_Escape);
    EXPECT_EQ(c.state.selection(), id);
    // Escape closing a menu keeps the selection.
    QMenu menu(c.editor);
    menu.addAction(QStringLiteral("Delete"));
    menu.popup(c.editor->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QApplication::activePopupWidget());
    QTest::keyClick(c.editor, Qt::Key_Escape);
    EXPECT_EQ(c.state.selection(), id);
    EXPECT_EQ(counter.count, 1) << "passed on";
    // The press above was sent to the editor and not to the popup, so the menu is closed by hand
    // before the next one.
    menu.close();
    QTest::keyClick(c.editor, Qt::Key_Escape);
    EXPECT_FALSE(c.state.selection());
    EXPECT_EQ(counter.count, 1) << "swallowed";
    QTest::keyClick(c.editor, Qt::Key_Escape);
    EXPECT_EQ(counter.count, 2) << "nothing selected: passed on";
}

TEST(RedactEditor, CursorsOverTheSelectedMark) {
    Canvas c;
    c.drag(c.at(0.2, 0.5), c.at(0.6, 0.5));
    // Drawing leaves the new mark selected, so the endpoints exist without a separate click. They
    // are in the editor's coordinates and can go straight to cursorAt or a drag.
    const auto ends = c.editor->selectedEndpoints();
    ASSERT_TRUE(ends);
    EXPECT_EQ(c.editor->cursorAt(ends->first - QPointF(10.5, 0)).shape(), Qt::CrossCursor) << "10.5 from an end";
    EXPECT_EQ(c.editor->cursorAt((ends->first + ends->second) / 2).shape(), Qt::OpenHandCursor);
    EXPECT_EQ(c.editor->cursorAt(c.at(0.9, 0.9)).shape(), Qt::CrossCursor);
    // Without a selection the same midpoint no longer offers a move, so the open hand gives way to
    // the drawing cross.
    c.state.setSelection(std::nullopt);
    EXPECT_EQ(c.editor->cursorAt((ends->first + ends->second) / 2).shape(), Qt::CrossCursor) << "not selected";
}

TEST(RedactEditor, AnEndHandleDragReshapesTheMark) {
    Canvas c;
    c.drag(c.at(0.2, 0.5), c.at(0.6, 0.5));
    const auto ends = c.editor->selectedEndpoints();
    ASSERT_TRUE(ends);
    // Dragging the start past the end turns the stroke round.
    c.drag(ends->first, ends->second + QPointF(60, 0));
    EXPECT_EQ(c.history->undoActionName(), "Change Redaction");
    // The stroke now runs from right to left, half a turn from where it began. Such an angle may
    // come out as π or −π, so only its size is compared.
    EXPECT_NEAR(std::abs(c.item->redactions()[0].angle), std::numbers::pi, 1e-6);
}

// Fills the menus without showing them and triggers their actions directly. The hand mark is entry
// 0 and the detection entry 1, and the two get different commands: one is deleted from the item,
// the other is dismissed and stays in the analysis.
TEST(RedactEditor, ContextMenuRestylesDeletesAndDismisses) {
    Canvas c;
    const RedactDetection code = c.detect();
    c.drag(c.at(0.1, 0.8), c.at(0.4, 0.8));
    const auto marks = c.editor->entries();
    ASSERT_EQ(marks.size(), 2u);
    QMenu own;
    c.editor->fillMarkMenu(own, marks[0]);
    ASSERT_EQ(own.actions().size(), 1) << "one style on offer: no style entries";
    EXPECT_EQ(own.actions()[0]->text(), "Delete");
    QMenu detected;
    c.editor->fillMarkMenu(detected, marks[1]);
    EXPECT_EQ(detected.actions()[0]->text(), "Don't Redact");
    detected.actions()[0]->trigger();
    EXPECT_TRUE(c.item->dismissedDetections().contains(code.id));
    own.actions()[0]->trigger();
    EXPECT_TRUE(c.item->redactions().empty());
    EXPECT_EQ(c.history->undoActionName(), "Delete Redaction");

    // A global switch, which must be off again at the end or later tests would find style entries
    // in their menus. Use only EXPECT between here and the reset, because a failing ASSERT returns
    // at once and would leave it on.
    setShowsBlurAndPixelate(true);
    c.history->undo();
    QMenu styles;
    c.editor->fillMarkMenu(styles, c.editor->entries()[0]);
    QStringList titles;
    for (QAction* action : styles.actions()) titles << action->text();
    // The empty title is the separator's. Counting from 0, Pixelate is the action at index 3 that
    // gets triggered below.
    EXPECT_EQ(titles, (QStringList{"Card Style", "Solid", "Blur", "Pixelate", "", "Delete"}));
    EXPECT_TRUE(styles.actions()[0]->isChecked());
    styles.actions()[3]->trigger();
    EXPECT_EQ(c.item->redactions()[0].style, RedactStyle::pixelate);
    EXPECT_EQ(c.history->undoActionName(), "Change Redaction Style");
    setShowsBlurAndPixelate(false);
}

TEST(RedactEditor, MarkShapesAndCornerRadii) {
    // Rounded 40 × 10 with 12 → radius 5; with 3 → 3.
    const QPointF nearCorner(50 + 18.8, 50 + 3.8);
    // The point is (68.8, 53.8) and the mark ends at (70, 55). With radius 5 the corner's circle
    // is centred on (65, 50), about 5.4 away, so the point is outside. With radius 3 the centre is
    // (67, 52), about 2.5 away, so it is inside.
    EXPECT_FALSE(RedactMarkShape::path(QRectF(30, 45, 40, 10), 0, RedactShape::rounded, 12).contains(nearCorner));
    EXPECT_TRUE(RedactMarkShape::path(QRectF(30, 45, 40, 10), 0, RedactShape::rounded, 3).contains(nearCorner));
    // An ellipse turned a quarter over 100 × 20 stands 20 wide and 100 high.
    const QRectF ellipse =
        RedactMarkShape::path(QRectF(0, 0, 100, 20), std::numbers::pi / 2, RedactShape::ellipse, 0).boundingRect();
    EXPECT_NEAR(ellipse.width(), 20, 0.01);
    EXPECT_NEAR(ellipse.height(), 100, 0.01);
    // The turn is about the rectangle's own centre (50, 10), not the origin, so the centre stays
    // put while the bounds become 40 to 60 across and −40 to 60 down.
    EXPECT_NEAR(ellipse.center().x(), 50, 0.01);
    EXPECT_NEAR(ellipse.center().y(), 10, 0.01);

    // Corner radii follow the frame: the item has no pixel size, so the picture gives it.
    test::widgetsApp();
    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    PreviewZoom zoom;
    RedactEditorState state;
    RedactEditor editor(Item::make(VolatileFileURL::makeScratch("jpg")), defaults, zoom, state);
    editor.setImage(QImage(4000, 3000, QImage::Format_RGB32));
    EXPECT_NEAR(editor.cornerRadius(Rect(0, 0, 100.0 / 4000, 20.0 / 3000), 4000), 4, 1e-9);
    // The second argument is the width the frame is drawn at. 400 is a tenth of the picture's
    // 4000, so the radius of 4 shrinks to 0.4 and the corner looks the same at each scale.
    EXPECT_NEAR(editor.cornerRadius(Rect(0, 0, 100.0 / 4000, 20.0 / 3000), 400), 0.4, 1e-9) << "in canvas points";
    editor.setImage(QImage(300, 200, QImage::Format_RGB32));
    // This mark is 50 pixels high against 20 before, yet its radius is smaller. The size of the
    // frame counts as well as that of the mark.
    EXPECT_NEAR(editor.cornerRadius(Rect(0, 0, 100.0 / 300, 50.0 / 200), 300), 3, 1e-9);
}

// Reduced copies are reused while the source image stays the same, and a new source empties the
// cache of the old one's. Requests that can't give a picture return nothing and leave the cache as
// it was.
TEST(RedactPreviewCache, CoarseCopiesAreKeptPerSource) {
    RedactPreviewCache cache;
    QImage first(4000, 3000, QImage::Format_RGB32);
    first.fill(Qt::red);
    const auto copy = cache.downsampled(first, 30.0 / 3000);
    ASSERT_TRUE(copy);
    // A scale of 0.01 alone would give 40 × 30. The shorter side is held at 100 instead, and the
    // longer one follows: 4000 × 100 / 3000 is 133 after rounding.
    EXPECT_EQ(copy->size(), QSize(133, 100));
    const auto again = cache.downsampled(first, 30.0 / 3000);
    // Equal cache keys mean that both QImages share the same pixel data, so the second call did no
    // scaling.
    EXPECT_EQ(again->cacheKey(), copy->cacheKey()) << "reused";
    ASSERT_TRUE(cache.downsampled(first, 0.1));
    EXPECT_EQ(cache.size(), 2u) << "other sizes of the same source stay";
    QImage second(300, 200, QImage::Format_RGB32);
    second.fill(Qt::blue);
    ASSERT_TRUE(cache.downsampled(second, 0.1));
    EXPECT_EQ(cache.size(), 1u) << "another source drops the first one's copies";
    EXPECT_FALSE(cache.downsampled(QImage(), 0.1));
    EXPECT_FALSE(cache.downsampled(second, 0));
    EXPECT_EQ(cache.size(), 1u);
    // Block and blur rules at amount 0, and the floor of 2 for a small mark.
    EXPECT_EQ(RedactGeometry::blockSize(0, 600), 100);
    EXPECT_EQ(RedactGeometry::blurRadius(0, 600), 75);
    // The results for 600 are a sixth and an eighth of the side. The same shares of 6 would be 1
    // and 0.75, too small to hide anything, so the floor of 2 applies.
    EXPECT_EQ(RedactGeometry::blockSize(0, 6), 2);
    EXPECT_EQ(RedactGeometry::blurRadius(0, 6), 2);
}

// Renders the whole canvas with a crop, one detection and two strokes, and samples a pixel to
// prove that the marks are really painted. The screenshots are saved, not compared.
TEST(RedactEditor, Screenshots) {
    Canvas c;
    c.detect();
    ProcessParams settings = c.stored();
    settings.crop.enabled = true;
    settings.crop.ratio = "free";
    storeSettings(c.defaults, settings);
    // Set before the strokes are drawn, because the drags below take their points from the layout
    // that results from the crop.
    c.item->setCropOverride(CropOverride{Rect(0.05, 0.05, 0.85, 0.9), 1.4});
    c.drag(c.at(0.1, 0.25), c.at(0.6, 0.25));
    c.drag(c.at(0.1, 0.6), c.at(0.5, 0.75));
    auto* hud = new PreviewCropHUD(c.defaults, c.zoom, c.state);
    c.window.layout()->addWidget(hud);
    hud->show();
    hud->setItem(c.item);
    EXPECT_EQ(hud->countLabel()->text(), "3 Redacted");
    // Dark comes last, so the window keeps the dark palette for the colour checks and for the
    // highlight screenshot.
    for (const bool dark : {false, true}) {
        c.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        c.window.setAutoFillBackground(true);
        test::saveScreenshot(c.window, dark ? "redact-editor-dark" : "redact-editor-light");
    }
    // The stroke drawn by hand shows over the receipt: orange when redacting, yellow when highlighting.
    const auto markColour = [&] {
        const QImage shown = test::picture(c.window);
        // (0.3, 0.675) is the middle of the second stroke, which runs from (0.1, 0.6) to (0.5,
        // 0.75).
        const QPoint middle = c.editor->mapTo(&c.window, c.at(0.3, 0.675).toPoint());
        // The grabbed image is in device pixels while the point is in widget units. At a ratio of
        // 2, the point (100, 50) is read at (200, 100).
        return QColor(shown.pixel((QPointF(middle) * shown.devicePixelRatio()).toPoint()));
    };
    const auto orange = [](const QColor& colour) {
        return colour.red() > 200 && colour.green() > 90 && colour.green() < 190 && colour.blue() < 80;
    };
    EXPECT_TRUE(orange(markColour())) << markColour().name().toStdString();
    settings = c.stored();
    settings.redact.mode = RedactMode::highlight;
    storeSettings(c.defaults, settings);
    test::saveScreenshot(c.window, "highlight-editor-dark");
    const QColor highlighted = markColour();
    EXPECT_TRUE(highlighted.red() > 200 && highlighted.green() > 180 && highlighted.blue() < 140)
        << "a highlight is yellow: " << highlighted.name().toStdString();
    // Pixelated and blurred marks, with those styles switched on.
    setShowsBlurAndPixelate(true);
    settings.redact.mode = RedactMode::redact;
    settings.redact.appearance.style = RedactStyle::pixelate;
    settings.redact.appearance.amount = 0.3;
    storeSettings(c.defaults, settings);
    // Detections follow the hand marks in the entries, so the last one is the detected code. It
    // gets blur as its own style, apart from the pixelate style just stored in the settings.
    c.item->setDetectionStyles({{c.editor->entries().back().id, RedactStyle::blur}});
    c.window.setPalette(PluffState::lightPalette());
    test::saveScreenshot(c.window, "redact-editor-pixelate-blur");
    setShowsBlurAndPixelate(false);
}

} // namespace
} // namespace pluff

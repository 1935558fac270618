/*
 * Checks when a mouse press and move on a side panel section turns into a drag, and what that drag
 * carries. The fixture swaps the drag runner for a closure that records the running drag and
 * reports it as ignored, so no real drag loop is entered. The tests send mouse events by hand and
 * then read the recorded values, or ask the drag object directly whether a drag may start. That
 * object is shared by the whole process, so whatever a test sets in it has to be taken back before
 * the fixture goes.
 */
#include "Pluff/Interface/Widgets/InspectorSectionDrag.h"

#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QComboBox>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// A side panel of two card sections in a scroll area: "crop" (collapsed, a combo box in its
// header) and "resize" (expanded, a text field in its content), each row a drag source.
class SectionDrag : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetsApp();
        // Stored before the rows are built, so Resize is already open when the panel is laid out.
        // Crop has no stored value and starts collapsed.
        defaults.setValue(inspectorSectionExpandedKey("Resize"), true);
        auto* document = new QWidget;
        auto* layout = new QVBoxLayout(document);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* combo = new QComboBox;
        combo->addItems({"JPEG", "PNG"});
        crop = addRow(layout, "crop", "Crop", new QLabel("Crop controls"), combo);
        field = new QLineEdit("1200");
        auto* controls = new QWidget;
        auto* inner = new QVBoxLayout(controls);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(field);
        // Leaves 40 pixels below the field that belong to the content area alone. The test of
        // empty content presses there.
        inner->addSpacing(40);
        resize = addRow(layout, "resize", "Resize", controls, nullptr);
        // Takes up the spare height, so the rows keep their own heights at the top.
        layout->addStretch(1);
        scroll.setWidget(document);
        scroll.setWidgetResizable(true);
        scroll.resize(320, 400);
        scroll.show();
        // Lets the layout settle; the tests compute their press points from the final sizes.
        test::widgetsApp().processEvents();

        // The values are copied out while the drag runs, because the dragging identifier is
        // expected to be gone once it has ended.
        drag.setDragRunner([this](QDrag& running) {
            ++drags;
            text = running.mimeData()->text();
            ownType = QString::fromUtf8(running.mimeData()->data(InspectorSectionDrag::mimeType));
            image = running.pixmap().toImage();
            draggingDuring = drag.draggingID();
            drag.pendingTarget = QStringLiteral("resize"); // the drop side had a move due
            return Qt::IgnoreAction;                      // dropped outside
        });
    }
    // The shared object outlives the fixture and the runner captures `this`, so a runner left in
    // place would point at a destroyed test.
    void TearDown() override { drag.setDragRunner({}); }

    // The same identifier goes to the section context and to the drag source, so the recorded text
    // tells which row a drag began on.
    EnabledActionItem* addRow(QVBoxLayout* layout, const char* id, const char* title, QWidget* content,
                              QWidget* accessory) {
        auto* item = new EnabledActionItem(title, QString(), "crop", content, accessory, &defaults);
        SectionContext context;
        context.sectionID = QString::fromLatin1(id);
        context.usesCards = true;
        item->setSectionContext(context);
        layout->addWidget(item);
        new InspectorSectionDragSource(item, context.sectionID.value());
        return item;
    }

    // Presses at `point` of `widget` and moves the mouse by `distance` pixels to the right.
    static void pressAndMove(QWidget* widget, QPoint point, int distance) {
        QWidget* window = widget->window();
        const QPointF press = widget->mapTo(window, point);
        const QPointF global = widget->mapToGlobal(QPointF(point));
        // Each event carries the same point in widget, window and global coordinates. All three
        // are shifted by one offset later, so the distance is the same whichever of them is
        // measured.
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(point), press, global, Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &down);
        const QPointF offset(distance, 0);
        // A move names no button of its own; the held left button appears only in the set of
        // pressed buttons.
        QMouseEvent move(QEvent::MouseMove, QPointF(point) + offset, press + offset, global + offset, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        // Ends the press, so that a second call on the same widget starts afresh.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(point) + offset, press + offset, global + offset,
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &up);
    }

    QApplication& app = test::widgetsApp(); // before any widget member
    test::ScratchDir dir;
    // Declared after the directory that holds its file, so it is also destroyed before it.
    UserDefaults defaults{
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat)};
    InspectorSectionDrag& drag = InspectorSectionDrag::shared();
    QScrollArea scroll;
    EnabledActionItem* crop = nullptr;
    EnabledActionItem* resize = nullptr;
    QLineEdit* field = nullptr;
    int drags = 0;
    QString text, ownType;
    QImage image;
    std::optional<QString> draggingDuring;
};

TEST_F(SectionDrag, FourPixelsOnTheTitleStartOneThreeDoNot) {
    ActionHeaderLabel* title = crop->header()->label();
    // Six pixels into the title text, beyond the symbol.
    const QPoint onTitle(title->titleX() + 6, title->height() / 2);
    pressAndMove(title, onTitle, 3);
    EXPECT_EQ(drags, 0);
    pressAndMove(title, onTitle, 4);
    ASSERT_EQ(drags, 1);
    EXPECT_EQ(text, QStringLiteral("crop"));
    EXPECT_EQ(ownType, QStringLiteral("crop"));
    EXPECT_EQ(draggingDuring, QStringLiteral("crop"));
    EXPECT_FALSE(drag.draggingID()) << "a drop outside ends the drag";
    EXPECT_FALSE(drag.pendingTarget);

    // The image is the header strip of the card, its corners clipped round.
    EXPECT_EQ(image.height(), crop->header()->height());
    // The card is inset by 10 pixels on both sides, hence 20 less than the widget. Below, the
    // transparent corner pixel shows the clipping and the opaque centre shows the filled strip.
    EXPECT_EQ(image.width(), crop->width() - 20);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 255);
    test::saveScreenshot(scroll, "drag-panel");
    image.save(QString::fromStdString((test::outputDir() / "drag-image.png").string()));
}

// The presses move 10 pixels, well over the 4 that suffice on a title, so distance cannot be what
// prevents a drag. The count stays 0 until the last press, on the header of the expanded section.
TEST_F(SectionDrag, NoneFromControlsOrExpandedContent) {
    pressAndMove(crop->header()->disclosureButton(), QPoint(9, 9), 10);
    EXPECT_EQ(drags, 0) << "the disclosure triangle";
    QWidget* combo = crop->header()->accessory();
    pressAndMove(combo, QPoint(10, combo->height() / 2), 10);
    EXPECT_EQ(drags, 0) << "a combo box in the header";
    pressAndMove(field, QPoint(10, field->height() / 2), 10);
    EXPECT_EQ(drags, 0) << "a text field";
    QWidget* content = resize->contentArea();
    pressAndMove(content, QPoint(content->width() / 2, content->height() - 5), 10);
    EXPECT_EQ(drags, 0) << "empty space of expanded content";
    ActionHeaderLabel* title = resize->header()->label();
    // Four pixels from the right end of the label: its whole width serves as a handle, not just
    // the text.
    pressAndMove(title, QPoint(title->width() - 4, title->height() / 2), 10);
    EXPECT_EQ(drags, 1) << "an expanded section is dragged by its header";
    EXPECT_EQ(text, QStringLiteral("resize"));
}

TEST_F(SectionDrag, TheDecisionNeedsTheSectionsOwnWindowAndOneDragAtATime) {
    const QPoint onHeader = crop->header()->mapTo(&scroll, QPoint(60, 12));
    EXPECT_TRUE(drag.dragStart("crop", &scroll, onHeader));
    QWidget other;
    other.resize(300, 300);
    EXPECT_FALSE(drag.dragStart("crop", &other, onHeader)) << "the anchors are in another window";
    EXPECT_FALSE(drag.dragStart("rename", &scroll, onHeader)) << "no anchors registered";
    // Stands in for a running drag. It must be cleared again below, or the shared object would
    // refuse drags in later tests.
    drag.setDraggingID(QStringLiteral("resize"));
    EXPECT_FALSE(drag.dragStart("crop", &scroll, onHeader)) << "one drag at a time";
    drag.setDraggingID(std::nullopt);
}

// This item gets neither a section context nor a drag source. No anchor may then appear under the
// empty identifier, nor under one made from its title.
TEST_F(SectionDrag, ASectionWithoutIdentifierCannotBeDragged) {
    EnabledActionItem loose("Watermark", QString(), "textbox", new QLabel("x"), nullptr, &defaults);
    EXPECT_EQ(drag.anchor(InspectorSectionDrag::Part::header, ""), nullptr);
    EXPECT_EQ(drag.anchor(InspectorSectionDrag::Part::card, "watermark"), nullptr);
}

} // namespace
} // namespace pluff

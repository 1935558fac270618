/*
 * Checks the edits a redaction editor makes to an item's marks and the undo steps they leave. The
 * state holds the selection and editing mode, while the item holds the marks, dismissals and
 * styles; each edit gets the item and its history passed in. The tests compare the item after an
 * edit, after undo and after redo, and read the action names to tell which step is on top. An edit
 * that changes nothing must leave no step, except for a reset.
 */
#include "Pluff/Preview/RedactEditorState.h"

#include "Pluff/Items/EditHistory.h"
#include "Pluff/Items/Item.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

// An item with its own history and a fresh editor state. Setting values on the item directly
// records no step, so tests can prepare it and still start with an empty history.
struct Marks {
    std::shared_ptr<Item> item = Item::make(VolatileFileURL::makeScratch("jpg"));
    std::shared_ptr<EditHistory> history = std::make_shared<EditHistory>();
    RedactEditorState state;

    static RedactRegion region(double x) {
        RedactRegion r;
        r.rect = Rect(x, 0.1, 0.1, 0.1);
        return r;
    }
};

// The selection is only an id, and what it matches decides the outcome: one of the item's own
// marks is removed, while another id is taken as a detection and dismissed.
TEST(RedactEditorState, DeletingTheSelection) {
    Marks m;
    const RedactRegion a = Marks::region(0.1), b = Marks::region(0.3), c = Marks::region(0.5);
    m.item->setRedactions({a, b, c}, 2.5);
    // Nothing selected: nothing happens.
    m.state.deleteSelection(true, m.item, m.history);
    EXPECT_FALSE(m.history->canUndo());
    EXPECT_EQ(m.state.deleteSelectionTitle(true, m.item.get()), QString());
    // A drawn mark in highlight mode: only it goes, the angle stays, the step is named by the mode.
    m.state.setSelection(b.id);
    EXPECT_EQ(m.state.deleteSelectionTitle(true, m.item.get()), "Delete Highlight");
    EXPECT_EQ(m.state.deleteSelectionTitle(false, m.item.get()), "Delete Redaction");
    m.state.deleteSelection(true, m.item, m.history);
    EXPECT_EQ(m.item->redactions(), (std::vector<RedactRegion>{a, c}));
    EXPECT_EQ(m.item->redactionsStraighten(), 2.5);
    EXPECT_FALSE(m.state.selection());
    EXPECT_EQ(m.history->undoActionName(), "Delete Highlight");
    // The mark must return between the other two, since the comparison includes the order.
    m.history->undo();
    EXPECT_EQ(m.item->redactions(), (std::vector<RedactRegion>{a, b, c})) << "back in its place";
    // A detected mark: dismissed, "Don't Redact" in either mode.
    const Uuid detected = Uuid::random();
    // This random id belongs to none of the item's marks, which is what makes it count as a
    // detected one.
    m.state.setSelection(detected);
    EXPECT_EQ(m.state.deleteSelectionTitle(true, m.item.get()), "Don't Redact");
    m.state.deleteSelection(true, m.item, m.history);
    EXPECT_TRUE(m.item->dismissedDetections().contains(detected));
    EXPECT_EQ(m.history->undoActionName(), "Don't Redact");
    EXPECT_FALSE(m.state.selection());
}

TEST(RedactEditorState, DismissalsAndStyleOverridesMakeOneStepPerChange) {
    Marks m;
    const Uuid id = Uuid::random();
    m.state.setDismissed(true, id, m.item, m.history);
    // Had this repeat been recorded, the single undo below would leave a step behind.
    m.state.setDismissed(true, id, m.item, m.history);
    m.history->undo();
    EXPECT_FALSE(m.history->canUndo()) << "dismissing twice is one step";
    EXPECT_TRUE(m.item->dismissedDetections().empty());
    EXPECT_EQ(m.history->redoActionName(), "Don't Redact");
    m.history->redo();
    EXPECT_TRUE(m.item->dismissedDetections().contains(id));
    // The redone dismissal is still the top step, so an unchanged name shows that nothing was
    // added over it.
    m.state.setDismissed(false, Uuid::random(), m.item, m.history);
    EXPECT_EQ(m.history->undoActionName(), "Don't Redact") << "restoring one not dismissed does nothing";

    m.history->clear();
    m.state.setStyleOverride(RedactStyle::blur, id, m.item, m.history);
    m.state.setStyleOverride(RedactStyle::blur, id, m.item, m.history);
    // Removing an override that was never set must not add a step either; all three calls together
    // leave the one that the first made.
    m.state.setStyleOverride(std::nullopt, Uuid::random(), m.item, m.history);
    EXPECT_EQ(m.history->undoActionName(), "Change Redaction Style");
    m.history->undo();
    EXPECT_FALSE(m.history->canUndo()) << "one step";
    EXPECT_FALSE(m.item->detectionStyles().contains(id)) << "the key goes rather than a style stored";
}

// Passing empty collections and an angle of 0 clears the marks, the straightening, the dismissals
// and the style overrides together. A single undo has to bring back all four, and then the history
// must be empty.
TEST(RedactEditorState, ResetIsOneStepRestoringEverything) {
    Marks m;
    const RedactRegion a = Marks::region(0.1);
    const Uuid dismissed = Uuid::random(), styled = Uuid::random();
    m.item->setRedactions({a}, -3);
    m.item->setDismissedDetections({dismissed});
    m.item->setDetectionStyles({{styled, RedactStyle::pixelate}});
    m.state.setSelection(a.id);
    m.state.setHandEdits({}, {}, {}, 0, m.item, m.history);
    EXPECT_TRUE(m.item->redactions().empty());
    EXPECT_EQ(m.item->redactionsStraighten(), 0);
    EXPECT_TRUE(m.item->dismissedDetections().empty());
    EXPECT_TRUE(m.item->detectionStyles().empty());
    EXPECT_EQ(m.history->undoActionName(), "Reset Redactions");
    m.history->undo();
    EXPECT_EQ(m.item->redactions(), std::vector<RedactRegion>{a});
    EXPECT_EQ(m.item->redactionsStraighten(), -3);
    EXPECT_EQ(m.item->dismissedDetections(), std::set<Uuid>{dismissed});
    EXPECT_EQ(m.item->detectionStyles().at(styled), RedactStyle::pixelate);
    EXPECT_FALSE(m.history->canUndo());
    // With nothing to reset there is still a step.
    m.history->clear();
    // A fresh item, because the undo above has given the first one its edits back.
    Marks empty;
    empty.state.setHandEdits({}, {}, {}, 0, empty.item, empty.history);
    EXPECT_EQ(empty.history->undoActionName(), "Reset Redactions");
    // Without a history the item still changes.
    m.state.setHandEdits({}, {}, {}, 0, m.item, {});
    // The earlier undo had restored the mark, so an empty list shows that this call did the
    // clearing.
    EXPECT_TRUE(m.item->redactions().empty());
}

// Closing the editor drops the selection, but opening it must not, so a mark can be selected first
// and the editor opened on it.
TEST(RedactEditorState, EditingAndCounts) {
    RedactEditorState state;
    const Uuid id = Uuid::random();
    state.setSelection(id);
    state.setEditing(true);
    EXPECT_EQ(state.selection(), id) << "opening keeps the selection";
    state.setEditing(false);
    EXPECT_FALSE(state.selection());
    int ended = 0;
    // Connected before the edit ends, so the one emission is counted along with the stored count
    // going from 0 to 1.
    QObject::connect(&state, &RedactEditorState::widthEditsEndedChanged, [&](int) { ++ended; });
    state.endWidthEdit();
    EXPECT_EQ(state.widthEditsEnded(), 1);
    EXPECT_EQ(ended, 1);
    // The flag picks the highlight wording, and only that wording changes between singular and
    // plural in these cases.
    EXPECT_EQ(RedactEditorState::marksCountText(3, false), "3 Redacted");
    EXPECT_EQ(RedactEditorState::marksCountText(3, true), "3 Highlights");
    EXPECT_EQ(RedactEditorState::marksCountText(1, true), "1 Highlight");
}

} // namespace
} // namespace pluff

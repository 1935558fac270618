/*
 * Checks the undo history through a small value whose setter registers its own reversal. Undo runs
 * those registered actions, and because they call the setter again, they register the way back for
 * redo. Tests group edits with beginStep and endStep, then compare the value, the order of the
 * sets and the action names. Committers, which turn held-back input into edits before an undo or
 * redo, and observers, which hear of changes, are added as callbacks and removed by the number
 * they were given.
 */
#include "Pluff/Items/EditHistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {
namespace {

// A value edited undoably: every set registers how to go back, as the items' edits do.
struct Edited {
    std::shared_ptr<EditHistory> history = std::make_shared<EditHistory>();
    // Takes every set, those made by undo and redo included, so tests can check the order.
    std::vector<int> values;
    int value = 0;

    // Going from 1 to 2 registers set(1). When undo runs it, this method registers set(2), which
    // redo then uses.
    void set(int to, const std::string& name = {}) {
        const int previous = value;
        // The action holds a plain pointer to this object, so the object has to stay where it is
        // while the history may still run it.
        history->registerUndo([this, previous, name] { set(previous, name); }, name);
        value = to;
        values.push_back(to);
    }
};

TEST(EditHistory, AStepUndoesAndRedoesAsOneInReverseOrder) {
    Edited e;
    e.set(1, "Move");
    e.history->beginStep("Crop");
    e.set(2);
    e.set(3, "Resize Crop"); // the step's name wins
    e.history->endStep();
    EXPECT_EQ(e.history->undoActionName(), "Crop");

    // Cleared so that only the sets made by the undo are compared.
    e.values.clear();
    e.history->undo();
    EXPECT_EQ(e.value, 1);
    EXPECT_EQ(e.values, (std::vector<int>{2, 1})) << "the later edit is undone first";
    EXPECT_EQ(e.history->undoActionName(), "Move");
    EXPECT_EQ(e.history->redoActionName(), "Crop");

    e.values.clear();
    e.history->redo();
    EXPECT_EQ(e.value, 3);
    EXPECT_EQ(e.values, (std::vector<int>{2, 3}));
    EXPECT_EQ(e.history->undoActionName(), "Crop");
    EXPECT_FALSE(e.history->canRedo());

    e.history->undo();
    e.history->undo();
    EXPECT_EQ(e.value, 0);
    EXPECT_EQ(e.history->redoActionName(), "Move");
    EXPECT_FALSE(e.history->canUndo());
}

// An edit held back (an angle waiting for its commit) is committed before an undo, so the undo
// takes it back rather than the edit before it; a commit before a redo ends what could be redone.
TEST(EditHistory, UndoAndRedoCommitWhatIsPendingFirst) {
    Edited e;
    std::optional<int> pending;
    const int committer = e.history->addCommitter([&] {
        // The pending value is taken out before set runs, so asking the committer again makes no
        // second edit.
        if (pending) e.set(*std::exchange(pending, std::nullopt), "Straighten");
    });
    e.set(1, "Crop");
    pending = 2;
    // The committer first sets 2, and the undo then takes that back to 1. "Crop" stays undoable.
    e.history->undo();
    EXPECT_EQ(e.value, 1) << "the pending edit was made and taken back";
    EXPECT_EQ(e.history->undoActionName(), "Crop");
    EXPECT_EQ(e.history->redoActionName(), "Straighten");

    pending = 3;
    // Committing 3 is a new edit and empties the redo list, so the redo itself finds nothing to
    // do.
    e.history->redo();
    EXPECT_EQ(e.value, 3) << "a new edit: nothing is left to redo";
    EXPECT_FALSE(e.history->canRedo());
    EXPECT_EQ(e.history->undoActionName(), "Straighten");

    e.history->removeCommitter(committer);
    pending = 4;
    e.history->undo();
    EXPECT_EQ(e.value, 1);
    EXPECT_EQ(pending, 4) << "a removed committer is not asked";
}

TEST(EditHistory, NestedStepsAreOneAndAnEmptyStepLeavesNoTrace) {
    Edited e;
    e.history->beginStep("Redact");
    e.history->beginStep("Inner");
    e.set(1);
    // Ends the inner step only. The set that follows still belongs to "Redact", and the name
    // "Inner" is not used.
    e.history->endStep();
    e.set(2);
    e.history->endStep();
    e.history->beginStep("Nothing");
    e.history->endStep();
    e.history->endStep(); // unmatched: ignored
    EXPECT_EQ(e.history->undoActionName(), "Redact");
    // One undo takes back both sets, from 2 through 1 to 0, so the empty step did not add an entry
    // of its own.
    e.history->undo();
    EXPECT_EQ(e.value, 0);
    EXPECT_FALSE(e.history->canUndo());
}

TEST(EditHistory, ANewEditClearsTheRedoList) {
    Edited e;
    e.set(1, "A");
    e.history->undo();
    ASSERT_TRUE(e.history->canRedo());
    e.set(5, "B");
    EXPECT_FALSE(e.history->canRedo());
    EXPECT_EQ(e.history->redoActionName(), "");
}

TEST(EditHistory, ObserversHearEachChangeOnceAndNotInsideAStep) {
    Edited e;
    int notices = 0;
    const int token = e.history->addObserver([&] { ++notices; });
    e.set(1, "A");
    EXPECT_EQ(notices, 1);
    e.history->beginStep("B");
    e.set(2);
    e.set(3);
    EXPECT_EQ(notices, 1) << "nothing while the step gathers";
    e.history->endStep();
    EXPECT_EQ(notices, 2);
    e.history->beginStep("Empty");
    e.history->endStep();
    // A step that gathered nothing is not a change, so nobody is told.
    EXPECT_EQ(notices, 2);
    e.history->undo();
    EXPECT_EQ(notices, 3) << "one notice for an undo, not one per registered redo";
    e.history->redo();
    EXPECT_EQ(notices, 4);
    e.history->clear();
    EXPECT_EQ(notices, 5);
    EXPECT_FALSE(e.history->canUndo());
    // Clearing an already empty history is not a change either, so the count stays at 5.
    e.history->clear();
    EXPECT_EQ(notices, 5);
    e.history->removeObserver(token);
    e.set(9, "C");
    EXPECT_EQ(notices, 5);
}

} // namespace
} // namespace pluff

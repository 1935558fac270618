/*
 * Drives the model through its public calls and checks what it then holds: selection, removal,
 * presets on disk, batched appends and the split preview. Each case builds its own model over
 * scratch settings. List positions are the common yardstick for selection: items are enqueued,
 * flushed at once, acted on, and then looked up by where they now stand. The batching cases
 * replace the clock with one moved by hand, while rendering and file deletion are awaited by
 * running the event loop up to a limit. Work posted for a later turn shows up only after such a
 * run, so the order of calls and turns matters.
 */
#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Support/ManualTimers.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Params/EffectsPreviewSettings.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/SplitImageVM.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>

using namespace pluff;
using namespace pluff::test;
using namespace std::chrono_literals;

namespace {

// A model holding n items, the list in place at once.
struct ListFixture : ModelFixture {
    // Keeps the original order and a reference to each item, so a case can still name `items[3]`
    // after the model has dropped it or renumbered the rest.
    std::vector<ItemPtr> items;
    explicit ListFixture(int n) {
        for (int i = 0; i < n; ++i) {
            items.push_back(scratchItem());
            model->enqueueImportedItem(items.back());
        }
        // Appends are batched and would otherwise arrive on a later turn of the event loop;
        // flushing here lets the cases run without one.
        model->flushImportedItems();
        // The first batch makes its first item current; the cases start from no selection.
        model->setItem(nullptr);
    }

    // Answers with the position now, not at creation: once item 1 of 5 is removed, the item
    // created third is at 1. An item outside the list gives nullopt.
    std::optional<int> at(const ItemPtr& item) const {
        const auto p = model->position(item);
        return p ? std::optional<int>(int(*p)) : std::nullopt;
    }
    std::optional<int> current() const { return at(model->item()); }
    std::optional<int> anchor() const { return at(model->selectionAnchor()); }
    std::set<int> selected() const {
        std::set<int> positions;
        // A selected item that is no longer in the list turns into -1, which no expected set
        // contains, so the comparison fails instead of passing over it.
        for (const auto& item : model->selectedItems()) positions.insert(at(item).value_or(-1));
        return positions;
    }
};

// The rule tying the three parts of the selection together: a current item is itself selected, and
// without one nothing is selected and there is no anchor. A current item without an anchor is
// allowed, as after `selectAll`, so that is not checked.
void expectInvariant(const Model& model) {
    if (model.item()) {
        EXPECT_TRUE(model.isSelected(model.item()));
    } else {
        EXPECT_TRUE(model.selectedItems().empty());
        EXPECT_EQ(model.selectionAnchor(), nullptr);
    }
}

// One row of the table: the list starts with `count` items and no selection, `actions` runs, and
// the other fields are compared with the result.
struct SelectionCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    int count;
    std::function<void(Model&, const std::vector<ItemPtr>&)> actions;
    // This and the next two are positions after the actions, so a removal shifts them; nullopt
    // stands for none.
    std::optional<int> current;
    std::set<int> selected;
    std::optional<int> anchor;
};

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, EndsInTheExpectedState) {
    const auto& c = GetParam();
    ListFixture list(c.count);
    // The actions get the fixture's own vector, which removals from the model leave untouched, so
    // indices in a row mean positions at the start.
    c.actions(*list.model, list.items);
    EXPECT_EQ(list.current(), c.current);
    EXPECT_EQ(list.selected(), c.selected);
    EXPECT_EQ(list.anchor(), c.anchor);
    expectInvariant(*list.model);
}

using Items = const std::vector<ItemPtr>&;

INSTANTIATE_TEST_SUITE_P(
    Model, Selection,
    testing::Values(
        SelectionCase{"EmptyListIgnoresEverything", 0,
                      [](Model& m, Items) {
                          m.selectAll();
                          m.selectPrevious(1, false);
                          m.selectNext(1, false);
                          m.removeSelectedItems();
                          // Checked inside the actions because the row's fields can only express
                          // the final selection.
                          EXPECT_FALSE(m.canSelectPrevious());
                          EXPECT_FALSE(m.canSelectNext());
                      },
                      std::nullopt, {}, std::nullopt},
        SelectionCase{"NextWithoutCurrentSelectsFirst", 3, [](Model& m, Items) { m.selectNext(1, false); }, 0, {0}, 0},
        SelectionCase{"PreviousWithoutCurrentDoesNothing", 3, [](Model& m, Items) { m.selectPrevious(1, false); },
                      std::nullopt, {}, std::nullopt},
        SelectionCase{"BackByFiveClampsToFirst", 4,
                      [](Model& m, Items i) {
                          m.select(i[2]);
                          // The target would be 2 - 5 = -3; the move stops at 0 rather than being
                          // refused.
                          m.selectPrevious(5, false);
                      },
                      0, {0}, 0},
        SelectionCase{"BackFromFirstDoesNothing", 4,
                      [](Model& m, Items i) {
                          m.select(i[0]);
                          m.selectPrevious(5, false);
                      },
                      0, {0}, 0},
        SelectionCase{"ForwardByFiveClampsToLast", 4,
                      [](Model& m, Items i) {
                          m.select(i[2]);
                          // The target would be 2 + 5 = 7 in a list ending at 3, so the last item
                          // is taken.
                          m.selectNext(5, false);
                      },
                      3, {3}, 3},
        SelectionCase{"ForwardFromLastDoesNothing", 4,
                      [](Model& m, Items i) {
                          m.select(i[3]);
                          EXPECT_FALSE(m.canSelectNext());
                          EXPECT_TRUE(m.canSelectPrevious());
                          // Here the current item is already the last, so the clamped target
                          // equals the start and the selection stays as it was.
                          m.selectNext(5, false);
                      },
                      3, {3}, 3},
        SelectionCase{"ShiftClickSelectsRangeFromAnchor", 5,
                      [](Model& m, Items i) {
                          m.select(i[1]);
                          m.extendSelection(i[4]);
                      },
                      4, {1, 2, 3, 4}, 1},
        SelectionCase{"SecondShiftClickKeepsAnchor", 5,
                      [](Model& m, Items i) {
                          m.select(i[1]);
                          m.extendSelection(i[4]);
                          // The range is rebuilt from the anchor, not added to: 1 to 4 is given up
                          // for 0 to 1, and the anchor stays at 1 while the current item moves to
                          // 0.
                          m.extendSelection(i[0]);
                      },
                      0, {0, 1}, 1},
        SelectionCase{"ExtendingMoveGrowsFromAnchor", 5,
                      [](Model& m, Items i) {
                          m.select(i[3]);
                          // Two back from 3 is 1, and the range runs from there to the anchor, 1
                          // to 3. Without the `true` only item 1 would remain selected.
                          m.selectPrevious(2, true);
                      },
                      1, {1, 2, 3}, 3},
        SelectionCase{"SelectAfterSelectAllLeavesOne", 4,
                      [](Model& m, Items i) {
                          m.selectAll();
                          m.select(i[2]);
                      },
                      2, {2}, 2},
        SelectionCase{"SelectAllMakesFirstCurrentLeavingAnchor", 3, [](Model& m, Items) { m.selectAll(); }, 0,
                      {0, 1, 2}, std::nullopt},
        SelectionCase{"ToggleOfOnlySelectedDoesNothing", 3,
                      [](Model& m, Items i) {
                          m.select(i[1]);
                          // Toggling out the sole selected item would leave a current item that
                          // isn't selected, so the call has no effect.
                          m.toggleSelection(i[1]);
                      },
                      1, {1}, 1},
        SelectionCase{"ToggleAddsAndMakesCurrent", 3,
                      [](Model& m, Items i) {
                          m.select(i[0]);
                          m.toggleSelection(i[2]);
                      },
                      2, {0, 2}, 2},
        SelectionCase{"ToggleOutCurrentMovesToLaterSelected", 5,
                      [](Model& m, Items i) {
                          m.select(i[0]);
                          m.toggleSelection(i[4]);
                          m.toggleSelection(i[2]);
                          // Before this call 0, 2 and 4 are selected with 2 current. Both
                          // neighbours are two away from 2; the later one, 4, becomes current.
                          m.toggleSelection(i[2]);
                      },
                      4, {0, 4}, 4},
        SelectionCase{"ToggleOutLastCurrentMovesBack", 5,
                      [](Model& m, Items i) {
                          m.select(i[0]);
                          m.toggleSelection(i[2]);
                          m.toggleSelection(i[4]);
                          // Nothing selected lies after 4, so the search turns back and takes 2,
                          // the closer of the remaining 0 and 2.
                          m.toggleSelection(i[4]);
                      },
                      2, {0, 2}, 2},
        SelectionCase{"ToggleOutOtherMovesAnchorToCurrent", 5,
                      [](Model& m, Items i) {
                          m.select(i[0]);
                          m.toggleSelection(i[2]);
                          m.toggleSelection(i[4]);
                          // The item toggled out isn't the current one, so 4 stays current, and
                          // the anchor ends there too rather than on the item just dropped.
                          m.toggleSelection(i[0]);
                      },
                      4, {2, 4}, 4},
        SelectionCase{"RemovingCurrentAndNextPicksFollowingSurvivor", 5,
                      [](Model& m, Items i) {
                          m.select(i[2]);
                          // The survivors are the former 0, 1 and 4. The search goes past 3, which
                          // is leaving as well, and the former 4 now stands at 2.
                          m.removeItems({i[2], i[3]});
                      },
                      2, {2}, 2}, // the item formerly at 4
        SelectionCase{"RemovingLastTwoPicksTheOneBefore", 5,
                      [](Model& m, Items i) {
                          m.select(i[4]);
                          // With no survivor after the current item, the nearest one before it is
                          // taken: the former 2, whose position is unchanged.
                          m.removeItems({i[3], i[4]});
                      },
                      2, {2}, 2},
        SelectionCase{"RemovingAnchorKeepsOtherSelected", 5,
                      [](Model& m, Items i) {
                          m.select(i[1]);
                          m.extendSelection(i[3]);
                          // The current item, formerly at 3, survives and is kept. The anchor
                          // isn't handed on to another item: it becomes none although two items
                          // are still selected.
                          m.removeItems({i[1]});
                      },
                      2, {1, 2}, std::nullopt}, // positions after removal: former 2 and 3
        SelectionCase{"RemovingOnlyItemClearsAll", 1,
                      [](Model& m, Items i) {
                          m.select(i[0]);
                          m.removeSelectedItems();
                      },
                      std::nullopt, {}, std::nullopt},
        SelectionCase{"RemoveSelectedWithoutSelectionRemovesNothing", 3, [](Model& m, Items) { m.removeSelectedItems(); },
                      std::nullopt, {}, std::nullopt},
        SelectionCase{"AssigningUnselectedItemSelectsItAlone", 4,
                      [](Model& m, Items i) {
                          m.selectAll();
                          // Takes item 3 out of the full selection, so that the assignment below
                          // meets an unselected item while 0 to 2 are selected.
                          m.toggleSelection(i[3]);
                          m.setItem(i[3]);
                      },
                      3, {3}, 3},
        SelectionCase{"AssigningSelectedItemKeepsSelection", 4,
                      [](Model& m, Items i) {
                          m.selectAll();
                          // Unlike `select`, assigning an item that is already selected only moves
                          // the current item; the other three stay selected and the anchor stays
                          // unset.
                          m.setItem(i[2]);
                      },
                      2, {0, 1, 2, 3}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelSelection, InvariantHoldsAfterEveryCall) {
    ListFixture list(7);
    // The fixed seed makes a failing step come up again when the same build is rerun.
    std::mt19937 random(42);
    auto& m = *list.model;
    for (int step = 0; step < 2000; ++step) {
        const auto& items = m.items();
        // A removal can empty the list, and the modulo below would then divide by zero, so such a
        // step only adds an item.
        if (items.empty()) {
            m.enqueueImportedItem(scratchItem());
            m.flushImportedItems();
            continue;
        }
        // Held as a reference of its own, so the item outlives its removal in the steps below.
        const ItemPtr any = items[random() % items.size()];
        switch (random() % 12) {
        case 0: m.select(any); break;
        case 1: m.selectAll(); break;
        case 2: m.extendSelection(any); break;
        case 3: m.toggleSelection(any); break;
        // The distance runs from 0 to 3, so moves by nothing are tried too, with and without
        // extending.
        case 4: m.selectPrevious(int(random() % 4), random() % 2); break;
        case 5: m.selectNext(int(random() % 4), random() % 2); break;
        case 6: m.setItem(random() % 4 ? any : nullptr); break;
        // The second draw keeps removals rare: about one step in 72 removes a single item, against
        // one in 12 that adds one, so the list tends to grow.
        case 7: if (random() % 6 == 0) m.removeItems({any}); break;
        case 8: if (random() % 10 == 0) m.removeSelectedItems(); break;
        case 9: m.enqueueImportedItem(scratchItem()); m.flushImportedItems(); break;
        case 10: m.selectFirstItemIfNeeded(); break;
        // The answer is dropped: the point is that asking leaves the selection's rule intact.
        case 11: (void)m.nearestSelectedItem(any); break;
        }
        expectInvariant(m);
        for (const auto& selected : m.selectedItems()) ASSERT_TRUE(m.position(selected)) << "step " << step;
        // `expectInvariant` reports without stopping, so the loop ends here at the first bad step
        // instead of repeating the failure for the steps left.
        if (HasFailure()) return;
    }
}

TEST(ModelRemoval, RemoveAllPlaysTrashSoundUnlessTurnedOff) {
    ListFixture list(3);
    // The argument asks for the sound, but the stored setting has a say as well; a setting never
    // written counts as on.
    list.model->removeAllItems(true);
    EXPECT_EQ(list.trashSounds, 1) << "on when never set";
    EXPECT_TRUE(list.model->items().empty());
    EXPECT_EQ(list.model->item(), nullptr);

    list.settings->setValue(interfaceSoundsEnabledKey.name, false);
    list.model->enqueueImportedItem(scratchItem());
    list.model->flushImportedItems();
    list.model->removeAllItems(true);
    // With sounds turned off neither value of the argument adds to the count, which stays at the 1
    // from the first removal.
    list.model->removeAllItems(false);
    EXPECT_EQ(list.trashSounds, 1);
}

TEST(ModelRemoval, RemovedItemsWorkingCopyGoesWithTheLastReference) {
    ListFixture list(2);
    // The path is taken while the item exists, since the item is gone by the time the file is
    // looked for.
    const auto path = list.items[0]->volatileURL()->tmpURL();
    writeFile(path, "pixels");
    list.model->removeItems({list.items[0]});
    // The model let go of the item in the call above, but the fixture's vector still held it; this
    // gives up that reference too, and the file may then be deleted.
    list.items[0].reset();
    // Deleted in the background, within a second.
    EXPECT_TRUE(runEventsUntil([&] { return !std::filesystem::exists(path); }, 2s));
}

// MARK: - Presets

TEST(ModelPresets, MissingOrNonArrayFileGivesNoPresets) {
    for (const char* contents : {"", "{\"name\": 1}", "not json"}) {
        ModelFixture f;
        // An entry with no characters writes nothing, which makes it the case of a missing file;
        // the others exist but hold no JSON array.
        if (*contents) writeFile(f.scratch / "presets.json", contents);
        auto& model = f.model; // the fixture's model read the file before it was written: read again
        model = std::make_unique<Model>(Model::Options{f.scratch / "presets.json", f.settings, {}, false});
        EXPECT_TRUE(model->presets().empty()) << contents;
    }
}

TEST(ModelPresets, SavingOverAnUnreadableFileSetsItAside) {
    ModelFixture f;
    const auto file = f.scratch / "presets.json";
    // Valid JSON and an array, but its element is no usable preset. The file must be in place
    // before the model is made, as the presets are read then.
    writeFile(file, "[{\"id\": 5}]");
    f.model = std::make_unique<Model>(Model::Options{file, f.settings, {}, false});
    ASSERT_TRUE(f.model->presets().empty());

    f.model->setPresets({Preset::make("Web", ProcessParams())});
    // A second model reads the file afresh, so the checks concern what was saved and not what the
    // first one has in memory.
    Model reread(Model::Options{file, f.settings, {}, false});
    ASSERT_EQ(reread.presets().size(), 1u);
    EXPECT_EQ(reread.presets()[0].name, "Web");

    int setAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(f.scratch.path()))
        if (entry.path().filename().string().starts_with("presets (unreadable")) {
            ++setAside;
            // The old text must survive unchanged under the new name, so that nothing is lost by
            // saving over it.
            EXPECT_EQ(readFile(entry.path()), "[{\"id\": 5}]");
        }
    EXPECT_EQ(setAside, 1);
}

// MARK: - Batched appends

// The batching on a clock of the test's own: `turn` runs what was posted for the next turn.
void turn() { QCoreApplication::processEvents(); }

TEST(ModelImportBatching, BurstArrivesInOrderAtMostOnceEveryTenthOfASecond) {
    // Declared before the fixture, so it is destroyed after the model that was given a pointer to
    // it.
    ManualTimers timers;
    ModelFixture f(&timers);
    std::chrono::milliseconds now{0};
    std::vector<std::pair<std::chrono::milliseconds, std::size_t>> changes; // when, list size
    QObject::connect(f.model.get(), &Model::itemsChanged, [&] { changes.emplace_back(now, f.model->items().size()); });
    // Moves the clock one millisecond at a time, with `now` raised first, so a flush fired by a
    // timer is recorded at its exact time and not at the end of the whole step.
    const auto advance = [&](std::chrono::milliseconds step) {
        for (; step.count() > 0; step -= 1ms) {
            now += 1ms;
            timers.advance(1ms);
        }
    };

    // One item every 3 ms, with a turn of the event loop after each.
    std::vector<ItemPtr> sent;
    for (int i = 0; i < 100; ++i) {
        // Skipped for the first item, so items are sent at 0, 3, 6 and so on up to 297 ms.
        if (i > 0) advance(3ms);
        sent.push_back(scratchItem());
        f.model->enqueueImportedItem(sent.back());
        if (i == 0) EXPECT_TRUE(f.model->items().empty()) << "not within the call";
        turn();
    }
    // The loop ends at 297 ms with items still waiting; this carries the clock past the flush due
    // at 300 ms.
    advance(100ms);
    turn();

    EXPECT_EQ(f.model->items(), sent);
    using Change = std::pair<std::chrono::milliseconds, std::size_t>;
    // The sizes follow from the 3 ms spacing: by 100 ms the items sent at 0 to 99 ms are in, which
    // is 34; by 200 ms those up to 198 ms, 67; by 300 ms all 100.
    EXPECT_EQ(changes, (std::vector<Change>{{0ms, 1}, {100ms, 34}, {200ms, 67}, {300ms, 100}}))
        << "the first item of a quiet period comes on the next turn, the rest a tenth of a second apart";
    // Only the first batch picks a current item; the three later ones leave it alone, and both
    // controllers hold the same item.
    EXPECT_EQ(f.model->item(), sent.front());
    EXPECT_EQ(f.model->appItemController().item(), sent.front());
    EXPECT_EQ(f.model->previewItemController().item(), sent.front());

    // After a quiet tenth of a second the next item comes on the next turn again.
    advance(100ms);
    f.model->enqueueImportedItem(scratchItem());
    turn();
    EXPECT_EQ(f.model->items().size(), 101u);
}

TEST(ModelImportBatching, RemoveAllWhileScheduledDropsPendingAndReschedulesLater) {
    ManualTimers timers;
    ModelFixture f(&timers);
    f.model->enqueueImportedItem(scratchItem());
    EXPECT_TRUE(f.model->importFlushScheduled());
    // Comes while the flush is still scheduled, so it must drop the waiting item as well as empty
    // the list.
    f.model->removeAllItems(false);
    turn();
    // Both ways a flush can come are given their chance, the posted turn and the timer at a tenth
    // of a second, so a leftover item would show up.
    timers.advance(150ms);
    turn();
    EXPECT_TRUE(f.model->items().empty());
    EXPECT_FALSE(f.model->importFlushScheduled());

    // The dropped flush must not block a new one: this item is scheduled again and arrives on the
    // next turn.
    f.model->enqueueImportedItem(scratchItem());
    EXPECT_TRUE(f.model->importFlushScheduled());
    turn();
    EXPECT_EQ(f.model->items().size(), 1u);
}

} // namespace

namespace {

// The split preview: a ready pack (no item given) steps to the next item and builds it for that
// item; it then follows the current item until closed.
TEST(SplitPreview, AReadyPackOpensItOnTheNextItemAndItFollowsTheCurrentItem) {
    ListFixture f(4);
    f.model->setItem(f.items[1]);
    // Being drawn isn't enough to open the preview, as the two checks below show; that takes
    // `updateSplitPreview`.
    f.model->setSplitPreviewDrawn(true);
    EXPECT_FALSE(f.model->splitPreviewOpen());
    EXPECT_FALSE(f.model->splitImagePreviewVM());
    // No item is given, so it steps on from the current one, from position 1 to 2.
    f.model->updateSplitPreview(nullptr);
    EXPECT_TRUE(f.model->splitPreviewOpen());
    ASSERT_TRUE(f.model->splitImagePreviewVM());
    EXPECT_EQ(f.current(), 2);
    EXPECT_EQ(f.model->splitImagePreviewVM()->item(), f.items[2]);
    EXPECT_TRUE(f.model->splitImagePreviewVM()->isVisible());
    // The id is copied because the next assignment replaces the view model; comparing ids tells a
    // rebuilt one from one that was merely updated.
    const Uuid first = f.model->splitImagePreviewVM()->id();

    f.model->setItem(f.items[0]);
    EXPECT_EQ(f.model->splitImagePreviewVM()->item(), f.items[0]);
    EXPECT_NE(f.model->splitImagePreviewVM()->id(), first) << "a new view model for every item";
    EXPECT_EQ(f.model->previewItemProcessor()->item(), f.items[0]);
    const Uuid second = f.model->splitImagePreviewVM()->id();
    f.model->setItem(f.items[0]);
    EXPECT_NE(f.model->splitImagePreviewVM()->id(), second) << "the same item assigned again builds it anew";
    EXPECT_EQ(f.model->splitImagePreviewVM()->item(), f.items[0]);

    f.model->closeSplitPreview();
    EXPECT_FALSE(f.model->splitPreviewOpen());
    EXPECT_FALSE(f.model->splitImagePreviewVM());
    f.model->setItem(f.items[3]);
    EXPECT_FALSE(f.model->splitImagePreviewVM()) << "closed: it no longer follows";
    f.model->setSplitPreviewDrawn(false);
    f.model->setSplitPreviewDrawn(true);
    EXPECT_FALSE(f.model->splitImagePreviewVM()) << "a view that draws it shows a closed preview: nothing";
    EXPECT_EQ(f.model->effectsPreview().currentEffectStack(), nullptr);
}

// The after side shows the current item as the settings in use would write it, with the effect
// chosen in the pack preview in place of theirs (also when the settings bypass effects).
TEST(SplitPreview, TheAfterSideRendersTheCurrentItemWithTheChosenEffect) {
    ModelFixture f;
    ProcessParams stored;
    // Stored with effects bypassed, so the test can tell that the chosen effect is applied
    // regardless.
    stored.bypassed.insert("effects");
    stored.compression.format = CompressionFormat::png;
    ASSERT_TRUE(SettingsText(*f.settings).store(stored));
    const ItemPtr item = scratchItem();
    // Rendering needs real pixels behind the item; the checks at the end expect this width and
    // height.
    writeImage(item->volatileURL()->tmpURL(), 40, 30);
    f.model->enqueueImportedItem(item);
    f.model->flushImportedItems();
    // The flush made the item current. With none current, the step to the next item lands on the
    // first, here the only one; see the row for `selectNext` without a current item.
    f.model->setItem(nullptr);
    f.model->setSplitPreviewDrawn(true);

    f.model->updateSplitPreview(nullptr); // the pack is ready
    ASSERT_TRUE(f.model->splitImagePreviewVM());
    ASSERT_EQ(f.model->previewItemProcessor()->item(), item);
    ASSERT_TRUE(f.model->previewItemProcessor()->settings()) << "the after side is asked for at once";
    EXPECT_FALSE(f.model->previewItemProcessor()->settings()->effects.effect.isSet());

    auto effect = std::make_shared<Effect>("Soft");
    f.model->effectsPreview().setCurrentEffectStack(effect);
    // The chosen effect reaches the processor through the event loop, so its settings are read
    // anew on each try until they carry the effect's id.
    ASSERT_TRUE(runEventsUntil([&] {
        const auto& settings = f.model->previewItemProcessor()->settings();
        return settings && settings->effects.effect.id == effect->id();
    }));
    // The comparison is made on the effective settings, where a bypass would show as effects not
    // enabled.
    const ProcessParams effective = f.model->previewItemProcessor()->settings()->effective();
    EXPECT_TRUE(effective.effects.enabled);
    EXPECT_EQ(effective.effects.effect.currentEffect(), effect);
    EXPECT_EQ(effective.compression.format, CompressionFormat::png) << "the rest are the settings in use";

    // The reference holds only while no item is assigned, since an assignment builds a new view
    // model; the waiting below assigns none.
    const SplitImageVM& vm = *f.model->splitImagePreviewVM();
    ASSERT_TRUE(runEventsUntil([&] { return vm.after() && vm.after()->displayImage; }));
    EXPECT_GT(vm.afterInfo().size, 0u);
    EXPECT_EQ(vm.afterInfo().format, "PNG");
    EXPECT_EQ(vm.afterInfo().dimensions, "40 x 30");
}

// While it is open, the after side follows every write of the stored settings, keeping the
// previewed effect; closed, it no longer does.
TEST(SplitPreview, TheAfterSideFollowsTheStoredSettingsWhileOpen) {
    ScratchDir scratch;
    coreApp();
    auto settings = std::make_shared<QSettings>(QString::fromStdString((scratch / "settings.ini").string()),
                                                QSettings::IniFormat);
    // Built on the same settings object as the model and declared before it, so it outlives the
    // model that keeps a pointer to it in its options.
    UserDefaults defaults(settings);
    Model::Options options;
    options.presetsFile = scratch / "presets.json";
    options.settings = settings;
    options.defaults = &defaults;
    Model model(std::move(options));
    ProcessParams stored;
    stored.compression.format = CompressionFormat::png;
    ASSERT_TRUE(SettingsText(*settings).store(stored));
    const ItemPtr item = scratchItem();
    writeImage(item->volatileURL()->tmpURL(), 40, 30);
    model.enqueueImportedItem(item);
    model.flushImportedItems();
    model.setSplitPreviewDrawn(true);
    model.updateSplitPreview(item);
    auto effect = std::make_shared<Effect>("Soft");
    model.effectsPreview().setCurrentEffectStack(effect);
    // Returns a copy taken at the time of the call, so each check sees what the processor holds at
    // that moment.
    const auto processorSettings = [&] { return model.previewItemProcessor()->settings(); };
    ASSERT_TRUE(runEventsUntil([&] { return processorSettings()->effects.effect.id == effect->id(); }));

    // Written through the defaults, as the inspector writes them.
    stored.compression.format = CompressionFormat::jpeg;
    ASSERT_TRUE(SettingsText(*settings).store(stored));
    // Storing only writes the text; this announcement is what makes the model read it. The checks
    // below run without a turn of the event loop, so the processor's settings must change within
    // the call.
    defaults.announce(QString::fromLatin1(SettingsText::settingsKey));
    ASSERT_TRUE(processorSettings());
    EXPECT_EQ(processorSettings()->compression.format, CompressionFormat::jpeg);
    EXPECT_EQ(processorSettings()->effects.effect.id, effect->id()) << "the previewed effect stays";
    const SplitImageVM& vm = *model.splitImagePreviewVM();
    // The settings change at once, but the rendered result follows later, so the format shown has
    // to be waited for.
    EXPECT_TRUE(runEventsUntil([&] { return vm.afterInfo().format == "JPEG"; }));

    // Another key changes nothing; nor does a write once the split preview is closed.
    stored.compression.format = CompressionFormat::webp;
    ASSERT_TRUE(SettingsText(*settings).store(stored));
    // The stored text already says WebP, yet the processor stays at JPEG: a write is taken up only
    // when its own key is announced.
    defaults.announce(QStringLiteral("previewShowsBeforeAfterKey"));
    EXPECT_EQ(processorSettings()->compression.format, CompressionFormat::jpeg);
    model.closeSplitPreview();
    // Now the right key is announced with WebP still stored, so the closed preview is the one
    // reason left for the settings to stay at JPEG.
    defaults.announce(QString::fromLatin1(SettingsText::settingsKey));
    EXPECT_EQ(processorSettings()->compression.format, CompressionFormat::jpeg);
}

} // namespace

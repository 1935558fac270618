/*
 * Checks the functions that switch inspector sections off and on without losing their values.
 * toggle and solo take settings and return changed ones, or nothing when the request has no
 * effect, so tests feed one result into the next call. What a solo did is remembered in an
 * InspectorSectionBypass passed along with the settings, and a second solo can only undo the first
 * if the same object is used. reconciled compares settings before and after a change and decides
 * whether an edit turns its section back on.
 */
#include "Pluff/Inspector/SectionBypassActions.h"

#include <gtest/gtest.h>

#include <vector>

namespace pluff {
namespace {

using namespace SectionBypassActions;

// The returned function captures this, so the object must outlive it and stay in place.
struct Played {
    std::vector<Sound> sounds;
    SoundPlayerFunction function() {
        return [this](Sound sound) { sounds.push_back(sound); };
    }
};

ProcessParams withResizeCropAndWatermark() {
    ProcessParams settings;
    settings.resize.enabled = true;
    settings.crop.enabled = true;
    settings.crop.ratio = "free";
    settings.watermarks.enabled = true;
    return settings;
}

TEST(SectionBypassActions, TheFixedSectionsAndUnusedSectionsCannotBeToggled) {
    Played played;
    const ProcessParams fresh;
    EXPECT_FALSE(toggle(fresh, "compress", {}, played.function()));
    EXPECT_FALSE(toggle(fresh, "location", {}, played.function()));
    EXPECT_FALSE(toggle(fresh, "rotate", {}, played.function())) << "rotation off: not in use, not bypassed";
    EXPECT_TRUE(played.sounds.empty());
}

TEST(SectionBypassActions, ACropThatDoesNothingIsTurnedOnWithTheDefaultCrop) {
    Played played;
    ProcessParams settings;
    // With an unknown ratio the crop has no effect, so merely lifting the bypass would show
    // nothing. The toggle replaces the whole crop with the default one, enabled, and removes the
    // bypass as well.
    settings.crop.ratio = "no such ratio";
    settings.bypassed.insert("crop");
    ASSERT_TRUE(isBypassed(ProcessParams(), "crop")) << "a crop that does nothing counts as bypassed";
    const auto turned = toggle(settings, "crop", {}, played.function());
    ASSERT_TRUE(turned);
    CropParams expected;
    expected.enabled = true;
    EXPECT_EQ(turned->crop, expected);
    EXPECT_FALSE(turned->bypassed.count("crop"));
    EXPECT_EQ(played.sounds, std::vector<Sound>{Sound::settingOpen});

    ProcessParams free;
    free.crop.ratio = "free";
    const auto kept = toggle(free, "crop", {}, played.function());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->crop.ratio, "free") << "a crop that works once on keeps its values";
    EXPECT_TRUE(kept->crop.enabled);
}

TEST(SectionBypassActions, PlainToggleInsertsAndRemovesWithItsSounds) {
    Played played;
    ProcessParams settings;
    settings.resize.enabled = true;
    // The input is left unchanged: off carries "resize" in its bypassed set, and toggling that
    // result empties the set again.
    const auto off = toggle(settings, "resize", {}, played.function());
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->bypassed.count("resize"));
    EXPECT_TRUE(off->resize.enabled) << "the values stay";
    const auto on = toggle(*off, "resize", {}, played.function());
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->bypassed.empty());
    EXPECT_EQ(played.sounds, (std::vector<Sound>{Sound::settingClose, Sound::settingOpen}));
}

TEST(SectionBypassActions, TheHighlighterOffCanBeToggledOnlyWhileEditingOrWithMarks) {
    const ProcessParams fresh;
    EXPECT_FALSE(canBypass(fresh, "redact", {}));
    // Either flag alone is enough to make the section available.
    EXPECT_TRUE(canBypass(fresh, "redact", {true, false}));
    EXPECT_TRUE(canBypass(fresh, "redact", {false, true}));
    ProcessParams renaming;
    EXPECT_FALSE(canBypass(renaming, "rename", {}));
    renaming.rename.enabled = true;
    EXPECT_TRUE(canBypass(renaming, "rename", {})) << "rename goes by its switch alone";
}

TEST(SectionBypassActions, SoloTurnsTheOthersOffAndASecondSoloUndoesIt) {
    Played played;
    InspectorSectionBypass state;
    const QStringList visible = {"compress", "location", "rename", "resize", "crop", "rotate", "watermark"};
    const ProcessParams settings = withResizeCropAndWatermark();
    const auto soloed = solo(settings, "watermark", visible, state, played.function());
    ASSERT_TRUE(soloed);
    // Of the seven visible sections only two are added: compress and location are fixed, rename
    // and rotate are not in use, and watermark is the one being soloed.
    EXPECT_EQ(soloed->bypassed, (SectionIDs{"crop", "resize"}));
    const auto undone = solo(*soloed, "watermark", visible, state, played.function());
    ASSERT_TRUE(undone);
    EXPECT_TRUE(undone->bypassed.empty());
    EXPECT_FALSE(state.solo);
    EXPECT_EQ(played.sounds, (std::vector<Sound>{Sound::settingClose, Sound::settingOpen}));
}

TEST(SectionBypassActions, ASoloAfterAHandChangeStartsAfreshAndAUselessSoloDoesNothing) {
    Played played;
    InspectorSectionBypass state;
    const QStringList visible = {"resize", "crop", "watermark"};
    auto soloed = solo(withResizeCropAndWatermark(), "watermark", visible, state, played.function());
    ASSERT_TRUE(soloed);
    // The set is now {"resize"} and no longer what the solo left behind, so the next call must not
    // treat it as its own result to undo.
    soloed->bypassed.erase("crop"); // the user turns crop back on
    const auto again = solo(*soloed, "watermark", visible, state, played.function());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bypassed, (SectionIDs{"crop", "resize"})) << "a new solo, not an undo";

    InspectorSectionBypass fresh;
    // No other section is in use, so there is nothing to turn off: no result, no remembered solo
    // and no sound.
    ProcessParams lone;
    lone.watermarks.enabled = true;
    played.sounds.clear();
    EXPECT_FALSE(solo(lone, "watermark", visible, fresh, played.function()));
    EXPECT_FALSE(fresh.solo);
    EXPECT_TRUE(played.sounds.empty());
}

TEST(SectionBypassActions, AnEditInABypassedSectionTurnsItBackOnUnlessTheSettingsWereJustReplaced) {
    InspectorSectionBypass state;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
    ProcessParams before;
    before.resize.enabled = true;
    before.bypassed = {"resize", "rotate"};
    ProcessParams edited = before;
    // Only the resize values differ, so only that bypass is lifted; rotate was not edited and
    // stays bypassed.
    edited.resize.width = 640;
    EXPECT_EQ(reconciled(before, edited, state, now).bypassed, SectionIDs{"rotate"});

    // Within 500 ms of a replacement, differing values are not taken as an edit. At 499 ms both
    // bypasses stay, and at exactly 500 ms the edit counts again.
    state.settingsReplacedAt = now.addMSecs(-499);
    EXPECT_EQ(reconciled(before, edited, state, now).bypassed, (SectionIDs{"resize", "rotate"}));
    state.settingsReplacedAt = now.addMSecs(-500);
    EXPECT_EQ(reconciled(before, edited, state, now).bypassed, SectionIDs{"rotate"});
}

TEST(SectionBypassActions, ASettingsChangeThatLeavesAnotherBypassedSetForgetsTheSolo) {
    InspectorSectionBypass state;
    state.solo = InspectorSectionBypass::Solo{{"crop"}, {}};
    ProcessParams previous;
    previous.bypassed = {"crop"};
    ProcessParams current;
    // The result is ignored because the effect under test is on state: the solo was recorded with
    // crop bypassed, while the current set is empty.
    reconciled(previous, current, state, QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(state.solo);
}

} // namespace
} // namespace pluff

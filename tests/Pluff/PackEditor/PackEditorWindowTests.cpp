// The pack editor window: its addresses through the shell's link routing, the sidebar's effect
// commands and recipes, the look assistant toggle and the saves, on real windows offscreen.

#include "tests/Pluff/PackEditor/PackEditorWindowSupport.h"

#include "Pluff/App/Widgets/Scenes.h"
#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/Filters/FilterName.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/PackEditor/Widgets/EffectInspector.h"
#include "Pluff/PackEditor/Widgets/PackSettingsForm.h"
#include "Pluff/Runtime/ShellServices.h"

#include "tests/Support/ReadOnlyFolder.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// Runs links through a real Scenes, built over the same pack manager and settings as the base
// fixture. The order of the fields matters: the state, the services and the model have to exist
// before Scenes is built from them, and m_scenes is declared last so that it is destroyed before
// they are.
class PackEditorLinks : public test::PackEditorWindows {
protected:
    // Built on the first call and reused after that. A fresh Scenes per call would have no memory
    // of the windows it opened, and the test for one window per pack would mean nothing.
    Scenes& scenes() {
        if (!m_scenes) {
            SceneFactories factories;
            // The id may belong to no pack. The window is made all the same and its model then has
            // a null pack, which is how the untitled window comes about.
            factories.packEditor = [this](const QString& id) {
                auto* window = new PackEditor(environment());
                window->openPack(id);
                return static_cast<QWidget*>(window);
            };
            m_scenes = std::make_unique<Scenes>(
                Scenes::Context{*model, state, defaults, *services.effectPacks, *services.welcome}, std::move(factories));
        }
        return *m_scenes;
    }
    // Asks Qt for its top-level widgets instead of asking Scenes, so a second window opened by
    // mistake is counted too. Hidden windows are left out. Qt promises no order for this list, so
    // front() tells you which editor you have only while there is just one.
    std::vector<PackEditor*> editors() const {
        std::vector<PackEditor*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<PackEditor*>(widget); editor && editor->isVisible()) found.push_back(editor);
        return found;
    }

    ShellServices services = ShellServices::standIns();
    PluffState state{defaults, nullptr};
    // The lambda runs while the fixture is being constructed and uses dir and settings from the
    // base class, which are ready by then. The presets go to the scratch folder.
    std::unique_ptr<Model> model = [this] {
        Model::Options made;
        made.presetsFile = dir / "presets.json";
        made.settings = settings;
        return std::make_unique<Model>(std::move(made));
    }();
    std::unique_ptr<Scenes> m_scenes;
};

TEST_F(PackEditorLinks, OnePackOneWindowFollowingItsIDAndUnknownIDsGetAnUntitledWindow) {
    const auto film = addPack("Film", {"Grain"});
    const auto noir = addPack("Noir");
    scenes().openLink(packEditorLink(film->id()));
    // The second opening of the same link has to find the first window, so the count below stays
    // at one.
    scenes().openLink(packEditorLink(film->id()));
    ASSERT_EQ(editors().size(), 1u);
    PackEditor* filmWindow = editors().front();
    EXPECT_EQ(filmWindow->windowTitle(), "Film - Settings") << "it opens on the pack's settings";
    scenes().openLink(packEditorLink(noir->id()));
    EXPECT_EQ(editors().size(), 2u);

    // A new id given on the General page: the new address finds the same window.
    filmWindow->showPage(PackEditor::Page::general);
    // QLineEdit::setText does not emit textEdited or editingFinished, so the new id is handed over
    // by calling commitID.
    filmWindow->settingsForm()->idField()->setText("FILM-2");
    filmWindow->settingsForm()->commitID();
    ASSERT_EQ(film->id(), "FILM-2");
    scenes().openLink(packEditorLink("FILM-2"));
    EXPECT_EQ(editors().size(), 2u);
    // The count alone would not show which window the new id leads to, so the pointers are
    // compared as well.
    EXPECT_EQ(scenes().packEditor("FILM-2"), filmWindow);

    // regression: an id holding "#" was cut at it, so "A#1" opened pack "A".
    const auto hashed = addPack("Hashed");
    hashed->setID("A#1");
    // With a pack called "A" present, a link cut at the "#" would find a real but wrong pack, and
    // the pack comparison further down would catch it.
    const auto plain = addPack("Plain");
    plain->setID("A");
    packs.add(hashed); // reindexed under the new ids
    packs.add(plain);
    // A bare "#" begins the fragment of a URL, so it has to be written as %23 to stay part of the
    // id.
    EXPECT_EQ(packEditorLink("A#1"), "zorizuze://effect-pack-editor/A%231");
    auto* opened = qobject_cast<PackEditor*>(scenes().showPackEditor(QString()));
    opened->close();
    scenes().openLink(packEditorLink("A#1"));
    auto* hashedWindow = qobject_cast<PackEditor*>(scenes().packEditor("A#1"));
    ASSERT_TRUE(hashedWindow);
    EXPECT_EQ(hashedWindow->model().pack(), hashed);

    scenes().openLink("zorizuze://effect-pack-editor/no-such-pack");
    PackEditor* untitled = nullptr;
    // This window has no pack id to look it up by, so it is recognised by its null pack.
    for (PackEditor* editor : editors())
        if (!editor->model().pack()) untitled = editor;
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->windowTitle(), "Untitled Pack");
    untitled->showPage(PackEditor::Page::general);
    EXPECT_EQ(untitled->settingsForm(), nullptr) << "an empty General page";
    EXPECT_EQ(untitled->windowTitle(), "Untitled Pack - Settings");
    // Qt delivers shortcuts to the active window only. Without this the key press below could do
    // nothing for the wrong reason, and the check after it would still pass.
    activate(untitled);
    QTest::keyClick(untitled, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(untitled->model().selectedEffect(), nullptr);
    untitled->save(); // nothing to save: no panel
    EXPECT_TRUE(savePanels.empty());
}

using PackEditorWindow = test::PackEditorWindows;

TEST_F(PackEditorWindow, EffectCommandsSelectWhatTheyMakeAndPagesNameTheWindow) {
    const auto film = addPack("Film", {"Warm", "Grain"});
    PackEditor* window = editor(film->id());
    QListWidget* sidebar = window->sidebar();
    QStringList rows;
    for (int i = 0; i < sidebar->count(); ++i) rows << sidebar->item(i)->text();
    // The section headings are rows of the list as well, so a row number is not an effect's index.
    // The effects also appear in another order than in the pack: "Grain" is listed before "Warm"
    // although it was added after it.
    EXPECT_EQ(rows, (QStringList{"SETTINGS", "General", "Textures", "Sound Tracks", "EFFECTS", "Grain", "Warm"}));

    // Index 1 follows the pack's own order, where "Warm" is 0 and "Grain" is 1.
    const auto grain = film->effects()[1];
    const QList<QAction*> actions = window->effectRowActions(grain);
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Duplicate");
    EXPECT_EQ(actions[1]->text(), "Copy as Recipe");
    // trigger() runs the command before it returns, so the actions have done their work when the
    // next line deletes them. The test has to delete them itself and must not use them afterwards.
    actions[0]->trigger();
    qDeleteAll(actions);
    ASSERT_TRUE(window->model().selectedEffect());
    EXPECT_EQ(window->model().selectedEffect()->name(), "Grain Copy");
    EXPECT_EQ(window->page(), PackEditor::Page::effect);
    EXPECT_EQ(window->windowTitle(), "Film - Grain Copy");
    ASSERT_FALSE(sidebar->selectedItems().isEmpty());
    EXPECT_EQ(sidebar->selectedItems().front()->text(), "Grain Copy");

    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    // Two effects from the start, the duplicate and the new one make four.
    ASSERT_EQ(film->effects().size(), 4u);
    EXPECT_EQ(window->model().selectedEffect()->name(), "New Effect");
    EXPECT_EQ(window->inspector()->effect(), window->model().selectedEffect());

    // Typing the name renames the row and the window, and keeps the field in use.
    QLineEdit* name = window->inspector()->nameField();
    name->setFocus();
    QTest::keyClicks(name, " 2");
    EXPECT_EQ(window->model().selectedEffect()->name(), "New Effect 2");
    EXPECT_EQ(window->windowTitle(), "Film - New Effect 2");
    EXPECT_EQ(window->inspector()->nameField(), name);

    // Delete in the sidebar removes the selected effect and clears the page.
    sidebar->setFocus();
    // The key goes to the sidebar because Delete in the name field edits text. The selected effect
    // is "New Effect 2", so the count falls from four to three.
    QTest::keyClick(sidebar, Qt::Key_Delete);
    EXPECT_EQ(film->effects().size(), 3u);
    EXPECT_EQ(window->model().selectedEffect(), nullptr);
    // The effect and the selection are gone at once, but the page may change only when events run,
    // so this waits where the checks above do not.
    ASSERT_TRUE(test::runEventsUntil([&] { return window->page() == PackEditor::Page::general; }))
        << "the pack's settings take the removed effect's place";
    EXPECT_FALSE(window->removeButton()->isEnabled());

    window->showPage(PackEditor::Page::textures);
    EXPECT_EQ(window->windowTitle(), "Film - 0 Textures");
    window->showPage(PackEditor::Page::soundTracks);
    EXPECT_EQ(window->windowTitle(), "Film - 0 Sound Tracks");
    window->showPage(PackEditor::Page::general);
    EXPECT_EQ(window->windowTitle(), "Film - Settings");
    // Changing the page from code has to move the sidebar's selection too, or the list would point
    // at a page that is not shown.
    ASSERT_EQ(sidebar->selectedItems().size(), 1);
    EXPECT_EQ(sidebar->selectedItems().front()->text(), "General");
    window->settingsForm()->nameField()->setFocus();
    // The cursor stands at the end of "Film", so one typed letter gives "Films", and the pack, not
    // just the field, must have it.
    QTest::keyClicks(window->settingsForm()->nameField(), "s");
    EXPECT_EQ(film->name(), "Films");
    EXPECT_EQ(window->windowTitle(), "Films - Settings");
}

TEST_F(PackEditorWindow, RecipesCopyAndPasteWithTheirAlerts) {
    const auto film = addPack("Film", {"Warm"});
    const auto warm = film->effects()[0];
    warm->appendFilter(std::make_shared<Filter>(FilterName::OVFilterExposureAdjust));
    warm->appendFilter(std::make_shared<Filter>(FilterName::OVFilterStereoscopic)); // no recipe step says this
    PackEditor* window = editor(film->id());

    // The copy goes ahead even though one filter can't be expressed. The alert names what was left
    // out, and the rest is on the clipboard.
    window->copyAsRecipe(warm);
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()->text(), "Some filters aren’t in the recipe");
    EXPECT_TRUE(alert()->informativeText().contains("Stereoscopic")) << alert()->informativeText().toStdString();
    dismissAlerts();
    const QString copied = QApplication::clipboard()->text();
    // fromJsonString throws on text it can't read, so this shows that the partial copy is still a
    // whole recipe.
    EXPECT_NO_THROW(EffectRecipe::fromJsonString(copied.toStdString()));

    window->pasteRecipeAsNewEffect();
    ASSERT_EQ(film->effects().size(), 2u);
    const auto pasted = window->model().selectedEffect();
    ASSERT_TRUE(pasted);
    // The new effect is added after "Warm", at index 1, and both the selection and the inspector
    // move to it.
    EXPECT_EQ(pasted, film->effects()[1]);
    EXPECT_EQ(window->inspector()->effect(), pasted);

    // Pasting into the selected effect keeps the effect and the selection.
    const std::string id = pasted->id();
    EffectRecipe grade;
    grade.name = "Cold";
    // Picks the third alternative of the Layer variant by index and default-constructs it.
    // Reordering the alternatives would silently change what this step is.
    grade.steps.push_back({EffectRecipe::Layer{std::in_place_index<2>}, std::nullopt});
    QApplication::clipboard()->setText(QString::fromStdString(grade.jsonString()));
    window->pasteRecipeIntoSelectedEffect();
    EXPECT_EQ(window->model().selectedEffect(), pasted);
    EXPECT_EQ(pasted->id(), id);
    EXPECT_EQ(film->effects().size(), 2u);
    // Nothing was left out this time, so no alert may appear.
    EXPECT_EQ(alert(), nullptr);

    QApplication::clipboard()->setText("no recipe");
    window->pasteRecipeIntoSelectedEffect();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()->text(), "That isn’t an effect recipe");
    dismissAlerts();
    // An empty clipboard is a case of its own: the alert says there is nothing to paste, while
    // unreadable text is told that it isn't a recipe.
    QApplication::clipboard()->clear();
    window->pasteRecipeAsNewEffect();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()->text(), "There’s no recipe to paste");
    dismissAlerts();
    // Neither failed paste may leave a half-made effect behind, so there are still two.
    EXPECT_EQ(film->effects().size(), 2u);
}

TEST_F(PackEditorWindow, SavesAskForAFileOnceAndShowWhyTheyFailed) {
    const auto film = addPack("Film", {"Warm"});
    PackEditor* window = editor(film->id());
    EXPECT_EQ(window->saveAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));

    window->save(); // cancelled panel: nothing written
    // The panel is recorded even when it is cancelled, which matters for the count further down.
    EXPECT_EQ(savePanels, std::vector<QString>{"Save an effect pack"});
    EXPECT_FALSE(film->packURL());

    const fs::path folder = dir / "out";
    fs::create_directories(folder);
    // The support code answers the next save panel with this path. While it was unset, the panel
    // counted as cancelled.
    nextSaveFile = folder / "Film.pluffEffectPack";
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(fs::exists(*nextSaveFile));
    // The file is opened again from disk. Asking the pack in memory would not show what was
    // written.
    EXPECT_EQ(PluffPack::open(*nextSaveFile, PackLocation::external)->effects()[0]->name(), "Warm");
    film->effects()[0]->setName("Cool");
    window->save(); // its own file now: no panel
    // One panel was cancelled and one answered. The third save adds none because the pack has a
    // file by now, so the count is still two.
    EXPECT_EQ(savePanels.size(), 2u);
    EXPECT_EQ(PluffPack::open(*nextSaveFile, PackLocation::external)->effects()[0]->name(), "Cool");

    nextSaveFile = folder / "Film.pluffEffectPreview";
    // A preview asks for a file of its own even though the pack already has one, so it can't
    // overwrite the full pack.
    window->savePreview();
    EXPECT_EQ(savePanels.back(), "Save an effect pack preview");
    EXPECT_TRUE(PluffPack::open(*nextSaveFile, PackLocation::external)->isPreview());
    // Only the written file is a preview. Marking the open pack as one would spoil its later
    // saves.
    EXPECT_FALSE(film->isPreview());

    // regression: a failed save was silent, so the edits seemed kept.
    test::ReadOnlyFolder readOnly(folder);
    // All the checks above have run by now. Skipping here gives up only the failing saves, which
    // need a folder that refuses writes.
    if (!readOnly.mounted()) GTEST_SKIP() << "read-only mounts are not allowed here";
    film->effects()[0]->setName("Lost?");
    window->save();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()->text(), "The pack couldn’t be saved.");
    dismissAlerts();
    // nextSaveFile still names the preview in the same folder, so this save meets the read-only
    // mount too. It has its own alert text.
    window->savePreview();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()->text(), "The preview couldn’t be saved.");
    dismissAlerts();
}

TEST_F(PackEditorWindow, TheLookAssistantToggleIsOneSettingForEveryWindow) {
    const auto film = addPack("Film", {"Warm"});
    PackEditor* first = editor(film->id());
    PackEditor* second = editor(addPack("Noir")->id());
    // The windows are put on different pages so that two things can be told apart: whether the
    // toggle is visible depends on the page, whether it is checked depends on the shared setting.
    first->showPage(PackEditor::Page::general);
    second->showPage(PackEditor::Page::textures);
    EXPECT_TRUE(first->lookAssistantToggle()->isVisible());
    EXPECT_FALSE(second->lookAssistantToggle()->isVisible()) << "not on the Textures page";
    EXPECT_FALSE(first->lookAssistantToggle()->isChecked());

    first->lookAssistantToggle()->trigger();
    EXPECT_EQ(defaults.truthValue("PackEditorAI.showPanel"), true);
    // The second window's toggle is hidden at this moment and must still follow, so that it is
    // right when its page is shown.
    EXPECT_TRUE(second->lookAssistantToggle()->isChecked());
    ASSERT_TRUE(first->lookAssistantSlot());
    EXPECT_TRUE(first->lookAssistantSlot()->isVisible());
    second->showPage(PackEditor::Page::general);
    EXPECT_TRUE(second->lookAssistantToggle()->isVisible());
    EXPECT_TRUE(second->lookAssistantSlot()->isVisible());
    // Switched off from the other window this time, to show that the setting travels both ways and
    // closes the panel in the first.
    second->lookAssistantToggle()->trigger();
    EXPECT_EQ(defaults.truthValue("PackEditorAI.showPanel"), false);
    EXPECT_FALSE(first->lookAssistantToggle()->isChecked());
    EXPECT_FALSE(first->lookAssistantSlot()->isVisible());
}

} // namespace
} // namespace pluff

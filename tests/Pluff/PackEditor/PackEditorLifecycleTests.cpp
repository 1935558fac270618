// The pack editor from opening to the program's end: the page it opens on and the page an undone
// effect leaves behind, saving that installs the pack (a built-in pack as a copy), and the
// question before the program ends with unsaved changes. Real windows, offscreen.

#include "tests/Pluff/PackEditor/PackEditorWindowSupport.h"

#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/Interface/Widgets/UnsavedWork.h"
#include "Pluff/LookAssistant/Widgets/LookAssistantPanel.h"
#include "Pluff/MessagesAPI/APIKey.h"
#include "Pluff/PackEditor/Widgets/PackSettingsForm.h"
#include "Pluff/Runtime/ShellRequests.h"

#include "tests/Pluff/LookAssistant/AssistantFixture.h"
#include "tests/Support/FakeKeyring.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace pluff {
namespace {

namespace fs = std::filesystem;

class PackEditorLifecycle : public test::PackEditorWindows {
protected:
    void TearDown() override {
        setLastWindowEndsProgramCheck({});
        resetEndingConfirmed();
        test::PackEditorWindows::TearDown();
    }

    // A fresh pack manager on the same packs folder, as the next start of the program makes it.
    std::unique_ptr<EffectsController> nextStart(std::optional<fs::path> builtIn = std::nullopt) const {
        auto made = std::make_unique<EffectsController>(EffectsController::Options{dir / "Effect Packs", builtIn, std::nullopt});
        made->load();
        return made;
    }

    // Answers the question (the unsaved-work one unless named) that is about to block with
    // `button`'s text, and says what it asked.
    void answerQuestion(const QString& button, const char* question = unsavedWorkQuestionName) {
        test::answerMessageBox(QString::fromLatin1(question), button, [this](QMessageBox& box) {
            asked.push_back(box.text());
            if (screenshotName.isEmpty()) return;
            test::saveScreenshot(box, screenshotName.toStdString());
            questionPicture = test::picture(box);
            if (auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                questionTextArea = test::areaOf(questionPicture, box, *text);
        });
    }

    // Answers the close question with `button`.
    void answerCloseQuestion(const QString& button) { answerQuestion(button, saveBeforeClosingQuestionName); }

    // A pack with a file, installed: as the program has it after a start.
    std::shared_ptr<PluffPack> savedPack(const std::string& name, const std::vector<std::string>& effects) {
        auto pack = addPack(name, effects);
        fs::create_directories(dir / "Effect Packs");
        packs.saveAndInstall(*pack, dir / "Effect Packs" / (name + ".pluffEffectPack"));
        return pack;
    }

    std::vector<QString> asked;
    QString screenshotName; // the question's picture is taken under this name
    QImage questionPicture;
    QRect questionTextArea; // where its text lies in the picture
};

// regression: a pack made in the editor and saved was gone at the next start, and the main window
// went on naming its vanished effect.
TEST_F(PackEditorLifecycle, ASavedPackIsInstalledAndComesBackAtTheNextStart) {
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "New Pack", std::vector<std::shared_ptr<Effect>>{});
    packs.add(pack);
    PackEditor* window = editor(pack->id());
    pack->setName("Dusk Pack");
    pack->addNewEffect()->setName("Dusk");
    const fs::path chosen = dir / "Documents" / "Dusk Pack.pluffEffectPack";
    fs::create_directories(chosen.parent_path());
    nextSaveFile = chosen;
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(savePanels, std::vector<QString>{"Save an effect pack"});
    ASSERT_TRUE(fs::exists(chosen));
    EXPECT_EQ(pack->packURL(), chosen) << "the chosen file stays the pack's";
    EXPECT_TRUE(fs::exists(dir / "Effect Packs" / "Dusk Pack.pluffEffectPack")) << "installed";

    // Later saves go to the same file and the same installed copy.
    pack->effects()[0]->setName("Dusk 2");
    window->save();
    EXPECT_EQ(savePanels.size(), 1u);
    auto later = nextStart();
    ASSERT_EQ(later->allPacks().size(), 1u);
    const auto reloaded = later->pack(pack->id());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->name(), "Dusk Pack");
    EXPECT_EQ(reloaded->effects().at(0)->name(), "Dusk 2");
    EXPECT_EQ(reloaded->location(), PackLocation::installed);
    EXPECT_TRUE(later->effect(pack->effects()[0]->id())) << "the settings' effect resolves again";

    // Another pack saved under the same file name gets a copy of its own, not the first one's.
    auto other = addPack("Dusk Pack", {"Other"});
    PackEditor* second = editor(other->id());
    nextSaveFile = dir / "Elsewhere" / "Dusk Pack.pluffEffectPack";
    fs::create_directories(nextSaveFile->parent_path());
    second->save();
    later = nextStart();
    EXPECT_EQ(later->allPacks().size(), 2u);
    EXPECT_TRUE(later->pack(pack->id()));
    EXPECT_TRUE(later->pack(other->id()));
}

// regression: saving a built-in pack wrote to its resource path and always failed.
TEST_F(PackEditorLifecycle, ABuiltInPackIsSavedAsACopyThatTakesItsPlace) {
    const fs::path builtIn = dir / "builtin";
    fs::create_directories(builtIn);
    PluffPack looks(PackEffectType::effect, "Looks", {});
    looks.addNewEffect()->setName("Warm");
    const std::string json = looks.toJson().dump(2);
    std::ofstream(builtIn / "Looks.json") << json;
    EffectsController withBuiltIn(EffectsController::Options{dir / "Effect Packs", builtIn, std::nullopt});
    withBuiltIn.load();
    const auto loaded = withBuiltIn.pack(looks.id());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->location(), PackLocation::bundle);

    PackEditor::Environment made = environment();
    made.packs = &withBuiltIn;
    auto* window = new PackEditor(made);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->openPack(QString::fromStdString(loaded->id()));
    window->show();
    loaded->effects()[0]->setName("Warmer");
    window->save(); // cancelled: nothing written anywhere
    ASSERT_EQ(savePanels, std::vector<QString>{"Save a copy of the effect pack"});
    EXPECT_FALSE(alert());
    nextSaveFile = dir / "Looks copy.pluffEffectPack";
    window->save();
    EXPECT_EQ(savePanels.size(), 2u);
    EXPECT_FALSE(alert()) << (alert() ? alert()->informativeText().toStdString() : "");
    ASSERT_TRUE(fs::exists(*nextSaveFile));
    std::ifstream resource(builtIn / "Looks.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(resource), {}), json) << "the resource is untouched";
    window->save();
    EXPECT_EQ(savePanels.size(), 2u) << "the copy is its file now";

    delete window; // before the pack manager it edits with

    const auto later = nextStart(builtIn);
    ASSERT_EQ(later->allPacks().size(), 1u) << "the copy stands in the built-in pack's place";
    EXPECT_EQ(later->allPacks()[0]->location(), PackLocation::installed);
    EXPECT_EQ(later->allPacks()[0]->effects().at(0)->name(), "Warmer");
}

// regression: a new or reopened editor showed "General" chosen over an empty page, and undoing the
// assistant's new effect left a blank page without the assistant.
TEST_F(PackEditorLifecycle, TheEditorOpensOnItsSettingsAndAnUndoneEffectLeavesThemAndTheAssistant) {
    test::InstalledFakeKeyring keyring;
    test::FakeHttpServer server;
    settings->setValue(messagesBaseURLKey, server.baseURL());
    defaults.setValue(showLookAssistantPanelKey.name, true);
    ASSERT_TRUE(storeAPIKey(QStringLiteral("sk-test-key")));
    const fs::path photos = dir / "photos";
    fs::create_directories(photos);
    test::writeJPEG(photos / "a.jpg", test::fixturePhoto(1, 96, 64));
    server.setResponder([](const test::HttpRequest&) {
        return std::optional(test::textReply(test::lookReply("Dusk", {test::warmStep}, true)));
    });

    const auto film = addPack("Film", {"Grain"});
    PackEditor::Environment made = environment();
    made.makeAssistant = [this] { // one that reads the stored key, as the program's does
        LookAssistant::Environment assistant;
        assistant.defaults = &defaults;
        return std::make_unique<LookAssistant>(assistant, true);
    };
    auto* window = new PackEditor(made);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->openPack(QString::fromStdString(film->id()));
    window->resize(1100, 720);
    window->show();
    activate(window);
    test::settleLayout(*window);
    ASSERT_EQ(window->page(), PackEditor::Page::general);
    ASSERT_TRUE(window->settingsForm());
    EXPECT_EQ(window->settingsForm()->nameField()->text(), "Film");
    EXPECT_EQ(window->windowTitle(), "Film - Settings");
    ASSERT_TRUE(window->lookAssistantSlot());
    const QImage opened = test::picture(*window);
    test::saveScreenshot(*window, "editor-on-open");
    const QRect form = test::areaOf(opened, *window, *window->settingsForm()->nameField());
    EXPECT_GT(test::greySpread(opened, form), 60) << "the name is drawn in its field";
    const QRect panel = test::areaOf(opened, *window, *window->lookAssistantSlot());
    EXPECT_GT(panel.width(), 250);
    EXPECT_GT(test::greySpread(opened, panel), 60) << "the assistant panel is drawn";

    auto* assistantPanel = window->lookAssistantSlot()->findChild<LookAssistantPanel*>();
    ASSERT_TRUE(assistantPanel);
    window->lookAssistant().useReferenceFolder(photos);
    ASSERT_TRUE(test::runEventsUntil([&] { return window->lookAssistant().photos().size() == 1; }));
    assistantPanel->descriptionField()->setPlainText("Warm dusk.");
    defaults.setValue("PackEditorAI.correctionRounds", 0);
    ASSERT_TRUE(test::runEventsUntil([&] { return assistantPanel->generateButton()->isEnabled(); }));
    QTest::mouseClick(assistantPanel->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return film->effects().size() == 2 && window->page() == PackEditor::Page::effect; }));
    ASSERT_TRUE(test::runEventsUntil([&] { return !window->lookAssistant().isRunning(); }));

    auto* effectPanel = window->lookAssistantSlot()->findChild<LookAssistantPanel*>();
    ASSERT_TRUE(effectPanel);
    ASSERT_TRUE(test::runEventsUntil([&] { return effectPanel->undoButton()->isVisible(); }));
    QTest::mouseClick(effectPanel->undoButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return window->page() == PackEditor::Page::general; }));
    EXPECT_EQ(film->effects().size(), 1u);
    ASSERT_TRUE(window->settingsForm());
    ASSERT_TRUE(window->lookAssistantSlot());
    test::settleLayout(*window);
    const QImage undone = test::picture(*window);
    test::saveScreenshot(*window, "editor-after-undo");
    EXPECT_GT(test::greySpread(undone, test::areaOf(undone, *window, *window->settingsForm()->nameField())), 60);
    const QRect after = test::areaOf(undone, *window, *window->lookAssistantSlot());
    EXPECT_GT(after.width(), 250);
    EXPECT_GT(test::greySpread(undone, after), 60) << "the assistant panel is still there";
}

// regression: Quit ended the program at once with an editor holding unsaved changes.
TEST_F(PackEditorLifecycle, EndingTheProgramAsksOnlyWhileAnEditorHoldsUnsavedChanges) {
    const auto film = addPack("Film", {"Warm"});
    PackEditor* window = editor(film->id());
    EXPECT_FALSE(window->hasUnsavedChanges());
    EXPECT_TRUE(unsavedWork().isEmpty());
    EXPECT_TRUE(confirmEndingWithUnsavedWork(window)) << "nothing changed: no question";
    resetEndingConfirmed();
    EXPECT_TRUE(asked.empty());

    film->effects()[0]->setName("Cool");
    EXPECT_TRUE(window->hasUnsavedChanges());
    EXPECT_EQ(unsavedWork(), QStringList{"Film"});
    answerQuestion(QStringLiteral("Cancel"));
    EXPECT_FALSE(confirmEndingWithUnsavedWork(window));
    EXPECT_EQ(asked, std::vector<QString>{"Quit without saving “Film”?"});

    // Closing the program's last window asks about the window's pack first.
    setLastWindowEndsProgramCheck([] { return true; });
    answerCloseQuestion(QStringLiteral("Cancel"));
    window->close();
    EXPECT_TRUE(window->isVisible()) << "cancelled: the window stays";
    EXPECT_EQ(asked.size(), 2u);

    film->effects()[0]->setName("Warm"); // back to what was opened: nothing to lose
    EXPECT_FALSE(window->hasUnsavedChanges());
    film->effects()[0]->setName("Cooler");
    nextSaveFile = dir / "Film.pluffEffectPack";
    window->save();
    EXPECT_FALSE(window->hasUnsavedChanges()) << "saved";
    film->effects()[0]->setName("Coolest");
    answerCloseQuestion(QStringLiteral("Don’t Save"));
    QPointer<PackEditor> guarded(window);
    window->close();
    EXPECT_EQ(asked.size(), 3u) << "the pack is back as saved: nothing more to ask";
    EXPECT_TRUE(guarded.isNull() || !guarded->isVisible()) << "closed";
    ASSERT_TRUE(packs.pack(film->id()));
    EXPECT_EQ(packs.pack(film->id())->effects().at(0)->name(), "Cooler");
}

// regression: Ctrl+W closed an editor at once and its edits stayed only in memory, never asked
// about again.
struct CloseCase {
    const char* name;
    const char* answer;
    bool closes;
    const char* loadedName; // the effect's name in the loaded pack afterwards
    const char* fileName;   // and in the pack's file
};

void PrintTo(const CloseCase& with, std::ostream* out) { *out << with.name; }

class ClosingAnEditor : public PackEditorLifecycle, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingAnEditor, AsksToSaveItsChangesFirst) {
    const CloseCase& with = GetParam();
    const auto film = savedPack("Film", {"Warm"});
    const fs::path file = *film->packURL();
    PackEditor* window = editor(film->id());
    film->effects()[0]->setName("Cool");
    QPointer<PackEditor> guarded(window);
    screenshotName = QStringLiteral("close-question-") + QString::fromLatin1(with.name);
    answerCloseQuestion(QString::fromUtf8(with.answer));
    window->close(); // what Ctrl+W does
    ASSERT_EQ(asked, std::vector<QString>{"Do you want to save the changes to “Film”?"});
    EXPECT_EQ(!guarded || !guarded->isVisible(), with.closes);
    ASSERT_FALSE(questionPicture.isNull());
    EXPECT_GT(test::greySpread(questionPicture, questionPicture.rect()), 60) << "the question is drawn";

    const auto loaded = packs.pack(film->id());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->effects().at(0)->name(), with.loadedName);
    EXPECT_EQ(PluffPack::open(file, PackLocation::installed)->effects().at(0)->name(), with.fileName);
    EXPECT_EQ(packs.unsavedPacks().empty(), with.closes) << "a closed editor leaves nothing unsaved";

    // Reopened, the editor shows the pack as it now is.
    PackEditor* reopened = with.closes ? editor(film->id()) : window;
    EXPECT_EQ(reopened->hasUnsavedChanges(), !with.closes);
    EXPECT_FALSE(reopened->sidebar()->findItems(QString::fromUtf8(with.loadedName), Qt::MatchExactly).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    PackEditorLifecycle, ClosingAnEditor,
    ::testing::Values(CloseCase{"cancel", "Cancel", false, "Cool", "Warm"},
                      CloseCase{"dont_save", "Don’t Save", true, "Warm", "Warm"},
                      CloseCase{"save", "Save", true, "Cool", "Cool"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackEditorLifecycle, NotSavingAPackThatNeverHadAFileLetsItGo) {
    const auto fresh = addPack("New Pack");
    PackEditor* window = editor(fresh->id());
    EXPECT_FALSE(window->hasUnsavedChanges()) << "as it was made";
    fresh->addNewEffect();
    answerCloseQuestion(QStringLiteral("Don’t Save"));
    window->close();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(packs.pack(fresh->id()));
}

// regression: reopening an editor counted the pack's edits as saved, and Quit asked only about
// packs open in an editor.
TEST_F(PackEditorLifecycle, QuitAsksAboutEveryPackThatDiffersFromItsFileOpenOrNot) {
    const auto film = savedPack("Film", {"Warm"});
    const auto grain = savedPack("Grain", {"Fine"});
    PackEditor* window = editor(film->id());
    EXPECT_TRUE(unsavedWork().isEmpty());

    // Grain changes while no editor shows it (as the look assistant of an editor that has gone).
    grain->effects()[0]->setName("Coarse");
    answerQuestion(QStringLiteral("Cancel"));
    EXPECT_FALSE(confirmEndingWithUnsavedWork(window));
    EXPECT_EQ(asked, std::vector<QString>{"Quit without saving “Grain”?"});

    film->effects()[0]->setName("Cool");
    answerQuestion(QStringLiteral("Cancel"));
    EXPECT_FALSE(confirmEndingWithUnsavedWork(window));
    EXPECT_EQ(asked.back(), "Quit without saving 2 packs?");

    // An editor opened now still counts Grain's changes as unsaved and asks before closing.
    PackEditor* second = editor(grain->id());
    EXPECT_TRUE(second->hasUnsavedChanges());
    answerCloseQuestion(QStringLiteral("Cancel"));
    second->close();
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(asked.back(), "Do you want to save the changes to “Grain”?");
}

// regression: a pack named with markup showed bold in the alert of a failed save and in the Quit
// question.
TEST_F(PackEditorLifecycle, APacksNameShowsAsWrittenInItsAlertAndQuestions) {
    const auto pack = addPack("QA Pack <b>1</b>\u202E", {"Warm"});
    PackEditor* window = editor(pack->id());
    nextSaveFile = dir / "missing" / "QA.pluffEffectPack";
    window->save();
    ASSERT_TRUE(waitForAlert());
    QMessageBox* box = alert();
    auto* said = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->text().startsWith("The effect pack “QA Pack <b>1</b>” couldn’t be saved.")) << said->text().toStdString();
    EXPECT_EQ(said->textFormat(), Qt::PlainText);
    test::saveScreenshot(*box, "save-alert");
    dismissAlerts();

    pack->effects()[0]->setName("Cool");
    screenshotName = QStringLiteral("quit-question");
    answerQuestion(QStringLiteral("Cancel"));
    EXPECT_FALSE(confirmEndingWithUnsavedWork(window));
    EXPECT_EQ(asked, std::vector<QString>{"Quit without saving “QA Pack <b>1</b>”?"}) << "written as named, no override";
    // Drawn so: as markup the line would lose the seven letters of its tags.
    ASSERT_FALSE(questionPicture.isNull());
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    const QRect ink = test::inkBounds(questionPicture, questionTextArea, 60);
    EXPECT_GE(ink.width(), 0.95 * metrics.horizontalAdvance(asked.front()) * questionPicture.devicePixelRatio());
}

} // namespace
} // namespace pluff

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

#include <QLineEdit>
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

    // Answers the unsaved-work question that is about to block with `button`'s text, and says
    // what it asked.
    void answerQuestion(const QString& button) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, button] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || box->objectName() != QLatin1String(unsavedWorkQuestionName)) continue;
                asked.push_back(box->text());
                // Stopped at once: a later question must not meet this answer.
                poll->stop();
                poll->deleteLater();
                for (QAbstractButton* choice : box->buttons())
                    if (choice->text() == button) choice->click();
                return;
            }
        });
        poll->start(10);
    }

    std::vector<QString> asked;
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
    defaults.setValue(showLookAssistantPanelKey, true);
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

    // Closing the program's last window asks the same.
    setLastWindowEndsProgramCheck([] { return true; });
    answerQuestion(QStringLiteral("Cancel"));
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
    answerQuestion(QStringLiteral("Quit Without Saving"));
    QPointer<PackEditor> guarded(window);
    window->close();
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_TRUE(guarded.isNull() || !guarded->isVisible()) << "closed";
}

} // namespace
} // namespace pluff

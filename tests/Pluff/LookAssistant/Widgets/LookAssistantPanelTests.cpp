// The look assistant panel and its pack section on real widgets, offscreen, against a scripted
// messages service: the key, the enablement of the commands, the stored options, drops, the plan
// editor and the list of looks, with pictures of both modes.

#include "tests/Pluff/LookAssistant/AssistantFixture.h"
#include "tests/Support/WindowTests.h"

#include "Pluff/LookAssistant/PackGenerator.h"
#include "Pluff/LookAssistant/Widgets/ContactSheetRow.h"
#include "Pluff/LookAssistant/Widgets/LookAssistantPanel.h"
#include "Pluff/LookAssistant/Widgets/LookAssistantSettings.h"
#include "Pluff/LookAssistant/Widgets/PackSection.h"
#include "Pluff/LookAssistant/Widgets/StatusLines.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

namespace pluff {
namespace {

using namespace test;

std::string planReply(const std::vector<std::string>& names) {
    JSONValue looks = JSONValue::array();
    for (const auto& name : names)
        looks.push_back({{"name", name}, {"description", "A look called " + name + "."}, {"difference", "Warmer."}});
    return JSONValue{{"name", "Evenings"}, {"subtitle", "Evening light."}, {"style", "Warm."}, {"looks", looks}}.dump();
}

struct WithWidgetsApp {
    WithWidgetsApp() { widgetsApp(); }
};

struct Panel : ::testing::Test, WithWidgetsApp {
    std::unique_ptr<AssistantFixture> fixture;
    AssistantFixture& f() { return *fixture; }
    std::unique_ptr<LookAssistantPanel> panel;

    void make(bool withKey = true, std::shared_ptr<Effect> effect = nullptr) {
        if (!fixture) fixture = std::make_unique<AssistantFixture>(withKey);
        panel = std::make_unique<LookAssistantPanel>(effect, *f().assistant, f().editor, f().defaults);
        panel->resize(340, 900);
        panel->show();
    }
    void TearDown() override {
        panel.reset();
        fixture.reset();
    }
    PackGenerator& generator() { return f().assistant->packGenerator(); }
    QPushButton* buttonTitled(QWidget* root, const QString& title) {
        for (auto* button : root->findChildren<QPushButton*>())
            if (button->text() == title && button->isVisibleTo(root)) return button;
        return nullptr;
    }
};

TEST_F(Panel, PushNeedsNoDescriptionButGenerateRefineAndVariantsDo) {
    fixture = std::make_unique<AssistantFixture>();
    f().usePhotos({"a.jpg", "b.jpg"}, 384, 256);
    const auto effect = f().pack->addEffect(EffectRecipe{"Dusk", "", {}});
    f().assistant->setLookDescription("");
    make(true, effect);
    EXPECT_TRUE(panel->pushButton()->isEnabled());
    EXPECT_TRUE(panel->matchButton()->isEnabled());
    EXPECT_FALSE(panel->generateButton()->isEnabled());
    EXPECT_FALSE(panel->refineButton()->isEnabled());
    EXPECT_FALSE(panel->variantsButton()->isEnabled());
    QTest::keyClicks(panel->descriptionField(), "Teal shadows");
    EXPECT_EQ(f().assistant->lookDescription(), "Teal shadows");
    EXPECT_TRUE(panel->generateButton()->isEnabled());
    EXPECT_TRUE(panel->refineButton()->isEnabled());
    EXPECT_EQ(panel->refineButton()->toolTip(), "Apply the description as feedback to this effect's colour filters");

    // Without an effect (the General page) Refine and Push stay off.
    make(true, nullptr);
    EXPECT_FALSE(panel->pushButton()->isEnabled());
    EXPECT_FALSE(panel->refineButton()->isEnabled());
    EXPECT_TRUE(panel->generateButton()->isEnabled());

    // The photos: a row per photo with its before cell; the hint is gone.
    EXPECT_FALSE(panel->photosHint()->isVisibleTo(panel.get()));
    const auto rows = panel->photosSection()->findChildren<ContactSheetRow*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->beforeCell()->hasImage());
    EXPECT_EQ(rows[0]->removeButton(), nullptr); // folder photos cannot be removed here
}

TEST_F(Panel, RefineAndPushWaitWhileTheGeneratorMakesTheShownEffect) {
    fixture = std::make_unique<AssistantFixture>();
    f().usePhotos({"a.jpg"}, 384, 256);
    PackRunSettings settings;
    settings.correctionRounds = 1;
    settings.consistencyPass = false;
    settings.kinds = EffectRecipe::colourKinds();
    generator().setBrief("Evenings");
    generator().setLookCount(3);
    f().reply(planReply({"Dusk"}));
    generator().plan(f().editor, settings, false);
    ASSERT_TRUE(runEventsUntil([&] { return !generator().isPlanning(); }));
    f().reply(lookReply("Dusk", {warmStep}));
    f().hold(); // the correction round
    generator().build(f().editor, settings);
    ASSERT_TRUE(runEventsUntil([&] { return f().server.heldCount() == 1; }));
    ASSERT_EQ(f().pack->effects().size(), 1u);
    make(true, f().pack->effects()[0]);
    EXPECT_FALSE(f().assistant->isRunning());
    EXPECT_FALSE(panel->refineButton()->isEnabled());
    EXPECT_FALSE(panel->pushButton()->isEnabled());
    generator().cancelAll();
    ASSERT_TRUE(runEventsUntil([&] { return !generator().isBuilding(); }));
    EXPECT_TRUE(panel->pushButton()->isEnabled());
}

TEST_F(Panel, KeyFieldHidesTheKeyAndStoresNothingBlank) {
    make(false);
    EXPECT_EQ(panel->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(panel->saveKeyButton()->isEnabled());
    EXPECT_NE(panel->keyCaption()->text().indexOf("Whenever an assistant or pack command runs"), -1);
    EXPECT_NE(panel->keyCaption()->text().indexOf("127.0.0.1"), -1);
    QTest::keyClicks(panel->keyField(), "   ");
    EXPECT_TRUE(panel->saveKeyButton()->isEnabled());
    panel->saveKeyButton()->click();
    EXPECT_EQ(panel->keyField()->text(), "");
    EXPECT_FALSE(f().assistant->hasAPIKey());
    EXPECT_TRUE(f().keyring.keyring->items.empty());

    // A canary key typed and saved reaches the keyring only.
    const QString canary = QStringLiteral("sk-ant-canary-5e1d0c77a9");
    QTest::keyClicks(panel->keyField(), canary);
    QTest::keyClick(panel->keyField(), Qt::Key_Return);
    EXPECT_TRUE(f().assistant->hasAPIKey());
    EXPECT_EQ(panel->keyField()->text(), "");
    EXPECT_TRUE(panel->keyLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->keyLabel()->text(), QStringLiteral("API key in keyring"));
    f().settings->sync();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f().home.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        EXPECT_EQ(bytes.find(canary.toStdString()), std::string::npos) << entry.path();
    }
}

TEST_F(Panel, AFailedKeyRemovalKeepsTheKeyShownAndSaysSo) {
    make(true);
    ASSERT_TRUE(panel->removeKeyButton()->isVisibleTo(panel.get()));
    f().keyring.keyring->refused.insert(apiKeyAccount());
    panel->removeKeyButton()->click();
    EXPECT_TRUE(f().assistant->hasAPIKey());
    EXPECT_TRUE(panel->keyLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->statusLines()->errorLabel()->text(), "Couldn't remove the key from the keyring.");
    EXPECT_TRUE(panel->statusLines()->errorLabel()->isVisibleTo(panel.get()));
    f().keyring.keyring->refused.clear();
    panel->removeKeyButton()->click();
    EXPECT_FALSE(f().assistant->hasAPIKey());
    EXPECT_TRUE(panel->keyField()->isVisibleTo(panel.get()));
}

TEST_F(Panel, OptionsAreStoredAndColourOnlyFollowsTheMode) {
    make(true);
    QSpinBox* rounds = panel->roundsStepper();
    EXPECT_EQ(rounds->value(), 2);
    rounds->stepUp();
    EXPECT_EQ(rounds->value(), 2);
    rounds->setValue(0);
    rounds->stepDown();
    EXPECT_EQ(rounds->text(), "Correction rounds: 0");
    EXPECT_EQ(f().defaults.integerValue("PackEditorAI.correctionRounds"), 0);

    EXPECT_TRUE(panel->colourOnlyBox()->isChecked()); // the effect default
    panel->packSwitch()->click();
    EXPECT_EQ(f().defaults.truthValue("PackEditorAI.makesPack"), true);
    EXPECT_FALSE(panel->effectSection()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->packSection()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->colourOnlyBox()->isChecked()); // the pack default
    panel->colourOnlyBox()->click();
    EXPECT_EQ(f().defaults.truthValue("PackEditorAI.packColourOnly"), true);
    EXPECT_EQ(f().defaults.truthValue("PackEditorAI.colourOnly"), std::nullopt);
    panel->effectSwitch()->click();
    EXPECT_TRUE(panel->colourOnlyBox()->isChecked());
    panel->colourOnlyBox()->click();
    EXPECT_EQ(panel->refineButton()->toolTip(), "Apply the description as feedback to this effect");
    const auto settings = LookAssistantSettings::read(f().defaults);
    EXPECT_EQ(settings.runSettings().kinds, EffectRecipe::colourKinds());
    EXPECT_EQ(settings.lookOptions().colourOnly, false);

    // The look count stepper of the pack section keeps to 3–12.
    QSpinBox* looks = panel->packSection()->lookCountStepper();
    looks->setValue(1);
    EXPECT_EQ(looks->value(), 3);
    looks->setValue(40);
    EXPECT_EQ(looks->value(), 12);
    EXPECT_EQ(generator().lookCount(), 12);
}

TEST_F(Panel, DroppedFilesAreAddedOneByOne) {
    make(true);
    EXPECT_TRUE(panel->photosHint()->isVisibleTo(panel.get()));
    EXPECT_GE(panel->photosHint()->minimumHeight(), 80);
    const auto folder = f().home / "drops";
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(folder / ("d" + std::to_string(i) + ".jpg"));
        writeJPEG(files.back(), fixturePhoto(i, 300, 200));
    }
    files.push_back(folder / "notes.txt");
    std::ofstream(files.back()) << "not a photo";
    panel->dropFiles(files);
    panel->dropFiles({});
    ASSERT_TRUE(runEventsUntil([&] { return f().assistant->photos().size() == 3; }));
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(f().assistant->photos().size(), 3u);
    EXPECT_FALSE(panel->photosHint()->isVisibleTo(panel.get()));
    const auto rows = panel->photosSection()->findChildren<ContactSheetRow*>();
    ASSERT_EQ(rows.size(), 3);
    ASSERT_TRUE(rows[0]->removeButton());
    rows[0]->removeButton()->click();
    ASSERT_TRUE(runEventsUntil([&] { return f().assistant->photos().size() == 2; }));
}

TEST_F(Panel, PlanEditorBuildButtonAndReturnInAField) {
    fixture = std::make_unique<AssistantFixture>();
    f().usePhotos({"a.jpg", "b.jpg"}, 384, 256);
    f().defaults.setValue("PackEditorAI.makesPack", true);
    f().defaults.setValue("PackEditorAI.correctionRounds", 0);
    f().defaults.setValue("PackEditorAI.consistencyPass", false);
    make(true);
    PackSection* section = panel->packSection();
    EXPECT_EQ(section->planButton()->text(), "Plan Pack");
    EXPECT_FALSE(section->planButton()->isEnabled());
    QTest::keyClicks(section->briefField(), "City evenings, warm to cool.");
    EXPECT_EQ(generator().brief(), "City evenings, warm to cool.");
    ASSERT_TRUE(section->planButton()->isEnabled());
    f().reply(planReply({"Dusk", "Neon"}));
    section->planButton()->click();
    EXPECT_TRUE(section->cancelAllButton()->isVisible());
    ASSERT_TRUE(runEventsUntil([&] { return !generator().isPlanning(); }));
    ASSERT_TRUE(section->planEditor());
    EXPECT_EQ(section->buildButton()->text(), "Build 2 looks");
    EXPECT_TRUE(section->buildButton()->isEnabled());
    saveScreenshot(*panel, "LookAssistantPanel-plan");

    // Return in a look's name field is typing: nothing is sent.
    auto* name = section->planEditor()->findChildren<QLineEdit*>().at(2);
    name->setFocus();
    QTest::keyClicks(name, " Hour");
    QTest::keyClick(name, Qt::Key_Return);
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(generator().plan()->looks[0].name, "Dusk Hour");
    EXPECT_FALSE(generator().isBuilding());
    EXPECT_EQ(f().server.requests().size(), 1u);

    // Removing down to one look and then none.
    const auto ids = [&] {
        std::vector<std::string> all;
        for (const auto& look : generator().plan()->looks) all.push_back(look.id);
        return all;
    }();
    generator().removeLook(ids[1]);
    EXPECT_EQ(section->buildButton()->text(), "Build 1 look");
    generator().removeLook(ids[0]);
    EXPECT_EQ(section->buildButton()->text(), "Build 0 looks");
    EXPECT_FALSE(section->buildButton()->isEnabled());
    generator().addLook();
    generator().setLookText(generator().plan()->looks[0].id, PackGenerator::LookField::name, "Dusk");
    generator().addLook();
    EXPECT_EQ(section->planEditor()->findChildren<QLineEdit*>().size(), 4);

    // Build: the list of looks replaces the plan editor; the names select their effects.
    f().reply(lookReply("Dusk", {warmStep}));
    f().reply(lookReply("Neon", {brightStep}));
    section->buildButton()->click();
    ASSERT_TRUE(runEventsUntil([&] { return !generator().looks().empty() && !generator().isBuilding(); }));
    EXPECT_EQ(section->planEditor(), nullptr);
    ASSERT_TRUE(section->lookList());
    EXPECT_EQ(section->statusLines()->statusLabel()->text(), "Built 2 of 2 looks");
    EXPECT_TRUE(section->removeGeneratedButton()->isVisible());
    panel->resize(340, 1200);
    runEventsFor(std::chrono::milliseconds(20));
    panel->ensureWidgetVisible(section->lookList());
    saveScreenshot(*panel, "LookAssistantPanel-pack");
    section->removeGeneratedButton()->click();
    EXPECT_TRUE(f().pack->effects().empty());
}

TEST_F(Panel, NewPlansRebuildTheEditorAndReturnOutsideAFieldBuilds) {
    fixture = std::make_unique<AssistantFixture>();
    f().usePhotos({"a.jpg"}, 384, 256);
    f().defaults.setValue("PackEditorAI.makesPack", true);
    f().defaults.setValue("PackEditorAI.correctionRounds", 0);
    f().defaults.setValue("PackEditorAI.consistencyPass", false);
    make(true);
    PackSection* section = panel->packSection();
    generator().setBrief("Evenings");
    f().reply(planReply({"Dusk", "Neon"}));
    section->planButton()->click();
    ASSERT_TRUE(runEventsUntil([&] { return !generator().isPlanning(); }));
    auto* name = section->planEditor()->findChildren<QLineEdit*>().at(2);
    QTest::keyClicks(name, " typed");
    // A new plan: the editor shows its texts, not the ones being typed.
    f().reply(planReply({"Amber", "Frost", "Ink"}));
    section->planButton()->click();
    EXPECT_EQ(section->planEditor(), nullptr); // no plan while the request runs
    ASSERT_TRUE(runEventsUntil([&] { return !generator().isPlanning(); }));
    ASSERT_TRUE(section->planEditor());
    EXPECT_EQ(section->planEditor()->findChildren<QLineEdit*>().at(2)->text(), "Amber");
    EXPECT_EQ(section->buildButton()->text(), "Build 3 looks");

    // Mood images: the add button goes at two.
    const auto folder = f().home / "mood";
    std::filesystem::create_directories(folder);
    writeJPEG(folder / "m1.jpg", fixturePhoto(1, 200, 100));
    writeJPEG(folder / "m2.jpg", fixturePhoto(2, 200, 100));
    section->chooseMoodImages = [&](std::function<void(std::vector<std::filesystem::path>)> done) {
        done({folder / "m1.jpg", folder / "m2.jpg"});
    };
    EXPECT_TRUE(section->addMoodButton()->isVisible());
    section->addMoodButton()->click();
    EXPECT_FALSE(section->addMoodButton()->isVisible()) << "gone while the two are still loading";
    ASSERT_TRUE(runEventsUntil([&] { return generator().pendingMoodImages() == 0; }));
    EXPECT_EQ(generator().moodImages().size(), 2u);
    EXPECT_FALSE(section->addMoodButton()->isVisible());
    generator().removeMoodImage(generator().moodImages()[0].id);
    EXPECT_TRUE(section->addMoodButton()->isVisible());

    // Return with the focus on a button builds.
    for (int i = 0; i < 3; ++i) f().reply(lookReply("X", {warmStep}));
    section->planButton()->setFocus();
    QTest::keyClick(section->planButton(), Qt::Key_Return);
    ASSERT_TRUE(runEventsUntil([&] { return !generator().looks().empty() && !generator().isBuilding(); }));
    EXPECT_EQ(generator().status(), "Built 3 of 3 looks");
}

TEST_F(Panel, EffectModePicture) {
    fixture = std::make_unique<AssistantFixture>();
    f().usePhotos({"harbour-at-dusk-with-a-very-long-file-name-from-the-camera-roll.jpg", "b.jpg"}, 384, 256);
    f().reply(lookReply("Dusk", {warmStep}, false, "Warmer highlights, teal shadows."));
    f().options.correctionRounds = 0;
    f().assistant->startDesign(f().editor, f().options);
    ASSERT_TRUE(runEventsUntil([&] { return !f().assistant->isRunning(); }));
    const auto effect = f().editor.selectedEffect();
    ASSERT_TRUE(effect);
    make(true, effect);
    ASSERT_TRUE(runEventsUntil([&] { return f().assistant->renders().size() == 2; }));
    settleLayout(*panel);
    EXPECT_TRUE(panel->undoButton()->isVisible());
    EXPECT_EQ(panel->undoButton()->toolTip(), "Remove Dusk");
    EXPECT_EQ(panel->statusLines()->statusLabel()->text(), "Done");
    EXPECT_TRUE(panel->statusLines()->usageLabel()->isVisible());
    const auto rows = panel->photosSection()->findChildren<ContactSheetRow*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->afterCell()->hasImage());
    EXPECT_TRUE(rows[1]->nameLabel()->text().contains(QChar(0x2026))); // shortened in the middle
    EXPECT_TRUE(rows[1]->nameLabel()->text().startsWith("harbour"));
    EXPECT_TRUE(rows[1]->nameLabel()->text().endsWith(".jpg"));
    const auto path = saveScreenshot(*panel, "LookAssistantPanel-effect");
    // Nothing runs past the panel's width: the photo rows end inside the viewport.
    EXPECT_LE(rows[1]->mapTo(panel->viewport(), QPoint(rows[1]->width(), 0)).x(), panel->viewport()->width());
    const QImage shot(QString::fromStdString(path.string()));
    EXPECT_GE(shot.width(), 340);
    // Each row shows its before and after pictures and its name.
    const QImage shown = picture(*panel);
    for (ContactSheetRow* row : rows) {
        EXPECT_GT(greySpread(shown, areaOf(shown, *panel, *row->beforeCell())), 40);
        EXPECT_GT(greySpread(shown, areaOf(shown, *panel, *row->afterCell())), 40);
        EXPECT_GE(inkBounds(shown, areaOf(shown, *panel, *row->nameLabel()), 40).width(),
                  0.8 * std::min(row->nameLabel()->fontMetrics().horizontalAdvance(row->nameLabel()->text()),
                                 row->nameLabel()->width()) * shown.devicePixelRatio())
            << row->nameLabel()->text().toStdString();
    }
}

// regression: a proxy's HTML error page showed as a large red heading, a reply's notes were read as
// markup with their bidirectional overrides, an unusable reply left its notes beside its error,
// and a 330-character look name became the effect's name.
TEST_F(Panel, RepliesNamesAndErrorsShowAsTheTextTheyAre) {
    fixture = std::make_unique<AssistantFixture>();
    f().usePhotos({"a.jpg"}, 96, 64);
    make();
    QLabel* notes = panel->statusLines()->notesLabel();
    QLabel* error = panel->statusLines()->errorLabel();
    const auto design = [&] {
        f().assistant->startDesign(f().editor, f().options);
        EXPECT_TRUE(f().waitUntilIdle());
        settleLayout(*panel);
    };

    const std::string longName(330, 'N');
    f().reply(lookReply(longName, {warmStep}, false, "<i>Warmer</i> \u202Eshadows"));
    design();
    ASSERT_TRUE(f().editor.selectedEffect());
    const std::string named = f().editor.selectedEffect()->name();
    EXPECT_LE(QString::fromStdString(named).size(), 60) << named;
    EXPECT_TRUE(named.starts_with("NNNN") && named.ends_with("\u2026")) << named;
    ASSERT_TRUE(notes->isVisible());
    EXPECT_EQ(notes->text(), "<i>Warmer</i> shadows") << "written as sent, without the override";
    EXPECT_EQ(notes->textFormat(), Qt::PlainText);
    saveScreenshot(*panel, "LookAssistantPanel-plain-notes");

    f().reply(lookReply("Nothing", {"not a step"}, false, "Notes of a reply that could not be used."));
    design();
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(notes->isVisible()) << notes->text().toStdString();

    const QByteArray page = "<html><head><title>400</title></head><body><h1>400 Bad Request</h1>"
                            "<p>The proxy refused the request.</p></body></html>";
    f().replies.push_back(response(400, page, "text/html"));
    design();
    ASSERT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains("<h1>400 Bad Request</h1>")) << error->text().toStdString();
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    const QImage shown = picture(*panel);
    saveScreenshot(*panel, "LookAssistantPanel-html-error");
    // Drawn in the caption's small type: its first line of ink (a heading would stand twice as tall)
    // is no taller than a line of the label's font.
    const QRect area = areaOf(shown, *panel, *error);
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const bool inked = inkBounds(shown, QRect(area.left(), y, area.width(), 1), 40).isValid();
        if (inked && first < 0) first = y;
        if (inked) last = y;
        if (!inked && first >= 0) break;
    }
    ASSERT_GE(first, 0) << "the error is drawn";
    EXPECT_LE(last - first + 1, error->fontMetrics().height() * shown.devicePixelRatio());
}

// regression: the photo rows were kept while the watched effect's edits brought new after-renders.
TEST_F(Panel, AnEditOfTheShownEffectBringsNewAfterPictures) {
    fixture = std::make_unique<AssistantFixture>();
    f().usePhotos({"a.jpg"}, 384, 256);
    f().reply(lookReply("Dusk", {warmStep}, false, "Warmer."));
    f().options.correctionRounds = 0;
    f().assistant->startDesign(f().editor, f().options);
    ASSERT_TRUE(runEventsUntil([&] { return !f().assistant->isRunning(); }));
    const auto effect = f().editor.selectedEffect();
    ASSERT_TRUE(effect);
    make(true, effect);
    ASSERT_TRUE(runEventsUntil([&] { return f().assistant->renders().size() == 1; }));
    ASSERT_TRUE(runEventsUntil([&] { return panel->photosSection()->findChildren<ContactSheetRow*>().size() == 1; }));
    const QPointer<ContactSheetRow> before = panel->photosSection()->findChildren<ContactSheetRow*>()[0];
    const int generation = f().assistant->rendersGeneration();
    effect->setName("Dusk, edited");
    f().timers.advance(std::chrono::milliseconds(150)); // the edits' quiet time
    ASSERT_TRUE(runEventsUntil([&] { return f().assistant->rendersGeneration() != generation; }));
    EXPECT_TRUE(runEventsUntil([&] {
        const auto rows = panel->photosSection()->findChildren<ContactSheetRow*>();
        return !before && rows.size() == 1 && rows[0]->afterCell()->hasImage();
    })) << "the row shows the new render";
}

} // namespace
} // namespace pluff

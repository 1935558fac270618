// The pack editor in the running program, across its starts and ends: a pack made and saved in the
// editor is there at the next start and renders in the preview and the export; quitting with an
// editor's unsaved changes asks, and quits at once when nothing changed. Each start of the program
// is a run of this executable of its own (a phase), in one home that the phases share; the packs
// list and the showcase window are drawn on the screen the run is given.

#include "Pluff/App/Widgets/AppDelegate.h"
#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/ProgramStart.h"
#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Export/ExportController.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/UnsavedWork.h"
#include "Pluff/Model/Model.h"
#include "Pluff/PackEditor/Widgets/PackEditor.h"
#include "Pluff/PackEditor/Widgets/PackSettingsForm.h"
#include "Pluff/PackEditor/Widgets/PacksEditor.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Pluff/App/ProgramEnd.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace pluff {
namespace {

namespace fs = std::filesystem;

constexpr const char* phaseVariable = "PLUFF_TEST_PHASE";
constexpr const char* packName = "Bright Evenings";

bool inPhase() { return qEnvironmentVariableIsSet(phaseVariable); }

// Runs this executable on one phase test in `home`; whether it passed.
bool runPhase(const std::string& phase, const fs::path& home) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(phaseVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(test::givenHomeVariable), QString::fromStdString(home.string()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromStdString("--gtest_filter=PackProgramPhase." + phase)});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << phase << " did not end";
        return false;
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

std::unique_ptr<AppDelegate>& runningProgram() {
    static std::unique_ptr<AppDelegate> delegate;
    return delegate;
}

class ProgramEnd : public ::testing::Environment {
public:
    void TearDown() override {
        test::endProgram(runningProgram());
    }
};
[[maybe_unused]] const auto* const programEnd = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

// One start of the program (main()'s), its main window shown.
class PackProgramPhase : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inPhase()) GTEST_SKIP() << "run by its PackProgram test";
        test::widgetsApp();
        runningProgram() = startProgram(ProgramStart{});
        ASSERT_TRUE(test::runEventsUntil([] { return window() && window()->isVisible(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(test::runEventsUntil([] { return EffectsController::shared().hasLoaded(); }, std::chrono::seconds(30)));
    }
    static AppDelegate& program() { return *runningProgram(); }
    static MainWindow* window() {
        const auto windows = program().scenes().mainWindows();
        return windows.empty() ? nullptr : windows.front();
    }
    static fs::path home() { return test::scratchHome(); }

    template <class Window>
    static Window* shown() {
        Window* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) found = window;
        return found;
    }

    // A new pack from the packs list, open in its editor.
    static PackEditor* newPackInTheEditor() {
        auto* list = qobject_cast<PacksEditor*>(program().scenes().showPacksList());
        EXPECT_TRUE(list);
        if (!list) return nullptr;
        list->newAction()->trigger();
        PackEditor* editor = nullptr;
        EXPECT_TRUE(test::runEventsUntil([&] { return (editor = shown<PackEditor>()) != nullptr; }));
        return editor;
    }

    // Answers the save panel about to block in its own event loop with `file`, after handing it to
    // `seen`.
    static void saveInNextPanel(const fs::path& file, std::function<void(QFileDialog&)> seen = {}) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, file, seen] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (!dialog || !dialog->isVisible() || dialog->acceptMode() != QFileDialog::AcceptSave) continue;
                poll->stop(); // before `seen`, which may run the event loop
                poll->deleteLater();
                if (seen) seen(*dialog);
                dialog->setDirectory(QString::fromStdString(file.parent_path().string()));
                dialog->selectFile(QString::fromStdString(file.filename().string()));
                // The name field keeps a proposed name over one selected that is not there yet.
                if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    field->setText(QString::fromStdString(file.filename().string()));
                static_cast<QDialog*>(dialog)->accept();
                return;
            }
        });
        poll->start(20);
    }

    // The File menu's Quit, as the bar shows it (the program's one Quit for every window).
    static QAction* quitAction() {
        for (QAction* entry : window()->menuBar()->actions())
            if (QMenu* menu = entry->menu())
                for (QAction* action : menu->actions())
                    if (action->text() == QLatin1String("Quit")) return action;
        return nullptr;
    }

    // Answers every unsaved-work question in turn with the next of `answers`; counts them.
    static void answerQuestions(std::vector<QString> answers, int& asked) {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answers, &asked] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || box->objectName() != QLatin1String(unsavedWorkQuestionName)) continue;
                const QString answer = answers.at(std::min(std::size_t(asked), answers.size() - 1));
                ++asked;
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == answer) button->click();
                return;
            }
        });
        poll->start(20);
    }

    // Runs the program's event loop as main() does until it quits, with `script` on its first
    // turn; false when it had not quit after 60 s.
    static bool runUntilQuit(std::function<void()> script) {
        QTimer::singleShot(0, qApp, std::move(script));
        bool stopped = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, qApp, [&stopped] {
            stopped = true;
            QCoreApplication::exit(3);
        });
        watchdog.start(60000);
        QApplication::exec();
        return !stopped;
    }
};

// A grey photograph-like picture: any brightening effect shows in its mean.
fs::path greyPicture(const fs::path& path) {
    const Image image = test::makeImage(96, 64, [](std::int64_t x, std::int64_t y) {
        const auto v = std::uint8_t(70 + (x + y) % 20);
        return test::Rgba{v, v, v, 255};
    });
    const auto bytes = jpegData(image, 0.95, false, {});
    test::writeFile(path, std::string(bytes->begin(), bytes->end()));
    return path;
}

double meanGrey(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return sum / std::max(1, image.width() * image.height());
}

double meanGrey(const Image& image) {
    const test::Pixels pixels(image);
    double sum = 0;
    for (std::int64_t y = 0; y < pixels.height(); ++y)
        for (std::int64_t x = 0; x < pixels.width(); ++x) sum += pixels.at(x, y)[0];
    return sum / double(std::max<std::int64_t>(1, pixels.width() * pixels.height()));
}

// The window lies inside its screen's free area, frame and all.
void expectInsideScreen(QWidget& window) {
    const QRect free = window.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(window.frameGeometry())) << window.objectName().toStdString() << ": "
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "×" << window.frameGeometry().height() << " on " << free.width() << "×" << free.height();
}

// The showcase window's output settings and export bar: no control lies over another or is
// squeezed below the size it draws whole in, every output control is in view or comes into view by
// scrolling the settings, and the export bar is in view whole.
void expectLowerPartLaidOut(QWidget& showcase) {
    auto* outputArea = showcase.findChild<QScrollArea*>(QStringLiteral("outputArea"));
    QWidget* exportBar = showcase.findChild<QWidget*>(QStringLiteral("exportBar"));
    ASSERT_TRUE(outputArea && outputArea->widget() && exportBar);
    QWidget& output = *outputArea->widget();
    for (const char* stage : {"Showcase images", "Gallery images", "Hero images", "Descriptions", "Gallery alt text",
                              "Pack manifest"}) {
        auto* box = output.findChild<QCheckBox*>(QString::fromLatin1(stage));
        ASSERT_TRUE(box && box->isVisibleTo(&output)) << stage;
    }
    for (QWidget* part : {&output, exportBar}) {
        for (const std::string& overlap : test::overlappingControls(*part)) ADD_FAILURE() << overlap;
        for (const std::string& squeezed : test::squeezedControls(*part)) ADD_FAILURE() << squeezed;
    }
    for (const auto& [control, area] : test::shownControls(output))
        EXPECT_TRUE(test::reachableByScrolling(*outputArea, *control))
            << control->metaObject()->className() << " " << control->objectName().toStdString();
    test::saveScreenshot(showcase, "showcase-output-scrolled");
    const QRect shown = showcase.rect();
    for (const auto& [control, area] : test::shownControls(*exportBar)) {
        const QRect inWindow(control->mapTo(&showcase, QPoint()), control->size());
        EXPECT_TRUE(shown.contains(inWindow)) << control->metaObject()->className() << " "
                                              << control->objectName().toStdString() << " is cut off";
    }
}

TEST_F(PackProgramPhase, MakeAndSaveAPack) {
    PackEditor* editor = newPackInTheEditor();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->page(), PackEditor::Page::general) << "the new pack's settings at once";
    expectInsideScreen(*editor);
    QLineEdit* name = editor->settingsForm()->nameField();
    name->selectAll();
    QTest::keyClicks(name, packName);
    editor->addEffect();
    const EffectRecipe::Step brighter{EffectRecipe::Layer(EffectRecipe::Exposure{1.5}), std::nullopt};
    QApplication::clipboard()->setText(QString::fromStdString(EffectRecipe{"Bright", "", {brighter}}.jsonString()));
    editor->pasteRecipeIntoSelectedEffect();
    const auto effect = editor->model().selectedEffect();
    ASSERT_TRUE(effect);
    ASSERT_FALSE(effect->filters().empty());
    effect->setName("Bright");

    saveInNextPanel(home() / "Bright Evenings.pluffEffectPack");
    editor->activateWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == editor; }));
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(fs::exists(home() / "Bright Evenings.pluffEffectPack"));
    EXPECT_FALSE(editor->hasUnsavedChanges());

    // The main window's settings apply the pack's effect.
    ProcessParams settings = loadStoredSettings(UserDefaults::shared());
    settings.effects.enabled = true;
    settings.effects.intensity = 1;
    settings.effects.effect = EffectChoice(effect->id());
    ASSERT_TRUE(storeSettings(UserDefaults::shared(), settings));
}

TEST_F(PackProgramPhase, UseTheSavedPack) {
    std::shared_ptr<PluffPack> pack;
    for (const auto& loaded : EffectsController::shared().allPacks())
        if (loaded->name() == packName) pack = loaded;
    ASSERT_TRUE(pack) << "the saved pack is loaded at the next start";
    ASSERT_EQ(pack->effects().size(), 1u);
    const ProcessParams settings = loadStoredSettings(UserDefaults::shared());
    ASSERT_TRUE(settings.effects.effect.currentEffect()) << "the settings' effect resolves";
    EXPECT_EQ(settings.effects.effect.currentEffect()->id(), pack->effects()[0]->id());

    // The preview shows the look, and the export writes it.
    const fs::path out = home() / "out";
    fs::create_directories(out);
    ProcessParams exporting = settings;
    exporting.exportParams.saveToOriginalFolder = false;
    exporting.exportParams.exportFolderBookmark = makeBookmark(out);
    ASSERT_TRUE(storeSettings(UserDefaults::shared(), exporting));
    const fs::path source = greyPicture(home() / "grey.jpg");
    program().handOver({QString::fromStdString(source.string())}, {});
    ASSERT_TRUE(test::runEventsUntil([] { return Model::shared().items().size() == 1; }, std::chrono::seconds(30)));
    const PreviewRenderState& preview = window()->preview()->renderState();
    ASSERT_TRUE(test::runEventsUntil([&] { return preview.rendered().has_value() && !preview.rendering(); },
                                     std::chrono::seconds(30)));
    const double original = meanGrey(Image::load(source));
    EXPECT_GT(meanGrey(*preview.rendered()), original + 30) << "the preview is brighter than the photo";
    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    const fs::path written = out / "grey.jpg";
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(written); }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::runEventsUntil([&] { return Model::shared().exportController().recentExports().size() > 0; },
                                     std::chrono::seconds(30)));
    EXPECT_GT(meanGrey(Image::load(written)), original + 30) << "the exported file is brighter";

    // The packs list and the showcase window open inside the screen, drawn whole.
    QWidget* list = program().scenes().showPacksList();
    ASSERT_TRUE(test::runEventsUntil([&] { return list->isVisible(); }));
    test::settleLayout(*list);
    expectInsideScreen(*list);
    const QImage listPicture = test::picture(*list);
    test::saveScreenshot(*list, "packs-list");
    EXPECT_TRUE(test::inkBounds(listPicture, listPicture.rect()).isValid()) << "the list is drawn";
    EXPECT_TRUE(test::fitsWhole(list->fontMetrics(), QString::fromLatin1(packName), list->width()));

    QWidget* showcase = program().scenes().showFilterShowcase();
    ASSERT_TRUE(test::runEventsUntil([&] { return showcase->isVisible(); }));
    test::settleLayout(*showcase);
    expectInsideScreen(*showcase);
    auto* exportButton = showcase->findChild<QPushButton*>(QStringLiteral("export"));
    ASSERT_TRUE(exportButton);
    EXPECT_TRUE(exportButton->isVisible());
    const QImage shown = test::picture(*showcase);
    test::saveScreenshot(*showcase, "showcase");
    const QRect button = test::areaOf(shown, *showcase, *exportButton);
    EXPECT_TRUE(shown.rect().contains(button)) << "the export bar is on the screen, not below it";
    EXPECT_GT(test::greySpread(shown, button), 60) << "its Export button is drawn";
    expectLowerPartLaidOut(*showcase);
}

TEST_F(PackProgramPhase, QuitWithUnsavedChanges) {
    PackEditor* editor = newPackInTheEditor();
    ASSERT_TRUE(editor);
    editor->addEffect(); // an unsaved change
    ASSERT_TRUE(editor->hasUnsavedChanges());
    QAction* quit = quitAction();
    ASSERT_TRUE(quit);
    int asked = 0;
    answerQuestions({QStringLiteral("Cancel"), QStringLiteral("Quit Without Saving")}, asked);
    bool stillRunning = false;
    EXPECT_TRUE(runUntilQuit([&] {
        quit->trigger(); // cancelled: everything stays
        stillRunning = window() && window()->isVisible() && editor->isVisible();
        quit->trigger();
    }));
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(asked, 2);
}

// Ctrl+W on an editor with unsaved edits, as the user met it: the question, each answer,
// and Quit asking about what is left.
TEST_F(PackProgramPhase, CloseEditorsWithUnsavedEdits) {
    PackEditor* editor = newPackInTheEditor();
    ASSERT_TRUE(editor);
    editor->settingsForm()->nameField()->selectAll();
    QTest::keyClicks(editor->settingsForm()->nameField(), "Closing Pack");
    const fs::path file = home() / "Closing Pack.pluffEffectPack";
    saveInNextPanel(file);
    editor->activateWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == editor; }));
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(fs::exists(file));
    const std::string id = editor->model().pack()->id();
    const auto closeWith = [&](PackEditor* window, const QString& answer) {
        int asked = 0;
        test::answerMessageBox(QString::fromLatin1(saveBeforeClosingQuestionName), answer,
                               [&](QMessageBox& box) {
                                   ++asked;
                                   EXPECT_EQ(box.text(), "Do you want to save the changes to “Closing Pack”?");
                               });
        window->activateWindow();
        QApplication::setActiveWindow(window); // the save panel leaves no window active here
        EXPECT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == window; }));
        QPointer<PackEditor> guarded(window);
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(asked, 1) << answer.toStdString();
        return guarded.isNull() || !guarded->isVisible();
    };
    const auto reopened = [&] {
        auto* list = qobject_cast<PacksEditor*>(program().scenes().showPacksList());
        list->openEditor(*EffectsController::shared().pack(id));
        PackEditor* found = nullptr;
        EXPECT_TRUE(test::runEventsUntil([&] { return (found = shown<PackEditor>()) != nullptr; }));
        return found;
    };

    editor->addEffect();
    EXPECT_FALSE(closeWith(editor, QStringLiteral("Cancel"))) << "cancelled: the editor stays";
    EXPECT_TRUE(closeWith(editor, QStringLiteral("Don’t Save")));
    EXPECT_TRUE(EffectsController::shared().pack(id)->effects().empty()) << "the loaded pack is its file again";

    editor = reopened();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->hasUnsavedChanges());
    editor->addEffect();
    EXPECT_TRUE(closeWith(editor, QStringLiteral("Save")));
    EXPECT_EQ(PluffPack::open(file, PackLocation::external)->effects().size(), 1u) << "saved to its file";

    editor = reopened();
    ASSERT_TRUE(editor);
    editor->addEffect();
    QAction* quit = quitAction();
    ASSERT_TRUE(quit);
    int asked = 0;
    answerQuestions({QStringLiteral("Quit Without Saving")}, asked);
    EXPECT_TRUE(runUntilQuit([&] { quit->trigger(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(PluffPack::open(file, PackLocation::external)->effects().size(), 1u) << "the file keeps what was saved";
}

// A pack's name with a "/" in it, saved with Ctrl+S: the panel proposes a name that can be saved.
TEST_F(PackProgramPhase, SaveAPackWhoseNameHasASlash) {
    PackEditor* editor = newPackInTheEditor();
    ASSERT_TRUE(editor);
    editor->settingsForm()->nameField()->selectAll();
    QTest::keyClicks(editor->settingsForm()->nameField(), "QA Pack <b>1</b>");
    QString proposed;
    saveInNextPanel(home() / "chosen.pluffEffectPack", [&](QFileDialog& panel) {
        if (auto* field = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) proposed = field->text();
    });
    editor->activateWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == editor; }));
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(proposed, "QA Pack <b>1<-b>.pluffEffectPack");
    EXPECT_TRUE(fs::exists(home() / "chosen.pluffEffectPack"));
}

TEST_F(PackProgramPhase, QuitWithNothingChanged) {
    PackEditor* editor = newPackInTheEditor();
    ASSERT_TRUE(editor);
    ASSERT_FALSE(editor->hasUnsavedChanges());
    QAction* quit = quitAction();
    ASSERT_TRUE(quit);
    int asked = 0;
    answerQuestions({QStringLiteral("Cancel")}, asked);
    EXPECT_TRUE(runUntilQuit([&] { quit->trigger(); }));
    EXPECT_EQ(asked, 0) << "nothing to lose: no question";
}

// regression: a pack made in the editor and saved was gone after a restart, its effect no longer
// applied in the preview or the export.
TEST(PackProgram, APackMadeInTheEditorSurvivesARestartAndRendersInPreviewAndExport) {
    if (inPhase()) GTEST_SKIP();
    test::widgetsApp();
    test::ScratchDir home;
    ASSERT_TRUE(runPhase("MakeAndSaveAPack", home.path()));
    ASSERT_TRUE(runPhase("UseTheSavedPack", home.path()));
}

// regression: Quit ended the program at once, losing an open editor's unsaved changes.
TEST(PackProgram, QuitAsksWithUnsavedEditsAndQuitsAtOnceWithoutThem) {
    if (inPhase()) GTEST_SKIP();
    test::widgetsApp();
    test::ScratchDir first, second;
    EXPECT_TRUE(runPhase("QuitWithUnsavedChanges", first.path()));
    EXPECT_TRUE(runPhase("QuitWithNothingChanged", second.path()));
}

// regression: Ctrl+W closed a pack editor at once, and its unsaved edits were lost at Quit without a
// question.
TEST(PackProgram, ClosingAnEditorWithUnsavedEditsAsksAndQuitAsksAboutWhatIsLeft) {
    if (inPhase()) GTEST_SKIP();
    test::widgetsApp();
    test::ScratchDir home;
    EXPECT_TRUE(runPhase("CloseEditorsWithUnsavedEdits", home.path()));
}

// regression: a "/" in a pack's name proposed "b>.pluffEffectPack" in a folder that is not there.
TEST(PackProgram, TheSavePanelProposesAFileNameThePackCanBeSavedUnder) {
    if (inPhase()) GTEST_SKIP();
    test::widgetsApp();
    test::ScratchDir home;
    EXPECT_TRUE(runPhase("SaveAPackWhoseNameHasASlash", home.path()));
}

} // namespace
} // namespace pluff

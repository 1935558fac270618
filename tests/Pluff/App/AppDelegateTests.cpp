// The window program's start, its windows and the files and links handed to it, run in the test's
// own process with stand-ins for the neighbours.

#include "Pluff/App/Widgets/AppDelegate.h"

#include "Pluff/Actions/ActionInputs.h"
#include "Pluff/Actions/RecipeDocument.h"
#include "Pluff/Actions/SingleInstance.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/MenuBar.h"
#include "Pluff/App/Widgets/RemoveAllConfirmation.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// Records the launch count it is given instead of showing anything, so a test can see how often it
// was asked and with which number.
struct FakeWelcome final : WelcomeScreen {
    std::vector<long long> counts;
    void showIfFirstLaunch(long long launchCount) override { counts.push_back(launchCount); }
};

// Tests may change `enabled` while the program runs: it is asked both at a login launch and when
// the last window closes.
struct FakeWatchedFolders final : WatchedFolders {
    bool enabled = false;
    int starts = 0;
    bool hasEnabledFolders() const override { return enabled; }
    void start() override { ++starts; }
};

// Keeps one entry in `installs` per call, with the packs of that call together, and one path in
// `previews` per preview shown. Nothing is read from disk, so a pack file in these tests can hold
// any text.
class FakeEffectPacks final : public EffectPacks {
public:
    std::vector<std::vector<fs::path>> installs;
    std::vector<QString> previews;
    bool showing = false;
    void warmUp() override {}
    void installPacks(const std::vector<fs::path>& packs) override { installs.push_back(packs); }
    bool isPreviewShowing() const override { return showing; }
    void showPreview(const QString& path) override {
        previews.push_back(path);
        setShowing(true);
    }
    void closePreview() override { setShowing(false); }
    // The flag changes before the signal goes out, so a slot that asks isPreviewShowing() gets the
    // new state. Tests also call this directly to pretend that a preview is open.
    void setShowing(bool value) {
        showing = value;
        emit previewShowingChanged();
    }
};

// Writes a small gradient and returns its path, so that the call can stand inside a list of files.
// The factors keep the colors within a byte: the largest are 63 * 4 = 252 and 47 * 5 = 235. The
// encoder must succeed, as its result is dereferenced unchecked.
fs::path jpegFixture(const fs::path& path) {
    const Image image = test::makeImage(64, 48, [](std::int64_t x, std::int64_t y) {
        return test::Rgba{std::uint8_t(x * 4), std::uint8_t(y * 5), 120, 255};
    });
    const auto bytes = jpegData(image, 0.9, false, {});
    test::writeFile(path, std::string(bytes->begin(), bytes->end()));
    return path;
}

// One application shell over a scratch model and settings; its windows go with it.
class Shell : public ::testing::Test {
protected:
    // The delegate goes first, while the model, settings and state it points to still exist.
    // Closing may only schedule a window's deletion, so the posted deletions are delivered next,
    // and the list is then fetched anew to delete the windows that remain.
    void TearDown() override {
        delegate.reset();
        for (QWidget* window : QApplication::topLevelWidgets()) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* window : QApplication::topLevelWidgets()) delete window;
        QApplication::setPalette(QPalette());
    }

    AppDelegateOptions options() {
        AppDelegateOptions made;
        made.services = ShellServices::standIns();
        made.services.welcome = welcome;
        made.services.watchedFolders = watched;
        made.services.effectPacks = packs;
        made.model = model.get();
        made.defaults = &defaults;
        made.state = &state;
        made.importFailureNotice = &notice;
        made.keyboardModifiers = [this] { return modifiers; };
        made.quit = [this] { ++quits; };
        return made;
    }

    // Replaces an earlier delegate, if there is one. A test that needs to act before the launch
    // has finished builds the delegate itself.
    AppDelegate& launch(AppDelegateOptions made) {
        delegate = std::make_unique<AppDelegate>(std::move(made));
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }
    AppDelegate& launch() { return launch(options()); }

    // Needs a delegate. Hidden main windows are in this list too, which is why the tests that hide
    // one expect two afterwards.
    std::vector<MainWindow*> mainWindows() const { return delegate->scenes().mainWindows(); }
    bool oneWindowShows() {
        return test::runEventsUntil([&] { return mainWindows().size() == 1 && mainWindows()[0]->isVisible(); });
    }
    // Opens the files and waits until the import has put its items into the list.
    bool openAndWait(const std::vector<fs::path>& files) {
        // Completion alone is not enough: imported items reach the list in a scheduled flush, so
        // the wait also lasts until none is pending.
        bool completed = false;
        delegate->open(files, [&] { completed = true; });
        return test::runEventsUntil([&] { return completed && !model->importFlushScheduled(); });
    }

    // The application comes first, because the members below it are built on it. The order after
    // that matters as well: the settings need the folder, the defaults need the settings, and the
    // state and the model need those.
    QApplication& app = test::widgetsApp();
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
    PluffState state{defaults, nullptr};
    // Built by a lambda called on the spot, so that the options can be filled in first. The sound
    // callback uses a counter declared further down, which is fine because it runs only once the
    // fixture is complete.
    std::unique_ptr<Model> model = [this] {
        Model::Options made;
        made.presetsFile = dir / "presets.json";
        made.settings = settings;
        made.playTrashSound = [this] { ++trashSounds; };
        return std::make_unique<Model>(std::move(made));
    }();
    ImportFailureNotice notice;
    std::shared_ptr<FakeWelcome> welcome = std::make_shared<FakeWelcome>();
    std::shared_ptr<FakeWatchedFolders> watched = std::make_shared<FakeWatchedFolders>();
    std::shared_ptr<FakeEffectPacks> packs = std::make_shared<FakeEffectPacks>();
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int quits = 0;
    int trashSounds = 0;
    // Declared last and so destroyed first, before the members it points to, even if TearDown did
    // not reset it.
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(Shell, AFreshLaunchOpensOneWindowAndCountsIt) {
    // This name hides the fixture's application, which is why the test reaches that one through
    // test::widgetsApp().
    AppDelegate& app = launch();
    EXPECT_TRUE(app.hasFinishedLaunching());
    ASSERT_TRUE(oneWindowShows());
    MainWindow* window = mainWindows()[0];
    // The default size, within the screen (the test screen is 800 points wide).
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    EXPECT_EQ(window->height(), 760);
    // On a narrow screen the window may not reach 1200, but then its frame has to fill the free
    // width to within 8: with 800 free, at least 792.
    EXPECT_TRUE(window->width() == 1200 || window->frameGeometry().width() >= available.width() - 8) << window->width();
    // The welcome screen is given the count from before this launch, 0, while the stored value has
    // already moved on to 1.
    EXPECT_EQ(welcome->counts, std::vector<long long>{0});
    EXPECT_EQ(defaults.integerValue("launchCountKey"), 1);
    EXPECT_EQ(watched->starts, 0) << "a test run starts no watched folders";
    test::saveScreenshot(*window, "launch-light");

    storeInterfaceTheme(defaults, InterfaceTheme::dark);
    EXPECT_TRUE(state.isDark());
    test::saveScreenshot(*window, "launch-dark");

    window->resize(300, 200);
    test::widgetsApp().processEvents();
    EXPECT_EQ(window->size(), window->minimumSize());
    // The minimum width is 900, or what the screen leaves beside the frame if that is less: with
    // 800 free and a frame 10 wider than its content, 790.
    EXPECT_EQ(window->minimumSize(),
              QSize(std::min(900, available.width() - (window->frameGeometry().width() - window->width())), 500));

    // Another main window counts one more launch.
    app.scenes().newMainWindow();
    test::widgetsApp().processEvents();
    EXPECT_EQ(welcome->counts, (std::vector<long long>{0, 1}));
    EXPECT_EQ(defaults.integerValue("launchCountKey"), 2);
}

TEST_F(Shell, RequestsBeforeTheLaunchEndGiveOneWindowAfterIt) {
    delegate = std::make_unique<AppDelegate>(options());
    // The delegate exists but has not finished launching. Running the queued calls shows that the
    // requests were delivered and still opened nothing.
    requestMainWindow();
    requestMainWindow();
    ASSERT_TRUE(test::runQueuedCalls(*delegate));
    EXPECT_TRUE(mainWindows().empty()) << "nothing before the launch has finished";
    delegate->applicationDidFinishLaunching();
    requestMainWindow();
    ASSERT_TRUE(oneWindowShows());
    // Lets late calls run before counting; without this a second window still on its way would go
    // unnoticed.
    ASSERT_TRUE(test::runQueuedCalls(*delegate));
    EXPECT_EQ(mainWindows().size(), 1u);

    // A hidden window does not count: a request makes a new one.
    mainWindows()[0]->hide();
    requestMainWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return mainWindows().size() == 2; }));
}

TEST_F(Shell, ALoginLaunchWithAWatchedFolderStaysInTheBackground) {
    watched->enabled = true;
    AppDelegateOptions made = options();
    made.launchedAsLoginItem = true;
    // Has to be off here, as a test run starts no watched folders.
    made.testRun = false;
    AppDelegate& app = launch(std::move(made));
    EXPECT_TRUE(app.startsInBackground());
    EXPECT_EQ(watched->starts, 1);
    // The absence of a window only means something once the queued calls have had their turn.
    ASSERT_TRUE(test::runQueuedCalls(app));
    EXPECT_TRUE(mainWindows().empty());

    // A second `pluff` with nothing to hand over shows the window.
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    instance.setOpenHandler([&](const QStringList& files, const QStringList& links, auto imported) {
        return app.handOver(files, links, imported);
    });
    // Sending waits for an answer that this thread's event loop has to give, so it runs on another
    // thread while the loop below keeps turning.
    auto answer = std::async(std::launch::async, [] { return sendToRunningInstance({}, {}); });
    ASSERT_TRUE(test::runEventsUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // Zero counts the files and links taken, not a failure: the window still comes up.
    EXPECT_EQ(answer.get(), 0);
    ASSERT_TRUE(oneWindowShows());

    // Closing it leaves the program running while a watched folder is enabled.
    mainWindows()[0]->close();
    EXPECT_FALSE(app.applicationShouldTerminateAfterLastWindowClosed());
    // The code 7 marks the test's own exit. Had the closed window ended the loop, exec() would
    // have returned with another code.
    QTimer::singleShot(0, [] { QApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_EQ(quits, 0);

    // Without one, the last window's close ends it.
    watched->enabled = false;
    app.scenes().newMainWindow();
    test::widgetsApp().processEvents();
    // The two timers fire in order, so the window closes while the loop is running and the exit
    // follows. The fake quit only counts, so exec() still returns 7 and the request shows up in
    // `quits`.
    QTimer::singleShot(0, [this] { mainWindows()[0]->close(); });
    QTimer::singleShot(0, [] { QApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_EQ(quits, 1);
}

// Differs from the background launch only in that no watched folder is enabled, so being a login
// item is not enough to stay hidden.
TEST_F(Shell, ALoginLaunchWithoutAnEnabledWatchedFolderOpensTheWindow) {
    AppDelegateOptions made = options();
    made.launchedAsLoginItem = true;
    made.testRun = false;
    AppDelegate& app = launch(std::move(made));
    EXPECT_FALSE(app.startsInBackground());
    EXPECT_TRUE(oneWindowShows());
}

TEST_F(Shell, ASecondLaunchHandsItsFilesToTheRunningWindow) {
    AppDelegate& app = launch();
    ASSERT_TRUE(oneWindowShows());
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    instance.setOpenHandler([&](const QStringList& files, const QStringList& links, auto imported) {
        return app.handOver(files, links, imported);
    });
    const QString photo = QString::fromStdString(jpegFixture(dir / "in" / "a.jpg").string());
    // The path is captured by value because the call runs on another thread.
    auto answer = std::async(std::launch::async, [photo] {
        return sendToRunningInstance({photo}, {"zorizuze://effectsPreviewPack/x", "https://example.org"});
    });
    ASSERT_TRUE(test::runEventsUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 2) << "the file and the link of our scheme";
    // The answer counts what was accepted and may arrive before the import has finished, so the
    // item is waited for separately.
    ASSERT_TRUE(test::runEventsUntil([&] { return model->items().size() == 1; }));
    EXPECT_EQ(model->items()[0]->volatileURL()->originalURL(), fs::path(photo.toStdString()));
    // The preview gets the link's path, "/x", without the scheme and the host.
    EXPECT_EQ(packs->previews, std::vector<QString>{"/x"});
    EXPECT_EQ(mainWindows().size(), 1u) << "into that window";

    // Nothing there to take, or links of other schemes only: nothing counted.
    EXPECT_EQ(app.handOver({QString::fromStdString((dir / "gone.jpg").string())}, {}), 0);
    EXPECT_EQ(app.handOver({}, {"mailto:someone@example.org"}), 0);
}

// regression: a copy that answered later than the caller's timeout was asked again, took the
// files twice, and the second answer said it had opened none.
TEST_F(Shell, ASlowAnswerIsAwaitedNotAskedAgain) {
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    int requests = 0;
    instance.setOpenHandler([&](const QStringList& files, const QStringList&, auto) {
        ++requests;
        // Three times the 200 milliseconds the caller allows, so the answer is certain to come
        // late.
        QThread::msleep(600); // a copy still busy starting up
        return int(files.size());
    });
    auto answer = std::async(std::launch::async, [] { return sendFilesToRunningInstance({"/a.jpg"}, 200); });
    ASSERT_TRUE(test::runEventsUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 1);
    // A caller that asked again after its timeout would make this 2.
    EXPECT_EQ(requests, 1);
}

// One file name and the one list it belongs in. The name also ends up in the test's name, where
// only letters, digits and underscores are allowed.
struct SortCase {
    const char* name;
    const char* file;
    int kind; // 0 pack, 1 recipe, 2 other
};
class SortedFiles : public ::testing::TestWithParam<SortCase> {};

// All three lists are checked each time, so a file sorted into two of them fails as well as one
// sorted into the wrong one.
TEST_P(SortedFiles, ByExtension) {
    const auto sorted = sortOpenedFiles({fs::path("/in") / GetParam().file});
    EXPECT_EQ(sorted.effectPacks.size(), GetParam().kind == 0 ? 1u : 0u);
    EXPECT_EQ(sorted.recipes.size(), GetParam().kind == 1 ? 1u : 0u);
    EXPECT_EQ(sorted.others.size(), GetParam().kind == 2 ? 1u : 0u);
}

// A recipe's extension matches in any case, but a pack's only as written: "a.PluffEffectPack"
// lands among the others. So does a folder, which has no extension.
INSTANTIATE_TEST_SUITE_P(AppDelegate, SortedFiles,
                         ::testing::Values(SortCase{"pack", "a.pluffEffectPack", 0},
                                           SortCase{"pack_other_case", "a.PluffEffectPack", 2},
                                           SortCase{"recipe", "a.pluffRecipe", 1},
                                           SortCase{"recipe_capitals", "A.PLUFFRECIPE", 1},
                                           SortCase{"image", "a.jpg", 2}, SortCase{"folder", "Holiday", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shell, TwoRecipesOfWhichOneIsDamagedImportOneAndReportOne) {
    AppDelegate& app = launch();
    ASSERT_TRUE(oneWindowShows());
    const fs::path photo = jpegFixture(dir / "in" / "photo.jpg");
    const std::string bytes = test::readFile(photo);
    // A real recipe around the JPEG's bytes. Its file name is in capitals below, so this also
    // covers opening one whose extension is not in the usual case.
    const Bytes recipe = PluffRecipe::wrappingImage(Bytes(bytes.begin(), bytes.end()), photo).encoded();
    test::writeFile(dir / "in" / "GOOD.PLUFFRECIPE", std::string(recipe.begin(), recipe.end()));
    test::writeFile(dir / "in" / "bad.pluffRecipe", "damaged");

    bool completed = false;
    EXPECT_EQ(app.open({dir / "in" / "GOOD.PLUFFRECIPE", dir / "in" / "bad.pluffRecipe"}, [&] { completed = true; }), 1);
    // The damaged recipe is reported by the time open() returns, before the good one has been
    // imported.
    EXPECT_EQ(notice.failedCount(), 1);
    ASSERT_TRUE(test::runEventsUntil([&] { return completed && !model->importFlushScheduled(); }));
    ASSERT_EQ(model->items().size(), 1u);
    // The item's original is the image taken out of the recipe, not the recipe file.
    const auto copied = model->items()[0]->volatileURL()->originalURL();
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(isHandedOverImage(*copied)) << *copied;
    // The handed-over image goes once the import has it; the item keeps its working copy.
    EXPECT_TRUE(test::runEventsUntil([&] { return !fs::exists(copied->parent_path()); }));
    // The handed-over image is temporary, so the item must not keep its path as a lasting
    // original.
    EXPECT_EQ(model->items()[0]->volatileURL()->persistentOriginalURL(), std::nullopt);
}

TEST_F(Shell, APackAloneIsInstalledWithoutImportOrWindow) {
    AppDelegate& app = launch();
    ASSERT_TRUE(oneWindowShows());
    // With no window open, one that the pack wrongly brought up could not hide behind an existing
    // one.
    mainWindows()[0]->close();
    test::widgetsApp().processEvents();
    test::writeFile(dir / "Film.pluffEffectPack", "sealed");
    bool completed = false;
    EXPECT_EQ(app.open({dir / "Film.pluffEffectPack"}, [&] { completed = true; }), 1);
    // No events have run since open(), so the callback must have been called within it.
    EXPECT_TRUE(completed) << "at once";
    ASSERT_EQ(packs->installs.size(), 1u);
    EXPECT_EQ(packs->installs[0], std::vector<fs::path>{dir / "Film.pluffEffectPack"});
    EXPECT_TRUE(model->importControllers().empty());
    EXPECT_FALSE(app.needsImageListWindow());
    // A window might still be requested through a queued call, so those run before the final
    // check.
    ASSERT_TRUE(test::runQueuedCalls(app));
    EXPECT_TRUE(mainWindows().empty());
}

TEST_F(Shell, AltAddsToTheListAndAPreviewClosesFirst) {
    launch();
    ASSERT_TRUE(oneWindowShows());
    const fs::path a = jpegFixture(dir / "a.jpg");
    const fs::path b = jpegFixture(dir / "b.jpg");
    ASSERT_TRUE(openAndWait({a}));
    ASSERT_EQ(model->items().size(), 1u);

    // The delegate asks for the modifiers when files are opened, so changing the member now is
    // enough.
    modifiers = Qt::AltModifier;
    packs->setShowing(true);
    ASSERT_TRUE(openAndWait({b}));
    EXPECT_FALSE(packs->showing) << "the preview closes before the import";
    EXPECT_EQ(model->items().size(), 2u) << "appended though replacing is on";

    modifiers = Qt::NoModifier;
    // Two items are listed at this point. Without Alt the new import takes their place, which
    // leaves one.
    ASSERT_TRUE(openAndWait({a}));
    EXPECT_EQ(model->items().size(), 1u) << "the setting replaces";
}

TEST_F(Shell, PreviewLinksStartOnePreviewAndOtherLinksTheirWindows) {
    AppDelegate& app = launch();
    ASSERT_TRUE(oneWindowShows());
    MainWindow* window = mainWindows()[0];
    QWidget* exitControl = window->exitPreviewControl();
    ASSERT_NE(exitControl, nullptr);
    EXPECT_FALSE(exitControl->isVisible());

    app.scenes().openLink(QString("zorizuze://effectsPreviewPack/x"));
    EXPECT_EQ(packs->previews, std::vector<QString>{"/x"});
    test::widgetsApp().processEvents();
    EXPECT_TRUE(exitControl->isVisible());
    // The first preview is still open, so this path must not be added to the recorded ones.
    app.scenes().openLink(QString("zorizuze://effectsPreviewPack/y"));
    EXPECT_EQ(packs->previews, std::vector<QString>{"/x"}) << "ignored while a preview shows";
    EXPECT_EQ(mainWindows().size(), 1u);
    test::saveScreenshot(*window, "previewing");

    // Called by name because the control is only known as a QWidget, which has no click() of its
    // own.
    QMetaObject::invokeMethod(exitControl, "click");
    EXPECT_FALSE(packs->showing);

    // Asked for twice on purpose: the second link has to reuse the open window, so the count below
    // stays at 1.
    app.scenes().openLink(QString("zorizuze://effect-packs"));
    app.scenes().openLink(QString("zorizuze://effect-packs"));
    app.scenes().openLink(QString("zorizuze://settings"));
    int packsLists = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == "Effects Pack Editor") ++packsLists;
    EXPECT_EQ(packsLists, 1);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == "Effects Pack Editor") test::saveScreenshot(*widget, "packs-list");
    QWidget* showcase = app.scenes().showFilterShowcase();
    EXPECT_EQ(showcase->windowTitle(), "Filter Showcase");
    // Its own size where the screen's free area holds it (a title bar and border left room for).
    const QSize room = showcase->screen()->availableGeometry().size().shrunkBy(QMargins(4, 32, 4, 4));
    EXPECT_EQ(showcase->size(), QSize(800, 920).boundedTo(room));
    EXPECT_EQ(app.scenes().showFilterShowcase(), showcase);
}

TEST_F(Shell, TheWindowMenuBringsTheMainWindowForwardOrMakesOne) {
    launch();
    ASSERT_TRUE(oneWindowShows());
    MainWindow* window = mainWindows()[0];
    auto* bar = qobject_cast<MenuBar*>(window->menuBar());
    ASSERT_NE(bar, nullptr);
    // Takes the activation away from the main window, so that the menu has something to bring
    // back. It lives on the stack and is gone before TearDown deletes the windows that remain.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    bar->action(MenuCommand::showMainWindow)->trigger();
    EXPECT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == window; }));
    EXPECT_EQ(mainWindows().size(), 1u) << "no second main window";

    // A hidden main window is not shown again; the command makes a new one, which comes second in
    // the list.
    window->hide();
    bar->action(MenuCommand::showMainWindow)->trigger();
    ASSERT_EQ(mainWindows().size(), 2u);
    EXPECT_TRUE(mainWindows()[1]->isVisible());
}

TEST_F(Shell, RemoveAllAsksFirst) {
    launch();
    ASSERT_TRUE(oneWindowShows());
    MainWindow* window = mainWindows()[0];
    RemoveAllConfirmation confirmation;
    confirmation.request(*model, window);
    EXPECT_FALSE(confirmation.isPresented()) << "no alert for an empty list";

    ASSERT_TRUE(openAndWait({jpegFixture(dir / "a.jpg")}));
    ASSERT_EQ(model->items().size(), 1u);

    // Runs one whole round: ask, check the wording, click the button with the given text. The
    // alert must be gone once the posted deletions are delivered, so that the next round starts
    // with a new one.
    auto choose = [&](const QString& button) {
        confirmation.request(*model, window);
        EXPECT_TRUE(confirmation.isPresented());
        QMessageBox* alert = confirmation.alert();
        EXPECT_EQ(alert->text(), "Are you sure you want to remove all images?");
        EXPECT_EQ(alert->informativeText(), "This action will not delete your original files.");
        if (button == "Remove All") test::saveScreenshot(*alert, "remove-all");
        for (QAbstractButton* candidate : alert->buttons())
            if (candidate->text() == button) candidate->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(confirmation.isPresented());
    };
    choose("Cancel");
    EXPECT_EQ(model->items().size(), 1u);
    // Canceling must leave the item in place and play no sound.
    EXPECT_EQ(trashSounds, 0);
    choose("Remove All");
    EXPECT_TRUE(model->items().empty());
    EXPECT_EQ(trashSounds, 1);

    // Written straight to the settings while the model is already running, so the model has to
    // look at the value when it removes, not only when it is built.
    settings->setValue("interfaceSoundsEnabledKey", false);
    ASSERT_TRUE(openAndWait({jpegFixture(dir / "b.jpg")}));
    choose("Remove All");
    EXPECT_TRUE(model->items().empty());
    EXPECT_EQ(trashSounds, 1) << "no sound when sounds are off";
}

} // namespace
} // namespace pluff

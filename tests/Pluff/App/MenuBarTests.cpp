/*
 * Checks the menu bar's titles, enabled states and effects by triggering its actions and sending
 * key presses. Most tests build a Menus fixture: a real Model on scratch settings, a window with a
 * text field, and a MenuBar whose service callbacks record what was asked or answer from plain
 * fields. Model and settings changes send notices that arrive when events are processed, while a
 * changed fixture field sends none, so tests call refresh() where the bar must take it in. Some
 * tests use MainWindow's own bar, with its real services and process-wide editor state, and
 * restore what they changed there. The last test checks DebugModel's count against an operation
 * queue of its own.
 */
#include "Pluff/App/Widgets/MenuBar.h"

#include "Pluff/App/Widgets/AboutWindow.h"
#include "Pluff/App/Widgets/AppSettings.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/PreviewCropEditorState.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/HUDViews.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Preview/Widgets/PreviewCropHUD.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/DebugModel.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>


namespace pluff {
namespace {

namespace fs = std::filesystem;

// An export that starts and never ends: the controller stays busy with its items.
class EndlessExport : public ExportOperation {
public:
    using ExportOperation::ExportOperation;
    // Hands the completion to begin() and does no work, so nothing here reports an end and busy()
    // cannot fall back to false between a test's checks.
    void start(std::function<void(ExportStatus)> completion) override { begin(std::move(completion)); }
};

// Member order matters, since members are built from top to bottom and destroyed in reverse. The
// window, with the bar it owns, and the zoom go before the model, and the model goes before the
// defaults and settings it was given pointers to. The service callbacks capture `this`, so a
// fixture has to stay at the address where it was built.
struct Menus {
    // The comma expression creates the application as the first member is initialised. The
    // QMainWindow member further down cannot be constructed without one.
    bool app = (test::widgetsApp(), true);
    // Declared ahead of the settings, so the directory is there when the settings file is opened
    // in it.
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    // Wraps the same QSettings object as `settings`, so a value stored through one can be read
    // through the other. Writing through `settings` directly bypasses this wrapper's change
    // notice, which is why some tests call announce() afterwards.
    UserDefaults defaults{settings};
    std::unique_ptr<Model> model;
    PreviewZoom zoom;
    std::shared_ptr<EditHistory> history = std::make_shared<EditHistory>();
    QMainWindow window;
    // The window owns the field and the bar through Qt's parent tree, so these raw pointers are
    // not deleted here and are valid only while the window lives.
    QLineEdit* field = nullptr;
    MenuBar* bar = nullptr;

    // What the services were asked.
    std::vector<ImportDisposition> imports;
    int photoSearches = 0;
    bool photoKey = false;
    std::vector<bool> estimateAsked; // the exporting flag of each question
    int estimates = 0;
    int exportsAll = 0, exportsSelected = 0, removeAlls = 0;
    // Empty means that no mark is selected, and the delete item then removes images. A title means
    // that the item shows it and calls deleteMark instead.
    std::optional<QString> markTitle;
    int marksDeleted = 0;
    std::vector<ItemPtr> originalsCopied;
    // Stands in for a running copy: copyProcessed below does nothing, so a test sets this flag to
    // get the state the bar sees during one.
    bool copying = false;
    bool cropOpen = false, redactOpen = false;
    std::vector<QUrl> opened;
    int mainWindowRequests = 0;

    // `everyService`: the services the tests do not watch are there too (doing nothing).
    explicit Menus(bool everyService = false) {
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        // A raw pointer into the fixture's shared settings. It stays valid because the settings
        // are declared before the model and so outlive it.
        options.exportServices.defaults = settings.get();
        // Replaces the real export step, so an export started by a test keeps the controller busy
        // without processing an image.
        options.exportServices.makeOperation = [](ExportOperation::Setup setup) {
            return std::make_shared<EndlessExport>(std::move(setup));
        };
        model = std::make_unique<Model>(std::move(options));
        zoom.setModel(model.get());

        MenuServices services;
        services.importImages = [this](ImportDisposition disposition) { imports.push_back(disposition); };
        services.hasPhotoSearchKey = [this] { return photoKey; };
        services.showPhotoSearch = [this] { ++photoSearches; };
        // Records the exporting flag before answering, so a test can check what the bar passed in
        // as well as the result. An empty list gives false; two items give true with no export
        // running and false during one.
        services.canEstimate = [this](const std::vector<ItemPtr>& items, const ProcessParams&, bool exporting) {
            estimateAsked.push_back(exporting);
            return !items.empty() && !exporting;
        };
        services.estimateNow = [this](const std::vector<ItemPtr>&, const ProcessParams&) { ++estimates; };
        services.exportAll = [this](const ProcessParams&) { ++exportsAll; };
        services.exportSelected = [this](const ProcessParams&) { ++exportsSelected; };
        services.removeAll = [this] { ++removeAlls; };
        services.quit = [] {};
        services.markDeletionTitle = [this] { return markTitle; };
        services.deleteMark = [this] { ++marksDeleted; };
        services.copyOriginal = [this](const ItemPtr& item) { originalsCopied.push_back(item); };
        services.copyProcessed = [](const ItemPtr&, const ProcessParams&) {};
        services.copyingProcessed = [this] { return copying; };
        services.cropEditorOpen = [this] { return cropOpen; };
        services.redactEditorOpen = [this] { return redactOpen; };
        services.openURL = [this](const QUrl& link) { opened.push_back(link); };
        services.showMainWindow = [this] { ++mainWindowRequests; };
        // The listed callbacks share one type, so a single loop can assign them through pointers
        // to members. The menu screenshots ask for this; in the other tests these callbacks stay
        // unset.
        if (everyService)
            for (auto member : {&MenuServices::openSettings, &MenuServices::showPacksList, &MenuServices::showFilterShowcase,
                                &MenuServices::showWelcome, &MenuServices::showSupportFolder, &MenuServices::forceCrash,
                                &MenuServices::checkForUpdates, &MenuServices::showAbout, &MenuServices::paste})
                services.*member = [] {};
        MenuBar::Parts parts;
        parts.model = model.get();
        parts.defaults = &defaults;
        parts.zoom = &zoom;
        parts.history = history;
        // Both structs are moved from here and must not be used afterwards. Passing the window as
        // parent gives it ownership of the bar.
        bar = new MenuBar(std::move(parts), std::move(services), &window);
        window.setMenuBar(bar);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        field = new QLineEdit;
        layout->addWidget(field);
        window.setCentralWidget(content);
        window.resize(600, 300);
    }

    QAction* action(MenuCommand command) { return bar->action(command); }
    // The state as the menu shows it once the model's and the settings' changes are heard.
    QAction* shown(MenuCommand command) {
        // Notices from the model and the settings may still be waiting in the event loop, and this
        // pass delivers them before the action is read. Reading through action() alone can show
        // the state before the change.
        test::widgetsApp().processEvents();
        return action(command);
    }
    // Names start again at image0.png on each call, so a second call on the same fixture would
    // reuse the source paths of the first.
    std::vector<ItemPtr> addItems(int count) {
        std::vector<ItemPtr> items;
        for (int i = 0; i < count; ++i) {
            auto item = Item::make(VolatileFileURL::makeForSource(dir / ("image" + std::to_string(i) + ".png")));
            // One byte is enough for a list entry, but no picture can be decoded from it. Tests
            // that look at image content need test::writeImage instead.
            test::writeFile(item->volatileURL()->tmpURL(), "x");
            model->enqueueImportedItem(item);
            items.push_back(item);
        }
        // One flush after the loop brings the whole batch in, so the caller can select and count
        // the items as soon as this returns.
        model->flushImportedItems();
        return items;
    }
    void showActive() {
        window.show();
        // Qt matches window shortcuts against the active window and gives keyboard focus there.
        // Without activation the key presses in these tests would not reach the bar's actions.
        QApplication::setActiveWindow(&window);
        test::widgetsApp().processEvents();
    }
};

// The same five commands are checked with no images and again with two, so an action stuck in
// either state fails one of the loops.
TEST(MenuBar, AnEmptyListOffersOnlyTheImport) {
    Menus m;
    EXPECT_TRUE(m.shown(MenuCommand::importImages)->isVisible());
    EXPECT_TRUE(m.action(MenuCommand::importImages)->isEnabled());
    EXPECT_FALSE(m.action(MenuCommand::alternateImport)->isVisible()) << "no alternate without images";
    for (MenuCommand command : {MenuCommand::pluff, MenuCommand::exportAll, MenuCommand::exportSelected,
                                MenuCommand::deleteItem, MenuCommand::removeAll})
        EXPECT_FALSE(m.action(command)->isEnabled()) << m.action(command)->text().toStdString();
    EXPECT_EQ(m.action(MenuCommand::deleteItem)->text(), "Remove Image");

    m.addItems(2);
    EXPECT_TRUE(m.shown(MenuCommand::alternateImport)->isVisible());
    for (MenuCommand command : {MenuCommand::pluff, MenuCommand::exportAll, MenuCommand::exportSelected,
                                MenuCommand::deleteItem, MenuCommand::removeAll})
        EXPECT_TRUE(m.action(command)->isEnabled()) << m.action(command)->text().toStdString();
    // The tuple shows that each of the four commands reached its own callback exactly once; pluff
    // goes to estimateNow. The delete item is left out because it removes images through the model
    // and has no callback to count.
    m.action(MenuCommand::pluff)->trigger();
    m.action(MenuCommand::exportAll)->trigger();
    m.action(MenuCommand::exportSelected)->trigger();
    m.action(MenuCommand::removeAll)->trigger();
    EXPECT_EQ(std::tuple(m.estimates, m.exportsAll, m.exportsSelected, m.removeAlls), std::tuple(1, 1, 1, 1));
}

TEST(MenuBar, TheDeleteItemCountsTheSelectionOrDeletesTheSelectedMark) {
    Menus m;
    auto items = m.addItems(4);
    // All four images are selected, then toggling the last one takes it out, which leaves the
    // three in the title. Selecting a single image replaces the whole selection and brings back
    // the title without a number.
    m.model->selectAll();
    m.model->toggleSelection(items[3]);
    EXPECT_EQ(m.shown(MenuCommand::deleteItem)->text(), "Remove 3 Images");
    m.model->select(items[1]);
    EXPECT_EQ(m.shown(MenuCommand::deleteItem)->text(), "Remove Image");

    for (const char* title : {"Delete Redaction", "Delete Highlight"}) {
        m.markTitle = QString::fromUtf8(title);
        m.bar->refresh(); // the editor's change notice does this in the program
        EXPECT_EQ(m.action(MenuCommand::deleteItem)->text(), title);
    }
    m.showActive();
    // Moves focus away from the text field, because a focused field keeps Delete for its own text.
    m.window.setFocus();
    QTest::keyClick(&m.window, Qt::Key_Delete);
    EXPECT_EQ(m.marksDeleted, 1);
    EXPECT_EQ(m.model->items().size(), 4u) << "the mark goes, no image";

    // No refresh() follows, so the key press itself has to ask markDeletionTitle again. Acting on
    // the choice from the last refresh would raise marksDeleted to 2 and leave four images;
    // instead the one selected image goes and three remain.
    m.markTitle.reset(); // the editor open without a selected mark: the removal form
    QTest::keyClick(&m.window, Qt::Key_Delete);
    EXPECT_EQ(m.marksDeleted, 1);
    EXPECT_EQ(m.model->items().size(), 3u);
}

TEST(MenuBar, TheAlternateImportIsTheOppositeOfTheSettingAndThePhotoSearchNeedsAKey) {
    Menus m;
    m.addItems(1);
    EXPECT_EQ(m.shown(MenuCommand::alternateImport)->text(), "Add Images…") << "replacing is the default";
    m.action(MenuCommand::alternateImport)->trigger();
    m.defaults.setValue(replacePreviousImagesKey.name, false);
    EXPECT_EQ(m.shown(MenuCommand::alternateImport)->text(), "Replace Images…");
    m.action(MenuCommand::alternateImport)->trigger();
    m.action(MenuCommand::importImages)->trigger();
    // The records are in trigger order: the alternate item under the default setting appends, the
    // alternate item with replacing turned off replaces, and the plain import hands the decision
    // on as followingPreference.
    ASSERT_EQ(m.imports.size(), 3u);
    EXPECT_EQ(m.imports[0].kind, ImportDisposition::Kind::append);
    EXPECT_EQ(m.imports[1].kind, ImportDisposition::Kind::replace);
    EXPECT_EQ(m.imports[2].kind, ImportDisposition::Kind::followingPreference);
    EXPECT_FALSE(m.imports[2].appendRequested);

    m.showActive();
    // Qt does not fire the shortcut of a hidden action, so hiding the item also switches its key
    // off. The same key press is sent before and after the key exists, which leaves photoKey as
    // the only difference between the counts 0 and 1.
    EXPECT_FALSE(m.shown(MenuCommand::importFromUnsplash)->isVisible());
    QTest::keyClick(&m.window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m.photoSearches, 0) << "no key: no item and the shortcut does nothing";
    m.photoKey = true;
    m.bar->refresh();
    EXPECT_TRUE(m.action(MenuCommand::importFromUnsplash)->isVisible());
    QTest::keyClick(&m.window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m.photoSearches, 1);
}

// The pluff item depends on canEstimate, which refuses while its exporting flag is true. The test
// therefore checks both ends: the flag the bar passes, taken from the latest recorded question,
// and the enabled state that results.
TEST(MenuBar, PluffWaitsForARunningExportAndCopyPluffedForARunningCopy) {
    Menus m;
    auto items = m.addItems(2);
    EXPECT_TRUE(m.shown(MenuCommand::pluff)->isEnabled());
    ASSERT_FALSE(m.estimateAsked.empty());
    EXPECT_FALSE(m.estimateAsked.back());
    ExportController::Request request;
    request.items = items;
    request.destination = m.dir / "out";
    m.model->exportController().exportBatch(std::move(request));
    // Waits for the controller to report busy before looking at the menu. EndlessExport then holds
    // that state, so the checks below do not race against the export's end.
    ASSERT_TRUE(test::runEventsUntil([&] { return m.model->exportController().busy(); }));
    EXPECT_FALSE(m.shown(MenuCommand::pluff)->isEnabled());
    EXPECT_TRUE(m.estimateAsked.back()) << "asked with the export running";

    EXPECT_TRUE(m.action(MenuCommand::copyOriginal)->isEnabled());
    EXPECT_TRUE(m.action(MenuCommand::copyPluffed)->isEnabled());
    // The two copy items are separate: a running processed copy disables its own item, while
    // copying the original stays available and is given the current image.
    m.copying = true;
    m.bar->refresh();
    EXPECT_FALSE(m.action(MenuCommand::copyPluffed)->isEnabled());
    EXPECT_TRUE(m.action(MenuCommand::copyOriginal)->isEnabled());
    m.action(MenuCommand::copyOriginal)->trigger();
    ASSERT_EQ(m.originalsCopied.size(), 1u);
    EXPECT_EQ(m.originalsCopied[0], m.model->item());
}

TEST(MenuBar, AFocusedTextFieldKeepsItsKeys) {
    Menus m;
    m.addItems(2);
    m.showActive();
    m.field->setFocus();
    m.field->setText("abc");
    // With the cursor after "a", Delete removes "b" to leave "ac", Backspace removes "a" to leave
    // "c", and the typed backslash gives "\c". The same keys are menu shortcuts for removing
    // images and toggling the split, so the image count and the unset split setting show that the
    // menu did not act as well.
    m.field->setCursorPosition(1);
    QTest::keyClick(m.field, Qt::Key_Delete);
    QTest::keyClick(m.field, Qt::Key_Backspace);
    QTest::keyClick(m.field, Qt::Key_Backslash, Qt::NoModifier);
    EXPECT_EQ(m.field->text(), "\\c");
    EXPECT_EQ(m.model->items().size(), 2u) << "no image removed";
    EXPECT_FALSE(m.defaults.contains(previewShowsBeforeAfterKey.name)) << "the split not toggled";

    // Chosen from the menu, the editing items act on the field.
    m.field->selectAll();
    // The editing items depend on the focused widget and its selection, neither of which belongs
    // to the model or the settings, so the bar is refreshed by hand after they change.
    m.bar->refresh();
    EXPECT_TRUE(m.action(MenuCommand::copy)->isEnabled());
    EXPECT_TRUE(m.action(MenuCommand::selectAll)->isEnabled());
    m.action(MenuCommand::cut)->trigger();
    EXPECT_EQ(m.field->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\\c");
    // The cut has put text on the clipboard, and this refresh lets the paste item take that into
    // account.
    m.bar->refresh();
    EXPECT_TRUE(m.action(MenuCommand::paste)->isEnabled());
    m.action(MenuCommand::paste)->trigger();
    EXPECT_EQ(m.field->text(), "\\c");

    // Without a text field, Select All selects the images and the keys reach the menu.
    m.window.setFocus();
    m.bar->refresh();
    EXPECT_FALSE(m.action(MenuCommand::cut)->isEnabled());
    m.action(MenuCommand::selectAll)->trigger();
    EXPECT_EQ(m.model->selectedItems().size(), 2u);
    // The split shows by default, so the first press that reaches the menu stores false. This is
    // the key that was typed into the field above.
    QTest::keyClick(&m.window, Qt::Key_Backslash);
    EXPECT_EQ(m.defaults.truthValue(previewShowsBeforeAfterKey.name), false);
}

TEST(MenuBar, DeselectAllBeepsWhereNothingAnswersIt) {
    Menus m;
    int beeps = 0;
    // The alert sound is static and shared by all bars, and this lambda refers to the local
    // counter. It has to be replaced before the test returns, or a later beep would write to a
    // variable that is gone.
    MenuBar::setAlertSound([&] { ++beeps; });
    m.showActive();
    // The list is empty and the focus is not in text, so nothing can answer the command. It has to
    // stay enabled all the same, because a disabled action would swallow the key without a sound.
    QTest::keyClick(&m.window, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(m.bar->editMenu()->actions().contains(m.action(MenuCommand::deselectAll)));
    MenuBar::setAlertSound([] { QApplication::beep(); });
}

// The program's commands reach a window without a menu bar: the manual's key opens it there, and
// a window with its own action on Ctrl+W keeps it (the packs list closes a pack with it).
TEST(MenuBar, TheProgramsKeysWorkInOtherWindowsThatDoNotClaimThem) {
    Menus m;
    m.settings->setValue(manualURLKey, "https://help.example.org/pluff-docs");
    m.showActive();
    QWidget other;
    other.resize(200, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    // Activation can arrive late, and shortcuts are matched against the active window. A key sent
    // too early would be judged against the fixture's window and prove nothing about this one.
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == &other; }));
    QTest::keyClick(&other, Qt::Key_F1);
    EXPECT_EQ(m.opened, std::vector<QUrl>{QUrl("https://help.example.org/pluff-docs")}) << "F1 from another window";

    QWidget own;
    int ownCloses = 0;
    QAction* close = own.addAction(QStringLiteral("Close Pack"));
    // This is the same key as the program's Close Window. Two live claims on one shortcut are
    // ambiguous in Qt and trigger neither action, so the program's claim must give way here. The
    // action only counts, so the window still being visible shows that Close Window did not run
    // too.
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, [&] { ++ownCloses; });
    own.resize(200, 100);
    own.show();
    QApplication::setActiveWindow(&own);
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == &own; }));
    QTest::keyClick(&own, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(ownCloses, 1) << "its own action, not Close Window";
    EXPECT_TRUE(own.isVisible());

    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == &other; }));
    // The command comes from the fixture's bar but must act on the active window, so `other`
    // closes and the window that holds the bar stays open.
    QTest::keyClick(&other, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(other.isVisible()) << "Close Window closes the window in front";
    EXPECT_TRUE(m.window.isVisible());
}

TEST(MenuBar, UndoAndRedoFollowTheWindowsHistory) {
    Menus m;
    EXPECT_FALSE(m.shown(MenuCommand::undo)->isEnabled());
    EXPECT_EQ(m.action(MenuCommand::undo)->text(), "Undo");
    int value = 0;
    // Declared before it is assigned because its body registers itself again through a reference.
    // A registration made during an undo becomes the redo, and one made during a redo becomes the
    // undo, so the action can go back and forth.
    std::function<void()> undoSet;
    undoSet = [&] {
        value = 0;
        m.history->registerUndo([&] { value = 1; m.history->registerUndo(undoSet, "Move Redaction"); }, "Move Redaction");
    };
    value = 1;
    m.history->registerUndo(undoSet, "Move Redaction");
    EXPECT_EQ(m.shown(MenuCommand::undo)->text(), "Undo Move Redaction");
    // Undo sets the value from 1 to 0 and registers the redo under the same name. That was the
    // only entry, so undo is then disabled while redo is available.
    m.action(MenuCommand::undo)->trigger();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(m.shown(MenuCommand::redo)->text(), "Redo Move Redaction");
    EXPECT_TRUE(m.action(MenuCommand::redo)->isEnabled());
    EXPECT_FALSE(m.action(MenuCommand::undo)->isEnabled());
}

TEST(MenuBar, TheViewItemsFollowTheCurrentImageAndTheEditors) {
    Menus m;
    const std::vector<MenuCommand> first{MenuCommand::zoomIn,       MenuCommand::zoomOut,       MenuCommand::actualSize,
                                         MenuCommand::zoomToFit,    MenuCommand::beforeAfter,   MenuCommand::previousImage,
                                         MenuCommand::nextImage};
    // With no current image there is nothing to zoom, compare or step through. The list style
    // needs no image and stays available.
    for (MenuCommand command : first) EXPECT_FALSE(m.shown(command)->isEnabled()) << m.action(command)->text().toStdString();
    EXPECT_TRUE(m.action(MenuCommand::listStyle)->isEnabled());

    auto items = m.addItems(3);
    m.model->select(items[0]);
    m.bar->refresh();
    EXPECT_FALSE(m.action(MenuCommand::previousImage)->isEnabled()) << "on the first image";
    EXPECT_TRUE(m.action(MenuCommand::nextImage)->isEnabled());
    m.action(MenuCommand::nextImage)->trigger();
    EXPECT_EQ(m.model->item(), items[1]);
    m.model->select(items[2]);
    m.bar->refresh();
    EXPECT_TRUE(m.action(MenuCommand::previousImage)->isEnabled());
    EXPECT_FALSE(m.action(MenuCommand::nextImage)->isEnabled()) << "on the last image";

    // One editor is open in each round, so each flag is shown to disable the split by itself while
    // the four zoom commands go on working.
    for (auto [crop, redact] : {std::pair{true, false}, std::pair{false, true}}) {
        m.cropOpen = crop;
        m.redactOpen = redact;
        m.bar->refresh();
        for (MenuCommand command : {MenuCommand::zoomIn, MenuCommand::zoomOut, MenuCommand::actualSize, MenuCommand::zoomToFit})
            EXPECT_TRUE(m.action(command)->isEnabled());
        EXPECT_FALSE(m.action(MenuCommand::beforeAfter)->isEnabled()) << "only the split waits for the editor";
    }
    m.cropOpen = m.redactOpen = false;
    EXPECT_EQ(m.shown(MenuCommand::beforeAfter)->text(), "Hide Before && After") << "a menu text: one ampersand shows";
    m.action(MenuCommand::beforeAfter)->trigger();
    EXPECT_EQ(m.shown(MenuCommand::beforeAfter)->text(), "Show Before && After");
    EXPECT_EQ(m.defaults.truthValue(previewShowsBeforeAfterKey.name), false);

    EXPECT_EQ(m.action(MenuCommand::listStyle)->text(), "View as List") << "a grid on a fresh installation";
    m.action(MenuCommand::listStyle)->trigger();
    EXPECT_EQ(m.settings->value(imageListStyleKey).toString(), "list");
    EXPECT_EQ(m.shown(MenuCommand::listStyle)->text(), "View as Grid");

    // Zoom to Fit after a zoom and a pan leaves nothing over.
    m.zoom.setScale(2);
    m.zoom.setPan(QSizeF(30, -10));
    m.action(MenuCommand::zoomToFit)->trigger();
    // Fitting is the absence of a scale, not a scale of 1, so the optional must be empty. The pan
    // has to be cleared with it, or the fitted image would stay shifted by the old offset.
    EXPECT_FALSE(m.zoom.scale().has_value());
    EXPECT_EQ(m.zoom.pan(), QSizeF(0, 0));
}

TEST(MenuBar, TheDebugMenuFollowsItsSettingWithoutARestart) {
    Menus m;
    EXPECT_FALSE(m.bar->isDebugMenuShown());
    EXPECT_FALSE(m.action(MenuCommand::effectsPackEditor)->isVisible()) << "its shortcut does nothing either";
    struct Case {
        QVariant stored;
        bool shown;
    };
    // Only the boolean true and the text "true" show the menu; the text "yes" and the number 1 do
    // not, so this is stricter than QVariant's own conversion to bool. One fixture serves all the
    // cases, which makes the menu appear, go, appear again and go again without being rebuilt.
    for (const Case& c : {Case{true, true}, Case{false, false}, Case{QStringLiteral("true"), true},
                          Case{QStringLiteral("yes"), false}, Case{1, false}}) {
        m.defaults.setValue(debugMenuEnabledKey.name, c.stored);
        test::widgetsApp().processEvents();
        EXPECT_EQ(m.bar->isDebugMenuShown(), c.shown) << c.stored.toString().toStdString();
        EXPECT_EQ(m.action(MenuCommand::forceCrash)->isVisible(), c.shown);
    }
}

TEST(MenuBar, HelpOpensTheConfiguredWebAddressesOnly) {
    Menus m;
    m.settings->setValue(manualURLKey, "https://help.example.org/pluff-docs");
    m.settings->setValue(forumURLKey, "https://talk.example.org/c/pluff/70");
    m.settings->setValue(websiteURLKey, "https://example.org");
    for (MenuCommand command : {MenuCommand::manual, MenuCommand::forum, MenuCommand::website}) m.action(command)->trigger();
    EXPECT_EQ(m.opened, (std::vector<QUrl>{QUrl("https://help.example.org/pluff-docs"),
                                           QUrl("https://talk.example.org/c/pluff/70"), QUrl("https://example.org")}));
    EXPECT_TRUE(m.action(MenuCommand::manual)->shortcuts().contains(QKeySequence(Qt::Key_F1)));

    m.opened.clear();
    // The address is read from the settings on each trigger, so no refresh is needed between the
    // rounds. None of these is passed on to openURL.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", ""}) {
        m.settings->setValue(manualURLKey, address);
        m.action(MenuCommand::manual)->trigger();
    }
    EXPECT_TRUE(m.opened.empty());

    m.settings->remove(manualURLKey);
    m.settings->remove(forumURLKey);
    // With the keys removed, the functions fall back to built-in addresses. The checks compare
    // only the end of the path and leave the host open.
    EXPECT_TRUE(QUrl(manualURL(*m.settings)).path().endsWith("/pluff-docs"));
    EXPECT_TRUE(QUrl(forumURL(*m.settings)).path().endsWith("/c/pluff/70"));
    EXPECT_TRUE(isWebPageLink(QUrl(manualURL(*m.settings))));

    m.action(MenuCommand::showMainWindow)->trigger();
    EXPECT_EQ(m.mainWindowRequests, 1);
}

TEST(MenuBar, TheMainWindowsBarWorksOnItsHistoryAndOpensTheSettingsOnTheirStoredTab) {
    Menus m;
    // Built from the model alone, with no defaults passed in, so the settings tab below is stored
    // in and read from UserDefaults::shared(). The window also has its own bar and history,
    // separate from the fixture's `bar` and `history`.
    MainWindow window(m.model.get());
    auto* bar = qobject_cast<MenuBar*>(window.menuBar());
    ASSERT_TRUE(bar);
    window.editHistory()->registerUndo([] {}, "Rotate");
    bar->refresh();
    EXPECT_EQ(bar->action(MenuCommand::undo)->text(), "Undo Rotate");

    int opened = 0;
    // Counts the requests and returns no window, so the test can look at the stored tab without
    // opening the settings.
    AppSettings::setOpener([&]() -> QWidget* {
        ++opened;
        return nullptr;
    });
    // A usable tab is kept, while "presets" and "bogus" are replaced by "general". The replacement
    // is written back to the defaults, which is where the check reads it.
    for (auto [stored, shown] : {std::pair{"variables", "variables"}, std::pair{"presets", "general"},
                                 std::pair{"bogus", "general"}}) {
        UserDefaults::shared().setValue(preferencesTabKey, stored);
        bar->action(MenuCommand::settings)->trigger();
        EXPECT_EQ(UserDefaults::shared().value(preferencesTabKey).toString(), shown);
    }
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(bar->action(MenuCommand::settings)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The opener and the shared defaults outlast this test. The opener also refers to the local
    // counter, so it must be cleared before that goes out of scope.
    AppSettings::setOpener({});
    UserDefaults::shared().remove(preferencesTabKey);
}

TEST(MenuBar, TheDeleteKeyDeletesTheRedactEditorsSelectedMarkUndoably) {
    Menus m;
    MainWindow::Parts parts;
    parts.model = m.model.get();
    parts.defaults = &m.defaults;
    MainWindow window(parts);
    auto* bar = qobject_cast<MenuBar*>(window.menuBar());
    ASSERT_TRUE(bar);
    window.show();
    auto items = m.addItems(2);
    m.model->select(items[0]);
    test::widgetsApp().processEvents();
    QTest::mouseClick(window.preview()->hud()->highlighterButton(), Qt::LeftButton);
    // The editor state is one object for the whole process, so the test has to close it again
    // before it ends or later tests would find an editor open.
    RedactEditorState& editor = RedactEditorState::shared();
    ASSERT_TRUE(editor.editing());
    RedactRegion drawn;
    drawn.rect = Rect(0.1, 0.1, 0.3, 0.1);
    items[0]->setRedactions({drawn}, 0);
    // The selection is held by the region's id, which the copy stored in the item shares with
    // `drawn`.
    editor.setSelection(drawn.id);
    // The mark stays the same in both rounds and only the mode changes, so the title must come
    // from the settings. The redact mode comes last, which is why the undo name below is "Delete
    // Redaction".
    for (auto [mode, title] : {std::pair{RedactMode::highlight, "Delete Highlight"}, std::pair{RedactMode::redact, "Delete Redaction"}}) {
        ProcessParams settings;
        settings.redact.mode = mode;
        settings.redact.enabled = true;
        SettingsText(*m.settings).store(settings);
        // store() writes straight to the settings object, so listeners on the defaults hear of it
        // only through this call.
        m.defaults.announce(SettingsText::settingsKey);
        test::widgetsApp().processEvents();
        EXPECT_EQ(bar->action(MenuCommand::deleteItem)->text(), title);
    }
    EXPECT_FALSE(bar->action(MenuCommand::beforeAfter)->isEnabled()) << "the redact editor is open";
    bar->action(MenuCommand::deleteItem)->trigger();
    EXPECT_TRUE(items[0]->redactions().empty());
    EXPECT_EQ(m.model->items().size(), 2u) << "no image removed";
    EXPECT_EQ(window.editHistory()->undoActionName(), "Delete Redaction");
    window.editHistory()->undo();
    EXPECT_EQ(items[0]->redactions().size(), 1u);

    // The editor is still open here. The title therefore depends on a selected mark, not on
    // whether the editor shows.
    editor.setSelection(std::nullopt);
    bar->refresh();
    EXPECT_EQ(bar->action(MenuCommand::deleteItem)->text(), "Remove Image") << "open without a selected mark";
    // The redact editor is closed before the crop editor opens, so the disabled split can be put
    // down to the crop editor alone.
    editor.setEditing(false);
    PreviewCropEditorState::shared().setEditing(true);
    bar->refresh();
    EXPECT_FALSE(bar->action(MenuCommand::beforeAfter)->isEnabled()) << "the crop editor is open";
    EXPECT_TRUE(bar->action(MenuCommand::zoomIn)->isEnabled());
    PreviewCropEditorState::shared().setEditing(false);
}

TEST(MenuBar, TheMainWindowsCopyItemsUseTheModelsCopies) {
    Menus m;
    MainWindow::Parts parts;
    parts.model = m.model.get();
    parts.defaults = &m.defaults;
    MainWindow window(parts);
    auto* bar = qobject_cast<MenuBar*>(window.menuBar());
    ASSERT_TRUE(bar);
    auto items = m.addItems(1);
    m.model->select(items[0]);
    bar->refresh();
    EXPECT_TRUE(bar->action(MenuCommand::importImages)->isEnabled());
    ASSERT_TRUE(bar->action(MenuCommand::copyPluffed)->isEnabled());
    // This bar is wired to the model's real copy, unlike the fixture's empty callback. The copy is
    // marked as running as soon as trigger() returns, without any events being processed.
    bar->action(MenuCommand::copyPluffed)->trigger();
    EXPECT_TRUE(m.model->copyingCompressed());
    bar->refresh();
    EXPECT_FALSE(bar->action(MenuCommand::copyPluffed)->isEnabled()) << "while the processed copy runs";
    bar->action(MenuCommand::copyOriginal)->trigger();
    EXPECT_FALSE(m.model->copyingCompressed());
    bar->refresh();
    EXPECT_TRUE(bar->action(MenuCommand::copyPluffed)->isEnabled()) << "a copy of the original ends it at once";
    // Keeps the event loop going while the window and the model still exist, so that events left
    // over from the two copies can be delivered to them.
    test::runEventsFor(std::chrono::milliseconds(200));
}

TEST(MenuBar, ScreenshotsOfEachMenu) {
    test::widgetsApp();
    UserDefaults themeDefaults(std::make_shared<QSettings>(
        QString::fromStdString((test::scratchHome() / "menu-theme.conf").string()), QSettings::NativeFormat));
    PluffState state(themeDefaults, nullptr);
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        // The theme is stored before the fixture is built, so its window and menus are created
        // under the right palette. It goes through a settings file of its own, apart from the
        // fixture's.
        storeInterfaceTheme(themeDefaults, theme);
        Menus m(true);
        m.addItems(3);
        m.model->selectAll();
        m.defaults.setValue(debugMenuEnabledKey.name, true);
        m.history->registerUndo([] {}, "Change Width");
        m.showActive();
        m.window.setFocus();
        m.bar->refresh();
        for (QMenu* menu : {m.bar->fileMenu(), m.bar->editMenu(), m.bar->viewMenu(), m.bar->debugMenu(),
                            m.bar->windowMenu(), m.bar->helpMenu()}) {
            // popup() returns at once, whereas exec() would block the test until the menu was
            // closed.
            menu->popup(m.window.mapToGlobal(QPoint(10, 30)));
            test::widgetsApp().processEvents();
            // The ampersand marks the mnemonic in a menu title and is dropped from the file name,
            // so "&File" would give a name starting with "menu-file-".
            test::saveScreenshot(*menu, "menu-" + menu->title().remove('&').toLower().toStdString() + "-" +
                                            std::string(rawValue(theme)));
            // Drawn in the theme asked for, with its items' titles showing.
            const QImage shown = test::picture(*menu);
            // A single pixel at mid-width, four rows above the bottom edge, below the items' text.
            // In a picture of 200 by 300 it is at (100, 296), and it gives the background's shade.
            const QRect ground(shown.width() / 2, shown.height() - 4, 1, 1);
            EXPECT_EQ(test::drawnDark(shown, ground), theme == InterfaceTheme::dark)
                << menu->title().toStdString() << " " << test::greyAt(shown, ground);
            // A blank menu has nearly one shade throughout, so a wide spread of greys shows that
            // text was drawn against the ground.
            EXPECT_GT(test::greySpread(shown, shown.rect()), 80) << menu->title().toStdString();
            menu->hide();
        }
        test::saveScreenshot(m.window, "menu-bar-" + std::string(rawValue(theme)));
        EXPECT_EQ(m.action(MenuCommand::deleteItem)->text(), "Remove 3 Images");
    }
    // The palette belongs to the whole application, and without this reset the dark theme of the
    // last round would carry over into later tests.
    QApplication::setPalette(QPalette());
}

TEST(DebugModel, CountsTheQueuesOperationsAndFollowsThem) {
    test::widgetsApp();
    OperationQueue queue(1, QualityOfService::utility);
    // Suspending the queue keeps the operations waiting, so the counts of 2 and then 3 are exact
    // and do not depend on how fast the work would run.
    queue.setSuspended(true);
    queue.addOperation([] {});
    queue.addOperation([] {});
    // Made after two operations were added, so it has to read the current count itself instead of
    // relying on later changes. It is declared after the queue and so is destroyed before it.
    DebugModel model(queue);
    EXPECT_EQ(model.operations(), 2) << "the count when made";
    queue.addOperation([] {});
    EXPECT_TRUE(test::runEventsUntil([&] { return model.operations() == 3; }));
    queue.setSuspended(false);
    EXPECT_TRUE(test::runEventsUntil([&] { return model.operations() == 0; }));
    // Three operations have finished by now and this is still 0, because the number rises through
    // raiseOperationsRun() and not by watching the queue.
    EXPECT_EQ(model.operationsRun(), 0);
    model.raiseOperationsRun();
    model.raiseOperationsRun();
    EXPECT_EQ(model.operationsRun(), 2);
}

} // namespace
} // namespace pluff

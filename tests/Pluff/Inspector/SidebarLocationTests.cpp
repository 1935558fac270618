// The Location section offscreen: its rows, its destination menu, what its controls store, and
// screenshots.

#include "Pluff/Inspector/Widgets/SidebarLocation.h"

#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Export/FileManager.h"
#include "Pluff/Export/FilePanels.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace pluff {
namespace {

// Several passes, because handling one event can post others, such as a new layout. It does not
// wait for time to pass; where a result may take longer the tests use runEventsUntil.
void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

// Opens no dialog and counts the requests for a folder. The completion is dropped uncalled, so a
// request never yields a folder and the settings stay as they were.
struct NoPanels final : FilePanelHost {
    int folderPanels = 0;
    void chooseFolder(const std::string&, const std::string&, const fs::path&, LocationCompletion) override {
        ++folderPanels;
    }
    void chooseSaveFile(const std::string&, const std::string&, const std::string&, LocationCompletion) override {}
    void confirmReplace(const std::string&, const std::string&, std::function<void(ReplaceAnswer)>) override {}
};

// Keeps the tests from opening anything on the desktop.
struct NoFileManager final : FileManager {
    void openFolder(const fs::path&) override {}
    void revealFiles(const std::vector<fs::path>&) override {}
};

// Everything a Location section needs, on one shared QSettings, so a change made through the
// fixture and one made through a control meet in the same store. The order of the members matters:
// each one is built from those above it, and the model, declared last, is destroyed first.
// Sections and windows get plain pointers into the fixture and must be gone before it.
struct LocationFixture {
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    UserDefaults defaults{settings};
    ExportFolderHistory history{*settings};
    // The callback answers true for each path without looking at the disk.
    FolderAccessStore access{*settings, [](const fs::path&) { return true; }};
    NoPanels panels;
    // Called on the spot, because the options have to be filled in before the model is made. It
    // reads `dir` and `settings`, so it has to stay below them.
    std::unique_ptr<Model> model = [this] {
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        return std::make_unique<Model>(std::move(options));
    }();

    // The pointers lead to the fixture's own members, so sections made from separate calls still
    // share history and settings; only the file manager is new each time.
    ImageListExportOptions::Parts parts() {
        ImageListExportOptions::Parts p;
        p.defaults = &defaults;
        p.history = &history;
        p.panelHost = &panels;
        p.access = &access;
        p.fileManager = std::make_shared<NoFileManager>();
        return p;
    }
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    // Changes the export part alone and writes the rest back as it was read. Values outside it,
    // such as the compression format, need a full read and store.
    void edit(const std::function<void(ExportParams&)>& change) {
        ProcessParams value = stored();
        change(value.exportParams);
        storeSettings(defaults, value);
    }
    fs::path folder(const std::string& relative) {
        const fs::path path = dir / relative;
        fs::create_directories(path);
        return path;
    }
    // The main window on the fixture's model and settings, its Location section expanded.
    std::unique_ptr<MainWindow> mainWindow() {
        // Stored before the window is made, so that the section is already open when the tests
        // look for its controls.
        defaults.setValue(inspectorSectionExpandedKey("Location"), true);
        MainWindow::Parts parts;
        parts.model = model.get();
        parts.defaults = &defaults;
        auto window = std::make_unique<MainWindow>(parts);
        window->resize(1200, 760);
        window->show();
        return window;
    }
    // Gives the window's inspector `width` and waits until it has it.
    static ::testing::AssertionResult setInspectorWidth(MainWindow& window, int width) {
        // The new width takes effect only when the layout runs, so events are handled until the
        // column reports it. On failure the message gives the width it stayed at.
        window.inspectorColumn()->setFixedWidth(width);
        if (test::runEventsUntil([&] { return window.inspectorColumn()->width() == width; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the inspector stays " << window.inspectorColumn()->width() << " wide";
    }
    void addItem(const fs::path& original) {
        auto item = Item::make(VolatileFileURL::makeForSource(original));
        // Gives the item's temporary file some content; nothing is written to `original`, whose
        // path serves for its name and folder.
        test::writeFile(item->volatileURL()->tmpURL(), "x");
        model->enqueueImportedItem(item);
        // Flushed at once, so the tests need not wait for the queued item to be taken in.
        model->flushImportedItems();
    }
};

// Turns a menu into text, so that one comparison covers order, separators, check marks and
// submenus. A separator becomes "—", a checked entry gets "✓ " in front, and one with a submenu
// gets " ▸" behind, as in "Recent Folders ▸".
QStringList titles(QMenu* menu) {
    QStringList list;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) list << "—";
        else list << (action->isChecked() ? "✓ " : "") + action->text() + (action->menu() ? " ▸" : "");
    }
    return list;
}

// The first submenu, or null without one; in the destination menu that is "Recent Folders".
QMenu* submenu(QMenu* menu) {
    for (QAction* action : menu->actions())
        if (action->menu()) return action->menu();
    return nullptr;
}

TEST(SidebarLocation, CollapsedAtFirstAndFreshSettingsOfferOnlyTheOriginalsFolder) {
    LocationFixture f;
    SidebarLocation location(f.model.get(), nullptr, f.parts());
    EXPECT_EQ(location.expansionKey(), inspectorSectionExpandedKey("Location"));
    EXPECT_FALSE(location.isExpanded());
    ImageListExportOptions* options = location.options();
    EXPECT_EQ(options->destinationButton()->title(), "Choose Folder");
    // The preview's parent is what gets hidden, so that is what is asked. isHidden() reads the
    // widget's own flag; isVisible() would be false for everything here, as the section is never
    // shown.
    EXPECT_TRUE(options->pathPreview()->parentWidget()->isHidden()) << "empty template: no preview";
    EXPECT_TRUE(options->replaceWarning()->parentWidget()->isHidden());

    // Built without a parent, so the unique_ptr owns it.
    std::unique_ptr<QMenu> menu(options->buildMenu(nullptr));
    EXPECT_EQ(titles(menu.get()), (QStringList{"Same Folder as Original", "Choose New Folder…"}));
    // Asks the panel host once; the host never answers, so no folder gets chosen.
    menu->actions()[1]->trigger();
    settle();
    EXPECT_EQ(f.panels.folderPanels, 1);
    menu->actions()[0]->trigger();
    settle();
    // One pick writes two fields: it selects the originals' folder and also turns exporting on.
    EXPECT_TRUE(f.stored().exportParams.saveToOriginalFolder);
    EXPECT_TRUE(f.stored().exportParams.enabled);
    EXPECT_EQ(options->destinationButton()->title(), "Same Folder as Original") << "follows the settings";
}

TEST(SidebarLocation, RecentFoldersMenu) {
    LocationFixture f;
    const fs::path out = f.folder("Pictures/Out"), older = f.folder("Pictures/Older");
    // The newest record is listed first, so "Out", recorded last, comes before "Older".
    f.history.record(makeBookmark(older));
    f.history.record(makeBookmark(out));
    f.edit([&](ExportParams& e) { e.exportFolderBookmark = makeBookmark(out); });
    SidebarLocation location(f.model.get(), nullptr, f.parts());
    std::unique_ptr<QMenu> menu(location.options()->buildMenu(nullptr));
    // Once there are recent folders, "Choose New Folder…" moves from the top level into the
    // submenu.
    EXPECT_EQ(titles(menu.get()), (QStringList{"Same Folder as Original", "Recent Folders ▸"}));
    EXPECT_EQ(titles(submenu(menu.get())),
              (QStringList{"Choose New Folder…", "—", "✓ Pictures / Out", "Pictures / Older", "—",
                           "Show in File Manager", "Clear Recents"}));

    // Separators count as actions: 0 is "Choose New Folder…", 1 a separator, 2 "Out" and 3
    // "Older".
    submenu(menu.get())->actions()[3]->trigger(); // the older folder
    settle();
    EXPECT_EQ(f.stored().exportParams.exportFolderBookmark, makeBookmark(older));
    // The title is made of the last two parts of the path, so the scratch directory in front of
    // them does not show.
    EXPECT_EQ(location.options()->destinationButton()->title(), "Pictures / Older");

    f.edit([](ExportParams& e) { e.saveToOriginalFolder = true; });
    // A menu shows the state at the time it was built, so a new one is needed after the edit.
    // "Older" now leads the list, because choosing it made it the most recent.
    menu.reset(location.options()->buildMenu(nullptr));
    EXPECT_EQ(titles(submenu(menu.get())),
              (QStringList{"Choose New Folder…", "—", "Pictures / Older", "Pictures / Out", "—", "Clear Recents"}))
        << "beside the originals: no folder checked and nothing to show";
}

TEST(SidebarLocation, ControlsWriteTheStoredSettingsAndTheWarningCountsOriginals) {
    LocationFixture f;
    const fs::path originals = f.folder("Shoot");
    f.addItem(originals / "A.JPG");
    f.addItem(originals / "b.jpg");
    f.addItem(originals / "c.png");
    f.edit([](ExportParams& e) { e.saveToOriginalFolder = true; });
    // The format lies outside the export part, so edit() cannot reach it.
    ProcessParams jpeg = f.stored();
    jpeg.compression.format = CompressionFormat::jpeg;
    storeSettings(f.defaults, jpeg);
    SidebarLocation location(f.model.get(), nullptr, f.parts());
    ImageListExportOptions* options = location.options();
    EXPECT_TRUE(options->replaceWarning()->parentWidget()->isHidden()) << "overwrite off";

    options->replaceBox()->click();
    EXPECT_TRUE(f.stored().exportParams.overwrite);
    EXPECT_FALSE(options->replaceWarning()->parentWidget()->isHidden());
    // Three items but two replacements: A.JPG and b.jpg keep their names as JPEG, the upper-case
    // extension included, while c.png gets another extension and leaves its original alone.
    EXPECT_EQ(options->replaceWarningText()->text(), "Replaces 2 originals");

    // Emitted by hand in place of typing. The store keeps the tag as written; only the preview
    // below puts the year in.
    emit options->subfolderField()->templateEdited("Web/{{year}}");
    EXPECT_EQ(f.stored().exportParams.subfolderTemplate, "Web/{{year}}");
    EXPECT_TRUE(options->replaceWarning()->parentWidget()->isHidden()) << "into a subfolder: nothing replaced";
    const QString year = QString::number(QDate::currentDate().year());
    // Only the end is compared, since the start depends on the scratch directory. " / " joins the
    // parent to the chosen folder, and " > " leads into each subfolder.
    EXPECT_TRUE(options->pathPreview()->text().endsWith(" / Shoot > Web > " + year))
        << options->pathPreview()->text().toStdString();

    // Added while the warning is hidden. Clearing the subfolder brings the warning back, and it
    // must count d.jpg as well.
    f.addItem(originals / "d.jpg");
    settle();
    emit options->subfolderField()->templateEdited("");
    EXPECT_EQ(options->replaceWarningText()->text(), "Replaces 3 originals") << "follows the items";
}

// Whether the destination menu's title is drawn whole: the button shows it unshortened, and the
// ink left of the chevron spans about the title's full width.
::testing::AssertionResult destinationShownWhole(const QImage& shown, const QWidget& window,
                                                 const DestinationMenuButton& button) {
    const QFontMetrics metrics = button.fontMetrics();
    // 21 logical pixels kept free at the right. In a button 200 wide the title area runs from x 6
    // to 179, and the title has to fit into 200 - 8 - 21 = 171.
    const int chevron = 8 + 9 + 4;
    const QRect titleArea = test::areaOf(shown, window, button, QRectF(6, 3, button.width() - 6 - chevron, button.height() - 6));
    // The picture is measured in device pixels and font metrics are logical, so the advance is
    // scaled before the two are compared.
    const double advance = metrics.horizontalAdvance(button.title()) * shown.devicePixelRatio();
    const QRect ink = test::inkBounds(shown, titleArea);
    // Asks for the unshortened text and also works out from the font that it fits, so a button
    // that reports its full title but is too narrow still fails.
    if (button.shownTitle() != button.title() || !test::fitsWhole(metrics, button.title(), button.width() - 8 - chevron))
        return ::testing::AssertionFailure() << "shown as " << button.shownTitle().toStdString();
    // Ink and advance differ a little even for a whole title, because glyphs have blank space at
    // their sides; 6 logical pixels are allowed for that.
    if (std::abs(ink.width() - advance) > 6 * shown.devicePixelRatio())
        return ::testing::AssertionFailure() << "ink " << ink.width() << " wide for a title of " << advance;
    // Ink lower than a capital letter means the top or bottom of the text is missing, which the
    // width alone would not show.
    if (ink.height() < metrics.capHeight() * shown.devicePixelRatio())
        return ::testing::AssertionFailure() << "ink " << ink.height() << " high: the button is cut off";
    return ::testing::AssertionSuccess();
}

TEST(SidebarLocation, Screenshots) {
    for (const bool dark : {false, true}) {
        // New for each palette, so the second pass does not start from the settings and items the
        // first one left.
        LocationFixture f;
        const fs::path out = f.folder("Pictures/Out");
        f.history.record(makeBookmark(out));
        f.edit([&](ExportParams& e) {
            e.exportFolderBookmark = makeBookmark(out);
            e.subfolderTemplate = "Web";
            e.overwrite = true;
        });
        f.addItem(f.folder("Trips") / "Harbour.jpg");
        f.defaults.setValue(inspectorSectionExpandedKey("Location"), true);
        // Declared after the fixture and therefore destroyed before it, along with the section,
        // which the layout makes its child.
        QWidget window;
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* location = new SidebarLocation(f.model.get(), nullptr, f.parts());
        layout->addWidget(location);
        // Takes the spare height, so the section keeps to the top and the corner measured below is
        // bare background.
        layout->addStretch();
        window.resize(320, 260);
        window.show();
        settle();
        EXPECT_EQ(location->options()->pathPreview()->text(), "Saves to Pictures / Out > Web");
        test::saveScreenshot(window, dark ? "location-section-dark" : "location-section-light");
        // In the palette asked for, with the folder's name, the subfolder template, the preview
        // and the checked box drawn.
        ImageListExportOptions& options = *location->options();
        const QImage shown = test::picture(window);
        const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
        EXPECT_EQ(test::drawnDark(shown, corner), dark) << test::greyAt(shown, corner);
        for (QWidget* part : std::initializer_list<QWidget*>{options.destinationButton(), options.subfolderField(),
                                                              options.pathPreview(), options.replaceBox()})
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *part)), 80) << part->objectName().toStdString();
        EXPECT_TRUE(destinationShownWhole(shown, window, *options.destinationButton()));

        // Beside the originals with two images that replace their originals.
        f.addItem(f.folder("Trips") / "Harbour2.jpg");
        // The warning needs all of these together: overwriting, still on from above, the
        // originals' folder, no subfolder, and a format that keeps the .jpg names.
        f.edit([](ExportParams& e) {
            e.saveToOriginalFolder = true;
            e.subfolderTemplate.clear();
        });
        ProcessParams jpeg = f.stored();
        jpeg.compression.format = CompressionFormat::jpeg;
        storeSettings(f.defaults, jpeg);
        settle();
        EXPECT_EQ(location->options()->replaceWarningText()->text(), "Replaces 2 originals");
        test::saveScreenshot(window, dark ? "location-replaces-dark" : "location-replaces-light");
        // The warning in orange, and the destination's whole name: beside "Save To" where the row
        // is wide enough, above the menu, which takes the row's width, where it is not.
        const QImage replaces = test::picture(window);
        // Letters cover only a small part of their area, so 3 percent of pixels near the orange is
        // enough.
        EXPECT_GT(test::shareNear(replaces, test::areaOf(replaces, window, *options.replaceWarningText()), QColor(255, 149, 0), 50), 0.03);
        EXPECT_EQ(options.destinationButton()->title(), "Same Folder as Original");
        for (const int width : {440, 320, 280}) {
            window.resize(width, 260);
            settle();
            const std::string name = "location-same-folder-" + std::to_string(width) + (dark ? "-dark" : "-light");
            test::saveScreenshot(window, name);
            const QImage narrow = test::picture(window);
            // The row is side by side at 440 and stacked at 320 and 280; 400 merely lies between
            // the tested widths.
            EXPECT_EQ(options.destinationRow()->isStacked(), width < 400) << width;
            EXPECT_TRUE(destinationShownWhole(narrow, window, *options.destinationButton())) << width;
            const QRect title = test::areaOf(narrow, window, *options.destinationRow()->label());
            EXPECT_GT(test::greySpread(narrow, title), 60) << "Save To is drawn at " << width;
        }
        window.resize(320, 260);

        // The window is the menu's parent and deletes it in the end.
        QMenu* menu = location->options()->buildMenu(&window);
        menu->popup(location->mapToGlobal(QPoint(100, 60)));
        settle();
        QMenu* recent = submenu(menu);
        ASSERT_TRUE(recent);
        // Placed by hand at the right edge of the first menu, since no pointer hovers over the
        // entry to open it. popup() returns at once, where exec() would block the test.
        recent->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
        settle();
        test::saveScreenshot(*recent, dark ? "location-recent-menu-dark" : "location-recent-menu-light");
        // Each item's title is drawn on its line.
        const QImage items = test::picture(*recent);
        for (QAction* action : recent->actions()) {
            if (action->isSeparator()) continue;
            const QRect line = recent->actionGeometry(action);
            // Half of the text's width is enough to tell a drawn title from an empty line. The
            // line's rectangle is logical and is scaled to the picture's pixels first.
            EXPECT_GT(test::inkBounds(items, QRect(line.topLeft() * items.devicePixelRatio(), line.size() * items.devicePixelRatio())).width(),
                      recent->fontMetrics().horizontalAdvance(action->text()) / 2 * items.devicePixelRatio())
                << action->text().toStdString();
        }
        recent->close();
        menu->close();
    }
}

// In the main window's inspector at its narrowest and widest, the destination's name is drawn whole.
TEST(SidebarLocation, TheInspectorShowsTheWholeDestinationAtEveryWidth) {
    LocationFixture f;
    f.edit([](ExportParams& e) { e.saveToOriginalFolder = true; });
    // The window uses the fixture's model and settings through plain pointers; as it is declared
    // later, it goes first.
    const auto shownWindow = f.mainWindow();
    MainWindow& window = *shownWindow;
    settle();
    // The window builds its own section, so the button is looked up by type.
    auto* button = window.inspectorColumn()->findChild<DestinationMenuButton*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->title(), "Same Folder as Original");
    for (const int width : {MainWindow::inspectorMinimumWidth, MainWindow::inspectorMaximumWidth}) {
        ASSERT_TRUE(LocationFixture::setInspectorWidth(window, width));
        // The Location section scrolled into view.
        button->parentWidget()->setFocus();
        // Each scroll area is asked in turn; one that does not contain the button ignores the
        // call.
        for (QScrollArea* scroll : window.inspectorColumn()->findChildren<QScrollArea*>()) scroll->ensureWidgetVisible(button);
        test::saveScreenshot(window, "inspector-location-" + std::to_string(width));
        const QImage shown = test::picture(window);
        // Stops here if any part of the button is scrolled out or covered, as the ink measured
        // next would then say nothing about the title.
        ASSERT_TRUE(button->visibleRegion().boundingRect().contains(button->rect())) << width;
        EXPECT_TRUE(destinationShownWhole(shown, window, *button)) << width;
    }
}

// regression: choosing "Same Folder as Original" put "Save To" above the menu and moved every row
// below it down; which destination is chosen no longer moves anything.
TEST(SidebarLocation, ChoosingADestinationMovesNoRow) {
    LocationFixture f;
    const auto shownWindow = f.mainWindow();
    MainWindow& window = *shownWindow;
    auto* options = window.inspectorColumn()->findChild<ImageListExportOptions*>();
    ASSERT_TRUE(options);
    for (const int width : {MainWindow::inspectorMinimumWidth, MainWindow::inspectorIdealWidth, MainWindow::inspectorMaximumWidth}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(LocationFixture::setInspectorWidth(window, width));
        // Places and sizes of three widgets relative to the options widget, so scrolling the
        // inspector does not change them.
        struct Rows {
            QRect title, menu, subfolder;
            bool operator==(const Rows&) const = default;
        };
        // Once the section has laid its rows out for the new width and destination.
        const auto rows = [&] {
            test::settleLayout(window);
            // Measured only when the height matches the size hint, since positions taken earlier
            // could belong to the previous layout. EXPECT rather than ASSERT, because the lambda
            // returns a value and ASSERT only works in functions that return void.
            EXPECT_TRUE(test::runEventsUntil([&] { return options->height() == options->sizeHint().height(); }));
            const auto at = [&](QWidget* w) { return QRect(w->mapTo(options, QPoint()), w->size()); };
            return Rows{at(options->destinationRow()->label()), at(options->destinationButton()),
                        at(options->subfolderField())};
        };
        // The pass before ended with the originals' folder chosen. Without this reset, both
        // measurements would be of the same state and would agree whatever the layout does.
        f.edit([](ExportParams& e) { e.saveToOriginalFolder = false; });
        const Rows chooseFolder = rows();
        QMenu* menu = options->buildMenu(&window);
        menu->actions().front()->trigger(); // "Same Folder as Original"
        // Waits for the choice to reach the store, so the second measurement cannot be taken in
        // the old state.
        ASSERT_TRUE(test::runEventsUntil([&] { return f.stored().exportParams.saveToOriginalFolder; }));
        EXPECT_EQ(options->destinationButton()->title(), "Same Folder as Original");
        const Rows sameFolder = rows();
        for (QScrollArea* scroll : window.inspectorColumn()->findChildren<QScrollArea*>())
            scroll->ensureWidgetVisible(options->destinationButton());
        test::saveScreenshot(window, "location-same-folder-in-window-" + std::to_string(width));
        // Compared one by one, so that a failure names the row that moved; QRect equality covers
        // size as well as position.
        EXPECT_EQ(sameFolder.title, chooseFolder.title);
        EXPECT_EQ(sameFolder.menu, chooseFolder.menu);
        EXPECT_EQ(sameFolder.subfolder, chooseFolder.subfolder);
        EXPECT_TRUE(destinationShownWhole(test::picture(window), window, *options->destinationButton()));
        // The window would keep the menu until the end of the test; deleting it here leaves none
        // behind for the next width.
        delete menu;
    }
}

} // namespace
} // namespace pluff

// The Location section offscreen: its rows, its destination menu, what its controls store, and
// screenshots.

#include "Pluff/Inspector/Widgets/SidebarLocation.h"

#include "Pluff/Export/FileManager.h"
#include "Pluff/Export/FilePanels.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace pluff {
namespace {

void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

struct NoPanels final : FilePanelHost {
    int folderPanels = 0;
    void chooseFolder(const std::string&, const std::string&, const fs::path&, LocationCompletion) override {
        ++folderPanels;
    }
    void chooseSaveFile(const std::string&, const std::string&, const std::string&, LocationCompletion) override {}
    void confirmReplace(const std::string&, const std::string&, std::function<void(ReplaceAnswer)>) override {}
};

struct NoFileManager final : FileManager {
    void openFolder(const fs::path&) override {}
    void revealFiles(const std::vector<fs::path>&) override {}
};

struct LocationFixture {
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    UserDefaults defaults{settings};
    ExportFolderHistory history{*settings};
    FolderAccessStore access{*settings, [](const fs::path&) { return true; }};
    NoPanels panels;
    std::unique_ptr<Model> model = [this] {
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        return std::make_unique<Model>(std::move(options));
    }();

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
    void addItem(const fs::path& original) {
        auto item = Item::make(VolatileFileURL::makeForSource(original));
        test::writeFile(item->volatileURL()->tmpURL(), "x");
        model->enqueueImportedItem(item);
        model->flushImportedItems();
    }
};

QStringList titles(QMenu* menu) {
    QStringList list;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) list << "—";
        else list << (action->isChecked() ? "✓ " : "") + action->text() + (action->menu() ? " ▸" : "");
    }
    return list;
}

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
    EXPECT_TRUE(options->pathPreview()->parentWidget()->isHidden()) << "empty template: no preview";
    EXPECT_TRUE(options->replaceWarning()->parentWidget()->isHidden());

    std::unique_ptr<QMenu> menu(options->buildMenu(nullptr));
    EXPECT_EQ(titles(menu.get()), (QStringList{"Same Folder as Original", "Choose New Folder…"}));
    menu->actions()[1]->trigger();
    settle();
    EXPECT_EQ(f.panels.folderPanels, 1);
    menu->actions()[0]->trigger();
    settle();
    EXPECT_TRUE(f.stored().exportParams.saveToOriginalFolder);
    EXPECT_TRUE(f.stored().exportParams.enabled);
    EXPECT_EQ(options->destinationButton()->title(), "Same Folder as Original") << "follows the settings";
}

TEST(SidebarLocation, RecentFoldersMenu) {
    LocationFixture f;
    const fs::path out = f.folder("Pictures/Out"), older = f.folder("Pictures/Older");
    f.history.record(makeBookmark(older));
    f.history.record(makeBookmark(out));
    f.edit([&](ExportParams& e) { e.exportFolderBookmark = makeBookmark(out); });
    SidebarLocation location(f.model.get(), nullptr, f.parts());
    std::unique_ptr<QMenu> menu(location.options()->buildMenu(nullptr));
    EXPECT_EQ(titles(menu.get()), (QStringList{"Same Folder as Original", "Recent Folders ▸"}));
    EXPECT_EQ(titles(submenu(menu.get())),
              (QStringList{"Choose New Folder…", "—", "✓ Pictures / Out", "Pictures / Older", "—",
                           "Show in File Manager", "Clear Recents"}));

    submenu(menu.get())->actions()[3]->trigger(); // the older folder
    settle();
    EXPECT_EQ(f.stored().exportParams.exportFolderBookmark, makeBookmark(older));
    EXPECT_EQ(location.options()->destinationButton()->title(), "Pictures / Older");

    f.edit([](ExportParams& e) { e.saveToOriginalFolder = true; });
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
    ProcessParams jpeg = f.stored();
    jpeg.compression.format = CompressionFormat::jpeg;
    storeSettings(f.defaults, jpeg);
    SidebarLocation location(f.model.get(), nullptr, f.parts());
    ImageListExportOptions* options = location.options();
    EXPECT_TRUE(options->replaceWarning()->parentWidget()->isHidden()) << "overwrite off";

    options->replaceBox()->click();
    EXPECT_TRUE(f.stored().exportParams.overwrite);
    EXPECT_FALSE(options->replaceWarning()->parentWidget()->isHidden());
    EXPECT_EQ(options->replaceWarningText()->text(), "Replaces 2 originals");

    emit options->subfolderField()->templateEdited("Web/{{year}}");
    EXPECT_EQ(f.stored().exportParams.subfolderTemplate, "Web/{{year}}");
    EXPECT_TRUE(options->replaceWarning()->parentWidget()->isHidden()) << "into a subfolder: nothing replaced";
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_TRUE(options->pathPreview()->text().endsWith(" / Shoot > Web > " + year))
        << options->pathPreview()->text().toStdString();

    f.addItem(originals / "d.jpg");
    settle();
    emit options->subfolderField()->templateEdited("");
    EXPECT_EQ(options->replaceWarningText()->text(), "Replaces 3 originals") << "follows the items";
}

TEST(SidebarLocation, Screenshots) {
    for (const bool dark : {false, true}) {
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
        QWidget window;
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* location = new SidebarLocation(f.model.get(), nullptr, f.parts());
        layout->addWidget(location);
        layout->addStretch();
        window.resize(320, 260);
        window.show();
        settle();
        EXPECT_EQ(location->options()->pathPreview()->text(), "Saves to Pictures / Out > Web");
        test::saveScreenshot(window, dark ? "location-section-dark" : "location-section-light");

        // Beside the originals with two images that replace their originals.
        f.addItem(f.folder("Trips") / "Harbour2.jpg");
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

        QMenu* menu = location->options()->buildMenu(&window);
        menu->popup(location->mapToGlobal(QPoint(100, 60)));
        settle();
        if (QMenu* recent = submenu(menu)) {
            recent->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
            settle();
            test::saveScreenshot(*recent, dark ? "location-recent-menu-dark" : "location-recent-menu-light");
            recent->close();
        }
        menu->close();
    }
}

} // namespace
} // namespace pluff

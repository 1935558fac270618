// The destination options without a window: menu entries and titles, the path preview, the
// replace count and what each menu action writes.

#include "Pluff/Export/FileManager.h"
#include "Pluff/Export/FilePanels.h"
#include "Pluff/ImageList/ExportDestinationOptions.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>

namespace fs = std::filesystem;

namespace pluff {
namespace {

using Options = ExportDestinationOptions;
using Kind = Options::FolderAction::Kind;

// Stands in for the folder panel. It answers from a prepared queue, and an empty queue acts like a
// cancelled panel. The save and replace panels do nothing and never call back.
struct FakePanels final : FilePanelHost {
    std::vector<std::optional<fs::path>> answers;
    int folderPanels = 0;
    void chooseFolder(const std::string&, const std::string&, const fs::path&, LocationCompletion done) override {
        ++folderPanels;
        // The answer is copied before its entry is erased, so it stays valid for the callback.
        auto answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        // Called before chooseFolder() returns, so a test can check the result right after
        // perform().
        done(answer);
    }
    void chooseSaveFile(const std::string&, const std::string&, const std::string&, LocationCompletion) override {}
    void confirmReplace(const std::string&, const std::string&, std::function<void(ReplaceAnswer)>) override {}
};

// Records the folders it is asked to open instead of showing them on the desktop.
struct FakeFileManager final : FileManager {
    std::vector<fs::path> opened;
    void openFolder(const fs::path& folder) override { opened.push_back(folder); }
    void revealFiles(const std::vector<fs::path>&) override {}
};

// Makes an item whose working copy exists and holds a single byte. The original is only a path and
// isn't created, so these tests turn on names and folders, never on picture content.
std::shared_ptr<Item> itemFrom(const fs::path& original) {
    auto item = Item::make(VolatileFileURL::makeForSource(original));
    test::writeFile(item->volatileURL()->tmpURL(), "x");
    return item;
}

// Members are built in the order they are declared, and the later ones take the earlier ones by
// reference, so the order matters. The scratch folder comes first because the settings file lies
// in it, and the options come last because they use nearly everything above.
class ExportDestinationOptionsTest : public ::testing::Test {
protected:
    test::ScratchDir scratch;
    std::shared_ptr<QSettings> qsettings = [this] {
        // The core application is set up before the QSettings object is created. The INI file in
        // the scratch folder keeps each test apart from the user's real settings.
        test::coreApp();
        return std::make_shared<QSettings>(QString::fromStdString((scratch / "settings.ini").string()),
                                           QSettings::IniFormat);
    }();
    // The defaults, the history, the access store and the panels all work on one QSettings object,
    // so a write through one of them can be seen by the others.
    UserDefaults defaults{qsettings};
    ExportFolderHistory history{*qsettings};
    // The callback accepts whatever folder it is given, so no access is refused in these tests.
    FolderAccessStore access{*qsettings, [](const fs::path&) { return true; }};
    FakePanels host;
    FilePanels panels{host, *qsettings, access};
    std::shared_ptr<FakeFileManager> files = std::make_shared<FakeFileManager>();
    Options options{defaults, history, panels, files};

    // Creates the folder on disk, since a bookmark to a folder that isn't there doesn't resolve.
    fs::path folder(const std::string& relative) {
        const fs::path path = scratch / relative;
        fs::create_directories(path);
        return path;
    }
    ProcessParams stored() { return loadStoredSettings(defaults); }
    // A failed assertion leaves only this helper; the test that called it runs on.
    void store(const ProcessParams& value) { ASSERT_TRUE(storeSettings(defaults, value)); }
};

TEST_F(ExportDestinationOptionsTest, NothingChosenOffersTheOriginalsFolderAndChooseFolder) {
    const ProcessParams none;
    // The title only asks for a folder here. Neither the default settings nor an empty history
    // provides one.
    EXPECT_EQ(Options::destinationTitle(none), "Choose Folder");
    const auto entries = Options::destinationEntries(none, {});
    ASSERT_EQ(entries.size(), 1u) << "no folder entries: \"Choose New Folder…\" goes to the top level";
    EXPECT_EQ(entries[0].kind, Options::DestinationEntry::Kind::sameFolder);
    EXPECT_EQ(entries[0].title, "Same Folder as Original");
    EXPECT_FALSE(entries[0].isSelected);

    ProcessParams beside;
    beside.exportParams.saveToOriginalFolder = true;
    EXPECT_EQ(Options::destinationTitle(beside), "Same Folder as Original");
    EXPECT_TRUE(Options::destinationEntries(beside, {})[0].isSelected);

    ProcessParams gone;
    // The folder was never created, so the bookmark has nothing to resolve to. The title and the
    // entries must be the same as with no bookmark.
    gone.exportParams.exportFolderBookmark = makeBookmark(scratch / "deleted");
    EXPECT_EQ(Options::destinationTitle(gone), "Choose Folder") << "a folder that does not resolve counts as none";
    EXPECT_EQ(Options::destinationEntries(gone, {}).size(), 1u);
}

// Six recent folders compete for five places, and the current one is the sixth. The list becomes
// F1 to F4 followed by F6, so F5 is the one that gives way.
TEST_F(ExportDestinationOptionsTest, CurrentFolderIsAlwaysListedAndCheckedUnlessBesideOriginals) {
    std::vector<Options::Folder> recents;
    for (int i = 1; i <= 6; ++i) {
        const fs::path path = folder("Pictures/F" + std::to_string(i));
        recents.push_back({makeBookmark(path), path});
    }
    ProcessParams settings;
    settings.exportParams.exportFolderBookmark = recents[5].bookmark; // sixth in the history
    // The title is made of the last two parts of the path, which tells apart folders with equal
    // names.
    EXPECT_EQ(Options::destinationTitle(settings), "Pictures / F6");
    auto entries = Options::destinationEntries(settings, recents);
    ASSERT_EQ(entries.size(), 6u) << "Same Folder, then five folders";
    EXPECT_EQ(entries[5].title, "Pictures / F6") << "the current folder takes the fifth place";
    EXPECT_TRUE(entries[5].isSelected);
    // The current folder also occurs among the recents, but its entry carries the current action,
    // which switches back to it without a new choice.
    EXPECT_EQ(entries[5].action.kind, Kind::current);
    EXPECT_EQ(entries[1].action.kind, Kind::recent);
    EXPECT_EQ(entries[1].action.folder->url, recents[0].url);
    EXPECT_EQ(entries[1].path, standardizedPath(recents[0].url).string());
    for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(entries[i].isSelected) << i;

    // Only the flag changes and the bookmark stays. The check mark moves to the first entry while
    // F6 keeps its place in the list.
    settings.exportParams.saveToOriginalFolder = true;
    entries = Options::destinationEntries(settings, recents);
    EXPECT_TRUE(entries[0].isSelected);
    EXPECT_FALSE(entries[5].isSelected) << "beside the originals: the folder is not checked";
}

TEST_F(ExportDestinationOptionsTest, PathPreview) {
    const fs::path out = folder("Pictures/Out");
    // The bookmark is present in each case below, including those that save beside the original,
    // which must ignore it.
    ProcessParams toFolder;
    toFolder.exportParams.exportFolderBookmark = makeBookmark(out);
    const auto now = std::chrono::system_clock::now();
    const QString year = QString::number(QDate::currentDate().year());
    auto photo = itemFrom(folder("Trips/Rome") / "Photo.jpg");

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Item>> items;
        bool beside;
        std::string subfolder;
        std::optional<QString> preview;
    };
    // Each slash in the template becomes a ">" in the preview, and the base folder shows its last
    // two parts. The key "client" finds the variable "Client", so case doesn't count there. In the
    // last case {{original}} gives "Photo" and the ".." part adds nothing. Without items there is
    // no original folder to name, so the menu's own wording takes its place.
    const Case cases[] = {
        {"empty template: no preview", {photo}, false, "", std::nullopt},
        {"one folder", {photo}, false, "Web", "Saves to Pictures / Out > Web"},
        {"two folders", {photo}, false, "Web/{{year}}", "Saves to Pictures / Out > Web > " + year},
        {"beside the original", {photo}, true, "Small", "Saves to Trips / Rome > Small"},
        {"no items: empty values and today", {}, false, "{{year}}-{{var:client}}",
         "Saves to Pictures / Out > " + year + "-Acme"},
        {"no items beside the originals", {}, true, "Web", "Saves to Same Folder as Original > Web"},
        {"a template that expands to nothing", {photo}, false, "{{original}}/..", "Saves to Pictures / Out > Photo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so one case's flag and template can't leak into the next.
        ProcessParams settings = toFolder;
        settings.exportParams.saveToOriginalFolder = c.beside;
        settings.exportParams.subfolderTemplate = c.subfolder;
        EXPECT_EQ(Options::pathPreview(c.items, settings, {{"Client", "Acme"}}, now), c.preview);
    }

    // The path lies in the temporary "Pasted Images" folder, which must not be shown to the user
    // as a destination. The general wording is used instead.
    auto pasted = itemFrom(VolatileFileURL::userTemporaryDirectory() / "Pasted Images" / "clip.png");
    ProcessParams beside;
    beside.exportParams.saveToOriginalFolder = true;
    beside.exportParams.subfolderTemplate = "Web";
    EXPECT_EQ(Options::pathPreview({pasted}, beside, {}, now), "Saves to Same Folder as Original > Web")
        << "a pasted image has no folder of its own";
}

// An export replaces its original only when it goes to the same folder under the same name, with
// overwriting on. "Shot.PNG" counts for a png export, so the extension is compared without regard
// to case. The pasted item has a matching extension and still doesn't count, nor does the scratch
// item, which leaves 1 of 3.
TEST_F(ExportDestinationOptionsTest, PastedImagesNeverReplaceTheirOriginal) {
    ProcessParams settings;
    settings.compression.format = CompressionFormat::png;
    settings.exportParams.saveToOriginalFolder = true;
    settings.exportParams.overwrite = true;
    const auto own = itemFrom(folder("a") / "Shot.PNG");
    const auto pasted = itemFrom(VolatileFileURL::userTemporaryDirectory() / "Pasted Images" / "Shot.png");
    const auto scratchItem = Item::make(VolatileFileURL::makeScratch("png"));
    EXPECT_EQ(Options::replaceCount({own, pasted, scratchItem}, settings), 1);
    // Both originals are real paths in folders of their own, so each is counted.
    EXPECT_EQ(Options::replaceCount({own, itemFrom(folder("b") / "shot.png")}, settings), 2);
}

TEST_F(ExportDestinationOptionsTest, SameFolderAndCurrentActions) {
    const fs::path out = folder("Out");
    ProcessParams settings;
    // The starting state has a folder, the flag for the originals' folder, an old subfolder and
    // exporting switched off, so each effect of the first action can be seen separately.
    settings.exportParams.exportFolderBookmark = makeBookmark(out);
    settings.exportParams.saveToOriginalFolder = true;
    settings.exportParams.originalSubfolder = "old";
    settings.exportParams.enabled = false;
    store(settings);

    options.perform({Kind::sameFolder, std::nullopt}); // already checked: still clears and enables
    EXPECT_TRUE(stored().exportParams.saveToOriginalFolder);
    EXPECT_EQ(stored().exportParams.originalSubfolder, "");
    EXPECT_TRUE(stored().exportParams.enabled);

    options.perform({Kind::current, std::nullopt}); // back to the folder
    EXPECT_FALSE(stored().exportParams.saveToOriginalFolder);
    // The bookmark outlived the time beside the originals, which is what makes the way back
    // possible.
    EXPECT_EQ(stored().exportParams.exportFolderBookmark, makeBookmark(out));

    // Compares the stored bytes instead of single fields, so a change to any part of the settings
    // would show.
    const QByteArray before = qsettings->value("settingsKey").toByteArray();
    options.perform({Kind::current, std::nullopt}); // the checked folder: nothing
    EXPECT_EQ(qsettings->value("settingsKey").toByteArray(), before);

    ProcessParams unresolved;
    unresolved.exportParams.saveToOriginalFolder = true;
    // Nothing exists at this path. Clearing the flag would leave the export without a destination,
    // so it must stay set.
    unresolved.exportParams.exportFolderBookmark = makeBookmark(scratch / "missing");
    store(unresolved);
    options.perform({Kind::current, std::nullopt});
    EXPECT_TRUE(stored().exportParams.saveToOriginalFolder) << "a folder that does not resolve: nothing";
}

TEST_F(ExportDestinationOptionsTest, ChoosingAFolderKeepsTheOneLeftInTheHistory) {
    const fs::path first = folder("First"), second = folder("Second"), third = folder("Third");
    ProcessParams settings;
    settings.exportParams.exportFolderBookmark = makeBookmark(first);
    settings.exportParams.saveToOriginalFolder = true;
    store(settings);

    // The history starts empty. Choosing Second puts it in front and also records First, which
    // until now was known only from the settings; otherwise First would be lost on the switch.
    options.perform({Kind::recent, Options::Folder{makeBookmark(second), second}});
    EXPECT_EQ(stored().exportParams.exportFolderBookmark, makeBookmark(second));
    EXPECT_FALSE(stored().exportParams.saveToOriginalFolder);
    EXPECT_TRUE(stored().exportParams.enabled);
    ASSERT_EQ(history.folders.size(), 2u);
    EXPECT_EQ(history.folders[0].url, second);
    EXPECT_EQ(history.folders[1].url, first);

    // The queued empty answer is a cancelled panel. The panel count shows that it was really
    // asked, so the unchanged settings aren't just the result of an action that did nothing.
    host.answers = {std::nullopt}; // cancelled: nothing changes
    const QByteArray before = qsettings->value("settingsKey").toByteArray();
    options.perform({Kind::choose, std::nullopt});
    EXPECT_EQ(host.folderPanels, 1);
    EXPECT_EQ(qsettings->value("settingsKey").toByteArray(), before);

    // A folder from the panel takes the same path as a recent one: it is written to the settings
    // and moves to the front of the history.
    host.answers = {third};
    options.perform({Kind::choose, std::nullopt});
    EXPECT_EQ(stored().exportParams.exportFolderBookmark, makeBookmark(third));
    EXPECT_EQ(history.folders[0].url, third);

    // Opens the folder held in the settings, which the step before made Third.
    options.perform({Kind::reveal, std::nullopt});
    ASSERT_EQ(files->opened.size(), 1u);
    EXPECT_EQ(files->opened[0], third);

    options.perform({Kind::clearRecents, std::nullopt});
    EXPECT_TRUE(history.folders.empty());
    // A second history reads from the same settings, so this checks what was stored and not just
    // the list in memory.
    EXPECT_TRUE(ExportFolderHistory(*qsettings).folders.empty()) << "the empty list is stored";
    const auto entries = Options::destinationEntries(stored(), history.folders);
    ASSERT_EQ(entries.size(), 2u) << "the current folder stays: it comes from the settings";
    // The expected title needs only the path, so the folder is built here with an empty bookmark.
    EXPECT_EQ(entries[1].title, QString::fromStdString(Options::Folder{{}, third}.displayName()));
}

// The bookmark is set but its folder was never created. The action must check that it resolves
// before it asks the file manager to open anything.
TEST_F(ExportDestinationOptionsTest, RevealWithoutAFolderOpensNothing) {
    ProcessParams gone;
    gone.exportParams.exportFolderBookmark = makeBookmark(scratch / "deleted");
    store(gone);
    options.perform({Kind::reveal, std::nullopt});
    EXPECT_TRUE(files->opened.empty());
}

} // namespace
} // namespace pluff

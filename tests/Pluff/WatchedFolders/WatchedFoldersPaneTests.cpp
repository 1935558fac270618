// The Watched pane offscreen: a folder's row edited as a user edits it, the folder list with its
// drops, the pane's Add Folder and options, and pictures of it.

#include "Pluff/WatchedFolders/Widgets/AppSettingsWatchedFolders.h"

#include "Pluff/Export/FileManager.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/WatchedFolders/LoginItemSetting.h"
#include "Pluff/WatchedFolders/WatchedFolderEngine.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"
#include "Pluff/WatchedFolders/Widgets/WatchedFolderList.h"
#include "Pluff/WatchedFolders/Widgets/WatchedFolderPanels.h"
#include "Pluff/WatchedFolders/Widgets/WatchedFolderRow.h"
#include "tests/Support/DamagedImages.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// Runs the real row, list and pane over a real store whose files lie in a scratch directory, with
// recorders in place of the file manager and the folder panels. A test adds a folder to the store,
// builds a widget for it, acts on a child widget as a user would, then reads the record back from
// the store. Changes made in the store are expected to show in the widget as well. A panel's
// answer must be set before the click that opens it, because it is delivered at once. Two tests
// attach an actual engine, and the last ones add a model and a login entry.
struct RecordingFileManager final : FileManager {
    std::vector<fs::path> opened;
    std::vector<std::vector<fs::path>> revealed;
    void openFolder(const fs::path& folder) override { opened.push_back(folder); }
    void revealFiles(const std::vector<fs::path>& files) override { revealed.push_back(files); }
};

// Panels that answer with the folders the test chose (nothing: cancelled).
struct ChosenFolders final : WatchedFolderPanelHost {
    std::vector<fs::path> answer;
    struct Request {
        QString message;
        QString prompt;
        fs::path start;
        bool multiple = false;
    };
    std::vector<Request> requests;
    // The completion runs before this returns, so a test can check the outcome straight after the
    // click. An empty answer never calls it, which is what a cancelled panel looks like to the
    // widgets; the request is recorded either way.
    void chooseFolders(const QString& message, const QString& prompt, const fs::path& start, bool multiple,
                       Completion completion) override {
        requests.push_back({message, prompt, start, multiple});
        if (!answer.empty()) completion(answer);
    }
};

Preset preset(const std::string& id, const std::string& name) {
    Preset made = Preset::make(name, {});
    // The id is set by hand so that tests can refer to "P1" and "P2" in stored records.
    made.id = id;
    return made;
}

// The user picks an entry of a pop-up.
void choose(QComboBox* picker, int index) {
    picker->setCurrentIndex(index);
    // Qt sends activated for a user's choice but not for setCurrentIndex, so it is emitted by
    // hand. Setting the index alone would merely change what the pop-up shows.
    emit picker->activated(index);
}

// The order of the members matters: the scratch directory comes first because the settings and the
// store take their paths from it, and the store is built on the settings. Destruction runs the
// other way round, so the directory goes last.
class WatchedPane : public ::testing::Test {
protected:
    void SetUp() override { test::widgetsApp(); }

    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    WatchedFoldersStore store{defaults, dir / "support" / "watched-folders.json"};
    std::shared_ptr<ChosenFolders> panels = std::make_shared<ChosenFolders>();
    std::shared_ptr<RecordingFileManager> files = std::make_shared<RecordingFileManager>();
    std::vector<Preset> presets{preset("P1", "Web"), preset("P2", "Print")};

    // Creates the folder if needed, so asking for the same name twice is harmless.
    fs::path folder(const std::string& name) const {
        fs::create_directories(dir / name);
        return dir / name;
    }
    // The default preset is one of the two known ones, so the row shows no missing preset unless a
    // test passes another id. Callers copy the id out and look the record up again later, since
    // the reference points into a list that further edits may change.
    const WatchedFolder& added(const std::string& name, std::optional<std::string> presetID = std::string("P1")) {
        EXPECT_TRUE(store.add(folder(name), presetID));
        return store.folders().back();
    }
    // Requires that the folder is still in the store; after a removal, tests ask store.folder for
    // the null pointer instead.
    const WatchedFolder& stored(const Uuid& id) const { return *store.folder(id); }

    // The layout is settled before the row is handed back, so tests can read geometry and
    // visibility at once. The default width leaves room for the one-line form.
    std::unique_ptr<WatchedFolderRow> row(const Uuid& id, int width = 560) {
        auto made = std::make_unique<WatchedFolderRow>(id, presets, store, panels, files);
        made->resize(width, made->sizeHint().height());
        made->show();
        test::settleLayout(*made);
        return made;
    }
    // The keys go in beside the text already there, so a test that wants to replace the name
    // selects all of it first.
    void type(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

// Declared ahead because the row tests use both helpers before their definitions further down.
int redPixels(const QImage& image);
QImage picture(QWidget& widget, const std::string& name);

// MARK: Row

TEST_F(WatchedPane, TheSubfolderNameIsTrimmedAndStoredWhenEditingEnds) {
    const Uuid id = added("In").id;
    auto shown = row(id);
    SubfolderNameField* field = shown->subfolderField();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), "Pluffed");
    EXPECT_EQ(field->placeholderText(), "Pluffed");

    field->selectAll();
    type(field, "  x  ");
    EXPECT_EQ(stored(id).subfolderName, "Pluffed") << "nothing is stored while typing";
    // Return ends the editing, and that is when "  x  " is trimmed and stored; the field then
    // shows the stored form.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(stored(id).subfolderName, "x");
    EXPECT_EQ(field->text(), "x");

    // A name of spaces trims to nothing, and the field hands on the default in its place. The
    // record format itself could hold an empty name, so this rule belongs to the field.
    field->selectAll();
    type(field, "   ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(stored(id).subfolderName, "Pluffed");
    EXPECT_EQ(field->text(), "Pluffed");
}

TEST_F(WatchedPane, TheFieldHandsOnOnlyANameThatDiffers) {
    WatchedFolder record;
    record.subfolderName = "Out";
    std::vector<std::string> commits;
    // The field knows nothing of the store: it calls back with a name, and here the callback
    // collects the names so that a surplus commit would show up.
    SubfolderNameField field([&](const std::string& name) { commits.push_back(name); });
    field.setFolder(record);
    field.show();
    EXPECT_EQ(field.text(), "Out");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_TRUE(commits.empty()) << "unchanged";

    field.selectAll();
    type(&field, " New ");
    QTest::keyClick(&field, Qt::Key_Return);
    record.subfolderName = "New"; // the row draws the stored record again
    field.setFolder(record);
    // The field now holds the same name as its record, so this Return adds nothing and the list
    // still has one entry.
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(commits, std::vector<std::string>{"New"});

    field.selectAll();
    // The emptied field is committed by hiding, with no Return, and arrives as "Pluffed", not as
    // an empty name.
    field.clear();
    field.hide(); // going off screen ends the editing too
    EXPECT_EQ(commits, (std::vector<std::string>{"New", "Pluffed"}));
}

TEST_F(WatchedPane, TypingThenChoosingThePresetsFolderStoresTheTypedName) {
    const Uuid id = added("In").id;
    auto shown = row(id);
    shown->subfolderField()->selectAll();
    type(shown->subfolderField(), "Typed");
    // No Return was pressed, so the row has to commit the typed name before the new output hides
    // the field. Redrawing from the stored record first would lose "Typed".
    choose(shown->outputPicker(), 2);
    EXPECT_EQ(stored(id).output, WatchedFolder::Output::presetFolder);
    EXPECT_EQ(stored(id).subfolderName, "Typed");
    EXPECT_FALSE(shown->subfolderField()->isVisible());
    EXPECT_TRUE(shown->subfolderPlaceholder()->isVisible()) << "the field's column stays";
    // An invisible field would let the neighbouring controls shift; the placeholder holds the same
    // width in its place.
    EXPECT_EQ(shown->subfolderPlaceholder()->width(), WatchedFolderRow::pickerWidth);
}

TEST_F(WatchedPane, ReplacingOriginalsIsAskedFirst) {
    const Uuid id = added("Camera Uploads").id;
    auto shown = row(id);
    QComboBox* output = shown->outputPicker();
    ASSERT_EQ(output->count(), 3);
    EXPECT_EQ(output->itemText(0), "Subfolder");
    EXPECT_EQ(output->itemText(1), "Replace originals");
    EXPECT_EQ(output->itemText(2), "Preset’s folder");

    choose(output, 1);
    // The question is open as soon as choose returns, so it doesn't block in a loop of its own;
    // the test could not click its buttons otherwise.
    QMessageBox* question = shown->replaceConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Replace original images?");
    EXPECT_EQ(question->informativeText(),
              "Images added to “Camera Uploads” will be overwritten with the processed version. This can’t be undone.");
    EXPECT_EQ(output->currentIndex(), 0) << "the picker shows the stored output while asking";
    question->button(QMessageBox::Cancel)->click();
    // The box disappears by way of the event loop, so events must run before the pointer turns
    // null and the next question can be told from this one.
    ASSERT_TRUE(test::runEventsUntil([&] { return shown->replaceConfirmation() == nullptr; })) << "the question went";
    EXPECT_EQ(stored(id).output, WatchedFolder::Output::subfolder);
    EXPECT_EQ(output->currentIndex(), 0);

    choose(output, 1);
    question = shown->replaceConfirmation();
    ASSERT_NE(question, nullptr);
    QAbstractButton* replace = nullptr;
    // The button has its own text and is not one of the standard ones, so it is looked up by label
    // instead of with button().
    for (QAbstractButton* button : question->buttons())
        if (button->text() == "Replace Originals") replace = button;
    ASSERT_NE(replace, nullptr);
    EXPECT_EQ(question->buttonRole(replace), QMessageBox::DestructiveRole);
    replace->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return shown->replaceConfirmation() == nullptr; })) << "the question went";
    EXPECT_EQ(stored(id).output, WatchedFolder::Output::replaceOriginals);
    EXPECT_EQ(output->currentIndex(), 1);

    // Moving away from replacing stores the choice immediately; the confirmation guards one
    // direction.
    choose(output, 0);
    EXPECT_EQ(stored(id).output, WatchedFolder::Output::subfolder) << "leaving asks nothing";
}

TEST_F(WatchedPane, ADeletedPresetOffersChoosePresetWhichStoresNoPreset) {
    const Uuid id = added("In", std::string("gone")).id;
    auto shown = row(id);
    QComboBox* picker = shown->presetPicker();
    // Two known presets plus the extra entry at the top, which is present because the stored id
    // matches neither of them.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "Choose Preset");
    EXPECT_EQ(picker->itemText(1), "Web");
    EXPECT_EQ(picker->itemText(2), "Print");
    EXPECT_EQ(stored(id).presetID, "gone") << "kept until the user chooses";

    choose(picker, 0);
    EXPECT_EQ(stored(id).presetID, std::nullopt);
    // The extra entry pushes the presets down by one, so index 2 is "Print". Once a known preset
    // is stored the extra entry goes, leaving 2 entries with "Print" at index 1.
    choose(picker, 2);
    EXPECT_EQ(stored(id).presetID, "P2");
    EXPECT_EQ(picker->count(), 2) << "a known preset needs no Choose Preset";
    EXPECT_EQ(picker->currentText(), "Print");
}

TEST_F(WatchedPane, TheSwitchAndTheOptionsMenuChangeTheFolder) {
    const Uuid id = added("In").id;
    auto shown = row(id);
    shown->enabledBox()->click();
    EXPECT_FALSE(stored(id).enabled);

    // The separators take up places: 0 is the subfolder option, 2 shows the folder, 3 chooses it
    // again and 5 removes it. The same action objects are used for the whole test, so the menu
    // must update them and not rebuild itself when the record changes.
    QList<QAction*> actions = shown->optionsMenu()->actions();
    QStringList titles;
    for (QAction* action : actions) titles << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titles, QStringList({"Include Subfolders", "-", "Show in File Manager", "Choose Folder Again…", "-", "Remove"}));
    EXPECT_EQ(shown->optionsButton()->toolTip(), "Folder options");

    actions[0]->trigger();
    EXPECT_TRUE(stored(id).includesSubfolders);
    EXPECT_TRUE(actions[0]->isChecked());
    actions[2]->trigger();
    EXPECT_EQ(files->opened, std::vector<fs::path>{dir / "In"});

    // Chosen again: the same folder at its new place.
    panels->answer = {folder("Moved")};
    // The id stays valid because choosing again changes the path of the existing record. Removing
    // and adding the folder would give up its other settings too.
    actions[3]->trigger();
    ASSERT_EQ(panels->requests.size(), 1u);
    EXPECT_EQ(panels->requests[0].prompt, "Watch");
    EXPECT_EQ(panels->requests[0].start, dir / "In");
    EXPECT_FALSE(panels->requests[0].multiple);
    EXPECT_EQ(stored(id).path, (dir / "Moved").string());
    EXPECT_EQ(shown->nameLabel()->text(), "Moved");
    // With no answer the completion is never called, so the path must stay as it was.
    panels->answer = {};
    actions[3]->trigger();
    EXPECT_EQ(stored(id).path, (dir / "Moved").string()) << "cancelled";

    // Removed while its field holds typed text: nothing is written for it.
    type(shown->subfolderField(), "Unsaved");
    actions[5]->trigger();
    EXPECT_EQ(store.folder(id), nullptr);
    // The test still owns the row, so it can hide but not delete itself. Hiding also ends the
    // editing in its field, by which time the record is already gone.
    EXPECT_FALSE(shown->isVisible());
}

TEST_F(WatchedPane, TheStatusLineShowsAProblemInRedOrElseThePath) {
    const Uuid id = added("In").id;
    auto shown = row(id);
    EXPECT_TRUE(shown->pathButton()->isVisible());
    EXPECT_FALSE(shown->problemLabel()->isVisible());
    EXPECT_EQ(shown->pathButton()->toolTip(), "Show in File Manager");
    // The scratch directory differs from run to run, so the expected text is computed with the
    // same function; its rules have a table of their own below.
    EXPECT_EQ(shown->pathButton()->text().toStdString(), abbreviatedFolderPath((dir / "In").string()));
    shown->pathButton()->click();
    EXPECT_EQ(files->opened.size(), 1u);

    // The row follows the store's status at once, without an event loop in between. The problem
    // takes the place of the path button, so the two are never shown together.
    store.setStatus(WatchedFolderStatus::problem("This folder’s preset was deleted. Choose another preset."), id);
    EXPECT_TRUE(shown->problemLabel()->isVisible());
    EXPECT_FALSE(shown->pathButton()->isVisible());
    EXPECT_EQ(shown->problemLabel()->text(), "This folder’s preset was deleted. Choose another preset.");
    EXPECT_EQ(shown->problemLabel()->toolTip(), shown->problemLabel()->text());

    store.setStatus(WatchedFolderStatus::watching(), id);
    EXPECT_TRUE(shown->pathButton()->isVisible());
    EXPECT_FALSE(shown->problemLabel()->isVisible());
}

// A folder that cannot save says why in its status line, and offers the images that failed.
TEST_F(WatchedPane, TheImagesThatFailedAreOfferedUntilTheyAreProcessed) {
    const Uuid id = added("In").id;
    auto shown = row(id);
    EXPECT_FALSE(shown->failedButton()->isVisible());
    const fs::path first = dir / "In" / "a.jpg", second = dir / "In" / "b.jpg";
    test::writeFile(first, "a");
    test::writeFile(second, "b");
    store.setStatus(WatchedFolderStatus::writeProblem("Can’t write to “Pluffed”: the disk is full."), id);
    store.recordFailure(id, first);
    store.recordFailure(id, second);
    // This file is never written. It counts as a failure like the others, but has nothing to
    // reveal: the button says 3 and the file manager later receives 2.
    store.recordFailure(id, dir / "In" / "gone.jpg");
    test::settleLayout(*shown);
    EXPECT_EQ(shown->problemLabel()->text(), "Can’t write to “Pluffed”: the disk is full.");
    ASSERT_TRUE(shown->failedButton()->isVisible());
    EXPECT_EQ(shown->failedButton()->text(), "Show 3 Failed Images");

    // Drawn whole at the end of the status line, beside the red problem.
    const QImage drawn = picture(*shown, "watched-row-failed");
    const QRect button = test::areaOf(drawn, *shown, *shown->failedButton());
    const QRect ink = test::inkBounds(drawn, button, 40);
    // Font metrics are in logical pixels and the picture is in device pixels, hence the factor. At
    // a ratio of 2, a text 100 wide must leave at least (100 - 2) × 2 = 196 pixels of ink; a
    // shortened title would fall below that.
    EXPECT_GE(ink.width(), (shown->failedButton()->fontMetrics().horizontalAdvance("Show 3 Failed Images") - 2) *
                               drawn.devicePixelRatio());
    EXPECT_LE(button.right(), drawn.width());
    EXPECT_GT(redPixels(drawn.copy(test::areaOf(drawn, *shown, *shown->problemLabel()))), 20);
    EXPECT_FALSE(button.intersects(test::areaOf(drawn, *shown, *shown->problemLabel())));

    shown->failedButton()->click();
    ASSERT_EQ(files->revealed.size(), 1u);
    EXPECT_EQ(files->revealed[0], (std::vector<fs::path>{first, second})) << "those still there, oldest first";

    // Written after all: no longer offered.
    store.recordProcessed(id, 10, first);
    store.recordProcessed(id, 10, second);
    // The missing file is the one left, and the title drops its number for a single image. A
    // failure leaves the list when the image is recorded as processed, not because its file has
    // gone.
    EXPECT_EQ(shown->failedButton()->text(), "Show Failed Image");
    store.recordProcessed(id, 10, dir / "In" / "gone.jpg");
    EXPECT_FALSE(shown->failedButton()->isVisible());
}

// regression: a damaged JPEG that a watched folder refused was only counted on its row, with no
// word of why; the failed images' button now tells the decoder's reason, as the export's list does.
TEST_F(WatchedPane, TheFailedImagesButtonTellsWhyTheyFailed) {
    const Uuid id = added("In").id;
    fs::create_directories(dir / "support");
    // The engine is given a presets file and not the fixture's vector, so the presets, including
    // the folder's "P1", are put on disk before it is made.
    ASSERT_TRUE(Presets::write(presets, dir / "support" / "presets.json"));
    WatchedFolderEngine::Options options;
    options.ledgerFile = dir / "support" / "watched-folders-ledger.json";
    options.presetsFile = dir / "support" / "presets.json";
    options.watchesMounts = false;
    // The engine's time moves when advanceTime is called, so the waits it needs before taking a
    // file are stepped through and not slept through.
    options.manualClock = true;
    auto engine = std::make_shared<WatchedFolderEngine>(&store, options);
    store.attach(engine);
    engine->advanceTime(0);
    // Written after the engine is attached and has taken its first step, so that it arrives as a
    // new image.
    test::writeFile(dir / "In" / "garbled.jpg", test::withDataLeftOut(test::noiseJpeg()));
    QElapsedTimer timer;
    timer.start();
    // Two clocks are at work: the engine's moves in steps of 0.5, while the timer ends the loop
    // after 60 real seconds if nothing ever fails. Engine time stands still while a file is in
    // flight, since real decoding can't keep up with simulated time. Running events lets the
    // result reach the store.
    while (store.activity(id).failedCount == 0 && timer.elapsed() < 60'000) {
        if (engine->snapshot().inFlight == 0) engine->advanceTime(0.5);
        test::runEventsFor(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(store.activity(id).failedCount, 1);

    auto shown = row(id);
    ASSERT_TRUE(shown->failedButton()->isVisible());
    // The tooltip is compared as the text a user reads: a heading, an empty line, then the file's
    // name followed by the reason.
    EXPECT_EQ(test::toolTipShows(shown->failedButton()->toolTip()),
              "Show the images that couldn’t be processed in the file manager\n\ngarbled.jpg: Pluff couldn’t read "
              "“garbled.jpg” because its data is damaged (Corrupt JPEG data: premature end of data segment).");
    // Stops the engine while the store it holds a pointer to is still alive.
    engine->shutdown();
}

// A copy of the program that another copy keeps from watching says why on the folder's row, in
// red and whole; nothing is notified, since the folder is watched.
TEST_F(WatchedPane, AFolderThatAnotherCopyWatchesSaysSoOnItsRow) {
    const Uuid id = added("In").id;
    WatchedFolderEngine::Options options;
    options.ledgerFile = dir / "support" / "watched-folders-ledger.json";
    options.presetsFile = dir / "support" / "presets.json";
    options.watchesMounts = false;
    // It has no store and stands in for the other copy. Both engines get the same ledger path,
    // which is what makes them compete for one lock.
    WatchedFolderEngine other(nullptr, options);
    other.snapshot(); // made: it holds the lock beside the ledger
    // Made after the other engine has the lock; the other way round, this one could win it and
    // report no problem.
    auto engine = std::make_shared<WatchedFolderEngine>(&store, options);
    store.attach(engine);
    // The status arrives through events, and until then there may be none, so its presence is
    // checked before its kind.
    ASSERT_TRUE(test::runEventsUntil([&] { return store.status(id) && store.status(id)->kind == WatchedFolderStatus::Kind::problem; }));

    auto shown = row(id);
    const QImage drawn = picture(*shown, "watched-row-another-copy");
    const QString message = "Another copy of Pluff is watching this folder (from another login, or another computer "
                            "that shares this home folder).";
    EXPECT_EQ(shown->problemLabel()->text(), message);
    EXPECT_FALSE(shown->pathButton()->isVisible());
    EXPECT_GT(redPixels(drawn.copy(test::areaOf(drawn, *shown, *shown->problemLabel()))), 20);
    // Whole within the line's two lines.
    const QLabel& label = *shown->problemLabel();
    // The text is measured at the label's width in a rectangle 1000 high, which gives the height
    // it needs when wrapped freely. Comparing that with the label's height shows whether any line
    // is cut off.
    EXPECT_LE(label.fontMetrics().boundingRect(QRect(0, 0, label.width(), 1000), Qt::TextWordWrap, message).height(),
              label.height());
    engine->shutdown();
}

TEST_F(WatchedPane, ANarrowRowTakesTwoLines) {
    const Uuid id = added("In").id;
    auto shown = row(id, 560);
    EXPECT_FALSE(shown->isTwoLine());
    const int oneLineHeight = shown->sizeHint().height();
    const int pickerY = shown->presetPicker()->geometry().center().y();
    // On one line, the picker and the name share a vertical centre, even though the path stands
    // below the name.
    EXPECT_EQ(pickerY, shown->nameLabel()->geometry().center().y());

    // One pixel below the width the row says it needs, so this tests the exact threshold. The
    // height of 200 merely leaves room for the second line.
    shown->resize(shown->oneLineWidth() - 1, 200);
    test::settleLayout(*shown);
    EXPECT_TRUE(shown->isTwoLine());
    EXPECT_GT(shown->sizeHint().height(), oneLineHeight);
    EXPECT_GT(shown->presetPicker()->geometry().top(), shown->pathButton()->geometry().bottom());
    // The second line starts under the texts, indented past the status mark, and not at the row's
    // edge.
    EXPECT_EQ(shown->presetPicker()->geometry().left(), WatchedFolderRow::horizontalPadding + WatchedFolderRow::statusIndent);
}

struct PathCase {
    const char* name;
    const char* path;
    const char* shown;
};
class FolderPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(FolderPaths, InsideTheHomeFolderStartWithATilde) {
    // The home folder is passed in, so the outcome doesn't depend on who runs the tests.
    EXPECT_EQ(abbreviatedFolderPath(GetParam().path, "/home/ana"), GetParam().shown);
}

// The sibling's path starts with the same characters as the home folder but is a different folder,
// so it must stay whole; the match has to end at a separator. The home folder itself becomes a
// bare "~".
INSTANTIATE_TEST_SUITE_P(
    WatchedPane, FolderPaths,
    ::testing::Values(PathCase{"inside", "/home/ana/Pictures/In", "~/Pictures/In"}, PathCase{"home", "/home/ana", "~"},
                      PathCase{"sibling", "/home/anabel/In", "/home/anabel/In"},
                      PathCase{"elsewhere", "/media/Card/DCIM", "/media/Card/DCIM"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: List and pane

std::unique_ptr<QMimeData> urls(const std::vector<fs::path>& paths) {
    // The caller owns the data and must keep it until the last event is sent, since Qt's drag and
    // drop events hold a plain pointer to it.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const auto& path : paths) list << QUrl::fromLocalFile(QString::fromStdString(path.string()));
    data->setUrls(list);
    return data;
}

TEST_F(WatchedPane, FoldersDroppedOnTheListAreAddedWithTheFirstPreset) {
    WatchedFolderList list(presets, store, panels, files);
    list.resize(560, WatchedFolderList::listHeight);
    list.show();
    EXPECT_TRUE(list.showsEmptyState());
    EXPECT_EQ(list.height(), 280);

    test::writeFile(dir / "photo.jpg", "x");
    // One usable folder is enough for the drag to be accepted. The photo and the missing path are
    // passed over, and the two folders are added in the order they were dropped.
    const auto data = urls({folder("A"), dir / "photo.jpg", folder("B"), dir / "missing"});
    // The enter event goes first, as in a real drag: it turns the highlight on, and the drop turns
    // it off again.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(list.isDropTargeted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(list.isDropTargeted());

    ASSERT_EQ(store.folders().size(), 2u);
    EXPECT_EQ(store.folders()[0].path, (dir / "A").string());
    EXPECT_EQ(store.folders()[1].path, (dir / "B").string());
    EXPECT_EQ(store.folders()[0].presetID, "P1");
    EXPECT_FALSE(list.showsEmptyState());
    ASSERT_EQ(list.rows().size(), 2u);
    EXPECT_EQ(list.rows()[0]->folderID(), store.folders()[0].id);
    // Dividers stand between rows, so 2 rows have 1 and an empty list has none.
    EXPECT_EQ(list.dividerCount(), 1);

    // Without presets, and for a folder watched already: nothing more than the new folder.
    list.setPresets({});
    // "A" is in the store already and adds nothing, so "C" becomes the third folder. With the
    // presets gone there is no first one to give it, and it is stored without a preset.
    const auto again = urls({dir / "A", folder("C")});
    QDragEnterEvent secondEnter(QPoint(20, 20), Qt::CopyAction, again.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &secondEnter);
    QDropEvent second(QPointF(20, 20), Qt::CopyAction, again.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &second);
    ASSERT_EQ(store.folders().size(), 3u);
    EXPECT_EQ(store.folders()[2].presetID, std::nullopt);

    // Removing them all brings the empty state back.
    while (!store.folders().empty()) store.remove(store.folders().front());
    EXPECT_TRUE(list.showsEmptyState());
    EXPECT_TRUE(list.rows().empty());
    EXPECT_EQ(list.dividerCount(), 0);
}

class WatchedSettingsPane : public WatchedPane {
protected:
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    // The initializer may use this because the base fixture and settings are constructed before
    // it. Moving settings below model would hand the model an empty pointer.
    std::unique_ptr<Model> model = [this] {
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        auto made = std::make_unique<Model>(std::move(options));
        made->setPresets(presets);
        return made;
    }();
    // The entry lies in the scratch directory, so switching the login item never touches the
    // autostart folder of the user who runs the tests.
    fs::path entry = dir / "autostart" / LoginItemSetting::entryName;
    std::shared_ptr<LoginItemSetting> login = std::make_shared<LoginItemSetting>(entry, "/usr/bin/pluff");

    std::unique_ptr<AppSettingsWatchedFolders> pane() {
        auto made = std::make_unique<AppSettingsWatchedFolders>(*model, store,
                                                               AppSettingsWatchedFolders::Options{login, panels, files});
        // The width is set before the size hint is read, so that the height fits the pane at that
        // width.
        made->setFitWidth(616);
        made->resize(616, made->sizeHint().height());
        made->show();
        test::settleLayout(*made);
        return made;
    }
};

TEST_F(WatchedSettingsPane, AddFolderAddsTheChosenFoldersInOrder) {
    added("Existing");
    auto shown = pane();
    EXPECT_EQ(shown->addButton()->text(), "Add Folder…");
    // The folder that is watched already stands in the middle on purpose: it must be skipped
    // without ending the loop, or "Three" would be missing.
    panels->answer = {folder("One"), folder("Two"), dir / "Existing", folder("Three")};
    shown->addButton()->click();
    ASSERT_EQ(panels->requests.size(), 1u);
    EXPECT_EQ(panels->requests[0].message, "Choose folders for Pluff to watch for new images.");
    EXPECT_EQ(panels->requests[0].prompt, "Watch");
    EXPECT_TRUE(panels->requests[0].multiple);

    const auto rows = shown->list()->rows();
    ASSERT_EQ(rows.size(), 4u);
    QStringList names;
    for (WatchedFolderRow* row : rows) names << row->nameLabel()->text();
    EXPECT_EQ(names, QStringList({"Existing", "One", "Two", "Three"}));
    // Index 3 is "Three", the last one added, so the first preset is given to every new folder up
    // to the end of the answer.
    EXPECT_EQ(store.folders()[3].presetID, "P1");
    EXPECT_EQ(shown->list()->dividerCount(), 3);

    panels->answer = {};
    shown->addButton()->click();
    EXPECT_EQ(store.folders().size(), 4u) << "cancelled";
}

TEST_F(WatchedSettingsPane, TheOptionsMenuSwitchesTheLoginItemAndNotifications) {
    auto shown = pane();
    QStringList titles;
    for (QAction* action : shown->optionsMenu()->actions()) titles << action->text();
    EXPECT_EQ(titles, QStringList({"Open Pluff at Login", "Notify When Images Are Processed"}));
    EXPECT_EQ(shown->optionsButton()->toolTip(), "Watched folder options");
    // No entry file exists yet, so the login item reads as off, while notifications are on without
    // ever having been set.
    EXPECT_FALSE(shown->loginAction()->isChecked());
    EXPECT_TRUE(shown->notifyAction()->isChecked());

    shown->loginAction()->trigger();
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_TRUE(shown->loginAction()->isChecked());
    EXPECT_TRUE(login->isEnabled());

    // Switched off by the desktop meanwhile: read again when the pane comes back.
    test::writeFile(entry, test::readFile(entry) + "Hidden=true\n");
    shown->hide();
    shown->show();
    EXPECT_FALSE(shown->loginAction()->isChecked());
    // Starting from the hidden entry, the first trigger must switch it on again; the second
    // switches it off, which removes the file.
    shown->loginAction()->trigger();
    EXPECT_TRUE(shown->loginAction()->isChecked());
    shown->loginAction()->trigger();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(shown->loginAction()->isChecked());

    shown->notifyAction()->trigger();
    EXPECT_FALSE(store.notifiesWhenProcessed());
    EXPECT_EQ(defaults.truthValue(WatchedFoldersStore::notifyKey.name), false);
    // The other direction: a change made in the store ticks the menu item without a click.
    store.setNotifiesWhenProcessed(true);
    EXPECT_TRUE(shown->notifyAction()->isChecked());
}

// How many pixels are plainly red (the problem line).
int redPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each match adds 1. White (255, 255, 255) fails on green and blue, and so do greys
            // and pale blends at the edges of letters. That is why callers ask for more than 20
            // pixels of text, not an exact number.
            count += c.red() > 200 && c.green() < 120 && c.blue() < 120;
        }
    return count;
}

// Saves the picture for looking at and answers it as drawn (at the screen's pixel ratio).
QImage picture(QWidget& widget, const std::string& name) {
    test::saveScreenshot(widget, name);
    return widget.grab().toImage();
}

TEST_F(WatchedSettingsPane, Screenshots) {
    // Keeps the pictures taken at a higher pixel ratio from overwriting the ordinary ones.
    const std::string scale = qApp->devicePixelRatio() > 1 ? "@2x" : "";
    {
        // This pane lives in its own block and is gone before folders are added, so the later one
        // is built from a filled store.
        auto shown = pane();
        const QImage empty = picture(*shown, "watched-empty" + scale);
        const qreal ratio = empty.devicePixelRatio();
        EXPECT_TRUE(shown->list()->showsEmptyState());
        // Shows that nothing else in the pane counts as red, which gives the later counts their
        // meaning.
        EXPECT_EQ(redPixels(empty), 0);
        // The empty state's symbol and texts stand in the middle of the list.
        const QRect list = shown->list()->geometry();
        const QColor base = shown->list()->palette().color(QPalette::Base);
        // Walks down the middle column of the list and counts pixels that differ from its
        // background, leaving out 20 logical pixels at each end so that the frame isn't counted.
        // More than 10 means that something is drawn there.
        int marked = 0;
        for (int y = int((list.top() + 20) * ratio); y < int((list.bottom() - 20) * ratio); ++y)
            marked += empty.pixelColor(int(list.center().x() * ratio), y) != base;
        EXPECT_GT(marked, 10);
    }
    added("Camera Uploads");
    const Uuid broken = added("Scans", std::string("gone")).id;
    // No engine runs in this test, so the problem it would report is set by hand.
    store.setStatus(WatchedFolderStatus::problem("This folder’s preset was deleted. Choose another preset."), broken);
    auto shown = pane();
    const QImage two = picture(*shown, "watched-two-folders" + scale);
    ASSERT_EQ(shown->list()->rows().size(), 2u);
    const WatchedFolderRow* second = shown->list()->rows()[1];
    EXPECT_FALSE(second->isTwoLine());
    EXPECT_TRUE(second->problemLabel()->isVisible());
    // Red where the second row's problem line is, nowhere else.
    const QRect problem(second->problemLabel()->mapTo(shown.get(), QPoint(0, 0)), second->problemLabel()->size());
    const qreal ratio = two.devicePixelRatio();
    const QRect scaled(QPoint(int(problem.left() * ratio), int(problem.top() * ratio)),
                       QSize(int(problem.width() * ratio), int(problem.height() * ratio)));
    EXPECT_GT(redPixels(two.copy(scaled)), 20);
    // Equal counts mean that all the red in the pane lies inside the label's rectangle.
    EXPECT_EQ(redPixels(two), redPixels(two.copy(scaled)));
    // The pickers' titles are drawn whole in their text fields: "Choose Preset" where the preset
    // is gone, and every output.
    EXPECT_EQ(second->presetPicker()->currentText(), "Choose Preset");
    // Checks a title in three ways: the text fits the field by its metrics, the ink in the picture
    // is about as wide as the text, and the field ends within the picker. The metrics alone could
    // pass while the style draws a shortened title.
    const auto shownWhole = [&](const QImage& image, QComboBox& picker) {
        QStyleOptionComboBox option;
        option.initFrom(&picker);
        option.currentText = picker.currentText();
        // The part of the pop-up that holds the text, without its frame and arrow, as the style in
        // use lays it out. It needs the option filled from the picker, including its size.
        const QRect field = picker.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &picker);
        const int advance = picker.fontMetrics().horizontalAdvance(picker.currentText());
        const QRect ink = test::inkBounds(image, test::areaOf(image, *shown, picker, field), 40);
        EXPECT_TRUE(test::fitsWhole(picker.fontMetrics(), picker.currentText(), field.width()))
            << picker.currentText().toStdString() << " in " << field.width();
        EXPECT_GE(ink.width(), (advance - 2) * image.devicePixelRatio()) << picker.currentText().toStdString();
        EXPECT_LE(test::areaOf(image, *shown, picker, field).right(), test::areaOf(image, *shown, picker).right());
    };
    shownWhole(two, *second->presetPicker());
    for (int output = 0; output < second->outputPicker()->count(); ++output) {
        // Setting the index without activated changes just what is drawn: no output is stored and
        // "Replace originals" opens no question. A fresh picture is taken for each title.
        second->outputPicker()->setCurrentIndex(output);
        shownWhole(test::picture(*shown), *second->outputPicker());
    }
}

} // namespace
} // namespace pluff

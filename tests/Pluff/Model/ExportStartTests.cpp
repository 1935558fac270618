// Export start with the panels faked: where each flow sends its operations and what it remembers.

#include "Pluff/Model/ExportStart.h"
#include "Pluff/Params/SettingsText.h"

#include "tests/Pluff/Model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace fs = std::filesystem;

namespace pluff {
namespace {

// Answers every panel from queued answers (nothing queued: cancelled) and records what it showed.
struct FakeHost final : FilePanelHost {
    // One record type serves the three panels. Fields a panel does not have stay empty, and the
    // kind tells which one was shown.
    struct Shown {
        std::string kind, message, extension, suggestedName;
        fs::path startFolder;
    };
    std::vector<Shown> shown;
    // An entry may itself be empty, so a test can queue a cancelled panel between two answered
    // ones.
    std::deque<std::optional<fs::path>> locations;
    std::deque<ReplaceAnswer> replaceAnswers;

    std::optional<fs::path> nextLocation() {
        if (locations.empty()) return std::nullopt;
        auto next = locations.front();
        locations.pop_front();
        return next;
    }
    void chooseFolder(const std::string& message, const std::string&, const fs::path& start,
                      LocationCompletion completion) override {
        // The panel is recorded before the completion runs, because the completion can go on to
        // open another one. It runs within this call, so no event loop is needed for an answer.
        shown.push_back({"folder", message, {}, {}, start});
        completion(nextLocation());
    }
    void chooseSaveFile(const std::string& message, const std::string& extension, const std::string& name,
                        LocationCompletion completion) override {
        shown.push_back({"save", message, extension, name, {}});
        completion(nextLocation());
    }
    void confirmReplace(const std::string& message, const std::string&,
                        std::function<void(ReplaceAnswer)> completion) override {
        shown.push_back({"replace", message, {}, {}, {}});
        ReplaceAnswer answer;
        if (!replaceAnswers.empty()) {
            answer = replaceAnswers.front();
            replaceAnswers.pop_front();
        }
        completion(answer);
    }
};

// Drives the real export start against faked edges: panels, folder access, registration of
// operations and postponed work. The members refer to those declared before them, so their order
// matters: the settings feed access and history, and both panels and start build on these.
struct ExportStartTest : ::testing::Test {
    test::ModelFixture fixture;
    FakeHost host;
    // Stands in for the file system's permissions. The check reads it at the time of each
    // question, so a test can fill it after the fixture has been built.
    std::set<std::string> writable;
    FolderAccessStore access{*fixture.settings, [this](const fs::path& folder) {
                                 return writable.count(standardizedPath(folder).string()) > 0;
                             }};
    ExportFolderHistory history{*fixture.settings};
    FilePanels panels{host, *fixture.settings, access};
    // Operations are collected here instead of being run, so the tests judge the requests
    // themselves and no image is ever encoded.
    std::vector<ExportController::Request> requests;
    // Work meant for a later turn of the event loop waits here until runLater. A test can thus
    // look at the state between the first step and the rest.
    std::deque<std::function<void()>> laterWork;
    ExportStart start{*fixture.model, panels,
                      ExportStart::Services{[this](ExportController::Request r) { requests.push_back(std::move(r)); },
                                            {}, &history,
                                            [this](std::function<void()> work) { laterWork.push_back(std::move(work)); }}};

    void runLater() {
        // Each piece is taken off the queue before it runs, since it may add more work. The loop
        // goes on until that is done as well, which carries a chain of prompts to its end.
        while (!laterWork.empty()) {
            auto work = std::move(laterWork.front());
            laterWork.pop_front();
            work();
        }
    }
    fs::path folder(const std::string& name) {
        fs::create_directories(fixture.scratch / name);
        // The standardised form is what the access check looks up and what the requests are
        // compared with. A raw path could name the same folder and still differ.
        return standardizedPath(fixture.scratch / name);
    }
    // Just the working copy is written; the original is a path that need not exist. Tests built on
    // this show that names and folders are worked out from the path alone.
    static ItemPtr itemFrom(const fs::path& original) {
        auto item = Item::make(VolatileFileURL::makeForSource(original));
        test::writeFile(item->volatileURL()->tmpURL(), "x");
        return item;
    }
    static ProcessParams jpegSettings() {
        ProcessParams settings;
        settings.compression.format = CompressionFormat::jpeg;
        return settings;
    }
    static ProcessParams besideOriginals(std::string subfolder = {}) {
        ProcessParams settings = jpegSettings();
        settings.exportParams.saveToOriginalFolder = true;
        settings.exportParams.subfolderTemplate = std::move(subfolder);
        return settings;
    }
};

TEST_F(ExportStartTest, SaveAsOffersTheOutputNameAndOnlyTheFormatsExtension) {
    auto item = itemFrom(folder("a") / "Beach.png");
    // A single answer is queued, which the first export uses up. The last export in this test then
    // finds none and counts as cancelled.
    host.locations.push_back(fixture.scratch / "out.jpg");
    start.exportItem(item, jpegSettings());
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].message, "Save Image As\u2026");
    EXPECT_EQ(host.shown[0].extension, "jpg");
    // The name comes from the original Beach.png, with the extension exchanged for that of the
    // output format.
    EXPECT_EQ(host.shown[0].suggestedName, "Beach.jpg");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].destination, fixture.scratch / "out.jpg");
    EXPECT_EQ(requests[0].destinationKind, ExportDestinationKind::file);
    EXPECT_FALSE(requests[0].batch);

    // The panel count must stay at one: with nothing to export, no question may be put to the
    // user.
    start.exportItem(nullptr, jpegSettings()); // no item and no current item
    EXPECT_EQ(host.shown.size(), 1u);
    start.exportItem(item, jpegSettings());    // cancelled
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(ExportStartTest, ChosenFolderIsRememberedWhereTheSettingsMatch) {
    const ProcessParams settings = jpegSettings();
    ProcessParams other = jpegSettings();
    other.compression.format = CompressionFormat::png;
    // Two presets equal the exported settings and one differs in format. The equal ones stand on
    // both sides of the other, so stopping at the first match would be noticed.
    fixture.model->setPresets({Preset::make("same", settings), Preset::make("other", other),
                               Preset::make("same too", settings)});
    // An older folder is already in the history, so finding the new one at the front shows that it
    // was put before it.
    history.record(makeBookmark(folder("older")));

    struct Case {
        const char* name;
        std::optional<ProcessParams> stored;
        bool storesFolder;
    };
    // The third column says whether the chosen folder should end up in the stored settings. It
    // should not when these differ from the exported ones, for then the export was not made with
    // the current settings.
    const Case cases[] = {{"nothing stored", std::nullopt, true},
                          {"stored equal", settings, true},
                          {"stored differ (a preset's export)", other, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The export of the previous round may have stored settings, so each round starts without
        // them.
        fixture.settings->remove(SettingsText::settingsKey);
        if (c.stored) SettingsText(*fixture.settings).store(*c.stored);
        // The presets also carry the folder of the round before. With that left in, they would no
        // longer equal the exported settings and would not match.
        fixture.model->setPresets({Preset::make("same", settings), Preset::make("other", other),
                                   Preset::make("same too", settings)});
        requests.clear();
        // Each round has a folder of its own, so a bookmark left from an earlier one cannot
        // satisfy the checks.
        const fs::path chosen = folder(std::string("chosen-") + c.name);
        host.locations.push_back(chosen);
        start.exportAllItems(settings);

        ASSERT_EQ(requests.size(), 1u) << "an empty list still registers one operation";
        EXPECT_EQ(requests[0].destination, chosen);
        EXPECT_EQ(host.shown.back().message, "Save Images To\u2026");
        ASSERT_FALSE(history.folders.empty());
        EXPECT_EQ(history.folders.front().url, chosen);

        const auto& presets = fixture.model->presets();
        EXPECT_EQ(presets[0].settings.exportParams.exportFolderBookmark, makeBookmark(chosen));
        EXPECT_TRUE(presets[0].settings.exportParams.enabled);
        EXPECT_EQ(presets[2].settings.exportParams.exportFolderBookmark, makeBookmark(chosen));
        // The differing preset stays without a folder in all three rounds.
        EXPECT_TRUE(presets[1].settings.exportParams.exportFolderBookmark.isEmpty());

        const ProcessParams current = SettingsText(*fixture.settings).load();
        EXPECT_EQ(current.exportParams.exportFolderBookmark == makeBookmark(chosen), c.storesFolder);
    }
}

TEST_F(ExportStartTest, UndecodableStoredSettingsStayByteForByte) {
    // This text cannot be parsed as JSON. Loading defaults in its place and storing them with the
    // new folder would destroy what the user had, so the value must be left as it is.
    const QString damaged = QStringLiteral("{\"resize\": broken");
    fixture.settings->setValue(SettingsText::settingsKey, damaged);
    const fs::path chosen = folder("chosen");
    host.locations.push_back(chosen);
    start.exportAllItems(jpegSettings());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(fixture.settings->value(SettingsText::settingsKey).toString(), damaged);
    ASSERT_FALSE(history.folders.empty());
    EXPECT_EQ(history.folders.front().url, chosen) << "the recent folders still take it";
}

TEST_F(ExportStartTest, NamedFolderThatResolvesExportsWithoutAPanel) {
    ProcessParams settings = jpegSettings();
    settings.exportParams.enabled = true;
    settings.exportParams.exportFolderBookmark = makeBookmark(folder("named"));
    settings.exportParams.subfolderTemplate = "{{name}}";
    start.exportAllItems(settings);
    EXPECT_TRUE(host.shown.empty());
    ASSERT_EQ(requests.size(), 1u);
    // The tag is passed on unexpanded, because its value differs for each image and is filled in
    // later by the operation.
    EXPECT_EQ(requests[0].folderTemplate, "{{name}}");
    EXPECT_TRUE(history.folders.empty()) << "nothing renewed, nothing remembered";

    // The same folder with the section off: switched on and remembered.
    settings.exportParams.enabled = false;
    start.exportAllItems(settings);
    // No panel was needed this time either, but using the folder now counts as a choice and is
    // recorded.
    ASSERT_EQ(history.folders.size(), 1u);
}

TEST_F(ExportStartTest, GroupsFollowTheFoldersOfTheOriginals) {
    const fs::path a = folder("a"), b = folder("b");
    auto a1 = itemFrom(a / "1.jpg"), b1 = itemFrom(b / "2.jpg"), a2 = itemFrom(a / "3.jpg");
    auto orphan = Item::make(VolatileFileURL::makeScratch("png"));
    // Items are grouped by the folder of their original, in order of first appearance, and keep
    // their positions in the whole run. Folder a gets the first and last item, so 4 and 7, b gets
    // 5, and the item without an original is set apart with 6.
    OriginalFolderGroups grouped({a1, b1, orphan, a2}, std::vector<int>{4, 5, 6, 7});
    ASSERT_EQ(grouped.groups.size(), 2u);
    EXPECT_EQ(grouped.groups[0].folder, a);
    EXPECT_EQ(grouped.groups[0].indices, (std::vector<int>{4, 7}));
    EXPECT_EQ(grouped.groups[1].indices, (std::vector<int>{5}));
    ASSERT_TRUE(grouped.orphans);
    EXPECT_EQ(grouped.orphans->folder, fs::path("/"));
    EXPECT_EQ(grouped.orphans->indices, (std::vector<int>{6}));

    // Two items come with a single position, so the list cannot be matched up. Positions counted
    // from zero are used instead, which turns 9 into 0 for the first item.
    OriginalFolderGroups counted({a1, b1}, std::vector<int>{9});
    EXPECT_EQ(counted.groups[0].indices, (std::vector<int>{0})) << "positions of another count are replaced";
    EXPECT_FALSE(counted.orphans);
}

TEST_F(ExportStartTest, FixedSubfolderIsMadeOncePerFolderAndAFailureStaysInItsFolder) {
    const fs::path a = folder("a"), b = folder("b");
    // Access to both folders is granted, so no prompt gets in the way and the failure below comes
    // from making the subfolder alone.
    writable = {a.string(), b.string()};
    // A plain file already has the name Web, so no folder of that name can be made in b.
    test::writeFile(b / "Web", "a file where the folder should go");
    auto a1 = itemFrom(a / "1.jpg"), a2 = itemFrom(a / "2.jpg"), b1 = itemFrom(b / "3.jpg");
    start.exportBesideOriginals({a1, b1, a2}, std::vector<int>{0, 1, 2}, besideOriginals("Web"));
    runLater();

    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].destination, a / "Web");
    EXPECT_TRUE(fs::is_directory(a / "Web"));
    EXPECT_FALSE(requests[0].destinationError);
    // The template must be empty once the folder exists. If it were passed on as well, the images
    // would land in Web/Web.
    EXPECT_EQ(requests[0].folderTemplate, "") << "the fixed subfolder is already made";
    EXPECT_EQ(requests[0].itemIndices, (std::vector<int>{0, 2}));
    // The request for b is still registered and carries the error, so its items are reported as
    // failed instead of silently left out.
    EXPECT_TRUE(requests[1].destinationError) << "only this folder's items fail";
    ASSERT_TRUE(requests[0].batch && requests[1].batch);
    EXPECT_EQ(requests[0].batch->date, requests[1].batch->date) << "one batch for the whole run";

    // A per-image tag: the operation makes the folders.
    requests.clear();
    start.exportBesideOriginals({a1}, std::vector<int>{0}, besideOriginals("{{name}}"));
    runLater();
    ASSERT_EQ(requests.size(), 1u);
    // The subfolder depends on the image, so it cannot be made beforehand. The destination stays
    // the original's folder and the template travels with the request.
    EXPECT_EQ(requests[0].destination, a);
    EXPECT_EQ(requests[0].folderTemplate, "{{name}}");
}

TEST_F(ExportStartTest, UngrantedFolderIsAskedForAfterTheGrantedOneAndARefusalSkipsOnlyIt) {
    const fs::path a = folder("a"), b = folder("b");
    writable = {a.string()};
    auto a1 = itemFrom(a / "1.jpg"), b1 = itemFrom(b / "2.jpg");
    host.locations.push_back(folder("elsewhere")); // not b or an ancestor: refused
    start.exportBesideOriginals({a1, b1}, std::vector<int>{0, 1}, besideOriginals());
    // Nothing postponed has run yet, so this request cannot have waited for the answer about b.
    ASSERT_EQ(requests.size(), 1u) << "the granted folder is registered at once";
    EXPECT_TRUE(host.shown.empty()) << "the next prompt waits for a later turn";
    runLater();
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].message, "Allow Pluff to save images into \u201Cb\u201D.");
    EXPECT_EQ(host.shown[0].startFolder, b);
    EXPECT_EQ(requests.size(), 1u);
    // A refused choice leaves no trace among the stored grants, although a folder was picked in
    // the panel.
    EXPECT_TRUE(access.bookmarks().empty());

    // Granting the parent covers the folder.
    host.locations.push_back(fixture.scratch.path());
    // Folder b is still not in the writable set, so the panel is needed again. The answer this
    // time is the scratch folder, which contains b.
    start.exportBesideOriginals({b1}, std::vector<int>{1}, besideOriginals());
    runLater();
    ASSERT_EQ(requests.size(), 2u);
    // The images go to b itself. The grant, however, is stored for the folder that was picked, so
    // it can cover other folders below it.
    EXPECT_EQ(requests[1].destination, b);
    EXPECT_EQ(access.bookmarks().count(standardizedPath(fixture.scratch.path()).string()), 1u);
}

TEST_F(ExportStartTest, OrphansGoToTheSavePanelOrAFolderPanel) {
    auto one = Item::make(VolatileFileURL::makeScratch("png"));
    host.locations.push_back(fixture.scratch / "one.jpg");
    // A lone item without an original gets a save panel, where the user names the file. The
    // subfolder in the settings has no folder to belong to and plays no part.
    start.exportBesideOriginals({one}, std::nullopt, besideOriginals("Web"));
    runLater();
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].kind, "save");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].destinationKind, ExportDestinationKind::file);

    auto two = Item::make(VolatileFileURL::makeScratch("png"));
    const fs::path chosen = folder("orphans");
    host.locations.push_back(chosen);
    // With two such items one folder panel answers for both, and they share a single request that
    // keeps their positions.
    start.exportBesideOriginals({one, two}, std::vector<int>{3, 4}, besideOriginals("Web"));
    runLater();
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[1].message, "Save Images To\u2026");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].destination, chosen);
    EXPECT_EQ(requests[1].folderTemplate, "") << "no subfolders for these";
    EXPECT_EQ(requests[1].itemIndices, (std::vector<int>{3, 4}));
    EXPECT_TRUE(history.folders.empty()) << "the folder is not remembered";
}

TEST_F(ExportStartTest, ReplacedOriginalsAreCountedByNameIgnoringCase) {
    const fs::path a = folder("a");
    struct Case {
        const char* name;
        const char* original;
        CompressionFormat format;
        std::string subfolder;
        bool overwrite;
        int count;
    };
    // The count compares the output name with the original's name. Photo.JPG exported as JPEG
    // becomes Photo.jpg, which differs just in case and so counts. A subfolder, another extension
    // or overwriting switched off leaves nothing to replace.
    const Case cases[] = {
        {"case-only difference", "Photo.JPG", CompressionFormat::jpeg, "", true, 1},
        {"same name", "photo.jpg", CompressionFormat::jpeg, "", true, 1},
        {"subfolder", "Photo.JPG", CompressionFormat::jpeg, "Web", true, 0},
        {"another extension", "Photo.JPG", CompressionFormat::png, "", true, 0},
        {"overwrite off", "Photo.JPG", CompressionFormat::jpeg, "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessParams settings = besideOriginals(c.subfolder);
        settings.compression.format = c.format;
        settings.exportParams.overwrite = c.overwrite;
        // The originals are never written to disk here, so the count of 1 shows that names decide
        // and not the files found.
        EXPECT_EQ(start.replacedOriginalCount({itemFrom(a / c.original)}, std::nullopt, settings), c.count);
    }
    auto orphan = Item::make(VolatileFileURL::makeScratch("jpg"));
    ProcessParams settings = besideOriginals();
    settings.exportParams.overwrite = true;
    // An item without an original has no file to lose, so it does not count even with overwriting
    // on.
    EXPECT_EQ(start.replacedOriginalCount({orphan}, std::nullopt, settings), 0);
}

TEST_F(ExportStartTest, ReplaceConfirmationAndItsDoNotAskAgainBox) {
    const fs::path a = folder("a");
    writable = {a.string()};
    ProcessParams settings = besideOriginals();
    settings.exportParams.overwrite = true;
    // The second name has an upper-case extension, so a message that speaks of 2 images also shows
    // that case is ignored here.
    const std::vector<ItemPtr> items{itemFrom(a / "x.jpg"), itemFrom(a / "y.JPG")};

    host.replaceAnswers.push_back({false, true}); // cancel with the box ticked
    start.exportBesideOriginals(items, std::nullopt, settings);
    runLater();
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].message, "Replace 2 original images?");
    EXPECT_TRUE(requests.empty()) << "declined: nothing is exported";
    // The tick in the box takes effect only together with a yes. Keeping it after a cancel would
    // let the next export replace originals without a question.
    EXPECT_FALSE(fixture.settings->contains(FilePanels::suppressOverwriteWarningKey.name));

    host.replaceAnswers.push_back({true, true});
    start.exportBesideOriginals(items, std::nullopt, settings);
    runLater();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(fixture.settings->value(FilePanels::suppressOverwriteWarningKey.name).toBool());

    // No answer is queued for this run. The export goes ahead all the same, because the stored
    // choice stands in for the question.
    start.exportBesideOriginals(items, std::nullopt, settings);
    runLater();
    EXPECT_EQ(host.shown.size(), 2u) << "not asked again";
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(ExportStartTest, PresetExportChoosesItsDestination) {
    auto item = itemFrom(folder("a") / "p.jpg");
    ProcessParams named = jpegSettings();
    named.exportParams.exportFolderBookmark = makeBookmark(folder("named"));
    // The preset names a folder that resolves, so the request goes straight there. That no panel
    // opened is confirmed below, where the save panel is the first one recorded.
    start.exportItemUsingPreset(item, named);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].destination, folder("named"));
    EXPECT_FALSE(requests[0].itemIndices) << "one item goes without positions";

    start.exportItemUsingPreset(item, jpegSettings()); // no folder: the save panel
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].kind, "save");
}

} // namespace
} // namespace pluff

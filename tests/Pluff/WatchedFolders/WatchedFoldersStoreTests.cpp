// The store of watched folders: what it keeps, what it saves, and what it tells the engine.

#include "Pluff/WatchedFolders/WatchedFoldersStore.h"

#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Log.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// An engine that only records what it is told.
struct RecordingEngine final : WatchedFolderConfiguration {
    // Holds copies of one call's arguments, so later changes to the store's list can't alter what
    // was recorded.
    struct Configuration {
        std::vector<WatchedFolder> folders;
        std::set<Uuid> baseline;
    };
    // One entry per call, in call order: the size counts reconfigurations and the last entry is
    // what the engine was told most recently.
    std::vector<Configuration> configurations;
    std::vector<Uuid> forgotten;

    void configure(const std::vector<WatchedFolder>& folders, const std::set<Uuid>& baseline) override {
        configurations.push_back({folders, baseline});
    }
    void forget(const Uuid& folder) override { forgotten.push_back(folder); }
};

class Store : public ::testing::Test {
protected:
    test::ScratchDir dir;
    // The initializer uses dir, so dir has to stay declared above it. Stores built within one test
    // share these settings.
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    // The fixture keeps its own handle, so a test can still read the recordings after passing the
    // engine to a store.
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();

    Store() { test::coreApp(); }

    fs::path file() const { return dir / "support" / "watched-folders.json"; }
    // Makes the folder as well as naming it, because add refuses a path that is no folder. Calling
    // it again with the same name is harmless and gives the same path.
    fs::path folder(const std::string& name) const {
        fs::create_directories(dir / name);
        return dir / name;
    }
    // Attaches before handing the store out, since a store without an engine writes no file. Tests
    // of the unattached state construct the store directly.
    std::unique_ptr<WatchedFoldersStore> attached() {
        auto store = std::make_unique<WatchedFoldersStore>(defaults, file());
        store->attach(engine);
        return store;
    }
};

TEST_F(Store, AddingTheSameFolderTwiceGivesOneRecordButALinkIsAnotherFolder) {
    auto store = attached();
    EXPECT_TRUE(store->add(folder("In"), std::string("P1")));
    EXPECT_FALSE(store->add(dir / "In" / ".", std::nullopt));
    // Sub is never created, so only shortening the text "In/Sub/.." leads back to In.
    EXPECT_FALSE(store->add(dir / "In" / "Sub" / "..", std::nullopt));
    fs::create_directory_symlink(dir / "In", dir / "Link");
    EXPECT_TRUE(store->add(dir / "Link", std::nullopt)) << "paths compare as text, links not resolved";
    EXPECT_FALSE(store->add(dir / "missing", std::nullopt)) << "no bookmark for what is not a folder";
    ASSERT_EQ(store->folders().size(), 2u);
    const WatchedFolder& first = store->folders()[0];
    EXPECT_EQ(first.path, (dir / "In").string());
    EXPECT_EQ(first.presetID, "P1");
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.output, WatchedFolder::Output::subfolder);
    EXPECT_EQ(first.subfolderName, "Pluffed");
    EXPECT_EQ(engine->configurations.back().folders.size(), 2u);
    // The engine gets both folders, but the baseline names just the one added by this call: In had
    // its turn when it was added.
    EXPECT_EQ(engine->configurations.back().baseline, (std::set<Uuid>{store->folders()[1].id}));
    EXPECT_TRUE(store->hasEnabledFolders());
}

TEST_F(Store, SwitchingAFolderOffAndOnBaselinesItOnceAtTheSecondChange) {
    auto store = attached();
    store->add(folder("In"), std::nullopt);
    // A copy: edits to it reach the store only through update.
    WatchedFolder record = store->folders()[0];
    // Taken after the attach and the add, so the sums below count updates alone.
    const std::size_t before = engine->configurations.size();

    record.enabled = false;
    store->update(record);
    // A folder that is switched off is left out of the engine's list, not passed along with its
    // flag cleared.
    EXPECT_TRUE(engine->configurations.back().folders.empty());
    EXPECT_TRUE(engine->configurations.back().baseline.empty());
    EXPECT_EQ(store->status(record.id), WatchedFolderStatus::off());
    EXPECT_FALSE(store->hasEnabledFolders());

    record.enabled = true;
    store->update(record);
    EXPECT_EQ(engine->configurations.back().baseline, std::set<Uuid>{record.id});

    record.output = WatchedFolder::Output::presetFolder;
    store->update(record);
    EXPECT_TRUE(engine->configurations.back().baseline.empty()) << "other changes reconfigure without a baseline";
    // Three updates so far (off, on, output), each reconfiguring exactly once.
    EXPECT_EQ(engine->configurations.size(), before + 3);

    // regression: including subfolders processed (or replaced) every image already in them.
    record.includesSubfolders = true;
    store->update(record);
    EXPECT_EQ(engine->configurations.back().baseline, std::set<Uuid>{record.id});
    // Leaving subfolders out again brings no new images into view, so unlike the step before it
    // gives no baseline.
    record.includesSubfolders = false;
    store->update(record);
    EXPECT_TRUE(engine->configurations.back().baseline.empty());

    // Read after the last real change, so an equal time further down means the repeated update
    // didn't write the file.
    const auto saved = fs::last_write_time(file());
    store->update(record);
    EXPECT_EQ(engine->configurations.size(), before + 5) << "an unchanged record neither saves nor reconfigures";
    EXPECT_EQ(fs::last_write_time(file()), saved);
    store->update(WatchedFolder{}); // an id the store does not hold
    EXPECT_EQ(engine->configurations.size(), before + 5);
}

TEST_F(Store, RemovingClearsStatusAndCountersAndReaddingStartsAfresh) {
    auto store = attached();
    store->add(folder("In"), std::nullopt);
    // Copied because the record leaves the store's list below, while its id is still needed to ask
    // what remains.
    const WatchedFolder record = store->folders()[0];
    // Status and counters are given values first; otherwise the checks after the removal would
    // pass without anything being cleared.
    store->setStatus(WatchedFolderStatus::watching(), record.id);
    store->recordProcessed(record.id, 500);
    store->remove(record);
    EXPECT_TRUE(store->folders().empty());
    EXPECT_FALSE(store->status(record.id));
    EXPECT_EQ(store->activity(record.id), WatchedFolderActivity{});
    EXPECT_EQ(engine->forgotten, std::vector<Uuid>{record.id});

    store->add(folder("In"), std::nullopt);
    // A new id keeps anything still filed under the old one from attaching to the folder added
    // again.
    EXPECT_NE(store->folders()[0].id, record.id);
    EXPECT_EQ(engine->configurations.back().baseline, std::set<Uuid>{store->folders()[0].id});

    const std::size_t configured = engine->configurations.size();
    store->remove(record); // no longer held: still saves and reconfigures
    EXPECT_EQ(engine->configurations.size(), configured + 1);
}

TEST_F(Store, RelocatingKeepsTheRecordButItsPlace) {
    auto store = attached();
    store->add(folder("In"), std::string("P1"));
    WatchedFolder record = store->folders()[0];
    // This edit is never passed to update. The relocation must take the stored record and change
    // its path, not save the copy it is handed.
    record.subfolderName = "changed meanwhile";
    store->relocate(record, folder("Moved"));
    const WatchedFolder& moved = store->folders()[0];
    EXPECT_EQ(moved.path, (dir / "Moved").string());
    EXPECT_EQ(moved.subfolderName, "Pluffed") << "only the place changes";
    EXPECT_TRUE(engine->configurations.back().baseline.empty());
    // A target that doesn't exist is refused and the earlier path stays.
    store->relocate(moved, dir / "missing");
    EXPECT_EQ(store->folders()[0].path, (dir / "Moved").string());
}

TEST_F(Store, StatusesPublishOnlyRealChangesAndOnlyForHeldFolders) {
    auto store = attached();
    store->add(folder("In"), std::nullopt);
    const Uuid id = store->folders()[0].id;
    // Starts listening after the add, so only signals from the calls below are counted.
    QSignalSpy statuses(store.get(), &WatchedFoldersStore::statusesChanged);
    store->setStatus(WatchedFolderStatus::processing(1), id);
    store->setStatus(WatchedFolderStatus::processing(2), id);
    store->setStatus(WatchedFolderStatus::watching(), id);
    store->setStatus(WatchedFolderStatus::watching(), id);
    store->setStatus(WatchedFolderStatus::watching(), Uuid::random());
    // The three are processing(1), processing(2) and the first watching. A changed number makes a
    // different status; the repeated watching and the unknown id publish nothing.
    EXPECT_EQ(statuses.count(), 3);

    const Uuid removed = Uuid::random();
    store->recordProcessed(removed, 10);
    store->recordFailure(id);
    EXPECT_EQ(store->activity(removed), (WatchedFolderActivity{1, 0, 10})) << "counters count for any id";
    EXPECT_EQ(store->activity(id).failedCount, 1);
}

TEST_F(Store, TheNotifySettingDefaultsOnAndIsStored) {
    {
        // The block destroys this store, so the next one can learn the value only from the
        // defaults.
        WatchedFoldersStore store(defaults, file());
        EXPECT_TRUE(store.notifiesWhenProcessed());
        store.setNotifiesWhenProcessed(false);
    }
    EXPECT_FALSE(WatchedFoldersStore(defaults, file()).notifiesWhenProcessed());
    defaults.setValue(WatchedFoldersStore::notifyKey.name, QStringLiteral("loud"));
    EXPECT_TRUE(WatchedFoldersStore(defaults, file()).notifiesWhenProcessed()) << "text that is no truth value";
}

TEST_F(Store, NothingIsSavedBeforeTheEngineIsAttachedAndThenAnEmptyListIs) {
    WatchedFoldersStore store(defaults, file());
    store.add(folder("In"), std::nullopt);
    EXPECT_FALSE(fs::exists(file()));
    // The first store's folder exists only in memory, so this one finds no file and starts empty;
    // attaching it then writes the empty list.
    WatchedFoldersStore fresh(defaults, file());
    fresh.attach(engine);
    EXPECT_EQ(test::readFile(file()), "[]");
}

TEST_F(Store, TheListRoundTripsThroughItsFile) {
    {
        auto store = attached();
        store->add(folder("A"), std::string("P1"));
        store->add(folder("B"), std::nullopt);
        WatchedFolder b = store->folders()[1];
        // Both flags are moved off their defaults, so a field missing from the file would show up
        // after rereading.
        b.includesSubfolders = true;
        b.enabled = false;
        store->update(b);
    }
    WatchedFoldersStore reread(defaults, file());
    ASSERT_EQ(reread.folders().size(), 2u);
    EXPECT_EQ(reread.folders()[0].presetID, "P1");
    EXPECT_TRUE(reread.folders()[1].includesSubfolders);
    EXPECT_FALSE(reread.folders()[1].enabled);
}

// regression: one unreadable record used to empty the list, and the first save wrote the empty
// list over the file.
TEST_F(Store, AnUnreadableRecordCostsOnlyItselfAndTheFileIsSetAsideOnce) {
    // The first record has text where a truth value belongs and is dropped. The second lacks most
    // fields and is still read: absent is accepted, a wrong type isn't.
    const std::string damaged =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","bookmark":"","path":"/a","enabled":"yes"},)"
        R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","bookmark":"","path":"/b"}])";
    test::writeFile(file(), damaged);
    auto store = attached();
    ASSERT_EQ(store->folders().size(), 1u);
    EXPECT_EQ(store->folders()[0].path, "/b");
    // A second save after the attach, to show that the damaged file isn't set aside again.
    store->add(folder("C"), std::nullopt);

    std::vector<fs::path> setAside;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        if (entry.path().filename().string().find("unreadable") != std::string::npos) setAside.push_back(entry.path());
    ASSERT_EQ(setAside.size(), 1u);
    EXPECT_EQ(test::readFile(setAside[0]), damaged);
    // The two are /b and C; the unreadable record is gone from the list's own file and survives in
    // the copy.
    EXPECT_EQ(WatchedFoldersStore(defaults, file()).folders().size(), 2u);
}

TEST_F(Store, AFailedSaveIsLoggedAndTheListStays) {
    std::vector<std::string> logged;
    // The sink refers to the local vector, so it has to be replaced before the test returns.
    setLogSink([&](LogLevel level, std::string_view, std::string_view category, std::string_view message) {
        if (level == LogLevel::error && category == "Watched Folders") logged.emplace_back(message);
    });
    // A plain file in the parent's place makes creating the folder, and so each save, fail.
    test::writeFile(dir / "blocker", "a file where the folder should be");
    WatchedFoldersStore store(defaults, dir / "blocker" / "watched-folders.json");
    store.attach(engine);
    EXPECT_TRUE(store.add(folder("In"), std::nullopt));
    // Done ahead of the ASSERT below, which would leave the test early with the sink still in
    // place.
    setLogSink({});
    EXPECT_EQ(store.folders().size(), 1u);
    ASSERT_EQ(logged.size(), 2u) << "the attach's save and the add's";
    EXPECT_TRUE(logged[0].starts_with("Couldn't save the watched folders: ")) << logged[0];
}

TEST_F(Store, ARefreshedBookmarkIsSavedWithoutReconfiguring) {
    auto store = attached();
    store->add(folder("In"), std::nullopt);
    const std::size_t configured = engine->configurations.size();
    store->updateBookmark("/elsewhere", store->folders()[0].id);
    EXPECT_EQ(store->folders()[0].bookmark, QByteArray("/elsewhere"));
    EXPECT_EQ(engine->configurations.size(), configured);
    // The bookmark is kept as base64 text, so the search is for the encoded form of the value
    // passed above.
    EXPECT_NE(test::readFile(file()).find("L2Vsc2V3aGVyZQ=="), std::string::npos);
}

} // namespace
} // namespace pluff

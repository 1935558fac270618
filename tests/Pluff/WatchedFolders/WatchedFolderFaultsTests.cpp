// The engine under what goes wrong on a desktop: an output subfolder that is a link, a full or
// read-only disk, a folder moved away and back or renamed while watched or chosen again, a burst
// whose ledger must reach the disk as it goes, a run that ended before its ledger was saved, a
// ledger that cannot be saved, and a second engine on the same ledger.

#include "tests/Pluff/WatchedFolders/EngineFixture.h"

#include "Pluff/Runtime/FolderAccess.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/SmallDisk.h"

#include <fstream>

namespace pluff {
namespace {

using test::EngineTest;
using test::touchLater;
namespace fs = std::filesystem;

class Faults : public EngineTest {
protected:
    const Uuid& id() const { return store->folders().back().id; }
    std::optional<WatchedFolderStatus> status() const { return store->status(id()); }
    // Lets `seconds` pass on the engine's clock, jobs finishing as they run.
    void pass(double seconds) {
        for (double t = 0; t < seconds; t += 0.5) {
            advance(0.5);
            while (engine->snapshot().inFlight > 0) test::runEventsFor(std::chrono::milliseconds(5));
        }
    }
};

// What is left of the disk is taken by a file of someone else's.
void fillDisk(const fs::path& filler) {
    std::ofstream file(filler, std::ios::binary);
    const std::string block(1024, 'x');
    while (file.write(block.data(), std::streamsize(block.size())) && file.flush()) {
    }
}

// MARK: The output subfolder is a link

struct LinkCase {
    const char* name;
    bool outside; // where "Pluffed" points: a folder outside the watched one, or one inside it
    bool overwrite;
};

class LinkedOutput : public Faults, public ::testing::WithParamInterface<LinkCase> {};

// regression: outputs followed a "Pluffed" that was a link, and with overwrite on a photo outside
// the folder was replaced by a compressed copy of another.
TEST_P(LinkedOutput, IsRefusedWithAProblemAndNothingItLeadsToIsTouched) {
    preset.settings.exportParams.overwrite = GetParam().overwrite;
    writePresets({preset});
    const fs::path target = GetParam().outside ? home / "victim" : in / "Elsewhere";
    fs::create_directories(target);
    test::writeFile(target / "precious.jpg", "the user's own photo");
    fs::create_directory_symlink(target, in / "Pluffed");
    start();
    watch();
    copyIn("precious.jpg", test::jpegBytes(1));
    copyIn("other.jpg", test::jpegBytes(2));
    ASSERT_TRUE(settle());

    EXPECT_EQ(test::readFile(target / "precious.jpg"), "the user's own photo");
    EXPECT_EQ(files(target), std::set<std::string>{"precious.jpg"});
    ASSERT_TRUE(status());
    EXPECT_EQ(*status(), WatchedFolderStatus::writeProblem("Can’t write to “Pluffed”: it is a link, not a folder."));
    ASSERT_FALSE(notices->problems.empty());
    EXPECT_EQ(notices->problems.back().first, "Can’t write to “Pluffed”: it is a link, not a folder.");
    EXPECT_TRUE(notices->problemsStillWatching.back());
    EXPECT_FALSE(engine->snapshot().ledger.fingerprint("precious.jpg", id())) << "not handled: tried again later";
    EXPECT_EQ(activity().failedFiles.size(), 2u);

    // The link replaced by a folder: the images waiting are written, once each.
    fs::remove(in / "Pluffed");
    pass(40);
    EXPECT_EQ(files(in / "Pluffed"), (std::set<std::string>{"other.jpg", "precious.jpg"}));
    EXPECT_EQ(test::readFile(target / "precious.jpg"), "the user's own photo");
    EXPECT_EQ(status(), WatchedFolderStatus::watching());
    EXPECT_TRUE(activity().failedFiles.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkedOutput,
                         ::testing::Values(LinkCase{"outside", true, false}, LinkCase{"outside_overwriting", true, true},
                                           LinkCase{"inside", false, false}, LinkCase{"inside_overwriting", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: A disk that cannot take the outputs

struct DiskCase {
    const char* name;
    bool full; // else read-only
    const char* message;
};

class UnwritableDisk : public Faults, public ::testing::WithParamInterface<DiskCase> {};

// regression: outputs that could not be written (no space, a read-only disk) recorded their
// inputs as handled, so after space was freed (even after a relaunch) they were never processed.
TEST_P(UnwritableDisk, KeepsTheImagesWaitingSaysWhyAndWritesEachOnceWhenItCanAgain) {
    std::optional<test::SmallDisk> small;
    std::optional<test::ReadOnlyFolder> locked;
    if (GetParam().full) {
        small.emplace(in, 2 << 20);
        if (!small->mounted()) GTEST_SKIP() << "a tmpfs could not be mounted here (needs root)";
    }
    start();
    watch();
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("photo-" + std::to_string(i) + ".jpg");
        copyIn(names.back(), test::jpegBytes(i, 96, 1.0));
    }
    fs::create_directories(in / "Pluffed");
    if (GetParam().full) {
        fillDisk(in / ".filler");
    } else {
        locked.emplace(in / "Pluffed");
        if (!locked->mounted()) GTEST_SKIP() << "a read-only bind mount could not be made here (needs root)";
    }
    ASSERT_TRUE(settle());

    EXPECT_TRUE(files(in / "Pluffed").empty());
    EXPECT_EQ(status(), WatchedFolderStatus::writeProblem(GetParam().message));
    for (const std::string& name : names) EXPECT_FALSE(engine->snapshot().ledger.fingerprint(name, id())) << name;
    ASSERT_FALSE(notices->summaries.empty());
    EXPECT_EQ(notices->summaries.back().batch.failed, 6);
    EXPECT_EQ(notices->summaries.back().batch.sharedFailureReason(), GetParam().message);
    EXPECT_EQ(activity().failedFiles.size(), 6u);
    pass(10);
    EXPECT_EQ(activity().failedCount, 6) << "each told once, however often it is tried";

    // Room again (or writable again): within a few seconds, not at the next back-off.
    if (GetParam().full) fs::remove(in / ".filler");
    else locked.reset();
    pass(4);
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>(names.begin(), names.end())) << "each once, none numbered";
    EXPECT_EQ(status(), WatchedFolderStatus::watching());
    EXPECT_NE(std::find(notices->cleared.begin(), notices->cleared.end(), id()), notices->cleared.end());
    for (const std::string& name : names) EXPECT_TRUE(engine->snapshot().ledger.fingerprint(name, id())) << name;
    EXPECT_TRUE(activity().failedFiles.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableDisk,
                         ::testing::Values(DiskCase{"full", true, "Can’t write to “Pluffed”: the disk is full."},
                                           DiskCase{"read_only", false, "Can’t write to “Pluffed”: the disk is read-only."}),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: Folders that move

// The folder moved out of its parent and back: missing at once, watched again when back, and what
// arrived in it meanwhile is processed.
TEST_F(Faults, AFolderMovedAwayAndBackIsMissingMeanwhileAndThenProcessesWhatArrived) {
    start();
    watch();
    copyIn("before.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());
    fs::create_directories(home / "Away");
    fs::rename(in, home / "Away" / "In");
    advance(0.5);
    advance(0.5);
    EXPECT_EQ(status(), WatchedFolderStatus::problem(
                            "Pluff can’t find this folder. It may have been moved, or be on a drive that isn’t connected."));
    ASSERT_FALSE(notices->problems.empty());
    EXPECT_EQ(notices->problems.back().second, "In");
    EXPECT_FALSE(notices->problemsStillWatching.back());
    test::writeFile(home / "Away" / "In" / "meanwhile.jpg", test::jpegBytes(2));
    pass(3);
    EXPECT_TRUE(engine->snapshot().ledger.fingerprint("before.jpg", id())) << "nothing forgotten while it was away";

    fs::rename(home / "Away" / "In", in);
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), WatchedFolderStatus::watching());
    copyIn("after.jpg", test::jpegBytes(3));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), (std::set<std::string>{"after.jpg", "before.jpg", "meanwhile.jpg"}));
    EXPECT_EQ(engine->snapshot().jobsStarted, 3u);
}

// The folder holding it moved and came back: nothing tells of the return but the search at its
// path each tick.
TEST_F(Faults, AFolderWhoseParentMovedIsFoundAgainByLookingForIt) {
    in = home / "Box" / "In";
    fs::create_directories(in);
    start();
    watch();
    fs::rename(home / "Box", home / "Box2");
    advance(0.5);
    advance(0.5);
    ASSERT_TRUE(status());
    EXPECT_EQ(status()->kind, WatchedFolderStatus::Kind::problem);
    test::writeFile(home / "Box2" / "In" / "meanwhile.jpg", test::jpegBytes(2));
    fs::rename(home / "Box2", home / "Box");
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), WatchedFolderStatus::watching());
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"meanwhile.jpg"});
}

// regression: a folder renamed while watched was no longer watched, and its row kept the old path.
TEST_F(Faults, AFolderRenamedInPlaceIsFollowedAndItsOutputsFollowIt) {
    start();
    watch();
    copyIn("a.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());
    const fs::path renamed = home / "In renamed";
    fs::rename(in, renamed);
    advance(0.5);
    advance(0.5);
    EXPECT_EQ(store->folders()[0].path, renamed.string());
    EXPECT_EQ(status(), WatchedFolderStatus::watching());
    EXPECT_TRUE(notices->problems.empty()) << "a folder followed was never missing";

    test::writeFile(renamed / "b.jpg", test::jpegBytes(2));
    touchLater(renamed / "a.jpg");
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(renamed / "Pluffed"), (std::set<std::string>{"a.jpg", "b.jpg"})) << "a.jpg replaced, not numbered";
    EXPECT_EQ(engine->snapshot().ledger.previousOutput("a.jpg", id()), renamed / "Pluffed" / "a.jpg");
}

// regression: after "Choose Folder Again…" to the renamed folder, a changed input was written
// numbered beside its earlier output (the ledger kept the old place).
TEST_F(Faults, AFolderChosenAgainAtItsNewPlaceReplacesItsOwnOutputs) {
    start();
    watch();
    copyIn("DarkestHour-2560x1600.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());
    engine->shutdown();
    engine.reset();
    const fs::path moved = home / "Wallpapers";
    fs::rename(in, moved);
    start();
    advance(0.5);
    EXPECT_EQ(status()->kind, WatchedFolderStatus::Kind::problem);
    store->relocate(store->folders()[0], moved);
    advance(0.5);
    EXPECT_EQ(engine->snapshot().ledger.previousOutput("DarkestHour-2560x1600.jpg", id()),
              moved / "Pluffed" / "DarkestHour-2560x1600.jpg");
    touchLater(moved / "DarkestHour-2560x1600.jpg");
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(moved / "Pluffed"), std::set<std::string>{"DarkestHour-2560x1600.jpg"});
}

// MARK: The ledger under a burst and a crash

// regression: each result pushed the ledger's save two seconds further, so nothing of a burst
// that kept finishing reached the disk until it was over.
TEST_F(Faults, ABurstReachesTheDiskWhileItRuns) {
    start();
    watch();
    ASSERT_TRUE(settle());
    // A file every half second, each finishing a little after the one before: results keep
    // coming for ten seconds.
    const auto inputs = [&](const WatchedFolderLedger& ledger) {
        auto folder = ledger.folders.find(id());
        if (folder == ledger.folders.end()) return std::size_t(0);
        return std::size_t(std::count_if(folder->second.begin(), folder->second.end(),
                                         [](const auto& entry) { return entry.first.find('/') == std::string::npos; }));
    };
    std::size_t onDiskWhileRunning = 0;
    for (int i = 0; i < 20; ++i) {
        copyIn("f" + std::to_string(i) + ".jpg", test::jpegBytes(i));
        advance(0.5);
        while (engine->snapshot().inFlight > 0) test::runEventsFor(std::chrono::milliseconds(5));
        if (i == 19) onDiskWhileRunning = inputs(loadLedger(ledgerFile()));
    }
    const std::size_t finished = inputs(engine->snapshot().ledger);
    ASSERT_GE(finished, 10u);
    EXPECT_GE(onDiskWhileRunning + 3, finished) << "at most about a second behind";
}

// A run that ended before its ledger was saved (killed, the power cut): its outputs are known by
// their marks, replaced in place rather than written again beside themselves.
TEST_F(Faults, OutputsWrittenBeforeTheLedgerWasSavedAreNotDoubled) {
    start();
    watch();
    ASSERT_TRUE(settle());
    const std::string before = test::readFile(ledgerFile());
    for (int i = 0; i < 5; ++i) copyIn("IMG_" + std::to_string(i) + ".jpg", test::jpegBytes(i));
    ASSERT_TRUE(settle());
    ASSERT_EQ(files(in / "Pluffed").size(), 5u);
    engine->shutdown();
    engine.reset();
    test::writeFile(ledgerFile(), before); // as the disk held it when the run ended
    // A file of the user's in the output folder stays untouched.
    test::writeFile(in / "Pluffed" / "IMG_9.jpg", "the user's");
    start();
    ASSERT_TRUE(settle());
    EXPECT_EQ(engine->snapshot().jobsStarted, 5u) << "processed again, as nothing said they were done";
    std::set<std::string> expected{"IMG_9.jpg"};
    for (int i = 0; i < 5; ++i) expected.insert("IMG_" + std::to_string(i) + ".jpg");
    EXPECT_EQ(files(in / "Pluffed"), expected) << "none numbered";
    EXPECT_EQ(test::readFile(in / "Pluffed" / "IMG_9.jpg"), "the user's");
}

// MARK: A ledger that cannot be saved

class UnsavableLedger : public Faults, public ::testing::WithParamInterface<DiskCase> {};

// regression: a ledger save that failed was dropped without a word, and after a restart the
// images it should have held were processed again.
TEST_P(UnsavableLedger, SaysWhyOnEveryRowTriesAgainAndSavesAsSoonAsItCan) {
    // The ledger on a disk of its own, so the outputs can still be written.
    const fs::path disk = home / "ledger";
    std::optional<test::SmallDisk> small;
    std::optional<test::ReadOnlyFolder> locked;
    if (GetParam().full) {
        small.emplace(disk, 1 << 20);
        if (!small->mounted()) GTEST_SKIP() << "a tmpfs could not be mounted here (needs root)";
    }
    options.ledgerFile = disk / "watched-folders-ledger.json";
    start();
    watch();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(fs::exists(options.ledgerFile));
    if (GetParam().full) {
        fillDisk(disk / "filler");
    } else {
        locked.emplace(disk);
        if (!locked->mounted()) GTEST_SKIP() << "a read-only bind mount could not be made here (needs root)";
    }
    test::LogCapture log;
    copyIn("a.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());

    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"a.jpg"}) << "the outputs go on";
    EXPECT_EQ(status(), WatchedFolderStatus::writeProblem(GetParam().message));
    EXPECT_NE(log.text().find("Couldn't save " + options.ledgerFile.string() + ": "), std::string::npos) << log.text();
    EXPECT_FALSE(loadLedger(options.ledgerFile).fingerprint("a.jpg", id()));

    // Tried again after 2 s, then twice as long each time up to 30 s: not at every tick.
    int saves = engine->snapshot().ledgerSaves;
    pass(30);
    EXPECT_GE(engine->snapshot().ledgerSaves - saves, 2);
    EXPECT_LE(engine->snapshot().ledgerSaves - saves, 4);

    // Room again, or writable again: saved within a tick or two, not at the next try 16 s on.
    if (GetParam().full) fs::remove(disk / "filler");
    else locked.reset();
    saves = engine->snapshot().ledgerSaves;
    pass(2);
    EXPECT_EQ(engine->snapshot().ledgerSaves - saves, 1);
    EXPECT_TRUE(loadLedger(options.ledgerFile).fingerprint("a.jpg", id()));
    EXPECT_EQ(status(), WatchedFolderStatus::watching());

    // The next run knows the image.
    restart();
    ASSERT_TRUE(settle());
    EXPECT_EQ(engine->snapshot().jobsStarted, 0u);
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"a.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnsavableLedger,
    ::testing::Values(DiskCase{"full", true, "Can’t save the list of processed images: the disk is full."},
                      DiskCase{"read_only", false, "Can’t save the list of processed images: the disk is read-only."}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: Two engines on one ledger

const char* const anotherCopy =
    "Another copy of Pluff is watching this folder (from another login, or another computer that shares this home folder).";

// A second copy of the program: its own store, read from the same list, and its own engine on
// the same ledger.
struct SecondCopy {
    SecondCopy(WatchedFolderEngine::Options options, UserDefaults& defaults, const fs::path& list)
        : store(defaults, list) {
        options.notices = notices;
        engine = std::make_shared<WatchedFolderEngine>(&store, options);
        store.attach(engine);
        advance(0);
    }
    ~SecondCopy() { engine->shutdown(); }
    void advance(double seconds) {
        engine->advanceTime(seconds);
        QCoreApplication::processEvents();
    }

    WatchedFoldersStore store;
    std::shared_ptr<test::RecordingNotices> notices = std::make_shared<test::RecordingNotices>();
    std::shared_ptr<WatchedFolderEngine> engine;
};

// regression: two copies of the program that did not see each other's single-copy lock (another
// $XDG_RUNTIME_DIR: su, cron, one home folder on two computers) both watched the folder, and
// every photo was written twice, once numbered.
TEST_F(Faults, OfTwoEnginesOnOneLedgerOneWatchesAndTheOtherTakesOverWhenItEnds) {
    start();
    watch();
    ASSERT_TRUE(settle());
    const std::string saved = test::readFile(ledgerFile());
    SecondCopy second(options, defaults, store->file());
    EXPECT_EQ(second.store.status(id()), WatchedFolderStatus::problem(anotherCopy));
    EXPECT_EQ(second.engine->snapshot().sessions, 0u);
    EXPECT_TRUE(second.notices->problems.empty()) << "the folder is watched, by the other copy";
    EXPECT_EQ(status(), WatchedFolderStatus::watching());

    // Both clocks move; each photo is written once.
    const auto passBoth = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.5) {
            advance(0.5);
            second.advance(0.5);
            while (engine->snapshot().inFlight + second.engine->snapshot().inFlight > 0)
                test::runEventsFor(std::chrono::milliseconds(5));
        }
    };
    copyIn("a.jpg", test::jpegBytes(1));
    passBoth(8);
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"a.jpg"});
    EXPECT_EQ(second.engine->snapshot().jobsStarted, 0u);
    EXPECT_NE(test::readFile(ledgerFile()), saved) << "saved by the copy that watches";

    // The first copy ends (a copy killed lets go as well: the kernel holds the lock, not the
    // file): within a few seconds the second watches, from the ledger as the first left it.
    engine->shutdown();
    engine.reset();
    second.advance(6);
    EXPECT_EQ(second.store.status(id()), WatchedFolderStatus::watching());
    EXPECT_TRUE(second.engine->snapshot().ledger.fingerprint("a.jpg", id()));
    copyIn("b.jpg", test::jpegBytes(2));
    for (int i = 0; i < 16; ++i) {
        second.advance(0.5);
        while (second.engine->snapshot().inFlight > 0) test::runEventsFor(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(files(in / "Pluffed"), (std::set<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(second.engine->snapshot().jobsStarted, 1u) << "a.jpg is not processed again";
}

// A lock that cannot be taken at all (here the ledger's folder is read-only): the engine does not
// watch, says why, and watches once it can.
TEST_F(Faults, AnEngineThatCannotLockTheLedgerDoesNotWatchUntilItCan) {
    std::optional<test::ReadOnlyFolder> locked(std::in_place, home / "support");
    if (!locked->mounted()) GTEST_SKIP() << "a read-only bind mount could not be made here (needs root)";
    start();
    watch();
    EXPECT_EQ(status(), WatchedFolderStatus::problem(
                            "Pluff can’t tell whether another copy of it is watching this folder: the disk is read-only."));
    EXPECT_EQ(engine->snapshot().sessions, 0u);
    copyIn("a.jpg", test::jpegBytes(1));
    pass(6);
    EXPECT_FALSE(fs::exists(in / "Pluffed"));

    locked.reset();
    pass(6);
    EXPECT_EQ(status(), WatchedFolderStatus::watching());
    copyIn("b.jpg", test::jpegBytes(2));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"b.jpg"}) << "a.jpg was there before the folder was watched";
}

} // namespace
} // namespace pluff

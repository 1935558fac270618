// The engine on real folders with inotify and real jobs; its clock moves only as the test says.

#include "tests/Pluff/WatchedFolders/EngineFixture.h"
#include "tests/Support/DamagedImages.h"

#include "Pluff/Items/Item.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/SmallDisk.h"

#include <sys/mount.h>

#include <fstream>

#include <sys/stat.h>
#include <utime.h>

namespace pluff {
namespace {

using test::EngineTest;
using test::touchLater;
namespace fs = std::filesystem;

TEST_F(EngineTest, AFolderAddedWithImagesProcessesNoneOfThemButTheNextOne) {
    // Copied before the engine exists, so these files are found by the first listing and not
    // through events.
    for (int i = 0; i < 50; ++i) copyIn("old-" + std::to_string(i) + ".jpg", test::jpegBytes(i));
    start();
    watch();
    ASSERT_TRUE(settle());
    // Not even the output folder may appear; it comes with the first image that is processed.
    EXPECT_FALSE(fs::exists(in / "Pluffed"));
    EXPECT_EQ(engine->snapshot().jobsStarted, 0u);

    copyIn("new.jpg", test::jpegBytes(99));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"new.jpg"});
    // The output carries the id of the preset that made it, by which the engine knows its own
    // files later.
    EXPECT_EQ(readWatchedMarker(in / "Pluffed" / "new.jpg"), preset.id);
    EXPECT_EQ(engine->snapshot().jobsStarted, 1u);
    EXPECT_EQ(store->status(store->folders()[0].id), WatchedFolderStatus::watching());
    EXPECT_EQ(activity().processedCount, 1);
}

TEST_F(EngineTest, FilesAddedWhileAFolderWasOffAreSkipped) {
    start();
    WatchedFolder folder = watch();
    folder.enabled = false;
    store->update(folder);
    // Lets the engine take in that the folder is off before the next file arrives.
    advance(0.5);
    copyIn("while-off.jpg", test::jpegBytes(1));
    folder.enabled = true;
    // No time passes between the copy and this, so what decides is that the file is there when the
    // folder is switched on again.
    store->update(folder);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(fs::exists(in / "Pluffed"));
    copyIn("after.jpg", test::jpegBytes(2));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"after.jpg"});
}

// Ten large inputs arrive in 64 KiB pieces with pauses shorter than the settle time: none is
// touched before it is complete, and each is processed once.
TEST_F(EngineTest, FilesWrittenInPiecesAreProcessedOnceWhenComplete) {
    start();
    watch();
    std::vector<std::string> inputs;
    // Large sides and full quality make files of several pieces; the seed makes each one
    // different.
    for (int i = 0; i < 10; ++i) inputs.push_back(test::jpegBytes(i, 700, 1.0));
    const std::size_t longest = std::max_element(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) {
                                    return a.size() < b.size();
                                })->size();
    // More than 196,608 bytes, so the first file takes at least four rounds of the loop below.
    ASSERT_GT(inputs[0].size(), 3u * 65536) << "several pieces each";
    for (std::size_t written = 0; written < longest; written += 65536) {
        for (int i = 0; i < 10; ++i) {
            const std::string& bytes = inputs[std::size_t(i)];
            if (written >= bytes.size()) continue;
            // Opened to append and closed again in every round, so each piece looks to the kernel
            // like a finished write. A closed file alone must not be taken for a complete one.
            std::ofstream file(in / ("big-" + std::to_string(i) + ".jpg"), std::ios::binary | std::ios::app);
            file << bytes.substr(written, 65536);
        }
        // The two steps make 1.4 s between pieces, just under the 1.5 s a file must stay
        // unchanged. Stepping in two lets the engine judge the files at 1.0 s and at 1.4 s.
        advance(1.0);
        advance(0.4);
        EXPECT_EQ(engine->snapshot().jobsStarted, 0u) << "after " << written + 65536 << " bytes";
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed").size(), 10u);
    EXPECT_EQ(engine->snapshot().jobsStarted, 10u);
}

TEST_F(EngineTest, ATruncatedImageFailsOnceAfterTenSecondsAndAgainOnlyWhenTouched) {
    start();
    watch();
    const std::string whole = test::jpegBytes(3, 64);
    // Half of a valid JPEG: the start is right but the end is missing, as in a copy that broke
    // off.
    copyIn("cut.jpg", whole.substr(0, whole.size() / 2));
    advance(0.5); // the event
    // 19 steps are 9.5 s after the event was read, still short of ten.
    for (int i = 0; i < 19; ++i) advance(0.5);
    EXPECT_EQ(activity().failedCount, 0) << "not yet ten seconds after its last change";
    // Two seconds more, 11.5 s after the event, leave room for the tick that passes the limit.
    for (int i = 0; i < 4; ++i) advance(0.5);
    EXPECT_EQ(activity().failedCount, 1);
    // Twenty quiet seconds: time enough for a second failure if the file were tried again, and for
    // the batch's summary to be told.
    for (int i = 0; i < 40; ++i) advance(0.5);
    EXPECT_EQ(activity().failedCount, 1) << "an unchanged file is not tried again";
    ASSERT_EQ(notices->summaries.size(), 1u);
    EXPECT_EQ(notices->summaries[0].batch.failed, 1);
    EXPECT_EQ(notices->summaries[0].folder, "In");

    // A new modification time makes it a changed file though its bytes are the same. The 15 s that
    // follow cover another ten-second wait.
    touchLater(in / "cut.jpg");
    for (int i = 0; i < 30; ++i) advance(0.5);
    EXPECT_EQ(activity().failedCount, 2);
    // The image is given up while it waits to become complete, so both failures are counted
    // without a job having started.
    EXPECT_EQ(engine->snapshot().jobsStarted, 0u);
}

// regression: every rebuild of the sessions started a settling file's clock again, so on a
// computer where something mounted every few seconds (a desktop's automounter, containers) a
// truncated image never failed.
enum class Rebuild { driveMountedElsewhere, outputRenamed };

// Runs the same test for two causes of a rebuild: one from outside the engine's folders, one from
// a change to the folder's own settings.
class RebuildWhileSettling : public EngineTest, public ::testing::WithParamInterface<Rebuild> {};

TEST_P(RebuildWhileSettling, ATruncatedImageStillFailsTenSecondsAfterItsLastChange) {
    // The fixture leaves mounts unwatched. They count only in the case that needs them, so that
    // mounts made by other programs cannot rebuild the sessions in the other case.
    options.watchesMounts = GetParam() == Rebuild::driveMountedElsewhere;
    start();
    watch();
    copyIn("a.jpg", test::jpegBytes(1));
    // One finished image opens a batch, which cannot be told while the cut image is still pending.
    // The rebuild will tell it.
    ASSERT_TRUE(advanceUntil([&] { return engine->snapshot().jobsStarted == 1 && engine->snapshot().inFlight == 0; }));
    const std::string whole = test::jpegBytes(3, 64);
    copyIn("cut.jpg", whole.substr(0, whole.size() / 2));
    advance(0.5); // the event
    // Five seconds after the event: half of the cut image's ten seconds are used up before the
    // rebuild.
    for (int i = 0; i < 10; ++i) advance(0.5);

    // The rebuild tells the batch that waits for cut.jpg, which shows it has happened.
    std::optional<test::SmallDisk> drive;
    if (GetParam() == Rebuild::driveMountedElsewhere) {
        // A drive of 1 MiB beside the watched folder, not inside it, so it has nothing to do with
        // the images.
        drive.emplace(home / "Drive", 1 << 20);
        if (!drive->mounted()) GTEST_SKIP() << "a tmpfs could not be mounted here (needs root)";
        // News of a mount comes through the event loop, so events are run here and the engine's
        // clock stays where it is.
        ASSERT_TRUE(test::runEventsUntil([&] { return !notices->summaries.empty(); })) << "no rebuild";
    } else {
        WatchedFolder folder = store->folders()[0];
        // Renaming the output folder changes the configuration, which rebuilds the sessions.
        folder.subfolderName = "Out";
        store->update(folder);
        advance(0);
    }
    ASSERT_EQ(notices->summaries.size(), 1u);
    EXPECT_EQ(notices->summaries[0].batch.processed, 1);
    EXPECT_EQ(activity().failedCount, 0);
    // 13 steps are 6.5 s: 11.5 s after the event, but only 6.5 s after the rebuild. The failure
    // can therefore come only if the first five seconds were kept.
    for (int i = 0; i < 13; ++i) advance(0.5);
    EXPECT_EQ(activity().failedCount, 1) << "ten seconds after its last change, not after the rebuild";
    EXPECT_EQ(engine->snapshot().pending, 0u);
}

INSTANTIATE_TEST_SUITE_P(EngineTest, RebuildWhileSettling,
                         ::testing::Values(Rebuild::driveMountedElsewhere, Rebuild::outputRenamed),
                         [](const auto& info) {
                             return std::string(info.param == Rebuild::driveMountedElsewhere ? "a_drive_mounted_elsewhere"
                                                                                             : "the_folders_output_renamed");
                         });

// regression: with the sessions rebuilt every second (a burst of mounts, as parallel test runs or
// container starts make), no image ever settled, and a burst stalled until the mounts stopped.
TEST_F(EngineTest, AnImageIsProcessedWhileTheSessionsAreRebuiltEverySecond) {
    start();
    WatchedFolder folder = watch();
    // A job may be running or already over when this is asked, so both counts are added.
    const auto handedToAJob = [&] {
        const auto state = engine->snapshot();
        return state.inFlight + state.jobsStarted > 0;
    };
    copyIn("a.jpg", test::jpegBytes(1));
    advance(0.5); // the event
    // At most four rounds. The event is read at 0.5 s and each round adds 1 s, so the image
    // reaches its 1.5 s in the second round if the time is carried over, and never if each rebuild
    // starts it again.
    for (int i = 0; i < 4 && !handedToAJob(); ++i) {
        // The names alternate because an update that changes nothing would not rebuild.
        folder.subfolderName = i % 2 == 0 ? "Out" : "Pluffed";
        store->update(folder);
        advance(1.0);
    }
    EXPECT_TRUE(handedToAJob()) << "1.5 s after its last change, however often it was rebuilt";
}

// regression: a JPEG damaged in its middle (its end marker in place, so it counted as whole) was
// written with grey rows and counted as processed; now it fails, and the folder's summary says
// why in the decoder's words, naming the file.
TEST_F(EngineTest, AnImageWhoseDecoderLostDataFailsAndTheSummarySaysWhy) {
    start();
    watch();
    // Data is missing inside the file while its end is there, so it does not look incomplete and
    // the damage shows only on decoding.
    copyIn("garbled.jpg", test::withDataLeftOut(test::noiseJpeg()));
    copyIn("whole.jpg", test::jpegBytes(2, 64));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), (std::set<std::string>{"whole.jpg"}));
    EXPECT_EQ(activity().failedFiles, (std::vector<fs::path>{in / "garbled.jpg"}));
    std::int64_t processed = 0, failed = 0;
    std::optional<std::string> reason;
    // The two images may end up in one batch or in two, so the counts are added up over all
    // summaries.
    for (const auto& summary : notices->summaries) {
        processed += summary.batch.processed;
        failed += summary.batch.failed;
        if (summary.batch.failed > 0) reason = summary.batch.sharedFailureReason();
    }
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(failed, 1);
    ASSERT_TRUE(reason);
    // The words in brackets are the JPEG library's own warning, passed on unchanged.
    EXPECT_EQ(*reason, "Pluff couldn’t read “garbled.jpg” because its data is damaged "
                       "(Corrupt JPEG data: premature end of data segment).");
}

TEST_F(EngineTest, AnEmptyFileIsDroppedAfterTwoMinutesWithoutAFailure) {
    start();
    watch();
    copyIn("empty.jpg", "");
    advance(0.5);
    // A file of no bytes may still be filled, so it waits as pending and is not refused at once.
    EXPECT_EQ(engine->snapshot().pending, 1u);
    // 242 steps are 121 s, just past the two minutes.
    for (int i = 0; i < 242; ++i) advance(0.5);
    EXPECT_EQ(engine->snapshot().pending, 0u);
    EXPECT_EQ(activity().failedCount, 0);
    EXPECT_FALSE(engine->snapshot().ticking) << "the tick stops when there is no work";
}

TEST_F(EngineTest, DeletedFilesAreForgottenAndMovedOnesProcessedAgainUnlessTheyAreOurs) {
    start();
    watch(WatchedFolder::Output::subfolder);
    copyIn("a.jpg", test::jpegBytes(1));
    copyIn("notes.txt", "no image");
    ASSERT_TRUE(settle());
    const Uuid id = store->folders()[0].id;
    EXPECT_TRUE(engine->snapshot().ledger.fingerprint("a.jpg", id));
    // Files that are no images never enter the ledger, so they cost nothing at later scans.
    EXPECT_FALSE(engine->snapshot().ledger.fingerprint("notes.txt", id));

    // A rename in the folder is one file gone and one new: the ledger drops a.jpg and b.jpg is
    // processed. The output already made from a.jpg stays.
    fs::rename(in / "a.jpg", in / "b.jpg");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(engine->snapshot().ledger.fingerprint("a.jpg", id));
    EXPECT_EQ(files(in / "Pluffed"), (std::set<std::string>{"a.jpg", "b.jpg"}));

    // Our own output moved in: marked, never processed. Another preset's output is an input.
    fs::copy_file(in / "Pluffed" / "a.jpg", in / "ours.jpg");
    // The mark is written explicitly, so the test does not depend on whether a copy carries it
    // along. It is in place before the clock moves, so the engine does not judge the file without
    // it.
    writeWatchedMarker(in / "ours.jpg", preset.id);
    copyIn("theirs.jpg", test::jpegBytes(5));
    writeWatchedMarker(in / "theirs.jpg", "ANOTHER-PRESET");
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), (std::set<std::string>{"a.jpg", "b.jpg", "theirs.jpg"}));
    // Three jobs: a.jpg, b.jpg and theirs.jpg. The marked ours.jpg started none.
    EXPECT_EQ(engine->snapshot().jobsStarted, 3u);
}

TEST_F(EngineTest, SubfoldersAreWatchedOnlyWhenTheyCount) {
    start();
    watch(WatchedFolder::Output::subfolder, false);
    // Written in a subfolder while subfolders do not count, so it must be ignored.
    test::writeFile(in / "Holiday" / "a.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(fs::exists(in / "Pluffed"));

    WatchedFolder folder = store->folders()[0];
    folder.includesSubfolders = true;
    store->update(folder);
    // Written after the update but before the clock moves: the line between old and new images is
    // drawn at the update, not at the next tick.
    test::writeFile(in / "Holiday" / "Beach" / "b.jpg", test::jpegBytes(2));
    // Images in a hidden folder are left out even when subfolders count.
    test::writeFile(in / ".hidden" / "c.jpg", test::jpegBytes(3));
    ASSERT_TRUE(settle());
    // An output keeps its place below the input folder, here Holiday/Beach.
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"Holiday/Beach/b.jpg"})
        << "a.jpg was there when its folder began to count";
}

TEST_F(EngineTest, TheFiveProblemsAreReportedAndAFolderThatRecoversIsWatched) {
    Preset noExport = Preset::make("No export folder", jpegSettings());
    writePresets({preset, noExport});
    start();
    // Adds a folder of its own for each problem and answers its id. The output place is set by a
    // second step, because adding takes only the folder and the preset.
    const auto add = [&](const std::string& name, std::optional<std::string> presetID,
                         WatchedFolder::Output output = WatchedFolder::Output::subfolder) {
        fs::create_directories(home / name);
        EXPECT_TRUE(store->add(home / name, std::move(presetID)));
        WatchedFolder folder = store->folders().back();
        folder.output = output;
        store->update(folder);
        return folder.id;
    };
    const Uuid gone = add("Gone", preset.id);
    const Uuid noPreset = add("NoPreset", std::nullopt);
    const Uuid deleted = add("Deleted", std::string("NO-SUCH-PRESET"));
    const Uuid noFolder = add("NoFolder", noExport.id, WatchedFolder::Output::presetFolder);
    const Uuid readOnly = add("ReadOnly", preset.id);
    // Moved out of its parent: a rename in place would be followed, if heard of before the move back.
    fs::create_directories(home / "Elsewhere");
    fs::rename(home / "Gone", home / "Elsewhere" / "Gone");
    // Taken away after the folder was added, so the engine loses access it had. It works through a
    // mount, which may not be allowed here; that message is checked only if it was made.
    test::ReadOnlyFolder locked(home / "ReadOnly");
    store->update(store->folders()[0]); // nothing changed: no rebuild
    WatchedFolder toggled = *store->folder(noPreset);
    // A real change to one folder rebuilds the sessions, and in that rebuild the state of every
    // folder is judged anew.
    toggled.includesSubfolders = true;
    store->update(toggled);
    advance(0.5);

    auto message = [&](const Uuid& id) {
        // A folder without a status, or with one that is no problem, gives a text that matches
        // none of the messages.
        auto status = store->status(id);
        return status && status->kind == WatchedFolderStatus::Kind::problem ? status->message : "(no problem)";
    };
    EXPECT_EQ(message(gone), "Pluff can’t find this folder. It may have been moved, or be on a drive that isn’t connected.");
    EXPECT_EQ(message(noPreset), "Choose a preset for this folder.");
    EXPECT_EQ(message(deleted), "This folder’s preset was deleted. Choose another preset.");
    EXPECT_EQ(message(noFolder), "This folder’s preset doesn’t have an export folder. Choose a different place to save.");
    if (locked.mounted()) {
        EXPECT_EQ(message(readOnly), "Pluff no longer has permission to open this folder. Choose it again.");
    }
    // The problem is also told to the user, with the folder's name beside the message.
    EXPECT_NE(std::find(notices->problems.begin(), notices->problems.end(),
                        std::pair<std::string, std::string>{"Choose a preset for this folder.", "NoPreset"}),
              notices->problems.end());

    fs::rename(home / "Elsewhere" / "Gone", home / "Gone");
    WatchedFolder again = *store->folder(gone);
    // Moving the folder back is not enough here; this change causes the rebuild that finds it.
    again.includesSubfolders = true;
    store->update(again);
    advance(0.5);
    EXPECT_EQ(store->status(gone), WatchedFolderStatus::watching());
    // A problem that is over must also be withdrawn from the notices, not just from the status.
    EXPECT_NE(std::find(notices->cleared.begin(), notices->cleared.end(), gone), notices->cleared.end());
}

// A memory card that is not in: its folder cannot be found until a mount brings it.
TEST_F(EngineTest, AMountBringsAMissingFolderBack) {
    options.watchesMounts = true;
    fs::create_directories(home / "Card");
    fs::create_directories(home / "Reader" / "DCIM");
    fs::create_directories(home / "Card" / "DCIM");
    // The folder is added while it exists and removed afterwards, so the store knows a place that
    // is not there when the engine starts.
    ASSERT_TRUE(store->add(home / "Card" / "DCIM", preset.id));
    fs::remove(home / "Card" / "DCIM");
    start();
    advance(0.5);
    const Uuid id = store->folders()[0].id;
    ASSERT_EQ(store->status(id)->kind, WatchedFolderStatus::Kind::problem);
    // Binding Reader over Card makes Card/DCIM appear again, with no event inside any watched
    // folder.
    if (::mount((home / "Reader").c_str(), (home / "Card").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mounting is not allowed here (needs root)";
    // The answer is kept and checked after unmounting, so the mount is gone before the scratch
    // home is removed.
    const bool watched = test::runEventsUntil([&] { return store->status(id) == WatchedFolderStatus::watching(); });
    ::umount2((home / "Card").c_str(), MNT_DETACH);
    EXPECT_TRUE(watched);
}

TEST_F(EngineTest, AFolderBeyondTheWatchLimitSaysSo) {
    // The input folder with A and B needs three watches, one more than allowed.
    options.watchLimit = 2;
    start();
    test::writeFile(in / "A" / "a.jpg", test::jpegBytes(1));
    test::writeFile(in / "B" / "b.jpg", test::jpegBytes(2));
    watch(WatchedFolder::Output::subfolder, true);
    const auto status = store->status(store->folders()[0].id);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message,
              "Pluff can’t watch this folder for new images: the system limit on watched folders was reached.");
    // The folder is given up as a whole; watching only part of it would miss images without a
    // word.
    EXPECT_EQ(engine->snapshot().sessions, 0u);
}

TEST_F(EngineTest, AFolderWhosePresetGoesEndsAtItsNextFile) {
    start();
    watch();
    writePresets({});
    // The file may be rewritten within the same second as before, so its modification time is
    // moved on to make the change visible.
    touchLater(presetsFile());
    copyIn("a.jpg", test::jpegBytes(1));
    // Its answer is left unchecked: what matters is the state afterwards, not how the folder came
    // to rest.
    settle();
    EXPECT_FALSE(fs::exists(in / "Pluffed"));
    EXPECT_EQ(store->status(store->folders()[0].id),
              WatchedFolderStatus::problem("This folder’s preset was deleted. Choose another preset."));
    // The problem ends the watching, so the session is gone and a.jpg has no output.
    EXPECT_EQ(engine->snapshot().sessions, 0u);
}

TEST_F(EngineTest, APresetSavedMeanwhileIsUsedForTheNextFileAndTheFirstOfTwoIdsWins) {
    start();
    watch();
    // Both copies keep the original's id and differ only in format, so the output's extension
    // tells which of them was used.
    Preset png = preset;
    png.settings.compression.format = CompressionFormat::png;
    Preset webp = preset;
    webp.settings.compression.format = CompressionFormat::webp;
    writePresets({png, webp});
    touchLater(presetsFile());
    copyIn("a.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"a.png"});
}

TEST_F(EngineTest, TenResultsInASecondAreSavedOnceASecondLater) {
    start();
    watch();
    ASSERT_TRUE(settle());
    // Taken after the folder has come to rest, so that saves from starting up are not counted with
    // the ten results.
    const int before = engine->snapshot().ledgerSaves;
    for (int i = 0; i < 10; ++i) copyIn("f" + std::to_string(i) + ".jpg", test::jpegBytes(i));
    // The files are seen and settle; then the jobs run while the clock stands.
    ASSERT_TRUE(advanceUntil([&] { return engine->snapshot().jobsStarted == 10 && engine->snapshot().inFlight == 0; }));
    const int atFinish = engine->snapshot().ledgerSaves;
    // 0.9 s after the results nothing is written yet; 0.2 s more makes 1.1 s and passes the
    // one-second delay.
    advance(0.9);
    EXPECT_EQ(engine->snapshot().ledgerSaves, atFinish);
    advance(0.2);
    EXPECT_EQ(engine->snapshot().ledgerSaves, atFinish + 1);
    // Five further seconds show that the ten results did not each leave a save of their own
    // waiting.
    advance(5);
    EXPECT_EQ(engine->snapshot().ledgerSaves, atFinish + 1) << "one save for all ten";
    EXPECT_LE(atFinish - before, 1) << "the rebuild's save at most";
    // What is on disk equals what the engine holds in memory, so the one save held all ten.
    EXPECT_EQ(loadLedger(ledgerFile()), engine->snapshot().ledger);
}

// regression: a change made less than two seconds before quitting was lost, so the outputs came
// back numbered at the next launch.
TEST_F(EngineTest, QuittingHalfASecondAfterAResultStillSavesIt) {
    start();
    watch();
    ASSERT_TRUE(settle());
    copyIn("a.jpg", test::jpegBytes(1));
    ASSERT_TRUE(advanceUntil([&] { return engine->snapshot().jobsStarted == 1 && engine->snapshot().inFlight == 0; }));
    // Less than the one-second delay, so the save is still due when the engine is shut down, and
    // shutdown has to write it.
    advance(0.5);
    engine->shutdown();
    const WatchedFolderLedger saved = loadLedger(ledgerFile());
    EXPECT_TRUE(saved.fingerprint("a.jpg", store->folders()[0].id));
    // The output is remembered beside the input: without it the next run would not know the file
    // as its own and would save a numbered one next to it.
    EXPECT_TRUE(saved.previousOutput("a.jpg", store->folders()[0].id));
}

TEST_F(EngineTest, BytesSavedAddUpWithoutOverflowing) {
    start();
    watch();
    // Ten below the largest value: any image that shrinks by more than ten bytes would overflow a
    // plain sum.
    defaults.setValue("totalBytesSavedKey", qint64(std::numeric_limits<std::int64_t>::max() - 10));
    copyIn("big.jpg", test::jpegBytes(1, 200, 1.0));
    ASSERT_TRUE(settle());
    // The total stops at the largest value and does not wrap round to a negative one.
    EXPECT_EQ(defaults.integerValue("totalBytesSavedKey"), std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(activity().bytesSaved, 0u);
}

TEST_F(EngineTest, ASummaryComesAfterThreeQuietSecondsAndARebuildTellsAnUnfinishedOne) {
    start();
    watch();
    ASSERT_TRUE(settle());
    copyIn("a.jpg", test::jpegBytes(1));
    ASSERT_TRUE(advanceUntil([&] { return engine->snapshot().jobsStarted == 1 && engine->snapshot().inFlight == 0; }));
    // Two seconds after the last result are too few; the next two make four, past the three quiet
    // seconds.
    advance(2.0);
    EXPECT_TRUE(notices->summaries.empty());
    advance(2.0);
    ASSERT_EQ(notices->summaries.size(), 1u);
    EXPECT_EQ(notices->summaries[0].batch.processed, 1);
    EXPECT_EQ(notices->summaries[0].batch.outputURLs, std::vector<fs::path>{in / "Pluffed" / "a.jpg"});

    copyIn("b.jpg", test::jpegBytes(2));
    // The clock has not moved since this job ended, so only the rebuild below can bring out the
    // second summary.
    ASSERT_TRUE(advanceUntil([&] { return engine->snapshot().jobsStarted == 2 && engine->snapshot().inFlight == 0; }));
    WatchedFolder folder = store->folders()[0];
    folder.subfolderName = "Out";
    store->update(folder); // rebuilt before the batch was quiet
    advance(0);
    ASSERT_EQ(notices->summaries.size(), 2u);
    EXPECT_EQ(notices->summaries[1].batch.processed, 1);
}

// regression: a whole-root scan of a folder that had gone away pruned the ledger, so every image
// in it was processed again when it came back.
TEST_F(EngineTest, AFolderThatGoesAwayAndComesBackIsNotProcessedAgain) {
    start();
    watch();
    copyIn("a.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());
    fs::rename(in, home / "Away");
    // Gives the engine time to notice that the folder is gone, and to go wrong by treating its
    // images as deleted.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(engine->snapshot().ledger.fingerprint("a.jpg", store->folders()[0].id));
    fs::rename(home / "Away", in);
    WatchedFolder folder = store->folders()[0];
    // Probably no change at all by itself; the switch to subfolders below is what rebuilds. It
    // also brings the earlier output within reach of the scan, and that must not be taken either.
    folder.subfolderName = "Pluffed";
    folder.includesSubfolders = true; // any change rebuilds
    store->update(folder);
    ASSERT_TRUE(settle());
    // Still the one job from before the folder went away.
    EXPECT_EQ(engine->snapshot().jobsStarted, 1u);
}

// What arrived while the program was not running is found by the listing at launch, in the
// folder and its subfolders, by its place below the folder; a link is taken for what it leads
// to, so a link to a photo outside the folder is no input, nor is what a linked folder holds.
TEST_F(EngineTest, TheListingAtLaunchTakesWhatArrivedAndLeavesOutWhatLinksLeadOutTo) {
    start();
    watch(WatchedFolder::Output::subfolder, true);
    ASSERT_TRUE(settle());
    // Stopped by hand rather than through restart(), because the files have to arrive between the
    // two engines. The first run has left a ledger, by which the second can tell new images from
    // old ones.
    engine->shutdown();
    engine.reset();

    copyIn("a.jpg", test::jpegBytes(1));
    test::writeFile(in / "Holiday" / "Beach" / "b.jpg", test::jpegBytes(2));
    test::writeFile(home / "outside" / "c.jpg", test::jpegBytes(3));
    test::writeFile(home / "outside" / "Trip" / "d.jpg", test::jpegBytes(4));
    // One link to a file and one to a folder, both leading out of the watched folder.
    fs::create_symlink(home / "outside" / "c.jpg", in / "c.jpg");
    fs::create_directory_symlink(home / "outside" / "Trip", in / "Holiday" / "Trip");
    start();
    ASSERT_TRUE(settle());

    EXPECT_EQ(files(in / "Pluffed"), (std::set<std::string>{"Holiday/Beach/b.jpg", "a.jpg"}));
    EXPECT_EQ(engine->snapshot().jobsStarted, 2u);
    const WatchedFolderLedger ledger = engine->snapshot().ledger;
    EXPECT_TRUE(ledger.fingerprint("Holiday/Beach/b.jpg", store->folders()[0].id));
    // The linked photo is not recorded as handled either; it is simply no input.
    EXPECT_FALSE(ledger.fingerprint("c.jpg", store->folders()[0].id));
}

TEST_F(EngineTest, AnOverflowRescansEveryRoot) {
    start();
    watch();
    ASSERT_TRUE(settle());
    // Reported before the copy, so the image can be met twice, by the rescan and by its own event.
    // It must still give one job.
    engine->injectOverflow();
    copyIn("a.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"a.jpg"});
    EXPECT_EQ(engine->snapshot().jobsStarted, 1u);
}

TEST_F(EngineTest, AJobWaitsForDescriptionsWhenThePresetNamesByThem) {
    preset.settings.rename.enabled = true;
    preset.settings.rename.setText("{{describe}}");
    writePresets({preset});
    int waits = 0;
    // Takes the place of the real wait and sets the description itself, so the name is ready when
    // the job goes on.
    options.waitForDescriptions = [&](const std::shared_ptr<Item>& item, const ProcessParams&, const std::atomic<bool>&) {
        ++waits;
        item->updateDescription([](ItemDescriptionState& state) { state.result = ImageDescriptionResult{"red-door", ""}; });
    };
    start();
    watch();
    copyIn("IMG_1.jpg", test::jpegBytes(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"red-door.jpg"});
    // The wait is asked for once for the one image.
    EXPECT_EQ(waits, 1);
}

// regression: a photo without a description was written as IMG_1-IMG_1.jpg under
// "{{original}}-{{describe}}".
TEST_F(EngineTest, TheOriginalNameBesideTheDescriptionComesOnce) {
    preset.settings.rename.enabled = true;
    preset.settings.rename.setText("{{original}}-{{describe}}");
    writePresets({preset});
    options.waitForDescriptions = [&](const std::shared_ptr<Item>& item, const ProcessParams&, const std::atomic<bool>&) {
        // Only IMG_2 gets a description. For IMG_1 the part stays empty, and the name falls back
        // to IMG_1 alone, without a trailing dash or a second copy of the original name.
        if (item->originalName() == "IMG_2")
            item->updateDescription([](ItemDescriptionState& state) { state.result = ImageDescriptionResult{"red-door", ""}; });
    };
    start();
    watch();
    copyIn("IMG_1.jpg", test::jpegBytes(1));
    copyIn("IMG_2.jpg", test::jpegBytes(2));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(in / "Pluffed"), (std::set<std::string>{"IMG_1.jpg", "IMG_2-red-door.jpg"}));
}

TEST_F(EngineTest, AJobWaitingForDescriptionsStopsWaitingAtQuit) {
    preset.settings.rename.enabled = true;
    preset.settings.rename.setText("{{describe}}");
    writePresets({preset});
    // Atomic because the job sets it while the test's thread reads it.
    std::atomic<bool> waiting{false};
    options.waitForDescriptions = [&](const std::shared_ptr<Item>&, const ProcessParams&,
                                      const std::atomic<bool>& cancelled) {
        waiting = true;
        while (!cancelled) QThread::msleep(1);
    };
    start();
    watch();
    copyIn("IMG_1.jpg", test::jpegBytes(1));
    // The job never ends by itself, so the test waits for the flag and not for the engine to come
    // to rest, which would never happen.
    ASSERT_TRUE(advanceUntil([&] { return waiting.load(); }));
    engine->shutdown(); // returns: the job stopped waiting, went on without a slug, and was recorded
    // Cancelling the wait does not drop the image: it is saved under its original name, and the
    // ledger on disk has it, so the next run does not take it again.
    EXPECT_EQ(files(in / "Pluffed"), std::set<std::string>{"IMG_1.jpg"});
    EXPECT_TRUE(loadLedger(ledgerFile()).fingerprint("IMG_1.jpg", store->folders()[0].id));
}

} // namespace
} // namespace pluff

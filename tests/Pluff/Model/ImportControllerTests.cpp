/*
 * Runs imports from files on disk to items in a model, and checks what is accepted, what is
 * counted as failed and when the completion is called. Files are written to a scratch folder,
 * `importFiles` is started with a model and a notice, and the event loop is turned until the
 * result is in. Some tests supply their own thumbnail function, which lets them hold an import
 * open or answer in a chosen order. The rest cover the walk through folders, the choice between
 * adding and replacing, and the failure notice, whose countdown runs on hand-moved timers.
 */
#include "Pluff/Estimates/EstimateServices.h"
#include "Pluff/Model/ImportController.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Image/Vips.h"
#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Support/ManualTimers.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using namespace pluff;
using namespace pluff::test;
using namespace std::chrono_literals;

namespace {

// Sorted, so that tests using it compare which files came in and not their order. Each item must
// have an original URL, as it is read without a check.
std::vector<std::string> originalNames(const Model& model) {
    std::vector<std::string> names;
    for (const auto& item : model.items()) names.push_back(item->volatileURL()->originalURL()->filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ImportRun {
    int completions = 0;
    // Declared before `notice`, which is built with a reference to it. Members are constructed in
    // this order and destroyed in reverse, so the timers outlive the notice.
    ManualTimers timers;
    ImportFailureNotice notice{timers};
};

TEST(ImportTypeTest, ByExtensionAlone) {
    coreApp();
    // None of these files exist, so the answer can come from the name alone. "B.JPEG" shows that
    // upper case makes no difference.
    for (const char* name : {"a.jpg", "B.JPEG", "c.png", "d.heic", "e.tif", "f.webp", "g.gif", "h.jxl", "i.avif"})
        EXPECT_TRUE(ImportController::hasImageExtension(name)) << name;
    // By the standard library's rule ".jpg-less" has no extension at all, since its only dot is
    // the first character.
    for (const char* name : {"notes.txt", "photo", "archive.zip", "doc.pdf", ".jpg-less", "movie.mov"})
        EXPECT_FALSE(ImportController::hasImageExtension(name)) << name;
}

TEST(ImportWalk, SkipsHiddenEntriesAndListsLinksWithoutFollowing) {
    ScratchDir dir;
    const auto root = dir / "root";
    writeImage(root / "a.jpg");
    writeImage(root / ".hidden.jpg");
    writeImage(root / ".cache" / "b.jpg");
    writeImage(root / "sub" / "c.png");
    writeImage(dir / "elsewhere" / "d.jpg");
    // Both links lead to the same folder and differ only in name, so any difference in how they
    // are treated comes from the name.
    fs::create_directory_symlink(dir / "elsewhere", root / "linked");
    fs::create_directory_symlink(dir / "elsewhere", root / "linked.jpg");

    auto accepted = ImportController::acceptedFiles({root});
    std::vector<std::string> names;
    // The accepted paths start from the resolved root, so they are compared with the canonical
    // one. `lexically_relative` works on the text alone and leaves "linked.jpg" as a link instead
    // of resolving it.
    for (const auto& path : accepted) names.push_back(path.lexically_relative(fs::canonical(root)).string());
    std::sort(names.begin(), names.end());
    // The link whose name looks like an image is accepted by its name and fails at copying.
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "linked.jpg", "sub/c.png"}));

    // A link to a folder given directly is walked through its resolved path; a hidden file
    // given directly passes on its extension.
    accepted = ImportController::acceptedFiles({root / "linked", root / ".hidden.jpg"});
    ASSERT_EQ(accepted.size(), 2u);
    // The walk reports the file under the folder the link leads to, while the hidden file below
    // keeps the path it was given. The results follow the order of the arguments.
    EXPECT_EQ(accepted[0], fs::canonical(dir / "elsewhere") / "d.jpg");
    EXPECT_EQ(accepted[1], root / ".hidden.jpg");
}

TEST(Import, CopiesOnlyVisibleImagesAndCountsOneFailure) {
    ModelFixture f;
    ImportRun run;
    const auto root = f.scratch / "tree";
    writeImage(root / "a.jpg");
    writeImage(root / "sub" / "c.png");
    writeImage(root / ".hidden.jpg");
    writeImage(f.scratch / "outside" / "d.jpg");
    fs::create_directory_symlink(f.scratch / "outside", root / "nested");
    // Passes on its extension and then cannot be read as an image, which makes it the one failure
    // expected below.
    writeFile(root / "x.png", "not an image at all");
    writeFile(root / "notes.txt", "text");
    const std::string jpegBytes = readFile(root / "a.jpg");
    // Holds a real JPEG under a text extension. It is neither imported nor counted as failed,
    // because files turned away by name are not reported.
    writeFile(root / "photo.txt", jpegBytes);
    const std::string pngBytes = readFile(root / "sub" / "c.png");

    importFiles({root}, ImportDisposition::append(), [&] { ++run.completions; },
                {.model = f.model.get(), .notice = &run.notice, .makeThumbnail = {}, .copyQueue = nullptr});
    ASSERT_TRUE(runEventsUntil([&] { return run.completions > 0; }));
    // Gives a second completion, if there were one, time to arrive before the count is checked.
    runEventsFor(50ms);

    EXPECT_EQ(run.completions, 1);
    EXPECT_EQ(originalNames(*f.model), (std::vector<std::string>{"a.jpg", "c.png"}));
    EXPECT_EQ(run.notice.failedCount(), 1);
    // The full 6 seconds are left although events have run for a while, because these timers move
    // only when a test advances them.
    EXPECT_EQ(run.notice.remainingTime(), 6000);
    EXPECT_TRUE(f.model->importControllers().empty()) << "unregistered at the end";
    for (const auto& item : f.model->items()) {
        ASSERT_TRUE(item->gridImage());
        EXPECT_EQ(item->gridImage()->size(), (PixelSize{40, 30}));
        // The item works on a separate copy with the same bytes, so the user's file is not the one
        // later steps handle.
        EXPECT_NE(item->volatileURL()->tmpURL(), *item->volatileURL()->originalURL());
        EXPECT_EQ(readFile(item->volatileURL()->tmpURL()), readFile(*item->volatileURL()->originalURL()));
    }
    // The sources are compared with what was read before the import, which shows that importing
    // leaves them as they were, the unreadable one included.
    EXPECT_EQ(readFile(root / "a.jpg"), jpegBytes);
    EXPECT_EQ(readFile(root / "sub" / "c.png"), pngBytes);
    EXPECT_EQ(readFile(root / "x.png"), "not an image at all");
}

// regression: the window probed each imported file for its pixel size the first time it
// estimated it, on its own thread, where probes wait on the decoders' locks: after a drop of
// a thousand photos it answered nothing for ten seconds. The import reads both sizes beside
// the thumbnail, so they hold with the files gone.
TEST(Import, ReadsEachImagesSizesBesideItsThumbnail) {
    ModelFixture f;
    ImportRun run;
    writeImage(f.scratch / "in" / "a.jpg");
    importFiles({f.scratch / "in" / "a.jpg"}, ImportDisposition::append(), [&] { ++run.completions; },
                {.model = f.model.get(), .notice = &run.notice, .makeThumbnail = {}, .copyQueue = nullptr});
    ASSERT_TRUE(runEventsUntil([&] { return run.completions > 0; }));
    ASSERT_EQ(f.model->items().size(), 1u);
    const auto& item = f.model->items().front();
    // Taken while the copy still exists. After both files are removed, a size that had not been
    // read during the import could not be found any more.
    const auto bytes = fs::file_size(item->volatileURL()->tmpURL());
    fs::remove(item->volatileURL()->tmpURL());
    fs::remove(f.scratch / "in" / "a.jpg");
    EXPECT_EQ(item->pixelSize(), (PixelSize{40, 30}));
    EXPECT_EQ(item->fileSize(), bytes);
    EXPECT_EQ(makeApplicationEstimateServices()->originalPixelSize(*item), (PixelSize{40, 30}))
        << "the list's estimates take the size the import read";
}

TEST(Import, EmptyListFinishesAtOnceWithoutReport) {
    ModelFixture f;
    ImportRun run;
    importFiles({}, ImportDisposition::append(), [&] { ++run.completions; }, {.model = f.model.get(), .notice = &run.notice, .makeThumbnail = {}, .copyQueue = nullptr});
    // Even with nothing to do the completion has to be called, or a caller waiting for it would
    // wait for ever.
    ASSERT_TRUE(runEventsUntil([&] { return run.completions > 0; }));
    runEventsFor(20ms);
    EXPECT_EQ(run.completions, 1);
    EXPECT_FALSE(run.notice.failedCount());
    EXPECT_TRUE(f.model->importControllers().empty());
}

TEST(Import, ClearingMidImportStopsItAndCompletesOnce) {
    ModelFixture f;
    ImportRun run;
    std::vector<fs::path> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(f.scratch / ("img" + std::to_string(i) + ".jpg"));
        writeImage(files.back());
    }
    ImportController::Environment environment{.model = f.model.get(), .notice = &run.notice, .makeThumbnail = {}, .copyQueue = nullptr};
    // The last file's thumbnail is held until after the clearing, so the import is still running
    // then however fast the others come.
    std::function<void(std::optional<Image>)> held;
    environment.makeThumbnail = [&](const ItemPtr& item, std::function<void(std::optional<Image>)> done) {
        if (item->volatileURL()->originalURL()->filename() == files.back().filename()) {
            // `held` is written on the main thread, the same one that reads it in the wait below,
            // so the two cannot collide wherever the thumbnail is asked for.
            runOnMainThread([&, done] { held = done; });
            return;
        }
        QThreadPool::globalInstance()->start([done] {
            std::this_thread::sleep_for(30ms);
            done(Image());
        });
    };
    importFiles(files, ImportDisposition::append(), [&] { ++run.completions; }, environment);
    // Needs both: something already in the list to clear, and the last thumbnail held back, so the
    // import cannot have finished.
    ASSERT_TRUE(runEventsUntil([&] { return !f.model->items().empty() && held; }));
    ASSERT_FALSE(f.model->importControllers().empty());

    f.model->removeAllItems(false);
    // No events have run since the clearing, so the completion is called within `removeAllItems`.
    EXPECT_EQ(run.completions, 1);
    // Answers a thumbnail request of the stopped import. It must neither add an item nor complete
    // a second time.
    held(Image());
    // Long enough for the other eleven thumbnails: even one after another, their 30 ms pauses come
    // to 330 ms.
    runEventsFor(600ms);
    EXPECT_TRUE(f.model->items().empty()) << "nothing of the stopped import arrives";
    EXPECT_EQ(run.completions, 1);
    EXPECT_FALSE(run.notice.failedCount());
}

// regression: items reached the list in the order their thumbnails were ready, so the first file
// given could come last (and be numbered last on export).
TEST(Import, ItemsKeepTheOrderGivenWhateverOrderTheirThumbnailsComeIn) {
    ModelFixture f;
    ImportRun run;
    std::vector<fs::path> files;
    for (const char* name : {"grid.png", "horizon.jpg", "broken.jpg", "gps.jpg"}) {
        files.push_back(f.scratch / name);
        writeImage(files.back());
    }
    // The thumbnails come back last given first, after all were asked for; "broken" has none.
    std::vector<std::pair<ItemPtr, std::function<void(std::optional<Image>)>>> asked;
    ImportController::Environment environment{.model = f.model.get(), .notice = &run.notice, .makeThumbnail = {}, .copyQueue = nullptr};
    environment.makeThumbnail = [&](const ItemPtr& item, std::function<void(std::optional<Image>)> done) {
        // The item and the callback are copied because they are used after this function has
        // returned. Appending on the main thread keeps `asked` to one thread.
        runOnMainThread([&, item, done] { asked.emplace_back(item, done); });
    };
    importFiles(files, ImportDisposition::append(), [&] { ++run.completions; }, environment);
    // All four requests must be in hand before the first is answered, or the reverse order could
    // not be played out.
    ASSERT_TRUE(runEventsUntil([&] { return asked.size() == files.size(); }));
    std::vector<std::vector<std::string>> seen;
    // Records the whole list at every change, so the last entry is the order the user ends up
    // with.
    QObject::connect(f.model.get(), &Model::itemsChanged, [&] {
        std::vector<std::string> names;
        for (const auto& item : f.model->items()) names.push_back(item->volatileURL()->originalURL()->filename().string());
        seen.push_back(names);
    });
    for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
        const bool broken = it->first->volatileURL()->originalURL()->filename() == "broken.jpg";
        // The answers go gps, broken, horizon, grid. An empty result marks a failed thumbnail,
        // which still settles its place and so does not block the files after it.
        it->second(broken ? std::nullopt : std::optional<Image>(Image()));
        ASSERT_TRUE(runQueuedCalls(coreApp()));
        // The first file is answered last, so the three before it have to wait and the list stays
        // empty until then.
        EXPECT_TRUE(f.model->items().empty() || it + 1 == asked.rend()) << "held until the files before are settled";
    }
    ASSERT_TRUE(runEventsUntil([&] { return run.completions > 0; }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (std::vector<std::string>{"grid.png", "horizon.jpg", "gps.jpg"}));
    EXPECT_EQ(run.notice.failedCount(), 1);
}

struct DispositionCase {
    const char* name;
    ImportDisposition disposition;
    // Empty means the setting is not written at all, which is a different case from a stored
    // false.
    std::optional<QVariant> stored;
    bool clears;
};

class Disposition : public testing::TestWithParam<DispositionCase> {};

TEST_P(Disposition, ClearsTheListOnlyWhenAsked) {
    const auto& c = GetParam();
    ModelFixture f;
    // Puts one item in the list without running an import, so there is something to clear.
    f.model->enqueueImportedItem(scratchItem());
    f.model->flushImportedItems();
    if (c.stored) f.settings->setValue(replacePreviousImagesKey.name, *c.stored);
    f.model->applyImportDisposition(c.disposition);
    EXPECT_EQ(f.model->items().empty(), c.clears);
    // Clearing for an import makes no trash sound, whether or not the list was emptied.
    EXPECT_EQ(f.trashSounds, 0);
}

// An explicit append or replace does not look at the setting: Replace clears although false is
// stored. When following the preference, Alt keeps the list, and so does a stored false; an absent
// value, true and even the number 7 clear it. The names become part of the test names, so they
// must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Model, Disposition,
    testing::Values(DispositionCase{"Append", ImportDisposition::append(), std::nullopt, false},
                    DispositionCase{"Replace", ImportDisposition::replace(), QVariant(false), true},
                    DispositionCase{"PreferenceWithAltKeeps", ImportDisposition::followingPreference(true), std::nullopt, false},
                    DispositionCase{"PreferenceAbsentClears", ImportDisposition::followingPreference(false), std::nullopt, true},
                    DispositionCase{"PreferenceOffKeeps", ImportDisposition::followingPreference(false), QVariant(false), false},
                    DispositionCase{"PreferenceOnClears", ImportDisposition::followingPreference(false), QVariant(true), true},
                    DispositionCase{"PreferenceNotTruthClears", ImportDisposition::followingPreference(false), QVariant(7), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportFailureNotice, AddsUpReportsAndRestartsItsTimer) {
    coreApp();
    ManualTimers timers;
    ImportFailureNotice notice(timers);
    int changes = 0;
    QObject::connect(&notice, &ImportFailureNotice::changed, [&] { ++changes; });
    notice.report(3);
    EXPECT_EQ(notice.failedCount(), 3);
    timers.advance(300ms);
    // 6000 - 300 = 5700 ms. Part of the time has to be used up here, or the restart by the next
    // report could not be seen.
    EXPECT_EQ(notice.remainingTime(), 5700);
    notice.report(2);
    EXPECT_EQ(notice.failedCount(), 5);
    EXPECT_EQ(notice.remainingTime(), 6000) << "a new report restarts the countdown";
    // Stops 1 ms short of the 6 seconds, so the two steps together pin the exact moment the notice
    // goes.
    timers.advance(5999ms);
    EXPECT_EQ(notice.failedCount(), 5);
    timers.advance(1ms);
    EXPECT_FALSE(notice.failedCount()) << "gone 6 s after the last report";
    EXPECT_FALSE(notice.remainingTime());
    // Two reports and the expiry make three changes. The passing of time alone is not one.
    EXPECT_EQ(changes, 3);

    notice.report(1);
    notice.dismiss();
    EXPECT_FALSE(notice.failedCount());
    EXPECT_FALSE(notice.remainingTime());
    timers.advance(10s);
    // The report and the dismissal add two. Ten more seconds add none, so dismissing also stopped
    // the countdown.
    EXPECT_EQ(changes, 5) << "a dismissed notice does not go again";

    EXPECT_EQ(ImportFailureNotice::message(3), "3 images couldn’t be added");
    EXPECT_EQ(ImportFailureNotice::message(1), "1 image couldn’t be added");
    EXPECT_EQ(ImportFailureNotice::helpText(), "They may be empty, damaged or still downloading.");
}

} // namespace

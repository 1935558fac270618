/*
 * Runs whole exports through ExportOperation, with the encoder and the size estimator replaced by
 * fakes, and checks the files, counts, texts, metrics and saved totals that come out. A Harness
 * supplies the destination folder, queue, settings store and fakes, and collects what the
 * operation reports back. A typical test builds an operation with make, calls start, then pumps
 * the event loop through ended before it looks at results. Tests that need a moment in the middle
 * of a batch hold the encoder or keep the description callback open, act, and then let go.
 */
#include "Pluff/Export/ExportOperation.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "tests/Pluff/Export/ExportTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

// Members are built in the order written, so settingsDir must stay above defaults, whose file path
// lies inside it. The operation gets raw pointers to queue and defaults and a metrics callback
// that captures this, so a Harness has to outlive the operations it makes.
struct Harness {
    test::ScratchDir dir;
    QTemporaryDir settingsDir;
    std::unique_ptr<QSettings> defaults =
        std::make_unique<QSettings>(settingsDir.filePath("defaults.ini"), QSettings::IniFormat);
    std::shared_ptr<test::FakeEncoder> encoder = std::make_shared<test::FakeEncoder>();
    std::shared_ptr<test::FakeEstimates> estimates = std::make_shared<test::FakeEstimates>();
    OperationQueue queue{4, QualityOfService::userInitiated};
    std::vector<ExportStatus> endings;
    std::vector<Metrics> sentMetrics;

    // The application object has to exist before an operation runs, because waiting for results
    // means running its event loop.
    Harness() { test::coreApp(); }
    // Returns a sender that stores the metrics and hands back a null request, so nothing leaves
    // the process and sentMetrics.size() is the number of reports made.
    std::function<std::shared_ptr<TrackingRequest>(const Metrics&)> recordMetrics() {
        return [this](const Metrics& metrics) {
            sentMetrics.push_back(metrics);
            return std::shared_ptr<TrackingRequest>();
        };
    }

    // Builds a batch from file names alone. The items point below /photos and no original is read,
    // so the names can be free inventions.
    std::shared_ptr<ExportOperation> make(const std::vector<std::string>& names, ExportSettings settings = {}) {
        ExportOperation::Setup setup;
        setup.items = test::namedItems(names);
        setup.settings = std::move(settings);
        setup.destination = dir.path();
        setup.encoder = encoder;
        setup.estimates = estimates;
        setup.queue = &queue;
        setup.defaults = defaults.get();
        setup.sendMetrics = recordMetrics();
        return std::make_shared<ExportOperation>(std::move(setup));
    }
    // For tests that need more than names and settings. It keeps the caller's items, settings,
    // templates, description callback and destination error, but overwrites encoder, estimates,
    // queue, defaults and sendMetrics. A destination is filled in only when the caller left it
    // empty.
    std::shared_ptr<ExportOperation> make(ExportOperation::Setup setup) {
        setup.destination = setup.destination.empty() ? dir.path() : setup.destination;
        setup.encoder = encoder;
        setup.estimates = estimates;
        setup.queue = &queue;
        setup.defaults = defaults.get();
        setup.sendMetrics = recordMetrics();
        return std::make_shared<ExportOperation>(std::move(setup));
    }
    void start(ExportOperation& operation) {
        // Appending instead of keeping the last status lets a test notice a handler that is called
        // twice, since endings would then hold two entries.
        operation.start([this](ExportStatus status) { endings.push_back(status); });
    }
    // Gives up after the five seconds of runUntil and returns false, which is why callers wrap it
    // in ASSERT_TRUE. A batch with failed items also ends as completed, so true does not mean that
    // the items succeeded.
    bool ended(const ExportOperation& operation) {
        return test::runUntil([&] {
            return operation.status() == ExportStatus::completed || operation.status() == ExportStatus::cancelled;
        });
    }
};

TEST(ExportOperation, WritesEveryItemUnderItsPlannedName) {
    Harness h;
    // Without extension the three names are IMG_1, img_1 and IMG_1, which count as equal because
    // case is ignored. The second therefore becomes img_1-2 and the third IMG_1-3, each with its
    // own spelling kept.
    auto operation = h.make({"IMG_1.jpg", "img_1.png", "IMG_1.heic"});
    h.start(*operation);
    ASSERT_TRUE(h.ended(*operation));
    EXPECT_EQ(h.endings, std::vector<ExportStatus>{ExportStatus::completed});
    // The fake encoder returns the planned name as the file's bytes, so reading the content shows
    // which item ended up in which file. The default settings give all three outputs the extension
    // jpg, whatever the original had.
    EXPECT_EQ(test::readFile(h.dir / "IMG_1.jpg"), "IMG_1");
    EXPECT_EQ(test::readFile(h.dir / "img_1-2.jpg"), "img_1-2");
    EXPECT_EQ(test::readFile(h.dir / "IMG_1-3.jpg"), "IMG_1-3");
    EXPECT_EQ(operation->exportedURLs().size(), 3u);
    EXPECT_EQ(operation->progress(), 1.0f);
    EXPECT_EQ(operation->statusText(), "Finished 3 items");
    EXPECT_EQ(h.estimates->taken, 3);
    // The fake drops an item's external mark when its result is taken, so an empty set after three
    // results means no item is left marked.
    EXPECT_TRUE(h.estimates->external.empty());
    EXPECT_EQ(h.encoder->stored.load(), 3);
}

TEST(ExportOperation, StatusTextsReadInTheSingularForOneItem) {
    struct Case {
        std::vector<std::string> names;
        const char* waiting;
        const char* processing;
        const char* finished;
    };
    for (const Case& c : {Case{{"a.jpg"}, "Waiting to export 1 item", "Processing 0 of 1 item", "Finished 1 item"},
                          Case{{"a.jpg", "b.jpg"}, "Waiting to export 2 items", "Processing 0 of 2 items",
                               "Finished 2 items"}}) {
        Harness h;
        // Holding has to come before start. Otherwise the item could finish before the processing
        // text is read, and "Processing 0 of 1 item" would already be out of date.
        h.encoder->holdEncodes();
        auto operation = h.make(c.names);
        EXPECT_EQ(operation->statusText(), c.waiting);
        h.start(*operation);
        // Once one encode has begun and none can finish, the count of processed items stays at 0
        // while the text is compared.
        ASSERT_TRUE(h.encoder->waitForEncodes(1));
        EXPECT_EQ(operation->statusText(), c.processing);
        h.encoder->releaseEncodes();
        ASSERT_TRUE(h.ended(*operation));
        EXPECT_EQ(operation->statusText(), c.finished);
    }
}

TEST(ExportOperation, SecondStartDoesNothing) {
    Harness h;
    auto operation = h.make({"a.jpg"});
    h.start(*operation);
    bool secondCalled = false;
    // The handler passed here must be dropped, not added to or swapped for the first one. The
    // single entry in endings shows that the first handler still got its call.
    operation->start([&](ExportStatus) { secondCalled = true; });
    ASSERT_TRUE(h.ended(*operation));
    test::settle(); // let stray results arrive
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(h.endings.size(), 1u);
    EXPECT_EQ(h.encoder->encodes.load(), 1);
}

TEST(ExportOperation, EmptyBatchCompletesAtOnce) {
    Harness h;
    auto operation = h.make(std::vector<std::string>{});
    h.start(*operation);
    // Checked straight after start without running the event loop, so an empty batch must call its
    // handler before start returns.
    EXPECT_EQ(h.endings, std::vector<ExportStatus>{ExportStatus::completed});
    EXPECT_EQ(operation->statusText(), "Finished 0 items");
    // Nothing was saved, so the running total must not even be created with a value of 0.
    EXPECT_FALSE(h.defaults->contains(ExportOperation::totalBytesSavedKey.name));
}

TEST(ExportOperation, FailuresAreCountedAndNamed) {
    Harness h;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
    // The fake looks up planned names, which have no extension, so the entries are p3 and p7 and
    // not p3.jpg and p7.jpg.
    h.encoder->failing = {"p3", "p7"};
    auto operation = h.make(names);
    h.start(*operation);
    ASSERT_TRUE(h.ended(*operation));
    EXPECT_EQ(operation->failedItemCount(), 2);
    EXPECT_EQ(operation->statusText(), "Finished 8 of 10 \u00B7 2 failed");
    // Sorted so that the test does not depend on the order in which the two failures were
    // recorded.
    auto failed = operation->failedFilenames();
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"p3", "p7"}));
    // The estimator hears about failed items too, but with a null encoding: 10 results taken, of
    // which 10 - 2 = 8 carry one.
    EXPECT_EQ(h.estimates->taken, 10);
    EXPECT_EQ(h.estimates->takenWithEncoding, 8);
}

TEST(ExportOperation, ARefusedOutputKeepsItsReasonWithItsFileName) {
    Harness h;
    h.encoder->failing = {"plain"};
    // The encoder returns null for both plain and tall. They differ only in refusalReason, which
    // has a text for tall and nothing for plain, so both count as failed but only tall gives a
    // reason.
    h.encoder->refusing = {{"tall", "Pluff couldn’t process this image: the result would be too tall."}};
    auto operation = h.make({"plain.jpg", "tall.jpg", "fine.jpg"});
    h.start(*operation);
    ASSERT_TRUE(h.ended(*operation));
    EXPECT_EQ(operation->failedItemCount(), 2);
    EXPECT_EQ(operation->statusText(), "Finished 1 of 3 \u00B7 2 failed") << "the status line keeps its text";
    // Reasons are prefixed with the name including its extension, tall.jpg, unlike
    // failedFilenames, which lists names without one.
    EXPECT_EQ(operation->failureReasons(),
              (std::vector<std::string>{"tall.jpg: Pluff couldn’t process this image: the result would be too tall."}))
        << "a failure without a reason adds none";
}

TEST(ExportOperation, DestinationErrorFailsEveryItemUnprocessed) {
    Harness h;
    ExportOperation::Setup setup;
    setup.items = test::namedItems({"a.jpg", "b.jpg", "c.jpg"});
    // The error is known before the batch starts, so the operation can fail the items without an
    // encoder call. It still ends as completed, not cancelled, and does so before start returns.
    setup.destinationError = Error("noAccess", "The folder can’t be opened.");
    auto operation = h.make(std::move(setup));
    h.start(*operation);
    EXPECT_EQ(h.endings, std::vector<ExportStatus>{ExportStatus::completed});
    EXPECT_EQ(operation->statusText(), "Finished 0 of 3 \u00B7 3 failed");
    // Unsorted here: the items fail in list order because none of them is handed to the encoder.
    EXPECT_EQ(operation->failedFilenames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(h.encoder->encodes.load(), 0);
    EXPECT_TRUE(h.sentMetrics.empty()); // nothing was exported
}

TEST(ExportOperation, ACompletedBatchReportsItsFeaturesOnce) {
    Harness h;
    ExportSettings settings;
    settings.item.compression.format = CompressionFormat::webp;
    settings.item.resize.enabled = true;
    auto operation = h.make({"a.jpg", "b.jpg", "c.jpg"}, settings);
    h.start(*operation);
    ASSERT_TRUE(h.ended(*operation));
    ASSERT_EQ(h.sentMetrics.size(), 1u);
    // The features are counted per item and not per batch, so one resize setting applied to three
    // items gives 3.
    EXPECT_EQ(h.sentMetrics[0].at("exCount"), 3);
    EXPECT_EQ(h.sentMetrics[0].at("exResize"), 3);
    EXPECT_EQ(h.sentMetrics[0].at("exFormat|WebP"), 3);

    // This batch is cancelled before it starts and must not report, so the count stays at the 1
    // left by the completed batch above.
    auto cancelled = h.make({"a.jpg"});
    cancelled->cancel();
    h.start(*cancelled);
    EXPECT_EQ(h.sentMetrics.size(), 1u);
}

TEST(ExportOperation, CancellingWhileWaitingEndsWithoutHandler) {
    Harness h;
    auto operation = h.make({"a.jpg"});
    // No handler exists yet, because it is handed over only by start. The cancel takes effect at
    // once, and the later start must neither run the batch nor call the handler it brings.
    operation->cancel();
    EXPECT_EQ(operation->status(), ExportStatus::cancelled);
    h.start(*operation);
    EXPECT_TRUE(h.endings.empty());
    EXPECT_EQ(operation->statusText(), "Cancelled");
}

TEST(ExportOperation, CancellingMidBatchLeavesUnstartedItemsAlone) {
    Harness h;
    // With one operation at a time, a.jpg is held inside the encoder while the other three are
    // still queued. That makes the counts below exact: one encode, one completed item.
    h.queue.setMaxConcurrentOperationCount(1);
    h.encoder->holdEncodes();
    auto operation = h.make({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    h.start(*operation);
    ASSERT_TRUE(h.encoder->waitForEncodes(1));
    operation->cancel();
    // The handler is called from within cancel, while the running encode is still held. The marks
    // on the items are gone by then as well.
    EXPECT_EQ(h.endings, std::vector<ExportStatus>{ExportStatus::cancelled});
    EXPECT_TRUE(h.estimates->external.empty());
    // The release must come before the wait for the queue, which could otherwise not end while the
    // held encode occupies it.
    h.encoder->releaseEncodes();
    h.queue.waitUntilAllOperationsAreFinished();
    // The result of the running item may still be on its way through the event loop when the queue
    // is empty. The return value is not used, since the checks below fail on their own if the
    // count never reaches 1.
    test::runUntil([&] { return operation->completedItemCount() == 1; });
    EXPECT_EQ(h.encoder->encodes.load(), 1);
    // The interrupted item counts as completed and not as failed, although it wrote nothing. The
    // three that never began are not counted in either number.
    EXPECT_EQ(operation->completedItemCount(), 1);
    EXPECT_EQ(operation->failedItemCount(), 0);
    EXPECT_EQ(operation->status(), ExportStatus::cancelled);
    // The running item was cancelled before writing: nothing written, nothing cached.
    EXPECT_TRUE(operation->exportedURLs().empty());
    EXPECT_EQ(h.encoder->stored.load(), 0);
    // The late result must not end the batch a second time.
    EXPECT_EQ(h.endings.size(), 1u);
}

TEST(ExportOperation, CancellingDuringTheDescriptionPassPlansNothing) {
    Harness h;
    ExportOperation::Setup setup;
    setup.items = test::namedItems({"a.jpg", "b.jpg"});
    setup.settings.usesDescriptions = true;
    DescriptionWaitDone describeDone;
    int stops = 0;
    // Keeping done instead of calling it leaves the pass open, so the test can cancel in the
    // middle and deliver the answer afterwards. The returned callable counts how often the
    // operation stops the pass.
    setup.describe = [&](const auto&, const ProcessParams&, DescriptionWaitDone done) {
        describeDone = std::move(done);
        return DescriptionWaitCancel([&] { ++stops; });
    };
    auto operation = h.make(std::move(setup));
    h.start(*operation);
    ASSERT_TRUE(describeDone);
    // Both items are marked as soon as the pass begins, before any output is planned, so
    // cancelling at this stage has marks to take back.
    EXPECT_EQ(h.estimates->external.size(), 2u);
    operation->cancel();
    EXPECT_EQ(stops, 1) << "the export's cancel stops the pass";
    EXPECT_TRUE(h.estimates->external.empty());
    // A pass may still answer after it was stopped. That late finished must not start the
    // planning: no export items, no encodes and no second ending.
    describeDone(DescriptionWaitEnd::finished);
    EXPECT_TRUE(operation->exportItems().empty());
    EXPECT_EQ(h.endings, std::vector<ExportStatus>{ExportStatus::cancelled});
    EXPECT_EQ(h.encoder->encodes.load(), 0);
}

TEST(ExportOperation, DescriptionPassRunsOnlyWhenTheSettingsUseIt) {
    Harness h;
    int passes = 0;
    for (bool uses : {false, true}) {
        ExportOperation::Setup setup;
        setup.items = test::namedItems({"a.jpg"});
        setup.settings.usesDescriptions = uses;
        setup.describe = [&](const auto&, const ProcessParams&, DescriptionWaitDone done) {
            ++passes;
            // Answers before the cancel callable has been returned, so the operation has to cope
            // with a pass that ends inside the describe call itself.
            done(DescriptionWaitEnd::finished);
            return DescriptionWaitCancel([] {});
        };
        auto operation = h.make(std::move(setup));
        h.start(*operation);
        ASSERT_TRUE(h.ended(*operation));
    }
    // Two batches ran, and only the one with usesDescriptions set called the callback.
    EXPECT_EQ(passes, 1);
}

TEST(ExportOperation, StopOrAModelThatTookTooLongLetsTheExportGoOnWithoutDescriptions) {
    for (const bool timesOut : {false, true}) {
        Harness h;
        ExportOperation::Setup setup;
        setup.items = test::namedItems({"a.jpg", "b.jpg"});
        setup.settings.usesDescriptions = true;
        DescriptionWaitDone describeDone;
        setup.describe = [&](const auto&, const ProcessParams&, DescriptionWaitDone done) {
            describeDone = std::move(done);
            // Stopping the pass through this callable answers finished, as if it had run to its
            // end, so the operation cannot take a stop for a timeout.
            return DescriptionWaitCancel([&] { describeDone(DescriptionWaitEnd::finished); });
        };
        auto operation = h.make(std::move(setup));
        h.start(*operation);
        EXPECT_TRUE(operation->isDescribing());
        // The count is already at the full 2 although the pass is still open, so it cannot be used
        // to tell whether describing is over. isDescribing does that.
        EXPECT_EQ(operation->describedItemCount(), 2) << "neither item waits for a job of its own";
        if (timesOut) {
            describeDone(DescriptionWaitEnd::modelTimedOut);
        } else {
            operation->skipDescriptions();
        }
        // Either way the describing state ends at once, before the event loop runs again, and the
        // export then goes on to write both files.
        EXPECT_FALSE(operation->isDescribing());
        ASSERT_TRUE(h.ended(*operation));
        EXPECT_EQ(h.endings, std::vector<ExportStatus>{ExportStatus::completed});
        EXPECT_EQ(operation->exportedURLs().size(), 2u);
        // Only the timeout leaves a notice. Skipping was the user's own choice and needs no
        // explanation.
        EXPECT_EQ(operation->descriptionNotice().toStdString(),
                  timesOut ? "The local image model took too long; files were named without descriptions." : "");
    }
}

TEST(ExportOperation, BytesSavedAddToTheRunningTotal) {
    Harness h;
    auto item = test::namedItem("big.jpg");
    // The bytes read are measured on the working copy: 1000 in, 3 out for the text "big", so 997
    // are saved. With the 5 stored beforehand the total becomes 1002.
    test::writeFile(item->volatileURL()->tmpURL(), std::string(1000, 'x'));
    h.defaults->setValue(ExportOperation::totalBytesSavedKey.name, 5);
    ExportOperation::Setup setup;
    setup.items = {item};
    auto operation = h.make(std::move(setup));
    h.start(*operation);
    ASSERT_TRUE(h.ended(*operation));
    EXPECT_EQ(operation->totalBytesRead(), 1000u);
    EXPECT_EQ(operation->totalBytesWritten(), 3u); // "big"
    EXPECT_EQ(operation->totalBytesSaved(), 997u);
    EXPECT_EQ(h.defaults->value(ExportOperation::totalBytesSavedKey.name).toLongLong(), 1002);
}

TEST(ExportOperation, LargerOutputsSaveNothing) {
    Harness h;
    // No working copy is written for this item, while the output is the 30 characters of its name.
    // The saving must stop at 0 instead of going negative or wrapping round, and the stored total
    // stays absent.
    auto operation = h.make({"long-name-without-working-copy.jpg"});
    h.start(*operation);
    ASSERT_TRUE(h.ended(*operation));
    EXPECT_EQ(operation->totalBytesSaved(), 0u);
    EXPECT_FALSE(h.defaults->contains(ExportOperation::totalBytesSavedKey.name));
}

TEST(ExportOperation, SeveralFoldersOnlyWhenOutputsSpread) {
    Harness h;
    // An empty template and a fixed one both put the two files into one folder. Only {{folder}}
    // separates them, into x and y, so the answer depends on the planned outputs and not on
    // whether a template is set.
    for (auto [folderTemplate, spread] : {std::pair{"", false}, std::pair{"same", false}, std::pair{"{{folder}}", true}}) {
        ExportOperation::Setup setup;
        setup.items = test::namedItems({"x/a.jpg", "y/b.jpg"});
        setup.folderTemplate = folderTemplate;
        auto operation = h.make(std::move(setup));
        h.start(*operation);
        ASSERT_TRUE(h.ended(*operation));
        EXPECT_EQ(operation->writesToSeveralFolders(), spread) << folderTemplate;
    }
}

} // namespace

namespace {

struct RetainCase {
    const char* name;
    bool retainModificationDate;
};

class ExportOperationRetainedDates : public ::testing::TestWithParam<RetainCase> {};

} // namespace

// A written output takes the original's modification date only when asked, and the item learns
// where its output went.
TEST_P(ExportOperationRetainedDates, OutputDateFollowsTheSetting) {
    Harness h;
    test::ScratchDir originals;
    const fs::path original = originals / "holiday.jpg";
    test::writeFile(original, "original bytes");
    // 400 days back is far from the time of the run, so a kept date and a fresh write time cannot
    // be confused.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    // Set after the content is written, because writing would move the date to the present.
    fs::last_write_time(original, old);
    auto item = Item::make(VolatileFileURL::makeForSource(original));
    // The working copy is written now and so carries a recent date. In the Kept case the output
    // must take the date of the original, not of the file that was processed.
    test::writeFile(item->volatileURL()->tmpURL(), "working copy");

    ExportSettings settings;
    // Enabled in both cases, so the only difference between them is the flag for the modification
    // date.
    settings.retainDates.enabled = true;
    settings.retainDates.retainModificationDate = GetParam().retainModificationDate;
    ExportOperation::Setup setup;
    setup.items = {item};
    setup.settings = settings;
    // Five seconds of slack, because file times can be coarser than the clock and a new file might
    // otherwise seem older than this moment.
    const auto before = fs::file_time_type::clock::now() - std::chrono::seconds(5);
    auto operation = h.make(std::move(setup));
    h.start(*operation);
    ASSERT_TRUE(h.ended(*operation));
    ASSERT_EQ(operation->exportedURLs().size(), 1u);
    const fs::path written = operation->exportedURLs().front();
    EXPECT_EQ(written, h.dir / "holiday.jpg");
    // The item itself remembers the path, so it stays available from the item and not only from
    // the operation.
    EXPECT_EQ(item->lastExportedURL(), std::optional<fs::path>(written));

    // Compares in whole seconds, since a date copied to another file may lose its fraction.
    const auto seconds = [](fs::file_time_type time) {
        return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    };
    if (GetParam().retainModificationDate) {
        EXPECT_EQ(seconds(fs::last_write_time(written)), seconds(old));
    } else {
        EXPECT_GE(fs::last_write_time(written), before);
    }
    // Exporting must leave the original alone, in its date as well as its bytes.
    EXPECT_EQ(seconds(fs::last_write_time(original)), seconds(old));
    EXPECT_EQ(test::readFile(original), "original bytes");
}

INSTANTIATE_TEST_SUITE_P(ExportOperation, ExportOperationRetainedDates,
                         ::testing::Values(RetainCase{"Kept", true}, RetainCase{"WriteTime", false}),
                         [](const auto& info) { return std::string(info.param.name); });

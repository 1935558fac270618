/*
 * Drives the size estimator with fake services and hand-advanced timers, and checks what it shows,
 * queues and announces. A test builds the estimator through the fixture, sends requests with
 * update and then runs the event loop until the work has settled, since results made on worker
 * threads reach the estimator through events. Closing the gate of the fake services freezes
 * encodes midway, so that the states in between can be checked. The rules that decide when images
 * can be saved, and how stored truth values are read, are tested here too.
 */
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/ImageList/ImageListEstimates.h"
#include "Pluff/ImageList/SaveImagesRules.h"
#include "Pluff/Runtime/FolderAccess.h"

#include "Pluff/Runtime/StoredValues.h"
#include "tests/Pluff/Estimates/EstimatesTestSupport.h"
#include "tests/Support/ManualTimers.h"

#include <gtest/gtest.h>

using namespace pluff;
using namespace pluff::test;

namespace {

// Copies one shared base, so settings from separate calls differ in quality alone.
ProcessParams withQuality(double quality) {
    static const ProcessParams base;
    ProcessParams settings = base;
    settings.compression.quality = quality;
    return settings;
}

// Owns the estimator and all it refers to. A test calls make first, since idle uses both the queue
// and the estimator.
class Estimator : public ::testing::Test {
protected:
    void SetUp() override { coreApp(); }

    // Call this once per test: a second call would replace the queue while the first estimator
    // still refers to it. A debounce of 0 starts the batch inside update, and a width of 3 lets
    // the two or three encodes of a test run side by side.
    ImageListSizeEstimator& make(double debounce = 0, int width = 3) {
        queue = std::make_unique<OperationQueue>(width, QualityOfService::userInitiated);
        estimator = std::make_unique<ImageListSizeEstimator>(
            *queue, services, [this] { return autoEstimate; },
            [this](const ImageListSizeEstimator::ItemPtr&, const ProcessParams&, std::function<void()> done) {
                ++prepasses;
                // Read when a pre-pass starts, so a test has to set it before the request. A held
                // pre-pass counts as unfinished until the test calls its done function.
                if (holdPrepasses) {
                    heldPrepasses.push_back(std::move(done));
                } else {
                    done();
                }
                return std::function<void()>([this] { ++prepassStops; });
            },
            debounce, timers);
        return *estimator;
    }

    // An empty queue alone is not enough, because the estimator may still have results to take in.
    // All three must be quiet before a test reads final values.
    bool idle() { return !estimator->isProcessing() && queue->operationCount() == 0 && services->runningCount() == 0; }

    void TearDown() override {
        // The gate has to open first: an encode still held there would make the wait below last
        // forever. The estimator goes while the queue and services still exist, and the short
        // event run then clears deliveries that were already posted.
        services->openGate();
        if (queue) queue->waitUntilAllOperationsAreFinished();
        estimator.reset();
        runEventsFor(std::chrono::milliseconds(1));
    }

    std::shared_ptr<FakeEstimateServices> services = std::make_shared<FakeEstimateServices>();
    ManualTimers timers;
    // Declared before the estimator, and so destroyed after it, as are the timers and services.
    std::unique_ptr<OperationQueue> queue;
    std::unique_ptr<ImageListSizeEstimator> estimator;
    bool autoEstimate = true;
    int prepasses = 0;
    bool holdPrepasses = false;
    std::vector<std::function<void()>> heldPrepasses;
    int prepassStops = 0;
};

TEST_F(Estimator, HaltStopsTheDescriptionPrepassThatStillWaits) {
    auto& e = make(0);
    holdPrepasses = true;
    auto items = scratchItems(2);
    ProcessParams settings = withQuality(0.8);
    settings.rename.enabled = true;
    settings.rename.setText("{{describe}}");
    e.update(items, settings);
    ASSERT_TRUE(runEventsUntil([&] { return heldPrepasses.size() == 2; }));
    EXPECT_TRUE(e.isProcessing());
    e.halt();
    EXPECT_EQ(prepassStops, 2) << "each waiting pre-pass is stopped";
    // The stopped pre-passes now report that they are done, as a slow one might after a halt.
    for (auto& done : heldPrepasses) done(); // a late answer changes nothing
    EXPECT_EQ(prepassStops, 2);
}

TEST_F(Estimator, WithoutDebounceTheBatchRunsInsideUpdateAndIsAnnouncedOnce) {
    auto& e = make(0);
    // With the gate shut no encode can finish, so the counts right after update cannot depend on
    // thread timing.
    services->closeGate();
    auto items = scratchItems(2);
    int announced = 0;
    QObject::connect(&e, &ImageListSizeEstimator::estimatingIDsChanged, [&] { ++announced; });
    e.update(items, withQuality(0.5));
    EXPECT_EQ(e.estimatingIDs().size(), 2u); // operations exist before update returned
    EXPECT_EQ(announced, 1) << "a batch announces its estimating images once, not once per image";
    EXPECT_TRUE(e.isProcessing());
    services->openGate();
    ASSERT_TRUE(runEventsUntil([&] { return e.estimates().size() == 2 && idle(); }));
    EXPECT_EQ(e.estimate(*items[0])->bytes, fakeBytes(withQuality(0.5)));
    EXPECT_EQ(e.estimate(*items[0])->pixelWidth, 100);
    // One for each exact estimate made by an encode.
    EXPECT_EQ(services->storedCount, 2);
    EXPECT_TRUE(e.estimatingIDs().empty());
    EXPECT_EQ(e.generationCount(), 0u);
}

TEST_F(Estimator, RequestsWithinTheDebounceGiveOneBatchWithTheLastSettings) {
    auto& e = make(0.3);
    auto items = scratchItems(3);
    e.update(items, withQuality(0.5));
    timers.advance(std::chrono::milliseconds(200));
    e.update(items, withQuality(0.8));
    // This is 499 ms after the first request, well past its 300 ms, but 1 ms short of the second
    // one's end at 500 ms. A debounce that did not restart would have encoded by now.
    timers.advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(e.estimatingIDs().empty()) << "each request restarts the debounce";
    EXPECT_TRUE(services->callsSoFar().empty());
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(runEventsUntil([&] { return e.estimates().size() == 3 && idle(); }));
    const auto calls = services->callsSoFar();
    // Three calls and not six: the first request was dropped whole, not run and then replaced.
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) EXPECT_DOUBLE_EQ(call.quality, 0.8);
}

TEST_F(Estimator, DescriptionPrepassRunsOnlyWhenAskedAndNotDuringAHold) {
    auto& e = make(0);
    auto items = scratchItems(2);
    ProcessParams described = withQuality(0.5);
    described.rename.enabled = true;
    described.rename.setDescribeEnabled(true);
    // Makes sure the settings really ask for a description; otherwise the zero count during the
    // hold would prove nothing.
    ASSERT_TRUE(aiOutputs(described).filename);
    e.update(items, withQuality(0.5));
    ASSERT_TRUE(runEventsUntil([&] { return idle(); }));
    EXPECT_EQ(prepasses, 0);
    e.beginExportHold();
    // The request is remembered during the hold. Ending the hold starts its pre-passes without
    // another update.
    e.update(items, described);
    runEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(prepasses, 0);
    e.endExportHold();
    ASSERT_TRUE(runEventsUntil([&] { return prepasses == 2 && idle(); }));
}

TEST_F(Estimator, CanProcessWhileNothingIsBusyAndSomethingLacksAnEstimate) {
    auto& e = make(0);
    auto items = scratchItems(2);
    EXPECT_FALSE(e.canProcess({}, withQuality(0.5), false));
    EXPECT_TRUE(e.canProcess(items, withQuality(0.5), false));
    // The last argument says that something else is busy, which rules out processing even though
    // both estimates are missing.
    EXPECT_FALSE(e.canProcess(items, withQuality(0.5), true));
    // One image in outside hands is enough to refuse, although the other still lacks an estimate.
    e.markExternal(*items[1]);
    EXPECT_FALSE(e.canProcess(items, withQuality(0.5), false));
    e.releaseExternal(*items[1]);
    e.update(items, withQuality(0.5));
    ASSERT_TRUE(runEventsUntil([&] { return e.estimates().size() == 2 && idle(); }));
    EXPECT_FALSE(e.canProcess(items, withQuality(0.5), false));
    // Missing descriptions are a reason to process even when each size is current.
    services->descriptionsNeeded = true;
    EXPECT_TRUE(e.canProcess(items, withQuality(0.5), false));
}

TEST_F(Estimator, OriginalPixelsAreReadOnceInTheBackground) {
    auto& e = make(0);
    auto items = scratchItems(2);
    // The second item gets no entry, so its probe fails and its size stays unknown, which must not
    // keep the estimator from becoming idle.
    services->pixelSizes[items[0]->id()] = PixelSize{640, 480};
    e.update(items, withQuality(0.5));
    ASSERT_TRUE(runEventsUntil([&] { return e.originalPixels(*items[0]).has_value() && idle(); }));
    EXPECT_EQ(*e.originalPixels(*items[0]), (PixelSize{640, 480}));
    EXPECT_FALSE(e.originalPixels(*items[1]).has_value());
}

// regression: every request of a long import (one per flush of new images) probed again each image
// whose size an earlier probe was still reading, so the probes grew with the square of the batch
// and quitting waited for them.
TEST_F(Estimator, AnImageBeingProbedIsNotProbedAgainByTheNextRequests) {
    auto& e = make(0);
    auto items = scratchItems(3);
    for (const auto& item : items) services->pixelSizes[item->id()] = PixelSize{640, 480};
    // No events run between the five requests, so no probe result can be delivered and each later
    // request meets images whose size is still unknown.
    for (int request = 0; request < 5; ++request) e.update(items, withQuality(0.5));
    ASSERT_TRUE(runEventsUntil([&] { return e.originalPixels().size() == 3 && idle(); }));
    // Probes run on the shared background queue, which idle does not watch. It has to drain before
    // counting, or a late second probe would be missed.
    ASSERT_TRUE(runEventsUntil([&] { return OperationQueue::background().operationCount() == 0; }));
    for (const auto& item : items) EXPECT_EQ(services->pixelProbes(item->id()), 1);
}

// MARK: Export holds

TEST_F(Estimator, TwoHoldsResumeOnlyAfterBothEnd) {
    auto& e = make(0);
    auto items = scratchItems(2);
    e.beginExportHold();
    e.beginExportHold();
    // Requests are accepted during a hold, but their operations wait in the suspended queue.
    e.update(items, withQuality(0.5));
    EXPECT_TRUE(queue->isSuspended());
    e.endExportHold();
    EXPECT_EQ(e.exportHoldCount(), 1);
    EXPECT_TRUE(queue->isSuspended());
    // Gives a wrongly resumed queue time to show itself before the check that nothing was encoded.
    runEventsFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(services->callsSoFar().empty());
    e.endExportHold();
    EXPECT_EQ(e.exportHoldCount(), 0);
    EXPECT_FALSE(queue->isSuspended());
    ASSERT_TRUE(runEventsUntil([&] { return e.estimates().size() == 2 && idle(); }));
}

TEST_F(Estimator, AnUnmatchedEndResumes) {
    auto& e = make(0);
    auto items = scratchItems(1);
    // Suspended directly and not through a hold, so the count is 0 when the end arrives. It must
    // stay at 0 rather than drop to -1, which would spoil the next hold, and the queue must still
    // resume.
    queue->setSuspended(true);
    e.update(items, withQuality(0.5));
    e.endExportHold();
    EXPECT_EQ(e.exportHoldCount(), 0);
    EXPECT_FALSE(queue->isSuspended());
    ASSERT_TRUE(runEventsUntil([&] { return e.estimates().size() == 1 && idle(); }));
}

TEST_F(Estimator, ExportResultsBecomeEstimatesForTheSettingsInUse) {
    auto& e = make(0);
    auto items = scratchItems(3);
    initImageLayer();
    // 777 bytes cannot come from the fake encoder, whose sizes start at 1000, so this value marks
    // an estimate as taken from an export.
    const EncodedImage encoded{Bytes(777), Image(vips::VImage::black(20, 10)), CompressionFormat::jpeg, {}};

    e.takeExportResult(*items[0], encoded, withQuality(0.3)); // no request yet: any settings
    EXPECT_EQ(e.estimate(*items[0])->bytes, 777u);
    EXPECT_EQ(e.estimate(*items[0])->pixelWidth, 20);

    e.beginExportHold(); // keeps the estimator's own operations waiting
    e.update(items, withQuality(0.5));
    for (const auto& item : items) e.markExternal(*item);
    // Whenever the estimator is processing, at least one image must be listed as being estimated.
    EXPECT_FALSE(e.isProcessing() && e.estimatingIDs().empty());
    EXPECT_TRUE(e.estimatingIDs().contains(items[2]->id()));

    e.takeExportResult(*items[1], encoded, withQuality(0.5));
    EXPECT_EQ(e.estimate(*items[1])->bytes, 777u);
    e.takeExportResult(*items[2], encoded, withQuality(0.9)); // other settings: nothing stored
    EXPECT_FALSE(e.estimate(*items[2]).has_value());
    e.takeExportResult(*items[0], std::nullopt, withQuality(0.5)); // failed item: estimate stays
    EXPECT_EQ(e.estimate(*items[0])->bytes, 777u);
    // Results taken from an export are not reported to the services as newly stored estimates.
    EXPECT_EQ(services->storedCount, 0);
    EXPECT_TRUE(services->callsSoFar().empty()); // the hold keeps the queue waiting
    e.endExportHold();
    // The third item still has no estimate here, so reaching three needs its own waiting operation
    // to run.
    ASSERT_TRUE(runEventsUntil([&] { return e.estimates().size() == 3 && idle(); }));
}

TEST_F(Estimator, ExternalItemsAreBusyButNotTheEstimatorsWork) {
    auto& e = make(0);
    auto items = scratchItems(2);
    e.markExternal(*items[0]);
    // The set holds images that anyone is encoding, while isProcessing speaks for the estimator's
    // own work alone.
    EXPECT_EQ(e.estimatingIDs(), std::set<Uuid>{items[0]->id()});
    EXPECT_FALSE(e.isProcessing());
    e.releaseExternal(*items[0]);
    EXPECT_TRUE(e.estimatingIDs().empty());
}

} // namespace

namespace {

// The native settings format gives truth values back as text.
// A slow encode's forecast is current and shown at once, but the operation goes on to the exact
// estimate; stopped before that, the forecast stays and the next request makes the exact one.
TEST_F(Estimator, AForecastShowsUntilTheExactEstimateReplacesIt) {
    auto& e = make(0);
    services->forecasting = true;
    // The forecasts are told before the gate, so they can arrive while both exact encodes are
    // held.
    services->closeGate();
    auto items = scratchItems(2);
    const ProcessParams settings = withQuality(0.5);
    e.update(items, settings);
    ASSERT_TRUE(runEventsUntil([&] { return e.estimates().size() == 2; }));
    for (const auto& item : items) {
        const auto shown = e.estimate(*item);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->forecast);
        EXPECT_EQ(shown->bytes, services->forecastBytes);
        // A forecast counts as current for display. It does not count as finished: after the halt
        // below canProcess is true again.
        EXPECT_TRUE(e.hasCurrentEstimate(*item, settings));
        EXPECT_TRUE(e.estimatingIDs().contains(item->id())) << "the exact estimate is still being made";
    }
    EXPECT_FALSE(e.canProcess(items, settings, false));
    EXPECT_EQ(services->storedCount, 0) << "a forecast is not a new estimate";

    // The halt must come before the gate opens. The encodes ask whether they are stopped once they
    // pass it, and in the other order they could deliver exact sizes first.
    e.halt();
    services->openGate();
    ASSERT_TRUE(runEventsUntil([&] { return idle(); }));
    EXPECT_TRUE(e.estimate(*items[0])->forecast) << "a stopped operation leaves its forecast";
    EXPECT_TRUE(e.canProcess(items, settings, false));

    // Changed while idle, because encodes read this flag on their own threads.
    services->forecasting = false;
    e.update(items, settings);
    // The count of estimates is no use as a signal here, since the forecasts already make it two.
    // The wait looks at the forecast mark instead.
    ASSERT_TRUE(runEventsUntil([&] {
        return idle() && std::all_of(items.begin(), items.end(), [&](const auto& item) {
                   const auto shown = e.estimate(*item);
                   return shown && !shown->forecast;
               });
    }));
    EXPECT_EQ(e.estimate(*items[1])->bytes, fakeBytes(settings));
    EXPECT_EQ(services->storedCount, 2);
}

TEST(StoredTruthValue, ReadsTypedAndTextForms) {
    pluff::test::ScratchDir dir;
    QSettings settings(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
    settings.setValue("typed", false);
    settings.setValue("text", "true");
    settings.setValue("number", 0);
    // Writes the values out before a second object opens the same file.
    settings.sync();
    QSettings reread(settings.fileName(), QSettings::IniFormat);
    EXPECT_EQ(pluff::storedTruthValue(reread, "typed"), false);
    EXPECT_EQ(pluff::storedTruthValue(reread, "text"), true);
    // The number 0 is not read as false. It gives no value, just as an absent key does, so a
    // caller can fall back to its default.
    EXPECT_EQ(pluff::storedTruthValue(reread, "number"), std::nullopt);
    EXPECT_EQ(pluff::storedTruthValue(reread, "absent"), std::nullopt);
}

TEST_F(Estimator, SaveButtonWaitsOnlyWhileMissingEstimatesAreBeingMade) {
    auto& e = make(0);
    auto items = scratchItems(2);
    initImageLayer();
    auto estimates = ImageListEstimates::of(e);
    const ProcessParams settings = withQuality(0.5);
    EXPECT_FALSE(saveImagesButtonEnabled({}, settings, true, *estimates)) << "no items";

    const EncodedImage encoded{Bytes(777), Image(vips::VImage::black(20, 10)), CompressionFormat::jpeg, {}};
    // Differs from the settings in a metadata value alone, so a result made with it must still
    // count as current for them.
    ProcessParams otherCreator = settings;
    otherCreator.metadata.write.creator = "Someone else";
    e.takeExportResult(*items[0], encoded, otherCreator);
    ASSERT_TRUE(e.hasCurrentEstimate(*items[0], settings)) << "only the written values differ";
    // A missing estimate does not block saving by itself; it does so while it is being made and
    // automatic estimates are on.
    EXPECT_TRUE(saveImagesButtonEnabled(items, settings, true, *estimates)) << "one missing, none running";

    e.markExternal(*items[1]);
    ASSERT_TRUE(e.estimatingIDs().contains(items[1]->id()));
    EXPECT_FALSE(saveImagesButtonEnabled(items, settings, true, *estimates)) << "estimating now";
    EXPECT_TRUE(saveImagesButtonEnabled(items, settings, false, *estimates)) << "automatic estimates off";
    e.takeExportResult(*items[1], encoded, settings);
    EXPECT_TRUE(saveImagesButtonEnabled(items, settings, true, *estimates)) << "every estimate current";
    e.releaseExternal(*items[1]);
}

TEST(SaveImagesRules, OneItemWithoutAFolderIsSavedUnderAChosenName) {
    ProcessParams settings;
    EXPECT_TRUE(savesSingleItem(settings, 1));
    EXPECT_FALSE(savesSingleItem(settings, 2));
    settings.exportParams.saveToOriginalFolder = true;
    EXPECT_FALSE(savesSingleItem(settings, 1));
    // Set back so that the next check depends on the chosen folder alone.
    settings.exportParams.saveToOriginalFolder = false;
    settings.exportParams.exportFolderBookmark = makeBookmark(std::filesystem::temp_directory_path());
    EXPECT_FALSE(savesSingleItem(settings, 1));
}

} // namespace

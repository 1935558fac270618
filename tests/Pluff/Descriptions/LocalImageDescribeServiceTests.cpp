/*
 * Runs the description service against a fake model, from a request through the queue to the
 * result on the item, its cache entry and the exports waiting for it. The fixtures give the
 * service lambdas that read plain members, so a test changes a field and the service sees it at
 * its next question. Jobs advance through the Qt event loop: a test makes a request, may check the
 * state while nothing has moved yet, and then pumps events until a condition holds. The later
 * tests use a manual clock to check how the service reacts by itself to new settings, a changed
 * list and crop edits.
 */
#include "Pluff/Descriptions/BlockingDescriptionWait.h"
#include "Pluff/Descriptions/LocalImageDescribeService.h"
#include "tests/Pluff/Descriptions/DescriptionTestSupport.h"
#include "tests/Pluff/Descriptions/FakeImageAIProvider.h"

#include "PluffCore/Image/Vips.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace pluff;
using namespace std::chrono_literals;

namespace {

using FakeProvider = test::FakeImageAIProvider;

// What every description test shares: a scratch folder, the listed items, a fake model that
// answers at once (or holds), a preparer that hands over a tiny picture, and the service.
struct DescriptionFixture : ::testing::Test {
    test::ScratchDir dir;
    // Asked anew through baseSetup()'s lambda, so a test can change the answer between a request
    // and the moment its job is taken.
    DescribeAvailabilityStatus state = DescribeAvailabilityStatus::available;
    std::vector<std::shared_ptr<Item>> listed;
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::unique_ptr<LocalImageDescribeService> service;

    DescriptionFixture() {
        // Derived constructors build the service after this one, so the application and the image
        // layer are ready before any service or item exists.
        test::coreApp();
        initImageLayer();
    }
    ~DescriptionFixture() override {
        // A held call is let go first so that it can end, then the queue is cancelled and events
        // run until the service is idle. The lambdas from baseSetup() read members of this class,
        // which must outlive the last job.
        provider->hold(false);
        if (service) service->cancel();
        test::runEventsUntil([&] { return !service || !service->isBusy(); });
    }

    LocalImageDescribeService::Setup baseSetup() {
        LocalImageDescribeService::Setup setup;
        setup.aiSettings.status = [this] { return state; };
        setup.items = [this] { return listed; };
        // The same provider is handed out each time, so its counters add up over all jobs of a
        // test.
        setup.clientFactory = [this] { return provider; };
        setup.preparer = [](const std::shared_ptr<Item>&, const ProcessParams&, bool,
                            std::function<void(DescribeOutcome<PreparedAIImage>)> done) {
            // `done` is called before the preparer returns, and the item's own file is not read,
            // so preparation adds no delay and no failure.
            done(DescribeOutcome<PreparedAIImage>::success({test::solidImage(4, 4, {10, 20, 30, 255}), false}));
        };
        return setup;
    }

    // Items are listed in the order they are made. The service is not told of the addition; tests
    // of the live reactions call listChanged() for that.
    std::shared_ptr<Item> item(const std::string& name) {
        auto made = test::describableItem(dir.path(), name);
        listed.push_back(made);
        return made;
    }
};

struct ServiceTest : DescriptionFixture {
    ProcessParams live;

    ServiceTest() {
        // The token in the rename text is what makes these settings want a filename slug. Default
        // settings want no description.
        live.rename.enabled = true;
        live.rename.setText("{{describe}}");
        make(10);
    }
    // Replaces the service, so a test that needs another timeout calls it before making requests.
    void make(double timeout) {
        LocalImageDescribeService::Setup setup = baseSetup();
        setup.processingSettings = [this] { return live; };
        setup.describeTimeout = timeout;
        service = std::make_unique<LocalImageDescribeService>(std::move(setup));
    }

    // processCompression's callback, counted.
    using Done = test::WaitEnds;

    bool settle() {
        return test::runEventsUntil([&] { return !service->isBusy(); });
    }
    bool waitFor(const std::function<bool()>& condition) { return test::runEventsUntil(condition); }

    // Starts a worker blocked in waitForDescriptions on `photo` while the provider holds its call;
    // `returned` turns true once that wait is over.
    void startHeldWait(const std::shared_ptr<Item>& photo, DescriptionWaitGate& gate, std::atomic<bool>& returned,
                       std::thread& worker) {
        // Held before the worker starts, or the model could answer before the test has acted on
        // the wait.
        provider->hold(true);
        worker = std::thread([this, photo, &gate, &returned] {
            waitForDescriptions(*service, {photo}, live, nullptr, gate);
            returned = true;
        });
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        // The worker keeps references to `gate` and `returned`, which therefore have to outlive
        // its join.
        ASSERT_TRUE(waitFor([&] { return provider->callCount() == 1; }));
    }
};

TEST_F(ServiceTest, ExportWaitsForItsJobAndFindsTheSlug) {
    auto photo = item("IMG_1");
    Done done;
    service->processCompression({photo}, live, false, done.callback());
    // No event has run yet, so the job is counted and pending but cannot have ended.
    EXPECT_EQ(done.count, 0);
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::pending);
    EXPECT_EQ(service->totalCount(), 1);
    ASSERT_TRUE(waitFor([&] { return done.count == 1; }));
    EXPECT_EQ(photo->describedFilename(live), "harbour-at-dusk");
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::ready);
    EXPECT_EQ(service->completedCount(), 1);
    EXPECT_EQ(photo->description().cache.size(), 1u);
    // The rename token asks for the slug alone: the first flag is the slug, the second the
    // caption.
    EXPECT_EQ(provider->lastOutputs, (ImageAIOutputs{true, false}));
}

TEST_F(ServiceTest, AFittingCacheEntryAppliesAtOnceAndRegenerateAsksAgain) {
    auto photo = item("IMG_1");
    Done first;
    service->processCompression({photo}, live, false, first.callback());
    ASSERT_TRUE(waitFor([&] { return first.count == 1; }));
    // Clears the current result but keeps the cache, so the next request can be met only by the
    // cache entry.
    photo->updateDescription([](ItemDescriptionState& state) { state.result.reset(); });

    Done again;
    service->processCompression({photo}, live, false, again.callback());
    EXPECT_EQ(again.count, 1) << "answered from the cache at once";
    EXPECT_FALSE(service->isBusy());
    EXPECT_EQ(service->totalCount(), 1);
    EXPECT_EQ(provider->callCount(), 1);
    EXPECT_EQ(photo->describedFilename(live), "harbour-at-dusk");

    // The last argument forces a new answer even though a cache entry fits.
    service->describe({photo}, ImageAIOutputs{true, false}, true);
    EXPECT_TRUE(service->isBusy()) << "regenerate makes a job";
    EXPECT_EQ(service->totalCount(), 1) << "counted afresh after an idle moment";
    ASSERT_TRUE(settle());
    EXPECT_EQ(provider->callCount(), 2);
}

TEST_F(ServiceTest, TwoRequestsForOnePictureShareAJob) {
    auto photo = item("IMG_1");
    // Makes the settings want a caption besides the slug, so both outputs requested below have a
    // use.
    live.metadata.setMode(MetadataMode::replace);
    live.metadata.write.descriptionSource = MetadataWriteParams::DescriptionSource::describe;
    const auto a = service->enqueue(photo, ImageAIOutputs{true, false}, live, true, false, false);
    const auto b = service->enqueue(photo, ImageAIOutputs{false, true}, live, false, true, false);
    ASSERT_EQ(a.size(), 1u);
    // Equal return values show that both requests were given the same job, not one each.
    EXPECT_EQ(a, b);
    ASSERT_EQ(service->pendingJobs().size(), 1u);
    const auto& job = *service->pendingJobs().front();
    // The outputs are united: {true, false} and {false, true} give {true, true}. The flags are
    // not, and both end up off although the two requests differ in theirs.
    EXPECT_EQ(job.outputs, (ImageAIOutputs{true, true}));
    EXPECT_FALSE(job.compression);
    EXPECT_FALSE(job.followsLiveSettings);
    EXPECT_EQ(photo->description().lastOutputs, (ImageAIOutputs{true, true}));
    EXPECT_EQ(service->totalCount(), 1);
}

TEST_F(ServiceTest, ACaptionIsNeverAskedForAPictureWhoseRedactionsHideContent) {
    auto photo = item("IMG_1");
    ProcessParams settings = live;
    settings.redact.enabled = true;
    RedactRegion mark;
    mark.rect = Rect{0.1, 0.1, 0.5, 0.5};
    photo->setRedactions({mark}, 0);
    // Checks the premise: if the mark hid nothing, the empty answer below would say nothing about
    // captions.
    ASSERT_TRUE(hidesContent(photo->geometry(settings).redactions));
    EXPECT_TRUE(service->enqueue(photo, ImageAIOutputs{false, true}, settings, false, true, false).empty());
    // The request is left out rather than failed, so the item shows no error.
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::idle);
}

TEST_F(ServiceTest, ANinthResultEvictsTheOldestCacheEntry) {
    auto photo = item("IMG_1");
    provider->numbered = true;
    for (int i = 0; i < 9; ++i) {
        // Regenerating is needed in each round, since from the second on the cache would answer.
        // The nine slugs are harbour-at-dusk, then harbour-2 to harbour-9; with room for eight,
        // the first goes and harbour-2 becomes the oldest.
        service->describe({photo}, ImageAIOutputs{true, false}, true);
        ASSERT_TRUE(settle());
    }
    const auto cache = photo->description().cache;
    ASSERT_EQ(cache.size(), 8u);
    EXPECT_EQ(cache.front().result.filenameSlug, "harbour-2") << "the first result went";
    EXPECT_EQ(cache.back().result.filenameSlug, "harbour-9");
}

TEST_F(ServiceTest, UnavailableFailsTheWholeQueueWithoutAskingTheProvider) {
    auto a = item("a"), b = item("b"), c = item("c");
    service->describe({a, b, c}, ImageAIOutputs{true, false}, false);
    EXPECT_EQ(service->remainingCount(), 3);
    // The requests were accepted while the model was available. The state is asked again when a
    // job is taken, and that one answer fails all three jobs, not just the first.
    state = DescribeAvailabilityStatus::modelNotReady; // before the worker takes the first job
    ASSERT_TRUE(settle());
    const std::string message = "The local image model isn’t available right now.";
    for (const auto& photo : {a, b, c}) {
        EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::failed);
        EXPECT_EQ(service->lastError(*photo), message);
    }
    EXPECT_EQ(service->failedCount(), 3);
    EXPECT_EQ(service->serviceLastError(), message);
    EXPECT_EQ(provider->callCount(), 0);
}

TEST_F(ServiceTest, UnavailableRequestsSetTheMessageAndQueueNothing) {
    auto photo = item("a");
    state = DescribeAvailabilityStatus::appleIntelligenceNotEnabled;
    Done done;
    service->processCompression({photo}, live, false, done.callback());
    // Ended without any event being processed: a refused export must not be left waiting for a job
    // that was not made.
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(service->serviceLastError(), "Set up the local model server in Settings to describe images.");
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::idle);
    // The slug is still missing, but an unavailable model cannot supply it, so an export has no
    // reason to wait.
    EXPECT_FALSE(service->needsDescriptions({photo}, live));
}

TEST_F(ServiceTest, ARequestWaitsForTheServersFirstAnswerWithoutBlocking) {
    std::vector<std::function<void()>> awaiting;
    state = DescribeAvailabilityStatus::modelNotReady;
    {
        LocalImageDescribeService::Setup setup = baseSetup();
        // Returning true means the callback is kept and will be called once the server has
        // answered. False means there is nothing to wait for and the request goes on at once.
        setup.aiSettings.awaitAnswer = [&](std::function<void()> answered) {
            if (state != DescribeAvailabilityStatus::modelNotReady) return false;
            awaiting.push_back(std::move(answered));
            return true;
        };
        setup.processingSettings = [this] { return live; };
        service = std::make_unique<LocalImageDescribeService>(std::move(setup));
    }
    auto photo = item("a"), other = item("b");
    Done waited, stopped;
    service->processCompression({photo}, live, false, waited.callback());
    auto stop = service->processCompression({other}, live, false, stopped.callback());
    EXPECT_EQ(waited.count, 0);
    EXPECT_FALSE(service->serviceLastError()) << "not refused while the server has not answered";
    stop();
    EXPECT_EQ(stopped.count, 1) << "a wait stopped before the answer ends at once";

    state = DescribeAvailabilityStatus::available;
    // The callback of the stopped request may be among these. Running it must neither end that
    // wait a second time nor queue its item, which the last two checks cover.
    for (auto& answered : awaiting) answered();
    ASSERT_TRUE(waitFor([&] { return waited.count == 1; }));
    EXPECT_EQ(photo->describedFilename(live), "harbour-at-dusk");
    EXPECT_EQ(stopped.count, 1);
    EXPECT_EQ(other->descriptionStatus(), ImageDescriptionStatus::idle) << "the stopped request made nothing";
}

// regression: the state was asked once for the test and again for the message, so a state that
// turned available in between left no message though nothing was queued.
TEST_F(ServiceTest, OneAnswerServesTheAvailabilityTestAndItsMessage) {
    int questions = 0;
    LocalImageDescribeService::Setup setup = baseSetup();
    setup.aiSettings.status = [&] {
        // The first question gets `unavailable` and each later one `available`, whose message is
        // empty, so asking twice would lose the sentence expected below.
        return ++questions == 1 ? DescribeAvailabilityStatus::unavailable : DescribeAvailabilityStatus::available;
    };
    setup.processingSettings = [this] { return live; };
    service = std::make_unique<LocalImageDescribeService>(std::move(setup));
    auto photo = item("a");
    Done done;
    service->processCompression({photo}, live, false, done.callback());
    EXPECT_EQ(done.count, 1);
    // This is the availability message. The sentence of ImageAIError::unavailable, shown when
    // queued jobs fail, is a different one and says "local image model".
    EXPECT_EQ(service->serviceLastError(), "The local model isn’t available right now.");
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::idle);
}

TEST_F(ServiceTest, FailuresShowTheirSentences) {
    auto photo = item("a");
    // The exception's own text must not reach the user; the item shows the sentence for
    // `rejected`.
    provider->failure = std::make_exception_ptr(std::runtime_error("guardrail violation"));
    service->describe({photo}, ImageAIOutputs{true, false}, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service->lastError(*photo), "The local image model could not describe this image. Try another image.");
    EXPECT_EQ(service->failedCount(), 1);
}

TEST_F(ServiceTest, ACallPastTheDeadlineTimesOutAndTheNextJobStarts) {
    // The timeout is kept short because this test really waits for it, with the model held past
    // it.
    make(0.05);
    auto slow = item("slow"), next = item("next");
    provider->hold(true);
    service->describe({slow, next}, ImageAIOutputs{true, false}, false);
    ASSERT_TRUE(waitFor([&] { return slow->descriptionStatus() == ImageDescriptionStatus::failed; }));
    EXPECT_EQ(service->lastError(*slow), "The local image model took too long to describe this image. Try again.");
    // While held, the next job would run into the same deadline.
    provider->hold(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(next->descriptionStatus(), ImageDescriptionStatus::ready);
}

TEST_F(ServiceTest, CancellingOneOfTwoWaitersKeepsTheJobAndTheLastCancelsIt) {
    auto photo = item("a");
    provider->hold(true);
    Done first, second;
    auto stopFirst = service->processCompression({photo}, live, false, first.callback());
    auto stopSecond = service->processCompression({photo}, live, false, second.callback());
    EXPECT_EQ(service->totalCount(), 1) << "one job for both";
    // Waits until the model has been called, so the cancels below meet a running job and not a
    // queued one.
    ASSERT_TRUE(waitFor([&] { return provider->callCount() == 1; }));
    // Each request has its own stop function, which ends that wait alone. The job is cancelled
    // when nobody is left who needs it.
    stopFirst();
    ASSERT_TRUE(waitFor([&] { return first.count == 1; }));
    EXPECT_TRUE(service->activeJob()) << "the other export still waits for it";
    EXPECT_EQ(second.count, 0);
    stopSecond();
    ASSERT_TRUE(waitFor([&] { return second.count == 1; }));
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::cancelled);
    ASSERT_TRUE(waitFor([&] { return provider->cancelCount() > 0; })) << "the provider sees the cancel";
    // Lets the cancelled call finish, to show that its late ending changes neither the status nor
    // the count.
    ASSERT_TRUE(settle());
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::cancelled);
    EXPECT_EQ(service->totalCount(), 1);
}

TEST_F(ServiceTest, CancellingAWaiterLeavesAnInteractiveJobRunning) {
    auto photo = item("a");
    provider->hold(true);
    // This job was asked for by the user and has no waiter, so it must survive when the export
    // that joined it leaves.
    service->describe({photo}, ImageAIOutputs{true, false}, false);
    Done done;
    auto stop = service->processCompression({photo}, live, true, done.callback());
    ASSERT_EQ(service->totalCount(), 1) << "joined the interactive job";
    stop();
    ASSERT_TRUE(waitFor([&] { return done.count == 1; }));
    EXPECT_EQ(service->remainingCount(), 1);
    provider->hold(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::ready);
}

TEST_F(ServiceTest, CancelAllResumesEveryWaiter) {
    auto a = item("a"), b = item("b");
    provider->hold(true);
    Done first, second;
    service->processCompression({a}, live, false, first.callback());
    service->processCompression({b}, live, false, second.callback());
    // The first job is now in its call and the second still queued, so cancelAll() has to deal
    // with both kinds.
    ASSERT_TRUE(waitFor([&] { return provider->callCount() == 1; }));
    service->cancelAll();
    ASSERT_TRUE(waitFor([&] { return first.count == 1 && second.count == 1; }));
    EXPECT_EQ(a->descriptionStatus(), ImageDescriptionStatus::cancelled);
    EXPECT_EQ(b->descriptionStatus(), ImageDescriptionStatus::cancelled);
    EXPECT_EQ(service->waiterCount(), 0u);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(a->description().result) << "the old worker stores nothing";
}

TEST_F(ServiceTest, BlockingWaitReturnsWhenItsJobEnds) {
    auto photo = item("a");
    DescriptionWaitGate gate;
    std::atomic<bool> returned{false}, finished{false};
    // The wait blocks its thread, so it runs on a worker while the main thread keeps processing
    // events.
    std::thread worker([&] {
        finished = waitForDescriptions(*service, {photo}, live, nullptr, gate);
        returned = true;
    });
    // Events are pumped until the wait is over, and the join comes after. Joining first would stop
    // the loop that carries the job forward.
    ASSERT_TRUE(waitFor([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(photo->describedFilename(live), "harbour-at-dusk");
    // The slug is already there, yet the answer is false: the main thread is turned away whatever
    // the state, because blocking it would stop its own event loop.
    EXPECT_FALSE(waitForDescriptions(*service, {photo}, live, nullptr, gate)) << "refused on the main thread";
}

TEST_F(ServiceTest, BlockingWaitReturnsWhenTheLoopEndsWithItsJobQueued) {
    auto photo = item("a");
    DescriptionWaitGate gate;
    std::atomic<bool> returned{false};
    std::thread worker;
    ASSERT_NO_FATAL_FAILURE(startHeldWait(photo, gate, returned, worker));
    gate.release(); // what the quit does before it waits for the pools
    // Joined without pumping events, so the release alone must free the worker.
    worker.join();
    EXPECT_TRUE(returned);
    // The cancel does need the event loop, which runs again only here.
    ASSERT_TRUE(waitFor([&] { return provider->cancelCount() > 0; })) << "the job only that wait needed is cancelled";
}

TEST_F(ServiceTest, BlockingWaitReturnsWhenEverythingIsCancelled) {
    auto photo = item("a");
    DescriptionWaitGate gate;
    std::atomic<bool> returned{false};
    std::thread worker;
    ASSERT_NO_FATAL_FAILURE(startHeldWait(photo, gate, returned, worker));
    // The gate stays closed in this test, so it is the cancelled job that ends the wait.
    service->cancelAll();
    ASSERT_TRUE(waitFor([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::cancelled);
}

TEST_F(ServiceTest, ProgressCountsJudgeEachItemOnce) {
    auto pending = item("pending"), failedButFits = item("failed-fits"), cancelled = item("cancelled"),
         failed = item("failed");
    const auto fitting = ImageDescriptionSnapshot::of(*pending, live, "");
    // States are written straight into the items. No job runs, so each rule of the count is tested
    // without the queue.
    pending->updateDescription([&](ItemDescriptionState& s) {
        s.result = ImageDescriptionResult{"harbour", ""};
        s.status = ImageDescriptionStatus::pending;
    });
    failedButFits->updateDescription([&](ItemDescriptionState& s) {
        s.result = ImageDescriptionResult{"harbour", ""};
        s.status = ImageDescriptionStatus::failed;
    });
    cancelled->updateDescription([&](ItemDescriptionState& s) { s.status = ImageDescriptionStatus::cancelled; });
    failed->updateDescription([&](ItemDescriptionState& s) { s.status = ImageDescriptionStatus::failed; });
    const auto counts = service->progressCounts();
    // All four are considered, but only three fall into a group: 1 pending, 1 satisfied, 1 failed.
    // The cancelled item has no result and counts in none of them.
    EXPECT_EQ(counts.considered, 4);
    EXPECT_EQ(counts.pending, 1) << "pending beats satisfied";
    EXPECT_EQ(counts.satisfied, 1) << "failed, but an older result still fits";
    EXPECT_EQ(counts.failed, 1);
    // The item whose older result still fits is left out here too, so the list agrees with the
    // failed count of 1.
    EXPECT_EQ(service->failedItems(), std::vector<std::shared_ptr<Item>>{failed});
    (void)fitting;
}

TEST_F(ServiceTest, NeedsDescriptionsUntilACacheEntryFits) {
    auto photo = item("a");
    EXPECT_TRUE(service->needsDescriptions({photo}, live));
    Done done;
    service->processCompression({photo}, live, false, done.callback());
    EXPECT_TRUE(service->needsDescriptions({photo}, live)) << "also while its job runs";
    ASSERT_TRUE(waitFor([&] { return done.count == 1; }));
    EXPECT_FALSE(service->needsDescriptions({photo}, live));
    ProcessParams plain;
    EXPECT_FALSE(service->needsDescriptions({photo}, plain)) << "nothing wanted";
}

TEST_F(ServiceTest, AnnouncesAtMostOnceATurn) {
    QSignalSpy changes(service.get(), &ImageDescribeService::changed);
    auto a = item("a"), b = item("b");
    service->describe({a, b}, ImageAIOutputs{true, false}, false);
    // Queuing two jobs and cancelling them happens in one turn of the loop, so the changes are
    // gathered into the single signal that processEvents() delivers.
    service->cancelAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);
}

} // namespace

namespace {

// The live reactions, on a clock that moves only when the test says.
struct LiveTest : DescriptionFixture {
    // Members are initialised in the order they are declared, so the store must stand before
    // `defaults`, which is built from it. Its file lies in the scratch folder, away from the
    // user's own settings.
    std::shared_ptr<QSettings> stored =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{stored};
    test::ManualTimers timers;
    std::function<void()> listChanged;

    LiveTest() {
        // No answer arrives while the model is held, so jobs made by a reaction stay in the queue
        // for the test to look at.
        provider->hold(true);
        LocalImageDescribeService::Setup setup = baseSetup();
        // Reads from the same store that store() writes to, so a stored change is what the service
        // finds when it reacts.
        setup.processingSettings = storedSettingsReader(stored);
        setup.autoGenerates = true;
        setup.defaults = &defaults;
        setup.timers = &timers;
        // Keeps the service's list callback, so a test decides when a change to `listed` is
        // announced.
        setup.observeItems = [this](std::function<void()> changed) { listChanged = std::move(changed); };
        service = std::make_unique<LocalImageDescribeService>(std::move(setup));
        QCoreApplication::processEvents(); // the first look at the list
    }
    void store(const ProcessParams& settings) {
        defaults.setValue(QString::fromLatin1(SettingsText::settingsKey), QString::fromStdString(settings.rawValue()));
    }
    static ProcessParams describing() {
        ProcessParams settings;
        settings.rename.enabled = true;
        settings.rename.setText("{{describe}}");
        return settings;
    }
};

TEST_F(LiveTest, TurningOnTheDescribeTokenAsksForMissingSlugsInListOrderOnce) {
    auto a = item("a"), b = item("b"), named = item("named"), cancelled = item("cancelled");
    // An item that already has a slug is not asked for again, whereas the cancelled one below is:
    // turning the token on gives it a new chance.
    named->updateDescription([](ItemDescriptionState& s) { s.result = ImageDescriptionResult{"harbour", ""}; });
    cancelled->updateDescription([](ItemDescriptionState& s) { s.status = ImageDescriptionStatus::cancelled; });
    defaults.setValue("otherKey", 1);
    store(describing());
    timers.advance(std::chrono::milliseconds(100));
    store(describing()); // the same text: nothing new
    ProcessParams third = describing();
    third.compression.quality = 0.5;
    store(third);
    // The last real change came at 100 ms and restarts the quiet period, so the reaction is due at
    // 300 ms. This step reaches 299 ms and the next one 300.
    timers.advance(std::chrono::milliseconds(199));
    EXPECT_EQ(service->totalCount(), 0) << "still quiet";
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(service->totalCount(), 3) << "one reaction, 200 ms after the last change";
    std::vector<std::shared_ptr<Item>> asked;
    // The first job may already have left the queue for the worker, so it is collected before the
    // pending ones to keep the list order.
    if (service->activeJob()) asked.push_back(service->activeJob()->item);
    for (const auto& job : service->pendingJobs()) asked.push_back(job->item);
    EXPECT_EQ(asked, (std::vector<std::shared_ptr<Item>>{a, b, cancelled}));

    // The three held jobs keep the service busy, so the newcomer adds to the count instead of
    // starting it afresh. A list change is acted on without the 200 ms wait.
    auto added = item("added");
    listChanged();
    EXPECT_EQ(service->totalCount(), 4) << "a newcomer is asked for";
}

TEST_F(LiveTest, RemovingAnItemCancelsItsInteractiveJobButNotACompressionJob) {
    store(describing());
    auto interactive = item("interactive"), exported = item("exported");
    service->describe({interactive}, ImageAIOutputs{true, false}, false);
    service->processCompression({exported}, describing(), false, [](DescriptionWaitEnd) {});
    // Both items leave the list, but an export still waits for the second one's result, so only
    // the interactive job loses its purpose.
    listed.clear();
    listChanged();
    EXPECT_EQ(interactive->descriptionStatus(), ImageDescriptionStatus::cancelled);
    EXPECT_EQ(exported->descriptionStatus(), ImageDescriptionStatus::pending);
}

TEST_F(LiveTest, ACropEditCancelsItsQueuedJobAfterAQuietMoment) {
    ProcessParams cropping = describing();
    // Cropping is switched on so that a crop override can change the picture the model would get.
    cropping.crop.enabled = true;
    store(cropping);
    // Lets the reaction to the new settings pass while the list is still empty. It asks for
    // nothing, and the quiet period measured below belongs to the crop edit alone.
    timers.advance(std::chrono::milliseconds(200));
    auto first = item("first"), second = item("second");
    service->describe({first, second}, ImageAIOutputs{true, false}, false);
    // Once the first job is in its call, the second is the one left in the queue, and that is the
    // item edited below.
    ASSERT_TRUE(test::runEventsUntil([&] { return provider->callCount() == 1; }));
    ASSERT_EQ(service->pendingJobs().size(), 1u);
    CropOverride crop;
    crop.rect = Rect{0.1, 0.1, 0.5, 0.5};
    second->setCropOverride(crop);
    // Gives the service a turn of the event loop to notice the edit before the clock moves, so
    // that the 200 ms count from here.
    QCoreApplication::processEvents();
    timers.advance(std::chrono::milliseconds(199));
    EXPECT_EQ(second->descriptionStatus(), ImageDescriptionStatus::pending);
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(second->descriptionStatus(), ImageDescriptionStatus::cancelled);
    // The edited item's job would have described an outdated picture, so it is dropped; the quiet
    // period spares a job from each small step of an edit.
    EXPECT_EQ(first->descriptionStatus(), ImageDescriptionStatus::pending) << "its picture did not change";
}

} // namespace

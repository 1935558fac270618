/*
 * Checks how exports queue up, report and end, using operations that write nothing and finish when
 * the test says so. The harness hands the controller a factory for such operations and keeps each
 * one, so a test can start a batch, complete or cancel its operation and then look at the
 * controller. Signals are delivered through the event loop, so settle has to run before the next
 * operation starts or a sound is counted. The fake estimates count holds, which shows whether each
 * export gives back the one it took.
 */
#include "Pluff/Export/ExportController.h"
#include "Pluff/ImageList/ActivitySummary.h"
#include "Pluff/Runtime/InterfacePreferences.h"

#include "tests/Pluff/Export/ExportTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

// An operation that does no work: the test ends it, with or without written files.
class FakeOperation : public ExportOperation {
public:
    using ExportOperation::ExportOperation;
    // Counts starts that begin accepted, not mere calls, so a test can see that an operation ran
    // once or not at all.
    int starts = 0;

    void start(std::function<void(ExportStatus)> completion) override {
        if (begin(std::move(completion))) ++starts;
    }
    // Files are noted before the items finish, because the last finished item ends the operation
    // and listeners may then read what was written. Without items nothing would end it, hence the
    // explicit finish. The number of files need not match the number of items.
    void complete(const std::vector<fs::path>& written) {
        for (const auto& path : written) noteWritten(path);
        for (int i = 0; i < itemCount(); ++i) itemDidFinish();
        if (itemCount() == 0) finish(ExportStatus::completed);
    }
    // The failure is recorded before the items finish, so it is already known when the outcome is
    // reported.
    void failOne() {
        recordFailure(items().empty() ? "x" : items().front()->originalName());
        complete({});
    }
};

class FakeFileManager : public FileManager {
public:
    std::vector<fs::path> openedFolders;
    std::vector<std::vector<fs::path>> revealed;
    void openFolder(const fs::path& folder) override { openedFolders.push_back(folder); }
    void revealFiles(const std::vector<fs::path>& files) override { revealed.push_back(files); }
};

// The controller is declared after the settings it holds by plain pointer and is therefore
// destroyed before them. The temporary folder comes first and outlives the settings file in it.
struct Harness {
    QTemporaryDir settingsDir;
    std::unique_ptr<QSettings> defaults =
        std::make_unique<QSettings>(settingsDir.filePath("defaults.ini"), QSettings::IniFormat);
    std::shared_ptr<test::FakeEstimates> estimates = std::make_shared<test::FakeEstimates>();
    std::shared_ptr<FakeFileManager> fileManager = std::make_shared<FakeFileManager>();
    std::vector<std::shared_ptr<FakeOperation>> made;
    std::unique_ptr<ExportController> controller;
    int sounds = 0;

    Harness() {
        test::coreApp();
        ExportController::Services services;
        services.estimates = estimates;
        services.fileManager = fileManager;
        services.defaults = defaults.get();
        services.makeOperation = [this](ExportOperation::Setup setup) {
            auto operation = std::make_shared<FakeOperation>(std::move(setup));
            // Shared with the controller, so a test can still inspect an operation after the
            // controller has let go of it.
            made.push_back(operation);
            return operation;
        };
        controller = std::make_unique<ExportController>(std::move(services));
        QObject::connect(controller.get(), &ExportController::completionSoundRequested, [this] { ++sounds; });
    }

    std::shared_ptr<FakeOperation> queue(int items, const fs::path& destination = "/out") {
        ExportController::Request request;
        std::vector<std::string> names;
        for (int i = 0; i < items; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
        request.items = test::namedItems(names);
        request.destination = destination;
        controller->exportBatch(std::move(request));
        // The controller makes the operation inside exportBatch, so the newest one belongs to this
        // request, whether it runs or waits.
        return made.back();
    }
    // Lets the queued signal deliveries run.
    void settle() { test::settle(); }
};

TEST(ExportController, QueuedExportsRunOneAtATime) {
    Harness h;
    auto a = h.queue(2);
    auto b = h.queue(3);
    auto c = h.queue(4);
    EXPECT_EQ(a->status(), ExportStatus::exporting);
    EXPECT_EQ(b->status(), ExportStatus::waiting);
    EXPECT_EQ(h.controller->activeTotalCount(), 9);
    EXPECT_TRUE(h.controller->busy());
    // One hold for each export, the waiting ones included: 2 + 3 + 4 items make the total of 9
    // above, but three operations make three holds.
    EXPECT_EQ(h.estimates->holds, 3);

    // One file for two items is enough to mark that this run wrote something.
    a->complete({"/out/p0.jpg"});
    h.settle();
    EXPECT_EQ(b->status(), ExportStatus::exporting);
    EXPECT_EQ(c->status(), ExportStatus::waiting);
    // The finished batch leaves the total: 3 + 4 = 7.
    EXPECT_EQ(h.controller->activeTotalCount(), 7); // the waiting and running ones
    EXPECT_EQ(h.controller->activeCompletedCount(), 0);
    EXPECT_EQ(h.sounds, 0);
    EXPECT_EQ(h.controller->celebrationBurstID(), 0);

    b->complete({});
    h.settle();
    c->complete({"/out/p9.jpg"});
    h.settle();
    // The three batches form one run, so there is one sound at its end, even though the middle
    // batch wrote nothing.
    EXPECT_EQ(h.sounds, 1);
    EXPECT_EQ(h.controller->celebrationBurstID(), 1);
    EXPECT_FALSE(h.controller->busy());
    EXPECT_EQ(h.controller->activeTotalCount(), 0);
    EXPECT_EQ(h.estimates->holds, 0);
    EXPECT_TRUE(h.controller->exportOperations().empty());
    EXPECT_EQ(a->starts + b->starts + c->starts, 3);
}

TEST(ExportController, CancelledMiddleOperationStillEndsTheRunWithASound) {
    Harness h;
    auto a = h.queue(1);
    auto b = h.queue(1);
    auto c = h.queue(1);
    // Cancelled while it waits, so it must be skipped without ever starting and without breaking
    // the chain to the third.
    b->cancel();
    h.settle();
    EXPECT_EQ(h.estimates->holds, 2); // the waiting operation's hold went with its cancel
    a->complete({"/out/a.jpg"});
    h.settle();
    EXPECT_EQ(c->status(), ExportStatus::exporting);
    EXPECT_EQ(b->starts, 0);
    c->complete({"/out/c.jpg"});
    h.settle();
    EXPECT_EQ(h.sounds, 1);
    EXPECT_EQ(h.estimates->holds, 0);
}

TEST(ExportController, NothingWrittenMeansNoSoundAndNoCelebration) {
    Harness h;
    h.queue(2)->complete({});
    h.settle();
    EXPECT_EQ(h.sounds, 0);
    EXPECT_EQ(h.controller->celebrationBurstID(), 0);
}

TEST(ExportController, CancelledLastOperationEndsSilently) {
    Harness h;
    auto a = h.queue(1);
    auto b = h.queue(1);
    a->complete({"/out/a.jpg"});
    h.settle();
    b->cancel();
    h.settle();
    // The first batch did write a file, but a run whose last operation is cancelled ends without
    // sound or celebration.
    EXPECT_EQ(h.sounds, 0);
    EXPECT_EQ(h.controller->celebrationBurstID(), 0);
    EXPECT_FALSE(h.controller->busy());
}

TEST(ExportController, SoundsFollowTheInterfaceSetting) {
    Harness h;
    h.defaults->setValue(interfaceSoundsEnabledKey.name, false);
    h.queue(1)->complete({"/out/a.jpg"});
    h.settle();
    EXPECT_EQ(h.sounds, 0);
    // The setting silences the sound alone; the celebration still happens.
    EXPECT_EQ(h.controller->celebrationBurstID(), 1);
}

TEST(ExportController, KeepsTheLastFiveRecentExportsNewestFirst) {
    Harness h;
    std::vector<std::shared_ptr<FakeOperation>> runs;
    for (int i = 0; i < 6; ++i) {
        runs.push_back(h.queue(1));
        runs.back()->complete({});
        h.settle();
    }
    const auto& recent = h.controller->recentExports();
    ASSERT_EQ(recent.size(), 5u);
    // The newest comes first: entry 0 is run 5 and entry 4 is run 1, so run 0 has dropped out.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(recent[std::size_t(i)], runs[std::size_t(5 - i)]);
    EXPECT_TRUE(recent.front()->items().empty()); // item data released on archiving
}

TEST(ExportController, RevealsWrittenFilesOrOpensASpreadDestination) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "x");
    Harness h;
    h.defaults->setValue(ExportController::autoOpenDestinationKey.name, true);
    // The second path is reported as written but does not exist on disk, so it must be left out of
    // what is revealed.
    h.queue(2, dir.path())->complete({dir / "a.jpg", dir / "gone.jpg"});
    h.settle();
    ASSERT_EQ(h.fileManager->revealed.size(), 1u);
    EXPECT_EQ(h.fileManager->revealed[0], std::vector<fs::path>{dir / "a.jpg"});
    EXPECT_TRUE(h.fileManager->openedFolders.empty());

    // Off: nothing is shown.
    h.defaults->setValue(ExportController::autoOpenDestinationKey.name, false);
    h.queue(1, dir.path())->complete({dir / "a.jpg"});
    h.settle();
    EXPECT_EQ(h.fileManager->revealed.size(), 1u);
}

TEST(ExportController, PromisedExportStartsAtOnceAndReportsItsOutcome) {
    Harness h;
    // Occupies the queue, so the next export could not start at once if it had to wait its turn.
    auto queued = h.queue(1);
    std::vector<std::optional<PromisedExportError>> outcomes;
    auto report = [&](std::optional<PromisedExportError> error) { outcomes.push_back(error); };
    h.controller->exportPromised(test::namedItem("a.jpg"), ExportSettings(), nullptr, "/out/a.jpg", report);
    auto promised = h.made.back();
    EXPECT_EQ(promised->status(), ExportStatus::exporting);
    promised->complete({"/out/a.jpg"});
    h.controller->exportPromised(test::namedItem("b.jpg"), ExportSettings(), nullptr, "/out/b.jpg", report);
    h.made.back()->cancel();
    // Both outcomes are in before any events have run, so the report is made directly when the
    // operation ends.
    ASSERT_EQ(outcomes.size(), 2u);
    // No error means success.
    EXPECT_EQ(outcomes[0], std::nullopt);
    EXPECT_EQ(outcomes[1], PromisedExportError::cancelled);
    h.settle();
    EXPECT_EQ(h.sounds, 0); // a dragged-out file never plays the sound
    // The promised exports in between have not used up the sound that the queued run still owes.
    queued->complete({"/out/q.jpg"});
    h.settle();
    EXPECT_EQ(h.sounds, 1);
    EXPECT_EQ(h.estimates->holds, 0);
}

TEST(ExportController, PromisedExportWithAFailedItemReportsWriteFailed) {
    test::ScratchDir dir;
    Harness h;
    std::optional<PromisedExportError> outcome;
    h.controller->exportPromised(test::namedItem("a.jpg"), ExportSettings(), nullptr, dir / "a.jpg",
                                 [&](std::optional<PromisedExportError> error) { outcome = error; });
    h.made.back()->failOne();
    EXPECT_EQ(outcome, PromisedExportError::writeFailed);
}

TEST(ExportController, NothingRegisteredMeansAllFiguresZero) {
    Harness h;
    // Called with no operations at all, where the sums must come out as zero and not fail.
    h.controller->updateAggregates();
    EXPECT_EQ(h.controller->activeTotalCount(), 0);
    EXPECT_EQ(h.controller->activeCompletedCount(), 0);
    EXPECT_FALSE(h.controller->busy());
}

TEST(ExportController, ActivityListsRunningAndTheNewestFiveFinishedExports) {
    Harness h;
    auto first = h.queue(2);
    auto second = h.queue(1);
    EXPECT_EQ(activeExports(*h.controller).size(), 2u) << "exporting and waiting";
    first->complete({});
    h.settle();
    ASSERT_EQ(recentExportRows(*h.controller).size(), 1u) << "finished while the run goes on";
    // A finished export moves to the recent rows while the second one is still running.
    EXPECT_EQ(recentExportRows(*h.controller)[0], first);
    second->complete({});
    h.settle();
    // Four more make six finished exports with the two above, one beyond what the list keeps.
    for (int i = 0; i < 4; ++i) {
        h.queue(1)->complete({});
        h.settle();
    }
    const auto rows = recentExportRows(*h.controller);
    ASSERT_EQ(rows.size(), 5u) << "six finished exports list five";
    EXPECT_TRUE(activeExports(*h.controller).empty());
}

} // namespace

/*
 * Checks which analyses are queued for an item, when an item is passed over and in what order the
 * queue runs them. The scheduler compares the settings with what the item already holds, queues
 * one operation for what is missing, and the operation stores its results on the item, where the
 * next call finds them. Most tests suspend the queue first, so that what is waiting can be
 * inspected before anything runs, then resume it and wait for it to empty.
 */
#include "Pluff/Analysis/AnalysisScheduling.h"
#include "Pluff/Analysis/ItemAnalysers.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace pluff;

namespace {

// Counts what it is asked; every answer is the empty value.
class CountingAnalysers : public ItemAnalysers {
public:
    RotationAnalysis analyzeRotation(const std::filesystem::path&) override
    {
        ++rotations;
        return RotationAnalysis::none();
    }
    StraightenAnalysis analyzeStraighten(const std::filesystem::path&, int) override
    {
        ++straightenings;
        return StraightenAnalysis::none();
    }
    CropAnalysis analyzeCropSubjects(const std::filesystem::path&, int, double) override
    {
        ++crops;
        return CropAnalysis(std::vector<CropSubject>{});
    }
    RedactAnalysis detectRedactions(const std::filesystem::path&, int, double, bool) override
    {
        ++redactions;
        return {};
    }
    // The analysers are called from the queue's operations while the test reads the counts from
    // its own thread, hence the atomics.
    std::atomic<int> rotations{0}, straightenings{0}, crops{0}, redactions{0};
};

// Turns on automatic rotation, which needs the rotation analysis. With `straighten` set the
// straighten analysis is needed as well.
ProcessParams autoRotation(bool straighten = false)
{
    ProcessParams settings;
    settings.rotate.enabled = true;
    settings.rotate.automatic = true;
    settings.rotate.straighten = straighten;
    return settings;
}

// The order of the members matters: the scheduler is built from the queue and the analysers, so
// both have to be declared before it. The queue runs one operation at a time, which makes the
// order of its work predictable.
struct Scheduling : testing::Test {
    OperationQueue queue{1, QualityOfService::userInitiated};
    std::shared_ptr<CountingAnalysers> analysers = std::make_shared<CountingAnalysers>();
    AnalysisScheduler scheduler{queue, analysers};
    std::shared_ptr<Item> item = Item::make(VolatileFileURL::makeScratch("png"));
};

TEST_F(Scheduling, AnItemIsQueuedOnceAndNotAgainOnceAnalysed)
{
    queue.setSuspended(true);
    EXPECT_EQ(scheduler.schedule({item}, autoRotation()), 1);
    // The item is already waiting, so listing it twice adds nothing. The result counts newly
    // queued items, not those asked for.
    EXPECT_EQ(scheduler.schedule({item, item}, autoRotation()), 0);
    EXPECT_TRUE(scheduler.isQueued(item->id()));
    EXPECT_EQ(queue.operationCount(), 1);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(analysers->rotations, 1);
    EXPECT_FALSE(scheduler.isQueued(item->id()));
    // The empty analysis was stored: nothing to do for the same settings.
    EXPECT_EQ(item->rotationAnalysis(), RotationAnalysis::none());
    EXPECT_EQ(scheduler.schedule({item}, autoRotation()), 0);
    // Straightening turned on: only the straighten analysis is missing.
    EXPECT_EQ(scheduler.schedule({item}, autoRotation(true)), 1);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(analysers->rotations, 1);
    EXPECT_EQ(analysers->straightenings, 1);
}

TEST_F(Scheduling, SettingsThatNeedNoAnalysisQueueNothing)
{
    ProcessParams settings; // rotation off, no detections, crop without smart placement
    settings.redact.enabled = true;
    settings.redact.detectFaces = true;
    // The expected 0 holds only while faces aren't supported. If that changes, this stops the
    // build here instead of leaving a puzzling failure below.
    static_assert(!RedactParams::supportsFaces);
    EXPECT_EQ(scheduler.schedule({item}, settings), 0);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST_F(Scheduling, ImportsWaitingOnTheQueueGoFirst)
{
    std::mutex mutex;
    std::vector<std::string> order;
    struct RecordingAnalysers : CountingAnalysers {
        // Has to be set before anything is scheduled, as calling an empty `std::function` throws.
        std::function<void()> onRotation;
        RotationAnalysis analyzeRotation(const std::filesystem::path& p) override
        {
            onRotation();
            return CountingAnalysers::analyzeRotation(p);
        }
    };
    auto recording = std::make_shared<RecordingAnalysers>();
    recording->onRotation = [&] {
        std::lock_guard guard(mutex);
        order.push_back("analysis");
    };
    AnalysisScheduler withOrder(queue, recording);
    // Both operations must be waiting before either starts. On a running queue the analysis, added
    // first, could start before the import is there to overtake it.
    queue.setSuspended(true);
    withOrder.schedule({item}, autoRotation());
    queue.addOperation([&] {
        std::lock_guard guard(mutex);
        order.push_back("import");
    });
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"import", "analysis"}));
}

// regression: an analysis dropped by cancelling the queue must not keep its item out for good.
TEST_F(Scheduling, ACancelledAnalysisCanBeQueuedAgain)
{
    queue.setSuspended(true);
    ASSERT_EQ(scheduler.schedule({item}, autoRotation()), 1);
    // The queue is still suspended, so the analysis never started and can't have cleared its own
    // mark. The item must be free at once, before the queue runs again.
    queue.cancelAllOperations();
    EXPECT_FALSE(scheduler.isQueued(item->id()));
    queue.setSuspended(false);
    EXPECT_EQ(scheduler.schedule({item}, autoRotation()), 1);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(analysers->rotations, 1);
}

TEST(ItemAnalysers, AnUnloadableWorkingCopyGivesTheEmptyValuesAndIsNotQueuedAgain)
{
    auto copy = VolatileFileURL::makeScratch("png");
    // Begins like a PNG but can't be decoded, so the real analysers have to get by without an
    // image.
    test::writeFile(copy->tmpURL(), "\x89PNG but not really");
    auto item = Item::make(copy);
    OperationQueue queue(1, QualityOfService::userInitiated);
    AnalysisScheduler scheduler(queue, std::make_shared<CoreItemAnalysers>());
    ProcessParams settings = autoRotation(true);
    settings.crop.enabled = true;
    settings.crop.placement = CropPlacement::smart;
    settings.redact.detectEmails = true;
    // Rotation, straightening, crop and redaction are all wanted, yet the count is 1, since an
    // item gets one operation for all that it lacks.
    ASSERT_EQ(scheduler.schedule({item}, settings), 1);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(item->rotationAnalysis(), RotationAnalysis::none());
    EXPECT_EQ(item->straightenAnalysis(), StraightenAnalysis::none());
    const auto crop = item->cropAnalysis(0, 0);
    ASSERT_TRUE(crop);
    EXPECT_TRUE(crop->subjects.empty());
    EXPECT_TRUE(crop->foundNoSubject());
    EXPECT_EQ(item->redactAnalysis(0, 0), RedactAnalysis{});
    // The empty results count as done. If a failed load stored nothing, the same broken file would
    // be queued again on each call.
    EXPECT_EQ(scheduler.schedule({item}, settings), 0);
}

} // namespace

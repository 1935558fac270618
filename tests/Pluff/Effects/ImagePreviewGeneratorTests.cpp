/*
 * Checks a generator that turns input values into a preview picture in the background. Inputs set
 * within one interval collapse into a single render of the last, which runs on the shared effects
 * queue and is then published on the main thread. The tests run the event loop to let intervals
 * end and results arrive, and suspend the queue to catch a render before it starts.
 */
#include "Pluff/Effects/ImagePreviewGenerator.h"

#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace pluff {
namespace {

using namespace test;

// A generator whose operation paints its input into a 2×2 picture (no picture for 0) and counts
// its runs.
class PreviewGenerating : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp();
        initImageLayer();
    }
    void TearDown() override { OperationQueue::effects().setSuspended(false); }

    // Runs on the effects queue while the test thread reads the counters, which is why they are
    // atomic.
    std::optional<Image> paint(int value) {
        ++runs;
        rendered.store(value);
        if (value == 0) return std::nullopt;
        return solidImage(2, 2, {std::uint8_t(value), 0, 0, 255});
    }
    // Reads back the red value that paint stored; -1 means no image, as a real one gives 0 to 255.
    static int shownValue(const ImagePreviewPublisher& generator) {
        return generator.displayImage() ? Pixels(*generator.displayImage()).at(0, 0)[0] : -1;
    }
    bool settled() const { return !generator->isRendering(); }

    std::atomic<int> runs{0};
    std::atomic<int> rendered{-1};
    // Declared after the counters its operation writes to, so it is destroyed before them.
    std::unique_ptr<ImagePreviewGenerator<int>> generator =
        std::make_unique<ImagePreviewGenerator<int>>([this](const int& value) { return paint(value); });
};

TEST_F(PreviewGenerating, TenInputsWithinOneIntervalGiveOneRenderOfTheLast) {
    int changes = 0;
    QObject::connect(generator.get(), &ImagePreviewPublisher::displayImageChanged, [&] { ++changes; });
    // No events run between these calls, so the interval can't end until all ten values are set.
    for (int value = 1; value <= 10; ++value) generator->setPreviewData(value);
    ASSERT_TRUE(runEventsUntil([&] { return generator->displayImage().has_value(); }));
    runEventsFor(std::chrono::milliseconds(300)); // room for a second render, should one come
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(rendered.load(), 10);
    EXPECT_EQ(shownValue(*generator), 10);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(settled());
}

TEST_F(PreviewGenerating, NoInputOrNoPictureKeepsWhatIsShown) {
    generator->setPreviewData(7);
    ASSERT_TRUE(runEventsUntil([&] { return generator->displayImage().has_value(); }));

    generator->setPreviewData(std::nullopt);
    runEventsFor(std::chrono::milliseconds(250));
    EXPECT_EQ(runs.load(), 1); // nothing to render
    EXPECT_EQ(shownValue(*generator), 7);

    generator->setPreviewData(0); // the operation gives no picture
    // The picture for 7 is still shown, so waiting for an image would end at once; the run count
    // and the idle state mark the end instead.
    ASSERT_TRUE(runEventsUntil([&] { return runs.load() == 2 && settled(); }));
    EXPECT_EQ(shownValue(*generator), 7);
}

TEST_F(PreviewGenerating, ANewerInputCancelsTheQueuedRender) {
    OperationQueue::effects().setSuspended(true);
    generator->setPreviewData(1);
    // A render counts as rendering from the moment it is queued, even while the queue is
    // suspended.
    ASSERT_TRUE(runEventsUntil([&] { return generator->isRendering(); })); // queued, not running
    generator->setPreviewData(2);
    runEventsFor(std::chrono::milliseconds(250)); // the second interval ends and replaces the render
    OperationQueue::effects().setSuspended(false);
    ASSERT_TRUE(runEventsUntil([&] { return generator->displayImage().has_value() && settled(); }));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(shownValue(*generator), 2);
}

TEST_F(PreviewGenerating, AGeneratorDestroyedWhileRenderingPublishesNothing) {
    OperationQueue::effects().setSuspended(true);
    generator->setPreviewData(3);
    ASSERT_TRUE(runEventsUntil([&] { return generator->isRendering(); }));
    generator.reset();
    OperationQueue::effects().setSuspended(false);
    OperationQueue::effects().waitUntilAllOperationsAreFinished();
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(runs.load(), 0); // cancelled before it ran
}

} // namespace
} // namespace pluff

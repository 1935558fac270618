/*
 * Checks how the split preview paces and describes its two sides. A small pairing helper releases
 * results one per timer tick, and the view model uses a manual clock so that the tests decide when
 * a tick falls. The fixture builds a processor with a renderer that changes nothing, puts a view
 * model on top and counts its change signals. Results for the after side are handed in directly.
 */
#include "Pluff/Preview/SplitImageVM.h"

#include "Pluff/Items/WorkingCopy.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace test;
using Paired = TickPairing<int>;

// A value with no tick waiting is queued and comes out of a later tick, oldest first. A tick with
// no value queued is remembered, but only once, so after any idle time a single value passes at
// once and the next one waits again.
TEST(TickPairing, PairsInOrderAndKeepsAtMostOneTickWaiting) {
    Paired pairs;
    EXPECT_EQ(pairs.value(1), std::nullopt) << "values wait for ticks";
    EXPECT_EQ(pairs.value(2), std::nullopt);
    EXPECT_EQ(pairs.tick(), 1);
    EXPECT_EQ(pairs.tick(), 2);
    // regression: idle ticks piled up and then let a burst of results through unpaced.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pairs.tick(), std::nullopt);
    EXPECT_EQ(pairs.value(3), 3) << "the one waiting tick lets the first through";
    EXPECT_EQ(pairs.value(4), std::nullopt) << "the next is paced again";
    EXPECT_EQ(pairs.tick(), 4);
}

ProcessedResult result(std::uint64_t size, const char* dimensions) {
    ProcessedResult made;
    made.format = "JPEG";
    made.size = size;
    made.dataSize = std::to_string(size) + " bytes";
    made.dimensions = dimensions;
    return made;
}

class SplitPreview : public ::testing::Test {
protected:
    void SetUp() override { coreApp(); }
    // Lets go of the view model and the processor first, then waits for the queue, so that no
    // operation is still running when the timers and the queue are destroyed.
    void TearDown() override {
        vm.reset();
        processor.reset();
        queue.waitUntilAllOperationsAreFinished();
    }
    void make(std::shared_ptr<Item> item) {
        // The renderer returns its input, so the dimensions in the tests are those of the source
        // picture.
        processor = std::make_shared<ItemProcessor>(
            std::move(item), [](const Image& picture, const ProcessParams&, const ImageGeometry&) { return picture; }, queue,
            0, timers);
        vm = std::make_unique<SplitImageVM>(processor, timers);
        // Connected after construction, so changes signalled by the constructor aren't counted.
        QObject::connect(vm.get(), &SplitImageVM::changed, [this] { ++changes; });
    }

    ManualTimers timers;
    OperationQueue queue{1, QualityOfService::userInitiated};
    std::shared_ptr<ItemProcessor> processor;
    std::unique_ptr<SplitImageVM> vm;
    int changes = 0;
};

TEST_F(SplitPreview, ResultsShowAtTheFirstTickAndEqualAfterResultsChangeNothing) {
    make(nullptr); // the sample image
    EXPECT_FALSE(vm->before()) << "nothing before the first tick, though the before side is ready";
    EXPECT_FALSE(vm->gridImage());
    EXPECT_EQ(vm->beforeInfo().size, 0u);
    EXPECT_FALSE(vm->beforeInfo().format);
    // 349 ms is one short of the first tick. The further millisecond completes the 350 and shows
    // the before side.
    timers.advance(std::chrono::milliseconds(349));
    EXPECT_FALSE(vm->before());
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(vm->before());
    EXPECT_EQ(vm->beforeInfo().dimensions, "960 x 640");

    vm->showAfter(result(1000, "960 x 640"));
    EXPECT_EQ(vm->afterInfo().size, 1000u);
    EXPECT_EQ(vm->afterInfo().fileSize, "1000 bytes");
    // Compared with the count at this moment, since the tick and the first result have already
    // raised it.
    const int before = changes;
    vm->showAfter(vm->after());
    EXPECT_EQ(changes, before) << "an equal result changes nothing";
    vm->showAfter(std::nullopt);
    EXPECT_FALSE(vm->afterInfo().fileSize) << "only the file size goes";
    EXPECT_EQ(vm->afterInfo().size, 1000u);
    EXPECT_EQ(vm->afterInfo().dimensions, "960 x 640");
}

TEST_F(SplitPreview, AVanishedWorkingCopyReadsNoFile) {
    auto item = Item::make(VolatileFileURL::makeScratch("jpg"));
    // The file goes before the processor is made, so the item exists but its working copy can't be
    // read.
    std::filesystem::remove(item->volatileURL()->tmpURL());
    make(item);
    EXPECT_EQ(vm->beforeInfo().size, 0u);
    EXPECT_FALSE(vm->beforeInfo().format);
    EXPECT_EQ(vm->beforeInfo().fileSize, "No file");
    SplitImageVM other(processor, timers);
    EXPECT_NE(other.id(), vm->id());
}

} // namespace
} // namespace pluff

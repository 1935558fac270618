/*
 * Tests a queue that runs operations on other threads, up to a set number at once, with
 * suspending, cancelling and priorities, and the way back to the main thread. The operations
 * capture the tests' local variables by reference, so each test waits for the queue to finish
 * before those variables go. Latches, atomics and suspended queues fix the order of events, so
 * that results don't hang on how fast threads start. Waits that might never be met have a
 * ten-second limit where the test can set one, so a fault shows as a failed check and not as a
 * hang.
 */
#include "Pluff/Runtime/OperationQueue.h"

#include "tests/Support/QtEventLoop.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pluff;
using namespace std::chrono_literals;

namespace {

// Waits (with a generous limit) for something another thread will make true.
template <class Predicate>
bool eventually(Predicate predicate) {
    // The steady clock isn't moved by changes to the system time, so the limit holds. The
    // predicate is tested first, so something already true returns without sleeping. It runs on
    // the calling thread with no lock held, and must therefore read atomics or otherwise
    // synchronised state.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class QueueWidth : public ::testing::TestWithParam<int> {};
TEST_P(QueueWidth, IsNeverExceededAndIsUsed) {
    const int width = GetParam();
    OperationQueue queue(width, QualityOfService::userInitiated);
    // Each operation holds its thread until the queue has had `width` running at once, so the
    // width is reached however slowly threads start; one that never comes fails after the limit.
    std::mutex mutex;
    // With width 3, the first two operations wait here and the third lifts `highest` to 3 and
    // wakes them. `highest` never falls, so later operations pass straight through.
    std::condition_variable changed;
    int active = 0, highest = 0;
    std::atomic<int> done{0};
    // More operations than fit at once, 14 for width 3, so the queue has a chance to exceed its
    // width.
    for (int i = 0; i < 4 * width + 2; ++i) {
        queue.addOperation([&] {
            std::unique_lock lock(mutex);
            highest = std::max(highest, ++active);
            changed.notify_all();
            // Waiting releases the mutex, which lets the next operation in to count itself; it is
            // held again for the decrement below.
            changed.wait_for(lock, 10s, [&] { return highest >= width; });
            --active;
            ++done;
        });
    }
    // After this no operation is left to touch the counters, so they can be read without the lock.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done, 4 * width + 2);
    EXPECT_LE(highest, width);
    EXPECT_EQ(highest, width) << "the queue runs as many at once as it may";
    EXPECT_EQ(queue.operationCount(), 0);
}
INSTANTIATE_TEST_SUITE_P(OperationQueue, QueueWidth, ::testing::Values(1, 2, 3),
    [](const auto& info) { return "width_" + std::to_string(info.param); });

TEST(OperationQueue, SuspendHoldsQueuedWork) {
    OperationQueue queue(2, QualityOfService::utility);
    queue.setSuspended(true);
    std::atomic<bool> resumed{false};
    std::atomic<int> ran{0}, ranWhileSuspended{0};
    for (int i = 0; i < 3; ++i)
        queue.addOperation([&] {
            if (!resumed) ++ranWhileSuspended;
            ++ran;
        });
    // Operations held by the suspension count as well as running ones.
    EXPECT_EQ(queue.operationCount(), 3);
    EXPECT_TRUE(queue.isSuspended());
    // Set before the queue resumes; the other way round, an operation could start in between and
    // be counted as run while suspended.
    resumed = true;
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(ranWhileSuspended, 0);

    // Held work was never handed to a thread: cancelling drops it, finished at once, where work
    // that had started would still be waiting at its gate.
    queue.setSuspended(true);
    // Stays closed until after the checks, so an operation that had wrongly started couldn't
    // finish in time to pass for a dropped one.
    std::latch gate(1);
    std::vector<OperationPtr> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(queue.addOperation([&] {
            gate.wait();
            ++ran;
        }));
    // The checks follow with no wait between: a held operation has to be finished by the time this
    // call returns.
    queue.cancelAllOperations();
    for (const auto& operation : held) {
        EXPECT_TRUE(operation->isFinished());
        EXPECT_FALSE(operation->isExecuting());
    }
    EXPECT_EQ(queue.operationCount(), 0);
    // Lets go of anything that did reach the gate, so that the final wait can end and the count
    // can tell.
    gate.count_down();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 3) << "dropped work never runs";
}

TEST(OperationQueue, CancelDropsQueuedWorkAndFlagsRunningWork) {
    OperationQueue queue(1, QualityOfService::userInitiated);
    std::latch started(1);
    std::atomic<bool> sawCancel{false};
    std::atomic<int> queuedRan{0};
    OperationPtr running = queue.addOperation([&](Operation& op) {
        started.count_down();
        // Cancelling doesn't interrupt running work; it only raises a flag that the work has to
        // look at, as it does here for up to ten seconds.
        sawCancel = eventually([&] { return op.isCancelled(); });
    });
    std::vector<OperationPtr> queued;
    // With a width of 1, these three can't start while the first operation is still polling.
    for (int i = 0; i < 3; ++i) queued.push_back(queue.addOperation([&] { ++queuedRan; }));
    // Makes sure the first operation is running. Cancelled any earlier, it could be dropped from
    // the queue like the rest and never see its flag.
    started.wait();
    EXPECT_TRUE(running->isExecuting());
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel) << "running work sees its cancelled flag";
    EXPECT_EQ(queuedRan, 0) << "queued work never runs";
    for (const auto& op : queued) {
        EXPECT_TRUE(op->isCancelled());
        EXPECT_TRUE(op->isFinished());
    }
    EXPECT_TRUE(running->isFinished());

    std::atomic<bool> later{false};
    queue.addOperation([&] { later = true; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(later) << "the queue takes new work after a cancel";
}

TEST(OperationQueue, CancellingOneQueuedOperationSkipsIt) {
    OperationQueue queue(1, QualityOfService::userInitiated);
    queue.setSuspended(true);
    std::atomic<int> ran{0};
    // The amounts differ so that the sum tells what ran: 1 means only the second, 11 would mean
    // both.
    OperationPtr skipped = queue.addOperation([&] { ran += 10; });
    queue.addOperation([&] { ran += 1; });
    skipped->cancel();
    queue.setSuspended(false);
    // Waiting on an operation that was cancelled before it started must return too.
    skipped->waitUntilFinished();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 1);
}

TEST(OperationQueue, PriorityOrdersQueuedWork) {
    // One at a time, so the order of starting is the order recorded. The suspension below gets all
    // five into the queue before the first is chosen.
    OperationQueue queue(1, QualityOfService::userInitiated);
    queue.setSuspended(true);
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        // `name` is copied because record's parameter is gone by the time the operation runs; the
        // mutex and the list outlive the queue's work.
        return [&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    queue.addOperation(record("low"), QueuePriority::low);
    queue.addOperation(record("normal1"));
    queue.addOperation(record("veryHigh"), QueuePriority::veryHigh);
    queue.addOperation(record("normal2"));
    queue.addOperation(record("high"), QueuePriority::high);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // Higher priority goes first whatever the order of adding. Equal ones keep that order: normal1
    // before normal2.
    EXPECT_EQ(order, (std::vector<std::string>{"veryHigh", "high", "normal1", "normal2", "low"}));
}

TEST(OperationQueue, AFailingOperationEndsOnlyItself) {
    OperationQueue queue(1, QualityOfService::background);
    std::atomic<bool> next{false};
    queue.addOperation([] { throw std::runtime_error("boom"); });
    // Needs the queue's only place, so it runs only if the throwing operation has given that place
    // back.
    queue.addOperation([&] { next = true; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(next);
}

TEST(OperationQueue, SharedQueuesHaveTheirWidths) {
    int cores = OperationQueue::activeProcessorCount();
    EXPECT_GE(cores, 1);
    struct Expected {
        OperationQueue& queue;
        int width;
        QualityOfService qos;
    };
    for (const auto& e : {Expected{OperationQueue::serialImport(), 1, QualityOfService::userInitiated},
                          Expected{OperationQueue::serialDescribe(), 1, QualityOfService::userInitiated},
                          Expected{OperationQueue::dragCards(), cores, QualityOfService::userInteractive},
                          Expected{OperationQueue::serialPreview(), 1, QualityOfService::userInitiated},
                          Expected{OperationQueue::effects(), cores, QualityOfService::defaultPriority},
                          Expected{OperationQueue::exporting(), cores, QualityOfService::userInitiated},
                          Expected{OperationQueue::estimates(), 3, QualityOfService::userInitiated}}) {
        EXPECT_EQ(e.queue.maxConcurrentOperationCount(), e.width);
        EXPECT_EQ(e.queue.qualityOfService(), e.qos);
    }
    // Each is one queue for the program's life and shares nothing with the others: what is done
    // to it through one call is seen through the next, and by no other queue.
    OperationQueue::estimates().setSuspended(true);
    EXPECT_TRUE(OperationQueue::estimates().isSuspended());
    for (OperationQueue* other : {&OperationQueue::serialImport(), &OperationQueue::serialDescribe(),
                                  &OperationQueue::dragCards(), &OperationQueue::serialPreview(),
                                  &OperationQueue::effects(), &OperationQueue::exporting()})
        EXPECT_FALSE(other->isSuspended());
    // The queue lives on after this test; left suspended, it would hold whatever is added later.
    OperationQueue::estimates().setSuspended(false);
}

TEST(OperationQueue, ResultsComeBackOnTheMainThread) {
    // Work for the main thread is delivered by the event loop, which needs the application object.
    QCoreApplication& app = test::coreApp();
    EXPECT_TRUE(isMainThread());
    std::atomic<bool> deliveredOnMain{false};
    std::atomic<bool> delivered{false};
    bool ranSynchronously = true;
    OperationQueue queue(2, QualityOfService::userInitiated);
    queue.addOperation([&] {
        EXPECT_FALSE(isMainThread());
        runOnMainThread([&] {
            // Set before `delivered`, which ends the loop below, so the answer is there once the
            // loop stops.
            deliveredOnMain = isMainThread();
            delivered = true;
        });
    });
    bool mainCall = false;
    runOnMainThread([&] { mainCall = true; });
    // Read before any events are processed: true here would mean that the call ran its work in
    // place.
    ranSynchronously = mainCall;
    // Bounds the loop below to ten seconds should the delivery never come.
    QElapsedTimer timer;
    timer.start();
    while (!delivered && timer.elapsed() < 10000) app.processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(deliveredOnMain);
    EXPECT_FALSE(ranSynchronously) << "main-thread work is queued, never run in place";
    EXPECT_TRUE(mainCall);
}

} // namespace

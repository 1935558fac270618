/*
 * Tests the race between a piece of work, its timeout and a cancel by the caller, where the first
 * to end decides the one outcome the caller hears. The work runs on a small pool defined here, and
 * Delivered turns the callback into a future the test can block on. Tests that need slow work park
 * it on a promise and release it later, so that the order of events does not depend on sleeps. The
 * last test drops that control and lets the parties collide many times.
 */
#include "Pluff/Descriptions/ImageAIDeadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace pluff;
using namespace std::chrono_literals;

namespace {

// A few plain threads taking work in order: the race's parties without any of Qt's pools.
class Workers {
public:
    explicit Workers(int count) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { loop(); });
    }
    // The flag is set under the lock so that a thread between its check and its sleep cannot miss
    // the wake-up. The joins then wait for running work, so parked work must be released before
    // this runs or the test hangs.
    ~Workers() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    ImageAIDeadline::Executor executor() {
        return [this](std::function<void()> work) {
            {
                std::lock_guard guard(lock_);
                queue_.push_back(std::move(work));
            }
            wake_.notify_one();
        };
    }

private:
    void loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Stopping alone does not end a thread: it leaves only once the queue is empty, so
            // work queued before the destructor still runs.
            if (queue_.empty()) return;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            // The work runs without the lock, so it may block or queue more work without stalling
            // the other threads.
            guard.unlock();
            work();
            guard.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The one outcome a call delivers, waited for without polling.
struct Delivered {
    std::promise<DescribeOutcome<int>> promise;
    std::future<DescribeOutcome<int>> future = promise.get_future();
    std::atomic<int> calls{0};
    std::function<void(DescribeOutcome<int>)> completion() {
        return [this](DescribeOutcome<int> outcome) {
            // A promise throws on a second set_value, so only the first call sets it. Later calls
            // are still counted, for the tests that check there was one.
            if (calls.fetch_add(1) == 0) promise.set_value(std::move(outcome));
        };
    }
};

TEST(ImageAIDeadline, WorkThatEndsFirstGivesItsValueOrItsOwnError) {
    Workers workers(2);
    Delivered value;
    ImageAIDeadline::run<int>(10, [](const CancelToken&) { return 42; }, value.completion(), workers.executor());
    const auto result = value.future.get();
    ASSERT_TRUE(result.value);
    EXPECT_EQ(*result.value, 42);

    Delivered error;
    ImageAIDeadline::run<int>(
        10, [](const CancelToken&) -> int { throw ImageAIFailure(ImageAIError::malformedResponse); },
        error.completion(), workers.executor());
    EXPECT_EQ(reportedError(error.future.get().failure), ImageAIError::malformedResponse) << "not a timeout";
}

TEST(ImageAIDeadline, SlowWorkIgnoringCancellationTimesOutAtTheTimeout) {
    // The parked work holds the only worker, so the timeout has to be delivered without help from
    // this pool.
    Workers workers(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> sawCancel{false};
    Delivered delivered;
    const auto started = std::chrono::steady_clock::now();
    ImageAIDeadline::run<int>(
        0.05,
        [released, &sawCancel](const CancelToken& token) {
            released.wait(); // ignores the token until the test lets it go
            sawCancel = token.isCancelled();
            return 1;
        },
        delivered.completion(), workers.executor());
    const auto result = delivered.future.get();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reportedError(result.failure), ImageAIError::timedOut);
    EXPECT_GE(waited, 50ms);
    release.set_value();
    // The late value is dropped: the workers' destructor waits for the work to end first.
}

TEST(ImageAIDeadline, ZeroOrNegativeTimeoutTimesOutUnlessTheWorkWonFirst) {
    Workers workers(1);
    std::promise<void> release;
    // A shared future, because the work of both rounds waits for the same release. Once the first
    // round's work has begun it holds the only worker, and the second round then times out with
    // its work still queued.
    auto released = release.get_future().share();
    for (double seconds : {0.0, -3.0}) {
        Delivered delivered;
        ImageAIDeadline::run<int>(
            seconds, [released](const CancelToken&) { released.wait(); return 1; }, delivered.completion(),
            workers.executor());
        EXPECT_EQ(reportedError(delivered.future.get().failure), ImageAIError::timedOut);
    }
    release.set_value();
}

// Work that stops as soon as the timeout cancels it ends with its own cancellation, often before
// the timer thread has delivered the timeout: the caller still hears of the timeout.
TEST(ImageAIDeadline, WorkStoppedByTheTimeoutReportsTheTimeout) {
    Workers workers(2);
    // Which side delivers first is up to the scheduler, so one pass could miss the bad order.
    for (int i = 0; i < 300; ++i) {
        Delivered delivered;
        ImageAIDeadline::run<int>(
            0,
            [](const CancelToken& token) -> int {
                while (!token.isCancelled()) std::this_thread::yield();
                // Passed on as it is, this would be reported as no error at all instead of
                // `timedOut`.
                throw DescriptionCancelled();
            },
            delivered.completion(), workers.executor());
        ASSERT_EQ(reportedError(delivered.future.get().failure), ImageAIError::timedOut) << "run " << i;
    }
}

TEST(ImageAIDeadline, CallerCancelAnswersAtOnceAndCancelsTheWork) {
    Workers workers(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<bool> tokenSeen;
    Delivered delivered;
    auto call = ImageAIDeadline::run<int>(
        60,
        [released, &tokenSeen](const CancelToken& token) {
            released.wait();
            tokenSeen.set_value(token.isCancelled());
            return 1;
        },
        delivered.completion(), workers.executor());
    call->cancel();
    // A zero wait only looks. The work is still parked here, so the answer can only have come from
    // cancel().
    ASSERT_EQ(delivered.future.wait_for(0s), std::future_status::ready) << "answered inside cancel()";
    EXPECT_TRUE(isCancellation(delivered.future.get().failure));
    release.set_value();
    // Blocks until the work has run. The cancel may come before a worker takes the work, so
    // cancelled work must still be started, with a token that already says so.
    EXPECT_TRUE(tokenSeen.get_future().get());
    call->cancel();
    EXPECT_EQ(delivered.calls.load(), 1);
}

TEST(ImageAIDeadline, RaceDeliversAnEarlyOutcomeOnInstallAndIgnoresLaterOnes) {
    // Outcomes may arrive before anyone listens. The race keeps the first, 3, drops the timeout,
    // hands 3 over on install and then ignores the cancellation, so the callback runs once.
    ImageAIDeadline::Race<int> race;
    race.finish(DescribeOutcome<int>::success(3));
    race.finish(DescribeOutcome<int>::failed(ImageAIError::timedOut));
    int calls = 0;
    std::optional<int> value;
    race.install([&](DescribeOutcome<int> outcome) {
        ++calls;
        value = outcome.value;
    });
    race.finish(DescribeOutcome<int>::cancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(race.isDone());
}

// Work, timer and caller cancel race each other ten thousand times: every caller hears exactly once.
TEST(ImageAIDeadline, RacingRunsCompleteEachCallerExactlyOnce) {
    constexpr int runs = 10000;
    // Atomics can be neither copied nor moved, so the vector gets its full size here and never
    // grows.
    std::vector<std::atomic<int>> completions(runs);
    int finished = 0;
    std::mutex doneLock;
    std::condition_variable allDone;
    {
        // Cancels have a pool of their own, so they do not queue behind the work they are meant to
        // race.
        Workers workers(4);
        Workers cancellers(2);
        for (int i = 0; i < runs; ++i) {
            // Timeouts cycle through 0, 10 and 20 microseconds, and every even run is also
            // cancelled, so each party gets a chance to win.
            auto call = ImageAIDeadline::run<int>(
                (i % 3) * 1e-5, [i](const CancelToken&) { return i; },
                [&, i](DescribeOutcome<int> outcome) {
                    // A value must belong to its own run, which would show outcomes mixed up
                    // between calls.
                    if (outcome.value) EXPECT_EQ(*outcome.value, i);
                    // A repeated completion stays visible in the counter but does not advance
                    // `finished`, which counts callers, not calls.
                    if (completions[std::size_t(i)].fetch_add(1) != 0) return;
                    std::lock_guard guard(doneLock); // counted under the lock the waiter checks under
                    if (++finished == runs) allDone.notify_all();
                },
                workers.executor());
            if (i % 2 == 0) cancellers.executor()([call] { call->cancel(); });
        }
        std::unique_lock guard(doneLock);
        allDone.wait(guard, [&] { return finished == runs; });
    }
    // Read after both pools have joined, so a second completion from one of their threads is
    // counted as well.
    for (int i = 0; i < runs; ++i) ASSERT_EQ(completions[std::size_t(i)].load(), 1) << "run " << i;
}

} // namespace

#include "Pluff/Encode/RenderMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <future>
#include <thread>
#include <vector>

namespace pluff {
namespace {

// Many renders asking at once never hold more than the budget together, and every one of them
// gets its turn.
TEST(RenderMemory, RendersTogetherStayWithinTheBudget) {
    RenderMemory memory(100);
    std::atomic<std::int64_t> held{0}, most{0};
    std::atomic<int> ran{0};
    std::vector<std::thread> renders;
    for (int i = 0; i < 12; ++i)
        renders.emplace_back([&, i] {
            const std::int64_t bytes = 20 + 15 * (i % 4); // 20 to 65
            RenderMemory::Lease lease = memory.acquire(bytes);
            ASSERT_TRUE(lease);
            const std::int64_t now = held += bytes;
            for (std::int64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
            std::this_thread::yield();
            held -= bytes;
            ++ran;
        });
    for (auto& render : renders) render.join();
    EXPECT_EQ(ran, 12);
    EXPECT_LE(most.load(), 100);
    EXPECT_LE(memory.peak(), 100);
    EXPECT_EQ(memory.inUse(), 0);
}

// A render larger than the whole budget still runs when nothing else is held; the next waits for
// it, and runs once it gives its memory back.
TEST(RenderMemory, ALargerRenderThanTheBudgetRunsAlone) {
    RenderMemory memory(100);
    RenderMemory::Lease large = memory.acquire(250);
    ASSERT_TRUE(large);
    EXPECT_EQ(memory.inUse(), 250);
    auto next = std::async(std::launch::async, [&] { return memory.acquire(10); });
    EXPECT_EQ(memory.inUse(), 250);
    large.release();
    RenderMemory::Lease small = next.get();
    ASSERT_TRUE(small);
    EXPECT_EQ(memory.inUse(), 10);
}

// A render superseded while it waits gives up its place without taking anything, and the one
// behind it is not kept waiting for it.
TEST(RenderMemory, AnAbandonedWaitTakesNothingAndLetsTheNextGo) {
    RenderMemory memory(100);
    RenderMemory::Lease holder = memory.acquire(90);
    std::atomic<bool> superseded{false};
    auto abandoned = std::async(std::launch::async, [&] { return memory.acquire(50, [&] { return superseded.load(); }); });
    superseded = true;
    EXPECT_FALSE(abandoned.get());
    EXPECT_EQ(memory.inUse(), 90);
    auto behind = std::async(std::launch::async, [&] { return memory.acquire(10); });
    RenderMemory::Lease next = behind.get(); // fits beside the holder: the abandoned wait is gone
    ASSERT_TRUE(next);
    EXPECT_EQ(memory.inUse(), 100);
}

// Waiting renders go by their kind before the order they asked in: a size forecast, then the
// picture on screen, then the list's estimates; and in the order they asked within a kind.
TEST(RenderMemory, QuickFiguresThenTheShownPictureThenTheListGoFirst) {
    RenderMemory memory(100);
    RenderMemory::Lease holder = memory.acquire(90);
    std::mutex lock;
    std::vector<std::string> order;
    std::vector<std::thread> renders;
    const std::vector<std::pair<std::string, RenderTurn>> asking{{"estimate 1", RenderTurn::estimate},
                                                                 {"shown", RenderTurn::shown},
                                                                 {"forecast 1", RenderTurn::forecast},
                                                                 {"estimate 2", RenderTurn::estimate},
                                                                 {"forecast 2", RenderTurn::forecast}};
    for (const auto& [name, turn] : asking) {
        renders.emplace_back([&memory, &lock, &order, name, turn] {
            RenderMemory::Lease lease = memory.acquire(60, {}, turn);
            std::lock_guard guard(lock);
            order.push_back(name);
        });
        // Each waits before the next asks, so that the order they asked in is known.
        while (memory.waitingCount() < renders.size()) std::this_thread::yield();
    }
    holder.release();
    for (auto& render : renders) render.join();
    EXPECT_EQ(order, (std::vector<std::string>{"forecast 1", "forecast 2", "shown", "estimate 1", "estimate 2"}));
    EXPECT_EQ(memory.inUse(), 0);
}

} // namespace
} // namespace pluff

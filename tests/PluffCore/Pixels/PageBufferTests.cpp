#include "PluffCore/Pixels/PageBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace pluff {
namespace {

// A kept buffer serves a later request on its thread only when it is large enough, and every
// buffer handed out is as large as asked and writable throughout. (On a thread of its own, which
// keeps nothing yet.)
TEST(PageBuffer, KeptPagesServeOnlyRequestsTheyHold) {
    std::thread([] {
        const std::size_t mib = std::size_t(1) << 20;
        std::uint8_t* first = nullptr;
        {
            PageBuffer buffer(2 * mib);
            first = buffer.data();
            std::fill_n(buffer.data(), buffer.size(), std::uint8_t(7));
        }
        PageBuffer smaller(mib + 1);
        EXPECT_EQ(smaller.data(), first);
        EXPECT_GE(smaller.size(), mib + 1);
        PageBuffer larger(3 * mib);
        EXPECT_NE(larger.data(), first);
        ASSERT_GE(larger.size(), 3 * mib);
        std::fill_n(larger.data(), larger.size(), std::uint8_t(1));
        EXPECT_EQ(larger.size() % PageBuffer::pageSize(), 0u);

        // Another thread keeps its own: it never gets this thread's pages.
        std::uint8_t* other = nullptr;
        {
            PageBuffer spare(mib);
            other = spare.data();
        }
        std::thread([&, mib] {
            PageBuffer there(mib);
            EXPECT_NE(there.data(), other);
            std::fill_n(there.data(), there.size(), std::uint8_t(2));
        }).join();

        // A released range of a kept buffer stays usable.
        smaller.release(0, smaller.size());
        std::fill_n(smaller.data(), smaller.size(), std::uint8_t(3));
        EXPECT_EQ(smaller.data()[smaller.size() - 1], 3);
    }).join();
}

// Buffers over the per-thread allowance give their pages back when released, and read as zeros.
TEST(PageBuffer, LargeBuffersGiveReleasedPagesBack) {
    PageBuffer buffer(PageBuffer::keptPerThread + 1);
    std::fill_n(buffer.data(), buffer.size(), std::uint8_t(9));
    const std::size_t page = PageBuffer::pageSize();
    buffer.release(page, 2 * page);
    EXPECT_EQ(buffer.data()[page], 0);
    EXPECT_EQ(buffer.data()[3 * page - 1], 0);
    EXPECT_EQ(buffer.data()[3 * page], 9);
    EXPECT_EQ(buffer.data()[page - 1], 9);
}

} // namespace
} // namespace pluff

#include "framequeue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace mediaengine {
namespace {

using namespace std::chrono_literals;

// Long enough for a push that should go through at once to have done so, on a busy machine.
constexpr auto kSettle = 200ms;

TEST(FrameQueue, ByteBoundHoldsAProducerUntilRoomIsMade)
{
    FrameQueue<std::string> queue(8, 100);
    ASSERT_TRUE(queue.push("first", 60));

    // 60 more bytes would pass the bound: the producer waits for the consumer.
    auto second = std::async(std::launch::async, [&] { return queue.push("second", 60); });
    EXPECT_EQ(second.wait_for(kSettle), std::future_status::timeout);

    EXPECT_EQ(queue.pop(), "first");
    EXPECT_TRUE(second.get());

    // A bound raised later lets a waiting producer on at once.
    auto third = std::async(std::launch::async, [&] { return queue.push("third", 60); });
    EXPECT_EQ(third.wait_for(kSettle), std::future_status::timeout);
    queue.setByteCapacity(200);
    ASSERT_EQ(third.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(third.get());
    EXPECT_EQ(queue.pop(), "second");
    EXPECT_EQ(queue.pop(), "third");
}

TEST(FrameQueue, AnItemLargerThanTheBoundPassesAlone)
{
    FrameQueue<std::string> queue(8, 100);
    // A picture larger than the whole bound must not stall the pipeline for ever.
    auto large = std::async(std::launch::async, [&] { return queue.push("large", 500); });
    ASSERT_EQ(large.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(large.get());

    auto next = std::async(std::launch::async, [&] { return queue.push("next", 1); });
    EXPECT_EQ(next.wait_for(kSettle), std::future_status::timeout);
    EXPECT_EQ(queue.pop(), "large");
    EXPECT_TRUE(next.get());
}

TEST(FrameQueue, CancelReleasesAWaitingProducerAndDropsWhatWasQueued)
{
    FrameQueue<std::string> queue(1);
    ASSERT_TRUE(queue.push("queued"));
    auto waiting = std::async(std::launch::async, [&] { return queue.push("waiting"); });
    EXPECT_EQ(waiting.wait_for(kSettle), std::future_status::timeout);

    queue.cancel();
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(queue.pop(), std::nullopt);
}

TEST(FrameQueue, CloseHandsOutWhatIsLeftThenEnds)
{
    FrameQueue<std::string> queue(4, 1000);
    ASSERT_TRUE(queue.push("a", 10));
    ASSERT_TRUE(queue.push("b", 10));
    queue.close();
    EXPECT_FALSE(queue.push("late", 10));
    EXPECT_EQ(queue.pop(), "a");
    EXPECT_EQ(queue.pop(), "b");
    EXPECT_EQ(queue.pop(), std::nullopt);
}

} // namespace
} // namespace mediaengine

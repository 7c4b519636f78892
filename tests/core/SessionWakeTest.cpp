/*
 * Checks that news sent before a wait is kept for it, that several notices collapse into one, and
 * that a wait under way ends either by news from another thread or by its timeout on a hand-moved
 * clock.
 */
#include "support/ManualClock.h"

#include "core/SessionWake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace Vonari {
namespace {

constexpr int64_t kLongerThanTheTestUs = 60'000'000;

TEST(SessionWake, NewsBeforeTheWaitEndsItAtOnceAndIsTakenOnce)
{
    ManualClock clock;
    SessionWake wake;
    EXPECT_FALSE(wake.wait(clock, 0));
    wake.notify();
    wake.notify();
    EXPECT_TRUE(wake.wait(clock, kLongerThanTheTestUs)) << "on a clock that never moves";
    EXPECT_FALSE(wake.wait(clock, 0)) << "two calls before a wait are one piece of news";
}

TEST(SessionWake, NewsFromAnotherThreadEndsAWaitUnderWayAndTimeEndsOneWithout)
{
    ManualClock clock;
    SessionWake wake;
    auto woken =
        std::async(std::launch::async, [&] { return wake.wait(clock, kLongerThanTheTestUs); });
    ASSERT_TRUE(clock.settle());
    wake.notify();
    ASSERT_EQ(woken.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(woken.get());

    constexpr int64_t kTimeoutUs = 4000;
    auto timedOut = std::async(std::launch::async, [&] { return wake.wait(clock, kTimeoutUs); });
    ASSERT_TRUE(clock.settle());
    // The wait takes microseconds and the clock counts nanoseconds, so 4000 us puts the deadline
    // 4,000,000 ns after the clock's start. That also shows the earlier wait, ended by news, moved
    // no time.
    EXPECT_EQ(clock.deadline(), ManualClock::kStartNs + kTimeoutUs * 1000);
    clock.advance(kTimeoutUs * 1000);
    ASSERT_EQ(timedOut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(timedOut.get());
}

} // namespace
} // namespace Vonari

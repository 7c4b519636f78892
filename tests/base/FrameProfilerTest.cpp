#include "base/FrameProfiler.h"
#include "base/Profiling.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// Sessions tick from their own threads at once. The profiler's window is looked at by one of
// them at a time, and a turn that finds another session inside passes by rather than wait for
// it: the first turn's clock read holds it inside until every other turn has returned.
TEST(FrameProfilerTest, ATurnThatFindsAnotherInsidePassesBy)
{
    constexpr int kOthers = 7;
    std::atomic<int> inside = 0;
    std::atomic<int> mostInside = 0;
    std::atomic<int> othersDone = 0;
    std::atomic<bool> holding = true;
    std::atomic<bool> othersPassedBy = false;
    FrameProfiler profiler([&]() -> uint64_t {
        const int now = ++inside;
        int most = mostInside.load();
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        if (holding.exchange(false))
            othersPassedBy = waitUntil([&] { return othersDone.load() == kOthers; });
        --inside;
        return 0;
    });

    profilingEnabled = true;
    std::thread holder([&] { profiler.advance(); });
    ASSERT_TRUE(waitUntil([&] { return inside.load() == 1; }));
    std::vector<std::thread> others;
    for (int i = 0; i < kOthers; ++i) {
        others.emplace_back([&] {
            profiler.advance();
            ++othersDone;
        });
    }
    for (std::thread& other : others)
        other.join();
    holder.join();
    profilingEnabled = false;

    EXPECT_TRUE(othersPassedBy) << "the other turns waited for the one inside";
    EXPECT_EQ(mostInside, 1);
}

} // namespace
} // namespace Vonari

#pragma once

#include "core/FrameClock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Vonari {

// A frame clock that stands still until the test moves it. A waiter wakes at once when the
// time moves; notifications of its own condition variable reach it within a millisecond.
class ManualClock : public FrameClock
{
public:
    static constexpr int64_t kStartNs = 1'000'000'000;

    int64_t nowNs() override
    {
        std::lock_guard lock(mutex);
        return now;
    }

    void wait(std::unique_lock<std::mutex>& waiterLock, std::condition_variable&, int64_t seenNow,
              int64_t deadlineNs) override
    {
        std::unique_lock lock(mutex);
        ++waitsBegun;
        latestSeen = seenNow;
        latestDeadline = deadlineNs;
        changed.notify_all();
        waiterLock.unlock();
        changed.wait_for(lock, std::chrono::milliseconds(1), [&] { return now != seenNow; });
        lock.unlock();
        waiterLock.lock();
    }

    void advance(int64_t ns)
    {
        std::lock_guard lock(mutex);
        now += ns;
        changed.notify_all();
    }

    // Blocks until the waiter, after this call began, has decided to wait at the current time:
    // whatever was due by now has been done. For a clock with a single waiting thread; false
    // after five seconds.
    bool settle()
    {
        std::unique_lock lock(mutex);
        const uint64_t before = waitsBegun;
        return changed.wait_for(lock, std::chrono::seconds(5),
                                [&] { return waitsBegun > before && latestSeen >= now; });
    }

    // The deadline of the latest wait.
    int64_t deadline()
    {
        std::lock_guard lock(mutex);
        return latestDeadline;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int64_t now = kStartNs;
    uint64_t waitsBegun = 0;
    int64_t latestSeen = 0;
    int64_t latestDeadline = 0;
};

} // namespace Vonari

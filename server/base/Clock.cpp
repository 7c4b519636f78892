/*
 * Runs the clock on real time: readings, waits and pauses share the steady clock's nanoseconds, so
 * a deadline from deadlineAfter can go straight to waitUntil. One wait may end early at its cap,
 * and waitUntil's loop makes up the full length.
 */
#include "base/Clock.h"

#include "base/Mutex.h"
#include "base/QtTimer.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace Vonari {

namespace {

using std::chrono::steady_clock;

// No single wait is longer than a day, so a far deadline never overflows the platform's wait.
constexpr int64_t kLongestWaitNs = int64_t{86'400} * 1'000'000'000;

class SteadyClock final : public Clock
{
public:
    int64_t nowNs() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   steady_clock::now().time_since_epoch())
            .count();
    }

    void wait(MutexLock& lock, std::condition_variable& cv, int64_t now,
              int64_t deadlineNs) override
    {
        // Capping the distance left, not the deadline, turns a saturated deadline into now plus
        // 86,400 seconds.
        const int64_t until = now + std::min(deadlineNs - now, kLongestWaitNs);
        cv.wait_until(lock.native(), steady_clock::time_point(std::chrono::nanoseconds(until)));
    }
};

} // namespace

void Clock::pause(std::chrono::nanoseconds length)
{
    Mutex mutex;
    std::condition_variable neverNotified;
    MutexLock lock(mutex);
    // The predicate stays false, so a spurious wakeup only loops and the deadline alone ends the
    // pause.
    waitUntil(lock, neverNotified, nowNs() + length.count(), [] { return false; });
}

std::unique_ptr<Timer> Clock::createTimer(QObject* context, Timer::Shots shots,
                                          std::function<void()> fired)
{
    return std::make_unique<QtTimer>(context, shots, std::move(fired));
}

Clock& Clock::steady()
{
    static SteadyClock clock;
    return clock;
}

int64_t deadlineAfter(int64_t nowNs, int64_t microseconds)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (microseconds <= 0)
        return nowNs;
    // Dividing the room left avoids overflowing the product: with nowNs at kMax - 5,000, 5
    // microseconds still fit and 6 return kMax.
    if (microseconds > (kMax - nowNs) / 1000)
        return kMax;
    return nowNs + microseconds * 1000;
}

} // namespace Vonari

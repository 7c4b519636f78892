#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <vector>

namespace Vonari {

// A clock that stands still until the test moves it. A waiter wakes at once when the time
// moves; notifications of its own condition variable reach it within a millisecond. A passing
// clock instead lets every wait run to its deadline at once, as a real wait that nothing ends
// early, and keeps how long each was.
class ManualClock final : public Clock
{
public:
    enum class Waits { Stand, Pass };

    static constexpr int64_t kStartNs = 1'000'000'000;

    explicit ManualClock(Waits waits = Waits::Stand, int64_t startNs = kStartNs)
        : waits_(waits), now_(startNs)
    {
    }

    int64_t nowNs() override
    {
        MutexLock lock(mutex_);
        return now_;
    }

    void wait(MutexLock& waiterLock, std::condition_variable&, int64_t seenNow,
              int64_t deadlineNs) override
    {
        MutexLock lock(mutex_);
        ++waitsBegun_;
        latestSeen_ = seenNow;
        latestDeadline_ = deadlineNs;
        awaitedSeen_ = awaitedSeen_ || deadlineNs == awaitedDeadline_;
        if (waits_ == Waits::Pass) {
            pausesNs_.push_back(deadlineNs - seenNow);
            now_ = std::max(now_, deadlineNs);
            changed_.notify_all();
            return;
        }
        changed_.notify_all();
        waiterLock.native().unlock();
        changed_.wait_for(lock.native(), std::chrono::milliseconds(1), [&] {
            mutex_.assertHeld();
            return now_ != seenNow;
        });
        lock.unlock();
        waiterLock.native().lock();
    }

    void advance(int64_t ns)
    {
        MutexLock lock(mutex_);
        now_ += ns;
        changed_.notify_all();
    }

    void advance(std::chrono::nanoseconds duration) { advance(int64_t(duration.count())); }

    // Blocks until the waiter has tested what it waits for after this call began and has
    // decided to wait again at the current time: whatever was due by now, or notified before
    // the call, has been done. Two waits, as the first may have begun on a test made before
    // the call. For a clock with a single waiting thread; false after five seconds.
    bool settle()
    {
        MutexLock lock(mutex_);
        const uint64_t before = waitsBegun_;
        return changed_.wait_for(lock.native(), std::chrono::seconds(5), [&] {
            mutex_.assertHeld();
            return waitsBegun_ >= before + 2 && latestSeen_ >= now_;
        });
    }

    // Blocks until a wait begins for exactly this deadline, which tells one waiter apart from
    // the others on the clock; false after five seconds.
    bool awaitDeadline(int64_t deadlineNs)
    {
        MutexLock lock(mutex_);
        awaitedDeadline_ = deadlineNs;
        awaitedSeen_ = false;
        return changed_.wait_for(lock.native(), std::chrono::seconds(5), [&] {
            mutex_.assertHeld();
            return awaitedSeen_;
        });
    }

    // The same, for a wait of that long from the clock's present time.
    bool awaitWaitOf(std::chrono::nanoseconds duration)
    {
        return awaitDeadline(nowNs() + int64_t(duration.count()));
    }

    // The deadline of the latest wait.
    int64_t deadline()
    {
        MutexLock lock(mutex_);
        return latestDeadline_;
    }

    // How long each wait of a passing clock lasted, in nanoseconds, in the order they began.
    std::vector<int64_t> pausesNs()
    {
        MutexLock lock(mutex_);
        return pausesNs_;
    }

private:
    const Waits waits_;
    Mutex mutex_;
    std::condition_variable changed_;
    int64_t now_ GUARDED_BY(mutex_);
    uint64_t waitsBegun_ GUARDED_BY(mutex_) = 0;
    int64_t latestSeen_ GUARDED_BY(mutex_) = 0;
    int64_t latestDeadline_ GUARDED_BY(mutex_) = 0;
    int64_t awaitedDeadline_ GUARDED_BY(mutex_) = -1;
    bool awaitedSeen_ GUARDED_BY(mutex_) = false;
    std::vector<int64_t> pausesNs_ GUARDED_BY(mutex_);
};

} // namespace Vonari

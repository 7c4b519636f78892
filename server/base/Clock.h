#pragma once

#include "base/MutexLock.h"
#include "base/Timer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace Vonari {

// The server's one time source: monotonic nanoseconds, the timed waits that go with them, and
// the timers of the event loops. Everything that times, waits or runs a timer is handed a
// Clock, so that tests drive time by hand instead of sleeping; steady() is the process's real
// one, which the program hands down.
class Clock
{
public:
    virtual ~Clock() = default;

    // Steady time in nanoseconds; only differences mean anything.
    virtual int64_t nowNs() = 0;

    // One wait on cv; lock is held on entry and on return. Returns when notified, at the
    // deadline, or spuriously. nowNs is the time the caller read when it decided to wait.
    virtual void wait(MutexLock& lock, std::condition_variable& cv, int64_t nowNs,
                      int64_t deadlineNs) = 0;

    // Waits until ready() holds or the deadline has passed; returns ready() as last tested.
    template <typename Ready>
    bool waitUntil(MutexLock& lock, std::condition_variable& cv, int64_t deadlineNs, Ready ready)
    {
        for (;;) {
            if (ready())
                return true;
            const int64_t now = nowNs();
            if (now >= deadlineNs)
                return false;
            wait(lock, cv, now, deadlineNs);
        }
    }

    // Blocks the calling thread for that long on the clock; nothing ends it early.
    virtual void pause(std::chrono::nanoseconds length);

    // A timer that calls fired on context's thread (the calling thread's without one) as time
    // passes on this clock. Qt's timer, for a clock on real time. The timer must go before
    // context does.
    virtual std::unique_ptr<Timer> createTimer(QObject* context, Timer::Shots shots,
                                               std::function<void()> fired);

    // The process's real steady clock.
    static Clock& steady();
};

// now + microseconds as a deadline in nanoseconds, saturating instead of overflowing.
int64_t deadlineAfter(int64_t nowNs, int64_t microseconds);

// The deadline of a wait of that length begun now on the clock.
inline int64_t deadlineIn(Clock& clock, std::chrono::microseconds limit)
{
    return deadlineAfter(clock.nowNs(), limit.count());
}

} // namespace Vonari

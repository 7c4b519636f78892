#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Vonari {

// The steady time source of the capture thread, the test pattern, a session's time-outs for its
// client and the server's pause before a capture rebuild, with the timed wait that goes with
// it, so that tests can drive time by hand instead of sleeping.
class FrameClock
{
public:
    virtual ~FrameClock() = default;

    // Steady time in nanoseconds; only differences mean anything.
    virtual int64_t nowNs() = 0;

    // One wait on cv; lock is held on entry and on return. Returns when notified, at the
    // deadline, or spuriously. nowNs is the time the caller read when it decided to wait.
    virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      int64_t nowNs, int64_t deadlineNs) = 0;

    // Waits until ready() holds or the deadline has passed; returns ready() as last tested.
    template <typename Ready>
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   int64_t deadlineNs, Ready ready)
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

    // The process's real steady clock.
    static FrameClock& steady();
};

// now + microseconds as a deadline in nanoseconds, saturating instead of overflowing.
int64_t deadlineAfter(int64_t nowNs, int64_t microseconds);

} // namespace Vonari

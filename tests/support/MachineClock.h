#pragma once

#include "base/Clock.h"
#include "windows/PerformanceClock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>

namespace Vonari {

// The simulated machine's time as a Clock, for parts tested on the machine's time as the
// test speeds it up: now is the machine's performance counter. As that may run faster than
// real time, a wait lasts a real millisecond at most and the waiter looks again.
class MachineClock final : public Clock
{
public:
    int64_t nowNs() override { return performanceClockNs(); }

    void wait(MutexLock& lock, std::condition_variable& cv, int64_t, int64_t) override
    {
        cv.wait_for(lock.native(), std::chrono::milliseconds(1));
    }
};

} // namespace Vonari

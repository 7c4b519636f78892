/*
 * Reads the wall clock and the calling thread's CPU clock as nanosecond counts, with 0 standing
 * for a failed reading.
 */
#include "base/FlightClock.h"

#include "base/TimeUnits.h"

#include <ctime>

namespace Vonari {

namespace {

uint64_t toNs(const timespec& time)
{
    return static_cast<uint64_t>(time.tv_sec) * uint64_t(kNsPerSecond) + static_cast<uint64_t>(time.tv_nsec);
}

} // namespace

uint64_t flightNowNs()
{
    timespec now{};
    // timespec_get returns the base it was given on success and 0 on failure.
    if (timespec_get(&now, TIME_UTC) != TIME_UTC)
        return 0;
    return toNs(now);
}

uint64_t threadCpuNs()
{
    timespec used{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0)
        return 0;
    return toNs(used);
}

} // namespace Vonari

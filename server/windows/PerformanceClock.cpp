/*
 * Converts performance counter ticks to nanoseconds.
 */
#include "windows/PerformanceClock.h"

#include "base/TimeUnits.h"

#include <windows.h>

namespace Vonari {

int64_t performanceClockNs()
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const int64_t ticks = counter.QuadPart;
    const int64_t perSecond = frequency.QuadPart;
    // Seconds and remainder are scaled apart, because ticks * kNsPerSecond would overflow after
    // about 15 minutes at 10 MHz.
    return ticks / perSecond * kNsPerSecond + ticks % perSecond * kNsPerSecond / perSecond;
}

} // namespace Vonari

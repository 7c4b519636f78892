#include "windows/PerformanceClock.h"

#include <windows.h>

namespace Vonari {

int64_t performanceClockNs()
{
    constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const int64_t ticks = counter.QuadPart;
    const int64_t perSecond = frequency.QuadPart;
    return ticks / perSecond * kNanosecondsPerSecond +
           ticks % perSecond * kNanosecondsPerSecond / perSecond;
}

} // namespace Vonari

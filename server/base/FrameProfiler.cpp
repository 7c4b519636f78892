#include "base/FrameProfiler.h"

#include "base/FlightClock.h"
#include "base/FlightRecorder.h"
#include "base/Profiling.h"

namespace Vonari {

FrameProfiler& FrameProfiler::instance()
{
    static FrameProfiler& profiler = *new FrameProfiler;
    return profiler;
}

void FrameProfiler::tick()
{
    if (!profilingEnabled)
        return;
    FrameProfiler& profiler = instance();
    if (profiler.busy.test_and_set(std::memory_order_acquire))
        return;
    profiler.advance();
    profiler.busy.clear(std::memory_order_release);
}

void FrameProfiler::advance()
{
    if (armed)
        return;
    armed = true;
    windowStartNs = flightNowNs();
    cursor = FlightRecorder::instance().newestSeq();
}

} // namespace Vonari

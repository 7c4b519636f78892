#include "base/FlightZone.h"

#include "base/FlightClock.h"

namespace Vonari {

void FlightZone::begin()
{
    startNs = flightNowNs();
    startCpuNs = threadCpuNs();
}

void FlightZone::finish()
{
    if (!active)
        return;
    active = false;
    const uint64_t endNs = flightNowNs();
    const uint64_t endCpuNs = threadCpuNs();
    // Unsigned differences: a clock that went back yields a huge figure, which saturates.
    FlightRecorder::push(kind, startNs, endNs - startNs, endCpuNs - startCpuNs, value);
}

} // namespace Vonari

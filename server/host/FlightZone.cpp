#include "host/FlightZone.h"

#include "host/FlightClock.h"
#include "host/FlightRecorder.h"

namespace Vonari {

FlightZone::FlightZone(FlightKind spanKind)
    : kind(spanKind), active(FlightRecorder::instance().hasReader())
{
    if (active) {
        startNs = flightNowNs();
        startCpuNs = threadCpuNs();
    }
}

FlightZone::~FlightZone()
{
    finish();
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

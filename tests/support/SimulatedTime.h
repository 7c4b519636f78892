#pragma once

#include <sim/Machine.h>
#include <synchapi.h>

namespace Vonari {

// Time on the simulated machine's clock passes fast, then at its usual pace again.
inline void passSimulatedSeconds(DWORD seconds)
{
    sim::setClockFactor(1000);
    Sleep(seconds * 1000);
    sim::setClockFactor(1);
}

} // namespace Vonari

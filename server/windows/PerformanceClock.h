#pragma once

#include <cstdint>

namespace Vonari {

// Nanoseconds of the system's performance counter, a steady clock.
int64_t performanceClockNs();

} // namespace Vonari

#pragma once

#include <cstdint>

namespace Vonari {

// UTC wall clock in nanoseconds since 1970-01-01; the time base of every flight record.
uint64_t flightNowNs();

// CPU time (kernel plus user) the calling thread has used, in nanoseconds; 0 when unknown.
uint64_t threadCpuNs();

} // namespace Vonari

#pragma once

#include <cstdint>

namespace Vonari {

// The Windows build number as the system reports it now, 0 when it cannot be read.
uint32_t queryWindowsBuild();

// The Windows build number, 0 when it cannot be read. The system is asked once per process;
// every caller, from any thread, reads that one answer.
uint32_t windowsBuild();

} // namespace Vonari

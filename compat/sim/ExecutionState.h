#pragma once

// The SetThreadExecutionState calls the machine has had, as tests inspect them.

#include <winbase.h>

#include <vector>

namespace sim {

// Oldest first; the calls refused are kept too, as they were asked for.
std::vector<EXECUTION_STATE> executionStateRequests();

void resetExecutionState();

} // namespace sim

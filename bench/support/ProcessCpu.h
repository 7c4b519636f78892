#pragma once

#include <sys/types.h>

namespace Vonari {

// The user and system time the process has used so far, in seconds, as /proc shows it; 0 when
// it cannot be read.
double cpuSecondsOfProcess(pid_t pid);

} // namespace Vonari

#pragma once

#include "winnt.h"

// The simulated machine's clock (see <sim/Machine.h>) in ticks of 100 ns, the frequency current
// Windows reports.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* performanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

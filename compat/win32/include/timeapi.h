#pragma once

// The multimedia timer's resolution, from winmm.dll (see <sim/MultimediaTimer.h>).

#include "minwindef.h"
#include "mmsyscom.h"

#define TIMERR_NOERROR 0
#define TIMERR_BASE 96
#define TIMERR_NOCANDO (TIMERR_BASE + 1)

// The system keeps the finest period any process asked for until each request is ended with
// the same period. A period outside 1 to 1,000,000 ms is refused with TIMERR_NOCANDO, and so is
// the end of a period no begin asked for.
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
MMRESULT WINAPI timeEndPeriod(UINT uPeriod);

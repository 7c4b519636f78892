#pragma once

// The thread's request that the system and the display stay on (part of <winbase.h>).

#include "minwindef.h"

typedef DWORD EXECUTION_STATE;

#define ES_SYSTEM_REQUIRED ((EXECUTION_STATE)0x00000001)
#define ES_DISPLAY_REQUIRED ((EXECUTION_STATE)0x00000002)
#define ES_CONTINUOUS ((EXECUTION_STATE)0x80000000)

// The state in force before the call; 0 when the call fails.
EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags);

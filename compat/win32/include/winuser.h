#pragma once

// The process's DPI awareness, as user32 sets it. Both calls are found through GetProcAddress
// on "user32.dll", whose exports the simulated module table decides (see <sim/Modules.h>).

#include "minwindef.h"

typedef struct DPI_AWARENESS_CONTEXT__* DPI_AWARENESS_CONTEXT;

#define DPI_AWARENESS_CONTEXT_UNAWARE ((DPI_AWARENESS_CONTEXT)(intptr_t)-1)
#define DPI_AWARENESS_CONTEXT_SYSTEM_AWARE ((DPI_AWARENESS_CONTEXT)(intptr_t)-2)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ((DPI_AWARENESS_CONTEXT)(intptr_t)-3)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ((DPI_AWARENESS_CONTEXT)(intptr_t)-4)

// FALSE once the awareness has been set, and for an unknown context.
BOOL WINAPI SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
// Makes the process system aware unless its awareness is set already.
BOOL WINAPI SetProcessDPIAware();

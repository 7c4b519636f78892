#pragma once

// The process's DPI awareness, as shcore sets it; found through GetProcAddress on
// "shcore.dll" (see <sim/Modules.h>).

#include "winnt.h"

typedef enum PROCESS_DPI_AWARENESS {
    PROCESS_DPI_UNAWARE = 0,
    PROCESS_SYSTEM_DPI_AWARE = 1,
    PROCESS_PER_MONITOR_DPI_AWARE = 2
} PROCESS_DPI_AWARENESS;

// E_ACCESSDENIED once the awareness has been set, E_INVALIDARG for an unknown value.
HRESULT WINAPI SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value);

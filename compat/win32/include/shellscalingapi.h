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

#include "windef.h"

typedef enum MONITOR_DPI_TYPE {
    MDT_EFFECTIVE_DPI = 0,
    MDT_ANGULAR_DPI = 1,
    MDT_RAW_DPI = 2,
    MDT_DEFAULT = MDT_EFFECTIVE_DPI
} MONITOR_DPI_TYPE;

// The monitor's DPI as this process sees it, which its DPI awareness decides: 96 while
// unaware, the primary monitor's while system aware, the monitor's own while per-monitor
// aware. Only MDT_EFFECTIVE_DPI is modelled; E_INVALIDARG for another type, a handle that is
// no attached display's monitor, or a null result pointer. Found through GetProcAddress on
// "shcore.dll".
HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX,
                                UINT* dpiY);

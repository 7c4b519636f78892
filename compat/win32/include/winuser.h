#pragma once

// The process's DPI awareness, as user32 sets it. Both calls are found through GetProcAddress
// on "user32.dll", whose exports the simulated module table decides (see <sim/Modules.h>).

#include "minwindef.h"
#include "winclipboard.h"
#include "winmessages.h"

typedef struct DPI_AWARENESS_CONTEXT__* DPI_AWARENESS_CONTEXT;

#define DPI_AWARENESS_CONTEXT_UNAWARE ((DPI_AWARENESS_CONTEXT)(intptr_t)-1)
#define DPI_AWARENESS_CONTEXT_SYSTEM_AWARE ((DPI_AWARENESS_CONTEXT)(intptr_t)-2)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ((DPI_AWARENESS_CONTEXT)(intptr_t)-3)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ((DPI_AWARENESS_CONTEXT)(intptr_t)-4)

// FALSE once the awareness has been set, and for an unknown context.
BOOL WINAPI SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
// Makes the process system aware unless its awareness is set already.
BOOL WINAPI SetProcessDPIAware();

// The display devices, their modes and the desktop's monitors, as views of the simulated
// machine's one list of displays (see <sim/Displays.h>).

#include "wingdi.h"

typedef const WCHAR* LPCWSTR;

// With device null: the display adapter at that index, in enumeration order. With a device
// name (an adapter's DeviceName, matched without regard to case): the monitor at that index on
// it. FALSE past the end, and when cb is not sizeof(DISPLAY_DEVICEW) or flags are given (no
// flag is modelled).
BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice,
                                DWORD flags);

#define ENUM_CURRENT_SETTINGS ((DWORD)-1)

// The current mode (ENUM_CURRENT_SETTINGS, the one mode number modelled) of the adapter by
// that name, or of the primary one for null: position, size, 32 bits a pixel, 60 Hz. FALSE for
// an adapter not attached to the desktop, and when dmSize is not sizeof(DEVMODEW).
BOOL WINAPI EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* devMode);

#define MONITOR_DEFAULTTONULL 0x00000000

// The monitor of the first attached display, in enumeration order, whose current mode holds
// the point; null when none does. MONITOR_DEFAULTTONULL is the one flag modelled: another
// gives null with ERROR_INVALID_PARAMETER.
HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags);

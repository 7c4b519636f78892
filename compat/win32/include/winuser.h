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

// The display configuration, over the same list of displays: each display is one target with
// its own source, and a path between them is active while the display is attached.

#define QDC_ALL_PATHS 0x00000001
#define QDC_ONLY_ACTIVE_PATHS 0x00000002
#define QDC_DATABASE_CURRENT 0x00000004
#define QDC_VIRTUAL_MODE_AWARE 0x00000010

#define SDC_TOPOLOGY_INTERNAL 0x00000001
#define SDC_TOPOLOGY_CLONE 0x00000002
#define SDC_TOPOLOGY_EXTEND 0x00000004
#define SDC_TOPOLOGY_EXTERNAL 0x00000008
#define SDC_TOPOLOGY_SUPPLIED 0x00000010
#define SDC_USE_DATABASE_CURRENT                                                                   \
    (SDC_TOPOLOGY_INTERNAL | SDC_TOPOLOGY_CLONE | SDC_TOPOLOGY_EXTEND | SDC_TOPOLOGY_EXTERNAL)
#define SDC_USE_SUPPLIED_DISPLAY_CONFIG 0x00000020
#define SDC_VALIDATE 0x00000040
#define SDC_APPLY 0x00000080
#define SDC_NO_OPTIMIZATION 0x00000100
#define SDC_SAVE_TO_DATABASE 0x00000200
#define SDC_ALLOW_CHANGES 0x00000400
#define SDC_PATH_PERSIST_IF_REQUIRED 0x00000800
#define SDC_FORCE_MODE_ENUMERATION 0x00001000
#define SDC_ALLOW_PATH_ORDER_CHANGES 0x00002000
#define SDC_VIRTUAL_MODE_AWARE 0x00008000

typedef enum
{
    DISPLAYCONFIG_TOPOLOGY_INTERNAL = 1,
    DISPLAYCONFIG_TOPOLOGY_CLONE = 2,
    DISPLAYCONFIG_TOPOLOGY_EXTEND = 4,
    DISPLAYCONFIG_TOPOLOGY_EXTERNAL = 8,
    DISPLAYCONFIG_TOPOLOGY_FORCE_UINT32 = (int)0xFFFFFFFF
} DISPLAYCONFIG_TOPOLOGY_ID;

// The element counts a query with these flags needs, as the configuration is now.
LONG WINAPI GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements,
                                        UINT32* numModeInfoArrayElements);
// The paths (QDC_ALL_PATHS: active ones first, then the inactive ones; QDC_ONLY_ACTIVE_PATHS)
// and the modes they name; ERROR_INSUFFICIENT_BUFFER when the arrays are too small for the
// configuration as it is by now. QDC_DATABASE_CURRENT is not modelled (ERROR_NOT_SUPPORTED).
LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements,
                               DISPLAYCONFIG_PATH_INFO* pathArray,
                               UINT32* numModeInfoArrayElements,
                               DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                               DISPLAYCONFIG_TOPOLOGY_ID* currentTopologyId);
// Applies (or with SDC_VALIDATE checks) supplied paths, with their modes or, with
// SDC_ALLOW_CHANGES, laid out as Windows lays them out; see <sim/DisplayConfig.h> for the
// rules modelled. The database topologies (SDC_TOPOLOGY_INTERNAL ... SDC_USE_DATABASE_CURRENT)
// are not modelled (ERROR_NOT_SUPPORTED).
LONG WINAPI SetDisplayConfig(UINT32 numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                             UINT32 numModeInfoArrayElements,
                             DISPLAYCONFIG_MODE_INFO* modeInfoArray, UINT32 flags);
LONG WINAPI DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* requestPacket);
LONG WINAPI DisplayConfigSetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* setPacket);

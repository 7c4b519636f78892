#pragma once

// The process's DPI awareness, as user32 sets it. Both calls are found through GetProcAddress
// on "user32.dll", whose exports the simulated module table decides (see <sim/Modules.h>).

#include "minwindef.h"
#include "winclipboard.h"
#include "wincursor.h"
#include "winforeground.h"
#include "winmessages.h"
#include "winpowernotify.h"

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

// Synthetic input, keyboard layouts and the screen metrics: the simulated machine's input
// stand-ins (see <sim/Input.h>).

#include "basetsd.h"

typedef struct HKL__* HKL;

#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define INPUT_HARDWARE 2

#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_UNICODE 0x0004
#define KEYEVENTF_SCANCODE 0x0008

#define MOUSEEVENTF_MOVE 0x0001
#define MOUSEEVENTF_LEFTDOWN 0x0002
#define MOUSEEVENTF_LEFTUP 0x0004
#define MOUSEEVENTF_RIGHTDOWN 0x0008
#define MOUSEEVENTF_RIGHTUP 0x0010
#define MOUSEEVENTF_MIDDLEDOWN 0x0020
#define MOUSEEVENTF_MIDDLEUP 0x0040
#define MOUSEEVENTF_WHEEL 0x0800
#define MOUSEEVENTF_HWHEEL 0x1000
#define MOUSEEVENTF_VIRTUALDESK 0x4000
#define MOUSEEVENTF_ABSOLUTE 0x8000

#define WHEEL_DELTA 120

typedef struct tagMOUSEINPUT
{
    LONG dx;
    LONG dy;
    DWORD mouseData;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
} MOUSEINPUT;

typedef struct tagKEYBDINPUT
{
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
} KEYBDINPUT;

typedef struct tagHARDWAREINPUT
{
    DWORD uMsg;
    WORD wParamL;
    WORD wParamH;
} HARDWAREINPUT;

typedef struct tagINPUT
{
    DWORD type;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
        HARDWAREINPUT hi;
    };
} INPUT, *PINPUT, *LPINPUT;

static_assert(sizeof(MOUSEINPUT) == 32 && sizeof(KEYBDINPUT) == 24 && sizeof(INPUT) == 40);

// The records in order, each one taken or none after the first refused: the number taken.
// Fewer than given sets the last error; a cbSize other than sizeof(INPUT) takes none
// (ERROR_INVALID_PARAMETER).
UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize);

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2
#define VK_PACKET 0xE7

// Bit 15: the key is down; bit 0: its toggle (Caps Lock's light) is on. As injected input
// left them.
SHORT WINAPI GetKeyState(int nVirtKey);

// The calling thread's layout for thread id 0, the only one modelled (null otherwise).
HKL WINAPI GetKeyboardLayout(DWORD idThread);

#define MAPVK_VK_TO_VSC 0

// The scan code of the virtual key in the calling thread's layout, 0 for none; MAPVK_VK_TO_VSC is
// the one map type modelled.
UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType);
// In the calling thread's layout: the virtual key in the low byte and the shift state in the
// high one (1 Shift, 2 Control, 4 Alt); -1 for a character the layout cannot type.
SHORT WINAPI VkKeyScanW(WCHAR ch);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_REMOTESESSION 0x1000

// The primary display's size and the rectangle around every attached display, 0 without
// displays; for SM_REMOTESESSION non-zero in a remote session (<sim/RemoteSession.h>); 0 for
// another index.
int WINAPI GetSystemMetrics(int nIndex);

// The pointer's position on the virtual desktop, which absolute injected moves set.
BOOL WINAPI GetCursorPos(LPPOINT lpPoint);

#include "winshellwindows.h"
#include "winsyscolors.h"
#include "winsysparams.h"
#include "winwindowframe.h"
#include "winwindowrect.h"

// How a started program first shows its window.
#define SW_HIDE 0

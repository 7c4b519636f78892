#pragma once

// Power broadcasts to windows (part of <winuser.h>): WM_POWERBROADCAST with its events, and
// the power-setting notifications a window registers for. Only a window as the recipient is
// modelled. The machine sends the broadcasts when a test says so (<sim/PowerNotifications.h>).

#include "guiddef.h"
#include "minwindef.h"
#include "winmessages.h"
#include "winnt.h"

typedef PVOID HPOWERNOTIFY;

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000

#define WM_POWERBROADCAST 0x0218

#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define PBT_POWERSETTINGCHANGE 0x8013

// What lParam points to with PBT_POWERSETTINGCHANGE: the setting and DataLength bytes of its
// value.
typedef struct
{
    GUID PowerSetting;
    DWORD DataLength;
    UCHAR Data[1];
} POWERBROADCAST_SETTING, *PPOWERBROADCAST_SETTING;

// The lid switch: a DWORD, 0 for shut and 1 for open.
DEFINE_GUID(GUID_LIDSWITCH_STATE_CHANGE, 0xBA3E0F4D, 0xB817, 0x4094, 0xA2, 0xD1, 0xD5, 0x63,
            0x79, 0xE6, 0xA0, 0xF3);

// Null with ERROR_INVALID_PARAMETER for no setting or a recipient that is no window, and with
// ERROR_NOT_SUPPORTED for other flags than DEVICE_NOTIFY_WINDOW_HANDLE.
HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE recipient, const GUID* powerSetting,
                                                     DWORD flags);
// FALSE with ERROR_INVALID_HANDLE for a registration not in force.
BOOL WINAPI UnregisterPowerSettingNotification(HPOWERNOTIFY handle);

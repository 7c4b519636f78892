#pragma once

// newdev's driver installation calls over the simulated driver store (<sim/DriverStore.h>)
// and device tree (<sim/DeviceTree.h>). newdev.dll lies in the system folder and exports both,
// so that a program may look DiUninstallDriverW up at run time.

#include "minwindef.h"
#include "winnt.h"

typedef const WCHAR* LPCWSTR;
typedef BOOL* PBOOL;
typedef struct HWND__* HWND;

#define INSTALLFLAG_FORCE 0x00000001

// Stages the package when the store lacks it and binds it to every present device with that
// hardware id, whose service is then the package's (its file name without ".inf"). No such
// device: ERROR_NO_SUCH_DEVINST. A missing package file: ERROR_FILE_NOT_FOUND. The reboot
// flag, when given, is set to FALSE. A bound device whose service has a hosted driver starts
// with it (<sim/DriverHost.h>).
BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR hardwareId,
                                               LPCWSTR fullInfPath, DWORD installFlags,
                                               PBOOL rebootRequired);
// Removes the package of that source path from the store, flags 0, and unbinds the devices
// that use it; ERROR_NOT_FOUND when the store does not hold it.
BOOL WINAPI DiUninstallDriverW(HWND hwndParent, LPCWSTR infPath, DWORD flags, PBOOL needReboot);

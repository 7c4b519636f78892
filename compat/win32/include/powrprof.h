#pragma once

// Power management as far as the tray reads and writes a plan's lid-close action. A program
// reaches these through GetProcAddress on powrprof.dll; the values are power-setting indices.
// Each call returns a system error code and leaves the last error alone.

#include "guiddef.h"
#include "minwindef.h"
#include "winreg.h"

// The power buttons and lid subgroup, and its lid-close action setting.
DEFINE_GUID(GUID_SYSTEM_BUTTON_SUBGROUP, 0x4F971E89, 0xEEBD, 0x4455, 0xA8, 0xDE, 0x9E, 0x59, 0x04,
            0x0E, 0x73, 0x47);
DEFINE_GUID(GUID_LIDCLOSE_ACTION, 0x5CA83367, 0x6E45, 0x459F, 0xA2, 0x7B, 0x47, 0x6B, 0x1D, 0x01,
            0xC9, 0x36);

// Only the system's own plans are modelled: every root key must be null. A plan the machine
// does not have, or a setting it has no value for, is ERROR_FILE_NOT_FOUND.

// The active plan's GUID in memory the caller frees with LocalFree.
DWORD WINAPI PowerGetActiveScheme(HKEY userRootPowerKey, GUID** activePolicyGuid);
DWORD WINAPI PowerReadACValueIndex(HKEY rootPowerKey, const GUID* schemeGuid,
                                   const GUID* subGroupOfPowerSettingsGuid,
                                   const GUID* powerSettingGuid, LPDWORD acValueIndex);
DWORD WINAPI PowerReadDCValueIndex(HKEY rootPowerKey, const GUID* schemeGuid,
                                   const GUID* subGroupOfPowerSettingsGuid,
                                   const GUID* powerSettingGuid, LPDWORD dcValueIndex);
DWORD WINAPI PowerWriteACValueIndex(HKEY rootPowerKey, const GUID* schemeGuid,
                                    const GUID* subGroupOfPowerSettingsGuid,
                                    const GUID* powerSettingGuid, DWORD acValueIndex);
DWORD WINAPI PowerWriteDCValueIndex(HKEY rootPowerKey, const GUID* schemeGuid,
                                    const GUID* subGroupOfPowerSettingsGuid,
                                    const GUID* powerSettingGuid, DWORD dcValueIndex);
// Makes the plan the active one; written values take effect then.
DWORD WINAPI PowerSetActiveScheme(HKEY userRootPowerKey, const GUID* schemeGuid);

#pragma once

// The driver store's calls of SetupAPI. Simulated: the store is part of the machine
// (<sim/DriverStore.h>); a package is known by its source file, which must exist.

#include "minwindef.h"
#include "winnt.h"

typedef const WCHAR* PCWSTR;
typedef WCHAR* PWSTR;
typedef DWORD* PDWORD;

// Errors of the device installation calls.
#define ERROR_NO_SUCH_DEVINST ((DWORD)0xE000020B)

#define SPOST_PATH 1
#define SP_COPY_REPLACEONLY 0x0000002

// Only a path source (SPOST_PATH) without a media location. Copy style 0 stages the package,
// under a published name "oem<N>.inf"; a package already in the store succeeds with the name
// it has. SP_COPY_REPLACEONLY copies only a package already in the store and fails with
// ERROR_FILE_NOT_FOUND for any other. The destination, when a buffer is given, is the
// published file's full path; the component points to the file name in it. A buffer too small
// fails with ERROR_INSUFFICIENT_BUFFER and the size it needs, with the null, as the required
// size.
BOOL WINAPI SetupCopyOEMInfW(PCWSTR sourceInfFileName, PCWSTR oemSourceMediaLocation,
                             DWORD oemSourceMediaType, DWORD copyStyle,
                             PWSTR destinationInfFileName, DWORD destinationInfFileNameSize,
                             PDWORD requiredSize, PWSTR* destinationInfFileNameComponent);
// Removes the package by its published name, flags 0; ERROR_FILE_NOT_FOUND for a name the
// store does not hold.
BOOL WINAPI SetupUninstallOEMInfW(PCWSTR infFileName, DWORD flags, PVOID reserved);

#pragma once

// ntdll's calls for programs. RtlGetVersion has no declaration for programs: they look it up in
// ntdll.dll at run time and call it through a type of their own over the record below (see
// <sim/WindowsVersion.h> for the stand-in's).

#include "ntdef.h"
#include "winnt.h"

// The version record, without its extended tail. Windows declares it in winnt.h.
typedef struct _OSVERSIONINFOW
{
    ULONG dwOSVersionInfoSize; // sizeof the record; the call refuses any other
    ULONG dwMajorVersion;
    ULONG dwMinorVersion;
    ULONG dwBuildNumber;
    ULONG dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW, RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;

static_assert(sizeof(RTL_OSVERSIONINFOW) == 276);
